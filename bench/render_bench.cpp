// Drawing a 2,000,000-triangle model at 800x600: the CPU cost of submitting a frame
// (Mesa's no-op driver, which skips rasterisation) and the whole frame on llvmpipe, in
// solid, hidden-line and shaded mode, immediate mode against the client vertex arrays a
// new scene's first frame uses and the display lists compiled from them; the shaded
// frame against the solid one. Then facetor-snap of the model's OBJ as a whole process,
// against its load time, one frame and 0.5 s, and against f3d --output when f3d is
// installed; and the polygon normals the shaded mode computes, against the load (timed
// by this program started again with --normals MODEL).
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <GL/gl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_support.h"
#include "formats/registry.h"
#include "render/offscreen.h"
#include "render/render.h"
#include "scene/normals.h"

using namespace facetor;
using namespace facetor::bench;

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;

Scene gridScene() {
    Scene scene = generateGridTriangles(1000000);
    scene.format = ModelFormat::Obj;
    return scene;
}

enum class Mode { Solid, HiddenLine, Shaded };

const char* modeName(Mode mode) {
    return mode == Mode::Solid ? "solid" : mode == Mode::HiddenLine ? "hidden-line" : "shaded";
}

ViewState defaultView(Mode mode) {
    ViewState view;
    view.showAxes = true;
    view.showBoundingBox = true;
    view.solidMode = mode == Mode::Solid;
    view.hiddenLineMode = mode == Mode::HiddenLine;
    view.shadedMode = mode == Mode::Shaded;
    view.pivotAtCenterOfMass = true;
    view.depthCue = 0.3f;
    view.foregroundColor = {1, 1, 1};
    view.backgroundColor = {0.0f, 128.0f / 255.0f, 1.0f};
    return view;
}

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

enum class Path { Immediate, Arrays, Lists };

// Milliseconds per frame, best of a few, in a fresh child (the driver is chosen when
// the context is created, so GALLIUM_NOOP is set there first).
double frameMs(bool noop, Mode mode, Path path) {
    const bool lists = path == Path::Lists;
    MeasuredRun run = measureChild(
        [&]() {
            if (noop) {
                setenv("GALLIUM_NOOP", "true", 1);
            }
            setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
            OffscreenContext context;
            std::string error;
            if (!createOffscreenContext(kWidth, kHeight, context, error)) {
                fprintf(stderr, "render bench: %s\n", error.c_str());
                return 1;
            }
            Scene scene = gridScene();
            WorldExtent extent;
            ViewScale scale;
            computeWorldExtent(scene, extent, scale);
            ViewState view = defaultView(mode);
            RenderState render;
            FrameOptions options;
            options.useDisplayLists = lists;
            options.immediateMode = path == Path::Immediate;
            Trackball ball;
            BackgroundPicture picture;
            ViewArea area;
            initGl(render, ball, picture, view);
            reshapeView(kWidth, kHeight, area);
            ball.rotationAngle = 2.0f;
            ball.rotationAxis = {0.3f, 1.0f, 0.0f};
            const double c0 = now();
            renderScene(render,
                        {scene, extent, scale, view, area, ball, picture, options});  // compiles
            glFinish();
            if (!noop && mode != Mode::HiddenLine) {
                const char* what = path == Path::Lists    ? "first frame with lists (compiles them)"
                                   : path == Path::Arrays ? "first frame from vertex arrays"
                                                          : "first frame in immediate mode";
                printf("  %-52s %8.3f s\n",
                       (std::string(what) + ", llvmpipe " + modeName(mode)).c_str(), now() - c0);
                fflush(stdout);  // the child ends with _exit
            }
            const int frames = path == Path::Immediate ? 3 : 10;
            double best = 1e30;
            for (int i = 0; i < frames; ++i) {
                const double t0 = now();
                renderScene(render, {scene, extent, scale, view, area, ball, picture, options});
                glFinish();
                best = std::min(best, now() - t0);
            }
            reportValue(best * 1000.0);
            destroyOffscreenContext(context);
            return 0;
        },
        1);
    return run.status == 0 ? run.value : -1.0;
}

