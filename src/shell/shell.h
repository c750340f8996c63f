// The viewer's one live state: the view, the scene and its extent, the recent list, the
// trackball and what the drawing area still has to do in its GL context.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "persist/recent.h"
#include "platform/platform.h"
#include "render/background.h"
#include "render/render.h"
#include "render/trackball.h"
#include "render/view_area.h"
#include "scene/mesh.h"
#include "scene/view_state.h"
#include "shell/background_load.h"
#include "shell/folder_step.h"
#include "shell/interaction.h"
#include "shell/model_stats.h"
#include "shell/playback.h"
#include "shell/reload.h"
#include "shell/smooth_shading.h"

namespace facetor {

// GL work that commands leave for the next frame: the GL context is current only while
// the drawing area paints, so commands record what they need and the paint does it.
struct PendingGl {
    bool clearColor = false;                    // set the clear colour again from backgroundColor
    std::optional<std::string> backgroundPath;  // picture to load
    std::optional<std::string> exportPath;      // where to write the next frame
    // A click to pick at, drawing-area pixels (y downwards): read from the depths of the
    // next frame drawn. pivot: a double click, whose point becomes the centre of turning.
    struct Pick {
        int32_t x = 0;
        int32_t y = 0;
        bool pivot = false;
    };
    std::optional<Pick> pick;
};

// Measuring: Options > Measure (or Ctrl held) makes a click pick a point; the second
// shows the distance, a third starts again.
struct MeasureState {
    bool on = false;                  // Options > Measure
    bool pressed = false;             // the left press was a pick: its release is too
    std::vector<PickedPoint> points;  // at most two
};

struct Shell {
    ViewState view;
    Scene scene;
    WorldExtent extent;
    ViewScale scale;
    RecentList recent;
    std::string settingsPath;
    std::string recentPath;
    ViewArea area;  // the GL drawing area: viewport, trackball sphere, capture
    Trackball trackball;
    // Ticks of the last press, drag or zoom movement of either button: a frame drawn once
    // the pointer has rested a while with a button held shows the model, not its proxy.
    uint32_t viewMotionTime = 0;
    RenderState render;
    BackgroundPicture background;
    PendingGl gl;
    MeasureState measure;
    // What status part 0 shows when no load is running: the open file's format label.
    std::string formatText;
    // The status text of a recent-list write that failed, shown in part 0 in place of the
    // format label once the open that made it is over.
    std::string recentWriteFault;
    // After scene, so that a build reading the scene stops before the scene goes.
    InteractionProxy proxy;
    // After scene too: the figures' worker reads it.
    StatsWindow stats;
    BackgroundLoads loads;
    // After scene too: the worker of a new crease angle reads it.
    SmoothShading smoothing;
    // Playing the model's frames.
    Playback playback;
    // Reload on change, and next and previous file with the file read ahead.
    ReloadWatch watch;
    FolderStep step;
    // Files at least this big are read on a worker (tests lower it).
    uint64_t workerLoadMinBytes = kWorkerLoadMinBytes;
    // Ends the loop once the first frame is drawn: the start-up benchmark's stopwatch.
    bool quitAfterFirstFrame = false;
};

inline constexpr const char* kErrorCaption = "Error";
inline constexpr const char* kOneFileMessage = "One file at a time, please.";
inline constexpr const char* kForegroundColorTitle = "Foreground Color";
inline constexpr const char* kBackgroundColorTitle = "Background Color";

// The command handling: menu and toolbar ids, each ending with a frame request.
int onCommand(Shell& shell, int32_t id);

// A fault inside the running session (a refused file, a write that failed): the
// message in a box captioned "Error", without the log's line end.
void showFault(const std::string& text);
std::string messageText(std::string text);

// A drop of a text/uri-list: exactly one file opens as Open does; several give
// "One file at a time, please.".
int onDropFiles(Shell& shell, std::string_view uriList);

// Opens path as every open in a running session does: on success the scene, extent,
// current path and menus follow; a refusal shows its text and keeps the model open.
// A big file is read on a worker and its model swapped in when it is done (true then
// means the load has started); a load still running is cancelled first.
bool openInSession(Shell& shell, std::string path, bool skipRecent);

// The path as the recent list and the title keep it: quotes removed, relative to the
// working folder made absolute ("." parts dropped, nothing else changed).
std::string openedPath(std::string path);

// The end of every open in a session, once its load is done and taken in: the path and
// menus follow, or the refusal is shown; false for a refusal.
bool finishOpen(Shell& shell, const std::string& path, bool loaded, const std::string& error);

// With test events on, reports an open of path: the recent list it rewrote (unless
// skipRecent), then the model loaded with its counts, or its refusal.

// The paths of a text/uri-list, file URIs decoded (percent escapes, host part dropped);
// lines that are empty or comments are passed over.
std::vector<std::string> decodeUriList(std::string_view uriList);

// The start-up directory of the file dialogs: the open model's folder, else home.
std::string dialogDirectory(const Shell& shell);

// The file dialogs and the colour dialog of the commands; nothing when cancelled.
std::optional<std::string> chooseModelToOpen(const Shell& shell);
std::optional<std::string> chooseModelToSave(const Shell& shell);
std::optional<std::string> chooseBackgroundImage(const Shell& shell);
std::optional<std::string> chooseExportImage(const Shell& shell);
// Stores the chosen colour as floats (byte / 255) and returns true; false when cancelled.
// The dialog carries the title.
bool pickColor(std::array<float, 3>& color, std::string_view title);

// A new modeless about box, placed from the stored window position and size.
void showAbout(const Shell& shell);

}  // namespace facetor
