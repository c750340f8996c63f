// The file dialogs with their filters and preset names, the colour dialog and the
// about box. The file dialogs start in the open model's folder, else in the home one.
#include "shell/dialogs.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#include "formats/registry.h"
#include "platform/dialog_hints.h"
#include "shell/shell.h"

namespace facetor {

namespace {

constexpr FileFilter kOffFilters[] = {{"OFF format", "*.off"}};
constexpr FileFilter kBitmapFilters[] = {{"Windows bitmap", "*.bmp"}};
constexpr FileFilter kExportFilters[] = {{"Windows bitmap, 24 bit", "*.bmp"},
                                         {"PNG picture", "*.png"}};

std::string lowerCase(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return lower;
}

// The Open dialog's filters, made once from the format table: every model facetor
// reads first (chosen at the start), then one filter per format by its description.
// The chooser adds its own filter for all files and shows each pattern beside its label.
struct ModelFilters {
    std::vector<std::string> texts;  // description and pattern of each filter, in turn
    std::vector<FileFilter> filters;
};

const ModelFilters& modelFilters() {
    static const ModelFilters made = [] {
        std::vector<FormatListing> listings = formatListings();
        std::vector<std::string> every;
        for (const FormatListing& listing : listings) {
            every.insert(every.end(), listing.endings.begin(), listing.endings.end());
        }
        std::sort(every.begin(), every.end());
        std::stable_sort(listings.begin(), listings.end(),
                         [](const FormatListing& a, const FormatListing& b) {
                             return lowerCase(a.description) < lowerCase(b.description);
                         });
        ModelFilters m;
        m.texts.push_back(kAllModelsLabel);
        m.texts.push_back(chooserPattern(every));
        for (const FormatListing& listing : listings) {
            m.texts.push_back(listing.description);
            m.texts.push_back(chooserPattern(listing.endings));
        }
        for (size_t i = 0; i + 1 < m.texts.size(); i += 2) {
            m.filters.push_back({m.texts[i].c_str(), m.texts[i + 1].c_str()});
        }
        return m;
    }();
    return made;
}

std::optional<std::string> runDialog(const Shell& shell, bool save, const std::string& preset,
                                     std::span<const FileFilter> filters, const char* title = "") {
    dialogHints().fileTitle = title;
    FileDialog dialog;
    dialog.save = save;
    dialog.presetName = preset;
    dialog.directory = dialogDirectory(shell);
    dialog.filters = filters;
    return chooseFile(dialog);
}

// The box's corner on one axis: the window's middle less the offset, worked out wide
// so placement values read from a settings file cannot overflow.
int32_t aboutCorner(int32_t start, int32_t size, int32_t offset) {
    const int64_t corner = int64_t{start} + size / 2 - offset;
    return static_cast<int32_t>(std::clamp<int64_t>(corner, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

}  // namespace

// A model named relative to the working folder (as on the command line) starts the
// dialogs in that folder too, named in full so every chooser finds it.
std::string dialogDirectory(const Shell& shell) {
    const std::string& path = shell.view.currentPath;
    if (shell.view.modelLoaded && !path.empty()) {
        std::error_code error;
        const std::filesystem::path full = std::filesystem::absolute(path, error);
        if (!error) {
            const std::filesystem::path folder = full.lexically_normal().parent_path();
            if (!folder.empty()) {
                return folder.string();
            }
        }
    }
    const char* home = std::getenv("HOME");
    return home != nullptr && home[0] == '/' ? std::string(home) : std::string();
}

// The open dialogs have no preset name: the dialogs here take a name, not a pattern,
// and the filters already say what is shown.
std::span<const FileFilter> openModelFilters() {
    return modelFilters().filters;
}

std::string presetName(const Shell& shell, std::string_view extension) {
    std::string stem;
    if (shell.view.modelLoaded) {
        stem = std::filesystem::path(shell.view.currentPath).stem().string();
    }
    // A name of dots alone ("..") or none at all has no stem worth offering.
    if (stem.empty() || stem.find_first_not_of('.') == std::string::npos) {
        stem = "untitled";
    }
    return stem + std::string(extension);
}

std::optional<std::string> chooseModelToOpen(const Shell& shell) {
    return runDialog(shell, false, "", openModelFilters());
}

std::optional<std::string> chooseModelToSave(const Shell& shell) {
    return runDialog(shell, true, presetName(shell, ".off"), kOffFilters);
}

std::optional<std::string> chooseBackgroundImage(const Shell& shell) {
    return runDialog(shell, false, "", kBitmapFilters);
}

std::optional<std::string> chooseExportImage(const Shell& shell) {
    return runDialog(shell, true, presetName(shell, ".bmp"), kExportFilters, kExportImageTitle);
}

std::array<uint8_t, 3> colorBytes(const std::array<float, 3>& color) {
    return {colorChannelByte(color[0]), colorChannelByte(color[1]), colorChannelByte(color[2])};
}

bool pickColor(std::array<float, 3>& color, std::string_view title) {
    dialogHints().colorStart = colorBytes(color);
    std::optional<std::array<uint8_t, 3>> chosen = chooseColor(title);
    if (!chosen) {
        return false;
    }
    constexpr float kByteToFloat = 1.0f / 255.0f;
    for (size_t i = 0; i < 3; ++i) {
        color[i] = static_cast<float>((*chosen)[i]) * kByteToFloat;
    }
    return true;
}

void showAbout(const Shell& shell) {
    // One version line, and no addresses: the box names no place that does not exist.
    const AboutBox box{
        "About facetor",        "facetor", kAboutVersion, "(c) 2026 the facetor authors", "", "",
        "Get rid of this thing"};
    const ViewState& view = shell.view;
    showAboutBox(box, aboutCorner(view.windowX, view.windowWidth, 125),
                 aboutCorner(view.windowY, view.windowHeight, 100));
}

}  // namespace facetor
