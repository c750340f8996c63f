// The platform on FLTK: the main window (menu bar, toolbar, GL drawing area, two-part
// status bar), its events turned into window-procedure messages, the loop with its
// paced spin frames, and the dialogs and message boxes.
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Gl_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_Pixmap.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Display.H>
#include <FL/Fl_Toggle_Button.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/gl.h>
#include <FL/x.H>
#include <GL/glx.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <thread>
#include <vector>

#include "platform/fltk_dialogs.h"
#include "platform/platform.h"
#include "platform/test_events.h"

namespace facetor {

namespace {

constexpr int kMenuBarHeight = 25;
constexpr int kToolbarHeight = 28;
constexpr int kButtonSize = 26;
constexpr int kSeparatorWidth = 8;
constexpr int kStatusHeight = 22;
constexpr int kStatusFontSize = 12;
constexpr double kSpinFrameSeconds = 1.0 / 60.0;
// The X class and name of every window, as the desktop entry's StartupWMClass says.
constexpr const char* kWindowClass = "facetor";

class MainWindow;
class GlArea;

// A menu row as the window holds it; the toolkit's item array is made from these.
struct MenuNode {
    MenuKind kind = MenuKind::Item;
    int32_t id = 0;
    std::string label;
    bool checkable = false;
    bool checked = false;
    bool enabled = true;
    char shortcut = 0;
    bool control = false;
};

struct ToolButton {
    int32_t id = 0;
    Fl_Button* button = nullptr;
};

struct FltkState {
    MainWindow* window = nullptr;
    Fl_Menu_Bar* menuBar = nullptr;
    Fl_Group* toolbar = nullptr;
    GlArea* area = nullptr;
    Fl_Group* status = nullptr;
    std::array<Fl_Box*, 2> statusParts{};
    std::vector<ToolButton> buttons;
    std::vector<std::unique_ptr<Fl_Image>> images;
    std::unique_ptr<Fl_RGB_Image> icon;
    std::vector<MenuNode> menu;
    bool menuDirty = false;
    // Item arrays and their labels; a few old ones are kept because the toolkit may still
    // hold a pointer into the array whose item is being picked.
    std::deque<std::pair<std::vector<Fl_Menu_Item>, std::vector<std::string>>> menuArrays;
    WindowProc proc = nullptr;
    void* context = nullptr;
    bool quit = false;
    bool swapIntervalTried = false;
    bool drawing = false;  // inside the drawing area's draw
    // Messages asked for while a frame is drawn, shown once the drawing is over.
    std::deque<std::pair<std::string, std::string>> deferredMessages;
    int lastX = 0;
    int lastY = 0;
    int lastW = 0;
    int lastH = 0;
    // What the test events have reported so far.
    bool mappedReported = false;
    bool menuOpen = false;
    int frames = 0;
};

FltkState& fltk() {
    static FltkState state;
    return state;
}

uint32_t nowTicks() {
    using namespace std::chrono;
    return static_cast<uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

double nowSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void applyMenu();

int send(const Message& message) {
    FltkState& s = fltk();
    if (s.proc == nullptr) {
        return 0;
    }
    const int result = s.proc(s.context, message);
    applyMenu();
    return result;
}

// Labels shown as written: '&' would mark a shortcut letter and '@' a symbol.
std::string plainLabel(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '&' || c == '@') {
            out.push_back(c);
        }
        out.push_back(c);
    }
    return out;
}

void reportMenuClosed() {
    if (fltk().menuOpen) {
        fltk().menuOpen = false;
        testEvent("menu closed");
    }
}

MenuNode* findNode(int32_t id);

void menuPicked(Fl_Widget*, void* data) {
    // The toolkit has flipped a toggle item's mark itself; the rows say what it shows.
    fltk().menuDirty = true;
    Message message;
    message.kind = MessageKind::Command;
    message.command = static_cast<int32_t>(reinterpret_cast<intptr_t>(data));
    if (testEventsOn()) {
        reportMenuClosed();
        const MenuNode* node = findNode(message.command);
        testEvent("command %d %s", message.command, node != nullptr ? node->label.c_str() : "");
    }
    send(message);
}

// Builds the toolkit's item array from the menu rows. A separator row becomes the
// divider under the item before it; one with no item before it in its popup shows
// nothing.
void applyMenu() {
    FltkState& s = fltk();
    if (!s.menuDirty || s.menuBar == nullptr) {
        return;
    }
    s.menuDirty = false;
    std::vector<Fl_Menu_Item> items;
    std::vector<std::string> labels;
    labels.reserve(s.menu.size());
    items.reserve(s.menu.size() + 1);
    bool previousIsItem = false;
    for (const MenuNode& node : s.menu) {
        Fl_Menu_Item item{};
        switch (node.kind) {
            case MenuKind::Popup:
                labels.push_back(node.label);
                item.text = labels.back().c_str();
                item.flags = FL_SUBMENU;
                items.push_back(item);
                previousIsItem = false;
                break;
            case MenuKind::End:
                items.push_back(item);
                // The popup's own row is the item before whatever follows it.
                previousIsItem = false;
                break;
            case MenuKind::Separator:
                if (previousIsItem) {
                    items.back().flags |= FL_MENU_DIVIDER;
                }
                break;
            case MenuKind::Item:
            case MenuKind::BarItem:
                labels.push_back(node.label);
                item.text = labels.back().c_str();
                item.callback_ = menuPicked;
                item.user_data_ = reinterpret_cast<void*>(static_cast<intptr_t>(node.id));
                item.shortcut_ = node.control ? FL_CTRL + node.shortcut : node.shortcut;
                if (node.checkable) {
                    item.flags |= FL_MENU_TOGGLE;
                    if (node.checked) {
                        item.flags |= FL_MENU_VALUE;
                    }
                }
                if (!node.enabled) {
                    item.flags |= FL_MENU_INACTIVE;
                }
                items.push_back(item);
                previousIsItem = true;
                break;
        }
    }
    items.push_back(Fl_Menu_Item{});
    s.menuArrays.emplace_back(std::move(items), std::move(labels));
    s.menuBar->menu(s.menuArrays.back().first.data());
    while (s.menuArrays.size() > 3) {
        s.menuArrays.pop_front();
    }
    s.menuBar->redraw();
}

MenuNode* findNode(int32_t id) {
    for (MenuNode& node : fltk().menu) {
        if ((node.kind == MenuKind::Item || node.kind == MenuKind::BarItem) && node.id == id) {
            return &node;
        }
    }
    return nullptr;
}

Fl_Button* findButton(int32_t id) {
    for (const ToolButton& b : fltk().buttons) {
        if (b.id == id) {
            return b.button;
        }
    }
    return nullptr;
}

void toolbarPressed(Fl_Widget* widget, void* data) {
    Message message;
    message.kind = MessageKind::Command;
    message.command = static_cast<int32_t>(reinterpret_cast<intptr_t>(data));
    if (testEventsOn()) {
        const char* tip = widget->tooltip();
        testEvent("command %d %s", message.command, tip != nullptr ? tip : "");
    }
    send(message);
}

bool isDndEvent(int event) {
    return event == FL_DND_ENTER || event == FL_DND_DRAG || event == FL_DND_LEAVE ||
           event == FL_DND_RELEASE;
}

void deliverDrop(void* data) {
    std::unique_ptr<std::string> text(static_cast<std::string*>(data));
    Message message;
    message.kind = MessageKind::DropFiles;
    message.text = std::move(*text);
    send(message);
}

// The drop is handled once the toolkit has answered the drag source: a message box it
// may open must not keep the file manager's drag waiting.
int sendDrop() {
    auto* text =
        new std::string(Fl::event_text(), static_cast<size_t>(std::max(0, Fl::event_length())));
    Fl::add_timeout(0.0, deliverDrop, text);
    return 1;
}

// Sync to the display where the driver offers a swap interval.
void trySwapInterval() {
    FltkState& s = fltk();
    if (s.swapIntervalTried) {
        return;
    }
    s.swapIntervalTried = true;
    Display* display = fl_display;
    if (display == nullptr) {
        return;
    }
    const char* extensions = glXQueryExtensionsString(display, fl_screen);
    if (extensions == nullptr) {
        return;
    }
    auto has = [extensions](const char* name) {
        const size_t n = std::strlen(name);
        for (const char* p = std::strstr(extensions, name); p != nullptr;
             p = std::strstr(p + n, name)) {
            const bool starts = p == extensions || p[-1] == ' ';
            const bool ends = p[n] == ' ' || p[n] == '\0';
            if (starts && ends) {
                return true;
            }
        }
        return false;
    };
    auto proc = [](const char* name) {
        return glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name));
    };
    if (has("GLX_EXT_swap_control")) {
        using Fn = void (*)(Display*, GLXDrawable, int);
        if (auto fn = reinterpret_cast<Fn>(proc("glXSwapIntervalEXT"))) {
            fn(display, glXGetCurrentDrawable(), 1);
        }
    } else if (has("GLX_MESA_swap_control")) {
        using Fn = int (*)(unsigned);
        if (auto fn = reinterpret_cast<Fn>(proc("glXSwapIntervalMESA"))) {
            fn(1);
        }
    } else if (has("GLX_SGI_swap_control")) {
        using Fn = int (*)(int);
        if (auto fn = reinterpret_cast<Fn>(proc("glXSwapIntervalSGI"))) {
            fn(1);
        }
    }
}

