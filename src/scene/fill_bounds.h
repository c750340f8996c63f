// Bounds and centre of a mesh's vertices while several threads write them slice by
// slice: each slice's bounds are found by the thread that wrote it, while they are
// fresh in its cache, and the centre's running sums, whose rounding depends on their
// order, are taken slice after slice in vertex order by whichever thread finds the
// next slice written. The figures are bit for bit those of computeBounds.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <span>
#include <vector>

namespace facetor {

class FillBounds {
public:
    // Over vertices (x, y, z each), in slices of sliceVertices (the last may be short).
    FillBounds(std::span<const float> vertices, size_t sliceVertices);

    size_t slices() const { return slices_; }

    // Called once for each slice, by the thread that wrote its vertices, after it did.
    void sliceWritten(size_t slice);

    // Once every slice was written: bounds and centre as computeBounds gives them, and
    // how many vertices it left out.
    size_t finish(std::array<float, 6>& bounds, std::array<float, 3>& centerOfMass);

    // The bounds of one slice: whether a vertex of it was finite, its ends, and how many
    // of its vertices it left out.
    struct Slice {
        bool set = false;
        float ends[6] = {0, 0, 0, 0, 0, 0};
        size_t leftOut = 0;
    };

private:
    void takeSums();

    std::span<const float> vertices_;
    size_t sliceVertices_;
    size_t slices_;
    std::vector<Slice> found_;
    std::unique_ptr<std::atomic<bool>[]> written_;
    // The thread taking sums holds summing_; summed_ and sums_ are its alone while it does.
    std::atomic<bool> summing_{false};
    size_t summed_ = 0;
    float sums_[3] = {0.0f, 0.0f, 0.0f};
};

}  // namespace facetor
