// The batch tools over whole lists, pinned to one core: facetor-convert --info --json
// over 10,000 models of under 10,000 triangles (files a second), facetor-snap at 256 x 256 over
// models of 1,000 to 99,000 triangles, one run over the list against one process per model
// (pictures a second), and the peak resident memory of the run's largest process (its
// worker, which is forked from the tool and holds what the tool holds) over 100 models
// of a list of 10,000 against the whole list.
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"

namespace facetor::bench {
namespace {

constexpr int kSmallModels = 10000;
constexpr int kSnapModels = 200;
constexpr int kFewModels = 100;

struct Timed {
    double seconds = 0.0;
    double peakMb = 0.0;  // the largest process of the command's whole tree
    int status = 0;
};

// The highest CPU this process may run on: every command is pinned to it alone.
int benchCore() {
    cpu_set_t set;
    CPU_ZERO(&set);
    int core = 0;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        for (int c = 0; c < CPU_SETSIZE; ++c) {
            if (CPU_ISSET(c, &set)) {
                core = c;
            }
        }
    }
    return core;
}

// Runs command through the shell on the bench's core, timed; the peak comes from the
// shell's own wait status, which holds the largest of every process under it.
Timed runPinned(const std::string& command) {
    const std::string pinned =
        "taskset -c " + std::to_string(benchCore()) + " sh -c '" + command + "'";
    Timed t;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", pinned.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) {
        t.status = -1;
        return t;
    }
    t.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    t.peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    t.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return t;
}

bool writeText(const std::string& path, const std::string& text) {
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr) {
        return false;
    }
    const bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    return fclose(f) == 0 && ok;
}

// A bumpy n x n sheet of 2 n^2 triangles as OFF text.
std::string sheetOff(int n, int seed) {
    std::string text =
        "OFF\n" + std::to_string((n + 1) * (n + 1)) + " " + std::to_string(2 * n * n) + " 0\n";
    char line[96];
    for (int j = 0; j <= n; ++j) {
        for (int i = 0; i <= n; ++i) {
            const double z = 0.05 * std::sin(0.3 * (i + seed)) * std::cos(0.2 * j);
            snprintf(line, sizeof line, "%.4f %.4f %.4f\n", double(i) / n, double(j) / n, z);
            text += line;
        }
    }
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            const int a = j * (n + 1) + i;
            const int c = a + n + 1;
            snprintf(line, sizeof line, "3 %d %d %d\n3 %d %d %d\n", a, a + 1, c + 1, a, c + 1, c);
            text += line;
        }
    }
    return text;
}

// The same kind of sheet as a binary STL file.
std::string sheetStl(int n, int seed) {
    std::string bytes(80, '\0');
    const auto put = [&bytes](const void* p, size_t size) {
        bytes.append(static_cast<const char*>(p), size);
    };
    const uint32_t count = static_cast<uint32_t>(2 * n * n);
    put(&count, 4);
    const auto at = [&](int i, int j) {
        const float z = static_cast<float>(0.05 * std::sin(0.3 * (i + seed)) * std::cos(0.2 * j));
        return std::array<float, 3>{static_cast<float>(i) / n, static_cast<float>(j) / n, z};
    };
    const float normal[3] = {0, 0, 1};
    const char attribute[2] = {0, 0};
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            const std::array<float, 3> corners[2][3] = {{at(i, j), at(i + 1, j), at(i + 1, j + 1)},
                                                        {at(i, j), at(i + 1, j + 1), at(i, j + 1)}};
            for (const auto& triangle : corners) {
                put(normal, sizeof normal);
                for (const auto& v : triangle) {
                    put(v.data(), 12);
                }
                put(attribute, 2);
            }
        }
    }
    return bytes;
}

// Writes each model whose file is not there yet and the list of them all.
bool writeModels(const std::string& dir, int count, const char* ending,
                 std::string (*make)(int n, int seed), int (*side)(int k),
                 std::vector<std::string>& names) {
    mkdir(dir.c_str(), 0755);
    std::string list;
    for (int k = 0; k < count; ++k) {
        const std::string name = dir + "/m" + std::to_string(k) + ending;
        struct stat info {};
        if (stat(name.c_str(), &info) != 0 && !writeText(name, make(side(k), k))) {
            return false;
        }
        names.push_back(name);
        list += name + "\n";
    }
    return writeText(dir + "/list", list);
}

