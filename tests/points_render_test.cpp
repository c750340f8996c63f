// Pixel tests of point and line meshes, drawn through a headless EGL context with software
// rendering: in every mode, in their own colours or the foreground colour, at the point
// size, in batches, in pieces and as the proxy's share; and as read from a vertex-only
// PLY and glTF points and line strips.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "formats/readers.h"
#include "glb_fixture.h"
#include "render/render.h"
#include "render_support.h"
#include "test_support.h"

namespace facetor {
namespace {

using test::pixelAt;
using test::readFrame;
using test::Rgb;

const Rgb kWhite{255, 255, 255};
const Rgb kSky{0, 128, 255};
const Rgb kRed{255, 0, 0};
const Rgb kGreen{0, 255, 0};
const Rgb kBlue{0, 0, 255};
const Rgb kYellow{255, 255, 0};
const Rgb kMagenta{255, 0, 255};

bool near(const Rgb& a, const Rgb& b) {
    for (int k = 0; k < 3; ++k) {
        if (std::abs(a[k] - b[k]) > 1) {
            return false;
        }
    }
    return true;
}

// The pixels within radius of (x, y) that have the colour.
int countNear(int x, int y, const Rgb& colour, int radius) {
    int count = 0;
    for (int dy = -radius; dy <= radius; ++dy) {
        for (int dx = -radius; dx <= radius; ++dx) {
            count += near(pixelAt(x + dx, y + dy), colour) ? 1 : 0;
        }
    }
    return count;
}

// Five points: the corners of a square in z = 0 and its centre, each in its own colour.
test::MeshCopy cloud() {
    test::MeshCopy m;
    m.vertices = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0, 0, 0, 0};
    m.vertexColors = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0, 255, 0, 255};
    return m;
}
const std::array<std::array<float, 3>, 5> kCloudPoints{
    {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}, {0, 0, 0}}};
const std::array<Rgb, 5> kCloudColours{kRed, kGreen, kBlue, kYellow, kMagenta};

// Two segments along the bottom and the right of the same square, as a line strip is
// read.
test::MeshCopy strip() {
    test::MeshCopy m;
    m.vertices = {-1, -1, 0, 1, -1, 0, 1, 1, 0};
    m.vertexColors = {255, 0, 0, 255, 0, 0, 0, 255, 0};
    m.polygonSizes = {2, 2};
    m.polygons = {0, 1, 1, 2};
    return m;
}

class PointsRenderTest : public test::OffscreenTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(contextReady());
        view.solidMode = true;
        view.foregroundColor = {1.0f, 1.0f, 1.0f};
        view.backgroundColor = {0.0f, 128.0f / 255.0f, 1.0f};
        view.modelLoaded = true;
        view.pointSize = 3.0f;
        releaseGl(render);
        render = RenderState{};
        startGl();
    }

    // The scene of these meshes; those named in lineMeshes are line meshes.
    void setScene(const std::vector<test::MeshCopy>& meshes, std::vector<size_t> lineMeshes = {},
                  ModelFormat format = ModelFormat::Gltf) {
        scene = test::sceneOf(meshes, format);
        for (size_t i : lineMeshes) {
            scene.meshes[i].kind = MeshKind::Lines;
        }
        computeWorldExtent(scene, extent, scale);
    }
    void useScene(Scene&& read) { OffscreenTest::setScene(std::move(read)); }
    void setMode(int mode) {
        view.solidMode = mode == 0;
        view.hiddenLineMode = mode == 1;
        view.wireframeMode = mode == 2;
        view.shadedMode = mode == 3;
    }

    std::array<int, 2> project(const std::array<float, 3>& p) const {
        return OffscreenTest::project(p[0], p[1], p[2]);
    }
    int countAt(const std::array<float, 3>& p, const Rgb& colour, int radius = 2) const {
        const std::array<int, 2> w = project(p);
        return countNear(w[0], w[1], colour, radius);
    }
};

const char* kModeNames[] = {"solid", "hidden-line", "wireframe", "shaded"};

