// What the PLY reader shows tests of its work beyond the meshes it reads.
#pragma once

#include <cstddef>
#include <span>

namespace facetor {

// Reads the header of the PLY file in bytes and returns how many bytes of it were passed
// over to number its lines (for the element lines and a refusal's message). A reader that
// counts forward passes each byte at most once, however many elements the header holds.
size_t plyHeaderLineWork(std::span<const std::byte> bytes);

}  // namespace facetor
