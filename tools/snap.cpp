// facetor-snap: draws one frame of a model without any window or X server and writes it
// as a PNG file when the output name ends in .png (as file managers' thumbnailers ask),
// otherwise as a 24-bit BMP file. The view is that of a new settings file, or of the one
// named by --settings, with --mode and --frame over it; the rotation is the identity. A
// refused model exits with its status, unless it is a 3MF package that carries its own
// picture and the output is a PNG: that picture is written instead. With --out-dir it
// draws any number of models, each in a worker forked after the one GL context is made.
#include <GL/gl.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "batch.h"
#include "formats/readers.h"
#include "formats/registry.h"
#include "io/atomic_file.h"
#include "io/debug_log.h"
#include "io/file_bytes.h"
#include "model_info.h"
#include "output_names.h"
#include "persist/settings.h"
#include "render/framing.h"
#include "render/offscreen.h"
#include "render/png_file.h"
#include "render/render.h"
#include "render/smooth_normals.h"
#include "render/trackball.h"
#include "scene/mesh.h"
#include "scene/view_state.h"
#include "size_option.h"
#include "version.h"

namespace {

using namespace facetor;

constexpr int kUsage = kExitUsage;

struct SnapOptions {
    int width = 400;
    int height = 400;
    const char* settingsPath = nullptr;
    const char* modelPath = nullptr;
    const char* outputPath = nullptr;
    int mode = -1;  // index into kModes; -1 keeps the settings' mode
    bool frame = false;
    const char* outDir = nullptr;        // many inputs, each picture named by nameTemplate
    const char* nameTemplate = nullptr;  // nullptr: kDefaultName or kDefaultViewsName
    int views = 1;
    // A frame of a model that carries frames or node animations: MD2 and MDL frame N
    // (from 0), the first glTF animation N / 30 s in; -1 draws the model as read.
    long frameIndex = -1;
    BatchOptions batch;
};

constexpr const char* kDefaultName = "{dir}/{name}.png";
constexpr const char* kDefaultViewsName = "{dir}/{name}-{view}.png";
constexpr int kMaxViews = 360;
constexpr long kMaxFrameIndex = 1000000000;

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
        "       facetor-snap [options] --out-dir DIR [--name TEMPLATE] [--views N]\n"
        "                    [batch options] [MODEL...]\n"
        "Draws MODEL (any format facetor opens) as the viewer shows it and writes the\n"
        "picture as PNG when OUTPUT ends in .png, otherwise as a 24-bit BMP file.\n"
        "Needs no window system.\n"
        "  --size WxH       picture size in pixels (default 400x400)\n"
        "  --size N         a square picture of N by N pixels\n"
        "  --settings FILE  display options and colours from a facetor.ini file\n"
        "                   (default: those of a new settings file)\n"
        "  --mode MODE      solid, wireframe, hidden or shaded, whatever the settings say\n"
        "  --frame          centre the model's bounding box and fill the picture with it\n"
        "  --frame-index N  draw frame N (from 0) of an MD2 or MDL model, or its first glTF\n"
        "                   animation N / 30 s in\n"
        "  --out-dir DIR    draw every MODEL and every model of the list into DIR\n"
        "  --name TEMPLATE  each picture's name under DIR, from the fields {dir} (the\n"
        "                   model's folder as given, .. made _), {name} (its file name),\n"
        "                   {stem} (that without its ending) and {view} (0 to N-1);\n"
        "                   default {dir}/{name}.png, with views {dir}/{name}-{view}.png\n"
        "  --views N        N pictures turned evenly about the model's up axis\n"
        "  --skip-existing  pass over a model whose pictures are all there already\n"
        "  --help           show this text\n"
        "  --version        show the version\n"
        "Batch options (with --out-dir; each model is drawn in a worker process;\n"
        "for one MODEL OUTPUT, --timeout, --max-memory and --max-size draw it in one):\n",
        out);
    fputs(batchOptionsHelp(), out);
    fputs(
        "Exit status of one model: 0 ok, 1 no GL context, 2 usage, 3 missing, 4 refused,\n"
        "5 over a limit, 6 crashed, 7 timed out, 8 picture not written. Of a list or\n"
        "several models: 0 when every model was ok, 1 when some failed (their lines say\n"
        "why, or no GL context), 2 usage.\n",
        out);
}