class GlArea : public Fl_Gl_Window {
public:
    GlArea(int x, int y, int w, int h) : Fl_Gl_Window(x, y, w, h) {
        mode(FL_RGB | FL_DOUBLE | FL_DEPTH);
    }

    void draw() override {
        Message message;
        message.kind = MessageKind::Paint;
        message.freshContext = !context_valid();
        message.areaWidth = w();
        message.areaHeight = h();
        message.time = nowTicks();
        if (message.freshContext) {
            trySwapInterval();
        }
        fltk().drawing = true;
        send(message);
        fltk().drawing = false;
        drew_ = true;
    }

    // A frame is reported once it is swapped and the server has taken it, so a
    // screenshot taken after the report shows it.
    void flush() override {
        drew_ = false;
        Fl_Gl_Window::flush();
        if (drew_ && testEventsOn()) {
            XSync(fl_display, False);
            testEvent("frame %d", ++fltk().frames);
        }
    }

    int handle(int event) override {
        Message message;
        message.x = Fl::event_x();
        message.y = Fl::event_y();
        message.time = nowTicks();
        switch (event) {
            case FL_PUSH:
            case FL_RELEASE: {
                const int button = Fl::event_button();
                const bool down = event == FL_PUSH;
                message.control = (Fl::event_state() & FL_CTRL) != 0;
                if (button == FL_LEFT_MOUSE) {
                    message.kind = down ? MessageKind::LeftButtonDown : MessageKind::LeftButtonUp;
                    message.clicks = down && Fl::event_clicks() != 0 ? 1 : 0;
                } else if (button == FL_RIGHT_MOUSE) {
                    message.kind = down ? MessageKind::RightButtonDown : MessageKind::RightButtonUp;
                } else {
                    return 1;
                }
                send(message);
                return 1;
            }
            case FL_DRAG:
            case FL_MOVE:
                message.kind = MessageKind::MouseMove;
                send(message);
                return 1;
            case FL_MOUSEWHEEL: {
                // Up (away from the user) is negative; sideways rolls are passed over.
                const int notches = Fl::event_dy();
                if (notches != 0) {
                    testEvent("wheel %d", notches);
                    message.kind = MessageKind::Command;
                    message.command = notches < 0 ? kWheelAwayCommand : kWheelTowardsCommand;
                    for (int i = 0; i < std::abs(notches); ++i) {
                        send(message);
                    }
                }
                return 1;
            }
            case FL_ENTER:
            case FL_LEAVE:
                return 1;
            case FL_PASTE:
                return sendDrop();
            default:
                if (isDndEvent(event)) {
                    return 1;
                }
                return Fl_Gl_Window::handle(event);
        }
    }

private:
    bool drew_ = false;
};

