// The figures the streaming benchmarks print for one big file: loadModel against the file
// read whole and then parsed, and against a 4-thread read of the file into a fresh buffer;
// the peak against the scene's own bytes plus 64 MiB, the time on four cores against one
// and a half times that read, one core against the whole-file reading.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "bench_support.h"
#include "formats/readers.h"
#include "formats/registry.h"

namespace facetor::bench {

using Parse = LoadResult (*)(Bytes, const char*);

// Times, in a child on `cores` of cpus, loadModel (streamed) or the file read whole and
// then parsed; the run's value is the scene's size.
inline MeasuredRun measureLoad(const std::string& path, Parse parse, const std::vector<int>& cpus,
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

// Prints "what: X s (limit Y s: ok/MISSED)".
inline void printTimeLimit(const char* what, double seconds, double limit) {
    printf("  %-52s %7.3f s (limit %.3f s: %s)\n", what, seconds, limit,
           seconds <= limit ? "ok" : "MISSED");
}

// Measures and prints the file's loads against the floor and each other; returns the
// one-core loadModel run.
inline MeasuredRun printStreamedLoads(const std::string& path, Parse parse,
                                      const std::vector<int>& cpus) {
    const MeasuredRun floor = measureChild(
        [&]() {
            useCores(cpus, 4);
            const std::optional<FileBytes> bytes = readFileBytes(path.c_str());
            return bytes ? 0 : 1;
        },
        3);
    printRun("4-thread read into a fresh buffer", floor);
    const MeasuredRun whole4 = measureLoad(path, parse, cpus, 4, false);
    printRun("file read whole, then parsed, 4 cores", whole4);
    const MeasuredRun streamed4 = measureLoad(path, parse, cpus, 4, true);
    printRun("loadModel, 4 cores", streamed4);
    const MeasuredRun whole1 = measureLoad(path, parse, cpus, 1, false);
    printRun("file read whole, then parsed, 1 core", whole1);
    const MeasuredRun streamed1 = measureLoad(path, parse, cpus, 1, true);
    printRun("loadModel, 1 core", streamed1);
    printf("  scene: %.1f MB\n", streamed4.value);
    printLimit("peak of loadModel, 4 cores", streamed4.peakMb, streamed4.value + 64.0);
    printLimit("peak of the whole-file load, 4 cores", whole4.peakMb, whole4.value + 64.0);
    printTimeLimit("4-core time of loadModel", streamed4.seconds, 1.5 * floor.seconds);
    printTimeLimit("1-core time against the whole-file reading", streamed1.seconds,
                   whole1.seconds * 1.05);
    return streamed1;
}

}  // namespace facetor::bench
