// Quake 2 model reader ("IDP2"): one mesh of the model's triangles in the pose of its
// first frame, found through the header's offsets; vertices decoded from packed bytes
// with the frame's scale and translate. Refuses other magics, negative counts, offsets
// and tables that reach past the end of the file, and indices that name no vertex.
#include <cstdint>
#include <string>

#include "formats/byte_cursor.h"
#include "formats/readers.h"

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

LoadResult damaged(const char* path, const std::string& why) {
    return refuse(std::string("File, ") + path + ", is not a valid MD2 file: " + why + ".\n");
}

uint16_t u16At(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

}  // namespace

LoadResult parseMd2(Bytes bytes, const char* path) {
    ByteCursor cursor(bytes);
    char id[4] = {};
    if (!cursor.bytes(id, 4) || id[0] != 'I' || id[1] != 'D' || id[2] != 'P' || id[3] != '2') {
        return refuse(std::string("File, ") + path + ", is not a valid MD2 file.\n");
    }
    if (cursor.size() < kHeaderBytes) {
        return damaged(path, "it ends inside its header");
    }
    Md2Header h;
    for (int32_t* field :
         {&h.version, &h.skinWidth, &h.skinHeight, &h.frameSize, &h.numSkins, &h.numVertices,
          &h.numTexCoords, &h.numFaces, &h.numGlCommands, &h.numFrames, &h.offsetSkins,
          &h.offsetTexCoords, &h.offsetFaces, &h.offsetFrames, &h.offsetGlCommands, &h.offsetEnd}) {
        cursor.i32le(*field);
    }
    if (h.numVertices < 0) {
        return damaged(path, "numVertices is negative");
    }
    if (h.numFaces < 0) {
        return damaged(path, "numFaces is negative");
    }

    // Triangles: checked against the bytes from their offset to the end of the file.
    if (h.offsetFaces < 0 || !cursor.seek(static_cast<size_t>(h.offsetFaces))) {
        return damaged(path, "offsetFaces lies outside the file");
    }
    if (static_cast<size_t>(h.numFaces) > cursor.remaining() / kTriangleBytes) {
        return damaged(path, "numFaces holds more triangles than the file has room for");
    }
    Mesh mesh;
    mesh.polygonSizes.assign(static_cast<size_t>(h.numFaces), 3);
    mesh.polygons.resize(static_cast<size_t>(h.numFaces) * 3);
    const auto limit = static_cast<uint32_t>(h.numVertices);
    const uint8_t* triangle = cursor.here();
    int32_t* corner = mesh.polygons.data();
    for (int32_t f = 0; f < h.numFaces; ++f, triangle += kTriangleBytes) {
        for (int k = 0; k < 3; ++k) {
            const uint16_t index = u16At(triangle + 2 * k);
            if (index >= limit) {
                return damaged(path, "triangle index " + std::to_string(index) +
                                         " names no vertex of its mesh (" +
                                         std::to_string(h.numVertices) + " vertices)");
            }
            *corner++ = index;
        }
    }

    // First frame: scale, translate, name, then the packed vertices.
    if (h.offsetFrames < 0 || !cursor.seek(static_cast<size_t>(h.offsetFrames))) {
        return damaged(path, "offsetFrames lies outside the file");
    }
    if (cursor.remaining() < kFrameHeadBytes ||
        static_cast<size_t>(h.numVertices) >
            (cursor.remaining() - kFrameHeadBytes) / kPackedVertexBytes) {
        return damaged(path, "the first frame runs past the end of the file");
    }
    float scale[3];
    float translate[3];
    for (float& s : scale) {
        cursor.f32le(s);
    }
    for (float& t : translate) {
        cursor.f32le(t);
    }
    cursor.skip(16);
    mesh.vertices.resize(static_cast<size_t>(h.numVertices) * 3);
    const uint8_t* packed = cursor.here();
    float* out = mesh.vertices.data();
    for (int32_t v = 0; v < h.numVertices; ++v, packed += kPackedVertexBytes, out += 3) {
        out[0] = scale[0] * static_cast<float>(packed[0]) + translate[0];
        out[1] = scale[1] * static_cast<float>(packed[1]) + translate[1];
        out[2] = scale[2] * static_cast<float>(packed[2]) + translate[2];
    }
    finishMesh(mesh);

    LoadResult result;
    result.ok = true;
    result.meshes.push_back(std::move(mesh));
    return result;
}

LoadResult readMd2(const char* path) {
    return readWith(parseMd2, path);
}

}  // namespace facetor
