// Newell's method sums, over each edge (p, q) of a polygon, the cross-product terms
// (py - qy)(pz + qz), (pz - qz)(px + qx), (px - qx)(py + qy); for a triangle that is its
// face normal, for larger polygons the area-weighted normal of the best-fitting plane.
#include "scene/normals.h"

#include <cmath>
#include <cstdint>

namespace facetor {

std::vector<float> computePolygonNormals(const Mesh& mesh, bool triangles) {
    const size_t polygonCount = mesh.polygonSizes.size();
    std::vector<float> normals(3 * polygonCount);
    const size_t vertexCount = mesh.vertices.size() / 3;
    const size_t indexCount = mesh.polygons.size();
    const float* v = mesh.vertices.data();
    const int32_t* indices = mesh.polygons.data();
    size_t offset = 0;
    for (size_t i = 0; i < polygonCount; ++i) {
        float* out = normals.data() + 3 * i;
        out[0] = 0.0f;
        out[1] = 0.0f;
        out[2] = 1.0f;
        const int16_t size = mesh.polygonSizes[i];
        if (size <= 0) {
            continue;
        }
        const size_t n = static_cast<size_t>(size);
        if (n > indexCount - offset) {
            offset = indexCount;
            continue;
        }
        const size_t start = offset;
        offset += n;
        const size_t used = triangles ? 3 : n;
        if (n < used || used < 3) {
            continue;
        }
        // Sums in double: a polygon far from the origin loses little to cancellation.
        double nx = 0.0;
        double ny = 0.0;
        double nz = 0.0;
        bool inRange = true;
        for (size_t k = 0; k < used; ++k) {
            const uint32_t a = static_cast<uint32_t>(indices[start + k]);
            const uint32_t b = static_cast<uint32_t>(indices[start + (k + 1 == used ? 0 : k + 1)]);
            if (a >= vertexCount || b >= vertexCount) {
                inRange = false;
                break;
            }
            const float* p = v + 3 * static_cast<size_t>(a);
            const float* q = v + 3 * static_cast<size_t>(b);
            nx += (static_cast<double>(p[1]) - q[1]) * (static_cast<double>(p[2]) + q[2]);
            ny += (static_cast<double>(p[2]) - q[2]) * (static_cast<double>(p[0]) + q[0]);
            nz += (static_cast<double>(p[0]) - q[0]) * (static_cast<double>(p[1]) + q[1]);
        }
        const double length = std::sqrt(nx * nx + ny * ny + nz * nz);
        if (!inRange || !(length > 0.0) || !std::isfinite(length)) {
            continue;
        }
        out[0] = static_cast<float>(nx / length);
        out[1] = static_cast<float>(ny / length);
        out[2] = static_cast<float>(nz / length);
    }
    return normals;
}

}  // namespace facetor
