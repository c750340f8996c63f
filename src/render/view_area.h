// The GL drawing area as the renderer sees it: its size (the viewport) and, for the
// capture, a rectangle in GL window coordinates (origin at the lower-left corner).
#pragma once

#include <cstdint>

namespace facetor {

// Size of the GL drawing area in pixels: the viewport, the trackball's sphere and the
// background quad all use it. The window's outer size stays in ViewState for the
// settings file.
struct ViewArea {
    int32_t width = 400;
    int32_t height = 400;
};

// A rectangle of the frame buffer, lower-left corner and size, in GL window coordinates.
struct DrawingRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

}  // namespace facetor
