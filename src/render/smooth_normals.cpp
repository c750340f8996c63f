// The corners of a mesh are gathered by position (the first vertex of each position's
// bits, as the weld finds it), and each corner sums the weighted normals of the corners
// at its position whose polygons lie within the crease angle of its own. Every pass runs
// over slices of polygons or of positions on several threads; the gathering counts and
// places corners with atomic additions and then sorts each position's few corners, so
// the sums are taken in corner order and the result is the same on any thread count.
#include "render/smooth_normals.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <vector>

#include "io/text_chunks.h"
#include "render/coverage.h"
#include "render/weld.h"
#include "scene/normals.h"

namespace facetor {

namespace {

constexpr size_t kPolygonsPerSlice = size_t{1} << 15;
constexpr size_t kPositionsPerSlice = size_t{1} << 15;

struct Vec3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

inline float dot(const Vec3& a, const Vec3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

inline Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

inline Vec3 at(const float* v, uint32_t index) {
    const float* p = v + 3 * size_t{index};
    return {p[0], p[1], p[2]};
}

inline Vec3 minus(const Vec3& a, const Vec3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

// The unit vector of (x, y, z) in double, or a zero vector for one without a length.
Vec3 unitOf(double x, double y, double z) {
    const double squared = x * x + y * y + z * z;
    if (!(squared > 0.0) || !(squared < HUGE_VAL)) {
        return {};
    }
    const double scale = 1.0 / std::sqrt(squared);
    return {static_cast<float>(x * scale), static_cast<float>(y * scale),
            static_cast<float>(z * scale)};
}

inline int16_t packComponent(float c) {
    const float clamped = std::clamp(c, -1.0f, 1.0f);
    return static_cast<int16_t>(clamped * static_cast<float>(kNormalUnit) +
                                (clamped >= 0.0f ? 0.5f : -0.5f));
}

// Stores the unit vector of n, or fallback when n has no length.
inline void store(double x, double y, double z, const Vec3& fallback, int16_t* out) {
    Vec3 unit = unitOf(x, y, z);
    if (unit.x == 0.0f && unit.y == 0.0f && unit.z == 0.0f) {
        unit = fallback;
    }
    if (unit.x == 0.0f && unit.y == 0.0f && unit.z == 0.0f) {
        out[0] = 0;
        out[1] = 0;
        out[2] = kNormalUnit;
        return;
    }
    out[0] = packComponent(unit.x);
    out[1] = packComponent(unit.y);
    out[2] = packComponent(unit.z);
}

// The angle between the edges from a corner to its two neighbours in the polygon.
inline float cornerAngle(const Vec3& corner, const Vec3& previous, const Vec3& next) {
    const Vec3 a = minus(previous, corner);
    const Vec3 b = minus(next, corner);
    const Vec3 c = cross(a, b);
    const float sine = std::sqrt(dot(c, c));
    const float cosine = dot(a, b);
    if (!(sine > 0.0f) || !std::isfinite(sine) || !std::isfinite(cosine)) {
        return 0.0f;
    }
    return std::atan2(sine, cosine);
}

// What the passes share about one mesh.
struct MeshWork {
    const float* vertices = nullptr;
    const int32_t* indices = nullptr;
    size_t vertexCount = 0;
    size_t polygonCount = 0;
    bool plain = false;                  // every polygon a triangle over the next three indices
    std::vector<uint32_t> starts;        // per polygon, its first index (not for plain meshes)
    std::vector<uint16_t> used;          // per polygon, the corners drawn; 0 when none
    std::vector<uint32_t> polygonOf;     // per index, its polygon (not for plain meshes)
    std::unique_ptr<Vec3[]> faces;       // per polygon, its unit normal
    std::unique_ptr<float[]> weights;    // per index, its polygon's angle there
    std::unique_ptr<int32_t[]> firstOf;  // per vertex, the first vertex of its position

    uint32_t startOf(size_t polygon) const {
        return plain ? static_cast<uint32_t>(3 * polygon) : starts[polygon];
    }
    size_t usedOf(size_t polygon) const { return used[polygon]; }
    uint32_t polygonOfCorner(uint32_t corner) const {
        return plain ? corner / 3 : polygonOf[corner];
    }
};

// The face normal and corner weights of polygons [first, last), and every corner's
// normal as its polygon's for now. A polygon with an index outside the mesh is not drawn.
void facesOfSlice(MeshWork& w, size_t first, size_t last, int16_t* out) {
    for (size_t p = first; p < last; ++p) {
        const uint32_t start = w.startOf(p);
        size_t count = w.usedOf(p);
        bool inside = count >= 3;
        for (size_t k = 0; k < count && inside; ++k) {
            inside = static_cast<uint32_t>(w.indices[start + k]) < w.vertexCount;
        }
        if (!inside) {
            count = 0;
            w.used[p] = 0;
        }
        Vec3 face;
        if (count == 3) {
            const Vec3 a = at(w.vertices, static_cast<uint32_t>(w.indices[start]));
            const Vec3 b = at(w.vertices, static_cast<uint32_t>(w.indices[start + 1]));
            const Vec3 c = at(w.vertices, static_cast<uint32_t>(w.indices[start + 2]));
            const Vec3 n = cross(minus(b, a), minus(c, a));
            face = unitOf(n.x, n.y, n.z);
        } else if (count > 3) {
            // Newell's method: the normal of the plane that fits the polygon best.
            double nx = 0.0;
            double ny = 0.0;
            double nz = 0.0;
            for (size_t k = 0; k < count; ++k) {
                const Vec3 p0 = at(w.vertices, static_cast<uint32_t>(w.indices[start + k]));
                const Vec3 q =
                    at(w.vertices, static_cast<uint32_t>(w.indices[start + (k + 1) % count]));
                nx += (static_cast<double>(p0.y) - q.y) * (static_cast<double>(p0.z) + q.z);
                ny += (static_cast<double>(p0.z) - q.z) * (static_cast<double>(p0.x) + q.x);
                nz += (static_cast<double>(p0.x) - q.x) * (static_cast<double>(p0.y) + q.y);
            }
            face = unitOf(nx, ny, nz);
        }
        w.faces[p] = face;
        for (size_t k = 0; k < count; ++k) {
            const Vec3 corner = at(w.vertices, static_cast<uint32_t>(w.indices[start + k]));
            const Vec3 previous =
                at(w.vertices, static_cast<uint32_t>(w.indices[start + (k + count - 1) % count]));
            const Vec3 next =
                at(w.vertices, static_cast<uint32_t>(w.indices[start + (k + 1) % count]));
            w.weights[start + k] = cornerAngle(corner, previous, next);
        }
        // The drawn corners start with the face's normal, which a corner keeps when it
        // finds no group; they get their own once gathered.
        for (size_t k = 0; k < count; ++k) {
            store(face.x, face.y, face.z, {}, out + 3 * (size_t{start} + k));
        }
    }
}

// The normal of every corner at each position in [first, last).
void cornersOfSlice(const MeshWork& w, const uint32_t* offsets, const uint32_t* corners,
                    float cosine, size_t first, size_t last, int16_t* out) {
    struct Group {
        Vec3 normal;  // the normal of its first polygon, which the others are held to
        double x = 0.0;
        double y = 0.0;
        double z = 0.0;
    };
    Group groups[kMaxCornerGroups];
    for (size_t v = first; v < last; ++v) {
        const uint32_t begin = offsets[v];
        const uint32_t end = offsets[v + 1];
        const size_t count = end - begin;
        if (count == 0) {
            continue;
        }
        const uint32_t* here = corners + begin;
        if (count <= kMaxPairwiseCorners) {
            for (size_t i = 0; i < count; ++i) {
                const Vec3& own = w.faces[w.polygonOfCorner(here[i])];
                // A polygon of no area has no normal to hold others to: it takes them all.
                const bool none = own.x == 0.0f && own.y == 0.0f && own.z == 0.0f;
                double x = 0.0;
                double y = 0.0;
                double z = 0.0;
                for (size_t j = 0; j < count; ++j) {
                    const Vec3& other = w.faces[w.polygonOfCorner(here[j])];
                    if (none || dot(own, other) >= cosine) {
                        const double weight = w.weights[here[j]];
                        x += weight * other.x;
                        y += weight * other.y;
                        z += weight * other.z;
                    }
                }
                store(x, y, z, own, out + 3 * size_t{here[i]});
            }
            continue;
        }
        // A big fan: each corner joins the first group whose first normal is within the
        // angle of its own; corners past the last group keep their polygon's normal.
        size_t groupCount = 0;
        auto groupFor = [&](size_t i) -> size_t {
            const Vec3& own = w.faces[w.polygonOfCorner(here[i])];
            for (size_t g = 0; g < groupCount; ++g) {
                if (dot(own, groups[g].normal) >= cosine) {
                    return g;
                }
            }
            if (groupCount < kMaxCornerGroups) {
                groups[groupCount] = Group{own, 0.0, 0.0, 0.0};
                return groupCount++;
            }
            return kMaxCornerGroups;
        };
        for (size_t i = 0; i < count; ++i) {
            const size_t g = groupFor(i);
            if (g < kMaxCornerGroups) {
                const Vec3& own = w.faces[w.polygonOfCorner(here[i])];
                const double weight = w.weights[here[i]];
                groups[g].x += weight * own.x;
                groups[g].y += weight * own.y;
                groups[g].z += weight * own.z;
            }
        }
        for (size_t i = 0; i < count; ++i) {
            const Vec3& own = w.faces[w.polygonOfCorner(here[i])];
            size_t g = kMaxCornerGroups;
            for (size_t k = 0; k < groupCount; ++k) {
                if (dot(own, groups[k].normal) >= cosine) {
                    g = k;
                    break;
                }
            }
            if (g < kMaxCornerGroups) {
                store(groups[g].x, groups[g].y, groups[g].z, own, out + 3 * size_t{here[i]});
            }
        }
    }
}

bool stopped(const std::atomic<bool>* cancelled) {
    return cancelled != nullptr && cancelled->load(std::memory_order_relaxed);
}

size_t slicesOf(size_t count, size_t per) {
    return (count + per - 1) / per;
}

// The file's normal of a corner when it is usable: finite and of some length.
bool fileNormal(std::span<const float> normals, size_t entry, int16_t* out) {
    if (entry >= normals.size() / 3) {
        return false;
    }
    const float* n = normals.data() + 3 * entry;
    if (!std::isfinite(n[0]) || !std::isfinite(n[1]) || !std::isfinite(n[2])) {
        return false;
    }
    const Vec3 unit = unitOf(n[0], n[1], n[2]);
    if (unit.x == 0.0f && unit.y == 0.0f && unit.z == 0.0f) {
        return false;
    }
    store(unit.x, unit.y, unit.z, {}, out);
    return true;
}

}  // namespace

bool computeMeshCornerNormals(const MeshSpans& mesh, bool triangles, float creaseAngle, int threads,
                              int16_t* out, const std::atomic<bool>* cancelled) {
    MeshWork w;
    w.vertices = mesh.vertices.data();
    w.indices = mesh.polygons.data();
    w.vertexCount = mesh.vertices.size() / 3;
    w.polygonCount = mesh.polygonSizes.size();
    const size_t indexCount = mesh.polygons.size();
    // Every index starts as (0, 0, 1): those of polygons that are not drawn keep it.
    for (size_t i = 0; i < indexCount; ++i) {
        out[3 * i] = 0;
        out[3 * i + 1] = 0;
        out[3 * i + 2] = kNormalUnit;
    }
    if (w.polygonCount == 0 || w.vertexCount == 0) {
        return true;
    }
    w.plain = isPlainTriangleMesh(mesh);
    if (w.plain) {
        w.used.assign(w.polygonCount, 3);
    } else {
        w.starts.resize(w.polygonCount);
        w.used.resize(w.polygonCount);
        w.polygonOf.resize(indexCount);
        size_t offset = 0;
        for (size_t p = 0; p < w.polygonCount; ++p) {
            const int16_t size = mesh.polygonSizes[p];
            const size_t n = size > 0 ? static_cast<size_t>(size) : 0;
            w.starts[p] = static_cast<uint32_t>(offset);
            if (n > indexCount - offset) {
                // This polygon and every one after it reach past the indices.
                std::fill(w.used.begin() + static_cast<ptrdiff_t>(p), w.used.end(), 0);
                std::fill(w.starts.begin() + static_cast<ptrdiff_t>(p), w.starts.end(),
                          static_cast<uint32_t>(offset));
                break;
            }
            const size_t drawn = triangles ? 3 : n;
            w.used[p] = static_cast<uint16_t>(n >= drawn && drawn >= 3 ? drawn : 0);
            std::fill(w.polygonOf.begin() + static_cast<ptrdiff_t>(offset),
                      w.polygonOf.begin() + static_cast<ptrdiff_t>(offset + n),
                      static_cast<uint32_t>(p));
            offset += n;
        }
    }
    w.faces = std::make_unique<Vec3[]>(w.polygonCount);
    w.weights = std::make_unique_for_overwrite<float[]>(indexCount);
    w.firstOf = std::make_unique_for_overwrite<int32_t[]>(w.vertexCount);
    const size_t polygonSlices = slicesOf(w.polygonCount, kPolygonsPerSlice);
    auto sliceRange = [&](size_t t, size_t& first, size_t& last) {
        first = t * kPolygonsPerSlice;
        last = std::min(first + kPolygonsPerSlice, w.polygonCount);
    };
    parallelFor(polygonSlices, threads, [&](size_t t) {
        size_t first = 0;
        size_t last = 0;
        sliceRange(t, first, last);
        facesOfSlice(w, first, last, out);
    });
    findFirstOccurrences(mesh.vertices.first(3 * w.vertexCount), threads, w.firstOf.get());
    if (stopped(cancelled)) {
        return false;
    }
    // Each position's drawn corners, gathered: counts, offsets, then the corners placed.
    std::vector<uint32_t> offsets(w.vertexCount + 1, 0);
    auto forEachDrawnCorner = [&](size_t t, auto&& fn) {
        size_t first = 0;
        size_t last = 0;
        sliceRange(t, first, last);
        for (size_t p = first; p < last; ++p) {
            const uint32_t start = w.startOf(p);
            const size_t count = w.usedOf(p);
            if (count == 0) {
                continue;
            }
            for (size_t k = 0; k < count; ++k) {
                const uint32_t corner = start + static_cast<uint32_t>(k);
                fn(corner, static_cast<uint32_t>(w.firstOf[w.indices[corner]]));
            }
        }
    };
    parallelFor(polygonSlices, threads, [&](size_t t) {
        forEachDrawnCorner(t, [&](uint32_t, uint32_t position) {
            std::atomic_ref<uint32_t>(offsets[position + 1])
                .fetch_add(1, std::memory_order_relaxed);
        });
    });
    for (size_t v = 0; v < w.vertexCount; ++v) {
        offsets[v + 1] += offsets[v];
    }
    const uint32_t gathered = offsets[w.vertexCount];
    std::unique_ptr<uint32_t[]> corners = std::make_unique_for_overwrite<uint32_t[]>(gathered);
    {
        std::vector<uint32_t> cursor(offsets.begin(), offsets.end() - 1);
        parallelFor(polygonSlices, threads, [&](size_t t) {
            forEachDrawnCorner(t, [&](uint32_t corner, uint32_t position) {
                const uint32_t slot = std::atomic_ref<uint32_t>(cursor[position])
                                          .fetch_add(1, std::memory_order_relaxed);
                corners[slot] = corner;
            });
        });
    }
    if (stopped(cancelled)) {
        return false;
    }
    // Within the crease angle, with a little room so that 180 degrees takes every face.
    const double radians =
        std::clamp(static_cast<double>(creaseAngle), 0.0, 180.0) * std::numbers::pi / 180.0;
    const float cosine = static_cast<float>(std::cos(radians)) - 1e-6f;
    const size_t positionSlices = slicesOf(w.vertexCount, kPositionsPerSlice);
    parallelFor(positionSlices, threads, [&](size_t t) {
        const size_t first = t * kPositionsPerSlice;
        const size_t last = std::min(first + kPositionsPerSlice, w.vertexCount);
        for (size_t v = first; v < last; ++v) {
            std::sort(corners.get() + offsets[v], corners.get() + offsets[v + 1]);
        }
        cornersOfSlice(w, offsets.data(), corners.get(), cosine, first, last, out);
    });
    return !stopped(cancelled);
}

CornerNormals computeCornerNormals(const Scene& scene, float creaseAngle, int threads,
                                   const std::atomic<bool>* cancelled) {
    CornerNormals normals;
    const size_t indexCount = scene.allPolygons.size();
    normals.values.resize(3 * indexCount);
    size_t covered = 0;
    for (const Mesh& mesh : scene.meshes) {
        covered += mesh.polygons.count;
    }
    if (covered != indexCount) {
        // Indices no mesh names are never drawn; they are set all the same.
        std::fill(normals.values.begin(), normals.values.end(), int16_t{0});
    }
    const bool triangles = drawsTriangles(scene.format);
    for (size_t i = 0; i < scene.meshes.size(); ++i) {
        const Mesh& mesh = scene.meshes[i];
        const MeshSpans drawn = drawnArrays(scene, i);
        if (drawn.polygons.size() != mesh.polygons.count ||
            size_t{mesh.polygons.first} + mesh.polygons.count > indexCount) {
            continue;
        }
        int16_t* out = normals.values.data() + 3 * size_t{mesh.polygons.first};
        const std::span<const float> own = scene.normals(mesh);
        const std::span<const int32_t> ownIndices = scene.polygons(mesh);
        const size_t corners = mesh.polygons.count;
        // The file's normal of every corner, where it gives a usable one.
        auto fromFile = [&](size_t corner, int16_t* slot) {
            if (mesh.normalsPerCorner) {
                return fileNormal(own, corner, slot);
            }
            const int32_t vertex = ownIndices[corner];
            return vertex >= 0 && fileNormal(own, static_cast<size_t>(vertex), slot);
        };
        bool whole = !own.empty();
        int16_t probe[3];
        for (size_t c = 0; c < corners && whole; ++c) {
            whole = fromFile(c, probe);
        }
        if (!whole) {
            if (!computeMeshCornerNormals(drawn, triangles, creaseAngle, threads, out, cancelled)) {
                return {};
            }
        }
        if (!own.empty()) {
            for (size_t c = 0; c < corners; ++c) {
                fromFile(c, out + 3 * c);
            }
        }
    }
    if (stopped(cancelled)) {
        return {};
    }
    normals.creaseAngle = creaseAngle;
    normals.generation = newSceneGeneration();
    return normals;
}

void prepareCornerNormals(Scene& scene, float creaseAngle) {
    scene.cornerNormals = computeCornerNormals(scene, creaseAngle, workerThreadCount());
}

void addProxyCornerNormals(ProxyMesh& proxy, std::span<const float> vertices, float creaseAngle) {
    proxy.cornerNormals.clear();
    const size_t triangles = proxy.triangles.size() / 3;
    if (triangles == 0 || triangles > size_t{UINT32_MAX} / 3) {
        return;
    }
    const std::vector<int16_t> sizes(triangles, 3);
    // The indices are below the vertex count, so they read the same as signed.
    const MeshSpans spans{
        .vertices = vertices.first(vertices.size() / 3 * 3),
        .polygons = {reinterpret_cast<const int32_t*>(proxy.triangles.data()), 3 * triangles},
        .polygonSizes = sizes,
        .vertexColors = {}};
    proxy.cornerNormals.resize(9 * triangles);
    computeMeshCornerNormals(spans, false, creaseAngle, workerThreadCount(),
                             proxy.cornerNormals.data());
}

bool hasCornerNormals(const Scene& scene) {
    return scene.cornerNormals.generation != 0 &&
           scene.cornerNormals.values.size() == 3 * scene.allPolygons.size();
}

}  // namespace facetor