class MainWindow : public Fl_Window {
public:
    MainWindow(int x, int y, int w, int h) : Fl_Window(x, y, w, h) {}

    int handle(int event) override {
        if (event == FL_PASTE) {
            return sendDrop();
        }
        if (event == FL_SHORTCUT && Fl::event_key() == FL_Escape) {
            Message key;
            key.kind = MessageKind::KeyDown;
            key.command = kEscapeKey;
            send(key);
            return 1;
        }
        // Page Down and Page Up step through the folder's files.
        const int pressed = Fl::event_key();
        if (event == FL_SHORTCUT && (pressed == FL_Page_Down || pressed == FL_Page_Up)) {
            Message key;
            key.kind = MessageKind::KeyDown;
            key.command = pressed == FL_Page_Down ? kPageDownKey : kPageUpKey;
            testEvent("key %s", key.command == kPageDownKey ? "Page_Down" : "Page_Up");
            send(key);
            return 1;
        }
        const int used = Fl_Window::handle(event);
        return isDndEvent(event) ? 1 : used;
    }

    void resize(int x, int y, int w, int h) override {
        Fl_Window::resize(x, y, w, h);
        layoutStatus();
        reportPlacement();
    }

    // Room for the widest counts in the status font, with the box's border and margins;
    // measured once the display is open.
    int countsWidth() {
        static int measured = 0;
        if (measured == 0 && fl_display != nullptr) {
            fl_font(FL_HELVETICA, kStatusFontSize);
            measured = static_cast<int>(fl_width(kWidestCountsText)) + 12;
        }
        return measured != 0 ? measured : 260;
    }

