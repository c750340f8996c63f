// Playing a model's frames in the viewer: the commands, the clock that moves a playing
// model on with every paint, and the menu items and status text that show where it is.
#include "shell/playback.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "platform/test_events.h"
#include "render/smooth_normals.h"
#include "scene/animation.h"
#include "shell/menus.h"
#include "shell/shell.h"

namespace facetor {

namespace {

// Below this many polygon corners a pose's smooth normals are worked out on one thread.
constexpr size_t kOneThreadCorners = size_t{1} << 18;

bool nodeMotion(const Scene& scene) {
    return scene.animation.frames.count() < 2;
}

// The frame a pose shows, counted from 0.
size_t shownStep(const Scene& scene, const Playback& p) {
    const size_t steps = motionSteps(scene, p.clip);
    const double at = nodeMotion(scene) ? p.seconds * kNodeStepsPerSecond : p.frame;
    const auto step = static_cast<size_t>(std::max(0.0, std::floor(at + 1e-9)));
    return steps == 0 ? 0 : step % steps;
}

// A scene of another generation than the last posed is another model: its playing
// starts over, paused, from its first frame.
void followScene(Shell& shell) {
    Playback& p = shell.playback;
    if (p.generation == shell.scene.generation) {
        return;
    }
    const size_t clip = p.clip;
    p = Playback{};
    p.generation = shell.scene.generation;
    // A reload of the same model keeps the animation chosen when it still has it.
    if (clip < shell.scene.animation.nodes.clips.size()) {
        p.clip = clip;
    }
}

bool canPlay(const Shell& shell) {
    return shell.view.modelLoaded && hasMotion(shell.scene);
}

void showFrame(Shell& shell) {
    Playback& p = shell.playback;
    const size_t step = shownStep(shell.scene, p);
    if (step == p.shownStep) {
        return;
    }
    p.shownStep = step;
    const std::string text = frameText(shell.scene, p);
    setStatusText(0, shell.formatText.empty() ? text : shell.formatText + "   " + text);
    testEvent("pose %zu %zu", step + 1, motionSteps(shell.scene, p.clip));
}

// Poses the scene as the playback shows it, unless a worker reads the scene now; then
// the next paint tries again.
void pose(Shell& shell) {
    Playback& p = shell.playback;
    if (shell.proxy.job || shell.stats.job || shell.smoothing.job) {
        p.posePending = true;
        requestFrameAfter(kPlayFrameSeconds);
        return;
    }
    p.posePending = false;
    Scene& scene = shell.scene;
    if (poseScene(scene, {.frame = p.frame, .clip = p.clip, .seconds = p.seconds})) {
        // Smooth shading follows the pose: the corner normals of the old one would light
        // the new one wrongly. Models that carry frames are small enough to work them out
        // here, between two paints; on one thread, since starting others costs a small
        // model more than the work (the frame times of the MD2 benchmark show it).
        if (!scene.cornerNormals.values.empty()) {
            const float angle = scene.cornerNormals.creaseAngle;
            if (scene.allPolygons.size() < kOneThreadCorners) {
                scene.cornerNormals = computeCornerNormals(scene, angle, 1);
            } else {
                prepareCornerNormals(scene, angle);
            }
        }
        p.generation = scene.generation;
    }
    showFrame(shell);
}

}  // namespace

std::string frameText(const Scene& scene, const Playback& playback) {
    if (!hasMotion(scene)) {
        return {};
    }
    const size_t step = shownStep(scene, playback);
    std::string name;
    if (!nodeMotion(scene)) {
        name = scene.animation.frames.names[step];
    } else if (playback.clip < scene.animation.nodes.clips.size()) {
        name = scene.animation.nodes.clips[playback.clip].name;
    }
    char text[64];
    std::snprintf(text, sizeof text, "Frame %zu of %zu", step + 1,
                  motionSteps(scene, playback.clip));
    return name.empty() ? std::string(text) : std::string(text) + ": " + name;
}

void togglePlayback(Shell& shell) {
    followScene(shell);
    if (!canPlay(shell)) {
        return;
    }
    Playback& p = shell.playback;
    p.playing = !p.playing;
    p.timeSet = false;
    testEvent("playing %s", p.playing ? "on" : "off");
    requestFrame();
}

void stepFrame(Shell& shell, int direction) {
    followScene(shell);
    if (!canPlay(shell)) {
        return;
    }
    Playback& p = shell.playback;
    p.playing = false;
    const auto steps = static_cast<double>(motionSteps(shell.scene, p.clip));
    auto wrapped = [&](double step) {
        const double w = std::fmod(step, steps);
        return w < 0.0 ? w + steps : w;
    };
    if (nodeMotion(shell.scene)) {
        const double step = std::floor(p.seconds * kNodeStepsPerSecond + 1e-9) + direction;
        p.seconds = wrapped(step) / kNodeStepsPerSecond;
    } else {
        p.frame = wrapped(std::floor(p.frame + 1e-9) + direction);
    }
    pose(shell);
    requestFrame();
}

void chooseAnimation(Shell& shell, size_t clip) {
    followScene(shell);
    const NodeAnimation& nodes = shell.scene.animation.nodes;
    if (!shell.view.modelLoaded || clip >= nodes.clips.size()) {
        return;
    }
    Playback& p = shell.playback;
    p.clip = clip;
    p.seconds = 0.0;
    p.timeSet = false;
    for (size_t k = 0; k < nodes.clips.size() && k < kMaxAnimationItems; ++k) {
        checkMenuItem(kFirstAnimationCommand + static_cast<int32_t>(k), k == clip);
    }
    p.shownStep = SIZE_MAX;
    pose(shell);
    requestFrame();
}

void advancePlayback(Shell& shell, uint32_t now) {
    followScene(shell);
    Playback& p = shell.playback;
    if (!canPlay(shell)) {
        p.playing = false;
        return;
    }
    if (p.playing) {
        const uint32_t elapsed = p.timeSet ? std::min(now - p.lastTime, kLongestStepMs) : 0;
        p.lastTime = now;
        p.timeSet = true;
        const double seconds = elapsed / 1000.0;
        if (nodeMotion(shell.scene)) {
            const NodeClip& clip = shell.scene.animation.nodes.clips[p.clip];
            const double length = static_cast<double>(clip.end) - static_cast<double>(clip.start);
            p.seconds = length > 0.0 ? std::fmod(p.seconds + seconds, length) : 0.0;
        } else {
            const VertexFrames& frames = shell.scene.animation.frames;
            p.frame = std::fmod(p.frame + seconds * frames.framesPerSecond,
                                static_cast<double>(frames.count()));
        }
        p.posePending = true;
        requestFrameAfter(kPlayFrameSeconds);
    }
    if (p.posePending) {
        pose(shell);
    }
}

void refreshPlaybackMenus(Shell& shell) {
    followScene(shell);
    const bool playable = canPlay(shell);
    if (!playable) {
        shell.playback.playing = false;
    }
    for (const int32_t id : {kPlayFramesCommand, kPreviousFrameCommand, kNextFrameCommand}) {
        enableMenuItem(id, playable);
    }
    const std::vector<NodeClip>& clips = shell.scene.animation.nodes.clips;
    if (playable && clips.size() > 1) {
        for (size_t k = 0; k < clips.size() && k < kMaxAnimationItems; ++k) {
            const auto id = kFirstAnimationCommand + static_cast<int32_t>(k);
            insertMenuItem(kPlayFramesCommand, id, clips[k].name, false);
            checkMenuItem(id, k == shell.playback.clip);
        }
        insertMenuItem(kPlayFramesCommand, kFirstAnimationCommand - 1, "", true);
    }
    if (playable) {
        // The menus were rebuilt with the format alone in the status bar.
        shell.playback.shownStep = SIZE_MAX;
        showFrame(shell);
    }
}

}  // namespace facetor
