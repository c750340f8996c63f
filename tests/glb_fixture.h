// glTF fixtures: a JSON text and a binary buffer put in the binary container, the JSON
// padded with spaces to the four bytes its chunk must fill; and bytes as the base64 text
// of a data URI.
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

// The bytes in base64, padded with '=' to whole groups of four.
inline std::string base64(std::span<const std::byte> bytes) {
    static const char* kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t v = static_cast<uint32_t>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) {
            v |= static_cast<uint32_t>(bytes[i + 1]) << 8;
        }
        if (i + 2 < bytes.size()) {
            v |= static_cast<uint32_t>(bytes[i + 2]);
        }
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kAlphabet[v & 63] : '=';
    }
    return out;
}

}  // namespace facetor::test
