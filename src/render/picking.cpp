// Picking from the depth buffer. The frame the user clicked on already holds the depth of
// every pixel, so the surface point under the pointer is that depth taken back through
// the frame's transform: no copy of the geometry and no structure to build per model.
// Snapping then projects each vertex once and keeps the nearest that shows.
#include "render/picking.h"

#include <cmath>
#include <cstdio>

namespace facetor {

namespace {

// Window depths of a vertex on the surface and of the surface drawn at its pixel differ
// by the depth's slope over half a pixel; this much further back still counts as shown.
constexpr float kDepthSlack = 1e-4f;

// A position in GL window coordinates, held in double precision. z runs from 0 at the near plane
// to 1 at the far one and leaves that range for points beyond them.
struct Window {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

// Where the model point lands in the window; false behind the eye.
bool project(const ViewTransform& view, const float* p, Window& out) {
    const float* m = view.matrix;
    const double x = p[0];
    const double y = p[1];
    const double z = p[2];
    const double w = m[3] * x + m[7] * y + m[11] * z + m[15];
    // Written negated so that a NaN w is refused too; past this test the divisions are by a
    // positive number.
    if (!(w > 0.0)) {
        return false;
    }
    const double cx = m[0] * x + m[4] * y + m[8] * z + m[12];
    const double cy = m[1] * x + m[5] * y + m[9] * z + m[13];
    const double cz = m[2] * x + m[6] * y + m[10] * z + m[14];
    // Dividing by w gives -1 to 1, which is then stretched over the viewport: with origin 0 and
    // width 200, cx / w = 0.5 lands at 1.5 * 0.5 * 200 = 150. unproject reverses this mapping, so
    // the two must change together.
    out.x = view.viewport[0] + (cx / w + 1.0) * 0.5 * view.viewport[2];
    out.y = view.viewport[1] + (cy / w + 1.0) * 0.5 * view.viewport[3];
    out.z = (cz / w + 1.0) * 0.5;
    return true;
}

// The inverse of a column-major 4 x 4 matrix by cofactors; false when it has none.
bool invert(const float* m, double* inv) {
    // Widened to double first, so the products of three below lose less to rounding than float
    // arithmetic would.
    double a[16];
    for (int k = 0; k < 16; ++k) {
        a[k] = m[k];
    }
    // Until the division at the end, inv holds the signed 3 x 3 minors, already transposed and in
    // the same column-major order as m.
    inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] +
             a[9] * a[7] * a[14] + a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
    inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] -
             a[8] * a[7] * a[14] - a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
    inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] +
             a[8] * a[7] * a[13] + a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
    inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] -
              a[8] * a[6] * a[13] - a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
    inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] -
             a[9] * a[3] * a[14] - a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
    inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] +
             a[8] * a[3] * a[14] + a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
    inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] -
             a[8] * a[3] * a[13] - a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
    inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] +
              a[8] * a[2] * a[13] + a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
    inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
             a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
    inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] -
             a[4] * a[3] * a[14] - a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
    inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] +
              a[4] * a[3] * a[13] + a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
    inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] -
              a[4] * a[2] * a[13] - a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
    inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] -
             a[5] * a[3] * a[10] - a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
    inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
             a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
    inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
              a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
    inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
              a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
    // Expands along the matrix's first column with cofactors already in inv, so it must come
    // before they are divided.
    const double det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
    // A zero or NaN determinant fails the first test, an infinite one the second. inv is then left
    // undivided, so a caller may use it only after true.
    if (!(std::fabs(det) > 0.0) || !std::isfinite(det)) {
        return false;
    }
    for (int k = 0; k < 16; ++k) {
        inv[k] /= det;
    }
    return true;
}

