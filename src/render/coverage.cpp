/*
 * Picks out the triangles of a mesh that could light a pixel, so that the others can be left out
 * of drawing. Vertices are first projected to window coordinates in scratch.window; then each
 * triangle's bounding box is tested for a pixel centre, and the numbers of those that pass are
 * gathered in scratch.kept. Doubtful cases are kept, so the result may hold triangles that draw
 * nothing. One call can do both passes, or the projection can run once and ranges of triangles be
 * tested after it.
 */
#include "render/coverage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "io/text_chunks.h"

namespace facetor {

namespace {

// How far from a pixel centre a triangle's box may end and still be kept: well past
// the rounding of any rasteriser's transform and snapping.
constexpr float kMargin = 1.0f / 32.0f;
// Window coordinates past this are not worked with: the triangle is kept.
constexpr float kFarOut = 1.0e6f;
// Work is cut into slices that each write a separate stretch of the shared arrays, so the threads
// need no locking.
constexpr size_t kSliceVertices = size_t{1} << 16;
constexpr size_t kSliceTriangles = size_t{1} << 16;

// The matrix is column-major, and its depth row is skipped because only x and y are tested. Output
// is indexed by the vertex number in the whole mesh, not from first.
void windowCoordinates(const float* v, size_t first, size_t last, const ViewTransform& view,
                       float* out) {
    const float* m = view.matrix;
    const float halfWidth = 0.5f * static_cast<float>(view.viewport[2]);
    const float halfHeight = 0.5f * static_cast<float>(view.viewport[3]);
    const auto x0 = static_cast<float>(view.viewport[0]);
    const auto y0 = static_cast<float>(view.viewport[1]);
    for (size_t i = first; i < last; ++i) {
        const float x = v[3 * i];
        const float y = v[3 * i + 1];
        const float z = v[3 * i + 2];
        const float cx = m[0] * x + m[4] * y + m[8] * z + m[12];
        const float cy = m[1] * x + m[5] * y + m[9] * z + m[13];
        const float cw = m[3] * x + m[7] * y + m[11] * z + m[15];
        // NaN in x alone marks a vertex that can't be judged; keepCovering looks for it there and
        // then ignores y.
        float wx = std::numeric_limits<float>::quiet_NaN();
        float wy = 0.0f;
        // At or behind the eye the corner is clipped, and its triangle is kept.
        if (cw > 1.0e-6f) {
            const float px = x0 + (cx / cw + 1.0f) * halfWidth;
            const float py = y0 + (cy / cw + 1.0f) * halfHeight;
            // A NaN coordinate also fails these comparisons, so the marker stays in place.
            if (std::fabs(px) < kFarOut && std::fabs(py) < kFarOut) {
                wx = px;
                wy = py;
            }
        }
        out[2 * i] = wx;
        out[2 * i + 1] = wy;
    }
}

// True when [low, high] holds the centre (k + 0.5) of a pixel k in [first, last].
bool holdsPixelCentre(float low, float high, int first, int last) {
    // A box from 10.6 to 11.4 gives from = 11 and to = 10 and is dropped, as it lies between the
    // centres 10.5 and 11.5. With a high end of 11.48 the margin lifts to to 11, and it is kept.
    const float from = std::max(std::ceil(low - kMargin - 0.5f), static_cast<float>(first));
    const float to = std::min(std::floor(high + kMargin - 0.5f), static_cast<float>(last));
    return from <= to;
}

// Writes the numbers of the covering triangles of [first, last) to out; their count.
size_t keepCovering(const int32_t* indices, const float* window, size_t first, size_t last,
                    const ViewTransform& view, uint32_t* out) {
    // One pixel past the viewport on each side: clipping keeps a drawing inside it, and
    // the extra row costs nothing.
    const int xFirst = view.viewport[0] - 1;
    const int xLast = view.viewport[0] + view.viewport[2];
    const int yFirst = view.viewport[1] - 1;
    const int yLast = view.viewport[1] + view.viewport[3];
    size_t count = 0;
    for (size_t t = first; t < last; ++t) {
        const float* a = window + 2 * static_cast<size_t>(indices[3 * t]);
        const float* b = window + 2 * static_cast<size_t>(indices[3 * t + 1]);
        const float* c = window + 2 * static_cast<size_t>(indices[3 * t + 2]);
        // The marker is tested before the box is formed, since std::min and std::max give
        // order-dependent results with NaN.
        bool keep = std::isnan(a[0]) || std::isnan(b[0]) || std::isnan(c[0]);
        if (!keep) {
            keep = holdsPixelCentre(std::min({a[0], b[0], c[0]}), std::max({a[0], b[0], c[0]}),
                                    xFirst, xLast) &&
                   holdsPixelCentre(std::min({a[1], b[1], c[1]}), std::max({a[1], b[1], c[1]}),
                                    yFirst, yLast);
        }
        // The number is written without a branch and count moves on only for a kept triangle, so a
        // rejected one is overwritten by the next. out therefore needs room for last - first
        // entries.
        out[count] = static_cast<uint32_t>(t);
        count += keep;
    }
    return count;
}

}  // namespace

// The total alone proves nothing: sizes 2 and 4 also add up to 3 * 2. Both checks together let
// triangle t be read at indices 3 * t onwards. An empty mesh passes.
bool isPlainTriangleMesh(const MeshSpans& mesh) {
    if (mesh.polygons.size() != 3 * mesh.polygonSizes.size()) {
        return false;
    }
    return std::all_of(mesh.polygonSizes.begin(), mesh.polygonSizes.end(),
                       [](int16_t size) { return size == 3; });
}

void findCoveringTriangles(const MeshSpans& mesh, const ViewTransform& view, int threads,
                           CoverageScratch& scratch) {
    const size_t vertexCount = mesh.vertices.size() / 3;
    const size_t triangleCount = mesh.polygonSizes.size();
    // The buffers only grow, so they can be longer than this mesh needs; keptCount, not
    // kept.size(), tells how many entries are valid.
    if (scratch.window.size() < 2 * vertexCount) {
        resizeLarge(scratch.window, 2 * vertexCount);
    }
    if (scratch.kept.size() < triangleCount) {
        resizeLarge(scratch.kept, triangleCount);
    }
    const size_t vertexSlices = (vertexCount + kSliceVertices - 1) / kSliceVertices;
    // A triangle may use vertices from any slice, so this pass has to be complete before the
    // triangles are tested.
    parallelFor(vertexSlices, threads, [&](size_t s) {
        windowCoordinates(mesh.vertices.data(), s * kSliceVertices,
                          std::min(vertexCount, (s + 1) * kSliceVertices), view,
                          scratch.window.data());
    });
    // Each slice keeps its triangles at the start of its own part of kept; the parts
    // are then closed up in order.
    const size_t triangleSlices = (triangleCount + kSliceTriangles - 1) / kSliceTriangles;
    std::vector<size_t> counts(triangleSlices, 0);
    parallelFor(triangleSlices, threads, [&](size_t s) {
        const size_t first = s * kSliceTriangles;
        counts[s] = keepCovering(mesh.polygons.data(), scratch.window.data(), first,
                                 std::min(triangleCount, first + kSliceTriangles), view,
                                 scratch.kept.data() + first);
    });
    size_t total = 0;
    for (size_t s = 0; s < triangleSlices; ++s) {
        // Source and target can overlap, hence memmove. Going upwards is safe for slices still to
        // be moved, because total never exceeds s * kSliceTriangles; the numbers stay in ascending
        // order.
        std::memmove(scratch.kept.data() + total, scratch.kept.data() + s * kSliceTriangles,
                     counts[s] * sizeof(uint32_t));
        total += counts[s];
    }
    scratch.keptCount = total;
}

// Leaves kept and keptCount as they were. Call it again whenever the mesh's vertices or the view
// change, before testing ranges.
void projectCoverageVertices(const MeshSpans& mesh, const ViewTransform& view, int threads,
                             CoverageScratch& scratch) {
    const size_t vertexCount = mesh.vertices.size() / 3;
    if (scratch.window.size() < 2 * vertexCount) {
        resizeLarge(scratch.window, 2 * vertexCount);
    }
    const size_t vertexSlices = (vertexCount + kSliceVertices - 1) / kSliceVertices;
    parallelFor(vertexSlices, threads, [&](size_t s) {
        windowCoordinates(mesh.vertices.data(), s * kSliceVertices,
                          std::min(vertexCount, (s + 1) * kSliceVertices), view,
                          scratch.window.data());
    });
}

// Relies on scratch.window already holding this mesh projected with this view. Each call replaces
// the previous result, and the numbers kept count from the start of the mesh, not from first.
void findCoveringTrianglesIn(const MeshSpans& mesh, const ViewTransform& view, int threads,
                             size_t first, size_t last, CoverageScratch& scratch) {
    const size_t triangleCount = mesh.polygonSizes.size();
    // last is limited first, so that a range beyond the end or a reversed one, such as 50 to 40,
    // becomes empty and gives keptCount 0.
    last = std::min(last, triangleCount);
    first = std::min(first, last);
    const size_t count = last - first;
    if (scratch.kept.size() < count) {
        resizeLarge(scratch.kept, count);
    }
    const size_t triangleSlices = (count + kSliceTriangles - 1) / kSliceTriangles;
    std::vector<size_t> counts(triangleSlices, 0);
    parallelFor(triangleSlices, threads, [&](size_t s) {
        // Only the reading side is shifted by first: with first = 100000, slice 1 reads from
        // triangle 165536 but writes from kept[65536].
        const size_t from = first + s * kSliceTriangles;
        counts[s] = keepCovering(mesh.polygons.data(), scratch.window.data(), from,
                                 std::min(last, from + kSliceTriangles), view,
                                 scratch.kept.data() + s * kSliceTriangles);
    });
    size_t total = 0;
    for (size_t s = 0; s < triangleSlices; ++s) {
        std::memmove(scratch.kept.data() + total, scratch.kept.data() + s * kSliceTriangles,
                     counts[s] * sizeof(uint32_t));
        total += counts[s];
    }
    scratch.keptCount = total;
}

}  // namespace facetor
