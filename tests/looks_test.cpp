// Pixel tests of materials and textures: material colours per polygon, the OBJ, glTF and
// PLY colours of a cube seen face-on, a textured quad's quarters, and vertex colours,
// base colours and texels multiplied, drawn through a headless EGL context.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "formats/registry.h"
#include "render/png_file.h"
#include "render/render.h"
#include "render/smooth_normals.h"
#include "render_support.h"
#include "scene/materials.h"
#include "test_support.h"

namespace facetor {
namespace {

// Half of this is the middle of the picture, where the scenes centred on the origin put x = 0 and
// y = 0. The tests find the top of a picture at a larger second pixel coordinate, so rows count up
// from the bottom.
constexpr int kSize = test::kFrameSize;
using test::pixelAt;
using test::readFrame;
using test::Rgb;

// Each channel has its own check, so a failure names the channel that is off. The tolerance leaves
// room for rounding: half of 255 is 127.5, which may come out as 127 or 128.
void expectNear(const Rgb& got, const Rgb& want, int tolerance, const std::string& where) {
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_NEAR(got[k], want[k], tolerance) << where << " channel " << k;
    }
}

// A square in z = 0 facing the eye, corners counter-clockwise from (-half, -half), as two
// triangles (which every format draws).
test::MeshCopy square(float half, float cx = 0.0f) {
    test::MeshCopy m;
    // Three numbers a vertex in the order bottom left, bottom right, top right, top left. Texture
    // coordinates elsewhere are listed in this same order, so changing it here would turn the
    // pictures on the quads.
    m.vertices = {cx - half, -half, 0, cx + half, -half, 0, cx + half, half, 0, cx - half, half, 0};
    m.polygonSizes = {3, 3};
    // Both triangles share the diagonal from corner 0 to corner 2 and keep the counter-clockwise
    // turn of the square.
    m.polygons = {0, 1, 2, 0, 2, 3};
    return m;
}

// Two squares side by side in one mesh: triangles 0 and 1 on the left, 2 and 3 on the
// right.
test::MeshCopy twoSquares() {
    // With half a side of 0.5 and centres at -0.5 and 0.5, the squares cover x from -1 to 0 and
    // from 0 to 1, so they meet in the middle column of the picture.
    test::MeshCopy m = square(0.5f, -0.5f);
    const test::MeshCopy right = square(0.5f, 0.5f);
    m.vertices.insert(m.vertices.end(), right.vertices.begin(), right.vertices.end());
    m.polygonSizes = {3, 3, 3, 3};
    // The right square's vertices follow the left one's four, so its indices are the left one's
    // plus 4: 0, 1, 2 becomes 4, 5, 6.
    m.polygons = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
    return m;
}

// A 16 x 16 picture of four quarters: red top left, green top right, blue bottom left,
// white bottom right (rows from the top).
Image quarters() {
    Image image;
    image.width = 16;
    image.height = 16;
    for (uint32_t y = 0; y < 16; ++y) {
        for (uint32_t x = 0; x < 16; ++x) {
            const bool right = x >= 8;
            const bool bottom = y >= 8;
            // Four bytes a pixel with alpha at 255, so the picture holds 16 * 16 * 4 = 1024 bytes
            // and no quarter is see-through.
            std::array<uint8_t, 4> c = !bottom ? (right ? std::array<uint8_t, 4>{0, 255, 0, 255}
                                                        : std::array<uint8_t, 4>{255, 0, 0, 255})
                                               : (right ? std::array<uint8_t, 4>{255, 255, 255, 255}
                                                        : std::array<uint8_t, 4>{0, 0, 255, 255});
            image.pixels.insert(image.pixels.end(), c.begin(), c.end());
        }
    }
    return image;
}

// The picture as a PNG file's bytes.
std::vector<std::byte> pngOf(const Image& image) {
    // The encoder takes a captured frame, so the picture is first laid out as one: rows from the
    // bottom, three bytes a pixel, each row as long as bmpStride says.
    CapturedImage captured;
    captured.info.biWidth = static_cast<int32_t>(image.width);
    captured.info.biHeight = static_cast<int32_t>(image.height);
    const int32_t stride = bmpStride(captured.info.biWidth);
    captured.pixels.assign(static_cast<size_t>(stride) * image.height, 0);
    for (uint32_t y = 0; y < image.height; ++y) {
        const uint32_t row = image.height - 1 - y;  // bottom-up
        for (uint32_t x = 0; x < image.width; ++x) {
            // The source is packed at four bytes a pixel, while the target steps by the stride
            // between rows and by three bytes within one. Pixel (1, 0) of a 16 x 16 picture is
            // read at byte 4 and written at stride * 15 + 3.
            const uint8_t* p = image.pixels.data() + 4 * (size_t{y} * image.width + x);
            uint8_t* q = captured.pixels.data() + static_cast<size_t>(stride) * row + 3 * x;
            // Red and blue change places, since the captured pixels are held as blue, green, red.
            // Alpha is dropped, which loses nothing for a picture that is opaque throughout.
            q[0] = p[2];
            q[1] = p[1];
            q[2] = p[0];
        }
    }
    const std::vector<uint8_t> file = encodePngFile(captured);
    std::vector<std::byte> out(file.size());
    std::memcpy(out.data(), file.data(), file.size());
    return out;
}

// Encodes bytes for the data URIs of the glTF tests. Three bytes become four digits; a last group
// of one or two bytes is filled with zero bits and ends in two or one '=' signs. The single byte 1
// gives n = 65536, digits 0 and 16, and so "AQ==". Empty input gives an empty string.
std::string base64(const std::vector<uint8_t>& bytes) {
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const uint32_t n = (uint32_t{bytes[i]} << 16) |
                           (i + 1 < bytes.size() ? uint32_t{bytes[i + 1]} << 8 : 0) |
                           (i + 2 < bytes.size() ? uint32_t{bytes[i + 2]} : 0);
        out += kDigits[(n >> 18) & 63];
        out += kDigits[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? kDigits[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kDigits[n & 63] : '=';
    }
    return out;
}

// A UV sphere of triangles about the origin, wound outwards.
test::MeshCopy sphere(float r, int stacks, int slices) {
    // The vertices form a grid of (stacks + 1) rows by (slices + 1) columns. The last column
    // repeats the first one's place, and a pole's row repeats one place throughout, so the index
    // sums below need no special case. With 24 stacks and 32 slices that is 25 * 33 = 825
    // vertices.
    test::MeshCopy m;
    for (int i = 0; i <= stacks; ++i) {
        const double theta = M_PI * i / stacks;
        for (int j = 0; j <= slices; ++j) {
            const double phi = 2 * M_PI * j / slices;
            m.vertices.push_back(static_cast<float>(r * std::sin(theta) * std::cos(phi)));
            m.vertices.push_back(static_cast<float>(r * std::sin(theta) * std::sin(phi)));
            m.vertices.push_back(static_cast<float>(r * std::cos(theta)));
        }
    }
    for (int i = 0; i < stacks; ++i) {
        for (int j = 0; j < slices; ++j) {
            // Corner a is the cell's own grid point and b the one a row further from the +z pole.
            // With 32 slices, the cell at i = 1, j = 2 has a = 35 and b = 68.
            const int a = i * (slices + 1) + j;
            const int b = a + slices + 1;
            // Going from a to b and then to a + 1 turns counter-clockwise seen from outside. In
            // the rows next to the poles one of the cell's two triangles has two corners at the
            // same place and covers no area.
            for (const int k : {a, b, a + 1, a + 1, b, b + 1}) {
                m.polygons.push_back(k);
            }
            m.polygonSizes.insert(m.polygonSizes.end(), {3, 3});
        }
    }
    return m;
}

// A cube of side 2 with the face at z = 1 in a material of its own and the other five in another,
// so a mix-up of materials changes the colour the eye sees. It names no library: each test puts
// its own mtllib line in front. OBJ indices start at 1.
constexpr const char* kCubeObjFaces = R"(v -1 -1 -1
v 1 -1 -1
v 1 1 -1
v -1 1 -1
v -1 -1 1
v 1 -1 1
v 1 1 1
v -1 1 1
usemtl side
f 1 4 3 2
f 1 2 6 5
f 3 4 8 7
f 2 3 7 6
f 1 5 8 4
usemtl front
f 5 6 7 8
)";

// The quad's scene with the quarters picture as the texture of its one material, its
// corners on the picture's corners in the quad's order.
Scene quarteredQuad(const test::MeshCopy& quad, Material material) {
    Scene s = test::sceneOf({quad}, ModelFormat::Gltf);
    // The picture becomes texture 0, the index given to the material next. This replaces whatever
    // texture the caller's material named, but keeps its base colour.
    s.textures.push_back({"quarters", quarters()});
    material.texture = 0;
    s.materials = {material};
    s.meshes[0].material = 0;
    // One (u, v) pair a vertex with v counted down from the top row: the quad's first corner,
    // bottom left, gets (0, 1) and its last, top left, gets (0, 0).
    s.allTexCoords = {0, 1, 1, 1, 1, 0, 0, 0};
    s.meshes[0].texCoords = {0, 4};
    return s;
}

// Each test fills the scene, sets the view and reads pixels back from the frame just drawn. Every
// test starts from the shaded view with the model's own colours on; those that change a mode do so
// after this setup.
class LooksTest : public test::OffscreenTest {
protected:
    void SetUp() override {
        // A failed assertion here makes the test framework skip the test's body, so no test draws
        // without a context.
        ASSERT_TRUE(contextReady());
        useShadedView();
        view.modelColors = true;
        startGl();
    }

