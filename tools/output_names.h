// The names of a batch's outputs under its output folder, made from a template with the
// input's folder, file name and stem (and, for pictures, the view's number), so that
// no name from a list reaches outside the folder.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace facetor {

// A name from the list made safe as a part of a path under the output folder: a
// component "." or empty is dropped and ".." becomes "_", so no name reaches outside.
std::string safeComponents(std::string_view path);

// The output's path under the output folder for input from pattern's fields {dir} (the
// input's folder), {name} (its file name), {stem} (that without its last ending) and,
// when view is 0 or more, {view} (that number). Nothing when the pattern names a field
// that does not exist or leaves no name.
std::optional<std::string> outputName(std::string_view pattern, const std::string& input,
                                      int view = -1);

// Makes the folders of relative (a path under root) that are not there yet.
bool makeFolders(const std::string& root, const std::string& relative);

}  // namespace facetor
