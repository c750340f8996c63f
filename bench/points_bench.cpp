// A 20,000,000-point binary PLY with colours, made here once: its load against the floor
// of reading the file (target within 1.5x), and the viewer on llvmpipe in an 800 x 600
// window on the private X server scripts/bench starts: the first picture within the load
// plus 0.5 s, and at least 30 frames a second while the cloud spins (the proxy's share of
// its points). The viewer and the loads run on four cores.
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "formats/registry.h"

using namespace facetor;
using namespace facetor::bench;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int64_t kPoints = 20000000;

double since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::vector<int> fourCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        for (int c = CPU_SETSIZE - 1; c >= 0 && cpus.size() < 4; --c) {
            if (CPU_ISSET(c, &set)) {
                cpus.push_back(c);
            }
        }
    }
    return cpus;
}

void pin(const std::vector<int>& cpus) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int c : cpus) {
        CPU_SET(c, &set);
    }
    sched_setaffinity(0, sizeof set, &set);
}

// A bumpy sphere of points, coloured by where they lie, as a binary PLY of float x, y, z
// and uchar red, green, blue; unless path holds it.
std::string writeCloud(const std::string& path) {
    if (fileSize(path) > 0) {
        return path;
    }
    std::ofstream out(path, std::ios::binary);
    out << "ply\nformat binary_little_endian 1.0\nelement vertex " << kPoints
        << "\nproperty float x\nproperty float y\nproperty float z\nproperty uchar red\n"
           "property uchar green\nproperty uchar blue\nend_header\n";
    std::vector<char> block;
    const int64_t perBlock = 1 << 16;
    for (int64_t first = 0; first < kPoints; first += perBlock) {
        block.clear();
        for (int64_t i = first; i < std::min(kPoints, first + perBlock); ++i) {
            // A Fibonacci spiral over the sphere, its radius waved.
            const double t = (static_cast<double>(i) + 0.5) / static_cast<double>(kPoints);
            const double z = 1.0 - 2.0 * t;
            const double ring = std::sqrt(std::max(0.0, 1.0 - z * z));
            const double turn = 2.399963229728653 * static_cast<double>(i);
            const double r = 1.0 + 0.05 * std::sin(12.0 * z) * std::cos(7.0 * turn);
            const float xyz[3] = {static_cast<float>(r * ring * std::cos(turn)),
                                  static_cast<float>(r * ring * std::sin(turn)),
                                  static_cast<float>(r * z)};
            const char* bytes = reinterpret_cast<const char*>(xyz);
            block.insert(block.end(), bytes, bytes + sizeof xyz);
            for (const float c : xyz) {
                block.push_back(static_cast<char>(static_cast<unsigned char>(127.5f * (c + 1.0f))));
            }
        }
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    return path;
}

std::vector<std::string> eventLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

int framesIn(const std::vector<std::string>& lines) {
    int frames = 0;
    for (const std::string& line : lines) {
        frames += line.rfind("frame ", 0) == 0;
    }
    return frames;
}

// Frames that showed the whole model: each "frame" event right after a "drawn" one (a
// still frame drawn in pieces says it is drawn only with its last piece).
int modelFramesIn(const std::vector<std::string>& lines) {
    int frames = 0;
    bool drawn = false;
    for (const std::string& line : lines) {
        if (line.rfind("drawn ", 0) == 0) {
            drawn = true;
        } else if (line.rfind("frame ", 0) == 0) {
            frames += drawn;
            drawn = false;
        }
    }
    return frames;
}

int proxyFramesIn(const std::vector<std::string>& lines) {
    return static_cast<int>(std::count(lines.begin(), lines.end(), "drawn proxy"));
}

int xdotool(const std::string& arguments) {
    return std::system(("xdotool " + arguments + " >/dev/null 2>&1").c_str());
}

struct Area {
    unsigned long window = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

Area areaOf(const std::string& events) {
    Area area;
    for (const std::string& line : eventLines(events)) {
        std::istringstream in(line);
        std::string word;
        in >> word;
        if (word == "area") {
            in >> area.x >> area.y >> area.width >> area.height;
        } else if (word == "mapped") {
            in >> area.window;
        }
    }
    return area;
}

// A drag across the middle of the drawing area, released while moving: a spin.
void startSpin(const Area& area) {
    const std::string window = "--window " + std::to_string(area.window) + " ";
    const int x = area.x + area.width / 2;
    const int y = area.y + area.height / 2;
    xdotool("mousemove " + window + std::to_string(x) + " " + std::to_string(y));
    xdotool("mousedown 1");
    for (int k = 1; k <= 5; ++k) {
        xdotool("mousemove " + window + std::to_string(x + 8 * k) + " " +
                std::to_string(y + 2 * k));
    }
    xdotool("mouseup 1");
}

// Solid, no axes or box, inertia on, an 800 x 600 window, model colours and fast
// interaction on, points of 2 pixels.
void writeSettings(const std::string& config) {
    std::system(("mkdir -p '" + config + "/facetor'").c_str());
    std::ofstream(config + "/facetor/facetor.ini")
        << "1.1_BETA facetor\n0\n0\n0\n1\n0.000000\n0\n1\n0\n0\n0\n1\n0\n"
           "1.000000 1.000000 1.000000\n0.000000 0.501961 1.000000\n100 100 800 600 1\n"
           "0\n1\n1\n0\n1\n2.000000\n";
}

struct ViewerRun {
    double loaded = -1.0;   // exec to the viewer's "loaded" event
    double first = -1.0;    // exec to the first frame of the whole cloud
    double spinning = 0.0;  // frames a second
    int proxyFrames = 0;    // of them, drawn from the proxy
};

ViewerRun runViewer(const std::string& viewer, const std::string& model, const std::string& config,
                    const std::string& events, const std::vector<int>& cpus) {
    ViewerRun run;
    std::remove(events.c_str());
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        pin(cpus);
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        setenv("FACETOR_TEST_EVENTS", events.c_str(), 1);
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        execl(viewer.c_str(), viewer.c_str(), model.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    while (since(start) < 120.0) {
        const std::vector<std::string> lines = eventLines(events);
        if (run.loaded < 0 && std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
                return l.rfind("loaded ", 0) == 0;
            })) {
            run.loaded = since(start);
        }
        if (modelFramesIn(lines) >= 1) {
            run.first = since(start);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The proxy is built after the first frame is timed; then the cloud spins.
    std::this_thread::sleep_for(std::chrono::seconds(5));
    startSpin(areaOf(events));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::vector<std::string> before = eventLines(events);
    const auto spin = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const std::vector<std::string> after = eventLines(events);
    const double seconds = since(spin);
    run.spinning = (framesIn(after) - framesIn(before)) / seconds;
    run.proxyFrames = proxyFramesIn(after) - proxyFramesIn(before);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return run;
}

}  // namespace

int main() {
    const std::vector<int> cpus = fourCpus();
    const std::string dir = benchDataDir();
    const std::string cloud = writeCloud(dir + "/cloud20m.ply");
    printHeader("20,000,000-point binary PLY with colours (" +
                std::to_string(static_cast<int>(fileMb(cloud))) + " MB)");
    const MeasuredRun load = measureChild([&]() {
        pin(cpus);
        const ModelLoad result = loadModel(cloud.c_str());
        const bool whole =
            result.ok && result.model.scene.meshes.size() == 1 &&
            result.model.scene.meshes[0].vertexCount == kPoints &&
            meshKind(result.model.scene.meshes[0], result.model.scene.format) == MeshKind::Points;
        return whole ? 0 : 1;
    });
    pin(cpus);
    const MeasuredRun floorAlone = measureFloor(cloud);
    printRun("floor (read, count lines)", floorAlone);
    printRun("loadModel", load);
    if (load.status != 0) {
        std::printf("  the cloud did not load as one mesh of %lld points\n",
                    static_cast<long long>(kPoints));
    }
    const double ratio = load.seconds / floorAlone.seconds;
    std::printf("  %-52s %7.2f (target <= 1.5: %s)\n", "load / floor", ratio,
                ratio <= 1.5 ? "ok" : "MISSED");

    const std::string viewer = std::string(FACETOR_BINARY_DIR) + "/src/shell/facetor";
    if (access(viewer.c_str(), X_OK) != 0 || std::getenv("DISPLAY") == nullptr) {
        std::printf("points bench: no viewer or no X server; no viewer figures\n");
        return 0;
    }
    const std::string config = dir + "/points_config";
    const std::string events = dir + "/points_events";
    writeSettings(config);
    const ViewerRun run = runViewer(viewer, cloud, config, events, cpus);
    std::printf("  %-52s %9.3f s\n", "exec to the viewer's loaded event", run.loaded);
    std::printf("  %-52s %9.3f s\n", "exec to the first picture of the cloud", run.first);
    const double budget = load.seconds + 0.5;
    std::printf("  %-52s %s (budget %.3f s)\n", "first picture within load + 0.5 s",
                run.first >= 0 && run.first <= budget ? "ok" : "MISSED", budget);
    std::printf("  %-52s %7.1f (target >= 30: %s; %d proxy frames)\n",
                "frames a second while it spins", run.spinning,
                run.spinning >= 30.0 ? "ok" : "MISSED", run.proxyFrames);
    return 0;
}
