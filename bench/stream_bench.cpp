// Peak memory and time of a big text model's load: loadModel on 16,000,000-triangle OBJ,
// OFF and VTK files, which reads a file of a streaming reader through reused slices,
// against the file read whole and then parsed, and against a 4-thread read of the file
// into a fresh buffer. The peak is
// measured against the scene's own bytes plus 64 MiB, the time on four cores against
// one and a half times that read; one core against the whole-file reading.
#include <sched.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_support.h"
#include "formats/off.h"
#include "formats/readers.h"
#include "formats/registry.h"

using namespace facetor;
using namespace facetor::bench;

namespace {

std::vector<int> allowedCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        for (int c = CPU_SETSIZE - 1; c >= 0; --c) {
            if (CPU_ISSET(c, &set)) {
                cpus.push_back(c);
            }
        }
    }
    return cpus;
}

// Pins the calling process to `count` of cpus and lets the readers use that many threads.
void useCores(const std::vector<int>& cpus, int count) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int i = 0; i < count && static_cast<size_t>(i) < cpus.size(); ++i) {
        CPU_SET(cpus[static_cast<size_t>(i)], &set);
    }
    sched_setaffinity(0, sizeof set, &set);
    setenv("FACETOR_THREADS", std::to_string(count).c_str(), 1);
}

using Parse = LoadResult (*)(Bytes, const char*);

// The OFF and VTK forms of the OBJ torus, written in a child so the parent stays small.
void writeOffAndVtk(const std::string& obj, const std::string& off, const std::string& vtk) {
    if (fileSize(off) > 0 && fileSize(vtk) > 0) {
        return;
    }
    measureChild(
        [&]() {
            const ModelLoad load = loadModel(obj.c_str());
            if (!load.ok) {
                return 1;
            }
            const Scene& scene = load.model.scene;
            if (!writeOff(scene, off.c_str())) {
                return 1;
            }
            const Mesh& mesh = scene.meshes[0];
            const auto vertices = scene.vertices(mesh);
            const auto polygons = scene.polygons(mesh);
            FILE* out = std::fopen(vtk.c_str(), "wb");
            if (out == nullptr) {
                return 1;
            }
            std::fprintf(out, "# vtk DataFile Version 3.0\ntorus\nASCII\nDATASET POLYDATA\n");
            std::fprintf(out, "POINTS %zu float\n", vertices.size() / 3);
            for (size_t i = 0; i + 2 < vertices.size(); i += 3) {
                std::fprintf(out, "%f %f %f\n", static_cast<double>(vertices[i]),
                             static_cast<double>(vertices[i + 1]),
                             static_cast<double>(vertices[i + 2]));
            }
            std::fprintf(out, "POLYGONS %zu %zu\n", polygons.size() / 3, polygons.size() / 3 * 4);
            for (size_t i = 0; i + 2 < polygons.size(); i += 3) {
                std::fprintf(out, "3 %d %d %d\n", polygons[i], polygons[i + 1], polygons[i + 2]);
            }
            return std::fclose(out) == 0 ? 0 : 1;
        },
        1);
}

MeasuredRun measureLoad(const std::string& path, Parse parse, const std::vector<int>& cpus,
                        int cores, bool streamed) {
    return measureChild(
        [&]() {
            useCores(cpus, cores);
            if (streamed) {
                const ModelLoad load = loadModel(path.c_str());
                reportValue(meshesMb(load.model.scene));
                return load.ok ? 0 : 1;
            }
            LoadResult result;
            {
                const std::optional<FileBytes> bytes = readFileBytes(path.c_str());
                if (!bytes) {
                    return 1;
                }
                result = parse(bytes->span(), path.c_str());
            }
            reportValue(meshesMb(result.scene));
            return result.ok ? 0 : 1;
        },
        3);
}

}  // namespace

int main() {
    const std::string base = benchDataDir() + "/stream16m";
    writeGridObj(base + ".obj", 8000000);
    writeOffAndVtk(base + ".obj", base + ".off", base + ".vtk");
    const std::vector<int> cpus = allowedCpus();
    struct Format {
        const char* name;
        const char* ending;
        Parse parse;
    };
    for (const Format& format : {Format{"OBJ", ".obj", parseObj}, Format{"OFF", ".off", parseOff},
                                 Format{"VTK", ".vtk", parseVtk}}) {
        const std::string path = base + format.ending;
        printHeader(std::string("16M-triangle ") + format.name + " (" +
                    std::to_string(static_cast<int>(fileMb(path))) + " MB)");
        const MeasuredRun floor = measureChild(
            [&]() {
                useCores(cpus, 4);
                const std::optional<FileBytes> bytes = readFileBytes(path.c_str());
                return bytes ? 0 : 1;
            },
            3);
        printRun("4-thread read into a fresh buffer", floor);
        const MeasuredRun whole4 = measureLoad(path, format.parse, cpus, 4, false);
        printRun("file read whole, then parsed, 4 cores", whole4);
        const MeasuredRun streamed4 = measureLoad(path, format.parse, cpus, 4, true);
        printRun("loadModel, 4 cores", streamed4);
        const MeasuredRun whole1 = measureLoad(path, format.parse, cpus, 1, false);
        printRun("file read whole, then parsed, 1 core", whole1);
        const MeasuredRun streamed1 = measureLoad(path, format.parse, cpus, 1, true);
        printRun("loadModel, 1 core", streamed1);
        printf("  scene: %.1f MB\n", streamed4.value);
        printLimit("peak of loadModel, 4 cores", streamed4.peakMb, streamed4.value + 64.0);
        printLimit("peak of the whole-file load, 4 cores", whole4.peakMb, whole4.value + 64.0);
        auto timeLimit = [](const char* what, double seconds, double limit) {
            printf("  %-52s %7.3f s (limit %.3f s: %s)\n", what, seconds, limit,
                   seconds <= limit ? "ok" : "MISSED");
        };
        timeLimit("4-core time of loadModel", streamed4.seconds, 1.5 * floor.seconds);
        timeLimit("1-core time against the whole-file reading", streamed1.seconds,
                  whole1.seconds * 1.05);
    }
    return 0;
}
