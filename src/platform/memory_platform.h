// The in-memory form of the platform: every window operation changes plain records that
// a test reads back, and dialogs answer from queues a test fills beforehand.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace facetor::memory {

struct MenuItemState {
    MenuKind kind = MenuKind::Item;
    int32_t id = 0;
    std::string text;
    bool checked = false;
    bool enabled = true;
    int32_t depth = 0;  // how many popups hold it
    char shortcut = 0;
    bool control = false;
};

struct ToolbarButtonState {
    int32_t id = 0;
    ToolKind kind = ToolKind::Push;
    std::string tooltip;
    bool checked = false;
    bool enabled = true;
};

struct AboutBoxShown {
    int32_t x = 0;
    int32_t y = 0;
    std::string caption;
};

struct MessageShown {
    std::string text;
    std::string caption;
};

struct TextWindowState {
    bool shown = false;
    std::string title;
    std::string text;
    int32_t raised = 0;   // calls that asked for it to come to the front
    int32_t updates = 0;  // calls while it was open already
};

struct PlatformState {
    bool windowCreated = false;
    bool windowShown = false;
    std::string title;
    std::vector<MenuItemState> menu;  // in menu order; End rows are kept as markers
    int32_t menuBarsSet = 0;
    std::vector<ToolbarButtonState> toolbar;  // buttons only, in slot order
    std::array<std::string, 2> status;
    std::string clipboard;  // the last text copied
    int32_t framesRequested = 0;
    // The delay of the last frame asked for with requestFrameAfter (0: none yet), and how
    // many were asked for; nothing here ever draws them.
    double delayedFrameSeconds = 0.0;
    int32_t delayedFramesRequested = 0;
    bool quitPosted = false;
    double tickSeconds = 0.0;  // the running ticks' interval; 0 when none run
    std::vector<MessageShown> messages;
    std::vector<AboutBoxShown> aboutBoxes;
    TextWindowState textWindow;
    std::vector<FileDialog> fileDialogs;  // every dialog opened, filters not kept
    std::vector<std::string> colorDialogTitles;
    bool display = true;  // whether displayAvailable says a display is there
    bool busy = false;
    // Status texts, busy changes and message boxes in the order they came:
    // "status0: TEXT", "status1: TEXT", "busy: on", "busy: off", "message: TEXT".
    std::vector<std::string> log;
    // Answers for the next dialogs; an empty queue cancels.
    std::deque<std::optional<std::string>> fileAnswers;
    std::deque<std::optional<std::array<uint8_t, 3>>> colorAnswers;
    WindowProc proc = nullptr;
    void* context = nullptr;
};

// The one state behind the platform functions; reset gives a fresh one.
PlatformState& state();
void reset();

// The item with this id, or nullptr.
const MenuItemState* menuItem(int32_t id);
const ToolbarButtonState* toolbarButton(int32_t id);

// Sends a message to the window procedure as the toolkit would.
int send(const Message& message);

// A click on a toolbar button: a check button flips its own state, then the command.
int clickToolbar(int32_t id);

// A pick of a menu item, sent as its command.
int pickMenu(int32_t id);

// The user closes the text window.
void closeTextWindow();

// The mouse wheel over the drawing area, as the toolkit sends it: one command per
// notch; negative notches roll it away from the user.
int rollWheel(int32_t notches);

}  // namespace facetor::memory
