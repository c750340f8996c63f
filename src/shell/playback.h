// Playing the frames (MD2, MDL) or node animations (glTF) of the open model: Space plays
// and pauses, comma and period step a frame back and forth, the status bar shows the
// frame, and a model with several animations lists them in the Options menu. While it
// plays, every paint moves the model on by the time since the last one and asks for the
// next paint a screen frame later, so the loop sleeps in between. A model without
// frames is never posed and the commands do nothing for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace facetor {

struct Shell;
struct Scene;

struct Playback {
    bool playing = false;
    double frame = 0.0;    // vertex frames: the frame position shown, 0 up to the count
    double seconds = 0.0;  // node animations: the time into the clip shown
    size_t clip = 0;       // the node animation chosen
    bool timeSet = false;  // lastTime holds the time of a paint while playing
    uint32_t lastTime = 0;
    bool posePending = false;  // the shown pose changed and the scene is not posed yet
    // The scene this state belongs to: a scene of another generation was not posed
    // here, so it is a new model and playing starts over from its first frame.
    uint64_t generation = 0;
    size_t shownStep = SIZE_MAX;  // the frame the status bar shows
};

// Ids of the Options menu's animation items, one per node animation of the model.
inline constexpr int32_t kFirstAnimationCommand = 40300;
inline constexpr int32_t kMaxAnimationItems = 32;
// A paint a screen frame after the last while playing.
inline constexpr double kPlayFrameSeconds = 1.0 / 60.0;
// The longest time one paint moves the model on: after a stall it goes on from where
// it was rather than jumping ahead.
inline constexpr uint32_t kLongestStepMs = 250;

// "Frame 3 of 40: run3" (the frame's or the animation's name after the colon, when it has
// one); empty for a model without frames.
std::string frameText(const Scene& scene, const Playback& playback);

// Space: plays or pauses.
void togglePlayback(Shell& shell);
// Comma and period: one frame back (-1) or forward (1), paused, wrapping at the ends.
void stepFrame(Shell& shell, int direction);
// An animation item: that node animation, from its start.
void chooseAnimation(Shell& shell, size_t clip);

// On every paint, before the frame is drawn: a playing model moves on to now (ms), the
// scene takes the pose shown, and the next paint is asked for while it plays. Posing
// waits while a worker reads the scene (its proxy or figures).
void advancePlayback(Shell& shell, uint32_t now);

// After the menu bar was rebuilt: the frame commands greyed for a model without frames,
// the animation items of a model with several, and the frame in the status bar.
void refreshPlaybackMenus(Shell& shell);

}  // namespace facetor
