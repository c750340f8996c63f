// Diagnostics for the user's terminal: one printf-style line on standard error.
#pragma once

namespace facetor {

// printf-style diagnostics on standard error, formatted into 512 bytes; longer texts
// are cut.
void debugLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace facetor
