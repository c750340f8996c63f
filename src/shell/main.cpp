// The facetor viewer: one model named by the whole command line, shown in one window.
#include <cstdio>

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
    if (const int status = prepareShell(shell, std::move(commandLine)); status != 0) {
        return status;
    }
    return runShell(shell);
}
