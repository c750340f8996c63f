// Pixel tests of the render pass, the background picture and the export, drawn through a
// headless EGL context with software rendering.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "render/background.h"
#include "render/framing.h"
#include "render/image_export.h"
#include "render/render.h"
#include "render/smooth_normals.h"
#include "render_support.h"
#include "test_support.h"

namespace facetor {
namespace {

constexpr int kSize = test::kFrameSize;
using test::pixelAt;
using test::readFrame;
using test::Rgb;

class RenderTest : public test::OffscreenTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(contextReady());
        // The state of a new settings file.
        view.showAxes = true;
        view.showBoundingBox = true;
        view.solidMode = true;
        view.pivotAtCenterOfMass = true;
        view.depthCue = 0.3f;
        view.foregroundColor = {1.0f, 1.0f, 1.0f};
        view.backgroundColor = {0.0f, 128.0f / 255.0f, 1.0f};
        view.modelLoaded = true;
        start();
    }

    // startGl on a new renderer, trackball and background picture.
    void start() {
        releaseGl(render);
        render = RenderState{};
        ball = Trackball{};
        picture = BackgroundPicture{};
        startGl();
    }

    void setScene(const std::vector<test::MeshCopy>& meshes,
                  ModelFormat format = ModelFormat::Off) {
        OffscreenTest::setScene(test::sceneOf(meshes, format));
    }
};

bool near(const Rgb& a, const Rgb& b, int tolerance = 1) {
    for (int k = 0; k < 3; ++k) {
        if (std::abs(a[k] - b[k]) > tolerance) {
            return false;
        }
    }
    return true;
}

// True when some pixel within radius of (x, y) has the colour.
bool colourNear(int x, int y, const Rgb& colour, int radius = 2, int tolerance = 1) {
    for (int dy = -radius; dy <= radius; ++dy) {
        for (int dx = -radius; dx <= radius; ++dx) {
            if (near(pixelAt(x + dx, y + dy), colour, tolerance)) {
                return true;
            }
        }
    }
    return false;
}

Rgb toBytes(const std::array<float, 3>& c) {
    return {static_cast<int>(std::lround(c[0] * 255)), static_cast<int>(std::lround(c[1] * 255)),
            static_cast<int>(std::lround(c[2] * 255))};
}

const Rgb kWhite{255, 255, 255};
const Rgb kSky{0, 128, 255};

test::MeshCopy cube(float lo, float hi) {
    test::MeshCopy m;
    m.vertices = {lo, lo, lo, hi, lo, lo, hi, hi, lo, lo, hi, lo,
                  lo, lo, hi, hi, lo, hi, hi, hi, hi, lo, hi, hi};
    m.polygonSizes = {4, 4, 4, 4, 4, 4};
    m.polygons = {0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 5, 4, 2, 3, 7, 6, 0, 3, 7, 4, 1, 2, 6, 5};
    return m;
}

// A flat square in the plane z = 0.
test::MeshCopy square(float half) {
    test::MeshCopy m;
    m.vertices = {-half, -half, 0, half, -half, 0, half, half, 0, -half, half, 0};
    m.polygonSizes = {4};
    m.polygons = {0, 1, 2, 3};
    return m;
}

// A 24-bit bottom-up BMP filled with one colour, one pixel at the bottom-left different.
std::vector<std::byte> solidBmp(int width, int height, Rgb fill, Rgb corner) {
    const int stride = (3 * width + 3) & ~3;
    test::ByteWriter w;
    w.text("BM").u32le(54 + stride * height).u16le(0).u16le(0).u32le(54);
    w.u32le(40).i32le(width).i32le(height).u16le(1).u16le(24).u32le(0).u32le(stride * height);
    w.i32le(2952).i32le(2952).u32le(0).u32le(0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Rgb& c = (x < 2 && y < 2) ? corner : fill;
            w.u8(c[2]).u8(c[1]).u8(c[0]);
        }
        w.zeros(stride - 3 * width);
    }
    return w.bytes;
}

TEST_F(RenderTest, NoModelShowsOnlyTheClearColourEvenWithThePictureOn) {
    test::TempDir dir;
    test::writeFile(dir.file("red.bmp"), solidBmp(64, 64, {255, 0, 0}, {255, 0, 0}));
    ASSERT_TRUE(loadBackgroundImage(dir.file("red.bmp").c_str(), picture));
    setScene({cube(-1, 1)});
    view.backgroundImageOn = true;
    view.modelLoaded = false;
    draw();
    std::vector<uint8_t> frame = readFrame();
    for (size_t i = 0; i < frame.size(); i += 3) {
        ASSERT_TRUE(near({frame[i], frame[i + 1], frame[i + 2]}, kSky)) << "pixel " << i / 3;
    }
}

