// Start-up and the end of a run: the command line, the lists and settings, the model
// named on the command line, the main window, the loop and the save at exit.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"
#include "shell/shell.h"

namespace facetor {

inline constexpr int kExitRefused = 255;

// Neither XDG_CONFIG_HOME nor HOME nor the password database names a home folder.
inline constexpr const char* kNoConfigFolderMessage =
    "facetor has no folder for its settings: set HOME or XDG_CONFIG_HOME.";

// The program's arguments joined by single blanks: the whole command line is one path.
std::string joinArguments(int argc, const char* const* argv);

enum class CommandLineAction { Run, Help, Version };
CommandLineAction commandLineAction(std::string_view commandLine);

std::string helpText();
std::string versionText();

// Everything before the window: reads the recent list and the settings (a corrupt
// settings file shows its message, and so do a missing config folder, a list or
// settings file that is there but cannot be read, and one that cannot be written), then
// opens the command line's model. Returns 0 to go on, or the exit status when the
// program must end before any window.
int prepareShell(Shell& shell, std::string commandLine);

// The window procedure: every message of the main window.
int mainWindowProc(Shell& shell, const Message& message);

// The window, shown, with its menus and a first frame asked for; 0, or the exit status
// when no window can be made.
int openMainWindow(Shell& shell);

// The end of the loop: the settings are written when saveSettingsOnExit is set; a write
// that fails is shown in a box before the end. Returns the program's exit status.
int finishShell(Shell& shell, int loopStatus);

// The whole run after prepareShell: window, menus, first frame, loop, settings at exit.
int runShell(Shell& shell);

}  // namespace facetor
