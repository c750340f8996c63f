// Replaces a file as a whole: the new contents go to a temporary file in the same
// directory, are flushed to disk, and only then renamed over the old file. A write that
// fails at any point leaves the old file as it was and no temporary file behind.
// Symbolic links are followed: the link stays and the file it finally names is replaced
// (or created, for a dangling link). A pipe or a device is written into as it is, never
// replaced; a pipe that nobody reads fails at once.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

namespace facetor {

bool writeFileAtomically(const char* path, std::string_view contents);

// Test seam: when set, called before each write of the temporary file with the bytes
// written so far; returning false makes that write fail as a full disk would.
using WriteFaultHook = std::function<bool(size_t written)>;
void setWriteFaultHook(WriteFaultHook hook);

}  // namespace facetor
