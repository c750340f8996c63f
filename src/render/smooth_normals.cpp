// The corners of a mesh are gathered by position (the first vertex of each position's
// bits, as the weld finds it), and each corner sums the weighted normals of the corners
// at its position whose polygons lie within the crease angle of its own. The polygons
// are worked in a few runs at once, each counting and then placing its corners in rows
// of its own, so every position's corners come out in corner order without locks and
// the sums are the same on any number of threads; the positions are then worked in
// slices at once. Where all of a position's polygons lie within half the angle of their
// sum, every corner there takes the sum without comparing them pair by pair. Before the
// weld, a table of hash bits screens out the vertices whose position no other vertex
// can share, so a mesh whose vertices all differ (most OBJ files) is never welded.
#include "render/smooth_normals.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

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
    SceneArray<uint16_t> used;       // per polygon, the corners drawn; 0 when none (not
                                     // plain: a plain polygon draws 3 when all are inside)
    SceneArray<uint32_t> polygonOf;  // per index, its polygon (not for plain meshes)
    SceneArray<Vec3> faces;          // per polygon, its unit normal
    SceneArray<float> weights;       // per index, its polygon's angle there
    SceneArray<int32_t> firstOf;     // per vertex, the first of its position; or empty,
                                     // when every vertex has a position of its own
    uint32_t* offsets = nullptr;     // per position and one past, where its corners start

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

#if defined(__SSE2__)
// angleOf on four lanes at once, lane for lane the same operations, so the same bits.
inline __m128 angleOf4(__m128 y, __m128 x) {
    const __m128 zero = _mm_setzero_ps();
    const __m128 ax = _mm_andnot_ps(_mm_set1_ps(-0.0f), x);
    const __m128 big = _mm_max_ps(y, ax);    // std::max(ax, y)
    const __m128 small = _mm_min_ps(y, ax);  // std::min(ax, y)
    const __m128 a = _mm_div_ps(small, big);
    const __m128 s = _mm_mul_ps(a, a);
    __m128 r = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(-0.0464964749f), s), _mm_set1_ps(0.15931422f));
    r = _mm_sub_ps(_mm_mul_ps(r, s), _mm_set1_ps(0.327622764f));
    r = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(r, s), a), a);
    const __m128 steep = _mm_cmpgt_ps(y, ax);
    r = _mm_or_ps(_mm_and_ps(steep, _mm_sub_ps(_mm_set1_ps(1.57079637f), r)),
                  _mm_andnot_ps(steep, r));
    const __m128 behind = _mm_cmplt_ps(x, zero);
    r = _mm_or_ps(_mm_and_ps(behind, _mm_sub_ps(_mm_set1_ps(3.14159274f), r)),
                  _mm_andnot_ps(behind, r));
    return _mm_and_ps(_mm_cmpgt_ps(big, zero), r);
}

