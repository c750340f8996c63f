// Bounds and centre of a mesh's vertices, on one thread or shared by several: the
// first finite vertex sets both ends, a coordinate replaces an end only when it lies
// strictly beyond it (so of equal values, 0 and -0, the first in order stays), and the
// centre is the mean of float running sums taken in vertex order.
#include "scene/fill_bounds.h"

#include <algorithm>
#include <cmath>

#include "io/text_chunks.h"
#include "scene/mesh.h"

namespace facetor {

namespace {

inline bool finiteVertex(const float* v) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// The bounds of count vertices; with kSums also the running sums of their finite
// coordinates, added to sum in order.
template <bool kSums>
FillBounds::Slice boundsOf(const float* v, size_t count, float sum[3]) {
    FillBounds::Slice slice;
    size_t i = 0;
    while (i < count && !finiteVertex(v + 3 * i)) {
        ++i;
    }
    slice.leftOut = i;
    if (i == count) {
        return slice;
    }
    slice.set = true;
    const float* p = v + 3 * i;
    float b[6] = {p[0], p[0], p[1], p[1], p[2], p[2]};
    for (; i < count; ++i, p += 3) {
        if (!finiteVertex(p)) {
            ++slice.leftOut;
            continue;
        }
        for (int axis = 0; axis < 3; ++axis) {
            const float c = p[axis];
            if (c < b[axis * 2]) {
                b[axis * 2] = c;
            }
            if (c > b[axis * 2 + 1]) {
                b[axis * 2 + 1] = c;
            }
            if constexpr (kSums) {
                sum[axis] += c;
            }
        }
    }
    std::copy(b, b + 6, slice.ends);
    return slice;
}

// Adds the finite vertices' coordinates to the running sums, in vertex order. A vertex
// left out adds +0, which leaves every sum as it was (a sum that starts at +0 is never -0).
void addSums(const float* v, size_t count, float sum[3]) {
    float s0 = sum[0];
    float s1 = sum[1];
    float s2 = sum[2];
    for (size_t i = 0; i < count; ++i, v += 3) {
        // Zero for finite coordinates, not a number for the others.
        const bool keep = v[0] * 0.0f + v[1] * 0.0f + v[2] * 0.0f == 0.0f;
        s0 += keep ? v[0] : 0.0f;
        s1 += keep ? v[1] : 0.0f;
        s2 += keep ? v[2] : 0.0f;
    }
    sum[0] = s0;
    sum[1] = s1;
    sum[2] = s2;
}

// Joins a later slice's bounds to those of the slices before it.
void join(FillBounds::Slice& whole, const FillBounds::Slice& slice) {
    whole.leftOut += slice.leftOut;
    if (!slice.set) {
        return;
    }
    if (!whole.set) {
        whole.set = true;
        std::copy(slice.ends, slice.ends + 6, whole.ends);
        return;
    }
    for (int axis = 0; axis < 3; ++axis) {
        if (slice.ends[axis * 2] < whole.ends[axis * 2]) {
            whole.ends[axis * 2] = slice.ends[axis * 2];
        }
        if (slice.ends[axis * 2 + 1] > whole.ends[axis * 2 + 1]) {
            whole.ends[axis * 2 + 1] = slice.ends[axis * 2 + 1];
        }
    }
}

// The figures from the bounds and sums of all count vertices.
size_t figures(const FillBounds::Slice& whole, const float sum[3], std::span<const float> vertices,
               std::array<float, 6>& bounds, std::array<float, 3>& centerOfMass) {
    const size_t count = vertices.size() / 3;
    bounds.fill(kUnsetBound);
    centerOfMass = {0.0f, 0.0f, 0.0f};
    if (!whole.set) {
        return count;
    }
    std::copy(whole.ends, whole.ends + 6, bounds.begin());
    const size_t used = count - whole.leftOut;
    for (int axis = 0; axis < 3; ++axis) {
        if (std::isfinite(sum[axis])) {
            centerOfMass[axis] = sum[axis] / static_cast<float>(used);
            continue;
        }
        // Coordinates near the float range's ends overflow a float sum; their mean
        // does not.
        double wide = 0.0;
        for (size_t i = 0; i < count; ++i) {
            if (finiteVertex(vertices.data() + 3 * i)) {
                wide += static_cast<double>(vertices[3 * i + axis]);
            }
        }
        centerOfMass[axis] = static_cast<float>(wide / static_cast<double>(used));
    }
    return whole.leftOut;
}

// Below this many vertices one thread does it all.
constexpr size_t kParallelBoundsVertices = size_t{1} << 20;
constexpr size_t kBoundsSliceVertices = size_t{1} << 18;

}  // namespace

FillBounds::FillBounds(std::span<const float> vertices, size_t sliceVertices)
    : vertices_(vertices),
      sliceVertices_(std::max<size_t>(1, sliceVertices)),
      slices_((vertices.size() / 3 + sliceVertices_ - 1) / sliceVertices_),
      found_(slices_),
      written_(std::make_unique<std::atomic<bool>[]>(slices_)) {
    for (size_t i = 0; i < slices_; ++i) {
        written_[i].store(false, std::memory_order_relaxed);
    }
}

void FillBounds::sliceWritten(size_t slice) {
    const size_t count = vertices_.size() / 3;
    const size_t first = slice * sliceVertices_;
    const float* v = vertices_.data() + 3 * first;
    const size_t n = std::min(sliceVertices_, count - first);
    // The slice whose sums come next takes them in the same pass as its bounds (on one
    // thread, every slice does).
    bool summed = false;
    if (!summing_.exchange(true)) {
        if (summed_ == slice) {
            found_[slice] = boundsOf<true>(v, n, sums_);
            summed_ = slice + 1;
            summed = true;
        }
        summing_.store(false);
    }
    if (!summed) {
        found_[slice] = boundsOf<false>(v, n, nullptr);
    }
    written_[slice].store(true);
    takeSums();
}

// The thread that holds summing_ adds every slice written next in order. One that finds
// it held leaves: the holder looks at the next slice again after letting go, and of
// that look and this slice's mark (both sequentially consistent) one sees the other.
void FillBounds::takeSums() {
    const size_t count = vertices_.size() / 3;
    while (!summing_.exchange(true)) {
        size_t next = summed_;
        while (next < slices_ && written_[next].load()) {
            const size_t first = next * sliceVertices_;
            addSums(vertices_.data() + 3 * first, std::min(sliceVertices_, count - first), sums_);
            ++next;
        }
        summed_ = next;
        summing_.store(false);
        if (next == slices_ || !written_[next].load()) {
            return;
        }
    }
}

size_t FillBounds::finish(std::array<float, 6>& bounds, std::array<float, 3>& centerOfMass) {
    takeSums();
    Slice whole;
    for (const Slice& slice : found_) {
        join(whole, slice);
    }
    return figures(whole, sums_, vertices_, bounds, centerOfMass);
}

size_t computeBounds(std::span<const float> vertices, std::array<float, 6>& bounds,
                     std::array<float, 3>& centerOfMass) {
    const size_t count = vertices.size() / 3;
    const int threads = count >= kParallelBoundsVertices ? workerThreadCount() : 1;
    if (threads <= 1) {
        float sum[3] = {0.0f, 0.0f, 0.0f};
        const FillBounds::Slice whole = boundsOf<true>(vertices.data(), count, sum);
        return figures(whole, sum, vertices, bounds, centerOfMass);
    }
    FillBounds fill(vertices, kBoundsSliceVertices);
    parallelFor(fill.slices(), threads, [&](size_t i) { fill.sliceWritten(i); });
    return fill.finish(bounds, centerOfMass);
}

}  // namespace facetor
