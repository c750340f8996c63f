// Slices of a text from memory or from an open file, the pool of buffers they are read
// into, and the chunk boundaries of a file found from small reads around each one.
#include "io/text_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace facetor {

OpenFile::OpenFile(const char* path) {
    // O_NONBLOCK: a FIFO without a writer opens at once and is then turned away.
    const int opened = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (opened < 0) {
        return;
    }
    struct stat info {};
    if (fstat(opened, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) {
        close(opened);
        return;
    }
    fd = opened;
    size = static_cast<size_t>(info.st_size);
}

OpenFile::~OpenFile() {
    if (fd >= 0) {
        close(fd);
    }
}

bool SliceBuffer::reserve(size_t bytes) {
    if (bytes <= capacity && data) {
        return true;
    }
    // Rounded up, so chunks a little longer than the last one keep the buffer.
    constexpr size_t kGrain = 256 * 1024;
    const size_t room =
        bytes < kGrain ? std::max<size_t>(bytes, 1) : bytes + (kGrain - bytes % kGrain) % kGrain;
    data.reset(static_cast<std::byte*>(std::malloc(room)));
    capacity = data ? room : 0;
    return data != nullptr;
}

std::optional<std::span<const std::byte>> readSlice(const TextSource& source, size_t offset,
                                                    size_t length, SliceBuffer& buffer) {
    if (offset > source.size) {
        offset = source.size;
    }
    length = std::min(length, source.size - offset);
    if (!source.isFile()) {
        return std::span<const std::byte>(source.memory + offset, length);
    }
    if (!buffer.reserve(length)) {
        return std::nullopt;
    }
    size_t done = 0;
    while (done < length) {
        const ssize_t n = pread(source.fd, buffer.data.get() + done, length - done,
                                static_cast<off_t>(source.offset + offset + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return std::nullopt;
        }
        if (n == 0) {
            break;  // the file shrank while being read
        }
        done += static_cast<size_t>(n);
    }
    return std::span<const std::byte>(buffer.data.get(), done);
}

namespace {

// A handful of buffers of up to a few chunks each: enough for the threads of a load,
// small enough to keep for the next one.
constexpr size_t kPoolBuffers = 16;
constexpr size_t kPoolBufferBytes = size_t{8} << 20;

struct SlicePool {
    std::mutex lock;
    std::vector<SliceBuffer> free;
};

SlicePool& slicePool() {
    static SlicePool* pool = new SlicePool;  // kept to the end: leases may end at exit
    return *pool;
}

}  // namespace

SliceLease::SliceLease() {
    SlicePool& pool = slicePool();
    const std::lock_guard<std::mutex> hold(pool.lock);
    if (!pool.free.empty()) {
        buffer = std::move(pool.free.back());
        pool.free.pop_back();
    }
}

SliceLease::~SliceLease() {
    if (!buffer.data || buffer.capacity > kPoolBufferBytes) {
        return;
    }
    SlicePool& pool = slicePool();
    const std::lock_guard<std::mutex> hold(pool.lock);
    if (pool.free.size() < kPoolBuffers) {
        pool.free.push_back(std::move(buffer));
    }
}

std::optional<FileBytes> readWholeSource(const TextSource& source) {
    if (!source.isFile()) {
        return copyFileBytes({source.memory, source.size});
    }
    return readOpenFileBytes(source.fd, source.size);
}

namespace {

constexpr size_t kSearchBytes = 64 * 1024;

// The offset of the first line feed at or after offset, source.size when there is none,
// or nothing when the file ends early.
std::optional<size_t> lineFeedFrom(const TextSource& source, size_t offset, SliceBuffer& buffer) {
    while (offset < source.size) {
        const auto slice = readSlice(source, offset, kSearchBytes, buffer);
        if (!slice || slice->empty()) {
            return std::nullopt;
        }
        const void* lf = std::memchr(slice->data(), '\n', slice->size());
        if (lf != nullptr) {
            return offset + static_cast<size_t>(static_cast<const std::byte*>(lf) - slice->data());
        }
        offset += slice->size();
    }
    return source.size;
}

}  // namespace

std::optional<size_t> lineStartAfter(const TextSource& source, size_t offset, SliceBuffer& buffer) {
    if (offset >= source.size) {
        return source.size;
    }
    const std::optional<size_t> lf = lineFeedFrom(source, offset, buffer);
    if (!lf) {
        return std::nullopt;
    }
    return *lf == source.size ? source.size : *lf + 1;
}

std::optional<std::vector<size_t>> splitSourceAtLineStarts(
    const TextSource& source, const ChunkPlan& plan,
    bool (*acceptsBoundary)(const char* begin, const char* lineStart)) {
    if (!source.isFile()) {
        const auto* begin = reinterpret_cast<const char*>(source.memory);
        const std::vector<const char*> bounds =
            splitAtLineStarts(begin, begin + source.size, plan, acceptsBoundary);
        std::vector<size_t> offsets(bounds.size());
        for (size_t i = 0; i < bounds.size(); ++i) {
            offsets[i] = static_cast<size_t>(bounds[i] - begin);
        }
        return offsets;
    }
    // The same walk as splitAtLineStarts, over offsets.
    const size_t size = source.size;
    const size_t perThread = static_cast<size_t>(std::max(plan.threads, 1)) * 4;
    size_t step = std::max<size_t>(1, plan.chunkBytes);
    if (size / step < perThread) {
        step = std::max<size_t>(1, std::min(step, size / perThread));
    }
    std::vector<size_t> bounds{0};
    if (size == 0) {
        return bounds;
    }
    SliceLease lease;
    size_t from = 0;
    while (size - from > step) {
        size_t p = from + step;
        for (;;) {
            const std::optional<size_t> lf = lineFeedFrom(source, p - 1, lease.buffer);
            if (!lf) {
                return std::nullopt;
            }
            p = *lf == size ? size : *lf + 1;
            if (p == size || acceptsBoundary == nullptr) {
                break;
            }
            // The line before p, from a window that reaches back far enough for it.
            const size_t base = p > kBoundaryLookBack ? p - kBoundaryLookBack : 0;
            const auto window = readSlice(source, base, p - base, lease.buffer);
            if (!window || window->size() != p - base) {
                return std::nullopt;
            }
            const auto* text = reinterpret_cast<const char*>(window->data());
            if (acceptsBoundary(text, text + window->size())) {
                break;
            }
            ++p;
        }
        if (p == size) {
            break;
        }
        bounds.push_back(p);
        from = p;
    }
    bounds.push_back(size);
    return bounds;
}

}  // namespace facetor
