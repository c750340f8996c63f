// Reload on change: which changes of which files make a reload wait, when a burst of
// them is over, and the shell's reloads against the in-memory platform and its watch
// (the view kept, a refusal and a deleted file shown in the status bar, no box).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/memory_file_watch.h"
#include "platform/memory_platform.h"
#include "shell/menus.h"
#include "shell/reload.h"
#include "shell/shell.h"
#include "shell/startup.h"
#include "test_support.h"

namespace facetor {
namespace {

// The two models differ in vertex count (3 and 4) and in xMax (1 and 2), so a test can tell from
// either which one is loaded.
constexpr const char* kTriangle = "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n";
constexpr const char* kQuad = "OFF\n4 1 0\n0 0 0\n2 0 0\n2 2 0\n0 2 0\n4 0 1 2 3\n";

// The model's path comes first and companions keep their order, with the repeated a.bin dropped.
// Folders are derived from the files, each once: a.gltf and a.bin share "/m".
TEST(WatchFor, ModelFirstThenCompanionsEachFolderOnce) {
    const ReloadWatch watch =
        watchFor("/m/a.gltf", {"/m/a.bin", "/m/tex/wood.png", "/m/a.bin", "/other/b.png"});
    EXPECT_EQ(watch.modelPath, "/m/a.gltf");
    EXPECT_EQ(watch.files, (std::vector<std::string>{"/m/a.gltf", "/m/a.bin", "/m/tex/wood.png",
                                                     "/other/b.png"}));
    EXPECT_EQ(watch.folders, (std::vector<std::string>{"/m", "/m/tex", "/other"}));
    // A file directly under the root must give "/" as its folder, not an empty path.
    EXPECT_EQ(watchFor("/top.off", {}).folders, std::vector<std::string>{"/"});
}

// Paths are compared whole, so a file of the same name in another folder is ignored. The removal
// of the model is reported, while that of a companion is ignored. Lost comes without a path and
// has to count as a possible change to any watched file.
TEST(NoteFileChange, WhatEachChangeMeans) {
    struct Case {
        FileChange change;
        const char* path;
        WatchVerdict verdict;
    };
    const Case cases[] = {
        {FileChange::Written, "/m/a.gltf", WatchVerdict::Wait},
        {FileChange::MovedIn, "/m/a.gltf", WatchVerdict::Wait},
        {FileChange::Written, "/m/a.bin", WatchVerdict::Wait},
        {FileChange::MovedIn, "/m/tex/wood.png", WatchVerdict::Wait},
        {FileChange::Lost, "", WatchVerdict::Wait},
        {FileChange::Written, "/m/b.gltf", WatchVerdict::Ignore},
        {FileChange::Written, "/m/a.gltf~", WatchVerdict::Ignore},
        {FileChange::Written, "/m/tex/a.gltf", WatchVerdict::Ignore},
        {FileChange::Removed, "/m/a.gltf", WatchVerdict::Removed},
        {FileChange::Removed, "/m/a.bin", WatchVerdict::Ignore},
        {FileChange::Removed, "/m/b.gltf", WatchVerdict::Ignore},
    };
    for (const Case& c : cases) {
        // A fresh watch for each case, because noteFileChange records the change in it and a
        // pending one would carry over.
        ReloadWatch watch = watchFor("/m/a.gltf", {"/m/a.bin", "/m/tex/wood.png"});
        EXPECT_EQ(noteFileChange(watch, c.change, c.path, 5000), c.verdict) << c.path;
        EXPECT_EQ(watch.pending, c.verdict == WatchVerdict::Wait) << c.path;
    }
    // A watch made by default has no files, so there is nothing to reload and even Lost is
    // ignored.
    ReloadWatch nothing;
    EXPECT_EQ(noteFileChange(nothing, FileChange::Written, "", 0), WatchVerdict::Ignore);
    EXPECT_EQ(noteFileChange(nothing, FileChange::Lost, "", 0), WatchVerdict::Ignore);
}

// Two limits are at work: a reload is due 100 ms after the last change, but no later than 500 ms
// after the first. With writes from 1000 to 1450, asked at 1450, the quiet rule leaves 100 ms and
// the limit leaves 1500 - 1450 = 50, so 50 wins. In the wrap case 16 + 32 = 48 ms have passed,
// which leaves 52.
TEST(ReloadDelay, ABurstEndsWhenQuietAndAStreamStillReloads) {
    // Changes at these times (ms), then the delay asked for at `now`.
    struct Case {
        std::vector<uint32_t> changes;
        uint32_t now;
        uint32_t delay;
    };
    const Case cases[] = {
        {{1000}, 1000, 100},
        {{1000}, 1060, 40},
        {{1000}, 1100, 0},
        {{1000}, 5000, 0},
        {{1000, 1050, 1090}, 1090, 100},
        {{1000, 1050, 1090}, 1150, 40},
        {{1000, 1050, 1090}, 1190, 0},
        // A writer that never stops: every 50 ms from 1000 on.
        {{1000, 1050, 1100, 1150, 1200, 1250, 1300, 1350, 1400, 1450}, 1450, 50},
        {{1000, 1050, 1100, 1150, 1200, 1250, 1300, 1350, 1400, 1450}, 1500, 0},
        // Across the wrap of the millisecond clock.
        {{0xFFFFFFF0u}, 0x20u, 52},
        // A time before the change counts as none passed.
        {{1000}, 990, 100},
    };
    for (const Case& c : cases) {
        ReloadWatch watch = watchFor("/m/a.off", {});
        for (const uint32_t t : c.changes) {
            noteFileChange(watch, FileChange::Written, "/m/a.off", t);
        }
        EXPECT_EQ(reloadDelayMs(watch, c.now), c.delay) << c.changes.size() << " at " << c.now;
    }
    // With nothing pending the delay is 0 as well, so a delay of 0 doesn't by itself mean that a
    // reload is due.
    EXPECT_EQ(reloadDelayMs(ReloadWatch{}, 1234), 0u);
}

// Opens a shell on a triangle file in a temporary folder. Files are really written to disk, but
// changes, timers and clock times are handed in by the tests, so no test waits for real time to
// pass.
class ReloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The platform and watch state is shared by all tests in the process and has to be cleared
        // before the shell starts to use it.
        memory::reset();
        memory::resetWatch();
        // Points the settings folder into the temporary directory, so that the user's own settings
        // neither affect the test nor get changed by it.
        setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
        std::filesystem::create_directories(dir.file("models"));
        path = dir.file("models/m.off");
        test::writeFile(path, kTriangle);
        // A failure here ends SetUp, and the test framework then skips the test body.
        ASSERT_EQ(prepareShell(shell, path), 0);
        ASSERT_EQ(openMainWindow(shell), 0);
    }

