// Binary glTF fixtures: a JSON text and a binary buffer put in the container, the JSON
// padded with spaces to the four bytes its chunk must fill.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "test_support.h"

namespace facetor::test {

// The bytes of a GLB of version 2 holding json, then bin as its binary chunk (written
// as it is, unpadded).
inline std::vector<std::byte> glbOf(std::string json, std::span<const std::byte> bin) {
    while (json.size() % 4 != 0) {
        json += ' ';
    }
    ByteWriter w;
    w.u32le(0x46546C67).u32le(2).u32le(0);
    w.u32le(static_cast<uint32_t>(json.size())).u32le(0x4E4F534A).text(json);
    w.u32le(static_cast<uint32_t>(bin.size())).u32le(0x004E4942).append(bin);
    w.patch32le(8, static_cast<uint32_t>(w.size()));
    return w.bytes;
}

}  // namespace facetor::test
