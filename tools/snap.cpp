// facetor-snap: draws one frame of a model without any window or X server and writes it
// as a PNG file when the output name ends in .png (as file managers' thumbnailers ask),
// otherwise as a 24-bit BMP file. The view is that of a new settings file, or of the one
// named by --settings; the rotation is the identity. A refused model exits with 255.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "formats/registry.h"
#include "io/debug_log.h"
#include "io/file_bytes.h"
#include "persist/settings.h"
#include "render/image_export.h"
#include "render/offscreen.h"
#include "render/png_file.h"
#include "render/render.h"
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
        "Usage: facetor-snap [--size WxH|N] [--settings FILE] MODEL OUTPUT\n"
        "Draws MODEL (any format facetor opens) as the viewer shows it and writes the\n"
        "picture as PNG when OUTPUT ends in .png, otherwise as a 24-bit BMP file.\n"
        "Needs no window system.\n"
        "  --size WxH       picture size in pixels (default 400x400)\n"
        "  --size N         a square picture of N by N pixels\n"
        "  --settings FILE  display options and colours from a facetor.ini file\n"
        "                   (default: those of a new settings file)\n"
        "  --help           show this text\n"
        "  --version        show the version\n",
        out);
}

// One side: digits only, 1 to kMaxSide.
bool parseSide(std::string_view text, int& side) {
    const char* end = text.data() + text.size();
    const auto [stop, ec] = std::from_chars(text.data(), end, side);
    return ec == std::errc() && stop == end && side > 0 && side <= kMaxSide;
}

// "WxH", or "N" for a square (the form a thumbnailer passes).
bool parseSize(std::string_view text, int& width, int& height) {
    const size_t cross = text.find('x');
    if (cross == std::string_view::npos) {
        return parseSide(text, width) && parseSide(text, height);
    }
    return parseSide(text.substr(0, cross), width) && parseSide(text.substr(cross + 1), height);
}

bool endsWithPng(std::string_view path) {
    if (path.size() < 4) {
        return false;
    }
    const std::string_view tail = path.substr(path.size() - 4);
    const char* want = ".png";
    for (size_t i = 0; i < 4; ++i) {
        const char c = tail[i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != want[i]) {
            return false;
        }
    }
    return true;
}

// Reads back the frame just drawn and writes it in the format the name asks for.
int writePicture(const char* path, int width, int height) {
    const DrawingRect rect{0, 0, width, height};
    if (!endsWithPng(path)) {
        return exportImage(path, rect);
    }
    CapturedImage image;
    if (!captureDrawingArea(rect, image)) {
        return -1;
    }
    return writePngFile(path, image);
}

bool parseArguments(int argc, char** argv, SnapOptions& options) {
    int positional = 0;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--size") == 0 && i + 1 < argc) {
            if (!parseSize(argv[++i], options.width, options.height)) {
                fprintf(stderr, "facetor-snap: bad size %s (want WxH or N, 1 to %d each)\n",
                        argv[i], kMaxSide);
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
    const auto bytes = readFileBytes(settingsPath);
    if (!bytes) {
        fprintf(stderr, "facetor-snap: cannot read settings file %s\n", settingsPath);
        return false;
    }
    const std::string text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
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

    ModelLoad load = loadModel(options.modelPath);
    if (!load.ok) {
        return kRefused;  // the reader's message is already on standard error
    }
    const LoadedModel& model = load.model;

    OffscreenContext context;
    std::string error;
    if (!createOffscreenContext(options.width, options.height, context, error)) {
        fprintf(stderr, "facetor-snap: %s\n", error.c_str());
        return 1;
    }
    RenderState render;
    render.useDisplayLists = false;  // one frame: straight from the arrays, nothing compiled
    Trackball ball;
    BackgroundPicture picture;
    ViewArea area;
    initGl(render, ball, picture, view);
    reshapeView(options.width, options.height, area);
    renderScene(render, model.scene, model.extent, model.scale, view, area, ball, picture);
    const int written = writePicture(options.outputPath, options.width, options.height);
    releaseGl(render);
    destroyOffscreenContext(context);
    if (written != 0) {
        // The picture goes to its place whole or not at all; any old file stays as it was.
        debugLog("File, %s, cannot be written.\n", options.outputPath);
        return kRefused;
    }
    return 0;
}
