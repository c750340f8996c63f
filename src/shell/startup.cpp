// Start-up in its fixed order (placement defaults, recent list, settings, command line,
// window, show, menus, first frame), the loop, and the settings written at the end.
#include "shell/startup.h"

#include <unistd.h>

#include <cerrno>
#include <future>

#include "formats/registry.h"
#include "io/debug_log.h"
#include "persist/config_dir.h"
#include "persist/settings.h"
#include "platform/test_events.h"
#include "render/framing.h"
#include "shell/frame.h"
#include "shell/glyphs.h"
#include "shell/menus.h"
#include "shell/open_model.h"
#include "version.h"

namespace facetor {

namespace {

constexpr int32_t kIconSize = 48;

// The context is the Shell pointer that openMainWindow hands to createMainWindow, so the cast must
// change along with that argument.
int windowProcTrampoline(void* context, const Message& message) {
    return mainWindowProc(*static_cast<Shell*>(context), message);
}

// A start-up that cannot go on because of the config files: the text goes to the log
// and to a box, so a start from a file manager does not end silently.
void refuseAtStartUp(const std::string& text) {
    // The text goes through "%s" because it can hold a path, and a percent sign in it must not be
    // read as a format.
    debugLog("%s\n", text.c_str());
    showMessage(text, kErrorCaption);
}

// A config file that could not be written, at start-up or at exit: the log has what
// failed, and with a display a box says which file and why, before the program ends.
void refuseWrite(const char* what, const std::string& path, int error) {
    debugLog("%s %s\n", what, path.c_str());
    showMessage(cannotWriteText(path, error), kErrorCaption);
}

}  // namespace

std::string joinArguments(int argc, const char* const* argv) {
    std::string line;
    // Starts at 1 to leave out the program name. The arguments "my" and "model.off" become "my
    // model.off", which is why blanks need no quotes; no arguments give an empty line.
    for (int i = 1; i < argc; ++i) {
        if (i > 1) {
            line += ' ';
        }
        line += argv[i];
    }
    return line;
}

// The whole line has to match: "--help" alone prints the help, while "--help x" is taken as a file
// name and runs the viewer.
CommandLineAction commandLineAction(std::string_view commandLine) {
    if (commandLine == "--help") {
        return CommandLineAction::Help;
    }
    if (commandLine == "--version") {
        return CommandLineAction::Version;
    }
    return CommandLineAction::Run;
}

std::string helpText() {
    return "Usage: facetor [MODEL]\n"
           "View a polygonal 3D model in any of these formats:\n"
           "  " +
           formatNamesText() +
           ".\n"
           "The whole command line names one file; blanks need no quotes.\n"
           "\n"
           "  --help     show this text and exit\n"
           "  --version  show the version and exit\n"
           "\n"
           "Settings and the recent-files list are kept in $XDG_CONFIG_HOME/facetor\n"
           "(~/.config/facetor by default).\n";
}

std::string versionText() {
    return std::string("facetor ") + kVersion + "\n";
}

int prepareShell(Shell& shell, std::string commandLine) {
    ViewState& view = shell.view;
    view.windowX = 150;
    view.windowY = 150;
    view.windowWidth = 400;
    view.windowHeight = 400;
    view.showCommand = 1;

    shell.recentPath = configFilePath(kRecentFileName);
    shell.settingsPath = configFilePath(kSettingsFileName);
    if (shell.recentPath.empty() || shell.settingsPath.empty()) {
        refuseAtStartUp(kNoConfigFolderMessage);
        return kExitRefused;
    }
    errno = 0;
    if (!loadRecentFiles(shell.recent, shell.recentPath)) {
        const int error = errno;
        if (access(shell.recentPath.c_str(), F_OK) == 0) {
            refuseAtStartUp("File, " + shell.recentPath + ", cannot be opened.");
        } else {
            refuseWrite("cannot create the recent-files list", shell.recentPath, error);
        }
        return kExitRefused;
    }
    errno = 0;
    const SettingsStatus status = loadSettings(view, shell.settingsPath, [](const char* text) {
        // Standard error has it also when no display can show the box.
        debugLog("%s\n", text);
        showMessage(text, kErrorCaption);
    });
    const int settingsError = errno;
    if (status == SettingsStatus::Corrupt) {
        return kExitRefused;
    }
    if (status == SettingsStatus::CannotRead) {
        refuseAtStartUp("File, " + shell.settingsPath + ", cannot be opened.");
        return kExitRefused;
    }
    if (status == SettingsStatus::CannotWrite) {
        refuseWrite("cannot write the settings file", shell.settingsPath, settingsError);
        return kExitRefused;
    }

    view.currentPath = std::move(commandLine);
    if (view.currentPath.empty()) {
        view.modelLoaded = false;
        return 0;
    }
    std::string error;
    std::string path = openedPath(view.currentPath);
    recordOpen(shell, path, false);
    // The model is read on a worker while the display and its GL driver are opened,
    // which shows nothing: a file that is refused still ends the program before any
    // window exists.
    std::future<ModelLoad> load =
        std::async(std::launch::async, [&path] { return loadModelForViewing(path.c_str()); });
    prepareGl();
    const bool loaded = takeLoad(shell, path, load.get(), error);
    if (!loaded) {
        // Started from a file manager, the user sees no standard error: with a display
        // the refusal is also shown in a box.
        showFault(error);
        return kExitRefused;
    }
    view.currentPath = path;
    return 0;
}

int mainWindowProc(Shell& shell, const Message& message) {
    ViewState& view = shell.view;
    switch (message.kind) {
        case MessageKind::Create:
            setStatusText(0, "");
            setStatusText(1, kEmptyCountsText);
            return 0;
        case MessageKind::Destroy:
            postQuit();
            return 0;
        case MessageKind::Move:
            view.windowX = message.x;
            view.windowY = message.y;
            return 0;
        case MessageKind::Size: {
            view.windowWidth = message.width;
            view.windowHeight = message.height;
            shell.area.width = message.areaWidth;
            shell.area.height = message.areaHeight;
            // The command line's model is framed before the window has its size: while
            // the view is still the load's framing, unzoomed, it follows the area.
            const ViewScale& scale = shell.scale;
            if (scale.framedByLoad && scale.framed && scale.zoomOffset == 0.0f) {
                frameModel(shell.extent, shell.area, shell.scale);
            }
            requestFrame();
            return 0;
        }
        case MessageKind::Paint:
            advancePlayback(shell, message.time);
            paintFrame(shell, message);
            return 0;
        case MessageKind::Command:
            return onCommand(shell, message.command);
        case MessageKind::DropFiles:
            return onDropFiles(shell, message.text);
        case MessageKind::KeyDown:
            if (message.command == kEscapeKey) {
                cancelBackgroundLoad(shell);
                clearMeasure(shell);
            }
            if (message.command == kPageDownKey || message.command == kPageUpKey) {
                stepFile(shell, message.command == kPageDownKey ? 1 : -1);
                requestFrame();
            }
            return 0;
        case MessageKind::Tick:
            pollBackgroundLoads(shell);
            pollModelStats(shell);
            pollCornerNormals(shell);
            return 0;
        case MessageKind::FileChanged:
            onFileChanged(shell, message);
            return 0;
        case MessageKind::Timer:
            onWatchTimer(shell, message);
            return 0;
        case MessageKind::MouseMove:
        case MessageKind::LeftButtonDown:
        case MessageKind::LeftButtonUp:
        case MessageKind::RightButtonDown:
        case MessageKind::RightButtonUp:
        case MessageKind::Spin:
            onPointer(shell, message);
            return 0;
    }
    return 0;
}

int openMainWindow(Shell& shell) {
    const std::vector<ToolbarSlot> slots = toolbarSlots();
    const std::vector<uint8_t> icon = applicationIcon(kIconSize);
    MainWindowSetup setup;
    setup.title = idleTitle();
    setup.x = shell.view.windowX;
    setup.y = shell.view.windowY;
    setup.width = shell.view.windowWidth;
    setup.height = shell.view.windowHeight;
    setup.toolbar = slots;
    setup.icon = {kIconSize, kIconSize, icon};
    switch (createMainWindow(setup, windowProcTrampoline, &shell)) {
        case WindowStatus::Created:
            break;
        case WindowStatus::NoPixelFormat:
            showMessage("ChoosePixelFormat failed", kErrorCaption);
            return kExitRefused;
        case WindowStatus::Failed:
            return kExitRefused;
    }
    showMainWindow(shell.view.showCommand);
    refreshMenus(shell);
    // The command line's model may have been opened without its recent entry written.
    showRecentWriteFault(shell);
    watchOpenModel(shell);
    readAhead(shell);
    requestFrame();
    return 0;
}

int finishShell(Shell& shell, int loopStatus) {
    if (shell.view.saveSettingsOnExit) {
        errno = 0;
        if (!saveSettings(shell.view, shell.settingsPath)) {
            const int error = errno;
            // The session's changes are lost: the user is told so before the end.
            refuseWrite("cannot write the settings file", shell.settingsPath, error);
            return kExitRefused;
        }
        testEvent("settings written %s", shell.settingsPath.c_str());
    }
    return loopStatus;
}

int runShell(Shell& shell) {
    // When no window could be opened, the run ends here and the settings file is not written.
    if (const int status = openMainWindow(shell); status != 0) {
        return status;
    }
    return finishShell(shell, runMainLoop(shell.view.spinning));
}

}  // namespace facetor
