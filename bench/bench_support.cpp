/*
 * Work to be measured runs in a forked child, which sends one fixed-size record back through a
 * pipe; reportValue leaves its number in childValue, which that same child copies into the record.
 * The torus generator feeds the OBJ and GLB writers and the in-memory scene, so they all hold the
 * same triangles. The printing helpers turn the figures into rows with a verdict. The viewer is
 * started as a separate process and steered with xdotool, and what it did is learnt by reading its
 * events file again from the start at each call.
 */
#include "bench_support.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "scene/scene_builder.h"

namespace facetor::bench {

namespace {

// The second field of statm is the resident page count; the first is read only to step over it.
// With 4096-byte pages, 25,600 resident pages give 100 MB.
double residentMb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) /
           (1024.0 * 1024.0);
}

// A figure of a /proc status file ("VmHWM:", "VmRSS:") in MB; 0 when it cannot be read.
double statusFileMb(const std::string& path, const char* key) {
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        // A match at position 0 only, so a key inside another line does not count. atof skips the
        // blanks after the key and stops at the unit; the kernel gives kB, so "VmHWM:  204800 kB"
        // becomes 200 MB.
        if (line.rfind(key, 0) == 0) {
            return std::atof(line.c_str() + std::strlen(key)) / 1024.0;
        }
    }
    return 0.0;
}

double highWaterMb() {
    return statusFileMb("/proc/self/status", "VmHWM:");
}

// Crosses the pipe as raw bytes, so it must hold plain values and no pointers or strings. It is
// far below the size a pipe writes in one piece, so a single read gets it whole.
struct ChildReport {
    double seconds;
    double peakMb;
    int status;
    double value;
};

// Each child changes its own copy after the fork, so the parent's stays as it was and the number
// travels only in ChildReport.
double childValue = 0.0;

}  // namespace

void reportValue(double value) {
    childValue = value;
}

// Over the repeats it keeps the smallest time, the largest peak, the last value and the last
// nonzero status, so one failed repeat marks the whole run. Times of 1.2, 1.0 and 1.1 s with peaks
// of 50, 52 and 51 MB give 1.0 s and 52 MB. A child that ends without a report stops the repeats
// with status -1.
MeasuredRun measureChild(const std::function<int()>& work, int repeats) {
    MeasuredRun best;
    // Larger than any real time, so the first report replaces it; it is still there when the first
    // repeat brings no report.
    best.seconds = 1e30;
    for (int r = 0; r < repeats; ++r) {
        int pipeFds[2];
        if (pipe(pipeFds) != 0) {
            best.status = -1;
            return best;
        }
        // Text left in the stdio buffer would be copied into the child and could be printed twice
        // if work itself flushed stdout.
        fflush(stdout);
        const pid_t pid = fork();
        if (pid == 0) {
            close(pipeFds[0]);
            // Start the high-water mark from what the child holds now.
            { std::ofstream("/proc/self/clear_refs") << "5"; }
            // Read after the mark is reset and before the clock starts: the memory inherited at
            // the fork falls into base, and neither /proc access is timed.
            const double base = residentMb();
            const auto start = std::chrono::steady_clock::now();
            const int status = work();
            const auto end = std::chrono::steady_clock::now();
            // The two figures come from different /proc files read at different moments, so a
            // small negative difference is raised to 0.
            ChildReport report{std::chrono::duration<double>(end - start).count(),
                               std::max(0.0, highWaterMb() - base), status, childValue};
            if (write(pipeFds[1], &report, sizeof report) != sizeof report) {
                _exit(2);
            }
            // Leaves without running the exit handlers and static destructors that the child
            // inherited from the parent.
            _exit(0);
        }
        // Must come before the read: while the parent holds a write end itself, a child that died
        // without reporting would leave the read waiting for ever instead of ending it.
        close(pipeFds[1]);
        ChildReport report{0, 0, -1, 0};
        const bool got = read(pipeFds[0], &report, sizeof report) == sizeof report;
        close(pipeFds[0]);
        int waitStatus = 0;
        // Reaps the child so that none is left as a zombie. The wait status is not looked at,
        // since a crash already shows as a missing report.
        waitpid(pid, &waitStatus, 0);
        if (!got) {
            best.status = -1;
            return best;
        }
        best.seconds = std::min(best.seconds, report.seconds);
        best.peakMb = std::max(best.peakMb, report.peakMb);
        best.value = report.value;
        if (report.status != 0) {
            best.status = report.status;
        }
    }
    return best;
}

