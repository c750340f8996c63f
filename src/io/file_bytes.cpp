// The one way every part of the program reads a file: a regular file only, opened
// without blocking (a pipe or device named as a model never hangs the viewer), its size
// taken before anything is allocated, read whole into a buffer that is never cleared.
#include "io/file_bytes.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace facetor {

void FreeBuffer::operator()(std::byte* p) const {
    std::free(p);
}

namespace {

constexpr size_t kHugePage = 2 << 20;

// Large files go into memory aligned to huge pages and marked for them, which turns tens
// of thousands of page faults into a few dozen.
std::byte* allocateBuffer(size_t size) {
    if (size >= 4 * kHugePage) {
        const size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
        void* p = std::aligned_alloc(kHugePage, rounded);
        if (p != nullptr) {
            madvise(p, rounded, MADV_HUGEPAGE);
        }
        return static_cast<std::byte*>(p);
    }
    return static_cast<std::byte*>(std::malloc(size));
}

}  // namespace

std::optional<FileBytes> readFileBytes(const char* path) {
    // O_NONBLOCK: opening a FIFO without a writer returns at once instead of waiting;
    // fstat then turns it away, as it does every file that is not a regular one.
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return std::nullopt;
    }
    FileBytes bytes;
    // read() copies into memory of our own: a file cut short while it is read leaves a
    // shorter text, never a fault, as a mapping would give.
    const auto size = static_cast<size_t>(info.st_size);
    // Exactly the file's size, so a reader's one-byte over-read is caught by the
    // address checker; an empty file still gets a buffer.
    bytes.buffer.reset(allocateBuffer(size == 0 ? 1 : size));
    if (!bytes.buffer) {
        close(fd);
        return std::nullopt;
    }
    size_t done = 0;
    while (done < size) {
        const ssize_t got = read(fd, bytes.buffer.get() + done, size - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            close(fd);
            return std::nullopt;
        }
        if (got == 0) {
            break;  // the file shrank while being read: keep what was there
        }
        done += static_cast<size_t>(got);
    }
    close(fd);
    bytes.length = done;
    return bytes;
}

FileBytes copyFileBytes(std::span<const std::byte> source) {
    FileBytes bytes;
    bytes.buffer.reset(allocateBuffer(source.empty() ? 1 : source.size()));
    if (!bytes.buffer) {
        return bytes;
    }
    if (!source.empty()) {
        std::memcpy(bytes.buffer.get(), source.data(), source.size());
    }
    bytes.length = source.size();
    return bytes;
}

}  // namespace facetor
