/*
 * Exercises the glTF reader end to end: a fixture assembles a binary buffer and JSON text, writes
 * them as a GLB or a .gltf, and the result is compared with known vertices, triangles, colours or
 * error text. Views, accessors and meshes are numbered in the order they are added, and tests lean
 * on those numbers when they patch JSON or bytes. Add bytes before calling json() or glb(), which
 * take lengths at that moment. Later tests compress one grid with meshoptimizer and Draco, read
 * models from open files, and play node animations.
 */
#include <draco/compression/encode.h>
#include <draco/mesh/mesh.h>
#include <draco/metadata/geometry_metadata.h>
#include <gtest/gtest.h>
#include <meshoptimizer.h>

#include <unistd.h>
#include <algorithm>
#include <array>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "formats/readers.h"
#include "glb_fixture.h"
#include "io/file_bytes.h"
#include "io/text_source.h"
#include "test_support.h"

namespace facetor {
namespace {

using test::asBytes;
using test::ByteWriter;

// Fixes the parser to parseGltf so that a test passes only bytes and, where it matters, a path.
// The path turns up in error texts, which is why so many expected messages begin with "File,
// m.glb".
test::Read parseQuietly(std::span<const std::byte> bytes, const char* path = "m.glb") {
    return test::parseQuietly(parseGltf, bytes, path);
}

using test::base64;

// Writes items that are already JSON text as one JSON array: "a" and "b" give [a,b], and no items
// give [], so a fixture without views or accessors still yields well-formed JSON.
std::string join(const std::vector<std::string>& items) {
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i) {
        out += (i == 0 ? "" : ",") + items[i];
    }
    return out + "]";
}

// Builds a model's binary buffer and JSON text, and writes them as a GLB, as a .gltf with
// a data: URI, or as a .gltf with a buffer file named by the caller.
struct Fixture {
    // The bytes of buffer 0. Offsets given to view() count from the start of these bytes, so
    // nothing may be inserted before data that a view already names.
    ByteWriter bin;
    // Each entry is a complete JSON object, and its place in the vector is the index by which
    // other parts of the model name it. Tests may replace an entry outright, but removing one
    // would renumber those after it.
    std::vector<std::string> views, accessors, meshes, nodes;
    // The text of the scenes array, with node 0 as the root of one scene. Setting it to an empty
    // string leaves the member out of the JSON altogether, which is a different model from one
    // with an empty scene.
    std::string scenes = R"([{"nodes":[0]}])";
    std::string extra;        // more top-level members, each with a leading comma
    std::string moreBuffers;  // buffers after the first, each with a leading comma
    std::string version = "2.0";

    // Adds a view over buffer 0 and returns its index. A stride of 0 leaves byteStride out, which
    // in glTF means that the elements are packed one after another. Nothing checks the range
    // against bin, so a test can also describe a view that does not fit.
    int view(size_t offset, size_t length, size_t stride = 0) {
        std::string v = R"({"buffer":0,"byteOffset":)" + std::to_string(offset) +
                        R"(,"byteLength":)" + std::to_string(length);
        if (stride != 0) {
            v += R"(,"byteStride":)" + std::to_string(stride);
        }
        views.push_back(v + "}");
        return static_cast<int>(views.size() - 1);
    }
    // Adds an accessor and returns its index. The text in more is put just before the closing
    // brace, so it must begin with a comma, as in ,"normalized":true.
    int accessor(int viewIndex, int componentType, size_t count, const std::string& type,
                 const std::string& more = "") {
        accessors.push_back(R"({"bufferView":)" + std::to_string(viewIndex) +
                            R"(,"componentType":)" + std::to_string(componentType) +
                            R"(,"count":)" + std::to_string(count) + R"(,"type":")" + type + "\"" +
                            more + "}");
        return static_cast<int>(accessors.size() - 1);
    }
    // Pads the buffer with zero bytes to the next multiple of 4, since glTF wants a component's
    // offset to be a multiple of its size and the largest used here is 4 bytes. A buffer of 42
    // bytes grows to 44; one of 36 stays as it is.
    void align() {
        while (bin.size() % 4 != 0) {
            bin.u8(0);
        }
    }
    // Appends the values with a view and an accessor of their own, and returns the accessor's
    // index, not the view's. One call therefore moves both numberings on by one.
    int floats(const std::vector<float>& values, const std::string& type = "VEC3") {
        align();
        const size_t start = bin.size();
        for (float f : values) {
            bin.f32le(f);
        }
        // Components per element turn the number of floats into the accessor's count: nine floats
        // as VEC3 give 3. A type other than VEC3 and VEC4 counts as one component, which suits
        // SCALAR key times; VEC2 would be counted wrongly, so write such an accessor by hand.
        const size_t per = type == "VEC4" ? 4 : type == "VEC3" ? 3 : 1;
        return accessor(view(start, values.size() * 4), 5126, values.size() / per, type);
    }
    // Appends indices as 8-bit (5121), 16-bit (5123) or otherwise 32-bit numbers and returns the
    // accessor's index. Values are cut to the chosen width without a check: 0xFFFF fits 16 bits,
    // but 256 written as 5121 would become 0.
    int indices(const std::vector<uint32_t>& values, int componentType = 5125) {
        align();
        const size_t start = bin.size();
        for (uint32_t v : values) {
            if (componentType == 5121) {
                bin.u8(static_cast<uint8_t>(v));
            } else if (componentType == 5123) {
                bin.u16le(static_cast<uint16_t>(v));
            } else {
                bin.u32le(v);
            }
        }
        // The length is measured from the buffer rather than computed, so it fits whichever width
        // was written: three 16-bit indices give 6 bytes.
        return accessor(view(start, bin.size() - start), componentType, values.size(), "SCALAR");
    }
    // A mesh of one primitive; returns its index.
    int mesh(const std::string& attributes, int indicesAccessor = -1, int mode = -1) {
        // The attributes are a whole JSON object such as {"POSITION":0}. A negative accessor or
        // mode leaves its member out, and glTF then takes the vertices in order and draws a list
        // of triangles.
        std::string p = R"({"attributes":)" + attributes;
        if (indicesAccessor >= 0) {
            p += R"(,"indices":)" + std::to_string(indicesAccessor);
        }
        if (mode >= 0) {
            p += R"(,"mode":)" + std::to_string(mode);
        }
        meshes.push_back(R"({"primitives":[)" + p + "}]}");
        return static_cast<int>(meshes.size() - 1);
    }
    // Puts the model's text together from the state at the time of the call. The buffer's
    // byteLength is the size of bin at that moment, so a string made earlier goes stale once bytes
    // are added or views are changed.
    std::string json(const std::string& bufferUri) const {
        std::string buffer = R"({"byteLength":)" + std::to_string(bin.size());
        // A GLB's first buffer carries no uri, because its bytes lie in the binary chunk; glb()
        // passes an empty string for that. Any other string is written as it stands, without JSON
        // escaping, so it must hold no quotes or backslashes.
        if (!bufferUri.empty()) {
            buffer += R"(,"uri":")" + bufferUri + "\"";
        }
        buffer += "}";
        std::string j =
            R"({"asset":{"version":")" + version + R"("},"buffers":[)" + buffer + moreBuffers + "]";
        j += R"(,"bufferViews":)" + join(views) + R"(,"accessors":)" + join(accessors);
        j += R"(,"meshes":)" + join(meshes);
        // Nodes and scenes are left out when empty, unlike views, accessors and meshes, which are
        // then written as empty arrays.
        if (!nodes.empty()) {
            j += R"(,"nodes":)" + join(nodes);
        }
        if (!scenes.empty()) {
            j += R"(,"scenes":)" + scenes;
        }
        return j + extra + "}";
    }
    // Built afresh at each call, so a test can change a fixture and then take a new file from it.
    std::vector<std::byte> glb() const { return test::glbOf(json(""), bin.bytes); }
    std::string embedded() const {
        return json("data:application/octet-stream;base64," + base64(bin.bytes));
    }
};

// Three corners in the plane z = 0, at (0,0,0), (1,0,0) and (0,1,0): 36 bytes as floats. The
// unequal axes make a swapped or misplaced coordinate show up in the tests that move it.
const std::vector<float> kTriangle = {0, 0, 0, 1, 0, 0, 0, 1, 0};

// One triangle, one node, one scene.
Fixture triangle() {
    // The layout that later tests patch by number: view 0 and accessor 0 are the positions in
    // bytes 0 to 36, view 1 and accessor 1 the 16-bit indices in bytes 36 to 42. The buffer is 42
    // bytes long, a figure that appears in expected messages. Data that a test adds begins with
    // view 2 and accessor 2.
    Fixture f;
    const int position = f.floats(kTriangle);
    const int index = f.indices({0, 1, 2}, 5123);
    f.mesh(R"({"POSITION":)" + std::to_string(position) + "}", index);
    f.nodes = {R"({"mesh":0})"};
    return f;
}

// Takes the polygons of a read expected to hold a single mesh, as lists of vertex numbers that can
// be compared with a literal.
std::vector<std::vector<int32_t>> onlyPolygons(const test::Read& r) {
    return test::polygonsOf(test::onlyMesh(r));
}

TEST(ReadGltf, BinaryTriangle) {
    const test::Read r = parseQuietly(triangle().glb());
    ASSERT_TRUE(r.ok) << r.error;
    const test::MeshCopy m = test::onlyMesh(r);
    EXPECT_EQ(m.vertices, kTriangle);
    EXPECT_EQ(onlyPolygons(r), (std::vector<std::vector<int32_t>>{{0, 1, 2}}));
    // A primitive without COLOR_0 must leave the colours empty rather than filled with a default,
    // since emptiness is how the other tests tell an uncoloured mesh.
    EXPECT_TRUE(m.vertexColors.empty());
}

// One model takes two routes to its bytes: decoded from base64 inside the text, and read from a
// neighbouring file. The file's name has a space, written %20 in the URI, so the second route
// works only if the URI is decoded before the file is looked for.
TEST(ReadGltf, TextWithEmbeddedOrSeparateBufferReadsTheSame) {
    const Fixture f = triangle();
    const std::string embedded = f.embedded();
    const test::Read a = parseQuietly(asBytes(embedded), "m.gltf");
    ASSERT_TRUE(a.ok) << a.error;
    EXPECT_EQ(test::onlyMesh(a).vertices, kTriangle);

    test::TempDir dir;
    test::writeFile(dir.file("tri data.bin"), f.bin.bytes);
    test::writeFile(dir.file("tri.gltf"), f.json("tri%20data.bin"));
    const test::Read b = readGltf(dir.file("tri.gltf").c_str());
    ASSERT_TRUE(b.ok) << b.error;
    EXPECT_EQ(test::onlyMesh(b).vertices, kTriangle);
    EXPECT_EQ(onlyPolygons(b), (std::vector<std::vector<int32_t>>{{0, 1, 2}}));
}

// One arrangement of nodes over the fixture's single triangle, with the world positions that must
// come out.
struct NodeCase {
    const char* name;
    std::vector<std::string> nodes;
    // An empty string keeps the fixture's own scene, whose root is node 0; "-" leaves scenes out
    // of the file; anything else is the array to write.
    std::string scenes;
    std::string extra;
    std::vector<std::vector<float>> vertices;  // of each mesh made
};

// Node transforms are applied to the vertices themselves, one mesh for each time a node is
// reached. In the parent case the child scales first and the parent then moves: (1,0,0) becomes
// (2,0,0) and then (12,0,0). The quarter turn takes (1,0,0) to (0,1,0) and (0,1,0) to (-1,0,0).
// Without scenes each mesh is read once and its node's translation is not applied.
TEST(ReadGltf, NodesPlaceEachInstanceInWorldSpace) {
    const std::vector<NodeCase> cases = {
        {"translation",
         {R"({"mesh":0,"translation":[1,2,3]})"},
         "",
         "",
         {{1, 2, 3, 2, 2, 3, 1, 3, 3}}},
        {"scale", {R"({"mesh":0,"scale":[2,3,4]})"}, "", "", {{0, 0, 0, 2, 0, 0, 0, 3, 0}}},
        {"a quarter turn about z",
         {R"({"mesh":0,"rotation":[0,0,0.70710678118654752,0.70710678118654752]})"},
         "",
         "",
         {{0, 0, 0, 0, 1, 0, -1, 0, 0}}},
        {"matrix, column by column",
         {R"({"mesh":0,"matrix":[2,0,0,0, 0,1,0,0, 0,0,1,0, 5,6,7,1]})"},
         "",
         "",
         {{5, 6, 7, 7, 6, 7, 5, 7, 7}}},
        {"a parent's transform applies to its children",
         {R"({"children":[1],"translation":[10,0,0]})", R"({"mesh":0,"scale":[2,2,2]})"},
         "",
         "",
         {{10, 0, 0, 12, 0, 0, 10, 2, 0}}},
        {"one mesh in two nodes is two meshes",
         {R"({"children":[1,2]})", R"({"mesh":0})", R"({"mesh":0,"translation":[0,0,1]})"},
         "",
         "",
         {kTriangle, {0, 0, 1, 1, 0, 1, 0, 1, 1}}},
        {"the default scene",
         {R"({"mesh":0})", R"({"mesh":0,"translation":[0,0,5]})"},
         R"([{"nodes":[0]},{"nodes":[1]}])",
         R"(,"scene":1)",
         {{0, 0, 5, 1, 0, 5, 0, 1, 5}}},
        {"the first scene without a default",
         {R"({"mesh":0,"translation":[0,0,5]})", R"({"mesh":0})"},
         R"([{"nodes":[0]},{"nodes":[1]}])",
         "",
         {{0, 0, 5, 1, 0, 5, 0, 1, 5}}},
        {"every mesh once without scenes",
         {R"({"mesh":0,"translation":[0,0,5]})"},
         "-",
         "",
         {kTriangle}},
        {"a scene without nodes is empty", {R"({"mesh":0})"}, R"([{}])", "", {}},
    };
    for (const NodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f = triangle();
        f.nodes = c.nodes;
        f.scenes = c.scenes == "-" ? "" : c.scenes.empty() ? f.scenes : c.scenes;
        f.extra = c.extra;
        const test::Read r = parseQuietly(f.glb());
        ASSERT_TRUE(r.ok) << r.error;
        // The counts are asserted before the loops because both loops index the result by the
        // expected sizes. The scene without nodes expects a successful read of no meshes, so for
        // it the loops do not run.
        ASSERT_EQ(r.meshes.size(), c.vertices.size());
        for (size_t i = 0; i < c.vertices.size(); ++i) {
            ASSERT_EQ(r.meshes[i].vertices.size(), c.vertices[i].size());
            for (size_t k = 0; k < c.vertices[i].size(); ++k) {
                // A tolerance is needed for the rotation, whose sines and cosines are rounded; the
                // other cases would pass an exact comparison.
                EXPECT_NEAR(r.meshes[i].vertices[k], c.vertices[i][k], 1e-6) << k;
            }
        }
    }
}