    // The writer closes the file: the watch's message, as at time.
    void rewrite(const char* text, uint32_t time) {
        // The new text has to be on disk before the change is reported, because the reload reads
        // the file itself.
        test::writeFile(path, text);
        memory::changeFile(FileChange::Written, path, time);
    }

    bool timerWaits() const { return memory::watchState().timers.count(kReloadTimer) != 0; }

    // The timer comes due at time; a reload it starts is read and taken in.
    void fire(uint32_t time) {
        memory::fireTimer(kReloadTimer, time);
        // The file is read in the background. The tick must come after the read has finished, or
        // the checks that follow could still see the old model.
        waitForBackgroundLoads(shell);
        Message tick;
        tick.kind = MessageKind::Tick;
        memory::send(tick);
    }

    int32_t vertices() const {
        // -1 for an empty scene, so that a lost model can't pass for one with some number of
        // vertices.
        return shell.scene.meshes.empty() ? -1 : shell.scene.meshes[0].vertexCount;
    }

    // Declared before the shell, so it is destroyed after it and the folder outlives the shell
    // that uses it.
    test::TempDir dir;
    Shell shell;
    std::string path;
};

TEST_F(ReloadTest, ABurstOfWritesGivesOneReloadThatKeepsTheView) {
    EXPECT_EQ(memory::watchState().folders, std::vector<std::string>{dir.file("models")});
    EXPECT_EQ(shell.watch.modelPath, path);
    // The user's view: turned, zoomed and with a pivot.
    shell.scale.zoomOffset = 1.75f;
    // These values and the pivot's are exact in binary, so the checks after the reload can ask for
    // equality: the view has to be carried over, not computed again.
    shell.trackball.accumulatedRotation[1] = 0.5f;
    shell.trackball.pivotSet = true;
    shell.trackball.pivot = {0.25f, 0.25f, 0.0f};
    const float centreX = shell.extent.xCenMass;

    rewrite(kQuad, 1000);
    ASSERT_TRUE(timerWaits());
    // The timer holds seconds: 0.1 is the 100 ms of quiet.
    EXPECT_DOUBLE_EQ(memory::watchState().timers[kReloadTimer], 0.1);
    rewrite(kQuad, 1040);
    rewrite(kQuad, 1080);
    EXPECT_DOUBLE_EQ(memory::watchState().timers[kReloadTimer], 0.1);
    // A timer that comes early (a change after it was asked for) waits for the rest.
    memory::fireTimer(kReloadTimer, 1140);
    // The last write was at 1080, so at 1140 there are 1080 + 100 - 1140 = 40 ms left. No read may
    // start, and the timer has to be set again for 0.04.
    EXPECT_FALSE(backgroundLoadRunning(shell));
    ASSERT_TRUE(timerWaits());
    EXPECT_DOUBLE_EQ(memory::watchState().timers[kReloadTimer], 0.04);
    EXPECT_EQ(vertices(), 3);

    fire(1180);
    EXPECT_EQ(vertices(), 4);
    EXPECT_FALSE(timerWaits());
    EXPECT_FALSE(backgroundLoadRunning(shell));
    EXPECT_EQ(shell.scale.zoomOffset, 1.75f);
    EXPECT_EQ(shell.trackball.accumulatedRotation[1], 0.5f);
    EXPECT_TRUE(shell.trackball.pivotSet);
    EXPECT_EQ(shell.trackball.pivot[0], 0.25f);
    // The quad's own centre would be x = 1, against 1/3 for the triangle. The old centre is kept
    // so that the model doesn't jump in the view.
    EXPECT_EQ(shell.extent.xCenMass, centreX);
    // The new bounds are the new model's.
    EXPECT_EQ(shell.extent.xMax, 2.0f);
    EXPECT_EQ(memory::state().status[1], "Polygons: 1  Vertices: 4");
    EXPECT_EQ(shell.view.currentPath, path);
    EXPECT_TRUE(memory::state().messages.empty());
    // Nothing else waits: the burst gave one reload.
    fire(2000);
    EXPECT_EQ(vertices(), 4);
}

