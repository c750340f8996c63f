#include "render/proxy.h"

#include <meshoptimizer.h>

#include <algorithm>
#include <memory>

#include "render/coverage.h"
#include "scene/normals.h"

namespace facetor {

size_t proxyTriangleBudget(size_t triangles, size_t sent, double frameSeconds) {
    if (triangles < kMinProxySourceTriangles || frameSeconds <= 1.5 * kProxyFrameSeconds) {
        return 0;
    }
    const double share = kProxyFrameSeconds / frameSeconds;
    const auto budget = static_cast<size_t>(static_cast<double>(sent) * share);
    return std::clamp(budget, kMinProxyTriangles, triangles);
}

size_t countProxyTriangles(std::span<const ProxySource> meshes) {
    size_t count = 0;
    for (const ProxySource& mesh : meshes) {
        for (int16_t size : mesh.polygonSizes) {
            if (size >= 3) {
                count += mesh.triangles ? 1 : static_cast<size_t>(size - 2);
            }
        }
    }
    return count;
}

namespace {

bool stopped(const std::atomic<bool>* cancelled) {
    return cancelled != nullptr && cancelled->load(std::memory_order_relaxed);
}

// One mesh of triangles only, whose index array is already the proxy's source.
bool isSingleTriangleMesh(std::span<const ProxySource> meshes) {
    if (meshes.size() != 1) {
        return false;
    }
    const ProxySource& mesh = meshes[0];
    if (!isPlainTriangleMesh({mesh.vertices, mesh.indices, mesh.polygonSizes, {}})) {
        return false;
    }
    const size_t vertexCount = mesh.vertices.size() / 3;
    for (int32_t index : mesh.indices) {
        if (static_cast<uint32_t>(index) >= vertexCount) {
            return false;
        }
    }
    return true;
}

// Fans the meshes' polygons into triangles over the indices of the array every mesh's
// firstVertex counts in.
void fanTriangles(std::span<const ProxySource> meshes, std::vector<uint32_t>& out) {
    out.reserve(countProxyTriangles(meshes) * 3);
    for (const ProxySource& mesh : meshes) {
        const uint32_t base = mesh.firstVertex;
        const size_t meshVertices = mesh.vertices.size() / 3;
        size_t offset = 0;
        for (int16_t size : mesh.polygonSizes) {
            const size_t n = size > 0 ? static_cast<size_t>(size) : 0;
            if (n > mesh.indices.size() - offset) {
                break;
            }
            const int32_t* p = mesh.indices.data() + offset;
            offset += n;
            const size_t used = mesh.triangles ? std::min<size_t>(n, 3) : n;
            if (used < 3) {
                continue;
            }
            bool inRange = true;
            for (size_t k = 0; k < used; ++k) {
                inRange &= static_cast<uint32_t>(p[k]) < meshVertices;
            }
            if (!inRange) {
                continue;
            }
            for (size_t k = 1; k + 1 < used; ++k) {
                out.insert(out.end(),
                           {base + static_cast<uint32_t>(p[0]), base + static_cast<uint32_t>(p[k]),
                            base + static_cast<uint32_t>(p[k + 1])});
            }
        }
    }
}

}  // namespace

ProxyMesh buildProxy(std::span<const float> vertices, std::span<const ProxySource> meshes,
                     size_t targetTriangles, const std::atomic<bool>* cancelled) {
    // A model of one triangle mesh at the start of the vertex array is simplified from
    // its own index array (its indices are never negative, so they read as unsigned);
    // any other has its triangles fanned into one index array first. No vertex is copied.
    std::vector<uint32_t> fanned;
    std::span<const uint32_t> triangles;
    if (isSingleTriangleMesh(meshes) && meshes[0].firstVertex == 0) {
        triangles = {reinterpret_cast<const uint32_t*>(meshes[0].indices.data()),
                     meshes[0].indices.size()};
    } else {
        fanTriangles(meshes, fanned);
        triangles = fanned;
    }
    if (stopped(cancelled)) {
        return {};
    }
    const std::span<const float> points = vertices.first(vertices.size() / 3 * 3);
    ProxyMesh proxy;
    if (triangles.size() / 3 > targetTriangles) {
        // Room for every index, as the simplifier asks, but left unset: it writes only
        // the few it keeps, so the pages past them are never touched and take no memory
        // (the viewer builds this while it draws the model's next frame).
        const std::unique_ptr<uint32_t[]> simplified(new uint32_t[triangles.size()]);
        const size_t count = meshopt_simplifySloppy(
            simplified.get(), triangles.data(), triangles.size(), points.data(), points.size() / 3,
            3 * sizeof(float), targetTriangles * 3, 1.0f, nullptr);
        proxy.triangles.assign(simplified.get(), simplified.get() + count);
    } else {
        proxy.triangles.assign(triangles.begin(), triangles.end());
    }
    fanned = {};
    if (stopped(cancelled)) {
        return {};
    }
    const std::vector<int16_t> sizes(proxy.triangles.size() / 3, 3);
    // The indices are below the vertex count, so they read the same as signed.
    const MeshSpans spans{.vertices = points,
                          .polygons = {reinterpret_cast<const int32_t*>(proxy.triangles.data()),
                                       proxy.triangles.size()},
                          .polygonSizes = sizes,
                          .vertexColors = {}};
    proxy.normals = computePolygonNormals(spans, false);
    return proxy;
}

}  // namespace facetor
