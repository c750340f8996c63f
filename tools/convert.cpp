// facetor-convert: reads any model facetor opens and writes it as OFF, or prints what
// it holds. A refused file prints the reader's message and exits with status 255.
#include <cstdio>
#include <cstring>
#include <string>

#include "formats/off.h"
#include "formats/registry.h"
#include "io/debug_log.h"
#include "scene/mesh.h"
#include "scene/mesh_stats.h"
#include "version.h"

namespace {

using namespace facetor;

constexpr int kRefused = 255;

void printUsage(FILE* out) {
    fprintf(out,
            "Usage: facetor-convert INPUT OUTPUT.off\n"
            "       facetor-convert --info INPUT\n"
            "Reads a model in any format facetor opens:\n"
            "  %s,\n"
            "and writes it as one OFF mesh, or prints its meshes, counts and world extent,\n"
            "then each mesh's and the whole model's box, area, volume and edges.\n"
            "  --info     print the meshes instead of writing a file\n"
            "  --help     show this text\n"
            "  --version  show the version\n",
            formatNamesText().c_str());
}

void printInfo(const LoadedModel& model) {
    const Scene& scene = model.scene;
    int64_t vertices = 0;
    int64_t polygons = 0;
    for (size_t i = 0; i < scene.meshes.size(); ++i) {
        const Mesh& m = scene.meshes[i];
        const auto& b = m.bounds;
        printf("mesh %zu: vertices %d polygons %d bounds %f %f %f %f %f %f center %f %f %f\n", i,
               m.vertexCount, m.polygonCount, b[0], b[1], b[2], b[3], b[4], b[5], m.centerOfMass[0],
               m.centerOfMass[1], m.centerOfMass[2]);
        vertices += m.vertexCount;
        polygons += m.polygonCount;
    }
    printf("total: meshes %zu vertices %lld polygons %lld\n", scene.meshes.size(),
           static_cast<long long>(vertices), static_cast<long long>(polygons));
    if (!scene.meshes.empty()) {
        const WorldExtent& w = model.extent;
        const ViewScale& s = model.scale;
        printf("world: center %f %f %f bounds %f %f %f %f %f %f axisLength %d viewDistance %f\n",
               w.xCenMass, w.yCenMass, w.zCenMass, w.xMin, w.xMax, w.yMin, w.yMax, w.zMin, w.zMax,
               s.axisLength, s.viewDistance);
    }
    fputs(statsInfoLines(computeModelStats(scene)).c_str(), stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        printUsage(stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        printf("facetor-convert %s\n", kVersion);
        return 0;
    }
    const bool info = argc == 3 && std::strcmp(argv[1], "--info") == 0;
    if (!info && argc != 3) {
        printUsage(stderr);
        return 2;
    }
    const char* input = info ? argv[2] : argv[1];
    ModelLoad load = loadModel(input);
    if (!load.ok) {
        return kRefused;
    }
    const Scene& scene = load.model.scene;
    if (info) {
        printInfo(load.model);
        return 0;
    }
    if (!writeOff(scene, argv[2])) {
        debugLog("File, %s, cannot be written.\n", argv[2]);
        return kRefused;
    }
    return 0;
}
