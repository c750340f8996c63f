// Headless GL through EGL on Mesa's surfaceless platform: no X server or DISPLAY.
#include "render/offscreen.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <vector>

namespace facetor {

namespace {

// The config with exactly 8 bits of red, green and blue: Mesa lists a 10/10/10/2 one
// first, which would shift every colour by a level.
EGLConfig chooseExactConfig(EGLDisplay display) {
    // EGL treats the colour and depth sizes as minimums, so deeper configs match too and the loop
    // below has to test for equality.
    const EGLint want[] = {EGL_SURFACE_TYPE,
                           EGL_PBUFFER_BIT,
                           EGL_RENDERABLE_TYPE,
                           EGL_OPENGL_BIT,
                           EGL_RED_SIZE,
                           8,
                           EGL_GREEN_SIZE,
                           8,
                           EGL_BLUE_SIZE,
                           8,
                           EGL_DEPTH_SIZE,
                           24,
                           EGL_NONE};
    EGLint count = 0;
    // With a null array EGL only reports how many configs match, which sizes the vector for the
    // second call.
    if (!eglChooseConfig(display, want, nullptr, 0, &count) || count <= 0) {
        return nullptr;
    }
    std::vector<EGLConfig> configs(static_cast<size_t>(count));
    eglChooseConfig(display, want, configs.data(), count, &count);
    for (EGLint i = 0; i < count; ++i) {
        EGLint r = 0, g = 0, b = 0;
        eglGetConfigAttrib(display, configs[i], EGL_RED_SIZE, &r);
        eglGetConfigAttrib(display, configs[i], EGL_GREEN_SIZE, &g);
        eglGetConfigAttrib(display, configs[i], EGL_BLUE_SIZE, &b);
        if (r == 8 && g == 8 && b == 8) {
            return configs[i];
        }
    }
    // Configs matched but none had exactly 8 bits per colour; the caller treats this like no match
    // at all.
    return nullptr;
}

}  // namespace

// Acquires display, config, surface and context in that order, as each needs the ones before it. A
// failure destroys what this call made in reverse order, sets error and leaves out unwritten. On
// success the context is current on the calling thread, ready for GL calls.
bool createOffscreenContext(int width, int height, OffscreenContext& out, std::string& error) {
    if (width <= 0 || height <= 0) {
        error = "the picture has no pixels";
        return false;
    }
    // The function belongs to an EGL extension, so its address is asked for at run time instead of
    // being linked.
    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay == nullptr) {
        error = "EGL has no eglGetPlatformDisplayEXT";
        return false;
    }
    EGLDisplay display =
        getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    // Initialising a display that is already initialised succeeds and changes nothing, which lets
    // a later context share the one destroyOffscreenContext leaves open.
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) {
        error = "cannot open the surfaceless EGL display";
        return false;
    }
    // A thread starts with OpenGL ES as its EGL API, and eglReleaseThread puts it back to that, so
    // desktop GL is bound for each new context, before eglCreateContext reads the setting.
    if (!eglBindAPI(EGL_OPENGL_API)) {
        eglTerminate(display);
        error = "EGL cannot bind desktop OpenGL";
        return false;
    }
    EGLConfig config = chooseExactConfig(display);
    if (config == nullptr) {
        eglTerminate(display);
        error = "no EGL configuration with 8-bit colour and a depth buffer";
        return false;
    }
    const EGLint surfaceAttribs[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    EGLSurface surface = eglCreatePbufferSurface(display, config, surfaceAttribs);
    if (surface == EGL_NO_SURFACE) {
        eglTerminate(display);
        error = "cannot create an EGL pbuffer of that size";
        return false;
    }
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, nullptr);
    // The pbuffer is both draw and read surface, so glReadPixels returns what was drawn. The test
    // covers two failures, and only the second leaves a context to destroy.
    if (context == EGL_NO_CONTEXT || !eglMakeCurrent(display, surface, surface, context)) {
        if (context != EGL_NO_CONTEXT) {
            eglDestroyContext(display, context);
        }
        eglDestroySurface(display, surface);
        eglTerminate(display);
        error = "cannot create or bind an EGL OpenGL context";
        return false;
    }
    out.display = display;
    out.context = context;
    out.surface = surface;
    out.width = width;
    out.height = height;
    return true;
}

// Must run on the thread where the context is current, since releasing the binding affects only
// the calling thread.
void destroyOffscreenContext(OffscreenContext& ctx) {
    if (ctx.display == nullptr) {
        return;
    }
    // Unbinding comes first because EGL puts off destroying a context or surface while it is still
    // current.
    eglMakeCurrent(ctx.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (ctx.context != nullptr) {
        eglDestroyContext(ctx.display, ctx.context);
    }
    if (ctx.surface != nullptr) {
        eglDestroySurface(ctx.display, ctx.surface);
    }
    // The display stays initialised for the rest of the process: eglTerminate would
    // unload the driver, and Mesa loses memory when it does. A later context reuses it.
    eglReleaseThread();
    // Clearing the handles makes a second call return at the null display check instead of
    // destroying them twice.
    ctx = OffscreenContext{};
}

}  // namespace facetor
