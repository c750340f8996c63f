// The chunked text readers on big models: OBJ, OFF, VTK and ASCII PLY files of 4,000,000
// and 16,000,000 triangles read with four cores and with one, against the one-thread
// reading (FACETOR_THREADS=1, the reading of small files) and against the floor of
// reading the file into one buffer. Each run is a child process pinned to its cores; its
// processor time (all threads, user and system) is read with getrusage.
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench_support.h"
#include "formats/readers.h"
#include "io/line_scan.h"

using namespace facetor;
using namespace facetor::bench;

namespace {

// Gathers text in memory and writes it out in large pieces. Each call returns the writer, so the
// parts of a line can be chained. It owns the FILE, so pass it by reference: a copy would close
// the same file again.
struct Writer {
    FILE* file;
    std::string buffer;

    explicit Writer(const std::string& path) : file(std::fopen(path.c_str(), "wb")) {}
    ~Writer() {
        // What is left in the buffer is usually below the flush threshold, so it has to be written
        // here, before the file closes.
        flush();
        if (file != nullptr) {
            std::fclose(file);
        }
    }
    void flush() {
        if (file != nullptr) {
            std::fwrite(buffer.data(), 1, buffer.size(), file);
        }
        // Cleared even when the file did not open, so the buffer cannot grow without bound.
        buffer.clear();
    }
    Writer& text(std::string_view s) {
        buffer.append(s);
        // Tested after the append, so the buffer may pass 4 MB by the length of the last string.
        if (buffer.size() > (size_t{4} << 20)) {
            flush();
        }
        return *this;
    }
    Writer& number(float v) {
        // Room for a sign, 24 digits, the point and six decimals, so coordinates have to stay
        // below 1e24 in size. 0.5 comes out as 0.500000.
        char digits[32];
        auto [end, ec] =
            std::to_chars(digits, digits + sizeof digits, v, std::chars_format::fixed, 6);
        (void)ec;
        return text({digits, static_cast<size_t>(end - digits)});
    }
    // Counts and indices have to arrive as int64_t: a plain int converts equally well to float,
    // and the call would be ambiguous.
    Writer& number(int64_t v) {
        char digits[24];
        auto [end, ec] = std::to_chars(digits, digits + sizeof digits, v);
        (void)ec;
        // to_chars writes no terminating zero, so the length comes from the end pointer.
        return text({digits, static_cast<size_t>(end - digits)});
    }
};

// The four files of one torus, written in a child so that the parent stays small.
void writeModels(const std::string& base, int64_t triangles) {
    if (fileSize(base + ".obj") > 0 && fileSize(base + ".off") > 0 && fileSize(base + ".vtk") > 0 &&
        fileSize(base + ".ply") > 0) {
        return;
    }
    measureChild(
        [&]() {
            const GridMesh grid = generateGridMesh(static_cast<int32_t>(triangles / 2));
            const auto vertices = static_cast<int64_t>(grid.vertices.size() / 3);
            const auto faces = static_cast<int64_t>(grid.triangles.size() / 3);
            auto point = [&](Writer& out, int64_t i) {
                const float* v = &grid.vertices[3 * i];
                out.number(v[0]).text(" ").number(v[1]).text(" ").number(v[2]).text("\n");
            };
            auto face = [&](Writer& out, int64_t t, int64_t base1) {
                const int32_t* f = &grid.triangles[3 * t];
                out.number(f[0] + base1).text(" ").number(f[1] + base1).text(" ");
                out.number(f[2] + base1).text("\n");
            };
            {
                Writer out(base + ".obj");
                out.text("# generated torus\n");
                for (int64_t i = 0; i < vertices; ++i) {
                    point(out.text("v "), i);
                }
                for (int64_t t = 0; t < faces; ++t) {
                    face(out.text("f "), t, 1);
                }
            }
            {
                Writer out(base + ".off");
                out.text("OFF\n").number(vertices).text(" ").number(faces).text(" 0\n");
                for (int64_t i = 0; i < vertices; ++i) {
                    point(out, i);
                }
                for (int64_t t = 0; t < faces; ++t) {
                    face(out.text("3 "), t, 0);
                }
            }
            {
                Writer out(base + ".vtk");
                out.text("# vtk DataFile Version 3.0\ngenerated torus\nASCII\nDATASET POLYDATA\n");
                out.text("POINTS ").number(vertices).text(" float\n");
                for (int64_t i = 0; i < vertices; ++i) {
                    point(out, i);
                }
                out.text("POLYGONS ").number(faces).text(" ").number(4 * faces).text("\n");
                for (int64_t t = 0; t < faces; ++t) {
                    face(out.text("3 "), t, 0);
                }
            }
            {
                Writer out(base + ".ply");
                out.text("ply\nformat ascii 1.0\ncomment generated torus\n");
                out.text("element vertex ").number(vertices).text("\n");
                out.text("property float x\nproperty float y\nproperty float z\n");
                out.text("element face ").number(faces).text("\n");
                out.text("property list uchar int vertex_indices\nend_header\n");
                for (int64_t i = 0; i < vertices; ++i) {
                    point(out, i);
                }
                for (int64_t t = 0; t < faces; ++t) {
                    face(out.text("3 "), t, 0);
                }
            }
            return 0;
        },
        1);
}

// Restricts the calling thread to the first count entries of cpus, or to all of them if there are
// fewer. Threads started afterwards inherit the mask, so this has to run before the work begins.
void pinTo(const std::vector<int>& cpus, size_t count) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (size_t i = 0; i < count && i < cpus.size(); ++i) {
        CPU_SET(cpus[i], &set);
    }
    sched_setaffinity(0, sizeof set, &set);
}