// Many editors save this way: they write a temporary file and rename it over the model. Neither
// the write nor the disappearance of the temporary name concerns the watch; only the move onto the
// model's path starts the timer.
TEST_F(ReloadTest, ARenameIntoPlaceReloads) {
    const std::string temporary = dir.file("models/.m.off.tmp");
    test::writeFile(temporary, kQuad);
    memory::changeFile(FileChange::Written, temporary, 1000);
    EXPECT_FALSE(timerWaits());
    std::filesystem::rename(temporary, path);
    memory::changeFile(FileChange::Removed, temporary, 1001);
    memory::changeFile(FileChange::MovedIn, path, 1001);
    ASSERT_TRUE(timerWaits());
    fire(1101);
    EXPECT_EQ(vertices(), 4);
}

TEST_F(ReloadTest, ARefusedRewriteKeepsTheModelSaysWhyAndGoesOnWatching) {
    // The face names vertex 7 while only 0 to 2 exist, so the reader refuses the file.
    rewrite("OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 7\n", 1000);
    fire(1100);
    EXPECT_EQ(vertices(), 3);
    EXPECT_EQ(shell.view.currentPath, path);
    EXPECT_TRUE(shell.view.modelLoaded);
    EXPECT_TRUE(memory::state().messages.empty());
    const std::string& status = memory::state().status[0];
    // rfind with position 0 looks only at the start of the text, so this asks whether the status
    // begins with these words.
    EXPECT_EQ(status.rfind("Reload refused, the model shown is kept: File, " + path, 0), 0u)
        << status;
    // The loader's messages end with a line break, which must not reach the status bar.
    EXPECT_EQ(status.find('\n'), std::string::npos);
    EXPECT_EQ(memory::watchState().folders, std::vector<std::string>{dir.file("models")});
    // The file is mended: the next write reloads it.
    rewrite(kQuad, 3000);
    fire(3100);
    EXPECT_EQ(vertices(), 4);
    // A good reload also has to clear the refusal from the status bar.
    EXPECT_EQ(memory::state().status[0], "OFF format");
}

