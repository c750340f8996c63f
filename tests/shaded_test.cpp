// Pixel tests of the shaded mode, model colours and Frame Model, drawn through a
// headless EGL context with software rendering.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "formats/registry.h"
#include "render/framing.h"
#include "render/render.h"
#include "render_support.h"
#include "test_support.h"

namespace facetor {
namespace {

constexpr int kSize = test::kFrameSize;
using test::pixelAt;
using test::readFrame;
using test::Rgb;

// A UV sphere of radius r around (cx, cy, cz), quads and the two triangle fans, wound
// so every normal points outwards.
test::MeshCopy sphere(float r, float cx, float cy, float cz, int stacks = 48, int slices = 64) {
    test::MeshCopy m;
    for (int i = 0; i <= stacks; ++i) {
        const double phi = M_PI * i / stacks;
        for (int j = 0; j < slices; ++j) {
            const double theta = 2 * M_PI * j / slices;
            m.vertices.push_back(static_cast<float>(cx + r * std::sin(phi) * std::cos(theta)));
            m.vertices.push_back(static_cast<float>(cy + r * std::cos(phi)));
            m.vertices.push_back(static_cast<float>(cz + r * std::sin(phi) * std::sin(theta)));
        }
    }
    for (int i = 0; i < stacks; ++i) {
        for (int j = 0; j < slices; ++j) {
            const int32_t a = i * slices + j;
            const int32_t b = i * slices + (j + 1) % slices;
            const int32_t c = (i + 1) * slices + (j + 1) % slices;
            const int32_t d = (i + 1) * slices + j;
            m.polygonSizes.push_back(4);
            m.polygons.insert(m.polygons.end(), {a, b, c, d});
        }
    }
    return m;
}

// A square in z = 0, wound counter-clockwise seen from +z (its normal faces the eye)
// or clockwise (its normal faces away).
test::MeshCopy square(float half, bool facingEye) {
    test::MeshCopy m;
    m.vertices = {-half, -half, 0, half, -half, 0, half, half, 0, -half, half, 0};
    m.polygonSizes = {4};
    m.polygons = facingEye ? std::vector<int32_t>{0, 1, 2, 3} : std::vector<int32_t>{0, 3, 2, 1};
    return m;
}

// drawEveryWay's vertex-array path sends the shaded mode's polygons one by one.
class ShadedTest : public test::OffscreenTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(contextReady());
        useShadedView();
        startGl();
    }

    using OffscreenTest::setScene;
    void setScene(const std::vector<test::MeshCopy>& meshes,
                  ModelFormat format = ModelFormat::Off) {
        setScene(test::sceneOf(meshes, format));
    }
};

TEST_F(ShadedTest, SphereShowsASmoothGradientBrightestNearTheCentre) {
    setScene({sphere(1.0f, 0.0f, 0.0f, 0.0f, 96, 128)});
    frameModel(extent, area, scale);  // a radius of about 37 pixels
    drawEveryWay();
    const int c = kSize / 2;
    const Rgb centre = pixelAt(c, c);
    EXPECT_GE(centre[0], 250);  // facing the headlight: ambient and full diffuse
    EXPECT_EQ(centre[0], centre[1]);
    EXPECT_EQ(centre[1], centre[2]);  // white material, white light
    // Along a radius the grey falls off steadily towards the rim, through many levels.
    std::set<int> levels;
    int previous = 256;
    int drops = 0;
    for (int x = c; x < kSize; ++x) {
        const int grey = pixelAt(x, c)[0];
        if (grey == 0) {
            break;  // the background past the rim
        }
        levels.insert(grey);
        EXPECT_LE(grey, previous + 1) << "x " << x;
        drops += grey < previous;
        previous = grey;
    }
    EXPECT_GE(levels.size(), 16u);
    EXPECT_GE(drops, 16);
    EXPECT_LT(previous, 160);  // near the rim the light grazes
    EXPECT_GT(previous, 40);   // but the ambient part remains
    // Up, down and left fall off alike (pixel c - 1 - k mirrors pixel c + k).
    EXPECT_NEAR(pixelAt(c, c + 25)[0], pixelAt(c + 25, c)[0], 12);
    EXPECT_NEAR(pixelAt(c - 26, c)[0], pixelAt(c + 25, c)[0], 12);
    EXPECT_NEAR(pixelAt(c, c - 26)[0], pixelAt(c + 25, c)[0], 12);
}

