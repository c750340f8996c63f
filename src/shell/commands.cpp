// Every menu and toolbar command and dropped files. Each toggle and choice reads its
// menu item's check mark to decide, then sets the mark, its toolbar button and its
// flag together, so the three stay in step.
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "formats/off.h"
#include "formats/registry.h"
#include "persist/settings.h"
#include "platform/test_events.h"
#include "render/framing.h"
#include "scene/block_cache.h"
#include "shell/menus.h"
#include "shell/open_model.h"
#include "shell/shell.h"
#include "shell/smooth_shading.h"

namespace facetor {

namespace {

// One menu item tied to the ViewState flag it drives, and to a toolbar button where there is one.
// The flag is held as a pointer to member, so a row names a field without naming a ViewState, and
// the same code serves every row.
struct ToggleRow {
    int32_t menuId;
    int32_t button;  // 0: none
    bool ViewState::*flag;
};

// Independent on/off settings: onCommand finds the row by menu id and toggle flips it. A new plain
// setting needs only a row here; one with a side effect also needs a branch in onCommand, as
// smooth shading and reload on change have.
constexpr ToggleRow kToggles[] = {
    {kAxesCommand, kAxesButton, &ViewState::showAxes},
    {kBoundingBoxCommand, kBoundingBoxButton, &ViewState::showBoundingBox},
    {kCenterOfMassCommand, kCenterOfMassButton, &ViewState::showCenterOfMass},
    {kInertiaCommand, kInertiaButton, &ViewState::inertialRotation},
    {kZoomSpeedCommand, 0, &ViewState::zoomDependentSpeed},
    {kSaveSettingsOnExitCommand, 0, &ViewState::saveSettingsOnExit},
    {kModelColorsCommand, 0, &ViewState::modelColors},
    {kFastInteractionCommand, 0, &ViewState::fastInteraction},
    {kSmoothShadingCommand, 0, &ViewState::smoothShading},
    {kTurntableCommand, 0, &ViewState::turntable},
    {kReloadOnChangeCommand, 0, &ViewState::reloadOnChange},
    {kKeepViewCommand, 0, &ViewState::keepView},
};

// Mutually exclusive drawing modes. Each row has a button, so chooseGeometry sets buttons without
// testing for 0.
constexpr ToggleRow kGeometryModes[] = {
    {kWireframeCommand, kWireframeButton, &ViewState::wireframeMode},
    {kHiddenLineCommand, kHiddenLineButton, &ViewState::hiddenLineMode},
    {kSolidCommand, kSolidButton, &ViewState::solidMode},
    {kShadedCommand, kShadedButton, &ViewState::shadedMode},
};

// Exclusive like the geometry modes, but without buttons, which is why choosePivot never touches
// the toolbar.
constexpr ToggleRow kPivots[] = {
    {kPivotCenterCommand, 0, &ViewState::pivotAtCenterOfMass},
    {kPivotOriginCommand, 0, &ViewState::pivotAtOrigin},
};

// Looks the id up row by row and gives null when the table does not hold it, which lets onCommand
// try one table after another. The pointer leads into the table itself, not to a copy;
// chooseGeometry and choosePivot rely on that when they compare addresses.
template <size_t N>
const ToggleRow* findRow(const ToggleRow (&rows)[N], int32_t id) {
    for (const ToggleRow& row : rows) {
        if (row.menuId == id) {
            return &row;
        }
    }
    return nullptr;
}

void toggle(Shell& shell, const ToggleRow& row) {
    // The check mark, not the flag, is the state being flipped, so code that sets such a flag
    // elsewhere must set its mark too, or the next click goes the wrong way.
    const bool on = !isMenuItemChecked(row.menuId);
    checkMenuItem(row.menuId, on);
    if (row.button != 0) {
        checkToolbarButton(row.button, on);
    }
    shell.view.*row.flag = on;
}

// Makes one mode the only active one. chosen must be a row of kGeometryModes itself: the loop
// recognises it by address, so a copy would match no row and leave all four modes off.
void chooseGeometry(Shell& shell, const ToggleRow& chosen) {
    // Choosing the active mode again must not switch it off. Its button is still set to pressed,
    // so a click on it cannot leave it looking released.
    if (isMenuItemChecked(chosen.menuId)) {
        checkToolbarButton(chosen.button, true);
        return;
    }
    // Each row is written, not just the old and new ones, so exactly one flag ends up true
    // whatever the flags were before.
    for (const ToggleRow& row : kGeometryModes) {
        const bool on = &row == &chosen;
        checkMenuItem(row.menuId, on);
        shell.view.*row.flag = on;
        checkToolbarButton(row.button, on);
    }
}

// Works as chooseGeometry does, with the same need for chosen to be a row of kPivots. Choosing the
// checked pivot again changes nothing, so one of the two stays in force.
void choosePivot(Shell& shell, const ToggleRow& chosen) {
    if (isMenuItemChecked(chosen.menuId)) {
        return;
    }
    for (const ToggleRow& row : kPivots) {
        const bool on = &row == &chosen;
        checkMenuItem(row.menuId, on);
        shell.view.*row.flag = on;
    }
}

// Options > Point Size > one of kPointSizes: its item checked, the others not.
void choosePointSize(Shell& shell, int32_t index) {
    for (int32_t i = 0; i < kPointSizeCount; ++i) {
        checkMenuItem(kFirstPointSizeCommand + i, i == index);
    }
    // The index picks both the menu item and the value, so the items' ids must run in the order of
    // kPointSizes. onCommand has checked the range before the call.
    shell.view.pointSize = kPointSizes[index];
}

// index must lie in 0 to kDepthCueCount - 1, as it reads kDepthCueValues unchecked; onCommand's
// range test sees to that. The item already checked is left alone, otherwise the new one is
// checked and then the rest are cleared.
void chooseDepthCue(Shell& shell, int32_t index) {
    const int32_t id = kFirstDepthCueCommand + index;
    if (isMenuItemChecked(id)) {
        return;
    }
    checkMenuItem(id, true);
    shell.view.depthCue = kDepthCueValues[index];
    for (int32_t i = 0; i < kDepthCueCount; ++i) {
        if (i != index) {
            checkMenuItem(kFirstDepthCueCommand + i, false);
        }
    }
}

void saveModelAs(Shell& shell) {
    if (!shell.view.modelLoaded) {
        return;
    }
    // An empty result means the dialog gave no path, so nothing is written and no message appears.
    std::optional<std::string> path = chooseModelToSave(shell);
    if (!path) {
        return;
    }
    // The scene in memory is written, whatever format it was read from. The open file's path stays
    // as it was: saving does not make the new file the current one.
    const bool written = writeOff(shell.scene, path->c_str());
    if (!written) {
        showFault(refuseFile(path->c_str(), "cannot be written.").error);
    }
}

// A chosen file that is not a BMP picture is refused before anything changes.
void importBackground(Shell& shell) {
    if (std::optional<std::string> path = chooseBackgroundImage(shell)) {
        BmpFile bmp;
        // The picture is read here only to check it. bmp is dropped at the end of the block and
        // just the path is kept in shell.gl.
        if (!readBmpFile(path->c_str(), bmp)) {
            showFault(refuseFile(path->c_str(), "is not a valid BMP file.").error);
            return;
        }
        shell.gl.backgroundPath = std::move(*path);
    }
    shell.view.backgroundImageOn = true;
    enableMenuItem(kClearBackgroundCommand, true);
    // Hidden-line mode gives way to solid when a background picture is turned on. All four flags,
    // marks and buttons are set here by hand, to the state chooseGeometry would leave for solid.
    if (isMenuItemChecked(kHiddenLineCommand)) {
        checkToolbarButton(kSolidButton, true);
        checkMenuItem(kWireframeCommand, false);
        checkMenuItem(kHiddenLineCommand, false);
        checkMenuItem(kShadedCommand, false);
        shell.view.wireframeMode = false;
        shell.view.hiddenLineMode = false;
        shell.view.shadedMode = false;
        checkMenuItem(kSolidCommand, true);
        shell.view.solidMode = true;
        checkToolbarButton(kHiddenLineButton, false);
        checkToolbarButton(kWireframeButton, false);
        checkToolbarButton(kShadedButton, false);
        checkToolbarButton(kSolidButton, true);
        // The hidden-line item and button stay disabled until clearBackground enables them again.
        enableMenuItem(kHiddenLineCommand, false);
        enableToolbarButton(kHiddenLineButton, false);
    }
}

// Undoes the disabling done by importBackground, but not its change of mode: a view moved from
// hidden-line to solid stays solid. Enabling is unconditional, as it does no harm when the item
// was never disabled.
void clearBackground(Shell& shell) {
    enableMenuItem(kClearBackgroundCommand, false);
    shell.view.backgroundImageOn = false;
    enableMenuItem(kHiddenLineCommand, true);
    enableToolbarButton(kHiddenLineButton, true);
}

void clearRecentList(Shell& shell) {
    shell.recent = RecentList{};
    // The menu is rebuilt before the file is written, so it shows the empty list even when the
    // write fails and the fault box appears.
    rebuildRecentMenu(shell);
    if (!saveRecentFiles(shell.recent, shell.recentPath)) {
        showFault(refuseFile(shell.recentPath.c_str(), "cannot be written.").error);
    } else {
        testEvent("recent written %s", shell.recentPath.c_str());
    }
}

// Gives 0 to 15 for a hex digit of either case and -1 for anything else; percentDecode tells a
// broken escape by the negative value.
int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Percent escapes become their bytes; a broken escape, or one for NUL (which no path
// can hold), stays as written.
std::string percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Both digits must exist: with i + 2 inside the text, an escape cut off at the end, such
        // as "%4", is copied as it stands.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = hexValue(text[i + 1]);
            const int lo = hexValue(text[i + 2]);
            // hi | lo is 0 only when both digits are 0, which is the NUL escape "%00".
            if (hi >= 0 && lo >= 0 && (hi | lo) != 0) {
                // For "%20" this gives 2 * 16 + 0 = 32, a space. The index then moves on by 2 here
                // and by 1 in the loop, past all three characters.
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

}  // namespace

// The refusal texts carry the line end meant for the log; the box shows the sentence.
std::string messageText(std::string text) {
    // Testing for empty first keeps back() off an empty string, which a text of nothing but line
    // ends becomes.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

void showFault(const std::string& text) {
    showMessage(messageText(text), kErrorCaption);
}

std::vector<std::string> decodeUriList(std::string_view uriList) {
    std::vector<std::string> paths;
    while (!uriList.empty()) {
        const size_t lineEnd = uriList.find('\n');
        std::string_view line = uriList.substr(0, lineEnd);
        // The rest is cut off before the line is looked at, so each continue below still moves
        // forward. A last line without '\n' leaves an empty rest, which ends the loop.
        uriList =
            lineEnd == std::string_view::npos ? std::string_view{} : uriList.substr(lineEnd + 1);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) {
            line.remove_suffix(1);
        }
        if (line.empty() || line.front() == '#') {
            continue;
        }
        constexpr std::string_view kScheme = "file://";
        // substr stops at the end of the line, so a line shorter than the scheme simply compares
        // unequal.
        if (line.substr(0, kScheme.size()) == kScheme) {
            line.remove_prefix(kScheme.size());
            // file://host/path: the path starts at the first slash after the host.
            const size_t slash = line.find('/');
            line = slash == std::string_view::npos ? std::string_view{} : line.substr(slash);
            if (line.empty()) {
                continue;
            }
            paths.push_back(percentDecode(line));
        } else {
            // A line without the scheme is taken literally: its percent signs are not decoded, as
            // they may belong to the file's name.
            paths.emplace_back(line);
        }
    }
    return paths;
}

// Turns a name into a full path without asking whether the file exists. With the working folder
// /home/u, "./models/a.off" becomes "/home/u/models/a.off". An empty path, or one already starting
// with '/', comes back with only its quotes stripped.
std::string openedPath(std::string path) {
    stripQuotes(path);
    if (path.empty() || path.front() == '/') {
        return path;
    }
    std::error_code error;
    const std::filesystem::path full = std::filesystem::absolute(path, error);
    // If the working folder cannot be found out, the relative name is still usable as it is, so it
    // is returned instead of failing.
    if (error) {
        return path;
    }
    std::filesystem::path kept;
    // Only "." parts are dropped. ".." is kept, because removing it together with the folder
    // before it could name another file when that folder is a symbolic link.
    for (const std::filesystem::path& part : full) {
        if (part != ".") {
            kept /= part;
        }
    }
    return kept.string();
}

// Brings the window in line with the outcome of a load. After a refusal currentPath is untouched
// and the format label returns to status part 0; after a success the new path is taken over.
// Returns loaded unchanged.
bool finishOpen(Shell& shell, const std::string& path, bool loaded, const std::string& error) {
    if (!loaded) {
        setStatusText(0, shell.formatText);
        showRecentWriteFault(shell);
        // The list was rewritten before the file was read; show it as it is now.
        rebuildRecentMenu(shell);
        showFault(error);
        return false;
    }
    // Set before the calls below, which are handed only the shell and so can learn of the new path
    // only from it.
    shell.view.currentPath = path;
    refreshMenus(shell);
    showRecentWriteFault(shell);
    refreshModelStats(shell);
    watchOpenModel(shell);
    readAhead(shell);
    return true;
}

// A big file is read on a worker while the window goes on. A small one loads at once,
// blocking the loop for less than a frame: the window is brought up to date first, with
// the busy cursor and the file's name in status part 0, which gets its label back
// afterwards.
bool openInSession(Shell& shell, std::string path, bool skipRecent) {
    // A newer request replaces the one still being read, so the older model cannot arrive later
    // and take the place of this one.
    cancelBackgroundLoad(shell);
    path = openedPath(std::move(path));
    struct stat info {};
    // A missing path, a folder or another special file fails this test and goes the direct way,
    // where openModelFile reports its error. The size is cast because st_size is signed while the
    // limit is not.
    if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        static_cast<uint64_t>(info.st_size) >= shell.workerLoadMinBytes) {
        recordOpen(shell, path, skipRecent);
        rebuildRecentMenu(shell);
        startBackgroundLoad(shell, path);
        // True here means only that reading has begun; a refusal shows up later, when
        // pollBackgroundLoads takes the result.
        return true;
    }
    setStatusText(0, "Loading " + fileTitle(path) + "\u2026");
    showBusy(true);
    std::string error;
    const bool loaded = openModelFile(shell, path, skipRecent, error);
    showBusy(false);
    return finishOpen(shell, path, loaded, error);
}

int onDropFiles(Shell& shell, std::string_view uriList) {
    std::vector<std::string> paths = decodeUriList(uriList);
    // Exactly one path is accepted. Several files, or a drop that decodes to no path at all, get
    // the same message and open nothing.
    if (paths.size() == 1) {
        openInSession(shell, std::move(paths[0]), false);
    } else {
        showMessage(kOneFileMessage, kErrorCaption);
    }
    requestFrame();
    return 0;
}

// Carries out one menu or toolbar command. Table rows and id ranges are tried first, single
// commands in the switch last; an id that matches nothing changes no state. It always asks for a
// frame and returns 0.
int onCommand(Shell& shell, int32_t id) {
    // A button's id is replaced by that of its menu item, so everything below compares menu ids
    // only. 0 means the id belongs to no such button.
    if (const int32_t menuId = menuCommandForButton(id); menuId != 0) {
        id = menuId;
    }
    ViewState& view = shell.view;
    if (const ToggleRow* row = findRow(kToggles, id)) {
        toggle(shell, *row);
        // toggle has already set the flag when this runs, and the same holds for the watch below.
        if (id == kSmoothShadingCommand) {
            ensureCornerNormals(shell);
        }
        if (id == kReloadOnChangeCommand) {
            watchOpenModel(shell);
        }
    } else if (const ToggleRow* mode = findRow(kGeometryModes, id)) {
        chooseGeometry(shell, *mode);
    } else if (const ToggleRow* pivot = findRow(kPivots, id)) {
        // The tests of this range and the ones after it also keep the index handed on within its
        // table.
        choosePivot(shell, *pivot);
    } else if (id >= kFirstDepthCueCommand && id < kFirstDepthCueCommand + kDepthCueCount) {
        chooseDepthCue(shell, id - kFirstDepthCueCommand);
    } else if (id >= kFirstPointSizeCommand && id < kFirstPointSizeCommand + kPointSizeCount) {
        choosePointSize(shell, id - kFirstPointSizeCommand);
    } else if (id >= kFirstCreaseAngleCommand &&
               id < kFirstCreaseAngleCommand + kCreaseAngleCount) {
        chooseCreaseAngle(shell, id - kFirstCreaseAngleCommand);
    } else if (id >= kFirstAnimationCommand && id < kFirstAnimationCommand + kMaxAnimationItems) {
        chooseAnimation(shell, static_cast<size_t>(id - kFirstAnimationCommand));
    } else if (id >= kFirstRecentCommand && id < kFirstRecentCommand + kMaxRecent) {
        const int32_t index = id - kFirstRecentCommand;
        // The ids reserve kMaxRecent places, but fewer may be filled; an id beyond the count is
        // ignored.
        if (index < shell.recent.recentCount) {
            // The path parameter is a string by value, so it is a copy and survives the list being
            // changed during the open. The true says skipRecent.
            openInSession(shell, shell.recent.recentFiles[index].text, true);
        }
    } else {
        switch (id) {
            case kOpenCommand:
                if (std::optional<std::string> path = chooseModelToOpen(shell)) {
                    openInSession(shell, std::move(*path), false);
                }
                break;
            case kCancelLoadCommand:
                cancelBackgroundLoad(shell);
                break;
            case kCloseCommand:
                // Flag and path are cleared first, so that the menu, statistics and file-watch
                // calls that follow find no open model.
                view.modelLoaded = false;
                view.currentPath.clear();
                refreshMenus(shell);
                // Nothing is shown: the status bar names no format and counts nothing.
                shell.formatText.clear();
                setStatusText(0, shell.formatText);
                setStatusText(1, kEmptyCountsText);
                refreshModelStats(shell);
                // The blocks kept for a next load are let go when nothing is shown.
                releaseCachedBlocks();
                watchOpenModel(shell);
                dropReadAhead(shell);
                break;
            case kNextFileCommand:
            case kPreviousFileCommand:
                stepFile(shell, id == kNextFileCommand ? 1 : -1);
                break;
            case kModelStatsCommand:
                showModelStats(shell);
                break;
            case kPlayFramesCommand:
                togglePlayback(shell);
                break;
            case kPreviousFrameCommand:
            case kNextFrameCommand:
                stepFrame(shell, id == kNextFrameCommand ? 1 : -1);
                break;
            case kSaveAsCommand:
                saveModelAs(shell);
                break;
            case kExportImageCommand:
                if (std::optional<std::string> path = chooseExportImage(shell)) {
                    // Only the path is stored here; this command itself writes no picture.
                    shell.gl.exportPath = std::move(*path);
                }
                break;
            case kImportBackgroundCommand:
                importBackground(shell);
                break;
            case kClearBackgroundCommand:
                clearBackground(shell);
                break;
            case kSaveAllSettingsCommand:
                if (!saveSettings(view, shell.settingsPath)) {
                    showFault(refuseFile(shell.settingsPath.c_str(), "cannot be written.").error);
                } else {
                    testEvent("settings written %s", shell.settingsPath.c_str());
                }
                break;
            case kQuitCommand:
                postQuit();
                break;
            case kFrameModelCommand:
                if (view.modelLoaded) {
                    frameModel(shell.extent, shell.area, shell.scale);
                }
                break;
            case kZoomInCommand:
                onWheel(shell.scale, 1);
                break;
            case kZoomOutCommand:
                onWheel(shell.scale, -1);
                break;
            case kResetViewCommand:
                resetView(shell.scale, shell.trackball, view);
                // Resetting also ends a turning turntable and forgets a pivot that was set, as
                // either would outlast a reset of the view alone.
                stopTurntable(shell.trackball);
                shell.trackball.pivotSet = false;
                break;
            case kMeasureCommand:
                shell.measure.on = !isMenuItemChecked(kMeasureCommand);
                checkMenuItem(kMeasureCommand, shell.measure.on);
                break;
            case kCopyPointCommand:
                // back() on an empty list is undefined, so copying does nothing until a point has
                // been picked. The last point in the list is the one copied.
                if (!shell.measure.points.empty()) {
                    copyToClipboard(pointText(shell.measure.points.back()));
                }
                break;
            case kUpAxisYCommand:
            case kUpAxisZCommand:
                // The two items act as one choice: the axis and both marks follow from the id, so
                // choosing the current axis again changes nothing.
                view.upAxis = id == kUpAxisZCommand ? kUpAxisZ : kUpAxisY;
                checkMenuItem(kUpAxisYCommand, id == kUpAxisYCommand);
                checkMenuItem(kUpAxisZCommand, id == kUpAxisZCommand);
                break;
            case kClearListCommand:
                clearRecentList(shell);
                break;
            case kAboutCommand:
                showAbout(shell);
                break;
            case kForegroundCommand:
                pickColor(view.foregroundColor, kForegroundColorTitle);
                break;
            case kBackgroundCommand:
                pickColor(view.backgroundColor, kBackgroundColorTitle);
                // Set even if the dialog was cancelled; pickColor then leaves the colour as it
                // was.
                shell.gl.clearColor = true;
                break;
            default:
                break;
        }
    }
    // Asked for after every command, so the branches above need not each request a redraw.
    requestFrame();
    return 0;
}

}  // namespace facetor
