// Quake model reader ("IDPO"): one mesh of the model's triangles in the pose of its first
// frame, vertices decoded from packed bytes with the header's scale and origin, bounds
// taken from that frame's packed box. Skins and texture coordinates are stepped over.
// Refuses other magics, negative counts, tables that run past the end of the file and
// triangle indices that name no vertex. Every frame, single or in a group, is kept
// decoded for playing, as far as the file holds whole frames.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/readers.h"
#include "formats/refusal.h"
#include "io/byte_cursor.h"
#include "scene/scene_builder.h"

namespace facetor {

namespace {

constexpr size_t kHeaderBytes = 84;
constexpr size_t kTexCoordBytes = 12;     // on-seam flag, s, t
constexpr size_t kTriangleBytes = 16;     // front-facing flag, three indices
constexpr size_t kPackedVertexBytes = 4;  // x, y, z, normal index
constexpr size_t kFrameHeadBytes = 24;    // packed box minimum and maximum, 16-byte name

struct MdlHeader {
    float scaleX = 0, scaleY = 0, scaleZ = 0;
    float originX = 0, originY = 0, originZ = 0;
    int32_t numSkins = 0;
    int32_t skinWidth = 0;
    int32_t skinHeight = 0;
    int32_t numVertices = 0;
    int32_t numFaces = 0;
    int32_t numFrames = 0;
};

class MdlRead {
public:
    MdlRead(Bytes bytes, const char* path) : cursor_(bytes), path_(path) {}

    LoadResult run();

private:
    LoadResult fail(const std::string& why) const {
        return refuseAtByte(path_, "MDL", why, cursor_.offset());
    }
    bool readHeader();
    bool skipSkins();
    // The frames from the first (at firstFrame) on, kept for playing: the rest of its
    // group, then the further entries of the frame list.
    void keepFrames(int32_t leftInGroup, const uint8_t* firstFrame, VertexFrames& frames);
    // Steps over count records of size bytes each; false when they run past the end.
    bool skipRecords(uint64_t count, uint64_t size);
    void decode(const uint8_t* packed, float out[3]) const {
        out[0] = header_.scaleX * static_cast<float>(packed[0]) + header_.originX;
        out[1] = header_.scaleY * static_cast<float>(packed[1]) + header_.originY;
        out[2] = header_.scaleZ * static_cast<float>(packed[2]) + header_.originZ;
    }