// facesOfSlice for a plain triangle mesh, four triangles at a time: their corners are
// gathered, worked out on four lanes, and stored one by one.
void plainFacesOfSlice(MeshWork& w, size_t first, size_t last, uint32_t* counts,
                       uint32_t* sliceCounts, int16_t* out) {
    alignas(16) float n[3][4];
    alignas(16) float unit[3][4];
    alignas(16) float sines[4];
    alignas(16) float angles[3][4];
    bool inside[4];
    static constexpr float kNowhere[3] = {0.0f, 0.0f, 0.0f};
    // x, y, z and 0 of a vertex, reading none past it.
    auto load = [](const float* v) {
        const __m128 xy = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(v)));
        return _mm_movelh_ps(xy, _mm_load_ss(v + 2));
    };
    for (size_t p0 = first; p0 < last; p0 += 4) {
        const size_t lanes = std::min<size_t>(4, last - p0);
        const float* at[3][4];
        for (size_t l = 0; l < 4; ++l) {
            const int32_t* corner = w.indices + 3 * (p0 + std::min(l, lanes - 1));
            inside[l] = l < lanes && static_cast<uint32_t>(corner[0]) < w.vertexCount &&
                        static_cast<uint32_t>(corner[1]) < w.vertexCount &&
                        static_cast<uint32_t>(corner[2]) < w.vertexCount;
            for (size_t k = 0; k < 3; ++k) {
                at[k][l] = inside[l] ? w.vertices + 3 * static_cast<size_t>(corner[k]) : kNowhere;
            }
        }
        // Each corner's four vertices, turned into rows of x, y and z.
        __m128 ax = load(at[0][0]);
        __m128 ay = load(at[0][1]);
        __m128 az = load(at[0][2]);
        __m128 aw = load(at[0][3]);
        _MM_TRANSPOSE4_PS(ax, ay, az, aw);
        __m128 bx = load(at[1][0]);
        __m128 by = load(at[1][1]);
        __m128 bz = load(at[1][2]);
        __m128 bw = load(at[1][3]);
        _MM_TRANSPOSE4_PS(bx, by, bz, bw);
        __m128 cx = load(at[2][0]);
        __m128 cy = load(at[2][1]);
        __m128 cz = load(at[2][2]);
        __m128 cw = load(at[2][3]);
        _MM_TRANSPOSE4_PS(cx, cy, cz, cw);
        const __m128 abx = _mm_sub_ps(bx, ax);
        const __m128 aby = _mm_sub_ps(by, ay);
        const __m128 abz = _mm_sub_ps(bz, az);
        const __m128 acx = _mm_sub_ps(cx, ax);
        const __m128 acy = _mm_sub_ps(cy, ay);
        const __m128 acz = _mm_sub_ps(cz, az);
        const __m128 bcx = _mm_sub_ps(cx, bx);
        const __m128 bcy = _mm_sub_ps(cy, by);
        const __m128 bcz = _mm_sub_ps(cz, bz);
        const __m128 nx = _mm_sub_ps(_mm_mul_ps(aby, acz), _mm_mul_ps(abz, acy));
        const __m128 ny = _mm_sub_ps(_mm_mul_ps(abz, acx), _mm_mul_ps(abx, acz));
        const __m128 nz = _mm_sub_ps(_mm_mul_ps(abx, acy), _mm_mul_ps(aby, acx));
        auto dot3 = [](__m128 x0, __m128 y0, __m128 z0, __m128 x1, __m128 y1, __m128 z1) {
            return _mm_add_ps(_mm_add_ps(_mm_mul_ps(x0, x1), _mm_mul_ps(y0, y1)),
                              _mm_mul_ps(z0, z1));
        };
        const __m128 sine = _mm_sqrt_ps(dot3(nx, ny, nz, nx, ny, nz));
        const __m128 scale = _mm_div_ps(_mm_set1_ps(1.0f), sine);
        _mm_store_ps(n[0], nx);
        _mm_store_ps(n[1], ny);
        _mm_store_ps(n[2], nz);
        _mm_store_ps(unit[0], _mm_mul_ps(nx, scale));
        _mm_store_ps(unit[1], _mm_mul_ps(ny, scale));
        _mm_store_ps(unit[2], _mm_mul_ps(nz, scale));
        _mm_store_ps(sines, sine);
        _mm_store_ps(angles[0], angleOf4(sine, dot3(abx, aby, abz, acx, acy, acz)));
        _mm_store_ps(angles[1], angleOf4(sine, _mm_xor_ps(_mm_set1_ps(-0.0f),
                                                          dot3(abx, aby, abz, bcx, bcy, bcz))));
        _mm_store_ps(angles[2], angleOf4(sine, dot3(acx, acy, acz, bcx, bcy, bcz)));
        for (size_t l = 0; l < lanes; ++l) {
            const size_t p = p0 + l;
            const uint32_t start = static_cast<uint32_t>(3 * p);
            if (!inside[l]) {
                for (uint32_t k = 0; k < 3; ++k) {
                    storeUp(out + 3 * size_t{start + k});
                }
                continue;
            }
            const float sn = sines[l];
            w.faces[p] = sn > std::numeric_limits<float>::min() && sn < HUGE_VALF
                             ? Vec3{unit[0][l], unit[1][l], unit[2][l]}
                             : unitOf(n[0][l], n[1][l], n[2][l]);
            const bool weighed = sn > 0.0f && std::isfinite(sn);
            for (uint32_t k = 0; k < 3; ++k) {
                w.weights[start + k] = weighed ? angles[k][l] : 0.0f;
                const uint32_t position = w.positionOf(start + k);
                ++counts[position];
                ++sliceCounts[position / kPositionsPerSlice];
            }
        }
    }
}
#endif