// Takes the same leading entries as pinTo, so the printed list names the processors used: {7, 6,
// 5, 4} with count 2 gives "7,6".
std::string cpuList(const std::vector<int>& cpus, size_t count) {
    std::string text;
    for (size_t i = 0; i < count && i < cpus.size(); ++i) {
        if (!text.empty()) {
            text += ',';
        }
        text += std::to_string(cpus[i]);
    }
    return text;
}

// The processor time this process and all its threads have used so far, user and system.
double processorSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec);
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Runs work (which reports the processor time it took) `repeats` times, each in its own
// child, keeping the fastest time, the least processor time and the largest peak: on a
// shared machine the least of each is the one least disturbed.
MeasuredRun measureBest(const std::function<int()>& work, int repeats) {
    MeasuredRun best = measureChild(work, 1);
    for (int r = 1; r < repeats; ++r) {
        const MeasuredRun run = measureChild(work, 1);
        best.seconds = std::min(best.seconds, run.seconds);
        best.value = std::min(best.value, run.value);
        best.peakMb = std::max(best.peakMb, run.peakMb);
        best.status = best.status != 0 ? best.status : run.status;
    }
    return best;
}

// A load of path by read on `cores` processors; with oneThread set, as the one-thread
// reading does it. The run's value is the load's processor time.
MeasuredRun measureLoad(LoadResult (*read)(const char*), const std::string& path, int32_t polygons,
                        const std::vector<int>& cpus, size_t cores, bool oneThread, int repeats) {
    return measureBest(
        [&]() {
            pinTo(cpus, cores);
            if (oneThread) {
                setenv("FACETOR_THREADS", "1", 1);
            }
            const double start = processorSeconds();
            LoadResult result = read(path.c_str());
            reportValue(processorSeconds() - start);
            return result.ok && result.scene.meshes.size() == 1 &&
                           result.scene.meshes[0].polygonCount == polygons
                       ? 0
                       : 1;
        },
        repeats);
}

// The count the chunked readers add to a one-thread reading, on one core: the line starts
// of the file, once it is in memory. The run's value is its processor time.
MeasuredRun measureLineCount(const std::string& path, const std::vector<int>& cpus, int repeats) {
    return measureBest(
        [&]() {
            pinTo(cpus, 1);
            FILE* file = std::fopen(path.c_str(), "rb");
            if (file == nullptr) {
                return 1;
            }
            std::vector<char> bytes(static_cast<size_t>(fileSize(path)));
            const size_t got = std::fread(bytes.data(), 1, bytes.size(), file);
            std::fclose(file);
            const double start = processorSeconds();
            size_t lines = 0;
            forEachLineStart(bytes.data(), bytes.data() + got, [&](const char*) {
                ++lines;
                return true;
            });
            reportValue(processorSeconds() - start);
            return got == bytes.size() && lines > 0 ? 0 : 1;
        },
        repeats);
}

// The floor on one core: the file read into a fresh buffer and its lines counted.
MeasuredRun measurePinnedFloor(const std::string& path, const std::vector<int>& cpus, int repeats) {
    return measureChild(
        [&]() {
            pinTo(cpus, 1);
            FILE* file = std::fopen(path.c_str(), "rb");
            if (file == nullptr) {
                return 1;
            }
            // The vector fills its bytes with zeros first, so the floor also pays for touching
            // every page of a fresh buffer.
            std::vector<char> bytes(static_cast<size_t>(fileSize(path)));
            const size_t got = std::fread(bytes.data(), 1, bytes.size(), file);
            std::fclose(file);
            size_t lines = 0;
            for (size_t i = 0; i < got; ++i) {
                lines += bytes[i] == '\n';
            }
            // Reporting the count makes the loop's result used, so the optimiser cannot drop the
            // counting.
            reportValue(static_cast<double>(lines));
            // A short read fails the run, since its time would set the floor too low.
            return got == bytes.size() ? 0 : 1;
        },
        repeats);
}

// The runs of one file, for comparing formats.
struct FileRuns {
    MeasuredRun single;  // one-thread reading, 1 core
    MeasuredRun four;    // chunked reading, 4 cores
};

