// Reads one of the small files kept in the config directory, telling a file that is not
// there (which the caller may create) from one that is there but cannot be read (which
// must be left alone). Only regular files are read, and without waiting on a pipe.
#pragma once

#include <cstddef>
#include <string>

namespace facetor {

enum class ConfigRead {
    Read,        // text holds the file, or its first `limit` bytes
    Missing,     // no file of that name (a dangling link counts as none)
    Unreadable,  // there is something, but it cannot be read or is not a regular file
};

ConfigRead readConfigFile(const std::string& path, size_t limit, std::string& text);

}  // namespace facetor
