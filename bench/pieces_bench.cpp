// A still frame of a 40,000,000-triangle torus on llvmpipe in an 800 x 600 offscreen
// context, drawn in one piece and then in pieces as the viewer draws a still frame of a
// big model: each piece a paint (its piece, then the last completed picture shown in the
// window's buffer), its size following the time the pieces take. The longest paint is
// the longest the viewer's loop is away from its events during the frame; the pieced
// frame's total time is held against the one-piece frame's. Solid, shaded and hidden-line
// modes. Run it pinned to four cores: taskset -c 0-3 pieces_bench.
#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_support.h"
#include "render/offscreen.h"
#include "render/render.h"

using namespace facetor;
using namespace facetor::bench;

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct PiecedFrame {
    double seconds = 0.0;  // from the first piece to the completed picture
    double longestPaint = 0.0;
    size_t pieces = 0;
};

// One frame in pieces, paint after paint as the viewer draws them; the sizes carry over.
PiecedFrame drawInPieces(RenderState& render, const FrameInputs& inputs, PieceSizes& sizes) {
    PiecedFrame result;
    const FramePasses passes = framePasses(inputs.scene, inputs.view);
    const double start = now();
    size_t next = 0;
    for (bool complete = false; !complete;) {
        const double paint = now();
        bindPieceTarget(render, inputs.area);
        PieceKind kind = kFilledPiece;
        FrameInputs piece = inputs;
        piece.options.piece = nextPieceWindow(passes, sizes, next, kind);
        piece.options.kind = next == 0 ? FrameKind::Advance : FrameKind::Repeat;
        const double t0 = now();
        const FrameDrawn drawn = renderScene(render, piece);
        glFinish();
        const double seconds = now() - t0;
        unbindPieceTarget();
        const size_t drew =
            std::min(drawn.reach, drawn.units) - std::min(piece.options.piece.begin, drawn.units);
        if (drew >= piece.options.piece.end - piece.options.piece.begin ||
            seconds > kPieceSeconds) {
            sizes[kind] = nextPieceUnits(drew, seconds);
        }
        next = drawn.reach;
        complete = drawn.complete();
        if (complete) {
            showPieceTarget(render, false);
            completePieceTarget(render);
        } else if (!showPieceTarget(render, true)) {
            showPieceTarget(render, false);
        }
        glFinish();
        result.longestPaint = std::max(result.longestPaint, now() - paint);
        ++result.pieces;
    }
    result.seconds = now() - start;
    return result;
}

}  // namespace

int main() {
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    printHeader("still frame of a 40,000,000-triangle torus in pieces, llvmpipe, 800 x 600");
    OffscreenContext context;
    std::string error;
    if (!createOffscreenContext(kWidth, kHeight, context, error)) {
        fprintf(stderr, "pieces bench: %s\n", error.c_str());
        return 1;
    }
    Scene scene = generateGridTriangles(20000000);
    WorldExtent extent;
    ViewScale scale;
    computeWorldExtent(scene, extent, scale);
    RenderState render;
    Trackball ball;
    BackgroundPicture picture;
    ViewArea area;
    ViewState view;
    view.showAxes = true;
    view.showBoundingBox = true;
    view.pivotAtCenterOfMass = true;
    view.depthCue = 0.3f;
    view.foregroundColor = {1, 1, 1};
    view.backgroundColor = {0.0f, 128.0f / 255.0f, 1.0f};
    initGl(render, ball, picture, view);
    reshapeView(kWidth, kHeight, area);
    ball.rotationAngle = 30.0f;
    ball.rotationAxis = {0.3f, 1.0f, 0.0f};
    PieceSizes sizes = kFirstPieceSizes;
    for (const char* mode : {"solid", "shaded", "hidden-line"}) {
        view.solidMode = std::string(mode) == "solid";
        view.shadedMode = std::string(mode) == "shaded";
        view.hiddenLineMode = std::string(mode) == "hidden-line";
        const FrameInputs inputs{scene, extent, scale, view, area, ball, picture, {}};
        // One piece, as a frame is drawn without pieces: best of two, after one that
        // turns the view and works out the shaded mode's normals.
        renderScene(render, inputs);
        glFinish();
        ball.rotationAngle = 0.0f;
        double whole = 1e30;
        for (int k = 0; k < 2; ++k) {
            const double t0 = now();
            renderScene(render, inputs);
            glFinish();
            whole = std::min(whole, now() - t0);
        }
        // The first frame in pieces finds this mode's piece sizes; the second draws at them.
        const PiecedFrame first = drawInPieces(render, inputs, sizes);
        const PiecedFrame pieced = drawInPieces(render, inputs, sizes);
        printf("  %-52s %8.1f ms\n", (std::string(mode) + ": frame in one piece").c_str(),
               whole * 1000.0);
        printf("  %-52s %8.1f ms in %zu pieces\n",
               (std::string(mode) + ": frame in pieces, first").c_str(), first.seconds * 1000.0,
               first.pieces);
        printf("  %-52s %8.1f ms in %zu pieces\n",
               (std::string(mode) + ": frame in pieces").c_str(), pieced.seconds * 1000.0,
               pieced.pieces);
        printf("  %-52s %8.1f ms (first frame %.1f ms; target 100 ms: %s)\n",
               (std::string(mode) + ": longest time away from events").c_str(),
               pieced.longestPaint * 1000.0, first.longestPaint * 1000.0,
               std::max(first.longestPaint, pieced.longestPaint) <= 0.1 ? "ok" : "MISSED");
        printRatio(std::string(mode) + ": frame in pieces / in one piece", pieced.seconds, whole);
        fflush(stdout);
        ball.rotationAngle = 30.0f;
    }
    releaseGl(render);
    destroyOffscreenContext(context);
    return 0;
}