bool parseArguments(int argc, char** argv, SnapOptions& options) {
    std::vector<const char*> positional;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        std::string error;
        if (takeBatchOption(argc, argv, i, options.batch, error)) {
            if (!error.empty()) {
                fprintf(stderr, "facetor-snap: %s\n", error.c_str());
                return false;
            }
        } else if (std::strcmp(arg, "--out-dir") == 0 && i + 1 < argc) {
            options.outDir = argv[++i];
        } else if (std::strcmp(arg, "--name") == 0 && i + 1 < argc) {
            options.nameTemplate = argv[++i];
        } else if (std::strcmp(arg, "--views") == 0 && i + 1 < argc) {
            if (!parseSide(argv[++i], options.views) || options.views > kMaxViews) {
                fprintf(stderr, "facetor-snap: bad view count %s (want 1 to %d)\n", argv[i],
                        kMaxViews);
                return false;
            }
        } else if (std::strcmp(arg, "--size") == 0 && i + 1 < argc) {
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
        } else if (std::strcmp(arg, "--frame-index") == 0 && i + 1 < argc) {
            const char* text = argv[++i];
            char* end = nullptr;
            errno = 0;
            const long index = std::strtol(text, &end, 10);
            if (end == text || *end != '\0' || errno != 0 || index < 0 || index > kMaxFrameIndex) {
                fprintf(stderr, "facetor-snap: bad frame index %s (want 0 to %ld)\n", text,
                        kMaxFrameIndex);
                return false;
            }
            options.frameIndex = index;
        } else if (arg[0] == '-' && arg[1] != '\0') {
            return false;
        } else {
            positional.push_back(arg);
        }
    }
    if (options.outDir != nullptr) {
        options.batch.inputs.assign(positional.begin(), positional.end());
        return true;
    }
    const BatchOptions& b = options.batch;
    const bool batchOnly = b.listPath != nullptr || b.json || b.jsonlPath != nullptr || b.resume ||
                           b.shardCount > 0 || options.nameTemplate != nullptr ||
                           options.views != 1 || b.skipExisting;
    if (positional.size() != 2 || batchOnly) {
        return false;
    }
    options.modelPath = positional[0];
    options.outputPath = positional[1];
    return true;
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

// The GL context and the state made once for a whole run.
struct GlSession {
    OffscreenContext context;
    RenderState render;
    Trackball ball;
    BackgroundPicture picture;
    std::array<uint8_t, 3> background{};  // a cleared pixel, blue green red
};

bool openGlSession(const SnapOptions& options, const ViewState& view, GlSession& gl) {
    std::string error;
    if (!createOffscreenContext(options.width, options.height, gl.context, error)) {
        fprintf(stderr, "facetor-snap: %s\n", error.c_str());
        return false;
    }
    initGl(gl.render, gl.ball, gl.picture, view);
    // The background as the frame buffer holds it, to tell a picture of nothing else.
    glClear(GL_COLOR_BUFFER_BIT);
    CapturedImage pixel;
    if (captureDrawingArea({0, 0, 1, 1}, pixel) && pixel.pixels.size() >= 3) {
        gl.background = {pixel.pixels[0], pixel.pixels[1], pixel.pixels[2]};
    }
    return true;
}

// Whether every pixel of image is the background's.
bool onlyBackground(const CapturedImage& image, const std::array<uint8_t, 3>& background) {
    const size_t stride = static_cast<size_t>(bmpStride(image.info.biWidth));
    for (int32_t row = 0; row < image.info.biHeight; ++row) {
        const uint8_t* p = image.pixels.data() + static_cast<size_t>(row) * stride;
        for (int32_t x = 0; x < image.info.biWidth; ++x, p += 3) {
            if (p[0] != background[0] || p[1] != background[1] || p[2] != background[2]) {
                return false;
            }
        }
    }
    return true;
}

void closeGlSession(GlSession& gl) {
    releaseGl(gl.render);
    destroyOffscreenContext(gl.context);
}

// Draws one frame of model, turned by ball.
// A shaded picture is smooth as the viewer shows it: the model gets its corner normals
// for the settings' crease angle (none when smooth shading is off there).
void prepareShading(ModelLoad& load, const ViewState& view) {
    if (load.ok && view.shadedMode && view.smoothShading) {
        prepareCornerNormals(load.model.scene, view.creaseAngle);
    }
}