// Each primitive mode and the corner lists it must yield. In a strip every second triangle has its
// last two corners swapped to keep the winding: 0,1,2,3,0 gives (0,1,2), (1,3,2), (2,3,0). A fan
// puts its hub last: (1,2,0), (2,3,0). Indices that do not complete a triangle are dropped, as the
// seventh in the list case is. Lines become two-cornered polygons, and a loop adds the segment
// from last to first.
TEST(ReadGltf, ModesBecomeTriangles) {
    struct Case {
        int mode;
        std::vector<uint32_t> indices;
        std::vector<std::vector<int32_t>> triangles;  // empty when the primitive is passed over
        bool drawn;
    };
    const std::vector<Case> cases = {
        {4, {0, 1, 2, 2, 1, 3, 0}, {{0, 1, 2}, {2, 1, 3}}, true},
        {5, {0, 1, 2, 3, 0}, {{0, 1, 2}, {1, 3, 2}, {2, 3, 0}}, true},
        {6, {0, 1, 2, 3}, {{1, 2, 0}, {2, 3, 0}}, true},
        {5, {0, 1}, {}, true},
        {0, {0, 1, 2, 3}, {}, true},
        {1, {0, 1, 2, 3}, {{0, 1}, {2, 3}}, true},
        {2, {0, 1, 2, 3}, {{0, 1}, {1, 2}, {2, 3}, {3, 0}}, true},
        {3, {0, 1, 2, 3}, {{0, 1}, {1, 2}, {2, 3}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Fixture f;
        // Four vertices for all cases, so that the largest index used, 3, is valid. This is
        // accessor 0, and the indices made in the next call are accessor 1.
        const int position = f.floats({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0});
        f.mesh(R"({"POSITION":)" + std::to_string(position) + "}", f.indices(c.indices, 5121),
               c.mode);
        f.nodes = {R"({"mesh":0})"};
        const test::Read r = parseQuietly(f.glb());
        ASSERT_TRUE(r.ok) << r.error;
        ASSERT_EQ(r.meshes.size(), c.drawn ? 1u : 0u);
        if (c.drawn) {
            EXPECT_EQ(test::polygonsOf(r.meshes[0]), c.triangles);
            // Vertices are kept whether or not a triangle uses them: the strip of two indices
            // makes no triangle and still has all 4 vertices.
            EXPECT_EQ(r.meshes[0].vertexCount, 4);
        }
    }
}

TEST(ReadGltf, UnindexedPrimitivesUseTheirVerticesInOrder) {
    Fixture f;
    const int position = f.floats({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0});
    // With no index accessor the corners are 0, 1, 2, 3 in order, and mode 5 then makes the same
    // two triangles that an indexed strip over those numbers would.
    f.mesh(R"({"POSITION":)" + std::to_string(position) + "}", -1, 5);
    f.nodes = {R"({"mesh":0})"};
    const test::Read r = parseQuietly(f.glb());
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(onlyPolygons(r), (std::vector<std::vector<int32_t>>{{0, 1, 2}, {1, 3, 2}}));
}

TEST(ReadGltf, AccessorLayouts) {
    // Interleaved positions and normals, offsets on the view and the accessor.
    {
        Fixture f;
        // A view that starts at 0 would hide a reader that forgets the view's offset, so the data
        // begins later.
        f.bin.zeros(8);  // the view starts 8 bytes in
        for (int v = 0; v < 3; ++v) {
            f.bin.f32le(9).f32le(9).f32le(9);  // normal first: the accessor skips 12 bytes
            f.bin.f32le(kTriangle[3 * v]).f32le(kTriangle[3 * v + 1]).f32le(kTriangle[3 * v + 2]);
        }
        // Three vertices of 24 bytes each, a normal and a position, make 72 bytes. Adding the
        // accessor's 12 to the view's 8 puts the first position at byte 20, the next at 44 and the
        // last at 68, ending at 80, where the view ends too.
        const int view = f.view(8, 72, 24);
        const int position = f.accessor(view, 5126, 3, "VEC3", R"(,"byteOffset":12)");
        // The indices run backwards so that the polygon check tells indices read from the file
        // apart from vertices simply taken in order.
        f.mesh(R"({"POSITION":)" + std::to_string(position) + "}", f.indices({2, 1, 0}, 5125));
        f.nodes = {R"({"mesh":0})"};
        const test::Read r = parseQuietly(f.glb());
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(test::onlyMesh(r).vertices, kTriangle);
        EXPECT_EQ(onlyPolygons(r), (std::vector<std::vector<int32_t>>{{2, 1, 0}}));
    }
    // Quantized positions: normalized shorts.
    {
        Fixture f;
        // Shorts divided by 32767: 32767 gives 1, -32767 gives -1 and 16384 gives about 0.50002,
        // which is why the last is compared with a tolerance of 1e-4. The cast to an unsigned type
        // keeps the bits of negative values for the writer.
        for (int16_t v : {0, 0, 0, 32767, 0, 0, 0, -32767, 16384}) {
            f.bin.u16le(static_cast<uint16_t>(v));
        }
        // Nine shorts of 2 bytes make the 18 bytes, with no padding between the 6-byte vertices.
        const int position = f.accessor(f.view(0, 18), 5122, 3, "VEC3", R"(,"normalized":true)");
        f.mesh(R"({"POSITION":)" + std::to_string(position) + "}");
        f.nodes = {R"({"mesh":0})"};
        const test::Read r = parseQuietly(f.glb());
        ASSERT_TRUE(r.ok) << r.error;
        const std::vector<float>& v = test::onlyMesh(r).vertices;
        EXPECT_FLOAT_EQ(v[3], 1.0f);
        EXPECT_FLOAT_EQ(v[7], -1.0f);
        EXPECT_NEAR(v[8], 0.5f, 1e-4);
    }
    // A sparse accessor over a view, and one over zeros.
    for (bool overView : {true, false}) {
        // Both passes lay out the same bytes and differ only in the accessor: with a view the
        // untouched vertex keeps its stored value, without one it is zero.
        SCOPED_TRACE(overView);
        Fixture f;
        const int base = f.floats(kTriangle);
        f.align();
        const size_t idx = f.bin.size();
        // The places are listed as 2 and then 0, so values have to be paired with them by position
        // in the list: the fives go to vertex 2 and the sevens to vertex 0.
        f.bin.u16le(2).u16le(0);
        // The two indices take 4 bytes, so the floats that follow are still aligned without
        // padding.
        const size_t val = f.bin.size();
        for (float x : {5.0f, 5.0f, 5.0f, 7.0f, 7.0f, 7.0f}) {
            f.bin.f32le(x);
        }
        const int idxView = f.view(idx, 4);
        const int valView = f.view(val, 24);
        const std::string sparse =
            R"(,"sparse":{"count":2,"indices":{"bufferView":)" + std::to_string(idxView) +
            R"(,"componentType":5123},"values":{"bufferView":)" + std::to_string(valView) + "}}";
        if (overView) {
            // Drops the accessor's closing brace, adds the sparse member after the others and
            // closes the object again.
            f.accessors[base].pop_back();
            f.accessors[base] += sparse + "}";
        } else {
            // Leaving bufferView out is what makes the base all zeros. The entry is replaced in
            // place, so its number, and with it the mesh's reference, stays the same.
            f.accessors[base] = R"({"componentType":5126,"count":3,"type":"VEC3")" + sparse + "}";
        }
        f.mesh(R"({"POSITION":)" + std::to_string(base) + "}");
        f.nodes = {R"({"mesh":0})"};
        const test::Read r = parseQuietly(f.glb());
        ASSERT_TRUE(r.ok) << r.error;
        // Only vertex 1 tells the two passes apart: (1,0,0) from the view, (0,0,0) without one.
        // The others are overwritten by the sparse values in both.
        const std::vector<float> expected = overView
                                                ? std::vector<float>{7, 7, 7, 1, 0, 0, 5, 5, 5}
                                                : std::vector<float>{7, 7, 7, 0, 0, 0, 5, 5, 5};
        EXPECT_EQ(test::onlyMesh(r).vertices, expected);
    }
}

TEST(ReadGltf, VertexColoursAreKeptAsBytes) {
    Fixture f;
    // The three meshes share this one position accessor, and only their colours differ.
    const int position = f.floats(kTriangle);
    // Floats from 0 to 1 become bytes scaled by 255 and rounded to nearest: 0.5 gives 127.5 and is
    // stored as 128, where cutting off the fraction would give 127.
    const int floatColour = f.floats({1, 0, 0, 0, 0.5f, 0, 0, 0, 1}, "VEC3");
    f.align();
    const size_t start = f.bin.size();
    for (uint8_t c : {255, 255, 255, 255, 10, 20, 30, 40, 0, 0, 0, 0}) {
        f.bin.u8(c);
    }
    // Four bytes a vertex, of which the mesh keeps three: 10, 20, 30, 40 is expected as 10, 20,
    // 30, so the alpha must be stepped over and not run into the next vertex.
    const int byteColour = f.accessor(f.view(start, 12), 5121, 3, "VEC4", R"(,"normalized":true)");
    const std::string p = std::to_string(position);
    f.mesh(R"({"POSITION":)" + p + R"(,"COLOR_0":)" + std::to_string(floatColour) + "}");
    f.mesh(R"({"POSITION":)" + p + "}");
    f.mesh(R"({"POSITION":)" + p + R"(,"COLOR_0":)" + std::to_string(byteColour) + "}");
    f.nodes = {R"({"mesh":0})", R"({"mesh":1})", R"({"mesh":2})"};
    f.scenes = R"([{"nodes":[0,1,2]}])";
    const test::Read r = parseQuietly(f.glb());
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.meshes.size(), 3u);
    EXPECT_EQ(r.meshes[0].vertexColors, (std::vector<uint8_t>{255, 0, 0, 0, 128, 0, 0, 0, 255}));
    // The mesh between two coloured ones must stay without colours, so colours have to be matched
    // to their own mesh and cannot be laid end to end regardless of gaps.
    EXPECT_TRUE(r.meshes[1].vertexColors.empty());
    EXPECT_EQ(r.meshes[2].vertexColors, (std::vector<uint8_t>{255, 255, 255, 10, 20, 30, 0, 0, 0}));
}

// Colours over more vertices than one block of the conversion, with sparse values that
// land in the second block: each vertex keeps its own colour.
TEST(ReadGltf, ManyColoursWithSparseValuesKeepTheirPlaces) {
    // Large enough that the conversion is done in more than one block, and small enough that every
    // vertex number fits the 16-bit sparse indices.
    constexpr uint32_t kVertices = 5000;
    Fixture f;
    for (uint32_t i = 0; i < kVertices; ++i) {
        // Each colour spells its own vertex number, low byte and then high byte, so a misplaced
        // one is recognised: 4097 is 16 times 256 plus 1 and gives (1, 16, 7), and 4999 gives
        // (135, 19, 7).
        f.bin.u8(static_cast<uint8_t>(i)).u8(static_cast<uint8_t>(i >> 8)).u8(7);
    }
    const int view = f.view(0, 3 * kVertices);
    f.align();
    const size_t sparseAt = f.bin.size();
    // The places 4500 and 4096 in descending order, then three bytes for each: 4500 gets (1,2,3)
    // and 4096 gets (4,5,6). The indices take the first 4 bytes and the values the next 6, which
    // is how the two views below split them.
    f.bin.u16le(4500).u16le(4096).u8(1).u8(2).u8(3).u8(4).u8(5).u8(6);
    const int indexView = f.view(sparseAt, 4);
    const int valueView = f.view(sparseAt + 4, 6);
    const int colour = f.accessor(
        view, 5121, kVertices, "VEC3",
        R"(,"normalized":true,"sparse":{"count":2,"indices":{"bufferView":)" +
            std::to_string(indexView) + R"(,"componentType":5123},"values":{"bufferView":)" +
            std::to_string(valueView) + "}}");
    // Positions without a view and without sparse values are all zeros, so the model gets 5000
    // vertices at no cost in bytes. The accessor is added last, and the mesh finds it as the last
    // one.
    f.accessors.push_back(R"({"componentType":5126,"count":)" + std::to_string(kVertices) +
                          R"(,"type":"VEC3"})");
    f.mesh(R"({"POSITION":)" + std::to_string(f.accessors.size() - 1) + R"(,"COLOR_0":)" +
           std::to_string(colour) + "}");
    f.nodes = {R"({"mesh":0})"};
    const test::Read r = parseQuietly(f.glb());
    ASSERT_TRUE(r.ok) << r.error;
    const std::vector<uint8_t>& c = test::onlyMesh(r).vertexColors;
    ASSERT_EQ(c.size(), 3 * kVertices);
    // Checks the ends of the range, both sides of vertex 4096 and the two overwritten vertices.
    // The neighbours 4095 and 4097 must keep their own colours, which shows that a sparse value
    // does not spill over.
    const struct {
        uint32_t vertex;
        std::array<uint8_t, 3> rgb;
    } expected[] = {{0, {0, 0, 7}},     {4095, {255, 15, 7}}, {4096, {4, 5, 6}},
                    {4097, {1, 16, 7}}, {4500, {1, 2, 3}},    {4999, {135, 19, 7}}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.vertex);
        EXPECT_EQ(
            (std::array<uint8_t, 3>{c[3 * e.vertex], c[3 * e.vertex + 1], c[3 * e.vertex + 2]}),
            e.rgb);
    }
    EXPECT_EQ(test::onlyMesh(r).vertices, std::vector<float>(3 * kVertices, 0.0f));
}

