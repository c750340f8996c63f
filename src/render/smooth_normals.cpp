// The corners of a mesh are gathered by position (the first vertex of each position's
// bits, as the weld finds it), and each corner sums the weighted normals of the corners
// at its position whose polygons lie within the crease angle of its own. The polygons
// are worked in a few runs at once, each counting and then placing its corners in rows
// of its own, so every position's corners come out in corner order without locks and
// the sums are the same on any number of threads; the positions are then worked in
// slices at once. Where all of a position's polygons lie within half the angle of their
// sum, every corner there takes the sum without comparing them pair by pair.
#include "render/smooth_normals.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

#include "io/text_chunks.h"
#include "render/coverage.h"
#include "render/weld.h"
#include "scene/normals.h"

namespace facetor {

namespace {

constexpr size_t kPositionsPerSlice = size_t{1} << 15;
// The most runs the polygons are split into for gathering: each holds a count per position.
constexpr size_t kMaxRuns = 8;

// Plain, so that arrays of them are made without a pass that clears them.
struct Vec3 {
    float x;
    float y;
    float z;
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

inline void storeUp(int16_t* out) {
    out[0] = 0;
    out[1] = 0;
    out[2] = kNormalUnit;
}

inline bool isZero(const Vec3& v) {
    return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f;
}

// atan2(y, x) for y >= 0, within about 1e-5 of it: a weight needs no more, and the exact
// one would cost most of the pass over the polygons.
inline float angleOf(float y, float x) {
    const float ax = std::fabs(x);
    const float big = std::max(ax, y);
    if (!(big > 0.0f)) {
        return 0.0f;
    }
    const float a = std::min(ax, y) / big;
    const float s = a * a;
    float r = ((-0.0464964749f * s + 0.15931422f) * s - 0.327622764f) * s * a + a;
    if (y > ax) {
        r = 1.57079637f - r;
    }
    return x < 0.0f ? 3.14159274f - r : r;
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
    return angleOf(sine, cosine);
}

// What the passes share about one mesh.
struct MeshWork {
    const float* vertices = nullptr;
    const int32_t* indices = nullptr;
    size_t vertexCount = 0;
    size_t polygonCount = 0;
    size_t indexCount = 0;
    bool plain = false;  // every polygon a triangle over the next three indices
    // The scratch arrays are the Scene's kind: in the viewer the big ones come from the
    // blocks earlier loads left, whose pages are touched already.
    SceneArray<uint32_t> starts;     // per polygon and one past, its first index (not plain)
    SceneArray<uint16_t> used;       // per polygon, the corners drawn; 0 when none
    SceneArray<uint32_t> polygonOf;  // per index, its polygon (not for plain meshes)
    SceneArray<Vec3> faces;          // per polygon, its unit normal
    SceneArray<float> weights;       // per index, its polygon's angle there
    SceneArray<int32_t> firstOf;     // per vertex, the first of its position; or empty,
                                     // when every vertex has a position of its own
    SceneArray<uint32_t> offsets;    // per position, where its corners start

