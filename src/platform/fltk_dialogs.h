// The dialogs of the FLTK platform: message box, file and colour dialogs, about box.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

class Fl_Window;

namespace facetor {

// A modal box with the text and OK, centred on owner (or the screen without one).
void runMessageBox(std::string_view text, std::string_view caption, Fl_Window* owner);

std::optional<std::string> runFileDialog(const FileDialog& dialog);

std::optional<std::array<uint8_t, 3>> runColorDialog(std::string_view title);

void openAboutBox(const AboutBox& box, int32_t x, int32_t y);

// With test events on, reports windows as the server maps them (see test_events.h).
void watchShownWindows();

// Hands a message to the main window's procedure, as the toolkit's events are.
int sendToWindow(const Message& message);

}  // namespace facetor
