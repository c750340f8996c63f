// The plan of a frame drawn in pieces, without GL: which part of each drawing a piece
// sends, where the next piece starts, and how the pieces' sizes follow their times.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "render/coverage.h"
#include "render/pieces.h"

namespace facetor {
namespace {

TEST(Pieces, ASliceIsTheOverlapOrAWholeDrawingThatStartsInTheWindow) {
    struct Case {
        const char* name;
        size_t start;
        size_t units;
        bool cuttable;
        PieceWindow window;
        PieceSlice slice;
        size_t reach;  // from a reach of 0
    };
    const std::vector<Case> cases = {
        {"whole frame", 10, 5, true, {}, {0, 5}, SIZE_MAX},
        {"inside", 10, 5, true, {0, 100}, {0, 5}, 100},
        {"cut at the end", 10, 50, true, {0, 30}, {0, 20}, 30},
        {"cut at both ends", 10, 50, true, {20, 30}, {10, 20}, 30},
        {"cut at the start", 10, 50, true, {40, 100}, {30, 50}, 100},
        {"before the window", 10, 5, true, {15, 30}, {}, 30},
        {"after the window", 30, 5, true, {15, 30}, {}, 30},
        {"empty drawing", 20, 0, true, {15, 30}, {}, 30},
        {"uncut, starts inside", 20, 50, false, {15, 30}, {0, 50}, 70},
        {"uncut, starts at the window", 15, 50, false, {15, 30}, {0, 50}, 65},
        {"uncut, started before", 10, 50, false, {15, 30}, {}, 30},
        {"uncut, starts at the end", 30, 50, false, {15, 30}, {}, 30},
        {"uncut, ends inside", 20, 5, false, {15, 30}, {0, 5}, 30},
        {"near the end of the count",
         SIZE_MAX - 4,
         10,
         false,
         {SIZE_MAX - 5, SIZE_MAX},
         {0, 10},
         SIZE_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(slicePiece(c.start, c.units, c.cuttable, c.window), c.slice);
        EXPECT_EQ(pieceReach(c.start, c.units, c.cuttable, c.window, 0), c.reach);
    }
}

// Pieces of a frame of drawings, each piece starting where the last one reached: every
// unit is drawn exactly once, in order, whatever the piece size.
TEST(Pieces, PiecesDrawEveryUnitOnceAndInOrder) {
    struct Drawing {
        size_t units;
        bool cuttable;
    };
    const std::vector<Drawing> frame = {{6, false},   {1000, true}, {0, true}, {3, false},
                                        {250, false}, {777, true},  {1, true}};
    size_t total = 0;
    for (const Drawing& d : frame) {
        total += d.units;
    }
    for (const size_t size : {size_t{1}, size_t{7}, size_t{100}, size_t{249}, size_t{5000}}) {
        SCOPED_TRACE(size);
        std::vector<int> drawnTimes(total, 0);
        size_t last = 0;  // units are drawn in rising order
        size_t next = 0;
        int pieces = 0;
        while (next < total) {
            ASSERT_LT(pieces++, 100000);
            const PieceWindow window{next, next + size};
            size_t start = 0;
            size_t reach = 0;
            for (const Drawing& d : frame) {
                const PieceSlice slice = slicePiece(start, d.units, d.cuttable, window);
                reach = pieceReach(start, d.units, d.cuttable, window, reach);
                for (size_t u = slice.from; u < slice.to; ++u) {
                    ASSERT_GE(start + u, last);
                    last = start + u;
                    ++drawnTimes[start + u];
                }
                start += d.units;
            }
            ASSERT_GT(reach, next);
            next = reach;
        }
        for (size_t u = 0; u < total; ++u) {
            ASSERT_EQ(drawnTimes[u], 1) << "unit " << u;
        }
    }
}

// A piece keeps to one pass and takes the size of that pass's kind; a frame is drawn
// whole when all its passes together fit in one piece.
TEST(Pieces, APieceKeepsToOnePassAtThatPassesSize) {
    const FramePasses solid{.count = 1, .unitsPerPass = 1000, .kinds = {kFilledPiece}};
    const FramePasses hiddenLine{
        .count = 2, .unitsPerPass = 1000, .kinds = {kFilledPiece, kOutlinedPiece}};
    const PieceSizes sizes{600, 300, 100};
    struct Case {
        const char* name;
        FramePasses passes;
        size_t next;
        PieceWindow window;
        PieceKind kind;
    };
    const std::vector<Case> cases = {
        {"first piece", solid, 0, {0, 600}, kFilledPiece},
        {"last piece runs past the end", solid, 900, {900, 1500}, kFilledPiece},
        {"filled pass", hiddenLine, 0, {0, 600}, kFilledPiece},
        {"ends with the filled pass", hiddenLine, 700, {700, 1000}, kFilledPiece},
        {"outlined pass", hiddenLine, 1000, {1000, 1100}, kOutlinedPiece},
        {"past a drawing drawn whole", hiddenLine, 1950, {1950, 2050}, kOutlinedPiece},
        {"lit", {.count = 1, .unitsPerPass = 1000, .kinds = {kLitPiece}}, 10, {10, 310}, kLitPiece},
        {"no polygons",
         {.count = 2, .unitsPerPass = 0, .kinds = {kFilledPiece, kOutlinedPiece}},
         0,
         {0, 1},
         kFilledPiece},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PieceKind kind = kLitPiece;
        const PieceWindow window = nextPieceWindow(c.passes, sizes, c.next, kind);
        EXPECT_EQ(window.begin, c.window.begin);
        EXPECT_EQ(window.end, c.window.end);
        EXPECT_EQ(kind, c.kind);
    }
    EXPECT_FALSE(fitsOnePiece(solid, sizes));
    EXPECT_TRUE(fitsOnePiece(solid, {1000, 1, 1}));
    // 1000 filled units take 1000/2000 of a piece, 1000 outlined ones 1000/2000 more.
    EXPECT_TRUE(fitsOnePiece(hiddenLine, {2000, 1, 2000}));
    EXPECT_FALSE(fitsOnePiece(hiddenLine, {2000, 1, 1999}));
    EXPECT_FALSE(fitsOnePiece(hiddenLine, {SIZE_MAX, 1, 0}));
}

// The covering triangles of a mesh found piece by piece, the vertices taken to the
// window once, are those found for the whole mesh at once, in the same order.
TEST(Pieces, CoveringTrianglesFoundInPiecesAreThoseOfTheWholeMesh) {
    // A fan of thin triangles about the middle of a 10 x 10 viewport, some too thin to
    // hold a pixel centre, some reaching out of it, in one array of many slices.
    std::vector<float> vertices;
    std::vector<int32_t> indices;
    std::vector<int16_t> sizes;
    const int triangles = 200000;
    for (int t = 0; t < triangles; ++t) {
        const float a = static_cast<float>(t) * 0.000031f;
        const float r = 0.2f + static_cast<float>(t % 7) * 0.3f;
        const auto first = static_cast<int32_t>(vertices.size() / 3);
        vertices.insert(vertices.end(), {0.01f, 0.02f, 0.0f, r * std::cos(a), r * std::sin(a), 0.0f,
                                         r * std::cos(a + 0.02f), r * std::sin(a + 0.02f), 0.0f});
        indices.insert(indices.end(), {first, first + 1, first + 2});
        sizes.push_back(3);
    }
    const MeshSpans mesh{vertices, indices, sizes, {}};
    ViewTransform view;
    view.matrix[0] = view.matrix[5] = view.matrix[10] = view.matrix[15] = 1.0f;
    view.viewport[2] = 10;
    view.viewport[3] = 10;
    CoverageScratch whole;
    findCoveringTriangles(mesh, view, 4, whole);
    const std::vector<uint32_t> expected(whole.kept.data(), whole.kept.data() + whole.keptCount);
    ASSERT_GT(expected.size(), 1000u);
    ASSERT_LT(expected.size(), static_cast<size_t>(triangles));
    for (const size_t piece : {size_t{1000}, size_t{65536}, size_t{70001}, size_t{1} << 20}) {
        SCOPED_TRACE(piece);
        CoverageScratch scratch;
        projectCoverageVertices(mesh, view, 3, scratch);
        std::vector<uint32_t> found;
        for (size_t first = 0; first < static_cast<size_t>(triangles); first += piece) {
            findCoveringTrianglesIn(mesh, view, 3, first, first + piece, scratch);
            found.insert(found.end(), scratch.kept.data(), scratch.kept.data() + scratch.keptCount);
        }
        EXPECT_EQ(found, expected);
    }
    // A range past the mesh's end finds nothing.
    CoverageScratch scratch;
    projectCoverageVertices(mesh, view, 1, scratch);
    findCoveringTrianglesIn(mesh, view, 1, triangles + 5, triangles + 10, scratch);
    EXPECT_EQ(scratch.keptCount, 0u);
}

TEST(Pieces, ThePieceSizeFollowsTheTimeTaken) {
    struct Case {
        const char* name;
        size_t units;
        double seconds;
        size_t next;
    };
    const size_t big = size_t{1} << 20;
    const std::vector<Case> cases = {
        {"on target", big, kPieceSeconds, big},
        {"twice too slow", big, 2 * kPieceSeconds, big / 2},
        {"ten times too slow", big, 10 * kPieceSeconds, big / 10},
        {"fast: at most twofold", big, kPieceSeconds / 10, 2 * big},
        {"no time measured", big, 0.0, 2 * big},
        {"not a number", big, std::numeric_limits<double>::quiet_NaN(), 2 * big},
        {"never below the least", kMinPieceUnits, 1000.0, kMinPieceUnits},
        {"below the least to start", 10, kPieceSeconds, kMinPieceUnits},
        {"no overflow", SIZE_MAX, 0.0, SIZE_MAX},
        {"no overflow when fast", SIZE_MAX / 2 + 1, kPieceSeconds / 4, SIZE_MAX / 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(nextPieceUnits(c.units, c.seconds), c.next);
    }
}

}  // namespace
}  // namespace facetor