TEST_F(PointsRenderTest, APointCloudDrawsItsPointsInEveryMode) {
    setScene({cloud()});
    ASSERT_EQ(meshKind(scene.meshes[0], scene.format), MeshKind::Points);
    for (int mode = 0; mode < 4; ++mode) {
        for (const bool modelColors : {true, false}) {
            for (const bool lists : {false, true}) {
                SCOPED_TRACE(std::string(kModeNames[mode]) + (modelColors ? " coloured" : "") +
                             (lists ? " with lists" : ""));
                setMode(mode);
                view.modelColors = modelColors;
                options.useDisplayLists = lists;
                draw();
                for (size_t k = 0; k < kCloudPoints.size(); ++k) {
                    const Rgb want = modelColors ? kCloudColours[k] : kWhite;
                    EXPECT_GE(countAt(kCloudPoints[k], want), 4) << "point " << k;
                }
                // Between the points nothing is filled.
                EXPECT_EQ(countAt({0.5f, -0.5f, 0}, kSky, 2), 25);
                EXPECT_EQ(countAt({-0.5f, 0.5f, 0}, kSky, 2), 25);
            }
        }
    }
}

// The formats up to OBJ draw nothing of a mesh of vertices alone, as they always did.
TEST_F(PointsRenderTest, TheFirstFormatsDrawNoPointsOfVerticesAlone) {
    for (const ModelFormat format : {ModelFormat::Obj, ModelFormat::Vtk, ModelFormat::Lwo}) {
        SCOPED_TRACE(static_cast<int>(format));
        setScene({cloud()}, {}, format);
        EXPECT_EQ(meshKind(scene.meshes[0], format), MeshKind::Polygons);
        draw();
        for (const auto& p : kCloudPoints) {
            EXPECT_EQ(countAt(p, kSky, 2), 25);
        }
    }
}

TEST_F(PointsRenderTest, PointsTakeThePointSize) {
    setScene({cloud()});
    view.modelColors = false;
    struct Case {
        float size;
        int least;
        int most;
    };
    for (const Case& c : {Case{1.0f, 1, 1}, Case{3.0f, 9, 9}, Case{5.0f, 25, 25}}) {
        SCOPED_TRACE(c.size);
        view.pointSize = c.size;
        draw();
        const int lit = countAt({0, 0, 0}, kWhite, 4);
        EXPECT_GE(lit, c.least);
        EXPECT_LE(lit, c.most);
    }
    // The decorations keep their own sizes.
    GLfloat size = 0.0f;
    glGetFloatv(GL_POINT_SIZE, &size);
    EXPECT_EQ(size, 1.0f);
}

TEST_F(PointsRenderTest, ALineMeshDrawsItsSegmentsInEveryMode) {
    setScene({strip()}, {0});
    for (int mode = 0; mode < 4; ++mode) {
        for (const bool modelColors : {true, false}) {
            SCOPED_TRACE(std::string(kModeNames[mode]) + (modelColors ? " coloured" : ""));
            setMode(mode);
            view.modelColors = modelColors;
            draw();
            EXPECT_GE(countAt({0, -1, 0}, modelColors ? kRed : kWhite, 1), 1) << "the bottom";
            EXPECT_GE(countAt({-0.5f, -1, 0}, modelColors ? kRed : kWhite, 1), 1);
            // Up the right the colour runs from red to green: drawn, in neither the sky's
            // nor, with model colours, the foreground's.
            EXPECT_LT(countAt({1, 0, 0}, kSky, 1), 9) << "the right";
            EXPECT_EQ(countAt({1, 0, 0}, kWhite, 1) > 0, !modelColors);
            // The triangle the segments bound is not filled.
            EXPECT_EQ(countAt({0.4f, -0.4f, 0}, kSky, 2), 25);
        }
    }
}

TEST_F(PointsRenderTest, BatchesAndPiecesDrawTheWholeCloud) {
    test::MeshCopy box;  // a polygon mesh beside them, drawn as it always was
    box.vertices = {-0.2f, -0.2f, -0.5f, 0.2f, -0.2f, -0.5f, 0.2f, 0.2f, -0.5f};
    box.polygonSizes = {3};
    box.polygons = {0, 1, 2};
    setScene({cloud(), strip(), box}, {1});
    view.modelColors = true;
    draw();
    const std::vector<uint8_t> whole = readFrame();
    // Batches of two vertices each.
    render.policy.batchVertices = 2;
    render.policy.litBatchVertices = 2;
    draw();
    EXPECT_TRUE(whole == readFrame()) << "in small batches";
    // In pieces of one, two and three units: the points and segments count one each.
    ASSERT_TRUE(render.pieceFrames);
    const FramePasses passes = framePasses(scene, view);
    EXPECT_EQ(passes.unitsPerPass, 5u + 2u + 1u);
    for (const size_t units : {size_t{1}, size_t{2}, size_t{3}}) {
        SCOPED_TRACE(units);
        ASSERT_TRUE(bindPieceTarget(render, area));
        size_t next = 0;
        for (bool complete = false; !complete;) {
            options.piece = {next, next + units};
            const FrameDrawn drawn = draw();
            ASSERT_GT(drawn.reach, next);
            next = drawn.reach;
            complete = drawn.complete();
        }
        unbindPieceTarget();
        glClear(GL_COLOR_BUFFER_BIT);
        ASSERT_TRUE(showPieceTarget(render, false));
        EXPECT_TRUE(whole == readFrame());
    }
}

