// Peak memory and time of a big GLB's load: loadModel on a 16,000,000-triangle GLB
// (float positions, 32-bit indices), which reads the binary chunk's arrays from the file
// straight into the scene, against the file read whole and then parsed, and against a
// 4-thread read of the file into a fresh buffer. The peak is measured against the
// scene's own bytes plus 64 MiB, the time on four cores against one and a half times
// that read, one core against the whole-file reading.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_support.h"
#include "formats/readers.h"
#include "formats/registry.h"
#include "streamed_load.h"

using namespace facetor;
using namespace facetor::bench;

namespace {

// The grid torus as a GLB of one buffer: positions, then indices. Written in a child so
// the parent stays small.
bool writeGlb(int32_t vertices, const std::string& path) {
    if (fileSize(path) > 0) {
        return true;
    }
    const MeasuredRun run = measureChild(
        [&]() {
            const GridMesh m = generateGridMesh(vertices);
            return writeGridGlb(m, path) ? 0 : 1;
        },
        1);
    return run.status == 0;
}

}  // namespace

int main() {
    const std::string path = benchDataDir() + "/stream16m.glb";
    if (!writeGlb(8000000, path)) {
        printf("could not write %s\n", path.c_str());
        return 1;
    }
    const std::vector<int> cpus = allowedCpus();
    printHeader("16M-triangle GLB (" + std::to_string(static_cast<int>(fileMb(path))) + " MB)");
    printStreamedLoads(path, parseGltf, cpus);
    return 0;
}