// Each case takes the valid triangle, breaks one thing and expects the whole message, down to the
// number of the accessor, view or node concerned. The other parts stay valid so that no earlier
// check can refuse the file for another reason.
TEST(ReadGltf, MalformedFilesAreRefused) {
    struct Case {
        const char* name;
        // Applied to a fixture that is already built, so it can replace a JSON entry or alter a
        // byte of the buffer before the file is written.
        std::function<void(Fixture&)> change;
        // The middle of the message; the loop adds the file's name before it and the full stop and
        // newline after it.
        std::string why;
    };
    // The range cases miss by a few bytes: a view of 40 bytes from byte 4 needs 44 where the
    // buffer has 42, and a stride of 16 puts the third vertex's end at 2 x 16 + 12 = 44 in a view
    // of 36. Byte 36 + 2 is the low byte of the second 16-bit index, so setting it to 3 turns
    // index 1 into 3.
    const std::vector<Case> cases = {
        {"Draco primitive without indices",
         [](Fixture& f) {
             // The accessor gives only type and count, as Draco compressed data allows, so what is
             // wrong with the file is the primitive's missing indices.
             f.accessors[0] = R"({"componentType":5126,"count":3,"type":"VEC3"})";
             f.meshes[0] =
                 R"({"primitives":[{"attributes":{"POSITION":0},"extensions":{"KHR_draco_mesh_compression":{"bufferView":0,"attributes":{"POSITION":0}}}}]})";
         },
         "primitive 0 of mesh 0 is Draco compressed but not an indexed triangle list"},
        {"Draco primitive over plain data",
         [](Fixture& f) {
             f.accessors[0] = R"({"componentType":5126,"count":3,"type":"VEC3"})";
             // The indices are present here, so reading gets as far as view 0, which holds the
             // triangle's plain floats and so does not begin with the characters DRACO.
             f.meshes[0] =
                 R"({"primitives":[{"attributes":{"POSITION":0},"indices":1,"extensions":{"KHR_draco_mesh_compression":{"bufferView":0,"attributes":{"POSITION":0}}}}]})";
         },
         "primitive 0 of mesh 0's Draco data does not start with the Draco magic"},
        {"view past its buffer",
         [](Fixture& f) { f.views[0] = R"({"buffer":0,"byteOffset":4,"byteLength":40})"; },
         "buffer view 0 reaches past the end of buffer 0 (42 bytes)"},
        {"accessor past its view",
         [](Fixture& f) {
             // Three vertices of 12 bytes from byte 4 end at 40, past the view's 36, though still
             // inside the buffer's 42: the accessor must be held to its view and not only to the
             // buffer.
             f.accessors[0] =
                 R"({"bufferView":0,"byteOffset":4,"componentType":5126,"count":3,"type":"VEC3"})";
         },
         "accessor 0 reaches past the end of buffer view 0"},
        {"stride past its view",
         [](Fixture& f) { f.views[0] = R"({"buffer":0,"byteLength":36,"byteStride":16})"; },
         "accessor 0 reaches past the end of buffer view 0"},
        {"index past the vertices", [](Fixture& f) { f.bin.bytes[36 + 2] = std::byte{3}; },
         "accessor 1 holds index 3, past its primitive's 3 vertices"},
        {"node cycle",
         [](Fixture& f) {
             // Node 0 holds node 1, which holds node 0 again. The scene starts at node 0, so
             // following the children without remembering the path would not end.
             f.nodes = {R"({"mesh":0,"children":[1]})", R"({"children":[0]})"};
         },
         "node 0 is its own ancestor"},
        {"node naming itself", [](Fixture& f) { f.nodes = {R"({"children":[0]})"}; },
         "node 0 is its own ancestor"},
        {"missing child", [](Fixture& f) { f.nodes = {R"({"children":[4]})"}; },
         "node 0 has a child that does not exist"},
        {"missing mesh", [](Fixture& f) { f.nodes = {R"({"mesh":3})"}; },
         "node 0 names a mesh that does not exist"},
        {"missing default scene", [](Fixture& f) { f.extra = R"(,"scene":2)"; },
         "its default scene does not exist"},
        {"missing accessor",
         [](Fixture& f) { f.meshes[0] = R"({"primitives":[{"attributes":{"POSITION":9}}]})"; },
         "accessor 9 does not exist"},
        {"two-component positions",
         [](Fixture& f) {
             // Three VEC2 elements need 24 bytes and fit the 36-byte view, so the refusal can only
             // come from the type.
             f.accessors[0] = R"({"bufferView":0,"componentType":5126,"count":3,"type":"VEC2"})";
         },
         "accessor 0 of primitive 0 of mesh 0 does not hold three-component positions"},
        {"float indices",
         [](Fixture& f) {
             // A count of 1 keeps the accessor at 4 bytes, inside the 6-byte view, so it is the
             // component type that is refused and not the range.
             f.accessors[1] = R"({"bufferView":1,"componentType":5126,"count":1,"type":"SCALAR"})";
         },
         "accessor 1 holds indices that are not unsigned integers"},
        {"unknown mode",
         [](Fixture& f) {
             f.meshes[0] = R"({"primitives":[{"attributes":{"POSITION":0},"mode":9}]})";
         },
         "primitive 0 of mesh 0 has the unknown mode 9"},
        {"version 1", [](Fixture& f) { f.version = "1.0"; },
         "it is glTF version 1.0, and facetor reads 2.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new triangle for every case, so that no change carries over into the next one.
        Fixture f = triangle();
        c.change(f);
        const test::Read r = parseQuietly(f.glb());
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, "File, m.glb, is not a valid glTF file: " + c.why + ".\n");
    }
}

// Damage to the container itself. A GLB starts with its magic, then 32-bit little-endian numbers:
// the version at byte 4, the whole length at 8, the first chunk's length at 12 and its type at 16.
// Each binary case patches one of these in a copy of a good file, while the text cases check JSON
// that breaks off and JSON without an asset.
TEST(ReadGltf, BrokenContainersAndTextAreRefused) {
    const std::vector<std::byte> good = triangle().glb();
    std::vector<std::byte> version3 = good;
    test::patch32le(version3, 4, 3);
    std::vector<std::byte> longer = good;
    // One more than the real size is the smallest excess, and the message has to quote that
    // number.
    test::patch32le(longer, 8, static_cast<uint32_t>(good.size() + 1));
    std::vector<std::byte> chunkPast = good;
    // The first chunk's data begins at byte 20, so a chunk as long as the whole file would end 20
    // bytes past it.
    test::patch32le(chunkPast, 12, static_cast<uint32_t>(good.size()));
    std::vector<std::byte> binFirst = good;
    // The four bytes spell BIN followed by a zero, the type of the binary chunk, where glTF wants
    // the JSON chunk first.
    test::patch32le(binFirst, 16, 0x004E4942);
    const struct {
        const char* name;
        std::vector<std::byte> bytes;
        std::string why;
    } cases[] = {
        {"version 3", version3, "it is a version 3 binary file, and facetor reads version 2"},
        {"length past the file", longer,
         "it is shorter than the " + std::to_string(good.size() + 1) +
             " bytes its header gives (at byte 8)"},
        {"chunk past the file", chunkPast, "a chunk reaches past the end of the file (at byte 12)"},
        {"binary chunk first", binFirst, "its first chunk is not JSON (at byte 12)"},
        {"not JSON",
         std::vector<std::byte>(asBytes("{\"asset\": [").begin(), asBytes("{\"asset\": [").end()),
         "its JSON text cannot be read ("},
        {"no asset", std::vector<std::byte>(asBytes("{}").begin(), asBytes("{}").end()),
         "it has no asset version"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const test::Read r = parseQuietly(c.bytes);
        EXPECT_FALSE(r.ok);
        // Searching backwards from position 0 can only match at the start, so the result is 0
        // exactly when the message begins as expected. Only the beginning is compared because the
        // JSON case goes on with the parser's own words.
        EXPECT_EQ(r.error.rfind("File, m.glb, is not a valid glTF file: " + c.why, 0), 0u)
            << r.error;
    }
}

// A buffer's uri must name a file beside the model. An absolute path and a web address are refused
// by name and not opened, a missing file is reported as one that cannot be opened, and a data URI
// without the base64 marker is refused as such.
TEST(ReadGltf, MissingOrForeignBufferFilesAreRefused) {
    test::TempDir dir;
    const Fixture f = triangle();
    const struct {
        std::string uri;
        std::string why;
    } cases[] = {
        {"none.bin", "buffer 0's file, none.bin, cannot be opened"},
        {"/etc/hostname", "buffer 0 names /etc/hostname, which is not a file beside the model"},
        {"http://example.com/a.bin",
         "buffer 0 names http://example.com/a.bin, which is not a file beside the model"},
        {"data:application/octet-stream,abc", "buffer 0 has a data URI that is not base64"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        const std::string path = dir.file("m.gltf");
        test::writeFile(path, f.json(c.uri));
        // The file is read directly here and not through parseQuietly, so what is printed to
        // stderr is captured to keep it out of the test's output; the text is then dropped and
        // only r.error is compared.
        testing::internal::CaptureStderr();
        const test::Read r = readGltf(path.c_str());
        testing::internal::GetCapturedStderr();
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, "File, " + path + ", is not a valid glTF file: " + c.why + ".\n");
    }
    // A buffer file as long as its buffer, and shorter than its views.
    test::writeFile(dir.file("short.bin"), std::span(f.bin.bytes).first(20));
    std::string json = f.json("short.bin");
    const std::string length = R"("byteLength":)" + std::to_string(f.bin.size());
    // Only the first match is replaced, and that is the buffer's own length, since buffers are
    // written before bufferViews. The buffer now claims 20 bytes, just what the file holds, so it
    // is view 0 with its 36 bytes that does not fit.
    json.replace(json.find(length), length.size(), R"("byteLength":20)");
    test::writeFile(dir.file("m.gltf"), json);
    EXPECT_EQ(readGltf(dir.file("m.gltf").c_str()).error,
              "File, " + dir.file("m.gltf") +
                  ", is not a valid glTF file: buffer view 0 reaches past the end of buffer 0 (20 "
                  "bytes).\n");
}

// A model in a folder of its own, with files inside it, below it and in the folder above,
// and links pointing in and out: a buffer reads a regular file inside the model's folder
// or below it, after its URI is decoded and every ".." and link in it followed.
TEST(ReadGltf, BufferFilesAreReadOnlyFromTheModelsFolderOrBelow) {
    test::TempDir outer;
    const Fixture f = triangle();
    // The model's folder lies inside the temporary folder, so that x.bin in the folder above is
    // real and readable: a refusal then comes from the rule about places and not from a missing
    // file.
    const std::string model = outer.file("model");
    std::filesystem::create_directories(model + "/sub");
    test::writeFile(outer.file("x.bin"), f.bin.bytes);
    test::writeFile(model + "/a.bin", f.bin.bytes);
    test::writeFile(model + "/sub/b.bin", f.bin.bytes);
    test::writeFile(model + "/short.bin", std::span(f.bin.bytes).first(20));
    // A link's relative target counts from the folder the link is in. In.bin and down stay inside
    // the model's folder; out.bin, far.bin (by absolute path) and up lead to the folder above it.
    std::filesystem::create_symlink("a.bin", model + "/in.bin");
    std::filesystem::create_symlink("sub", model + "/down");
    std::filesystem::create_symlink("../x.bin", model + "/out.bin");
    std::filesystem::create_symlink(outer.file("x.bin"), model + "/far.bin");
    std::filesystem::create_symlink("..", model + "/up");
    const std::string outside = ", which is not a file beside the model";
    // Text and place are judged separately: sub/../a.bin is read although it contains "..",
    // because it ends inside the folder, while out.bin has a harmless name and is refused for
    // where it leads. %2e%2e is judged as "..", but messages quote the URI as the file writes it.
    // The folder sub is in the right place and still refused, as it is not a regular file.
    const struct {
        std::string uri;
        std::string why;  // empty: the triangle is read
    } cases[] = {
        {"a.bin", ""},
        {"sub/b.bin", ""},
        {"sub%2Fb.bin", ""},
        {"./sub/./b.bin", ""},
        {"sub/../a.bin", ""},
        {"in.bin", ""},
        {"down/b.bin", ""},
        {"../x.bin", "buffer 0 names ../x.bin" + outside},
        {"%2e%2e/x.bin", "buffer 0 names %2e%2e/x.bin" + outside},
        {"%2e%2e%2fx.bin", "buffer 0 names %2e%2e%2fx.bin" + outside},
        {"sub/../../x.bin", "buffer 0 names sub/../../x.bin" + outside},
        {"out.bin", "buffer 0 names out.bin" + outside},
        {"far.bin", "buffer 0 names far.bin" + outside},
        {"up/x.bin", "buffer 0 names up/x.bin" + outside},
        {"sub", "buffer 0's file, sub, cannot be opened"},
        {"short.bin", "buffer 0's file, short.bin, holds 20 bytes, fewer than the " +
                          std::to_string(f.bin.size()) + " its byteLength gives"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        // The same model file is overwritten for each case, so the links and buffer files around
        // it need to be made only once.
        const std::string path = model + "/m.gltf";
        test::writeFile(path, f.json(c.uri));
        testing::internal::CaptureStderr();
        const test::Read r = readGltf(path.c_str());
        testing::internal::GetCapturedStderr();
        if (c.why.empty()) {
            ASSERT_TRUE(r.ok) << r.error;
            EXPECT_EQ(test::onlyMesh(r).vertices, kTriangle);
        } else {
            EXPECT_FALSE(r.ok);
            EXPECT_EQ(r.error, "File, " + path + ", is not a valid glTF file: " + c.why + ".\n");
        }
    }
    // A buffer file without a byteLength declares nothing to read.
    std::string json = f.json("a.bin");
    // Includes the comma, so that removing the member leaves valid JSON:
    // {"byteLength":42,"uri":"a.bin"} becomes {"uri":"a.bin"}.
    const std::string length = R"("byteLength":)" + std::to_string(f.bin.size()) + ",";
    // If json() wrote the member in another form, find would return npos and erase would throw;
    // the assertion reports that as a failed expectation.
    ASSERT_NE(json.find(length), std::string::npos);
    json.erase(json.find(length), length.size());
    test::writeFile(model + "/m.gltf", json);
    EXPECT_EQ(
        readGltf((model + "/m.gltf").c_str()).error,
        "File, " + model + "/m.gltf, is not a valid glTF file: buffer 0 lacks its byteLength.\n");
}

// Two buffers over one file, the one read first shorter than the other: the file is read
// once, as far as the longer needs, and each buffer sees its own length of it.
TEST(ReadGltf, BuffersNamingOneFileShareItsBytes) {
    Fixture f = triangle();  // positions in bytes 0..36, indices in 36..42
    // Makes sure the view begins with the text that the next line overwrites by length. The first
    // 11 characters run up to the buffer's number, and the comma after them stays.
    ASSERT_EQ(f.views[0].rfind(R"({"buffer":0,)", 0), 0u);
    f.views[0].replace(0, 11, R"({"buffer":1)");
    std::string json = f.json("a.bin");
    // Must match word for word what json() writes for the 42-byte buffer, since it is used to find
    // the place where the second buffer goes.
    const std::string one = R"({"byteLength":42,"uri":"a.bin"})";
    ASSERT_NE(json.find(one), std::string::npos);
    // Buffer 0 keeps all 42 bytes and serves the indices; buffer 1 names the same file with 36
    // bytes and serves the positions. The index view starts at byte 36, so reading the file only
    // as far as the shorter buffer would leave no indices.
    json.replace(json.find(one), one.size(), one + R"(,{"byteLength":36,"uri":"a.bin"})");
    test::TempDir dir;
    test::writeFile(dir.file("a.bin"), f.bin.bytes);
    test::writeFile(dir.file("m.gltf"), json);
    const test::Read r = readGltf(dir.file("m.gltf").c_str());
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(test::onlyMesh(r).vertices, kTriangle);
    EXPECT_EQ(onlyPolygons(r), (std::vector<std::vector<int32_t>>{{0, 1, 2}}));
    // The view of the shorter buffer may not reach into the bytes only the longer has.
    f.views[0] = R"({"buffer":1,"byteOffset":0,"byteLength":40})";
    // The text is made again because the view was changed after the first one was built, and the
    // second buffer has to be put in again too.
    json = f.json("a.bin");
    json.replace(json.find(one), one.size(), one + R"(,{"byteLength":36,"uri":"a.bin"})");
    test::writeFile(dir.file("m.gltf"), json);
    EXPECT_EQ(readGltf(dir.file("m.gltf").c_str()).error,
              "File, " + dir.file("m.gltf") +
                  ", is not a valid glTF file: buffer view 0 reaches past the end of buffer 1 (36 "
                  "bytes).\n");
}

// Four buffers over one 1 MB file, and a primitive of zeros beside them: the file counts
// once towards what the model may hold (8 MB of it), not once for each buffer.
TEST(ReadGltf, AFileNamedByManyBuffersCountsOnce) {
    test::TempDir dir;
    // The 36 bytes of a triangle, padded with zeros to exactly 1048576 bytes, the byteLength that
    // each of the buffers claims.
    ByteWriter bin;
    for (float x : kTriangle) {
        bin.f32le(x);
    }
    bin.zeros((size_t{1} << 20) - bin.size());
    test::writeFile(dir.file("one.bin"), bin.bytes);
    // Sizes follow from 12 bytes a vertex and 14 bytes a triangle: 2,100,000 vertices make 25.2
    // million bytes and their 700,000 triangles 9.8 million, 35.0 million together; 3,000,000
    // vertices make 36 + 14 = 50 million.
    const struct {
        size_t zeros;  // vertices of the primitive of zeros, a triangle for every three
        bool fits;
    } cases[] = {
        {2100000, true},   // 35 MB: more than the text alone allows
        {3000000, false},  // 50 MB: more than the text and the file, less than four files
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zeros);
        std::vector<std::string> buffers, views, accessors, primitives;
        // Buffer, view, accessor and primitive k name one another by the same number, so all four
        // buffers are really used while their URIs name one file.
        for (int k = 0; k < 4; ++k) {
            const std::string n = std::to_string(k);
            buffers.push_back(R"({"uri":"one.bin","byteLength":1048576})");
            views.push_back(R"({"buffer":)" + n + R"(,"byteLength":36})");
            accessors.push_back(R"({"bufferView":)" + n +
                                R"(,"componentType":5126,"count":3,"type":"VEC3"})");
            primitives.push_back(R"({"attributes":{"POSITION":)" + n + "}}");
        }
        // Accessor 4 has no view, so its vertices are zeros that take memory but no bytes of the
        // file. That lets a text of a few hundred bytes ask for any amount.
        accessors.push_back(R"({"componentType":5126,"count":)" + std::to_string(c.zeros) +
                            R"(,"type":"VEC3"})");
        primitives.push_back(R"({"attributes":{"POSITION":4}})");
        // The text has neither nodes nor scenes, so the mesh is read once, and its five primitives
        // become five meshes with the zeros last.
        test::writeFile(dir.file("m.gltf"), R"({"asset":{"version":"2.0"},"buffers":)" +
                                                join(buffers) + R"(,"bufferViews":)" + join(views) +
                                                R"(,"accessors":)" + join(accessors) +
                                                R"(,"meshes":[{"primitives":)" + join(primitives) +
                                                "}]}");
        const test::Read r = readGltf(dir.file("m.gltf").c_str());
        if (c.fits) {
            ASSERT_TRUE(r.ok) << r.error;
            ASSERT_EQ(r.meshes.size(), 5u);
            EXPECT_EQ(r.meshes[3].vertices, kTriangle);
            EXPECT_EQ(r.meshes[4].vertexCount, static_cast<int32_t>(c.zeros));
        } else {
            // The message is compared without first asserting the failure: a successful read would
            // leave a different error text and fail here as well.
            EXPECT_EQ(r.error,
                      "File, " + dir.file("m.gltf") +
                          ", is not a valid glTF file: it holds more than memory allows.\n");
        }
    }
}

// A .gltf of a few hundred bytes beside a buffer file whose geometry takes more memory
// than the text alone would allow: what the model may hold counts the file's bytes too.
// A strip of byte indices is the geometry that takes the most memory per byte of file.
TEST(ReadGltf, SeparateBufferFilesCountTowardsTheMemoryAllowed) {
    Fixture f;
    const int position = f.floats({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0});
    // A strip makes two triangles fewer than it has corners: 2,499,998 times 14 bytes is about
    // 35.0 million, past the 32 million or so that the text alone would allow, while the buffer
    // file is only about 2.5 MB.
    constexpr size_t kCorners = 2500000;  // 14 bytes a triangle: past 32 MB
    std::vector<uint32_t> strip(kCorners);
    for (size_t i = 0; i < kCorners; ++i) {
        // The corners repeat 0, 1, 2, 3, so four vertices are enough and nearly all the memory
        // goes to triangles.
        strip[i] = static_cast<uint32_t>(i % 4);
    }
    f.mesh(R"({"POSITION":)" + std::to_string(position) + "}", f.indices(strip, 5121), 5);
    f.nodes = {R"({"mesh":0})"};
    test::TempDir dir;
    test::writeFile(dir.file("strip.bin"), f.bin.bytes);
    test::writeFile(dir.file("strip.gltf"), f.json("strip.bin"));
    const test::Read r = readGltf(dir.file("strip.gltf").c_str());
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.meshes.size(), 1u);
    EXPECT_EQ(r.meshes[0].polygonCount, static_cast<int32_t>(kCorners - 2));
    // Triangle 1 of the strip covers corners 1, 2, 3 and is odd, so its last two are swapped: 1,
    // 3, 2. It shows that the strip was really taken apart and not only counted.
    EXPECT_EQ(r.meshes[0].polygon(1)[0], 1);
    EXPECT_EQ(r.meshes[0].polygon(1)[1], 3);
    EXPECT_EQ(r.meshes[0].polygon(1)[2], 2);
}

