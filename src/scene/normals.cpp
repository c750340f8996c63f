// Newell's method sums, over each edge (p, q) of a polygon, the cross-product terms
// (py - qy)(pz + qz), (pz - qz)(px + qx), (px - qx)(py + qy); for a triangle that is its
// face normal (computed directly, as the cross product of two edges), for larger
// polygons the area-weighted normal of the best-fitting plane.
#include "scene/normals.h"

#include <cmath>
#include <cstdint>

namespace facetor {

namespace {

// Stores the unit vector of (x, y, z), or (0, 0, 1) for one without a length.
inline void storeUnit(double x, double y, double z, float* out) {
    const double squared = x * x + y * y + z * z;
    if (squared > 0.0 && squared < HUGE_VAL) {
        const double scale = 1.0 / std::sqrt(squared);
        out[0] = static_cast<float>(x * scale);
        out[1] = static_cast<float>(y * scale);
        out[2] = static_cast<float>(z * scale);
    }
}

}  // namespace

void appendPolygonNormals(const Mesh& mesh, bool triangles, std::vector<float>& out) {
    const size_t polygonCount = mesh.polygonSizes.size();
    const size_t first = out.size();
    out.resize(first + 3 * polygonCount);
    float* normals = out.data() + first;
    const size_t vertexCount = mesh.vertices.size() / 3;
    const size_t indexCount = mesh.polygons.size();
    const float* v = mesh.vertices.data();
    const int32_t* indices = mesh.polygons.data();
    const int16_t* sizes = mesh.polygonSizes.data();
    size_t offset = 0;
    for (size_t i = 0; i < polygonCount; ++i) {
        float* n = normals + 3 * i;
        n[0] = 0.0f;
        n[1] = 0.0f;
        n[2] = 1.0f;
        const int16_t size = sizes[i];
        if (size <= 0) {
            continue;
        }
        const size_t count = static_cast<size_t>(size);
        if (count > indexCount - offset) {
            offset = indexCount;
            continue;
        }
        const int32_t* polygon = indices + offset;
        offset += count;
        const size_t used = triangles ? 3 : count;
        if (count < used || used < 3) {
            continue;
        }
        if (used == 3) {
            const uint32_t a = static_cast<uint32_t>(polygon[0]);
            const uint32_t b = static_cast<uint32_t>(polygon[1]);
            const uint32_t c = static_cast<uint32_t>(polygon[2]);
            if (a >= vertexCount || b >= vertexCount || c >= vertexCount) {
                continue;
            }
            const float* p = v + 3 * static_cast<size_t>(a);
            const float* q = v + 3 * static_cast<size_t>(b);
            const float* r = v + 3 * static_cast<size_t>(c);
            // The edges of a small triangle far from the origin are still exact in float
            // (the difference of two close floats is); the products go to double.
            const double ux = q[0] - p[0];
            const double uy = q[1] - p[1];
            const double uz = q[2] - p[2];
            const double wx = r[0] - p[0];
            const double wy = r[1] - p[1];
            const double wz = r[2] - p[2];
            storeUnit(uy * wz - uz * wy, uz * wx - ux * wz, ux * wy - uy * wx, n);
            continue;
        }
        double nx = 0.0;
        double ny = 0.0;
        double nz = 0.0;
        bool inRange = true;
        for (size_t k = 0; k < used; ++k) {
            const uint32_t a = static_cast<uint32_t>(polygon[k]);
            const uint32_t b = static_cast<uint32_t>(polygon[k + 1 == used ? 0 : k + 1]);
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
        if (inRange) {
            storeUnit(nx, ny, nz, n);
        }
    }
}

std::vector<float> computePolygonNormals(const Mesh& mesh, bool triangles) {
    std::vector<float> normals;
    appendPolygonNormals(mesh, triangles, normals);
    return normals;
}

}  // namespace facetor
