// What every benchmark shares: running a load in a child process to time it and read its
// peak memory, the floor (reading a file and counting its lines), a generated model big
// enough to measure, the sizes of files and meshes, aligned printing of figures and
// ratios, pinning to cores, and starting and driving the viewer on the X server.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "scene/mesh.h"

#ifdef FACETOR_HAVE_ASSIMP
#include <assimp/cimport.h>
#include <assimp/scene.h>
#endif

namespace facetor::bench {

struct MeasuredRun {
    double seconds = 0.0;  // wall time of the work alone, best of the repeats
    double peakMb = 0.0;   // the child's peak resident memory above what it started with
    int status = 0;        // the work's return value (0 is success), or -1 if it crashed
    double value = 0.0;    // what the work passed to reportValue, e.g. its mesh's size
};

// Called by work inside the child to hand one number back to the parent.
void reportValue(double value);

// Runs work in a fresh child process `repeats` times and keeps the fastest time and the
// largest peak. Memory the child shares with the parent at the fork is not counted: the
// peak is measured from the child's resident size when it starts. Load nothing big in
// the parent: memory it freed may stay resident and be reused by the child unseen.
MeasuredRun measureChild(const std::function<int()>& work, int repeats = 3);

// Times read(path) in a child: the load succeeds when the file gives one mesh of exactly
// `polygons` polygons, and hands back that scene's size (meshesMb) as the run's value.
MeasuredRun measureSingleMeshLoad(LoadResult (*read)(const char*), const std::string& path,
                                  int32_t polygons, int repeats = 3);

// The floor: the time to read the file into memory and count its line feeds.
MeasuredRun measureFloor(const std::string& path, int repeats = 3);

// A closed, bumpy torus of about `targetVertices` vertices and exactly twice as many
// triangles.
struct GridMesh {
    std::vector<float> vertices;     // x, y, z each
    std::vector<int32_t> triangles;  // three indices each
};
GridMesh generateGridMesh(int32_t targetVertices);
// The same torus as a scene of one finished triangle mesh.
Scene generateGridTriangles(int32_t targetVertices);
// Writes the torus as an OBJ file of "v" and "f" lines, unless path already holds one;
// returns path.
std::string writeGridObj(const std::string& path, int32_t targetVertices);
// Writes a mesh as an OBJ file of "v" and "f" lines, unless path already holds one;
// returns path.
std::string writeObj(const std::string& path, const GridMesh& grid);
// Writes a mesh as a GLB of one buffer (float positions, then 32-bit indices) and one
// indexed triangle primitive; false when the file cannot be written.
bool writeGridGlb(const GridMesh& m, const std::string& path);

// Where generated data goes: a folder under the build directory.
std::string benchDataDir();

long long fileSize(const std::string& path);
double fileMb(const std::string& path);

// The memory a scene's meshes take, their arrays and their records, in MB.
double meshesMb(const Scene& scene);

void printHeader(const std::string& title);
// "  name   seconds   MB" row.
void printRun(const std::string& name, const MeasuredRun& run);
// Prints numerator / denominator as a ratio and whether it meets atLeast (0 = no target).
void printRatio(const std::string& what, double numerator, double denominator,
                double atLeast = 0.0);
// Prints "what: X MB (limit Y MB: ok/MISSED)".
void printLimit(const std::string& what, double value, double limit);
// Prints the ratio of a reader's time to the floor's and whether it is within 3x.
void printFloorTarget(const std::string& reader, const MeasuredRun& ours, const MeasuredRun& floor);

// Seconds from start to now.
double since(std::chrono::steady_clock::time_point start);

// The cores this process may run on, highest first: runs use the last ones, which a busy
// desktop uses least. fourCpus keeps the first four.
std::vector<int> allowedCpus();
std::vector<int> fourCpus();
// Pins the calling process to cpus.
void pin(const std::vector<int>& cpus);
// Pins the calling process to the first `count` of cpus and lets the readers use that
// many threads.
void useCores(const std::vector<int>& cpus, int count);

// A figure of process pid's status ("VmHWM:" the peak, "VmRSS:" the resident memory now)
// in MB; 0 when it cannot be read.
double statusMb(pid_t pid, const char* key);

// Forks and runs the viewer on model, pinned to cpus, with its settings under config and
// its test events written to events, drawing in software.
pid_t startViewer(const std::string& viewer, const std::string& model, const std::string& config,
                  const std::string& events, const std::vector<int>& cpus);
// The lines of the viewer's events file as they stand.
std::vector<std::string> eventLines(const std::string& path);
// The "frame" events among lines.
int framesIn(const std::vector<std::string>& lines);
// Frames that showed the whole model: each "frame" event right after a "drawn" one. A
// still frame of a big model drawn in pieces swaps the buffers after every piece, but says
// it is drawn only with its last.
int modelFramesIn(const std::vector<std::string>& lines);

// Runs xdotool with arguments, its output discarded.
int xdotool(const std::string& arguments);
// The viewer's window and its drawing area in it, from the "mapped" and "area" events.
struct Area {
    unsigned long window = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
Area areaOf(const std::string& events);
// A drag across the middle of the drawing area, released while moving: a spin.
void startSpin(const Area& area);

#ifdef FACETOR_HAVE_ASSIMP
// The peer's load, for measureChild: 0 when assimp imports path as a scene with at least
// one mesh.
inline int assimpImport(const std::string& path) {
    const aiScene* scene = aiImportFile(path.c_str(), 0);
    const int status = scene != nullptr && scene->mNumMeshes > 0 ? 0 : 1;
    aiReleaseImport(scene);
    return status;
}
#endif

}  // namespace facetor::bench
