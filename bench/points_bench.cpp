// A 20,000,000-point binary PLY with colours, made here once: its load against the floor
// of reading the file (target within 1.5x), and the viewer on llvmpipe in an 800 x 600
// window on the private X server scripts/bench starts: the first picture within the load
// plus 0.5 s, and at least 30 frames a second while the cloud spins (the proxy's share of
// its points). The viewer and the loads run on four cores.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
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

int proxyFramesIn(const std::vector<std::string>& lines) {
    return static_cast<int>(std::count(lines.begin(), lines.end(), "drawn proxy"));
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
    const pid_t pid = startViewer(viewer, model, config, events, cpus);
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
