// Where facetor keeps its settings and recent files: $XDG_CONFIG_HOME/facetor, or
// ~/.config/facetor when that is unset or not an absolute path.
#pragma once

#include <string>

namespace facetor {

// The directory, created (with its parents) on first use; empty when no home is known.
std::string configDirectory();

// The full path of a file in that directory; empty when there is no directory.
std::string configFilePath(const char* fileName);

}  // namespace facetor