// The model point drawn at a window position and depth.
std::optional<std::array<float, 3>> unproject(const ViewTransform& view, double wx, double wy,
                                              double wz) {
    double inv[16];
    if (!invert(view.matrix, inv) || view.viewport[2] <= 0 || view.viewport[3] <= 0) {
        return std::nullopt;
    }
    // Undoes project's viewport step: in a viewport 200 wide starting at 0, wx 150 gives 0.75 * 2
    // - 1 = 0.5. The fourth component is 1 because the point's own w is not known; dividing by
    // out[3] below makes up for that.
    const double n[4] = {(wx - view.viewport[0]) / view.viewport[2] * 2.0 - 1.0,
                         (wy - view.viewport[1]) / view.viewport[3] * 2.0 - 1.0, wz * 2.0 - 1.0,
                         1.0};
    double out[4] = {0.0, 0.0, 0.0, 0.0};
    for (int row = 0; row < 4; ++row) {
        for (int k = 0; k < 4; ++k) {
            out[row] += inv[4 * k + row] * n[k];
        }
    }
    // With a zero here the position has no finite model point; a NaN is refused as well.
    if (!(std::fabs(out[3]) > 0.0)) {
        return std::nullopt;
    }
    return std::array<float, 3>{static_cast<float>(out[0] / out[3]),
                                static_cast<float>(out[1] / out[3]),
                                static_cast<float>(out[2] / out[3])};
}

// The deepest depth the patch holds about a pixel (its 3 x 3 neighbourhood): a vertex on
// a silhouette lies on the edge between the model and what is behind it.
float deepestAbout(const DepthPatch& patch, int32_t px, int32_t py) {
    // Zero is the nearest depth, so whatever the patch holds can replace it. A single background
    // pixel of depth 1 among the nine is enough to let a vertex of any drawn depth through.
    float deepest = 0.0f;
    for (int32_t dy = -1; dy <= 1; ++dy) {
        for (int32_t dx = -1; dx <= 1; ++dx) {
            // Column 0 and row 0 are kSnapPixels left of and below the centre. A vertex ten pixels
            // to the right sits in column 20, and its neighbours in column 21 are skipped.
            const int32_t col = px + dx - (patch.centreX - kSnapPixels);
            const int32_t row = py + dy - (patch.centreY - kSnapPixels);
            if (col < 0 || row < 0 || col >= kDepthPatchSide || row >= kDepthPatchSide) {
                continue;
            }
            deepest = std::fmax(deepest, patch.depths[static_cast<size_t>(row) * kDepthPatchSide +
                                                      static_cast<size_t>(col)]);
        }
    }
    return deepest;
}

// snprintf returns the length the whole text would need, so a longer text is cut to 255
// characters; a failure gives an empty string. The values pass through C varargs, so callers cast
// each to the type its conversion expects.
std::string formatted(const char* format, auto... values) {
    char text[256];
    const int n = std::snprintf(text, sizeof text, format, values...);
    if (n <= 0) {
        return {};
    }
    return {text, static_cast<size_t>(n) < sizeof text ? static_cast<size_t>(n) : sizeof text - 1};
}

}  // namespace

