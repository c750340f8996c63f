// Next and previous file: the natural order of names, the folder's readable files, the
// order a step tries them in, and the shell's steps against the in-memory platform
// (refused files passed with a status line, wrapping, the view kept or not, the
// read-ahead taken only while its file is unchanged).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/memory_file_watch.h"
#include "platform/memory_platform.h"
#include "shell/folder_step.h"
#include "shell/menus.h"
#include "shell/shell.h"
#include "shell/startup.h"
#include "test_support.h"

namespace facetor {
namespace {

// Runs of digits compare by value and letters with their case folded; only names equal that way
// fall back to their bytes, so two different names still have a fixed order. "a01" and "a1" hold
// the same number, and '0' before '1' puts "a01" first.
TEST(NaturalLess, NumbersByValueLettersFolded) {
    struct Case {
        const char* a;
        const char* b;
        bool less;
    };
    // In "a001b" against "a1c" the numbers are equal, so the letters after them decide before the
    // bytes do. The numbers of 20 and 21 digits are more than 64 bits hold, so converting them to
    // an integer would overflow.
    const Case cases[] = {
        {"a2", "a10", true},
        {"a10", "a2", false},
        {"a2.off", "a10.off", true},
        {"2", "10", true},
        {"b", "C", true},
        {"B", "a", false},
        {"B", "b", true},  // folded alike: the bytes decide
        {"b", "B", false},
        {"a01", "a1", true},  // the same number: the bytes decide
        {"a1", "a01", false},
        {"a001b", "a1c", true},
        {"file", "file2", true},
        {"file2", "file", false},
        {"x9y10", "x9y9", false},
        {"a99999999999999999999", "a100000000000000000000", true},
        {"a100000000000000000000", "a99999999999999999999", false},
        {"same", "same", false},
        {"", "a", true},
        {"Z", "\xC3\xA9", true},  // bytes past ASCII after it
    };
    for (const Case& c : cases) {
        EXPECT_EQ(naturalLess(c.a, c.b), c.less) << c.a << " < " << c.b;
    }
    std::vector<std::string> names = {"b10.off", "B2.off", "a10.off", "A1.off", "a2.off", "b2.off"};
    std::sort(names.begin(), names.end(), naturalLess);
    EXPECT_EQ(names, (std::vector<std::string>{"A1.off", "a2.off", "a10.off", "B2.off", "b2.off",
                                               "b10.off"}));
}

TEST(FolderModels, ReadableRegularFilesInNaturalOrder) {
    test::TempDir dir;
    for (const char* name :
         {"a10.off", "a2.off", "B.stl", "b.ply", "notes.txt", "readme", ".hidden.off", "m.OBJ"}) {
        test::writeFile(dir.file(name), "x");
    }
    // A folder with a model's ending must be left out for what it is, since its name alone would
    // pass.
    std::filesystem::create_directories(dir.file("folder.off"));
    std::filesystem::create_symlink(dir.file("b.ply"), dir.file("link.stl"));
    // "b.ply" before "B.stl": folded, the names differ first at "p" and "s".
    EXPECT_EQ(folderModels(dir.path), (std::vector<std::string>{"a2.off", "a10.off", "b.ply",
                                                                "B.stl", "link.stl", "m.OBJ"}));
    EXPECT_TRUE(folderModels(dir.file("none")).empty());
}

// The current name is left out and the others come once, starting beside it: from "b" forwards c,
// d, then round to a. A name no longer in the list leaves nothing out, so all four come back.
TEST(StepOrder, FromTheOneAfterRoundToTheOneBefore) {
    const std::vector<std::string> names = {"a", "b", "c", "d"};
    using List = std::vector<std::string>;
    struct Case {
        const char* current;
        int direction;
        List order;
    };
    const Case cases[] = {
        {"b", 1, {"c", "d", "a"}},
        {"b", -1, {"a", "d", "c"}},
        {"a", -1, {"d", "c", "b"}},
        {"d", 1, {"a", "b", "c"}},
        // Gone from the folder: from where its name would stand.
        {"bb", 1, {"c", "d", "a", "b"}},
        {"bb", -1, {"b", "a", "d", "c"}},
        {"z", 1, {"a", "b", "c", "d"}},
        {"0", -1, {"d", "c", "b", "a"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(stepOrder(names, c.current, c.direction), c.order)
            << c.current << " " << c.direction;
    }
    EXPECT_TRUE(stepOrder({"a"}, "a", 1).empty());
    EXPECT_EQ(stepOrder({"a"}, "b", -1), List{"a"});
    EXPECT_TRUE(stepOrder({}, "a", 1).empty());
}

// The readable texts have 3, 4 and 5 vertices, so the scene's vertex count tells which file's
// contents were loaded, apart from the path shown.
constexpr const char* kTriangle = "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n";
constexpr const char* kQuad = "OFF\n4 1 0\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n4 0 1 2 3\n";
constexpr const char* kPentagon = "OFF\n5 1 0\n0 0 0\n1 0 0\n1 1 0\n0.5 2 0\n0 1 0\n5 0 1 2 3 4\n";
// The face asks for vertex 9 of 3, which the reader refuses: a file the folder lists but a step
// has to pass.
constexpr const char* kBadIndex = "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 9\n";

class FolderStepTest : public ::testing::Test {
protected:
    // The in-memory platform and its watch outlive a single test, so they are cleared first. The
    // configuration folder is pointed into the temporary one before the shell is prepared, which
    // keeps a user's own settings out; the models go in "m", apart from it.
    void SetUp() override {
        memory::reset();
        memory::resetWatch();
        setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
        std::filesystem::create_directories(dir.file("m"));
    }

    std::string model(const std::string& name, const char* text) {
        const std::string path = dir.file("m/" + name);
        test::writeFile(path, text);
        return path;
    }

    void start(const std::string& path) {
        ASSERT_EQ(prepareShell(shell, path), 0);
        ASSERT_EQ(openMainWindow(shell), 0);
    }

    // One key, and the loads it starts run to their end.
    void press(int32_t key) {
        Message message;
        message.kind = MessageKind::KeyDown;
        message.command = key;
        memory::send(message);
        // Waiting lets a load finish, and the tick gives the shell its turn to take the result.
        // The loop goes round again if a load is still running after that, as may happen when one
        // file is refused and the next is tried.
        while (backgroundLoadRunning(shell)) {
            waitForBackgroundLoads(shell);
            Message tick;
            tick.kind = MessageKind::Tick;
            memory::send(tick);
        }
    }

    std::string shown() const { return shell.view.currentPath; }

    void waitForReadAhead() {
        // Guards the dereference below. The wait sends no tick and has no time limit, so a job
        // that did not finish would hang the test.
        ASSERT_TRUE(shell.step.ahead);
        while (!loadJobFinished(*shell.step.ahead)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    test::TempDir dir;
    Shell shell;
};

// The order is 1, 2, 10, B; plain byte order would put 10 before 2. From 1 a step down meets the
// refused 2 and lands on 10.
TEST_F(FolderStepTest, PageDownWalksInOrderPassingTheRefusedAndWraps) {
    const std::string one = model("1.off", kTriangle);
    const std::string two = model("2.off", kBadIndex);
    const std::string ten = model("10.off", kQuad);
    model("notes.txt", "not a model");
    const std::string b = model("B.off", kPentagon);
    start(one);
    press(kPageDownKey);
    EXPECT_EQ(shown(), ten);
    EXPECT_EQ(shell.scene.meshes[0].vertexCount, 4);
    const std::string& status = memory::state().status[0];
    // rfind from position 0 can match only at the start, so this tests for a prefix; what follows
    // the path is left open.
    EXPECT_EQ(status.rfind("Passed 2.off: File, " + two, 0), 0u) << status;
    EXPECT_EQ(status.find('\n'), std::string::npos);
    EXPECT_TRUE(memory::state().messages.empty());
    press(kPageDownKey);
    EXPECT_EQ(shown(), b);
    EXPECT_EQ(memory::state().status[0], "OFF format");
    press(kPageDownKey);
    EXPECT_EQ(shown(), one);
    // Backwards from the first: the last, then past the refused one.
    press(kPageUpKey);
    EXPECT_EQ(shown(), b);
    press(kPageUpKey);
    EXPECT_EQ(shown(), ten);
    press(kPageUpKey);
    EXPECT_EQ(shown(), one);
    EXPECT_EQ(memory::state().status[0].rfind("Passed 2.off: ", 0), 0u);
    // The menu's items step as the keys do; the new file is watched.
    onCommand(shell, kNextFileCommand);
    // The command was given directly, without press, so its loads are run to their end here in the
    // same way.
    while (backgroundLoadRunning(shell)) {
        waitForBackgroundLoads(shell);
        Message tick;
        tick.kind = MessageKind::Tick;
        memory::send(tick);
    }
    EXPECT_EQ(shown(), ten);
    EXPECT_EQ(shell.watch.modelPath, ten);
    onCommand(shell, kPreviousFileCommand);
    // Sends key code 0 just for the loop in press, which runs the load the command began to its
    // end.
    press(0);
    EXPECT_EQ(shown(), one);
}

TEST_F(FolderStepTest, NothingElseReadableKeepsTheModel) {
    const std::string one = model("1.off", kTriangle);
    model("2.off", kBadIndex);
    start(one);
    press(kPageDownKey);
    // The sole other file is refused, so the step has nothing to show and the old model stays,
    // with its 3 vertices.
    EXPECT_EQ(shown(), one);
    EXPECT_EQ(shell.scene.meshes[0].vertexCount, 3);
    EXPECT_EQ(memory::state().status[0].rfind("Passed 2.off: ", 0), 0u);
    // Alone in its folder: nothing to step to.
    std::filesystem::remove(dir.file("m/2.off"));
    press(kPageDownKey);
    EXPECT_EQ(shown(), one);
    // An empty order has a message of its own, unlike the step above that tried a file and passed
    // it.
    EXPECT_EQ(memory::state().status[0], kNoOtherFileText);
}

TEST_F(FolderStepTest, KeepViewKeepsTheZoomAndTurnOtherwiseEachFileOpensPlain) {
    const std::string one = model("1.off", kTriangle);
    const std::string two = model("2.off", kQuad);
    start(one);
    shell.scale.zoomOffset = 2.5f;
    shell.trackball.accumulatedRotation[2] = 0.5f;
    press(kPageDownKey);
    EXPECT_EQ(shown(), two);
    EXPECT_EQ(shell.scale.zoomOffset, 0.0f);
    EXPECT_EQ(shell.trackball.accumulatedRotation[2], 0.0f);

    onCommand(shell, kKeepViewCommand);
    EXPECT_TRUE(shell.view.keepView);
    EXPECT_TRUE(memory::menuItem(kKeepViewCommand)->checked);
    shell.scale.zoomOffset = 2.5f;
    shell.trackball.accumulatedRotation[2] = 0.5f;
    press(kPageDownKey);
    EXPECT_EQ(shown(), one);
    EXPECT_EQ(shell.scale.zoomOffset, 2.5f);
    EXPECT_EQ(shell.trackball.accumulatedRotation[2], 0.5f);
}

TEST_F(FolderStepTest, TheNextFileIsReadAheadAndReadAgainWhenItChanged) {
    const std::string one = model("1.off", kTriangle);
    const std::string two = model("2.off", kQuad);
    start(one);
    ASSERT_TRUE(shell.step.ahead);
    EXPECT_EQ(shell.step.ahead->path, two);
    waitForReadAhead();
    // Taken at once: the step needs no load.
    Message key;
    key.kind = MessageKind::KeyDown;
    key.command = kPageDownKey;
    // Sent directly, as press would wait out a load and hide that one had been started.
    memory::send(key);
    EXPECT_FALSE(backgroundLoadRunning(shell));
    EXPECT_EQ(shown(), two);
    EXPECT_EQ(shell.scene.meshes[0].vertexCount, 4);
    // The one after it, wrapping, is read ahead in turn.
    ASSERT_TRUE(shell.step.ahead);
    EXPECT_EQ(shell.step.ahead->path, one);
    // The job must have read the old triangle before the file is rewritten; otherwise it could
    // pick up the pentagon itself and the check would prove nothing.
    waitForReadAhead();
    // The file changes after it was read ahead: the step reads it again.
    test::writeFile(one, kPentagon);
    press(kPageDownKey);
    EXPECT_EQ(shown(), one);
    // 5 vertices mean the new text was read; the copy read ahead had 3.
    EXPECT_EQ(shell.scene.meshes[0].vertexCount, 5);
    // Backwards, the one before is read ahead.
    press(kPageUpKey);
    EXPECT_EQ(shown(), two);
    ASSERT_TRUE(shell.step.ahead);
    EXPECT_EQ(shell.step.ahead->path, one);
    // Closing drops it.
    onCommand(shell, kCloseCommand);
    EXPECT_FALSE(shell.step.ahead);
}

TEST_F(FolderStepTest, BigFilesAreNotReadAhead) {
    const std::string one = model("1.off", kTriangle);
    // One byte over the limit, by lengthening a small file; its contents past the text do not
    // matter, as it is not to be read ahead.
    std::filesystem::resize_file(model("2.off", kQuad), kReadAheadMaxBytes + 1);
    start(one);
    EXPECT_FALSE(shell.step.ahead);
}

}  // namespace
}  // namespace facetor
