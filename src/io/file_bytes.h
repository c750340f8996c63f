// Reads a whole file into memory in one go, for the readers, the settings and recent
// files and the background picture to parse from. Only regular files are read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace facetor {

struct FreeBuffer {
    void operator()(std::byte* p) const;
};

// A file's bytes in one buffer that is not cleared before the read fills it.
struct FileBytes {
    std::unique_ptr<std::byte[], FreeBuffer> buffer;
    size_t length = 0;
    uintptr_t releasedTo = 0;  // the address up to which pages were handed back

    const std::byte* data() const { return buffer.get(); }
    size_t size() const { return length; }
    std::span<const std::byte> span() const { return {buffer.get(), length}; }
    operator std::span<const std::byte>() const { return span(); }

    // Hands the memory of the bytes before offset back to the system: a reader that
    // reads forward and will not look at them again keeps a big file from staying
    // whole in memory beside what it builds. Those bytes then read as zeros. Only
    // whole pages inside the buffer go; the call is cheap when there are none.
    void releaseBefore(size_t offset);
};

// The file's bytes, or nothing when it cannot be opened or read or is not a regular
// file (a directory, pipe or device). A file that shrinks while it is read gives the
// bytes that were there. On a thread with a load control (currentLoadControl), the
// bytes count toward that load's progress as they are read.
std::optional<FileBytes> readFileBytes(const char* path);

// As readFileBytes, but no more than the first `most` bytes of the file: for a file a
// model names, of which it declares how many bytes it uses.
std::optional<FileBytes> readFilePrefix(const char* path, size_t most);

// As readFileBytes, the first `size` bytes of a regular file already open as fd (which
// stays open): fewer when the file is cut short while it is read.
std::optional<FileBytes> readOpenFileBytes(int fd, size_t size);

// A buffer of exactly bytes' size holding a copy of them, as a read of a file holding
// them would give (tests and fuzz targets feed memory through the file path this way).
FileBytes copyFileBytes(std::span<const std::byte> bytes);

}  // namespace facetor