TEST_F(RenderTest, DefaultViewOfACubeShowsTheWhiteModel) {
    setScene({cube(-1, 1)});
    draw();
    // The front face lies where the fog starts: pure model colour. The box's edges and
    // the axes lie on or inside the cube and are hidden by it.
    EXPECT_EQ(pixelAt(kSize / 2, kSize / 2), kWhite);
    auto corner = project(0.99f, 0.99f, 1);
    EXPECT_EQ(pixelAt(corner[0], corner[1]), kWhite);
    EXPECT_EQ(pixelAt(kSize - 1, kSize - 1), kSky);
    EXPECT_EQ(pixelAt(0, 0), kSky);
}

TEST_F(RenderTest, DefaultViewShowsContrastBoxAndRedGreenBlueAxes) {
    // A cube away from the origin, so the axes start outside it.
    setScene({cube(2, 4)});
    ASSERT_EQ(scale.axisLength, 3);
    draw();
    // Each axis leaves the origin in its own colour and fades towards the background;
    // the decorations are never fogged.
    auto x = project(0.3f, 0, 0);
    auto y = project(0, 0.3f, 0);
    auto z = project(0, 0, 0.6f);
    const Rgb px = pixelAt(x[0], x[1]);
    const Rgb py = pixelAt(y[0], y[1]);
    const Rgb pz = pixelAt(z[0], z[1]);
    EXPECT_GT(px[0], 200) << px[0] << "," << px[1] << "," << px[2];
    EXPECT_LT(px[1], 60);
    EXPECT_GT(py[1], 200) << py[0] << "," << py[1] << "," << py[2];
    EXPECT_LT(py[0], 60);
    EXPECT_GT(pz[2], 240) << pz[0] << "," << pz[1] << "," << pz[2];
    EXPECT_LT(pz[1], 60);
    // Half-way along, each axis is half its colour and half the background.
    auto xMid = project(1.5f, 0, 0);
    auto yMid = project(0, 1.5f, 0);
    EXPECT_TRUE(colourNear(xMid[0], xMid[1], {128, 64, 128}, 1, 10));
    EXPECT_TRUE(colourNear(yMid[0], yMid[1], {0, 192, 128}, 1, 10));
    // The box outlines the front face in the contrast colour, unfogged; the model inside
    // it is fogged a little.
    const Rgb contrast = toBytes(render.contrastColor);
    EXPECT_TRUE(near(contrast, {128, 0, 128}));
    for (auto edge : {project(3, 4, 4), project(4, 3, 4), project(3, 2, 4), project(2, 3, 4)}) {
        EXPECT_TRUE(colourNear(edge[0], edge[1], contrast)) << edge[0] << "," << edge[1];
    }
    auto face = project(3, 3, 4);
    const Rgb inside = pixelAt(face[0], face[1]);
    EXPECT_GT(inside[0], 60);
    EXPECT_LT(inside[0], 250);
}

TEST_F(RenderTest, DepthCueEndsTheFogAtTheWorldCentreForHalfStrength) {
    view.showAxes = false;
    view.showBoundingBox = false;
    setScene({square(1)});  // S = 4, viewDistance 2, a = 2/3, the square at distance 2
    struct Case {
        float depthCue;
        float visible;  // share of the model colour left by the fog
    };
    for (Case c : {Case{0.5f, 0.0f}, Case{0.1f, 0.8f / 1.8f}, Case{0.0f, 1.0f}}) {
        view.depthCue = c.depthCue;
        draw();
        const Rgb expected{static_cast<int>(std::lround(255 * c.visible)),
                           static_cast<int>(std::lround(255 * c.visible + 128 * (1 - c.visible))),
                           255};
        EXPECT_TRUE(near(pixelAt(kSize / 2, kSize / 2), expected, 2))
            << "depth cue " << c.depthCue << ": " << pixelAt(kSize / 2, kSize / 2)[0];
    }
}

TEST_F(RenderTest, HiddenLineModeHidesBackEdges) {
    view.showAxes = false;
    view.showBoundingBox = false;
    view.depthCue = 0.0f;
    setScene({cube(-1, 1)});
    auto back = project(0, 1, -1);  // middle of the back face's top edge
    auto front = project(0, 1, 1);  // middle of the front face's top edge
    auto inside = project(0.5f, 0, 1);
    view.solidMode = false;
    view.wireframeMode = true;
    draw();
    EXPECT_TRUE(colourNear(back[0], back[1], kWhite, 1));
    EXPECT_TRUE(colourNear(front[0], front[1], kWhite, 1));
    view.wireframeMode = false;
    view.hiddenLineMode = true;
    draw();
    EXPECT_FALSE(colourNear(back[0], back[1], kWhite, 1));
    EXPECT_TRUE(colourNear(front[0], front[1], kWhite, 1));
    EXPECT_EQ(pixelAt(inside[0], inside[1]), kSky);
}