TEST(ReadGltf, InstancingIsBoundedByTheFilesSize) {
    // Each node holds the next twice: 2^40 paths to the last one.
    Fixture f = triangle();
    // The fixture's own node is removed so that the numbers start at 0: nodes 0 to 39 each name
    // the next one twice, and node 40 holds the mesh.
    f.nodes.clear();
    for (int i = 0; i < 40; ++i) {
        f.nodes.push_back(R"({"children":[)" + std::to_string(i + 1) + "," + std::to_string(i + 1) +
                          "]}");
    }
    f.nodes.push_back(R"({"mesh":0})");
    // No node is its own ancestor, so the check for cycles does not stop this. The number of
    // visits has to be bounded as well, or the walk over some 2^40 paths would practically not
    // end.
    const test::Read r = parseQuietly(f.glb());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error,
              "File, m.glb, is not a valid glTF file: its node tree is walked more often than "
              "facetor follows.\n");
}

TEST(ReadGltf, EveryPrefixIsRefusedWithoutReadingPastIt) {
    // Both forms are cut at every length from nothing up to one byte short of the whole; the whole
    // itself is left out because it reads successfully.
    const std::vector<std::byte> whole = triangle().glb();
    test::forEachPrefix(
        whole,
        [](std::span<const std::byte> prefix) {
            // The message must keep its usual beginning at each length, including 0, where there
            // is not even a magic to recognise.
            const test::Read r = parseQuietly(prefix);
            EXPECT_FALSE(r.ok);
            EXPECT_EQ(r.error.rfind("File, m.glb, is not a valid glTF file: ", 0), 0u);
        },
        0, whole.size() - 1);
    // The text ends with the brace that closes the outermost object, so every shorter piece is
    // unfinished JSON and must be refused.
    const std::string text = triangle().embedded();
    test::forEachPrefix(
        asBytes(text),
        [](std::span<const std::byte> prefix) { EXPECT_FALSE(parseQuietly(prefix, "m.gltf").ok); },
        0, text.size() - 1);
}

// Extensions a file needs and facetor does not read are named, and the file is not
// called invalid; the compressions it decodes and those that change only looks pass.
TEST(ReadGltf, RequiredExtensionsAreNamedWhenNotRead) {
    const struct {
        // Quoted names separated by commas, ready to stand between the brackets of
        // extensionsRequired. In the second case the first name is passed over and the message
        // names the second, so the reader has to look through the whole list.
        const char* required;
        std::string error;  // empty: the triangle reads
    } cases[] = {
        {R"("KHR_gaussian_splatting")",
         "File, m.glb, needs the glTF extension KHR_gaussian_splatting, which facetor cannot "
         "show.\n"},
        {R"("KHR_materials_unlit","EXT_mesh_gpu_instancing")",
         "File, m.glb, needs the glTF extension EXT_mesh_gpu_instancing, which facetor cannot "
         "show.\n"},
        {R"("KHR_draco_mesh_compression")", ""},
        {R"("EXT_meshopt_compression","KHR_mesh_quantization")", ""},
        {R"("KHR_meshopt_compression")", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.required);
        Fixture f = triangle();
        // The first piece is made a std::string because two C strings cannot be joined with +.
        f.extra = std::string(R"(,"extensionsRequired":[)") + c.required + "]";
        const test::Read r = parseQuietly(f.glb());
        // One line covers both kinds of case: the read succeeds exactly when no error is expected,
        // and the error is then an empty string.
        EXPECT_EQ(r.ok, c.error.empty());
        EXPECT_EQ(r.error, c.error);
        if (r.ok) {
            EXPECT_EQ(test::onlyMesh(r).vertices, kTriangle);
        }
    }
}

// A grid of 5 by 4 vertices in two triangles a cell, its heights uneven so that no two
// vertices and no two triangles are alike.
struct Grid {
    // Three coordinates a vertex and, below, three vertex numbers a triangle.
    std::vector<float> xyz;
    std::vector<uint32_t> corners;
};

// Gives 20 vertices (240 bytes of positions), 12 cells, 24 triangles and 72 corners, with 19 as
// the highest index. The expected messages of the compression tests quote these numbers, so a
// change of size here has to be carried into them.
Grid grid() {
    Grid g;
    constexpr uint32_t kColumns = 5, kRows = 4;
    for (uint32_t row = 0; row < kRows; ++row) {
        for (uint32_t column = 0; column < kColumns; ++column) {
            // Columns are 0.5 apart and rows 0.25, and heights are whole numbers from 0 to 4.
            // Floats hold all of these exactly, which allows the compressed models to be compared
            // without a tolerance.
            g.xyz.insert(g.xyz.end(),
                         {0.5f * static_cast<float>(column), 0.25f * static_cast<float>(row),
                          static_cast<float>((column * 7 + row * 3) % 5)});
        }
    }
    for (uint32_t row = 0; row + 1 < kRows; ++row) {
        for (uint32_t column = 0; column + 1 < kColumns; ++column) {
            // Vertices are numbered along the rows, so the one below a is a + 5. The first cell
            // has a = 0, b = 1, c = 5, d = 6 and gives the triangles (0,1,6) and (0,6,5), which
            // share the diagonal and run the same way round.
            const uint32_t a = row * kColumns + column, b = a + 1, c = a + kColumns, d = c + 1;
            g.corners.insert(g.corners.end(), {a, b, d, a, d, c});
        }
    }
    return g;
}

// The triangles as corner coordinates, each turned to start at its least corner and
// the list sorted: the same for two readings that number the vertices differently.
std::vector<std::array<float, 9>> triangleShapes(
    const std::vector<float>& xyz, const std::vector<std::vector<int32_t>>& polygons) {
    std::vector<std::array<float, 9>> shapes;
    for (const auto& p : polygons) {
        std::array<std::array<float, 3>, 3> t;
        for (int k = 0; k < 3; ++k) {
            t[k] = {xyz[3 * p[k]], xyz[3 * p[k] + 1], xyz[3 * p[k] + 2]};
        }
        // Corners are compared by x, then y, then z, and the list is turned, not sorted, so the
        // direction round the triangle is kept and a flipped triangle still counts as different.
        std::rotate(t.begin(), std::min_element(t.begin(), t.end()), t.end());
        std::array<float, 9> shape;
        for (int k = 0; k < 9; ++k) {
            // Flattens three corners of three coordinates: k / 3 is the corner and k % 3 the
            // coordinate, so k = 5 is the z of the second corner.
            shape[k] = t[k / 3][k % 3];
        }
        shapes.push_back(shape);
    }
    // Sorting removes the order in which the triangles were stored but keeps duplicates, so a
    // triangle that is missing or doubled still shows.
    std::sort(shapes.begin(), shapes.end());
    return shapes;
}

// Groups a flat corner list by threes. The list must be a multiple of three long, because each
// step reads two entries past i.
std::vector<std::vector<int32_t>> trianglesOf(const std::vector<uint32_t>& corners) {
    std::vector<std::vector<int32_t>> out;
    for (size_t i = 0; i < corners.size(); i += 3) {
        out.push_back({static_cast<int32_t>(corners[i]), static_cast<int32_t>(corners[i + 1]),
                       static_cast<int32_t>(corners[i + 2])});
    }
    return out;
}

// Each triangle turned to start at its least index, so that triangle lists that differ
// only in where each triangle starts compare equal.
std::vector<std::vector<int32_t>> turnedToLeast(std::vector<std::vector<int32_t>> triangles) {
    // Turning (6,0,1) gives (0,1,6) and keeps the winding. The order of the triangles in the list
    // is left alone, so two lists match only if they also hold their triangles in the same order.
    for (auto& t : triangles) {
        std::rotate(t.begin(), std::min_element(t.begin(), t.end()), t.end());
    }
    return triangles;
}

// The grid uncompressed, as the compressed fixtures must read.
Fixture plainGrid(const Grid& g) {
    // Accessor 0 is the 240 bytes of positions and accessor 1 the 288 bytes of 32-bit indices
    // after them. Other fixtures start from this one and name its positions by the number 0.
    Fixture f;
    const int position = f.floats(g.xyz);
    const int index = f.indices(g.corners);
    f.mesh(R"({"POSITION":)" + std::to_string(position) + "}", index);
    f.nodes = {R"({"mesh":0})"};
    return f;
}

// The ways in which a compressed grid can vary. Every field but the name has a default, so a test
// names only what it changes, and the defaults give plain triangles of 32-bit indices.
struct MeshoptLayout {
    const char* name;
    std::string extension = "EXT_meshopt_compression";
    // TRIANGLES uses meshoptimizer's codec for triangle lists; any other value makes meshoptGrid
    // use the codec for plain index sequences, and the value itself is written into the JSON as
    // the mode.
    std::string indexMode = "TRIANGLES";
    // The width of the decoded indices, 2 or 4 bytes. The encoder is given 32-bit indices in
    // either case, so this changes only the JSON.
    size_t indexSize = 4;
    bool exponential = false;          // positions through the exponent filter
    bool offsets = true;               // byteOffset written even where it is 0
    size_t indexBytesKept = SIZE_MAX;  // the index stream, the file's last bytes, cut short
    // Has to be a multiple of 4 and at least 12, as each vertex is built from floats and begins
    // with its position.
    size_t vertexStride = 12;          // bytes a vertex, the positions first
    bool twoPrimitives = false;        // a second primitive over the same two views
};