    // Status part 0 ends half the outer width left of the client's right edge (further
    // left when the counts need it), part 1 at it.
    void layoutStatus() {
        FltkState& s = fltk();
        if (s.status == nullptr) {
            return;
        }
        const int outer = shown() ? decorated_w() : w();
        const int edge0 = statusPartEdge(w(), outer, countsWidth());
        s.statusParts[0]->resize(0, s.status->y(), edge0, kStatusHeight);
        s.statusParts[1]->resize(edge0, s.status->y(), w() - edge0, kStatusHeight);
        s.status->redraw();
    }

    void reportPlacement() {
        FltkState& s = fltk();
        if (s.area == nullptr) {
            return;
        }
        if (x() != s.lastX || y() != s.lastY) {
            s.lastX = x();
            s.lastY = y();
            Message move;
            move.kind = MessageKind::Move;
            move.x = x();
            move.y = y();
            send(move);
        }
        if (w() != s.lastW || h() != s.lastH) {
            s.lastW = w();
            s.lastH = h();
            Message size;
            size.kind = MessageKind::Size;
            size.width = w();
            size.height = h();
            size.areaWidth = s.area->w();
            size.areaHeight = s.area->h();
            send(size);
        }
    }
};

// The menu bar runs a pulled-down menu inside its own event handling; the menu is
// closed when that returns.
class MenuBar : public Fl_Menu_Bar {
public:
    MenuBar(int x, int y, int w, int h) : Fl_Menu_Bar(x, y, w, h) {}

    int handle(int event) override {
        const int used = Fl_Menu_Bar::handle(event);
        reportMenuClosed();
        return used;
    }
};

void reportRect(const char* name, const Fl_Widget& w) {
    testEvent("%s %d %d %d %d", name, w.x(), w.y(), w.w(), w.h());
}

// Windows are reported when the server has mapped them (the toolkit's FL_SHOW for a
// MapNotify): the main window with its parts, the first menu window of a menu, and
// every other top-level window as a dialog. Tool tips are passed over.
void reportShown(Fl_Window* w) {
    FltkState& s = fltk();
    if (w == s.window) {
        if (s.mappedReported || s.area == nullptr) {
            return;
        }
        s.mappedReported = true;
        reportRect("area", *s.area);
        reportRect("menubar", *s.menuBar);
        for (const ToolButton& b : s.buttons) {
            const char* tip = b.button->tooltip();
            testEvent("button %d %d %d %d %d %s", b.id, b.button->x(), b.button->y(), b.button->w(),
                      b.button->h(), tip != nullptr ? tip : "");
        }
        testEvent("mapped %lu %d %d", static_cast<unsigned long>(fl_xid(w)), w->w(), w->h());
    } else if (w->tooltip_window() || w->parent() != nullptr) {
        return;
    } else if (w->menu_window()) {
        if (!s.menuOpen) {
            s.menuOpen = true;
            testEvent("menu opened");
        }
    } else {
        testEvent("dialog shown %lu %s", static_cast<unsigned long>(fl_xid(w)),
                  w->label() != nullptr ? w->label() : "");
    }
}