    // The front face of the cube of side 2 about the origin, seen face-on: its middle.
    Rgb frontFace() { return pixelAt(kSize / 2, kSize / 2); }
};

TEST_F(LooksTest, PolygonMaterialsShowWhereTheirFormatShowsColours) {
    // Red on the left polygon, green on the right; face-on, the headlight gives each its
    // material colour exactly. The ten formats keep their solid pictures; PLY shows its
    // face colours in solid mode as it shows its vertex colours.
    struct Case {
        ModelFormat format;
        bool shaded;
        bool modelColors;
        Rgb left;
        Rgb right;
    };
    const Rgb white{255, 255, 255};
    const Case cases[] = {
        {ModelFormat::Obj, true, true, {255, 0, 0}, {0, 255, 0}},
        {ModelFormat::Obj, false, true, white, white},
        {ModelFormat::ThreeDs, false, true, white, white},
        {ModelFormat::Ply, true, true, {255, 0, 0}, {0, 255, 0}},
        {ModelFormat::Ply, false, true, {255, 0, 0}, {0, 255, 0}},
        {ModelFormat::Gltf, false, true, {255, 0, 0}, {0, 255, 0}},
        {ModelFormat::Ply, true, false, white, white},
    };
    // One scene is built afresh for each row, so nothing carries over from the row before except
    // the view, whose three switches are all set again below.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.format)) +
                     (c.shaded ? " shaded" : " solid") +
                     (c.modelColors ? "" : " without model colours"));
        Scene s = test::sceneOf({twoSquares()}, c.format);
        s.materials = {Material{.baseColor = {1, 0, 0, 1}}, Material{.baseColor = {0, 1, 0, 1}}};
        // One material index for each polygon, not for each square: triangles 0 and 1 take the red
        // material, 2 and 3 the green one. The mesh then claims all four entries, starting at 0.
        s.allPolygonMaterials = {0, 0, 1, 1};
        s.meshes[0].polygonMaterials = {0, 4};
        setScene(std::move(s));
        view.shadedMode = c.shaded;
        view.solidMode = !c.shaded;
        view.modelColors = c.modelColors;
        drawEveryWay();
        // The squares meet in the middle column, so ten pixels to either side lies inside one
        // square and clear of the edge between them.
        expectNear(pixelAt(kSize / 2 - 10, kSize / 2), c.left, 1, "left");
        expectNear(pixelAt(kSize / 2 + 10, kSize / 2), c.right, 1, "right");
    }
}

