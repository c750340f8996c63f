// The windowing operations the shell is written against: one main window with a menu
// bar, a toolbar, an OpenGL drawing area and a two-part status bar, its message loop,
// dialogs and message boxes. Two libraries implement these same functions: one on the
// toolkit for the program, one in memory for the shell's tests; the link picks one.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace facetor {

// What the main window tells its window procedure.
enum class MessageKind : int32_t {
    Create = 1,             // the window and its parts exist
    Destroy = 2,            // the user asked to close the window
    Move = 3,               // x, y: the window's new top-left corner
    Size = 5,               // width, height: the window; areaWidth, areaHeight: drawing area
    Paint = 15,             // draw one frame; the GL context is current
    Command = 273,          // command: the id of a menu item or toolbar button
    DropFiles = 563,        // text: the dropped URI list, one per line
    MouseMove = 512,        // x, y in drawing-area pixels (y down), time in ms
    LeftButtonDown = 513,   //
    LeftButtonUp = 514,     //
    RightButtonDown = 516,  //
    RightButtonUp = 517,    //
    KeyDown = 256,          // command: the key (kEscapeKey, kPageUpKey, kPageDownKey)
    Spin = 31337,           // the loop asks for another frame while spinning
    Tick = 31338,           // while ticks run, one every interval
    FileChanged = 31339,    // command: a FileChange (file_watch.h); text: the file's path
    Timer = 31340,          // command: the id a timer of file_watch.h was started with
};

inline constexpr int32_t kEscapeKey = 27;
inline constexpr int32_t kPageUpKey = 33;
inline constexpr int32_t kPageDownKey = 34;

// A notch of the mouse wheel over the drawing area comes as a Command with one of these
// ids, one message per notch: rolled away from the user, or towards the user.
inline constexpr int32_t kWheelAwayCommand = 40170;
inline constexpr int32_t kWheelTowardsCommand = 40171;

struct Message {
    MessageKind kind = MessageKind::Paint;
    int32_t command = 0;
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t areaWidth = 0;
    int32_t areaHeight = 0;
    uint32_t time = 0;          // pointer messages and Paint: when, in ms
    bool freshContext = false;  // Paint: the GL context is new (set up its state first)
    bool control = false;       // pointer messages: Ctrl was held
    int32_t clicks = 0;         // LeftButtonDown: 1 for the second press of a double click
    std::string text;
};

// The window procedure gets back the context handed to createMainWindow.
using WindowProc = int (*)(void* context, const Message& message);

// One row of a menu template. A Popup row opens a submenu that an End row closes; a
// BarItem is a command on the menu bar itself.
enum class MenuKind { Popup, End, Item, Separator, BarItem };

struct MenuEntry {
    MenuKind kind = MenuKind::Item;
    int32_t id = 0;
    const char* text = "";
    bool greyed = false;
    bool checkable = false;  // shown with room for a check mark
    char shortcut = 0;       // a key (lower-case letter) that picks the item; 0: none
    bool control = false;    // the shortcut is pressed with Ctrl
};

// One slot of the toolbar: a separator, or a push or check button with its glyph
// (a 16 x 15 XPM picture), its command id and its tool tip.
enum class ToolKind { Separator, Push, Check };

struct ToolbarSlot {
    ToolKind kind = ToolKind::Separator;
    int32_t id = 0;
    const char* const* glyph = nullptr;
    const char* tooltip = "";
};

// An RGBA picture, rows top-down.
struct Picture {
    int32_t width = 0;
    int32_t height = 0;
    std::span<const uint8_t> rgba;
};

struct MainWindowSetup {
    std::string title;
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    std::span<const ToolbarSlot> toolbar;
    Picture icon;
};

// Why a main window could not be made; the text is the one the user is shown.
enum class WindowStatus { Created, NoPixelFormat, Failed };

// Makes the main window with its parts and sends it Create; not shown yet.
WindowStatus createMainWindow(const MainWindowSetup& setup, WindowProc proc, void* context);
void showMainWindow(int32_t showCommand);

