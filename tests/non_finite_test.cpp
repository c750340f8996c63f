// Vertices with an infinite or not-a-number coordinate: left out of the bounds, the
// centres and the world extent (the counts keep them), their polygons not drawn, and
// said by --info; coordinates near the float range's ends keep every figure derived
// from them in range.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "formats/readers.h"
#include "formats/registry.h"
#include "render/draw_plan.h"
#include "render/framing.h"
#include "render/offscreen.h"
#include "render/render.h"
#include "test_support.h"

namespace facetor {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
const float kNan = std::nanf("");

// Stops at the first infinity or NaN; an empty span counts as finite.
bool allFinite(std::span<const float> values) {
    for (float v : values) {
        if (!std::isfinite(v)) {
            return false;
        }
    }
    return true;
}

// Bounds run xMin, xMax, yMin, yMax, zMin, zMax: the vertices (1, 2, 3) and (3, 2, 1) give {1, 3,
// 2, 2, 1, 3}. One bad coordinate drops the whole vertex: in "infinite first" the finite x of 0
// would otherwise pull xMin down from 1. When no vertex is left, the expected bounds are all -1
// and the centre is zero.
TEST(NonFiniteVertices, AreLeftOutOfBoundsAndCentre) {
    const struct {
        const char* name;
        std::vector<float> vertices;
        std::array<float, 6> bounds;
        std::array<float, 3> centre;
        size_t leftOut;
    } cases[] = {
        {"none", {1, 2, 3, 3, 2, 1}, {1, 3, 2, 2, 1, 3}, {2, 2, 2}, 0},
        {"infinite first", {0, 0, kInf, 1, 2, 3, 3, 2, 1}, {1, 3, 2, 2, 1, 3}, {2, 2, 2}, 1},
        {"not a number between", {1, 2, 3, kNan, 0, 0, 3, 2, 1}, {1, 3, 2, 2, 1, 3}, {2, 2, 2}, 1},
        {"minus infinity last", {1, 2, 3, 3, 2, 1, 5, -kInf, 5}, {1, 3, 2, 2, 1, 3}, {2, 2, 2}, 1},
        {"every one", {kInf, 0, 0, 0, kNan, 0}, {-1, -1, -1, -1, -1, -1}, {0, 0, 0}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from zeros means the -1 bounds of the last case can only come from
        // computeBounds writing them.
        std::array<float, 6> bounds{};
        std::array<float, 3> centre{};
        EXPECT_EQ(computeBounds(c.vertices, bounds, centre), c.leftOut);
        EXPECT_EQ(bounds, c.bounds);
        EXPECT_EQ(centre, c.centre);
    }
}

// An octahedron of radius 2 around (1, 1, 1), with one more vertex no face uses.
std::string octahedronOff(const char* extra) {
    // The header fixes the count at 7 vertices, so extra must be exactly one vertex of three
    // numbers. It becomes index 6, while the faces name only 0 to 5.
    return std::string("OFF\n7 8 0\n3 1 1\n-1 1 1\n1 3 1\n1 -1 1\n1 1 3\n1 1 -1\n") + extra +
           "\n3 0 2 4\n3 2 1 4\n3 1 3 4\n3 3 0 4\n3 2 0 5\n3 1 2 5\n3 3 1 5\n3 0 3 5\n";
}

TEST(NonFiniteVertices, AnUnusedInfiniteVertexLeavesTheWorldAsTheModel) {
    for (const char* extra : {"0 0 inf", "nan 0 0", "-inf inf 1"}) {
        SCOPED_TRACE(extra);
        const ModelLoad load = loadModelBytes(test::asBytes(octahedronOff(extra)), "o.off");
        ASSERT_TRUE(load.ok) << load.error;
        const Mesh& mesh = load.model.scene.meshes[0];
        // The vertex count keeps the bad vertex, so the indices in the faces still name the same
        // corners.
        EXPECT_EQ(mesh.vertexCount, 7);
        EXPECT_EQ(mesh.polygonCount, 8);
        EXPECT_EQ(mesh.nonFiniteVertices, 1);
        const WorldExtent& w = load.model.extent;
        EXPECT_EQ((std::array<float, 6>{w.xMin, w.xMax, w.yMin, w.yMax, w.zMin, w.zMax}),
                  (std::array<float, 6>{-1, 3, -1, 3, -1, 3}));
        EXPECT_EQ((std::array<float, 3>{w.xCenMass, w.yCenMass, w.zCenMass}),
                  (std::array<float, 3>{1, 1, 1}));
        // The finite box runs from -1 to 3 on each axis, so the expected length equals half its
        // side of 4, which is the octahedron's radius.
        EXPECT_EQ(load.model.scale.axisLength, 2);
        EXPECT_FLOAT_EQ(load.model.scale.viewDistance, 6.0f);
    }
}

TEST(NonFiniteVertices, APointCloudWithInfinitiesKeepsItsFiniteBox) {
    // The first line is the point count. Only (0, 0, 0) and (2, -2, 4) are finite; the y of 1
    // beside the inf would otherwise raise yMax from 0 to 1. The last point has two bad
    // coordinates but counts once, hence 2 left out and not 3.
    const std::string text = "4\n0 0 0\ninf 1 1\n2 -2 4\n1 nan -inf\n";
    const ModelLoad load = loadModelBytes(test::asBytes(text), "cloud.xyz");
    ASSERT_TRUE(load.ok) << load.error;
    EXPECT_EQ(load.model.scene.meshes[0].vertexCount, 4);
    EXPECT_EQ(load.model.scene.meshes[0].nonFiniteVertices, 2);
    const WorldExtent& w = load.model.extent;
    EXPECT_EQ((std::array<float, 6>{w.xMin, w.xMax, w.yMin, w.yMax, w.zMin, w.zMax}),
              (std::array<float, 6>{0, 2, -2, 0, 0, 4}));
    EXPECT_EQ((std::array<float, 3>{w.xCenMass, w.yCenMass, w.zCenMass}),
              (std::array<float, 3>{1, -1, 2}));
}

TEST(NonFiniteVertices, ChunkedReadersCountThemAsTheOneThreadReading) {
    std::string text = "OFF\n300 0 0\n";
    for (int i = 0; i < 300; ++i) {
        // The bad lines are i = 7, 57, 107, 157, 207 and 257, six in all. Neither 0 nor 299 is
        // among them, so x still spans 0 to 299, and their zeros for y and z would show up as a
        // minimum below 1 and 2.
        text += i % 50 == 7 ? "inf 0 0\n" : std::to_string(i) + " 1 2\n";
    }
    ChunkPlan plan;
    plan.threads = 3;
    // With no minimum size and chunks of 64 bytes, even this text of a few kilobytes is split, so
    // the bad vertices fall in different chunks and their counts have to be added up.
    plan.minParallelBytes = 0;
    plan.chunkBytes = 64;
    bool chunked = false;
    plan.chunked = &chunked;
    const LoadResult split = parseOffUsing(test::asBytes(text), "c.off", plan);
    ASSERT_TRUE(split.ok) << split.error;
    // Without this check the figures below could come from an unsplit reading and say nothing
    // about merging chunks.
    EXPECT_TRUE(chunked);
    EXPECT_EQ(split.scene.meshes[0].nonFiniteVertices, 6);
    EXPECT_EQ(split.scene.meshes[0].bounds, (std::array<float, 6>{0, 299, 1, 1, 2, 2}));
}

TEST(NonFiniteVertices, InfoSaysHowManyWereLeftOut) {
    // Runs the built tool from the build tree, so facetor-convert has to be built before this test
    // runs.
    const std::string convert = std::string(FACETOR_BINARY_DIR) + "/tools/facetor-convert";
    test::TempDir dir;
    test::writeFile(dir.file("o.off"), octahedronOff("0 0 inf"));
    test::writeFile(dir.file("clean.off"), octahedronOff("0 0 0"));
    std::string out;
    ASSERT_EQ(test::runCommand(convert + " --info " + dir.file("o.off"), &out), 0);
    // The expected text spans three lines, so it also fixes the place of the "left out" line:
    // directly between the totals and the world.
    EXPECT_NE(out.find("total: meshes 1 vertices 7 polygons 8\nleft out: vertices 1 not finite\n"
                       "world: center 1.000000 1.000000 1.000000 bounds -1.000000 3.000000"),
              std::string::npos)
        << out;
    ASSERT_EQ(test::runCommand(convert + " --info " + dir.file("clean.off"), &out), 0);
    // The same string takes each command's output, so this check relies on runCommand replacing
    // the text of the run before. The extra vertex of clean.off is finite, and the line must then
    // be missing altogether, not say zero.
    EXPECT_EQ(out.find("left out"), std::string::npos) << out;
    ASSERT_EQ(test::runCommand(convert + " --info --json " + dir.file("o.off"), &out), 0);
    EXPECT_NE(out.find("\"nonFiniteVertices\":1"), std::string::npos) << out;
}

// The largest float is about 3.4e38, so a width of 3e38 - (-3e38) = 6e38 is already infinite in
// float although both ends are finite. The axis length is a 32-bit integer, and half-widths of
// 1e30 and more must stop at its maximum.
TEST(NonFiniteVertices, CoordinatesNearTheFloatRangeKeepEveryFigureInRange) {
    const struct {
        const char* name;
        std::vector<float> vertices;
        int32_t axisLength;
    } cases[] = {
        {"1e30", {-1e30f, 0, 0, 1e30f, 1e30f, 1e30f}, std::numeric_limits<int32_t>::max()},
        {"3e38", {3e38f, 3e38f, 3e38f, 3e38f, -3e38f, 3e38f}, std::numeric_limits<int32_t>::max()},
        {"3e38 either way",
         {-3e38f, -3e38f, -3e38f, 3e38f, 3e38f, 3e38f},
         std::numeric_limits<int32_t>::max()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::MeshCopy mesh;
        mesh.vertices = c.vertices;
        // Two copies share one box and centre, so the expected figures are those of a single mesh,
        // while a float sum over both could leave the range.
        const Scene scene = test::sceneOf({mesh, mesh});
        EXPECT_EQ(scene.meshes[0].nonFiniteVertices, 0);
        WorldExtent w;
        ViewScale s;
        computeWorldExtent(scene, w, s);
        EXPECT_EQ(s.axisLength, c.axisLength);
        EXPECT_TRUE(allFinite(std::array{w.xCenMass, w.yCenMass, w.zCenMass, w.xMin, w.xMax, w.yMin,
                                         w.yMax, w.zMin, w.zMax, s.viewDistance, s.zoomDivisor}));
        // The sum is taken in double: 3e38 + 3e38 would be infinite in float, but halved in double
        // it comes back to 3e38.
        EXPECT_FLOAT_EQ(w.xCenMass,
                        static_cast<float>((double{c.vertices[0]} + c.vertices[3]) / 2));
        // Framing comes before the clip planes, so these are worked out from a scale that already
        // holds the frame distance.
        frameModel(w, ViewArea{800, 600}, s);
        EXPECT_TRUE(s.framed);
        EXPECT_TRUE(std::isfinite(s.frameDistance));
        double zNear = 0;
        double zFar = 0;
        clipPlanes(w, s, zNear, zFar);
        // A perspective projection needs a near plane in front of the eye and a far plane beyond
        // it; equal planes would leave no depth range.
        EXPECT_TRUE(std::isfinite(zNear) && std::isfinite(zFar) && zNear > 0 && zFar > zNear);
    }
}

TEST(NonFiniteVertices, AMeshWithThemIsNotDrawnByItsCoveringTriangles) {
    DrawPolicy policy;
    policy.leaveOutSubPixel = true;
    const PassFacts pass{.useDisplayLists = false, .filled = true};
    // The mesh sits exactly at the policy's minimum and first gets the covering triangles. Only
    // the non-finite flag changes after that, so the switch to all triangles can have no other
    // cause.
    MeshFacts mesh{.polygons = policy.minLeaveOutTriangles, .plainTriangles = true};
    EXPECT_EQ(planMeshDraw(policy, pass, mesh).triangles, DrawTriangles::Covering);
    mesh.nonFiniteVertices = true;
    EXPECT_EQ(planMeshDraw(policy, pass, mesh), (MeshDraw{DrawPath::Arrays, DrawTriangles::All}));
}

constexpr int kSize = 96;

// The picture of a cube of side 2 about (10, 10, 10) with, beside it, a vertex no face uses and a
// triangle over a vertex at infinity, sent each way the renderer has.
class NonFinitePicture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Zero makes Mesa's software rasteriser draw without worker threads. It is set before the
        // context is created, and the last argument of 0 keeps a value already in the environment.
        setenv("LP_NUM_THREADS", "0", 0);
        contextOk = createOffscreenContext(kSize, kSize, context, contextError);
    }
    static void TearDownTestSuite() { destroyOffscreenContext(context); }
    // The suite set-up only records the outcome; each test fails here with the stored reason when
    // there is no context.
    void SetUp() override { ASSERT_TRUE(contextOk) << "no headless EGL context: " << contextError; }

    static inline OffscreenContext context;
    static inline bool contextOk = false;
    static inline std::string contextError;
};

test::MeshCopy cubeWithInfinities() {
    test::MeshCopy m;
    const float lo = 9;
    const float hi = 11;
    // Vertices 0 to 7 are the cube's corners. Vertex 8, at plus infinity, is in no face; vertex 9,
    // at minus infinity, is the tip of the two triangles that follow the six quads. The sizes add
    // up to 6 * 4 + 2 * 3 = 30 indices.
    m.vertices = {lo, lo, lo, hi, lo, lo, hi, hi, lo, lo, hi, lo,   lo,    lo,    hi,
                  hi, lo, hi, hi, hi, hi, lo, hi, hi, 10, 10, kInf, 10.5f, 10.5f, -kInf};
    m.polygonSizes = {4, 4, 4, 4, 4, 4, 3, 3};
    m.polygons = {0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 5, 4, 2, 3, 7,
                  6, 0, 3, 7, 4, 1, 2, 6, 5, 0, 1, 9, 4, 5, 9};
    return m;
}

TEST_F(NonFinitePicture, ShowsTheModelAndNotOneColour) {
    const struct {
        const char* name;
        bool lists;
        bool immediate;
        bool wireframe;
    } cases[] = {
        {"lists", true, false, false},
        {"immediate", false, true, false},
        {"arrays", false, false, false},
        {"arrays, wireframe", false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ViewState view;
        view.solidMode = !c.wireframe;
        view.wireframeMode = c.wireframe;
        view.foregroundColor = {1.0f, 1.0f, 1.0f};
        // A black background lets the count below take every pixel that is not black as part of
        // the model.
        view.backgroundColor = {0.0f, 0.0f, 0.0f};
        view.modelLoaded = true;
        RenderState render;
        Trackball ball;
        BackgroundPicture picture;
        ViewArea area;
        initGl(render, ball, picture, view);
        reshapeView(kSize, kSize, area);
        const Scene scene = test::sceneOf({cubeWithInfinities()});
        ASSERT_EQ(scene.meshes[0].nonFiniteVertices, 2);
        WorldExtent extent;
        ViewScale scale;
        computeWorldExtent(scene, extent, scale);
        FrameOptions options;
        options.useDisplayLists = c.lists;
        options.immediateMode = c.immediate;
        renderScene(render, {scene, extent, scale, view, area, ball, picture, options});
        std::vector<uint8_t> rgb(size_t{kSize} * kSize * 3);
        // Rows are read without padding, as the buffer is sized. The default alignment of 4
        // happens to fit 96 * 3 = 288 bytes, but a kSize of 97 would give 291 and be padded to
        // 292, past the end of the buffer.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, kSize, kSize, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
        std::set<uint32_t> colours;
        size_t lit = 0;
        for (size_t i = 0; i < rgb.size(); i += 3) {
            colours.insert(uint32_t{rgb[i]} << 16 | uint32_t{rgb[i + 1]} << 8 | rgb[i + 2]);
            // The comparison binds last, so each pixel with any colour adds one, not its
            // brightness.
            lit += rgb[i] + rgb[i + 1] + rgb[i + 2] > 0;
        }
        EXPECT_GE(colours.size(), 2u);
        // The cube, seen face on from 19 units away, covers a small square in the middle:
        // the corners stay the background, which a triangle to infinity would cover.
        const size_t corner = 3 * (size_t{kSize} * (kSize - 2) + 1);
        // glReadPixels starts at the bottom row, so row 94 of 0 to 95 and column 1 is a pixel near
        // the top left corner.
        EXPECT_EQ(rgb[corner] + rgb[corner + 1] + rgb[corner + 2], 0);
        EXPECT_GT(lit, 0u);
        // At most a quarter of the picture, 96 * 96 / 4 = 2304 pixels, may be lit; a triangle
        // stretched towards infinity could pass that even if it missed the corner.
        EXPECT_LT(lit, size_t{kSize} * kSize / 4);
        // The cases share the suite's context, so what this one made in GL is released before the
        // next calls initGl with a new RenderState.
        releaseGl(render);
    }
}

}  // namespace
}  // namespace facetor
