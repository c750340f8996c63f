// The test-event file: opened once, on first use, from FACETOR_TEST_EVENTS; each event is
// one write of a whole line, so a reader polling the file never takes half a line for a
// line, and events written just before the process ends are never lost in a buffer.
#include "platform/test_events.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace facetor {

namespace {

int eventFile() {
    static const int fd = [] {
        const char* path = std::getenv("FACETOR_TEST_EVENTS");
        if (path == nullptr || path[0] == '\0') {
            return -1;
        }
        return open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    }();
    return fd;
}

}  // namespace

bool testEventsOn() {
    return eventFile() >= 0;
}

void testEvent(const char* format, ...) {
    const int fd = eventFile();
    if (fd < 0) {
        return;
    }
    std::va_list args;
    va_start(args, format);
    std::va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (length < 0) {
        va_end(again);
        return;
    }
    std::string line(static_cast<size_t>(length) + 1, '\0');
    std::vsnprintf(line.data(), line.size(), format, again);
    va_end(again);
    line.back() = '\n';
    size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = write(fd, line.data() + done, line.size() - done);
        if (n <= 0) {
            return;
        }
        done += static_cast<size_t>(n);
    }
}

}  // namespace facetor
