// Welding for drawing: equal positions share one vertex of the drawing copy, the Scene
// keeps the file's own corners, and a welded model draws exactly the pixels of its own
// corners in every mode and drawing path, its proxy over the welded vertices.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "formats/registry.h"
#include "render/offscreen.h"
#include "render/render.h"
#include "render/weld.h"
#include "shell/background_load.h"
#include "test_support.h"

namespace facetor {
namespace {

// A wavy grid of n x n quads, two triangles each, every triangle with corners of its
// own (as an STL lists them), shifted by dx along x.
test::MeshCopy triangleSoup(int n, float dx = 0.0f) {
    // The (n + 1) * (n + 1) grid points are computed once and copied to the corners, so corners
    // that meet have the same bits. Welding compares bits, and computing a position anew for each
    // triangle could break that.
    std::vector<float> grid;
    for (int y = 0; y <= n; ++y) {
        for (int x = 0; x <= n; ++x) {
            grid.insert(grid.end(),
                        {static_cast<float>(x) * 0.1f + dx, static_cast<float>(y) * 0.1f,
                         static_cast<float>(std::sin(x * 0.4) * 0.3 + y * 0.01)});
        }
    }
    test::MeshCopy m;
    // Takes the index before adding the position, so it equals the number of vertices so far and
    // the indices run 0, 1, 2 and on without sharing.
    auto corner = [&](int x, int y) {
        // Rows are n + 1 points long: with n = 5, corner (1, 2) is point 2 * 6 + 1 = 13, at float
        // 39.
        const float* p = grid.data() + 3 * static_cast<size_t>(y * (n + 1) + x);
        m.polygons.push_back(static_cast<int32_t>(m.vertices.size() / 3));
        m.vertices.insert(m.vertices.end(), p, p + 3);
    };
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            // Both triangles start at the same corner, share the diagonal and turn the same way,
            // so their faces point to the same side.
            corner(x, y), corner(x + 1, y), corner(x + 1, y + 1);
            corner(x, y), corner(x + 1, y + 1), corner(x, y + 1);
            m.polygonSizes.insert(m.polygonSizes.end(), {3, 3});
        }
    }
    return m;
}

// The soup as a binary STL.
std::vector<std::byte> binaryStl(const test::MeshCopy& m) {
    // Writes an 80-byte header and the triangle count, then 50 bytes a triangle: a normal, three
    // corners and a 16-bit field.
    test::ByteWriter w;
    w.zeros(80).u32le(static_cast<uint32_t>(m.polygonSizes.size()));
    for (size_t t = 0; t < m.polygonSizes.size(); ++t) {
        w.f32le(0).f32le(0).f32le(1);
        // Reads the nine floats of triangle t straight from the vertices without looking at the
        // indices. That holds only for a soup, whose corners lie in triangle order.
        for (size_t k = 0; k < 9; ++k) {
            w.f32le(m.vertices[9 * t + k]);
        }
        w.u16le(0);
    }
    return w.bytes;
}

std::vector<int32_t> firstOccurrences(const std::vector<float>& v, int threads) {
    // Filled with -1, which is no valid index, so an entry that is not written shows up in the
    // comparison.
    std::vector<int32_t> out(v.size() / 3, -1);
    findFirstOccurrences(v, threads, out.data());
    return out;
}