// The face normals and corner weights of polygons [first, last), each drawn corner
// counted at its position in counts and in sliceCounts at its slice of positions. A
// polygon with an index outside the mesh is not drawn; the indices that are not drawn
// get (0, 0, 1).
void facesOfSlice(MeshWork& w, size_t first, size_t last, uint32_t* counts, uint32_t* sliceCounts,
                  int16_t* out) {
#if defined(__SSE2__)
    if (w.plain) {
        plainFacesOfSlice(w, first, last, counts, sliceCounts, out);
        return;
    }
#endif
    for (size_t p = first; p < last; ++p) {
        const uint32_t start = w.startOf(p);
        const uint32_t end = w.endOf(p);
        size_t count = w.plain ? 3 : w.used[p];
        bool inside = count >= 3;
        for (size_t k = 0; k < count && inside; ++k) {
            inside = static_cast<uint32_t>(w.indices[start + k]) < w.vertexCount;
        }
        if (!inside) {
            count = 0;
            if (!w.plain) {
                w.used[p] = 0;
            }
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
            const uint32_t position = w.positionOf(start + static_cast<uint32_t>(k));
            ++counts[position];
            ++sliceCounts[position / kPositionsPerSlice];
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
        // The polygons' normals, kept here for the passes below where there are few.
        static_assert(kMaxPairwiseCorners <= 64);
        Vec3 f[kMaxPairwiseCorners];
        const bool few = count <= kMaxPairwiseCorners;
        float sx = 0.0f;
        float sy = 0.0f;
        float sz = 0.0f;
        for (size_t i = 0; i < count; ++i) {
            const Vec3 face = w.faces[w.polygonOfCorner(here[i])];
            if (few) {
                f[i] = face;
            }
            const float weight = w.weights[here[i]];
            sx += weight * face.x;
            sy += weight * face.y;
            sz += weight * face.z;
        }
        const float length = std::sqrt(sx * sx + sy * sy + sz * sz);
        bool together = length > std::numeric_limits<float>::min() && length < HUGE_VALF;
        const float scale = together ? 1.0f / length : 0.0f;
        const Vec3 axis{sx * scale, sy * scale, sz * scale};
        for (size_t i = 0; i < count && together; ++i) {
            together = dot(few ? f[i] : w.faces[w.polygonOfCorner(here[i])], axis) >= halfCosine;
        }
        if (together) {
            const int16_t packed[3] = {packComponent(axis.x), packComponent(axis.y),
                                       packComponent(axis.z)};
            for (size_t i = 0; i < count; ++i) {
                std::memcpy(out + 3 * size_t{here[i]}, packed, sizeof packed);
            }
            continue;
        }
        if (few) {
            // Each corner's polygons as a mask of the corners here, worked out from one
            // dot product a pair; corners with the same mask share their sum, which adds
            // the same terms in the same order.
            uint64_t masks[kMaxPairwiseCorners];
            for (size_t i = 0; i < count; ++i) {
                // A polygon of no area has no normal to hold others to: it takes them all.
                masks[i] = isZero(f[i]) ? ~uint64_t{0} >> (64 - count) : uint64_t{1} << i;
            }
            for (size_t i = 0; i < count; ++i) {
                if (isZero(f[i])) {
                    continue;
                }
                for (size_t j = i + 1; j < count; ++j) {
                    if (!isZero(f[j]) && dot(f[i], f[j]) >= cosine) {
                        masks[i] |= uint64_t{1} << j;
                        masks[j] |= uint64_t{1} << i;
                    }
                }
            }
            for (size_t i = 0; i < count; ++i) {
                // A polygon is within the angle of itself only when the angle allows.
                if (!isZero(f[i]) && !(dot(f[i], f[i]) >= cosine)) {
                    masks[i] &= ~(uint64_t{1} << i);
                }
            }
            // A zero-area polygon among others: its dot with any is 0.
            for (size_t i = 0; i < count; ++i) {
                if (isZero(f[i])) {
                    continue;
                }
                for (size_t j = 0; j < count; ++j) {
                    if (isZero(f[j]) && 0.0f >= cosine) {
                        masks[i] |= uint64_t{1} << j;
                    }
                }
            }
            double sums[kMaxPairwiseCorners][3];
            for (size_t i = 0; i < count; ++i) {
                size_t same = 0;
                while (same < i && masks[same] != masks[i]) {
                    ++same;
                }
                if (same < i) {
                    sums[i][0] = sums[same][0];
                    sums[i][1] = sums[same][1];
                    sums[i][2] = sums[same][2];
                } else {
                    double x = 0.0;
                    double y = 0.0;
                    double z = 0.0;
                    for (uint64_t m = masks[i]; m != 0; m &= m - 1) {
                        const auto j = static_cast<size_t>(std::countr_zero(m));
                        const double weight = w.weights[here[j]];
                        x += weight * f[j].x;
                        y += weight * f[j].y;
                        z += weight * f[j].z;
                    }
                    sums[i][0] = x;
                    sums[i][1] = y;
                    sums[i][2] = z;
                }
                store(sums[i][0], sums[i][1], sums[i][2], f[i], out + 3 * size_t{here[i]});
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

// isPlainTriangleMesh on up to `threads` threads.
bool isPlainTriangleMesh(const MeshSpans& mesh, int threads) {
    if (mesh.polygons.size() != 3 * mesh.polygonSizes.size()) {
        return false;
    }
    constexpr size_t kSizesPerSlice = size_t{1} << 18;
    const size_t slices = slicesOf(mesh.polygonSizes.size(), kSizesPerSlice);
    std::atomic<bool> plain{true};
    parallelFor(slices, threads, [&](size_t t) {
        const auto first = mesh.polygonSizes.begin() + static_cast<ptrdiff_t>(t * kSizesPerSlice);
        const auto last =
            mesh.polygonSizes.begin() +
            static_cast<ptrdiff_t>(std::min(mesh.polygonSizes.size(), (t + 1) * kSizesPerSlice));
        if (plain.load(std::memory_order_relaxed) &&
            !std::all_of(first, last, [](int16_t size) { return size == 3; })) {
            plain.store(false, std::memory_order_relaxed);
        }
    });
    return plain.load();
}

// A hash of a position's bits, for screening.
inline uint64_t screenHash(const float* p) {
    uint32_t x;
    uint32_t y;
    uint32_t z;
    std::memcpy(&x, p, 4);
    std::memcpy(&y, p + 1, 4);
    std::memcpy(&z, p + 2, 4);
    uint64_t h = ((uint64_t{x} << 32) | y) * 0x9E3779B97F4A7C15ull;
    h ^= uint64_t{z} * 0xC2B2AE3D27D4EB4Full;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return h;
}

// Above this share of vertices that may share a position, all of them are welded.
constexpr size_t kMaxScreenedShare = 2;  // one in this many

// firstOf of every vertex as findFirstOccurrences gives it, or left empty when no two
// vertices share a position. Each vertex first sets the bit of its hash in a table of
// eight to sixteen bits a vertex, and the bits set more than once are kept: a vertex whose
// bit was set once has a position of its own, and only the others (about one in ten where
// all differ) are welded, among themselves, in vertex order. A table of twice the bits
// would spare a few of those, but its scattered reads and writes miss the caches more
// often, which costs more than the weld they spare. A few runs of the
// vertices fill tables of their own, each keeping the slots it found set in a list,
// and the tables are merged after, so no write is shared.
void findSharedFirsts(std::span<const float> vertices, int threads, SceneArray<int32_t>& firstOf) {
    const size_t n = vertices.size() / 3;
    const float* v = vertices.data();
    const size_t tableBits = std::max<size_t>(std::bit_ceil(8 * n), 64);
    const size_t words = tableBits / 64;
    const uint64_t mask = tableBits - 1;
    const size_t runs = std::clamp<size_t>(static_cast<size_t>(std::max(threads, 1)), 1,
                                           std::min<size_t>(kMaxRuns, slicesOf(n, 1024)));
    SceneArray<uint64_t> table(runs * words);
    adviseHugePages(table.data(), table.size() * sizeof(uint64_t));
    std::vector<std::vector<uint64_t>> again(runs);
    parallelFor(runs, threads, [&](size_t r) {
        uint64_t* once = table.data() + r * words;
        std::fill(once, once + words, uint64_t{0});
        const size_t last = n * (r + 1) / runs;
        for (size_t i = n * r / runs; i < last; ++i) {
            const uint64_t slot = screenHash(v + 3 * i) & mask;
            const uint64_t bit = uint64_t{1} << (slot % 64);
            if ((once[slot / 64] & bit) != 0) {
                again[r].push_back(slot);
            }
            once[slot / 64] |= bit;
        }
    });
    // The first run's table becomes the bits set more than once over all runs.
    constexpr size_t kWordsPerSlice = size_t{1} << 14;
    uint64_t* twice = table.data();
    parallelFor(slicesOf(words, kWordsPerSlice), threads, [&](size_t t) {
        const size_t last = std::min(words, (t + 1) * kWordsPerSlice);
        for (size_t k = t * kWordsPerSlice; k < last; ++k) {
            uint64_t seen = 0;
            uint64_t more = 0;
            for (size_t r = 0; r < runs; ++r) {
                const uint64_t own = table[r * words + k];
                more |= seen & own;
                seen |= own;
            }
            twice[k] = more;
        }
    });
    for (const std::vector<uint64_t>& slots : again) {
        for (const uint64_t slot : slots) {
            twice[slot / 64] |= uint64_t{1} << (slot % 64);
        }
    }
    // A bit per vertex that may share its position; a slice is whole words of them.
    constexpr size_t kScreenSlice = size_t{1} << 16;
    const size_t slices = slicesOf(n, kScreenSlice);
    std::vector<uint64_t> maybe(slicesOf(n, 64), 0);
    std::vector<size_t> starts(slices + 1, 0);
    parallelFor(slices, threads, [&](size_t t) {
        const size_t last = std::min(n, (t + 1) * kScreenSlice);
        size_t count = 0;
        for (size_t i = t * kScreenSlice; i < last; ++i) {
            const uint64_t slot = screenHash(v + 3 * i) & mask;
            const uint64_t bit = twice[slot / 64] >> (slot % 64) & 1;
            maybe[i / 64] |= bit << (i % 64);
            count += bit;
        }
        starts[t + 1] = count;
    });
    for (size_t t = 0; t < slices; ++t) {
        starts[t + 1] += starts[t];
    }
    const size_t shared = starts[slices];
    if (shared == 0) {
        return;
    }
    if (shared > n / kMaxScreenedShare) {
        firstOf.resize(n);
        findFirstOccurrences(vertices, threads, firstOf.data());
        return;
    }
    // The screened vertices and their positions, in vertex order.
    SceneArray<uint32_t> which(shared);
    SceneArray<float> positions(3 * shared);
    parallelFor(slices, threads, [&](size_t t) {
        const size_t last = std::min(slicesOf(n, 64), (t + 1) * kScreenSlice / 64);
        size_t at = starts[t];
        for (size_t word = t * kScreenSlice / 64; word < last; ++word) {
            for (uint64_t bits = maybe[word]; bits != 0; bits &= bits - 1) {
                const size_t i = 64 * word + static_cast<size_t>(std::countr_zero(bits));
                which[at] = static_cast<uint32_t>(i);
                std::memcpy(positions.data() + 3 * at, v + 3 * i, 3 * sizeof(float));
                ++at;
            }
        }
    });
    SceneArray<int32_t> local(shared);
    findFirstOccurrences(positions, threads, local.data());
    // Hash bits that met by chance: every vertex still has a position of its own.
    bool alone = true;
    for (size_t k = 0; k < shared && alone; ++k) {
        alone = local[k] == static_cast<int32_t>(k);
    }
    if (alone) {
        return;
    }
    firstOf.resize(n);
    parallelFor(slices, threads, [&](size_t t) {
        const size_t last = std::min(n, (t + 1) * kScreenSlice);
        for (size_t i = t * kScreenSlice; i < last; ++i) {
            firstOf[i] = static_cast<int32_t>(i);
        }
    });
    // The first among them in vertex order is the first of all: the vertices left out
    // share no position with them.
    parallelFor(slicesOf(shared, kScreenSlice), threads, [&](size_t t) {
        const size_t last = std::min(shared, (t + 1) * kScreenSlice);
        for (size_t k = t * kScreenSlice; k < last; ++k) {
            firstOf[which[k]] = static_cast<int32_t>(which[static_cast<size_t>(local[k])]);
        }
    });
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
    w.plain = isPlainTriangleMesh(mesh, threads);
    if (!w.plain) {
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
        findSharedFirsts(mesh.vertices.first(3 * w.vertexCount), threads, w.firstOf);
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
    // Each run also counts its corners per slice of positions, so the slices' starts are
    // known without a pass over the counts.
    const size_t positionSlices = slicesOf(w.vertexCount, kPositionsPerSlice);
    std::vector<uint32_t> sliceCounts(runs * positionSlices, 0);
    parallelFor(runs, threads, [&](size_t r) {
        uint32_t* own = counts.data() + r * row;
        std::fill(own, own + row, 0u);
        const auto [first, last] = runOf(r);
        facesOfSlice(w, first, last, own, sliceCounts.data() + r * positionSlices, out);
    });
    if (stopped(cancelled)) {
        return false;
    }
    std::vector<uint32_t> sliceStarts(positionSlices + 1, 0);
    for (size_t t = 0; t < positionSlices; ++t) {
        uint32_t total = 0;
        for (size_t r = 0; r < runs; ++r) {
            total += sliceCounts[r * positionSlices + t];
        }
        sliceStarts[t + 1] = sliceStarts[t] + total;
    }
    const uint32_t gathered = sliceStarts[positionSlices];
    // The corners by position, and after them where each position's starts: one block.
    SceneArray<uint32_t> corners(size_t{gathered} + w.vertexCount + 1);
    adviseHugePages(corners.data(), corners.size() * sizeof(uint32_t));
    w.offsets = corners.data() + gathered;
    // Each position's corners start after those of the positions before; each run's
    // after those of the runs before it at that position.
    parallelFor(positionSlices, threads, [&](size_t t) {
        const size_t first = t * kPositionsPerSlice;
        const size_t last = std::min(first + kPositionsPerSlice, w.vertexCount);
        uint32_t next = sliceStarts[t];
        for (size_t v = first; v < last; ++v) {
            w.offsets[v] = next;
            for (size_t r = 0; r < runs; ++r) {
                const uint32_t here = counts[r * row + v];
                counts[r * row + v] = next;
                next += here;
            }
        }
    });
    w.offsets[w.vertexCount] = gathered;
    parallelFor(runs, threads, [&](size_t r) {
        uint32_t* cursor = counts.data() + r * row;
        const auto [first, last] = runOf(r);
        if (w.plain) {
            // The corners facesOfSlice drew: those of triangles inside the mesh.
            for (size_t p = first; p < last; ++p) {
                const auto start = static_cast<uint32_t>(3 * p);
                if (static_cast<uint32_t>(w.indices[start]) < w.vertexCount &&
                    static_cast<uint32_t>(w.indices[start + 1]) < w.vertexCount &&
                    static_cast<uint32_t>(w.indices[start + 2]) < w.vertexCount) {
                    for (uint32_t k = 0; k < 3; ++k) {
                        corners[cursor[w.positionOf(start + k)]++] = start + k;
                    }
                }
            }
            return;
        }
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
