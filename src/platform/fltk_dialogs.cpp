// Dialogs on FLTK. The message box is our own small window, placed over the main
// window rather than under the pointer; the file dialog is the native chooser; the
// about box is one modeless window at a time, closed by its button or by Escape.
#include "platform/fltk_dialogs.h"

#include "platform/dialog_hints.h"
#include "platform/test_events.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Color_Chooser.H>
#include <FL/Fl_Native_File_Chooser.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <utility>
#include <vector>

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

// The about box on the screen, if any: About raises it rather than opening another.
Fl_Window* shownAboutBox = nullptr;

void closeAboutWindow(Fl_Window* w) {
    w->hide();
    testEvent("dialog closed %s", w->label() != nullptr ? w->label() : "");
    if (w == shownAboutBox) {
        shownAboutBox = nullptr;
    }
    Fl::delete_widget(w);
}

void closeAboutBox(Fl_Widget* widget, void*) {
    if (Fl_Window* w = widget->window()) {
        closeAboutWindow(w);
    }
}

// The window's own callback: Escape and the window manager's close both end the box.
void closeAboutFromWindow(Fl_Widget* widget, void*) {
    closeAboutWindow(static_cast<Fl_Window*>(widget));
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
    const std::string title = !dialogHints().fileTitle.empty() ? dialogHints().fileTitle
                              : dialog.save                    ? "Save As"
                                                               : "Open";
    dialogHints().fileTitle.clear();
    chooser.title(title.c_str());
    if (dialog.save) {
        chooser.options(Fl_Native_File_Chooser::SAVEAS_CONFIRM |
                        Fl_Native_File_Chooser::NEW_FOLDER);
    }
    // The chooser writes each label straight before its pattern: a blank keeps them apart.
    std::vector<std::string> labels;
    std::vector<FileFilter> spaced;
    for (const FileFilter& f : dialog.filters) {
        labels.push_back(std::string(f.description) + " ");
    }
    for (size_t i = 0; i < labels.size(); ++i) {
        spaced.push_back({labels[i].c_str(), dialog.filters[i].pattern});
    }
    const std::string filter = chooserFilterText(spaced);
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

// The chooser opens at the colour being changed, its fields in bytes (0 to 255), the
// range a colour is stored in. It hands back the values as typed, which may lie outside
// the range; they are held at its ends rather than wrapped into a byte.
std::optional<std::array<uint8_t, 3>> runColorDialog(std::string_view title) {
    const std::string caption(title);
    const std::array<uint8_t, 3> start = dialogHints().colorStart;
    double r = start[0] / 255.0;
    double g = start[1] / 255.0;
    double b = start[2] / 255.0;
    watchShownWindows();
    constexpr int kByteFields = 1;
    const int chosen = fl_color_chooser(caption.c_str(), r, g, b, kByteFields);
    testEvent("dialog closed %s", caption.c_str());
    if (chosen == 0) {
        return std::nullopt;
    }
    return std::array<uint8_t, 3>{colorChannelByte(r), colorChannelByte(g), colorChannelByte(b)};
}

void openAboutBox(const AboutBox& about, int32_t x, int32_t y) {
    if (shownAboutBox != nullptr) {
        shownAboutBox->show();  // raised, where the user left it
        testEvent("dialog raised %s", shownAboutBox->label());
        return;
    }
    constexpr int kWidth = 262;
    // The lines under the logo, the empty ones left out.
    std::vector<std::pair<const char*, int>> lines;
    for (const auto& [text, size] : {std::pair<const char*, int>{about.version, 12},
                                     {about.credits, 12},
                                     {about.address, 12},
                                     {about.build, 11}}) {
        if (text != nullptr && text[0] != '\0') {
            lines.emplace_back(text, size);
        }
    }
    constexpr int kLineHeight = 22;
    const int buttonY = 74 + kLineHeight * static_cast<int>(lines.size()) + 8;
    const int height = buttonY + 26 + 13;
    auto* box = new Fl_Window(x, y, kWidth, height);
    box->copy_label(about.caption);
    box->color(FL_WHITE);
    box->box(FL_FLAT_BOX);
    box->callback(closeAboutFromWindow);
    new LogoBox(37, 6, 188, 59, about.logo);
    for (size_t i = 0; i < lines.size(); ++i) {
        whiteText(0, 70 + kLineHeight * static_cast<int>(i), kWidth, 16, lines[i].first,
                  lines[i].second);
    }
    auto* button = new Fl_Return_Button((kWidth - 176) / 2, buttonY, 176, 26);
    button->copy_label(about.button);
    button->callback(closeAboutBox);
    box->end();
    box->set_non_modal();
    shownAboutBox = box;
    watchShownWindows();
    box->show();
}

}  // namespace facetor