// Positions are equal when their bits are equal, not when == says so: 0 and -0 stay apart, while a
// NaN matches a NaN of the same bits. In "repeats later" vertex 4 repeats vertex 1, giving {0, 1,
// 0, 3, 1}.
TEST(FindFirstOccurrences, EachVertexNamesTheFirstOfItsBits) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<float> vertices;
        std::vector<int32_t> firstOf;
    };
    const Case cases[] = {
        {"none", {}, {}},
        {"all apart", {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 1, 2, 3}},
        {"all one", {2, 3, 4, 2, 3, 4, 2, 3, 4}, {0, 0, 0}},
        {"repeats later", {1, 2, 3, 4, 5, 6, 1, 2, 3, 7, 8, 9, 4, 5, 6}, {0, 1, 0, 3, 1}},
        {"zero and minus zero apart", {0, 0, 0, -0.0f, 0, 0, 0, 0, 0}, {0, 1, 0}},
        {"a NaN meets its own bits", {nan, 1, 1, 0, 1, 1, nan, 1, 1}, {0, 1, 0}},
        {"one coordinate differs", {1, 1, 1, 1, 1, 2, 1, 2, 1, 2, 1, 1}, {0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(firstOccurrences(c.vertices, 1), c.firstOf);
        EXPECT_EQ(firstOccurrences(c.vertices, 4), c.firstOf);
    }
}

// Big enough to be split in slices and shards on several threads.
TEST(FindFirstOccurrences, ThreadsGiveTheAnswerOfOneByOne) {
    std::vector<float> v;
    uint32_t state = 12345;
    for (int i = 0; i < 300000; ++i) {
        // Unsigned arithmetic wraps, so the sequence is the same on each run and a failure can be
        // repeated.
        state = state * 1664525u + 1013904223u;
        // The shift drops the lowest bits, which repeat with short periods in a generator of this
        // kind.
        const uint32_t pick = (state >> 8) % 70000;  // about four of each position
        // Different picks give different positions: 301 becomes (1, 1). The coordinates are small
        // whole numbers, exact in a float.
        v.insert(v.end(), {static_cast<float>(pick % 300), static_cast<float>(pick / 300), 0.5f});
    }
    // The map compares floats by value, which agrees with comparing bits here because the input
    // holds no NaN and no minus zero.
    std::map<std::tuple<float, float, float>, int32_t> seen;
    std::vector<int32_t> expected;
    for (size_t i = 0; i < v.size() / 3; ++i) {
        const auto key = std::make_tuple(v[3 * i], v[3 * i + 1], v[3 * i + 2]);
        // emplace leaves an existing entry alone and returns it, so a repeated position yields the
        // index stored at its first appearance.
        expected.push_back(seen.emplace(key, static_cast<int32_t>(i)).first->second);
    }
    EXPECT_EQ(firstOccurrences(v, 1), expected);
    EXPECT_EQ(firstOccurrences(v, 4), expected);
    // 300000 does not divide evenly by 7, so the work cannot fall into equal slices.
    EXPECT_EQ(firstOccurrences(v, 7), expected);
}

TEST(WeldScene, EveryCornerKeepsItsPositionOverTheUniqueOnes) {
    // The second grid starts at x = 2 while the first ends at 0.5, so the two share no position.
    const Scene scene = test::sceneOf({triangleSoup(5), triangleSoup(3, 2.0f)}, ModelFormat::Stl);
    const SceneDrawing drawing = weldScene(scene, 4);
    ASSERT_EQ(drawing.meshes.size(), 2u);
    // The 5 * 5 quads list 150 corners over 36 grid points.
    EXPECT_EQ(drawing.meshes[0].vertices.count, 6u * 6u);
    // Counted in vertices, not floats: the second mesh's vertices begin right after the first
    // mesh's 36.
    EXPECT_EQ(drawing.meshes[1].vertices.first, 6u * 6u);
    EXPECT_EQ(drawing.meshes[1].vertices.count, 4u * 4u);
    EXPECT_EQ(drawing.vertices.size(), 3u * (36 + 16));
    for (size_t i = 0; i < scene.meshes.size(); ++i) {
        const MeshSpans own = scene.arrays(scene.meshes[i]);
        const DrawingMesh& drawn = drawing.meshes[i];
        // Welding changes the indices but not their number or order, so entry k in both arrays is
        // the same corner.
        ASSERT_EQ(drawn.polygons.count, own.polygons.size());
        for (size_t k = 0; k < own.polygons.size(); ++k) {
            const auto index = static_cast<uint32_t>(drawing.polygons[drawn.polygons.first + k]);
            ASSERT_LT(index, drawn.vertices.count);
            // Drawing indices count from the mesh's own first vertex, so that start has to be
            // added before looking into the shared array.
            const float* at = drawing.vertices.data() + 3 * size_t{drawn.vertices.first + index};
            // Compares the 12 bytes of three floats, since == would let 0 pass for -0.
            EXPECT_EQ(std::memcmp(at, own.vertices.data() + 3 * size_t(own.polygons[k]), 12), 0);
        }
    }
}

// An empty drawing means the scene is drawn from its own arrays. One coloured mesh is enough to
// leave the whole scene without a drawing, although the plain soup beside it could be welded.
TEST(WeldScene, LeavesNoDrawingWhereItCannotOrNeedNot) {
    test::MeshCopy colored = triangleSoup(3);
    colored.vertexColors.assign(colored.vertices.size(), 200);
    test::MeshCopy wrongIndex = triangleSoup(3);
    // The soup has 54 vertices, so this index is 54, just one past the last.
    wrongIndex.polygons[4] = static_cast<int32_t>(wrongIndex.vertices.size() / 3);
    test::MeshCopy apart = triangleSoup(3);
    for (size_t k = 0; k < apart.vertices.size(); k += 3) {
        // Vertex j moves by 3 * j along x, more than the grid's width of 0.3, so no two corners
        // still meet and welding would save nothing.
        apart.vertices[k] += static_cast<float>(k);
    }
    struct Case {
        const char* name;
        Scene scene;
    };
    const Case cases[] = {
        {"no meshes", test::sceneOf({}, ModelFormat::Stl)},
        {"vertex colours", test::sceneOf({triangleSoup(3), colored}, ModelFormat::Stl)},
        {"an index past its mesh", test::sceneOf({wrongIndex}, ModelFormat::Stl)},
        {"positions all apart", test::sceneOf({apart}, ModelFormat::Stl)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(weldScene(c.scene, 4).meshes.empty());
        EXPECT_TRUE(weldScene(c.scene, 4).vertices.empty());
    }
    // Formats that index shared vertices already are drawn from their own arrays.
    Scene off = test::sceneOf({triangleSoup(3)}, ModelFormat::Off);
    prepareDrawing(off);
    EXPECT_FALSE(drawnWelded(off));
    // The same triangles as above under another format, so the different outcome comes from the
    // format alone.
    Scene stl = test::sceneOf({triangleSoup(3)}, ModelFormat::Stl);
    prepareDrawing(stl);
    EXPECT_TRUE(drawnWelded(stl));
}

// What --info and the status bar count is the file's own: three vertices a facet.
TEST(LoadModelForViewing, KeepsTheFilesCountsBesideTheWeldedDrawing) {
    test::TempDir dir;
    const std::string path = dir.file("grid.stl");
    const test::MeshCopy soup = triangleSoup(8);
    test::writeFile(path, binaryStl(soup));
    const ModelLoad plain = loadModel(path.c_str());
    const ModelLoad viewed = loadModelForViewing(path.c_str());
    ASSERT_TRUE(plain.ok && viewed.ok) << viewed.error;
    const Scene& scene = viewed.model.scene;
    ASSERT_EQ(scene.meshes.size(), 1u);
    // 8 * 8 quads of two triangles. Their 384 vertices stay as the file lists them.
    EXPECT_EQ(scene.meshes[0].polygonCount, 128);
    EXPECT_EQ(scene.meshes[0].vertexCount, 3 * 128);
    EXPECT_EQ(scene.allVertices.size(), 9u * 128);
    EXPECT_TRUE(scene.allVertices == plain.model.scene.allVertices);
    EXPECT_TRUE(scene.allPolygons == plain.model.scene.allPolygons);
    // loadModel alone does not weld, so the loads differ in the drawing while the file's arrays
    // compare equal.
    EXPECT_FALSE(drawnWelded(plain.model.scene));
    ASSERT_TRUE(drawnWelded(scene));
    // The 9 * 9 grid points, against 384 corners in the file.
    EXPECT_EQ(scene.drawing.vertices.size(), 3u * 81);
    EXPECT_EQ(drawnArrays(scene, 0).vertices.size(), 3u * 81);
    EXPECT_EQ(viewed.model.extent.xMax, plain.model.extent.xMax);
}

constexpr int kSize = 96;

std::vector<uint8_t> framePixels() {
    std::vector<uint8_t> rgb(static_cast<size_t>(kSize) * kSize * 3);
    // Rows are packed without padding. With the default alignment of 4, a width of 97 would pad
    // its 291-byte rows to 292 and write past the buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kSize, kSize, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    return rgb;
}

// The pixels with the renderer's own counts, so a test can also tell that the intended path drew
// them.
struct Frame {
    std::vector<uint8_t> pixels;
    FrameDrawn drawn;
};

// Gives each test its own offscreen context and renderer. draw sets the rotation anew before
// rendering, so frames differ only by the scene, view, options and policy that a test chooses.
class WeldedDrawing : public ::testing::Test {
protected:
    void SetUp() override {
        // Asks Mesa's software rasterizer to work without extra threads. It has to be set before
        // the context is created, and the last 0 keeps a value already in the environment.
        setenv("LP_NUM_THREADS", "0", 0);
        std::string error;
        ASSERT_TRUE(createOffscreenContext(kSize, kSize, context, error)) << error;
        view.pivotAtCenterOfMass = true;
        view.showBoundingBox = true;
        view.foregroundColor = {1.0f, 1.0f, 1.0f};
        view.backgroundColor = {0.0f, 0.5f, 1.0f};
        view.modelLoaded = true;
        initGl(render, ball, picture, view);
        reshapeView(kSize, kSize, area);
    }
    void TearDown() override {
        // Comes before the context is destroyed, since GL objects are released through a current
        // context.
        releaseGl(render);
        destroyOffscreenContext(context);
    }

    // Viewed as `framing` is (the scene itself unless given).
    Frame draw(const Scene& scene, const ViewState& v, const FrameOptions& options,
               const Scene* framing = nullptr) {
        WorldExtent extent;
        ViewScale scale;
        // The extent and scale may come from another scene than the one drawn, so two models can
        // be compared from the same place even if their own extents differ.
        computeWorldExtent(framing != nullptr ? *framing : scene, extent, scale);
        resetRotation(ball);
        ball.rotationAngle = 35.0f;
        ball.rotationAxis = {0.3f, 1.0f, 0.2f};
        Frame frame;
        frame.drawn = renderScene(render, {scene, extent, scale, v, area, ball, picture, options});
        // Read back before another draw overwrites the frame.
        frame.pixels = framePixels();
        return frame;
    }

    // Turns on exactly one of the four flags for modes 0 to 3 and clears the others, whatever the
    // shared view holds. The fixture's view is copied, not changed.
    ViewState modeView(int mode) const {
        ViewState v = view;
        v.wireframeMode = mode == 0;
        v.hiddenLineMode = mode == 1;
        v.solidMode = mode == 2;
        v.shadedMode = mode == 3;
        return v;
    }

    OffscreenContext context;
    ViewState view;
    RenderState render;
    Trackball ball;
    BackgroundPicture picture;
    ViewArea area;
};

TEST_F(WeldedDrawing, DrawsThePixelsOfTheFilesOwnCornersInEveryModeAndPath) {
    // The cells are 0.1 wide in a model about 8.5 across, so in a 96-pixel frame a cell covers
    // about a pixel and there are small triangles to leave out.
    const std::vector<test::MeshCopy> meshes = {triangleSoup(60), triangleSoup(20, 6.5f)};
    const Scene own = test::sceneOf(meshes, ModelFormat::Stl);
    Scene welded = test::sceneOf(meshes, ModelFormat::Stl);
    prepareDrawing(welded);
    ASSERT_TRUE(drawnWelded(welded));
    // Kept so that each round starts from the same policy, and the settings of the covering path
    // do not carry over into the next mode.
    const DrawPolicy policy = render.policy;
    const char* paths[] = {"immediate", "arrays", "lists", "covering triangles"};
    for (int mode = 0; mode < 4; ++mode) {
        for (int path = 0; path < 4; ++path) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << ", " << paths[path]);
            FrameOptions options;
            // Paths 1 and 3 set neither option. They differ in the policy below.
            options.immediateMode = path == 0;
            options.useDisplayLists = path == 2;
            render.policy = policy;
            if (path == 3) {
                render.policy.leaveOutSubPixel = true;
                // Lowers the threshold to one triangle, so the size of the test model does not
                // keep the covering path from being used.
                render.policy.minLeaveOutTriangles = 1;
            } else {
                render.policy.leaveOutSubPixel = false;
            }
            const Frame expected = draw(own, modeView(mode), options);
            const Frame got = draw(welded, modeView(mode), options);
            EXPECT_TRUE(got.pixels == expected.pixels);
            // Equal pixels could hide different work, so the numbers of triangles sent and left
            // out must agree too.
            EXPECT_EQ(got.drawn.trianglesSent, expected.drawn.trianglesSent);
            EXPECT_EQ(got.drawn.trianglesLeftOut, expected.drawn.trianglesLeftOut);
            // Shows that the covering path really left triangles out in the solid and shaded
            // modes. Otherwise that round would only repeat the arrays path.
            if (path == 3 && mode >= 2) {
                EXPECT_GT(got.drawn.trianglesLeftOut, 0u);
            }
        }
    }
}

