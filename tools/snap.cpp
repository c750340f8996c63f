// facetor-snap: draws one frame of a model without any window or X server and writes it
// as a PNG file when the output name ends in .png (as file managers' thumbnailers ask),
// otherwise as a 24-bit BMP file. The view is that of a new settings file, or of the one
// named by --settings, with --mode and --frame over it; the rotation is the identity. A
// refused model exits with 255, unless it is a 3MF package that carries its own picture
// and the output is a PNG: that picture is written instead.
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "formats/readers.h"
#include "formats/registry.h"
#include "io/atomic_file.h"
#include "io/debug_log.h"
#include "io/file_bytes.h"
#include "persist/settings.h"
#include "render/framing.h"
#include "render/offscreen.h"
#include "render/png_file.h"
#include "render/render.h"
#include "scene/mesh.h"
#include "scene/view_state.h"
#include "size_option.h"
#include "version.h"

namespace {

using namespace facetor;

constexpr int kRefused = 255;
constexpr int kUsage = 2;

struct SnapOptions {
    int width = 400;
    int height = 400;
    const char* settingsPath = nullptr;
    const char* modelPath = nullptr;
    const char* outputPath = nullptr;
    int mode = -1;  // index into kModes; -1 keeps the settings' mode
    bool frame = false;
};

// The display modes --mode names, and the flag each one sets.
struct ModeName {
    const char* name;
    bool ViewState::*flag;
};
constexpr ModeName kModes[] = {
    {"solid", &ViewState::solidMode},
    {"wireframe", &ViewState::wireframeMode},
    {"hidden", &ViewState::hiddenLineMode},
    {"shaded", &ViewState::shadedMode},
};

void chooseMode(ViewState& view, int mode) {
    for (const ModeName& m : kModes) {
        view.*m.flag = false;
    }
    view.*kModes[mode].flag = true;
}

void printUsage(FILE* out) {
    fputs(
        "Usage: facetor-snap [--size WxH|N] [--settings FILE] [--mode MODE] [--frame]\n"
        "                    MODEL OUTPUT\n"
        "Draws MODEL (any format facetor opens) as the viewer shows it and writes the\n"
        "picture as PNG when OUTPUT ends in .png, otherwise as a 24-bit BMP file.\n"
        "Needs no window system.\n"
        "  --size WxH       picture size in pixels (default 400x400)\n"
        "  --size N         a square picture of N by N pixels\n"
        "  --settings FILE  display options and colours from a facetor.ini file\n"
        "                   (default: those of a new settings file)\n"
        "  --mode MODE      solid, wireframe, hidden or shaded, whatever the settings say\n"
        "  --frame          centre the model's bounding box and fill the picture with it\n"
        "  --help           show this text\n"
        "  --version        show the version\n",
        out);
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
        } else if (std::strcmp(arg, "--mode") == 0 && i + 1 < argc) {
            const char* name = argv[++i];
            options.mode = -1;
            for (int m = 0; m < static_cast<int>(std::size(kModes)); ++m) {
                if (std::strcmp(name, kModes[m].name) == 0) {
                    options.mode = m;
                }
            }
            if (options.mode < 0) {
                fprintf(stderr,
                        "facetor-snap: bad mode %s (want solid, wireframe, hidden or shaded)\n",
                        name);
                return false;
            }
        } else if (std::strcmp(arg, "--frame") == 0) {
            options.frame = true;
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

// The display options of a new settings file, or of the file given over them.
bool loadViewState(const char* settingsPath, ViewState& view) {
    if (settingsPath == nullptr) {
        applyDefaultSettings(view);
        return true;
    }
    switch (readSettingsFile(view, settingsPath)) {
        case SettingsFile::Read:
        case SettingsFile::OtherVersion:  // the viewer replaces such a file by the defaults
            return true;
        case SettingsFile::Missing:
        case SettingsFile::CannotRead:
            fprintf(stderr, "facetor-snap: cannot read settings file %s\n", settingsPath);
            return false;
        case SettingsFile::WrongTag:
            fprintf(stderr, "%s\n", kSettingsCorruptMessage);
            return false;
    }
    return false;
}

// Writes the picture a 3MF model carries of itself, as it is, to a PNG output. False
// when the model is no 3MF package, carries none, or the output is not a PNG.
bool writeOwnPicture(const SnapOptions& options) {
    if (!namesPng(options.outputPath)) {
        return false;
    }
    const std::optional<FileBytes> bytes = readFileBytes(options.modelPath);
    if (!bytes) {
        return false;
    }
    const FormatEntry* row = formatEntryFor(options.modelPath);
    const FormatEntry* byContent = formatEntryForContent(bytes->span());
    const auto is3mf = [](const FormatEntry* e) {
        return e != nullptr && e->format == ModelFormat::ThreeMf;
    };
    if (!is3mf(row) && !is3mf(byContent)) {
        return false;
    }
    const std::vector<std::byte> picture = picture3mf(bytes->span());
    if (picture.empty()) {
        return false;
    }
    if (!writeFileAtomically(options.outputPath,
                             {reinterpret_cast<const char*>(picture.data()), picture.size()})) {
        debugLog("File, %s, cannot be written.\n", options.outputPath);
        return false;
    }
    return true;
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
    if (options.mode >= 0) {
        chooseMode(view, options.mode);
    }

    ModelLoad load = loadModel(options.modelPath);
    if (!load.ok) {
        // A 3MF package that cannot be drawn may carry its own picture, which makes a
        // thumbnail as well; the reader's message is already on standard error.
        return writeOwnPicture(options) ? 0 : kRefused;
    }
    const LoadedModel& model = load.model;

    OffscreenContext context;
    std::string error;
    if (!createOffscreenContext(options.width, options.height, context, error)) {
        fprintf(stderr, "facetor-snap: %s\n", error.c_str());
        return 1;
    }
    RenderState render;
    Trackball ball;
    BackgroundPicture picture;
    ViewArea area;
    initGl(render, ball, picture, view);
    reshapeView(options.width, options.height, area);
    ViewScale scale = model.scale;
    if (options.frame) {
        frameModel(model.extent, area, scale);
    } else {
        // As the viewer opens it: framed only when the plain view would cut the model.
        frameIfCut(model.extent, area, scale);
    }
    // One frame: straight from the arrays, nothing compiled.
    renderScene(render, {.scene = model.scene,
                         .extent = model.extent,
                         .scale = scale,
                         .view = view,
                         .area = area,
                         .ball = ball,
                         .picture = picture,
                         .options = {.useDisplayLists = false}});
    const int written = exportPicture(options.outputPath, {0, 0, options.width, options.height});
    releaseGl(render);
    destroyOffscreenContext(context);
    if (written != 0) {
        // The picture goes to its place whole or not at all; any old file stays as it was.
        debugLog("File, %s, cannot be written.\n", options.outputPath);
        return kRefused;
    }
    return 0;
}
