// The menu bar, toolbar, status bar and title: the one table of commands that builds the
// menu and the toolbar, and the refresh that sets their marks and texts from the view.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace facetor {

struct Scene;
struct Shell;

// Menu command ids.
inline constexpr int32_t kOpenCommand = 40007;
inline constexpr int32_t kCancelLoadCommand = 40165;
inline constexpr int32_t kSaveAsCommand = 40033;
inline constexpr int32_t kCloseCommand = 40008;
inline constexpr int32_t kImportBackgroundCommand = 40038;
inline constexpr int32_t kClearBackgroundCommand = 40089;
inline constexpr int32_t kExportImageCommand = 40032;
inline constexpr int32_t kExportGifCommand = 40037;
inline constexpr int32_t kSaveAllSettingsCommand = 40009;
inline constexpr int32_t kSaveSettingsOnExitCommand = 40067;
inline constexpr int32_t kQuitCommand = 40010;
inline constexpr int32_t kFirstRecentCommand = 30000;
inline constexpr int32_t kRecentSeparatorId = 40000;
inline constexpr int32_t kClearListCommand = 40036;
inline constexpr int32_t kAddToDirectoryCommand = 40031;
inline constexpr int32_t kAxesCommand = 40015;
inline constexpr int32_t kCenterOfMassCommand = 40016;
inline constexpr int32_t kBoundingBoxCommand = 40025;
inline constexpr int32_t kPivotCenterCommand = 40023;
inline constexpr int32_t kPivotOriginCommand = 40024;
inline constexpr int32_t kZoomSpeedCommand = 40020;
inline constexpr int32_t kInertiaCommand = 40021;
inline constexpr int32_t kWireframeCommand = 40027;
inline constexpr int32_t kHiddenLineCommand = 40019;
inline constexpr int32_t kSolidCommand = 40028;
inline constexpr int32_t kShadedCommand = 40161;
inline constexpr int32_t kModelColorsCommand = 40162;
inline constexpr int32_t kFastInteractionCommand = 40166;
inline constexpr int32_t kFrameModelCommand = 40163;
inline constexpr int32_t kResetViewCommand = 40164;
inline constexpr int32_t kModelStatsCommand = 40200;
// Options > Point Size: one item for each of kPointSizes.
inline constexpr int32_t kFirstPointSizeCommand = 40201;
inline constexpr int32_t kPointSizeCount = 5;
inline constexpr float kPointSizes[kPointSizeCount] = {1.0f, 2.0f, 3.0f, 5.0f, 8.0f};
inline constexpr int32_t kSmoothShadingCommand = 40189;
// Options > Crease Angle: one item for each of kCreaseAngles (shell/smooth_shading.h).
inline constexpr int32_t kFirstCreaseAngleCommand = 40190;
inline constexpr int32_t kTurntableCommand = 40180;
inline constexpr int32_t kUpAxisYCommand = 40181;
inline constexpr int32_t kUpAxisZCommand = 40182;
inline constexpr int32_t kMeasureCommand = 40183;
inline constexpr int32_t kCopyPointCommand = 40184;
inline constexpr int32_t kReloadOnChangeCommand = 40185;
inline constexpr int32_t kKeepViewCommand = 40186;
inline constexpr int32_t kNextFileCommand = 40187;
inline constexpr int32_t kPreviousFileCommand = 40188;
// Playing a model's frames.
inline constexpr int32_t kPlayFramesCommand = 40196;
inline constexpr int32_t kPreviousFrameCommand = 40197;
inline constexpr int32_t kNextFrameCommand = 40198;
inline constexpr int32_t kFirstDepthCueCommand = 40051;
inline constexpr int32_t kDepthCueCount = 11;
inline constexpr int32_t kForegroundCommand = 40062;
inline constexpr int32_t kBackgroundCommand = 40063;
inline constexpr int32_t kAboutCommand = 40030;
// The mouse wheel's notches, which no menu item shows.
inline constexpr int32_t kZoomInCommand = kWheelAwayCommand;
inline constexpr int32_t kZoomOutCommand = kWheelTowardsCommand;

// Toolbar button ids (1 to 12), each standing for a menu command.
inline constexpr int32_t kOpenButton = 1;
inline constexpr int32_t kCloseButton = 2;
inline constexpr int32_t kWireframeButton = 3;
inline constexpr int32_t kHiddenLineButton = 4;
inline constexpr int32_t kSolidButton = 5;
inline constexpr int32_t kForegroundButton = 6;
inline constexpr int32_t kBackgroundButton = 7;
inline constexpr int32_t kAxesButton = 8;
inline constexpr int32_t kBoundingBoxButton = 9;
inline constexpr int32_t kCenterOfMassButton = 10;
inline constexpr int32_t kInertiaButton = 11;
inline constexpr int32_t kShadedButton = 12;

inline constexpr float kDepthCueValues[kDepthCueCount] = {0.0f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f,
                                                          0.6f, 0.7f, 0.8f, 0.9f, 0.99f};

// One row of the command table: a menu row and, for commands that have one, the
// toolbar button that stands for it.
struct CommandRow {
    MenuEntry menu;
    int32_t toolbarSlot = 0;  // 1 to 16; 0 when the command has no button
    int32_t toolbarId = 0;
    ToolKind toolKind = ToolKind::Push;
    int32_t glyph = -1;
    const char* tooltip = "";
};

std::span<const CommandRow> commandTable();

// The menu template, in menu order.
std::vector<MenuEntry> menuTemplate();

// The toolbar's 16 slots: buttons from the command table, separators in between.
std::vector<ToolbarSlot> toolbarSlots();

// The menu command a toolbar button stands for, and the reverse (0 when none).
int32_t menuCommandForButton(int32_t toolbarId);
int32_t buttonForMenuCommand(int32_t menuId);

// The tool tip of a toolbar button, or nothing for an id without one.
std::optional<std::string> tooltipFor(int32_t toolbarId);

// The name of a file without its folder.
std::string fileTitle(std::string_view path);

// "facetor", and "NAME - facetor" naming an open file; the version is in the about box.
std::string idleTitle();
std::string modelTitle(std::string_view path);

inline constexpr const char* kEmptyCountsText = "Polygons: 0 Vertices: 0";

// Rebuilds the menu bar from the template and sets check marks, toolbar buttons, title
// and status texts from the shell's state, then the Recent popup.
void refreshMenus(Shell& shell);

// The status bar's counts of a scene whose meshes hold `polygons` polygons (polygonCount
// summed, a line mesh's segments among them) and `vertices` vertices: "Polygons: P
// Vertices: V" for polygons alone; segments in a "Lines: L" part and the vertices of point
// meshes in a "Points: N" part, the polygons' part left out when there are none.
std::string countsText(const Scene& scene, int64_t polygons, int64_t vertices);

// Replaces the Recent popup's entries with the recent list, newest first, above a
// separator and "Clear List".
void rebuildRecentMenu(Shell& shell);

}  // namespace facetor
