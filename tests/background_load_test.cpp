// Loads on a worker thread against the in-memory platform: the open model stays until
// the new one is done, progress and the busy cursor show meanwhile, a cancel (Escape or
// File > Cancel Load) or a second Open drops the load, and a refusal is a message box.
#include <gtest/gtest.h>

#include <cstdlib>

#include "persist/config_dir.h"
#include "platform/memory_platform.h"
#include "shell/background_load.h"
#include "shell/menus.h"
#include "shell/shell.h"
#include "shell/startup.h"
#include "test_support.h"

namespace facetor {
namespace {

// The two models differ in vertex count, 3 against 4, so a single count tells the tests which one
// is in the scene.
constexpr const char* kTriangle = "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n";
constexpr const char* kQuad = "OFF\n4 1 0\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n4 0 1 2 3\n";

class BackgroundLoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The platform state is shared by all tests of the process, so it is cleared first. The
        // config folder must point into the temporary folder before prepareShell() runs, or the
        // user's own settings could come into play.
        memory::reset();
        setenv("XDG_CONFIG_HOME", dir.path.c_str(), 1);
        first = model("first.off", kTriangle);
        // Both calls run before the size limit for worker loads is lowered below. The tests expect
        // the first model to be in place straight away, without a finishLoads().
        ASSERT_EQ(prepareShell(shell, first), 0);
        ASSERT_EQ(openMainWindow(shell), 0);
        // Every file loads on a worker.
        shell.workerLoadMinBytes = 0;
    }

    std::string model(const std::string& name, const char* text) {
        const std::string path = dir.file(name);
        test::writeFile(path, text);
        return path;
    }

    void open(const std::string& path) {
        // The answer has to be queued before the command, because the command asks for the file
        // name while it runs.
        memory::state().fileAnswers.push_back(path);
        onCommand(shell, kOpenCommand);
    }

    void tick() {
        Message message;
        message.kind = MessageKind::Tick;
        memory::send(message);
    }

    // Lets every worker finish, then the loop's next tick takes the result.
    void finishLoads() {
        // The order matters: a tick sent while a worker is still busy would find no result to
        // take, and the test would go on with the old model.
        waitForBackgroundLoads(shell);
        tick();
    }

    bool enabled(int32_t id) {
        const memory::MenuItemState* item = memory::menuItem(id);
        // A menu item that does not exist counts as disabled. An EXPECT_FALSE on this therefore
        // doesn't show that the item is there, but the EXPECT_TRUE during a load does.
        return item != nullptr && item->enabled;
    }

    void expectFirstModel() {
        EXPECT_EQ(shell.view.currentPath, first);
        // The ASSERT guards the index on the next line. It leaves only this helper, and the
        // calling test goes on.
        ASSERT_EQ(shell.scene.meshes.size(), 1u);
        EXPECT_EQ(shell.scene.meshes[0].vertexCount, 3);
    }

    void expectIdle() {
        EXPECT_FALSE(backgroundLoadRunning(shell));
        EXPECT_FALSE(memory::state().busy);
        EXPECT_EQ(memory::state().tickSeconds, 0.0);
        EXPECT_FALSE(enabled(kCancelLoadCommand));
        EXPECT_EQ(memory::state().status[0].find("Loading"), std::string::npos);
    }

    // Members are destroyed in reverse order, so the shell goes before the folder that holds its
    // files and settings.
    test::TempDir dir;
    Shell shell;
    std::string first;
};

TEST_F(BackgroundLoadTest, OldModelStaysUntilTheNewOneIsSwappedIn) {
    const std::string second = model("second.off", kQuad);
    expectIdle();
    open(second);
    EXPECT_TRUE(backgroundLoadRunning(shell));
    EXPECT_TRUE(memory::state().busy);
    EXPECT_GT(memory::state().tickSeconds, 0.0);
    EXPECT_TRUE(enabled(kCancelLoadCommand));
    // rfind() with position 0 is a test for a prefix. The percentage after it is left open, as it
    // depends on how far the worker has got. The three escaped bytes are the UTF-8 ellipsis.
    EXPECT_EQ(memory::state().status[0].rfind("Loading second.off\xE2\x80\xA6 ", 0), 0u)
        << memory::state().status[0];
    // This holds even if the worker is already done, because no tick has been sent since the
    // command.
    expectFirstModel();
    finishLoads();
    EXPECT_EQ(shell.view.currentPath, second);
    ASSERT_EQ(shell.scene.meshes.size(), 1u);
    EXPECT_EQ(shell.scene.meshes[0].vertexCount, 4);
    EXPECT_EQ(memory::state().status[0], "OFF format");
    EXPECT_TRUE(memory::state().messages.empty());
    expectIdle();
}

