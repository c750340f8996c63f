// Polygon normals for lit drawing, computed once per loaded scene: Newell's method, so
// concave and non-planar polygons get the normal of the plane that fits them best.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "scene/mesh.h"

namespace facetor {

// Normals are stored as 16-bit components, kNormalUnit standing for 1 (GL's signed
// short normals): half the memory of floats, and as fine a step as lighting can show.
inline constexpr int16_t kNormalUnit = 32767;

// Writes one unit normal (x, y, z) per polygon of the mesh, in polygon order, to out
// (room for 3 x polygonSizes.size() components). Triangle formats (drawsTriangles) use the
// polygon's first three indices, as they are drawn. A polygon that is drawn from no
// area (fewer indices than it needs, an index naming no vertex, all its points on one
// line) gets (0, 0, 1); lit two-sided it still shows. Big meshes are worked on several
// threads, each writing its own slice of out.
void computePolygonNormals(const MeshSpans& mesh, bool triangles, int16_t* out);

// The same normals in a vector.
std::vector<int16_t> computePolygonNormals(const MeshSpans& mesh, bool triangles);

// The normals of every mesh of a scene, back to back in one array that is written once
// (never cleared first): mesh i's start at offsets[i].
struct SceneNormals {
    std::unique_ptr<int16_t[]> values;
    std::vector<size_t> offsets;
};
SceneNormals computeSceneNormals(const Scene& scene);

}  // namespace facetor
