// The wireframe, hidden-line and solid pictures stay exactly as they were: frames of a
// few fixed scenes, in every mode and drawing path, against checksums recorded from the
// renderer before the shaded mode and model colours existed. The checksums hold for
// the renderer they were recorded on (Mesa's llvmpipe); another one skips the test.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "render/offscreen.h"
#include "render/render.h"
#include "test_support.h"

namespace facetor {
namespace {

constexpr int kSize = 96;

uint64_t frameHash() {
    std::vector<uint8_t> rgb(static_cast<size_t>(kSize) * kSize * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kSize, kSize, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    uint64_t h = 14695981039346656037ull;  // FNV-1a
    for (uint8_t b : rgb) {
        h = (h ^ b) * 1099511628211ull;
    }
    return h;
}

// A torus of quads (rings x sides), centred off the origin so the pivot matters.
test::MeshCopy torus(int rings, int sides, bool triangles) {
    test::MeshCopy m;
    for (int i = 0; i < rings; ++i) {
        const double u = 2 * M_PI * i / rings;
        for (int j = 0; j < sides; ++j) {
            const double v = 2 * M_PI * j / sides;
            const double r = 2.0 + 0.8 * std::cos(v);
            m.vertices.push_back(static_cast<float>(r * std::cos(u) + 0.5));
            m.vertices.push_back(static_cast<float>(r * std::sin(u) - 0.25));
            m.vertices.push_back(static_cast<float>(0.8 * std::sin(v) + 0.4));
        }
    }
    for (int i = 0; i < rings; ++i) {
        for (int j = 0; j < sides; ++j) {
            const int32_t a = i * sides + j;
            const int32_t b = ((i + 1) % rings) * sides + j;
            const int32_t c = ((i + 1) % rings) * sides + (j + 1) % sides;
            const int32_t d = i * sides + (j + 1) % sides;
            if (triangles) {
                m.polygonSizes.insert(m.polygonSizes.end(), {3, 3});
                m.polygons.insert(m.polygons.end(), {a, b, c, a, c, d});
            } else {
                m.polygonSizes.push_back(4);
                m.polygons.insert(m.polygons.end(), {a, b, c, d});
            }
        }
    }
    return m;
}

// A concave five-pointed star in z = 0 and a tilted quad behind it.
test::MeshCopy starAndQuad() {
    test::MeshCopy m;
    for (int k = 0; k < 10; ++k) {
        const double a = M_PI / 2 + M_PI * k / 5;
        const double r = k % 2 == 0 ? 2.0 : 0.8;
        m.vertices.push_back(static_cast<float>(r * std::cos(a)));
        m.vertices.push_back(static_cast<float>(r * std::sin(a)));
        m.vertices.push_back(0.0f);
    }
    m.vertices.insert(m.vertices.end(), {-2, -2, -1, 2, -2, -1.5f, 2, 2, -0.5f, -2, 2, -1});
    m.polygonSizes = {10, 4};
    m.polygons = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    return m;
}

struct Fixture {
    const char* name;
    std::vector<test::MeshCopy> meshes;
    ModelFormat format;
};

// The recorded frames: fixture, mode (0 wireframe, 1 hidden-line, 2 solid), depth cue.
struct Recorded {
    int fixture;
    int mode;
    float depthCue;
    uint64_t hash;
};

constexpr Recorded kRecorded[] = {
    {0, 0, 0.0f, 0x3e91108df6a1eef4}, {0, 0, 0.3f, 0x566b95e2092c9e6b},
    {0, 1, 0.0f, 0xbeba9e6389f8d3ff}, {0, 1, 0.3f, 0x60e15eea3e2dbb52},
    {0, 2, 0.0f, 0x6dc6b5305bc5f059}, {0, 2, 0.3f, 0x962f741243a8554e},
    {1, 0, 0.0f, 0xdd58bcbe8884556f}, {1, 0, 0.3f, 0x3864df84120b3a18},
    {1, 1, 0.0f, 0x4785be8d4f5010ee}, {1, 1, 0.3f, 0x89c0424c3ac2580},
    {1, 2, 0.0f, 0x4b91f1ed3012972b}, {1, 2, 0.3f, 0x44f39f6f281f9c7a},
    {2, 0, 0.0f, 0x6c9d5247279faaa7}, {2, 0, 0.3f, 0x4889aef0aa4330e1},
    {2, 1, 0.0f, 0xf903410e699ac39},  {2, 1, 0.3f, 0x775a47cb1258a077},
    {2, 2, 0.0f, 0x9c72117b800f7de8}, {2, 2, 0.3f, 0xd44ebefbe3edd536},
};

TEST(RenderIdentity, TheThreeModesDrawTheRecordedPictures) {
    setenv("LP_NUM_THREADS", "0", 0);
    OffscreenContext context;
    std::string error;
    ASSERT_TRUE(createOffscreenContext(kSize, kSize, context, error)) << error;
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    if (renderer == nullptr || std::strstr(renderer, "llvmpipe") == nullptr) {
        destroyOffscreenContext(context);
        GTEST_SKIP() << "checksums were recorded on llvmpipe, not " << (renderer ? renderer : "?");
    }
    const std::vector<Fixture> fixtures = {
        {"quad torus", {torus(24, 12, false)}, ModelFormat::Off},
        {"triangle torus, triangle format", {torus(20, 10, true)}, ModelFormat::ThreeDs},
        {"concave star and a quad, two meshes",
         {starAndQuad(), torus(8, 6, false)},
         ModelFormat::Obj},
    };
    ViewState view;  // a new settings file's state, every decoration on
    view.showAxes = true;
    view.showBoundingBox = true;
    view.showCenterOfMass = true;
    view.pivotAtCenterOfMass = true;
    view.foregroundColor = {1.0f, 1.0f, 1.0f};
    view.backgroundColor = {0.0f, 128.0f / 255.0f, 1.0f};
    view.modelLoaded = true;
    RenderState render;
    FrameOptions options;
    Trackball ball;
    BackgroundPicture picture;
    ViewArea area;
    initGl(render, ball, picture, view);
    reshapeView(kSize, kSize, area);

    for (const Recorded& r : kRecorded) {
        const Fixture& f = fixtures[r.fixture];
        SCOPED_TRACE(testing::Message() << f.name << ", mode " << r.mode << ", cue " << r.depthCue);
        const Scene scene = test::sceneOf(f.meshes, f.format);
        WorldExtent extent;
        ViewScale scale;
        computeWorldExtent(scene, extent, scale);
        view.wireframeMode = r.mode == 0;
        view.hiddenLineMode = r.mode == 1;
        view.solidMode = r.mode == 2;
        view.depthCue = r.depthCue;
        // Immediate mode, vertex arrays, display lists, and display lists right after a
        // shaded frame (which must leave no state behind).
        for (int path = 0; path < 4; ++path) {
            options.immediateMode = path == 0;
            options.useDisplayLists = path >= 2;
            if (path == 3) {
                ViewState shaded = view;
                shaded.wireframeMode = shaded.hiddenLineMode = shaded.solidMode = false;
                shaded.shadedMode = true;
                renderScene(render, {scene, extent, scale, shaded, area, ball, picture, options});
            }
            resetRotation(ball);
            ball.rotationAngle = 35.0f;
            ball.rotationAxis = {0.3f, 1.0f, 0.2f};
            renderScene(render, {scene, extent, scale, view, area, ball, picture, options});
            EXPECT_EQ(frameHash(), r.hash)
                << "path " << path << std::hex << " got 0x" << frameHash();
        }
    }
    releaseGl(render);
    destroyOffscreenContext(context);
}

}  // namespace
}  // namespace facetor