// --frame-index: the model in that frame's pose (a model without frames stays as read).
void poseFrame(ModelLoad& load, const SnapOptions& options) {
    if (load.ok && options.frameIndex >= 0) {
        const auto n = static_cast<double>(options.frameIndex);
        poseScene(load.model.scene, {.frame = n, .clip = 0, .seconds = n / kNodeStepsPerSecond});
    }
}

void drawFrame(GlSession& gl, const LoadedModel& model, const ViewState& view,
               const SnapOptions& options, Trackball ball) {
    ViewArea area;
    reshapeView(options.width, options.height, area);
    ViewScale scale = model.scale;
    if (options.frame) {
        frameModel(model.extent, area, scale);
    } else {
        // As the viewer opens it: framed only when the plain view would cut the model.
        frameIfCut(model.extent, area, scale);
    }
    // One frame: straight from the arrays, nothing compiled.
    renderScene(gl.render, {.scene = model.scene,
                            .extent = model.extent,
                            .scale = scale,
                            .view = view,
                            .area = area,
                            .ball = ball,
                            .picture = gl.picture,
                            .options = {.useDisplayLists = false}});
}

// Draws one frame of model, turned by ball, and writes it to output (PNG for a .png
// name, else BMP); blank, when given, says whether it holds nothing but background.
// False, with the message on standard error, when the picture cannot be written.
bool drawPicture(GlSession& gl, const LoadedModel& model, const ViewState& view,
                 const SnapOptions& options, const Trackball& ball, const char* output,
                 bool* blank = nullptr) {
    drawFrame(gl, model, view, options, ball);
    CapturedImage image;
    const bool captured = captureDrawingArea({0, 0, options.width, options.height}, image);
    if (captured && blank != nullptr) {
        *blank = onlyBackground(image, gl.background);
    }
    const int written = !captured          ? -1
                        : namesPng(output) ? writePngFile(output, image)
                                           : writeBmpFile(output, image.info, image.pixels);
    if (written != 0) {
        // The picture goes to its place whole or not at all; any old file stays as it was.
        debugLog("File, %s, cannot be written.\n", output);
        return false;
    }
    return true;
}

// The names under the output folder of input's pictures, one per view.
std::vector<std::string> pictureNames(const SnapOptions& options, const std::string& input) {
    const char* pattern = options.nameTemplate != nullptr ? options.nameTemplate
                          : options.views > 1             ? kDefaultViewsName
                                                          : kDefaultName;
    std::vector<std::string> names;
    for (int v = 0; v < options.views; ++v) {
        names.push_back(outputName(pattern, input, v).value_or("_"));
    }
    return names;
}

// Whether every picture of input is already a file under the output folder.
bool picturesExist(const SnapOptions& options, const std::string& input) {
    for (const std::string& name : pictureNames(options, input)) {
        struct stat info {};
        const std::string path = std::string(options.outDir) + "/" + name;
        if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
            return false;
        }
    }
    return true;
}

// One input of a batch, in its worker: the model loaded and drawn once per view.
WorkResult snapOne(GlSession& gl, const SnapOptions& options, const ViewState& view,
                   const std::string& input) {
    const std::vector<std::string> names = pictureNames(options, input);
    const auto place = [&](const std::string& name) -> std::string {
        return std::string(options.outDir) + "/" + name;
    };
    for (const std::string& name : names) {
        if (!makeFolders(options.outDir, name)) {
            return {Outcome::NotWritten, "File, " + place(name) + ", cannot be written.", {}};
        }
    }
    ModelLoad load = loadModel(input.c_str());
    poseFrame(load, options);
    prepareShading(load, view);
    if (!load.ok) {
        std::string message = load.error;
        while (!message.empty() && message.back() == '\n') {
            message.pop_back();
        }
        SnapOptions own = options;
        const std::string first = place(names[0]);
        own.modelPath = input.c_str();
        own.outputPath = first.c_str();
        if (writeOwnPicture(own)) {
            return {Outcome::Ok, message, {{"outputs", {names[0]}}}};
        }
        return {loadFailure(input), message, {}};
    }
    Json fields = countsJson(load.model);
    fields["outputs"] = Json::array();
    bool anyBlank = false;
    for (int v = 0; v < options.views; ++v) {
        Trackball ball = gl.ball;
        if (options.views > 1) {
            ball.accumulatedRotation =
                turntableMatrix(360.0f * static_cast<float>(v) / static_cast<float>(options.views),
                                0.0f, view.upAxis);
        }
        const std::string path = place(names[static_cast<size_t>(v)]);
        bool blank = false;
        if (!drawPicture(gl, load.model, view, options, ball, path.c_str(), &blank)) {
            return {Outcome::NotWritten, "File, " + path + ", cannot be written.", fields};
        }
        anyBlank = anyBlank || blank;
        fields["outputs"].push_back(names[static_cast<size_t>(v)]);
    }
    // A picture of nothing but background is what a batch most needs to hear of.
    fields["blank"] = anyBlank;
    return {Outcome::Ok, "", fields};
}

