// The facetor viewer: one model named by the whole command line, shown in one window.
#include <cstdio>
#include <cstdlib>

#include "shell/startup.h"

int main(int argc, char** argv) {
    using namespace facetor;
    std::string commandLine = joinArguments(argc, argv);
    switch (commandLineAction(commandLine)) {
        case CommandLineAction::Help:
            std::fputs(helpText().c_str(), stdout);
            return 0;
        case CommandLineAction::Version:
            std::fputs(versionText().c_str(), stdout);
            return 0;
        case CommandLineAction::Run:
            break;
    }
    static Shell shell;
    // Set by the start-up benchmark, which times the run from exec to the first frame.
    shell.quitAfterFirstFrame = std::getenv("FACETOR_QUIT_AFTER_FIRST_FRAME") != nullptr;
    if (const int status = prepareShell(shell, std::move(commandLine)); status != 0) {
        return status;
    }
    const int status = runShell(shell);
    // Nothing is freed on the way out: the scene, the window and the GL context live
    // until the process ends, and tearing a large model down only delays the exit.
    std::fflush(nullptr);
    std::_Exit(status);
}
