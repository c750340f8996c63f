// A GL context without any window or X server: EGL on Mesa's surfaceless platform,
// desktop OpenGL, a pbuffer with exactly 8 bits per colour channel and a depth buffer.
// Used by the tests and by facetor-snap.
#pragma once

#include <string>

namespace facetor {

struct OffscreenContext {
    void* display = nullptr;
    void* context = nullptr;
    void* surface = nullptr;
    int width = 0;
    int height = 0;
};

// Creates the context and makes it current. False with a reason in error when EGL,
// the platform or a matching configuration is missing.
bool createOffscreenContext(int width, int height, OffscreenContext& out, std::string& error);

// Releases the context (nothing when it was never created).
void destroyOffscreenContext(OffscreenContext& ctx);

}  // namespace facetor
