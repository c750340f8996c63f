// The viewer with a 16,000,000-triangle binary STL (a closed torus, every corner listed
// per facet) on llvmpipe, in an 800 x 600 window on the private X server scripts/bench
// starts, pinned to four cores: its peak resident memory after the first frames and the
// proxy build, held against twice the Scene's own bytes plus 100 MB, in solid and in
// shaded mode. Beside it, in children on the same cores: the load alone, the weld that
// follows it on the load's worker, and the welded arrays' own bytes.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "formats/registry.h"
#include "render/weld.h"

using namespace facetor;
using namespace facetor::bench;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kTorusVertices = 8000000;  // twice as many triangles

// The torus as a binary STL, unless path holds a file of its size; written in a child so
// the parent stays small.
std::string writeTorusStl(const std::string& path) {
    measureChild(
        [&]() {
            const GridMesh torus = generateGridMesh(kTorusVertices);
            const size_t triangles = torus.triangles.size() / 3;
            const auto bytes = static_cast<long long>(84 + 50 * triangles);
            if (fileSize(path) == bytes) {
                return 0;
            }
            std::ofstream out(path, std::ios::binary);
            char header[84] = {};
            const auto count = static_cast<uint32_t>(triangles);
            std::memcpy(header + 80, &count, 4);
            out.write(header, sizeof header);
            std::vector<char> block;
            for (size_t t = 0; t < triangles; ++t) {
                char facet[50] = {};
                for (int k = 0; k < 3; ++k) {
                    const auto v = static_cast<size_t>(torus.triangles[3 * t + k]);
                    std::memcpy(facet + 12 + 12 * k, torus.vertices.data() + 3 * v, 12);
                }
                block.insert(block.end(), facet, facet + 50);
                if (block.size() >= (size_t{1} << 24)) {
                    out.write(block.data(), static_cast<std::streamsize>(block.size()));
                    block.clear();
                }
            }
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
            return out ? 0 : 1;
        },
        1);
    return path;
}

// Solid or shaded, inertia on, an 800 x 600 window, fast interaction.
void writeSettings(const std::string& config, bool shaded) {
    std::system(("mkdir -p '" + config + "/facetor'").c_str());
    std::ofstream(config + "/facetor/facetor.ini")
        << "1.1_BETA facetor\n0\n1\n0\n1\n0.300000\n0\n1\n0\n1\n0\n1\n0\n"
           "1.000000 1.000000 1.000000\n0.000000 0.501961 1.000000\n100 100 800 600 1\n"
        << (shaded ? 1 : 0) << "\n1\n1\n";
    std::ofstream(config + "/facetor/fct_recent.ini") << "0\n0\n";
}

struct ViewerRun {
    double loaded = -1.0;  // exec to the viewer's "loaded" event
    double first = -1.0;   // exec to the first frame
    double peakMb = 0.0;
    double residentMb = 0.0;  // once the first frames and the proxy are done
};

// Starts the viewer on model, waits for two frames and then 5 s (the proxy is built
// after the first frame), reads its peak memory and ends it.
ViewerRun runViewer(const std::string& viewer, const std::string& model, const std::string& config,
                    const std::string& events, const std::vector<int>& cpus) {
    ViewerRun run;
    std::remove(events.c_str());
    const auto start = Clock::now();
    const pid_t pid = startViewer(viewer, model, config, events, cpus);
    while (since(start) < 180.0) {
        const std::vector<std::string> lines = eventLines(events);
        int frames = 0;
        for (const std::string& line : lines) {
            if (run.loaded < 0 && line.rfind("loaded ", 0) == 0) {
                run.loaded = since(start);
            }
            frames += line.rfind("frame ", 0) == 0;
        }
        if (run.first < 0 && frames >= 1) {
            run.first = since(start);
        }
        if (frames >= 2) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::this_thread::sleep_for(std::chrono::seconds(5));
    run.peakMb = statusMb(pid, "VmHWM:");
    run.residentMb = statusMb(pid, "VmRSS:");
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return run;
}

double arraysMb(const SceneDrawing& drawing) {
    return static_cast<double>(drawing.vertices.size() * sizeof(float) +
                               drawing.polygons.size() * sizeof(int32_t) +
                               drawing.meshes.size() * sizeof(DrawingMesh)) /
           (1024.0 * 1024.0);
}

}  // namespace

// With an argument, that build of the viewer is run on the same file as well (the figures
// from before a change).
int main(int argc, char** argv) {
    const std::vector<int> cpus = fourCpus();
    const std::string dir = benchDataDir();
    const std::string model = writeTorusStl(dir + "/torus16m.stl");
    pin(cpus);

    // The load alone, and the same load followed by the weld, each in a fresh child.
    const MeasuredRun load = measureChild(
        [&]() {
            const ModelLoad result = loadModel(model.c_str());
            reportValue(meshesMb(result.model.scene));
            return result.ok ? 0 : 1;
        },
        1);
    const MeasuredRun weld = measureChild(
        [&]() {
            ModelLoad result = loadModel(model.c_str());
            const auto start = Clock::now();
            prepareDrawing(result.model.scene);
            reportValue(since(start));
            // The child's figures of the arrays go out on its own standard output.
            std::printf("  welded: %zu unique vertices, arrays %.1f MB\n",
                        result.model.scene.drawing.vertices.size() / 3,
                        arraysMb(result.model.scene.drawing));
            std::fflush(stdout);
            return result.ok && drawnWelded(result.model.scene) ? 0 : 1;
        },
        1);

    printHeader("16,000,000-triangle binary STL, load and weld, 4 cores");
    printRun("load alone (loadModel)", load);
    std::printf("  %-40s %9.1f MB\n", "the Scene's own bytes", load.value);
    std::printf("  %-40s %9.3f s\n", "weld on the load's worker", weld.value);
    std::printf("  %-40s %9.1f MB\n", "peak of load + weld", weld.peakMb);

    const std::string viewer = std::string(FACETOR_BINARY_DIR) + "/src/shell/facetor";
    if (access(viewer.c_str(), X_OK) != 0 || std::getenv("DISPLAY") == nullptr) {
        std::printf("weld bench: no viewer or no X server; no viewer figures\n");
        return 0;
    }
    const std::string config = dir + "/weld_config";
    const std::string events = dir + "/weld_events";
    const double limit = 2.0 * load.value + 100.0;
    std::vector<std::string> viewers = {viewer};
    if (argc > 1) {
        viewers.push_back(argv[1]);
    }
    for (const std::string& program : viewers) {
        for (const bool shaded : {false, true}) {
            writeSettings(config, shaded);
            const ViewerRun run = runViewer(program, model, config, events, cpus);
            printHeader((program == viewer ? std::string("viewer") : program) +
                        ", the same STL, 800 x 600, llvmpipe, " + (shaded ? "shaded" : "solid"));
            std::printf("  %-40s %9.3f s\n", "exec to the viewer's loaded event", run.loaded);
            std::printf("  %-40s %9.3f s\n", "exec to first frame", run.first);
            std::printf("  %-40s %9.1f MB\n", "resident after the first frames", run.residentMb);
            printLimit("viewer peak resident memory (2 x Scene + 100 MB)", run.peakMb, limit);
        }
    }
    return 0;
}
