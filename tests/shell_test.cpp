// The viewer's commands, menus, toolbar, title and start-up against the in-memory
// platform: what the user would see in the menu, on the toolbar and in message boxes.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>

#include "formats/registry.h"
#include "persist/config_dir.h"
#include "persist/recent.h"
#include "persist/settings.h"
#include "platform/memory_platform.h"
#include "render/offscreen.h"
#include "render/render.h"
#include "shell/background_load.h"
#include "shell/frame.h"
#include "shell/glyphs.h"
#include "shell/menus.h"
#include "shell/model_stats.h"
#include "shell/shell.h"
#include "shell/startup.h"
#include "test_support.h"
#include "version.h"

namespace facetor {
namespace {

// Exercises the viewer's shell from start-up to exit without a real window or display. The fixture
// clears the in-memory platform and points the config folder at a temporary one. A start then runs
// prepareShell, which reads settings, the recent list and the command-line model, followed by
// openMainWindow. Tests queue dialog answers first, then act by calling onCommand, by clicking or
// picking through the memory platform, or by sending messages. They compare the Shell's own state
// with what the platform recorded. Exports also need a current GL context and a paint after the
// command.
constexpr const char* kCube = R"(OFF
8 6 0
-1 -1 -1
1 -1 -1
1 1 -1
-1 1 -1
-1 -1 1
1 -1 1
1 1 1
-1 1 1
4 0 3 2 1
4 4 5 6 7
4 0 1 5 4
4 2 3 7 6
4 1 2 6 5
4 0 4 7 3
)";

// Three vertices and one polygon against the cube's eight and six, so a vertex count of 3 or 8
// tells a test which of two files was really loaded.
constexpr const char* kTriangle = "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n";

// A one-pixel 24-bit BMP picture: file header, info header, one padded row.
std::string onePixelBmp() {
    // 14 bytes of file header, 40 of info header and 4 of pixel data make 58. The pixel's three
    // bytes are padded to four because BMP rows end on a 4-byte boundary.
    std::string bytes(58, '\0');
    // Writes the value low byte first, as BMP stores its numbers: 58 becomes 3A 00 00 00. The
    // caller keeps at + 3 inside the string, since nothing is checked here.
    auto put32 = [&bytes](size_t at, uint32_t value) {
        for (size_t i = 0; i < 4; ++i) {
            bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
        }
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    // The size field holds the whole 58 bytes, the next the offset of the pixels (14 + 40 = 54),
    // and the one after it the info header's own length. They must agree with the string's length
    // above.
    put32(2, 58);
    put32(10, 54);
    put32(14, 40);
    put32(18, 1);    // width
    put32(22, 1);    // height
    bytes[26] = 1;   // planes
    bytes[28] = 24;  // bits per pixel
    // Pixels are stored blue first, so this one is pure blue; the other two colour bytes and the
    // padding stay zero.
    bytes[54] = static_cast<char>(0xFF);
    return bytes;
}

// An item missing from the menu counts as unmarked, so a false result does not prove that the item
// exists. Tests that need the item itself look it up and check for null.
bool checked(int32_t id) {
    const memory::MenuItemState* item = memory::menuItem(id);
    return item != nullptr && item->checked;
}

// A missing item reads as greyed here, in the same way as it reads as unmarked in checked().
bool enabled(int32_t id) {
    const memory::MenuItemState* item = memory::menuItem(id);
    return item != nullptr && item->enabled;
}

// Toolbar counterpart of checked(). It takes the button's id, which is separate from the menu id
// of the same feature, so tests ask for both.
bool buttonOn(int32_t id) {
    const memory::ToolbarButtonState* button = memory::toolbarButton(id);
    return button != nullptr && button->checked;
}

// Kept apart from enabled() because the toolbar holds its own enabled states, and these can differ
// from the menu's after a menu rebuild.
bool buttonEnabled(int32_t id) {
    const memory::ToolbarButtonState* button = memory::toolbarButton(id);
    return button != nullptr && button->enabled;
}

// The texts of the Recent popup in order, separators as "-".
std::vector<std::string> recentPopup() {
    std::vector<std::string> texts;
    // The menu is one flat sequence in which a Popup entry opens a group and an End entry closes
    // it, so a flag is enough to follow where the scan stands.
    const auto& menu = memory::state().menu;
    bool inside = false;
    for (const memory::MenuItemState& item : menu) {
        if (item.kind == MenuKind::Popup && item.text == "&Recent") {
            inside = true;
        } else if (inside && item.kind == MenuKind::End) {
            // Stops at the first End after the popup opens. This relies on Recent holding no popup
            // of its own, whose End would cut the list short.
            break;
        } else if (inside) {
            texts.push_back(item.kind == MenuKind::Separator ? "-" : item.text);
        }
    }
    return texts;
}

// Gives every test its own config folder and Shell. start() must run before commands are sent,
// because it prepares the shell and opens the window whose menu and toolbar the helpers above
// read.
class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The platform's state is shared by the whole process, so messages, answers and menus left
        // by an earlier test have to go before this one starts.
        memory::reset();
        // The last argument makes setenv replace a value already there, such as the user's own, so
        // that settings and recent files are read and written under the temporary folder.
        setenv("XDG_CONFIG_HOME", dir.path.c_str(), 1);
    }

    // Starts as the program does, with an optional settings file and command line.
    int start(const std::string& commandLine = "", const char* settings = nullptr) {
        if (settings != nullptr) {
            // Has to be written before prepareShell, which reads it. A null pointer leaves the
            // folder as it is, so a second start in one test sees the file the first one left.
            test::writeFile(configFilePath(kSettingsFileName), settings);
        }
        const int status = prepareShell(shell, commandLine);
        // A refused preparation returns its own status and no window is opened; otherwise the
        // result is that of opening the window. A test asserting 0 therefore covers both steps.
        return status != 0 ? status : openMainWindow(shell);
    }

    // Puts the text under the temporary folder and returns the full path. A name may hold a
    // subfolder, which the caller has to create first, and no extension is added, so format
    // detection sees the name as given.
    std::string model(const std::string& name, const char* text = kCube) {
        const std::string path = dir.file(name);
        test::writeFile(path, text);
        return path;
    }

    // Queues one answer for a file dialog still to come, so it must be called before the command
    // that opens the dialog. A dialog that finds no answer queued behaves as cancelled, which
    // tests use by simply not calling this.
    void answerFile(std::optional<std::string> path) {
        memory::state().fileAnswers.push_back(std::move(path));
    }

    // Paints the first 64 by 48 frame into a context just made current, as the window does
    // once it is shown, and returns the message that paints the frames after it.
    Message paintFirstFrame() {
        // Needs a GL context current on this thread, which the export tests make with
        // createOffscreenContext before they call this.
        Message paint;
        paint.kind = MessageKind::Paint;
        paint.areaWidth = 64;
        paint.areaHeight = 48;
        // Marks the paint as the first on a new context. The flag is cleared again before the
        // message is returned, so that later paints continue with the same context instead of
        // counting as another first one.
        paint.freshContext = true;
        paintFrame(shell, paint);
        paint.freshContext = false;
        return paint;
    }

    // Built before SetUp runs, so its path is ready when the environment variable is set from it.
    test::TempDir dir;
    // Only default-constructed here. Tests that start several times assign Shell{} together with
    // memory::reset(), so that neither the shell nor the platform carries state into the next
    // round.
    Shell shell;
};

// Checks the state reached with neither a settings file nor a model: commands that need a model or
// a background are greyed, and the defaults appear on menu and toolbar alike.
TEST_F(ShellTest, FirstStartWithoutModelShowsEmptyWindow) {
    ASSERT_EQ(start(), 0);
    EXPECT_FALSE(shell.view.modelLoaded);
    EXPECT_EQ(memory::state().title, "facetor");
    EXPECT_EQ(memory::state().status[0], "");
    // Compared character by character: this starting text has one space between the two counts,
    // while the text set after a load has two.
    EXPECT_EQ(memory::state().status[1], "Polygons: 0 Vertices: 0");
    EXPECT_FALSE(enabled(kSaveAsCommand));
    EXPECT_FALSE(enabled(kClearBackgroundCommand));
    EXPECT_FALSE(enabled(kExportGifCommand));
    EXPECT_FALSE(enabled(kAddToDirectoryCommand));
    // Defaults of a new settings file, shown as marks and buttons.
    EXPECT_TRUE(checked(kAxesCommand) && buttonOn(kAxesButton));
    EXPECT_TRUE(checked(kBoundingBoxCommand) && buttonOn(kBoundingBoxButton));
    EXPECT_TRUE(checked(kSolidCommand) && buttonOn(kSolidButton));
    EXPECT_TRUE(checked(kPivotCenterCommand));
    // Depth-cue items have consecutive ids, so the offset is the index into kDepthCueValues; index
    // 3 is the default of 0.3.
    EXPECT_TRUE(checked(kFirstDepthCueCommand + 3));
    EXPECT_TRUE(checked(kSaveSettingsOnExitCommand));
    EXPECT_FALSE(checked(kCenterOfMassCommand) || buttonOn(kCenterOfMassButton));
    // Starting without a settings file creates one, which the tests that start again in the same
    // folder then read.
    EXPECT_TRUE(test::fileExists(configFilePath(kSettingsFileName)));
}

// Follows a path with a space through start-up. The model is loaded before the window exists, yet
// title, status line, menu states and recent list must all show it once the window is open.
TEST_F(ShellTest, CommandLineModelIsOpenedBeforeTheWindow) {
    const std::string path = model("my cube.off");
    // The quotes belong to the command-line text. The stored path is compared without them, so
    // they must have been stripped on the way.
    ASSERT_EQ(start("\"" + path + "\""), 0);
    EXPECT_TRUE(shell.view.modelLoaded);
    EXPECT_EQ(shell.view.currentPath, path);
    EXPECT_EQ(memory::state().title, "my cube.off - facetor");
    EXPECT_EQ(memory::state().status[0], "OFF format");
    EXPECT_EQ(memory::state().status[1], "Polygons: 6  Vertices: 8");
    EXPECT_TRUE(enabled(kSaveAsCommand));
    // The newest entry comes first, then the separator and Clear List, which are there even when
    // the list is empty.
    EXPECT_EQ(recentPopup(), (std::vector<std::string>{path, "-", "Clear List"}));
}

// A model known by its content names the format it was read as, not its name's.
TEST_F(ShellTest, StatusNamesTheFormatTheContentShowed) {
    // The name has no extension, so only the leading OFF line of the text can tell the format.
    const std::string path = model("cube export", kCube);
    ASSERT_EQ(start("\"" + path + "\""), 0);
    EXPECT_EQ(memory::state().status[0], "OFF format");
    const std::string ply =
        model("scan.data",
              "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
              "property float z\nelement face 1\nproperty list uchar int vertex_indices\n"
              "end_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n");
    answerFile(ply);
    onCommand(shell, kOpenCommand);
    // The extension .data names no model format either; the format comes from the file's first
    // line, and the status label follows what was recorded in the scene.
    EXPECT_EQ(shell.scene.format, ModelFormat::Ply);
    EXPECT_EQ(memory::state().status[0], "PLY format");
    EXPECT_EQ(memory::state().status[1], "Polygons: 1  Vertices: 3");
}

// Vertices that are not finite are counted in a part of their own, only when there are
// some; both endings of point files show one format label.
TEST_F(ShellTest, StatusSaysHowManyVerticesAreNotFinite) {
    const std::string path =
        model("tri.off", "OFF\n4 1 0\n0 0 0\n1 0 0\n0 1 0\n0 0 inf\n3 0 1 2\n");
    ASSERT_EQ(start("\"" + path + "\""), 0);
    EXPECT_EQ(memory::state().status[1], "Polygons: 1  Vertices: 4  Not finite: 1");
    answerFile(model("scan.pts", "2\n0 0 0 10 20 30\n1 1 nan 40 50 60\n"));
    onCommand(shell, kOpenCommand);
    EXPECT_EQ(shell.scene.format, ModelFormat::Xyz);
    EXPECT_EQ(memory::state().status[0], "Point cloud format");
    EXPECT_NE(memory::state().status[1].find("  Not finite: 1"), std::string::npos)
        << memory::state().status[1];
    answerFile(model("clean.xyz", "0 0 0\n1 1 1\n"));
    onCommand(shell, kOpenCommand);
    EXPECT_EQ(memory::state().status[0], "Point cloud format");
    EXPECT_EQ(memory::state().status[1].find("Not finite"), std::string::npos)
        << memory::state().status[1];
}