TEST_F(LooksTest, ManyMaterialsGoOutOneRunEachInTheirOwnColours) {
    // Polygons alternate between two materials: grouping them must keep each its own.
    test::MeshCopy strips;
    const int n = 16;
    for (int k = 0; k < n; ++k) {
        // Sixteen strips share the width from -1 to 1, each 0.125 wide: strip 0 runs from -1 to
        // -0.875. Neighbours have vertices of their own at the shared edge.
        const float x0 = -1.0f + 2.0f * k / n;
        const float x1 = -1.0f + 2.0f * (k + 1) / n;
        // Taken before the strip's vertices are added, so it is the index of the first of them:
        // strip 3 starts at vertex 12.
        const auto base = static_cast<int32_t>(strips.vertices.size() / 3);
        strips.vertices.insert(strips.vertices.end(), {x0, -1, 0, x1, -1, 0, x1, 1, 0, x0, 1, 0});
        strips.polygonSizes.push_back(4);
        strips.polygons.insert(strips.polygons.end(), {base, base + 1, base + 2, base + 3});
    }
    Scene s = test::sceneOf({strips}, ModelFormat::Obj);
    s.materials = {Material{.baseColor = {1, 0, 0, 1}}, Material{.baseColor = {0, 0, 1, 1}}};
    for (int k = 0; k < n; ++k) {
        s.allPolygonMaterials.push_back(k % 2);
    }
    s.meshes[0].polygonMaterials = {0, static_cast<uint32_t>(n)};
    // The grouping is checked here because the scene is moved away below. Two materials must give
    // two runs however often they alternate, and the 16 strips split evenly into 8 polygons each.
    const MaterialRuns runs = groupByMaterial(s, s.meshes[0]);
    ASSERT_EQ(runs.runs.size(), 2u);
    EXPECT_EQ(runs.runs[0].count, 8u);
    setScene(std::move(s));
    const std::vector<uint8_t> frame = drawEveryWay();
    // Along the middle row the strips change colour every strip.
    int changes = 0;
    Rgb last = pixelAt(0, kSize / 2);
    for (int x = 1; x < kSize; ++x) {
        const Rgb p = pixelAt(x, kSize / 2);
        // Only steps from blue to red count. Red comes first, so 16 strips have 7 such steps,
        // which is n / 2 - 1. If grouping gave polygons the wrong material, neighbouring strips
        // would merge and the count would fall.
        if (p[0] > 200 && last[2] > 200) {
            ++changes;
        }
        last = p;
    }
    EXPECT_GE(changes, n / 2 - 1);
}

