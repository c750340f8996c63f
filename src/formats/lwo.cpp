// LightWave object reader: walks an IFF form of big-endian chunks and makes one mesh of
// each point list ("PNTS") with the polygon lists ("POLS") that follow it. Reads the
// older LWOB kind and, when the form type says so, the newer LWO2 kind (FACE polygons
// only). Refuses chunks past the end of the file, polygons before any points, polygons
// that overrun their chunk and indices that name no point.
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

constexpr size_t kHeaderBytes = 12;
constexpr size_t kBytesPerPoint = 12;

bool tagIs(const char* tag, const char* name) {
    return std::memcmp(tag, name, 4) == 0;
}

class Walk {
public:
    Walk(Bytes bytes, const char* path) : bytes_(bytes), path_(path), build_(bytes.size()) {}

    LoadResult run();

private:
    // The walk's place for a message: the start of the chunk data being read plus how
    // far into it the reading got.
    bool fail(const std::string& why, size_t into = 0) {
        error_ = invalidFileTextAtByte(path_, "LWO", why, base_ + into);
        return false;
    }
    bool readPoints(Bytes data);
    bool readPolygons(Bytes data);
    bool readFaces(Bytes data);
    bool checkIndex(int64_t index, size_t into);

    Bytes bytes_;
    const char* path_;
    bool lwo2_ = false;
    size_t base_ = 0;  // where the chunk data being read starts in the file
    SceneBuilder build_;
    bool haveMesh_ = false;  // a point list has begun a mesh
    std::string error_;
};

// Each point list begins a mesh of its own.
bool Walk::readPoints(Bytes data) {
    // A point list can be an empty chunk of eight bytes, far smaller than its mesh.
    build_.endMesh();
    if (!build_.beginMesh()) {
        return fail("it holds more point lists than memory allows");
    }
    haveMesh_ = true;
    ByteCursor cursor(data);
    // Bytes after the last whole point are not a point.
    const size_t count = data.size() / kBytesPerPoint;
    float* coordinate = build_.addVertices(count);
    if (coordinate == nullptr) {
        return fail("it holds more point lists than memory allows");
    }
    for (size_t k = 0; k < 3 * count; ++k) {
        cursor.f32be(coordinate[k]);
    }
    return true;
}

bool Walk::checkIndex(int64_t index, size_t into) {
    const auto points = static_cast<int64_t>(build_.vertexCount());
    if (index < 0 || index >= points) {
        return fail("polygon index " + std::to_string(index) + " names no point (" +
                        std::to_string(points) + " points)",
                    into);
    }
    return true;
}

// LWOB polygons: a signed vertex count, that many unsigned 16-bit indices (so a model
// may have up to 65536 points) and a surface index. A negative surface index is followed by a count
// of detail polygons, which are records of the same form that come next; they are read as polygons
// of the mesh.
bool Walk::readPolygons(Bytes data) {
    ByteCursor cursor(data);
    while (!cursor.atEnd()) {
        int16_t corners = 0;
        if (!cursor.i16be(corners)) {
            return fail("a polygon runs past the end of its chunk", cursor.offset());
        }
        if (corners < 0) {
            return fail("a polygon has a negative vertex count", cursor.offset());
        }
        if (static_cast<size_t>(corners) + 1 > cursor.remaining() / 2) {
            return fail("a polygon runs past the end of its chunk", cursor.offset());
        }
        if (!build_.addPolygon(corners)) {
            return fail("it holds more polygons than memory allows", cursor.offset());
        }
        for (int16_t k = 0; k < corners; ++k) {
            uint16_t index = 0;
            cursor.u16be(index);
            if (!checkIndex(index, cursor.offset())) {
                return false;
            }
            if (!build_.addIndex(index)) {
                return fail("it holds more polygons than memory allows", cursor.offset());
            }
        }
        int16_t surface = 0;
        cursor.i16be(surface);
        if (surface < 0) {
            int16_t details = 0;
            if (!cursor.i16be(details)) {
                return fail("a polygon runs past the end of its chunk", cursor.offset());
            }
        }
    }
    return true;
}

