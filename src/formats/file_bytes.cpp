/*
 * Reads a regular file whole into a vector: it opens the path, sizes the buffer from fstat, then
 * loops on read until the buffer is full or the input ends.
 */
#include "formats/file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace facetor {

std::optional<std::vector<std::byte>> readFileBytes(const char* path) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat info {};
    // Pipes and devices are turned away because their st_size does not tell how much there is to
    // read.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return std::nullopt;
    }
    std::vector<std::byte> bytes(static_cast<size_t>(info.st_size));
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = read(fd, bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        done += static_cast<size_t>(got);
    }
    close(fd);
    // A file that shrank while being read keeps what was there.
    bytes.resize(done);
    return bytes;
}

}  // namespace facetor
