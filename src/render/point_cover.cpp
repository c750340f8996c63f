#include "render/point_cover.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "io/text_chunks.h"

namespace facetor {

namespace {

// How near a pixel's edge a square may start and still have its anchor told: well past
// the rounding of any rasteriser's transform and snapping.
constexpr float kMargin = 1.0f / 32.0f;
// A clip coordinate this near the clip volume's side (relative to w) is too near to tell.
constexpr float kClipMargin = 1.0e-4f;
constexpr uint64_t kNone = UINT64_MAX;
// Below this many points the work is not shared out.
constexpr size_t kMinPointsPerThread = size_t{1} << 16;

// The pixels a point's square may start at: the viewport widened by a square's side.
struct AnchorGrid {
    int x0 = 0;
    int y0 = 0;
    int width = 0;
    int height = 0;
};

// Where one thread's points go: the nearest per anchor, and those it keeps in any case.
struct ThreadWork {
    uint64_t* nearest;
    std::vector<uint32_t> always;
};

// Sorts the points of [first, last) into nearest (by 24-bit depth, then number) and the
// ones kept in any case.
void sortPoints(const float* v, size_t first, size_t last, const ViewTransform& view, int side,
                const AnchorGrid& grid, ThreadWork& work) {
    const float* m = view.matrix;
    const float halfWidth = 0.5f * static_cast<float>(view.viewport[2]);
    const float halfHeight = 0.5f * static_cast<float>(view.viewport[3]);
    const auto vx = static_cast<float>(view.viewport[0]);
    const auto vy = static_cast<float>(view.viewport[1]);
    const float vw = static_cast<float>(view.viewport[2]);
    const float vh = static_cast<float>(view.viewport[3]);
    const float start = 0.5f * static_cast<float>(side) + 0.5f;
    const auto s = static_cast<float>(side);
    for (size_t i = first; i < last; ++i) {
        const float x = v[3 * i];
        const float y = v[3 * i + 1];
        const float z = v[3 * i + 2];
        const float cx = m[0] * x + m[4] * y + m[8] * z + m[12];
        const float cy = m[1] * x + m[5] * y + m[9] * z + m[13];
        const float cz = m[2] * x + m[6] * y + m[10] * z + m[14];
        const float cw = m[3] * x + m[7] * y + m[11] * z + m[15];
        const auto index = static_cast<uint32_t>(i);
        // Not a number anywhere: kept, for the rasteriser to drop as it does.
        if (!(cw == cw) || !(cx == cx) || !(cy == cy) || !(cz == cz)) {
            work.always.push_back(index);
            continue;
        }
        const float inner = cw * (1.0f - kClipMargin);
        const float outer = cw * (1.0f + kClipMargin);
        if (cw <= 0.0f || std::fabs(cz) > outer) {
            continue;  // behind the eye, or past the near or far plane: clipped
        }
        if (std::fabs(cz) >= inner) {
            work.always.push_back(index);
            continue;
        }
        const float inverse = 1.0f / cw;
        const float px = vx + (cx * inverse + 1.0f) * halfWidth;
        const float py = vy + (cy * inverse + 1.0f) * halfHeight;
        // A square wholly outside the viewport colours nothing; one with its centre
        // outside it is left to clipping, and so is one hard by the viewport's edge.
        if (px + 0.5f * s < vx - 1.0f || px - 0.5f * s > vx + vw + 1.0f ||
            py + 0.5f * s < vy - 1.0f || py - 0.5f * s > vy + vh + 1.0f) {
            continue;
        }
        if (!(std::fabs(cx) < inner && std::fabs(cy) < inner)) {
            work.always.push_back(index);
            continue;
        }
        const float fx = px - start;
        const float fy = py - start;
        const float ax = std::ceil(fx);
        const float ay = std::ceil(fy);
        if (ax - fx < kMargin || ax - fx > 1.0f - kMargin || ay - fy < kMargin ||
            ay - fy > 1.0f - kMargin) {
            work.always.push_back(index);
            continue;
        }
        const int gx = static_cast<int>(ax) - grid.x0;
        const int gy = static_cast<int>(ay) - grid.y0;
        if (gx < 0 || gy < 0 || gx >= grid.width || gy >= grid.height) {
            work.always.push_back(index);
            continue;
        }
        // The depth as a 24-bit depth buffer holds it: nearer by less than a step is a tie.
        const float depth = std::clamp(0.5f * cz * inverse + 0.5f, 0.0f, 1.0f);
        const auto level = static_cast<uint64_t>(depth * 16777215.0f + 0.5f);
        const uint64_t key = level << 32 | index;
        uint64_t& cell = work.nearest[static_cast<size_t>(gy) * grid.width + gx];
        cell = std::min(cell, key);
    }
}

}  // namespace

void findCoveringPoints(std::span<const float> vertices, size_t first, size_t last,
                        const ViewTransform& view, float pointSize, int threads,
                        PointCoverScratch& scratch) {
    scratch.kept.clear();
    last = std::min(last, vertices.size() / 3);
    if (first >= last || view.viewport[2] <= 0 || view.viewport[3] <= 0) {
        return;
    }
    const int side = std::clamp(static_cast<int>(std::lround(pointSize)), 1, 64);
    const AnchorGrid grid{view.viewport[0] - side - 1, view.viewport[1] - side - 1,
                          view.viewport[2] + 2 * side + 3, view.viewport[3] + 2 * side + 3};
    const size_t cells = static_cast<size_t>(grid.width) * static_cast<size_t>(grid.height);
    const size_t count = last - first;
    const size_t parts = std::clamp<size_t>(count / kMinPointsPerThread, 1,
                                            static_cast<size_t>(std::max(threads, 1)));
    scratch.nearest.resize(parts);
    std::vector<ThreadWork> work(parts);
    for (size_t p = 0; p < parts; ++p) {
        scratch.nearest[p].resize(cells);
        work[p].nearest = scratch.nearest[p].data();
    }
    parallelFor(parts, static_cast<int>(parts), [&](size_t p) {
        std::fill(work[p].nearest, work[p].nearest + cells, kNone);
        const size_t from = first + count * p / parts;
        const size_t to = first + count * (p + 1) / parts;
        sortPoints(vertices.data(), from, to, view, side, grid, work[p]);
    });
    // The kept points as bits, so that they come out in their order.
    std::vector<uint64_t>& bits = scratch.keptBits;
    bits.assign((count + 63) / 64, 0);
    auto keep = [&](uint32_t index) {
        const size_t k = index - first;
        bits[k / 64] |= uint64_t{1} << (k % 64);
    };
    for (size_t cell = 0; cell < cells; ++cell) {
        uint64_t best = kNone;
        for (size_t p = 0; p < parts; ++p) {
            best = std::min(best, work[p].nearest[cell]);
        }
        if (best != kNone) {
            keep(static_cast<uint32_t>(best & 0xFFFFFFFFu));
        }
    }
    for (const ThreadWork& w : work) {
        for (const uint32_t index : w.always) {
            keep(index);
        }
    }
    for (size_t word = 0; word < bits.size(); ++word) {
        for (uint64_t b = bits[word]; b != 0; b &= b - 1) {
            scratch.kept.push_back(static_cast<uint32_t>(first + 64 * word +
                                                         static_cast<size_t>(std::countr_zero(b))));
        }
    }
}

}  // namespace facetor
