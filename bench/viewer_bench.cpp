// The viewer's start-up with a 2,000,000-triangle OBJ named on its command line: from
// exec to the first frame drawn in its window (on a private Xvfb, llvmpipe), against the
// time the same file takes to load alone. The target is load time plus 0.5 s. The X
// server is the one tests/with_xvfb.sh starts around each benchmark.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_support.h"
#include "formats/registry.h"

using namespace facetor;
using namespace facetor::bench;

namespace {

// Runs the viewer on path until its first frame is drawn; 0 when it got there.
int runViewer(const std::string& viewer, const std::string& path, const std::string& config) {
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("FACETOR_QUIT_AFTER_FIRST_FRAME", "1", 1);
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        int devnull = open("/dev/null", O_WRONLY);
        if (devnull >= 0) {
            dup2(devnull, 1);
            dup2(devnull, 2);
        }
        execl(viewer.c_str(), viewer.c_str(), path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int main() {
    const std::string viewer = std::string(FACETOR_BINARY_DIR) + "/src/shell/facetor";
    if (access(viewer.c_str(), X_OK) != 0) {
        std::printf("viewer bench: %s is not built; no figures\n", viewer.c_str());
        return 0;
    }
    const std::string obj = writeGridObj(benchDataDir() + "/viewer_model.obj", 1000000);
    const std::string config = benchDataDir() + "/viewer_config";
    std::system(("mkdir -p '" + config + "'").c_str());

    printHeader("viewer start-up to first frame, 2,000,000-triangle OBJ");
    const MeasuredRun load = measureChild([&]() { return loadModel(obj.c_str()).ok ? 0 : 1; });
    if (load.status != 0) {
        std::printf("  the OBJ reader refuses the model; no start-up figures\n");
        return 1;
    }
    if (std::getenv("DISPLAY") == nullptr) {
        std::printf("  no X server (scripts/bench runs this on its own); no start-up figures\n");
        return 1;
    }
    const MeasuredRun start = measureChild([&]() { return runViewer(viewer, obj, config); });
    if (start.status != 0) {
        std::printf("  the viewer did not reach its first frame (status %d)\n", start.status);
        return 1;
    }
    printRun("load (loadModel)", load);
    printRun("viewer: exec to first frame, then exit", start);
    const double budget = load.seconds + 0.5;
    std::printf("  %-52s %8.3f s (budget %.3f s: %s)\n", "start-up within load + 0.5 s",
                start.seconds, budget, start.seconds <= budget ? "ok" : "MISSED");
    return start.seconds <= budget ? 0 : 1;
}
