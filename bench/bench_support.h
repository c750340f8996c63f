// What every benchmark shares: running a load in a child process to time it and read its
// peak memory, the floor (reading a file and counting its lines), a generated model big
// enough to measure, the sizes of files and meshes, and aligned printing of figures and
// ratios.
#pragma once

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
