// 3D Studio reader: walks the little-endian chunk tree (main, editor, named object,
// triangle mesh) and makes one mesh of each triangle mesh's vertex and face lists.
// Every other chunk is skipped by its length. A file cut short keeps the triangle meshes
// read whole before the cut. Refuses chunks shorter than their header or reaching past
// their parent, lists longer than their chunk, faces naming no vertex, and a file cut
// short before one whole triangle mesh.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "formats/readers.h"
#include "formats/refusal.h"
#include "formats/texture_files.h"
#include "io/byte_cursor.h"
#include "io/debug_log.h"
#include "scene/materials.h"
#include "scene/scene_builder.h"

namespace facetor {

namespace {

constexpr uint16_t kMainChunk = 0x4D4D;
constexpr uint16_t kEditorChunk = 0x3D3D;
constexpr uint16_t kNamedObjectChunk = 0x4000;
constexpr uint16_t kTriangleMeshChunk = 0x4100;
constexpr uint16_t kVertexListChunk = 0x4110;
constexpr uint16_t kFaceListChunk = 0x4120;
constexpr uint16_t kFaceMaterialChunk = 0x4130;
constexpr uint16_t kMappingChunk = 0x4140;
constexpr uint16_t kMaterialChunk = 0xAFFF;
constexpr uint16_t kMaterialNameChunk = 0xA000;
constexpr uint16_t kDiffuseChunk = 0xA020;
constexpr uint16_t kTextureMapChunk = 0xA200;
constexpr uint16_t kMapNameChunk = 0xA300;
constexpr uint16_t kColorFloatChunk = 0x0010;
constexpr uint16_t kColorByteChunk = 0x0011;
constexpr uint16_t kGammaColorByteChunk = 0x0012;
constexpr uint16_t kGammaColorFloatChunk = 0x0013;

constexpr size_t kChunkHeaderBytes = 6;
constexpr size_t kVersionOffset = 28;
constexpr size_t kBytesPerVertex = 12;
constexpr size_t kBytesPerFace = 8;

// A chunk of a model's look (materials, their faces, mapping coordinates), found in
// [at, end) of the file. Looks are read without refusing: a look chunk that does not fit
// its parent is passed over with the rest of the parent, and the model still opens.
struct LookChunk {
    uint16_t id = 0;
    size_t body = 0;
    size_t end = 0;
};

bool nextLookChunk(Bytes bytes, size_t& at, size_t end, LookChunk& out) {
    if (end > bytes.size() || at > end || end - at < kChunkHeaderBytes) {
        return false;
    }
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data()) + at;
    const uint32_t length = p[2] | (p[3] << 8) | (p[4] << 16) | (uint32_t{p[5]} << 24);
    if (length < kChunkHeaderBytes || length > end - at) {
        return false;
    }
    out = {static_cast<uint16_t>(p[0] | (p[1] << 8)), at + kChunkHeaderBytes, at + length};
    at += length;
    return true;
}

// The text from `at` up to its zero or to end; `at` moves past the zero.
std::string lookName(Bytes bytes, size_t& at, size_t end) {
    std::string name;
    while (at < end && bytes[at] != std::byte{0}) {
        name += static_cast<char>(bytes[at++]);
    }
    at = std::min(at + 1, end);
    return name;
}

float lookFloat(Bytes bytes, size_t at) {
    uint32_t bits = 0;
    for (int k = 3; k >= 0; --k) {
        bits = (bits << 8) | static_cast<uint8_t>(bytes[at + static_cast<size_t>(k)]);
    }
    return std::bit_cast<float>(bits);
}

struct Chunk {
    uint16_t id = 0;
    size_t start = 0;  // offset of the id
    size_t end = 0;    // start plus length, or the end of the file for a chunk cut short
    bool cut = false;  // its length reaches past the end of the file
};

class Walk {
public:
    Walk(Bytes bytes, const char* path)
        : cursor_(bytes), path_(path), build_(bytes.size()), bytes_(bytes) {}

    LoadResult run();

private:
    bool fail(const std::string& why) {
        if (error_.empty()) {
            error_ = invalidFileTextAtByte(path_, "3DS", why, cursor_.offset());
        }
        return false;
    }
    // The walk has come to the end of a file cut short (at offset): it stops there, and
    // the meshes read whole before it are kept. why is the refusal when there are none.
    bool stop(size_t offset, const std::string& why) {
        if (error_.empty()) {
            cutAt_ = offset;
        }
        return fail(why);
    }

