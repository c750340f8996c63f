/*
 * Splits a frame's count of units into windows and fits their size to measured time.
 * nextPieceWindow chooses a range, slicePiece gives a drawing its share of it, and pieceReach
 * carries forward where the next range starts. nextPieceUnits turns the time taken into a new
 * size. These functions keep no state: the caller holds position, reach and sizes.
 */
#include "render/pieces.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace facetor {

PieceSlice slicePiece(size_t start, size_t units, bool cuttable, const PieceWindow& window) {
    if (!cuttable) {
        const bool inside = start >= window.begin && start < window.end;
        return inside ? PieceSlice{0, units} : PieceSlice{};
    }
    // Subtractions only where they cannot wrap: units may run to the end of size_t.
    const size_t from = window.begin > start ? window.begin - start : 0;
    // With window [100, 200), 80 units from 150 give [0, 50).
    const size_t to = window.end > start ? std::min(units, window.end - start) : 0;
    return from < to ? PieceSlice{from, to} : PieceSlice{};
}

size_t pieceReach(size_t start, size_t units, bool cuttable, const PieceWindow& window,
                  size_t reach) {
    reach = std::max(reach, window.end);
    if (!cuttable && start >= window.begin && start < window.end) {
        // Clamped rather than wrapped. An uncuttable 80 units at 150 move a reach of 200 to 230.
        const size_t end = units > SIZE_MAX - start ? SIZE_MAX : start + units;
        reach = std::max(reach, end);
    }
    return reach;
}

bool fitsOnePiece(const FramePasses& passes, const PieceSizes& sizes) {
    double load = 0.0;
    for (size_t pass = 0; pass < passes.count && pass < passes.kinds.size(); ++pass) {
        const size_t size = std::max(sizes[passes.kinds[pass]], size_t{1});
        // At the first sizes, 2^18 units cost 0.25 filled plus 2 outlined: more than one piece.
        load += static_cast<double>(passes.unitsPerPass) / static_cast<double>(size);
    }
    return load <= 1.0;
}

PieceWindow nextPieceWindow(const FramePasses& passes, const PieceSizes& sizes, size_t next,
                            PieceKind& kind) {
    const size_t perPass = std::max(passes.unitsPerPass, size_t{1});
    const size_t pass = std::min(next / perPass, passes.kinds.size() - 1);
    kind = passes.kinds[pass];
    // The last pass is left open-ended, so its window may run past the counted units.
    const size_t passEnd = pass + 1 < passes.count ? (pass + 1) * perPass : SIZE_MAX;
    const size_t size = std::max(sizes[kind], size_t{1});
    const size_t end = size > SIZE_MAX - next ? SIZE_MAX : next + size;
    return {next, std::min(end, passEnd)};
}

void PieceKey::add(float value) {
    values.push_back(std::bit_cast<uint32_t>(value));
}

size_t nextPieceUnits(size_t units, double seconds, double targetSeconds) {
    units = std::max(units, kMinPieceUnits);
    if (!(seconds > 0.0) || !(targetSeconds > 0.0)) {
        return units > SIZE_MAX / 2 ? SIZE_MAX : 2 * units;
    }
    // 4096 units in 0.05 s against 0.025 s become 2048.
    const double scaled = static_cast<double>(units) * std::min(targetSeconds / seconds, 2.0);
    // Checked before the cast, which is undefined for a double too large for size_t.
    if (!(scaled < static_cast<double>(SIZE_MAX / 2))) {
        return SIZE_MAX / 2;
    }
    return std::max(static_cast<size_t>(scaled), kMinPieceUnits);
}

}  // namespace facetor