    uint32_t startOf(size_t polygon) const {
        return plain ? static_cast<uint32_t>(3 * polygon) : starts[polygon];
    }
    uint32_t endOf(size_t polygon) const {
        return plain ? static_cast<uint32_t>(3 * polygon + 3) : starts[polygon + 1];
    }
    uint32_t polygonOfCorner(uint32_t corner) const {
        return plain ? corner / 3 : polygonOf[corner];
    }
    uint32_t positionOf(uint32_t corner) const {
        const auto vertex = static_cast<uint32_t>(indices[corner]);
        return firstOf.empty() ? vertex : static_cast<uint32_t>(firstOf[vertex]);
    }
};

// The face normals and corner weights of polygons [first, last), each drawn corner
// counted at its position in counts. A polygon with an index outside the mesh is not
// drawn; the indices that are not drawn get (0, 0, 1).
void facesOfSlice(MeshWork& w, size_t first, size_t last, uint32_t* counts, int16_t* out) {
    for (size_t p = first; p < last; ++p) {
        const uint32_t start = w.startOf(p);
        const uint32_t end = w.endOf(p);
        size_t count = w.used[p];
        bool inside = count >= 3;
        for (size_t k = 0; k < count && inside; ++k) {
            inside = static_cast<uint32_t>(w.indices[start + k]) < w.vertexCount;
        }
        if (!inside) {
            count = 0;
            w.used[p] = 0;
        }
        for (uint32_t i = start + static_cast<uint32_t>(count); i < end; ++i) {
            storeUp(out + 3 * size_t{i});
        }
        if (count == 0) {
            continue;
        }
        Vec3 face{};
        if (count == 3) {
            const Vec3 a = at(w.vertices, static_cast<uint32_t>(w.indices[start]));
            const Vec3 b = at(w.vertices, static_cast<uint32_t>(w.indices[start + 1]));
            const Vec3 c = at(w.vertices, static_cast<uint32_t>(w.indices[start + 2]));
            const Vec3 ab = minus(b, a);
            const Vec3 ac = minus(c, a);
            const Vec3 bc = minus(c, b);
            const Vec3 n = cross(ab, ac);
            // The three corners share the sine's part, twice the area.
            const float sine = std::sqrt(dot(n, n));
            if (sine > std::numeric_limits<float>::min() && sine < HUGE_VALF) {
                const float scale = 1.0f / sine;
                face = {n.x * scale, n.y * scale, n.z * scale};
            } else {
                face = unitOf(n.x, n.y, n.z);  // too small or too large for float
            }
            if (sine > 0.0f && std::isfinite(sine)) {
                w.weights[start] = angleOf(sine, dot(ab, ac));
                w.weights[start + 1] = angleOf(sine, -dot(ab, bc));
                w.weights[start + 2] = angleOf(sine, dot(ac, bc));
            } else {
                w.weights[start] = w.weights[start + 1] = w.weights[start + 2] = 0.0f;
            }
        } else {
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
            for (size_t k = 0; k < count; ++k) {
                const Vec3 corner = at(w.vertices, static_cast<uint32_t>(w.indices[start + k]));
                const Vec3 previous = at(
                    w.vertices, static_cast<uint32_t>(w.indices[start + (k + count - 1) % count]));
                const Vec3 next =
                    at(w.vertices, static_cast<uint32_t>(w.indices[start + (k + 1) % count]));
                w.weights[start + k] = cornerAngle(corner, previous, next);
            }
        }
        w.faces[p] = face;
        for (size_t k = 0; k < count; ++k) {
            ++counts[w.positionOf(start + static_cast<uint32_t>(k))];
        }
    }
}

// The normal of every corner at each position in [first, last), its corners sorted.
void cornersOfSlice(const MeshWork& w, const uint32_t* corners, float cosine, float halfCosine,
                    size_t first, size_t last, int16_t* out) {
    struct Group {
        Vec3 normal;  // the normal of its first polygon, which the others are held to
        double x = 0.0;
        double y = 0.0;
        double z = 0.0;
    };
    Group groups[kMaxCornerGroups];
    for (size_t v = first; v < last; ++v) {
        const uint32_t begin = w.offsets[v];
        const uint32_t end = w.offsets[v + 1];
        const size_t count = end - begin;
        if (count == 0) {
            continue;
        }
        const uint32_t* here = corners + begin;
        // Where every polygon lies within half the angle of their sum, every two lie
        // within the angle of each other: each corner takes the whole sum.
        float sx = 0.0f;
        float sy = 0.0f;
        float sz = 0.0f;
        for (size_t i = 0; i < count; ++i) {
            const Vec3& f = w.faces[w.polygonOfCorner(here[i])];
            const float weight = w.weights[here[i]];
            sx += weight * f.x;
            sy += weight * f.y;
            sz += weight * f.z;
        }
        const float length = std::sqrt(sx * sx + sy * sy + sz * sz);
        bool together = length > std::numeric_limits<float>::min() && length < HUGE_VALF;
        const float scale = together ? 1.0f / length : 0.0f;
        const Vec3 axis{sx * scale, sy * scale, sz * scale};
        for (size_t i = 0; i < count && together; ++i) {
            together = dot(w.faces[w.polygonOfCorner(here[i])], axis) >= halfCosine;
        }
        if (together) {
            const int16_t packed[3] = {packComponent(axis.x), packComponent(axis.y),
                                       packComponent(axis.z)};
            for (size_t i = 0; i < count; ++i) {
                std::memcpy(out + 3 * size_t{here[i]}, packed, sizeof packed);
            }
            continue;
        }
        if (count <= kMaxPairwiseCorners) {
            for (size_t i = 0; i < count; ++i) {
                const Vec3& own = w.faces[w.polygonOfCorner(here[i])];
                // A polygon of no area has no normal to hold others to: it takes them all.
                const bool none = isZero(own);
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
        auto groupOf = [&](const Vec3& own) {
            for (size_t g = 0; g < groupCount; ++g) {
                if (dot(own, groups[g].normal) >= cosine) {
                    return g;
                }
            }
            return kMaxCornerGroups;
        };
        for (size_t i = 0; i < count; ++i) {
            const Vec3& own = w.faces[w.polygonOfCorner(here[i])];
            size_t g = groupOf(own);
            if (g == kMaxCornerGroups && groupCount < kMaxCornerGroups) {
                groups[groupCount] = Group{own, 0.0, 0.0, 0.0};
                g = groupCount++;
            }
            if (g < kMaxCornerGroups) {
                const double weight = w.weights[here[i]];
                groups[g].x += weight * own.x;
                groups[g].y += weight * own.y;
                groups[g].z += weight * own.z;
            }
        }
        for (size_t i = 0; i < count; ++i) {
            const Vec3& own = w.faces[w.polygonOfCorner(here[i])];
            const size_t g = groupOf(own);
            if (g < kMaxCornerGroups) {
                store(groups[g].x, groups[g].y, groups[g].z, own, out + 3 * size_t{here[i]});
            } else {
                store(own.x, own.y, own.z, {}, out + 3 * size_t{here[i]});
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
    if (isZero(unit)) {
        return false;
    }
    store(unit.x, unit.y, unit.z, {}, out);
    return true;
}

// computeMeshCornerNormals; positionsUnique when no two vertices share a position (a
// welded drawing), which spares finding the first of each.
bool meshCornerNormals(const MeshSpans& mesh, bool triangles, float creaseAngle, int threads,
                       int16_t* out, const std::atomic<bool>* cancelled, bool positionsUnique) {
    MeshWork w;
    w.vertices = mesh.vertices.data();
    w.indices = mesh.polygons.data();
    w.vertexCount = mesh.vertices.size() / 3;
    w.polygonCount = mesh.polygonSizes.size();
    w.indexCount = mesh.polygons.size();
    if (w.polygonCount == 0 || w.vertexCount == 0) {
        for (size_t i = 0; i < w.indexCount; ++i) {
            storeUp(out + 3 * i);
        }
        return true;
    }
    w.plain = isPlainTriangleMesh(mesh);
    if (w.plain) {
        w.used.assign(w.polygonCount, 3);
    } else {
        w.starts.resize(w.polygonCount + 1);
        w.used.assign(w.polygonCount, 0);
        w.polygonOf.resize(w.indexCount);
        size_t offset = 0;
        size_t p = 0;
        for (; p < w.polygonCount; ++p) {
            const int16_t size = mesh.polygonSizes[p];
            const size_t n = size > 0 ? static_cast<size_t>(size) : 0;
            w.starts[p] = static_cast<uint32_t>(offset);
            if (n > w.indexCount - offset) {
                break;  // this polygon and every one after it reach past the indices
            }
            const size_t drawn = triangles ? 3 : n;
            w.used[p] = static_cast<uint16_t>(n >= drawn && drawn >= 3 ? drawn : 0);
            std::fill(w.polygonOf.begin() + static_cast<ptrdiff_t>(offset),
                      w.polygonOf.begin() + static_cast<ptrdiff_t>(offset + n),
                      static_cast<uint32_t>(p));
            offset += n;
        }
        std::fill(w.starts.begin() + static_cast<ptrdiff_t>(p), w.starts.end(),
                  static_cast<uint32_t>(offset));
        // Indices past every polygon are never drawn.
        for (size_t i = offset; i < w.indexCount; ++i) {
            storeUp(out + 3 * i);
        }
    }
    // Left unset, in huge pages where the system has them: the workers touch their own.
    w.faces.resize(w.polygonCount);
    w.weights.resize(w.indexCount);
    adviseHugePages(w.faces.data(), w.polygonCount * sizeof(Vec3));
    adviseHugePages(w.weights.data(), w.indexCount * sizeof(float));
    if (!positionsUnique) {
        w.firstOf.resize(w.vertexCount);
        findFirstOccurrences(mesh.vertices.first(3 * w.vertexCount), threads, w.firstOf.data());
    }
    // The polygons in a few runs, one worker each, every run counting the corners at each
    // position in a row of its own: then each run places its corners at cursors of its
    // own, and every position's corners come out in corner order without a lock.
    const size_t runs = std::clamp<size_t>(static_cast<size_t>(std::max(threads, 1)), 1,
                                           std::min<size_t>(kMaxRuns, w.polygonCount));
    const size_t row = w.vertexCount;
    SceneArray<uint32_t> counts(runs * row);
    adviseHugePages(counts.data(), runs * row * sizeof(uint32_t));
    auto runOf = [&](size_t r) {
        return std::pair{w.polygonCount * r / runs, w.polygonCount * (r + 1) / runs};
    };
    parallelFor(runs, threads, [&](size_t r) {
        uint32_t* own = counts.data() + r * row;
        std::fill(own, own + row, 0u);
        const auto [first, last] = runOf(r);
        facesOfSlice(w, first, last, own, out);
    });
    if (stopped(cancelled)) {
        return false;
    }
    // Each position's corners start after those of the positions before; each run's
    // after those of the runs before it at that position.
    w.offsets.resize(w.vertexCount + 1);
    const size_t positionSlices = slicesOf(w.vertexCount, kPositionsPerSlice);
    std::vector<uint32_t> sliceTotals(positionSlices + 1, 0);
    parallelFor(positionSlices, threads, [&](size_t t) {
        const size_t first = t * kPositionsPerSlice;
        const size_t last = std::min(first + kPositionsPerSlice, w.vertexCount);
        uint32_t total = 0;
        for (size_t v = first; v < last; ++v) {
            for (size_t r = 0; r < runs; ++r) {
                total += counts[r * row + v];
            }
        }
        sliceTotals[t + 1] = total;
    });
    for (size_t t = 0; t < positionSlices; ++t) {
        sliceTotals[t + 1] += sliceTotals[t];
    }
    parallelFor(positionSlices, threads, [&](size_t t) {
        const size_t first = t * kPositionsPerSlice;
        const size_t last = std::min(first + kPositionsPerSlice, w.vertexCount);
        uint32_t next = sliceTotals[t];
        for (size_t v = first; v < last; ++v) {
            w.offsets[v] = next;
            for (size_t r = 0; r < runs; ++r) {
                const uint32_t here = counts[r * row + v];
                counts[r * row + v] = next;
                next += here;
            }
        }
    });
    const uint32_t gathered = sliceTotals[positionSlices];
    w.offsets[w.vertexCount] = gathered;
    SceneArray<uint32_t> corners(gathered);
    adviseHugePages(corners.data(), size_t{gathered} * sizeof(uint32_t));
    parallelFor(runs, threads, [&](size_t r) {
        uint32_t* cursor = counts.data() + r * row;
        const auto [first, last] = runOf(r);
        for (size_t p = first; p < last; ++p) {
            const uint32_t start = w.startOf(p);
            for (uint32_t k = 0; k < w.used[p]; ++k) {
                corners[cursor[w.positionOf(start + k)]++] = start + k;
            }
        }
    });
    counts = {};
    if (stopped(cancelled)) {
        return false;
    }
    // Within the crease angle, with a little room so that 180 degrees takes every face.
    const double radians =
        std::clamp(static_cast<double>(creaseAngle), 0.0, 180.0) * std::numbers::pi / 180.0;
    const float cosine = static_cast<float>(std::cos(radians)) - 1e-6f;
    const float halfCosine = static_cast<float>(std::cos(radians / 2)) + 1e-6f;
    parallelFor(positionSlices, threads, [&](size_t t) {
        const size_t first = t * kPositionsPerSlice;
        const size_t last = std::min(first + kPositionsPerSlice, w.vertexCount);
        cornersOfSlice(w, corners.data(), cosine, halfCosine, first, last, out);
    });
    return !stopped(cancelled);
}

}  // namespace

bool computeMeshCornerNormals(const MeshSpans& mesh, bool triangles, float creaseAngle, int threads,
                              int16_t* out, const std::atomic<bool>* cancelled) {
    return meshCornerNormals(mesh, triangles, creaseAngle, threads, out, cancelled, false);
}

CornerNormals computeCornerNormals(const Scene& scene, float creaseAngle, int threads,
                                   const std::atomic<bool>* cancelled) {
    CornerNormals normals;
    const size_t indexCount = scene.allPolygons.size();
    normals.values.resize(3 * indexCount);
    adviseHugePages(normals.values.data(), normals.values.size() * sizeof(int16_t));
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
            if (!meshCornerNormals(drawn, triangles, creaseAngle, threads, out, cancelled,
                                   drawnWelded(scene))) {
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