// The proxy of a welded model indexes the welded vertices: it draws as a model of its
// triangles over those vertices draws, plain and lit, seen from the same place.
TEST_F(WeldedDrawing, TheProxyIsBuiltAndDrawnOverTheWeldedVertices) {
    Scene welded = test::sceneOf({triangleSoup(40), triangleSoup(30, 4.5f)}, ModelFormat::Stl);
    prepareDrawing(welded);
    ASSERT_TRUE(drawnWelded(welded));
    std::vector<ProxySource> sources;
    for (size_t i = 0; i < welded.meshes.size(); ++i) {
        const MeshSpans mesh = drawnArrays(welded, i);
        // A mesh's indices count from its own first vertex, so the source also passes where that
        // vertex lies in the shared array.
        sources.push_back(
            {mesh.vertices, mesh.polygons, mesh.polygonSizes, true, drawnFirstVertex(welded, i)});
    }
    const ProxyMesh proxy = buildProxy(drawnVertices(welded), sources, 600);
    ASSERT_FALSE(proxy.triangles.empty());
    test::MeshCopy asModel;
    asModel.vertices.assign(welded.drawing.vertices.begin(), welded.drawing.vertices.end());
    for (const uint32_t index : proxy.triangles) {
        // Proxy indices count over the drawing's whole vertex array and not within one mesh, which
        // is why the reference can be a single mesh.
        ASSERT_LT(index, welded.drawing.vertices.size() / 3);
        asModel.polygons.push_back(static_cast<int32_t>(index));
    }
    asModel.polygonSizes.assign(proxy.triangles.size() / 3, 3);
    // Not passed to prepareDrawing, so the reference is drawn from its own arrays.
    const Scene reference = test::sceneOf({asModel}, ModelFormat::Stl);
    // Leaving out small triangles is turned off for both frames, so it cannot cause a difference
    // between them.
    render.policy.leaveOutSubPixel = false;
    for (const int mode : {2, 3}) {
        SCOPED_TRACE(mode == 2 ? "solid" : "shaded");
        FrameOptions options;
        options.useDisplayLists = false;
        // Framed as the welded scene, because the reference's own extent need not match. It is
        // drawn before options.proxy is set, so no proxy takes part in it.
        const Frame expected = draw(reference, modeView(mode), options, &welded);
        options.proxy = &proxy;
        const Frame got = draw(welded, modeView(mode), options);
        // Without this, a renderer that ignored the proxy could pass whenever the full model
        // happened to give the same pixels.
        EXPECT_TRUE(got.drawn.proxy);
        EXPECT_TRUE(got.pixels == expected.pixels);
    }
}

}  // namespace
}  // namespace facetor
