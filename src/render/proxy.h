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
    // Where the mesh's vertices start in the vertex array the proxy indexes (the one the
    // scene is drawn from: its welded drawing's, when it has one, else its own).
    uint32_t firstVertex = 0;
    // Points: every vertex is a point; Lines: every polygon of size 2 a segment. Neither
    // gives triangles.
    MeshKind kind = MeshKind::Polygons;
};

// Triangles over the vertices the scene is drawn from, every mesh of the model in one:
// the proxy holds no vertices of its own, so it is drawn from that vertex array (and
// the scene's colour array, when that lies beside it) with these indices.
struct ProxyMesh {
    std::vector<uint32_t> triangles;  // three indices into the drawn vertices each
    // For shaded frames: every triangle's unit normal as the shaded mode keeps polygon
    // normals.
    std::vector<int16_t> normals;
    // For smooth shaded frames: a normal per index of triangles (render/smooth_normals.h),
    // or empty.
    std::vector<int16_t> cornerNormals;
    // An evenly spread share of the model's points (one index each) and of its segments
    // (two indices each), into the same vertices.
    std::vector<uint32_t> points;
    std::vector<uint32_t> segments;

    bool empty() const { return triangles.empty() && points.empty() && segments.empty(); }
};

// A frame of the proxy aims at this; motion is smooth below about 33 ms.
inline constexpr double kProxyFrameSeconds = 0.020;
// Models with fewer triangles never get a proxy: they draw fast enough themselves.
inline constexpr size_t kMinProxySourceTriangles = 200000;
inline constexpr size_t kMinProxyTriangles = 5000;

// How many triangles the proxy of a model of `triangles` triangles should keep when a
// full frame that sent `sent` of them took frameSeconds: 0 when the model draws fast
// enough as it is.
size_t proxyTriangleBudget(size_t triangles, size_t sent, double frameSeconds);

// The triangles the proxy would start from: polygons fanned into triangles.
size_t countProxyTriangles(std::span<const ProxySource> meshes);

// The points and segments of the point and line meshes; a proxy's budget counts each as
// a triangle.
size_t countProxyPoints(std::span<const ProxySource> meshes);

// Fans the meshes' polygons into triangles over `vertices` (the array every source's
// firstVertex counts in) and simplifies the whole to about targetTriangles (never more
// than it holds), and gives each triangle its normal. A model with points or segments
// shares targetTriangles among triangles, points and segments by their counts, and keeps
// that many points and segments spread evenly over the model's. Polygons whose indices name no
// vertex of their mesh are left out. `cancelled`, when given, is read now and then; once
// set the work stops and gives an empty proxy.
ProxyMesh buildProxy(std::span<const float> vertices, std::span<const ProxySource> meshes,
                     size_t targetTriangles, const std::atomic<bool>* cancelled = nullptr);

}  // namespace facetor