TEST_F(LooksTest, ObjKdCubeShowsItsFrontMaterialInShadedModeOnly) {
    test::TempDir dir;
    // The side material is pure red and the front one has three different channels, so a wrong
    // material or swapped channels would both show. The second Kd line is indented, which the
    // reader has to accept.
    test::writeFile(dir.file("cube.mtl"),
                    "newmtl side\nKd 1 0 0\nnewmtl front\n  Kd 0.2 0.4 0.8\n");
    test::writeFile(dir.file("cube.obj"), std::string("mtllib cube.mtl\n") + kCubeObjFaces);
    ModelLoad load = loadModel(dir.file("cube.obj").c_str());
    ASSERT_TRUE(load.ok) << load.error;
    // Notes are read before the scene is moved into the fixture. None are expected, as the library
    // lies beside the model and is complete.
    EXPECT_TRUE(load.model.scene.lookNotes.empty());
    setScene(std::move(load.model.scene));
    drawEveryWay();
    // The expected colour is Kd times 255: 0.2, 0.4 and 0.8 give 51, 102 and 204.
    expectNear(frontFace(), {51, 102, 204}, 2, "shaded");
    // Only the view changes here: the scene stays the same, so the white that follows comes from
    // the mode and not from a lost material.
    view.shadedMode = false;
    view.solidMode = true;
    drawEveryWay();
    EXPECT_EQ(frontFace(), (Rgb{255, 255, 255}));
}

TEST_F(LooksTest, ObjWithoutItsLibraryOpensWithANote) {
    test::TempDir dir;
    // The library named here is never written to the folder. The model must still load with all
    // six faces, and the user must learn which file was not found.
    test::writeFile(dir.file("cube.obj"), std::string("mtllib gone.mtl\n") + kCubeObjFaces);
    ModelLoad load = loadModel(dir.file("cube.obj").c_str());
    ASSERT_TRUE(load.ok) << load.error;
    EXPECT_EQ(load.model.scene.meshes[0].polygonCount, 6);
    // The count is asserted, not just expected, because the next line reads the first note and
    // would run past the end of an empty list.
    ASSERT_EQ(load.model.scene.lookNotes.size(), 1u);
    EXPECT_NE(load.model.scene.lookNotes[0].find("gone.mtl"), std::string::npos)
        << load.model.scene.lookNotes[0];
    setScene(std::move(load.model.scene));
    drawEveryWay();
    EXPECT_EQ(frontFace(), (Rgb{255, 255, 255}));
}

TEST_F(LooksTest, GltfBaseColorFactorCubeShowsInShadedAndSolidModes) {
    // A cube of 8 vertices and 12 triangles in a data URI, the front face (z = 1) its
    // own primitive with its own material.
    const float v[24] = {-1, -1, -1, 1, -1, -1, 1, 1, -1, -1, 1, -1,
                         -1, -1, 1,  1, -1, 1,  1, 1, 1,  -1, 1, 1};
    // Five sides as ten triangles. They share the eight positions with the front face, so what
    // separates the two primitives is their indices and material alone.
    const uint16_t sides[30] = {0, 3, 2, 0, 2, 1, 0, 1, 5, 0, 5, 4, 2, 3, 7,
                                2, 7, 6, 1, 2, 6, 1, 6, 5, 0, 4, 7, 0, 7, 3};
    const uint16_t front[6] = {4, 5, 6, 4, 6, 7};
    // Positions, side indices and front indices lie one after another: 96 + 60 + 12 = 168 bytes.
    // The buffer views in the JSON state the offsets 0, 96 and 156 as plain numbers, so a change
    // to these arrays must be carried over there by hand.
    std::vector<uint8_t> buffer(sizeof v + sizeof sides + sizeof front);
    std::memcpy(buffer.data(), v, sizeof v);
    std::memcpy(buffer.data() + sizeof v, sides, sizeof sides);
    std::memcpy(buffer.data() + sizeof v + sizeof sides, front, sizeof front);
    const std::string gltf = R"({"asset":{"version":"2.0"},
"buffers":[{"byteLength":)" + std::to_string(buffer.size()) +
                             R"(,"uri":"data:application/octet-stream;base64,)" + base64(buffer) +
                             R"("}],
"bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":96},
 {"buffer":0,"byteOffset":96,"byteLength":60},{"buffer":0,"byteOffset":156,"byteLength":12}],
"accessors":[{"bufferView":0,"componentType":5126,"count":8,"type":"VEC3",
  "min":[-1,-1,-1],"max":[1,1,1]},
 {"bufferView":1,"componentType":5123,"count":30,"type":"SCALAR"},
 {"bufferView":2,"componentType":5123,"count":6,"type":"SCALAR"}],
"materials":[{"pbrMetallicRoughness":{"baseColorFactor":[1,0,0,1]}},
 {"pbrMetallicRoughness":{"baseColorFactor":[0.2,0.4,0.8,1]}}],
"meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":1,"material":0},
 {"attributes":{"POSITION":0},"indices":2,"material":1}]}],
"nodes":[{"mesh":0}],"scenes":[{"nodes":[0]}],"scene":0})";
    ModelLoad load = loadModelBytes(test::asBytes(gltf), "cube.gltf");
    ASSERT_TRUE(load.ok) << load.error;
    // Each primitive becomes a mesh of its own, in file order, so the front face is mesh 1 and its
    // material belongs to the whole mesh, where the OBJ cube had materials by polygon.
    ASSERT_EQ(load.model.scene.meshes.size(), 2u);
    EXPECT_EQ(load.model.scene.meshes[1].material, 1);
    setScene(std::move(load.model.scene));
    for (bool shaded : {true, false}) {
        SCOPED_TRACE(shaded ? "shaded" : "solid");
        view.shadedMode = shaded;
        view.solidMode = !shaded;
        drawEveryWay();
        expectNear(frontFace(), {51, 102, 204}, 2, "front");
    }
}

TEST_F(LooksTest, TexturedQuadShowsThePicturesQuartersWhereItsCoordinatesPlaceThem) {
    // v counts down from the picture's top: the quad's top left corner (u, v) = (0, 0)
    // shows the top left quarter.
    setScene(quarteredQuad(square(1.0f), Material{}));
    drawEveryWay();
    // Twelve pixels from the middle in both directions lands well inside a quarter, away from the
    // middle lines where neighbouring texels could blend.
    const int d = 12;
    expectNear(pixelAt(kSize / 2 - d, kSize / 2 + d), {255, 0, 0}, 2, "top left");
    expectNear(pixelAt(kSize / 2 + d, kSize / 2 + d), {0, 255, 0}, 2, "top right");
    expectNear(pixelAt(kSize / 2 - d, kSize / 2 - d), {0, 0, 255}, 2, "bottom left");
    expectNear(pixelAt(kSize / 2 + d, kSize / 2 - d), {255, 255, 255}, 2, "bottom right");
    // A transform that moves u by a half shows the quarters swapped left for right.
    scene.materials[0].textureTransform = {1, 0, 0.5f, 0, 1, 0};
    // The material was changed in place, without setScene. The new generation number marks the
    // scene as changed, so that what was cached for the old transform is not drawn again.
    scene.generation = newSceneGeneration();
    drawEveryWay();
    expectNear(pixelAt(kSize / 2 - d, kSize / 2 + d), {0, 255, 0}, 2, "moved top left");
}