TEST_F(BackgroundLoadTest, CancelKeepsTheOldModel) {
    const std::string second = model("second.off", kQuad);
    const auto byEscape = [](Shell&) {
        Message key;
        key.kind = MessageKind::KeyDown;
        key.command = kEscapeKey;
        memory::send(key);
    };
    const auto byMenu = [](Shell& shell) { onCommand(shell, kCancelLoadCommand); };
    // The unary plus turns each lambda into a plain function pointer, which gives the list one
    // element type. The second round opens the same file again, so it also shows that a cancelled
    // load doesn't block the next one.
    for (const auto& cancel : {+byEscape, +byMenu}) {
        open(second);
        ASSERT_TRUE(backgroundLoadRunning(shell));
        cancel(shell);
        EXPECT_FALSE(backgroundLoadRunning(shell));
        EXPECT_FALSE(memory::state().busy);
        // The status goes back to the old model's text at the cancel itself, before any tick.
        EXPECT_EQ(memory::state().status[0], "OFF format");
        expectFirstModel();
        // The worker may have finished before the cancel: its model is dropped all the same.
        finishLoads();
        expectFirstModel();
        expectIdle();
        EXPECT_TRUE(memory::state().messages.empty());
    }
}

TEST_F(BackgroundLoadTest, SecondOpenCancelsTheFirst) {
    const std::string second = model("second.off", kQuad);
    const std::string third = model("third.off", kTriangle);
    open(second);
    // The first load gets no tick before this, so it is still pending here. The third file has 3
    // vertices and the second has 4, which makes a mix-up visible in the count as well as in the
    // path.
    open(third);
    finishLoads();
    EXPECT_EQ(shell.view.currentPath, third);
    EXPECT_EQ(shell.scene.meshes.at(0).vertexCount, 3);
    // Nothing of the first load comes in later.
    tick();
    EXPECT_EQ(shell.view.currentPath, third);
    expectIdle();
}

TEST_F(BackgroundLoadTest, RefusalIsTheUsualMessageBox) {
    // The header announces 3 vertices and one face, but only one vertex follows.
    const std::string broken = model("broken.off", "OFF\n3 1 0\n0 0 0\n");
    open(broken);
    expectFirstModel();
    // A refusal waits for the tick just as a finished model does, so no box may appear yet, even
    // if the worker has already failed.
    EXPECT_TRUE(memory::state().messages.empty());
    finishLoads();
    ASSERT_EQ(memory::state().messages.size(), 1u);
    EXPECT_EQ(memory::state().messages[0].caption, "Error");
    EXPECT_NE(memory::state().messages[0].text.find(broken), std::string::npos);
    expectFirstModel();
    // A refused file still goes to the top of the recent list.
    EXPECT_EQ(shell.recent.recentFiles[0].text, broken);
    expectIdle();
}

TEST_F(BackgroundLoadTest, SmallFilesLoadAtOnceAboveTheThreshold) {
    // This undoes the zero set in SetUp(). The quad's few dozen bytes then load inside open(), and
    // the new path is there without a wait or a tick.
    shell.workerLoadMinBytes = kWorkerLoadMinBytes;
    const std::string second = model("second.off", kQuad);
    open(second);
    EXPECT_FALSE(backgroundLoadRunning(shell));
    EXPECT_EQ(shell.view.currentPath, second);
}

// The key and tick messages sit beside the pointer's in the window procedure.
TEST_F(BackgroundLoadTest, PointerMessagesStillTurnTheModel) {
    Message press;
    press.kind = MessageKind::LeftButtonDown;
    press.x = 10;
    press.y = 10;
    memory::send(press);
    EXPECT_EQ(shell.trackball.leftButtonDown, 1);
    press.kind = MessageKind::LeftButtonUp;
    memory::send(press);
    EXPECT_EQ(shell.trackball.leftButtonDown, 0);
}

TEST(LoadingText, NamesTheFileWithoutItsFolder) {
    EXPECT_EQ(loadingText("/models/big model.obj", 42), "Loading big model.obj\xE2\x80\xA6 42%");
    EXPECT_EQ(loadingText("plain.off", 0), "Loading plain.off\xE2\x80\xA6 0%");
}

}  // namespace
}  // namespace facetor