int dispatchEvent(int event, Fl_Window* window) {
    if (event == FL_SHOW && window != nullptr && window->shown()) {
        reportShown(window);
    }
    return Fl::handle_(event, window);
}

// The toolkit writes the class with a capital first letter; the class and the name
// are both the program's name, as the desktop entry and the icon theme know it.
void setClassHint(Fl_Window* window) {
    XClassHint hint;
    hint.res_name = const_cast<char*>(kWindowClass);
    hint.res_class = const_cast<char*>(kWindowClass);
    XSetClassHint(fl_display, fl_xid(window), &hint);
}

void redrawArea(void*) {
    if (fltk().area != nullptr) {
        fltk().area->redraw();
    }
}

void delayedRedraw(void*) {
    testEvent("delayed frame");
    redrawArea(nullptr);
}

// Escape would close the window: the viewer has no such key.
void windowCloseRequested(Fl_Widget*, void*) {
    if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) {
        return;
    }
    Message message;
    message.kind = MessageKind::Destroy;
    send(message);
}

Fl_Group* makeToolbar(int width, std::span<const ToolbarSlot> slots) {
    FltkState& s = fltk();
    auto* bar = new Fl_Group(0, kMenuBarHeight, width, kToolbarHeight);
    bar->box(FL_THIN_UP_BOX);
    int x = 2;
    const int y = kMenuBarHeight + (kToolbarHeight - kButtonSize) / 2;
    for (const ToolbarSlot& slot : slots) {
        if (slot.kind == ToolKind::Separator) {
            auto* gap = new Fl_Box(x, y, kSeparatorWidth, kButtonSize);
            gap->box(FL_NO_BOX);
            x += kSeparatorWidth;
            continue;
        }
        Fl_Button* b = slot.kind == ToolKind::Check
                           ? new Fl_Toggle_Button(x, y, kButtonSize, kButtonSize)
                           : new Fl_Button(x, y, kButtonSize, kButtonSize);
        b->box(FL_FLAT_BOX);
        b->down_box(FL_THIN_DOWN_BOX);
        b->down_color(fl_darker(FL_BACKGROUND_COLOR));
        b->clear_visible_focus();
        if (slot.glyph != nullptr) {
            auto picture = std::make_unique<Fl_Pixmap>(slot.glyph);
            std::unique_ptr<Fl_Image> dimmed(picture->copy());
            dimmed->inactive();
            b->image(picture.get());
            b->deimage(dimmed.get());
            s.images.push_back(std::move(picture));
            s.images.push_back(std::move(dimmed));
        }
        b->copy_tooltip(slot.tooltip);
        b->callback(toolbarPressed, reinterpret_cast<void*>(static_cast<intptr_t>(slot.id)));
        b->when(FL_WHEN_RELEASE);
        s.buttons.push_back({slot.id, b});
        x += kButtonSize;
    }
    // The spacer takes every change of width, so the buttons keep their size.
    auto* spacer = new Fl_Box(x, y, std::max(1, width - x), kButtonSize);
    spacer->box(FL_NO_BOX);
    bar->resizable(spacer);
    bar->end();
    return bar;
}

}  // namespace

void watchShownWindows() {
    if (testEventsOn() && Fl::event_dispatch() != dispatchEvent) {
        Fl::event_dispatch(dispatchEvent);
    }
}

int sendToWindow(const Message& message) {
    return send(message);
}

