// OFF load: readOff against assimp and against the floor, on a generated model of about
// 1,000,000 vertices and 2,000,000 triangles.
#include <cstdio>
#include <string>

#include "bench_support.h"
#include "formats/off.h"

using namespace facetor;
using namespace facetor::bench;

namespace {

// Reuses a model file that already holds bytes, so a change to the generator takes effect only
// once the old file is gone.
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
    const MeasuredRun ours = measureSingleMeshLoad(readOff, path, 2000000);
    const double ownMb = ours.value;
    printRun("floor (read file, count lines)", floor);
    printRun("readOff", ours);
#ifdef FACETOR_HAVE_ASSIMP
    const MeasuredRun peer = measureChild([&]() { return assimpImport(path); });
    printRun("assimp aiImportFile", peer);
    printRatio("readOff faster than assimp", peer.seconds, ours.seconds, 2.0);
#endif
    printFloorTarget("readOff", ours, floor);
    // The limit grows with the file and with the value the load run reports, plus 20 MB of slack:
    // a 50 MB file and a reported 40 give 50 + 48 + 20 = 118 MB.
    printLimit("readOff peak memory", ours.peakMb, sizeMb + 1.2 * ownMb + 20.0);
    return 0;
}
