// Frames and the pointer. A paint first does the GL work the commands left (new
// context, new scene, clear colour, background picture), draws the frame, and writes
// the export the Export Image command asked for from the frame just drawn (PNG for a
// name ending in .png, else BMP). The first frame of a new scene is drawn straight
// from its arrays, which shows a large model sooner than compiling it first; the frame
// after it compiles the display lists. While the view moves, frames of a big model
// draw its proxy; a frame that ends a motion draws the model again, and so does one
// drawn once the pointer has rested with a button held. A still frame of a model too big
// to draw in one turn of the loop is drawn in pieces, the loop answering events between
// them.
#include "shell/frame.h"

#include <algorithm>
#include <chrono>

#include "platform/test_events.h"
#include "render/png_file.h"

namespace facetor {

namespace {

// Signed, so that a paint stamped before the last movement counts as no rest at all.
int32_t msSinceMotion(const Shell& shell, uint32_t now) {
    return static_cast<int32_t>(now - shell.viewMotionTime);
}

// A spin goes on by itself; a held button whose pointer has not moved for kStillMs holds
// the view still.
bool viewResting(const Shell& shell, uint32_t now) {
    return !shell.view.spinning && msSinceMotion(shell, now) >= static_cast<int32_t>(kStillMs);
}

// A pick the frame just drawn answers: its depths under the pointer taken back through
// its transform. A pivot pick moves the centre of turning; a measure pick adds a point,
// or starts again after two.
void takePick(Shell& shell, const PendingGl::Pick& pick) {
    const DepthPatch patch = readDepthPatch(pick.x, pick.y, shell.area);
    const std::optional<PickedPoint> picked = pickPoint(shell.render.lastView, patch, shell.scene);
    if (pick.pivot) {
        if (picked) {
            shell.trackball.pivotSet = true;
            shell.trackball.pivot = picked->position;
            testEvent("pivot %s", pointText(*picked).c_str());
            requestFrame();
        }
        return;
    }
    MeasureState& measure = shell.measure;
    if (!picked) {
        setStatusText(0, "Nothing to pick there");
        testEvent("picked nothing");
        return;
    }
    if (measure.points.size() >= 2) {
        measure.points.clear();
    }
    measure.points.push_back(*picked);
    std::string text = pickedText(*picked);
    if (measure.points.size() == 2) {
        text = distanceText(measure.points[0], measure.points[1]);
    }
    setStatusText(0, text);
    testEvent("picked %s", text.c_str());
    requestFrame();  // the marks
}

// Everything a still frame shows besides the scene: a frame drawn in pieces goes on only
// while all of it stays the same.
PieceKey pieceKey(const Shell& shell, std::span<const std::array<float, 3>> marks) {
    const ViewState& v = shell.view;
    const ViewScale& s = shell.scale;
    const Trackball& b = shell.trackball;
    PieceKey key;
    key.generation = shell.scene.generation;
    for (const bool flag :
         {v.showAxes, v.showCenterOfMass, v.showBoundingBox, v.wireframeMode, v.hiddenLineMode,
          v.solidMode, v.shadedMode, v.pivotAtCenterOfMass, v.pivotAtOrigin, v.backgroundImageOn,
          v.modelColors, s.framed, b.pivotSet, b.turntable.on}) {
        key.add(flag ? 1.0f : 0.0f);
    }
    for (const float value :
         {static_cast<float>(shell.area.width), static_cast<float>(shell.area.height), v.depthCue,
          static_cast<float>(s.axisLength), s.viewDistance, s.zoomOffset, s.frameDistance,
          v.pointSize, b.turntable.turn, b.turntable.tilt,
          static_cast<float>(b.turntable.upAxis)}) {
        key.add(value);
    }
    for (const std::array<float, 3>& triple :
         {v.foregroundColor, v.backgroundColor, s.frameCentre, b.pivot}) {
        for (const float value : triple) {
            key.add(value);
        }
    }
    for (const float value : b.accumulatedRotation) {
        key.add(value);
    }
    for (const std::array<float, 3>& mark : marks) {
        for (const float value : mark) {
            key.add(value);
        }
    }
    return key;
}

// A still frame of a model too big to draw in one turn of the loop goes in pieces
// (render/pieces.h) into an offscreen target, one piece a paint, each paint asking for the
// next: the loop answers menus, keys and the pointer between pieces. Meanwhile the window
// shows the proxy, else the last completed picture, else the pieces so far; the piece
// that completes the frame shows it. Any change of what the frame shows starts the pieces
// over. False when this frame is drawn in one piece as it always was: a frame that fits
// in one piece, one of a moving view (a spin, a drag without a proxy), an export, a
// pick, the background picture (drawn the window's way up), a context without
// framebuffer objects.
bool drawStillInPieces(Shell& shell, uint32_t now, bool freshScene,
                       std::span<const std::array<float, 3>> marks) {
    RenderState& render = shell.render;
    PieceProgress& progress = render.pieces;
    const PendingGl& gl = shell.gl;
    const bool still = !viewMoving(shell) || viewResting(shell, now);
    const bool eligible = render.pieceFrames && shell.view.modelLoaded && still &&
                          !shell.view.backgroundImageOn && !gl.exportPath && !gl.pick &&
                          !shell.quitAfterFirstFrame;
    const PieceKey key = eligible ? pieceKey(shell, marks) : PieceKey{};
    const bool goOn = eligible && progress.active && progress.key == key;
    if (!goOn) {
        progress.active = false;
        if (!eligible || fitsOnePiece(framePasses(shell.scene, shell.view), progress.sizes) ||
            !bindPieceTarget(render, shell.area)) {
            return false;
        }
        if (key.generation != progress.key.generation) {
            render.pieceTargets.completeShown = false;  // a picture of another model
        }
        progress.active = true;
        progress.useDisplayLists = !freshScene;
        progress.next = 0;
        progress.pieces = 0;
        progress.seconds = 0.0;
        progress.leftOut = 0;
    } else if (!bindPieceTarget(render, shell.area)) {
        progress.active = false;
        return false;
    }
    PieceKind kind = kFilledPiece;
    const PieceWindow window =
        nextPieceWindow(framePasses(shell.scene, shell.view), progress.sizes, progress.next, kind);
    const FrameOptions options{.kind = progress.next == 0 ? FrameKind::Advance : FrameKind::Repeat,
                               .useDisplayLists = progress.useDisplayLists,
                               .marks = marks,
                               .piece = window};
    const auto start = std::chrono::steady_clock::now();
    const FrameDrawn drawn = renderScene(render, {.scene = shell.scene,
                                                  .extent = shell.extent,
                                                  .scale = shell.scale,
                                                  .view = shell.view,
                                                  .area = shell.area,
                                                  .ball = shell.trackball,
                                                  .picture = shell.background,
                                                  .options = options});
    if (progress.next == 0) {
        // The first piece took the trackball's step, should a held button have left one:
        // the later pieces draw the orientation it made.
        progress.key = pieceKey(shell, marks);
    }
    waitForFrame();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    unbindPieceTarget();
    // The size follows the units this piece drew and the time they took: a piece that
    // could have drawn more (one that did not complete the frame), or one that took too
    // long; the last piece of a frame may hold fewer units than its window.
    const size_t drew = std::min(drawn.reach, drawn.units) - std::min(progress.next, drawn.units);
    size_t& size = progress.sizes[kind];
    if (drew >= window.end - window.begin || seconds > kPieceSeconds) {
        size = nextPieceUnits(drew, seconds);
    }
    progress.next = drawn.reach;
    progress.pieces += 1;
    progress.seconds += seconds;
    progress.leftOut += drawn.trianglesLeftOut;
    shell.proxy.lastFrameWasProxy = false;
    if (drawn.complete()) {
        progress.active = false;
        showPieceTarget(render, false);
        completePieceTarget(render);
        testEvent("drawn model in %zu pieces", progress.pieces);
        noteFullFrame(shell, progress.seconds, progress.leftOut);
        if (!progress.useDisplayLists) {
            requestFrame();  // the next frame compiles the lists
        }
        return true;
    }
    testEvent("piece %zu %zu %zu %.0f", progress.pieces, progress.next, drawn.units,
              seconds * 1000.0);
    if (shell.view.fastInteraction && shell.proxy.ready) {
        renderScene(
            render,
            {.scene = shell.scene,
             .extent = shell.extent,
             .scale = shell.scale,
             .view = shell.view,
             .area = shell.area,
             .ball = shell.trackball,
             .picture = shell.background,
             .options = {.kind = FrameKind::Repeat, .proxy = &shell.proxy.mesh, .marks = marks}});
    } else if (!showPieceTarget(render, true)) {
        showPieceTarget(render, false);
    }
    requestFrame();
    return true;
}

}  // namespace

void clearMeasure(Shell& shell) {
    if (shell.measure.points.empty()) {
        return;
    }
    shell.measure.points.clear();
    setStatusText(0, shell.formatText);
    requestFrame();
}

void paintFrame(Shell& shell, const Message& paint) {
    PendingGl& gl = shell.gl;
    if (paint.freshContext) {
        initGl(shell.render, shell.trackball, shell.background, shell.view);
        forgetGeometry(shell.render);
        gl.clearColor = false;
    }
    reshapeView(paint.areaWidth, paint.areaHeight, shell.area);
    syncTurntable(shell.trackball, shell.view);
    if (gl.clearColor) {
        applyBackgroundColor(shell.render, shell.view);
        gl.clearColor = false;
    }
    if (gl.backgroundPath) {
        loadBackgroundImage(gl.backgroundPath->c_str(), shell.background);
        gl.backgroundPath.reset();
    }
    // A scene the cache does not hold yet: its generation is new.
    const bool freshScene =
        shell.view.modelLoaded && shell.render.cache.generation != shell.scene.generation;
    pollProxy(shell);
    pollCornerNormals(shell);
    // An exported picture is always the model itself.
    const bool fast = shell.view.fastInteraction && shell.proxy.ready && viewMoving(shell) &&
                      !viewResting(shell, paint.time) && !gl.exportPath && shell.view.modelLoaded;

    std::array<std::array<float, 3>, 2> markPoints{};
    const size_t markCount = std::min(shell.measure.points.size(), markPoints.size());
    for (size_t k = 0; k < markCount; ++k) {
        markPoints[k] = shell.measure.points[k].position;
    }
    const std::span<const std::array<float, 3>> marks(markPoints.data(), markCount);
    if (!fast && drawStillInPieces(shell, paint.time, freshScene, marks)) {
        return;
    }
    shell.render.pieces.active = false;
    if (shell.view.modelLoaded) {
        testEvent("drawn %s", fast ? "proxy" : "model");
    }

    const auto start = std::chrono::steady_clock::now();
    const FrameDrawn drawn =
        renderScene(shell.render, {.scene = shell.scene,
                                   .extent = shell.extent,
                                   .scale = shell.scale,
                                   .view = shell.view,
                                   .area = shell.area,
                                   .ball = shell.trackball,
                                   .picture = shell.background,
                                   .options = {.useDisplayLists = !freshScene,
                                               .proxy = fast ? &shell.proxy.mesh : nullptr,
                                               .marks = marks}});
    if (!fast && shell.view.modelLoaded && !shell.proxy.timed) {
        waitForFrame();
        noteFullFrame(
            shell, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
            drawn.trianglesLeftOut);
    }
    shell.proxy.lastFrameWasProxy = fast;
    if (fast && !shell.view.spinning) {
        // A held button: the model is drawn once the rest is reached, should the timer
        // asked for at the movement have come a little early.
        const int32_t left = static_cast<int32_t>(kStillMs) - msSinceMotion(shell, paint.time);
        requestFrameAfter((std::max(left, 0) + 1) / 1000.0);
    }
    if (freshScene) {
        requestFrame();  // the next frame compiles the lists
    }
    if (gl.pick) {
        takePick(shell, *gl.pick);
        gl.pick.reset();
    }
    if (gl.exportPath) {
        // The back buffer still holds this frame: the swap comes after the paint.
        if (exportPicture(gl.exportPath->c_str(), {0, 0, shell.area.width, shell.area.height}) !=
            0) {
            // The old file, if any, is left whole; the user hears that nothing was saved.
            showFault(refuseFile(gl.exportPath->c_str(), "cannot be written.").error);
        }
        gl.exportPath.reset();
    }
    if (shell.quitAfterFirstFrame) {
        postQuit();
    }
}

void onPointer(Shell& shell, const Message& message) {
    Trackball& ball = shell.trackball;
    syncTurntable(ball, shell.view);
    const int x = message.x;
    const int y = message.y;
    const uint32_t time = message.time;
    bool frame = false;
    bool motion = false;  // a press, or a movement that turned or zoomed the view
    const bool leftPress = message.kind == MessageKind::LeftButtonDown;
    const bool picking = shell.measure.on || message.control;
    if (leftPress && shell.view.modelLoaded && (picking || message.clicks != 0)) {
        // A pick waits for the depths of the next frame; the ball is left alone.
        shell.gl.pick = PendingGl::Pick{x, y, !picking};
        shell.measure.pressed = true;
        requestFrame();
        return;
    }
    if (message.kind == MessageKind::LeftButtonUp && shell.measure.pressed) {
        shell.measure.pressed = false;
        return;
    }
    if (shell.measure.pressed && message.kind == MessageKind::MouseMove) {
        return;
    }
    switch (message.kind) {
        case MessageKind::LeftButtonDown:
            frame = onLeftButtonDown(ball, x, y, time, shell.area);
            motion = true;
            break;
        case MessageKind::LeftButtonUp:
            frame = onLeftButtonUp(ball, shell.view, x, y, time);
            testEvent("released %s", shell.view.spinning ? "spinning" : "still");
            break;
        case MessageKind::RightButtonDown:
            frame = onRightButtonDown(ball, x, y);
            motion = true;
            break;
        case MessageKind::RightButtonUp:
            frame = onRightButtonUp(ball, x, y);
            break;
        case MessageKind::MouseMove:
            frame =
                onMouseMove(ball, shell.view, shell.scale, shell.extent, x, y, time, shell.area);
            motion = frame;
            break;
        case MessageKind::Spin:
            frame = onSpin(ball);
            break;
        default:
            break;
    }
    if (motion) {
        shell.viewMotionTime = time;
        // Should the pointer rest, the frame that shows the model comes without any
        // further event; the next movement pushes it back.
        if (shell.view.fastInteraction) {
            requestFrameAfter(kStillMs / 1000.0);
        }
    }
    // A motion that ends after a proxy frame gets its still frame of the model.
    if (frame || (shell.proxy.lastFrameWasProxy && !viewMoving(shell))) {
        requestFrame();
    }
}

}  // namespace facetor
