// Quake 2 model reader ("IDP2"): one mesh of the model's triangles in the pose of its
// first frame, found through the header's offsets; vertices decoded from packed bytes
// with the frame's scale and translate. The other frames are kept, decoded, for playing. Refuses
// other magics, negative counts, offsets and tables that reach past the end of the file, and
// indices that name no vertex.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "formats/readers.h"
#include "formats/refusal.h"
#include "io/byte_cursor.h"
#include "scene/scene_builder.h"

namespace facetor {

namespace {

constexpr size_t kHeaderBytes = 68;
constexpr size_t kTriangleBytes = 12;     // three vertex indices, three texture indices
constexpr size_t kFrameHeadBytes = 40;    // scale, translate, 16-byte name
constexpr size_t kPackedVertexBytes = 4;  // x, y, z, normal index

struct Md2Header {
    int32_t version = 0;
    int32_t skinWidth = 0;
    int32_t skinHeight = 0;
    int32_t frameSize = 0;
    int32_t numSkins = 0;
    int32_t numVertices = 0;
    int32_t numTexCoords = 0;
    int32_t numFaces = 0;
    int32_t numGlCommands = 0;
    int32_t numFrames = 0;
    int32_t offsetSkins = 0;
    int32_t offsetTexCoords = 0;
    int32_t offsetFaces = 0;
    int32_t offsetFrames = 0;
    int32_t offsetGlCommands = 0;
    int32_t offsetEnd = 0;
};

LoadResult damaged(const char* path, const std::string& why, size_t at) {
    return refuseAtByte(path, "MD2", why, at);
}

uint16_t u16At(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

float f32At(const uint8_t* p) {
    const uint32_t bits = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                          static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// One frame's vertices from its head (scale, translate, name) and packed bytes.
void decodeFrame(const uint8_t* frame, size_t vertexCount, float* out) {
    float scale[3];
    float translate[3];
    for (int axis = 0; axis < 3; ++axis) {
        scale[axis] = f32At(frame + 4 * axis);
        translate[axis] = f32At(frame + 12 + 4 * axis);
    }
    const uint8_t* packed = frame + kFrameHeadBytes;
    for (size_t v = 0; v < vertexCount; ++v, packed += kPackedVertexBytes, out += 3) {
        for (int axis = 0; axis < 3; ++axis) {
            out[axis] = scale[axis] * static_cast<float>(packed[axis]) + translate[axis];
        }
    }
}

// A frame's name: its 16 bytes up to the first zero, bytes that are not printable ASCII
// shown as '?'.
std::string frameName(const uint8_t* frame) {
    std::string name;
    for (size_t k = 24; k < kFrameHeadBytes && frame[k] != 0; ++k) {
        name.push_back(frame[k] >= 0x20 && frame[k] < 0x7F ? static_cast<char>(frame[k]) : '?');
    }
    return name;
}

// Every frame after the first, kept for playing when the frame table is sound: frames of
// frameSize bytes, each room for its head and vertices, back to back from offsetFrames.
// Frames the file has no room for are left out, as is the whole table when frameSize is
// too small; the first frame alone is read as before then. The positions take three
// floats for each four bytes of the frames, so they stay within three times the file.
void keepFrames(Bytes bytes, const Md2Header& h, VertexFrames& frames) {
    const auto vertexCount = static_cast<size_t>(h.numVertices);
    if (h.numFrames < 2 || vertexCount == 0 || h.frameSize < 0 ||
        static_cast<size_t>(h.frameSize) < kFrameHeadBytes ||
        (static_cast<size_t>(h.frameSize) - kFrameHeadBytes) / kPackedVertexBytes < vertexCount) {
        return;
    }
    const auto frameSize = static_cast<size_t>(h.frameSize);
    const auto start = static_cast<size_t>(h.offsetFrames);
    const size_t room = (bytes.size() - start) / frameSize;
    const size_t count = std::min(static_cast<size_t>(h.numFrames), room);
    if (count < 2) {
        return;
    }
    const auto* base = reinterpret_cast<const uint8_t*>(bytes.data()) + start;
    frames.vertexFloats = 3 * vertexCount;
    frames.positions.resize(count * frames.vertexFloats);
    frames.names.reserve(count);
    for (size_t f = 0; f < count; ++f) {
        const uint8_t* frame = base + f * frameSize;
        decodeFrame(frame, vertexCount, frames.positions.data() + f * frames.vertexFloats);
        frames.names.push_back(frameName(frame));
    }
}

}  // namespace

LoadResult parseMd2(Bytes bytes, const char* path) {
    ByteCursor cursor(bytes);
    char id[4] = {};
    if (!cursor.bytes(id, 4) || id[0] != 'I' || id[1] != 'D' || id[2] != 'P' || id[3] != '2') {
        return refuseNotFormat(path, "MD2");
    }
    if (cursor.size() < kHeaderBytes) {
        return damaged(path, "it ends inside its header", cursor.offset());
    }
    Md2Header h;
    for (int32_t* field :
         {&h.version, &h.skinWidth, &h.skinHeight, &h.frameSize, &h.numSkins, &h.numVertices,
          &h.numTexCoords, &h.numFaces, &h.numGlCommands, &h.numFrames, &h.offsetSkins,
          &h.offsetTexCoords, &h.offsetFaces, &h.offsetFrames, &h.offsetGlCommands, &h.offsetEnd}) {
        cursor.i32le(*field);
    }
    if (h.numVertices < 0) {
        return damaged(path, "numVertices is negative", cursor.offset());
    }
    if (h.numFaces < 0) {
        return damaged(path, "numFaces is negative", cursor.offset());
    }

    // Triangles: checked against the bytes from their offset to the end of the file.
    if (h.offsetFaces < 0 || !cursor.seek(static_cast<size_t>(h.offsetFaces))) {
        return damaged(path, "offsetFaces lies outside the file", cursor.offset());
    }
    if (static_cast<size_t>(h.numFaces) > cursor.remaining() / kTriangleBytes) {
        return damaged(path, "numFaces holds more triangles than the file has room for",
                       cursor.offset());
    }
    const auto faceCount = static_cast<size_t>(h.numFaces);
    const auto vertexCount = static_cast<size_t>(h.numVertices > 0 ? h.numVertices : 0);
    SceneBuilder build(bytes.size());
    // The vertices are allocated once the first frame is known to hold them.
    build.reserve({.meshes = 1, .indices = 3 * faceCount, .polygons = faceCount});
    // Sizes, indices and vertices are all written below, so the builder need not clear
    // them first.
    int16_t* sizes = build.beginMesh() ? build.addPolygonSizesUnset(faceCount) : nullptr;
    int32_t* indices = sizes != nullptr ? build.addIndicesUnset(3 * faceCount) : nullptr;
    if (indices == nullptr) {
        return damaged(path, "it holds more than memory allows", cursor.offset());
    }
    std::fill(sizes, sizes + faceCount, int16_t{3});
    // The largest index decides whether any names no vertex; only then is the table
    // searched again for the first such index, which the message names.
    const uint8_t* table = cursor.here();
    int32_t* corner = indices;
    uint32_t largest = 0;
    for (size_t f = 0; f < faceCount; ++f) {
        const uint8_t* triangle = table + f * kTriangleBytes;
        for (int k = 0; k < 3; ++k) {
            const uint32_t index = u16At(triangle + 2 * k);
            largest = index > largest ? index : largest;
            *corner++ = static_cast<int32_t>(index);
        }
    }
    const auto limit = static_cast<uint32_t>(h.numVertices);
    if (faceCount > 0 && largest >= limit) {
        const auto bad = std::find_if(indices, indices + 3 * faceCount,
                                      [&](int32_t i) { return static_cast<uint32_t>(i) >= limit; });
        return damaged(path,
                       "triangle index " + std::to_string(*bad) + " names no vertex of its mesh (" +
                           std::to_string(h.numVertices) + " vertices)",
                       cursor.offset());
    }

    // First frame: scale, translate, name, then the packed vertices.
    if (h.offsetFrames < 0 || !cursor.seek(static_cast<size_t>(h.offsetFrames))) {
        return damaged(path, "offsetFrames lies outside the file", cursor.offset());
    }
    if (cursor.remaining() < kFrameHeadBytes ||
        static_cast<size_t>(h.numVertices) >
            (cursor.remaining() - kFrameHeadBytes) / kPackedVertexBytes) {
        return damaged(path, "the first frame runs past the end of the file", cursor.offset());
    }
    float* out = build.addVerticesUnset(vertexCount);
    if (out == nullptr) {
        return damaged(path, "it holds more than memory allows", cursor.offset());
    }
    decodeFrame(cursor.here(), vertexCount, out);
    LoadResult result = build.finish();
    keepFrames(bytes, h, result.scene.animation.frames);
    return result;
}

LoadResult readMd2(const char* path) {
    return readWith(parseMd2, path);
}

}  // namespace facetor