// A quad of two triangles whose picture lies in a buffer view of the model's one buffer,
// with the texture reference given as `textureRef` and COLOR_0 when `colours`.
std::string texturedGltf(const std::string& textureRef, bool colours) {
    const float positions[12] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
    const float uv[8] = {0, 1, 1, 1, 1, 0, 0, 0};
    const float mirrored[8] = {1, 1, 0, 1, 0, 0, 1, 0};  // TEXCOORD_1: u the other way
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    const uint8_t rgba[16] = {255, 128, 0, 255, 255, 128, 0, 255,
                              255, 128, 0, 255, 255, 128, 0, 255};
    const std::vector<std::byte> png = pngOf(quarters());
    // The fixed parts take 48 + 32 + 12 + 16 + 32 = 140 bytes and start at 0, 48, 80, 92 and 108.
    // The same offsets stand in the buffer views below, so both places must change together.
    std::vector<uint8_t> buffer(48 + 32 + 12 + 16 + 32);
    std::memcpy(buffer.data(), positions, 48);
    std::memcpy(buffer.data() + 48, uv, 32);
    std::memcpy(buffer.data() + 80, indices, 12);
    std::memcpy(buffer.data() + 92, rgba, 16);
    std::memcpy(buffer.data() + 108, mirrored, 32);
    // The PNG comes last because its length is known only once it is encoded. It starts at byte
    // 140, and its offset and length are written into the JSON from these values.
    const size_t pngAt = buffer.size();
    buffer.resize(pngAt + png.size());
    std::memcpy(buffer.data() + pngAt, png.data(), png.size());
    // Both coordinate sets are declared in every variant, so only the texture reference decides
    // which is used. Colour accessor 3 is normalized: its byte 255 means 1.0 and 128 about 0.5.
    return R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":)" +
           std::to_string(buffer.size()) + R"(,"uri":"data:application/octet-stream;base64,)" +
           base64(buffer) + R"("}],
"bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":48},{"buffer":0,"byteOffset":48,"byteLength":32},
 {"buffer":0,"byteOffset":80,"byteLength":12},{"buffer":0,"byteOffset":92,"byteLength":16},
 {"buffer":0,"byteOffset":108,"byteLength":32},{"buffer":0,"byteOffset":)" +
           std::to_string(pngAt) + R"(,"byteLength":)" + std::to_string(png.size()) + R"(}],
"accessors":[{"bufferView":0,"componentType":5126,"count":4,"type":"VEC3","min":[-1,-1,0],"max":[1,1,0]},
 {"bufferView":1,"componentType":5126,"count":4,"type":"VEC2"},
 {"bufferView":2,"componentType":5123,"count":6,"type":"SCALAR"},
 {"bufferView":3,"componentType":5121,"normalized":true,"count":4,"type":"VEC4"},
 {"bufferView":4,"componentType":5126,"count":4,"type":"VEC2"}],
