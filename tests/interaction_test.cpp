// Fast interaction in the viewer's frames: a frame drawn while the view moves draws the
// proxy, and the frame that ends the motion is again exactly the model's picture.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/memory_platform.h"
#include "render/offscreen.h"
#include "shell/frame.h"
#include "shell/interaction.h"
#include "shell/menus.h"
#include "shell/shell.h"
#include "shell/startup.h"
#include "test_support.h"

namespace facetor {
namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;

// The vertex lines and then the quad lines of a wavy grid of n x n quads, each vertex
// line ending in what colour(x, y) gives.
template <typename Colour>
std::string gridBody(int n, Colour colour) {
    std::string text;
    for (int y = 0; y <= n; ++y) {
        for (int x = 0; x <= n; ++x) {
            text += std::to_string(x) + " " + std::to_string(y) + " " +
                    std::to_string(std::sin(x * 0.5) * 3.0) + colour(x, y) + "\n";
        }
    }
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const int a = y * (n + 1) + x;
            text += "4 " + std::to_string(a) + " " + std::to_string(a + 1) + " " +
                    std::to_string(a + n + 2) + " " + std::to_string(a + n + 1) + "\n";
        }
    }
    return text;
}

// The grid as an OFF file.
std::string gridOff(int n) {
    return "OFF\n" + std::to_string((n + 1) * (n + 1)) + " " + std::to_string(n * n) + " 0\n" +
           gridBody(n, [](int, int) { return std::string(); });
}

// The same grid as a PLY whose vertices carry colours, red along x and green along y.
std::string coloredGridPly(int n) {
    return "ply\nformat ascii 1.0\nelement vertex " + std::to_string((n + 1) * (n + 1)) +
           "\nproperty float x\nproperty float y\nproperty float z\n"
           "property uchar red\nproperty uchar green\nproperty uchar blue\n"
           "element face " +
           std::to_string(n * n) + "\nproperty list uchar int vertex_indices\nend_header\n" +
           gridBody(n, [n](int x, int y) {
               std::string colour(" ");
               colour += std::to_string(x * 255 / n);
               colour += ' ';
               colour += std::to_string(y * 255 / n);
               colour += " 40";
               return colour;
           });
}

// The same wavy grid as a binary STL: two triangles a quad, each with corners of its own.
std::vector<std::byte> gridStl(int n) {
    test::ByteWriter w;
    w.zeros(80).u32le(static_cast<uint32_t>(2 * n * n));
    auto corner = [&](int x, int y) {
        w.f32le(static_cast<float>(x)).f32le(static_cast<float>(y));
        w.f32le(static_cast<float>(std::sin(x * 0.5) * 3.0));
    };
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            w.f32le(0).f32le(0).f32le(1);
            corner(x, y), corner(x + 1, y), corner(x + 1, y + 1);
            w.u16le(0).f32le(0).f32le(0).f32le(1);
            corner(x, y), corner(x + 1, y + 1), corner(x, y + 1);
            w.u16le(0);
        }
    }
    return w.bytes;
}

class InteractionTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(createOffscreenContext(kWidth, kHeight, gl, error)) << error;
        memory::reset();
        setenv("XDG_CONFIG_HOME", dir.path.c_str(), 1);
        const std::string path = dir.file("grid.off");
        test::writeFile(path, gridOff(30));
        ASSERT_EQ(prepareShell(shell, path), 0);
        ASSERT_EQ(openMainWindow(shell), 0);
        paint(true);
    }

    void TearDown() override { releaseGl(shell.render); }

    void paint(bool fresh = false) {
        Message message;
        message.kind = MessageKind::Paint;
        message.areaWidth = kWidth;
        message.areaHeight = kHeight;
        message.freshContext = fresh;
        paintFrame(shell, message);
    }

    void pointer(MessageKind kind) {
        Message message;
        message.kind = kind;
        message.x = kWidth / 2;
        message.y = kHeight / 2;
        memory::send(message);
    }

    std::vector<uint8_t> pixels() {
        std::vector<uint8_t> out(kWidth * kHeight * 4);
        glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
        return out;
    }

    OffscreenContext gl;
    test::TempDir dir;
    Shell shell;
};

