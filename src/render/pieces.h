// A still frame of a big model drawn in pieces across turns of the event loop. The
// frame's work is counted in units: every polygon of every mesh in every drawing pass, in
// the order the frame draws them. A piece draws the units of a window of that count; a
// drawing that cannot be cut (a display list, a mesh of other than plain triangles) goes
// whole into the piece its first unit falls in. The pieces' sizes follow the time each
// took, so a piece keeps near a target time on whatever driver; a polygon costs a
// rasteriser very different times filled, lit or outlined, so each of these has a size of
// its own and a piece keeps to one drawing pass. Nothing here calls GL.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace facetor {

// The units of the frame a piece draws: [begin, end). The whole frame by default.
struct PieceWindow {
    size_t begin = 0;
    size_t end = SIZE_MAX;

    bool whole() const { return begin == 0 && end == SIZE_MAX; }
};

// The part of one drawing a piece sends, in the drawing's own units: [from, to).
struct PieceSlice {
    size_t from = 0;
    size_t to = 0;

    bool empty() const { return from >= to; }
    bool operator==(const PieceSlice&) const = default;
};

// The slice of a drawing of `units` units, starting at unit `start` of the frame, that
// the window draws: its overlap with the window, or, when it cannot be cut, all of it
// if its first unit lies in the window and nothing otherwise.
PieceSlice slicePiece(size_t start, size_t units, bool cuttable, const PieceWindow& window);

// Where the next piece starts: past the window, or past the end of a drawing that could
// not be cut and was drawn whole from inside the window, whichever is later.
size_t pieceReach(size_t start, size_t units, bool cuttable, const PieceWindow& window,
                  size_t reach);

// A piece's time target and the bounds of its size.
inline constexpr double kPieceSeconds = 0.025;
inline constexpr size_t kMinPieceUnits = size_t{1} << 10;

// How a drawing pass sends its polygons, each with a piece size of its own.
enum PieceKind : int { kFilledPiece, kLitPiece, kOutlinedPiece };
inline constexpr int kPieceKinds = 3;

// A frame's drawing passes, each over every polygon of the model: one, or two in the
// hidden-line mode (filled, then outlined).
struct FramePasses {
    size_t count = 1;
    size_t unitsPerPass = 0;
    std::array<PieceKind, 2> kinds{kFilledPiece, kFilledPiece};

    size_t units() const { return count * unitsPerPass; }
};

using PieceSizes = std::array<size_t, kPieceKinds>;

// The sizes before any piece was timed, near what a software rasteriser draws in a
// piece's time: filled triangles, most of a big model's too small to cover a pixel
// centre and left out, then lit ones, then outlines, none of which are left out.
inline constexpr PieceSizes kFirstPieceSizes{size_t{1} << 20, size_t{1} << 19, size_t{1} << 17};

// Whether the frame takes no longer than one piece at these sizes: it is then drawn in
// one, as a frame always was.
bool fitsOnePiece(const FramePasses& passes, const PieceSizes& sizes);

// The next piece of the frame from unit next: as many units as its pass's kind takes
// in a piece, ending no later than the pass does. kind tells which size it used.
PieceWindow nextPieceWindow(const FramePasses& passes, const PieceSizes& sizes, size_t next,
                            PieceKind& kind);

// The units of the next piece, from the units and seconds of the last: scaled to take
// the target time, growing at most twofold a piece and never below kMinPieceUnits.
size_t nextPieceUnits(size_t units, double seconds, double targetSeconds = kPieceSeconds);

// What a frame drawn in pieces depends on, as the shell sees it: a piece continues the
// frame only while its key stays the same; any change starts the pieces over.
struct PieceKey {
    uint64_t generation = 0;
    // The bits of every number the frame depends on: compared as bits, a NaN among them
    // still equals itself, so no value can start the pieces over on every paint.
    std::vector<uint32_t> values;

    void add(float value);
    bool operator==(const PieceKey&) const = default;
};

// How far a frame drawn in pieces has come.
struct PieceProgress {
    bool active = false;
    PieceKey key;
    bool useDisplayLists = true;  // held for the whole frame: it decides what can be cut
    size_t next = 0;              // the first unit the next piece draws
    PieceSizes sizes = kFirstPieceSizes;
    size_t pieces = 0;     // drawn so far of this frame
    double seconds = 0.0;  // their drawing time so far
    size_t leftOut = 0;    // triangles they left out as covering no pixel centre
};

}  // namespace facetor