// The loaded scene is freed as the lambda returns, still inside measureChild's clock, so the time
// covers the release as well as the load.
MeasuredRun measureSingleMeshLoad(LoadResult (*read)(const char*), const std::string& path,
                                  int32_t polygons, int repeats) {
    return measureChild(
        [&]() {
            LoadResult result = read(path.c_str());
            if (!result.ok || result.scene.meshes.size() != 1 ||
                result.scene.meshes[0].polygonCount != polygons) {
                return 1;
            }
            reportValue(meshesMb(result.scene));
            return 0;
        },
        repeats);
}

// The whole file sits in one buffer, so the peak is roughly the file's size. The buffer is
// zero-filled before the read, and that too is part of the floor's time.
MeasuredRun measureFloor(const std::string& path, int repeats) {
    return measureChild(
        [&path]() {
            const int fd = open(path.c_str(), O_RDONLY);
            if (fd < 0) {
                return 1;
            }
            struct stat info {};
            fstat(fd, &info);
            std::vector<char> bytes(static_cast<size_t>(info.st_size));
            size_t done = 0;
            // read may give fewer bytes than asked for, so it goes on from done. An error or an
            // early end leaves done short of the size, which makes the run fail below.
            while (done < bytes.size()) {
                const ssize_t got = read(fd, bytes.data() + done, bytes.size() - done);
                if (got <= 0) {
                    break;
                }
                done += static_cast<size_t>(got);
            }
            close(fd);
            const auto lines = std::count(bytes.begin(), bytes.begin() + done, '\n');
            // A count is never negative, so the result rests on done; naming lines here keeps the
            // count from being an unused value.
            return lines >= 0 && done == bytes.size() ? 0 : 1;
        },
        repeats);
}

GridMesh generateGridMesh(int32_t targetVertices) {
    // A bumpy torus: every vertex has six triangles around it, so there are exactly
    // twice as many triangles as vertices.
    const int32_t around = 1000;
    // Division drops the remainder, so the mesh holds whole rings of 1,000: a target of 1,000,000
    // gives 1,000 rings, and 2,500 gives the minimum of 3 rings, 3,000 vertices. With fewer than
    // three rings, the ring after and the ring before would be the same one.
    const int32_t along = std::max<int32_t>(3, targetVertices / around);
    GridMesh mesh;
    mesh.vertices.reserve(static_cast<size_t>(around) * along * 3);
    const double pi = 3.14159265358979323846;
    for (int32_t j = 0; j < along; ++j) {
        const double v = 2.0 * pi * j / along;
        for (int32_t i = 0; i < around; ++i) {
            const double u = 2.0 * pi * i / around;
            // The factors 7 and 5 are whole numbers, so the bumps meet again after a full turn and
            // leave no seam. tube stays within 0.95 and 1.05, which keeps radius above 1.9, clear
            // of the axis.
            const double tube = 1.0 + 0.05 * std::sin(7.0 * u) * std::cos(5.0 * v);
            const double radius = 3.0 + tube * std::cos(u);
            mesh.vertices.push_back(static_cast<float>(radius * std::cos(v)));
            mesh.vertices.push_back(static_cast<float>(radius * std::sin(v)));
            mesh.vertices.push_back(static_cast<float>(tube * std::sin(u)));
        }
    }
    mesh.triangles.reserve(static_cast<size_t>(around) * along * 6);
    for (int32_t j = 0; j < along; ++j) {
        const int32_t jn = (j + 1) % along;
        for (int32_t i = 0; i < around; ++i) {
            const int32_t in = (i + 1) % around;
            // The four corners of one cell, split along a-c with both triangles wound the same
            // way. The modulo closes the surface: j = 0, i = 999 gives a = 999, b = 0, c = 1000, d
            // = 1999, so the triangles are (999, 0, 1000) and (999, 1000, 1999).
            const int32_t a = j * around + i;
            const int32_t b = j * around + in;
            const int32_t c = jn * around + in;
            const int32_t d = jn * around + i;
            mesh.triangles.insert(mesh.triangles.end(), {a, b, c, a, c, d});
        }
    }
    return mesh;
}

// The builder is asked for counts in different units: vertices (three floats each), single
// indices, and one size per triangle. Each returned array is filled completely before the next is
// requested.
Scene generateGridTriangles(int32_t targetVertices) {
    const GridMesh grid = generateGridMesh(targetVertices);
    SceneBuilder build(SIZE_MAX / 16);
    build.beginMesh();
    float* vertices = build.addVertices(grid.vertices.size() / 3);
    std::copy(grid.vertices.begin(), grid.vertices.end(), vertices);
    int32_t* indices = build.addIndices(grid.triangles.size());
    std::copy(grid.triangles.begin(), grid.triangles.end(), indices);
    int16_t* sizes = build.addPolygonSizes(grid.triangles.size() / 3);
    std::fill(sizes, sizes + grid.triangles.size() / 3, int16_t{3});
    return build.finish().scene;
}

