// Which points of a big cloud a frame can show. A point of s pixels colours the s x s
// pixels whose centres lie in the square of side s about it, so points whose squares
// start at the same pixel (its anchor) cover the same pixels, and the depth test keeps
// the nearest of them there, the first drawn among equally near ones. Keeping that one
// point per anchor draws the same picture from a few points a pixel, where a cloud seen
// whole holds tens: a software rasteriser transforms every vertex sent on one processor.
// The test is conservative: a point near a clip plane or too near a pixel's edge to tell
// its anchor is kept, and one that lies outside the view is left out, as clipping would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "render/coverage.h"

namespace facetor {

// Scratch arrays kept between frames: every thread's nearest point per anchor, a bit per
// point kept, and the kept points in order.
struct PointCoverScratch {
    std::vector<std::vector<uint64_t>> nearest;
    std::vector<uint64_t> keptBits;
    std::vector<uint32_t> kept;
};

// The numbers, in order, of the points among [first, last) of vertices (x, y, z each)
// that a frame under view with points of pointSize pixels can show, worked on `threads`
// threads; left in scratch.kept.
void findCoveringPoints(std::span<const float> vertices, size_t first, size_t last,
                        const ViewTransform& view, float pointSize, int threads,
                        PointCoverScratch& scratch);

}  // namespace facetor