TEST_F(ReloadTest, ADeletedFileKeepsTheModelAndSaysSo) {
    std::filesystem::remove(path);
    memory::changeFile(FileChange::Removed, path, 1000);
    // Shown at once, with no timer fired: a removal doesn't wait for a quiet period.
    EXPECT_EQ(memory::state().status[0], "m.off is gone; the model shown is kept");
    EXPECT_EQ(vertices(), 3);
    EXPECT_TRUE(shell.view.modelLoaded);
    EXPECT_TRUE(memory::state().messages.empty());
    // A write that was followed by the file's removal before its reload: still kept.
    test::writeFile(path, kQuad);
    memory::changeFile(FileChange::Written, path, 2000);
    // No removal is reported here, so the reload has to find out by itself that the file is gone,
    // and say the same as for a reported removal.
    std::filesystem::remove(path);
    fire(2100);
    EXPECT_EQ(vertices(), 3);
    EXPECT_EQ(memory::state().status[0], "m.off is gone; the model shown is kept");
    // It comes back: the watch is still there.
    test::writeFile(path, kQuad);
    memory::changeFile(FileChange::MovedIn, path, 3000);
    fire(3100);
    EXPECT_EQ(vertices(), 4);
}

TEST_F(ReloadTest, OffWatchesNothingAndOnWatchesAgain) {
    // Reloading is on from the start, and the same command switches it off and on again.
    ASSERT_TRUE(memory::menuItem(kReloadOnChangeCommand)->checked);
    onCommand(shell, kReloadOnChangeCommand);
    EXPECT_FALSE(shell.view.reloadOnChange);
    EXPECT_FALSE(memory::menuItem(kReloadOnChangeCommand)->checked);
    EXPECT_TRUE(memory::watchState().folders.empty());
    rewrite(kQuad, 1000);
    EXPECT_FALSE(timerWaits());
    // Even a timer that fires now must not reload, although the quad is already on disk.
    fire(1100);
    EXPECT_EQ(vertices(), 3);
    onCommand(shell, kReloadOnChangeCommand);
    EXPECT_EQ(memory::watchState().folders, std::vector<std::string>{dir.file("models")});
    rewrite(kQuad, 2000);
    fire(2100);
    EXPECT_EQ(vertices(), 4);
    // Closing the model stops the watch.
    onCommand(shell, kCloseCommand);
    EXPECT_TRUE(memory::watchState().folders.empty());
}

TEST_F(ReloadTest, AModelOpenedThroughALinkIsWatchedWhereItLies) {
    std::filesystem::create_directories(dir.file("elsewhere"));
    const std::string real = dir.file("elsewhere/real.off");
    test::writeFile(real, kTriangle);
    const std::string link = dir.file("models/link.off");
    std::filesystem::create_symlink(real, link);
    // Queues the answer of the file dialog that the open command will ask for.
    memory::state().fileAnswers.push_back(link);
    onCommand(shell, kOpenCommand);
    ASSERT_EQ(shell.view.currentPath, link);
    // The temporary folder may itself be reached through a link, so the expected path is resolved
    // in full.
    const std::string canonical = std::filesystem::canonical(real);
    // Both names are watched, because the link can be replaced as well as the file it points to.
    // The model still goes by the link's name, as the last check shows.
    EXPECT_EQ(shell.watch.files, (std::vector<std::string>{link, canonical}));
    test::writeFile(real, kQuad);
    memory::changeFile(FileChange::Written, canonical, 1000);
    ASSERT_TRUE(timerWaits());
    fire(1100);
    EXPECT_EQ(vertices(), 4);
    EXPECT_EQ(shell.view.currentPath, link);
}

