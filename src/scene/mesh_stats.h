// Figures of a model's meshes: counts, box, surface area, volume, whether each mesh is
// closed and consistently wound, and its degenerate faces, per mesh and for the whole
// scene, with the two printers that show them (the viewer's window and --info's lines).
// Corners at the same position are one vertex here, so a file that repeats each face's
// corners (STL) is judged by its shape, as a file that shares them is.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "scene/mesh.h"

namespace facetor {

struct MeshStats {
    int64_t vertexCount = 0;
    int64_t polygonCount = 0;
    int64_t triangleCount = 0;  // the triangles the faces are drawn as (polygons fanned)
    bool hasBox = false;        // false without vertices
    std::array<double, 3> boxSize{0.0, 0.0, 0.0};
    double surfaceArea = 0.0;
    // Signed: the sum over the faces' triangles of the volume of the cone from the origin
    // to each. For a closed, consistently wound mesh it is the volume it encloses
    // (negative when its faces point inwards); for any other it depends on the origin.
    double volume = 0.0;
    // Edges are the sides of the drawn faces, between corners at different positions.
    int64_t edgeCount = 0;
    int64_t openEdges = 0;         // on one face only
    int64_t nonManifoldEdges = 0;  // on three faces or more
    int64_t misorientedEdges = 0;  // on two faces that both run it the same way
    // Faces that enclose no area: fewer than three drawn corners, or all in one line.
    int64_t degenerateFaces = 0;
    int32_t meshCount = 1;  // the meshes these figures sum (the total's: all of them)

    // Every edge on exactly two faces (and at least one face).
    bool closed() const { return edgeCount > 0 && openEdges == 0 && nonManifoldEdges == 0; }
    // No edge that its two faces run the same way.
    bool consistentlyWound() const { return misorientedEdges == 0; }
};

struct ModelStats {
    std::vector<MeshStats> meshes;
    MeshStats total;
    bool cancelled = false;  // the work was stopped before the end; the figures are not set
    size_t workBytes = 0;    // the most the work on one mesh held at once beside the scene
};

// The work on one mesh holds no more than this beside the scene: a mesh whose welding
// and edges would take more is worked on a share of its positions at a time, each share
// planned at under half of it.
inline constexpr size_t kStatsWorkBytes = size_t{40} << 20;

struct StatsOptions {
    int threads = 0;  // 0: workerThreadCount()
    // Checked between slices of work: once set, the figures are given up.
    const std::atomic<bool>* cancelled = nullptr;
    size_t workBytes = kStatsWorkBytes;  // what the work on one mesh may hold
};

// The figures of every mesh of scene and their total. Triangle formats (drawsTriangles)
// draw each face from its first three corners, other formats fan the whole polygon.
// A mesh's indices outside its vertices, or sizes that pass its index array, are
// passed over: those faces count as degenerate and give no edges.
ModelStats computeModelStats(const Scene& scene, const StatsOptions& options = {});

// The figures as the viewer's window shows them: the total, then each mesh when there
// are several, and what the volume means when a mesh is open or wound inconsistently.
std::string statsReport(const ModelStats& stats);

// The figures as lines of "stats mesh N: ..." and "stats total: ...", then one "volume:"
// line saying what the volume is, for facetor-convert --info.
std::string statsInfoLines(const ModelStats& stats);

}  // namespace facetor