TEST_F(ShadedTest, PlaneIsLitFromBothSides) {
    for (bool facingEye : {true, false}) {
        SCOPED_TRACE(facingEye ? "normal towards the eye" : "normal away from the eye");
        setScene({square(1.0f, facingEye)});
        drawEveryWay();
        const Rgb lit = pixelAt(kSize / 2, kSize / 2);
        EXPECT_GE(lit[0], 250);
        EXPECT_EQ(lit[0], lit[2]);
    }
    // Tilted 60 degrees about y, both windings show the same grey, cos 60 of the light.
    ball.rotationAngle = 60.0f;
    ball.rotationAxis = {0.0f, 1.0f, 0.0f};
    int grey[2];
    for (bool facingEye : {true, false}) {
        setScene({square(1.0f, facingEye)});
        resetRotation(ball);
        draw();
        grey[facingEye] = pixelAt(kSize / 2, kSize / 2)[0];
    }
    EXPECT_EQ(grey[0], grey[1]);
    EXPECT_NEAR(grey[0], 255 * (0.2 + 0.8 * 0.5), 3);
}

TEST_F(ShadedTest, ShadedModeUsesTheForegroundColourAndDepthCue) {
    setScene({square(1.0f, true)});
    view.foregroundColor = {1.0f, 0.5f, 0.0f};
    draw();
    const Rgb orange = pixelAt(kSize / 2, kSize / 2);
    EXPECT_NEAR(orange[0], 255, 2);
    EXPECT_NEAR(orange[1], 128, 2);
    EXPECT_EQ(orange[2], 0);
    // Depth cueing pulls the picture towards the background colour as in solid mode.
    view.depthCue = 0.99f;
    view.backgroundColor = {0.0f, 0.0f, 1.0f};
    draw();
    const Rgb fogged = pixelAt(kSize / 2, kSize / 2);
    view.shadedMode = false;
    view.solidMode = true;
    draw();
    EXPECT_EQ(fogged, pixelAt(kSize / 2, kSize / 2));
    EXPECT_GT(fogged[2], 0);
}