TEST_F(PointsRenderTest, TheProxyDrawsItsShareOfThePoints) {
    setScene({cloud()});
    view.modelColors = true;
    const std::span<const float> vertices = scene.vertices(scene.meshes[0]);
    const std::vector<ProxySource> sources = {{.vertices = vertices,
                                               .indices = {},
                                               .polygonSizes = {},
                                               .triangles = false,
                                               .firstVertex = 0,
                                               .kind = MeshKind::Points}};
    const ProxyMesh proxy = buildProxy(scene.allVertices, sources, 2);
    ASSERT_EQ(proxy.points, (std::vector<uint32_t>{0, 2}));
    options.proxy = &proxy;
    for (int mode = 0; mode < 4; ++mode) {
        SCOPED_TRACE(kModeNames[mode]);
        setMode(mode);
        const FrameDrawn drawn = draw();
        EXPECT_TRUE(drawn.proxy);
        EXPECT_GE(countAt(kCloudPoints[0], kRed), 4);
        EXPECT_GE(countAt(kCloudPoints[2], kBlue), 4);
        EXPECT_EQ(countAt(kCloudPoints[1], kSky), 25);
        EXPECT_EQ(countAt(kCloudPoints[4], kSky), 25);
    }
}

// A big cloud drawn as its covering points is the picture of all of them, in every mode,
// at every size, from far fewer points; a frame of it in pieces is nearly that picture.
TEST_F(PointsRenderTest, ABigCloudDrawsOnlyThePointsThatShowAndTheSamePicture) {
    test::MeshCopy big;
    const size_t count = 3 * kMinCoverageTriangles;
    uint32_t seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / static_cast<float>(1u << 24);
    };
    for (size_t i = 0; i < count; ++i) {
        const float x = next();
        const float y = next();
        const float z = next();
        big.vertices.insert(big.vertices.end(), {2 * x - 1, 2 * y - 1, 2 * z - 1});
        big.vertexColors.insert(big.vertexColors.end(),
                                {static_cast<uint8_t>(255 * x), static_cast<uint8_t>(255 * y),
                                 static_cast<uint8_t>(255 * z)});
    }
    setScene({big});
    ball.rotationAngle = 30.0f;
    ball.rotationAxis = {0.3f, 1.0f, 0.2f};
    draw();
    ball.rotationAngle = 0.0f;
    ASSERT_TRUE(render.policy.leaveOutSubPixel);
    for (int mode = 0; mode < 4; ++mode) {
        for (const float size : {1.0f, 2.0f, 3.0f, 8.0f}) {
            SCOPED_TRACE(std::string(kModeNames[mode]) + " " + std::to_string(size));
            setMode(mode);
            view.pointSize = size;
            view.depthCue = mode == 2 ? 0.5f : 0.0f;
            render.policy.leaveOutSubPixel = false;
            const FrameDrawn all = draw();
            EXPECT_EQ(all.trianglesLeftOut, 0u);
            const std::vector<uint8_t> whole = readFrame();
            render.policy.leaveOutSubPixel = true;
            const FrameDrawn covering = draw();
            EXPECT_GT(covering.trianglesLeftOut, count / 2);
            EXPECT_TRUE(whole == readFrame());
            // In pieces of a fifth of the cloud each.
            ASSERT_TRUE(bindPieceTarget(render, area));
            size_t from = 0;
            for (bool complete = false; !complete;) {
                options.piece = {from, from + count / 5};
                const FrameDrawn drawn = draw();
                from = drawn.reach;
                complete = drawn.complete();
            }
            options.piece = {};
            unbindPieceTarget();
            ASSERT_TRUE(showPieceTarget(render, false));
            // Pieces are drawn upside down, and the rasteriser's rule for the pixels on a
            // point's edge goes by which way up it draws: a few pixels may differ.
            const std::vector<uint8_t> pieced = readFrame();
            size_t differ = 0;
            for (size_t k = 0; k < whole.size(); k += 3) {
                differ += std::memcmp(whole.data() + k, pieced.data() + k, 3) != 0;
            }
            EXPECT_LE(differ, whole.size() / 3 / 100) << "in pieces";
        }
    }
}

