// A small Quake 2 model built in memory for the tests that play frames: a header, the
// triangle table and the frames, each frame its own scale, translate and name.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "test_support.h"

namespace facetor::test {

struct Md2FixtureFrame {
    std::array<float, 3> scale{1, 1, 1};
    std::array<float, 3> translate{0, 0, 0};
    std::vector<std::array<uint8_t, 3>> vertices;
    std::string name;
};

inline std::vector<std::byte> md2Bytes(const std::vector<std::array<uint16_t, 3>>& triangles,
                                       const std::vector<Md2FixtureFrame>& frames) {
    const auto vertexCount = static_cast<uint32_t>(frames.empty() ? 0 : frames[0].vertices.size());
    const uint32_t frameSize = 40 + 4 * vertexCount;
    const auto faces = static_cast<uint32_t>(68);
    const auto firstFrame = static_cast<uint32_t>(faces + 12 * triangles.size());
    const auto end = static_cast<uint32_t>(firstFrame + frameSize * frames.size());
    ByteWriter w;
    w.text("IDP2").i32le(8).i32le(64).i32le(64).u32le(frameSize).i32le(0);
    w.u32le(vertexCount).i32le(0).u32le(static_cast<uint32_t>(triangles.size()));
    w.i32le(0).u32le(static_cast<uint32_t>(frames.size()));
    w.u32le(faces).u32le(faces).u32le(faces).u32le(firstFrame).u32le(end).u32le(end);
    for (const auto& t : triangles) {
        w.u16le(t[0]).u16le(t[1]).u16le(t[2]).u16le(0).u16le(0).u16le(0);
    }
    for (const Md2FixtureFrame& f : frames) {
        for (float s : f.scale) {
            w.f32le(s);
        }
        for (float t : f.translate) {
            w.f32le(t);
        }
        w.text(f.name.substr(0, 15)).zeros(16 - f.name.substr(0, 15).size());
        for (const auto& p : f.vertices) {
            w.u8(p[0]).u8(p[1]).u8(p[2]).u8(0);
        }
    }
    return w.bytes;
}

// A square of two triangles facing the viewer in its first frame ("stand01"), and the
// same square moved right and up by 4 units in its second ("run1").
inline std::vector<std::byte> twoFrameSquare() {
    const std::vector<std::array<uint8_t, 3>> square = {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}};
    return md2Bytes({{0, 1, 2}, {0, 2, 3}}, {{{1, 1, 1}, {-2, -2, 0}, square, "stand01"},
                                             {{1, 1, 1}, {2, 2, 0}, square, "run1"}});
}

}  // namespace facetor::test