WindowStatus createMainWindow(const MainWindowSetup& setup, WindowProc proc, void* context) {
    FltkState& s = fltk();
    if (s.window != nullptr) {
        return WindowStatus::Failed;
    }
    if (!Fl_Gl_Window::can_do(FL_RGB | FL_DOUBLE | FL_DEPTH)) {
        return WindowStatus::NoPixelFormat;
    }
    s.proc = proc;
    s.context = context;
    // The size comes from the settings file: at least room for the bars, at most the
    // screen, as the X server cannot hold a larger window and GL cannot draw one.
    const int w = std::clamp(setup.width, 120, std::max(120, Fl::w()));
    const int minHeight = kMenuBarHeight + kToolbarHeight + kStatusHeight + 20;
    const int h = std::clamp(setup.height, minHeight, std::max(minHeight, Fl::h()));

    Fl::visible_focus(0);
    watchShownWindows();
    Fl_Window::default_xclass(kWindowClass);
    auto* window = new MainWindow(setup.x, setup.y, w, h);
    s.window = window;
    window->copy_label(setup.title.c_str());
    window->callback(windowCloseRequested);

    s.menuBar = new MenuBar(0, 0, w, kMenuBarHeight);
    s.menuBar->when(FL_WHEN_RELEASE_ALWAYS);
    s.menuBar->box(FL_FLAT_BOX);
    s.toolbar = makeToolbar(w, setup.toolbar);

    const int areaY = kMenuBarHeight + kToolbarHeight;
    s.area = new GlArea(0, areaY, w, h - areaY - kStatusHeight);
    s.area->end();

    s.status = new Fl_Group(0, h - kStatusHeight, w, kStatusHeight);
    for (size_t i = 0; i < 2; ++i) {
        Fl_Box* part = new Fl_Box(0, h - kStatusHeight, w / 2, kStatusHeight);
        part->box(i == 0 ? FL_FLAT_BOX : FL_THIN_DOWN_BOX);
        part->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
        part->labelsize(kStatusFontSize);
        s.statusParts[i] = part;
    }
    s.status->resizable(nullptr);
    s.status->end();

    window->resizable(s.area);
    window->end();
    window->layoutStatus();

    if (setup.icon.width > 0 &&
        setup.icon.rgba.size() == static_cast<size_t>(setup.icon.width) * setup.icon.height * 4) {
        s.icon = std::make_unique<Fl_RGB_Image>(setup.icon.rgba.data(), setup.icon.width,
                                                setup.icon.height, 4);
        window->icon(s.icon.get());
        Fl_Window::default_icon(s.icon.get());
    }

    Message create;
    create.kind = MessageKind::Create;
    send(create);
    return WindowStatus::Created;
}

void showMainWindow(int32_t showCommand) {
    FltkState& s = fltk();
    if (s.window == nullptr) {
        return;
    }
    if (showCommand == 3) {
        int x = 0;
        int y = 0;
        int w = 0;
        int h = 0;
        Fl::screen_work_area(x, y, w, h);
        s.window->resize(x, y, w, h);
    }
    s.window->show();
    setClassHint(s.window);
    if (showCommand == 2 || showCommand == 6 || showCommand == 7) {
        s.window->iconize();
    }
    s.window->layoutStatus();
    s.window->reportPlacement();
}

void setMenuBar(std::span<const MenuEntry> entries) {
    FltkState& s = fltk();
    s.menu.clear();
    for (const MenuEntry& entry : entries) {
        s.menu.push_back({entry.kind, entry.id, entry.text, entry.checkable, false, !entry.greyed,
                          entry.shortcut, entry.control});
    }
    s.menuDirty = true;
}

bool isMenuItemChecked(int32_t id) {
    const MenuNode* node = findNode(id);
    return node != nullptr && node->checked;
}

void checkMenuItem(int32_t id, bool checked) {
    if (MenuNode* node = findNode(id)) {
        node->checked = checked;
        node->checkable = node->checkable || checked;
        fltk().menuDirty = true;
    }
}

void enableMenuItem(int32_t id, bool enabled) {
    if (MenuNode* node = findNode(id)) {
        node->enabled = enabled;
        fltk().menuDirty = true;
    }
}

void deleteMenuItem(int32_t id) {
    auto& menu = fltk().menu;
    auto it = std::find_if(menu.begin(), menu.end(), [id](const MenuNode& node) {
        return (node.kind == MenuKind::Item || node.kind == MenuKind::Separator) && node.id == id;
    });
    if (it != menu.end()) {
        menu.erase(it);
        fltk().menuDirty = true;
    }
}

void insertMenuItem(int32_t beforeId, int32_t id, std::string_view text, bool separator) {
    auto& menu = fltk().menu;
    auto it = std::find_if(menu.begin(), menu.end(), [beforeId](const MenuNode& node) {
        return node.kind == MenuKind::Item && node.id == beforeId;
    });
    if (it == menu.end()) {
        return;
    }
    MenuNode node;
    node.kind = separator ? MenuKind::Separator : MenuKind::Item;
    node.id = id;
    node.label = plainLabel(text);
    menu.insert(it, node);
    fltk().menuDirty = true;
}