// What of a model's look could not be read follows the format; the model opens whole.
TEST_F(ShellTest, AModelWhoseMaterialLibraryIsMissingOpensWithANoteInTheStatusBar) {
    const std::string path =
        model("cube.obj", "mtllib gone.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl a\nf 1 2 3\n");
    ASSERT_EQ(start("\"" + path + "\""), 0);
    EXPECT_TRUE(shell.view.modelLoaded);
    const std::string& status = memory::state().status[0];
    EXPECT_EQ(status.rfind("Wavefront format \u2014 ", 0), 0u) << status;
    EXPECT_NE(status.find("gone.mtl"), std::string::npos) << status;
    EXPECT_EQ(memory::state().status[1], "Polygons: 1  Vertices: 3");
}

// The program name is left out and the remaining arguments are joined with single spaces, so an
// unquoted path with a space still arrives whole.
TEST_F(ShellTest, ArgumentsJoinIntoOnePath) {
    const char* argv[] = {"facetor", "my", "model.obj"};
    EXPECT_EQ(joinArguments(3, argv), "my model.obj");
    EXPECT_EQ(joinArguments(1, argv), "");
    EXPECT_EQ(commandLineAction("--help"), CommandLineAction::Help);
    EXPECT_EQ(commandLineAction("--version"), CommandLineAction::Version);
    // A switch counts only when it is the entire command line; with anything after it the text is
    // taken as a normal run.
    EXPECT_EQ(commandLineAction("--version x"), CommandLineAction::Run);
    EXPECT_NE(versionText().find(kVersion), std::string::npos);
}

