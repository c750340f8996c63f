// Normals a file carries: glTF NORMAL per vertex (turned with its node), OBJ vn per
// corner, PLY nx ny nz per vertex; kept in the scene as given and taken by smooth
// shading in place of worked-out ones; unusable ones passed over.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "formats/readers.h"
#include "glb_fixture.h"
#include "render/smooth_normals.h"
#include "test_support.h"

namespace facetor {
namespace {

using test::base64;

// Appends the floats as they lie in memory. glTF buffers are little-endian, so the fixture relies
// on a host of that byte order.
void putFloats(std::vector<std::byte>& out, const std::vector<float>& values) {
    // Taken before the resize, which moves the end: the new bytes start where the old ones
    // stopped.
    const size_t at = out.size();
    out.resize(at + 4 * values.size());
    std::memcpy(out.data() + at, values.data(), 4 * values.size());
}

// A glTF of one square (four vertices, two triangles) with NORMAL from `normals`
// (normalCount of them, of `type`), under a node with `node`'s extra fields.
std::string squareGltf(const std::vector<float>& normals, int normalCount,
                       const std::string& type = "VEC3", const std::string& node = "") {
    // The buffer holds three blocks in the order of the buffer views: 48 bytes of positions, then
    // the normals, then 12 bytes of indices. With twelve normal floats the indices start at byte
    // 96 and the buffer is 108 bytes long.
    std::vector<std::byte> bin;
    putFloats(bin, {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0});
    putFloats(bin, normals);
    const size_t indexAt = bin.size();
    // Each index is split by hand, low byte first, as component type 5123 (unsigned short) wants
    // it.
    for (const uint16_t i : {0, 1, 2, 0, 2, 3}) {
        bin.push_back(static_cast<std::byte>(i & 0xFF));
        bin.push_back(static_cast<std::byte>(i >> 8));
    }
    // The view's length follows the floats really given, while the accessor's count comes from
    // normalCount. Keeping them apart lets a test declare more normals than the view holds.
    const std::string n = std::to_string(4 * normals.size());
    // The node's extra text goes in straight after "mesh":0, so a caller has to begin it with a
    // comma.
    return R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],
"nodes":[{"mesh":0)" +
           node + R"(}],
"meshes":[{"primitives":[{"attributes":{"POSITION":0,"NORMAL":1},"indices":2}]}],
"buffers":[{"byteLength":)" +
           std::to_string(bin.size()) + R"(,"uri":"data:application/octet-stream;base64,)" +
           base64(bin) + R"("}],
"bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":48},
{"buffer":0,"byteOffset":48,"byteLength":)" +
           n + R"(},
{"buffer":0,"byteOffset":)" +
           std::to_string(indexAt) + R"(,"byteLength":12}],
"accessors":[{"bufferView":0,"componentType":5126,"count":4,"type":"VEC3",
"min":[-1,-1,0],"max":[1,1,0]},
{"bufferView":1,"componentType":5126,"count":)" +
           std::to_string(normalCount) + R"(,"type":")" + type + R"("},
{"bufferView":2,"componentType":5123,"count":6,"type":"SCALAR"}]})";
}

// Copies the values out, since the span only views the scene's own storage. A scene without a mesh
// makes at() throw, which fails the test.
std::vector<float> normalsOf(const Scene& scene) {
    const std::span<const float> n = scene.normals(scene.meshes.at(0));
    return {n.begin(), n.end()};
}