void checkToolbarButton(int32_t id, bool on) {
    if (Fl_Button* b = findButton(id)) {
        b->value(on ? 1 : 0);
    }
}

void enableToolbarButton(int32_t id, bool enabled) {
    if (Fl_Button* b = findButton(id)) {
        if (enabled) {
            b->activate();
        } else {
            b->deactivate();
        }
    }
}

void setStatusText(int32_t part, std::string_view text) {
    FltkState& s = fltk();
    if ((part == 0 || part == 1) && s.statusParts[part] != nullptr) {
        if (testEventsOn()) {
            testEvent("status %d %s", part, std::string(text).c_str());
        }
        s.statusParts[part]->copy_label(plainLabel(text).c_str());
        s.statusParts[part]->redraw();
    }
}

void copyToClipboard(std::string_view text) {
    const std::string copy(text);
    // 1: the clipboard that paste reads, not the primary selection.
    Fl::copy(copy.c_str(), static_cast<int>(copy.size()), 1);
}

void setWindowTitle(std::string_view title) {
    if (fltk().window != nullptr) {
        fltk().window->copy_label(std::string(title).c_str());
    }
}

// A frame asked for while one is drawn would be cleared with that frame's damage, so it
// is asked for once the drawing is over.
void requestFrame() {
    if (fltk().drawing) {
        Fl::add_timeout(0.0, redrawArea);
    } else {
        redrawArea(nullptr);
    }
}

// A one-shot timeout: the loop sleeps in the toolkit's wait until it is due.
void requestFrameAfter(double seconds) {
    Fl::remove_timeout(delayedRedraw);
    Fl::add_timeout(seconds, delayedRedraw);
}

void postQuit() {
    fltk().quit = true;
}

namespace {

double tickSeconds = 0.0;
uint64_t tickStarts = 0;

void sendTick(void*) {
    const uint64_t starts = tickStarts;
    Message tick;
    tick.kind = MessageKind::Tick;
    send(tick);
    // A tick's handler that started the ticks again has set their next timeout itself.
    if (tickSeconds > 0.0 && tickStarts == starts) {
        Fl::repeat_timeout(tickSeconds, sendTick);
    }
}

}  // namespace

void startTicks(double seconds) {
    Fl::remove_timeout(sendTick);
    tickSeconds = seconds;
    ++tickStarts;
    Fl::add_timeout(seconds, sendTick);
}

void stopTicks() {
    tickSeconds = 0.0;
    Fl::remove_timeout(sendTick);
}

int runMainLoop(const bool& spinning) {
    FltkState& s = fltk();
    double nextSpin = 0.0;
    while (!s.quit) {
        applyMenu();
        if (!spinning) {
            Fl::wait(1e20);
            continue;
        }
        const double now = nowSeconds();
        if (now < nextSpin) {
            Fl::wait(nextSpin - now);
            continue;
        }
        // Spin frames follow one another at most 60 times a second, so a spin turns at
        // the same speed whatever the machine draws, and costs little.
        nextSpin = std::max(nextSpin + kSpinFrameSeconds, now);
        Message spin;
        spin.kind = MessageKind::Spin;
        send(spin);
        Fl::wait(0.0);
    }
    return 0;
}

void showDeferredMessages(void*) {
    FltkState& s = fltk();
    while (!s.deferredMessages.empty()) {
        const auto [text, caption] = s.deferredMessages.front();
        s.deferredMessages.pop_front();
        runMessageBox(text, caption, s.window);
    }
    applyMenu();
}

bool displayAvailable() {
    static const bool available = [] {
        Fl_Window::default_xclass(kWindowClass);
        if (fl_display != nullptr) {
            return true;
        }
        // The toolkit ends the program when it cannot open its display: try it first.
        Display* display = XOpenDisplay(nullptr);
        if (display == nullptr) {
            return false;
        }
        fl_open_display(display);
        return true;
    }();
    return available;
}

void prepareGl() {
    if (displayAvailable()) {
        // The toolkit keeps the visual it chose, so the window's own check finds it.
        Fl_Gl_Window::can_do(FL_RGB | FL_DOUBLE | FL_DEPTH);
    }
}

