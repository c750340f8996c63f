// The viewer with a 4,000,000-triangle OBJ on llvmpipe, in an 800 x 600 window on the
// private X server scripts/bench starts: the time from exec to the first and second
// frames against the load alone (measured apart, and as the viewer's own "loaded" event
// shows it), the frames a second while the model spins (frames counted from the
// viewer's test events over 10 s), and the frames a second of the spinning old model
// while a 16,000,000-triangle OBJ loads from the Recent menu. The viewer runs on four
// cores. The viewer's peak resident memory, read before the big load, is held against
// three times the Scene's own bytes plus 100 MB; so is that of a run on a
// 1,200,000-triangle OFF over three vertices (triangles that each cover most of the
// window), read a few seconds after its first frame, while the proxy is built beside
// the second frame. Both models are run again in shaded mode.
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
#include "formats/registry.h"

using namespace facetor;
using namespace facetor::bench;

namespace {

using Clock = std::chrono::steady_clock;

double framesPerSecond(const std::string& events, double seconds) {
    const int before = framesIn(eventLines(events));
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    return (framesIn(eventLines(events)) - before) / since(start);
}

// The OFF of `triangles` triangles over the same three vertices, unless path holds it.
std::string writeThreeVertexOff(const std::string& path, int triangles) {
    if (fileSize(path) > 0) {
        return path;
    }
    std::ofstream out(path, std::ios::binary);
    out << "OFF\n3 " << triangles << " 0\n0 0 0\n1 0 0\n0 1 0\n";
    const std::string face = "3 0 1 2\n";
    std::string block;
    for (int i = 0; i < 4096; ++i) {
        block += face;
    }
    for (int done = 0; done < triangles; done += 4096) {
        const int n = std::min(4096, triangles - done);
        out.write(block.data(), static_cast<std::streamsize>(n * face.size()));
    }
    return path;
}

// The Scene's own bytes of the model at path (loaded in a child), in MB.
double sceneMb(const std::string& path, const std::vector<int>& cpus) {
    return measureChild(
               [&]() {
                   pin(cpus);
                   const ModelLoad result = loadModel(path.c_str());
                   reportValue(meshesMb(result.model.scene));
                   return result.ok ? 0 : 1;
               },
               1)
        .value;
}

void printMemoryLimit(const std::string& what, double peakMb, double sceneMegabytes) {
    printLimit(what + " (3 x Scene " + std::to_string(static_cast<int>(sceneMegabytes + 0.5)) +
                   " MB + 100 MB)",
               peakMb, 3.0 * sceneMegabytes + 100.0);
}

// Solid, inertia on, an 800 x 600 window; lines 17 to 19: shaded or not, model colours,
// fast interaction.
void writeSettings(const std::string& config, bool shaded, const std::string& recent) {
    std::system(("mkdir -p '" + config + "/facetor'").c_str());
    std::ofstream(config + "/facetor/facetor.ini")
        << "1.1_BETA facetor\n0\n1\n0\n1\n0.300000\n0\n1\n0\n1\n0\n1\n0\n"
           "1.000000 1.000000 1.000000\n0.000000 0.501961 1.000000\n100 100 800 600 1\n"
        << (shaded ? 1 : 0) << "\n1\n1\n";
    std::ofstream(config + "/facetor/fct_recent.ini") << "1\n"
                                                      << recent.size() << "\n"
                                                      << recent << "\n";
}

// What a viewer run on one model gave.
struct ViewerRun {
    double loaded = -1.0;  // exec to the viewer's "loaded" event
    double first = -1.0;   // exec to the first frame
    double second = -1.0;
    double spinning = 0.0;  // frames a second
    double peakMb = 0.0;
    double loadSeconds = -1.0;  // the 16M load from Recent, when asked for
    double whileLoading = 0.0;  // frames a second during it
};

// Starts the viewer on model, waits for its first two frames, lets the proxy be built,
// spins the model for 10 s (when spin is set) and reads the peak memory; with bigLoad,
// then opens Recent's second entry and counts the frames until it is in.
ViewerRun runViewer(const std::string& viewer, const std::string& model, const std::string& config,
                    const std::string& events, const std::vector<int>& cpus, bool spin,
                    const std::string& bigLoad, double frameLimit) {
    ViewerRun run;
    std::remove(events.c_str());
    const auto start = Clock::now();
    const pid_t pid = startViewer(viewer, model, config, events, cpus);
    while (since(start) < frameLimit) {
        const std::vector<std::string> lines = eventLines(events);
        if (run.loaded < 0 && std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
                return l.rfind("loaded ", 0) == 0;
            })) {
            run.loaded = since(start);
        }
        const int frames = modelFramesIn(lines);
        if (run.first < 0 && frames >= 1) {
            run.first = since(start);
        }
        if (frames >= 2) {
            run.second = since(start);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The proxy is built after the first frame; then the model spins.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    if (spin) {
        startSpin(areaOf(events));
        std::this_thread::sleep_for(std::chrono::seconds(1));
        run.spinning = framesPerSecond(events, 10.0);
    }
    run.peakMb = statusMb(pid, "VmHWM:");
    if (!bigLoad.empty()) {
        // Recent's second entry is the big model (the first is the open one): Alt+R opens
        // the menu, two Downs and Return pick it. The frames are counted until it is in.
        xdotool("key --clearmodifiers alt+r");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        xdotool("key Down Down Return");
        const auto picked = Clock::now();
        const int framesBefore = framesIn(eventLines(events));
        while (since(picked) < 60.0) {
            const std::vector<std::string> lines = eventLines(events);
            if (std::any_of(lines.end() - std::min<ptrdiff_t>(lines.size(), 8), lines.end(),
                            [&](const std::string& l) {
                                return l.find(bigLoad) != std::string::npos &&
                                       (l.rfind("loaded ", 0) == 0 || l.rfind("refused ", 0) == 0);
                            })) {
                run.loadSeconds = since(picked);
                run.whileLoading = (framesIn(lines) - framesBefore) / run.loadSeconds;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return run;
}

void printStart(const ViewerRun& run, double load) {
    std::printf("  %-40s %9.3f s\n", "exec to the viewer's loaded event", run.loaded);
    std::printf("  %-40s %9.3f s\n", "exec to first frame", run.first);
    std::printf("  %-40s %9.3f s\n", "exec to second frame", run.second);
    const double budget = load + 0.3;
    std::printf("  %-52s %s (budget %.3f s)\n", "first frame within load + 0.3 s",
                run.first >= 0 && run.first <= budget ? "ok" : "MISSED", budget);
    const double after = run.first - run.loaded;
    std::printf("  %-52s %7.3f s (target <= 0.3 s: %s)\n", "first frame after the viewer's load",
                after, run.loaded >= 0 && after <= 0.3 ? "ok" : "MISSED");
}

}  // namespace

int main() {
    const std::string viewer = std::string(FACETOR_BINARY_DIR) + "/src/shell/facetor";
    if (access(viewer.c_str(), X_OK) != 0 || std::getenv("DISPLAY") == nullptr) {
        std::printf("interaction bench: no viewer or no X server; no figures\n");
        return 0;
    }
    const std::vector<int> cpus = fourCpus();
    const std::string dir = benchDataDir();
    const std::string model = writeGridObj(dir + "/grid4m.obj", 2000000);
    const std::string big = writeGridObj(dir + "/grid16m.obj", 8000000);
    const std::string config = dir + "/interaction_config";
    const std::string events = dir + "/interaction_events";

    std::printf("machine: %ld processors online; viewer pinned to %d,%d,%d,%d\n",
                sysconf(_SC_NPROCESSORS_ONLN), cpus[0], cpus[1], cpus[2], cpus[3]);
    const MeasuredRun load = measureChild([&]() {
        pin(cpus);
        const ModelLoad result = loadModel(model.c_str());
        reportValue(meshesMb(result.model.scene));
        return result.ok ? 0 : 1;
    });

    writeSettings(config, false, big);
    const ViewerRun solid = runViewer(viewer, model, config, events, cpus, true, big, 60.0);
    writeSettings(config, true, big);
    const ViewerRun shaded = runViewer(viewer, model, config, events, cpus, true, "", 60.0);

    // Triangles that each cover most of the window: the rasteriser's bins, not the
    // Scene, are what could take the memory.
    const std::string flat = writeThreeVertexOff(dir + "/three_vertices.off", 1200000);
    const double flatScene = sceneMb(flat, cpus);
    writeSettings(config, false, big);
    const ViewerRun flatSolid = runViewer(viewer, flat, config, events, cpus, false, "", 180.0);
    writeSettings(config, true, big);
    const ViewerRun flatShaded = runViewer(viewer, flat, config, events, cpus, false, "", 180.0);

    printHeader("viewer, 4,000,000-triangle OBJ, 800 x 600, llvmpipe, solid");
    printRun("load alone (loadModel, 4 cores)", load);
    printStart(solid, load.seconds);
    std::printf("  %-52s %7.1f (target >= 25: %s)\n", "frames a second while spinning",
                solid.spinning, solid.spinning >= 25.0 ? "ok" : "MISSED");
    printMemoryLimit("viewer peak resident memory", solid.peakMb, load.value);
    std::printf("  %-40s %9.3f s\n", "16M load from Recent to swapped in", solid.loadSeconds);
    std::printf("  %-52s %7.1f (target >= 10: %s)\n",
                "frames a second of the old model during a 16M load", solid.whileLoading,
                solid.whileLoading >= 10.0 ? "ok" : "MISSED");

    printHeader("the same, shaded");
    printStart(shaded, load.seconds);
    std::printf("  %-52s %7.1f (target >= 25: %s)\n", "frames a second while spinning",
                shaded.spinning, shaded.spinning >= 25.0 ? "ok" : "MISSED");
    printMemoryLimit("viewer peak resident memory", shaded.peakMb, load.value);

    printHeader("viewer, 1,200,000-triangle OFF over three vertices, 800 x 600, llvmpipe");
    std::printf("  %-40s %9.3f s\n", "solid: exec to first frame", flatSolid.first);
    printMemoryLimit("solid: viewer peak resident memory", flatSolid.peakMb, flatScene);
    std::printf("  %-40s %9.3f s\n", "shaded: exec to first frame", flatShaded.first);
    printMemoryLimit("shaded: viewer peak resident memory", flatShaded.peakMb, flatScene);
    return 0;
}
