// The cost of one tiny model in a batch: facetor-snap and facetor-convert --info run once
// per file against one run over the whole list (one GL context, a forked worker per
// file), wall time per file and the peak memory of the largest process.
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_support.h"

namespace facetor::bench {
namespace {

constexpr int kFiles = 300;

struct Timed {
    double msPerFile = 0.0;
    double peakMb = 0.0;
    int status = 0;
};

// Runs command through the shell and times it; the peak is that of the largest child
// this process has waited for so far, so the runs go from the lighter to the heavier.
Timed timeCommand(const std::string& command) {
    const auto start = std::chrono::steady_clock::now();
    Timed t;
    t.status = std::system(command.c_str());
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    t.msPerFile = took.count() / kFiles;
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    t.peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return t;
}

void printTimed(const char* name, const Timed& t) {
    printf("  %-34s %8.2f ms a file  peak %6.1f MB%s\n", name, t.msPerFile, t.peakMb,
           t.status == 0 ? "" : "  (failed)");
}

}  // namespace
}  // namespace facetor::bench

int main() {
    using namespace facetor::bench;
    const std::string dir = benchDataDir() + "/batch";
    mkdir(dir.c_str(), 0755);
    std::string list;
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = dir + "/m" + std::to_string(i) + ".off";
        FILE* f = fopen(name.c_str(), "w");
        if (f == nullptr) {
            return 1;
        }
        fprintf(f, "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 %d\n3 0 1 2\n", i);
        fclose(f);
        list += name + "\n";
    }
    FILE* f = fopen((dir + "/list").c_str(), "w");
    if (f == nullptr) {
        return 1;
    }
    fputs(list.c_str(), f);
    fclose(f);

    const std::string tools = std::string(FACETOR_BINARY_DIR) + "/tools/";
    const std::string each = "while read -r m; do ";
    const std::string lines = " < " + dir + "/list";
    printHeader("Batch: " + std::to_string(kFiles) + " one-triangle models");
    const Timed convertEach = timeCommand(
        each + tools + "facetor-convert --info --json \"$m\"; done" + lines + " > /dev/null");
    const Timed convertList = timeCommand(tools + "facetor-convert --info --json --quiet --list " +
                                          dir + "/list > /dev/null");
    printTimed("facetor-convert, a process each", convertEach);
    printTimed("facetor-convert --list", convertList);
    printRatio("convert: a process each / --list", convertEach.msPerFile, convertList.msPerFile, 0);
    const Timed snapList = timeCommand(tools + "facetor-snap --size 128 --quiet --out-dir " + dir +
                                       "/pictures --list " + dir + "/list");
    const Timed snapEach =
        timeCommand(each + tools + "facetor-snap --size 128 \"$m\" \"$m.png\"; done" + lines);
    printTimed("facetor-snap --out-dir --list", snapList);
    printTimed("facetor-snap, a process each", snapEach);
    printRatio("snap: a process each / --list", snapEach.msPerFile, snapList.msPerFile, 0);
    return convertEach.status | convertList.status | snapEach.status | snapList.status;
}
