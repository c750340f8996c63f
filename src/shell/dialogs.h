// What the file dialogs offer beyond the shell's dialog calls: the Open dialog's filters
// made from the format table, and the names the save dialogs suggest.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "shell/shell.h"

namespace facetor {

inline constexpr const char* kAllModelsLabel = "All Models";
inline constexpr const char* kExportImageTitle = "Export Image";
// The one version the about box shows.
inline constexpr const char* kAboutVersion = "v1.1 BETA";

// All Models (every ending the format table knows) first, then one filter per format,
// labelled with its description, in the order of the descriptions.
std::span<const FileFilter> openModelFilters();

// The open model's own stem with extension (".off", ".bmp"), or "untitled" with it when
// no model is open.
std::string presetName(const Shell& shell, std::string_view extension);

}  // namespace facetor