    ByteCursor cursor_;
    const char* path_;
    MdlHeader header_;
    std::string why_;
};

bool MdlRead::readHeader() {
    // The magic has been read; the rest of the header is twenty 4-byte fields.
    int32_t version = 0;
    float unused = 0;
    cursor_.i32le(version);
    cursor_.f32le(header_.scaleX);
    cursor_.f32le(header_.scaleY);
    cursor_.f32le(header_.scaleZ);
    cursor_.f32le(header_.originX);
    cursor_.f32le(header_.originY);
    cursor_.f32le(header_.originZ);
    for (int k = 0; k < 4; ++k) {
        cursor_.f32le(unused);  // radius and the eye position
    }
    cursor_.i32le(header_.numSkins);
    cursor_.i32le(header_.skinWidth);
    cursor_.i32le(header_.skinHeight);
    cursor_.i32le(header_.numVertices);
    cursor_.i32le(header_.numFaces);
    cursor_.i32le(header_.numFrames);
    // syncType, flags and size are not used.
    return cursor_.skip(12);
}

bool MdlRead::skipRecords(uint64_t count, uint64_t size) {
    if (size != 0 && count > cursor_.remaining() / size) {
        return false;
    }
    return cursor_.skip(static_cast<size_t>(count * size));
}

bool MdlRead::skipSkins() {
    const uint64_t picture =
        static_cast<uint64_t>(header_.skinWidth) * static_cast<uint64_t>(header_.skinHeight);
    // Every skin entry starts with a 4-byte flag, so the loop ends with the file.
    for (int32_t s = 0; s < header_.numSkins; ++s) {
        int32_t group = 0;
        if (!cursor_.i32le(group)) {
            return false;
        }
        if (group == 0) {
            if (!skipRecords(1, picture)) {
                return false;
            }
            continue;
        }
        int32_t pictures = 0;
        if (!cursor_.i32le(pictures)) {
            return false;
        }
        if (pictures < 0) {
            why_ = "a skin group has a negative picture count";
            return false;
        }
        if (!skipRecords(static_cast<uint64_t>(pictures), 4) ||
            !skipRecords(static_cast<uint64_t>(pictures), picture)) {
            return false;
        }
    }
    return true;
}

LoadResult MdlRead::run() {
    char id[4] = {};
    if (!cursor_.bytes(id, 4) || id[0] != 'I' || id[1] != 'D' || id[2] != 'P' || id[3] != 'O') {
        return refuseNotFormat(path_, "MDL");
    }
    if (cursor_.size() < kHeaderBytes) {
        return fail("it ends inside its header");
    }
    readHeader();
    const MdlHeader& h = header_;
    if (h.numSkins < 0) {
        return fail("numSkins is negative");
    }
    if (h.skinWidth < 0 || h.skinHeight < 0) {
        return fail("skinWidth or skinHeight is negative");
    }
    if (h.numVertices < 0) {
        return fail("numVertices is negative");
    }
    if (h.numFaces < 0) {
        return fail("numFaces is negative");
    }
    if (!skipSkins()) {
        return fail(why_.empty() ? "the skins run past the end of the file" : why_);
    }
    if (!skipRecords(static_cast<uint64_t>(h.numVertices), kTexCoordBytes)) {
        return fail("the texture coordinates run past the end of the file");
    }
    if (static_cast<size_t>(h.numFaces) > cursor_.remaining() / kTriangleBytes) {
        return fail("numFaces holds more triangles than the file has room for");
    }

    const auto faceCount = static_cast<size_t>(h.numFaces);
    SceneBuilder build(cursor_.size());
    // The vertices are allocated once the first frame is known to hold them.
    build.reserve({.meshes = 1, .indices = 3 * faceCount, .polygons = faceCount});
    int16_t* sizes = build.beginMesh() ? build.addPolygonSizes(faceCount) : nullptr;
    int32_t* corner = sizes != nullptr ? build.addIndices(3 * faceCount) : nullptr;
    if (corner == nullptr) {
        return fail("it holds more than memory allows");
    }
    std::fill(sizes, sizes + faceCount, int16_t{3});
    const auto limit = static_cast<uint32_t>(h.numVertices);
    for (int32_t f = 0; f < h.numFaces; ++f) {
        int32_t frontFacing = 0;
        cursor_.i32le(frontFacing);
        for (int k = 0; k < 3; ++k) {
            int32_t index = 0;
            cursor_.i32le(index);
            if (static_cast<uint32_t>(index) >= limit) {
                return fail("triangle index " + std::to_string(index) +
                            " names no vertex of its mesh (" + std::to_string(h.numVertices) +
                            " vertices)");
            }
            *corner++ = index;
        }
    }

    int32_t frameType = 0;
    if (!cursor_.i32le(frameType)) {
        return fail("it ends before its first frame");
    }
    int32_t groupFrames = 1;
    if (frameType != 0) {
        // A frame group: its frame count, the group's packed box and one time per frame,
        // then its frames, each laid out as a single frame. The first of them is read.
        if (!cursor_.i32le(groupFrames)) {
            return fail("it ends inside its first frame group");
        }
        if (groupFrames < 1) {
            return fail("its first frame group holds no frames");
        }
        if (!cursor_.skip(8) || !skipRecords(static_cast<uint64_t>(groupFrames), 4)) {
            return fail("its first frame group runs past the end of the file");
        }
    }
    if (cursor_.remaining() < kFrameHeadBytes ||
        static_cast<size_t>(h.numVertices) >
            (cursor_.remaining() - kFrameHeadBytes) / kPackedVertexBytes) {
        return fail("its first frame runs past the end of the file");
    }
    const uint8_t* firstFrame = cursor_.here();
    float boxMin[3];
    float boxMax[3];
    decode(cursor_.here(), boxMin);
    decode(cursor_.here() + kPackedVertexBytes, boxMax);
    cursor_.skip(kFrameHeadBytes);

    float* out = build.addVertices(static_cast<size_t>(h.numVertices));
    if (out == nullptr) {
        return fail("it holds more than memory allows");
    }
    const uint8_t* packed = cursor_.here();
    for (int32_t v = 0; v < h.numVertices; ++v, packed += kPackedVertexBytes, out += 3) {
        decode(packed, out);
    }
    build.endMesh();
    // The bounds are the frame's own box, not the extent of its vertices.
    build.mesh().bounds = {boxMin[0], boxMax[0], boxMin[1], boxMax[1], boxMin[2], boxMax[2]};
    LoadResult result = build.finish();
    keepFrames(groupFrames - 1, firstFrame, result.scene.animation.frames);
    return result;
}

void MdlRead::keepFrames(int32_t leftInGroup, const uint8_t* firstFrame, VertexFrames& frames) {
    const auto vertexCount = static_cast<size_t>(header_.numVertices);
    if (vertexCount == 0) {
        return;
    }
    const size_t frameBytes = kFrameHeadBytes + kPackedVertexBytes * vertexCount;
    // The cursor is at the first frame's vertices, which the file was found to hold.
    cursor_.skip(kPackedVertexBytes * vertexCount);
    std::vector<const uint8_t*> starts = {firstFrame};
    auto takeFrame = [&] {
        if (cursor_.remaining() < frameBytes) {
            return false;
        }
        starts.push_back(cursor_.here());
        return cursor_.skip(frameBytes);
    };
    // Entries of the frame list after the first: single frames and groups, read until
    // the list ends or a frame does not fit; every step moves on by at least a frame head.
    bool fits = true;
    for (; fits && leftInGroup > 0; --leftInGroup) {
        fits = takeFrame();
    }
    for (int32_t entry = 1; fits && entry < header_.numFrames; ++entry) {
        int32_t type = 0;
        if (!cursor_.i32le(type)) {
            break;
        }
        if (type == 0) {
            fits = takeFrame();
            continue;
        }
        int32_t count = 0;
        if (!cursor_.i32le(count) || count < 1 || !cursor_.skip(8) ||
            !skipRecords(static_cast<uint64_t>(count), 4)) {
            break;
        }
        for (int32_t k = 0; fits && k < count; ++k) {
            fits = takeFrame();
        }
    }
    if (starts.size() < 2) {
        return;
    }
    // Each frame holds four bytes a vertex, and its positions take twelve: at most three
    // times the file.
    frames.vertexFloats = 3 * vertexCount;
    frames.positions.resize(starts.size() * frames.vertexFloats);
    frames.names.reserve(starts.size());
    float* out = frames.positions.data();
    for (const uint8_t* frame : starts) {
        std::string name;
        for (size_t k = 8; k < kFrameHeadBytes && frame[k] != 0; ++k) {
            name.push_back(frame[k] >= 0x20 && frame[k] < 0x7F ? static_cast<char>(frame[k]) : '?');
        }
        frames.names.push_back(std::move(name));
        const uint8_t* packed = frame + kFrameHeadBytes;
        for (size_t v = 0; v < vertexCount; ++v, packed += kPackedVertexBytes, out += 3) {
            decode(packed, out);
        }
    }
}

}  // namespace

LoadResult parseMdl(Bytes bytes, const char* path) {
    MdlRead read(bytes, path);
    return read.run();
}

LoadResult readMdl(const char* path) {
    return readWith(parseMdl, path);
}

}  // namespace facetor