// Runs each refused file once with a display and once without. All rounds share the config folder,
// so the recent list grows across them and the newest name is looked for at index 0.
TEST_F(ShellTest, RefusedCommandLineModelEndsBeforeAnyWindow) {
    struct Case {
        std::string file;
        const char* text;     // nullptr: no such file
        const char* message;  // nullptr: a message naming the file
    };
    const Case cases[] = {
        {"notes.txt", "hello", ">FATAL ERROR --> Unsuported file format!!"},
        {"broken.off", "OFF\n3 1 0\n0 0\n", nullptr},
        {"missing.off", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        for (const bool display : {true, false}) {
            memory::reset();
            memory::state().display = display;
            // A separate Shell for each round, since one that has already been through a refusal
            // could hide what the next preparation does.
            Shell fresh;
            // For the missing file only the path is built and nothing is written, so the load
            // fails because no such file exists.
            const std::string path = c.text != nullptr ? model(c.file, c.text) : dir.file(c.file);
            EXPECT_EQ(prepareShell(fresh, path), kExitRefused) << c.file;
            EXPECT_FALSE(memory::state().windowCreated);
            // A start from a file manager shows the refusal in a box when it can.
            if (display) {
                ASSERT_EQ(memory::state().messages.size(), 1u) << c.file;
                EXPECT_EQ(memory::state().messages[0].caption, "Error");
                const std::string& text = memory::state().messages[0].text;
                if (c.message != nullptr) {
                    EXPECT_EQ(text, c.message);
                } else {
                    EXPECT_NE(text.find(path), std::string::npos) << text;
                }
                // The text in a box must not end with a line feed. The size check above guarantees
                // that there is a message to look at.
                EXPECT_NE(memory::state().messages[0].text.back(), '\n');
            } else {
                EXPECT_TRUE(memory::state().messages.empty());
            }
            // The list was rewritten with the name before the file was read.
            RecentList recent;
            // Read back from disk and not from the shell, because the name must have been saved
            // even though the start ended in a refusal.
            ASSERT_TRUE(loadRecentFiles(recent, configFilePath(kRecentFileName)));
            EXPECT_EQ(recent.recentFiles[0].text, path);
        }
    }
}

TEST_F(ShellTest, CorruptSettingsShowTheirMessageAndEnd) {
    // The first line carries a different word after the version than the readable settings in the
    // other tests, which is enough to have the whole file refused.
    EXPECT_EQ(start("", "1.1_BETA someone\n0\n"), kExitRefused);
    ASSERT_EQ(memory::state().messages.size(), 1u);
    EXPECT_EQ(memory::state().messages[0].text, "facetor initialization file is corrupt!");
    EXPECT_FALSE(memory::state().windowCreated);
}

// A settings file or recent list that is there but can't be read ends the start with
// its message, before any window, and stays as it was.
TEST_F(ShellTest, ConfigFileThatCannotBeReadEndsTheStartAndStays) {
    // Both files are tried with the same steps, since either one alone must be able to end the
    // start.
    for (const char* name : {kSettingsFileName, kRecentFileName}) {
        SCOPED_TRACE(name);
        memory::reset();
        Shell fresh;
        const std::string path = configFilePath(name);
        // Clears the way for mkdir, which fails if the name is taken. Removing a path that does
        // not exist is no error, so the first round passes here as well.
        std::filesystem::remove(path);  // made by the first start
        // A folder stands where the file should be. It exists but cannot be read as a file, and
        // unlike removed permissions this also holds when the tests run as root.
        ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
        EXPECT_EQ(prepareShell(fresh, ""), kExitRefused);
        ASSERT_EQ(memory::state().messages.size(), 1u);
        EXPECT_EQ(memory::state().messages[0].text, "File, " + path + ", cannot be opened.");
        EXPECT_FALSE(memory::state().windowCreated);
        struct stat info {};
        // Looks at the entry itself, to show that the failed start neither deleted it nor replaced
        // it with a new file.
        ASSERT_EQ(lstat(path.c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        // Without this the folder in place of the settings file would still be there in the second
        // round and end that start before the recent list was put to the test.
        rmdir(path.c_str());
    }
}

// A pipe named on the command line is refused before any window, with its message,
// instead of holding the start until a writer comes.
TEST_F(ShellTest, PipeOnTheCommandLineIsRefusedAtOnce) {
    const std::string fifo = dir.file("f.off");
    int status = 0;
    // Opening a pipe for reading normally blocks until some process opens it for writing. The
    // start therefore runs inside a helper that reports whether it came back without such a wait.
    EXPECT_TRUE(test::returnsWithoutWaiting(fifo, [&] {
        testing::internal::CaptureStderr();
        status = prepareShell(shell, fifo);
        // Each capture has to be ended before another one can begin, so the text is fetched here
        // even though it is not looked at.
        testing::internal::GetCapturedStderr();
    }));
    EXPECT_EQ(status, kExitRefused);
    EXPECT_FALSE(memory::state().windowCreated);
    ASSERT_EQ(memory::state().messages.size(), 1u);
    EXPECT_EQ(memory::state().messages[0].text, "File, " + fifo + ", cannot be opened.");
}

// With no home folder known at all, nothing is read or written anywhere (the config path
// would otherwise be the root folder's): the start ends with a message. Run in a child
// under a user id the password database does not know.
TEST_F(ShellTest, NoConfigFolderEndsTheStartWithAMessage) {
    // Changing to another user id needs root, so the test is skipped with the reason when it runs
    // without it.
    if (const std::string why = test::needsRoot(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    // Zero means that no id has been found yet. That works as a marker because the search begins
    // far above root's id.
    uid_t stranger = 0;
    for (uid_t u = 54321; u < 54421 && stranger == 0; ++u) {
        // Keeps the first id without a password entry and ends the loop through its condition; at
        // most 100 ids are tried, 54321 to 54420.
        stranger = getpwuid(u) == nullptr ? u : 0;
    }
    if (stranger == 0) {
        GTEST_SKIP() << "every user id tried has a password entry";
    }
    // After fork the child works on a copy of the memory, so neither its Shell nor a failed
    // expectation would reach the parent. It sends its results as text through this pipe instead.
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(report[0]);
        // The group has to change first: once the user id is given up, the process no longer has
        // the right to change its group.
        if (setgid(stranger) != 0 || setuid(stranger) != 0) {
            // _exit ends the child without running the exit handlers and stream flushes it
            // inherited from the test program. The 3 shows up in the exit status checked at the
            // end.
            _exit(3);
        }
        // With both variables gone the password database is the last source for a home folder, and
        // it has no entry for this user id.
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("HOME");
        memory::reset();
        Shell fresh;
        // The report is the status on one line, each message on its own line and, only if one was
        // made, a line for the window.
        std::string text = std::to_string(prepareShell(fresh, "")) + "\n";
        for (const auto& m : memory::state().messages) {
            text += m.text + "\n";
        }
        text += memory::state().windowCreated ? "window\n" : "";
        (void)!write(report[1], text.data(), text.size());
        _exit(0);
    }
    // The parent must close its copy of the writing end, or read would never report the end of the
    // data once the child is gone.
    close(report[1]);
    std::string text;
    char chunk[512];
    // Collects pieces until read returns 0 at the end of the data, or a negative value on an
    // error; a single read may return less than the whole report.
    for (ssize_t got; (got = read(report[0], chunk, sizeof chunk)) > 0;) {
        text.append(chunk, static_cast<size_t>(got));
    }
    close(report[0]);
    int status = 0;
    // Waiting comes after the reading, so a child with a long report cannot be stuck on a full
    // pipe while the parent waits for it to end.
    waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The exact text shows three things at once: the status was 255, there was exactly one
    // message, and no window line follows it.
    EXPECT_EQ(text, std::string("255\n") + kNoConfigFolderMessage + "\n");
}

// Marks from a settings file the commands would never write.
TEST_F(ShellTest, RefreshMarksFollowAnOddSettingsFile) {
    // The file turns on two geometry modes and both pivots together and gives a depth cue of 0.25.
    // Marks are expected to mirror each stored value by itself, without forcing a single choice.
    ASSERT_EQ(start("",
                    "1.1_BETA facetor\n2\n0\n1\n1\n0.25\n0\n1\n1\n0\n1\n1\n0\n"
                    "1 1 1\n0 0 0\n10 20 300 200 1\n"),
              0);
    EXPECT_TRUE(checked(kWireframeCommand) && buttonOn(kWireframeButton));
    EXPECT_TRUE(checked(kSolidCommand) && buttonOn(kSolidButton));
    EXPECT_FALSE(checked(kHiddenLineCommand) || buttonOn(kHiddenLineButton));
    EXPECT_TRUE(checked(kPivotCenterCommand) && checked(kPivotOriginCommand));
    EXPECT_TRUE(checked(kZoomSpeedCommand));
    EXPECT_TRUE(checked(kInertiaCommand) && buttonOn(kInertiaButton));
    EXPECT_FALSE(checked(kCenterOfMassCommand));  // a flag of 2 leaves it clear
    EXPECT_FALSE(checked(kSaveSettingsOnExitCommand));
    // 0.25 equals none of the values in kDepthCueValues, so no item of the group may carry the
    // mark.
    for (int32_t i = 0; i < kDepthCueCount; ++i) {
        EXPECT_FALSE(checked(kFirstDepthCueCommand + i)) << i;
    }
    // The first depth-cue choice marks one item; the next geometry choice resolves both.
    onCommand(shell, kFirstDepthCueCommand + 5);
    EXPECT_FLOAT_EQ(shell.view.depthCue, 0.5f);
    EXPECT_TRUE(checked(kFirstDepthCueCommand + 5));
    // Choosing a mode clears all the others, not just one presumed to be active. That is why the
    // two modes left on by the file both go out here.
    onCommand(shell, kHiddenLineCommand);
    EXPECT_FALSE(checked(kWireframeCommand) || checked(kSolidCommand));
    EXPECT_FALSE(shell.view.wireframeMode || shell.view.solidMode);
    EXPECT_TRUE(shell.view.hiddenLineMode && buttonOn(kHiddenLineButton));
}

// Ties a menu item and its toolbar button to the setting they control. The member pointer lets one
// loop read different flags of whichever ViewState is in use at the time.
struct ToggleCase {
    int32_t menuId;
    int32_t button;
    bool ViewState::*flag;
};

// A flag can be flipped from two places, and after each flip the setting, the menu mark and the
// button state must agree whichever place was used.
TEST_F(ShellTest, TogglesFromMenuAndToolbarStayInStep) {
    ASSERT_EQ(start(), 0);
    const ToggleCase cases[] = {
        {kAxesCommand, kAxesButton, &ViewState::showAxes},
        {kBoundingBoxCommand, kBoundingBoxButton, &ViewState::showBoundingBox},
        {kCenterOfMassCommand, kCenterOfMassButton, &ViewState::showCenterOfMass},
        {kInertiaCommand, kInertiaButton, &ViewState::inertialRotation},
    };
    for (const ToggleCase& c : cases) {
        // An even number of flips returns the flag to where it began: axes, on by default, goes
        // off, on, off and on again.
        for (int round = 0; round < 4; ++round) {
            const bool before = shell.view.*c.flag;
            // Alternate: toolbar, menu, toolbar, menu.
            if (round % 2 == 0) {
                memory::clickToolbar(c.button);
            } else {
                memory::pickMenu(c.menuId);
            }
            EXPECT_EQ(shell.view.*c.flag, !before) << c.menuId << " round " << round;
            EXPECT_EQ(checked(c.menuId), !before) << c.menuId;
            EXPECT_EQ(buttonOn(c.button), !before) << c.menuId;
        }
    }
    // These settings have no toolbar button; the 0 fills the field and is not read by the loop
    // below.
    const ToggleCase menuOnly[] = {
        {kZoomSpeedCommand, 0, &ViewState::zoomDependentSpeed},
        {kSaveSettingsOnExitCommand, 0, &ViewState::saveSettingsOnExit},
    };
    for (const ToggleCase& c : menuOnly) {
        const bool before = shell.view.*c.flag;
        memory::pickMenu(c.menuId);
        EXPECT_EQ(shell.view.*c.flag, !before);
        EXPECT_EQ(checked(c.menuId), !before);
    }
}

// Choosing one mode must switch off the other three in the settings, on the menu and on the
// toolbar. All four are checked after every choice.
TEST_F(ShellTest, GeometryModesActAsOneChoice) {
    ASSERT_EQ(start(), 0);
    struct Mode {
        int32_t menuId;
        int32_t button;
        bool ViewState::*flag;
    };
    const Mode modes[] = {
        {kWireframeCommand, kWireframeButton, &ViewState::wireframeMode},
        {kHiddenLineCommand, kHiddenLineButton, &ViewState::hiddenLineMode},
        {kSolidCommand, kSolidButton, &ViewState::solidMode},
        {kShadedCommand, kShadedButton, &ViewState::shadedMode},
    };
    // Each mode chosen from the menu and from the toolbar, then chosen again.
    for (const Mode& chosen : modes) {
        for (bool fromToolbar : {false, true}) {
            // The second pass picks the mode that is already on. It has to stay on, whereas a
            // plain toggle would leave the view with no mode at all.
            for (int again = 0; again < 2; ++again) {
                if (fromToolbar) {
                    memory::clickToolbar(chosen.button);
                } else {
                    memory::pickMenu(chosen.menuId);
                }
                for (const Mode& m : modes) {
                    // Comparing addresses works because both references point into the same array;
                    // exactly one of the four entries matches.
                    const bool on = &m == &chosen;
                    EXPECT_EQ(shell.view.*m.flag, on) << chosen.menuId << " " << m.menuId;
                    EXPECT_EQ(checked(m.menuId), on) << chosen.menuId << " " << m.menuId;
                    EXPECT_EQ(buttonOn(m.button), on) << chosen.menuId << " " << m.menuId;
                }
            }
        }
    }
}

// Pivot and depth cue are choices, not toggles: picking the marked entry again must keep its value
// and its mark.
TEST_F(ShellTest, ChoosingTheMarkedPivotOrDepthCueChangesNothing) {
    ASSERT_EQ(start(), 0);
    onCommand(shell, kPivotCenterCommand);
    EXPECT_TRUE(shell.view.pivotAtCenterOfMass && checked(kPivotCenterCommand));
    EXPECT_FALSE(shell.view.pivotAtOrigin || checked(kPivotOriginCommand));
    onCommand(shell, kPivotOriginCommand);
    EXPECT_TRUE(shell.view.pivotAtOrigin && checked(kPivotOriginCommand));
    EXPECT_FALSE(shell.view.pivotAtCenterOfMass || checked(kPivotCenterCommand));

    const int32_t marked = kFirstDepthCueCommand + 3;
    onCommand(shell, marked);
    EXPECT_FLOAT_EQ(shell.view.depthCue, 0.3f);
    EXPECT_TRUE(checked(marked));
    for (int32_t i = 0; i < kDepthCueCount; ++i) {
        onCommand(shell, kFirstDepthCueCommand + i);
        // An exact comparison is right here, since the value is expected to be the table's own
        // entry and not the result of a calculation.
        EXPECT_EQ(shell.view.depthCue, kDepthCueValues[i]);
        // Looks at the whole group after each choice, so that a mark left behind on an earlier
        // item is noticed.
        for (int32_t k = 0; k < kDepthCueCount; ++k) {
            EXPECT_EQ(checked(kFirstDepthCueCommand + k), k == i) << i << " " << k;
        }
    }
}

// Importing a background while hidden-line mode is on switches to solid and greys hidden-line
// until the background is cleared. In any other mode the import leaves the mode alone and
// hidden-line available.
TEST_F(ShellTest, ImportBackgroundLeavesHiddenLineForSolid) {
    struct Case {
        int32_t mode;
        bool answered;
        bool expectSolid;
    };
    const Case cases[] = {
        {kHiddenLineCommand, true, true},
        {kHiddenLineCommand, false, true},  // cancelled: the switch still happens
        {kWireframeCommand, true, false},
        {kSolidCommand, false, true},
    };
    for (const Case& c : cases) {
        memory::reset();
        // The config folder stays the same between cases. The settings in it are still the
        // defaults, since nothing here saves them, so each case begins in solid mode.
        shell = Shell{};
        ASSERT_EQ(start(), 0);
        onCommand(shell, c.mode);
        if (c.answered) {
            // A real picture is needed for the answered cases, because a file that is not a BMP is
            // refused and changes nothing.
            test::writeFile(dir.file("sky.bmp"), onePixelBmp());
            answerFile(dir.file("sky.bmp"));
        }
        onCommand(shell, kImportBackgroundCommand);
        EXPECT_TRUE(shell.view.backgroundImageOn);
        EXPECT_TRUE(enabled(kClearBackgroundCommand));
        // A path waits for the renderer only when a file was chosen; a cancelled dialog still
        // turns the background flag on but leaves the path empty.
        EXPECT_EQ(shell.gl.backgroundPath.has_value(), c.answered);
        EXPECT_EQ(shell.view.solidMode, c.expectSolid) << c.mode;
        EXPECT_EQ(checked(kSolidCommand), c.expectSolid);
        EXPECT_EQ(buttonOn(kSolidButton), c.expectSolid);
        // Hidden-line is greyed only where the import had to leave that mode; in the wireframe and
        // solid cases the menu item and the button stay available.
        const bool hiddenAvailable = c.mode != kHiddenLineCommand;
        EXPECT_EQ(enabled(kHiddenLineCommand), hiddenAvailable) << c.mode;
        EXPECT_EQ(buttonEnabled(kHiddenLineButton), hiddenAvailable) << c.mode;
        EXPECT_FALSE(shell.view.hiddenLineMode || checked(kHiddenLineCommand));

        onCommand(shell, kClearBackgroundCommand);
        EXPECT_FALSE(shell.view.backgroundImageOn);
        EXPECT_FALSE(enabled(kClearBackgroundCommand));
        EXPECT_TRUE(enabled(kHiddenLineCommand) && buttonEnabled(kHiddenLineButton));
    }
}

// Opening a model rebuilds the menu but not the toolbar, so the two may show different enabled
// states for the same command afterwards.
TEST_F(ShellTest, MenuRebuildAfterOpenKeepsToolbarEnabledStates) {
    ASSERT_EQ(start(), 0);
    onCommand(shell, kHiddenLineCommand);
    // No answer is queued, so the dialog is cancelled. That still turns the background on, leaves
    // hidden-line mode and greys both the hidden-line item and its button.
    onCommand(shell, kImportBackgroundCommand);
    answerFile(model("cube.off"));
    onCommand(shell, kOpenCommand);
    EXPECT_TRUE(shell.view.modelLoaded);
    EXPECT_TRUE(shell.view.backgroundImageOn);
    // The rebuilt menu has its starting enabled states although the background is still on, while
    // the button below keeps the disabled state from the import.
    EXPECT_FALSE(enabled(kClearBackgroundCommand));
    EXPECT_TRUE(enabled(kHiddenLineCommand));
    EXPECT_FALSE(buttonEnabled(kHiddenLineButton));
}

// The status bar says nothing of the closed model over the empty view: no format, no
// counts; a later open fills both again.
TEST_F(ShellTest, CloseThenSaveAsIsGreyedAndTheTitleStays) {
    const std::string path = model("cube.off");
    ASSERT_EQ(start(path), 0);
    const std::string title = memory::state().title;
    ASSERT_EQ(memory::state().status[1], "Polygons: 6  Vertices: 8");
    ASSERT_FALSE(memory::state().status[0].empty());
    onCommand(shell, kCloseButton);
    EXPECT_FALSE(shell.view.modelLoaded);
    EXPECT_TRUE(shell.view.currentPath.empty());
    EXPECT_FALSE(enabled(kSaveAsCommand));
    EXPECT_EQ(memory::state().title, title);
    EXPECT_EQ(memory::state().status[0], "");
    EXPECT_EQ(memory::state().status[1], kEmptyCountsText);
    // A refused open after the Close keeps the empty status part 0.
    openInSession(shell, model("broken.off", "OFF\n3 1 0\n0 0 0\n"), false);
    EXPECT_EQ(memory::state().status[0], "");
    ASSERT_TRUE(openInSession(shell, path, false));
    EXPECT_EQ(memory::state().status[1], "Polygons: 6  Vertices: 8");
    EXPECT_FALSE(memory::state().status[0].empty());
    onCommand(shell, kCloseCommand);
    answerFile(dir.file("out.off"));
    onCommand(shell, kSaveAsCommand);
    EXPECT_FALSE(test::fileExists(dir.file("out.off")));
}

TEST_F(ShellTest, SaveAsMergesEveryMeshIntoOneFile) {
    ASSERT_EQ(start(model("cube.off")), 0);
    // Three meshes over the same arrays.
    Mesh second = shell.scene.meshes[0];
    shell.scene.meshes.push_back(second);
    shell.scene.meshes.push_back(second);
    shell.scene.meshCount = 3;
    const std::string out = dir.file("all.off");
    answerFile(out);
    onCommand(shell, kSaveAsCommand);
    ASSERT_EQ(memory::state().fileDialogs.back().presetName, "cube.off");
    EXPECT_TRUE(memory::state().fileDialogs.back().save);
    ModelLoad load = loadModel(out.c_str());
    ASSERT_TRUE(load.ok) << load.error;
    const Scene& back = load.model.scene;
    ASSERT_EQ(back.meshes.size(), 1u);
    EXPECT_EQ(back.meshes[0].vertexCount, 24);
    EXPECT_EQ(back.meshes[0].polygonCount, 18);
    EXPECT_EQ(back.polygons(back.meshes[0])[6 * 4 * 2], 16);  // third cube's first index
    EXPECT_EQ(shell.scene.meshes.size(), 3u);
}

// The folder in the answer does not exist and is not created by saving. The failure has to reach
// the user, and the model stays open.
TEST_F(ShellTest, SaveAsThatCannotWriteShowsAMessage) {
    ASSERT_EQ(start(model("cube.off")), 0);
    answerFile(dir.file("missing-folder/out.off"));
    onCommand(shell, kSaveAsCommand);
    ASSERT_EQ(memory::state().messages.size(), 1u);
    EXPECT_NE(memory::state().messages[0].text.find("missing-folder/out.off"), std::string::npos);
    EXPECT_TRUE(shell.view.modelLoaded);
}

// Export Image writes the frame just drawn at the next paint; a write that fails there
// shows a message instead of failing silently, and leaves no file.
TEST_F(ShellTest, ExportThatCannotWriteShowsAMessage) {
    // Painting needs a real GL context even though the window is simulated; it is made current
    // before the first frame and must last until releaseGl has run.
    OffscreenContext gl;
    std::string error;
    ASSERT_TRUE(createOffscreenContext(64, 48, gl, error)) << error;
    ASSERT_EQ(start(model("cube.off")), 0);
    const Message paint = paintFirstFrame();

    answerFile(dir.file("picture.bmp"));
    onCommand(shell, kExportImageCommand);
    // The command only notes where to write; the file appears during this paint, so the checks
    // have to come after it.
    paintFrame(shell, paint);
    EXPECT_TRUE(memory::state().messages.empty());
    // A 64-pixel row takes 192 bytes, already a multiple of 4, so no padding is added: 54 + 192 *
    // 48 = 9270 bytes.
    EXPECT_EQ(test::readFile(dir.file("picture.bmp")).size(), 54u + 64 * 3 * 48);

    answerFile(dir.file("missing-folder/picture.bmp"));
    onCommand(shell, kExportImageCommand);
    paintFrame(shell, paint);
    ASSERT_EQ(memory::state().messages.size(), 1u);
    EXPECT_EQ(memory::state().messages[0].text,
              "File, " + dir.file("missing-folder/picture.bmp") + ", cannot be written.");
    EXPECT_EQ(memory::state().messages[0].caption, "Error");
    EXPECT_FALSE(test::fileExists(dir.file("missing-folder/picture.bmp")));
    // The renderer's GL objects are released while their context still exists; destroying the
    // context first would leave nothing to release them in.
    releaseGl(shell.render);
    destroyOffscreenContext(gl);
}

// A file refused during a session must leave the model, the path and the title as they were. Only
// the recent list changes, because the name is entered before the file is read.
TEST_F(ShellTest, BadFileInSessionShowsItsMessageAndKeepsTheModel) {
    const std::string good = model("cube.off");
    ASSERT_EQ(start(good), 0);
    const std::string title = memory::state().title;
    struct Case {
        std::string path;
        std::string message;
    };
    const std::string notes = model("notes.txt", "hello");
    const std::string broken = model("broken.off", "OFF\n3 1 0\n0 0 0\n");
    // An empty message stands for any wording that names the file, which is all that is asked for
    // an incomplete or missing one.
    const Case cases[] = {
        {notes, ">FATAL ERROR --> Unsuported file format!!"},
        {broken, ""},
        {dir.file("absent.off"), ""},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so that the count of one below covers just this open.
        memory::state().messages.clear();
        answerFile(c.path);
        onCommand(shell, kOpenCommand);
        ASSERT_EQ(memory::state().messages.size(), 1u) << c.path;
        const memory::MessageShown& shown = memory::state().messages[0];
        EXPECT_EQ(shown.caption, "Error");
        if (!c.message.empty()) {
            EXPECT_EQ(shown.text, c.message);
        } else {
            EXPECT_NE(shown.text.find(c.path), std::string::npos) << shown.text;
        }
        // All checks on the old model come after the refusal, to show that the failed load did not
        // replace the scene piece by piece.
        EXPECT_EQ(shell.view.currentPath, good);
        EXPECT_TRUE(shell.view.modelLoaded);
        EXPECT_EQ(shell.scene.meshes.at(0).vertexCount, 8);
        EXPECT_EQ(memory::state().title, title);
        // The refused name is at the top of the list and of the Recent popup.
        EXPECT_EQ(shell.recent.recentFiles[0].text, c.path);
        // The popup is compared as well as the list, since the menu has to be rebuilt even when
        // the open fails.
        EXPECT_EQ(recentPopup().front(), c.path);
    }
}

// Opening through the dialog puts a file at the top, while opening from the popup leaves both the
// order and the list file alone.
TEST_F(ShellTest, RecentPopupListsNewestFirstAndEntriesOpenWithoutMoving) {
    ASSERT_EQ(start(), 0);
    EXPECT_EQ(recentPopup(), (std::vector<std::string>{"-", "Clear List"}));
    // Only b holds the cube, so a vertex count of 8 later proves that the second entry was the one
    // opened.
    const std::string a = model("a.off", kTriangle);
    const std::string b = model("b.off");
    const std::string c = model("c.off", kTriangle);
    for (const std::string& path : {a, b, c}) {
        answerFile(path);
        onCommand(shell, kOpenButton);
    }
    EXPECT_EQ(recentPopup(), (std::vector<std::string>{c, b, a, "-", "Clear List"}));

    // Kept as text so that the comparison after the popup open also catches a rewrite that changed
    // just the order.
    const std::string fileBefore = test::readFile(configFilePath(kRecentFileName));
    // Entries have consecutive ids from the top down, so with c, b, a in the popup an offset of 1
    // opens b.
    onCommand(shell, kFirstRecentCommand + 1);
    EXPECT_EQ(shell.view.currentPath, b);
    EXPECT_EQ(shell.scene.meshes.at(0).vertexCount, 8);
    EXPECT_EQ(recentPopup(), (std::vector<std::string>{c, b, a, "-", "Clear List"}));
    EXPECT_EQ(test::readFile(configFilePath(kRecentFileName)), fileBefore);
    onCommand(shell, kFirstRecentCommand + 7);  // no such entry: nothing opens
    EXPECT_EQ(shell.view.currentPath, b);

    onCommand(shell, kClearListCommand);
    EXPECT_EQ(recentPopup(), (std::vector<std::string>{"-", "Clear List"}));
    // An empty list is still a file, holding its count of zero, and not a deleted one.
    EXPECT_EQ(test::readFile(configFilePath(kRecentFileName)), "0\n");
}

// Covers how dropped text becomes paths: one path for each usable line, in order, with anything
// that names no file left out.
TEST_F(ShellTest, UriListsDecodeToPaths) {
    struct Case {
        const char* text;
        std::vector<std::string> paths;
    };
    // %20 turns into a space and %2E into a full stop, and localhost is dropped from the front.
    // Escapes that are incomplete or not hexadecimal stay as typed, and so does %00, since a zero
    // byte would end the path early. A plain path passes unchanged, while comments, blank lines
    // and a host without a path give nothing.
    const Case cases[] = {
        {"file:///home/me/my%20cube.off\n", {"/home/me/my cube.off"}},
        {"file:///tmp/a.off\r\n", {"/tmp/a.off"}},
        {"file://localhost/tmp/b%2Eobj", {"/tmp/b.obj"}},
        {"# comment\nfile:///a.off\n\nfile:///b.off\n", {"/a.off", "/b.off"}},
        {"file:///bad%zzescape%4", {"/bad%zzescape%4"}},
        {"file:///nul%00byte", {"/nul%00byte"}},
        {"/plain/path.off\n", {"/plain/path.off"}},
        {"file://hostonly\n", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decodeUriList(c.text), c.paths) << c.text;
    }
}

// Two files in one drop open neither of them and show a message; a drop with one file goes the
// same way as an open, including its place in the recent list.
TEST_F(ShellTest, DropOpensExactlyOneFile) {
    const std::string first = model("first.off");
    ASSERT_EQ(start(first), 0);
    const std::string dropped = model("drop me.off", kTriangle);
    const std::string other = model("other.off");
    Message drop;
    drop.kind = MessageKind::DropFiles;
    // The folder's path is absolute and begins with a slash, so putting it after the two slashes
    // gives the three that a file URI without a host needs.
    drop.text = "file://" + dir.path + "/first.off\nfile://" + dir.path + "/other.off\n";
    memory::send(drop);
    ASSERT_EQ(memory::state().messages.size(), 1u);
    EXPECT_EQ(memory::state().messages[0].text, "One file at a time, please.");
    EXPECT_EQ(shell.view.currentPath, first);

    // The escape and the CR LF line ending both have to be decoded away before the path matches
    // the file on disk.
    drop.text = "file://" + dir.path + "/drop%20me.off\r\n";
    memory::send(drop);
    EXPECT_EQ(shell.view.currentPath, dropped);
    // The dropped file holds the triangle while the open model was a cube, so a count of 3 shows
    // that the scene was really replaced.
    EXPECT_EQ(shell.scene.meshes.at(0).vertexCount, 3);
    EXPECT_EQ(shell.recent.recentFiles[0].text, dropped);
    EXPECT_EQ(memory::state().status[1], "Polygons: 1  Vertices: 3");
}

// A dropped name holding line feeds still opens; the recent list and its file keep what
// they held, since such a name would break the file's lines.
TEST_F(ShellTest, DroppedNameWithALineFeedOpensButIsNotListed) {
    const std::string first = model("first.off");
    ASSERT_EQ(start(first), 0);
    // In the list file, which holds one entry to a line, this name would read as three lines, one
    // of them a bare number like the count.
    const std::string odd = model("a\n5\nevil.off", kTriangle);
    const std::string listFile = test::readFile(configFilePath(kRecentFileName));
    Message drop;
    drop.kind = MessageKind::DropFiles;
    // %0A decodes to a line feed inside the name, whereas the CR LF at the end closes the line and
    // is not part of it.
    drop.text = "file://" + dir.path + "/a%0A5%0Aevil.off\r\n";
    testing::internal::CaptureStderr();
    memory::send(drop);
    const std::string log = testing::internal::GetCapturedStderr();
    // Leaving the name out of the list is reported on stderr only; the open itself succeeds, so no
    // message box is expected.
    EXPECT_NE(log.find("not kept in the recent-files list"), std::string::npos) << log;
    EXPECT_EQ(shell.view.currentPath, odd);
    EXPECT_EQ(shell.scene.meshes.at(0).vertexCount, 3);
    EXPECT_EQ(recentPopup(), (std::vector<std::string>{first, "-", "Clear List"}));
    EXPECT_EQ(test::readFile(configFilePath(kRecentFileName)), listFile);
}

// The dialog hands back bytes from 0 to 255 and the view stores floats from 0 to 1. A cancelled
// dialog leaves the stored colour alone.
TEST_F(ShellTest, ColoursConvertBytesAndCancelKeepsThem) {
    ASSERT_EQ(start(), 0);
    memory::state().colorAnswers.push_back(std::array<uint8_t, 3>{255, 255, 255});
    onCommand(shell, kForegroundButton);
    EXPECT_EQ(shell.view.foregroundColor, (std::array<float, 3>{1.0f, 1.0f, 1.0f}));
    memory::state().colorAnswers.push_back(std::array<uint8_t, 3>{0, 128, 51});
    onCommand(shell, kForegroundCommand);
    // Exact equality holds only if the conversion multiplies by 1/255 in float, as written here;
    // dividing by 255 may round to a neighbouring value.
    EXPECT_EQ(shell.view.foregroundColor[1], 128 * (1.0f / 255.0f));
    // 51 / 255 is 0.2, compared with a tolerance because 0.2 has no exact float.
    EXPECT_FLOAT_EQ(shell.view.foregroundColor[2], 0.2f);
    const auto before = shell.view.backgroundColor;
    // Turned off by hand so that the check after the cancelled dialog can tell whether the command
    // set it again.
    shell.gl.clearColor = false;
    onCommand(shell, kBackgroundButton);  // cancelled
    EXPECT_EQ(shell.view.backgroundColor, before);
    EXPECT_TRUE(shell.gl.clearColor);  // the clear colour is set again in every case
    EXPECT_EQ(
        memory::state().colorDialogTitles,
        (std::vector<std::string>{"Foreground Color", "Foreground Color", "Background Color"}));
}

// The box is placed from the stored window position and size, and a second request opens another
// box instead of reusing the first.
TEST_F(ShellTest, AboutBoxesOpenEachTimeAtTheStoredPlacement) {
    ASSERT_EQ(start(), 0);
    shell.view.windowX = 20;
    shell.view.windowY = 30;
    shell.view.windowWidth = 641;
    shell.view.windowHeight = 481;
    onCommand(shell, kAboutCommand);
    onCommand(shell, kAboutCommand);
    ASSERT_EQ(memory::state().aboutBoxes.size(), 2u);
    // Halving is done in whole numbers: 641 gives 320 and 481 gives 240, so the box lands at x =
    // 215 and y = 170.
    EXPECT_EQ(memory::state().aboutBoxes[1].x, 20 + 320 - 125);
    EXPECT_EQ(memory::state().aboutBoxes[1].y, 30 + 240 - 100);
    EXPECT_EQ(memory::state().aboutBoxes[1].caption, "About facetor");
}

// Placement values far out of range, as a settings file can hold them: the box goes to
// the nearest position that exists instead of a wrapped-around one.
TEST_F(ShellTest, AboutBoxFromExtremePlacementStaysInRange) {
    ASSERT_EQ(start("",
                    "1.1_BETA facetor\n0\n1\n0\n0\n0.3\n0\n1\n0\n1\n0\n1\n0\n1 1 1\n0 0 0\n"
                    "2147483647 -2147483648 2147483647 -2147483647 1\n"),
              0);
    // Makes sure first that the file's values arrive unchanged; if reading had limited them, the
    // positions below would say nothing about the arithmetic.
    ASSERT_EQ(shell.view.windowX, 2147483647);
    ASSERT_EQ(shell.view.windowHeight, -2147483647);
    onCommand(shell, kAboutCommand);
    ASSERT_EQ(memory::state().aboutBoxes.size(), 1u);
    // 2147483647 plus half the width, 1073741823, is beyond 32 bits and stops at the largest
    // value. In the other direction, -2147483648 plus half of the negative height stops at the
    // smallest.
    EXPECT_EQ(memory::state().aboutBoxes[0].x, std::numeric_limits<int32_t>::max());
    EXPECT_EQ(memory::state().aboutBoxes[0].y, std::numeric_limits<int32_t>::min());
}

TEST_F(ShellTest, DialogsStartInTheModelsFolderElseHome) {
    ASSERT_EQ(start(model("cube.off")), 0);
    onCommand(shell, kExportImageCommand);
    ASSERT_EQ(memory::state().fileDialogs.size(), 1u);
    EXPECT_EQ(memory::state().fileDialogs[0].directory, dir.path);
    EXPECT_EQ(memory::state().fileDialogs[0].presetName, "cube.bmp");
    EXPECT_FALSE(shell.gl.exportPath.has_value());  // cancelled

    onCommand(shell, kCloseCommand);
    onCommand(shell, kOpenCommand);
    const FileDialog& open = memory::state().fileDialogs.back();
    EXPECT_EQ(open.directory, std::getenv("HOME"));
    EXPECT_FALSE(open.save);
    // All Models first, then one filter per format (the format lists' test reads them
    // all against the format table).
    ASSERT_EQ(open.filters.size(), 16u);
    EXPECT_STREQ(open.filters[0].description, "All Models");
    std::vector<std::string> patterns;
    for (const FileFilter& filter : open.filters) {
        patterns.emplace_back(filter.pattern);
    }
    EXPECT_EQ(std::count(patterns.begin(), patterns.end(), "*.vtk"), 1);
    EXPECT_EQ(std::count(patterns.begin(), patterns.end(), "*.{gltf,glb}"), 1);
}

// A model named relative to the working folder: the dialogs start in its folder too.
TEST_F(ShellTest, DialogsStartInTheFolderOfARelativelyNamedModel) {
    std::filesystem::create_directory(dir.file("sub"));
    model("cube.off");
    model("sub/cube.off");
    // Puts the working folder back when the test ends, also when a failed ASSERT returns early.
    // The folder belongs to the whole process, and the temporary one must not stay current for
    // later tests.
    struct WorkingFolder {
        std::filesystem::path before = std::filesystem::current_path();
        ~WorkingFolder() { std::filesystem::current_path(before); }
    } restore;
    std::filesystem::current_path(dir.path);
    // Asked for again instead of using dir.path, since the system may report the same folder under
    // another name when a symbolic link is involved.
    const std::string here = std::filesystem::current_path().string();
    struct Case {
        const char* commandLine;
        std::string directory;
    };
    // The third case shows that a leading ./ leaves no trace in the folder given to the dialog.
    const Case cases[] = {
        {"cube.off", here},
        {"sub/cube.off", here + "/sub"},
        {"./sub/cube.off", here + "/sub"},
    };
    for (const Case& c : cases) {
        memory::reset();
        shell = Shell{};
        ASSERT_EQ(start(c.commandLine), 0) << c.commandLine;
        onCommand(shell, kSaveAsCommand);
        ASSERT_FALSE(memory::state().fileDialogs.empty());
        EXPECT_EQ(memory::state().fileDialogs.back().directory, c.directory) << c.commandLine;
    }
}

// Tries both ways of leaving with saving on and off. The settings go to disk in finishShell, after
// the quit was posted, so changes that arrive in between are still kept.
TEST_F(ShellTest, QuitAndCloseWriteSettingsOnlyWhenAsked) {
    for (bool saveOnExit : {true, false}) {
        for (MessageKind how : {MessageKind::Command, MessageKind::Destroy}) {
            memory::reset();
            shell = Shell{};
            ASSERT_EQ(start(), 0);
            // Earlier rounds leave their settings in the shared folder, so the starting value is
            // not known here; the toggle is sent only when it differs from the one wanted.
            if (shell.view.saveSettingsOnExit != saveOnExit) {
                onCommand(shell, kSaveSettingsOnExitCommand);
            }
            onCommand(shell, kSaveAllSettingsCommand);
            // The state on disk before the axes are flipped. With saving off, the file must still
            // be exactly this at the end.
            const std::string saved = test::readFile(shell.settingsPath);
            const bool axes = shell.view.showAxes;
            onCommand(shell, kAxesButton);
            Message message;
            message.kind = how;
            // Matters for the Command message; for Destroy the kind alone has to bring about the
            // quit.
            message.command = kQuitCommand;
            memory::send(message);
            EXPECT_TRUE(memory::state().quitPosted);
            Message move;
            move.kind = MessageKind::Move;
            move.x = 20;
            move.y = 30;
            // Sent after the quit on purpose: the position 20, 30 must still reach the file
            // written by finishShell.
            memory::send(move);
            EXPECT_EQ(finishShell(shell, 0), 0);
            const std::string after = test::readFile(shell.settingsPath);
            if (saveOnExit) {
                ViewState read;
                // Parsed instead of compared as text, so that only the flipped flag and the moved
                // position are examined.
                ASSERT_EQ(parseSettings(after, read), SettingsText::Read);
                EXPECT_EQ(read.showAxes, !axes);
                EXPECT_EQ(read.windowX, 20);
                EXPECT_EQ(read.windowY, 30);
            } else {
                EXPECT_EQ(after, saved);
            }
        }
    }
}

// A config folder that nothing can be written in once locked, and the system's text for
// why a write there fails. Mode bits don't stop root: as root the folder is a small file
// system remounted read-only, or, where none can be mounted, it is moved aside and a
// regular file takes its name, so its files lie under a file that is no folder.
struct UnwritableFolder {
    explicit UnwritableFolder(std::string path) : folder(std::move(path)) {
        if (geteuid() == 0) {
            fs = std::make_unique<test::SmallFileSystem>(folder, 1 << 20);
            if (!fs->mounted) {
                fs.reset();
            }
        }
        mkdir(folder.c_str(), 0755);
    }
    ~UnwritableFolder() { chmod(folder.c_str(), 0755); }

    // Files already in the folder stay as they are.
    void lock() {
        if (fs) {
            ASSERT_TRUE(fs->remountReadOnly());
            reason = std::strerror(EROFS);
        } else if (geteuid() == 0) {
            ASSERT_EQ(rename(folder.c_str(), (folder + ".kept").c_str()), 0);
            test::writeFile(folder, "");
            reason = std::strerror(ENOTDIR);
        } else {
            ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
            reason = std::strerror(EACCES);
        }
    }

    // Whether the folder's files are still found under its name once it is locked: not
    // when a regular file has taken its place.
    bool keepsFiles() const { return fs || geteuid() != 0; }

    // Where a file of the folder is now found.
    std::string stored(const char* name) const {
        return (keepsFiles() ? folder : folder + ".kept") + "/" + name;
    }

    std::string folder;
    std::string reason;
    std::unique_ptr<test::SmallFileSystem> fs;
};

// The first start on a config folder that can't be written ends before any window with
// the exit status and the line on standard error it always had, and with a display the
// reason is shown in a box as well.
TEST_F(ShellTest, UnwritableConfigFolderAtFirstStartShowsWhy) {
    struct Case {
        const char* name;
        bool withList;  // fct_recent.ini is there, so the settings are the first write
        const char* log;
        const char* file;
    };
    const Case cases[] = {
        {"no list yet", false, "cannot create the recent-files list ", kRecentFileName},
        {"no settings yet", true, "cannot write the settings file ", kSettingsFileName},
    };
    for (const Case& c : cases) {
        for (const bool display : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (display ? ", display" : ", no display"));
            test::TempDir base;
            setenv("XDG_CONFIG_HOME", base.path.c_str(), 1);
            UnwritableFolder config(base.file("facetor"));
            if (c.withList && !config.keepsFiles()) {
                continue;  // a list there to read can't be had without a folder
            }
            if (c.withList) {
                test::writeFile(config.folder + "/" + kRecentFileName, "1\n1\na\n");
            }
            config.lock();
            memory::reset();
            memory::state().display = display;
            Shell fresh;
            testing::internal::CaptureStderr();
            EXPECT_EQ(prepareShell(fresh, ""), kExitRefused);
            const std::string path = config.folder + "/" + c.file;
            EXPECT_EQ(testing::internal::GetCapturedStderr(), c.log + path + "\n");
            EXPECT_FALSE(memory::state().windowCreated);
            if (display) {
                ASSERT_EQ(memory::state().messages.size(), 1u);
                EXPECT_EQ(memory::state().messages[0].text,
                          "File, " + path + ", cannot be written: " + config.reason + ".");
                EXPECT_EQ(memory::state().messages[0].caption, "Error");
            } else {
                EXPECT_TRUE(memory::state().messages.empty());
            }
            if (c.withList) {
                EXPECT_EQ(test::readFile(config.stored(kRecentFileName)), "1\n1\na\n");
            }
        }
    }
}

// When the list can't be rewritten after an open, the status bar says so once the open
// is over, whichever way it went; the model opens or is refused as it would be, and the
// old list file stays as it was.
TEST_F(ShellTest, RecentListThatCannotBeWrittenIsNamedInTheStatusBar) {
    const std::string cube = model("cube.off");
    const std::string broken = model("broken.off", "OFF\n3 1 0\n0 0\n");
    struct Case {
        const char* name;
        std::string commandLine;  // the start's; the folder is locked before it
        std::string open;         // opened in the session after the folder is locked
        bool onWorker;
        bool loads;
    };
    const Case cases[] = {
        {"Open", "", cube, false, true},
        {"Open on the worker", "", cube, true, true},
        {"Open of a refused file", "", broken, false, false},
        {"Open on the worker of a refused file", "", broken, true, false},
        {"the command line's model", cube, "", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir base;
        setenv("XDG_CONFIG_HOME", base.path.c_str(), 1);
        UnwritableFolder config(base.file("facetor"));
        memory::reset();
        Shell fresh;
        if (!c.commandLine.empty()) {
            if (!config.keepsFiles()) {
                continue;  // the start would not find its files to read
            }
            ASSERT_EQ(prepareShell(fresh, ""), 0);  // writes both files
            config.lock();
            fresh = Shell{};
            ASSERT_EQ(prepareShell(fresh, c.commandLine), 0);
            ASSERT_EQ(openMainWindow(fresh), 0);
        } else {
            ASSERT_EQ(prepareShell(fresh, ""), 0);
            ASSERT_EQ(openMainWindow(fresh), 0);
            config.lock();
            fresh.workerLoadMinBytes = c.onWorker ? 0 : kWorkerLoadMinBytes;
            answerFile(c.open);
            onCommand(fresh, kOpenCommand);
            if (c.onWorker) {
                waitForBackgroundLoads(fresh);
                Message tick;
                tick.kind = MessageKind::Tick;
                memory::send(tick);
            }
        }
        EXPECT_EQ(memory::state().status[0], "Could not write fct_recent.ini: " + config.reason);
        EXPECT_EQ(fresh.view.modelLoaded, c.loads);
        EXPECT_EQ(memory::state().messages.size(), c.loads ? 0u : 1u);
        EXPECT_EQ(test::readFile(config.stored(kRecentFileName)), "0\n");
    }
}

// A settings save at exit that fails keeps its exit status and its line on standard error,
// and shows why in a box before the program ends; the old file is kept whole.
TEST_F(ShellTest, SettingsThatCannotBeSavedAtExitShowWhy) {
    test::TempDir base;
    setenv("XDG_CONFIG_HOME", base.path.c_str(), 1);
    UnwritableFolder config(base.file("facetor"));
    ASSERT_EQ(start(), 0);
    const std::string saved = test::readFile(shell.settingsPath);
    config.lock();
    onCommand(shell, kAxesButton);
    testing::internal::CaptureStderr();
    EXPECT_EQ(finishShell(shell, 0), kExitRefused);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "cannot write the settings file " + shell.settingsPath + "\n");
    ASSERT_EQ(memory::state().messages.size(), 1u);
    EXPECT_EQ(memory::state().messages[0].text,
              "File, " + shell.settingsPath + ", cannot be written: " + config.reason + ".");
    EXPECT_EQ(memory::state().messages[0].caption, "Error");
    EXPECT_EQ(test::readFile(config.stored(kSettingsFileName)), saved);
}

// Slots are listed in display order with separators among them: 12 buttons and 4 separators make
// 16. Ids need not follow that order, as id 12 sits between 5 and 6.
TEST_F(ShellTest, ToolbarHasTwelveButtonsWithTheirTips) {
    const std::vector<ToolbarSlot> slots = toolbarSlots();
    ASSERT_EQ(slots.size(), 16u);
    // The groups between them hold 2, 4, 2, 3 and 1 buttons, which puts the separators at these
    // places counted from 0.
    const int separators[] = {2, 7, 10, 14};
    for (int s : separators) {
        EXPECT_EQ(slots[s].kind, ToolKind::Separator) << s;
    }
    struct Button {
        int32_t id;
        const char* tip;
        ToolKind kind;
    };
    // In toolbar order: the shaded mode's button sits beside the other three modes.
    const Button buttons[] = {
        {1, "Open File", ToolKind::Push},
        {2, "Close File", ToolKind::Push},
        {3, "Wireframe Display", ToolKind::Check},
        {4, "Hidden Lines Removed Display", ToolKind::Check},
        {5, "Solid Display", ToolKind::Check},
        {12, "Shaded Display", ToolKind::Check},
        {6, "Change Foreground Color", ToolKind::Push},
        {7, "Change Background Color", ToolKind::Push},
        {8, "Show Model's Axes", ToolKind::Check},
        {9, "Show Bounding Box", ToolKind::Check},
        {10, "Show Center of Geometric Mass", ToolKind::Check},
        {11, "Toggle Inertial Rotation", ToolKind::Check},
    };
    size_t next = 0;
    for (const ToolbarSlot& slot : slots) {
        if (slot.kind == ToolKind::Separator) {
            continue;
        }
        // Stops before reading past the table if there are more buttons than expected; the check
        // after the loop catches there being fewer.
        ASSERT_LT(next, std::size(buttons));
        const Button& b = buttons[next++];
        EXPECT_EQ(slot.id, b.id);
        EXPECT_STREQ(slot.tooltip, b.tip);
        EXPECT_EQ(tooltipFor(b.id), std::string(b.tip));
        ASSERT_NE(slot.glyph, nullptr);
        EXPECT_EQ(std::string(slot.glyph[0]).substr(0, 6), "16 15 ");
        EXPECT_EQ(slot.kind, b.kind);
    }
    EXPECT_EQ(next, std::size(buttons));
    // One past the highest button id: an unknown id must give no text rather than that of some
    // other button.
    EXPECT_FALSE(tooltipFor(13).has_value());
}

// The interface says "Color" everywhere a person reads it: menus, tool tips, dialog
// titles.
TEST_F(ShellTest, InterfaceTextsSpellColorOneWay) {
    std::vector<std::string> texts;
    for (const MenuEntry& entry : menuTemplate()) {
        texts.emplace_back(entry.text);
    }
    for (const ToolbarSlot& slot : toolbarSlots()) {
        texts.emplace_back(slot.tooltip);
    }
    texts.emplace_back(kForegroundColorTitle);
    texts.emplace_back(kBackgroundColorTitle);
    bool modelColors = false;
    for (const std::string& text : texts) {
        std::string lower = text;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        EXPECT_EQ(lower.find("colour"), std::string::npos) << text;
        modelColors = modelColors || text == "Model Colors";
    }
    EXPECT_TRUE(modelColors);
}

// Holding a button still is no motion: the frames while the view moves draw the proxy,
// and a frame drawn once the pointer has rested for the pause draws the model, while
// the button is still held. A spin is motion whatever the pointer does.
TEST_F(ShellTest, APausedDragDrawsTheModelWhileTheButtonIsHeld) {
    OffscreenContext gl;
    std::string error;
    ASSERT_TRUE(createOffscreenContext(64, 48, gl, error)) << error;
    ASSERT_EQ(start(model("cube.off")), 0);
    Message paint = paintFirstFrame();
    startProxyBuild(shell, 40);
    waitForProxy(shell);
    auto paintAt = [&](uint32_t time) {
        paint.time = time;
        paintFrame(shell, paint);
        return shell.proxy.lastFrameWasProxy;
    };
    auto pointer = [&](MessageKind kind, int x, uint32_t time) {
        Message message;
        message.kind = kind;
        message.x = x;
        message.y = 24;
        message.time = time;
        memory::send(message);
    };
    struct Case {
        MessageKind press, release;
    };
    for (const Case c : {Case{MessageKind::LeftButtonDown, MessageKind::LeftButtonUp},
                         Case{MessageKind::RightButtonDown, MessageKind::RightButtonUp}}) {
        SCOPED_TRACE(static_cast<int>(c.press));
        const int32_t delayed = memory::state().delayedFramesRequested;
        pointer(c.press, 30, 1000);
        // The frame for the rest is asked for at once: no event marks the rest itself.
        EXPECT_EQ(memory::state().delayedFramesRequested, delayed + 1);
        EXPECT_DOUBLE_EQ(memory::state().delayedFrameSeconds, kStillMs / 1000.0);
        EXPECT_TRUE(paintAt(1000 + kStillMs - 1));
        // A proxy frame drawn just before the rest asks again for the rest's frame.
        EXPECT_DOUBLE_EQ(memory::state().delayedFrameSeconds, 0.002);
        EXPECT_FALSE(paintAt(1000 + kStillMs));
        pointer(MessageKind::MouseMove, 34, 2000);
        EXPECT_EQ(memory::state().delayedFramesRequested, delayed + 3);
        EXPECT_TRUE(paintAt(2001));
        EXPECT_FALSE(paintAt(2000 + kStillMs + 40));
        pointer(MessageKind::MouseMove, 38, 3000);
        EXPECT_TRUE(paintAt(3000));
        pointer(c.release, 38, 3000 + 2 * kStillMs);
        EXPECT_FALSE(paintAt(3000 + 2 * kStillMs));
    }
    shell.view.spinning = true;
    EXPECT_TRUE(paintAt(9000));
    pointer(MessageKind::LeftButtonDown, 30, 9000);
    EXPECT_TRUE(paintAt(9000 + 10 * kStillMs));
    releaseGl(shell.render);
    destroyOffscreenContext(gl);
}

// The File menu's everyday commands carry the Ctrl keys people expect, shown in the menu;
// no two items share a key.
TEST_F(ShellTest, FileCommandsHaveTheirCtrlKeys) {
    ASSERT_EQ(start(model("cube.off")), 0);
    struct Key {
        int32_t id;
        char key;
    };
    const Key keys[] = {{kOpenCommand, 'o'},
                        {kSaveAsCommand, 's'},
                        {kExportImageCommand, 'e'},
                        {kCloseCommand, 'w'},
                        {kQuitCommand, 'q'}};
    for (const Key& k : keys) {
        const memory::MenuItemState* item = memory::menuItem(k.id);
        ASSERT_NE(item, nullptr) << k.id;
        EXPECT_EQ(item->shortcut, k.key) << item->text;
        EXPECT_TRUE(item->control) << item->text;
    }
    std::vector<std::pair<char, bool>> seen;
    for (const memory::MenuItemState& item : memory::state().menu) {
        if (item.shortcut != 0) {
            EXPECT_EQ(std::count(seen.begin(), seen.end(), std::pair{item.shortcut, item.control}),
                      0)
                << item.text;
            seen.emplace_back(item.shortcut, item.control);
        }
    }
    // Ctrl+O opens the file dialog.
    memory::pickMenu(kOpenCommand);
    EXPECT_EQ(memory::state().fileDialogs.size(), 1u);
}

// A notch of the wheel rolled away brings the model nearer by a tenth of the view
// distance, as a right drag of ten pixels upwards does; towards the user moves it back.
TEST_F(ShellTest, WheelZoomsByAFixedStepPerNotch) {
    ASSERT_EQ(start(model("cube.off")), 0);
    const float step = shell.scale.viewDistance / 10.0f;
    ASSERT_GT(step, 0.0f);
    const int32_t frames = memory::state().framesRequested;
    memory::rollWheel(-1);
    EXPECT_FLOAT_EQ(shell.scale.zoomOffset, step);
    EXPECT_EQ(memory::state().framesRequested, frames + 1);
    memory::rollWheel(3);
    EXPECT_FLOAT_EQ(shell.scale.zoomOffset, -2.0f * step);
    EXPECT_EQ(memory::state().framesRequested, frames + 4);
}

// Frame Model and Reset View are tried after the state they should undo or replace has been
// changed by hand, so a command that did nothing would be noticed.
TEST_F(ShellTest, FrameModelAndResetViewFromTheirKeys) {
    // A cube from 10 to 12 on every axis: the load centres the view on its centre of
    // mass; Frame Model looks at the box centre from where its sphere fits.
    const std::string text =
        "OFF\n4 2 0\n10 10 10\n12 10 10\n12 12 12\n10 12 10\n"
        "3 0 1 2\n3 0 2 3\n";
    ASSERT_EQ(start(model("far.off", text.c_str())), 0);
    const memory::MenuItemState* frame = memory::menuItem(kFrameModelCommand);
    const memory::MenuItemState* reset = memory::menuItem(kResetViewCommand);
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(reset, nullptr);
    EXPECT_EQ(frame->text, "Frame Model");
    EXPECT_EQ(frame->shortcut, 'f');
    EXPECT_EQ(reset->text, "Reset View");
    EXPECT_EQ(reset->shortcut, 'r');
    // A copy of the scale as the load set it, used later to show what Frame Model leaves alone and
    // what Reset View brings back.
    const ViewScale loaded = shell.scale;
    EXPECT_FALSE(loaded.framed);

    shell.scale.zoomOffset = 5.0f;
    memory::pickMenu(kFrameModelCommand);
    EXPECT_TRUE(shell.scale.framed);
    // The box runs from 10 to 12 on every axis, so its centre is 11. The two triangles span all
    // three axes, although they are no full cube.
    EXPECT_EQ(shell.scale.frameCentre, (std::array<float, 3>{11, 11, 11}));
    // Half the box's diagonal is the square root of 1 + 1 + 1, about 1.73; a greater distance puts
    // the viewpoint outside the sphere around the box.
    EXPECT_GT(shell.scale.frameDistance, std::sqrt(3.0f));
    EXPECT_EQ(shell.scale.zoomOffset, 0.0f);
    EXPECT_EQ(shell.scale.viewDistance, loaded.viewDistance);

    // Rotation, angle, spin and zoom are all moved away from their resting values, since a reset
    // that forgot one of them would otherwise pass.
    shell.trackball.accumulatedRotation[1] = 0.5f;
    shell.trackball.rotationAngle = 3.0f;
    shell.view.spinning = true;
    shell.scale.zoomOffset = 2.0f;
    memory::pickMenu(kResetViewCommand);
    EXPECT_FALSE(shell.scale.framed);
    EXPECT_EQ(shell.scale.zoomOffset, loaded.zoomOffset);
    EXPECT_EQ(shell.trackball.accumulatedRotation, Trackball{}.accumulatedRotation);
    EXPECT_EQ(shell.trackball.rotationAngle, 0.0f);
    EXPECT_FALSE(shell.view.spinning);

    // A new load frames as the load always did.
    memory::pickMenu(kFrameModelCommand);
    // The view is framed at this point, so the load has to clear that state itself for the next
    // check to hold.
    ASSERT_TRUE(openInSession(shell, model("cube.off"), false));
    EXPECT_FALSE(shell.scale.framed);
    // Without a model, Frame Model does nothing.
    onCommand(shell, kCloseCommand);
    onCommand(shell, kFrameModelCommand);
    EXPECT_FALSE(shell.scale.framed);
}

TEST_F(ShellTest, ShadedModeAndModelColoursAreRememberedAfterTheSixteenLines) {
    ASSERT_EQ(start(), 0);
    EXPECT_TRUE(shell.view.solidMode);
    EXPECT_FALSE(shell.view.shadedMode);
    EXPECT_TRUE(shell.view.modelColors);
    EXPECT_TRUE(checked(kModelColorsCommand));
    EXPECT_EQ(memory::menuItem(kModelColorsCommand)->text, "Model Colors");
    memory::clickToolbar(kShadedButton);
    memory::pickMenu(kModelColorsCommand);
    EXPECT_FALSE(shell.view.modelColors);
    EXPECT_FALSE(checked(kModelColorsCommand));
    onCommand(shell, kSaveAllSettingsCommand);
    const std::string text = test::readFile(configFilePath(kSettingsFileName));
    // The window line's show command, then lines 17 to 21, then the five default lines after them.
    EXPECT_TRUE(text.ends_with(" 1\n1\n0\n1\n0\n1\n3.000000\n1\n40.000000\n1\n0\n"));
    EXPECT_NE(text.find("\n0\n0\n1\n1.000000"), std::string::npos);  // solid (12) off

    memory::reset();
    Shell again;
    ASSERT_EQ(prepareShell(again, ""), 0);
    ASSERT_EQ(openMainWindow(again), 0);
    EXPECT_TRUE(again.view.shadedMode);
    EXPECT_FALSE(again.view.solidMode);
    EXPECT_FALSE(again.view.modelColors);
    EXPECT_TRUE(checked(kShadedCommand));
    EXPECT_TRUE(buttonOn(kShadedButton));
    EXPECT_FALSE(checked(kModelColorsCommand));
}

// Turntable and its up axis are menu choices remembered in the settings file; Reset View
// brings the turntable back upright.
TEST_F(ShellTest, TurntableAndUpAxisAreRemembered) {
    ASSERT_EQ(start(), 0);
    EXPECT_FALSE(shell.view.turntable);
    EXPECT_FALSE(checked(kTurntableCommand));
    EXPECT_TRUE(checked(kUpAxisYCommand));
    EXPECT_FALSE(checked(kUpAxisZCommand));
    memory::pickMenu(kTurntableCommand);
    memory::pickMenu(kUpAxisZCommand);
    EXPECT_TRUE(shell.view.turntable);
    EXPECT_EQ(shell.view.upAxis, kUpAxisZ);
    EXPECT_FALSE(checked(kUpAxisYCommand));
    EXPECT_TRUE(checked(kUpAxisZCommand));
    shell.trackball.turntable.turn = 30.0f;
    shell.trackball.turntable.turnStep = 2.0f;
    onCommand(shell, kResetViewCommand);
    EXPECT_EQ(shell.trackball.turntable.turn, 0.0f);
    EXPECT_EQ(shell.trackball.turntable.turnStep, 0.0f);
    onCommand(shell, kSaveAllSettingsCommand);
    const std::string text = test::readFile(configFilePath(kSettingsFileName));
    EXPECT_TRUE(text.ends_with("\n1\n2\n3.000000\n1\n40.000000\n1\n0\n"));

    memory::reset();
    Shell again;
    ASSERT_EQ(prepareShell(again, ""), 0);
    ASSERT_EQ(openMainWindow(again), 0);
    EXPECT_TRUE(again.view.turntable);
    EXPECT_EQ(again.view.upAxis, kUpAxisZ);
    EXPECT_TRUE(checked(kTurntableCommand));
    EXPECT_TRUE(checked(kUpAxisZCommand));
    EXPECT_FALSE(checked(kUpAxisYCommand));
}

// Measure: a click picks the vertex under the pointer from the frame drawn, the second
// shows the distance, a third starts again and Escape forgets them; Ctrl+C copies the
// last point. Ctrl held picks without the option; without either a click turns the ball.
// A double click makes the point the centre of turning; Reset View puts it back.
TEST_F(ShellTest, ClicksPickMeasureAndMoveThePivot) {
    OffscreenContext gl;
    std::string error;
    ASSERT_TRUE(createOffscreenContext(64, 48, gl, error)) << error;
    ASSERT_EQ(start(model("cube.off")), 0);
    const Message paint = paintFirstFrame();
    auto click = [&](int32_t x, int32_t y, bool control = false, int32_t clicks = 0) {
        Message press;
        press.kind = MessageKind::LeftButtonDown;
        press.x = x;
        press.y = y;
        press.control = control;
        press.clicks = clicks;
        memory::send(press);
        Message release = press;
        release.kind = MessageKind::LeftButtonUp;
        memory::send(release);
        paintFrame(shell, paint);
    };
    const std::string format = memory::state().status[0];
    // The cube's front corners (1, 1, 1) and (-1, 1, 1) lie near (49, 6) and (15, 6).
    memory::pickMenu(kMeasureCommand);
    EXPECT_TRUE(checked(kMeasureCommand));
    click(47, 8);
    EXPECT_EQ(memory::state().status[0], "Mesh 0 vertex 6: 1 1 1");
    EXPECT_EQ(shell.trackball.leftButtonDown, 0);
    onCommand(shell, kCopyPointCommand);
    EXPECT_EQ(memory::state().clipboard, "1 1 1");
    click(17, 7);
    EXPECT_EQ(memory::state().status[0], "Distance 2  \xce\x94x -2  \xce\x94y 0  \xce\x94z 0");
    onCommand(shell, kCopyPointCommand);
    EXPECT_EQ(memory::state().clipboard, "-1 1 1");
    click(47, 8);
    EXPECT_EQ(memory::state().status[0], "Mesh 0 vertex 6: 1 1 1");
    EXPECT_EQ(shell.measure.points.size(), 1u);
    click(1, 1);  // beside the cube
    EXPECT_EQ(memory::state().status[0], "Nothing to pick there");
    EXPECT_EQ(shell.measure.points.size(), 1u);
    Message escape;
    escape.kind = MessageKind::KeyDown;
    escape.command = kEscapeKey;
    memory::send(escape);
    EXPECT_TRUE(shell.measure.points.empty());
    EXPECT_EQ(memory::state().status[0], format);

    memory::pickMenu(kMeasureCommand);
    EXPECT_FALSE(shell.measure.on);
    click(17, 7, true);
    EXPECT_EQ(memory::state().status[0], "Mesh 0 vertex 7: -1 1 1");
    // A plain press starts a drag of the ball and picks nothing.
    Message press;
    press.kind = MessageKind::LeftButtonDown;
    press.x = 30;
    press.y = 20;
    memory::send(press);
    EXPECT_EQ(shell.trackball.leftButtonDown, 1);
    EXPECT_FALSE(shell.gl.pick.has_value());
    press.kind = MessageKind::LeftButtonUp;
    memory::send(press);

    click(47, 8, false, 1);
    EXPECT_TRUE(shell.trackball.pivotSet);
    EXPECT_EQ(shell.trackball.pivot, (std::array<float, 3>{1, 1, 1}));
    EXPECT_EQ(memory::state().status[0], "Mesh 0 vertex 7: -1 1 1") << "a pivot is no measure";
    onCommand(shell, kResetViewCommand);
    EXPECT_FALSE(shell.trackball.pivotSet);
    releaseGl(shell.render);
    destroyOffscreenContext(gl);
}

// Export Image writes PNG for a name ending in .png, BMP otherwise.
TEST_F(ShellTest, ExportWritesPngForAPngName) {
    OffscreenContext gl;
    std::string error;
    ASSERT_TRUE(createOffscreenContext(64, 48, gl, error)) << error;
    ASSERT_EQ(start(model("cube.off")), 0);
    const Message paint = paintFirstFrame();
    for (const char* name : {"picture.png", "PICTURE.PNG", "picture.bmp", "picture"}) {
        SCOPED_TRACE(name);
        answerFile(dir.file(name));
        onCommand(shell, kExportImageCommand);
        const FileDialog& dialog = memory::state().fileDialogs.back();
        ASSERT_EQ(dialog.filters.size(), 2u);
        EXPECT_STREQ(dialog.filters[0].description, "Windows bitmap, 24 bit");
        EXPECT_STREQ(dialog.filters[1].description, "PNG picture");
        EXPECT_STREQ(dialog.filters[1].pattern, "*.png");
        paintFrame(shell, paint);
        const std::string file = test::readFile(dir.file(name));
        const bool png =
            std::string_view(name).size() > 4 &&
            (std::string_view(name).ends_with(".png") || std::string_view(name).ends_with(".PNG"));
        if (png) {
            EXPECT_EQ(file.substr(0, 8), "\x89PNG\r\n\x1a\n");
        } else {
            EXPECT_EQ(file.size(), 54u + 64 * 3 * 48);
            EXPECT_EQ(file.substr(0, 2), "BM");
        }
    }
    EXPECT_TRUE(memory::state().messages.empty());
    releaseGl(shell.render);
    destroyOffscreenContext(gl);
}

// Samples single pixels for the corner and the ground and counts the white ones for the cube, so
// small changes in how the edges are drawn do not break the test.
TEST_F(ShellTest, IconIsBlueWithAWhiteCube) {
    const int32_t size = 48;
    const std::vector<uint8_t> icon = applicationIcon(size);
    ASSERT_EQ(icon.size(), static_cast<size_t>(size * size * 4));
    // Four bytes for each pixel, rows one after another: pixel (24, 2) of a 48-pixel icon starts
    // at byte (2 * 48 + 24) * 4 = 480.
    auto pixel = [&](int x, int y) { return &icon[(static_cast<size_t>(y) * size + x) * 4]; };
    EXPECT_EQ(pixel(0, 0)[3], 0);  // rounded corner
    const uint8_t* ground = pixel(size / 2, 2);
    EXPECT_EQ(ground[0], 0);
    EXPECT_EQ(ground[1], 128);
    EXPECT_EQ(ground[2], 255);
    EXPECT_EQ(ground[3], 255);
    int white = 0;
    for (int i = 0; i < size * size; ++i) {
        // Adds 1 for each match. A red value of 255 is what separates white from the ground, whose
        // red is 0, and the alpha test leaves out see-through pixels.
        white += icon[i * 4] == 255 && icon[i * 4 + 1] == 255 && icon[i * 4 + 3] == 255;
    }
    EXPECT_GT(white, 12 * 8);  // twelve edges of about size / 2 pixels
    // A size of zero gives an empty picture rather than a failure.
    EXPECT_TRUE(applicationIcon(0).empty());
}

// The file is examined before anything changes, so a refusal leaves the mode, the menu and any
// earlier background untouched, unlike a cancelled dialog, which still turns the background on.
TEST_F(ShellTest, BackgroundThatIsNotABmpIsRefusedAndChangesNothing) {
    ASSERT_EQ(start(), 0);
    onCommand(shell, kHiddenLineCommand);
    // Plain text, the right two opening letters with no headers after them, and an empty file: a
    // check of the first bytes alone would let the second one through.
    for (const char* text : {"hello, this is text", "BM", ""}) {
        const std::string notes = model("notes.txt", text);
        memory::state().messages.clear();
        answerFile(notes);
        onCommand(shell, kImportBackgroundCommand);
        ASSERT_EQ(memory::state().messages.size(), 1u) << text;
        EXPECT_EQ(memory::state().messages[0].text,
                  "File, " + notes + ", is not a valid BMP file.");
        EXPECT_EQ(memory::state().messages[0].caption, "Error");
        EXPECT_FALSE(shell.view.backgroundImageOn);
        EXPECT_FALSE(shell.gl.backgroundPath.has_value());
        EXPECT_FALSE(enabled(kClearBackgroundCommand));
        EXPECT_TRUE(checked(kHiddenLineCommand) && shell.view.hiddenLineMode);
        EXPECT_TRUE(enabled(kHiddenLineCommand) && buttonEnabled(kHiddenLineButton));
    }
    // A picture shown before stays as it was: on, with its menu states.
    test::writeFile(dir.file("sky.bmp"), onePixelBmp());
    answerFile(dir.file("sky.bmp"));
    onCommand(shell, kImportBackgroundCommand);
    ASSERT_TRUE(shell.view.backgroundImageOn);
    // Emptied by hand so that a path set by the refused import below could not be mistaken for the
    // one from the good picture.
    shell.gl.backgroundPath.reset();
    answerFile(model("notes.txt", "hello"));
    onCommand(shell, kImportBackgroundCommand);
    EXPECT_TRUE(shell.view.backgroundImageOn);
    EXPECT_FALSE(shell.gl.backgroundPath.has_value());
    EXPECT_TRUE(enabled(kClearBackgroundCommand));
    // Solid comes from the successful import, which had to leave hidden-line mode; the refusal
    // must not switch back.
    EXPECT_TRUE(checked(kSolidCommand));
}

// The recent list keeps where the file was, whatever the working folder is later.
TEST_F(ShellTest, RelativePathsAreKeptAbsolute) {
    std::filesystem::create_directory(dir.file("sub"));
    model("cube.off");
    model("sub/tri.off", kTriangle);
    // Needed here as well because the test moves the working folder twice; the destructor brings
    // back the first one however the test ends.
    struct WorkingFolder {
        std::filesystem::path before = std::filesystem::current_path();
        ~WorkingFolder() { std::filesystem::current_path(before); }
    } restore;
    std::filesystem::current_path(dir.path);
    const std::string here = std::filesystem::current_path().string();

    ASSERT_EQ(start("cube.off"), 0);
    EXPECT_EQ(shell.view.currentPath, here + "/cube.off");
    EXPECT_EQ(shell.recent.recentFiles[0].text, here + "/cube.off");
    EXPECT_EQ(memory::state().title, "cube.off - facetor");

    answerFile("./sub/tri.off");
    onCommand(shell, kOpenCommand);
    EXPECT_EQ(shell.view.currentPath, here + "/sub/tri.off");
    EXPECT_EQ(shell.recent.recentFiles[0].text, here + "/sub/tri.off");

    Message drop;
    drop.kind = MessageKind::DropFiles;
    // A plain relative path without the file prefix, which a drop accepts too.
    drop.text = "sub/../cube.off\n";
    memory::send(drop);
    // The sub/.. part is kept. Folding it away could name a different file if sub were a symbolic
    // link.
    EXPECT_EQ(shell.recent.recentFiles[0].text, here + "/sub/../cube.off");
    EXPECT_EQ(shell.scene.meshes.at(0).vertexCount, 8);

    // Opened from elsewhere, the entries still name their files.
    std::filesystem::current_path(dir.file("sub"));
    // The drop put the cube on top, so offset 1 is the triangle. It opens although the working
    // folder has changed, because the entry was stored with its full path.
    onCommand(shell, kFirstRecentCommand + 1);
    EXPECT_TRUE(memory::state().messages.empty());
    EXPECT_EQ(shell.view.currentPath, here + "/sub/tri.off");
    // Quotes are removed first and the name is then joined to the folder current at the time of
    // the call. The next two lines show that absolute paths and an empty text come back unchanged.
    EXPECT_EQ(openedPath("\"cube.off\""), here + "/sub/cube.off");
    EXPECT_EQ(openedPath("/a/./b.off"), "/a/./b.off");
    EXPECT_EQ(openedPath(""), "");
}

// A load blocks the window: the name shows with the busy cursor first, and the label
// comes back afterwards, also when the file is refused.
TEST_F(ShellTest, LoadingShowsTheNameWithTheBusyCursor) {
    ASSERT_EQ(start(model("cube.off")), 0);
    const std::string tri = model("tri.off", kTriangle);
    // Drops what start-up logged, so the comparison below covers this one open.
    memory::state().log.clear();
    answerFile(tri);
    onCommand(shell, kOpenCommand);
    // The name is set before the busy cursor comes on, and the cursor is off again before the
    // final texts. Comparing the whole log also rules out any further entries.
    const std::vector<std::string> expected = {"status0: Loading tri.off\u2026", "busy: on",
                                               "busy: off", "status0: OFF format",
                                               "status1: Polygons: 1  Vertices: 3"};
    EXPECT_EQ(memory::state().log, expected);
    EXPECT_FALSE(memory::state().busy);

    memory::state().log.clear();
    // A vertex with two coordinates instead of three, which the loader refuses after the name has
    // already been shown.
    const std::string broken = model("broken.obj", "v 1 2\n");
    answerFile(broken);
    onCommand(shell, kOpenCommand);
    ASSERT_EQ(memory::state().log.size(), 5u);
    EXPECT_EQ(memory::state().log[0], "status0: Loading broken.obj\u2026");
    EXPECT_EQ(memory::state().log[1], "busy: on");
    EXPECT_EQ(memory::state().log[2], "busy: off");
    EXPECT_EQ(memory::state().log[3], "status0: OFF format");  // the open model's label
    // A search limited to position 0 works as a starts-with test. The message comes last, so the
    // box opens with the normal cursor and the old label already back.
    EXPECT_EQ(memory::state().log[4].rfind("message: ", 0), 0u);
    EXPECT_EQ(memory::state().status[0], "OFF format");
}

// Part 1 keeps room for the widest counts; part 0, the format label, gives way.
TEST(StatusBar, CountsPartKeepsRoomForTwoNineDigitCounts) {
    struct Case {
        int32_t client;
        int32_t outer;
        int32_t counts;
        int32_t edge;
    };
    // The results fit the client width less the larger of the counts width and half the outer
    // width, but not below 0. For 400 and 410 that is 400 - 260 = 140, for 1000 and 1010 it is
    // 1000 - 505 = 495, and for 200 the -60 becomes 0.
    const Case cases[] = {
        {400, 410, 260, 140},    // the default window: half would leave the counts 205
        {1000, 1010, 260, 495},  // wide: half the outer width, as always
        {200, 210, 260, 0},      // narrower than the counts: they take the whole bar
        {0, 0, 260, 0},         {400, 410, 0, 195},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(statusPartEdge(c.client, c.outer, c.counts), c.edge) << c.client;
    }
}

// Typed values may lie outside 0 to 1 or be no number at all. They are limited before the
// conversion, since turning such a value into a byte directly is undefined in C++.
TEST(ColorDialog, TypedValuesAreHeldInRange) {
    struct Case {
        double typed;
        uint8_t byte;
    };
    // 0.5 * 255 is 127.5 and rounds up to 128, so the conversion does not simply cut off.
    // Not-a-number fails every comparison and has to end as 0.
    const Case cases[] = {{0.0, 0},     {1.0, 255},
                          {0.5, 128},   {0.2, 51},
                          {64.0, 255},  {1.0000001, 255},
                          {-0.5, 0},    {-64.0, 0},
                          {1e300, 255}, {std::numeric_limits<double>::quiet_NaN(), 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(colorChannelByte(c.typed), c.byte) << c.typed;
    }
}

// The choosers read a filter line's label up to its first parenthesis and take what
// follows, up to a closing one, as the pattern (the toolkit's own chooser to the last
// closing one): every line must give back the pattern it was made with.
TEST_F(ShellTest, ChooserFiltersGiveBackTheirPatterns) {
    ASSERT_EQ(start(model("cube.off")), 0);
    onCommand(shell, kOpenCommand);
    onCommand(shell, kSaveAsCommand);
    onCommand(shell, kImportBackgroundCommand);
    onCommand(shell, kExportImageCommand);
    const auto& dialogs = memory::state().fileDialogs;
    ASSERT_EQ(dialogs.size(), 4u);
    const std::vector<size_t> filterCounts = {16, 1, 1, 2};
    for (size_t d = 0; d < dialogs.size(); ++d) {
        ASSERT_EQ(dialogs[d].filters.size(), filterCounts[d]);
        std::string text = chooserFilterText(dialogs[d].filters);
        for (const FileFilter& filter : dialogs[d].filters) {
            const size_t lineEnd = text.find('\n');
            ASSERT_NE(lineEnd, std::string::npos);
            const std::string line = text.substr(0, lineEnd);
            text.erase(0, lineEnd + 1);
            const size_t tab = line.find('\t');
            ASSERT_NE(tab, std::string::npos) << line;
            const std::string label = line.substr(0, tab);
            const std::string pattern = line.substr(tab + 1);
            const std::string expected =
                std::string_view(filter.pattern) == "*.*" ? "*" : filter.pattern;
            EXPECT_EQ(pattern, expected) << line;
            // The label, as the toolkit writes it for its choosers: "LABEL(PATTERN)".
            const std::string shown = label + "(" + pattern + ")";
            const size_t open = shown.find('(');
            EXPECT_EQ(shown.substr(open + 1, shown.find(')', open) - open - 1), expected);
            EXPECT_EQ(shown.substr(open + 1, shown.rfind(')') - open - 1), expected);
            // What the user reads is the description, its parentheses drawn alike.
            std::string readBack = label;
            for (const auto& [from, to] :
                 {std::pair<std::string, std::string>{"\u2768", "("}, {"\u2769", ")"}}) {
                for (size_t at = readBack.find(from); at != std::string::npos;
                     at = readBack.find(from)) {
                    readBack.replace(at, from.size(), to);
                }
            }
            EXPECT_EQ(readBack, filter.description);
        }
        EXPECT_TRUE(text.empty());
    }
}

// Model Statistics opens from its menu item and key, works the figures out on a worker
// that the ticks watch, and starts over when another model comes in, whether it was
// read at once or on a worker, or when the model is closed.
TEST_F(ShellTest, ModelStatisticsWindowFollowsTheOpenModel) {
    ASSERT_EQ(start(model("cube.off")), 0);
    const memory::MenuItemState* item = memory::menuItem(kModelStatsCommand);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text, "Model Statistics");
    EXPECT_EQ(item->shortcut, 'i');
    EXPECT_FALSE(item->control);
    const memory::TextWindowState& window = memory::state().textWindow;
    EXPECT_FALSE(window.shown);
    Message tick;
    tick.kind = MessageKind::Tick;
    auto figuresIn = [&] {
        waitForModelStats(shell);
        memory::send(tick);
    };

    memory::pickMenu(kModelStatsCommand);
    EXPECT_TRUE(window.shown);
    EXPECT_EQ(window.raised, 1);
    EXPECT_EQ(window.title, "Model Statistics - cube.off");
    EXPECT_EQ(window.text, workingOutText("cube.off"));
    EXPECT_GT(memory::state().tickSeconds, 0.0);
    figuresIn();
    EXPECT_NE(window.text.find("  Surface area        24\n"), std::string::npos) << window.text;
    EXPECT_NE(window.text.find("  Closed              yes\n"), std::string::npos) << window.text;
    EXPECT_EQ(memory::state().tickSeconds, 0.0);

    // Picked again, the one window comes to the front as it is.
    const std::string shown = window.text;
    memory::pickMenu(kModelStatsCommand);
    EXPECT_EQ(window.raised, 2);
    EXPECT_EQ(window.text, shown);

    ASSERT_TRUE(openInSession(shell, model("tri.off", kTriangle), false));
    EXPECT_EQ(window.title, "Model Statistics - tri.off");
    EXPECT_EQ(window.text, workingOutText("tri.off"));
    EXPECT_EQ(window.raised, 2);
    figuresIn();
    EXPECT_NE(window.text.find("  Surface area        0.5\n"), std::string::npos) << window.text;
    EXPECT_NE(window.text.find("  Open edges          3\n"), std::string::npos) << window.text;

    // A model read on a worker: the tick that swaps it in starts its figures and keeps
    // the ticks going for them.
    shell.workerLoadMinBytes = 0;
    ASSERT_TRUE(openInSession(shell, model("big.off"), false));
    waitForBackgroundLoads(shell);
    memory::send(tick);
    EXPECT_EQ(window.title, "Model Statistics - big.off");
    if (shell.stats.job) {
        EXPECT_GT(memory::state().tickSeconds, 0.0);
    }
    figuresIn();
    EXPECT_NE(window.text.find("  Surface area        24\n"), std::string::npos) << window.text;
    EXPECT_EQ(memory::state().tickSeconds, 0.0);

    onCommand(shell, kCloseCommand);
    EXPECT_EQ(window.title, "Model Statistics");
    EXPECT_EQ(window.text, kNoModelStatsText);

    // Once the user has closed the window, a new model costs no figures.
    memory::closeTextWindow();
    ASSERT_TRUE(openInSession(shell, model("cube.off"), false));
    EXPECT_FALSE(window.shown);
    EXPECT_EQ(shell.stats.job, nullptr);
}

}  // namespace
}  // namespace facetor