// The grid's positions and indices as two meshopt compressed views over the binary
// chunk; their own buffer is the fallback, which has no data.
Fixture meshoptGrid(const Grid& g, const MeshoptLayout& layout) {
    Fixture f;
    const size_t vertices = g.xyz.size() / 3;
    const size_t stride = layout.vertexStride;
    // Zeros fill whatever follows the position: with a stride of 16 each vertex is four floats,
    // the last of them 0, and the accessor must skip it.
    std::vector<float> source(stride / 4 * vertices, 0.0f);
    for (size_t v = 0; v < vertices; ++v) {
        std::copy_n(&g.xyz[3 * v], 3, &source[stride / 4 * v]);
    }
    if (layout.exponential) {
        const std::vector<float> plain = source;
        // Replaces the floats by their filtered form, read from a copy because the result is
        // written over the source. With 24 bits of mantissa the grid's small values lose nothing,
        // so the test can still ask for exact equality.
        meshopt_encodeFilterExp(source.data(), vertices, stride, 24, plain.data());
    }
    // Room for the worst case comes first, then the vector is cut to the length that the encoder
    // returns. The same two steps are used for the indices below.
    std::vector<unsigned char> encodedVertices(meshopt_encodeVertexBufferBound(vertices, stride));
    encodedVertices.resize(meshopt_encodeVertexBuffer(
        encodedVertices.data(), encodedVertices.size(), source.data(), vertices, stride));
    const size_t indexBound = layout.indexMode == "TRIANGLES"
                                  ? meshopt_encodeIndexBufferBound(g.corners.size(), vertices)
                                  : meshopt_encodeIndexSequenceBound(g.corners.size(), vertices);
    std::vector<unsigned char> encodedIndices(indexBound);
    encodedIndices.resize(
        layout.indexMode == "TRIANGLES"
            ? meshopt_encodeIndexBuffer(encodedIndices.data(), encodedIndices.size(),
                                        g.corners.data(), g.corners.size())
            : meshopt_encodeIndexSequence(encodedIndices.data(), encodedIndices.size(),
                                          g.corners.data(), g.corners.size()));
    // Appends a stream at the next multiple of 4 and returns where it starts, which the view's
    // compression needs as its byteOffset.
    auto place = [&](const std::vector<unsigned char>& bytes) {
        f.align();
        const size_t at = f.bin.size();
        for (unsigned char b : bytes) {
            f.bin.u8(b);
        }
        return at;
    };
    // Cut before it is placed, so that the shorter length also goes into the JSON. What a test
    // with a cut stream meets is then data that ends early and not a view that reaches past its
    // buffer.
    encodedIndices.resize(std::min(encodedIndices.size(), layout.indexBytesKept));
    // The vertex stream goes first and so starts at byte 0, which later tests rely on when they
    // patch its first byte; the index stream goes last, so that a cut falls at the end of the
    // buffer.
    const size_t vertexAt = place(encodedVertices);
    const size_t indexAt = place(encodedIndices);
    // The compression part of a view: where the stream lies in buffer 0, and the stride, count,
    // mode and filter needed to decode it. Its byteLength is the compressed size, while the one
    // outside it is the decoded size.
    auto compressed = [&](size_t at, size_t length, size_t stride, size_t count,
                          const std::string& mode, const std::string& filter) {
        std::string e = R"({"buffer":0)";
        // The offset may be left out only where it is 0, as for the vertex stream. The index
        // stream's offset is written in every layout, for without it the stream would be read from
        // the wrong place.
        if (layout.offsets || at != 0) {
            e += R"(,"byteOffset":)" + std::to_string(at);
        }
        e += R"(,"byteLength":)" + std::to_string(length) + R"(,"byteStride":)" +
             std::to_string(stride) + R"(,"count":)" + std::to_string(count) + R"(,"mode":")" +
             mode + "\"" + filter + "}";
        return R"(,"extensions":{")" + layout.extension + R"(":)" + e + "}";
    };
    const size_t vertexBytes = stride * vertices;
    const size_t indexBytes = layout.indexSize * g.corners.size();
    // The view itself names buffer 1, which has no data, and gives the sizes the elements have
    // once decoded: 20 vertices of 12 bytes are 240 bytes, followed by 72 indices of 4 bytes, 288
    // more.
    f.views.push_back(R"({"buffer":1,"byteLength":)" + std::to_string(vertexBytes) +
                      R"(,"byteStride":)" + std::to_string(stride) +
                      compressed(vertexAt, encodedVertices.size(), stride, vertices, "ATTRIBUTES",
                                 layout.exponential ? R"(,"filter":"EXPONENTIAL")" : "") +
                      "}");
    f.views.push_back(R"({"buffer":1,"byteOffset":)" + std::to_string(vertexBytes) +
                      R"(,"byteLength":)" + std::to_string(indexBytes) +
                      compressed(indexAt, encodedIndices.size(), layout.indexSize, g.corners.size(),
                                 layout.indexMode, "") +
                      "}");
    // The accessors describe the decoded data just as if it were stored plain, and name views 0
    // and 1 directly because those were pushed by hand.
    f.accessor(0, 5126, vertices, "VEC3");
    f.accessor(1, layout.indexSize == 2 ? 5123 : 5125, g.corners.size(), "SCALAR");
    f.mesh(R"({"POSITION":0})", 1);
    if (layout.twoPrimitives) {
        // Both primitives name the same accessors, so the same two compressed views are needed
        // twice and must give the same result each time.
        f.meshes[0] = R"({"primitives":[{"attributes":{"POSITION":0},"indices":1},)"
                      R"({"attributes":{"POSITION":0},"indices":1}]})";
    }
    f.nodes = {R"({"mesh":0})"};
    // The fallback buffer gives the length of the decoded data and is marked as having none, so a
    // reader must not look for its bytes.
    f.moreBuffers = R"(,{"byteLength":)" + std::to_string(vertexBytes + indexBytes) +
                    R"(,"extensions":{")" + layout.extension + R"(":{"fallback":true}}})";
    f.extra = R"(,"extensionsRequired":[")" + layout.extension + R"("])";
    return f;
}

// Each layout must read exactly like the uncompressed grid, bit for bit in the positions and with
// the same bounds, both from a GLB and from a text with its buffer in base64.
TEST(ReadGltf, MeshoptCompressedViewsReadAsTheirPlainData) {
    const Grid g = grid();
    const test::Read plain = parseQuietly(plainGrid(g).glb());
    ASSERT_TRUE(plain.ok) << plain.error;
    const std::vector<MeshoptLayout> layouts = {
        {.name = "triangles of 32-bit indices"},
        {.name = "the ratified name", .extension = "KHR_meshopt_compression"},
        {.name = "16-bit index sequence", .indexMode = "INDICES", .indexSize = 2},
        {.name = "exponent filter", .exponential = true},
        {.name = "no byteOffset", .offsets = false},
        {.name = "positions in 16-byte vertices", .vertexStride = 16},
        {.name = "views read by two primitives", .twoPrimitives = true},
    };
    for (const MeshoptLayout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        const Fixture f = meshoptGrid(g, layout);
        // The two reads are done up front and named, so that a failure says which form of the file
        // it came from.
        for (const auto& [form, r] :
             {std::pair<const char*, test::Read>{"binary", parseQuietly(f.glb())},
              {"text", parseQuietly(asBytes(f.embedded()), "m.gltf")}}) {
            SCOPED_TRACE(form);
            ASSERT_TRUE(r.ok) << r.error;
            ASSERT_EQ(r.meshes.size(), layout.twoPrimitives ? 2u : 1u);
            for (const test::MeshCopy& m : r.meshes) {
                EXPECT_EQ(m.vertices, g.xyz);
                // The triangle codec may start a triangle at another of its corners.
                EXPECT_EQ(turnedToLeast(test::polygonsOf(m)),
                          turnedToLeast(trianglesOf(g.corners)));
                // Bounds are compared with those of the plain model, as they have to be computed
                // from decoded positions and not from the compressed bytes.
                EXPECT_EQ(m.bounds, test::onlyMesh(plain).bounds);
            }
        }
    }
}

// The ways in which a Draco compressed grid can vary. As with the meshopt layouts, the defaults
// describe the simplest stream and a test names only what differs.
struct DracoLayout {
    const char* name;
    int method = draco::MESH_SEQUENTIAL_ENCODING;
    bool coloured = false;
    bool metadata = false;  // named values for the file and its positions, and nested ones
    // The number of nodes that show the one mesh, each moved 10 further along x than the one
    // before.
    int instances = 1;
    size_t bytesKept = SIZE_MAX;  // the stream, the file's last bytes, cut short
};

// One colour for all vertices, so the check holds even when the encoder renumbers them. The alpha
// is given in the stream and expected to be dropped by the reader.
constexpr std::array<uint8_t, 4> kDracoColour = {10, 200, 30, 255};

// Encodes the grid with Draco's own encoder and returns the stream. The two references receive the
// ids of the position and colour attributes, which the glTF text has to repeat to find them in the
// stream; without colours the colour's id is -1.
std::vector<std::byte> dracoStream(const Grid& g, const DracoLayout& layout, int& positionId,
                                   int& colourId) {
    const auto points = static_cast<uint32_t>(g.xyz.size() / 3);
    draco::Mesh mesh;
    mesh.set_num_points(points);
    draco::GeometryAttribute position;
    position.Init(draco::GeometryAttribute::POSITION, nullptr, 3, draco::DT_FLOAT32, false, 12, 0);
    // The identity mapping makes point i use value i, so the values can be set by vertex number
    // with no separate table.
    positionId = mesh.AddAttribute(position, true, points);
    for (uint32_t i = 0; i < points; ++i) {
        mesh.attribute(positionId)->SetAttributeValue(draco::AttributeValueIndex(i), &g.xyz[3 * i]);
    }
    colourId = -1;
    if (layout.coloured) {
        draco::GeometryAttribute colour;
        colour.Init(draco::GeometryAttribute::COLOR, nullptr, 4, draco::DT_UINT8, true, 4, 0);
        colourId = mesh.AddAttribute(colour, true, points);
        for (uint32_t i = 0; i < points; ++i) {
            mesh.attribute(colourId)->SetAttributeValue(draco::AttributeValueIndex(i),
                                                        kDracoColour.data());
        }
    }
    // Metadata stands between the header and the geometry, so a reader that looks for the counts
    // has to step over it. Entries for the file, a nested table and an entry for one attribute
    // cover its different shapes.
    if (layout.metadata) {
        auto file = std::make_unique<draco::GeometryMetadata>();
        file->AddEntryString("name", "grid");
        auto nested = std::make_unique<draco::Metadata>();
        nested->AddEntryInt("rows", 4);
        file->AddSubMetadata("shape", std::move(nested));
        mesh.AddMetadata(std::move(file));
        auto positions = std::make_unique<draco::AttributeMetadata>();
        positions->AddEntryString("units", "metres");
        mesh.AddAttributeMetadata(positionId, std::move(positions));
    }
    for (size_t i = 0; i < g.corners.size(); i += 3) {
        // Faces are added in the grid's order, which the sequential test expects to get back
        // unchanged.
        mesh.AddFace({draco::PointIndex(g.corners[i]), draco::PointIndex(g.corners[i + 1]),
                      draco::PointIndex(g.corners[i + 2])});
    }
    draco::Encoder encoder;
    // No quantization is asked for, so the positions are kept as full floats and can be compared
    // exactly after decoding.
    encoder.SetEncodingMethod(layout.method);
    draco::EncoderBuffer out;
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(encoder.EncodeMeshToBuffer(mesh, &out).ok());
    const auto* data = reinterpret_cast<const std::byte*>(out.data());
    // The header's flags (bytes 9 and 10) say whether metadata follows.
    EXPECT_EQ(out.size() > 10 && (static_cast<uint8_t>(out.data()[10]) & 0x80) != 0,
              layout.metadata);
    // Copies the bytes out, as the encoder's buffer ends with this function.
    return std::vector<std::byte>(data, data + out.size());
}

// The grid as one Draco compressed primitive: its accessors give only the counts, and
// the stream lies in the binary chunk.
Fixture dracoGrid(const Grid& g, const DracoLayout& layout) {
    // Here view 0 is the Draco stream, accessor 0 the positions, accessor 1 the indices and
    // accessor 2, when there are colours, the colours. None of the accessors names a view; their
    // counts have to agree with what the stream holds.
    Fixture f;
    int positionId = 0, colourId = 0;
    std::vector<std::byte> stream = dracoStream(g, layout, positionId, colourId);
    // The view is made after the cut and takes the shortened length, so view and buffer agree and
    // only the stream itself is incomplete.
    stream.resize(std::min(stream.size(), layout.bytesKept));
    f.bin.append(stream);
    f.view(0, f.bin.size());
    const size_t points = g.xyz.size() / 3;
    f.accessors.push_back(R"({"componentType":5126,"count":)" + std::to_string(points) +
                          R"(,"type":"VEC3"})");
    f.accessors.push_back(R"({"componentType":5125,"count":)" + std::to_string(g.corners.size()) +
                          R"(,"type":"SCALAR"})");
    // Two lists side by side: attributes maps names to glTF accessors, ids maps the same names to
    // attributes of the Draco stream. Both are left open here, so that the colour can be added,
    // and closed when the mesh is written.
    std::string attributes = R"({"POSITION":0)";
    std::string ids = R"({"POSITION":)" + std::to_string(positionId);
    if (layout.coloured) {
        f.accessors.push_back(R"({"componentType":5121,"normalized":true,"count":)" +
                              std::to_string(points) + R"(,"type":"VEC4"})");
        attributes += R"(,"COLOR_0":2)";
        ids += R"(,"COLOR_0":)" + std::to_string(colourId);
    }
    f.meshes.push_back(R"({"primitives":[{"attributes":)" + attributes +
                       R"(},"indices":1,"extensions":{"KHR_draco_mesh_compression":)" +
                       R"({"bufferView":0,"attributes":)" + ids + "}}}}]}");
    f.nodes.clear();
    std::string roots;
    // Makes one root node for each instance and lists them all in the scene: three instances give
    // roots 0,1,2 at x = 0, 10 and 20.
    for (int i = 0; i < layout.instances; ++i) {
        f.nodes.push_back(R"({"mesh":0,"translation":[)" + std::to_string(10 * i) + ",0,0]}");
        roots += i == 0 ? "" : ",";
        roots += std::to_string(i);
    }
    f.scenes = "[{\"nodes\":[" + roots + "]}]";
    f.extra = R"(,"extensionsRequired":["KHR_draco_mesh_compression"])";
    return f;
}

TEST(ReadGltf, DracoPrimitivesReadAsTheirPlainData) {
    const Grid g = grid();
    const test::Read plain = parseQuietly(plainGrid(g).glb());
    ASSERT_TRUE(plain.ok) << plain.error;
    // The shapes of the plain grid serve every layout, since they do not depend on how the
    // vertices are numbered or in which order the triangles come.
    const auto plainShapes = triangleShapes(g.xyz, trianglesOf(g.corners));
    const std::vector<DracoLayout> layouts = {
        {.name = "sequential"},
        {.name = "edgebreaker", .method = draco::MESH_EDGEBREAKER_ENCODING},
        {.name = "coloured", .coloured = true},
        {.name = "with metadata", .metadata = true},
        {.name = "edgebreaker with metadata",
         .method = draco::MESH_EDGEBREAKER_ENCODING,
         .metadata = true},
        {.name = "three instances", .instances = 3},
    };
    for (const DracoLayout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        const test::Read r = parseQuietly(dracoGrid(g, layout).glb());
        ASSERT_TRUE(r.ok) << r.error;
        ASSERT_EQ(r.meshes.size(), static_cast<size_t>(layout.instances));
        for (int i = 0; i < layout.instances; ++i) {
            const test::MeshCopy& m = r.meshes[i];
            // Counts are asserted first, because the shapes alone would not show a vertex that was
            // added and is used by no triangle.
            ASSERT_EQ(m.vertexCount, test::onlyMesh(plain).vertexCount);
            ASSERT_EQ(m.polygonCount, test::onlyMesh(plain).polygonCount);
            std::vector<float> xyz = m.vertices;
            for (size_t v = 0; v < xyz.size(); v += 3) {
                // Takes the instance's translation off again: x runs from 0 to 2 in halves, and
                // adding and removing 10 or 20 is exact in floats, so the comparison needs no
                // tolerance.
                xyz[v] -= 10.0f * static_cast<float>(i);
            }
            // The sequential layout keeps the vertices' order; edgebreaker renumbers them.
            if (layout.method == draco::MESH_SEQUENTIAL_ENCODING) {
                EXPECT_EQ(xyz, g.xyz);
                EXPECT_EQ(test::polygonsOf(m), trianglesOf(g.corners));
            }
            EXPECT_EQ(triangleShapes(xyz, test::polygonsOf(m)), plainShapes);
            if (layout.coloured) {
                // Three bytes a vertex, although the stream holds four.
                ASSERT_EQ(m.vertexColors.size(), 3 * static_cast<size_t>(m.vertexCount));
                EXPECT_EQ(m.vertexColors[0], kDracoColour[0]);
                EXPECT_EQ(m.vertexColors[1], kDracoColour[1]);
                EXPECT_EQ(m.vertexColors[2], kDracoColour[2]);
            } else {
                EXPECT_TRUE(m.vertexColors.empty());
            }
        }
    }
}

