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
            const size_t vertexBytes = m.vertices.size() * 4;
            const size_t indexBytes = m.triangles.size() * 4;
            std::string json = R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],)"
                               R"("nodes":[{"mesh":0}],"meshes":[{"primitives":[{"attributes":)"
                               R"({"POSITION":0},"indices":1}]}],"buffers":[{"byteLength":)" +
                               std::to_string(vertexBytes + indexBytes) +
                               R"(}],"bufferViews":[{"buffer":0,"byteLength":)" +
                               std::to_string(vertexBytes) + R"(},{"buffer":0,"byteOffset":)" +
                               std::to_string(vertexBytes) + R"(,"byteLength":)" +
                               std::to_string(indexBytes) +
                               R"(}],"accessors":[{"bufferView":0,"componentType":5126,"count":)" +
                               std::to_string(m.vertices.size() / 3) +
                               R"(,"type":"VEC3"},{"bufferView":1,"componentType":5125,"count":)" +
                               std::to_string(m.triangles.size()) + R"(,"type":"SCALAR"}]})";
            while (json.size() % 4 != 0) {
                json += ' ';
            }
            FILE* out = std::fopen(path.c_str(), "wb");
            if (out == nullptr) {
                return 1;
            }
            const uint32_t header[] = {
                0x46546C67, 2, static_cast<uint32_t>(28 + json.size() + vertexBytes + indexBytes),
                static_cast<uint32_t>(json.size()), 0x4E4F534A};
            const uint32_t binHeader[] = {static_cast<uint32_t>(vertexBytes + indexBytes),
                                          0x004E4942};
            std::fwrite(header, 4, 5, out);
            std::fwrite(json.data(), 1, json.size(), out);
            std::fwrite(binHeader, 4, 2, out);
            std::fwrite(m.vertices.data(), 1, vertexBytes, out);
            std::fwrite(m.triangles.data(), 1, indexBytes, out);
            return std::fclose(out) == 0 ? 0 : 1;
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
