// Smooth normals for the shaded mode: each polygon corner gets the average of the normals
// of the polygons that meet at its position within a crease angle of its own polygon, so
// curved surfaces shade without facets while sharper edges stay sharp. Normals a file
// carries are taken as they are. Worked out on the load's worker, never while drawing.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>

#include "render/proxy.h"
#include "scene/mesh.h"

namespace facetor {

// Polygons that meet at a position with more corners than this are grouped by their
// normals into at most kMaxCornerGroups groups instead of being compared pair by pair,
// so a position shared by a huge fan costs in proportion to its corners.
inline constexpr size_t kMaxPairwiseCorners = 64;
inline constexpr size_t kMaxCornerGroups = 32;

// Writes three normal components (steps of kNormalUnit) per index of mesh.polygons to
// out. Corners at positions equal bit for bit count as one vertex. A corner's normal is
// the sum of the unit normals of the polygons at its position whose normal lies within
// creaseAngle degrees of its own polygon's, each weighted by the polygon's angle at that
// corner (so the many thin triangles of a fan do not outweigh one broad one). Triangle
// formats use each polygon's first three indices, as they are drawn; indices that are
// not drawn get (0, 0, 1). Big meshes use up to `threads`
// threads; the result does not depend on their number. Returns false, with out partly
// written, when cancelled is set while it runs.
bool computeMeshCornerNormals(const MeshSpans& mesh, bool triangles, float creaseAngle, int threads,
                              int16_t* out, const std::atomic<bool>* cancelled = nullptr);

// The corner normals of every mesh of the scene (the positions it is drawn from, its
// welded drawing's where it has one): a mesh's own normals where its file gives them a
// usable one (finite, not of length 0), the crease-angle average everywhere else.
// Empty values when cancelled.
CornerNormals computeCornerNormals(const Scene& scene, float creaseAngle, int threads,
                                   const std::atomic<bool>* cancelled = nullptr);

// What the viewer's loads and facetor-snap do once a model is read and its drawing
// prepared: the scene's corner normals for creaseAngle, on all worker threads.
void prepareCornerNormals(Scene& scene, float creaseAngle);

// Gives the proxy's triangles (over vertices, the array they index) their corner normals
// for creaseAngle, on all worker threads; none when they cannot be held.
void addProxyCornerNormals(ProxyMesh& proxy, std::span<const float> vertices, float creaseAngle);

// True when the scene holds corner normals for every index of its polygons.
bool hasCornerNormals(const Scene& scene);

}  // namespace facetor
