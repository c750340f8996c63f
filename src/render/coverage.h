// Which triangles of a filled drawing can colour a pixel. A filled triangle makes a
// fragment only at a pixel centre it covers, so one whose window-space bounding box holds
// no pixel centre of the viewport draws nothing at all, colour and depth alike. A big
// model seen whole is mostly such triangles, a fraction of a pixel each: leaving them
// out draws exactly the same picture from far fewer triangles, on a rasteriser whose
// triangle set-up runs on one processor. The test is conservative: a triangle with a
// corner at or behind the eye, or too near a pixel centre to tell, is kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "scene/mesh.h"

namespace facetor {

// Object coordinates to window coordinates: clip = matrix × (x, y, z, 1) (column-major,
// as GL keeps it: projection × model-view), then the viewport.
struct ViewTransform {
    float matrix[16] = {};
    int viewport[4] = {};  // x, y, width, height
};

// Meshes with fewer triangles are drawn whole: the test would cost more than it saves.
inline constexpr size_t kMinCoverageTriangles = size_t{1} << 16;

// True when every polygon of the mesh is a triangle over the next three indices, the
// only kind of mesh the test takes.
bool isPlainTriangleMesh(const MeshSpans& mesh);

// Scratch arrays kept between frames so that a frame does not fault in fresh pages.
// They are never cleared: every entry a frame reads, it has written.
struct CoverageScratch {
    SceneArray<float> window;  // x, y per vertex; x is NaN where the vertex is not safe
    SceneArray<uint32_t> kept;
    size_t keptCount = 0;
};

// The numbers, in order, of the mesh's triangles that may cover a pixel centre of the
// viewport under view (mesh as isPlainTriangleMesh takes it), worked on `threads`
// threads; they are left in the first scratch.keptCount entries of scratch.kept.
void findCoveringTriangles(const MeshSpans& mesh, const ViewTransform& view, int threads,
                           CoverageScratch& scratch);

// The same in two steps, for a drawing in pieces: the window coordinates of every vertex
// once per view, then, for each piece, the numbers of the covering triangles among
// [first, last) (clamped to the mesh), left in the first scratch.keptCount entries.
void projectCoverageVertices(const MeshSpans& mesh, const ViewTransform& view, int threads,
                             CoverageScratch& scratch);
void findCoveringTrianglesIn(const MeshSpans& mesh, const ViewTransform& view, int threads,
                             size_t first, size_t last, CoverageScratch& scratch);

}  // namespace facetor