FileRuns benchFile(const char* label, LoadResult (*read)(const char*), const std::string& path,
                   int64_t triangles, const std::vector<int>& cpus, int repeats) {
    printHeader(std::string(label) + " load: " + std::to_string(triangles / 1000000) +
                ",000,000 triangles, " + std::to_string(static_cast<int>(fileMb(path))) + " MB");
    const auto polygons = static_cast<int32_t>(triangles);
    const MeasuredRun floor = measurePinnedFloor(path, cpus, repeats);
    const MeasuredRun single = measureLoad(read, path, polygons, cpus, 1, true, repeats);
    const MeasuredRun one = measureLoad(read, path, polygons, cpus, 1, false, repeats);
    const MeasuredRun four = measureLoad(read, path, polygons, cpus, 4, false, repeats);
    printRun("floor (read into one buffer, count lines)", floor);
    printRun("one-thread reading, 1 core", single);
    printRun("chunked reading, 1 core", one);
    printRun("chunked reading, 4 cores (" + cpuList(cpus, 4) + ")", four);
    printRatio("4 cores faster than the one-thread reading", single.seconds, four.seconds, 2.5);
    printRatio("4 cores: time / floor (target <= 1.2x)", four.seconds, floor.seconds);
    std::printf("  %-52s %s\n", "4 cores within 1.2x of the floor",
                four.seconds <= 1.2 * floor.seconds ? "ok" : "MISSED");
    printRatio("1 core: one-thread time / chunked reading's", single.seconds, one.seconds);
    std::printf("  %-52s %s\n", "1 core no slower than the one-thread reading (5%)",
                one.seconds <= 1.05 * single.seconds ? "ok" : "MISSED");
    printLimit("4 cores peak memory (the one-thread reading's)", four.peakMb, single.peakMb + 2.0);
    return {single, four};
}

// ASCII PLY of the same torus as the OBJ file, against OBJ on 4 cores and, in processor
// time, against the one-thread reading plus the count of line starts.
void benchPly(const std::string& path, int64_t triangles, const FileRuns& obj,
              const std::vector<int>& cpus, int repeats) {
    const FileRuns ply = benchFile("ASCII PLY", readPly, path, triangles, cpus, repeats);
    const MeasuredRun count = measureLineCount(path, cpus, repeats);
    printRatio("4 cores: PLY time / OBJ time (target <= 1.2x)", ply.four.seconds, obj.four.seconds);
    std::printf("  %-52s %s\n", "4 cores within 1.2x of OBJ",
                ply.four.seconds <= 1.2 * obj.four.seconds ? "ok" : "MISSED");
    std::printf("  %-52s %7.3f s\n", "processor time, one-thread reading", ply.single.value);
    std::printf("  %-52s %7.3f s\n", "processor time, count of line starts", count.value);
    std::printf("  %-52s %7.3f s\n", "processor time, chunked reading on 4 cores", ply.four.value);
    const double base = ply.single.value + count.value;
    printRatio("processor: chunked / (one-thread + count) (<= 1.15x)", ply.four.value, base);
    std::printf("  %-52s %s\n", "chunked processor time within 15% of that",
                ply.four.value <= 1.15 * base ? "ok" : "MISSED");
}

}  // namespace

// Arguments name the formats to run (obj, off, vtk, ply; PLY needs OBJ's figures), and
// "4m" or "16m" one size alone; with none, everything runs.
int main(int argc, char** argv) {
    const std::vector<std::string> only(argv + 1, argv + argc);
    auto runs = [&](const std::string& what, const char* kind) {
        const bool any = std::any_of(only.begin(), only.end(), [&](const std::string& a) {
            return (a.back() == 'm') == (kind[0] == 's');
        });
        return !any || std::find(only.begin(), only.end(), what) != only.end();
    };
    const std::vector<int> cpus = allowedCpus();
    std::printf(
        "machine: %ld processors online, %zu allowed; runs pinned to %s (4 cores) "
        "and %s (1 core)\n",
        sysconf(_SC_NPROCESSORS_ONLN), cpus.size(), cpuList(cpus, 4).c_str(),
        cpuList(cpus, 1).c_str());
    if (cpus.size() < 4) {
        std::printf("fewer than four processors: no figures\n");
        return 0;
    }
    const std::string dir = benchDataDir();
    for (const int64_t triangles : {int64_t{4000000}, int64_t{16000000}}) {
        const std::string size = std::to_string(triangles / 1000000) + "m";
        if (!runs(size, "size")) {
            continue;
        }
        const std::string base = dir + "/big" + size;
        writeModels(base, triangles);
        const int repeats = triangles > 4000000 ? 3 : 5;
        FileRuns obj;
        if (runs("obj", "format") || runs("ply", "format")) {
            obj = benchFile("OBJ", readObj, base + ".obj", triangles, cpus, repeats);
        }
        if (runs("off", "format")) {
            benchFile("OFF", readOff, base + ".off", triangles, cpus, repeats);
        }
        if (runs("vtk", "format")) {
            benchFile("VTK", readVtk, base + ".vtk", triangles, cpus, repeats);
        }
        if (runs("ply", "format")) {
            benchPly(base + ".ply", triangles, obj, cpus, repeats);
        }
    }
    return 0;
}
