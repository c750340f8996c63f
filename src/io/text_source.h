// Where a reader takes a big text's bytes from, slice by slice: a view of memory already
// held (tests, fuzz targets, a file read whole), or an open regular file read with pread
// into a buffer the caller reuses, so a big file is never held whole. A small pool keeps
// those buffers between reads and between loads, so their pages are cleared once.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "io/file_bytes.h"
#include "io/text_chunks.h"

namespace facetor {

// Bytes [0, size) of memory, or bytes [offset, offset + size) of the file open as fd
// (which the source does not own).
struct TextSource {
    const std::byte* memory = nullptr;
    int fd = -1;
    size_t size = 0;
    size_t offset = 0;

    bool isFile() const { return fd >= 0; }
};

inline TextSource memorySource(std::span<const std::byte> bytes) {
    return {bytes.data(), -1, bytes.size(), 0};
}

// The part of source from byte `from` (at most its size) on.
inline TextSource sourceFrom(const TextSource& source, size_t from) {
    from = from < source.size ? from : source.size;
    if (!source.isFile()) {
        return memorySource({source.memory + from, source.size - from});
    }
    return {nullptr, source.fd, source.size - from, source.offset + from};
}

// A regular file opened for reading, closed with the record. Not a regular file, or one
// that cannot be opened, gives an empty record (fd < 0).
struct OpenFile {
    int fd = -1;
    size_t size = 0;

    OpenFile() = default;
    explicit OpenFile(const char* path);
    ~OpenFile();
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    TextSource source() const { return {nullptr, fd, size, 0}; }
};

// A buffer that is grown, never cleared, and kept for the next read.
struct SliceBuffer {
    std::unique_ptr<std::byte[], FreeBuffer> data;
    size_t capacity = 0;

    // Room for at least bytes, keeping the buffer when it is big enough already. False
    // when memory runs out.
    bool reserve(size_t bytes);
};

// Bytes [offset, offset + length) of the source, clipped to its size: a view of memory,
// or the file's bytes read into buffer. Shorter than asked when the file was cut short
// while it is read; nothing on a read error or when memory runs out.
std::optional<std::span<const std::byte>> readSlice(const TextSource& source, size_t offset,
                                                    size_t length, SliceBuffer& buffer);

// A buffer of the process-wide pool, handed back when the lease ends. The pool keeps a
// few buffers of no more than a few megabytes each; bigger ones are freed on return.
class SliceLease {
public:
    SliceLease();
    ~SliceLease();
    SliceLease(const SliceLease&) = delete;
    SliceLease& operator=(const SliceLease&) = delete;

    SliceBuffer buffer;
};

// The whole source (one that starts at the file's start): a copy of memory, or the file
// read whole as readFileBytes reads it. Nothing when the file cannot be read.
std::optional<FileBytes> readWholeSource(const TextSource& source);

// The offset of the start of the line after the one holding offset (the size when there
// is none), as lineAfter gives it in memory; nothing when the file ends early.
std::optional<size_t> lineStartAfter(const TextSource& source, size_t offset, SliceBuffer& buffer);

// Offsets of the chunk boundaries of the source, as splitAtLineStarts gives them for the
// same bytes in memory: 0, a line start near each multiple of the plan's chunk size,
// then the size. A file's boundaries are found from small reads around each one; the
// callback then sees the line before a boundary from a window of the text that starts
// at least kBoundaryLookBack bytes before it (or at the text's start). Nothing when the
// file could not be read as far as a boundary.
inline constexpr size_t kBoundaryLookBack = 16 * 1024;
std::optional<std::vector<size_t>> splitSourceAtLineStarts(
    const TextSource& source, const ChunkPlan& plan,
    bool (*acceptsBoundary)(const char* begin, const char* lineStart) = nullptr);

}  // namespace facetor