// The menu bar: replaced whole from a template, then changed item by item.
void setMenuBar(std::span<const MenuEntry> entries);
bool isMenuItemChecked(int32_t id);
void checkMenuItem(int32_t id, bool checked);
void enableMenuItem(int32_t id, bool enabled);
// Removes the item with this id wherever it is; an id that is not there is passed over.
void deleteMenuItem(int32_t id);
// Puts an item (a separator when separator is set) just above the item beforeId, in the
// same popup. The text is shown as it is: no shortcut letters, no submenus.
void insertMenuItem(int32_t beforeId, int32_t id, std::string_view text, bool separator);

void checkToolbarButton(int32_t id, bool on);
void enableToolbarButton(int32_t id, bool enabled);

void setStatusText(int32_t part, std::string_view text);

// Puts the text on the clipboard that other programs paste from.
void copyToClipboard(std::string_view text);

// The counts that status part 1 always has room for: two 9-digit counts.
inline constexpr const char* kWidestCountsText = "Polygons: 999999999  Vertices: 999999999";

// Where status part 0 ends in a bar of clientWidth: half the outer width left of the
// right edge, or further left so that part 1 keeps countsWidth; never outside the bar.
int32_t statusPartEdge(int32_t clientWidth, int32_t outerWidth, int32_t countsWidth);
void setWindowTitle(std::string_view title);

// Asks for the drawing area to be drawn again (a Paint message follows).
void requestFrame();
// Asks for one frame once `seconds` have passed; a later call replaces the one waiting.
// The loop goes on sleeping until then.
void requestFrameAfter(double seconds);
// Ends the loop after the message being handled.
void postQuit();
// Sends Tick every `seconds` from the loop until stopTicks (a second start changes the
// interval). Work on another thread is watched this way; nothing else wakes the loop.
void startTicks(double seconds);
void stopTicks();

// Runs until postQuit. After every pass while spinning is set it sends Spin, at most
// 60 times a second; otherwise it sleeps until the next event.
int runMainLoop(const bool& spinning);

// Whether a display can be opened, so that a message box can be shown; the first call
// opens it.
bool displayAvailable();

// Opens the display, when there is one, and loads its GL driver, which the main window
// needs: done while the start-up model is read, so that the window comes up sooner.
// Nothing is shown.
void prepareGl();

// A modal box with the text and an OK button, centred on the main window (or the
// screen before the window exists). Without a display nothing is shown.
void showMessage(std::string_view text, std::string_view caption);

// While a long task blocks the loop: on shows the busy cursor and brings the window
// up to date at once (status texts, title, the picture under a dialog just closed);
// off shows the usual cursor again.
void showBusy(bool on);

struct FileFilter {
    const char* description;
    const char* pattern;
};

struct FileDialog {
    bool save = false;       // a save dialog, asking before it overwrites a file
    std::string presetName;  // the name the dialog starts with; empty for none
    std::string directory;   // where it starts
    std::span<const FileFilter> filters;
};

// The chosen path, or nothing when the dialog was cancelled or failed.
std::optional<std::string> chooseFile(const FileDialog& dialog);

// The chosen colour as red, green, blue bytes, or nothing when cancelled. The dialog
// has this title and starts on black.
std::optional<std::array<uint8_t, 3>> chooseColor(std::string_view title);

// A colour channel typed into the colour dialog, 0 to 1, as a byte: values outside
// the range are held at its ends, never wrapped.
uint8_t colorChannelByte(double value);

// The filter list handed to the toolkit's file chooser: one "Description<TAB>pattern"
// line per filter, in the given order. Descriptions are written so that no chooser
// takes a part of them for the pattern.
std::string chooserFilterText(std::span<const FileFilter> filters);

struct AboutBox {
    const char* caption;
    const char* logo;     // drawn large, black, shadowed italic, on white
    const char* version;  // the release line under the logo
    const char* credits;  // year and authors
    const char* address;
    const char* build;   // the exact version of this build
    const char* button;  // the one button, which hides the box
};

// Opens another modeless about box with its top-left corner at x, y.
void showAboutBox(const AboutBox& box, int32_t x, int32_t y);

// One modeless window of monospace text beside the main window, for figures the user
// reads while the model is shown. The first call opens it; later ones replace its title
// and text where it stands, and bring it to the front when raise is set. Its close
// button and Escape close it.
void showTextWindow(std::string_view title, std::string_view text, bool raise);
// Whether the text window is open (the user may have closed it).
bool textWindowShown();

}  // namespace facetor
