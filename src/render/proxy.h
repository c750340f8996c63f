// The interaction proxy: a simplified copy of a model's geometry, drawn instead of the
// model while the view moves so that a frame stays short on any GPU. It is built on a
// worker after a load, sized from the measured time of a full frame; the still frame is
// always the model itself.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "scene/mesh.h"

namespace facetor {

// One mesh's geometry as the proxy reads it.
struct ProxySource {
    std::span<const float> vertices;  // x, y, z each
    std::span<const int32_t> indices;
    std::span<const int16_t> polygonSizes;
    bool triangles = false;  // the format draws each polygon's first three indices only
    // Red, green, blue bytes per vertex when the mesh is drawn in its own colours, else
    // empty.
    std::span<const uint8_t> colors;
};

// Triangles over their own vertices, every mesh of the model in one.
struct ProxyMesh {
    std::vector<float> vertices;      // x, y, z each
    std::vector<uint32_t> triangles;  // three indices each
    // For shaded frames: a size of 3 for every triangle, and every triangle's unit normal
    // as the shaded mode keeps polygon normals.
    std::vector<int16_t> sizes;
    std::vector<int16_t> normals;
    // Red, green, blue bytes per vertex when every source mesh had its colours (frames in
    // the model's own colours then draw the proxy too), else empty.
    std::vector<uint8_t> colors;
};

// A frame of the proxy aims at this; motion is smooth below about 33 ms.
inline constexpr double kProxyFrameSeconds = 0.020;
// Models with fewer triangles never get a proxy: they draw fast enough themselves.
inline constexpr size_t kMinProxySourceTriangles = 200000;
inline constexpr size_t kMinProxyTriangles = 5000;

// The proxy as a mesh of triangles, for the renderer's mesh drawing.
MeshSpans proxySpans(const ProxyMesh& proxy);

// How many triangles the proxy of a model of `triangles` triangles should keep when a
// full frame that sent `sent` of them took frameSeconds: 0 when the model draws fast
// enough as it is.
size_t proxyTriangleBudget(size_t triangles, size_t sent, double frameSeconds);

// The triangles the proxy would start from: polygons fanned into triangles.
size_t countProxyTriangles(std::span<const ProxySource> meshes);

// Merges the meshes, fans their polygons into triangles and simplifies the whole to
// about targetTriangles (never more than it holds), keeping only the vertices the
// triangles use, and gives each triangle its normal. Polygons whose indices name no vertex are left
// out. `cancelled`, when given, is read now and then; once set the work stops and gives an empty
// proxy.
ProxyMesh buildProxy(std::span<const ProxySource> meshes, size_t targetTriangles,
                     const std::atomic<bool>* cancelled = nullptr);

}  // namespace facetor
