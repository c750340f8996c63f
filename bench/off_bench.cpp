// OFF load: readOff against assimp and against the floor, on a generated model of about
// 1,000,000 vertices and 2,000,000 triangles.
#include <cstdio>
#include <string>

#include "bench_support.h"
#include "formats/off.h"

#ifdef FACETOR_HAVE_ASSIMP
#include <assimp/cimport.h>
#include <assimp/scene.h>
#endif

using namespace facetor;
using namespace facetor::bench;

namespace {

std::string writeModel() {
    const std::string path = benchDataDir() + "/model.off";
    if (fileSize(path) > 0) {
        return path;
    }
    writeOff(generateGridTriangles(1000000), path.c_str());
    return path;
}

}  // namespace

int main() {
    const std::string path = writeModel();
    const double sizeMb = fileMb(path);
    printHeader("OFF load: 1,000,000 vertices, 2,000,000 triangles, " +
                std::to_string(static_cast<int>(sizeMb)) + " MB");
    const MeasuredRun floor = measureFloor(path);
    const MeasuredRun ours = measureChild([&]() {
        LoadResult result = readOff(path.c_str());
        if (!result.ok || result.meshes.size() != 1 || result.meshes[0].polygonCount != 2000000) {
            return 1;
        }
        reportValue(meshMb(result.meshes[0]));
        return 0;
    });
    const double ownMb = ours.value;
    printRun("floor (read file, count lines)", floor);
    printRun("readOff", ours);
#ifdef FACETOR_HAVE_ASSIMP
    const MeasuredRun peer = measureChild([&]() {
        const aiScene* scene = aiImportFile(path.c_str(), 0);
        const int status = scene != nullptr && scene->mNumMeshes > 0 ? 0 : 1;
        aiReleaseImport(scene);
        return status;
    });
    printRun("assimp aiImportFile", peer);
    printRatio("readOff faster than assimp", peer.seconds, ours.seconds, 2.0);
#endif
    printFloorTarget("readOff", ours, floor);
    printLimit("readOff peak memory", ours.peakMb, sizeMb + 1.2 * ownMb + 20.0);
    return 0;
}
