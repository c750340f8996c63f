// Truespace object reader for the binary little-endian form: one mesh per polygon
// chunk ("PolH"), its vertices moved by the chunk's current-position matrix, holes kept
// in place as empty polygons. A file cut short (ending before its "END " chunk, inside a
// chunk header or inside a chunk) keeps the PolH chunks read whole before the cut.
// Refuses other versions, ASCII and big-endian files, such a file without one whole PolH
// chunk, and bad counts or indices.
#include <cstdint>
#include <cstring>
#include <string>

#include "formats/readers.h"
#include "formats/refusal.h"
#include "io/byte_cursor.h"
#include "io/debug_log.h"
#include "scene/scene_builder.h"

namespace facetor {

namespace {

constexpr size_t kHeaderBytes = 32;
constexpr size_t kAxesDirectionBytes = 36;
constexpr size_t kBytesPerVertex = 12;
constexpr size_t kBytesPerTextureVertex = 8;
constexpr size_t kBytesPerCorner = 8;
constexpr size_t kSmallestFaceBytes = 3;  // a hole of no corners: flags and count
constexpr uint8_t kHoleFlags = 8;

bool bytesAre(Bytes bytes, size_t offset, const char* expected) {
    const size_t length = std::strlen(expected);
    return offset <= bytes.size() && length <= bytes.size() - offset &&
           std::memcmp(bytes.data() + offset, expected, length) == 0;
}

LoadResult damaged(const char* path, const std::string& why, size_t at) {
    return refuseAtByte(path, "COB", why, at);
}

// Fills a mesh from one PolH chunk's data at the cursor; on a fault returns false with
// why set and the cursor where the reading stopped.
bool readPolygonChunk(ByteCursor& cursor, SceneBuilder& build, std::string& why) {
    const char* const noMemory = "a PolH holds more than memory allows";
    if (!build.beginMesh()) {
        why = noMemory;
        return false;
    }
    Mesh& mesh = build.mesh();
    const char* const shortData = "a PolH chunk ends inside its data";
    uint16_t nameDepth = 0;
    int16_t nameLength = 0;
    if (!cursor.u16le(nameDepth) || !cursor.i16le(nameLength)) {
        why = shortData;
        return false;
    }
    if (nameLength < 0) {
        why = "a PolH name length is negative";
        return false;
    }
    if (!cursor.skip(static_cast<size_t>(nameLength))) {
        why = shortData;
        return false;
    }
    for (float& c : mesh.origin) {
        if (!cursor.f32le(c)) {
            why = shortData;
            return false;
        }
    }
    if (!cursor.skip(kAxesDirectionBytes)) {
        why = shortData;
        return false;
    }
    // Three rows of the current-position matrix; the fourth row stays 0, 0, 0, 1.
    for (int k = 0; k < 12; ++k) {
        if (!cursor.f32le(mesh.transform[k])) {
            why = shortData;
            return false;
        }
    }
    mesh.transform[12] = 0.0f;
    mesh.transform[13] = 0.0f;
    mesh.transform[14] = 0.0f;
    mesh.transform[15] = 1.0f;

    int32_t vertexCount = 0;
    if (!cursor.i32le(vertexCount)) {
        why = shortData;
        return false;
    }
    if (vertexCount < 0 ||
        static_cast<size_t>(vertexCount) > cursor.remaining() / kBytesPerVertex) {
        why = "a PolH holds more vertices than its chunk has room for";
        return false;
    }
    const auto& m = mesh.transform;
    float* vertices = build.addVertices(static_cast<size_t>(vertexCount));
    if (vertices == nullptr) {
        why = noMemory;
        return false;
    }
    for (int32_t i = 0; i < vertexCount; ++i) {
        float x = 0.0f;
        float y = 0.0f;
        float z = 0.0f;
        cursor.f32le(x);
        cursor.f32le(y);
        cursor.f32le(z);
        float* out = &vertices[static_cast<size_t>(i) * 3];
        out[0] = m[0] * x + m[1] * y + m[2] * z + m[3];
        out[1] = m[4] * x + m[5] * y + m[6] * z + m[7];
        out[2] = m[8] * x + m[9] * y + m[10] * z + m[11];
    }

    int32_t textureCount = 0;
    if (!cursor.i32le(textureCount)) {
        why = shortData;
        return false;
    }
    if (textureCount < 0 ||
        static_cast<size_t>(textureCount) > cursor.remaining() / kBytesPerTextureVertex) {
        why = "a PolH holds more texture vertices than its chunk has room for";
        return false;
    }
    cursor.skip(static_cast<size_t>(textureCount) * kBytesPerTextureVertex);

    int32_t faceCount = 0;
    if (!cursor.i32le(faceCount)) {
        why = shortData;
        return false;
    }
    if (faceCount < 0 || static_cast<size_t>(faceCount) > cursor.remaining() / kSmallestFaceBytes) {
        why = "a PolH holds more faces than its chunk has room for";
        return false;
    }
    int16_t* sizes = build.addPolygonSizes(static_cast<size_t>(faceCount));
    if (sizes == nullptr) {
        why = noMemory;
        return false;
    }
    for (int32_t f = 0; f < faceCount; ++f) {
        uint8_t flags = 0;
        int16_t corners = 0;
        if (!cursor.u8(flags) || !cursor.i16le(corners)) {
            why = shortData;
            return false;
        }
        if (corners < 0) {
            why = "a face has a negative vertex count";
            return false;
        }
        // A hole keeps its place among the faces as an empty polygon.
        if (flags == kHoleFlags) {
            sizes[f] = 0;
            if (static_cast<size_t>(corners) > cursor.remaining() / kBytesPerCorner) {
                why = shortData;
                return false;
            }
            cursor.skip(static_cast<size_t>(corners) * kBytesPerCorner);
            continue;
        }
        uint16_t material = 0;
        if (!cursor.u16le(material) ||
            static_cast<size_t>(corners) > cursor.remaining() / kBytesPerCorner) {
            why = shortData;
            return false;
        }
        sizes[f] = corners;
        for (int16_t k = 0; k < corners; ++k) {
            int32_t index = 0;
            int32_t textureIndex = 0;
            cursor.i32le(index);
            cursor.i32le(textureIndex);
            if (index < 0 || index >= vertexCount) {
                why = "face index " + std::to_string(index) + " names no vertex of its PolH (" +
                      std::to_string(vertexCount) + " vertices)";
                return false;
            }
            if (!build.addIndex(index)) {
                why = noMemory;
                return false;
            }
        }
    }
    // The vertices are already transformed; bounds and centre are taken over them.
    build.endMesh();
    return true;
}

}  // namespace

LoadResult parseCob(Bytes bytes, const char* path) {
    if (!bytesAre(bytes, 0, "Caligari ")) {
        return refuseNotFormat(path, "COB");
    }
    if (!bytesAre(bytes, 9, "V00.01")) {
        return refuseFile(path, "is an unsupported version of COB.\n");
    }
    if (bytesAre(bytes, 15, "A")) {
        return refuse("ASCII .cob files not supported.\n");
    }
    if (!bytesAre(bytes, 15, "B")) {
        LoadResult empty;
        empty.ok = true;
        return empty;
    }
    if (!bytesAre(bytes, 16, "LH")) {
        return refuseFile(path, "is a big endian COB, not supported.\n");
    }

    ByteCursor cursor(bytes);
    if (!cursor.seek(kHeaderBytes)) {
        return damaged(path, "it ends before its END chunk", bytes.size());
    }
    SceneBuilder build(bytes.size());
    // Room for as many vertices, corners and faces as the file could hold, so the arrays
    // never move while the meshes come; pages no mesh fills are never touched.
    build.reserve({.vertices = bytes.size() / kBytesPerVertex,
                   .indices = bytes.size() / kBytesPerCorner,
                   .polygons = bytes.size() / kSmallestFaceBytes});
    // A file cut short keeps the meshes of the PolH chunks before the cut; one with none
    // of them whole is refused.
    auto cutShort = [&](size_t at, const char* why) {
        if (build.meshCount() == 0) {
            return damaged(path, why, at);
        }
        debugLog(
            "File, %s, ends at byte %zu, inside a chunk or before its END chunk: %zu "
            "whole meshes read before it are kept.\n",
            path, at, build.meshCount());
        return build.finish();
    };
    // Every chunk but the last moves the cursor on by at least its header.
    for (;;) {
        char type[4];
        const size_t chunkStart = cursor.offset();
        if (!cursor.bytes(type, 4)) {
            return cutShort(chunkStart, "it ends before its END chunk");
        }
        if (std::memcmp(type, "END ", 4) == 0) {
            break;
        }
        uint16_t major = 0;
        uint16_t minor = 0;
        uint32_t id = 0;
        uint32_t parent = 0;
        uint32_t size = 0;
        if (!cursor.u16le(major) || !cursor.u16le(minor) || !cursor.u32le(id) ||
            !cursor.u32le(parent) || !cursor.u32le(size)) {
            return cutShort(chunkStart, "it ends inside a chunk header");
        }
        if (size > cursor.remaining()) {
            return cutShort(chunkStart, "a chunk reaches past the end of the file");
        }
        if (std::memcmp(type, "PolH", 4) == 0) {
            std::string why;
            ByteCursor chunk(bytes.subspan(cursor.offset(), size));
            if (!readPolygonChunk(chunk, build, why)) {
                return damaged(path, why, cursor.offset() + chunk.offset());
            }
        }
        cursor.skip(size);
    }
    return build.finish();
}

LoadResult readCob(const char* path) {
    return readWith(parseCob, path);
}

}  // namespace facetor