TEST_F(ShadedTest, ModelColoursReachThePixelsInSolidAndShadedModes) {
    // A PLY cube, each corner its own colour; seen face-on, the front face's corners
    // carry the colours of its four vertices.
    const std::string_view ply = R"(ply
format ascii 1.0
element vertex 8
property float x
property float y
property float z
property uchar red
property uchar green
property uchar blue
element face 6
property list uchar int vertex_indices
end_header
-1 -1 -1 0 0 0
1 -1 -1 255 0 0
1 1 -1 255 255 0
-1 1 -1 0 255 0
-1 -1 1 255 0 0
1 -1 1 0 255 0
1 1 1 0 0 255
-1 1 1 255 255 255
4 0 3 2 1
4 4 5 6 7
4 0 1 5 4
4 2 3 7 6
4 1 2 6 5
4 0 4 7 3
)";
    ModelLoad load =
        loadModelBytes({reinterpret_cast<const std::byte*>(ply.data()), ply.size()}, "cube.ply");
    ASSERT_TRUE(load.ok) << load.error;
    ASSERT_EQ(load.model.scene.meshes.size(), 1u);
    ASSERT_EQ(load.model.scene.meshes[0].vertexColors.count, 8u);
    setScene(load.model.scene);
    // Front face z = 1, at 3 - 1 = 2 units from the eye; its corners near these pixels.
    const double f = 1.0 / std::tan(kFieldOfView * M_PI / 360.0);
    const int near = static_cast<int>(kSize / 2 * (1 - f / 2)) + 4;
    const int far = kSize - 1 - near;
    struct Corner {
        int x;
        int y;
        Rgb colour;
    };
    const Corner corners[] = {
        {near, near, {255, 0, 0}},  // vertex 4 (-1, -1, 1)
        {far, near, {0, 255, 0}},   // vertex 5
        {far, far, {0, 0, 255}},    // vertex 6
        {near, far, {255, 255, 255}},
    };
    for (bool shaded : {false, true}) {
        SCOPED_TRACE(shaded ? "shaded" : "solid");
        view.shadedMode = shaded;
        view.solidMode = !shaded;
        drawEveryWay();
        for (const Corner& c : corners) {
            const Rgb got = pixelAt(c.x, c.y);
            for (int k = 0; k < 3; ++k) {
                // Interpolated a few pixels in from the corner.
                EXPECT_NEAR(got[k], c.colour[k], 40) << c.x << " " << c.y << " channel " << k;
            }
        }
    }
    // "Model Colours" off: the foreground colour again, exactly the plain solid picture.
    view.modelColors = false;
    view.shadedMode = false;
    view.solidMode = true;
    const std::vector<uint8_t> plain = drawEveryWay();
    scene.meshes[0].vertexColors.count = 0;
    scene.generation = newSceneGeneration();  // the same arrays, other geometry
    view.modelColors = true;
    EXPECT_TRUE(drawEveryWay() == plain);
    EXPECT_EQ(pixelAt(kSize / 2, kSize / 2), (Rgb{255, 255, 255}));
}

TEST_F(ShadedTest, MeshWithoutColoursAfterOneWithThemKeepsTheForegroundColour) {
    test::MeshCopy left = square(0.5f, true);
    for (size_t k = 0; k < left.vertices.size(); k += 3) {
        left.vertices[k] -= 1.0f;
    }
    left.vertexColors.assign(12, 0);
    left.vertexColors[0] = 255;  // red, then black
    test::MeshCopy right = square(0.5f, true);
    for (size_t k = 0; k < right.vertices.size(); k += 3) {
        right.vertices[k] += 1.0f;
    }
    setScene({left, right});
    view.foregroundColor = {0.0f, 1.0f, 0.0f};
    for (bool shaded : {false, true}) {
        SCOPED_TRACE(shaded ? "shaded" : "solid");
        view.shadedMode = shaded;
        view.solidMode = !shaded;
        drawEveryWay();
        // The right square's middle, at x = 1 on the plane 1.5 units away.
        const double f = 1.0 / std::tan(kFieldOfView * M_PI / 360.0);
        const int x = static_cast<int>(kSize / 2 * (1 + f / 1.5));
        const Rgb got = pixelAt(x, kSize / 2);
        EXPECT_EQ(got[0], 0);
        EXPECT_GE(got[1], 250);
        EXPECT_EQ(got[2], 0);
    }
}

