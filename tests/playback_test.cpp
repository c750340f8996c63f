// Playing a model's frames in the viewer against the in-memory platform: the keys' menu
// items, the pose the scene takes, the status text and the paints asked for.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "glb_fixture.h"
#include "md2_fixture.h"
#include "platform/memory_platform.h"
#include "render/smooth_normals.h"
#include "shell/background_load.h"
#include "shell/menus.h"
#include "shell/playback.h"
#include "shell/shell.h"
#include "shell/startup.h"
#include "test_support.h"

namespace facetor {
namespace {

// Runs the whole shell on an in-memory platform: a test writes a model to a temporary directory,
// opens it, sends menu commands and paint times, then reads the scene's vertices, the status text
// and the count of delayed frames asked for. Paint times are plain millisecond arguments to
// advancePlayback, so playback does not depend on how fast a test runs. These two arrays are the
// poses expected of the two-frame square, the second being the first moved by 4 in x and y.
const std::vector<float> kStand = {-2, -2, 0, 2, -2, 0, 2, 2, 0, -2, 2, 0};
const std::vector<float> kRun = {2, 2, 0, 6, 2, 0, 6, 6, 0, 2, 6, 0};

// Gives each test a shell and a directory of its own. The platform's state is shared by the whole
// process, so it is reset before each test. dir is declared before shell and so destroyed after
// it: the files outlive the shell that opened them.
class PlaybackTest : public ::testing::Test {
protected:
    void SetUp() override {
        memory::reset();
        // Points the configuration directory at the temporary one, replacing any value already
        // set, so the tests keep apart from the user's own settings.
        setenv("XDG_CONFIG_HOME", dir.path.c_str(), 1);
    }

    // Takes the same steps as a start with a file on the command line: prepareShell, then
    // openMainWindow, each giving 0 on success. A failed ASSERT here returns from open alone, not
    // from the test that called it.
    void open(const std::string& name, const std::vector<std::byte>& bytes) {
        const std::string path = dir.file(name);
        test::writeFile(path, bytes);
        ASSERT_EQ(prepareShell(shell, path), 0);
        ASSERT_EQ(openMainWindow(shell), 0);
    }

    // A copy in a plain vector, so it compares directly with kStand and kRun.
    std::vector<float> vertices() const {
        return {shell.scene.allVertices.begin(), shell.scene.allVertices.end()};
    }

    // Refers to the platform's live text, so each call sees the latest status. A test that
    // compares before with after must copy it first.
    const std::string& status() const { return memory::state().status[0]; }

