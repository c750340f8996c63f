#include "persist/config_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace facetor {

ConfigRead readConfigFile(const std::string& path, size_t limit, std::string& text) {
    text.clear();
    // O_NONBLOCK: opening a pipe for reading would otherwise wait for a writer.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return errno == ENOENT ? ConfigRead::Missing : ConfigRead::Unreadable;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return ConfigRead::Unreadable;
    }
    text.resize(std::min(static_cast<size_t>(info.st_size), limit));
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t got = read(fd, text.data() + done, text.size() - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            close(fd);
            text.clear();
            return ConfigRead::Unreadable;
        }
        if (got == 0) {
            break;  // the file shrank while being read: keep what was there
        }
        done += static_cast<size_t>(got);
    }
    close(fd);
    text.resize(done);
    return ConfigRead::Read;
}

}  // namespace facetor