// Past the list budget, coloured meshes are drawn from their arrays (same pixels, no
// copy). Lit ones still get a list from a GPU driver, whose replay costs nothing, but
// not on a software rasteriser, which would hold all of a list's triangles at once:
// there they go out from arrays in batches, paced by fences or, without them, by
// waiting for each batch, and the pictures stay the same.
TEST_F(ShadedTest, BigMeshesKeepTheirPicturesPastTheListBudget) {
    test::MeshCopy big = sphere(1.0f, 0.0f, 0.0f, 0.0f, 96, 128);
    const std::vector<int32_t> once = big.polygons;
    const std::vector<int16_t> sizes = big.polygonSizes;
    while (big.polygons.size() <= kListVertexBudget) {
        big.polygons.insert(big.polygons.end(), once.begin(), once.end());
        big.polygonSizes.insert(big.polygonSizes.end(), sizes.begin(), sizes.end());
    }
    for (size_t v = 0; v < big.vertices.size() / 3; ++v) {
        const float* p = big.vertices.data() + 3 * v;
        big.vertexColors.push_back(static_cast<uint8_t>(127.5f + 127.5f * p[0]));
        big.vertexColors.push_back(static_cast<uint8_t>(127.5f + 127.5f * p[1]));
        big.vertexColors.push_back(200);
    }
    setScene({big});
    const DrawPolicy probed = render.policy;
    struct Driver {
        bool software;
        bool fences;
    };
    for (const Driver driver : {Driver{true, true}, Driver{true, false}, Driver{false, true}}) {
        SCOPED_TRACE(std::string(driver.software ? "software" : "GPU") +
                     (driver.fences ? ", fences" : ", no fences"));
        render.policy = makeDrawPolicy(
            {.fences = driver.fences && probed.fences, .softwareRasteriser = driver.software});
        releaseGeometry(render);
        std::vector<uint8_t> pictures[2];
        for (bool shaded : {false, true}) {
            SCOPED_TRACE(shaded ? "shaded" : "solid");
            view.shadedMode = shaded;
            view.solidMode = !shaded;
            pictures[shaded] = drawEveryWay();
            const int kind = shaded ? kLitColoredGeometry : kColoredGeometry;
            ASSERT_EQ(render.cache.lists[kind].size(), 1u);
            EXPECT_EQ(render.cache.lists[kind][0] != 0, shaded && !driver.software);
        }
        EXPECT_FALSE(pictures[0] == pictures[1]);
    }
}

// Each quad of m as two triangles.
test::MeshCopy triangulated(const test::MeshCopy& m) {
    test::MeshCopy out;
    out.vertices = m.vertices;
    for (size_t q = 0; 4 * q < m.polygons.size(); ++q) {
        const int32_t* p = m.polygons.data() + 4 * q;
        out.polygons.insert(out.polygons.end(), {p[0], p[1], p[2], p[0], p[2], p[3]});
        out.polygonSizes.insert(out.polygonSizes.end(), {3, 3});
    }
    return out;
}

// On a software rasteriser, a big filled mesh drawn from its arrays goes out as only the
// triangles that can cover a pixel centre: a sphere of triangles finer than the pixels
// loses most of them, and the picture is the one every triangle draws, as it is with
// all of them sent from the arrays (a multisampled one sends all). Lines (the
// wireframe, the edges of hidden-line mode) are all drawn.
TEST_F(ShadedTest, TrianglesThatCoverNoPixelCentreAreLeftOutOfFilledFrames) {
    setScene({triangulated(sphere(1.0f, 0.0f, 0.0f, 0.0f, 160, 256))});
    const size_t triangles = scene.meshes[0].polygonSizes.count;
    ASSERT_GE(triangles, kMinCoverageTriangles);
    DriverTraits driver{.fences = render.policy.fences, .softwareRasteriser = true};
    struct Mode {
        const char* name;
        bool solid, hidden, shaded;
        bool leavesOut;
    };
    for (const Mode mode :
         {Mode{"solid", true, false, false, true}, Mode{"shaded", false, false, true, true},
          Mode{"hidden-line", false, true, false, true},
          Mode{"wireframe", false, false, false, false}}) {
        SCOPED_TRACE(mode.name);
        view.solidMode = mode.solid;
        view.hiddenLineMode = mode.hidden;
        view.shadedMode = mode.shaded;
        view.wireframeMode = !mode.solid && !mode.hidden && !mode.shaded;
        options.useDisplayLists = false;
        options.immediateMode = true;
        draw();
        const std::vector<uint8_t> every = readFrame();
        options.immediateMode = false;
        for (const bool singleSample : {true, false}) {
            SCOPED_TRACE(singleSample ? "one sample a pixel" : "multisampled");
            driver.singleSample = singleSample;
            render.policy = makeDrawPolicy(driver);
            const FrameDrawn drawn = draw();
            EXPECT_TRUE(readFrame() == every);
            if (mode.leavesOut && singleSample) {
                EXPECT_GT(drawn.trianglesLeftOut, triangles / 2);
                EXPECT_LT(drawn.trianglesLeftOut, triangles);
            } else {
                EXPECT_EQ(drawn.trianglesLeftOut, 0u);
            }
        }
    }
    options.useDisplayLists = true;
}