    test::TempDir dir;
    Shell shell;
};

// False for a missing item as well as for a disabled one.
bool enabled(int32_t id) {
    const memory::MenuItemState* item = memory::menuItem(id);
    return item != nullptr && item->enabled;
}

TEST_F(PlaybackTest, KeysAreMenuItemsOfTheOptionsMenu) {
    open("square.md2", test::twoFrameSquare());
    const struct {
        int32_t id;
        char key;
    } keys[] = {{kPlayFramesCommand, ' '}, {kPreviousFrameCommand, ','}, {kNextFrameCommand, '.'}};
    for (const auto& k : keys) {
        const memory::MenuItemState* item = memory::menuItem(k.id);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->shortcut, k.key);
        // The keys work alone, without Ctrl.
        EXPECT_FALSE(item->control);
        EXPECT_TRUE(item->enabled);
    }
}

TEST_F(PlaybackTest, PeriodAndCommaStepThroughTheFramesAndWrap) {
    open("square.md2", test::twoFrameSquare());
    EXPECT_EQ(vertices(), kStand);
    EXPECT_NE(status().find("Frame 1 of 2: stand01"), std::string::npos) << status();
    // Both directions cross the ends: Next goes from frame 2 to 1, and Previous from frame 1 to 2.
    const struct {
        int32_t command;
        std::vector<float> shown;
        const char* text;
    } steps[] = {
        {kNextFrameCommand, kRun, "Frame 2 of 2: run1"},
        {kNextFrameCommand, kStand, "Frame 1 of 2: stand01"},
        {kPreviousFrameCommand, kRun, "Frame 2 of 2: run1"},
        {kPreviousFrameCommand, kStand, "Frame 1 of 2: stand01"},
    };
    for (const auto& s : steps) {
        const uint64_t generation = shell.scene.generation;
        memory::pickMenu(s.command);
        EXPECT_EQ(vertices(), s.shown);
        EXPECT_NE(status().find(s.text), std::string::npos) << status();
        // The renderer's lists are of the old pose.
        EXPECT_NE(shell.scene.generation, generation);
    }
    // Counts and bounds are the first frame's throughout.
    EXPECT_EQ(shell.scene.meshes[0].vertexCount, 4);
    // Lowest and highest value of each axis in turn: x, y, z.
    EXPECT_EQ(shell.scene.meshes[0].bounds, (std::array<float, 6>{-2, 2, -2, 2, 0, 0}));
}

TEST_F(PlaybackTest, SpacePlaysAtTenFramesASecondAndPauses) {
    open("square.md2", test::twoFrameSquare());
    memory::pickMenu(kPlayFramesCommand);
    EXPECT_TRUE(shell.playback.playing);
    // The first paint sets the clock; each later one moves on by the time since.
    advancePlayback(shell, 1000);
    EXPECT_EQ(vertices(), kStand);
    // Only a lower bound is checked, since starting to play may ask for a frame too. Later checks
    // count from this value.
    const int32_t asked = memory::state().delayedFramesRequested;
    EXPECT_GE(asked, 1);
    EXPECT_DOUBLE_EQ(memory::state().delayedFrameSeconds, kPlayFrameSeconds);
    advancePlayback(shell, 1050);  // half a frame: halfway between the two
    std::vector<float> halfway(kStand.size());
    for (size_t i = 0; i < halfway.size(); ++i) {
        // Every value here is exact in binary, for example -2 + 4 * 0.5 = 0, so the poses can be
        // compared without a tolerance.
        halfway[i] = kStand[i] + (kRun[i] - kStand[i]) * 0.5f;
    }
    EXPECT_EQ(vertices(), halfway);
    EXPECT_EQ(memory::state().delayedFramesRequested, asked + 1);
    // 100 ms after the clock was set is one whole frame at ten a second.
    advancePlayback(shell, 1100);
    EXPECT_EQ(vertices(), kRun);
    EXPECT_NE(status().find("Frame 2 of 2: run1"), std::string::npos) << status();
    // Past the last frame it goes back towards the first.
    advancePlayback(shell, 1200);
    EXPECT_EQ(vertices(), kStand);

    // The same command pauses when the model is playing.
    memory::pickMenu(kPlayFramesCommand);
    EXPECT_FALSE(shell.playback.playing);
    const int32_t paused = memory::state().delayedFramesRequested;
    // If it were still playing, these 50 ms would show the halfway pose and ask for another paint.
    advancePlayback(shell, 1250);
    EXPECT_EQ(vertices(), kStand);
    EXPECT_EQ(memory::state().delayedFramesRequested, paused);
}

// A stall (a dialog, a slow frame) moves the model on by a quarter second at most.
TEST_F(PlaybackTest, ALongPauseBetweenPaintsMovesOnByAQuarterSecondAtMost) {
    open("square.md2", test::twoFrameSquare());
    memory::pickMenu(kPlayFramesCommand);
    advancePlayback(shell, 5000);
    advancePlayback(shell, 65000);
    // A quarter second is 2.5 frames, and past the two frames of the model that leaves 0.5. The
    // full 60 seconds would be 600 frames and come back to 0, so the value shows that the limit
    // was applied.
    EXPECT_DOUBLE_EQ(shell.playback.frame, 0.5);
}

TEST_F(PlaybackTest, AModelWithoutFramesIsLeftAsItWas) {
    const char* cube = "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n";
    const std::string path = dir.file("t.off");
    test::writeFile(path, cube);
    ASSERT_EQ(prepareShell(shell, path), 0);
    ASSERT_EQ(openMainWindow(shell), 0);
    for (const int32_t id : {kPlayFramesCommand, kPreviousFrameCommand, kNextFrameCommand}) {
        EXPECT_FALSE(enabled(id));
    }
    const std::string before = status();
    const uint64_t generation = shell.scene.generation;
    const int32_t asked = memory::state().delayedFramesRequested;
    for (const int32_t id : {kPlayFramesCommand, kNextFrameCommand, kPreviousFrameCommand}) {
        // Sent straight to the handler, as the menu items are disabled: onCommand itself must
        // ignore them.
        onCommand(shell, id);
    }
    // Two paints, because the first one of a playing model only sets the clock and could not show
    // a movement.
    advancePlayback(shell, 100);
    advancePlayback(shell, 200);
    EXPECT_FALSE(shell.playback.playing);
    EXPECT_EQ(shell.scene.generation, generation);
    EXPECT_EQ(status(), before);
    EXPECT_EQ(memory::state().delayedFramesRequested, asked);
}

// Another model starts paused at its first frame, whatever the one before was doing.
TEST_F(PlaybackTest, ANewModelStartsPausedAtItsFirstFrame) {
    open("square.md2", test::twoFrameSquare());
    // Leaves the first model playing from its second frame, so both the frame and the playing
    // state have something to reset.
    memory::pickMenu(kNextFrameCommand);
    memory::pickMenu(kPlayFramesCommand);
    const std::string again = dir.file("again.md2");
    test::writeFile(again, test::twoFrameSquare());
    ASSERT_TRUE(openInSession(shell, again, true));
    // A load on a worker is taken in by the loop's next tick.
    waitForBackgroundLoads(shell);
    pollBackgroundLoads(shell);
    // 50 ms apart, enough for half a frame if the new model were playing.
    advancePlayback(shell, 10);
    advancePlayback(shell, 60);
    EXPECT_FALSE(shell.playback.playing);
    EXPECT_EQ(vertices(), kStand);
    EXPECT_NE(status().find("Frame 1 of 2"), std::string::npos) << status();
}

// The square tilted in its second frame: smooth shading lights each frame with normals
// of its own pose.
TEST_F(PlaybackTest, SmoothShadingFollowsThePose) {
    const std::vector<std::array<uint8_t, 3>> flat = {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}};
    // The corners at x = 4 rise to z = 4, which turns the square by 45 degrees; a mere shift would
    // leave its normals as they were.
    const std::vector<std::array<uint8_t, 3>> tilted = {{0, 0, 0}, {4, 0, 4}, {4, 4, 4}, {0, 4, 0}};
    open("tilt.md2", test::md2Bytes({{0, 1, 2}, {0, 2, 3}}, {{{1, 1, 1}, {0, 0, 0}, flat, "a"},
                                                             {{1, 1, 1}, {0, 0, 0}, tilted, "b"}}));
    // With no normals at all, the comparison with fresh ones would pass on two empty lists.
    ASSERT_FALSE(shell.scene.cornerNormals.values.empty());
    // Copied now, because the step to the next frame replaces the values in the scene.
    const std::vector<int16_t> before(shell.scene.cornerNormals.values.begin(),
                                      shell.scene.cornerNormals.values.end());
    memory::pickMenu(kNextFrameCommand);
    // The reference: normals computed from scratch for the pose now shown, with the crease angle
    // the scene already uses.
    const CornerNormals fresh =
        computeCornerNormals(shell.scene, shell.scene.cornerNormals.creaseAngle, 1);
    const std::vector<int16_t> after(shell.scene.cornerNormals.values.begin(),
                                     shell.scene.cornerNormals.values.end());
    EXPECT_EQ(after, std::vector<int16_t>(fresh.values.begin(), fresh.values.end()));
    // Rules out normals that were never updated, and a fixture whose two poses share the same
    // ones.
    EXPECT_NE(after, before);
}

