// The drawing area's side of the window procedure: frames and the pointer.
#pragma once

#include "platform/platform.h"
#include "shell/shell.h"

namespace facetor {

// Draws one frame in the current GL context, first doing the GL work commands left.
void paintFrame(Shell& shell, const Message& paint);

// Mouse messages and Spin: the trackball, the zoom and the inertial spin.
void onPointer(Shell& shell, const Message& message);

}  // namespace facetor
