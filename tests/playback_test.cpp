// Playing a model's frames in the viewer against the in-memory platform: the keys' menu
// items, the pose the scene takes, the status text and the paints asked for.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "md2_fixture.h"
#include "platform/memory_platform.h"
#include "shell/menus.h"
#include "shell/playback.h"
#include "shell/shell.h"
#include "shell/startup.h"
#include "test_support.h"

namespace facetor {
namespace {

const std::vector<float> kStand = {-2, -2, 0, 2, -2, 0, 2, 2, 0, -2, 2, 0};
const std::vector<float> kRun = {2, 2, 0, 6, 2, 0, 6, 6, 0, 2, 6, 0};

class PlaybackTest : public ::testing::Test {
protected:
    void SetUp() override {
        memory::reset();
        setenv("XDG_CONFIG_HOME", dir.path.c_str(), 1);
    }

    void open(const std::string& name, const std::vector<std::byte>& bytes) {
        const std::string path = dir.file(name);
        test::writeFile(path, bytes);
        ASSERT_EQ(prepareShell(shell, path), 0);
        ASSERT_EQ(openMainWindow(shell), 0);
    }

    std::vector<float> vertices() const {
        return {shell.scene.allVertices.begin(), shell.scene.allVertices.end()};
    }

    const std::string& status() const { return memory::state().status[0]; }

    test::TempDir dir;
    Shell shell;
};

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
        EXPECT_FALSE(item->control);
        EXPECT_TRUE(item->enabled);
    }
}

TEST_F(PlaybackTest, PeriodAndCommaStepThroughTheFramesAndWrap) {
    open("square.md2", test::twoFrameSquare());
    EXPECT_EQ(vertices(), kStand);
    EXPECT_NE(status().find("Frame 1 of 2: stand01"), std::string::npos) << status();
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
    EXPECT_EQ(shell.scene.meshes[0].bounds, (std::array<float, 6>{-2, 2, -2, 2, 0, 0}));
}

TEST_F(PlaybackTest, SpacePlaysAtTenFramesASecondAndPauses) {
    open("square.md2", test::twoFrameSquare());
    memory::pickMenu(kPlayFramesCommand);
    EXPECT_TRUE(shell.playback.playing);
    // The first paint sets the clock; each later one moves on by the time since.
    advancePlayback(shell, 1000);
    EXPECT_EQ(vertices(), kStand);
    const int32_t asked = memory::state().delayedFramesRequested;
    EXPECT_GE(asked, 1);
    EXPECT_DOUBLE_EQ(memory::state().delayedFrameSeconds, kPlayFrameSeconds);
    advancePlayback(shell, 1050);  // half a frame: halfway between the two
    std::vector<float> halfway(kStand.size());
    for (size_t i = 0; i < halfway.size(); ++i) {
        halfway[i] = kStand[i] + (kRun[i] - kStand[i]) * 0.5f;
    }
    EXPECT_EQ(vertices(), halfway);
    EXPECT_EQ(memory::state().delayedFramesRequested, asked + 1);
    advancePlayback(shell, 1100);
    EXPECT_EQ(vertices(), kRun);
    EXPECT_NE(status().find("Frame 2 of 2: run1"), std::string::npos) << status();
    // Past the last frame it goes back towards the first.
    advancePlayback(shell, 1200);
    EXPECT_EQ(vertices(), kStand);

    memory::pickMenu(kPlayFramesCommand);
    EXPECT_FALSE(shell.playback.playing);
    const int32_t paused = memory::state().delayedFramesRequested;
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
        onCommand(shell, id);
    }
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
    memory::pickMenu(kNextFrameCommand);
    memory::pickMenu(kPlayFramesCommand);
    const std::string again = dir.file("again.md2");
    test::writeFile(again, test::twoFrameSquare());
    ASSERT_TRUE(openInSession(shell, again, true));
    advancePlayback(shell, 10);
    advancePlayback(shell, 60);
    EXPECT_FALSE(shell.playback.playing);
    EXPECT_EQ(vertices(), kStand);
    EXPECT_NE(status().find("Frame 1 of 2"), std::string::npos) << status();
}

}  // namespace
}  // namespace facetor
