// Fuzz target: the settings file, as text and through a real file. A text read as this
// version's file saves and reads back to the same values, every field compared (flags,
// depth cue, colours, placement, the lines after the sixteenth); the viewer's load and
// the snapshot tool's reader give the same view of the same file; a file that was read
// is left byte for byte as it was, and one of another version becomes the default file.
#include <cmath>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "persist/settings.h"

namespace {

using facetor::ViewState;
using facetor::fuzz::require;

// Equal, or the same after "%f" and reading back: six decimals, infinities and NaN kept.
bool closeAfterSave(float a, float b) {
    if (std::isnan(a) || std::isnan(b)) {
        return std::isnan(a) && std::isnan(b);
    }
    if (std::isinf(a) || std::isinf(b)) {
        return a == b;
    }
    return std::fabs(static_cast<double>(a) - b) <= 5e-7 + 1e-6 * std::fabs(static_cast<double>(a));
}

bool sameFloat(float a, float b) {
    return a == b || (std::isnan(a) && std::isnan(b));
}

// Every field the file holds: exactly, or (floats) as close as one save allows.
void requireSameView(const ViewState& a, const ViewState& b, bool exact, const char* what) {
    const bool flags[][2] = {{a.showCenterOfMass, b.showCenterOfMass},
                             {a.showAxes, b.showAxes},
                             {a.zoomDependentSpeed, b.zoomDependentSpeed},
                             {a.inertialRotation, b.inertialRotation},
                             {a.hiddenLineMode, b.hiddenLineMode},
                             {a.pivotAtCenterOfMass, b.pivotAtCenterOfMass},
                             {a.pivotAtOrigin, b.pivotAtOrigin},
                             {a.showBoundingBox, b.showBoundingBox},
                             {a.wireframeMode, b.wireframeMode},
                             {a.solidMode, b.solidMode},
                             {a.saveSettingsOnExit, b.saveSettingsOnExit},
                             {a.shadedMode, b.shadedMode},
                             {a.modelColors, b.modelColors}};
    for (const auto& pair : flags) {
        require(pair[0] == pair[1], what);
    }
    auto same = [exact](float x, float y) {
        return exact ? sameFloat(x, y) : closeAfterSave(x, y);
    };
    require(same(a.depthCue, b.depthCue), what);
    for (int k = 0; k < 3; ++k) {
        require(same(a.foregroundColor[k], b.foregroundColor[k]), what);
        require(same(a.backgroundColor[k], b.backgroundColor[k]), what);
    }
    require(a.windowX == b.windowX && a.windowY == b.windowY && a.windowWidth == b.windowWidth &&
                a.windowHeight == b.windowHeight,
            what);
}

// The start-up placement, as the viewer sets it before reading the file.
ViewState startUpView() {
    ViewState view;
    view.windowX = 150;
    view.windowY = 150;
    view.windowWidth = 400;
    view.windowHeight = 400;
    view.showCommand = 1;
    return view;
}

void roundTrip(std::string_view text) {
    ViewState view = startUpView();
    facetor::applyDefaultSettings(view);
    if (facetor::parseSettings(text, view) != facetor::SettingsText::Read) {
        return;
    }
    const std::string saved = facetor::formatSettings(view);
    ViewState back = startUpView();
    require(facetor::parseSettings(saved, back) == facetor::SettingsText::Read,
            "a saved file reads");
    requireSameView(view, back, false, "every field survives a save");
    require(back.showCommand == 1, "the show command is saved as 1");
    // A second save writes the same text: nothing drifts from one save to the next.
    ViewState again = startUpView();
    facetor::parseSettings(facetor::formatSettings(back), again);
    require(facetor::formatSettings(back) == facetor::formatSettings(again), "saves are stable");
    requireSameView(back, again, true, "a saved file reads back exactly");
}

void throughFile(std::string_view text) {
    const std::string path = facetor::fuzz::scratchFile("facetor.ini");
    facetor::fuzz::writeScratch(path, text);
    const std::string_view read = text.substr(0, facetor::kMaxSettingsBytes);
    ViewState expected = startUpView();
    facetor::applyDefaultSettings(expected);
    const facetor::SettingsText kind = facetor::parseSettings(read, expected);

    ViewState viewer = startUpView();
    int shown = 0;
    const facetor::SettingsStatus status =
        facetor::loadSettings(viewer, path, [&shown](const char*) { ++shown; });
    ViewState tool = startUpView();
    const facetor::SettingsFile toolRead = facetor::readSettingsFile(tool, path);
    switch (kind) {
        case facetor::SettingsText::Read:
            require(status == facetor::SettingsStatus::Loaded && shown == 0, "a file read loads");
            require(toolRead == facetor::SettingsFile::Read, "the tool reads it too");
            require(facetor::fuzz::readWhole(path) == text, "a file read is left as it was");
            requireSameView(viewer, expected, true, "the viewer reads the file's values");
            requireSameView(tool, expected, true, "the tool reads the same values");
            break;
        case facetor::SettingsText::WrongTag:
            require(status == facetor::SettingsStatus::Corrupt && shown == 1, "wrong tag refused");
            require(toolRead == facetor::SettingsFile::WrongTag, "the tool refuses it too");
            require(facetor::fuzz::readWhole(path) == text, "a refused file is left as it was");
            break;
        case facetor::SettingsText::OtherVersion:
            require(status == facetor::SettingsStatus::Loaded && shown == 0, "other version loads");
            require(facetor::fuzz::readWhole(path) == facetor::formatDefaultSettings(startUpView()),
                    "another version is replaced by the default file");
            requireSameView(viewer, expected, true, "another version gives the defaults");
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = facetor::fuzz::asText(data, size);
    roundTrip(text);
    throughFile(text);
    return 0;
}
