// The file dialogs with their filters and preset names, the colour dialog and the
// about box. The file dialogs start in the open model's folder, else in the home one.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <system_error>

#include "shell/shell.h"
#include "version.h"

namespace facetor {

namespace {

constexpr FileFilter kModelFilters[] = {
    {"(*.*) All Files", "*.*"},
    {"(.3ds) 3D Studio Object", "*.3ds"},
    {"(.cob) Truespace Object", "*.cob"},
    {"(.dxf) Autodesk's DXF format", "*.dxf"},
    {"(.lwo) Lightwave", "*.lwo"},
    {"(.md2) Quake 2 model", "*.md2"},
    {"(.mdl) Quake 1 model", "*.mdl"},
    {"(.obj) Wavefront", "*.obj"},
    {"(.off) OFF", "*.off"},
    {"(.vtk) Visualization Toolkit", "*.vtk"},
    {"(.stl) STL", "*.stl"},
    {"(.ply) Polygon File Format", "*.ply"},
    {"(.gltf, .glb) glTF", "*.{gltf,glb}"},
};
constexpr FileFilter kOffFilters[] = {{"(.off) OFF format", "*.off"}};
constexpr FileFilter kBitmapFilters[] = {{"(.bmp) Windows bitmap", "*.bmp"}};
constexpr FileFilter kExportFilters[] = {{"(.bmp) Windows bitmap (24 bit)", "*.bmp"},
                                         {"(.png) PNG picture", "*.png"}};

std::optional<std::string> runDialog(const Shell& shell, bool save, const char* preset,
                                     std::span<const FileFilter> filters) {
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
std::optional<std::string> chooseModelToOpen(const Shell& shell) {
    return runDialog(shell, false, "", kModelFilters);
}

std::optional<std::string> chooseModelToSave(const Shell& shell) {
    return runDialog(shell, true, "untitled.off", kOffFilters);
}

std::optional<std::string> chooseBackgroundImage(const Shell& shell) {
    return runDialog(shell, false, "", kBitmapFilters);
}

std::optional<std::string> chooseExportImage(const Shell& shell) {
    return runDialog(shell, true, "untitled.bmp", kExportFilters);
}

bool pickColor(std::array<float, 3>& color, std::string_view title) {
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
    static const std::string build = std::string("Version ") + kVersion;
    const AboutBox box{"About facetor",
                       "facetor",
                       "v1.1 BETA",
                       "(c) 2026 the facetor authors",
                       "https://facetor.example.org",
                       build.c_str(),
                       "Get rid of this thing"};
    const ViewState& view = shell.view;
    showAboutBox(box, aboutCorner(view.windowX, view.windowWidth, 125),
                 aboutCorner(view.windowY, view.windowHeight, 100));
}

}  // namespace facetor