// Runs a program to its end; 0 when it exited with status 0.
int runProgram(const std::vector<std::string>& args) {
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (const std::string& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        int devnull = open("/dev/null", O_WRONLY);
        if (devnull >= 0) {
            dup2(devnull, 1);
            dup2(devnull, 2);
        }
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool haveProgram(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// The --normals run: loads path five times, each followed by its normals, and prints
// the best load time and the best normals time, in seconds.
int timeNormals(const char* path) {
    double bestLoad = 1e30;
    double bestNormals = 1e30;
    for (int round = 0; round < 5; ++round) {
        const double t0 = now();
        ModelLoad model = loadModel(path);
        const double t1 = now();
        if (!model.ok) {
            return 1;
        }
        const SceneNormals computed = computeSceneNormals(model.model.scene);
        const double t2 = now();
        if (computed.offsets.size() != model.model.scene.meshes.size()) {
            return 1;
        }
        bestLoad = std::min(bestLoad, t1 - t0);
        bestNormals = std::min(bestNormals, t2 - t1);
    }
    printf("%.6f %.6f\n", bestLoad, bestNormals);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--normals") {
        return timeNormals(argv[2]);
    }
    printHeader("Render: 2,000,000 triangles at 800x600, ms per frame");
    double listsMs[2][3] = {};  // [noop][mode]
    for (bool noop : {true, false}) {
        for (Mode mode : {Mode::Solid, Mode::HiddenLine, Mode::Shaded}) {
            const double immediate = frameMs(noop, mode, Path::Immediate);
            const double arrays = frameMs(noop, mode, Path::Arrays);
            const double lists = frameMs(noop, mode, Path::Lists);
            listsMs[noop ? 1 : 0][static_cast<int>(mode)] = lists;
            const std::string what =
                std::string(noop ? "submit (GALLIUM_NOOP) " : "llvmpipe ") + modeName(mode);
            printf("  %-34s immediate %8.2f ms  arrays %8.2f ms  lists %8.2f ms\n", what.c_str(),
                   immediate, arrays, lists);
            if (noop) {
                printRatio(what + ": lists cheaper than immediate", immediate, lists, 20.0);
            } else {
                printRatio(what + ": lists no slower than immediate", immediate, lists, 1.0);
                if (mode != Mode::Shaded) {  // lit geometry without lists is sent as immediate
                    printRatio(what + ": arrays no slower than immediate", immediate, arrays, 1.0);
                }
            }
        }
    }
    const double shadedSubmit = listsMs[1][static_cast<int>(Mode::Shaded)];
    printf("  %-52s %7.3f ms (limit 1 ms: %s)\n", "shaded submission with lists (GALLIUM_NOOP)",
           shadedSubmit, shadedSubmit >= 0 && shadedSubmit < 1.0 ? "ok" : "MISSED");
    const double solidFrame = listsMs[0][static_cast<int>(Mode::Solid)];
    const double shadedFrame = listsMs[0][static_cast<int>(Mode::Shaded)];
    const double shadedCost = solidFrame > 0 ? shadedFrame / solidFrame : 0.0;
    printf("  %-52s %7.2fx (limit 2x: %s)\n", "shaded frame / solid frame, lists on llvmpipe",
           shadedCost, shadedFrame >= 0 && shadedCost <= 2.0 ? "ok" : "MISSED");

    const std::string obj = writeGridObj(benchDataDir() + "/render_model.obj", 1000000);
    const std::string snap = std::string(FACETOR_BINARY_DIR) + "/tools/facetor-snap";
    const std::string out = benchDataDir() + "/render_snap.bmp";
    printHeader("facetor-snap of the OBJ at 800x600, whole process");
    const MeasuredRun load = measureChild([&]() { return loadModel(obj.c_str()).ok ? 0 : 1; });
    if (load.status != 0) {
        printf("  the OBJ reader refuses the model; no snapshot figures\n");
        return 0;
    }
    const double frame = frameMs(false, Mode::Solid, Path::Arrays) / 1000.0;
    const MeasuredRun whole = measureChild([&]() {
        return runProgram({snap, "--size", "800x600", obj, out});
    });
    printRun("load (loadModel)", load);
    printf("  %-52s %8.3f s\n", "one frame from vertex arrays on llvmpipe", frame);
    printRun("facetor-snap whole process", whole);
    const double budget = load.seconds + frame + 0.5;
    printf("  %-52s %8.3f s (budget %.3f s: %s)\n", "snap within load + frame + 0.5 s",
           whole.seconds, budget, whole.seconds <= budget ? "ok" : "MISSED");
    // The normals are computed once per scene, on the shaded mode's first frame. They
    // are timed in a process of their own, started afresh: a forked child would meet
    // this process's freed memory as copy-on-write pages, which the viewer never does.
    double share = -1.0;
    char self[4096];
    const ssize_t selfLength = readlink("/proc/self/exe", self, sizeof self - 1);
    self[selfLength > 0 ? selfLength : 0] = '\0';
    std::string command = "'";
    command.append(self).append("' --normals '").append(obj).append("'");
    if (FILE* child = popen(command.c_str(), "r")) {
        char line[256];
        while (fgets(line, sizeof line, child) != nullptr) {
            double load = 0.0;
            double normals = 0.0;
            if (sscanf(line, "%lf %lf", &load, &normals) == 2 && load > 0.0) {
                printf("  %-52s %8.3f s, normals %.3f s\n", "load, then its normals (best of 5)",
                       load, normals);
                share = normals / load;
            }
        }
        pclose(child);
    }
    printf("  %-52s %7.1f%% (limit 15%%: %s)\n", "normals / load time", 100.0 * share,
           share >= 0.0 && share <= 0.15 ? "ok" : "MISSED");
    if (haveProgram("f3d")) {
        const std::string f3dOut = benchDataDir() + "/render_f3d.png";
        std::vector<std::string> f3d = {"f3d", "--output=" + f3dOut, "--resolution=800,600", obj};
        // f3d needs an X server: scripts/bench runs each benchmark on a private one.
        const MeasuredRun peer = measureChild([&]() { return runProgram(f3d); }, 1);
        printRun(peer.status == 0 ? "f3d --output" : "f3d --output (failed)", peer);
        if (peer.status == 0) {
            printRatio("facetor-snap faster than f3d", peer.seconds, whole.seconds, 2.0);
        }
    } else {
        printf("  f3d not installed: no comparison\n");
    }
    return 0;
}
