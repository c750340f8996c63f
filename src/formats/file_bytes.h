// Reads a whole file into memory in one go, for the readers to parse from.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace facetor {

// The file's bytes, or nothing when it cannot be opened or read.
std::optional<std::vector<std::byte>> readFileBytes(const char* path);

}  // namespace facetor