TEST_F(ReloadTest, AnObjIsWatchedWithItsMaterialLibraryAndTexture) {
    const std::string obj = dir.file("models/look.obj");
    test::writeFile(obj, R"(mtllib look.mtl
v 0 0 0
v 1 0 0
v 0 1 0
vt 0 0
vt 1 0
vt 0 1
usemtl red
f 1/1 2/2 3/3
)");
    const std::string mtl = dir.file("models/look.mtl");
    test::writeFile(mtl, "newmtl red\nKd 1 0 0\nmap_Kd tex.png\n");
    // The bytes aren't an image, yet the file has to be listed: being a companion depends on being
    // named by the library, not on being readable.
    test::writeFile(dir.file("models/tex.png"), "not a picture");
    memory::state().fileAnswers.push_back(obj);
    onCommand(shell, kOpenCommand);
    ASSERT_EQ(shell.view.currentPath, obj);
    ASSERT_EQ(shell.scene.companionFiles.size(), 2u);
    // Both sides are resolved, so the check doesn't depend on how the reader spells the path.
    EXPECT_EQ(std::filesystem::canonical(shell.scene.companionFiles[0]),
              std::filesystem::canonical(mtl));
    EXPECT_EQ(std::filesystem::canonical(shell.scene.companionFiles[1]),
              std::filesystem::canonical(dir.file("models/tex.png")));
    for (const std::string& companion : shell.scene.companionFiles) {
        // Works on a copy, since noteFileChange would otherwise leave a change pending in the
        // shell's own watch.
        ReloadWatch watch = shell.watch;
        EXPECT_EQ(noteFileChange(watch, FileChange::Written, companion, 1000), WatchVerdict::Wait)
            << companion;
    }
    // The library changes: the model is read again.
    test::writeFile(mtl, "newmtl red\nKd 0 1 0\n");
    memory::changeFile(FileChange::Written, shell.scene.companionFiles[0], 1000);
    ASSERT_TRUE(timerWaits());
    fire(1100);
    // The new library names no texture, so the drop from two companions to one proves that it was
    // read again.
    EXPECT_EQ(shell.scene.companionFiles.size(), 1u);
}

TEST_F(ReloadTest, AGltfIsWatchedWithItsBufferFile) {
    // One triangle whose positions lie in a buffer file in a folder below the model's.
    std::filesystem::create_directories(dir.file("models/data"));
    // Three corners of three floats are 36 bytes, the byteLength given for both the buffer and its
    // view.
    const float xyz[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    std::vector<std::byte> bin(sizeof xyz);
    std::memcpy(bin.data(), xyz, sizeof xyz);
    test::writeFile(dir.file("models/data/tri.bin"), bin);
    const std::string gltf = dir.file("models/tri.gltf");
    test::writeFile(gltf, R"({"asset":{"version":"2.0"},
        "buffers":[{"uri":"data/tri.bin","byteLength":36}],
        "bufferViews":[{"buffer":0,"byteLength":36}],
        "accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3",
                      "min":[0,0,0],"max":[1,1,0]}],
        "meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],
        "nodes":[{"mesh":0}],"scenes":[{"nodes":[0]}],"scene":0})");
    memory::state().fileAnswers.push_back(gltf);
    onCommand(shell, kOpenCommand);
    ASSERT_EQ(shell.view.currentPath, gltf);
    // Resolving needs an existing file, so this has to come after the buffer file is written.
    const std::string bufferPath = std::filesystem::canonical(dir.file("models/data/tri.bin"));
    EXPECT_EQ(shell.scene.companionFiles, std::vector<std::string>{bufferPath});
    EXPECT_EQ(shell.watch.files, (std::vector<std::string>{gltf, bufferPath}));
    // The model's folder and the one below it are listed apart: watching a folder isn't taken to
    // cover its subfolders.
    EXPECT_EQ(memory::watchState().folders.size(), 2u);
    // The buffer file changes: the model is read again with the new positions.
    const float moved[9] = {0, 0, 0, 3, 0, 0, 0, 1, 0};
    std::memcpy(bin.data(), moved, sizeof moved);
    test::writeFile(bufferPath, bin);
    memory::changeFile(FileChange::Written, bufferPath, 1000);
    ASSERT_TRUE(timerWaits());
    fire(1100);
    // The second corner moved from x = 1 to x = 3 while the accessor still declares a maximum of
    // 1, so the extent has to come from the positions read.
    EXPECT_EQ(shell.extent.xMax, 3.0f);
}

}  // namespace
}  // namespace facetor