TEST_F(RenderTest, TriangleFormatsDrawTheFirstThreeIndicesOnly) {
    view.showAxes = false;
    view.showBoundingBox = false;
    view.depthCue = 0.0f;
    test::MeshCopy m = square(1);
    // A two-index polygon is skipped, not read past.
    m.polygonSizes = {4, 2};
    m.polygons = {0, 1, 2, 3, 0, 1};
    setScene({m}, ModelFormat::ThreeDs);
    draw();
    auto lowerRight = project(0.5f, -0.5f, 0);
    auto upperLeft = project(-0.5f, 0.5f, 0);
    EXPECT_EQ(pixelAt(lowerRight[0], lowerRight[1]), kWhite);
    EXPECT_EQ(pixelAt(upperLeft[0], upperLeft[1]), kSky);
    setScene({m}, ModelFormat::Off);
    draw();
    EXPECT_EQ(pixelAt(upperLeft[0], upperLeft[1]), kWhite);
}

TEST_F(RenderTest, BottomLeftPixelOfThePictureLandsAtTheViewportsBottomLeft) {
    test::TempDir dir;
    // Picture, texture and viewport of one size: texels map one to one onto pixels.
    test::writeFile(dir.file("pic.bmp"), solidBmp(kSize, kSize, {0, 255, 0}, {255, 0, 0}));
    ASSERT_TRUE(loadBackgroundImage(dir.file("pic.bmp").c_str(), picture));
    EXPECT_EQ(picture.textureWidth, kSize);
    view.depthCue = 0.0f;
    setScene({square(1)});
    view.backgroundImageOn = true;
    draw();
    EXPECT_EQ(pixelAt(0, 0), (Rgb{255, 0, 0}));
    EXPECT_EQ(pixelAt(1, 1), (Rgb{255, 0, 0}));
    EXPECT_EQ(pixelAt(2, 0), (Rgb{0, 255, 0}));
    EXPECT_EQ(pixelAt(0, 2), (Rgb{0, 255, 0}));
    EXPECT_EQ(pixelAt(kSize - 1, kSize - 1), (Rgb{0, 255, 0}));
    EXPECT_EQ(pixelAt(kSize - 1, 0), (Rgb{0, 255, 0}));
    // The model draws over the picture.
    EXPECT_EQ(pixelAt(kSize / 2, kSize / 2), kWhite);
}

TEST_F(RenderTest, UnreadablePictureKeepsThePreviousOne) {
    test::TempDir dir;
    test::writeFile(dir.file("pic.bmp"), solidBmp(64, 64, {0, 255, 0}, {0, 255, 0}));
    test::writeFile(dir.file("bad.bmp"), std::string_view("BMxx"));
    ASSERT_TRUE(loadBackgroundImage(dir.file("pic.bmp").c_str(), picture));
    EXPECT_FALSE(loadBackgroundImage(dir.file("bad.bmp").c_str(), picture));
    EXPECT_FALSE(loadBackgroundImage(dir.file("missing.bmp").c_str(), picture));
    view.depthCue = 0.0f;
    setScene({square(1)});
    view.backgroundImageOn = true;
    draw();
    EXPECT_EQ(pixelAt(0, 0), (Rgb{0, 255, 0}));
    // A second picture replaces the first in the same list.
    const unsigned list = picture.backgroundList;
    test::writeFile(dir.file("blue.bmp"), solidBmp(30, 30, {0, 0, 255}, {0, 0, 255}));
    ASSERT_TRUE(loadBackgroundImage(dir.file("blue.bmp").c_str(), picture));
    EXPECT_EQ(picture.backgroundList, list);
    draw();
    EXPECT_EQ(pixelAt(0, 0), (Rgb{0, 0, 255}));
}

TEST_F(RenderTest, PictureOnWithoutAnyLoadDrawsNothingExtra) {
    view.depthCue = 0.0f;
    setScene({square(1)});
    view.backgroundImageOn = true;
    draw();
    EXPECT_EQ(pixelAt(0, 0), kSky);
    EXPECT_EQ(pixelAt(kSize / 2, kSize / 2), kWhite);
}

TEST_F(RenderTest, PictureOnWithoutAnyLoadStillLeavesFillMode) {
    // With no geometry mode set, the model takes the polygon mode the pass finds. The
    // picture's drawing sets fill mode whether or not a picture was ever loaded, so the
    // line mode left by the previous pass does not carry over.
    view.solidMode = false;
    view.depthCue = 0.0f;
    view.showAxes = false;
    view.showBoundingBox = false;
    setScene({square(1)});
    view.backgroundImageOn = true;
    draw();
    draw();
    EXPECT_EQ(pixelAt(kSize / 2, kSize / 2), kWhite);
    EXPECT_EQ(pixelAt(0, 0), kSky);
    view.backgroundImageOn = false;
    draw();
    EXPECT_EQ(pixelAt(kSize / 2, kSize / 2), kSky);  // outlines only
}

