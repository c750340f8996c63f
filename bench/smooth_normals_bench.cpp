// Smooth normals of a 4,000,000-triangle model against its load, on 4 cores: the corner
// normals at the default crease angle after the load the viewer does (loadModel, then
// the welded drawing an STL file gets), as an OBJ grid of shared vertices and as a binary
// STL of the same triangles with three vertices each; and both again with every other
// vertex pushed out, so that most edges are sharper than the crease angle and the
// positions' polygons are compared pair by pair. Each model is timed in a process
// of its own pinned with taskset to four processors (this program started again with
// --time MODEL), best of five: once as a tool reads a model, on fresh pages, and once as
// the viewer reads one model after another, with the block cache it turns on (the arrays
// of each load and of its normals made from the blocks the one before left).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
#include "formats/registry.h"
#include "io/text_chunks.h"
#include "render/smooth_normals.h"
#include "render/weld.h"
#include "scene/block_cache.h"

using namespace facetor;
using namespace facetor::bench;

namespace {

constexpr int32_t kGridVertices = 2000000;  // twice as many triangles

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The bench grid with every other vertex of each ring pushed out from the centre by
// about twice the grid's spacing, so neighbouring triangles meet at steep angles.
GridMesh sharpGrid() {
    GridMesh grid = generateGridMesh(kGridVertices);
    for (size_t i = 0; i < grid.vertices.size() / 3; ++i) {
        if ((i + i / 1000) % 2 == 1) {
            for (size_t a = 0; a < 3; ++a) {
                grid.vertices[3 * i + a] *= 1.007f;
            }
        }
    }
    return grid;
}

std::string writeGridStl(const std::string& path, const GridMesh& grid) {
    if (fileSize(path) > 0) {
        return path;
    }
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) {
        return path;
    }
    char header[80] = "grid";
    std::fwrite(header, 1, sizeof header, out);
    const auto count = static_cast<uint32_t>(grid.triangles.size() / 3);
    std::fwrite(&count, 4, 1, out);
    std::vector<char> record(50, 0);
    for (size_t t = 0; t < count; ++t) {
        for (int k = 0; k < 3; ++k) {
            const float* v = grid.vertices.data() + 3 * size_t(grid.triangles[3 * t + k]);
            std::memcpy(record.data() + 12 + 12 * k, v, 12);
        }
        std::fwrite(record.data(), 1, record.size(), out);
    }
    std::fclose(out);
    return path;
}

// The --time run: five loads, each followed by its corner normals; prints the best load
// time, the best normals time (seconds) and the threads the normals had.
int timeSmooth(const char* path, bool cached) {
    if (cached) {
        setBlockCacheLimit(size_t{4} << 30);
    }
    double bestLoad = 1e30;
    double bestSmooth = 1e30;
    size_t triangles = 0;
    for (int round = 0; round < 5; ++round) {
        const double t0 = now();
        ModelLoad model = loadModel(path);
        if (!model.ok) {
            return 1;
        }
        prepareDrawing(model.model.scene);
        const double t1 = now();
        const CornerNormals normals =
            computeCornerNormals(model.model.scene, 40.0f, workerThreadCount());
        const double t2 = now();
        if (normals.values.size() != 3 * model.model.scene.allPolygons.size()) {
            return 1;
        }
        triangles = model.model.scene.allPolygonSizes.size();
        bestLoad = std::min(bestLoad, t1 - t0);
        bestSmooth = std::min(bestSmooth, t2 - t1);
    }
    printf("%.6f %.6f %d %zu\n", bestLoad, bestSmooth, workerThreadCount(), triangles);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--time") {
        return timeSmooth(argv[3], std::string(argv[2]) == "cached");
    }
    printHeader("Smooth normals of 4,000,000 triangles against their load, 4 cores");
    char self[4096];
    const ssize_t selfLength = readlink("/proc/self/exe", self, sizeof self - 1);
    self[selfLength > 0 ? selfLength : 0] = '\0';
    const GridMesh sharp = sharpGrid();
    const std::string models[] = {
        writeGridObj(benchDataDir() + "/smooth_grid.obj", kGridVertices),
        writeGridStl(benchDataDir() + "/smooth_grid.stl", generateGridMesh(kGridVertices)),
        writeObj(benchDataDir() + "/sharp_grid.obj", sharp),
        writeGridStl(benchDataDir() + "/sharp_grid.stl", sharp)};
    int missed = 0;
    for (const std::string& model : models) {
        for (const char* pages : {"fresh", "cached"}) {
            std::string command = "taskset -c 0-3 '";
            command.append(self)
                .append("' --time ")
                .append(pages)
                .append(" '")
                .append(model)
                .append("'");
            double load = -1.0;
            double smooth = -1.0;
            int threads = 0;
            size_t triangles = 0;
            if (FILE* child = popen(command.c_str(), "r")) {
                char line[256];
                while (fgets(line, sizeof line, child) != nullptr) {
                    std::sscanf(line, "%lf %lf %d %zu", &load, &smooth, &threads, &triangles);
                }
                pclose(child);
            }
            const std::string name =
                model.substr(model.rfind('/') + 1) + (pages[0] == 'c' ? " (viewer)" : " (tool)");
            if (load <= 0.0 || smooth < 0.0) {
                printf("  %-52s failed\n", name.c_str());
                ++missed;
                continue;
            }
            printf("  %-30s %zu triangles, %d threads: load %.3f s, normals %.3f s\n", name.c_str(),
                   triangles, threads, load, smooth);
            const double share = smooth / load;
            if (name.starts_with("sharp")) {
                // No limit: the sharp models show what comparing pair by pair costs.
                printf("  %-52s %7.2fx\n", ("normals / load, " + name).c_str(), share);
                continue;
            }
            printf("  %-52s %7.2fx (limit 0.5x: %s)\n", ("normals / load, " + name).c_str(), share,
                   share <= 0.5 ? "ok" : "MISSED");
        }
    }
    return missed == 0 ? 0 : 1;
}
