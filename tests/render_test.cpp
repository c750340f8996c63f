// Pixel tests of the render pass through a headless EGL context.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <array>
#include <string>
#include <vector>

#include "render/image_export.h"
#include "render/offscreen.h"
#include "render/render.h"

namespace facetor {
namespace {

constexpr int kSize = 64;

// One context for the whole file; a test that cannot get one fails loudly.
class RenderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        contextOk = createOffscreenContext(kSize, kSize, context, error);
        contextError = error;
    }
    static void TearDownTestSuite() { destroyOffscreenContext(context); }
    void SetUp() override { ASSERT_TRUE(contextOk) << "EGL context: " << contextError; }

    static inline OffscreenContext context;
    static inline bool contextOk = false;
    static inline std::string contextError;
};

std::array<uint8_t, 3> pixelAt(int x, int y) {
    std::array<uint8_t, 4> p{};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
    return {p[0], p[1], p[2]};
}

TEST_F(RenderTest, NoModelShowsOnlyTheClearColour) {
    RenderState render;
    Trackball ball;
    BackgroundPicture picture;
    ViewState view;
    view.backgroundColor = {0.0f, 128.0f / 255.0f, 1.0f};
    view.modelLoaded = false;
    initGl(render, ball, picture, view);
    ViewArea area;
    reshapeView(kSize, kSize, area);
    Scene scene;
    WorldExtent extent;
    ViewScale scale;
    renderScene(render, scene, extent, scale, view, area, ball, picture);
    EXPECT_EQ(pixelAt(0, 0), (std::array<uint8_t, 3>{0, 128, 255}));
}

}  // namespace
}  // namespace facetor