// Sets the value of key inside a view's compression (after its "extensions") to value.
void setCompressed(std::string& view, const std::string& key, const std::string& value) {
    // The search begins at "extensions" because a view has a byteLength and a byteStride of its
    // own before it, and those must stay as they are.
    const size_t at = view.find("\"" + key + "\":", view.find("extensions"));
    ASSERT_NE(at, std::string::npos) << key;
    // Steps over the key, its two quotes and the colon, which makes 3 characters more than the key
    // itself. The value then runs to the next comma or closing brace, so it must contain neither;
    // a string value includes its quotes.
    const size_t start = at + key.size() + 3;
    const size_t end = view.find_first_of(",}", start);
    view.replace(start, end - start, value);
}

// Each case spoils a compressed grid that would otherwise read, in its JSON or in its bytes, and
// expects the message for that one fault.
TEST(ReadGltf, BrokenCompressedDataIsRefused) {
    const Grid g = grid();
    struct Case {
        const char* name;
        // Chooses the fixture that change receives: the Draco grid when true, the meshopt grid
        // when false.
        bool draco;
        // Changes the fixture; returns the message's text after the file's path.
        std::function<std::string(Fixture&)> change;
    };
    // Most messages call the file invalid, but an unsupported filter or codec version is reported
    // as something the file needs. That is why each case returns the whole text after the path and
    // not only the reason.
    const std::string invalid = ", is not a valid glTF file: ";
    const std::vector<Case> cases = {
        {"vertex stream cut short", false,
         [&](Fixture& f) {
             setCompressed(f.views[0], "byteLength", "20");
             return invalid + "buffer view 0's compressed bytes cannot be decoded.\n";
         }},
        {"index stream read from the vertex stream", false,
         [&](Fixture& f) {
             // The vertex stream lies at byte 0, so the index decoder is given real compressed
             // data of the wrong kind.
             setCompressed(f.views[1], "byteOffset", "0");
             return invalid + "buffer view 1's compressed bytes cannot be decoded.\n";
         }},
        {"vertex count past the memory bound", false,
         [&](Fixture& f) {
             // A count of 10^8 vertices at 12 bytes would decode to 1.2 GB from a few hundred
             // bytes, so it must be refused by its size before any memory is taken for it.
             setCompressed(f.views[0], "count", "100000000");
             return invalid + "buffer view 0 decodes to more than the file justifies.\n";
         }},
        {"vertex stride of 6 bytes", false,
         [&](Fixture& f) {
             // Meshopt's vertex codec takes strides that are multiples of 4, so 6 is refused
             // before anything is decoded.
             setCompressed(f.views[0], "byteStride", "6");
             return invalid +
                    "buffer view 0 has a compressed stride or count its mode does not "
                    "allow.\n";
         }},
        {"triangles not whole", false,
         [&](Fixture& f) {
             // TRIANGLES needs a count that is a multiple of 3.
             setCompressed(f.views[1], "count", "7");
             return invalid +
                    "buffer view 1 has a compressed stride or count its mode does not "
                    "allow.\n";
         }},
        {"compressed bytes past their buffer", false,
         [&](Fixture& f) {
             setCompressed(f.views[0], "byteOffset", "100000");
             return invalid + "buffer view 0's compressed bytes reach past the end of buffer 0 (" +
                    std::to_string(f.bin.size()) + " bytes).\n";
         }},
        {"unknown mode", false,
         [&](Fixture& f) {
             setCompressed(f.views[1], "mode", R"("STRIPS")");
             return invalid + "buffer view 1 is compressed in the unknown mode STRIPS.\n";
         }},
        {"colour filter", false,
         [&](Fixture& f) {
             // The last three braces close the compression, the extensions and the view, so
             // inserting before them adds a member to the compression itself.
             f.views[0].insert(f.views[0].rfind("}}}"), R"(,"filter":"COLOR")");
             return std::string(", needs the meshopt filter COLOR, which facetor cannot show.\n");
         }},
        {"vertex codec of version 1", false,
         [&](Fixture& f) {
             // The first byte of the buffer is the vertex stream's header, whose low four bits
             // give the codec version: 0xA0 would be version 0, and 0xA1 is version 1.
             f.bin.bytes[0] = std::byte{0xA1};
             return std::string(
                 ", needs version 1 of the meshopt vertex codec, which facetor cannot show.\n");
         }},
        {"unknown filter", false,
         [&](Fixture& f) {
             f.views[0].insert(f.views[0].rfind("}}}"), R"(,"filter":"FANCY")");
             return invalid + "buffer view 0 has the unknown compression filter FANCY.\n";
         }},
        {"filter over indices", false,
         [&](Fixture& f) {
             // The filters work on vertex attributes, so even a known one is refused over a view
             // of indices.
             f.views[1].insert(f.views[1].rfind("}}}"), R"(,"filter":"QUATERNION")");
             return invalid +
                    "buffer view 1 has a compression filter that does not fit its elements.\n";
         }},
        {"fallback buffer read as data", false,
         [&](Fixture& f) {
             // The view loses its compression and points straight at the fallback buffer. Its 240
             // bytes are the right size for the positions, so the only thing wrong is that there
             // is no data.
             f.views[0] = R"({"buffer":1,"byteLength":240})";
             return invalid + "buffer 1 has no data.\n";
         }},
        {"decoded index past the vertices", false,
         [&](Fixture& f) {
             // With 10 vertices the first corner that is too high is 11, in the second row of
             // cells, yet the message names 19: it gives the largest index of the accessor, not
             // the first one out of range.
             f.accessors[0] = R"({"bufferView":0,"componentType":5126,"count":10,"type":"VEC3"})";
             return invalid + "accessor 1 holds index 19, past its primitive's 10 vertices.\n";
         }},
        {"Draco stream cut short", true,
         [&](Fixture& f) {
             // Ends with an open bracket because Draco's own explanation follows, and the
             // comparison below stops at the length of this text.
             f.views[0] = R"({"buffer":0,"byteLength":40})";
             return invalid + "primitive 0 of mesh 0's Draco data cannot be decoded (";
         }},
        {"Draco points other than the accessor's", true,
         [&](Fixture& f) {
             // One more than the 20 points in the stream, so the two counts are compared for
             // equality and not only checked for room.
             f.accessors[0] = R"({"componentType":5126,"count":21,"type":"VEC3"})";
             return invalid +
                    "primitive 0 of mesh 0's Draco data holds 24 triangles over 20 "
                    "points, where its accessors give 24 over 21.\n";
         }},
        {"Draco triangles other than the accessor's", true,
         [&](Fixture& f) {
             // 75 corners make 25 triangles where the stream has 24.
             f.accessors[1] = R"({"componentType":5125,"count":75,"type":"SCALAR"})";
             return invalid +
                    "primitive 0 of mesh 0's Draco data holds 24 triangles over 20 "
                    "points, where its accessors give 25 over 20.\n";
         }},
        {"Draco stream claiming 2^32 - 1 triangles", true,
         [&](Fixture& f) {
             // The Draco header takes bytes 0 to 10, and without metadata the triangle count
             // follows as a varint, seven bits a byte. The count 24 is one byte; FF FF FF FF 0F
             // gives 4 x 7 + 4 = 32 set bits, or 4294967295. The stream's count must therefore be
             // compared before it is used to size anything.
             f.bin.bytes[11] = std::byte{0xFF};
             const std::byte more[] = {std::byte{0xFF}, std::byte{0xFF}, std::byte{0xFF},
                                       std::byte{0x0F}};
             f.bin.bytes.insert(f.bin.bytes.begin() + 12, std::begin(more), std::end(more));
             return invalid +
                    "primitive 0 of mesh 0's Draco data holds 4294967295 triangles over "
                    "20 points, where its accessors give 24 over 20.\n";
         }},
        {"Draco accessors claiming 10^8 vertices", true,
         [&](Fixture& f) {
             // Here the accessors agree with each other, 10^8 vertices and 10^8 triangles, so the
             // memory bound has to refuse them before the stream is decoded and its real counts
             // are seen.
             f.accessors[0] = R"({"componentType":5126,"count":100000000,"type":"VEC3"})";
             f.accessors[1] = R"({"componentType":5125,"count":300000000,"type":"SCALAR"})";
             return invalid +
                    "its meshes and their instances need more memory than the file justifies.\n";
         }},
        {"Draco version 2.1", true,
         [&](Fixture& f) {
             // Bytes 5 and 6 of the header are the major and minor version, so 2.2 becomes 2.1.
             f.bin.bytes[6] = std::byte{1};
             return invalid +
                    "primitive 0 of mesh 0's Draco data is of Draco version 2.1, where glTF uses "
                    "2.2.\n";
         }},
        {"Draco point cloud", true,
         [&](Fixture& f) {
             // Byte 7 is the kind of geometry, and 0 stands for a point cloud.
             f.bin.bytes[7] = std::byte{0};
             return invalid + "primitive 0 of mesh 0's Draco data is not a triangle mesh.\n";
         }},
        {"Draco position of another id", true,
         [&](Fixture& f) {
             // The name occurs twice in the mesh, first with the accessor and then with the Draco
             // id. Searching from the end finds the id, and 12 characters cover the name, its
             // colon and the one digit.
             const size_t at = f.meshes[0].rfind(R"("POSITION":)");
             f.meshes[0].replace(at, 12, R"("POSITION":7)");
             return invalid +
                    "primitive 0 of mesh 0's Draco data holds no three-component "
                    "positions of id 7.\n";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f =
            c.draco ? dracoGrid(g, {.name = "sequential"}) : meshoptGrid(g, {.name = "triangles"});
        // Called before the file is built, because it changes the fixture as well as returning the
        // text.
        const std::string why = c.change(f);
        const test::Read r = parseQuietly(f.glb());
        EXPECT_FALSE(r.ok);
        // The 11 characters are those of "File, m.glb". Only as much of the error as is expected
        // gets compared, which is what lets a case leave the end of its message open.
        EXPECT_EQ(r.error.substr(0, std::min(r.error.size(), 11 + why.size())),
                  "File, m.glb" + why);
    }
}

// Each compressed stream cut at every length, as the file's last bytes so that a read
// past the cut leaves the file's allocation.
TEST(ReadGltf, EveryCutOfACompressedStreamIsRefusedWithoutReadingPastIt) {
    const Grid g = grid();
    // Needed to call dracoStream, which reports the ids through them; here only the length of the
    // stream is used.
    int positionId = 0, colourId = 0;
    for (const DracoLayout& layout :
         {DracoLayout{.name = "sequential"}, DracoLayout{.name = "edgebreaker",
                                             .method = draco::MESH_EDGEBREAKER_ENCODING,
                                             .coloured = true,
                                             .metadata = true}}) {
        SCOPED_TRACE(layout.name);
        const size_t whole = dracoStream(g, layout, positionId, colourId).size();
        for (size_t kept = 0; kept < whole; ++kept) {
            // A copy of the layout with only the cut changed, so that the stream is encoded the
            // same way each time and kept counts the same bytes.
            DracoLayout cut = layout;
            cut.bytesKept = kept;
            const test::Read r = parseQuietly(dracoGrid(g, cut).glb());
            EXPECT_FALSE(r.ok) << kept;
            EXPECT_EQ(
                r.error.rfind("File, m.glb, is not a valid glTF file: primitive 0 of mesh 0's "
                              "Draco data ",
                              0),
                0u)
                << r.error;
        }
    }
    // Holds no stream: only its size is used, an upper bound for the length of the encoded
    // indices.
    const std::vector<unsigned char> indices(meshopt_encodeIndexBufferBound(g.corners.size(), 20));
    // Runs until a cut reads successfully, since the exact length of the stream is not known here.
    // That happens when nothing is cut off any more, which the comparison of the file sizes
    // confirms.
    for (size_t kept = 0;; ++kept) {
        const Fixture f = meshoptGrid(g, {.name = "cut", .indexBytesKept = kept});
        const test::Read r = parseQuietly(f.glb());
        if (r.ok) {
            // Only the whole stream reads.
            EXPECT_EQ(f.glb().size(), meshoptGrid(g, {.name = "whole"}).glb().size());
            break;
        }
        // Ends the test with a failure if even the longest possible stream does not read; without
        // it the loop would have no end.
        ASSERT_LT(kept, indices.size());
        EXPECT_EQ(r.error,
                  "File, m.glb, is not a valid glTF file: buffer view 1's compressed bytes cannot "
                  "be decoded.\n");
    }
}

// The kind of a file is told from its content: a GLB by its magic, a text by an asset member, with
// a byte order mark and white space allowed before it. JSON without an asset is not glTF, and
// three bytes are too few for the magic.
TEST(ReadGltf, ContentIsKnownByMagicOrAsset) {
    EXPECT_TRUE(looksLikeGltf(triangle().glb()));
    EXPECT_TRUE(looksLikeGltf(asBytes(triangle().embedded())));
    EXPECT_TRUE(looksLikeGltf(asBytes("\xEF\xBB\xBF  {\n \"asset\": {}}")));
    EXPECT_FALSE(looksLikeGltf(asBytes("{\"name\": \"not a model\"}")));
    EXPECT_FALSE(looksLikeGltf(asBytes("glT")));
}

// Models whose elements lie in every layout the reader takes from a file: packed floats
// and 32-bit indices read straight into the mesh, strided and interleaved positions,
// small indices, colours, sparse values, strips, compressed views and streams, and a
// model that is refused.
struct SourceCase {
    // The word "past" in a name marks a model that is meant to be refused. The tests below look
    // for it to decide what to expect, so keep it out of the names of models that read and in the
    // names of those that do not.
    const char* name;
    std::function<Fixture()> make;
};

std::vector<SourceCase> sourceCases() {
    // The lambdas hold copies of the grid, as they are called after this function has returned and
    // a reference would no longer be valid.
    const Grid g = grid();
    return {
        {"packed floats and 32-bit indices", [g] { return plainGrid(g); }},
        {"16-bit and 8-bit indices over two meshes",
         [g] {
             // Mesh 0 with its 32-bit indices comes from plainGrid; the two added meshes use the
             // same positions, accessor 0, with narrower indices. Each has its own node and
             // transform, so mixed-up meshes would be noticed.
             Fixture f = plainGrid(g);
             const int small = f.indices(g.corners, 5123);
             const int tiny = f.indices(g.corners, 5121);
             f.mesh(R"({"POSITION":0})", small);
             f.mesh(R"({"POSITION":0})", tiny);
             f.nodes = {R"({"mesh":0})", R"({"mesh":1,"translation":[1,2,3]})",
                        R"({"mesh":2,"scale":[2,2,2]})"};
             f.scenes = R"([{"nodes":[0,1,2]}])";
             return f;
         }},
        {"interleaved positions, colours and sparse values",
         [g] {
             Fixture f;
             const size_t vertices = g.xyz.size() / 3;
             for (size_t v = 0; v < vertices; ++v) {
                 f.bin.f32le(g.xyz[3 * v]).f32le(g.xyz[3 * v + 1]).f32le(g.xyz[3 * v + 2]);
                 // A colour after each position makes 16 bytes a vertex. Red is 10 times the
                 // vertex number, at most 190 for vertex 19, so it fits a byte and differs from
                 // vertex to vertex.
                 f.bin.u8(static_cast<uint8_t>(10 * v)).u8(7).u8(200).u8(255);
             }
             const int view = f.view(0, f.bin.size(), 16);
             f.align();
             const size_t sparseAt = f.bin.size();
             // Replaces the positions of vertices 3 and 17 by (9,8,7) and (-1,-2,-3). The places
             // take 4 bytes and the values 24, as the two views below give them.
             f.bin.u16le(3).u16le(17).f32le(9).f32le(8).f32le(7).f32le(-1).f32le(-2).f32le(-3);
             const int indexView = f.view(sparseAt, 4);
             const int valueView = f.view(sparseAt + 4, 24);
             const int position = f.accessor(
                 view, 5126, vertices, "VEC3",
                 R"(,"sparse":{"count":2,"indices":{"bufferView":)" + std::to_string(indexView) +
                     R"(,"componentType":5123},"values":{"bufferView":)" +
                     std::to_string(valueView) + "}}");
             // The same view as the positions, read from byte 12 of each 16-byte vertex.
             const int colour =
                 f.accessor(view, 5121, vertices, "VEC4", R"(,"byteOffset":12,"normalized":true)");
             f.mesh(R"({"POSITION":)" + std::to_string(position) + R"(,"COLOR_0":)" +
                        std::to_string(colour) + "}",
                    f.indices(g.corners));
             f.nodes = {R"({"mesh":0})"};
             return f;
         }},
        {"a strip of short positions and an unindexed fan",
         [] {
             Fixture f;
             f.bin.zeros(4);
             for (int v = 0; v < 6; ++v) {
                 // Four shorts a vertex, of which the accessor reads three; the last is padding
                 // that brings the stride to 8 bytes. Normalized by 65535, z becomes exactly 1.
                 f.bin.u16le(static_cast<uint16_t>(1000 * v)).u16le(5).u16le(65535).u16le(0);
             }
             const int view = f.view(4, 48, 8);
             const int position = f.accessor(view, 5123, 6, "VEC3", R"(,"normalized":true)");
             f.mesh(R"({"POSITION":)" + std::to_string(position) + "}",
                    f.indices({0, 1, 2, 3, 4, 5}, 5123), 5);
             // The second mesh reads the same positions as a fan without indices, so its corners
             // have to be generated and are not in the file.
             f.meshes.push_back(R"({"primitives":[{"attributes":{"POSITION":)" +
                                std::to_string(position) + R"(},"mode":6}]})");
             f.nodes = {R"({"mesh":0})", R"({"mesh":1})"};
             f.scenes = R"([{"nodes":[0,1]}])";
             return f;
         }},
        {"meshopt compressed views", [g] { return meshoptGrid(g, {.name = "meshopt"}); }},
        {"meshopt views read by two primitives",
         [g] {
             return meshoptGrid(g, {.name = "two", .vertexStride = 16, .twoPrimitives = true});
         }},
        {"a coloured Draco stream twice",
         [g] { return dracoGrid(g, {.name = "draco", .coloured = true, .instances = 2}); }},
        {"an index past the vertices",
         [g] {
             Grid bad = g;
             // Corner 7 belongs to the third triangle, so valid indices come before the one that
             // is out of range.
             bad.corners[7] = 99;
             return plainGrid(bad);
         }},
        {"an accessor past its view",
         [g] {
             Fixture f = plainGrid(g);
             // 21 vertices of 12 bytes need 252 bytes, and the view has 240.
             f.accessors[0] = R"({"bufferView":0,"componentType":5126,"count":21,"type":"VEC3"})";
             return f;
         }},
    };
}

// A plan that reads a file's elements in slices of a few of them and its packed arrays
// on four threads at once, so that small fixtures take every path a big file takes.
ChunkPlan smallSlices() {
    // The grid's 240 bytes of positions are well past the 64-byte minimum, and 40 bytes hold three
    // 12-byte vertices and part of a fourth, so the work is divided many times even for these
    // small models.
    ChunkPlan plan;
    plan.threads = 4;
    plan.minParallelBytes = 64;
    plan.chunkBytes = 40;
    return plan;
}

test::Read readFromFile(const std::string& path, const ChunkPlan& plan) {
    // The open file has to outlive the parse, which reads through it as it goes; that is why it is
    // a local and not a temporary inside the source.
    const OpenFile file(path.c_str());
    EXPECT_GE(file.fd, 0) << path;
    return parseGltfSource(file.source(), path.c_str(), plan);
}

// Compares two reads byte by byte. An assertion that fails in here leaves only this function, so
// the calling test goes on with its next comparison.
void expectSameBits(const test::Read& a, const test::Read& b) {
    ASSERT_EQ(a.ok, b.ok);
    EXPECT_EQ(a.error, b.error);
    ASSERT_EQ(a.meshes.size(), b.meshes.size());
    auto same = [](const auto& x, const auto& y) {
        // Comparing bytes is stricter than comparing floats, since 0 and -0 count as different,
        // and it lets equal NaNs match. Empty arrays are settled by size alone, because their
        // address may be null and memcmp must not be given one.
        return x.size() == y.size() &&
               (x.empty() || std::memcmp(x.data(), y.data(), x.size() * sizeof(x[0])) == 0);
    };
    for (size_t i = 0; i < a.meshes.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(same(a.meshes[i].vertices, b.meshes[i].vertices));
        EXPECT_TRUE(same(a.meshes[i].polygons, b.meshes[i].polygons));
        EXPECT_TRUE(same(a.meshes[i].polygonSizes, b.meshes[i].polygonSizes));
        EXPECT_TRUE(same(a.meshes[i].vertexColors, b.meshes[i].vertexColors));
    }
}

TEST(ReadGltf, AModelReadFromItsFileIsTheModelReadFromMemory) {
    for (const SourceCase& c : sourceCases()) {
        SCOPED_TRACE(c.name);
        // The same fixture is written as a GLB and as a text with a separate buffer file, so both
        // ways of finding the bytes are compared.
        const Fixture f = c.make();
        test::TempDir dir;
        test::writeFile(dir.file("m.glb"), f.glb());
        test::writeFile(dir.file("m.bin"), f.bin.bytes);
        test::writeFile(dir.file("m.gltf"), f.json("m.bin"));
        for (const char* name : {"m.glb", "m.gltf"}) {
            SCOPED_TRACE(name);
            const std::string path = dir.file(name);
            const std::optional<FileBytes> bytes = readFileBytes(path.c_str());
            ASSERT_TRUE(bytes);
            // The real path is passed here too: the .gltf needs it to find m.bin, and it appears
            // in the error text, which has to match for the models that are refused.
            const test::Read memory = parseGltf(bytes->span(), path.c_str());
            // Compared twice with the same reading from memory, once in small slices on several
            // threads and once with the default plan, so the way the work is divided may not
            // change a single bit.
            expectSameBits(readFromFile(path, smallSlices()), memory);
            expectSameBits(readFromFile(path, ChunkPlan{}), memory);
        }
        // Two reads that fail alike would also compare equal, so the models meant to be read are
        // checked to succeed.
        if (std::string(c.name).find("past") == std::string::npos) {
            EXPECT_TRUE(parseQuietly(f.glb()).ok);
        }
    }
}

TEST(ReadGltf, ManyBufferFilesBesideAModelInAFileReadAsFromMemory) {
    // A mesh over each of more files than are kept open at once: the later files are
    // read into memory.
    const Grid g = grid();
    const Fixture f = plainGrid(g);
    test::TempDir dir;
    // Each of the 70 files gets a buffer, two views, two accessors and a mesh: file i has views
    // and accessors 2i for the positions and 2i + 1 for the indices.
    constexpr int kFiles = 70;
    std::vector<std::string> buffers, views, accessors, meshes;
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = std::to_string(i) + ".bin";
        test::writeFile(dir.file(name), f.bin.bytes);
        buffers.push_back(R"({"byteLength":)" + std::to_string(f.bin.size()) + R"(,"uri":")" +
                          name + "\"}");
        // The positions take 60 floats of 4 bytes, so the indices begin at byte 240 in each file,
        // as plainGrid lays them out.
        const size_t indexAt = 4 * g.xyz.size();
        views.push_back(R"({"buffer":)" + std::to_string(i) + R"(,"byteLength":)" +
                        std::to_string(indexAt) + "}");
        views.push_back(R"({"buffer":)" + std::to_string(i) + R"(,"byteOffset":)" +
                        std::to_string(indexAt) + R"(,"byteLength":)" +
                        std::to_string(4 * g.corners.size()) + "}");
        accessors.push_back(R"({"bufferView":)" + std::to_string(2 * i) +
                            R"(,"componentType":5126,"count":)" + std::to_string(g.xyz.size() / 3) +
                            R"(,"type":"VEC3"})");
        accessors.push_back(R"({"bufferView":)" + std::to_string(2 * i + 1) +
                            R"(,"componentType":5125,"count":)" + std::to_string(g.corners.size()) +
                            R"(,"type":"SCALAR"})");
        meshes.push_back(R"({"primitives":[{"attributes":{"POSITION":)" + std::to_string(2 * i) +
                         R"(},"indices":)" + std::to_string(2 * i + 1) + "}]}");
    }
    const std::string path = dir.file("m.gltf");
    // With no scenes or nodes, each mesh is read once, which gives the 70 meshes expected below.
    test::writeFile(path, R"({"asset":{"version":"2.0"},"buffers":)" + join(buffers) +
                              R"(,"bufferViews":)" + join(views) + R"(,"accessors":)" +
                              join(accessors) + R"(,"meshes":)" + join(meshes) + "}");
    const std::optional<FileBytes> bytes = readFileBytes(path.c_str());
    ASSERT_TRUE(bytes);
    const test::Read memory = parseGltf(bytes->span(), path.c_str());
    ASSERT_TRUE(memory.ok) << memory.error;
    ASSERT_EQ(memory.meshes.size(), size_t{kFiles});
    expectSameBits(readFromFile(path, smallSlices()), memory);
}