// Small models: sheets of 98 to 9,800 triangles, spread evenly over the logarithm.
int smallSide(int k) {
    const double triangles = 100.0 * std::pow(98.0, double(k) / (kSmallModels - 1));
    return static_cast<int>(std::lround(std::sqrt(triangles / 2.0)));
}

// Spread evenly over the logarithm from 1,000 to 99,000 triangles, as a library holds
// many more small models than big ones.
int snapSide(int k) {
    const double triangles = 1000.0 * std::pow(99.0, double(k) / (kSnapModels - 1));
    return static_cast<int>(std::lround(std::sqrt(triangles / 2.0)));
}

void printRate(const char* what, int files, const Timed& t, double atLeast) {
    const double rate = t.seconds > 0 ? files / t.seconds : 0.0;
    printf("  %-52s %8.1f a second (%.2f ms each)  peak %6.1f MB", what, rate,
           1000.0 * t.seconds / files, t.peakMb);
    if (atLeast > 0) {
        printf("  [target >= %.0f: %s]", atLeast, rate >= atLeast ? "ok" : "MISSED");
    }
    printf("%s\n", t.status == 0 || t.status == 1 ? "" : "  (failed)");
}

}  // namespace
}  // namespace facetor::bench

int main() {
    using namespace facetor::bench;
    const std::string tools = std::string(FACETOR_BINARY_DIR) + "/tools/";
    const std::string root = benchDataDir() + "/batch";
    mkdir(root.c_str(), 0755);
    std::vector<std::string> small;
    std::vector<std::string> big;
    if (!writeModels(root + "/small", kSmallModels, ".off", sheetOff, smallSide, small) ||
        !writeModels(root + "/snap", kSnapModels, ".stl", sheetStl, snapSide, big)) {
        fprintf(stderr, "cannot write the models under %s\n", root.c_str());
        return 1;
    }
    // 100 models of the same list: the tool holds the same list whichever it runs, so
    // the two peaks differ only by what the worker gathers over the models it reads.
    const std::string few = " --shard 0/" + std::to_string(kSmallModels / kFewModels);
    const std::string snap = "env -u DISPLAY LIBGL_ALWAYS_SOFTWARE=1 " + tools + "facetor-snap";
    const std::string convert = tools + "facetor-convert --info --json --quiet";
    printf("(each run pinned to CPU %d)\n", benchCore());

    printHeader("facetor-convert --info --json --list: 10,000 models of 98 to 9,800 triangles");
    const Timed convertFew =
        runPinned(convert + " --list " + root + "/small/list" + few + " > /dev/null");
    const Timed convertAll = runPinned(convert + " --list " + root + "/small/list > /dev/null");
    printRate("--list, 10,000 models", kSmallModels, convertAll, 300);
    printRate("--list --shard 0/100, 100 of them", kFewModels, convertFew, 0);
    printLimit("peak of its largest process, 10,000 models", convertAll.peakMb,
               1.1 * convertFew.peakMb);

    printHeader("facetor-snap --size 256: 200 binary STL models of 1,000 to 99,000 triangles");
    const Timed snapList = runPinned(snap + " --size 256 --quiet --out-dir " + root +
                                     "/pictures --list " + root + "/snap/list");
    const Timed snapEach =
        runPinned("while read -r m; do " + snap +
                  " --size 256 \"$m\" \"$m.png\" || exit 1; done < " + root + "/snap/list");
    printRate("--out-dir --list, one process", kSnapModels, snapList, 50);
    printRate("a process for each model", kSnapModels, snapEach, 0);
    printRatio("pictures a second: --list / a process each", snapEach.seconds, snapList.seconds);

    printHeader("facetor-snap --size 256 --list: memory over 10,000 small models");
    const Timed snapFew = runPinned(snap + " --size 256 --quiet --out-dir " + root +
                                    "/few-pictures --list " + root + "/small/list" + few);
    const Timed snapAll = runPinned(snap + " --size 256 --quiet --out-dir " + root +
                                    "/small-pictures --list " + root + "/small/list");
    printRate("--list, 10,000 models", kSmallModels, snapAll, 0);
    printRate("--list --shard 0/100, 100 of them", kFewModels, snapFew, 0);
    printLimit("peak of its largest process, 10,000 models", snapAll.peakMb, 1.1 * snapFew.peakMb);
    const int statuses[] = {convertFew.status, convertAll.status, snapList.status,
                            snapEach.status,   snapFew.status,    snapAll.status};
    for (const int status : statuses) {
        if (status != 0) {
            return 1;
        }
    }
    return 0;
}
