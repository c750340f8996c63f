// The facetor viewer: one model named by the whole command line, shown in one window.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/test_events.h"
#include "scene/block_cache.h"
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
    // One model follows another here, so a freed model's big arrays are kept for the
    // next load (up to a quarter of the memory, at most 4 GiB), whose pages are then
    // touched already.
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageBytes = sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageBytes > 0) {
        const size_t quarter = static_cast<size_t>(pages) / 4 * static_cast<size_t>(pageBytes);
        setBlockCacheLimit(std::min(quarter, size_t{4} << 30));
    }
    static Shell shell;
    // Set by the start-up benchmark, which times the run from exec to the first frame.
    shell.quitAfterFirstFrame = std::getenv("FACETOR_QUIT_AFTER_FIRST_FRAME") != nullptr;
    int status = prepareShell(shell, std::move(commandLine));
    if (status == 0) {
        status = runShell(shell);
    }
    // Nothing is freed on the way out, also when start-up ends the run (a message box
    // may have been shown by then): the scene, the window, the GL context and the
    // toolkit's fonts live until the process ends, and tearing a large model down only
    // delays the exit.
    testEvent("exit %d", status);
    std::fflush(nullptr);
    std::_Exit(status);
}