TEST(ReadGltf, AFileCutShortWhileItIsReadIsRefused) {
    for (const SourceCase& c : sourceCases()) {
        SCOPED_TRACE(c.name);
        const std::vector<std::byte> glb = c.make().glb();
        test::TempDir dir;
        const std::string path = dir.file("m.glb");
        // Every length from an empty file to one byte short, so the cut falls in the header, the
        // JSON, between elements and inside them.
        for (size_t cut = 0; cut < glb.size(); ++cut) {
            SCOPED_TRACE(cut);
            // The file is written whole again for each pass, as the pass before left it cut.
            test::writeFile(path, glb);
            const OpenFile file(path.c_str());
            ASSERT_GE(file.fd, 0);
            // The file is cut only after it has been opened, so the reader starts from a file that
            // was whole and meets the end earlier than expected. Cutting it before opening would
            // only test a short file.
            ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(cut)), 0);
            const test::Read r = parseGltfSource(file.source(), path.c_str(), smallSlices());
            // Success is refused at every cut, since the reader must not return a model with the
            // missing part left as zeros.
            ASSERT_FALSE(r.ok);
            // A cut that leaves the refused part whole is refused for that part.
            if (std::string(c.name).find("past") == std::string::npos) {
                EXPECT_NE(r.error.find("cut short while it was read"), std::string::npos)
                    << r.error;
            }
        }
    }
}

}  // namespace
}  // namespace facetor

