// The command table behind the menu bar and the toolbar, and the refresh of their marks,
// the status texts and the title from the view.
#include "shell/menus.h"

#include <algorithm>
#include <cstdio>

#include "formats/registry.h"
#include "shell/glyphs.h"
#include "shell/shell.h"
#include "shell/smooth_shading.h"

namespace facetor {

namespace {

// Opens a submenu in the flat table: the rows after it belong to it until the matching end().
// Popups nest, so each popup() row needs its own end(), or the rows that follow land in the wrong
// menu.
constexpr MenuEntry popup(const char* text) {
    return {MenuKind::Popup, 0, text, false, false};
}
constexpr MenuEntry end() {
    return {MenuKind::End, 0, "", false, false};
}
constexpr MenuEntry separator() {
    return {MenuKind::Separator, 0, "", false, false};
}
constexpr MenuEntry item(int32_t id, const char* text) {
    return {MenuKind::Item, id, text, false, false};
}
// Item that starts disabled. Every rebuild of the bar from the table greys it again, so whatever
// enables it has to do so again after refreshMenus.
constexpr MenuEntry greyed(int32_t id, const char* text) {
    return {MenuKind::Item, id, text, true, false};
}
constexpr MenuEntry checkable(int32_t id, const char* text) {
    return {MenuKind::Item, id, text, false, true};
}
// Item with a plain key as its shortcut. withCtrl differs just in the last flag, which asks for
// Ctrl to be held with the key.
constexpr MenuEntry keyed(int32_t id, const char* text, char key) {
    return {MenuKind::Item, id, text, false, false, key};
}
constexpr MenuEntry withCtrl(int32_t id, const char* text, char key) {
    return {MenuKind::Item, id, text, false, false, key, true};
}
// Row without a toolbar button: toolbarSlot keeps its default 0, which the lookups below test to
// skip it.
constexpr CommandRow row(MenuEntry entry) {
    return {entry};
}
// Row with a toolbar button. Slot, id and glyph are three separate numberings: Shaded sits in slot
// 7, has id 12 and draws glyph 11. The slot is the place on the bar counted from 1, and the id is
// what the button is looked up by.
constexpr CommandRow button(MenuEntry entry, int32_t slot, int32_t id, ToolKind kind, int32_t glyph,
                            const char* tooltip) {
    return {entry, slot, id, kind, glyph, tooltip};
}

// Row order is menu order, while the toolbar's order comes from the slot numbers alone, so rows
// can move without moving buttons. The rows built as a first id plus an offset must stay in step
// with their value arrays, because refreshMenus marks them by index: kFirstPointSizeCommand + 3
// reads "5 Pixels" and kPointSizes[3] is 5.0f. Recent holds just "Clear List" here;
// rebuildRecentMenu puts the files above it.
constexpr CommandRow kCommandTable[] = {
    row(popup("&File")),
    button(withCtrl(kOpenCommand, "&Open...", 'o'), 1, kOpenButton, ToolKind::Push, 0, "Open File"),
    row(greyed(kCancelLoadCommand, "Cancel Load")),
    row(withCtrl(kSaveAsCommand, "&Save As...", 's')),
    button(withCtrl(kCloseCommand, "&Close", 'w'), 2, kCloseButton, ToolKind::Push, 1,
           "Close File"),
    row(item(kNextFileCommand, "Next File")),
    row(item(kPreviousFileCommand, "Previous File")),
    row(separator()),
    row(item(kImportBackgroundCommand, "Import Background...")),
    row(greyed(kClearBackgroundCommand, "Clear Background")),
    row(separator()),
    row(withCtrl(kExportImageCommand, "Export Image...", 'e')),
    row(greyed(kExportGifCommand, "Export Animated GIF...")),
    row(separator()),
    row(item(kSaveAllSettingsCommand, "Save A&ll Settings")),
    row(checkable(kSaveSettingsOnExitCommand, "Save Settings on Exit")),
    row(separator()),
    row(withCtrl(kQuitCommand, "&Quit", 'q')),
    row(end()),
    row(popup("&Recent")),
    row(item(kClearListCommand, "Clear List")),
    row(end()),
    row(popup("&Directory")),
    row(separator()),
    row(greyed(kAddToDirectoryCommand, "&Add to Directory...")),
    row(end()),
    row(popup("&Options")),
    row(popup("Display")),
    button(checkable(kAxesCommand, "Model's Axes"), 12, kAxesButton, ToolKind::Check, 7,
           "Show Model's Axes"),
    button(checkable(kCenterOfMassCommand, "Center Of Geometric Mass"), 14, kCenterOfMassButton,
           ToolKind::Check, 9, "Show Center of Geometric Mass"),
    button(checkable(kBoundingBoxCommand, "Bounding Box"), 13, kBoundingBoxButton, ToolKind::Check,
           8, "Show Bounding Box"),
    row(end()),
    row(popup("Mouse")),
    row(popup("Toggle Pivot Point")),
    row(checkable(kPivotCenterCommand, "Center Of Mass")),
    row(checkable(kPivotOriginCommand, "Model's Origin")),
    row(end()),
    row(checkable(kZoomSpeedCommand, "Zoom Dependent Rotation Speed")),
    button(checkable(kInertiaCommand, "Inertial Rotation"), 16, kInertiaButton, ToolKind::Check, 10,
           "Toggle Inertial Rotation"),
    row(end()),
    row(checkable(kTurntableCommand, "Turntable")),
    row(popup("Up Axis")),
    row(checkable(kUpAxisYCommand, "Y")),
    row(checkable(kUpAxisZCommand, "Z")),
    row(end()),
    row(popup("Toggle Geometry")),
    button(checkable(kWireframeCommand, "Wireframe"), 4, kWireframeButton, ToolKind::Check, 2,
           "Wireframe Display"),
    button(checkable(kHiddenLineCommand, "Hidden Line Removal"), 5, kHiddenLineButton,
           ToolKind::Check, 3, "Hidden Lines Removed Display"),
    button(checkable(kSolidCommand, "Solid"), 6, kSolidButton, ToolKind::Check, 4, "Solid Display"),
    button(checkable(kShadedCommand, "Shaded"), 7, kShadedButton, ToolKind::Check, 11,
           "Shaded Display"),
    row(end()),
    row(popup("Depth Cueing")),
    row(checkable(kFirstDepthCueCommand + 0, "OFF")),
    row(checkable(kFirstDepthCueCommand + 1, "10%")),
    row(checkable(kFirstDepthCueCommand + 2, "20%")),
    row(checkable(kFirstDepthCueCommand + 3, "30%")),
    row(checkable(kFirstDepthCueCommand + 4, "40%")),
    row(checkable(kFirstDepthCueCommand + 5, "50%")),
    row(checkable(kFirstDepthCueCommand + 6, "60%")),
    row(checkable(kFirstDepthCueCommand + 7, "70%")),
    row(checkable(kFirstDepthCueCommand + 8, "80%")),
    row(checkable(kFirstDepthCueCommand + 9, "90%")),
    row(checkable(kFirstDepthCueCommand + 10, "99%")),
    row(end()),
    row(popup("Colors")),
    button(item(kForegroundCommand, "Foreground..."), 9, kForegroundButton, ToolKind::Push, 5,
           "Change Foreground Color"),
    button(item(kBackgroundCommand, "Background..."), 10, kBackgroundButton, ToolKind::Push, 6,
           "Change Background Color"),
    row(end()),
    row(separator()),
    row(checkable(kModelColorsCommand, "Model Colors")),
    row(checkable(kFastInteractionCommand, "Fast Interaction")),
    row(checkable(kSmoothShadingCommand, "Smooth Shading")),
    row(popup("Crease Angle")),
    row(checkable(kFirstCreaseAngleCommand + 0, "20\u00b0")),
    row(checkable(kFirstCreaseAngleCommand + 1, "30\u00b0")),
    row(checkable(kFirstCreaseAngleCommand + 2, "40\u00b0")),
    row(checkable(kFirstCreaseAngleCommand + 3, "60\u00b0")),
    row(checkable(kFirstCreaseAngleCommand + 4, "90\u00b0")),
    row(checkable(kFirstCreaseAngleCommand + 5, "180\u00b0")),
    row(end()),
    row(popup("Point Size")),
    row(checkable(kFirstPointSizeCommand + 0, "1 Pixel")),
    row(checkable(kFirstPointSizeCommand + 1, "2 Pixels")),
    row(checkable(kFirstPointSizeCommand + 2, "3 Pixels")),
    row(checkable(kFirstPointSizeCommand + 3, "5 Pixels")),
    row(checkable(kFirstPointSizeCommand + 4, "8 Pixels")),
    row(end()),
    row(keyed(kFrameModelCommand, "Frame Model", 'f')),
    row(keyed(kResetViewCommand, "Reset View", 'r')),
    row(checkable(kMeasureCommand, "&Measure")),
    row(withCtrl(kCopyPointCommand, "Copy Point", 'c')),
    row(keyed(kModelStatsCommand, "Model Statistics", 'i')),
    row(separator()),
    row(keyed(kPlayFramesCommand, "Play Frames", ' ')),
    row(keyed(kPreviousFrameCommand, "Previous Frame", ',')),
    row(keyed(kNextFrameCommand, "Next Frame", '.')),
    row(separator()),
    row(checkable(kReloadOnChangeCommand, "Reload on Change")),
    row(checkable(kKeepViewCommand, "Keep View")),
    row(end()),
    row({MenuKind::BarItem, kAboutCommand, "About", false, false}),
};

// Highest slot number a row may use; toolbarSlots skips a row with a larger one, and its button
// would not appear.
constexpr int32_t kToolbarSlots = 16;

// Finds the row whose button has this id, or nullptr. The slot is tested as well because rows
// without a button all have toolbarId 0, and a lookup of 0 would otherwise return the first of
// them. The pointer refers to the constant table and stays valid for the whole run.
const CommandRow* rowForButton(int32_t toolbarId) {
    for (const CommandRow& r : kCommandTable) {
        if (r.toolbarSlot != 0 && r.toolbarId == toolbarId) {
            return &r;
        }
    }
    return nullptr;
}

struct MarkRow {
    bool ViewState::*flag;
    int32_t menuId;
    int32_t button;  // 0: no toolbar button
};

}  // namespace

// The span views the static table, so callers may keep it.
std::span<const CommandRow> commandTable() {
    return kCommandTable;
}

// Copies the menu half of each row, popup and end rows included, since the nesting is carried by
// their order.
std::vector<MenuEntry> menuTemplate() {
    std::vector<MenuEntry> entries;
    for (const CommandRow& r : kCommandTable) {
        entries.push_back(r.menu);
    }
    return entries;
}

// Starts from default slots and fills those a row claims. Slots 3, 8, 11 and 15 are claimed by
// none and keep the default, which gives the gaps between the groups of buttons.
std::vector<ToolbarSlot> toolbarSlots() {
    std::vector<ToolbarSlot> slots(kToolbarSlots);
    for (const CommandRow& r : kCommandTable) {
        // Keeps the index below in range: slot 0, meaning no button, would give -1.
        if (r.toolbarSlot >= 1 && r.toolbarSlot <= kToolbarSlots) {
            slots[r.toolbarSlot - 1] = {r.toolKind, r.toolbarId, toolbarGlyph(r.glyph), r.tooltip};
        }
    }
    return slots;
}

int32_t menuCommandForButton(int32_t toolbarId) {
    const CommandRow* r = rowForButton(toolbarId);
    return r == nullptr ? 0 : r->menu.id;
}

// Searches by menu id among the rows that have a button: kShadedCommand gives 12, while
// kModelColorsCommand, which has none, gives 0. No button has id 0, so 0 can stand for "none".
int32_t buttonForMenuCommand(int32_t menuId) {
    for (const CommandRow& r : kCommandTable) {
        if (r.toolbarSlot != 0 && r.menu.kind == MenuKind::Item && r.menu.id == menuId) {
            return r.toolbarId;
        }
    }
    return 0;
}

// An unknown id gives nullopt rather than an empty string, so the caller can tell it from a button
// with an empty tip.
std::optional<std::string> tooltipFor(int32_t toolbarId) {
    const CommandRow* r = rowForButton(toolbarId);
    if (r == nullptr) {
        return std::nullopt;
    }
    return std::string(r->tooltip);
}

// Takes what follows the last slash: "/models/cube.stl" gives "cube.stl". A path without a slash
// comes back whole, and one ending in a slash gives an empty name.
std::string fileTitle(std::string_view path) {
    const size_t slash = path.find_last_of('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string idleTitle() {
    return "facetor";
}

std::string modelTitle(std::string_view path) {
    return fileTitle(path) + " - " + idleTitle();
}

// Splits the totals by mesh kind. With 12 polygons, 4 of them segments of a line mesh, and 30
// vertices, 10 of them in a point mesh, the text is "Polygons: 8  Lines: 4  Points: 10  Vertices:
// 30". The vertex total still includes the points.
std::string countsText(const Scene& scene, int64_t polygons, int64_t vertices) {
    int64_t lines = 0;
    int64_t points = 0;
    for (const Mesh& mesh : scene.meshes) {
        const MeshKind kind = meshKind(mesh, scene.format);
        lines += kind == MeshKind::Lines ? mesh.polygonCount : 0;
        points += kind == MeshKind::Points ? mesh.vertexCount : 0;
    }
    // The caller's sum counts segments as polygons, so they are taken out here to avoid showing
    // them twice.
    polygons -= lines;
    // A model of polygons alone shows them and its vertices as it always did; points and
    // segments have parts of their own, and the polygons' part stays when there are any.
    std::string text;
    // Room for the longest part: two spaces, "Polygons: " and a 64-bit number of up to 20
    // characters make 32, plus the terminator.
    char part[48];
    // Appends one part, with a two-space gap before it unless it is the first; whichever part
    // comes first therefore needs no special case.
    auto add = [&](const char* name, int64_t count) {
        std::snprintf(part, sizeof part, "%s%s: %lld", text.empty() ? "" : "  ", name,
                      static_cast<long long>(count));
        text += part;
    };
    // The second condition keeps "Polygons: 0" for a scene with nothing in it, while a scene of
    // points or lines alone drops the part.
    if (polygons > 0 || (lines == 0 && points == 0)) {
        add("Polygons", polygons);
    }
    if (lines > 0) {
        add("Lines", lines);
    }
    if (points > 0) {
        add("Points", points);
    }
    add("Vertices", vertices);
    return text;
}

// Rebuilds everything from the state instead of tracking changes, so it can be called after any
// command. The order matters: the bar is replaced first, and the marks, greying and Recent entries
// are then applied to the new items by id.
void refreshMenus(Shell& shell) {
    const ViewState& view = shell.view;
    const std::vector<MenuEntry> entries = menuTemplate();
    setMenuBar(entries);
    enableMenuItem(kClearBackgroundCommand, false);

    // Turns marks on and does nothing for a false flag: the menu items rely on the fresh bar above
    // to start unmarked. A buttonId of 0 means the command has no toolbar button.
    auto mark = [&](bool set, int32_t menuId, int32_t buttonId) {
        if (!set) {
            return;
        }
        checkMenuItem(menuId, true);
        if (buttonId != 0) {
            checkToolbarButton(buttonId, true);
        }
    };
    mark(view.showCenterOfMass, kCenterOfMassCommand, kCenterOfMassButton);
    mark(view.showAxes, kAxesCommand, kAxesButton);
    mark(view.zoomDependentSpeed, kZoomSpeedCommand, 0);
    mark(view.inertialRotation, kInertiaCommand, kInertiaButton);
    // Exact float comparison, so an item is marked when the view holds one of the table's own
    // values: 0.3f marks index 3, "30%". A value between two entries leaves the popup without a
    // mark.
    for (int32_t i = 0; i < kDepthCueCount; ++i) {
        if (view.depthCue == kDepthCueValues[i]) {
            checkMenuItem(kFirstDepthCueCommand + i, true);
            break;
        }
    }
    mark(view.hiddenLineMode, kHiddenLineCommand, kHiddenLineButton);
    mark(view.pivotAtCenterOfMass, kPivotCenterCommand, 0);
    mark(view.pivotAtOrigin, kPivotOriginCommand, 0);
    mark(view.showBoundingBox, kBoundingBoxCommand, kBoundingBoxButton);
    mark(view.wireframeMode, kWireframeCommand, kWireframeButton);
    mark(view.solidMode, kSolidCommand, kSolidButton);
    mark(view.shadedMode, kShadedCommand, kShadedButton);
    mark(view.modelColors, kModelColorsCommand, 0);
    mark(view.fastInteraction, kFastInteractionCommand, 0);
    mark(view.smoothShading, kSmoothShadingCommand, 0);
    // Matched exactly too: a point size of 4 marks no item.
    for (int32_t i = 0; i < kPointSizeCount; ++i) {
        mark(view.pointSize == kPointSizes[i], kFirstPointSizeCommand + i, 0);
    }
    for (int32_t i = 0; i < kCreaseAngleCount; ++i) {
        mark(view.creaseAngle == kCreaseAngles[i], kFirstCreaseAngleCommand + i, 0);
    }
    mark(view.saveSettingsOnExit, kSaveSettingsOnExitCommand, 0);
    mark(view.turntable, kTurntableCommand, 0);
    mark(shell.measure.on, kMeasureCommand, 0);
    // Any value other than kUpAxisZ counts as Y, so exactly one of the two items is marked.
    mark(view.upAxis != kUpAxisZ, kUpAxisYCommand, 0);
    mark(view.upAxis == kUpAxisZ, kUpAxisZCommand, 0);
    mark(view.reloadOnChange, kReloadOnChangeCommand, 0);
    mark(view.keepView, kKeepViewCommand, 0);

    // Without an open model this function itself sets neither the title nor the status texts; they
    // stay as the caller left them.
    if (view.modelLoaded) {
        const std::string& path = view.currentPath;
        // Kept in the shell as well as shown, so the status bar can return to it after measuring.
        // Assigning afresh also stops the notes added below from piling up over repeated
        // refreshes.
        shell.formatText = formatLabel(shell.scene.format);
        // What the load could not take of the model's look (a texture, a material
        // library) follows the format: the model itself opened whole.
        if (!shell.scene.lookNotes.empty()) {
            // Shows the first note in full and just counts the others: three notes end in " (and 2
            // more)".
            shell.formatText += " \u2014 " + shell.scene.lookNotes.front();
            if (shell.scene.lookNotes.size() > 1) {
                shell.formatText +=
                    " (and " + std::to_string(shell.scene.lookNotes.size() - 1) + " more)";
            }
        }
        setStatusText(0, shell.formatText);
        setWindowTitle(modelTitle(path));
        int64_t polygons = 0;
        int64_t vertices = 0;
        int64_t nonFinite = 0;
        for (const Mesh& mesh : shell.scene.meshes) {
            polygons += mesh.polygonCount;
            vertices += mesh.vertexCount;
            nonFinite += mesh.nonFiniteVertices;
        }
        // The four parts take at most 117 characters for non-negative counts, so the text fits;
        // the non-finite part is joined on afterwards and does not use this buffer.
        char counts[128];
        std::snprintf(counts, sizeof counts, "%s",
                      countsText(shell.scene, polygons, vertices).c_str());
        // Vertices left out of the bounds and the drawing, only when there are some.
        const std::string leftOut =
            nonFinite > 0 ? "  Not finite: " + std::to_string(nonFinite) : std::string();
        setStatusText(1, counts + leftOut);
        enableMenuItem(kSaveAsCommand, true);
    } else {
        // The table has Save As enabled, so it has to be greyed here after each rebuild when no
        // model is open.
        enableMenuItem(kSaveAsCommand, false);
    }
    enableMenuItem(kNextFileCommand, view.modelLoaded);
    enableMenuItem(kPreviousFileCommand, view.modelLoaded);
    refreshPlaybackMenus(shell);
    // Needed after every setMenuBar, because the template's Recent popup has no file entries.
    rebuildRecentMenu(shell);
}

// Removes the old entries and inserts the current ones, so it works both on a fresh bar and when
// the list alone has changed.
void rebuildRecentMenu(Shell& shell) {
    // Goes through all kMaxRecent ids, not the present count: the list may have been longer when
    // the menu was last filled, and the surplus entries would stay.
    for (int32_t i = 0; i < kMaxRecent; ++i) {
        deleteMenuItem(kFirstRecentCommand + i);
    }
    deleteMenuItem(kRecentSeparatorId);
    const RecentList& recent = shell.recent;
    // Bounds the stored count before it is used as an index into recentFiles; a negative one gives
    // an empty list.
    const int32_t count = std::clamp(recent.recentCount, 0, kMaxRecent);
    for (int32_t i = 0; i < count; ++i) {
        // Each entry goes in just above "Clear List" and so below the one before it, which keeps
        // entry 0 on top. The id carries the index: kFirstRecentCommand + 2 is recentFiles[2].
        insertMenuItem(kClearListCommand, kFirstRecentCommand + i, recent.recentFiles[i].text,
                       false);
    }
    // Inserted last so that it falls between the files and "Clear List"; an empty list gets it
    // too. Its own id lets the next rebuild delete it.
    insertMenuItem(kClearListCommand, kRecentSeparatorId, "", true);
}

}  // namespace facetor
