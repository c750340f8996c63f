// Virtual trackball: the left button turns the model as if it sat in a glass ball, the
// right button zooms, and a released drag can keep spinning. Pointer handlers are pure
// functions of position and time; only resetRotation and applyRotation touch GL.
#pragma once

#include <array>
#include <cstdint>

#include "render/view_area.h"
#include "scene/mesh.h"
#include "scene/view_state.h"

namespace facetor {

inline constexpr int kSpinMessage = 31337;  // WM_SPIN
// A release starts a spin only within this many milliseconds of the last movement: a
// pointer that rested before the release has let go of the model.
inline constexpr uint32_t kSpinReleaseMs = 100;
// One notch of the mouse wheel zooms as far as a right drag of this many pixels: a tenth
// of the view distance.
inline constexpr int kWheelNotchPixels = 10;

// A full drag across the drawing area's width turns the turntable once round; one across
// its height tilts it by half a turn. The tilt stops where the up axis points straight at
// or away from the viewer, so the model never rolls over.
inline constexpr float kTurntableTurnPerWidth = 360.0f;
inline constexpr float kTurntableTiltPerHeight = 180.0f;
inline constexpr float kTurntableMaxTilt = 90.0f;

// The turntable's orientation (degrees) and its step, applied once per frame like the
// ball's step; on tells applyRotation which of the two turns the model.
struct Turntable {
    bool on = false;
    int32_t upAxis = kUpAxisY;
    float turn = 0.0f;  // about the model's up axis
    float tilt = 0.0f;  // about the view's x axis, within +-kTurntableMaxTilt
    float turnStep = 0.0f;
    float tiltStep = 0.0f;
    int32_t lastX = 0;  // pointer at the last press or drag movement
    int32_t lastY = 0;
};

struct Trackball {
    // Every rotation step so far, column by column as GL_MODELVIEW_MATRIX returns it.
    std::array<float, 16> accumulatedRotation{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::array<float, 3> rotationAxis{0.0f, 0.0f, 0.0f};  // view coordinates, not normalised
    float rotationAngle = 0.0f;                           // degrees, applied once per frame
    std::array<float, 3> lastVector{0.0f, 0.0f, 0.0f};    // unit vector on the sphere
    uint32_t lastMotionTime = 0;                          // ticks of the last press or move
    bool dragging = false;
    int32_t leftButtonDown = 0;
    int32_t rightButtonDown = 0;
    int32_t lastPointerX = 0;
    int32_t lastPointerY = 0;
    Turntable turntable;
    // A point of the model a double click made the centre of rotation and zoom, in place
    // of the world centre; Reset View clears it.
    bool pivotSet = false;
    std::array<float, 3> pivot{0.0f, 0.0f, 0.0f};
};

// Takes the drag mode and up axis from the view. A change of either starts the turntable
// upright, unturned and still; the ball keeps the orientation the turntable left.
void syncTurntable(Trackball& ball, const ViewState& view);

// The turntable's rotation, column by column: the up axis brought to the view's y,
// turned about it, then tilted about the view's x.
std::array<float, 16> turntableMatrix(float turn, float tilt, int32_t upAxis);

// One frame of the turntable: its step added (the tilt held within its bounds) and its
// matrix made the accumulated rotation. No GL.
void advanceTurntable(Trackball& ball);

// Clears every step in force and turns the turntable back to upright and unturned.
void stopTurntable(Trackball& ball);

// Milliseconds from a monotonic clock; the time stamp the handlers want.
uint32_t tickCount();

// Maps a pointer position (y grows downwards) to a unit vector on the trackball sphere:
// the area's middle is (0, 0, 1), points on or outside the touching circle lie on the
// equator.
std::array<float, 3> projectToSphere(int x, int y, int width, int height);

// Starts a drag at a pointer position (left press).
void beginDrag(Trackball& ball, int x, int y, uint32_t time, const ViewArea& area);

// Ends a drag (left release). With view.spinning set the step stays in force; otherwise
// the step is cleared and the model stops. A release at the press point stops cleanly
// whatever its time, also when it equals lastMotionTime.
void endDrag(Trackball& ball, ViewState& view, uint32_t time);

// Sets the accumulated rotation to the identity. Needs a current GL context; initGl
// calls it.
void resetRotation(Trackball& ball);

// Puts the current step in front of the accumulated rotation (with the turntable on, takes
// one turntable step instead) and multiplies the whole rotation onto the current
// model-view matrix. Needs a current GL context; called by
// renderScene at the pivot.
void applyRotation(Trackball& ball);

// Mouse handlers for the window procedure: x, y in drawing-area pixels (y downwards),
// ticks from tickCount(), area the current drawing-area size. Each returns true when
// the window should request a frame (redraw). They set view.spinning; while it is set
// the loop sends kSpinMessage after every pass and routes it to onSpin.
bool onLeftButtonDown(Trackball& ball, int x, int y, uint32_t ticks, const ViewArea& area);
// A release spins the model only away from the press point, with inertialRotation on,
// and within kSpinReleaseMs of the last movement.
bool onLeftButtonUp(Trackball& ball, ViewState& view, int x, int y, uint32_t ticks);
bool onRightButtonDown(Trackball& ball, int x, int y);
bool onRightButtonUp(Trackball& ball, int x, int y);
bool onMouseMove(Trackball& ball, const ViewState& view, ViewScale& scale,
                 const WorldExtent& extent, int x, int y, uint32_t ticks, const ViewArea& area);
// The mouse wheel: each notch rolled away from the user (awayNotches > 0) brings the model
// nearer by as much as a right drag of kWheelNotchPixels upwards, each notch towards the
// user moves it away. True when the zoom changed; without a model's scale it does not.
bool onWheel(ViewScale& scale, int awayNotches);
// The spin message: always asks for one more frame.
bool onSpin(const Trackball& ball);

}  // namespace facetor