// Looks for the file first so that a mesh is not generated for nothing. Any non-empty file is kept
// whatever its vertex count, so another targetVertices needs another path.
std::string writeGridObj(const std::string& path, int32_t targetVertices) {
    if (fileSize(path) > 0) {
        return path;
    }
    return writeObj(path, generateGridMesh(targetVertices));
}

std::string writeObj(const std::string& path, const GridMesh& grid) {
    if (fileSize(path) > 0) {
        return path;
    }
    FILE* out = std::fopen(path.c_str(), "w");
    if (out == nullptr) {
        return path;
    }
    for (size_t i = 0; i < grid.vertices.size(); i += 3) {
        std::fprintf(out, "v %.6f %.6f %.6f\n", grid.vertices[i], grid.vertices[i + 1],
                     grid.vertices[i + 2]);
    }
    for (size_t i = 0; i < grid.triangles.size(); i += 3) {
        // OBJ numbers vertices from 1, so the first triangle (0, 1, 1001) is written as "f 1 2
        // 1002".
        std::fprintf(out, "f %d %d %d\n", grid.triangles[i] + 1, grid.triangles[i + 1] + 1,
                     grid.triangles[i + 2] + 1);
    }
    std::fclose(out);
    return path;
}

// The indices follow the positions directly, so their byteOffset equals vertexBytes, a multiple of
// 12 and so aligned for 32-bit values. Lengths are stored in 32 bits, which limits the whole file
// to under 4 GiB.
bool writeGridGlb(const GridMesh& m, const std::string& path) {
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
    // GLB chunks must end on a 4-byte boundary, and JSON is padded with spaces because they do not
    // change its meaning.
    while (json.size() % 4 != 0) {
        json += ' ';
    }
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) {
        return false;
    }
    // The 28 bytes are the five words here and the two of binHeader. The words go out in the
    // host's byte order, so this relies on a little-endian machine, as GLB is little-endian.
    const uint32_t header[] = {0x46546C67, 2,
                               static_cast<uint32_t>(28 + json.size() + vertexBytes + indexBytes),
                               static_cast<uint32_t>(json.size()), 0x4E4F534A};
    const uint32_t binHeader[] = {static_cast<uint32_t>(vertexBytes + indexBytes), 0x004E4942};
    std::fwrite(header, 4, 5, out);
    std::fwrite(json.data(), 1, json.size(), out);
    std::fwrite(binHeader, 4, 2, out);
    std::fwrite(m.vertices.data(), 1, vertexBytes, out);
    std::fwrite(m.triangles.data(), 1, indexBytes, out);
    return std::fclose(out) == 0;
}

std::string benchDataDir() {
    const std::string dir = std::string(FACETOR_BINARY_DIR) + "/bench-data";
    // Fails harmlessly when the folder is already there, so this can be called for every path.
    // Only the last level is made; the build directory must exist.
    mkdir(dir.c_str(), 0755);
    return dir;
}

// A missing file gives -1 and an empty one 0, so the writers' test for more than 0 treats both as
// still to be written.
long long fileSize(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : -1;
}

double fileMb(const std::string& path) {
    return static_cast<double>(fileSize(path)) / (1024.0 * 1024.0);
}

// Counts elements in use, not reserved room. 3,000,000 coordinates, 6,000,000 indices and
// 2,000,000 sizes make 40,000,000 bytes, about 38.1 MB, before the mesh records.
double meshesMb(const Scene& scene) {
    const double bytes = scene.allVertices.size() * 4.0 + scene.allPolygons.size() * 4.0 +
                         scene.allPolygonSizes.size() * 2.0 +
                         scene.meshes.size() * static_cast<double>(sizeof(Mesh));
    return bytes / (1024.0 * 1024.0);
}

void printHeader(const std::string& title) {
    printf("\n== %s ==\n", title.c_str());
}

void printRun(const std::string& name, const MeasuredRun& run) {
    printf("  %-40s %9.3f s %9.1f MB%s\n", name.c_str(), run.seconds, run.peakMb,
           run.status == 0 ? "" : "  (FAILED)");
}

void printRatio(const std::string& what, double numerator, double denominator, double atLeast) {
    // A zero denominator gives 0 instead of a division by zero, and so misses any target. Higher
    // is better here, the reverse of printLimit.
    const double ratio = denominator > 0 ? numerator / denominator : 0.0;
    if (atLeast > 0) {
        printf("  %-52s %7.2fx (target >= %.2fx: %s)\n", what.c_str(), ratio, atLeast,
               ratio >= atLeast ? "ok" : "MISSED");
    } else {
        printf("  %-52s %7.2fx\n", what.c_str(), ratio);
    }
}

void printLimit(const std::string& what, double value, double limit) {
    printf("  %-52s %7.1f MB (limit %.1f MB: %s)\n", what.c_str(), value, limit,
           value <= limit ? "ok" : "MISSED");
}

