#include "io/debug_log.h"

#include <cstdarg>
#include <cstdio>

namespace facetor {

void debugLog(const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    // vsnprintf never writes past the buffer and always ends the text, so a longer
    // message is cut at 511 characters.
    vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    fputs(buffer, stderr);
}

}  // namespace facetor
