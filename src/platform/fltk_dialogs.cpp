// Dialogs on FLTK. The message box is our own small window, placed over the main
// window rather than under the pointer; the file dialog is the native chooser; each
// about box is a new modeless window that its one button hides.
#include "platform/fltk_dialogs.h"

#include "platform/test_events.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Color_Chooser.H>
#include <FL/Fl_Native_File_Chooser.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

#include <algorithm>

namespace facetor {

namespace {

constexpr int kMessageMargin = 16;
constexpr int kButtonWidth = 80;
constexpr int kButtonHeight = 26;

void hideParent(Fl_Widget* widget, void*) {
    if (Fl_Window* w = widget->window()) {
        w->hide();
    }
}

void closeAboutBox(Fl_Widget* widget, void*) {
    if (Fl_Window* w = widget->window()) {
        w->hide();
        testEvent("dialog closed %s", w->label() != nullptr ? w->label() : "");
        Fl::delete_widget(w);
    }
}

// Escape would close a box; the about box is closed with its button only.
void ignoreEscape(Fl_Widget* widget, void*) {
    if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) {
        return;
    }
    widget->hide();
}

// The program's name as the about box's logo: black italic letters with a grey shadow.
class LogoBox : public Fl_Box {
public:
    LogoBox(int x, int y, int w, int h, const char* text) : Fl_Box(x, y, w, h), text_(text) {}

    void draw() override {
        fl_color(FL_WHITE);
        fl_rectf(x(), y(), w(), h());
        fl_font(FL_TIMES_BOLD_ITALIC, h() * 4 / 5);
        int tw = 0;
        int th = 0;
        fl_measure(text_.c_str(), tw, th, 0);
        const int tx = x() + (w() - tw) / 2;
        const int ty = y() + (h() + th) / 2 - fl_descent();
        fl_color(fl_rgb_color(160, 160, 160));
        fl_draw(text_.c_str(), tx + 3, ty + 3);
        fl_color(FL_BLACK);
        fl_draw(text_.c_str(), tx, ty);
    }

private:
    std::string text_;
};

Fl_Box* whiteText(int x, int y, int w, int h, const char* text, int size) {
    auto* box = new Fl_Box(x, y, w, h);
    box->copy_label(text);
    box->box(FL_FLAT_BOX);
    box->color(FL_WHITE);
    box->labelsize(size);
    box->align(FL_ALIGN_CENTER | FL_ALIGN_INSIDE);
    return box;
}

}  // namespace

void runMessageBox(std::string_view text, std::string_view caption, Fl_Window* owner) {
    const std::string message(text);
    fl_font(FL_HELVETICA, 14);
    int tw = 360;
    int th = 0;
    fl_measure(message.c_str(), tw, th, 0);
    tw = std::clamp(tw, 200, 560);
    const int w = tw + 2 * kMessageMargin;
    const int h = th + 3 * kMessageMargin + kButtonHeight;

    Fl_Window box(w, h);
    box.copy_label(std::string(caption).c_str());
    auto* label = new Fl_Box(kMessageMargin, kMessageMargin, tw, th);
    label->copy_label(message.c_str());
    label->labelsize(14);
    label->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
    auto* ok = new Fl_Return_Button((w - kButtonWidth) / 2, h - kMessageMargin - kButtonHeight,
                                    kButtonWidth, kButtonHeight, "OK");
    ok->callback(hideParent);
    box.end();
    box.set_modal();
    if (owner != nullptr && owner->shown()) {
        box.position(owner->x() + (owner->w() - w) / 2, owner->y() + (owner->h() - h) / 2);
    } else {
        box.position((Fl::w() - w) / 2, (Fl::h() - h) / 2);
    }
    watchShownWindows();
    box.show();
    while (box.shown()) {
        Fl::wait();
    }
    testEvent("dialog closed %s", box.label());
}

std::optional<std::string> runFileDialog(const FileDialog& dialog) {
    Fl_Native_File_Chooser chooser;
    chooser.type(dialog.save ? Fl_Native_File_Chooser::BROWSE_SAVE_FILE
                             : Fl_Native_File_Chooser::BROWSE_FILE);
    chooser.title(dialog.save ? "Save As" : "Open");
    if (dialog.save) {
        chooser.options(Fl_Native_File_Chooser::SAVEAS_CONFIRM |
                        Fl_Native_File_Chooser::NEW_FOLDER);
    }
    const std::string filter = chooserFilterText(dialog.filters);
    chooser.filter(filter.c_str());
    chooser.filter_value(0);
    // A preset name is handed over with the folder in front: the toolkit's own chooser
    // would take a bare name relative to the working folder and start there.
    if (!dialog.presetName.empty()) {
        const std::string preset = dialog.directory.empty()
                                       ? dialog.presetName
                                       : dialog.directory + "/" + dialog.presetName;
        chooser.preset_file(preset.c_str());
    } else if (!dialog.directory.empty()) {
        chooser.directory(dialog.directory.c_str());
    }
    watchShownWindows();
    testEvent("dialog asked %s", chooser.title());
    const int shown = chooser.show();
    testEvent("dialog closed %s", chooser.title());
    if (shown != 0) {
        return std::nullopt;
    }
    const char* chosen = chooser.filename();
    if (chosen == nullptr || chosen[0] == '\0') {
        return std::nullopt;
    }
    return std::string(chosen);
}

// The chooser hands back the values as typed, which may lie outside 0 to 1; they are
// held at the ends of the range rather than wrapped into a byte.
std::optional<std::array<uint8_t, 3>> runColorDialog(std::string_view title) {
    const std::string caption(title);
    double r = 0.0;
    double g = 0.0;
    double b = 0.0;
    watchShownWindows();
    const int chosen = fl_color_chooser(caption.c_str(), r, g, b);
    testEvent("dialog closed %s", caption.c_str());
    if (chosen == 0) {
        return std::nullopt;
    }
    return std::array<uint8_t, 3>{colorChannelByte(r), colorChannelByte(g), colorChannelByte(b)};
}

void openAboutBox(const AboutBox& about, int32_t x, int32_t y) {
    constexpr int kWidth = 262;
    constexpr int kHeight = 205;
    auto* box = new Fl_Window(x, y, kWidth, kHeight);
    box->copy_label(about.caption);
    box->color(FL_WHITE);
    box->box(FL_FLAT_BOX);
    box->callback(ignoreEscape);
    new LogoBox(37, 6, 188, 59, about.logo);
    whiteText(0, 66, kWidth, 14, about.version, 12);
    whiteText(0, 86, kWidth, 16, about.credits, 12);
    whiteText(0, 112, kWidth, 14, about.address, 12);
    whiteText(0, 132, kWidth, 14, about.build, 11);
    auto* button = new Fl_Return_Button((kWidth - 176) / 2, 166, 176, 26);
    button->copy_label(about.button);
    button->callback(closeAboutBox);
    box->end();
    box->set_non_modal();
    watchShownWindows();
    box->show();
}

}  // namespace facetor
