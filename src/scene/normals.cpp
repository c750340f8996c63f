// Newell's method sums, over each edge (p, q) of a polygon, the cross-product terms
// (py - qy)(pz + qz), (pz - qz)(px + qx), (px - qx)(py + qy); for a triangle that is its
// face normal (computed directly, as the cross product of two edges), for larger
// polygons the area-weighted normal of the best-fitting plane. A mesh of millions of
// polygons is split into slices worked on at once: the normals must cost little next
// to the load that made the mesh, and the load itself runs on several threads.
#include "scene/normals.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "io/text_chunks.h"

namespace facetor {

namespace {

constexpr size_t kPolygonsPerThread = size_t{1} << 16;

// One component in -1..1 as the nearest step of kNormalUnit.
inline int16_t packComponent(float c) {
    return static_cast<int16_t>(c * static_cast<float>(kNormalUnit) + (c >= 0.0f ? 0.5f : -0.5f));
}

inline void storeScaled(float x, float y, float z, float scale, int16_t* out) {
    out[0] = packComponent(x * scale);
    out[1] = packComponent(y * scale);
    out[2] = packComponent(z * scale);
}

// Stores the unit vector of (x, y, z), or (0, 0, 1) for one without a length.
inline void storeUnit(double x, double y, double z, int16_t* out) {
    const double squared = x * x + y * y + z * z;
    if (squared > 0.0 && squared < HUGE_VAL) {
        const double scale = 1.0 / std::sqrt(squared);
        storeScaled(static_cast<float>(x * scale), static_cast<float>(y * scale),
                    static_cast<float>(z * scale), 1.0f, out);
    } else {
        out[0] = 0;
        out[1] = 0;
        out[2] = kNormalUnit;
    }
}

// Polygons [first, last) whose indices start at offset in the index array. The offset
// counts every earlier polygon's size, so a polygon that reaches past the indices (and
// every one after it) is drawn from no area, as a walk over the whole mesh finds.
void normalsOfSlice(const MeshSpans& mesh, bool triangles, size_t first, size_t last,
                    uint64_t offset, int16_t* out) {
    const size_t vertexCount = mesh.vertices.size() / 3;
    const uint64_t indexCount = mesh.polygons.size();
    const float* v = mesh.vertices.data();
    const int32_t* indices = mesh.polygons.data();
    const int16_t* sizes = mesh.polygonSizes.data();
    for (size_t i = first; i < last; ++i) {
        int16_t* n = out + 3 * i;
        const int16_t size = sizes[i];
        const size_t count = size > 0 ? static_cast<size_t>(size) : 0;
        const uint64_t start = offset;
        offset += count;
        const size_t used = triangles ? 3 : count;
        if (count == 0 || offset > indexCount || count < used || used < 3) {
            storeUnit(0.0, 0.0, 0.0, n);
            continue;
        }
        const int32_t* polygon = indices + start;
        if (used == 3) {
            const uint32_t a = static_cast<uint32_t>(polygon[0]);
            const uint32_t b = static_cast<uint32_t>(polygon[1]);
            const uint32_t c = static_cast<uint32_t>(polygon[2]);
            if (a >= vertexCount || b >= vertexCount || c >= vertexCount) {
                storeUnit(0.0, 0.0, 0.0, n);
                continue;
            }
            const float* p = v + 3 * static_cast<size_t>(a);
            const float* q = v + 3 * static_cast<size_t>(b);
            const float* r = v + 3 * static_cast<size_t>(c);
            // The edges of a small triangle far from the origin are still exact in float
            // (the difference of two close floats is), and float keeps the cross product
            // as exact as lighting needs.
            const float ux = q[0] - p[0];
            const float uy = q[1] - p[1];
            const float uz = q[2] - p[2];
            const float wx = r[0] - p[0];
            const float wy = r[1] - p[1];
            const float wz = r[2] - p[2];
            const float cx = uy * wz - uz * wy;
            const float cy = uz * wx - ux * wz;
            const float cz = ux * wy - uy * wx;
            const float squared = cx * cx + cy * cy + cz * cz;
            if (squared > std::numeric_limits<float>::min() && squared < HUGE_VALF) {
                storeScaled(cx, cy, cz, 1.0f / std::sqrt(squared), n);
            } else {
                // Too small or too large for float: worked again in double.
                storeUnit(static_cast<double>(uy) * wz - static_cast<double>(uz) * wy,
                          static_cast<double>(uz) * wx - static_cast<double>(ux) * wz,
                          static_cast<double>(ux) * wy - static_cast<double>(uy) * wx, n);
            }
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
        } else {
            storeUnit(0.0, 0.0, 0.0, n);
        }
    }
}

uint64_t indicesOf(const MeshSpans& mesh, size_t first, size_t last) {
    uint64_t total = 0;
    for (size_t i = first; i < last; ++i) {
        total += static_cast<uint64_t>(std::max<int16_t>(mesh.polygonSizes[i], 0));
    }
    return total;
}

}  // namespace

void computePolygonNormals(const MeshSpans& mesh, bool triangles, int16_t* out) {
    const size_t polygonCount = mesh.polygonSizes.size();
    if (polygonCount < 2 * kPolygonsPerThread) {
        normalsOfSlice(mesh, triangles, 0, polygonCount, 0, out);
        return;
    }
    const size_t slices = polygonCount / kPolygonsPerThread;
    const int threads = workerThreadCount();
    std::vector<size_t> bounds(slices + 1);
    for (size_t t = 0; t <= slices; ++t) {
        bounds[t] = polygonCount / slices * t + std::min(t, polygonCount % slices);
    }
    // A mesh of triangles only, the usual big one, has its offsets without counting: each
    // slice takes them so and checks its own sizes. Should any slice find another size,
    // the slices are worked again from counted offsets.
    if (mesh.polygons.size() == 3 * polygonCount) {
        std::vector<char> allTriangles(slices, 0);
        parallelFor(slices, threads, [&](size_t t) {
            const auto* sizes = mesh.polygonSizes.data();
            allTriangles[t] = std::all_of(sizes + bounds[t], sizes + bounds[t + 1],
                                          [](int16_t size) { return size == 3; });
            if (allTriangles[t] != 0) {
                normalsOfSlice(mesh, triangles, bounds[t], bounds[t + 1], 3 * uint64_t{bounds[t]},
                               out);
            }
        });
        if (std::all_of(allTriangles.begin(), allTriangles.end(),
                        [](char ok) { return ok != 0; })) {
            return;
        }
    }
    // First each slice's count of indices, then every slice from its own offset.
    std::vector<uint64_t> offsets(slices + 1, 0);
    parallelFor(slices, threads,
                [&](size_t t) { offsets[t + 1] = indicesOf(mesh, bounds[t], bounds[t + 1]); });
    for (size_t t = 0; t < slices; ++t) {
        offsets[t + 1] += offsets[t];
    }
    parallelFor(slices, threads, [&](size_t t) {
        normalsOfSlice(mesh, triangles, bounds[t], bounds[t + 1], offsets[t], out);
    });
}

std::vector<int16_t> computePolygonNormals(const MeshSpans& mesh, bool triangles) {
    std::vector<int16_t> normals(3 * mesh.polygonSizes.size());
    computePolygonNormals(mesh, triangles, normals.data());
    return normals;
}

SceneNormals computeSceneNormals(const Scene& scene) {
    SceneNormals normals;
    normals.offsets.resize(scene.meshes.size());
    size_t total = 0;
    for (size_t i = 0; i < scene.meshes.size(); ++i) {
        normals.offsets[i] = total;
        total += 3 * size_t{scene.meshes[i].polygonSizes.count};
    }
    // Left unset here: each slice's worker touches its own pages first, and in huge
    // pages the system clears a few large ones instead of thousands of small ones.
    normals.values = std::make_unique_for_overwrite<int16_t[]>(std::max<size_t>(total, 1));
    adviseHugePages(normals.values.get(), total * sizeof(int16_t));
    const bool triangles = drawsTriangles(scene.format);
    for (size_t i = 0; i < scene.meshes.size(); ++i) {
        computePolygonNormals(scene.arrays(scene.meshes[i]), triangles,
                              normals.values.get() + normals.offsets[i]);
    }
    return normals;
}

}  // namespace facetor