// A binary PLY of vertices with colours and no faces.
std::vector<std::byte> vertexOnlyPly() {
    test::ByteWriter w;
    w.text(
        "ply\nformat binary_little_endian 1.0\nelement vertex 3\nproperty float x\n"
        "property float y\nproperty float z\nproperty uchar red\nproperty uchar green\n"
        "property uchar blue\nend_header\n");
    const float xyz[3][3] = {{-1, -1, 0}, {1, 1, 0}, {0, 0, 0}};
    const uint8_t rgb[3][3] = {{255, 0, 0}, {0, 0, 255}, {255, 0, 255}};
    for (int i = 0; i < 3; ++i) {
        w.f32le(xyz[i][0]).f32le(xyz[i][1]).f32le(xyz[i][2]);
        w.u8(rgb[i][0]).u8(rgb[i][1]).u8(rgb[i][2]);
    }
    return w.bytes;
}

// A GLB of one mesh with two primitives over four vertices: the points, and a strip
// through them.
std::vector<std::byte> pointsAndStripGlb() {
    test::ByteWriter bin;
    const float xyz[4][3] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    for (const auto& v : xyz) {
        bin.f32le(v[0]).f32le(v[1]).f32le(v[2]);
    }
    const std::string json =
        R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":48}],)"
        R"("bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":48}],)"
        R"("accessors":[{"bufferView":0,"componentType":5126,"count":4,"type":"VEC3"}],)"
        R"("meshes":[{"primitives":[{"attributes":{"POSITION":0},"mode":0},)"
        R"({"attributes":{"POSITION":0},"mode":3}]}],)"
        R"("nodes":[{"mesh":0}],"scenes":[{"nodes":[0]}]})";
    return test::glbOf(json, bin.bytes);
}

TEST_F(PointsRenderTest, AVertexOnlyPlyDrawsItsPointsInTheirColours) {
    const std::vector<std::byte> ply = vertexOnlyPly();
    LoadResult read = parsePly(ply, "cloud.ply");
    ASSERT_TRUE(read.ok) << read.error;
    read.scene.format = ModelFormat::Ply;  // as loadModel marks it
    ASSERT_EQ(read.scene.meshes.size(), 1u);
    ASSERT_EQ(meshKind(read.scene.meshes[0], read.scene.format), MeshKind::Points);
    useScene(std::move(read.scene));
    for (int mode = 0; mode < 4; ++mode) {
        SCOPED_TRACE(kModeNames[mode]);
        setMode(mode);
        draw();
        EXPECT_GE(countAt({-1, -1, 0}, kRed), 4);
        EXPECT_GE(countAt({1, 1, 0}, kBlue), 4);
        EXPECT_GE(countAt({0, 0, 0}, kMagenta), 4);
    }
}

TEST_F(PointsRenderTest, GltfPointsAndAStripDrawInTheForegroundColour) {
    const std::vector<std::byte> glb = pointsAndStripGlb();
    LoadResult read = parseGltf(glb, "tile.glb");
    ASSERT_TRUE(read.ok) << read.error;
    read.scene.format = ModelFormat::Gltf;
    ASSERT_EQ(read.scene.meshes.size(), 2u);
    useScene(std::move(read.scene));
    view.foregroundColor = {1.0f, 1.0f, 0.0f};
    for (int mode = 0; mode < 4; ++mode) {
        SCOPED_TRACE(kModeNames[mode]);
        setMode(mode);
        draw();
        EXPECT_GE(countAt({-1, 1, 0}, kYellow), 4) << "a point";
        EXPECT_GE(countAt({0, -1, 0}, kYellow, 1), 1) << "the strip's first segment";
        EXPECT_GE(countAt({1, 0, 0}, kYellow, 1), 1) << "its second";
        EXPECT_GE(countAt({0, 1, 0}, kYellow, 1), 1) << "its third";
        EXPECT_EQ(countAt({-1, 0, 0}, kSky, 1), 9) << "no segment closes the strip";
    }
}

}  // namespace
}  // namespace facetor
