// Polygon normals for lit drawing, computed once per loaded scene: Newell's method, so
// concave and non-planar polygons get the normal of the plane that fits them best.
#pragma once

#include <vector>

#include "scene/mesh.h"

namespace facetor {

// One unit normal (x, y, z) per polygon of the mesh, in polygon order. Triangle formats
// (drawsTriangles) use the polygon's first three indices, as they are drawn. A polygon
// that is drawn from no area (fewer indices than it needs, an index naming no vertex,
// all its points on one line) gets (0, 0, 1); lit two-sided it still shows.
std::vector<float> computePolygonNormals(const Mesh& mesh, bool triangles);

// The same normals appended to out (one array for every mesh of a scene).
void appendPolygonNormals(const Mesh& mesh, bool triangles, std::vector<float>& out);

}  // namespace facetor
