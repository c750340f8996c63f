#include "io/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

namespace facetor {

namespace {

WriteFaultHook& faultHook() {
    static WriteFaultHook hook;
    return hook;
}

bool writeAll(int fd, std::string_view contents) {
    size_t done = 0;
    while (done < contents.size()) {
        if (faultHook() && !faultHook()(done)) {
            errno = ENOSPC;
            return false;
        }
        // Chunks keep the fault seam meaningful for large files too.
        const size_t chunk = std::min<size_t>(contents.size() - done, 1 << 20);
        const ssize_t got = write(fd, contents.data() + done, chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        done += static_cast<size_t>(got);
    }
    return true;
}

}  // namespace

void setWriteFaultHook(WriteFaultHook hook) {
    faultHook() = std::move(hook);
}

bool writeFileAtomically(const char* path, std::string_view contents) {
    std::string temp = std::string(path) + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        return false;
    }
    // mkstemp makes the file private; a replaced file gets ordinary permissions.
    struct stat old {};
    if (stat(path, &old) == 0) {
        fchmod(fd, old.st_mode & 07777);
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(fd, 0666 & ~mask);
    }
    bool ok = writeAll(fd, contents);
    ok = (fsync(fd) == 0) && ok;
    ok = (close(fd) == 0) && ok;
    if (ok && rename(temp.c_str(), path) == 0) {
        return true;
    }
    unlink(temp.c_str());
    return false;
}

}  // namespace facetor