// In solid and in shaded mode alike; the shaded proxy is lit from its own normals, so
// its frame is not the solid one's.
TEST_F(InteractionTest, MotionDrawsTheProxyAndTheStillFrameIsTheModel) {
    // A small model draws fast: no proxy of its own.
    EXPECT_TRUE(shell.proxy.timed);
    EXPECT_FALSE(shell.proxy.ready);
    startProxyBuild(shell, 40);
    waitForProxy(shell);
    std::vector<uint8_t> moving[2];
    for (const bool shaded : {false, true}) {
        SCOPED_TRACE(shaded ? "shaded" : "solid");
        shell.view.shadedMode = shaded;
        shell.view.solidMode = !shaded;
        paint();
        const std::vector<uint8_t> still = pixels();

        pointer(MessageKind::LeftButtonDown);
        paint();
        EXPECT_TRUE(shell.proxy.ready);
        EXPECT_TRUE(shell.proxy.lastFrameWasProxy);
        EXPECT_LE(shell.proxy.mesh.triangles.size() / 3, 40u);
        moving[shaded] = pixels();
        EXPECT_FALSE(moving[shaded] == still);

        const int32_t before = memory::state().framesRequested;
        pointer(MessageKind::LeftButtonUp);  // released where it was pressed: no spin
        EXPECT_GT(memory::state().framesRequested, before);
        paint();
        EXPECT_FALSE(shell.proxy.lastFrameWasProxy);
        EXPECT_TRUE(pixels() == still);
    }
    EXPECT_FALSE(moving[0] == moving[1]);
}

// A model in its own colours moves as a proxy in those colours, lit or not: with model
// colours off the moving frame is another.
TEST_F(InteractionTest, AColouredModelMovesAsAColouredProxy) {
    const std::string path = dir.file("colored.ply");
    test::writeFile(path, coloredGridPly(30));
    ASSERT_TRUE(openInSession(shell, path, false));
    paint();
    startProxyBuild(shell, 40);
    waitForProxy(shell);
    ASSERT_TRUE(pollProxy(shell));
    for (const bool shaded : {false, true}) {
        SCOPED_TRACE(shaded ? "shaded" : "solid");
        shell.view.shadedMode = shaded;
        shell.view.solidMode = !shaded;
        std::vector<uint8_t> moving[2];
        for (const bool colours : {false, true}) {
            shell.view.modelColors = colours;
            paint();
            const std::vector<uint8_t> still = pixels();
            pointer(MessageKind::LeftButtonDown);
            paint();
            EXPECT_TRUE(shell.proxy.lastFrameWasProxy);
            moving[colours] = pixels();
            EXPECT_FALSE(moving[colours] == still);
            pointer(MessageKind::LeftButtonUp);
            paint();
            EXPECT_TRUE(pixels() == still);
        }
        EXPECT_FALSE(moving[0] == moving[1]);
    }
}

// An STL is drawn from its welded positions, and its proxy is built over them; the
// counts stay the file's three corners a facet.
TEST_F(InteractionTest, AnStlMovesAsAProxyOverItsWeldedVertices) {
    const std::string path = dir.file("grid.stl");
    test::writeFile(path, gridStl(30));
    ASSERT_TRUE(openInSession(shell, path, false));
    ASSERT_EQ(shell.scene.meshes.size(), 1u);
    EXPECT_EQ(shell.scene.meshes[0].vertexCount, 3 * 2 * 30 * 30);
    ASSERT_EQ(shell.scene.drawing.vertices.size(), 3u * 31 * 31);
    paint();
    startProxyBuild(shell, 40);
    waitForProxy(shell);
    ASSERT_TRUE(pollProxy(shell));
    for (const uint32_t index : shell.proxy.mesh.triangles) {
        ASSERT_LT(index, 31u * 31u);
    }
    const std::vector<uint8_t> still = pixels();
    pointer(MessageKind::LeftButtonDown);
    paint();
    EXPECT_TRUE(shell.proxy.lastFrameWasProxy);
    EXPECT_FALSE(pixels() == still);
    pointer(MessageKind::LeftButtonUp);
    paint();
    EXPECT_TRUE(pixels() == still);
}

TEST_F(InteractionTest, FastInteractionOffDrawsTheModelWhileMoving) {
    const std::vector<uint8_t> still = pixels();
    startProxyBuild(shell, 40);
    waitForProxy(shell);
    onCommand(shell, kFastInteractionCommand);
    EXPECT_FALSE(shell.view.fastInteraction);
    pointer(MessageKind::LeftButtonDown);
    paint();
    EXPECT_FALSE(shell.proxy.lastFrameWasProxy);
    EXPECT_TRUE(pixels() == still);
    pointer(MessageKind::LeftButtonUp);
}

TEST_F(InteractionTest, ANewModelDropsTheProxy) {
    startProxyBuild(shell, 40);
    waitForProxy(shell);
    paint();
    EXPECT_TRUE(shell.proxy.ready);
    const std::string other = dir.file("other.off");
    test::writeFile(other, gridOff(3));
    ASSERT_TRUE(openInSession(shell, other, false));
    EXPECT_FALSE(shell.proxy.ready);
    EXPECT_FALSE(shell.proxy.timed);
    pointer(MessageKind::LeftButtonDown);
    paint();
    EXPECT_FALSE(shell.proxy.lastFrameWasProxy);
}

}  // namespace
}  // namespace facetor