namespace facetor {
namespace {

// An empty text, which may come with no address at all, is refused as text without JSON.
TEST(ReadGltf, AnEmptyTextIsRefused) {
    // The braces make an empty span without an address, so the parser must look at the length
    // before it touches the first byte.
    const LoadResult r = parseGltf({}, "m.gltf");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(
        r.error.rfind("File, m.gltf, is not a valid glTF file: its JSON text cannot be read", 0),
        0u)
        << r.error;
}

// Points, lines, loops and strips with colours. Points with indices become the named vertices in
// that order, repeats included: 3, 1, 3 gives three points. Line modes keep all the vertices and
// list two-cornered polygons. The index 0xFFFF ends a run in 16-bit strips and loops, so a loop
// over 0, 1, 2, restart, 3, 0 closes twice, and a run of one vertex adds nothing.
TEST(ReadGltf, PointsAndLinesAreReadWithTheirColours) {
    struct Case {
        const char* name;
        int mode;
        std::vector<uint32_t> indices;  // empty: not indexed
        MeshKind kind;
        std::vector<float> vertices;
        std::vector<uint8_t> colours;
        std::vector<std::vector<int32_t>> segments;
    };
    // The corners go round the square, (0,0), (1,0), (1,1), (0,1), in contrast to the zigzag order
    // used for strips of triangles elsewhere.
    const std::vector<float> square = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    // Red, green, blue and yellow, the bytes expected from the float colours that are written for
    // each case below.
    const std::vector<uint8_t> rgb = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0};
    const std::vector<Case> cases = {
        {"points", 0, {}, MeshKind::Points, square, rgb, {}},
        {"indexed points are the vertices named",
         0,
         {3, 1, 3},
         MeshKind::Points,
         {0, 1, 0, 1, 0, 0, 0, 1, 0},
         {255, 255, 0, 0, 255, 0, 255, 255, 0},
         {}},
        {"lines", 1, {}, MeshKind::Lines, square, rgb, {{0, 1}, {2, 3}}},
        {"an odd index of lines is left over",
         1,
         {0, 1, 2},
         MeshKind::Lines,
         square,
         rgb,
         {{0, 1}}},
        {"a loop closes", 2, {0, 2, 3}, MeshKind::Lines, square, rgb, {{0, 2}, {2, 3}, {3, 0}}},
        {"a strip", 3, {}, MeshKind::Lines, square, rgb, {{0, 1}, {1, 2}, {2, 3}}},
        {"a strip of one vertex has no segment", 3, {2}, MeshKind::Lines, square, rgb, {}},
        {"a strip's runs between restarts",
         3,
         {0, 1, 0xFFFF, 2, 3, 0xFFFF, 1},
         MeshKind::Lines,
         square,
         rgb,
         {{0, 1}, {2, 3}}},
        {"a loop's runs each close",
         2,
         {0, 1, 2, 0xFFFF, 3, 0},
         MeshKind::Lines,
         square,
         rgb,
         {{0, 1}, {1, 2}, {2, 0}, {3, 0}, {0, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        const int position = f.floats(square);
        const int colour = f.floats({1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 0});
        f.mesh(R"({"POSITION":)" + std::to_string(position) + R"(,"COLOR_0":)" +
                   std::to_string(colour) + "}",
               c.indices.empty() ? -1 : f.indices(c.indices, 5123), c.mode);
        // Moved by 1 along z, to check that points and lines are placed by their node as triangles
        // are.
        f.nodes = {R"({"mesh":0,"translation":[0,0,1]})"};
        const test::Read r = parseQuietly(f.glb());
        ASSERT_TRUE(r.ok) << r.error;
        ASSERT_EQ(r.meshes.size(), 1u);
        ASSERT_TRUE(test::wholeMeshes(r));
        // The kind is asked of the scene's own mesh, as the copy in r.meshes is used only for its
        // arrays here. A strip without segments must still count as lines, which the case of a
        // single vertex covers.
        EXPECT_EQ(meshKind(r.scene.meshes[0], ModelFormat::Gltf), c.kind);
        const test::MeshCopy& m = r.meshes[0];
        ASSERT_EQ(m.vertices.size(), c.vertices.size());
        for (size_t k = 0; k < m.vertices.size(); ++k) {
            // Every third float is a z and is expected 1 higher. Whole numbers are exact in
            // floats, so no tolerance is needed.
            EXPECT_EQ(m.vertices[k], c.vertices[k] + (k % 3 == 2 ? 1.0f : 0.0f)) << k;
        }
        EXPECT_EQ(m.vertexColors, c.colours);
        EXPECT_EQ(test::polygonsOf(m), c.segments);
        EXPECT_EQ(m.polygonCount, static_cast<int32_t>(c.segments.size()));
    }
}

// An index past the vertices is refused in every mode with the same message. The value 255 is
// tried only for points, separate lines and triangles, because in 8-bit strips and loops it
// separates runs and is not a vertex number.
TEST(ReadGltf, PointAndLineIndicesAreCheckedAsTrianglesAre) {
    struct Case {
        int mode;
        uint32_t index;
    };
    // The highest byte is a strip's or loop's restart, and a vertex number elsewhere.
    const Case cases[] = {{0, 9}, {1, 9}, {2, 9}, {3, 9}, {4, 9}, {0, 255}, {1, 255}, {4, 255}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.index));
        Fixture f;
        const int position = f.floats({0, 0, 0, 1, 0, 0, 0, 1, 0});
        // The bad index comes after two good ones and is the third corner, so it belongs to the
        // triangle in mode 4 and would be the unpaired last index in mode 1, where it is refused
        // all the same.
        f.mesh(R"({"POSITION":)" + std::to_string(position) + "}", f.indices({0, 1, c.index}, 5121),
               c.mode);
        f.nodes = {R"({"mesh":0})"};
        const test::Read r = parseQuietly(f.glb());
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, "File, m.glb, is not a valid glTF file: accessor 1 holds index " +
                               std::to_string(c.index) + ", past its primitive's 3 vertices.\n");
    }
}

TEST(ReadGltf, AMeshOfPointsStripsAndTrianglesOpensWithAllOfThem) {
    Fixture f;
    const int position = f.floats({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0});
    const int strip = f.indices({0, 1, 3, 2}, 5123);
    const int triangles = f.indices({0, 1, 2}, 5123);
    const std::string attributes = R"({"POSITION":)" + std::to_string(position) + "}";
    // One mesh with three primitives over the same positions: points without indices, a line
    // strip, and one without a mode, which means triangles. They must come out as three meshes of
    // different kinds, in the order they are written.
    f.meshes = {R"({"primitives":[{"attributes":)" + attributes + R"(,"mode":0},{"attributes":)" +
                attributes + R"(,"indices":)" + std::to_string(strip) +
                R"(,"mode":3},{"attributes":)" + attributes + R"(,"indices":)" +
                std::to_string(triangles) + "}]}"};
    f.nodes = {R"({"mesh":0})"};
    const test::Read r = parseQuietly(f.glb());
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.meshes.size(), 3u);
    EXPECT_EQ(meshKind(r.scene.meshes[0], ModelFormat::Gltf), MeshKind::Points);
    EXPECT_EQ(r.meshes[0].vertexCount, 4);
    EXPECT_EQ(meshKind(r.scene.meshes[1], ModelFormat::Gltf), MeshKind::Lines);
    EXPECT_EQ(test::polygonsOf(r.meshes[1]),
              (std::vector<std::vector<int32_t>>{{0, 1}, {1, 3}, {3, 2}}));
    EXPECT_EQ(meshKind(r.scene.meshes[2], ModelFormat::Gltf), MeshKind::Polygons);
    EXPECT_EQ(test::polygonsOf(r.meshes[2]), (std::vector<std::vector<int32_t>>{{0, 1, 2}}));
}

// ---- Node animations ----

// The triangle under node 0, with one animation of one channel on node 0 whose keys are
// the given times and values (of the accessor type the path takes).
std::vector<std::byte> animatedTriangle(const std::string& path, const std::string& interpolation,
                                        const std::vector<float>& times,
                                        const std::vector<float>& values) {
    // The triangle uses accessors 0 and 1, so the key times become accessor 2 and the values
    // accessor 3.
    Fixture f = triangle();
    const int input = f.floats(times, "SCALAR");
    // Rotations are quaternions of four floats, while translations and scales have three. A cubic
    // spline has three entries a key, so two keys give an output of six elements.
    const int output = f.floats(values, path == "rotation" ? "VEC4" : "VEC3");
    f.extra =
        R"(,"animations":[{"name":"move","channels":[{"sampler":0,"target":{"node":0,"path":")" +
        path + R"("}}],"samplers":[{"input":)" + std::to_string(input) + R"(,"output":)" +
        std::to_string(output) + R"(,"interpolation":")" + interpolation + R"("}]}])";
    return f.glb();
}

// Adds one offset to every vertex of a flat list: i % 3 picks x, y or z.
std::vector<float> moved(const std::vector<float>& vertices, std::array<float, 3> by) {
    std::vector<float> out = vertices;
    for (size_t i = 0; i < out.size(); ++i) {
        out[i] += by[i % 3];
    }
    return out;
}

// Compares a scene's array with the expected floats within 1e-5, as blended and rotated values are
// rounded. The sizes are asserted first, because the loop runs over the expected ones.
void expectNear(const SceneArray<float>& got, const std::vector<float>& expected) {
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(got[i], expected[i], 1e-5f) << i;
    }
}

// One second of motion between two keys. Halfway, (0,0,0) and (2,4,6) blend to (1,2,3). A time
// past the end starts again: 1.25 is 0.25 into the clip and gives (0.5, 1, 1.5). With STEP the
// first key holds until the second is reached.
TEST(ReadGltf, TranslationKeysPlayAsTheirInterpolationSays) {
    const struct {
        const char* name;
        std::string interpolation;
        std::vector<float> values;
        double seconds;
        std::array<float, 3> by;
    } cases[] = {
        {"linear halfway", "LINEAR", {0, 0, 0, 2, 4, 6}, 0.5, {1, 2, 3}},
        {"linear at the start", "LINEAR", {0, 0, 0, 2, 4, 6}, 0.0, {0, 0, 0}},
        {"linear wraps round its length", "LINEAR", {0, 0, 0, 2, 4, 6}, 1.25, {0.5f, 1, 1.5f}},
        {"step holds the earlier key", "STEP", {0, 0, 0, 2, 4, 6}, 0.75, {0, 0, 0}},
        // In-tangent, value, out-tangent per key: the values are blended linearly.
        {"cubic spline as linear of its values",
         "CUBICSPLINE",
         {9, 9, 9, 0, 0, 0, 9, 9, 9, 7, 7, 7, 2, 4, 6, 7, 7, 7},
         0.5,
         {1, 2, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LoadResult r =
            parseGltf(animatedTriangle("translation", c.interpolation, {0, 1}, c.values), "m.glb");
        ASSERT_TRUE(r.ok) << r.error;
        // A copy to be posed, because posing rewrites the vertices; the original in r stays at
        // rest and serves for the comparison of the bounds.
        Scene scene = r.scene;
        // The scene is the rest pose, as a file without animations gives it.
        EXPECT_EQ(std::vector<float>(scene.allVertices.begin(), scene.allVertices.end()),
                  kTriangle);
        ASSERT_EQ(scene.animation.nodes.clips.size(), 1u);
        EXPECT_EQ(scene.animation.nodes.clips[0].name, "move");
        EXPECT_TRUE(hasMotion(scene));
        // One second gives 31 steps: 30 a second and one more for the end. The two-second clip in
        // a later test gives 61 in the same way.
        EXPECT_EQ(motionSteps(scene, 0), 31u);
        ASSERT_TRUE(poseScene(scene, {.seconds = c.seconds}));
        expectNear(scene.allVertices, moved(kTriangle, c.by));
        // Posing moves the vertices but leaves the mesh's bounds as they were at rest.
        EXPECT_EQ(scene.meshes[0].bounds, r.scene.meshes[0].bounds);
    }
}

// A turning parent carries its child's mesh, with the child's own scale and the parent's
// translation at rest.
TEST(ReadGltf, AnimatedParentMovesTheMeshesBelowIt) {
    Fixture f = triangle();
    f.nodes = {R"({"children":[1],"translation":[10,0,0]})", R"({"mesh":0,"scale":[2,2,2]})"};
    // Three keys at 0, 1 and 2 seconds for turns of 0, 90 and 180 degrees about z, written as
    // quaternions with w last. One channel on the parent is the only motion in the file.
    const int input = f.floats({0, 1, 2}, "SCALAR");
    const int output = f.floats({0, 0, 0, 1, 0, 0, 0.70710678f, 0.70710678f, 0, 0, 1, 0}, "VEC4");
    f.extra = R"(,"animations":[{"channels":[{"sampler":0,"target":{"node":0,"path":"rotation"}}],)"
              R"("samplers":[{"input":)" +
              std::to_string(input) + R"(,"output":)" + std::to_string(output) + "}]}]";
    const LoadResult r = parseGltf(f.glb(), "m.glb");
    ASSERT_TRUE(r.ok) << r.error;
    Scene scene = r.scene;
    const std::vector<float> rest = {10, 0, 0, 12, 0, 0, 10, 2, 0};
    EXPECT_EQ(std::vector<float>(scene.allVertices.begin(), scene.allVertices.end()), rest);
    ASSERT_EQ(scene.animation.nodes.clips.size(), 1u);
    // An animation without a name gets one from its place in the file, counted from 1.
    EXPECT_EQ(scene.animation.nodes.clips[0].name, "Animation 1");
    ASSERT_TRUE(poseScene(scene, {.seconds = 1.0}));
    // At one second the turn is 90 degrees. The corner (1,0,0) is scaled to (2,0,0), turned to
    // (0,2,0) and moved to (10,2,0); (0,1,0) becomes (0,2,0), then (-2,0,0), then (8,0,0).
    expectNear(scene.allVertices, {10, 0, 0, 10, 2, 0, 8, 0, 0});
    // Going back to 0 must give the rest pose again, so each pose is worked out from the original
    // vertices and not from the last pose.
    ASSERT_TRUE(poseScene(scene, {.seconds = 0.0}));
    expectNear(scene.allVertices, rest);
}

// Channels the viewer cannot play are passed over and the model reads as before.
TEST(ReadGltf, ChannelsThatCannotPlayArePassedOver) {
    // The sound sampler, times from accessor 2 and values from accessor 3, that cases use when the
    // thing being tried is the channel.
    const std::string keys = R"("samplers":[{"input":2,"output":3}])";
    // The counterpart: a channel that would play, for the cases in which the sampler or its
    // accessors are at fault.
    const std::string good = R"({"sampler":0,"target":{"node":0,"path":"translation"}})";
    // Every case has to leave the file readable, with no clips and no motion. That goes for a
    // wrong reference or an unknown interpolation as well as for members of the wrong JSON type.
    const struct {
        const char* name;
        std::string animations;
    } cases[] = {
        {"weights",
         R"([{"channels":[{"sampler":0,"target":{"node":0,"path":"weights"}}],)" + keys + "}]"},
        {"no such node",
         R"([{"channels":[{"sampler":0,"target":{"node":7,"path":"translation"}}],)" + keys + "}]"},
        {"no such sampler",
         R"([{"channels":[{"sampler":1,"target":{"node":0,"path":"scale"}}],)" + keys + "}]"},
        {"no such accessor",
         "[{\"channels\":[" + good + R"(],"samplers":[{"input":2,"output":9}]}])"},
        {"an unknown interpolation",
         "[{\"channels\":[" + good +
             R"(],"samplers":[{"input":2,"output":3,"interpolation":"SMOOTH"}]}])"},
        {"fewer values than times",
         "[{\"channels\":[" + good + R"(],"samplers":[{"input":2,"output":4}]}])"},
        {"times that go back",
         "[{\"channels\":[" + good + R"(],"samplers":[{"input":5,"output":3}]}])"},
        {"a rotation of three values",
         R"([{"channels":[{"sampler":0,"target":{"node":0,"path":"rotation"}}],)" + keys + "}]"},
        {"channels that are not a list", R"([{"channels":5,)" + keys + "}]"},
        {"animations that are not objects", "[1,2]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f = triangle();
        // The order of these four calls fixes the accessor numbers used in the cases above, after
        // the triangle's 0 and 1. Accessor 4 has one value for two times, and accessor 5 has times
        // that run backwards.
        f.floats({0, 1}, "SCALAR");    // accessor 2
        f.floats({0, 0, 0, 1, 1, 1});  // accessor 3
        f.floats({5, 5, 5});           // accessor 4
        f.floats({1, 0}, "SCALAR");    // accessor 5
        f.extra = R"(,"animations":)" + c.animations;
        const LoadResult r = parseGltf(f.glb(), "m.glb");
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(std::vector<float>(r.scene.allVertices.begin(), r.scene.allVertices.end()),
                  kTriangle);
        // An animation left without a channel that can play is dropped whole and does not stay
        // behind as an empty clip.
        EXPECT_TRUE(r.scene.animation.nodes.clips.empty());
        EXPECT_FALSE(hasMotion(r.scene));
    }
}

TEST(ReadGltf, EveryAnimationIsKeptInFileOrder) {
    Fixture f = triangle();
    const int input = f.floats({0, 2}, "SCALAR");
    const int output = f.floats({0, 0, 0, 1, 1, 1});
    const std::string samplers = R"("samplers":[{"input":)" + std::to_string(input) +
                                 R"(,"output":)" + std::to_string(output) + "}]";
    // Ends with a comma because the samplers follow it directly in the same object; both
    // animations below are made from these two pieces.
    const std::string channel = R"("channels":[{"sampler":0,"target":{"node":0,"path":"scale"}}],)";
    f.extra = R"(,"animations":[{)" + channel + samplers + R"(},{"name":"Walk\u0007",)" + channel +
              samplers + "}]";
    const LoadResult r = parseGltf(f.glb(), "m.glb");
    ASSERT_TRUE(r.ok) << r.error;
    const std::vector<NodeClip>& clips = r.scene.animation.nodes.clips;
    ASSERT_EQ(clips.size(), 2u);
    // The unnamed clip comes first and the named one second, so the file's order is kept and names
    // do not affect it.
    EXPECT_EQ(clips[0].name, "Animation 1");
    EXPECT_EQ(clips[1].name, "Walk?");
    // Start and end are the first and last key times, 0 and 2 seconds.
    EXPECT_EQ(clips[1].start, 0.0f);
    EXPECT_EQ(clips[1].end, 2.0f);
    EXPECT_EQ(motionSteps(r.scene, 1), 61u);
}

}  // namespace
}  // namespace facetor