// printRatio gets no target because it only knows "at least". The verdict multiplies instead of
// dividing: 0.30 s against a floor of 0.12 s prints 2.50x and passes, as 0.30 is below 0.36.
void printFloorTarget(const std::string& reader, const MeasuredRun& ours,
                      const MeasuredRun& floor) {
    printRatio(reader + " time / floor (target <= 3x)", ours.seconds, floor.seconds);
    printf("  %-52s %s\n", "within 3x of the floor",
           ours.seconds <= 3 * floor.seconds ? "ok" : "MISSED");
}

double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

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

std::vector<int> fourCpus() {
    std::vector<int> cpus = allowedCpus();
    // Only ever shortens the list; a plain resize to 4 would fill up a two-core list with core 0.
    cpus.resize(std::min<size_t>(cpus.size(), 4));
    return cpus;
}

// Pid 0 stands for the calling thread. Threads and children started later inherit the mask, so pin
// before starting them. The kernel refuses an empty set and the old mask stays.
void pin(const std::vector<int>& cpus) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int c : cpus) {
        CPU_SET(c, &set);
    }
    sched_setaffinity(0, sizeof set, &set);
}

// The number of cores is held between 0 and the size of cpus, while FACETOR_THREADS gets count as
// given. Children forked later inherit both settings.
void useCores(const std::vector<int>& cpus, int count) {
    const size_t kept = std::min(cpus.size(), static_cast<size_t>(std::max(count, 0)));
    pin(std::vector<int>(cpus.begin(), cpus.begin() + static_cast<ptrdiff_t>(kept)));
    setenv("FACETOR_THREADS", std::to_string(count).c_str(), 1);
}

double statusMb(pid_t pid, const char* key) {
    return statusFileMb("/proc/" + std::to_string(pid) + "/status", key);
}

// Returns at once, before the viewer has a window, and the caller has to end and reap the process.
// The environment is changed only in the child, so the parent's own settings stay.
pid_t startViewer(const std::string& viewer, const std::string& model, const std::string& config,
                  const std::string& events, const std::vector<int>& cpus) {
    const pid_t pid = fork();
    if (pid == 0) {
        pin(cpus);
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        setenv("FACETOR_TEST_EVENTS", events.c_str(), 1);
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        execl(viewer.c_str(), viewer.c_str(), model.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

// A file that does not exist yet gives no lines, so it can be polled. A last line without its line
// feed is returned too, perhaps half written.
std::vector<std::string> eventLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

int framesIn(const std::vector<std::string>& lines) {
    int frames = 0;
    for (const std::string& line : lines) {
        frames += line.rfind("frame ", 0) == 0;
    }
    return frames;
}

// A "drawn" is used up by the next "frame", and other lines between them change nothing: frame,
// drawn, frame, frame counts 1.
int modelFramesIn(const std::vector<std::string>& lines) {
    int frames = 0;
    bool drawn = false;
    for (const std::string& line : lines) {
        if (line.rfind("drawn ", 0) == 0) {
            drawn = true;
        } else if (line.rfind("frame ", 0) == 0) {
            frames += drawn;
            drawn = false;
        }
    }
    return frames;
}

// Goes through the shell and waits for it to end, so successive calls act in order. The arguments
// are not quoted, and the result is system's raw status, 0 on success.
int xdotool(const std::string& arguments) {
    return std::system(("xdotool " + arguments + " >/dev/null 2>&1").c_str());
}

// Later events overwrite earlier ones, so after a resize the last area counts. Fields whose event
// has not come yet stay 0.
Area areaOf(const std::string& events) {
    Area area;
    for (const std::string& line : eventLines(events)) {
        std::istringstream in(line);
        std::string word;
        in >> word;
        if (word == "area") {
            in >> area.x >> area.y >> area.width >> area.height;
        } else if (word == "mapped") {
            in >> area.window;
        }
    }
    return area;
}

// Coordinates are relative to the window. An area at 0, 30 of 800 x 600 starts the drag at 400,
// 330 and ends it at 440, 340, after five steps of 8 right and 2 down. The button is released
// straight after the last step; a pause there would let the pointer come to rest.
void startSpin(const Area& area) {
    const std::string window = "--window " + std::to_string(area.window) + " ";
    const int x = area.x + area.width / 2;
    const int y = area.y + area.height / 2;
    xdotool("mousemove " + window + std::to_string(x) + " " + std::to_string(y));
    xdotool("mousedown 1");
    for (int k = 1; k <= 5; ++k) {
        xdotool("mousemove " + window + std::to_string(x + 8 * k) + " " +
                std::to_string(y + 2 * k));
    }
    xdotool("mouseup 1");
}

}  // namespace facetor::bench
