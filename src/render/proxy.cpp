#include "render/proxy.h"

#include <meshoptimizer.h>

#include <algorithm>
#include <cmath>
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
        if (mesh.kind != MeshKind::Polygons) {
            continue;
        }
        for (int16_t size : mesh.polygonSizes) {
            if (size >= 3) {
                count += mesh.triangles ? 1 : static_cast<size_t>(size - 2);
            }
        }
    }
    return count;
}

size_t countProxyPoints(std::span<const ProxySource> meshes) {
    size_t count = 0;
    for (const ProxySource& mesh : meshes) {
        if (mesh.kind == MeshKind::Points) {
            count += mesh.vertices.size() / 3;
        } else if (mesh.kind == MeshKind::Lines) {
            count += static_cast<size_t>(
                std::count(mesh.polygonSizes.begin(), mesh.polygonSizes.end(), int16_t{2}));
        }
    }
    return count;
}

namespace {

// Every point (one index) or segment (two) of the meshes of `kind`, in their order, with
// the room its indices take in out, and the one kept share of them: `keep` of `total`,
// the k-th kept the one at k * total / keep.
void spreadPrimitives(std::span<const ProxySource> meshes, MeshKind kind, size_t total, size_t keep,
                      std::vector<uint32_t>& out) {
    keep = std::min(keep, total);
    if (keep == 0) {
        return;
    }
    const size_t perItem = kind == MeshKind::Points ? 1 : 2;
    out.reserve(keep * perItem);
    size_t k = 0;
    size_t next = 0;  // the number of the next one to keep
    size_t seen = 0;  // the items of the meshes before this one
    for (const ProxySource& mesh : meshes) {
        if (mesh.kind != kind) {
            continue;
        }
        const size_t meshVertices = mesh.vertices.size() / 3;
        if (kind == MeshKind::Points) {
            while (k < keep && next < seen + meshVertices) {
                out.push_back(mesh.firstVertex + static_cast<uint32_t>(next - seen));
                ++k;
                next = k * total / keep;
            }
            seen += meshVertices;
            continue;
        }
        size_t offset = 0;
        for (int16_t size : mesh.polygonSizes) {
            const size_t n = size > 0 ? static_cast<size_t>(size) : 0;
            if (n > mesh.indices.size() - offset) {
                break;
            }
            const int32_t* p = mesh.indices.data() + offset;
            offset += n;
            if (n != 2) {
                continue;
            }
            if (k < keep && seen == next) {
                if (static_cast<uint32_t>(p[0]) < meshVertices &&
                    static_cast<uint32_t>(p[1]) < meshVertices) {
                    out.insert(out.end(), {mesh.firstVertex + static_cast<uint32_t>(p[0]),
                                           mesh.firstVertex + static_cast<uint32_t>(p[1])});
                }
                ++k;
                next = k * total / keep;
            }
            ++seen;
        }
    }
}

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

// A vertex with a coordinate that is infinite or not a number takes no part in the
// proxy: its triangles are left out, and the simplifier, which measures the box of every
// vertex, finds it at the first finite vertex instead.
void leaveOutNonFinite(std::span<const float> points, std::span<const uint32_t> triangles,
                       std::vector<float>& finitePoints, std::vector<uint32_t>& finiteTriangles) {
    auto finite = [&](uint32_t vertex) {
        const float* v = points.data() + 3 * size_t{vertex};
        return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
    };
    for (size_t t = 0; t + 2 < triangles.size(); t += 3) {
        if (finite(triangles[t]) && finite(triangles[t + 1]) && finite(triangles[t + 2])) {
            finiteTriangles.insert(finiteTriangles.end(), triangles.begin() + t,
                                   triangles.begin() + t + 3);
        }
    }
    finitePoints.assign(points.begin(), points.end());
    float stand[3] = {0.0f, 0.0f, 0.0f};
    for (uint32_t v = 0; 3 * size_t{v} < points.size(); ++v) {
        if (finite(v)) {
            std::copy_n(points.data() + 3 * size_t{v}, 3, stand);
            break;
        }
    }
    for (uint32_t v = 0; 3 * size_t{v} < points.size(); ++v) {
        if (!finite(v)) {
            std::copy_n(stand, 3, finitePoints.data() + 3 * size_t{v});
        }
    }
}

}  // namespace

ProxyMesh buildProxy(std::span<const float> vertices, std::span<const ProxySource> meshes,
                     size_t targetTriangles, const std::atomic<bool>* cancelled) {
    // Points and segments take their share of the budget by their count.
    const size_t pointCount = countProxyPoints(meshes);
    ProxyMesh spread;
    if (pointCount > 0) {
        const size_t triangleCount = countProxyTriangles(meshes);
        const double share =
            static_cast<double>(targetTriangles) / static_cast<double>(triangleCount + pointCount);
        const size_t keepPoints =
            std::min(pointCount, static_cast<size_t>(share * static_cast<double>(pointCount)));
        targetTriangles = targetTriangles - std::min(targetTriangles, keepPoints);
        size_t pointTotal = 0;
        for (const ProxySource& mesh : meshes) {
            pointTotal += mesh.kind == MeshKind::Points ? mesh.vertices.size() / 3 : 0;
        }
        const size_t segmentTotal = pointCount - pointTotal;
        const size_t keepOfPoints =
            static_cast<size_t>(static_cast<double>(keepPoints) * static_cast<double>(pointTotal) /
                                static_cast<double>(pointCount));
        spreadPrimitives(meshes, MeshKind::Points, pointTotal, keepOfPoints, spread.points);
        spreadPrimitives(meshes, MeshKind::Lines, segmentTotal, keepPoints - keepOfPoints,
                         spread.segments);
        if (stopped(cancelled)) {
            return {};
        }
    }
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
    std::span<const float> points = vertices.first(vertices.size() / 3 * 3);
    std::vector<float> finitePoints;
    std::vector<uint32_t> finiteTriangles;
    if (!std::all_of(points.begin(), points.end(), [](float c) { return std::isfinite(c); })) {
        leaveOutNonFinite(points, triangles, finitePoints, finiteTriangles);
        points = finitePoints;
        triangles = finiteTriangles;
    }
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
    proxy.points = std::move(spread.points);
    proxy.segments = std::move(spread.segments);
    return proxy;
}

}  // namespace facetor