// LWO2 polygons of type FACE: a word whose low 10 bits count the vertices (the high
// bits are flags), then variable-length indices: two bytes, or four when the first byte
// is 0xFF, of which the low 24 bits count.
bool Walk::readFaces(Bytes data) {
    ByteCursor cursor(data);
    while (!cursor.atEnd()) {
        uint16_t word = 0;
        if (!cursor.u16be(word)) {
            return fail("a polygon runs past the end of its chunk", cursor.offset());
        }
        const auto corners = static_cast<int16_t>(word & 0x3FF);
        if (static_cast<size_t>(corners) > cursor.remaining() / 2) {
            return fail("a polygon runs past the end of its chunk", cursor.offset());
        }
        if (!build_.addPolygon(corners)) {
            return fail("it holds more polygons than memory allows", cursor.offset());
        }
        for (int16_t k = 0; k < corners; ++k) {
            uint32_t index = 0;
            if (cursor.has(1) && *cursor.here() == 0xFF) {
                if (!cursor.u32be(index)) {
                    return fail("a polygon runs past the end of its chunk", cursor.offset());
                }
                index &= 0x00FFFFFF;
            } else {
                uint16_t shortIndex = 0;
                if (!cursor.u16be(shortIndex)) {
                    return fail("a polygon runs past the end of its chunk", cursor.offset());
                }
                index = shortIndex;
            }
            if (!checkIndex(index, cursor.offset())) {
                return false;
            }
            if (!build_.addIndex(static_cast<int32_t>(index))) {
                return fail("it holds more polygons than memory allows", cursor.offset());
            }
        }
    }
    return true;
}

LoadResult Walk::run() {
    ByteCursor cursor(bytes_);
    if (bytes_.size() < kHeaderBytes) {
        return refuseAtByte(path_, "LWO", "it is shorter than its header", cursor.offset());
    }
    char tag[4];
    int32_t formLength = 0;
    char formType[4];
    cursor.bytes(tag, 4);
    cursor.i32be(formLength);
    cursor.bytes(formType, 4);
    // The line comes once for the counting and once for the reading of the file.
    debugLog("length=%d\n", formLength);
    debugLog("length=%d\n", formLength);
    if (!tagIs(tag, "FORM")) {
        return refuseAtByte(path_, "LWO", "it does not begin with a FORM tag", 0);
    }
    if (formLength < 0) {
        return refuseAtByte(path_, "LWO", "its form length is negative", 4);
    }
    lwo2_ = tagIs(formType, "LWO2");
    // Room for as many points and polygons as the file could hold (an index takes at
    // least two bytes, a polygon four), so the arrays never move while the meshes come;
    // pages no mesh fills are never touched.
    build_.reserve({.vertices = bytes_.size() / kBytesPerPoint,
                    .indices = bytes_.size() / 2,
                    .polygons = bytes_.size() / 4});

    // The form's bytes still to walk: its type is already read. The walk also ends at
    // the end of the file, and every turn takes at least four bytes.
    int64_t left = static_cast<int64_t>(formLength) - 4;
    while (left > 0 && cursor.remaining() >= 4) {
        cursor.bytes(tag, 4);
        left -= 4;
        const bool points = tagIs(tag, "PNTS");
        const bool polygons = tagIs(tag, "POLS");
        const bool known = points || polygons || tagIs(tag, "SRFS") || tagIs(tag, "CRVS") ||
                           tagIs(tag, "PCHS") || tagIs(tag, "SURF");
        // In an LWOB form four bytes that name no known chunk are stepped over alone;
        // in an LWO2 form every tag begins a chunk.
        if (!known && !lwo2_) {
            continue;
        }
        uint32_t size = 0;
        if (!cursor.u32be(size)) {
            return refuseAtByte(path_, "LWO", "it ends inside a chunk header", cursor.offset());
        }
        if (size > cursor.remaining()) {
            return refuseAtByte(path_, "LWO", "a chunk reaches past the end of the file",
                                cursor.offset());
        }
        const Bytes data = bytes_.subspan(cursor.offset(), size);
        base_ = cursor.offset();
        bool read = true;
        if (points) {
            read = readPoints(data);
        } else if (polygons) {
            // LWO2 polygons of types other than FACE are passed over wherever they lie.
            const bool faces =
                !lwo2_ || (size >= 4 && tagIs(reinterpret_cast<const char*>(data.data()), "FACE"));
            if (faces && !haveMesh_) {
                fail("polygons come before any points");
                read = false;
            } else if (!lwo2_) {
                read = readPolygons(data);
            } else if (faces) {
                base_ += 4;
                read = readFaces(data.subspan(4));
            }
        }
        if (!read) {
            return refuse(error_);
        }
        // LWO2 chunks of odd size carry a pad byte; a file may end without it.
        size_t step = size;
        if (lwo2_ && (size & 1) != 0 && cursor.remaining() > size) {
            ++step;
        }
        cursor.skip(step);
        left -= 4 + static_cast<int64_t>(step);
    }

    return build_.finish();
}

}  // namespace

LoadResult parseLwo(Bytes bytes, const char* path) {
    Walk walk(bytes, path);
    return walk.run();
}

LoadResult readLwo(const char* path) {
    return readWith(parseLwo, path);
}

}  // namespace facetor
