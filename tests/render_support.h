// The pixel tests' common ground: one headless EGL context per test suite with software
// rendering, the state a frame is drawn from, and the frame's pixels read back.
#pragma once

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "render/offscreen.h"
#include "render/render.h"

namespace facetor::test {

// The side of the square frame every pixel test draws.
constexpr int kFrameSize = 128;

using Rgb = std::array<int, 3>;

inline Rgb pixelAt(int x, int y) {
    std::array<uint8_t, 3> p{};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, p.data());
    return {p[0], p[1], p[2]};
}

inline std::vector<uint8_t> readFrame(int width = kFrameSize, int height = kFrameSize) {
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    return rgb;
}

// A fixture's base: the context lives for the whole suite, and a test that cannot get
// one fails loudly, as the machine is meant to have Mesa's EGL. A fixture's SetUp asserts
// contextReady(), sets the view it starts from and calls startGl().
class OffscreenTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // llvmpipe draws in this thread: no worker threads left running at exit, where
        // the leak checker of a sanitizer build would trip over them.
        setenv("LP_NUM_THREADS", "0", 0);
        contextOk = createOffscreenContext(kFrameSize, kFrameSize, context, contextError);
    }
    static void TearDownTestSuite() { destroyOffscreenContext(context); }

    void TearDown() override {
        if (contextOk) {
            releaseGl(render);
        }
    }

    static ::testing::AssertionResult contextReady() {
        if (contextOk) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "no headless EGL context: " << contextError;
    }

    // The view the shaded pixel tests start from: a loaded white model shaded on black,
    // turning about its centre of mass.
    void useShadedView() {
        view.shadedMode = true;
        view.pivotAtCenterOfMass = true;
        view.foregroundColor = {1.0f, 1.0f, 1.0f};
        view.backgroundColor = {0.0f, 0.0f, 0.0f};
        view.modelLoaded = true;
    }

    // initGl and reshapeView as the window runs them once its context is current.
    void startGl() {
        initGl(render, ball, picture, view);
        reshapeView(kFrameSize, kFrameSize, area);
    }

    void setScene(Scene loaded) {
        scene = std::move(loaded);
        computeWorldExtent(scene, extent, scale);
    }

    FrameDrawn draw() {
        return renderScene(render, {scene, extent, scale, view, area, ball, picture, options});
    }

    // The frame through immediate mode, vertex arrays and display lists, which must
    // agree; the display-list frame stays in the buffer and is returned.
    std::vector<uint8_t> drawEveryWay() {
        std::vector<uint8_t> frames[3];
        for (int path = 0; path < 3; ++path) {
            options.immediateMode = path == 0;
            options.useDisplayLists = path == 2;
            draw();
            frames[path] = readFrame();
        }
        options.immediateMode = false;
        EXPECT_TRUE(frames[0] == frames[1]) << "vertex arrays";
        EXPECT_TRUE(frames[0] == frames[2]) << "display lists";
        return frames[2];
    }

    // Window coordinates of a model point with the identity rotation.
    std::array<int, 2> project(float x, float y, float z) const {
        const double ex = x - extent.xCenMass;
        const double ey = y - extent.yCenMass;
        const double ez = z - scale.viewDistance + scale.zoomOffset;
        const double f = 1.0 / std::tan(kFieldOfView * M_PI / 360.0);
        const double aspect = static_cast<double>(area.width) / area.height;
        const double nx = f / aspect * ex / -ez;
        const double ny = f * ey / -ez;
        return {static_cast<int>(std::floor((nx + 1) / 2 * area.width)),
                static_cast<int>(std::floor((ny + 1) / 2 * area.height))};
    }

    static inline OffscreenContext context;
    static inline bool contextOk = false;
    static inline std::string contextError;

    RenderState render;
    FrameOptions options;  // how draw() sends the geometry
    Trackball ball;
    BackgroundPicture picture;
    ViewState view;
    ViewArea area;
    Scene scene;
    WorldExtent extent;
    ViewScale scale;
};

}  // namespace facetor::test
