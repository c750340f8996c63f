#include "io/atomic_file.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>

namespace facetor {

namespace {

// The kernel's own bound on links followed while resolving one name.
constexpr int kMaxLinkHops = 40;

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

// The name a write finally lands on: symbolic links are followed one by one, each link's
// text taken relative to the folder that holds the link, up to the first name that is not
// a link. That name need not exist (a dangling link is written through). Empty when the
// links go round in a loop.
std::string finalTarget(const char* path) {
    std::string current = path;
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        struct stat info {};
        if (lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            return current;
        }
        char link[PATH_MAX];
        const ssize_t length = readlink(current.c_str(), link, sizeof link);
        if (length <= 0 || static_cast<size_t>(length) >= sizeof link) {
            return {};
        }
        const std::string text(link, static_cast<size_t>(length));
        const size_t slash = current.rfind('/');
        if (text[0] == '/' || slash == std::string::npos) {
            current = text;
        } else {
            current = current.substr(0, slash + 1) + text;
        }
    }
    errno = ELOOP;
    return {};
}

// Writes into a pipe or a device as it stands. A pipe's reader that has gone away makes
// the write fail instead of ending the program with SIGPIPE.
bool writeThrough(int fd, std::string_view contents) {
    sigset_t pipeSignal;
    sigset_t before;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
    const bool ok = writeAll(fd, contents);
    if (!ok && errno == EPIPE && !sigismember(&before, SIGPIPE)) {
        const timespec now{};
        sigtimedwait(&pipeSignal, nullptr, &now);  // the signal this write raised
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return ok;
}

// A target that is a pipe or a device: opened without waiting (a pipe with nobody
// reading fails at once), then written with ordinary blocking writes. Sets regular when
// the name turned out to be a regular file after all, which is then left untouched.
bool writeInPlace(const char* path, std::string_view contents, bool& regular) {
    regular = false;
    const int fd = open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || S_ISREG(info.st_mode)) {
        regular = S_ISREG(info.st_mode);
        close(fd);
        return false;
    }
    const int flags = fcntl(fd, F_GETFL);
    bool ok = flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
    ok = ok && writeThrough(fd, contents);
    ok = (close(fd) == 0) && ok;
    return ok;
}

bool replaceFile(const std::string& path, std::string_view contents) {
    std::string temp = path + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        return false;
    }
    // mkstemp makes the file private; a replaced file gets ordinary permissions.
    struct stat old {};
    if (stat(path.c_str(), &old) == 0) {
        fchmod(fd, old.st_mode & 07777);
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(fd, 0666 & ~mask);
    }
    bool ok = writeAll(fd, contents);
    ok = (fsync(fd) == 0) && ok;
    ok = (close(fd) == 0) && ok;
    if (ok && rename(temp.c_str(), path.c_str()) == 0) {
        return true;
    }
    unlink(temp.c_str());
    return false;
}

}  // namespace

void setWriteFaultHook(WriteFaultHook hook) {
    faultHook() = std::move(hook);
}

bool writeFileAtomically(const char* path, std::string_view contents) {
    struct stat info {};
    if (stat(path, &info) == 0 && !S_ISREG(info.st_mode)) {
        bool regular = false;
        const bool written = writeInPlace(path, contents, regular);
        if (!regular) {
            return written;
        }
    }
    const std::string target = finalTarget(path);
    return !target.empty() && replaceFile(target, contents);
}

}  // namespace facetor
