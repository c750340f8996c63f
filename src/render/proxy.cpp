#include "render/proxy.h"

#include <meshoptimizer.h>

#include <algorithm>
#include <memory>

#include "render/coverage.h"
#include "scene/normals.h"

namespace facetor {

MeshSpans proxySpans(const ProxyMesh& proxy) {
    // The indices are below the vertex count, so they read the same as signed.
    return {.vertices = proxy.vertices,
            .polygons = {reinterpret_cast<const int32_t*>(proxy.triangles.data()),
                         proxy.triangles.size()},
            .polygonSizes = proxy.sizes,
            .vertexColors = proxy.colors};
}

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

// True when every mesh has a colour for each of its vertices.
bool allColored(std::span<const ProxySource> meshes) {
    return !meshes.empty() &&
           std::all_of(meshes.begin(), meshes.end(), [](const ProxySource& mesh) {
               return mesh.colors.size() / 3 >= mesh.vertices.size() / 3;
           });
}

// Merges the meshes into one copy, fanning their polygons into triangles (with their
// vertices' colours when colored).
void mergeMeshes(std::span<const ProxySource> meshes, bool colored, ProxyMesh& merged) {
    size_t vertexCount = 0;
    for (const ProxySource& mesh : meshes) {
        vertexCount += mesh.vertices.size() / 3;
    }
    merged.vertices.reserve(vertexCount * 3);
    merged.triangles.reserve(countProxyTriangles(meshes) * 3);
    for (const ProxySource& mesh : meshes) {
        const auto base = static_cast<uint32_t>(merged.vertices.size() / 3);
        const size_t meshVertices = mesh.vertices.size() / 3;
        merged.vertices.insert(merged.vertices.end(), mesh.vertices.begin(),
                               mesh.vertices.begin() + static_cast<ptrdiff_t>(meshVertices * 3));
        if (colored) {
            merged.colors.insert(merged.colors.end(), mesh.colors.begin(),
                                 mesh.colors.begin() + static_cast<ptrdiff_t>(meshVertices * 3));
        }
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
                merged.triangles.insert(
                    merged.triangles.end(),
                    {base + static_cast<uint32_t>(p[0]), base + static_cast<uint32_t>(p[k]),
                     base + static_cast<uint32_t>(p[k + 1])});
            }
        }
    }
}

}  // namespace

ProxyMesh buildProxy(std::span<const ProxySource> meshes, size_t targetTriangles,
                     const std::atomic<bool>* cancelled) {
    // A model of one triangle mesh is read where it lies (its indices are never negative,
    // so they read as unsigned); any other is merged into a copy first.
    ProxyMesh merged;
    std::span<const float> vertices;
    std::span<const uint32_t> triangles;
    std::span<const uint8_t> colors;
    const bool colored = allColored(meshes);
    if (isSingleTriangleMesh(meshes)) {
        vertices = meshes[0].vertices.first(meshes[0].vertices.size() / 3 * 3);
        triangles = {reinterpret_cast<const uint32_t*>(meshes[0].indices.data()),
                     meshes[0].indices.size()};
        if (colored) {
            colors = meshes[0].colors.first(vertices.size());
        }
    } else {
        mergeMeshes(meshes, colored, merged);
        vertices = merged.vertices;
        triangles = merged.triangles;
        colors = merged.colors;
    }
    if (stopped(cancelled)) {
        return {};
    }
    std::vector<uint32_t> kept;
    if (triangles.size() / 3 > targetTriangles) {
        // Room for every index, as the simplifier asks, but left unset: it writes only
        // the few it keeps, so the pages past them are never touched and take no memory
        // (the viewer builds this while it draws the model's next frame).
        const std::unique_ptr<uint32_t[]> simplified(new uint32_t[triangles.size()]);
        const size_t count = meshopt_simplifySloppy(
            simplified.get(), triangles.data(), triangles.size(), vertices.data(),
            vertices.size() / 3, 3 * sizeof(float), targetTriangles * 3, 1.0f, nullptr);
        kept.assign(simplified.get(), simplified.get() + count);
    } else {
        kept.assign(triangles.begin(), triangles.end());
    }
    if (stopped(cancelled)) {
        return {};
    }
    // Only the vertices the triangles use, in the order they are first used.
    std::vector<uint32_t> remap(vertices.size() / 3);
    const size_t used =
        meshopt_optimizeVertexFetchRemap(remap.data(), kept.data(), kept.size(), remap.size());
    ProxyMesh proxy;
    proxy.triangles.resize(kept.size());
    meshopt_remapIndexBuffer(proxy.triangles.data(), kept.data(), kept.size(), remap.data());
    proxy.vertices.resize(used * 3);
    meshopt_remapVertexBuffer(proxy.vertices.data(), vertices.data(), remap.size(),
                              3 * sizeof(float), remap.data());
    if (colored) {
        proxy.colors.resize(used * 3);
        meshopt_remapVertexBuffer(proxy.colors.data(), colors.data(), remap.size(), 3,
                                  remap.data());
    }
    proxy.sizes.assign(proxy.triangles.size() / 3, 3);
    proxy.normals = computePolygonNormals(proxySpans(proxy), false);
    return proxy;
}

}  // namespace facetor