    // Reads the header of the chunk at the cursor, which must lie within the parent. A
    // parent cut short takes a child that reaches past the file's end as cut short too.
    bool readHeader(const Chunk& parent, Chunk& chunk);
    // Walks the subchunks of chunk's body from the cursor to its end, entering those
    // that belong at its level.
    bool walkBody(const Chunk& chunk);
    bool enter(const Chunk& parent, const Chunk& child);
    bool readTriangleMesh(const Chunk& chunk);
    bool readVertexList(const Chunk& chunk);
    bool readFaceList(const Chunk& chunk);
    // Looks: a material block, the material groups after a face list, a mesh's mapping
    // coordinates, and the scene's materials made from them once the walk is done.
    void readMaterial(const Chunk& chunk);
    void readFaceGroups(size_t from, size_t end);
    void readMapping(const Chunk& chunk);
    void applyLooks(Scene& scene) const;

    struct MaterialBlock {
        std::string name;
        std::array<float, 4> diffuse{1.0f, 1.0f, 1.0f, 1.0f};
        std::string map;
    };
    struct FaceGroup {
        size_t mesh = 0;
        std::string material;
        std::vector<uint16_t> faces;
    };
    struct Mapping {
        size_t mesh = 0;
        std::vector<float> uv;
    };
    ByteCursor cursor_;
    const char* path_;
    SceneBuilder build_;
    bool inMesh_ = false;  // a triangle mesh is being walked
    std::string error_;
    size_t cutAt_ = SIZE_MAX;  // where a file cut short stops, once the walk meets it
    std::string cutChunk_;     // the refusal for the first chunk found cut short
    Bytes bytes_;
    std::vector<MaterialBlock> materials_;
    std::vector<FaceGroup> groups_;
    std::vector<Mapping> mappings_;
};

bool Walk::readHeader(const Chunk& parent, Chunk& chunk) {
    const size_t end = parent.end;
    chunk.start = cursor_.offset();
    if (end - chunk.start < kChunkHeaderBytes) {
        const char* why = "a chunk header runs past the end of its parent";
        return parent.cut ? stop(chunk.start, why) : fail(why);
    }
    uint32_t length = 0;
    cursor_.u16le(chunk.id);
    cursor_.u32le(length);
    if (length < kChunkHeaderBytes) {
        return fail("a chunk is shorter than its header");
    }
    if (length > end - chunk.start) {
        if (!parent.cut) {
            return fail("a chunk reaches past the end of its parent");
        }
        // The file ends inside this chunk: what it holds up to there is walked. Without
        // a whole mesh before the end, the file is refused for this chunk.
        if (cutChunk_.empty()) {
            cutChunk_ = invalidFileText(path_, "3DS", "a chunk reaches past the end of its parent");
        }
        chunk.end = end;
        chunk.cut = true;
        return true;
    }
    chunk.end = chunk.start + length;
    return true;
}

bool Walk::walkBody(const Chunk& chunk) {
    // Every subchunk is at least a header long, so each turn moves the cursor on.
    while (cursor_.offset() < chunk.end) {
        Chunk child;
        if (!readHeader(chunk, child) || !enter(chunk, child)) {
            return false;
        }
        cursor_.seek(child.end);
    }
    // A chunk cut short was walked to the end of the file; it is not whole.
    return !chunk.cut || stop(chunk.end, "a chunk reaches past the end of its parent");
}

bool Walk::enter(const Chunk& parent, const Chunk& child) {
    switch (parent.id) {
        case kMainChunk:
            return child.id == kEditorChunk ? walkBody(child) : true;
        case kEditorChunk:
            if (child.id == kNamedObjectChunk) {
                // The name runs to its zero inside the chunk. A name that fills the
                // chunk without one leaves nothing to walk: the object is passed over.
                std::string name;
                if (!cursor_.zeroTerminated(name, child.end - cursor_.offset())) {
                    return true;
                }
                return walkBody(child);
            }
            if (child.id == kMaterialChunk) {
                readMaterial(child);
            }
            return true;
        case kNamedObjectChunk:
            return child.id == kTriangleMeshChunk ? readTriangleMesh(child) : true;
        case kTriangleMeshChunk:
            if (child.id == kVertexListChunk) {
                return readVertexList(child);
            }
            if (child.id == kFaceListChunk) {
                return readFaceList(child);
            }
            if (child.id == kMappingChunk) {
                readMapping(child);
                return true;
            }
            // Local axes (0x4160) and everything else leave the mesh as stored.
            return true;
        default:
            return true;
    }
}

bool Walk::readTriangleMesh(const Chunk& chunk) {
    // A triangle mesh can be an empty chunk of six bytes, far smaller than its record.
    if (inMesh_ || !build_.beginMesh()) {
        return fail("it holds more triangle meshes than memory allows");
    }
    inMesh_ = true;
    if (!walkBody(chunk)) {
        build_.dropMesh();  // not read whole
        inMesh_ = false;
        return false;
    }
    const auto vertexCount = static_cast<uint32_t>(build_.vertexCount());
    for (int32_t index : build_.indices()) {
        if (static_cast<uint32_t>(index) >= vertexCount) {
            return fail("face index " + std::to_string(index) + " names no vertex of its mesh (" +
                        std::to_string(vertexCount) + " vertices)");
        }
    }
    build_.endMesh();
    inMesh_ = false;
    return true;
}

// A triangle mesh with several vertex lists keeps the last.
bool Walk::readVertexList(const Chunk& chunk) {
    uint16_t count = 0;
    if (chunk.end - cursor_.offset() < 2) {
        const char* why = "a vertex list has no vertex count";
        return chunk.cut ? stop(chunk.end, why) : fail(why);
    }
    cursor_.u16le(count);
    if (count > (chunk.end - cursor_.offset()) / kBytesPerVertex) {
        const char* why = "a vertex list holds more vertices than its chunk has room for";
        return chunk.cut ? stop(chunk.end, why) : fail(why);
    }
    build_.keepVertices(0);
    // Every vertex is copied in below, so the builder need not clear them first.
    float* vertices = build_.addVerticesUnset(count);
    if (vertices == nullptr) {
        return fail("it holds more vertices than memory allows");
    }
    if constexpr (std::endian::native == std::endian::little) {
        // The stored floats are already in this machine's order.
        cursor_.bytes(vertices, static_cast<size_t>(count) * 3 * sizeof(float));
    } else {
        for (size_t k = 0; k < static_cast<size_t>(count) * 3; ++k) {
            cursor_.f32le(vertices[k]);
        }
    }
    return true;
}

// A triangle mesh with several face lists keeps the last. What follows the faces in
// the chunk (material and smoothing groups) is skipped with it.
bool Walk::readFaceList(const Chunk& chunk) {
    uint16_t count = 0;
    if (chunk.end - cursor_.offset() < 2) {
        const char* why = "a face list has no face count";
        return chunk.cut ? stop(chunk.end, why) : fail(why);
    }
    cursor_.u16le(count);
    if (count > (chunk.end - cursor_.offset()) / kBytesPerFace) {
        const char* why = "a face list holds more faces than its chunk has room for";
        return chunk.cut ? stop(chunk.end, why) : fail(why);
    }
    build_.keepPolygons(0);
    build_.keepIndices(0);
    int16_t* sizes = build_.addPolygonSizesUnset(count);
    int32_t* corner =
        sizes != nullptr ? build_.addIndicesUnset(static_cast<size_t>(count) * 3) : nullptr;
    if (corner == nullptr) {
        return fail("it holds more faces than memory allows");
    }
    std::fill(sizes, sizes + count, int16_t{3});
    // Corners a, b, c and a flags word that is not used; the count check above keeps
    // every face inside the chunk.
    const uint8_t* face = cursor_.here();
    for (uint16_t f = 0; f < count; ++f, face += kBytesPerFace) {
        for (int k = 0; k < 3; ++k) {
            *corner++ = face[2 * k] | (face[2 * k + 1] << 8);
        }
    }
    cursor_.skip(static_cast<size_t>(count) * kBytesPerFace);
    readFaceGroups(cursor_.offset(), chunk.end);
    return true;
}

void Walk::readMaterial(const Chunk& chunk) {
    MaterialBlock block;
    size_t at = cursor_.offset();
    LookChunk sub;
    while (nextLookChunk(bytes_, at, chunk.end, sub)) {
        if (sub.id == kMaterialNameChunk) {
            size_t from = sub.body;
            block.name = lookName(bytes_, from, sub.end);
        } else if (sub.id == kDiffuseChunk) {
            // The first colour given; a gamma-corrected one is the same colour to show.
            size_t from = sub.body;
            LookChunk color;
            while (nextLookChunk(bytes_, from, sub.end, color)) {
                const size_t room = color.end - color.body;
                if ((color.id == kColorByteChunk || color.id == kGammaColorByteChunk) &&
                    room >= 3) {
                    for (size_t c = 0; c < 3; ++c) {
                        block.diffuse[c] = static_cast<uint8_t>(bytes_[color.body + c]) / 255.0f;
                    }
                    break;
                }
                if ((color.id == kColorFloatChunk || color.id == kGammaColorFloatChunk) &&
                    room >= 12) {
                    for (size_t c = 0; c < 3; ++c) {
                        const float v = lookFloat(bytes_, color.body + 4 * c);
                        block.diffuse[c] = v >= 0.0f ? std::min(v, 1.0f) : 0.0f;
                    }
                    break;
                }
            }
        } else if (sub.id == kTextureMapChunk) {
            size_t from = sub.body;
            LookChunk part;
            while (nextLookChunk(bytes_, from, sub.end, part)) {
                if (part.id == kMapNameChunk) {
                    size_t name = part.body;
                    block.map = lookName(bytes_, name, part.end);
                }
            }
        }
    }
    materials_.push_back(std::move(block));
}

// The material groups after a face list: a material's name, then the count and numbers
// of the faces that show it. They replace the groups of an earlier face list of the mesh.
void Walk::readFaceGroups(size_t from, size_t end) {
    const size_t mesh = build_.meshCount() - 1;
    std::erase_if(groups_, [mesh](const FaceGroup& g) { return g.mesh == mesh; });
    LookChunk sub;
    while (nextLookChunk(bytes_, from, end, sub)) {
        if (sub.id != kFaceMaterialChunk) {
            continue;
        }
        size_t at = sub.body;
        FaceGroup group;
        group.mesh = mesh;
        group.material = lookName(bytes_, at, sub.end);
        if (sub.end - at < 2) {
            continue;
        }
        const size_t count = static_cast<uint8_t>(bytes_[at]) |
                             (static_cast<size_t>(static_cast<uint8_t>(bytes_[at + 1])) << 8);
        at += 2;
        const size_t held = std::min(count, (sub.end - at) / 2);
        group.faces.resize(held);
        for (size_t k = 0; k < held; ++k, at += 2) {
            group.faces[k] = static_cast<uint16_t>(static_cast<uint8_t>(bytes_[at]) |
                                                   (static_cast<uint8_t>(bytes_[at + 1]) << 8));
        }
        groups_.push_back(std::move(group));
    }
}

// A mesh's mapping coordinates: a count, then u and v per vertex. A later list replaces
// an earlier one.
void Walk::readMapping(const Chunk& chunk) {
    const size_t mesh = build_.meshCount() - 1;
    std::erase_if(mappings_, [mesh](const Mapping& m) { return m.mesh == mesh; });
    const size_t at = cursor_.offset();
    if (chunk.end - at < 2) {
        return;
    }
    const size_t count = static_cast<uint8_t>(bytes_[at]) |
                         (static_cast<size_t>(static_cast<uint8_t>(bytes_[at + 1])) << 8);
    if (count > (chunk.end - at - 2) / 8) {
        return;
    }
    Mapping mapping;
    mapping.mesh = mesh;
    mapping.uv.resize(2 * count);
    for (size_t k = 0; k < 2 * count; ++k) {
        mapping.uv[k] = lookFloat(bytes_, at + 2 + 4 * k);
    }
    mappings_.push_back(std::move(mapping));
}

// Materials by name (the first of a name wins), each face group's faces given its
// material, and mapping coordinates that cover their mesh's vertices. A group naming no
// material, or faces the mesh does not have, are left as they are.
void Walk::applyLooks(Scene& scene) const {
    if (materials_.empty() && mappings_.empty()) {
        return;
    }
    std::unordered_map<std::string, int32_t> byName;
    TextureFiles textures(scene, path_, TextureLookup::Nearby);
    for (const MaterialBlock& block : materials_) {
        if (byName.try_emplace(block.name, static_cast<int32_t>(scene.materials.size())).second) {
            Material material;
            material.baseColor = block.diffuse;
            if (!block.map.empty()) {
                material.texture = textures.named(block.map);
            }
            scene.materials.push_back(material);
        }
    }
    for (const FaceGroup& group : groups_) {
        const auto found = byName.find(group.material);
        if (group.mesh >= scene.meshes.size() || found == byName.end()) {
            continue;
        }
        Mesh& mesh = scene.meshes[group.mesh];
        if (mesh.polygonMaterials.count == 0 && mesh.polygonCount > 0) {
            mesh.polygonMaterials = {static_cast<uint32_t>(scene.allPolygonMaterials.size()),
                                     static_cast<uint32_t>(mesh.polygonCount)};
            scene.allPolygonMaterials.resize(
                scene.allPolygonMaterials.size() + static_cast<size_t>(mesh.polygonCount), -1);
        }
        int32_t* polygons = scene.allPolygonMaterials.data() + mesh.polygonMaterials.first;
        for (const uint16_t face : group.faces) {
            if (face < mesh.polygonMaterials.count) {
                polygons[face] = found->second;
            }
        }
    }
    for (const Mapping& mapping : mappings_) {
        if (mapping.mesh >= scene.meshes.size()) {
            continue;
        }
        Mesh& mesh = scene.meshes[mapping.mesh];
        if (mapping.uv.size() != 2 * size_t{mesh.vertices.count} || mesh.vertices.count == 0) {
            continue;
        }
        // Stored with v up from the picture's bottom row.
        mesh.texCoords = {static_cast<uint32_t>(scene.allTexCoords.size() / 2),
                          mesh.vertices.count};
        for (size_t k = 0; k < mapping.uv.size(); k += 2) {
            scene.allTexCoords.push_back(mapping.uv[k]);
            scene.allTexCoords.push_back(1.0f - mapping.uv[k + 1]);
        }
    }
}

LoadResult Walk::run() {
    LoadResult result;
    uint16_t magic = 0;
    if (!cursor_.u16le(magic) || magic != kMainChunk) {
        cursor_.seek(0);
        fail("it does not begin with the main chunk");
        return refuse(error_);
    }
    // Past the end of the file the version byte reads as 255. The line comes once for
    // the counting and once for the reading of the file, as the two-pass form gives it.
    uint8_t version = 255;
    if (cursor_.seek(kVersionOffset)) {
        cursor_.u8(version);
    }
    debugLog("File version: %d\n", version);
    debugLog("File version: %d\n", version);

    // Room for as many vertices and faces as the file could hold, so the arrays never
    // move while the meshes come; pages no mesh fills are never touched.
    build_.reserve({.vertices = cursor_.size() / kBytesPerVertex,
                    .indices = 3 * (cursor_.size() / kBytesPerFace),
                    .polygons = cursor_.size() / kBytesPerFace});
    // Main chunks follow one another while the next word is the main chunk's id; each
    // is at least a header long, so the loop ends.
    cursor_.seek(0);
    // The file itself is the main chunks' parent; one that reaches past its end is cut
    // short.
    Chunk file;
    file.end = cursor_.size();
    file.cut = true;
    for (;;) {
        Chunk top;
        if (!readHeader(file, top) || !walkBody(top)) {
            if (cutAt_ == SIZE_MAX) {
                return refuse(error_);
            }
            if (build_.meshCount() == 0) {
                return refuse(cutChunk_.empty() ? error_ : cutChunk_);
            }
            debugLog(
                "File, %s, ends at byte %zu, inside a chunk: %zu whole meshes read before "
                "it are kept.\n",
                path_, cutAt_, build_.meshCount());
            break;
        }
        cursor_.seek(top.end);
        uint16_t next = 0;
        if (!cursor_.u16le(next) || next != kMainChunk) {
            break;
        }
        cursor_.seek(top.end);
    }
    LoadResult read = build_.finish();
    applyLooks(read.scene);
    return read;
}

}  // namespace

LoadResult parse3ds(Bytes bytes, const char* path) {
    Walk walk(bytes, path);
    return walk.run();
}

LoadResult read3ds(const char* path) {
    return readWith(parse3ds, path);
}

}  // namespace facetor