"images":[{"bufferView":5,"mimeType":"image/png"}],"textures":[{"source":0}],
"materials":[{"pbrMetallicRoughness":{"baseColorTexture":)" +
           textureRef + R"(}}],
"meshes":[{"primitives":[{"attributes":{"POSITION":0,"TEXCOORD_0":1,"TEXCOORD_1":4)" +
           (colours ? R"(,"COLOR_0":3)" : "") + R"(},"indices":2,"material":0}]}],
"nodes":[{"mesh":0}],"scenes":[{"nodes":[0]}]})";
}

TEST_F(LooksTest, GltfTextureInABufferViewShowsWithItsTransformAndVertexColours) {
    const int d = 12;
    struct Case {
        const char* what;
        std::string textureRef;
        bool colours;
        Rgb topLeft;
        Rgb bottomRight;
    };
    // In the "moved" row the bottom right has u above 0.5, so adding a half takes it past 1 and it
    // wraps round to the picture's left half: blue. In the "coloured" row red times (255, 128, 0)
    // stays red, while white takes the vertex colour itself. The second set mirrors u, which also
    // swaps left and right.
    const Case cases[] = {
        {"plain", R"({"index":0})", false, {255, 0, 0}, {255, 255, 255}},
        // u moved by a half: the right half of the picture on the left.
        {"moved",
         R"({"index":0,"extensions":{"KHR_texture_transform":{"offset":[0.5,0]}}})",
         false,
         {0, 255, 0},
         {0, 0, 255}},
        {"coloured", R"({"index":0})", true, {255, 0, 0}, {255, 128, 0}},
        // The second set, named by the reference or by its transform, which wins.
        {"second set", R"({"index":0,"texCoord":1})", false, {0, 255, 0}, {0, 0, 255}},
        {"set of the transform",
         R"({"index":0,"texCoord":0,"extensions":{"KHR_texture_transform":{"texCoord":1}}})",
         false,
         {0, 255, 0},
         {0, 0, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModelLoad load =
            loadModelBytes(test::asBytes(texturedGltf(c.textureRef, c.colours)), "quad.gltf");
        ASSERT_TRUE(load.ok) << load.error;
        ASSERT_EQ(load.model.scene.textures.size(), 1u);
        EXPECT_TRUE(load.model.scene.lookNotes.empty());
        // The quad keeps one pair for each of its four vertices, whichever coordinate set was
        // chosen.
        EXPECT_EQ(load.model.scene.meshes[0].texCoords.count, 4u);
        setScene(std::move(load.model.scene));
        drawEveryWay();
        expectNear(pixelAt(kSize / 2 - d, kSize / 2 + d), c.topLeft, 3, "top left");
        expectNear(pixelAt(kSize / 2 + d, kSize / 2 - d), c.bottomRight, 3, "bottom right");
    }
}

TEST_F(LooksTest, VertexColoursBaseColourAndTexelsMultiply) {
    test::MeshCopy quad = square(1.0f);
    // Three bytes a vertex, the same orange for all four, so the colour is even across the quad
    // and any sample point may be used.
    quad.vertexColors = {255, 128, 0, 255, 128, 0, 255, 128, 0, 255, 128, 0};
    Scene s = quarteredQuad(quad, Material{.baseColor = {1, 1, 0.5f, 1}});
    ASSERT_EQ(s.meshes[0].vertexColors.count, 4u);
    setScene(std::move(s));
    drawEveryWay();
    const int d = 12;
    // The factors multiply channel by channel. White texel: red 1 * 1 * 1 gives 255, green 128/255
    // * 1 * 1 gives 128, and blue is 0 from the vertex colour. The red and green texels then keep
    // only their own channel of that.
    expectNear(pixelAt(kSize / 2 + d, kSize / 2 - d), {255, 128, 0}, 3, "white texel");
    expectNear(pixelAt(kSize / 2 - d, kSize / 2 + d), {255, 0, 0}, 3, "red texel");
    expectNear(pixelAt(kSize / 2 + d, kSize / 2 + d), {0, 128, 0}, 3, "green texel");
}

TEST_F(LooksTest, TheProxyKeepsMaterialColoursAndATexturesMeanColour) {
    // Left square red; right square a texture whose mean is a grey-blue, times a base
    // colour of half red.
    test::MeshCopy squares = twoSquares();
    Scene s = test::sceneOf({squares}, ModelFormat::Gltf);
    s.textures.push_back({"quarters", quarters()});
    s.materials = {Material{.baseColor = {1, 0, 0, 1}},
                   Material{.baseColor = {0.5f, 1, 1, 1}, .texture = 0}};
    s.allPolygonMaterials = {0, 0, 1, 1};
    s.meshes[0].polygonMaterials = {0, 4};
    setScene(std::move(s));
    ProxyMesh proxy;
    // The proxy here is the mesh itself: the same 12 corner indices in one flat list, making 4
    // triangles in the mesh's order.
    proxy.triangles.assign(squares.polygons.begin(), squares.polygons.end());
    proxy.normals.assign(3 * proxy.triangles.size() / 3, 0);
    for (size_t t = 0; t < proxy.triangles.size() / 3; ++t) {
        // One normal of three 16-bit numbers for each triangle. The largest value in z alone
        // points straight at the eye, so the headlight leaves the colours at full strength.
        proxy.normals[3 * t + 2] = INT16_MAX;
    }
    // Only the address is stored, so the proxy has to live for as long as frames are drawn with
    // these options.
    options.proxy = &proxy;
    for (bool shaded : {true, false}) {
        SCOPED_TRACE(shaded ? "shaded" : "solid");
        view.shadedMode = shaded;
        view.solidMode = !shaded;
        const FrameDrawn drawn = draw();
        // Without this check the colours on the left could pass even if the full mesh had been
        // drawn instead.
        EXPECT_TRUE(drawn.proxy);
        // The mean of the quarters: (255 + 0 + 0 + 255) / 4 red, as much green, and
        // (0 + 0 + 255 + 255) / 4 blue.
        expectNear(pixelAt(kSize / 2 - 10, kSize / 2), {255, 0, 0}, 2, "left");
        // Each channel of the mean is 510 / 4 = 127.5. Red is halved again by the base colour to
        // about 64; green and blue stay near 128.
        expectNear(pixelAt(kSize / 2 + 10, kSize / 2), {64, 128, 128}, 3, "right");
    }
}

TEST_F(LooksTest, AMeshPastTheListBudgetIsDrawnFromArraysWithTheSamePicture) {
    Scene s = test::sceneOf({twoSquares()}, ModelFormat::Gltf);
    s.textures.push_back({"quarters", quarters()});
    s.materials = {Material{.baseColor = {1, 0.5f, 1, 1}}, Material{.texture = 0}};
    s.allPolygonMaterials = {0, 0, 1, 1};
    s.meshes[0].polygonMaterials = {0, 4};
    // Eight pairs, one for each vertex of both squares, even though only the right square's
    // material has a texture.
    s.allTexCoords = {0, 1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0};
    s.meshes[0].texCoords = {0, 8};
    setScene(std::move(s));
    const std::vector<uint8_t> withList = drawEveryWay();
    // Makes sure a display list was built in the first place; otherwise finding none later would
    // prove nothing.
    ASSERT_NE(render.cache.looks.lists[1][0], 0u);
    // Four triangles have 12 corners, so a budget of 11 is too small by exactly one.
    render.policy.listVertexBudget = 11;
    render.policy.litListVertexBudget = 11;
    scene.generation = newSceneGeneration();
    // Lists are still asked for, which leaves the budget as the reason for not having one.
    options.useDisplayLists = true;
    draw();
    EXPECT_EQ(render.cache.looks.lists[1][0], 0u);
    // Compared inside EXPECT_TRUE, so that a mismatch does not print two whole frames of bytes.
    EXPECT_TRUE(readFrame() == withList);
}

TEST_F(LooksTest, SmoothShadingLightsAWhiteMaterialAsItLightsTheForeground) {
    // The same smooth sphere with a white material and without one: the same picture,
    // in every way of sending it.
    view.smoothShading = true;
    std::vector<uint8_t> pictures[2];
    for (const bool look : {false, true}) {
        SCOPED_TRACE(look ? "white material" : "no material");
        Scene s = test::sceneOf({sphere(1.0f, 24, 32)}, ModelFormat::Gltf);
        if (look) {
            s.materials = {Material{}};
            s.meshes[0].material = 0;
        }
        // The normals are computed from the finished scene before it is moved. The check after it
        // stops the test if there are none, since both pictures could then be flat and still
        // agree.
        s.cornerNormals = computeCornerNormals(s, 40.0f, 1);
        ASSERT_TRUE(hasCornerNormals(s));
        setScene(std::move(s));
        pictures[look] = drawEveryWay();
    }
    EXPECT_TRUE(pictures[0] == pictures[1]);
    // Flat, the material's sphere shows its facets: another picture.
    view.smoothShading = false;
    // The loop ended with the white material, so this draws that same sphere again. It shows that
    // smooth shading had an effect, without which the equality above would say little.
    EXPECT_FALSE(drawEveryWay() == pictures[1]);
}

TEST_F(LooksTest, ObjMapKdTextureIsReadBesideTheModelAndDeletedWithTheScene) {
    test::TempDir dir;
    test::writeFile(dir.file("quarters.png"), pngOf(quarters()));
    // The map line has an option with a value before the file name, so the reader must step over
    // "-bm 1" to find the picture.
    test::writeFile(dir.file("quad.mtl"), "newmtl pic\nKd 1 1 1\nmap_Kd -bm 1 quarters.png\n");
    test::writeFile(dir.file("quad.obj"), R"(mtllib quad.mtl
v -1 -1 0
v 1 -1 0
v 1 1 0
v -1 1 0
vt 0 0
vt 1 0
vt 1 1
vt 0 1
usemtl pic
f 1/1 2/2 3/3 4/4
)");
    ModelLoad load = loadModel(dir.file("quad.obj").c_str());
    ASSERT_TRUE(load.ok) << load.error;
    ASSERT_EQ(load.model.scene.textures.size(), 1u);
    EXPECT_EQ(load.model.scene.textures[0].image.width, 16u);
    // OBJ gives positions and texture coordinates separate indices. The loader keeps the four
    // positions unsplit and stores the coordinates by polygon corner instead.
    EXPECT_EQ(load.model.scene.meshes[0].vertexCount, 4);
    EXPECT_TRUE(load.model.scene.meshes[0].texCoordsPerCorner);
    setScene(std::move(load.model.scene));
    drawEveryWay();
    const int d = 12;
    // OBJ's v counts up from the picture's bottom row: vt 0 1 is its top left.
    expectNear(pixelAt(kSize / 2 - d, kSize / 2 + d), {255, 0, 0}, 2, "top left");
    expectNear(pixelAt(kSize / 2 + d, kSize / 2 - d), {255, 255, 255}, 2, "bottom right");
    ASSERT_EQ(render.cache.looks.textures.size(), 1u);
    // The texture's name is kept aside because the cache that holds it changes with the next
    // scene.
    const unsigned texture = render.cache.looks.textures[0];
    EXPECT_TRUE(glIsTexture(texture));
    // The next scene's first frame lets the old one's texture go.
    setScene(test::sceneOf({square(1.0f)}));
    draw();
    // The new scene has no texture, so the old name cannot have been handed out again and a false
    // answer means it was deleted.
    EXPECT_FALSE(glIsTexture(texture));
}

}  // namespace
}  // namespace facetor