TEST_F(RenderTest, ExportedAreaIsABottomUpBmpWithPaddedRows) {
    test::TempDir dir;
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 1, 1);
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    const std::string path = dir.file("out.bmp");
    ASSERT_EQ(exportImage(path.c_str(), DrawingRect{0, 0, 101, 50}), 0);
    const std::string file = test::readFile(path);
    ASSERT_EQ(file.size(), 15254u);
    auto u32 = [&](size_t at) {
        return static_cast<uint32_t>(static_cast<uint8_t>(file[at])) |
               static_cast<uint32_t>(static_cast<uint8_t>(file[at + 1])) << 8 |
               static_cast<uint32_t>(static_cast<uint8_t>(file[at + 2])) << 16 |
               static_cast<uint32_t>(static_cast<uint8_t>(file[at + 3])) << 24;
    };
    EXPECT_EQ(file.substr(0, 2), "BM");
    EXPECT_EQ(u32(2), 15254u);
    EXPECT_EQ(u32(10), 54u);
    EXPECT_EQ(u32(18), 101u);
    EXPECT_EQ(u32(22), 50u);
    EXPECT_EQ(u32(34), 15200u);
    EXPECT_EQ(u32(38), 2952u);
    EXPECT_EQ(u32(42), 2952u);
    auto byteAt = [&](size_t at) { return static_cast<uint8_t>(file[at]); };
    // First row of the file is the bottom row: its first pixel is the blue one.
    EXPECT_EQ(byteAt(54), 255);
    EXPECT_EQ(byteAt(55), 0);
    EXPECT_EQ(byteAt(56), 0);
    // Red is stored blue, green, red.
    EXPECT_EQ(byteAt(54 + 3), 0);
    EXPECT_EQ(byteAt(54 + 5), 255);
    EXPECT_EQ(byteAt(54 + 303), 0);  // the pad byte
    EXPECT_EQ(byteAt(54 + 49 * 304 + 2), 255);
    EXPECT_EQ(exportImage(path.c_str(), DrawingRect{0, 0, 101, 0}), -1);
    EXPECT_EQ(exportImage(dir.file("no/such/dir.bmp").c_str(), DrawingRect{0, 0, 4, 4}), -1);
}

TEST_F(RenderTest, RepeatedFrameKeepsTheOrientation) {
    setScene({cube(-1, 1)});
    ball.rotationAngle = 30.0f;
    ball.rotationAxis = {0.0f, 1.0f, 0.0f};
    draw();
    const auto turned = ball.accumulatedRotation;
    std::vector<uint8_t> first = readFrame();
    renderScene(render,
                {scene, extent, scale, view, area, ball, picture, {.kind = FrameKind::Repeat}});
    EXPECT_EQ(ball.accumulatedRotation, turned);
    EXPECT_EQ(ball.rotationAngle, 30.0f);
    EXPECT_EQ(readFrame(), first);
    draw();
    EXPECT_NE(ball.accumulatedRotation, turned);
}

TEST_F(RenderTest, RotationStepsGoInFrontOfEarlierOnes) {
    setScene({cube(-1, 1)});
    ball.rotationAngle = 90.0f;
    ball.rotationAxis = {0.0f, 0.0f, 2.0f};  // not normalised
    draw();
    ball.rotationAxis = {1.0f, 0.0f, 0.0f};
    draw();
    // Rx(90) * Rz(90), column by column.
    const std::array<float, 16> expected{0, 0, 1, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(ball.accumulatedRotation[i], expected[i], 1e-6) << i;
    }
    // Both pivots apply the step twice; neither leaves the model unturned.
    view.pivotAtOrigin = true;
    ball.rotationAngle = 45.0f;
    ball.rotationAxis = {0.0f, 1.0f, 0.0f};
    resetRotation(ball);
    draw();
    EXPECT_NEAR(ball.accumulatedRotation[0], 0.0f, 1e-6);  // cos 90
    view.pivotAtOrigin = false;
    view.pivotAtCenterOfMass = false;
    resetRotation(ball);
    draw();
    EXPECT_EQ(ball.accumulatedRotation[0], 1.0f);
}

