// Smooth shading as it is seen: pixel tests of smooth against flat spheres, creases, a
// file's own normals and the proxy, drawn headless with software rendering; and the
// viewer's menu items, crease-angle worker and loads against the in-memory platform.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "persist/config_dir.h"
#include "persist/settings.h"
#include "platform/memory_platform.h"
#include "render/framing.h"
#include "render/render.h"
#include "render/smooth_normals.h"
#include "render/weld.h"
#include "render_support.h"
#include "scene/scene_builder.h"
#include "shell/background_load.h"
#include "shell/menus.h"
#include "shell/model_stats.h"
#include "shell/shell.h"
#include "shell/smooth_shading.h"
#include "shell/startup.h"
#include "test_support.h"

namespace facetor {
namespace {

constexpr int kSize = test::kFrameSize;
using test::readFrame;

int grey(const std::vector<uint8_t>& frame, int x, int y) {
    return frame[3 * (static_cast<size_t>(y) * kSize + x)];
}

// The biggest step between neighbouring pixels of row y within `half` pixels of the
// middle, where a sphere's grey changes slowly (towards its rim the light grazes and
// the grey falls steeply whatever the normals).
int biggestStep(const std::vector<uint8_t>& frame, int y, int half = 15) {
    int biggest = 0;
    for (int x = kSize / 2 - half + 1; x <= kSize / 2 + half; ++x) {
        const int a = grey(frame, x - 1, y);
        const int b = grey(frame, x, y);
        if (a > 0 && b > 0) {
            biggest = std::max(biggest, std::abs(a - b));
        }
    }
    return biggest;
}

// A coarse UV sphere of quads about the origin, wound outwards: its facets are many
// pixels wide.
test::MeshCopy sphere(int stacks, int slices) {
    test::MeshCopy m;
    for (int i = 0; i <= stacks; ++i) {
        const double phi = M_PI * i / stacks;
        for (int j = 0; j < slices; ++j) {
            const double theta = 2 * M_PI * j / slices;
            m.vertices.push_back(static_cast<float>(std::sin(phi) * std::cos(theta)));
            m.vertices.push_back(static_cast<float>(std::cos(phi)));
            m.vertices.push_back(static_cast<float>(std::sin(phi) * std::sin(theta)));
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

// The same sphere as an STL file holds it: triangles, three vertices of their own each.
test::MeshCopy stlSphere(int stacks, int slices) {
    const test::MeshCopy quads = sphere(stacks, slices);
    test::MeshCopy m;
    for (size_t p = 0; p < quads.polygonSizes.size(); ++p) {
        const int32_t* q = quads.polygons.data() + 4 * p;
        for (const int32_t corner : {q[0], q[1], q[2], q[0], q[2], q[3]}) {
            m.polygons.push_back(static_cast<int32_t>(m.vertices.size() / 3));
            const float* v = quads.vertices.data() + 3 * corner;
            m.vertices.insert(m.vertices.end(), {v[0], v[1], v[2]});
        }
        m.polygonSizes.insert(m.polygonSizes.end(), {3, 3});
    }
    return m;
}

test::MeshCopy cube() {
    test::MeshCopy m;
    m.vertices = {-1, -1, -1, 1, -1, -1, 1, 1, -1, -1, 1, -1,
                  -1, -1, 1,  1, -1, 1,  1, 1, 1,  -1, 1, 1};
    m.polygons = {0, 3, 2, 1, 4, 5, 6, 7, 0, 1, 5, 4, 2, 3, 7, 6, 1, 2, 6, 5, 0, 4, 7, 3};
    m.polygonSizes = {4, 4, 4, 4, 4, 4};
    return m;
}

class SmoothPixelsTest : public test::OffscreenTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(contextReady());
        useShadedView();
        view.smoothShading = true;
        startGl();
    }

    // The scene, framed, with its corner normals for angle (none for a negative one).
    void setScene(Scene loaded, float angle) {
        scene = std::move(loaded);
        if (angle >= 0.0f) {
            prepareCornerNormals(scene, angle);
            ASSERT_TRUE(hasCornerNormals(scene));
        }
        computeWorldExtent(scene, extent, scale);
        frameModel(extent, area, scale);
    }

    // The frame drawn, read back.
    std::vector<uint8_t> draw() {
        OffscreenTest::draw();
        return readFrame();
    }

    // Turned so that three faces of a cube face the eye.
    void turnToACorner() {
        ball.rotationAngle = 35.0f;
        ball.rotationAxis = {1.0f, 1.0f, 0.0f};
        draw();
        ball.rotationAngle = 0.0f;
    }
};

TEST_F(SmoothPixelsTest, ASmoothSphereShowsNoBandEdgesWhereItsFlatOneDoes) {
    setScene(test::sceneOf({sphere(10, 14)}), -1.0f);
    const std::vector<uint8_t> flat = drawEveryWay();
    setScene(test::sceneOf({sphere(10, 14)}), 40.0f);
    const std::vector<uint8_t> smooth = drawEveryWay();
    // Smooth shading off gives the flat picture exactly, corner normals or not.
    view.smoothShading = false;
    EXPECT_TRUE(drawEveryWay() == flat);
    for (const int y : {kSize / 2, kSize / 2 + 10, kSize / 2 - 10}) {
        SCOPED_TRACE(y);
        // The flat facets meet in steps of many levels; smooth, the grey changes by a
        // level or two from one pixel to the next.
        EXPECT_GE(biggestStep(flat, y), 12);
        EXPECT_LE(biggestStep(smooth, y), 4);
    }
    // The centre faces the light either way.
    EXPECT_NEAR(grey(smooth, kSize / 2, kSize / 2), grey(flat, kSize / 2, kSize / 2), 6);
}

TEST_F(SmoothPixelsTest, AnStlSphereSmoothsThroughItsEqualPositions) {
    Scene stl = test::sceneOf({stlSphere(10, 14)}, ModelFormat::Stl);
    prepareDrawing(stl);
    setScene(std::move(stl), 40.0f);
    const std::vector<uint8_t> smooth = drawEveryWay();
    EXPECT_LE(biggestStep(smooth, kSize / 2), 4);
    view.smoothShading = false;
    EXPECT_GE(biggestStep(drawEveryWay(), kSize / 2), 12);
}

TEST_F(SmoothPixelsTest, ACubeStaysACubeAtFortyDegreesAndRoundsAtOneEighty) {
    turnToACorner();
    setScene(test::sceneOf({cube()}), -1.0f);
    const std::vector<uint8_t> flat = draw();
    setScene(test::sceneOf({cube()}), 40.0f);
    const std::vector<uint8_t> sharp = drawEveryWay();
    // The same faces, each of one grey, as the flat cube (normals stored alike may round
    // a level apart).
    int worst = 0;
    for (size_t k = 0; k < flat.size(); ++k) {
        worst = std::max(worst, std::abs(int{flat[k]} - int{sharp[k]}));
    }
    EXPECT_LE(worst, 1);
    setScene(test::sceneOf({cube()}), 180.0f);
    const std::vector<uint8_t> round = drawEveryWay();
    // Rounded, a face shades across: along the middle row the grey moves through many
    // levels instead of holding one per face.
    auto levels = [](const std::vector<uint8_t>& frame) {
        std::vector<int> seen;
        for (int x = 0; x < kSize; ++x) {
            const int g = grey(frame, x, kSize / 2);
            if (g > 0 && std::find(seen.begin(), seen.end(), g) == seen.end()) {
                seen.push_back(g);
            }
        }
        return seen.size();
    };
    EXPECT_LE(levels(sharp), 6u);
    EXPECT_GE(levels(round), 20u);
}

TEST_F(SmoothPixelsTest, FileNormalsShadeEachCornerAsGiven) {
    // A square facing the eye whose normals at the left corners lean 75 degrees away from
    // the light and at the right corners face it: dark on the left, bright on the right,
    // a smooth ramp between.
    SceneBuilder build(1 << 20);
    ASSERT_TRUE(build.beginMesh());
    const float square[] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
    std::copy(std::begin(square), std::end(square), build.addVertices(4));
    const int32_t corners[] = {0, 1, 2, 3};
    std::copy(std::begin(corners), std::end(corners), build.addIndices(4));
    build.addPolygon(4);
    const float lean = static_cast<float>(std::sin(75 * M_PI / 180));
    const float up = static_cast<float>(std::cos(75 * M_PI / 180));
    const float normals[] = {-lean, 0, up, 0, 0, 1, 0, 0, 1, -lean, 0, up};
    std::copy(std::begin(normals), std::end(normals), build.addNormals(4));
    LoadResult r = build.finish();
    ASSERT_TRUE(r.ok);
    setScene(std::move(r.scene), 40.0f);
    const std::vector<uint8_t> frame = drawEveryWay();
    const int left = grey(frame, kSize / 2 - 30, kSize / 2);
    const int right = grey(frame, kSize / 2 + 30, kSize / 2);
    EXPECT_GE(right, 220);
    EXPECT_LT(left, right - 60);
    EXPECT_LE(biggestStep(frame, kSize / 2, 35), 4);
    // Flat, the square is one grey.
    view.smoothShading = false;
    const std::vector<uint8_t> flat = draw();
    EXPECT_EQ(grey(flat, kSize / 2 - 30, kSize / 2), grey(flat, kSize / 2 + 30, kSize / 2));
}

TEST_F(SmoothPixelsTest, TheProxyKeepsItsSmoothNormalsWhileMoving) {
    Scene stl = test::sceneOf({stlSphere(10, 14)}, ModelFormat::Stl);
    prepareDrawing(stl);
    setScene(std::move(stl), 40.0f);
    const std::vector<ProxySource> sources = {{.vertices = drawnArrays(scene, 0).vertices,
                                               .indices = drawnArrays(scene, 0).polygons,
                                               .polygonSizes = drawnArrays(scene, 0).polygonSizes,
                                               .triangles = true,
                                               .firstVertex = drawnFirstVertex(scene, 0)}};
    ProxyMesh proxy = buildProxy(drawnVertices(scene), sources, SIZE_MAX);
    addProxyCornerNormals(proxy, drawnVertices(scene), 40.0f);
    ASSERT_EQ(proxy.cornerNormals.size(), 3 * proxy.triangles.size());
    options.proxy = &proxy;
    options.useDisplayLists = false;
    FrameDrawn drawn =
        renderScene(render, {scene, extent, scale, view, area, ball, picture, options});
    EXPECT_TRUE(drawn.proxy);
    EXPECT_LE(biggestStep(readFrame(), kSize / 2), 4);
    view.smoothShading = false;
    renderScene(render, {scene, extent, scale, view, area, ball, picture, options});
    EXPECT_GE(biggestStep(readFrame(), kSize / 2), 12);
}

// The viewer: menu items, the crease angle's worker, and the loads' corner normals.
class SmoothShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        memory::reset();
        setenv("XDG_CONFIG_HOME", dir.path.c_str(), 1);
    }

