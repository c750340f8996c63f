// Fuzz target: the settings file text. Whatever it holds, a text read as this version's
// file is saved and read back to the same flags and placement.
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "persist/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using facetor::fuzz::require;
    const std::string text(reinterpret_cast<const char*>(data), size);
    facetor::ViewState view;  // the start-up placement, flags clear
    const facetor::SettingsText kind = facetor::parseSettings(text, view);
    if (kind != facetor::SettingsText::Read) {
        require(
            kind == facetor::SettingsText::OtherVersion || kind == facetor::SettingsText::WrongTag,
            "a known outcome");
        const std::string defaults = facetor::formatDefaultSettings(view);
        facetor::ViewState fresh;
        require(facetor::parseSettings(defaults, fresh) == facetor::SettingsText::Read,
                "the default file reads");
        return 0;
    }
    const std::string saved = facetor::formatSettings(view);
    facetor::ViewState back;
    require(facetor::parseSettings(saved, back) == facetor::SettingsText::Read,
            "a saved file reads");
    const bool flags[][2] = {{view.showCenterOfMass, back.showCenterOfMass},
                             {view.showAxes, back.showAxes},
                             {view.zoomDependentSpeed, back.zoomDependentSpeed},
                             {view.inertialRotation, back.inertialRotation},
                             {view.hiddenLineMode, back.hiddenLineMode},
                             {view.pivotAtCenterOfMass, back.pivotAtCenterOfMass},
                             {view.pivotAtOrigin, back.pivotAtOrigin},
                             {view.showBoundingBox, back.showBoundingBox},
                             {view.wireframeMode, back.wireframeMode},
                             {view.solidMode, back.solidMode},
                             {view.saveSettingsOnExit, back.saveSettingsOnExit}};
    for (const auto& pair : flags) {
        require(pair[0] == pair[1], "flags survive a save");
    }
    require(view.windowX == back.windowX && view.windowY == back.windowY &&
                view.windowWidth == back.windowWidth && view.windowHeight == back.windowHeight,
            "placement survives a save");
    require(back.showCommand == 1, "the show command is saved as 1");
    return 0;
}