TEST_F(RenderTest, DisplayListsDrawExactlyWhatImmediateModeDraws) {
    test::MeshCopy tri;  // mixed sizes, and a concave-free fan
    tri.vertices = {0, 0, 0, 3, 0, 1, 3, 2, 0, 1, 3, -1, -1, 2, 0, 2, -2, 1};
    tri.polygonSizes = {5, 3, 0, 3};
    tri.polygons = {0, 1, 2, 3, 4, 0, 5, 1, 2, 4, 5};
    struct Case {
        const char* name;
        std::vector<test::MeshCopy> meshes;
        ModelFormat format;
        int mode;  // 0 solid, 1 hidden-line, 2 wireframe
        float depthCue;
        float angle;
    };
    test::MeshCopy triangulated = cube(-1, 1);  // each quad as two three-index polygons
    triangulated.polygonSizes.assign(12, 3);
    triangulated.polygons.clear();
    const test::MeshCopy quads = cube(-1, 1);
    for (int q = 0; q < 6; ++q) {
        const int32_t* p = quads.polygons.data() + 4 * q;
        triangulated.polygons.insert(triangulated.polygons.end(),
                                     {p[0], p[1], p[2], p[0], p[2], p[3]});
    }
    // Runs of triangles broken by a two-index polygon, an empty one, a triangle whose
    // indices do not follow the run's and a quad (its first three indices in a triangle
    // format).
    test::MeshCopy broken = triangulated;
    broken.polygonSizes = {3, 3, 3, 2, 3, 0, 3, 3, 4, 3, 3, 3, 3};
    broken.polygons = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 0, 1, 5, 1, 5, 4, 2,
                       3, 7, 2, 7, 6, 3, 3, 7, 4, 1, 2, 6, 1, 6, 5, 3, 2, 6};
    const std::vector<Case> cases = {
        {"wireframe triangle polygons", {triangulated}, ModelFormat::Off, 2, 0.0f, 25.0f},
        {"solid triangle polygons", {triangulated}, ModelFormat::Obj, 0, 0.3f, 15.0f},
        {"solid broken runs", {broken}, ModelFormat::Off, 0, 0.0f, 30.0f},
        {"hidden-line broken runs", {broken}, ModelFormat::Off, 1, 0.3f, 60.0f},
        {"wireframe broken runs", {broken}, ModelFormat::Dxf, 2, 0.0f, 80.0f},
        {"solid broken runs, triangles", {broken}, ModelFormat::ThreeDs, 0, 0.5f, 30.0f},
        {"hidden-line broken runs, triangles", {broken}, ModelFormat::Md2, 1, 0.0f, 45.0f},
        {"wireframe broken runs, triangles", {broken}, ModelFormat::Mdl, 2, 0.3f, 100.0f},
        {"hidden-line triangles", {tri, triangulated}, ModelFormat::Md2, 1, 0.3f, 20.0f},
        {"hidden-line triangle polygons", {triangulated}, ModelFormat::Vtk, 1, 0.3f, 40.0f},
        {"solid cube", {cube(-1, 1)}, ModelFormat::Off, 0, 0.3f, 20.0f},
        {"hidden-line cube", {cube(-1, 1)}, ModelFormat::Off, 1, 0.5f, 35.0f},
        {"wireframe two meshes", {cube(-1, 1), cube(1, 2)}, ModelFormat::Off, 2, 0.0f, 50.0f},
        {"hidden-line polygons", {tri}, ModelFormat::Off, 1, 0.99f, 10.0f},
        {"triangles", {tri, cube(0, 1)}, ModelFormat::Md2, 0, 0.1f, 70.0f},
        {"wireframe triangles", {tri}, ModelFormat::Mdl, 2, 0.0f, 5.0f},
    };
    view.showCenterOfMass = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view.solidMode = c.mode == 0;
        view.hiddenLineMode = c.mode == 1;
        view.wireframeMode = c.mode == 2;
        view.depthCue = c.depthCue;
        setScene(c.meshes, c.format);
        // Immediate mode, vertex arrays, display lists.
        std::vector<uint8_t> frames[3];
        for (int path = 0; path < 3; ++path) {
            options.immediateMode = path == 0;
            options.useDisplayLists = path == 2;
            resetRotation(ball);
            ball.rotationAngle = c.angle;
            ball.rotationAxis = {0.3f, 1.0f, 0.2f};
            draw();
            frames[path] = readFrame();
        }
        EXPECT_TRUE(frames[0] == frames[1]) << "vertex arrays";
        EXPECT_TRUE(frames[0] == frames[2]) << "display lists";
    }
    options.immediateMode = false;
    // The lists follow a replaced scene.
    options.useDisplayLists = true;
    ball.rotationAngle = 0.0f;
    setScene({cube(-1, 1)});
    draw();
    std::fill(scene.allVertices.begin(), scene.allVertices.end(), 0.0f);  // new contents
    std::vector<test::MeshCopy> moved = {cube(5, 9)};
    setScene(std::move(moved));
    draw();
    std::vector<uint8_t> cached = readFrame();
    options.useDisplayLists = false;
    options.immediateMode = true;
    draw();
    EXPECT_TRUE(cached == readFrame());
}

// A wavy sheet of side x side quads, each as two triangles, with a colour per vertex:
// plain triangles the frame can cut, many too small to hold a pixel centre.
test::MeshCopy wavySheet(int side) {
    test::MeshCopy m;
    const int n = side + 1;
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const float u = -1.5f + 3.0f * static_cast<float>(x) / static_cast<float>(side);
            const float v = -1.5f + 3.0f * static_cast<float>(y) / static_cast<float>(side);
            m.vertices.insert(m.vertices.end(),
                              {u, v, 0.3f * std::sin(4.0f * u) * std::cos(3.0f * v)});
            m.vertexColors.insert(m.vertexColors.end(), {static_cast<uint8_t>(x * 255 / side),
                                                         static_cast<uint8_t>(y * 255 / side), 90});
        }
    }
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const int32_t a = y * n + x;
            m.polygons.insert(m.polygons.end(), {a, a + 1, a + n + 1, a, a + n + 1, a + n});
            m.polygonSizes.insert(m.polygonSizes.end(), {3, 3});
        }
    }
    return m;
}