// Goes once over the vertices, holding the best so far, and falls back to the surface under the
// centre pixel when none qualifies. view and patch must belong to the same frame, since projected
// depths are compared with the patch's.
std::optional<PickedPoint> pickPoint(const ViewTransform& view, const DepthPatch& patch,
                                     const Scene& scene) {
    constexpr size_t kPatchSize = size_t{kDepthPatchSide} * kDepthPatchSide;
    if (patch.depths.size() != kPatchSize) {
        return std::nullopt;
    }
    // Of 441 values the middle one is index 220: row 10, column 10 of the 21 x 21 patch.
    const float centreDepth = patch.depths[kPatchSize / 2];
    // Depth 1 is background, so there is nothing to pick. The negated comparisons also turn away a
    // NaN.
    if (!(centreDepth < 1.0f) || !(centreDepth >= 0.0f)) {
        return std::nullopt;
    }
    const double px = patch.centreX + 0.5;
    const double py = patch.centreY + 0.5;
    // Distances stay squared, so the limit is 100 and no root is needed per vertex.
    const double reach = static_cast<double>(kSnapPixels) * kSnapPixels;
    PickedPoint best;
    double bestDistance = reach;
    // Deeper than a drawn vertex can be, so one exactly at the limit, d = 100, still wins the tie
    // against the empty start.
    double bestDepth = 2.0;
    for (size_t m = 0; m < scene.meshes.size(); ++m) {
        const std::span<const float> vertices = scene.vertices(scene.meshes[m]);
        const size_t count = vertices.size() / 3;
        for (size_t v = 0; v < count; ++v) {
            const float* p = vertices.data() + 3 * v;
            Window w;
            if (!project(view, p, w)) {
                continue;
            }
            const double dx = w.x - px;
            const double dy = w.y - py;
            const double d = dx * dx + dy * dy;
            // The cheap test comes first, so the nine depth reads are spent only on a vertex that
            // could win. At equal distance it must be strictly nearer, so of two equal ones the
            // earlier stays.
            if (d > bestDistance || (d == bestDistance && !(w.z < bestDepth))) {
                continue;
            }
            if (!(w.z >= 0.0 && w.z <= 1.0)) {
                continue;  // cut by the near or far plane: not drawn
            }
            // floor, because a bare cast rounds towards zero: -0.5 belongs to pixel -1, not 0.
            const auto wx = static_cast<int32_t>(std::floor(w.x));
            const auto wy = static_cast<int32_t>(std::floor(w.y));
            if (w.z > deepestAbout(patch, wx, wy) + kDepthSlack) {
                continue;  // behind the surface drawn there
            }
            // Recorded only after the depth tests, so a hidden vertex cannot displace one that
            // shows. The number counts within its mesh, and the position is the stored one,
            // without the rounding of unprojecting.
            best.mesh = static_cast<int32_t>(m);
            best.vertex = static_cast<int64_t>(v);
            best.position = {p[0], p[1], p[2]};
            bestDistance = d;
            bestDepth = w.z;
        }
    }
    if (best.vertex >= 0) {
        return best;
    }
    // Uses the pixel's centre with that pixel's depth. mesh and vertex keep their -1, by which
    // pickedText knows a surface point.
    const std::optional<std::array<float, 3>> surface = unproject(view, px, py, centreDepth);
    if (!surface) {
        return std::nullopt;
    }
    PickedPoint point;
    point.position = *surface;
    return point;
}

std::string pickedText(const PickedPoint& point) {
    const auto& p = point.position;
    if (point.vertex < 0) {
        return formatted("Surface: %g %g %g", static_cast<double>(p[0]), static_cast<double>(p[1]),
                         static_cast<double>(p[2]));
    }
    return formatted("Mesh %d vertex %lld: %g %g %g", static_cast<int>(point.mesh),
                     static_cast<long long>(point.vertex), static_cast<double>(p[0]),
                     static_cast<double>(p[1]), static_cast<double>(p[2]));
}

std::string pointText(const PickedPoint& point) {
    const auto& p = point.position;
    // Nine significant digits are enough to read back the same float: 0.1f gives 0.100000001,
    // where the %g of pickedText gives 0.1.
    return formatted("%.9g %.9g %.9g", static_cast<double>(p[0]), static_cast<double>(p[1]),
                     static_cast<double>(p[2]));
}

std::string distanceText(const PickedPoint& a, const PickedPoint& b) {
    // Casting one operand makes the subtraction double, so close points do not lose digits to a
    // float difference.
    const double dx = static_cast<double>(b.position[0]) - a.position[0];
    const double dy = static_cast<double>(b.position[1]) - a.position[1];
    const double dz = static_cast<double>(b.position[2]) - a.position[2];
    // The escaped bytes are the UTF-8 form of the Δ in the header's example. The x, y or z after
    // them is no hex digit, so each escape ends where it should.
    return formatted("Distance %g  \xce\x94x %g  \xce\x94y %g  \xce\x94z %g",
                     std::sqrt(dx * dx + dy * dy + dz * dz), dx, dy, dz);
}

}  // namespace facetor