using test::base64;

// A triangle that two animations move along x, by 1 and by 3 over a second.
std::string twoAnimationTriangle() {
    // The 23 floats make 92 bytes: 36 of positions, 8 of key times and 24 for each animation's
    // translations. The lengths and offsets in the JSON below (0, 36, 44, 68) are written by hand,
    // so a change to these values must be carried over there.
    test::ByteWriter bin;
    const std::vector<float> floats = {
        0, 0, 0, 1, 0, 0, 0, 1, 0,  // the triangle
        0, 1,                       // key times
        0, 0, 0, 1, 0, 0,           // Slide's translations
        0, 0, 0, 3, 0, 0,           // Run's
    };
    for (float f : floats) {
        bin.f32le(f);
    }
    // Both animations move node 0 and share the key times in accessor 1. Only output differs:
    // accessor 2 for Slide, 3 for Run.
    auto clip = [](const char* name, int output) {
        return std::string(R"({"name":")") + name +
               R"(","channels":[{"sampler":0,"target":{"node":0,"path":"translation"}}],)"
               R"("samplers":[{"input":1,"output":)" +
               std::to_string(output) + "}]}";
    };
    return R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":92,"uri":)"
           R"("data:application/octet-stream;base64,)" +
           base64(bin.bytes) +
           R"("}],"bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":36},)"
           R"({"buffer":0,"byteOffset":36,"byteLength":8},)"
           R"({"buffer":0,"byteOffset":44,"byteLength":24},)"
           R"({"buffer":0,"byteOffset":68,"byteLength":24}],)"
           R"("accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"},)"
           R"({"bufferView":1,"componentType":5126,"count":2,"type":"SCALAR"},)"
           R"({"bufferView":2,"componentType":5126,"count":2,"type":"VEC3"},)"
           R"({"bufferView":3,"componentType":5126,"count":2,"type":"VEC3"}],)"
           R"("meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],)"
           R"("nodes":[{"mesh":0}],"scenes":[{"nodes":[0]}],"animations":[)" +
           clip("Slide", 2) + "," + clip("Run", 3) + "]}";
}

