// Reload on change and next file in the real viewer (a private Xvfb, llvmpipe), timed
// from outside through its test events: from the moment a writer closes a 5 MB OBJ to
// the frame that shows it read again (target 200 ms), and from a Page Down to the frame
// that shows the next file of the folder, read ahead (target 150 ms). The X server is
// the one tests/with_xvfb.sh starts around each benchmark.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"

using namespace facetor::bench;

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The viewer's event file, read line by line as it grows.
struct Events {
    std::string path;
    size_t offset = 0;
    std::string partial;

    // Waits for a whole line that starts with prefix; false after timeoutMs.
    bool waitFor(const std::string& prefix, std::string* line = nullptr, double timeoutMs = 60000) {
        const auto start = Clock::now();
        for (;;) {
            std::ifstream in(path, std::ios::binary);
            in.seekg(static_cast<std::streamoff>(offset));
            std::string chunk((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
            offset += chunk.size();
            partial += chunk;
            size_t end = 0;
            while ((end = partial.find('\n')) != std::string::npos) {
                const std::string whole = partial.substr(0, end);
                partial.erase(0, end + 1);
                if (whole.rfind(prefix, 0) == 0) {
                    if (line != nullptr) {
                        *line = whole;
                    }
                    return true;
                }
            }
            if (msSince(start) > timeoutMs) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
};

pid_t startViewer(const std::string& viewer, const std::string& model, const std::string& config,
                  const std::string& events) {
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        setenv("FACETOR_TEST_EVENTS", events.c_str(), 1);
        const int devnull = open("/dev/null", O_WRONLY);
        if (devnull >= 0) {
            dup2(devnull, 1);
            dup2(devnull, 2);
        }
        execl(viewer.c_str(), viewer.c_str(), model.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

void stopViewer(pid_t pid) {
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Writes the bytes as an editor saves in place: one open, the writes, one close.
void writeInPlace(const std::string& path, const std::string& bytes) {
    const int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
    size_t done = 0;
    while (fd >= 0 && done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (fd >= 0) {
        close(fd);
    }
}

struct Figures {
    std::vector<double> ms;
    double median() {
        std::sort(ms.begin(), ms.end());
        return ms.empty() ? 0.0 : ms[ms.size() / 2];
    }
    double worst() const { return ms.empty() ? 0.0 : *std::max_element(ms.begin(), ms.end()); }
};

bool report(const std::string& what, Figures& figures, double limit) {
    const double median = figures.median();
    const double worst = figures.worst();
    std::printf("  %-52s %7.1f ms median, %7.1f ms worst of %zu (limit %.0f ms: %s)\n",
                what.c_str(), median, worst, figures.ms.size(), limit,
                worst <= limit ? "ok" : "MISSED");
    return worst <= limit;
}

constexpr long long kFiveMb = 5LL << 20;

// A grid OBJ just under 5 MB, the size the targets name.
std::string fiveMbObj() {
    int32_t vertices = 70000;
    for (;;) {
        const std::string path = writeGridObj(
            benchDataDir() + "/reload_grid_" + std::to_string(vertices) + ".obj", vertices);
        const long long size = fileSize(path);
        if (size <= kFiveMb) {
            return path;
        }
        vertices = static_cast<int32_t>(vertices * 0.97 * static_cast<double>(kFiveMb) / size);
    }
}

bool sh(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

// Times rewrites of the open file: from the writer's close to the frame drawn after the
// model was read again.
bool reloadFigures(const std::string& viewer, const std::string& obj, const std::string& dir) {
    const std::string model = dir + "/reload/model.obj";
    const std::string bytes = readAll(obj);
    sh("mkdir -p '" + dir + "/reload'");
    sh("cp '" + obj + "' '" + model + "'");
    Events events;
    events.path = dir + "/reload_events";
    sh(": > '" + events.path + "'");
    const pid_t pid = startViewer(viewer, model, dir + "/config", events.path);
    bool ok = events.waitFor("watching") && events.waitFor("frame");
    Figures figures;
    for (int i = 0; ok && i < 7; ++i) {
        // Each write its own burst.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        const std::string edited = bytes + "# edit " + std::to_string(i) + "\n";
        writeInPlace(model, edited);
        const auto closed = Clock::now();
        ok = events.waitFor("loaded") && events.waitFor("frame");
        figures.ms.push_back(msSince(closed));
    }
    stopViewer(pid);
    if (!ok) {
        std::printf("  the viewer did not reload the model\n");
        return false;
    }
    return report("reload: writer's close to the new picture", figures, 200.0);
}

// Times Page Down through a folder of three such files, each read ahead before its key.
bool stepFigures(const std::string& viewer, const std::string& obj, const std::string& dir) {
    sh("mkdir -p '" + dir + "/step'");
    for (const char* name : {"a.obj", "b.obj", "c.obj"}) {
        sh("cp '" + obj + "' '" + dir + "/step/" + name + "'");
    }
    Events events;
    events.path = dir + "/step_events";
    sh(": > '" + events.path + "'");
    const pid_t pid = startViewer(viewer, dir + "/step/a.obj", dir + "/config", events.path);
    std::string area;
    std::string mapped;
    bool ok = events.waitFor("area", &area) && events.waitFor("mapped", &mapped) &&
              events.waitFor("frame");
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    unsigned long window = 0;
    if (ok) {
        std::sscanf(area.c_str(), "area %d %d %d %d", &x, &y, &w, &h);
        std::sscanf(mapped.c_str(), "mapped %lu", &window);
    }
    const std::string key = "xdotool mousemove --window " + std::to_string(window) + " " +
                            std::to_string(x + w / 2) + " " + std::to_string(y + h / 2) +
                            " key Next";
    Figures figures;
    for (int i = 0; ok && i < 6; ++i) {
        // Long enough for the next file's read-ahead to be done.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        const auto pressed = Clock::now();
        ok = sh(key) && events.waitFor("loaded") && events.waitFor("frame");
        figures.ms.push_back(msSince(pressed));
    }
    stopViewer(pid);
    if (!ok) {
        std::printf("  the viewer did not step to the next file\n");
        return false;
    }
    return report("next file: key to the new picture (read ahead)", figures, 150.0);
}

}  // namespace

int main() {
    const std::string viewer = std::string(FACETOR_BINARY_DIR) + "/src/shell/facetor";
    if (access(viewer.c_str(), X_OK) != 0) {
        std::printf("reload bench: %s is not built; no figures\n", viewer.c_str());
        return 0;
    }
    const std::string obj = fiveMbObj();
    std::printf("\n");
    printHeader("reload on change and next file, " + std::to_string(fileSize(obj) / 1024) +
                " KB OBJ, timed from outside the viewer");
    if (std::getenv("DISPLAY") == nullptr) {
        std::printf("  no X server (scripts/bench runs this on its own); no figures\n");
        return 1;
    }
    const std::string dir = benchDataDir() + "/reload_run";
    sh("rm -rf '" + dir + "' && mkdir -p '" + dir + "/config'");
    const bool reload = reloadFigures(viewer, obj, dir);
    const bool step = stepFigures(viewer, obj, dir);
    return reload && step ? 0 : 1;
}
