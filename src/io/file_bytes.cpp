// The one way every part of the program reads a file: a regular file only, opened
// without blocking (a pipe or device named as a model never hangs the viewer), its size
// taken before anything is allocated, read whole into a buffer that is never cleared.
#include "io/file_bytes.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "io/text_chunks.h"

namespace facetor {

void FreeBuffer::operator()(std::byte* p) const {
    std::free(p);
}

namespace {

constexpr size_t kHugePage = 2 << 20;
constexpr size_t kParallelReadBytes = size_t{32} << 20;
// A read of a big file asks for no more than this at a time, so that the load it belongs
// to counts up while it reads.
constexpr size_t kProgressReadBytes = size_t{16} << 20;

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

// True when the first few kilobytes of a file hold a byte no text holds: a zero or a
// control character other than the white space ones.
bool looksBinary(const std::byte* data, size_t size) {
    const size_t span = std::min<size_t>(size, 4096);
    for (size_t i = 0; i < span; ++i) {
        const auto c = static_cast<unsigned char>(data[i]);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') {
            return true;
        }
    }
    return false;
}

}  // namespace

std::optional<FileBytes> readFileBytes(const char* path) {
    return readFilePrefix(path, SIZE_MAX);
}

std::optional<FileBytes> readFilePrefix(const char* path, size_t most) {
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
    std::optional<FileBytes> bytes =
        readOpenFileBytes(fd, std::min(static_cast<size_t>(info.st_size), most));
    close(fd);
    return bytes;
}

std::optional<FileBytes> readOpenFileBytes(int fd, size_t size) {
    FileBytes bytes;
    // read() copies into memory of our own: a file cut short while it is read leaves a
    // shorter text, never a fault, as a mapping would give.
    // Exactly the file's size, so a reader's one-byte over-read is caught by the
    // address checker; an empty file still gets a buffer.
    bytes.buffer.reset(allocateBuffer(size == 0 ? 1 : size));
    if (!bytes.buffer) {
        return std::nullopt;
    }
    // The read is a part of the load running on this thread, if any: its bytes add to
    // what the load has done as they come in. Its total holds them and a guess at the
    // parse that follows: two passes over them, as a text reading makes, dropped once the
    // file's first bytes show it binary (a binary layout is copied out quickly). A
    // reading that notes its own total (noteTotal) puts that in place of the guess, so
    // the shown per cent goes on from where the read left it.
    LoadControl* const control = currentLoadControl();
    const uint64_t parseGuess = uint64_t{2} * size;
    if (control != nullptr) {
        control->bytesTotal.fetch_add(size + parseGuess, std::memory_order_relaxed);
    }
    // A big file is read in slices on several threads: the system then clears the new
    // pages and copies into them on every core at once.
    const int threads = size >= kParallelReadBytes ? workerThreadCount() : 1;
    const size_t slices = static_cast<size_t>(std::max(threads, 1));
    const size_t step = (size / slices + kHugePage - 1) / kHugePage * kHugePage;
    std::vector<size_t> got(slices, 0);
    std::vector<char> failed(slices, 0);
    parallelFor(slices, threads, [&](size_t i) {
        const size_t from = std::min(size, i * step);
        const size_t to = i + 1 == slices ? size : std::min(size, from + step);
        size_t done = 0;
        while (from + done < to) {
            const ssize_t n = pread(fd, bytes.buffer.get() + from + done,
                                    std::min(to - from - done, kProgressReadBytes),
                                    static_cast<off_t>(from + done));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                failed[i] = 1;
                break;
            }
            if (n == 0) {
                break;  // the file shrank while being read
            }
            if (control != nullptr && i == 0 && done == 0 &&
                looksBinary(bytes.buffer.get(), static_cast<size_t>(n))) {
                control->bytesTotal.fetch_sub(parseGuess, std::memory_order_relaxed);
            }
            done += static_cast<size_t>(n);
            if (control != nullptr) {
                control->addDone(static_cast<size_t>(n));
            }
        }
        got[i] = done;
    });
    // The bytes up to the first slice that came up short: what the file held.
    size_t length = 0;
    for (size_t i = 0; i < slices; ++i) {
        if (failed[i] != 0) {
            return std::nullopt;
        }
        const size_t from = std::min(size, i * step);
        const size_t to = i + 1 == slices ? size : std::min(size, from + step);
        length = from + got[i];
        if (from + got[i] < to) {
            break;
        }
    }
    bytes.length = length;
    return bytes;
}

void FileBytes::releaseBefore(size_t offset) {
    if (!buffer || offset > length) {
        return;
    }
    constexpr uintptr_t kPage = 4096;
    const auto base = reinterpret_cast<uintptr_t>(buffer.get());
    // The first page may hold the allocator's own bookkeeping: only pages wholly inside.
    const uintptr_t from = std::max((base + kPage - 1) / kPage * kPage, releasedTo);
    const uintptr_t to = (base + offset) / kPage * kPage;
    if (to > from) {
        // Private anonymous memory: the pages come back as zeros if touched again.
        madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
        releasedTo = to;
    }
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