    bool checked(int32_t id) {
        const memory::MenuItemState* item = memory::menuItem(id);
        return item != nullptr && item->checked;
    }

    int start(const std::string& commandLine, const ViewState* settings = nullptr) {
        if (settings != nullptr) {
            test::writeFile(configFilePath(kSettingsFileName), formatSettings(*settings));
        }
        const int status = prepareShell(shell, commandLine);
        return status != 0 ? status : openMainWindow(shell);
    }

    std::string cubeFile() {
        const std::string path = dir.file("cube.off");
        test::writeFile(path,
                        "OFF\n8 6 0\n-1 -1 -1\n1 -1 -1\n1 1 -1\n-1 1 -1\n-1 -1 1\n1 -1 1\n1 1 1\n"
                        "-1 1 1\n4 0 3 2 1\n4 4 5 6 7\n4 0 1 5 4\n4 2 3 7 6\n4 1 2 6 5\n"
                        "4 0 4 7 3\n");
        return path;
    }

    // A command line naming path, in quotes.
    static std::string quoted(const std::string& path) {
        std::string line(1, '"');
        line.append(path).push_back('"');
        return line;
    }

    void settle() {
        waitForCornerNormals(shell);
        pollCornerNormals(shell);
    }

    test::TempDir dir;
    Shell shell;
};

TEST_F(SmoothShellTest, TheLoadsResultAlreadyHoldsItsCornerNormals) {
    const ModelLoad load = loadModelForViewing(cubeFile().c_str());
    ASSERT_TRUE(load.ok);
    EXPECT_TRUE(hasCornerNormals(load.model.scene));
    EXPECT_EQ(load.model.scene.cornerNormals.creaseAngle, 40.0f);
    const ModelLoad wide = loadModelForViewing(cubeFile().c_str(), 90.0f);
    ASSERT_TRUE(wide.ok);
    EXPECT_EQ(wide.model.scene.cornerNormals.creaseAngle, 90.0f);
}

TEST_F(SmoothShellTest, SmoothShadingAndItsCreaseAngleAreOptionsItems) {
    ASSERT_EQ(start(quoted(cubeFile())), 0);
    EXPECT_TRUE(shell.view.smoothShading);
    EXPECT_TRUE(checked(kSmoothShadingCommand));
    for (int i = 0; i < kCreaseAngleCount; ++i) {
        EXPECT_EQ(checked(kFirstCreaseAngleCommand + i), kCreaseAngles[i] == 40.0f) << i;
    }
    ASSERT_TRUE(hasCornerNormals(shell.scene));
    const uint64_t before = shell.scene.cornerNormals.generation;
    // 180 degrees: its item alone checked, and new normals from the worker.
    onCommand(shell, kFirstCreaseAngleCommand + 5);
    EXPECT_EQ(shell.view.creaseAngle, 180.0f);
    for (int i = 0; i < kCreaseAngleCount; ++i) {
        EXPECT_EQ(checked(kFirstCreaseAngleCommand + i), i == 5) << i;
    }
    settle();
    EXPECT_EQ(shell.scene.cornerNormals.creaseAngle, 180.0f);
    EXPECT_NE(shell.scene.cornerNormals.generation, before);
    onCommand(shell, kSmoothShadingCommand);
    EXPECT_FALSE(shell.view.smoothShading);
    EXPECT_FALSE(checked(kSmoothShadingCommand));
    // Off, a new angle waits for smooth shading to come back on.
    onCommand(shell, kFirstCreaseAngleCommand + 1);
    EXPECT_EQ(shell.smoothing.job, nullptr);
    onCommand(shell, kSmoothShadingCommand);
    settle();
    EXPECT_EQ(shell.scene.cornerNormals.creaseAngle, 30.0f);
}

TEST_F(SmoothShellTest, TheSettingsAngleIsShownAndAppliedToTheModel) {
    ViewState saved;
    applyDefaultSettings(saved);
    saved.creaseAngle = 60.0f;
    ASSERT_EQ(start(quoted(cubeFile()), &saved), 0);
    EXPECT_TRUE(checked(kFirstCreaseAngleCommand + 3));
    settle();
    ASSERT_TRUE(hasCornerNormals(shell.scene));
    EXPECT_EQ(shell.scene.cornerNormals.creaseAngle, 60.0f);
}

TEST_F(SmoothShellTest, TheTicksThatTakeTheNewNormalsInOutlastOtherWatches) {
    ASSERT_EQ(start(quoted(cubeFile())), 0);
    onCommand(shell, kFirstCreaseAngleCommand + 4);
    ASSERT_NE(shell.smoothing.job, nullptr);
    EXPECT_GT(memory::state().tickSeconds, 0.0);
    waitForCornerNormals(shell);
    // The figures' window is worked out and taken in first: its watch ends, and the ticks
    // must go on for the normals still to come in.
    onCommand(shell, kModelStatsCommand);
    waitForModelStats(shell);
    pollModelStats(shell);
    EXPECT_GT(memory::state().tickSeconds, 0.0);
    EXPECT_TRUE(pollCornerNormals(shell));
    EXPECT_EQ(shell.scene.cornerNormals.creaseAngle, 90.0f);
    EXPECT_EQ(memory::state().tickSeconds, 0.0);
}

// A coarse sphere as OFF text, for the snapshot tool.
std::string sphereOff() {
    const test::MeshCopy m = sphere(10, 14);
    std::ostringstream text;
    text << "OFF\n" << m.vertices.size() / 3 << ' ' << m.polygonSizes.size() << " 0\n";
    for (size_t k = 0; k < m.vertices.size(); k += 3) {
        text << m.vertices[k] << ' ' << m.vertices[k + 1] << ' ' << m.vertices[k + 2] << '\n';
    }
    for (size_t p = 0; p < m.polygonSizes.size(); ++p) {
        text << '4';
        for (size_t k = 0; k < 4; ++k) {
            text << ' ' << m.polygons[4 * p + k];
        }
        text << '\n';
    }
    return text.str();
}

// The biggest step between neighbouring pixels of a 24-bit BMP's middle row within
// `half` pixels of its middle (the blue channel).
int biggestBmpStep(const std::string& bmp, int half) {
    auto le32 = [&bmp](size_t at) {
        uint32_t v = 0;
        for (size_t k = 4; k-- > 0;) {
            v = (v << 8) | static_cast<uint8_t>(bmp[at + k]);
        }
        return static_cast<int>(v);
    };
    if (bmp.size() < 54 || bmp.compare(0, 2, "BM") != 0) {
        return -1;
    }
    const int width = le32(18);
    const int height = le32(22);
    const size_t stride = static_cast<size_t>((3 * width + 3) & ~3);
    const size_t row = 54 + static_cast<size_t>(height / 2) * stride;
    int biggest = 0;
    for (int x = width / 2 - half + 1; x <= width / 2 + half; ++x) {
        const int a = static_cast<uint8_t>(bmp.at(row + 3 * static_cast<size_t>(x - 1)));
        const int b = static_cast<uint8_t>(bmp.at(row + 3 * static_cast<size_t>(x)));
        biggest = std::max(biggest, std::abs(a - b));
    }
    return biggest;
}

TEST(SmoothSnapTest, ShadedSnapshotsAreSmoothUnlessTheSettingsSayNot) {
    test::TempDir dir;
    const std::string model = dir.file("sphere.off");
    test::writeFile(model, sphereOff());
    ViewState flat;
    applyDefaultSettings(flat);
    flat.smoothShading = false;
    test::writeFile(dir.file("flat.ini"), formatSettings(flat));
    const std::string smooth = dir.file("smooth.bmp");
    const std::string faceted = dir.file("flat.bmp");
    std::ostringstream asSmooth;
    asSmooth << FACETOR_BINARY_DIR << "/tools/facetor-snap --size 128 --mode shaded --frame "
             << model << ' ' << smooth;
    std::ostringstream asFlat;
    asFlat << FACETOR_BINARY_DIR << "/tools/facetor-snap --size 128 --mode shaded --frame "
           << "--settings " << dir.file("flat.ini") << ' ' << model << ' ' << faceted;
    ASSERT_EQ(test::runCommand(asSmooth.str()), 0);
    ASSERT_EQ(test::runCommand(asFlat.str()), 0);
    EXPECT_LE(biggestBmpStep(test::readFile(smooth), 15), 4);
    EXPECT_GE(biggestBmpStep(test::readFile(faceted), 15), 12);
}

}  // namespace
}  // namespace facetor