// The proxy indexes the scene's own vertices (and its colours, which lie beside them):
// a proxy of every triangle of a two-mesh model draws the model's own picture, plain,
// lit and in its colours. A pass whose data the proxy lacks (normals for a lit pass,
// colours beside the vertices for a pass in the model's colours) draws the model.
TEST_F(ShadedTest, AProxyOfEveryTriangleDrawsTheModelsPicture) {
    test::MeshCopy left = triangulated(sphere(0.9f, -1.0f, 0.0f, 0.0f, 12, 16));
    test::MeshCopy right = triangulated(sphere(0.9f, 1.0f, 0.0f, 0.0f, 12, 16));
    auto paint = [](test::MeshCopy& m, uint8_t blue) {
        m.vertexColors.clear();
        for (size_t v = 0; v < m.vertices.size() / 3; ++v) {
            m.vertexColors.insert(m.vertexColors.end(),
                                  {static_cast<uint8_t>(v * 7), static_cast<uint8_t>(v * 3), blue});
        }
    };
    paint(left, 40);
    paint(right, 220);
    ProxyMesh proxy;
    const auto base = static_cast<uint32_t>(left.vertices.size() / 3);
    for (const int32_t i : left.polygons) {
        proxy.triangles.push_back(static_cast<uint32_t>(i));
    }
    for (const int32_t i : right.polygons) {
        proxy.triangles.push_back(base + static_cast<uint32_t>(i));
    }
    const ProxyMesh withoutNormals = proxy;
    test::MeshCopy both;
    both.vertices = left.vertices;
    both.vertices.insert(both.vertices.end(), right.vertices.begin(), right.vertices.end());
    both.polygons.assign(proxy.triangles.begin(), proxy.triangles.end());
    both.polygonSizes.assign(proxy.triangles.size() / 3, 3);
    proxy.normals = computePolygonNormals({.vertices = both.vertices,
                                           .polygons = both.polygons,
                                           .polygonSizes = both.polygonSizes,
                                           .vertexColors = {}},
                                          false);
    test::MeshCopy uncoloured = left;
    uncoloured.vertexColors.clear();
    struct Case {
        const char* name;
        bool shaded;
        bool colours;
        bool firstMeshColoured;
        const ProxyMesh* proxy;
        bool proxyDraws;
    };
    const Case cases[] = {
        {"solid", false, false, true, &proxy, true},
        {"shaded", true, false, true, &proxy, true},
        {"solid in colours", false, true, true, &proxy, true},
        {"shaded in colours", true, true, true, &proxy, true},
        {"shaded without normals", true, false, true, &withoutNormals, false},
        {"solid without normals", false, false, true, &withoutNormals, true},
        {"colours not beside every vertex", false, true, false, &proxy, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setScene({c.firstMeshColoured ? left : uncoloured, right});
        view.shadedMode = c.shaded;
        view.solidMode = !c.shaded;
        view.modelColors = c.colours;
        options.useDisplayLists = false;
        options.proxy = nullptr;
        const FrameDrawn still = draw();
        EXPECT_FALSE(still.proxy);
        const std::vector<uint8_t> model = readFrame();
        options.proxy = c.proxy;
        const FrameDrawn moving = draw();
        EXPECT_EQ(moving.proxy, c.proxyDraws);
        EXPECT_EQ(moving.trianglesSent, proxy.triangles.size() / 3);
        EXPECT_TRUE(readFrame() == model);
    }
    options.proxy = nullptr;
    options.useDisplayLists = true;
}

TEST_F(ShadedTest, ColoursShorterThanTheVerticesAreNotUsed) {
    test::MeshCopy m = square(1.0f, true);
    m.vertexColors = {255, 0, 0, 255, 0, 0, 255, 0, 0};  // three of four vertices
    setScene({m});
    view.shadedMode = false;
    view.solidMode = true;
    drawEveryWay();
    EXPECT_EQ(pixelAt(kSize / 2, kSize / 2), (Rgb{255, 255, 255}));
}

TEST_F(ShadedTest, FrameModelCentresTheBoxAndFitsItsSphere) {
    // Off the origin and lopsided: the centre of mass (most vertices in a small sphere)
    // is far from the box centre.
    test::MeshCopy lump = sphere(0.5f, 40.0f, 10.0f, -5.0f, 12, 16);
    test::MeshCopy tail = sphere(0.25f, 46.0f, 10.0f, -5.0f, 4, 6);
    setScene({lump, tail});
    view.shadedMode = false;
    view.solidMode = true;
    view.showBoundingBox = false;
    view.showAxes = false;
    for (const ViewArea size : {ViewArea{128, 128}, ViewArea{128, 64}, ViewArea{64, 128}}) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
        reshapeView(size.width, size.height, area);
        frameModel(extent, area, scale);
        draw();
        const std::vector<uint8_t> frame = readFrame(size.width, size.height);
        int xMin = size.width;
        int xMax = -1;
        int yMin = size.height;
        int yMax = -1;
        for (int y = 0; y < size.height; ++y) {
            for (int x = 0; x < size.width; ++x) {
                if (frame[(static_cast<size_t>(y) * size.width + x) * 3] != 0) {
                    xMin = std::min(xMin, x);
                    xMax = std::max(xMax, x);
                    yMin = std::min(yMin, y);
                    yMax = std::max(yMax, y);
                }
            }
        }
        ASSERT_GE(xMax, 0) << "nothing drawn";
        // The model spans x = 39.5 to 46.25 around a box centre at 42.875: its picture
        // is centred within a pixel or two.
        EXPECT_NEAR((xMin + xMax + 1) / 2.0, size.width / 2.0, 2.0);
        EXPECT_NEAR((yMin + yMax + 1) / 2.0, size.height / 2.0, 2.0);
        // The sphere around the box just fits the smaller side, and the model inside it
        // takes most of that side's length.
        const int side = std::min(size.width, size.height);
        EXPECT_GT(xMax - xMin + 1, side * 0.7);
        EXPECT_LE(xMax - xMin + 1, side);
    }
    // Reset View goes back to the load's view, the same picture as before framing.
    reshapeView(kSize, kSize, area);
    setScene(Scene(scene));
    draw();
    const std::vector<uint8_t> loaded = readFrame();
    frameModel(extent, area, scale);
    draw();
    EXPECT_FALSE(readFrame() == loaded);
    resetView(scale, ball, view);
    draw();
    EXPECT_TRUE(readFrame() == loaded);
}

TEST_F(ShadedTest, FramedTinyModelIsNotCutByTheNearPlane) {
    // A sphere of radius 0.01: at the distance that fills the picture its front lies
    // far closer to the eye than the usual near plane.
    setScene({sphere(0.01f, 0.0f, 0.0f, 0.0f, 12, 16)});
    frameModel(extent, area, scale);
    draw();
    const Rgb centre = pixelAt(kSize / 2, kSize / 2);
    EXPECT_GE(centre[0], 245);
    // The bounds' sphere fills the side; the model, the sphere inside the box, about half.
    EXPECT_GT(pixelAt(kSize / 2 + kSize / 5, kSize / 2)[0], 0);
    EXPECT_EQ(pixelAt(kSize / 2 + kSize / 3, kSize / 2)[0], 0);
    double zNear = 0;
    double zFar = 0;
    clipPlanes(extent, scale, zNear, zFar);
    EXPECT_LT(zNear, scale.frameDistance - 0.01);
    EXPECT_GT(zNear, 0.0);
    scale.framed = false;
    clipPlanes(extent, scale, zNear, zFar);
    EXPECT_EQ(zNear, 1.0);
    EXPECT_EQ(zFar, 10000.0);
}

}  // namespace
}  // namespace facetor
