// Platform operations on plain records, for tests: nothing is drawn and nothing waits.
#include "platform/memory_platform.h"

#include <algorithm>
#include <cstdlib>

namespace facetor {

namespace memory {

namespace {

PlatformState& current() {
    static PlatformState platform;
    return platform;
}

// Popup and End rows are passed over, since their ids, 0 by default, could otherwise match a
// lookup. When an id occurs twice, the first row in menu order is found. The pointer goes into the
// menu vector, so it holds only until rows are added or removed.
MenuItemState* findItem(int32_t id) {
    auto& menu = current().menu;
    auto it = std::find_if(menu.begin(), menu.end(), [id](const MenuItemState& item) {
        return item.kind != MenuKind::End && item.kind != MenuKind::Popup && item.id == id;
    });
    return it == menu.end() ? nullptr : &*it;
}

ToolbarButtonState* findButton(int32_t id) {
    auto& toolbar = current().toolbar;
    auto it = std::find_if(toolbar.begin(), toolbar.end(),
                           [id](const ToolbarButtonState& b) { return b.id == id; });
    return it == toolbar.end() ? nullptr : &*it;
}

}  // namespace

PlatformState& state() {
    return current();
}

void reset() {
    // The fresh state is assigned into the same object, so a reference from state() stays good,
    // while pointers to menu items or buttons do not. The window procedure goes too: send returns
    // 0 until createMainWindow sets one again.
    current() = PlatformState{};
}

const MenuItemState* menuItem(int32_t id) {
    return findItem(id);
}

const ToolbarButtonState* toolbarButton(int32_t id) {
    return findButton(id);
}

int send(const Message& message) {
    PlatformState& platform = current();
    return platform.proc == nullptr ? 0 : platform.proc(platform.context, message);
}

int clickToolbar(int32_t id) {
    ToolbarButtonState* button = findButton(id);
    if (button == nullptr || !button->enabled) {
        return 0;
    }
    // The flip comes before the command is sent, so the window procedure already reads the new
    // state. The button pointer is not used after send, because the procedure may change the
    // toolbar.
    if (button->kind == ToolKind::Check) {
        button->checked = !button->checked;
    }
    Message message;
    message.kind = MessageKind::Command;
    message.command = id;
    return send(message);
}

// Unlike clickToolbar, this leaves the check mark alone: it changes only if the window procedure
// calls checkMenuItem. An unknown or disabled item sends nothing and gives 0.
int pickMenu(int32_t id) {
    const MenuItemState* item = findItem(id);
    if (item == nullptr || !item->enabled) {
        return 0;
    }
    Message message;
    message.kind = MessageKind::Command;
    message.command = id;
    return send(message);
}

void closeTextWindow() {
    current().textWindow.shown = false;
}

int rollWheel(int32_t notches) {
    Message message;
    message.kind = MessageKind::Command;
    message.command = notches < 0 ? kWheelAwayCommand : kWheelTowardsCommand;
    // The count is widened to 64 bits before abs, because the lowest int32_t has no positive
    // counterpart in 32 bits. For example, -3 sends three kWheelAwayCommand messages, and 0 sends
    // none.
    for (int64_t i = 0; i < std::abs(int64_t{notches}); ++i) {
        send(message);
    }
    return 0;
}

}  // namespace memory

using memory::current;

WindowStatus createMainWindow(const MainWindowSetup& setup, WindowProc proc, void* context) {
    memory::PlatformState& platform = current();
    platform.windowCreated = true;
    platform.title = setup.title;
    platform.proc = proc;
    platform.context = context;
    platform.toolbar.clear();
    for (const ToolbarSlot& slot : setup.toolbar) {
        // Separators leave no record, so positions in the toolbar record can differ from slot
        // positions. Each button starts unchecked and enabled.
        if (slot.kind != ToolKind::Separator) {
            platform.toolbar.push_back({slot.id, slot.kind, slot.tooltip, false, true});
        }
    }
    Message create;
    create.kind = MessageKind::Create;
    // Create goes last, once the procedure, its context and the toolbar are recorded, so the
    // procedure can already use the toolbar while handling it. Its result does not affect the
    // status returned.
    memory::send(create);
    return WindowStatus::Created;
}

void showMainWindow(int32_t) {
    current().windowShown = true;
}

void setMenuBar(std::span<const MenuEntry> entries) {
    memory::PlatformState& platform = current();
    platform.menu.clear();
    ++platform.menuBarsSet;
    int32_t depth = 0;
    for (const MenuEntry& entry : entries) {
        // An End row lowers the depth before it is recorded and a Popup row raises it afterwards,
        // so both markers carry the depth outside their submenu. Popup, Item, End at the top level
        // get depths 0, 1, 0.
        if (entry.kind == MenuKind::End) {
            --depth;
        }
        platform.menu.push_back({entry.kind, entry.id, entry.text, false, !entry.greyed, depth,
                                 entry.shortcut, entry.control});
        if (entry.kind == MenuKind::Popup) {
            ++depth;
        }
    }
}

bool isMenuItemChecked(int32_t id) {
    const memory::MenuItemState* item = memory::findItem(id);
    return item != nullptr && item->checked;
}

void checkMenuItem(int32_t id, bool checked) {
    if (memory::MenuItemState* item = memory::findItem(id)) {
        item->checked = checked;
    }
}

void enableMenuItem(int32_t id, bool enabled) {
    if (memory::MenuItemState* item = memory::findItem(id)) {
        item->enabled = enabled;
    }
}

void deleteMenuItem(int32_t id) {
    auto& menu = current().menu;
    auto it = std::find_if(menu.begin(), menu.end(), [id](const memory::MenuItemState& item) {
        // Only Item and Separator rows can be removed; a Popup, End or BarItem row with the same
        // id stays, which keeps the submenu markers paired.
        return (item.kind == MenuKind::Item || item.kind == MenuKind::Separator) && item.id == id;
    });
    if (it != menu.end()) {
        menu.erase(it);
    }
}

void insertMenuItem(int32_t beforeId, int32_t id, std::string_view text, bool separator) {
    auto& menu = current().menu;
    // The anchor has to be an Item row; with a separator's id or an unknown one, the menu stays as
    // it was.
    auto it = std::find_if(menu.begin(), menu.end(), [beforeId](const memory::MenuItemState& m) {
        return m.kind == MenuKind::Item && m.id == beforeId;
    });
    if (it == menu.end()) {
        return;
    }
    memory::MenuItemState item;
    item.kind = separator ? MenuKind::Separator : MenuKind::Item;
    item.id = id;
    item.text = std::string(text);
    // The depth is read before the insert, which may move the rows and leave the iterator invalid.
    // The new row sits in the same popup as its anchor, enabled and unchecked.
    item.depth = it->depth;
    menu.insert(it, item);
}

void checkToolbarButton(int32_t id, bool on) {
    if (memory::ToolbarButtonState* button = memory::findButton(id)) {
        button->checked = on;
    }
}

void enableToolbarButton(int32_t id, bool enabled) {
    if (memory::ToolbarButtonState* button = memory::findButton(id)) {
        button->enabled = enabled;
    }
}

void setStatusText(int32_t part, std::string_view text) {
    // The part indexes a two-element array, so any other number is dropped and not logged either.
    if (part == 0 || part == 1) {
        current().status[part] = std::string(text);
        current().log.push_back("status" + std::to_string(part) + ": " + std::string(text));
    }
}

void copyToClipboard(std::string_view text) {
    current().clipboard = std::string(text);
}

void setWindowTitle(std::string_view title) {
    current().title = std::string(title);
}

void requestFrame() {
    ++current().framesRequested;
}

void requestFrameAfter(double seconds) {
    // Only the latest delay is kept, as a later call replaces the waiting one, while the count
    // goes up with every call.
    current().delayedFrameSeconds = seconds;
    ++current().delayedFramesRequested;
}

void startTicks(double seconds) {
    current().tickSeconds = seconds;
}

void stopTicks() {
    current().tickSeconds = 0.0;
}

void postQuit() {
    current().quitPosted = true;
}

// Returns at once and sends no messages, so a test drives the window procedure itself through send
// and the helpers built on it.
int runMainLoop(const bool&) {
    return 0;
}

bool displayAvailable() {
    return current().display;
}

void prepareGl() {}

void showMessage(std::string_view text, std::string_view caption) {
    // Without a display the message is left out of both the message list and the log.
    if (!current().display) {
        return;
    }
    current().messages.push_back({std::string(text), std::string(caption)});
    current().log.push_back("message: " + std::string(text));
}

void showBusy(bool on) {
    current().busy = on;
    current().log.push_back(on ? "busy: on" : "busy: off");
}

std::optional<std::string> chooseFile(const FileDialog& dialog) {
    memory::PlatformState& platform = current();
    // The dialog is recorded before the answers are looked at, so cancelled ones are listed too.
    // An empty optional in the queue cancels one dialog and keeps later answers: with "a",
    // nothing, "b", the second of three calls is cancelled.
    platform.fileDialogs.push_back(dialog);
    if (platform.fileAnswers.empty()) {
        return std::nullopt;
    }
    std::optional<std::string> answer = platform.fileAnswers.front();
    platform.fileAnswers.pop_front();
    return answer;
}

std::optional<std::array<uint8_t, 3>> chooseColor(std::string_view title) {
    memory::PlatformState& platform = current();
    platform.colorDialogTitles.emplace_back(title);
    if (platform.colorAnswers.empty()) {
        return std::nullopt;
    }
    auto answer = platform.colorAnswers.front();
    platform.colorAnswers.pop_front();
    return answer;
}

void showAboutBox(const AboutBox& box, int32_t x, int32_t y) {
    current().aboutBoxes.push_back({x, y, box.caption});
}

void showTextWindow(std::string_view title, std::string_view text, bool raise) {
    memory::TextWindowState& window = current().textWindow;
    // Counted before shown is set, so the call that opens the window is no update. Two calls give
    // 1; after closeTextWindow the next call opens it again and the count stays at 1.
    window.updates += window.shown ? 1 : 0;
    window.raised += raise ? 1 : 0;
    window.shown = true;
    window.title = std::string(title);
    window.text = std::string(text);
}

bool textWindowShown() {
    return current().textWindow.shown;
}

}  // namespace facetor