// The main window may be gone from the server when a box is shown at the end of a run
// (destroyed by another client rather than closed): the toolkit's requests on it then
// fail, which by default ends the program with a status of 1 before the box is seen.
namespace {

int passOverXError(Display*, XErrorEvent*) {
    return 0;
}

}  // namespace

// A message box runs a loop of its own, which must not start inside a frame's drawing
// (a failed export is found there), so such a box waits until the frame is done.
void showMessage(std::string_view text, std::string_view caption) {
    FltkState& s = fltk();
    if (!displayAvailable()) {
        return;
    }
    if (s.drawing) {
        s.deferredMessages.emplace_back(std::string(text), std::string(caption));
        Fl::add_timeout(0.0, showDeferredMessages);
        return;
    }
    const XErrorHandler before = XSetErrorHandler(passOverXError);
    runMessageBox(text, caption, s.window);
    XSync(fl_display, False);
    XSetErrorHandler(before);
    applyMenu();
}

void showBusy(bool on) {
    FltkState& s = fltk();
    if (s.window == nullptr || !s.window->shown()) {
        return;
    }
    s.window->cursor(on ? FL_CURSOR_WAIT : FL_CURSOR_DEFAULT);
    if (on) {
        // Drawn now, without reading input: what a dialog just covered, and the texts.
        applyMenu();
        s.window->redraw();
        Fl::flush();
    }
}

std::optional<std::string> chooseFile(const FileDialog& dialog) {
    return runFileDialog(dialog);
}

std::optional<std::array<uint8_t, 3>> chooseColor(std::string_view title) {
    return runColorDialog(title);
}

void showAboutBox(const AboutBox& box, int32_t x, int32_t y) {
    openAboutBox(box, x, y);
}

namespace {

constexpr int kTextWindowWidth = 460;
constexpr int kTextWindowHeight = 440;
constexpr int kTextWindowGap = 12;

// The text window, made on first use and kept (hidden when closed) for the next.
struct TextWindow {
    Fl_Window* window = nullptr;
    Fl_Text_Buffer* buffer = nullptr;
};

TextWindow& textWindow() {
    static TextWindow shown;
    return shown;
}

// Its close button and Escape.
void closeTextWindow(Fl_Widget* widget, void*) {
    auto* w = static_cast<Fl_Window*>(widget);
    w->hide();
    testEvent("dialog closed %s", w->label() != nullptr ? w->label() : "");
}

}  // namespace

void showTextWindow(std::string_view title, std::string_view text, bool raise) {
    if (!displayAvailable()) {
        return;
    }
    TextWindow& t = textWindow();
    if (t.window == nullptr) {
        t.window = new Fl_Window(kTextWindowWidth, kTextWindowHeight);
        t.buffer = new Fl_Text_Buffer();
        auto* display = new Fl_Text_Display(0, 0, kTextWindowWidth, kTextWindowHeight);
        display->buffer(t.buffer);
        display->textfont(FL_COURIER);
        display->textsize(12);
        // Long lines (the note under the figures) wrap at the window's edge.
        display->wrap_mode(Fl_Text_Display::WRAP_AT_BOUNDS, 0);
        t.window->resizable(display);
        t.window->end();
        t.window->callback(closeTextWindow);
        t.window->set_non_modal();
    }
    t.window->copy_label(std::string(title).c_str());
    t.buffer->text(std::string(text).c_str());
    if (!t.window->shown()) {
        // Beside the main window, on the screen.
        const MainWindow* main = fltk().window;
        int x = main != nullptr ? main->x() + main->w() + kTextWindowGap : 40;
        int y = main != nullptr ? main->y() : 40;
        x = std::max(0, std::min(x, Fl::w() - kTextWindowWidth));
        y = std::max(0, std::min(y, Fl::h() - kTextWindowHeight));
        t.window->position(x, y);
        watchShownWindows();
        t.window->show();
    } else if (raise) {
        t.window->show();
    }
    testEvent("text window %s", t.window->label());
}

bool textWindowShown() {
    const TextWindow& t = textWindow();
    return t.window != nullptr && t.window->shown();
}

}  // namespace facetor