TEST(FileNormalsTest, GltfNormalsAreKeptPerVertexAndTurnedWithTheirNode) {
    // None of the leaning normals has unit length, and each vertex leans its own way, so a mix-up
    // of vertices would show.
    const std::vector<float> given = {-1, 0, 1, 0, 0, 1, 0, 1, 1, 1, 1, 0};
    struct Case {
        const char* what;
        std::string node;
        std::vector<float> want;
    };
    // The first normal, (-1, 0, 1), shows each case: turned it becomes (0, -1, 1), stretched it
    // becomes (-0.5, 0, 1) because x is divided by the scale of 2, and mirrored it becomes (1, 0,
    // 1).
    const Case cases[] = {
        {"as given", "", given},
        // A quarter turn about z takes x to y and y to -x.
        {"turned",
         R"(,"rotation":[0,0,0.70710678,0.70710678])",
         {0, -1, 1, 0, 0, 1, -1, 0, 1, -1, 1, 0}},
        // Stretched along x, a normal leans away from x (the inverse transpose).
        {"stretched", R"(,"scale":[2,1,1])", {-0.5f, 0, 1, 0, 0, 1, 0, 1, 1, 0.5f, 1, 0}},
        // Mirrored in x, the normals stay on the outside.
        {"mirrored", R"(,"scale":[-1,1,1])", {1, 0, 1, 0, 0, 1, 0, 1, 1, -1, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = squareGltf(given, 4, "VEC3", c.node);
        const test::Read r = test::parseQuietly(parseGltf, test::asBytes(text), "m.gltf");
        ASSERT_TRUE(r.ok) << r.error;
        ASSERT_EQ(r.scene.meshes.size(), 1u);
        EXPECT_FALSE(r.scene.meshes[0].normalsPerCorner);
        const std::vector<float> got = normalsOf(r.scene);
        // Three floats for each of the four vertices; it must hold before the loop below indexes
        // into the data.
        ASSERT_EQ(got.size(), 12u);
        // Compared by direction: a turned normal keeps no particular length.
        for (size_t v = 0; v < 4; ++v) {
            const float* g = got.data() + 3 * v;
            const float* w = c.want.data() + 3 * v;
            // Dividing by the length brings both sides to unit vectors. A normal that came out as
            // zero would divide to NaN and fail the comparison too.
            const double gl = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
            const double wl = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(g[k] / gl, w[k] / wl, 1e-5) << "vertex " << v << " component " << k;
            }
        }
    }
}

TEST(FileNormalsTest, AGltfNormalThatDoesNotFitIsPassedOver) {
    struct Case {
        const char* what;
        std::vector<float> normals;
        int count;
        std::string type;
    };
    // Each case breaks one thing only: a count of 3 for 4 vertices, two components in place of
    // three, and a view of 24 bytes where four VEC3 floats need 48.
    const Case cases[] = {
        {"fewer than the vertices", {0, 0, 1, 0, 0, 1, 0, 0, 1}, 3, "VEC3"},
        {"two components", {0, 1, 0, 1, 0, 1, 0, 1}, 4, "VEC2"},
        {"past its view", {0, 0, 1, 0, 0, 1}, 4, "VEC3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = squareGltf(c.normals, c.count, c.type);
        const test::Read r = test::parseQuietly(parseGltf, test::asBytes(text), "m.gltf");
        // Unusable normals do not cost the file its geometry: the parse succeeds with both
        // triangles, and only the normals are missing.
        ASSERT_TRUE(r.ok) << r.error;
        ASSERT_EQ(r.meshes.size(), 1u);
        EXPECT_EQ(r.meshes[0].polygonCount, 2);
        EXPECT_EQ(r.scene.meshes[0].normals.count, 0u);
    }
}

TEST(FileNormalsTest, SmoothShadingTakesAGltfsNormalsAsGiven) {
    // The square is flat, yet its corners lean four ways: each keeps its own.
    const std::vector<float> given = {-1, 0, 1, 0, 0, 1, 0, 1, 1, 1, 1, 0};
    // Not const, because prepareCornerNormals writes its result into the scene.
    test::Read r = test::parseQuietly(parseGltf, test::asBytes(squareGltf(given, 4)), "m.gltf");
    ASSERT_TRUE(r.ok) << r.error;
    prepareCornerNormals(r.scene, 40.0f);
    ASSERT_TRUE(hasCornerNormals(r.scene));
    // Corner normals are stored as three 16-bit integers per corner, with 32767 standing for 1.0.
    const int16_t* n = r.scene.cornerNormals.values.data();
    // The same index order that squareGltf writes, so corner k is compared with the normal of its
    // vertex. Corner 4 is vertex 2, whose (0, 1, 1) becomes about (0, 23170, 23170). Vertices 0
    // and 2 are used by both triangles and must come out the same twice.
    const int32_t corners[] = {0, 1, 2, 0, 2, 3};
    for (size_t k = 0; k < 6; ++k) {
        const float* w = given.data() + 3 * corners[k];
        const double length = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(n[3 * k + c] / 32767.0, w[c] / length, 1e-3) << k;
        }
    }
}

// The file's normal of every corner as the scene keeps it, NaN where it gives none.
std::vector<std::array<float, 3>> cornerNormalsOf(const Scene& scene) {
    const Mesh& mesh = scene.meshes.at(0);
    std::vector<std::array<float, 3>> out;
    const std::span<const float> n = scene.normals(mesh);
    // The bound needs a whole triple, so an empty span gives an empty result and nothing is read
    // past the end.
    for (size_t k = 0; 3 * k + 2 < n.size(); ++k) {
        out.push_back({n[3 * k], n[3 * k + 1], n[3 * k + 2]});
    }
    return out;
}

TEST(FileNormalsTest, ObjVnAreKeptPerCornerAsTheFacesNameThem) {
    constexpr float kNone = -9.0f;  // stands for a corner without a usable normal (a NaN)
    struct Case {
        const char* what;
        const char* text;
        std::vector<std::array<float, 3>> want;  // empty: no normals kept
    };
    // Normals count from 1 in file order, and negative ones count back from the last: with two
    // given, -1 is the second and -2 the first. A corner that names none, or one past the end such
    // as 3//7, is kept as a NaN so the others stay in step. In the continued face, 4//2 is
    // expected to have none, although a tab-indented vn line stands second. A malformed vn that
    // corners do name still leaves an array, all NaN, whereas normals no corner names leave none.
    const Case cases[] = {
        {"v//vn",
         "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 1 0 0\nvn 0 1 0\nvn 0 0 1\nf 1//3 2//2 3//1\n",
         {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}}},
        {"v/vt/vn and negative",
         "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvn 0 0 1\nvn 0 0.5 0.5\n"
         "f 1/1/1 2/1/-1 3/1/-2\n",
         {{0, 0, 1}, {0, 0.5f, 0.5f}, {0, 0, 1}}},
        {"corners without or past the normals",
         "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nvn 0 0 1\nf 1//1 2 3//7\nf 2/1 4//1 3//1\n",
         {{0, 0, 1}, {kNone, 0, 0}, {kNone, 0, 0}, {kNone, 0, 0}, {0, 0, 1}, {0, 0, 1}}},
        {"a face continued on the next line",
         "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nvn 1 0 0\n\tvn 0 1 0\nf 1//1 2//1 \\\n 3//1 4//2\n",
         {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {kNone, 0, 0}}},
        {"a bad number",
         "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 x 1\nf 1//1 2//1 3//1\n",
         {{kNone, 0, 0}, {kNone, 0, 0}, {kNone, 0, 0}}},
        {"no corner names one", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\nf 1 2 3\n", {}},
        {"no vn at all", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1//1 2//1 3//1\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const test::Read r = test::parseQuietly(parseObj, test::asBytes(c.text), "m.obj");
        ASSERT_TRUE(r.ok) << r.error;
        const Mesh& mesh = r.scene.meshes.at(0);
        const std::vector<std::array<float, 3>> got = cornerNormalsOf(r.scene);
        // With nothing kept, normalsPerCorner has no meaning, so only the count is checked.
        if (c.want.empty()) {
            EXPECT_EQ(mesh.normals.count, 0u);
            continue;
        }
        EXPECT_TRUE(mesh.normalsPerCorner);
        ASSERT_EQ(got.size(), c.want.size());
        for (size_t k = 0; k < got.size(); ++k) {
            // NaN equals nothing, itself included, so it has to be asked for with isnan. One NaN
            // component is enough to mark the whole normal unusable.
            if (c.want[k][0] == kNone) {
                EXPECT_TRUE(std::isnan(got[k][0]) || std::isnan(got[k][1]) || std::isnan(got[k][2]))
                    << "corner " << k;
            } else {
                // Compared exactly: the scene keeps the file's numbers without normalising them,
                // as (0, 0.5, 0.5) shows.
                EXPECT_EQ(got[k], c.want[k]) << "corner " << k;
            }
        }
    }
}

TEST(FileNormalsTest, SmoothShadingTakesObjVnAndWorksOutTheCornersWithout) {
    // Two triangles of a flat square, one corner naming a normal that leans: it keeps
    // it; the others, without one, face the plane's way.
    const char* text = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvn 1 0 1\nf 1//1 2 3\nf 1 3 4\n";
    test::Read r = test::parseQuietly(parseObj, test::asBytes(text), "m.obj");
    ASSERT_TRUE(r.ok) << r.error;
    prepareCornerNormals(r.scene, 40.0f);
    ASSERT_TRUE(hasCornerNormals(r.scene));
    const int16_t* n = r.scene.cornerNormals.values.data();
    // (1, 0, 1) has length sqrt(2), so x and z each become 0.7071, stored as about 23170.
    EXPECT_NEAR(n[0] / 32767.0, std::sqrt(0.5), 1e-3);
    EXPECT_NEAR(n[2] / 32767.0, std::sqrt(0.5), 1e-3);
    // Corner 3 is the first vertex again, this time in the second face, which names no normal. It
    // must face straight up: a normal from the file belongs to the corner that names it and does
    // not spread to the vertex's other corners.
    for (size_t k = 1; k < 6; ++k) {
        EXPECT_EQ(n[3 * k], 0) << k;
        EXPECT_EQ(n[3 * k + 2], 32767) << k;
    }
}

// A binary PLY of a triangle whose vertices carry x y z nx ny nz and a byte each, in
// the given byte order.
std::string binaryPly(bool big, const std::vector<float>& normals) {
    // The uchar between nx and ny breaks up the normal and shifts what follows off any four-byte
    // boundary. A vertex takes 25 bytes, with ny at offset 17, so a reader must go by the declared
    // properties and not expect three floats in a row.
    std::string text = std::string("ply\nformat binary_") + (big ? "big" : "little") +
                       "_endian 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
                       "property float z\nproperty float nx\nproperty uchar quality\n"
                       "property float ny\nproperty float nz\nelement face 1\n"
                       "property list uchar int vertex_indices\nend_header\n";
    // Writes a value's bytes in memory order, or from the last to the first for a big-endian file.
    // That gives the right order on a little-endian host.
    auto put = [&](const void* value, size_t bytes) {
        const auto* b = static_cast<const char*>(value);
        for (size_t k = 0; k < bytes; ++k) {
            text += b[big ? bytes - 1 - k : k];
        }
    };
    const float positions[] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    for (int v = 0; v < 3; ++v) {
        put(&positions[3 * v], 4);
        put(&positions[3 * v + 1], 4);
        put(&positions[3 * v + 2], 4);
        put(&normals[3 * v], 4);
        text += '\x07';
        put(&normals[3 * v + 1], 4);
        put(&normals[3 * v + 2], 4);
    }
    // The face is a list: one byte for its length, then three four-byte indices, 13 bytes in all.
    // Single bytes need no turning, so they bypass put.
    text += '\x03';
    for (const int32_t index : {0, 1, 2}) {
        put(&index, 4);
    }
    return text;
}

TEST(FileNormalsTest, PlyNxNyNzAreKeptPerVertex) {
    // The second and third normals are not of unit length, so the exact comparison below also
    // shows that the reader does not normalise.
    const std::vector<float> given = {1, 0, 0, 0, 0.5f, 0.5f, 0, 0, -2};
    struct Case {
        const char* what;
        std::string text;
        std::vector<float> want;  // empty: no normals kept
    };
    // In the first file a list of varying length stands before ny, so ny is the eighth, sixth and
    // seventh number of the three vertex lines: the columns have to be walked on every line. In
    // the second, the two camera lines must be passed over before the vertices begin. Two of the
    // three components, as in the last, count as no normals.
    const Case cases[] = {
        {"ascii, among other properties",
         "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float nx\n"
         "property float y\nproperty float z\nproperty list uchar int extra\n"
         "property float ny\nproperty float nz\nelement face 1\n"
         "property list uchar int vertex_indices\nend_header\n"
         "0 1 0 0 2 5 6 0 0\n1 0 0 0 0 0.5 0.5\n0 0 1 0 1 9 0 -2\n3 0 1 2\n",
         given},
        {"ascii, an element before the vertices",
         "ply\nformat ascii 1.0\nelement camera 2\nproperty float view\nelement vertex 3\n"
         "property float x\nproperty float y\nproperty float z\nproperty float nx\n"
         "property float ny\nproperty float nz\nelement face 1\n"
         "property list uchar int vertex_indices\nend_header\n5\n6\n"
         "0 0 0 1 0 0\n1 0 0 0 0.5 0.5\n0 1 0 0 0 -2\n3 0 1 2\n",
         given},
        {"binary, little-endian", binaryPly(false, given), given},
        {"binary, big-endian", binaryPly(true, given), given},
        {"no nz",
         "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
         "property float z\nproperty float nx\nproperty float ny\nelement face 1\n"
         "property list uchar int vertex_indices\nend_header\n"
         "0 0 0 1 0\n1 0 0 0 1\n0 1 0 0 0\n3 0 1 2\n",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const test::Read r = test::parseQuietly(parsePly, test::asBytes(c.text), "m.ply");
        ASSERT_TRUE(r.ok) << r.error;
        ASSERT_EQ(r.meshes.size(), 1u);
        // Checked for each file, so one whose normals are dropped must still give all its
        // vertices.
        EXPECT_EQ(r.meshes[0].vertexCount, 3);
        const Mesh& mesh = r.scene.meshes[0];
        if (c.want.empty()) {
            EXPECT_EQ(mesh.normals.count, 0u);
            continue;
        }
        EXPECT_FALSE(mesh.normalsPerCorner);
        const std::span<const float> got = r.scene.normals(mesh);
        EXPECT_EQ(std::vector<float>(got.begin(), got.end()), c.want);
    }
}

TEST(FileNormalsTest, EveryPrefixOfFilesWithNormalsReadsSafely) {
    const std::vector<float> given = {1, 0, 0, 0, 0.5f, 0.5f, 0, 0, -2};
    // Mixes the ways of naming a normal, v/vt/vn, v//vn and a negative index, so that cuts fall
    // inside each of them.
    const std::string obj = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 1 0 0\nvn 0 1 0\nf 1/1/1 2//2 3//-1\n";
    const std::string ply = binaryPly(false, given);
    const std::string gltf = squareGltf({-1, 0, 1, 0, 0, 1, 0, 1, 1, 1, 1, 0}, 4);
    struct Case {
        const char* what;
        const std::string& text;
        test::ParseBytes parse;
        const char* path;
    };
    // The cases hold references to the texts above, which outlive the loop.
    for (const Case& c : {Case{"OBJ", obj, parseObj, "m.obj"}, Case{"PLY", ply, parsePly, "m.ply"},
                          Case{"glTF", gltf, parseGltf, "m.gltf"}}) {
        SCOPED_TRACE(c.what);
        test::forEachPrefix(test::asBytes(c.text), [&](std::span<const std::byte> prefix) {
            test::Read r = test::parseQuietly(c.parse, prefix, c.path);
            // A cut file may be refused or give no mesh, and either is fine. Only what was read as
            // a mesh has to meet the rules below.
            if (r.ok && !r.scene.meshes.empty()) {
                const Mesh& mesh = r.scene.meshes[0];
                // Normals come complete or not at all: one for each corner of the polygons, or one
                // for each vertex. A shorter array would leave smooth shading corners or vertices
                // with no entry to look up.
                const size_t want =
                    mesh.normalsPerCorner ? mesh.polygons.count : mesh.vertices.count;
                EXPECT_TRUE(mesh.normals.count == 0 || mesh.normals.count == want);
                // Shading runs on what each prefix left behind. It must give corner normals even
                // where the cut took the file's own, since they are then worked out from the
                // faces.
                prepareCornerNormals(r.scene, 40.0f);
                EXPECT_TRUE(hasCornerNormals(r.scene));
            }
        });
    }
}

}  // namespace
}  // namespace facetor
