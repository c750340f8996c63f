// facetor-snap: draws one frame of a model without any window or X server and writes it
// as a 24-bit BMP file. The view is that of a new settings file, or of the one named by
// --settings; the rotation is the identity. A refused model exits with status 255.
#include <cstdio>
#include <cstring>
#include <string>

#include "persist/settings.h"
#include "render/image_export.h"
#include "render/offscreen.h"
#include "render/render.h"
#include "scene/dispatch.h"
#include "scene/mesh.h"
#include "scene/view_state.h"
#include "version.h"

namespace {

using namespace facetor;

constexpr int kRefused = 255;
constexpr int kUsage = 2;
constexpr int kMaxSide = 16384;

struct SnapOptions {
    int width = 400;
    int height = 400;
    const char* settingsPath = nullptr;
    const char* modelPath = nullptr;
    const char* outputPath = nullptr;
};

void printUsage(FILE* out) {
    fputs(
        "Usage: facetor-snap [--size WxH] [--settings FILE] MODEL OUTPUT.bmp\n"
        "Draws MODEL (any format facetor opens) as the viewer shows it and writes the\n"
        "picture as a 24-bit BMP file. Needs no window system.\n"
        "  --size WxH       picture size in pixels (default 400x400)\n"
        "  --settings FILE  display options and colours from a facetor.ini file\n"
        "                   (default: those of a new settings file)\n"
        "  --help           show this text\n"
        "  --version        show the version\n",
        out);
}

bool parseSize(const char* text, int& width, int& height) {
    char tail = 0;
    if (std::sscanf(text, "%dx%d%c", &width, &height, &tail) != 2) {
        return false;
    }
    return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide;
}

bool parseArguments(int argc, char** argv, SnapOptions& options) {
    int positional = 0;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--size") == 0 && i + 1 < argc) {
            if (!parseSize(argv[++i], options.width, options.height)) {
                fprintf(stderr, "facetor-snap: bad size %s (want WxH, 1 to %d each)\n", argv[i],
                        kMaxSide);
                return false;
            }
        } else if (std::strcmp(arg, "--settings") == 0 && i + 1 < argc) {
            options.settingsPath = argv[++i];
        } else if (positional == 0) {
            options.modelPath = arg;
            ++positional;
        } else if (positional == 1) {
            options.outputPath = arg;
            ++positional;
        } else {
            return false;
        }
    }
    return positional == 2;
}

// The display options of a new settings file, or of the file given.
bool loadViewState(const char* settingsPath, ViewState& view) {
    parseSettings(formatDefaultSettings(view), view);
    if (settingsPath == nullptr) {
        return true;
    }
    FILE* file = std::fopen(settingsPath, "rb");
    if (file == nullptr) {
        fprintf(stderr, "facetor-snap: cannot read settings file %s\n", settingsPath);
        return false;
    }
    std::string text;
    char chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        text.append(chunk, got);
    }
    std::fclose(file);
    ViewState read = view;
    switch (parseSettings(text, read)) {
        case SettingsText::Read:
            view = read;
            return true;
        case SettingsText::OtherVersion:
            return true;  // the viewer replaces such a file by the defaults
        case SettingsText::WrongTag:
            fprintf(stderr, "%s\n", kSettingsCorruptMessage);
            return false;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        printUsage(stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        printf("facetor-snap %s\n", kVersion);
        return 0;
    }
    SnapOptions options;
    if (!parseArguments(argc, argv, options)) {
        printUsage(stderr);
        return kUsage;
    }
    ViewState view;
    if (!loadViewState(options.settingsPath, view)) {
        return kRefused;
    }
    view.modelLoaded = true;
    view.backgroundImageOn = false;

    Scene scene;
    LoadResult result = loadModelFile(options.modelPath, scene.format);
    if (!result.ok) {
        return kRefused;  // the reader's message is already on standard error
    }
    scene.meshes = std::move(result.meshes);
    scene.meshCount = static_cast<int32_t>(scene.meshes.size());
    WorldExtent extent;
    ViewScale scale;
    computeWorldExtent(scene, extent, scale);

    OffscreenContext context;
    std::string error;
    if (!createOffscreenContext(options.width, options.height, context, error)) {
        fprintf(stderr, "facetor-snap: %s\n", error.c_str());
        return 1;
    }
    RenderState render;
    render.useDisplayLists = false;  // one frame: compiling the geometry would cost more
    Trackball ball;
    BackgroundPicture picture;
    ViewArea area;
    initGl(render, ball, picture, view);
    reshapeView(options.width, options.height, area);
    renderScene(render, scene, extent, scale, view, area, ball, picture);
    const int written =
        exportImage(options.outputPath, DrawingRect{0, 0, options.width, options.height});
    destroyOffscreenContext(context);
    if (written != 0) {
        fprintf(stderr, "facetor-snap: cannot write %s\n", options.outputPath);
        return 1;
    }
    return 0;
}