// One model to one picture under --timeout, --max-memory or --max-size: drawn in a
// worker, so that a model past a limit ends with that limit's status and no picture.
int snapCapped(SnapOptions& options, const ViewState& view) {
    setenv("LP_NUM_THREADS", "0", 0);  // as in snapBatch
    GlSession gl;
    if (!openGlSession(options, view, gl)) {
        return kExitNoContext;
    }
    options.batch.inputs = {options.modelPath};
    const int code = runBatch(options.batch, [&](const std::string& input) -> WorkResult {
        ModelLoad load = loadModel(input.c_str());
        poseFrame(load, options);
        prepareShading(load, view);
        if (!load.ok) {
            if (writeOwnPicture(options)) {
                return {};
            }
            return {loadFailure(input), load.error, {}};
        }
        if (!drawPicture(gl, load.model, view, options, gl.ball, options.outputPath)) {
            return {Outcome::NotWritten, "", {}};
        }
        return {};
    });
    closeGlSession(gl);
    return code;
}

int snapBatch(SnapOptions& options, const ViewState& view) {
    std::string error;
    if (options.nameTemplate != nullptr && !outputName(options.nameTemplate, "a/b.off", 0)) {
        fprintf(stderr, "facetor-snap: bad name %s (fields: {dir} {name} {stem} {view})\n",
                options.nameTemplate);
        return kUsage;
    }
    if (!finishBatchOptions(options.batch, error)) {
        fprintf(stderr, "facetor-snap: %s\n", error.c_str());
        return kUsage;
    }
    if (mkdir(options.outDir, 0777) != 0 && errno != EEXIST) {
        fprintf(stderr, "File, %s, cannot be written.\n", options.outDir);
        return exitCodeFor(Outcome::NotWritten);
    }
    // Software rendering draws on the calling thread alone: threads of its own would not
    // exist in the forked workers.
    setenv("LP_NUM_THREADS", "0", 0);
    GlSession gl;
    if (!openGlSession(options, view, gl)) {
        return kExitNoContext;
    }
    // One frame of a triangle before the first fork: the driver builds its programs for
    // this view once, and every worker starts with them instead of building its own.
    constexpr std::string_view kWarmUp = "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n";
    const ModelLoad warm = loadModelBytes(
        {reinterpret_cast<const std::byte*>(kWarmUp.data()), kWarmUp.size()}, "warm-up.off");
    if (warm.ok) {
        drawFrame(gl, warm.model, view, options, gl.ball);
    }
    const int code = runBatch(
        options.batch, [&](const std::string& input) { return snapOne(gl, options, view, input); },
        [&](const std::string& input) { return picturesExist(options, input); });
    closeGlSession(gl);
    return code;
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
        return exitCodeFor(Outcome::Refused);
    }
    view.modelLoaded = true;
    view.backgroundImageOn = false;
    if (options.mode >= 0) {
        chooseMode(view, options.mode);
    }

    if (options.outDir != nullptr) {
        return snapBatch(options, view);
    }
    const BatchOptions& limits = options.batch;
    if (limits.timeoutSeconds > 0 || limits.maxMemoryMb > 0 || limits.maxSizeMb > 0) {
        return snapCapped(options, view);
    }
    ModelLoad load = loadModel(options.modelPath);
    poseFrame(load, options);
    prepareShading(load, view);
    if (!load.ok) {
        // A 3MF package that cannot be drawn may carry its own picture, which makes a
        // thumbnail as well; the reader's message is already on standard error.
        return writeOwnPicture(options) ? 0 : exitCodeFor(loadFailure(options.modelPath));
    }
    GlSession gl;
    if (!openGlSession(options, view, gl)) {
        return kExitNoContext;
    }
    const bool written = drawPicture(gl, load.model, view, options, gl.ball, options.outputPath);
    closeGlSession(gl);
    if (!written) {
        return exitCodeFor(Outcome::NotWritten);
    }
    return 0;
}
