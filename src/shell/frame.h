// The drawing area's side of the window procedure: frames and the pointer.
#pragma once

#include "platform/platform.h"
#include "shell/shell.h"

namespace facetor {

// A pointer that has rested this long with a button held has stopped the view: the
// frame drawn then is the model itself, not its proxy.
inline constexpr uint32_t kStillMs = 150;

// Draws one frame in the current GL context, first doing the GL work commands left.
void paintFrame(Shell& shell, const Message& paint);

// Mouse messages and Spin: the trackball, the zoom and the inertial spin; in measure mode
// (or with Ctrl held) a left click picks a point, and a double click makes the point under
// it the centre of turning and zoom.
void onPointer(Shell& shell, const Message& message);

// Forgets the measured points (Escape): the status bar shows the format again.
void clearMeasure(Shell& shell);

}  // namespace facetor