TEST_F(PlaybackTest, SeveralAnimationsAreChoicesOfTheOptionsMenu) {
    const std::string text = twoAnimationTriangle();
    open("slide.gltf", {reinterpret_cast<const std::byte*>(text.data()),
                        reinterpret_cast<const std::byte*>(text.data()) + text.size()});
    ASSERT_EQ(shell.scene.animation.nodes.clips.size(), 2u);
    const memory::MenuItemState* slide = memory::menuItem(kFirstAnimationCommand);
    // Animations take consecutive command ids, in the order of the file.
    const memory::MenuItemState* run = memory::menuItem(kFirstAnimationCommand + 1);
    ASSERT_NE(slide, nullptr);
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(slide->text, "Slide");
    EXPECT_EQ(run->text, "Run");
    EXPECT_TRUE(slide->checked);
    EXPECT_FALSE(run->checked);
    // One second in steps of a thirtieth is 30 steps, and counting both ends gives 31 frames.
    EXPECT_NE(status().find("Frame 1 of 31: Slide"), std::string::npos) << status();

    memory::pickMenu(kFirstAnimationCommand + 1);
    // Looked up again, so the test does not rely on slide and run staying valid after a menu
    // change.
    EXPECT_FALSE(memory::menuItem(kFirstAnimationCommand)->checked);
    EXPECT_TRUE(memory::menuItem(kFirstAnimationCommand + 1)->checked);
    // Fifteen steps of a thirtieth of a second: halfway through the second animation.
    for (int k = 0; k < 15; ++k) {
        memory::pickMenu(kNextFrameCommand);
    }
    EXPECT_NE(status().find("Frame 16 of 31: Run"), std::string::npos) << status();
    // Half of Run's movement of 3 is 1.5, which takes the first corner from x = 0 to 1.5 and the
    // second (index 3) from 1 to 2.5. Slide would give 0.5 and 1.5. The tolerance allows for
    // rounding, as a thirtieth is not exact in binary.
    EXPECT_NEAR(shell.scene.allVertices[0], 1.5f, 1e-5f);
    EXPECT_NEAR(shell.scene.allVertices[3], 2.5f, 1e-5f);
    // A menu rebuild keeps the choice.
    refreshMenus(shell);
    EXPECT_TRUE(memory::menuItem(kFirstAnimationCommand + 1)->checked);
    EXPECT_FALSE(memory::menuItem(kFirstAnimationCommand)->checked);
}

// A model of one animation lists none: Play Frames plays it.
TEST_F(PlaybackTest, OneAnimationNeedsNoChoice) {
    open("square.md2", test::twoFrameSquare());
    // The item is absent, not merely disabled.
    EXPECT_EQ(memory::menuItem(kFirstAnimationCommand), nullptr);
}

}  // namespace
}  // namespace facetor
