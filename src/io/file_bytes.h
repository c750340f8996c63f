// Reads a whole file into memory in one go, for the readers, the settings and recent
// files and the background picture to parse from. Only regular files are read.
#pragma once

#include <cstddef>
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

    const std::byte* data() const { return buffer.get(); }
    size_t size() const { return length; }
    std::span<const std::byte> span() const { return {buffer.get(), length}; }
    operator std::span<const std::byte>() const { return span(); }
};

// The file's bytes, or nothing when it cannot be opened or read or is not a regular
// file (a directory, pipe or device). A file that shrinks while it is read gives the
// bytes that were there.
std::optional<FileBytes> readFileBytes(const char* path);

// A buffer of exactly bytes' size holding a copy of them, as a read of a file holding
// them would give (tests and fuzz targets feed memory through the file path this way).
FileBytes copyFileBytes(std::span<const std::byte> bytes);

}  // namespace facetor