// A frame drawn offscreen in pieces, each piece a window of the frame's units, shows
// exactly the pixels of the frame drawn in one piece: in every mode, with the sheet cut
// across pieces (and, filled, cut down to the triangles that cover a pixel centre), a
// quad mesh and listed meshes drawn whole in the piece they start in, and the
// decorations, picture and marker once.
TEST_F(RenderTest, AFrameDrawnInPiecesEqualsTheFrameDrawnWhole) {
    ASSERT_TRUE(render.pieceFrames);
    struct Case {
        const char* name;
        int mode;  // 0 solid, 1 hidden-line, 2 wireframe, 3 shaded
        bool colors;
        bool lists;
        size_t pieceUnits;
        bool smooth = false;     // shaded from the scene's corner normals
        bool immediate = false;  // without lists, the reference way
    };
    const std::vector<Case> cases = {
        {"solid", 0, false, true, 5000},
        {"solid in model colours", 0, true, false, 7919},
        {"hidden-line", 1, false, true, 6000},
        {"hidden-line, pieces of seven polygons", 1, false, false, 7},
        {"wireframe", 2, false, false, 10000},
        {"shaded", 3, false, true, 4096},
        {"shaded in model colours", 3, true, false, 33333},
        {"shaded smooth", 3, false, true, 4096, true},
        {"shaded smooth from arrays", 3, false, false, 3001, true},
        {"shaded smooth, immediate, cut across pieces", 3, false, false, 3001, true, true},
    };
    test::MeshCopy tri;  // triangles over a fan of five, not plain: drawn whole
    tri.vertices = {0, 0, 0, 3, 0, 1, 3, 2, 0, 1, 3, -1, -1, 2, 0, 2, -2, 1};
    tri.polygonSizes = {5, 3, 0, 3};
    tri.polygons = {0, 1, 2, 3, 4, 0, 5, 1, 2, 4, 5};
    setScene({cube(-2, -1), wavySheet(200), tri, cube(1, 2)});
    prepareCornerNormals(scene, 40.0f);
    ASSERT_GE(framePasses(scene, view).unitsPerPass, render.policy.minLeaveOutTriangles);
    view.showCenterOfMass = true;
    const std::array<std::array<float, 3>, 2> marks{{{-1, -1, 0}, {1, 1, 0.2f}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view.solidMode = c.mode == 0;
        view.hiddenLineMode = c.mode == 1;
        view.wireframeMode = c.mode == 2;
        view.shadedMode = c.mode == 3;
        view.smoothShading = c.smooth;
        view.modelColors = c.colors;
        options =
            FrameOptions{.useDisplayLists = c.lists, .immediateMode = c.immediate, .marks = marks};
        resetRotation(ball);
        ball.rotationAngle = 35.0f;
        ball.rotationAxis = {0.3f, 1.0f, 0.2f};
        draw();
        // The same view again, drawn whole, then in pieces.
        ball.rotationAngle = 0.0f;
        draw();
        const std::vector<uint8_t> whole = readFrame();
        ASSERT_TRUE(bindPieceTarget(render, area));
        const size_t units = framePasses(scene, view).units();
        size_t next = 0;
        int pieces = 0;
        for (bool complete = false; !complete; ++pieces) {
            ASSERT_LT(pieces, 100000);
            options.piece = {next, next + c.pieceUnits};
            const FrameDrawn drawn =
                renderScene(render, {scene, extent, scale, view, area, ball, picture, options});
            EXPECT_EQ(drawn.units, units);
            ASSERT_GT(drawn.reach, next);
            next = drawn.reach;
            complete = drawn.complete();
        }
        EXPECT_GE(pieces, c.lists ? 2 : 3);
        unbindPieceTarget();
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ASSERT_TRUE(showPieceTarget(render, false));
        EXPECT_TRUE(whole == readFrame()) << "the picture of the pieces";
        completePieceTarget(render);
        glClear(GL_COLOR_BUFFER_BIT);
        ASSERT_TRUE(showPieceTarget(render, true));
        EXPECT_TRUE(whole == readFrame()) << "the completed picture";
        applyBackgroundColor(render, view);
    }
}

// Meshes past the list budget are drawn from their arrays: no list holds a copy of them,
// and the picture is the one immediate mode draws.
TEST_F(RenderTest, MeshesPastTheListBudgetDrawFromTheirArrays) {
    test::MeshCopy many = cube(-1, 1);
    const std::vector<int32_t> quads = many.polygons;
    const std::vector<int16_t> sizes = many.polygonSizes;
    while (many.polygons.size() <= kListVertexBudget) {
        many.polygons.insert(many.polygons.end(), quads.begin(), quads.end());
        many.polygonSizes.insert(many.polygonSizes.end(), sizes.begin(), sizes.end());
    }
    setScene({cube(2, 3), many});
    options.useDisplayLists = true;
    draw();
    const std::vector<unsigned>& lists = render.cache.lists[kPlainGeometry];
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_NE(lists[0], 0u);
    EXPECT_EQ(lists[1], 0u);
    const std::vector<uint8_t> listed = readFrame();
    options.useDisplayLists = false;
    options.immediateMode = true;
    draw();
    EXPECT_TRUE(listed == readFrame());
    options.immediateMode = false;
}

// facetor-snap as a whole program, with no X server.
// Picked points are drawn over the model: a line between the cube's back corners shows
// across its front face, in the contrast colour, and leaves the depths as the model drew
// them.
TEST_F(RenderTest, MeasureMarksAreDrawnOverTheModel) {
    setScene({cube(-1, 1)});
    const Rgb contrast{128, 0, 128};  // of the sky-blue background
    draw();
    ASSERT_EQ(pixelAt(kSize / 2, kSize / 2), kWhite);
    const DepthPatch before = readDepthPatch(kSize / 2, kSize / 2, area);

    const std::array<std::array<float, 3>, 2> line{{{-1, -1, -1}, {1, 1, -1}}};
    options.marks = line;
    draw();
    const auto mid = project(0, 0, -1);
    EXPECT_TRUE(near(pixelAt(mid[0], mid[1]), contrast, 2)) << "line over the front face";
    const auto end = project(1, 1, -1);
    EXPECT_TRUE(near(pixelAt(end[0], end[1]), contrast, 2)) << "dot at the far end";
    // Off the line the front face shows as before.
    const auto off = project(0.5f, -0.5f, 1);
    EXPECT_EQ(pixelAt(off[0], off[1]), kWhite);
    EXPECT_EQ(readDepthPatch(kSize / 2, kSize / 2, area).depths, before.depths);

    options.marks = std::span<const std::array<float, 3>>(line.data(), 1);
    draw();
    EXPECT_EQ(pixelAt(mid[0], mid[1]), kWhite) << "one point: a dot, no line";
    const auto start = project(-1, -1, -1);
    EXPECT_TRUE(near(pixelAt(start[0], start[1]), contrast, 2));
}

// A pick of the frame drawn: near the front corner it is that vertex; at a back corner,
// hidden by the front face, no vertex shows near the pointer and the point on the face
// is picked; beside the cube nothing is. The pointer's y grows downwards.
TEST_F(RenderTest, PickReadsTheDepthsOfTheFrameDrawn) {
    setScene({cube(-1, 1)});
    view.showAxes = false;
    view.showBoundingBox = false;
    ball.accumulatedRotation = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    draw();
    auto pickAt = [&](std::array<int, 2> window) {
        return pickPoint(render.lastView, readDepthPatch(window[0], kSize - 1 - window[1], area),
                         scene);
    };
    const auto front = project(1, 1, 1);
    std::optional<PickedPoint> picked = pickAt({front[0] - 4, front[1] - 3});
    ASSERT_TRUE(picked.has_value());
    EXPECT_EQ(picked->vertex, 6);  // (1, 1, 1)
    EXPECT_EQ(picked->position, (std::array<float, 3>{1, 1, 1}));

    picked = pickAt(project(1, 1, -1));
    ASSERT_TRUE(picked.has_value());
    EXPECT_EQ(picked->vertex, -1);
    EXPECT_NEAR(picked->position[2], 1.0f, 0.02f);
    EXPECT_NEAR(picked->position[0], 0.5f, 0.05f);  // the back corner seen from 4 away

    EXPECT_FALSE(pickAt({2, 2}).has_value());
    // Near the edge of the area the patch is read in part; the rest counts as background.
    const DepthPatch edge = readDepthPatch(0, 0, area);
    EXPECT_EQ(edge.depths.size(), size_t{kDepthPatchSide} * kDepthPatchSide);
    EXPECT_EQ(edge.depths.front(), 1.0f);
}

// A pivot moves the point the view centres on and turns about: the picked corner comes
// to the middle of the area at the distance the world centre had, and stays there while
// the model turns; framed views keep the model between their clip planes.
TEST_F(RenderTest, APivotIsTheCentreOfTheViewAndOfTurning) {
    setScene({cube(-1, 1)});
    view.showAxes = false;
    view.showBoundingBox = false;
    ball.pivotSet = true;
    ball.pivot = {1, 1, 1};
    for (bool framed : {false, true}) {
        SCOPED_TRACE(framed ? "framed" : "as loaded");
        if (framed) {
            frameModel(extent, area, scale);
        }
        for (float angle : {0.0f, 40.0f}) {
            ball.rotationAngle = angle;
            ball.rotationAxis = {0.3f, 1.0f, 0.0f};
            draw();
            // Where the frame drew the pivot, and at what eye distance (clip w).
            const float* m = render.lastView.matrix;
            const float w = m[3] + m[7] + m[11] + m[15];
            const float nx = (m[0] + m[4] + m[8] + m[12]) / w;
            const float ny = (m[1] + m[5] + m[9] + m[13]) / w;
            EXPECT_NEAR(nx, 0.0f, 1e-5) << angle;
            EXPECT_NEAR(ny, 0.0f, 1e-5) << angle;
            EXPECT_NEAR(w, framed ? scale.frameDistance : scale.viewDistance, 1e-4) << angle;
        }
        // The corner is picked from just inside it.
        ball.rotationAngle = 0.0f;
        draw();
        const std::optional<PickedPoint> picked =
            pickPoint(render.lastView, readDepthPatch(kSize / 2 - 3, kSize / 2 + 3, area), scene);
        ASSERT_TRUE(picked.has_value());
        EXPECT_EQ(picked->vertex, 6);
        // The whole cube lies between the clip planes, its far corner too.
        const float* m = render.lastView.matrix;
        const float w = -m[3] - m[7] - m[11] + m[15];
        const float z = (-m[2] - m[6] - m[10] + m[14]) / w;
        EXPECT_GT(w, 0.0f);
        EXPECT_GT(z, -1.0f);
        EXPECT_LT(z, 1.0f);
    }
}

TEST(Snap, WritesOneFrameOfAModelAndRefusesBadInput) {
    test::TempDir dir;
    const std::string snap = std::string(FACETOR_BINARY_DIR) + "/tools/facetor-snap";
    test::writeFile(dir.file("cube.off"),
                    std::string_view("OFF\n8 6 0\n-1 -1 -1\n1 -1 -1\n1 1 -1\n-1 1 -1\n"
                                     "-1 -1 1\n1 -1 1\n1 1 1\n-1 1 1\n4 0 1 2 3\n4 4 5 6 7\n"
                                     "4 0 1 5 4\n4 2 3 7 6\n4 0 3 7 4\n4 1 2 6 5\n"));
    test::writeFile(dir.file("bad.off"), std::string_view("OFF\n3 1 0\n0 0 0\n"));
    test::writeFile(dir.file("wrong.ini"), std::string_view("1.1_BETA notus\n0\n"));
    // Wireframe in black on white, no decorations, no fog.
    test::writeFile(dir.file("wire.ini"),
                    std::string_view("1.1_BETA facetor\n0\n0\n0\n0\n0.000000\n0\n1\n0\n0\n"
                                     "1\n0\n1\n0 0 0\n1 1 1\n10 10 300 300 1\n"));
    const std::string run = "env -u DISPLAY " + snap + " ";
    std::string out;
    ASSERT_EQ(
        test::runCommand(run + "--size 30x20 " + dir.file("cube.off") + " " + dir.file("a.bmp")),
        0);
    std::string file = test::readFile(dir.file("a.bmp"));
    ASSERT_EQ(file.size(), 54u + 92u * 20u);
    auto pixel = [&](int x, int y) {
        const size_t at = 54 + 92 * y + 3 * x;
        return Rgb{static_cast<uint8_t>(file[at + 2]), static_cast<uint8_t>(file[at + 1]),
                   static_cast<uint8_t>(file[at])};
    };
    EXPECT_EQ(pixel(15, 10), kWhite);
    EXPECT_EQ(pixel(0, 0), kSky);
    ASSERT_EQ(test::runCommand(run + "--settings " + dir.file("wire.ini") + " --size 30x20 " +
                               dir.file("cube.off") + " " + dir.file("b.bmp")),
              0);
    file = test::readFile(dir.file("b.bmp"));
    ASSERT_EQ(file.size(), 54u + 92u * 20u);
    EXPECT_EQ(pixel(0, 0), kWhite);    // the file's background colour
    EXPECT_EQ(pixel(15, 10), kWhite);  // seen through the wireframe
    EXPECT_EQ(test::runCommand(run + dir.file("bad.off") + " " + dir.file("c.bmp") + " 2>&1", &out),
              4);  // refused
    EXPECT_FALSE(out.empty());
    EXPECT_FALSE(test::fileExists(dir.file("c.bmp")));
    EXPECT_EQ(test::runCommand(run + "--settings " + dir.file("wrong.ini") + " " +
                                   dir.file("cube.off") + " " + dir.file("c.bmp") + " 2>&1",
                               &out),
              4);
    EXPECT_NE(out.find("facetor initialization file is corrupt!"), std::string::npos);
    EXPECT_EQ(
        test::runCommand(run + "--size 0x5 " + dir.file("cube.off") + " " + dir.file("c.bmp")), 2);
    EXPECT_EQ(test::runCommand(run + dir.file("cube.off")), 2);
}

}  // namespace
}  // namespace facetor
