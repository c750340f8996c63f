// Writes the seed corpus of every fuzz target: small valid files of each format (and a
// few near-valid ones), texts of many tiny records, and for the chunked target tricky
// texts of each chunked format behind a few plans; one folder per target under the
// folder given. Each model seed is also read back on one thread, and a seed its reader
// refuses (unless on purpose) is reported, so the seeds keep covering the readers as
// they change.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "formats/readers.h"
#include "fuzz_support.h"  // kChunkedReaders
#include "picture_fixtures.h"
#include "render/background.h"
#include "test_support.h"  // ByteWriter
#include "zip_fixture.h"   // packageOf

namespace facetor {
namespace {

using test::ByteWriter;

// One corpus file. target names the folder and also picks the reader in readSeed; name is the file
// name and, for the plain model targets, the path handed to the reader. Two seeds with the same
// target and name would collide, because main truncates the file on opening and the later one
// replaces the earlier.
struct Seed {
    std::string target;
    std::string name;
    std::vector<std::byte> bytes;
    // Silences main's report when the reader refuses the seed. It works one way: a seed marked
    // here that the reader accepts is not reported.
    bool refusedOnPurpose = false;
};

// Copies the view's characters as they are. A view made from a plain literal ends at its first
// NUL, so text with NULs inside has to come with an explicit length, as the recent-files seed
// below does.
std::vector<std::byte> textBytes(std::string_view s) {
    ByteWriter w;
    w.text(s);
    return w.bytes;
}

// Four corners as x, y, z triples in order around the unit square: (0,0,0), (1,0,0), (1,1,0),
// (0,1,0). The index lists 0 1 2 and 0 2 3 used by several builders split it into two triangles,
// so the order of the corners matters.
const float kSquare[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};

// 3DS: main > editor > named object > triangle mesh > vertices, faces, local axes.
std::vector<std::byte> threeDsFile(int objects) {
    ByteWriter w;
    // Start offsets of the chunks still open, innermost last. begin and end must pair up like
    // brackets, or a length lands in the wrong chunk.
    std::vector<size_t> open;
    // Writes the 16-bit id and a zero where the length goes, as the length is unknown until the
    // children are written.
    auto begin = [&](uint16_t id) {
        open.push_back(w.size());
        w.u16le(id).u32le(0);
    };
    // Fills in the length, which sits 2 bytes after the chunk's start and counts the 6-byte header
    // too. The chunk holding one u32 thus gets 6 + 4 = 10. Children close first, so the parent's
    // length covers them.
    auto end = [&] {
        w.patch32le(open.back() + 2, static_cast<uint32_t>(w.size() - open.back()));
        open.pop_back();
    };
    begin(0x4D4D);
    begin(0x0002);
    w.u32le(3);
    end();
    begin(0x3D3D);
    begin(0x3D3E);
    w.u32le(3);
    end();
    // With two objects the file holds the same mesh twice under the same name, "Box".
    for (int o = 0; o < objects; ++o) {
        begin(0x4000);
        w.text("Box").u8(0);
        begin(0x4100);
        begin(0x4110);
        // The vertex count has to match the floats that follow: 12 values in kSquare make 4
        // vertices.
        w.u16le(4);
        for (float f : kSquare) {
            w.f32le(f);
        }
        end();
        begin(0x4120);
        // Face count 2, then three corner indices and a flag word for each face: 0 1 2 with 7, and
        // 0 2 3 with 7.
        w.u16le(2).u16le(0).u16le(1).u16le(2).u16le(7).u16le(0).u16le(2).u16le(3).u16le(7);
        // Nested in the face chunk, which is still open here, with one 32-bit mask for each of its
        // two faces.
        begin(0x4150);  // smoothing groups after the faces
        w.u32le(1).u32le(1);
        end();
        end();
        begin(0x4160);
        // Twelve 4-byte floats, all zero, so the axes form no usable rotation.
        w.zeros(48);
        end();
        end();
        end();
    }
    end();
    begin(0xB000);  // keyframer, skipped
    w.zeros(8);
    end();
    end();
    return w.bytes;
}

// Binary COB: header, one PolH chunk holding a square, an unknown chunk, END.
std::vector<std::byte> cobFile() {
    ByteWriter w;
    // The text is 18 characters long, and 14 zero bytes fill the header up to 32.
    w.text("Caligari V00.01BLH").zeros(14);
    // Writes a 20-byte chunk header (type, two 16-bit version numbers, id, parent id, size), runs
    // the body, then goes back to fill in the size.
    auto chunk = [&](std::string_view type, const std::function<void()>& body) {
        w.text(type).u16le(0).u16le(4).u32le(1).u32le(0);
        const size_t at = w.size();
        w.u32le(0);
        body();
        // The size counts the body alone, so the 4 bytes of the size field are taken off along
        // with all before it. This differs from the 3DS lengths above, which include the header.
        w.patch32le(at, static_cast<uint32_t>(w.size() - at - 4));
    };
    chunk("PolH", [&] {
        // The object's name: a 16-bit number, then the length 4, which must equal the characters
        // of "Cube".
        w.u16le(0).u16le(4).text("Cube");
        // A centre at the origin followed by the three unit axes.
        for (float f : {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}) {
            w.f32le(f);
        }
        // Three rows of four, with the translation in the last column: the 2 moves the object by 2
        // along x.
        for (float f : {1, 0, 0, 2, 0, 1, 0, 0, 0, 0, 1, 0}) {
            w.f32le(f);
        }
        w.i32le(4);
        for (float f : kSquare) {
            w.f32le(f);
        }
        // A single texture coordinate, which is why each corner below pairs its vertex index with
        // coordinate 0.
        w.i32le(1).f32le(0).f32le(0);
        // The count includes the hole: one square and one hole make 2.
        w.i32le(2);
        // Flags, corner count and material number, followed by as many index pairs as the count
        // says.
        w.u8(0).u16le(4).u16le(0);
        for (int32_t i : {0, 1, 2, 3}) {
            w.i32le(i).i32le(0);
        }
        w.u8(8).u16le(1).i32le(0).i32le(0);  // a hole
    });
    chunk("Mat1", [&] { w.zeros(12); });
    // The closing chunk is written by hand with the same 20-byte header layout, and its size of 0
    // says that no body follows.
    w.text("END ").u16le(1).u16le(0).u32le(9).u32le(0).u32le(0);
    return w.bytes;
}

// LWOB or LWO2 form with points, polygons and a surface.
std::vector<std::byte> lwoFile(bool lwo2) {
    ByteWriter w;
    // Offsets of the size fields of the open chunks, not of the chunks' starts as in threeDsFile.
    std::vector<size_t> open;
    auto begin = [&](std::string_view tag) {
        w.text(tag);
        open.push_back(w.size());
        w.u32be(0);
    };
    // The size leaves out the tag and the size field itself, hence the 4 taken off. Chunks must be
    // closed innermost first, so that a parent's size covers its children and their padding.
    auto end = [&] {
        const size_t at = open.back();
        open.pop_back();
        const size_t size = w.size() - at - 4;
        w.patch32be(at, static_cast<uint32_t>(size));
        // An odd LWO2 chunk gets a zero byte after it, which its own size doesn't count but the
        // enclosing form's does. LAYR's body is 2 + 2 + 12 + 1 = 17 bytes, so it is padded. The
        // outermost form has nothing after it to align and gets none.
        if (lwo2 && (size & 1) != 0 && !open.empty()) {
            w.u8(0);
        }
    };
    begin("FORM");
    // The form type comes straight after FORM's size and has no size of its own, so it is plain
    // text, not a begin.
    w.text(lwo2 ? "LWO2" : "LWOB");
    if (lwo2) {
        begin("TAGS");
        w.text("Default").u8(0);
        end();
        begin("LAYR");
        w.u16be(0).u16be(0).zeros(12).u8(0);
        end();
    } else {
        begin("SRFS");
        w.text("Default").u8(0);
        end();
    }
    begin("PNTS");
    for (float f : kSquare) {
        w.f32be(f);
    }
    end();
    begin("POLS");
    if (lwo2) {
        // LWO2 names the polygon type once, then gives each polygon as a corner count and its
        // indices: the square, then the triangle 0 1 2.
        w.text("FACE")
            .u16be(4)
            .u16be(0)
            .u16be(1)
            .u16be(2)
            .u16be(3)
            .u16be(3)
            .u16be(0)
            .u16be(1)
            .u16be(2);
    } else {
        // LWOB has no type tag; each polygon ends with a surface number instead. Both use 1, the
        // first name in SRFS.
        w.u16be(4).u16be(0).u16be(1).u16be(2).u16be(3).u16be(1);
        w.u16be(3).u16be(0).u16be(1).u16be(2).u16be(1);
    }
    end();
    begin("SURF");
    // The sub-chunk inside SURF has a 16-bit size, so begin, which writes 32-bit sizes, can't be
    // used for it.
    w.text("Default").u8(0).text("COLR").u16be(4).zeros(4);
    end();
    end();
    return w.bytes;
}

// The type has to be four characters with its trailing space: "xof 0303", the type and "0032" make
// the 16-byte header. The compressed form puts four more characters in between. Zero bytes stand
// in the place of a body.
std::vector<std::byte> xFile(std::string_view type) {
    ByteWriter w;
    w.text("xof 0303").text(type);
    if (type == "com ") {
        w.text("lzw ");
    }
    w.text("0032").zeros(16);
    return w.bytes;
}

// Quake 1 model: two skins (one single, one group), three vertices, one triangle and
// one frame, alone or inside a frame group.
std::vector<std::byte> mdlFile(bool groupFrame) {
    ByteWriter w;
    w.text("IDPO").i32le(6);
    // Scale, then origin: a packed coordinate c becomes c * scale + origin. The second vertex
    // below has x = 255, which gives 255 * 0.5 - 10 = 117.5.
    w.f32le(0.5f).f32le(0.5f).f32le(0.5f);
    w.f32le(-10).f32le(0).f32le(5);
    w.f32le(1).f32le(0).f32le(0).f32le(0);
    w.i32le(2).i32le(4).i32le(2);  // numSkins, skinWidth, skinHeight
    // Three vertices, one triangle and one frame. The tables written below have to agree with
    // these counts, since the format has no offsets to find them by.
    w.i32le(3).i32le(1).i32le(1).i32le(0).i32le(0).f32le(1);
    // A single skin: type 0, then one byte for each of the 4 * 2 = 8 pixels.
    w.i32le(0).zeros(8);
    // A skin group: type 1, two pictures, a time for each, then 2 * 8 = 16 bytes of pixels.
    w.i32le(1).i32le(2).f32le(0.1f).f32le(0.2f).zeros(16);
    for (int i = 0; i < 3; ++i) {
        w.i32le(0).i32le(i).i32le(i);
    }
    // A front-facing flag, then the three vertex indices.
    w.i32le(1).i32le(0).i32le(1).i32le(2);
    if (groupFrame) {
        w.i32le(1).i32le(1).zeros(8).f32le(0.1f);  // type, frames, box, one time
    } else {
        w.i32le(0);
    }
    // The same simple frame serves both variants: after a lone type 0, or as the one member of the
    // group. It starts with the box's lowest and highest corners, four bytes each.
    w.u8(0).u8(0).u8(0).u8(0).u8(255).u8(255).u8(2).u8(0);
    // The frame name fills a 16-byte field: 6 characters and 10 zeros.
    w.text("frame1").zeros(10);
    // Three packed vertices of x, y, z and a normal index: (0,0,0), (255,0,0) and (0,255,2).
    w.u8(0).u8(0).u8(0).u8(0).u8(255).u8(0).u8(0).u8(0).u8(0).u8(255).u8(2).u8(0);
    return w.bytes;
}

// Quake 2 model: header, then the frame before the triangle table (offsets decide).
std::vector<std::byte> md2File() {
    ByteWriter w;
    // The header is 17 four-byte fields, 68 bytes, and the frame comes straight after it.
    const int32_t frameAt = 68;
    // A frame is 24 bytes of scale and origin and a 16-byte name, then 4 bytes for each of the 3
    // vertices: 52 in all.
    const int32_t frameSize = 40 + 3 * 4;
    // 68 + 52 = 120. The triangle's 12 bytes run from there to 132, where the file ends.
    const int32_t facesAt = frameAt + frameSize;
    w.text("IDP2").i32le(8).i32le(4).i32le(4).i32le(frameSize).i32le(0);
    w.i32le(3).i32le(0).i32le(1).i32le(0).i32le(1);
    // Offsets in header order: skins, texture coordinates, triangles, frames, GL commands, end.
    // The tables with a count of 0 still get an offset within the file.
    w.i32le(68).i32le(68).i32le(facesAt).i32le(frameAt).i32le(facesAt + 12).i32le(facesAt + 12);
    w.f32le(0.5f).f32le(0.5f).f32le(0.5f).f32le(-10).f32le(0).f32le(5);
    w.text("stand01").zeros(9);
    w.u8(0).u8(0).u8(0).u8(0).u8(255).u8(0).u8(0).u8(0).u8(0).u8(255).u8(2).u8(0);
    // Three vertex indices, then three texture coordinate indices. The latter are 0 although the
    // header declares no texture coordinates.
    w.u16le(0).u16le(1).u16le(2).u16le(0).u16le(0).u16le(0);
    return w.bytes;
}

// BMP of the given depth: file header, 40-byte info header, palette, rows padded to 4.
std::vector<std::byte> bmpFile(int width, int height, int bits) {
    // Depths up to 8 bits have a full palette: 8 bits give 256 entries, 1 bit gives 2. A 24-bit
    // picture has none.
    const int paletteEntries = bits <= 8 ? (1 << bits) : 0;
    // Rounds the row's bits up to whole 32-bit words. At 24 bits, 33 pixels take 792 bits or 99
    // bytes: (792 + 31) / 32 = 25 words, so 100 bytes.
    const int rowBytes = ((bits * width + 31) / 32) * 4;
    // A negative height marks rows stored top to bottom. Sizes need its magnitude, while the
    // header below keeps the sign.
    const int absHeight = height < 0 ? -height : height;
    // Where the pixels start: for 8 bits 14 + 40 + 4 * 256 = 1078.
    const int offBits = 14 + 40 + 4 * paletteEntries;
    ByteWriter w;
    w.text("BM").u32le(static_cast<uint32_t>(offBits + rowBytes * absHeight)).u32le(0);
    w.u32le(static_cast<uint32_t>(offBits));
    w.u32le(40).i32le(width).i32le(height).u16le(1).u16le(static_cast<uint16_t>(bits));
    // Compression 0, an image size left at 0 as uncompressed pictures may have it, the resolution
    // twice, and 0 colours used, which stands for the full palette.
    w.u32le(0).u32le(0).u32le(2835).u32le(2835).u32le(0).u32le(0);
    for (int i = 0; i < paletteEntries; ++i) {
        w.u8(static_cast<uint8_t>(i)).u8(0).u8(0).u8(0);
    }
    for (int y = 0; y < absHeight; ++y) {
        // Runs over the padding too, so the padding bytes aren't all zero. The cast keeps the low
        // 8 bits of the pattern.
        for (int x = 0; x < rowBytes; ++x) {
            w.u8(static_cast<uint8_t>(x * 7 + y * 13));
        }
    }
    return w.bytes;
}

// Binary STL: header, count, and per facet a normal, three corners and an attribute word.
std::vector<std::byte> binaryStlFile() {
    ByteWriter w;
    // 16 characters and 64 zeros make the 80-byte header. It begins with "solid" like a text STL,
    // so the first word alone doesn't tell the two forms apart. With two facets of 50 bytes the
    // file is 80 + 4 + 100 = 184 bytes long.
    w.text("solid but binary").zeros(64).u32le(2);
    for (int f = 0; f < 2; ++f) {
        w.f32le(0).f32le(0).f32le(1);
        // The second facet reads kSquare one float further on, which gives the corners (0,0,1),
        // (0,0,1) and (1,0,0): two of them coincide, so it has no area.
        for (int k = 0; k < 9; ++k) {
            w.f32le(kSquare[(f + k) % 12]);
        }
        w.u16le(0);
    }
    return w.bytes;
}

// Binary PLY of the square with colours, a normal and an extra element.
std::vector<std::byte> binaryPlyFile(bool big) {
    ByteWriter w;
    w.text(std::string("ply\nformat ") + (big ? "binary_big_endian" : "binary_little_endian") +
           " 1.0\nelement vertex 4\nproperty float x\nproperty float y\nproperty float z\n"
           "property uchar red\nproperty uchar green\nproperty uchar blue\n"
           "property list uchar float uv\nelement face 2\n"
           "property list uchar int vertex_indices\nelement edge 1\nproperty short a\n"
           "end_header\n");
    // A vertex takes 20 bytes: three floats, three colour bytes, and a list of one byte of length
    // and one float. The writes must follow the property order in the header, as binary rows have
    // no separators.
    for (int v = 0; v < 4; ++v) {
        for (int k = 0; k < 3; ++k) {
            big ? w.f32be(kSquare[3 * v + k]) : w.f32le(kSquare[3 * v + k]);
        }
        // The last byte is the length of the uv list, which promises the one float written next.
        w.u8(255).u8(static_cast<uint8_t>(v * 60)).u8(0).u8(1);
        big ? w.f32be(0.5f) : w.f32le(0.5f);
    }
    for (const int face : {0, 1}) {
        w.u8(3);
        // Face 0 becomes 0 1 2 and face 1 becomes 0 2 3.
        for (const int index : {0, 1 + face, 2 + face}) {
            big ? w.u32be(static_cast<uint32_t>(index)) : w.u32le(static_cast<uint32_t>(index));
        }
    }
    w.u16le(7);
    return w.bytes;
}

// A GLB: the square's positions and indices in the binary chunk, a node tree with a
// transform, a strip and a sparse accessor.
std::vector<std::byte> glbFile() {
    // The binary chunk comes first because the JSON describes its layout by number: positions at 0
    // (48 bytes), indices at 48 (12), the sparse index at 60 (4 with padding), the sparse value at
    // 64 (12), 76 in all. Changing any part means changing the views and byteLength below.
    ByteWriter bin;
    for (float f : kSquare) {
        bin.f32le(f);
    }
    for (uint16_t i : {0, 1, 2, 0, 2, 3}) {
        bin.u16le(i);
    }
    // Two bytes of padding bring the floats that follow from offset 62 to 64, a multiple of 4.
    bin.u16le(1).u16le(0);  // sparse index, padding
    // The sparse accessor puts this point in place of vertex 1, so the strip, which uses accessor
    // 2, differs from the indexed mesh, which uses accessor 0.
    bin.f32le(2).f32le(2).f32le(2);
    // The child node scales by 2 and its parent then moves by 1 along x, so the corner (1,1,0)
    // ends at (3,2,0). The strip (mode 5) has no indices and takes its four vertices in order.
    const std::string json =
        R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],)"
        R"("nodes":[{"children":[1],"translation":[1,0,0]},{"mesh":0,"scale":[2,2,2]}],)"
        R"("meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":1},)"
        R"({"attributes":{"POSITION":2},"mode":5}]}],)"
        R"("buffers":[{"byteLength":76}],"bufferViews":[{"buffer":0,"byteLength":48},)"
        R"({"buffer":0,"byteOffset":48,"byteLength":12},{"buffer":0,"byteOffset":60,"byteLength":4},)"
        R"({"buffer":0,"byteOffset":64,"byteLength":12}],)"
        R"("accessors":[{"bufferView":0,"componentType":5126,"count":4,"type":"VEC3"},)"
        R"({"bufferView":1,"componentType":5123,"count":6,"type":"SCALAR"},)"
        R"({"bufferView":0,"componentType":5126,"count":4,"type":"VEC3","sparse":{"count":1,)"
        R"("indices":{"bufferView":2,"componentType":5123},"values":{"bufferView":3}}}]})";
    std::string padded = json;
    // GLB chunks must be a multiple of 4 bytes long, and the JSON chunk is filled up with spaces,
    // which JSON ignores at its end.
    while (padded.size() % 4 != 0) {
        padded += ' ';
    }
    ByteWriter w;
    // Magic, version 2 and the total length, left at 0 until both chunks are written.
    w.text("glTF").u32le(2).u32le(0);
    w.u32le(static_cast<uint32_t>(padded.size())).u32le(0x4E4F534A).text(padded);
    w.u32le(static_cast<uint32_t>(bin.size())).u32le(0x004E4942).append(bin.bytes);
    // The length at offset 8 counts the whole file, including the 12-byte header.
    w.patch32le(8, static_cast<uint32_t>(w.size()));
    return w.bytes;
}

// A PLY header of `elements` empty elements (lines as short as an element line can be)
// before the vertices and faces of a triangle: every element line is numbered for the
// header's messages, so the header must be read in time that grows with its size alone.
std::string plyOfManyElements(int elements) {
    std::string text = "ply\nformat ascii 1.0\n";
    for (int i = 0; i < elements; ++i) {
        text += "element e 0\n";
    }
    return text +
           "element vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
           "element face 1\nproperty list uchar int vertex_indices\nend_header\n"
           "0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n";
}

// `count` copies of record after head and before tail: texts of many tiny records.
std::string repeated(std::string_view head, std::string_view record, int count,
                     std::string_view tail = {}) {
    // A count of 0 gives just head and tail.
    std::string text(head);
    for (int i = 0; i < count; ++i) {
        text += record;
    }
    return text += tail;
}

// About as many records as the fuzzers' longest input holds.
int recordsIn64k(std::string_view record) {
    // The 512 bytes held back leave room for head and tail. "element e 0\n" has 12 bytes, so 65024
    // / 12 gives 5418 records.
    return static_cast<int>((64 * 1024 - 512) / record.size());
}

// About as many records as the chunked target's longest text holds.
int recordsInChunkedText(std::string_view record) {
    return static_cast<int>((fuzz::kChunkedMaxTextBytes - 512) / record.size());
}

// A text of one of the chunked readers, by its place in kChunkedReaders.
struct ChunkedText {
    // Becomes the first plan byte of a chunked seed, from which readSeed picks the reader again.
    size_t reader;
    // The start of the seed's file name, before the plan's numbers, so it must differ between
    // texts.
    const char* name;
    std::string text;
    bool refusedOnPurpose = false;
};

std::vector<ChunkedText> chunkedTexts() {
    // Indices into kChunkedReaders, kept beside the texts for short names.
    enum : size_t { Obj, Off, Vtk, Dxf, Stl, Ply, Xyz };
    // Compares the paths by content at compile time, so reordering the table stops the build
    // instead of sending these texts to the wrong readers.
    static_assert(std::string_view(fuzz::kChunkedReaders[Obj].path) == "fuzz.obj" &&
                  std::string_view(fuzz::kChunkedReaders[Off].path) == "fuzz.off" &&
                  std::string_view(fuzz::kChunkedReaders[Vtk].path) == "fuzz.vtk" &&
                  std::string_view(fuzz::kChunkedReaders[Dxf].path) == "fuzz.dxf" &&
                  std::string_view(fuzz::kChunkedReaders[Stl].path) == "fuzz.stl" &&
                  std::string_view(fuzz::kChunkedReaders[Ply].path) == "fuzz.ply" &&
                  std::string_view(fuzz::kChunkedReaders[Xyz].path) == "fuzz.xyz");
    const std::string vtkHead =
        "# vtk DataFile Version 3.0\nmade by hand\nASCII\nDATASET POLYDATA\n";
    // Within the LINE, the word 3DFACE is the value of code 10, not the start of a face: only its
    // place in the pairs of code and value tells. In the first face the fourth corner repeats the
    // first, in the second it repeats the third.
    const std::string dxfFaces =
        "  0\nSECTION\n  2\nENTITIES\n  0\n3DFACE\n  8\n0\n 10\n0.5\n 20\n0\n 30\n-1\n"
        " 11\n1\n 21\n0\n 31\n0\n 12\n0\n 22\n1\n 32\n2.25\n 13\n0.5\n 23\n0\n 33\n-1\n"
        "999\nnote\n  0\nLINE\n 10\n3DFACE\n  0\n3DFACE\n 10\n1e2\n 20\n-0\n 30\n3\n"
        " 11\n4\n 21\n5\n 31\n6\n 12\n7\n 22\n8\n 32\n9\n 13\n7\n 23\n8\n 33\n9\n";
    const std::string facet =
        "  facet normal 0 0 1\n    outer loop\n      vertex 0.5 -1.25 3\n"
        "      vertex 1e3 2 3\n      vertex 7 8 9\n    endloop\n  endfacet\n";
    const std::string plyHead =
        "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\nproperty float y\n"
        "property float z\nelement face 2\nproperty list uchar int vertex_indices\n"
        "end_header\n";
    // Puts '\r' before each '\n'. The texts passed in must have plain line ends, or they would get
    // two. In small chunks a border can fall between the two bytes.
    auto crlf = [](std::string_view text) {
        std::string out;
        for (char c : text) {
            if (c == '\n') {
                out += '\r';
            }
            out += c;
        }
        return out;
    };
    return {
        {Obj, "obj_cube",
         "# cube\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0 # corner\nvn 0 0 1\nvt 0 0\n"
         "f 1 2 3 4\nf 1/1 2/1 3/1\nf 1//1 3//1 4//1\ng side\nusemtl red\nf 1/1/1 2/1/1 4/1/1\n"},
        {Obj, "obj_relative", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf -3 -2 -1\nv 1 1 1\nf -1 -2 -3 1\n"},
        {Obj, "obj_continued",
         "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 \\\n 3\nf 1 \\\r\n2 3\nf 3 2 1\\\n"},
        {Obj, "obj_crlf", crlf("v 0.5 -1.25 3\nv 1e3 2 3\nv 7 8 9\nf 1 2 3\n\nf 3 2 1\nf 1 2")},
        {Obj, "obj_empty_faces", "v 0 0 0\nf\nf \nv 1 1 1\nf 1 2\nf\t1 2 \t\n"},
        {Obj, "obj_index_past_the_vertices", "v 0 0 0\nv 1 0 0\nf 1 2\nf 1 2 3\n", true},
        {Off, "off_several_values_on_a_line", "OFF\n3 2 0 0 0 0 1 0 0\n0 1 0 3 0 1 2\n3 2 1 0\n"},
        {Off, "off_crlf_comments_colours",
         crlf("OFF\n# made by hand\n3 2 0\n0.5 1.5 -2.25 # first\n\n1e2 2 3\n7 8 9\n"
              "3 0 1 2 255 0 0\n4 2 1 0 0 # quad\n")},
        {Off, "off_whole_number_vertices",
         "OFF\n5 3 0\n3 0 0\n4 1 0\n0 1 0\n3 3 3\n12 5 1\n3 0 1 2\n4 1 2 3 4\n3 4 3 2\n"},
        {Off, "off_vertices_across_lines", "OFF\n3 1 0\n0 0 0 1\n0 0\n0 1 0\n3 0\n1 2\n"},
        {Off, "off_sizes_written_unusually",
         "OFF\r\n3 4\r\n\t0\t0\t0\r\n 1 0 0 \r\n0\v1\f0\r\n+3 0 1 2\r\n03 2 1 0\r\n"
         "000003 0 2 1\r\n0\r\n4 4 4 4\n"},
        {Vtk, "vtk_sections",
         vtkHead + "POINTS 4 float\n0 0 0 1.5 0 0\n0 1 0\n0 0 1\nPOLYGONS 2 8\n3 0 1 2\n"
                   "3 1 2 3\nLINES 1 3\n2 0 1\nTRIANGLE_STRIPS 1 5\n4 0 1 3 2\n"
                   "CELL_DATA 2\nSCALARS s float\nLOOKUP_TABLE default\n1\n2\nPOINT_DATA 4\n"
                   "FIELD f 1\na 1 4 float\n1 2 3 4\n"},
        {Vtk, "vtk_polygons_before_points_twice",
         crlf(vtkHead + "POLYGONS 1 4\n3 0 1 2\nPOINTS 3 float\n0 0 0\n1 0 0\n0 1 0\n"
                        "POINTS 2 float\n5 5 5\n-1 2 0\nPOLYGONS 2 8\n3 0 1 0 3 1 0 1\n")},
        {Vtk, "vtk_offsets",
         vtkHead + "POINTS 3 float\n0 0 0\n1 0 0\n0 1 0\nPOLYGONS 3 6\nOFFSETS vtktypeint64\n"
                   "0 3 6\nCONNECTIVITY vtktypeint64\n0 1 2\n2 1 0\n"},
        {Vtk, "vtk_words_among_the_points",
         vtkHead + "POINTS 3 float\n0 0 0\ninf 0 0\n0 1 0\nPOLYGONS 2 8\n+3 0 1 2\n"
                   "03 2 1 0\n"},
        {Vtk, "vtk_empty_polygon_first",
         "ASCII\nDATASET POLYDATA\nPOINTS 1 float\n0 0 0\nPOLYGONS 2 2\n0\n1 0\n", true},
        {Vtk, "vtk_only_empty_polygons", "ASCII\nDATASET POLYDATA\nPOLYGONS 1 1\n0\n", true},
        {Dxf, "dxf_faces", dxfFaces + "  0\nENDSEC\n  0\nEOF\n"},
        {Dxf, "dxf_crlf", crlf(dxfFaces + "  0\nENDSEC\n  0\nEOF\n  0\n3DFACE\n 10\n1\n")},
        {Dxf, "dxf_no_eof", dxfFaces + "  0\n3DFACE\n  8\nEOF\n 10\n1\n"},
        {Stl, "stl_solid", "solid s\n" + facet + facet + "endsolid s\n"},
        {Stl, "stl_two_solids",
         "solid a\n" + facet + "endsolid a\nsolid b\n" + facet + facet + "endsolid b\n"},
        {Stl, "stl_crlf_comments_upper_case",
         crlf("# made by hand\nSOLID part 7\nFACET NORMAL 0 0 1 # first\nOUTER LOOP\n"
              "VERTEX 0 0 0\nVERTEX 1 0 0\n# between\nVERTEX 0 1 0\nENDLOOP\nENDFACET\n" +
              facet + "ENDSOLID part 7\n\n")},
        {Stl, "stl_no_endsolid", "solid\n" + facet + facet},
        {Ply, "ply_lists", plyHead + "0 0 0\n1.5 0 -2\n1 1e2 0\n0 1 0.25\n3 0 1 2\n4 3 2 1 0\n"},
        {Ply, "ply_colours_and_other_elements",
         "ply\nformat ascii 1.0\ncomment by hand\nelement camera 1\nproperty float zoom\n"
         "element vertex 3\nproperty float y\nproperty uchar red\nproperty uchar green\n"
         "property uchar blue\nproperty float x\nproperty list uchar float uv\n"
         "property float z\nelement face 2\nproperty uchar flag\n"
         "property list uchar uint vertex_index\nproperty list uchar float texcoord\n"
         "end_header\n2.5\n1 255 0 10 2 2 0.5 0.5 3\n4 1 2 3 5 0 6\n7 9 9 9 8 1 1 9\n"
         "1 3 2 1 0 2 0.5 0.5\n2 3 0 1 2 0\n"},
        {Ply, "ply_crlf", crlf(plyHead + "0 0 0 7\n1 0 0\n1 1 0\n0 1 0\n3 0 1 2 1 1\n3 2 1 0\n")},
        {Ply, "ply_huge_element_before_the_vertices",
         "ply\nformat ascii 1.0\nelement junk 18446744073709551615\nproperty float j\n"
         "element vertex 3\n"
         "property float x\nproperty float y\nproperty float z\nelement face 1\n"
         "property list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n",
         true},
        {Ply, "ply_blank_line_among_other_values",
         "ply\nformat ascii 1.0\nelement a 4\nproperty int a\nend_header\n000 aaaaaa\n0 a\n\n"
         "00 aaa\naaaaaaaaaaaaaaaaaaaaaaa\n",
         true},
        {Ply, "ply_many_elements", plyOfManyElements(recordsInChunkedText("element e 0\n"))},
        {Off, "off_many_comments",
         repeated("OFF\n", "# c\n\n", recordsInChunkedText("# c\n\n"),
                  "3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n")},
        {Xyz, "xyz_count_colours_comments",
         "# scan\n4\n0 0 0 -12 255 0 0\n1 0.5 -2 7 0 255 0 # g\n\n// b\n"
         "1e3 inf 3 0 0 0 255\r\n-0 nan .5 1 9 9 9"},
        {Xyz, "xyz_shares_and_wholes", "1 2 3 0.5 1.0 0.\n4 5 6 1 0 2\n7 8 9 0.25 0.75 1.\n"},
        {Xyz, "xyz_other_form_late", "1 2 3\n4 5 6\n7 8 9\n1 2 3 4\n", true},
        {Vtk, "vtk_many_sections",
         repeated(vtkHead + "POINTS 3 float\n0 0 0\n1 0 0\n0 1 0\n", "POLYGONS 1 4\n3 0 1 2\n",
                  recordsInChunkedText("POLYGONS 1 4\n3 0 1 2\n"))},
    };
}

// The plan bytes the chunked seeds start with: chunk size, threads.
constexpr std::pair<int, int> kSeedPlans[] = {{1, 2}, {3, 4}, {5, 2}, {7, 3}, {20, 2}};

// A 3MF model part: a coloured tetrahedron placed twice, once through components.
std::string threeMfModel(const std::string& objectsPart) {
    // With an empty objectsPart there is no component pointing to another part. Transforms list
    // three rows and then the translation, applied to row vectors. Through the components, vertex
    // (1,0,0) becomes (3,1,1); the build item then turns it a quarter round z and adds 5 to x,
    // which gives (4,3,1). Two triangles override the object's default colour with their own pid.
    return R"(<?xml version="1.0" encoding="UTF-8"?><model unit="millimeter" )"
           R"(xmlns="http://schemas.microsoft.com/3dmanufacturing/core/2015/02" )"
           R"(xmlns:m="http://schemas.microsoft.com/3dmanufacturing/material/2015/02" )"
           R"(xmlns:p="http://schemas.microsoft.com/3dmanufacturing/production/2015/06" )"
           R"(requiredextensions="m"><resources><basematerials id="1">)"
           R"(<base name="red" displaycolor="#FF0000"/></basematerials><m:colorgroup id="2">)"
           R"(<m:color color="#00FF00"/><m:color color="#0000FF80"/></m:colorgroup>)"
           R"(<object id="3" type="model" pid="1" pindex="0"><mesh><vertices>)"
           R"(<vertex x="0" y="0" z="0"/><vertex x="1" y="0" z="0"/><vertex x="0" y="1.5" z="0"/>)"
           R"(<vertex x="0" y="0" z="2e0"/></vertices><triangles><triangle v1="0" v2="2" v3="1"/>)"
           R"(<triangle v1="0" v2="1" v3="3" pid="2" p1="0" p2="1"/>)"
           R"(<triangle v1="0" v2="3" v3="2"/><triangle v1="1" v2="2" v3="3" pid="2" p1="1"/>)"
           R"(</triangles></mesh></object><object id="4"><components>)"
           R"(<component objectid="3" transform="2 0 0 0 2 0 0 0 2 1 1 1"/>)" +
           (objectsPart.empty() ? std::string()
                                : R"(<component objectid="7" p:path=")" + objectsPart + R"("/>)") +
           R"(</components></object></resources><build><item objectid="3"/>)"
           R"(<item objectid="4" transform="0 1 0 -1 0 0 0 0 1 5 0 0"/></build></model>)";
}

// Adds the plain seeds first, then the chunked ones, then the streamed ones. The order matters at
// the end: the streamed part copies the "gltf" seeds already in the list, so a glTF seed added
// after it would not get a streamed form.
std::vector<Seed> allSeeds() {
    std::vector<Seed> seeds;
    auto add = [&](std::string target, std::string name, std::vector<std::byte> bytes,
                   bool refusedOnPurpose = false) {
        seeds.push_back({std::move(target), std::move(name), std::move(bytes), refusedOnPurpose});
    };
    add("off", "square.off",
        textBytes("OFF\n4 2 0\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n3 0 1 2\n3 0 2 3\n"));
    // Lower-case keyword, no edge count, two vertices on one line, and colour values after the
    // polygon.
    add("off", "comments.off",
        textBytes("off\n# a comment\n3 1\n0 0 0 1 0 0\n0 1 0\n3 0 1 2 255 0 0\n"));
    add("xyz", "cloud.xyz", textBytes("0 0 0 255 0 0\n1 0 0 0 255 0\n0 1 0 0 0 255\n"));
    add("xyz", "count.pts", textBytes("2\n1 2 3 -1000 10 20 30\n4 5 6 2000 40 50 60\n"));
    // Beside the corner forms it has relative indices: with 8 vertices, -1 -2 -3 means 8 7 6.
    add("obj", "cube.obj",
        textBytes("# cube\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\n"
                  "v 1 0 1\nv 1 1 1\nv 0 1 1\nvn 0 0 1\nvt 0 0\n"
                  "f 1 2 3 4\nf 5/1 8/1 7/1 6/1\nf 1//1 5//1 6//1 2//1\n"
                  "f 2/1/1 6/1/1 7/1/1 3/1/1\nf -1 -2 -3\ng side\n"
                  "usemtl red\nf 3 7 8 4\n"));
    add("vtk", "square.vtk",
        textBytes("# vtk DataFile Version 3.0\nsquare\nASCII\nDATASET POLYDATA\n"
                  "POINTS 4 float\n0 0 0 1 0 0\n1 1 0 0 1 0\nPOLYGONS 2 8\n3 0 1 2\n3 0 2 3\n"));
    add("vtk", "strips.vtk",
        textBytes("# vtk DataFile Version 2.0\nstrip\nASCII\nDATASET POLYDATA\n"
                  "POINTS 4 double\n0 0 0 1 0 0 1 1 0 0 1 0\nLINES 1 3\n2 0 1\n"
                  "TRIANGLE_STRIPS 1 5\n4 0 1 3 2\nPOINT_DATA 4\n"));
    // The first face has four different corners; in the second the fourth repeats the third, which
    // is how DXF writes a triangle.
    add("dxf", "faces.dxf",
        textBytes("  0\nSECTION\n  2\nENTITIES\n  0\n3DFACE\n  8\n0\n 10\n0.0\n 20\n0.0\n"
                  " 30\n0.0\n 11\n1.0\n 21\n0.0\n 31\n0.0\n 12\n1.0\n 22\n1.0\n 32\n0.0\n"
                  " 13\n0.0\n 23\n1.0\n 33\n0.0\n  0\n3DFACE\n  8\n0\n 10\n0.0\n 20\n0.0\n"
                  " 30\n1.0\n 11\n2.0\n 21\n0.0\n 31\n0.0\n 12\n0.0\n 22\n2.0\n 32\n1.0\n"
                  " 13\n0.0\n 23\n2.0\n 33\n1.0\n  0\nENDSEC\n  0\nEOF\n"));
    add("3ds", "one.3ds", threeDsFile(1));
    add("3ds", "two.3ds", threeDsFile(2));
    add("cob", "square.cob", cobFile());
    add("lwo", "square.lwob", lwoFile(false));
    add("lwo", "square.lwo2", lwoFile(true));
    add("x", "binary.x", xFile("bin "));
    add("x", "text.x", xFile("txt "), true);
    add("x", "compressed.x", xFile("com "), true);
    add("mdl", "single.mdl", mdlFile(false));
    add("mdl", "group.mdl", mdlFile(true));
    add("md2", "triangle.md2", md2File());
    add("stl", "square.stl",
        textBytes("solid square\n facet normal 0 0 1\n  outer loop\n   vertex 0 0 0\n"
                  "   vertex 1 0 0\n   vertex 1 1 0\n  endloop\n endfacet\nendsolid square\n"
                  "solid second\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 1 0\n"
                  "vertex 0 1 0\nendloop\nendfacet\nendsolid\n"));
    add("stl", "binary.stl", binaryStlFile());
    add("ply", "square.ply",
        textBytes("ply\nformat ascii 1.0\ncomment square\nelement vertex 4\nproperty float x\n"
                  "property float y\nproperty float z\nproperty float red\nproperty float green\n"
                  "property float blue\nelement face 1\nproperty list uchar int vertex_index\n"
                  "end_header\n0 0 0 1 0 0\n1 0 0 0 1 0\n1 1 0 0 0 1\n0 1 0 1 1 1\n4 0 1 2 3\n"));
    add("ply", "little.ply", binaryPlyFile(false));
    add("ply", "big.ply", binaryPlyFile(true));
    add("gltf", "square.glb", glbFile());
    // The buffer is embedded as a data URI, so no second file is needed. Both accessors read the
    // same view, so the positions serve as colours too, and mode 6 draws the four points as a fan.
    add("gltf", "embedded.gltf",
        textBytes(
            R"({"asset":{"version":"2.0"},"meshes":[{"primitives":[{"attributes":)"
            R"({"POSITION":0,"COLOR_0":1},"mode":6}]}],"buffers":[{"byteLength":48,"uri":)"
            R"("data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAACAPwAAgD8AAAAAAAAAAAAAgD8AAAAA"}],)"
            R"("bufferViews":[{"buffer":0,"byteLength":48}],"accessors":[{"bufferView":0,)"
            R"("componentType":5126,"count":4,"type":"VEC3"},{"bufferView":0,)"
            R"("componentType":5126,"count":4,"type":"VEC3"}]})"));
    add("3mf", "tetrahedra.3mf", test::packageOf(threeMfModel("")));
    // The component's path starts with a slash while the package entry has none; the two have to
    // be matched to find object 7.
    add("3mf", "parts.3mf",
        test::packageOf(
            threeMfModel("/3D/Objects/a.model"),
            {{"3D/Objects/a.model",
              R"(<model xmlns="http://schemas.microsoft.com/3dmanufacturing/core/2015/02">)"
              R"(<resources><object id="7"><mesh><vertices><vertex x="0" y="0" z="0"/>)"
              R"(<vertex x="1" y="0" z="0"/><vertex x="0" y="1" z="0"/></vertices>)"
              R"(<triangles><triangle v1="0" v2="1" v3="2"/></triangles></mesh>)"
              R"(</object></resources><build/></model>)"}}));
    // The bare model without a package around it; readSeed wraps it before reading.
    add("3mf", "model.xml", textBytes(threeMfModel("/3D/Objects/a.model")));
    // Vertex and triangle runs in the forms the reader's own scan reads and in those it
    // leaves to the XML parser.
    add("3mf", "runs.xml",
        textBytes("<?xml version=\"1.0\"?>\r\n<model xmlns=\"http://schemas.microsoft.com/"
                  "3dmanufacturing/core/2015/02\"><resources><basematerials id=\"5\"><base "
                  "name=\"a\" displaycolor=\"#FF0000\"/></basematerials><object id=\"1\">"
                  "<mesh><vertices>\r<vertex x=\"0\" y=\"0\" z=\"0\"/>\n<vertex z='0' "
                  "y='0'\r\n x='1e0'/><vertex x=\" +0 \" y=\"&#49;\" z=\"-0\"/><!-- <vertex/> "
                  "--><![CDATA[<vertex x=\"9\"/>]]><vertex x = \"0\" y\t=\".5\" z=\"1\"/>"
                  "</vertices><triangles><triangle v1=\"0\" v2=\"1\" v3=\"2\"/>\r\n"
                  "<triangle v3='3' v1='0' v2='1' pid='5' p1='0'/><triangle v1=\"0\" v2=\"2\" "
                  "v3=\"3\" w=\"x\"/></triangles></mesh></object></resources><build><item "
                  "objectid=\"1\"/></build></model>\n"));
    add("settings", "defaults.ini",
        textBytes("1.1_BETA facetor\n0\n1\n0\n0\n0.300000\n0\n1\n0\n1\n0\n1\n1\n"
                  "1.000000 1.000000 1.000000\n0.000000 0.501961 1.000000\n150 150 400 400 1\n"));
    add("settings", "one_line.ini",
        textBytes("1.1_BETA facetor 1 0 1 1 0.9 1 0 1 0 1 0 0 0.5 0.5 0.5 1 0 0 20 30 640 480 3"));
    add("settings", "other_version.ini", textBytes("1.0 facetor\n1\n"));
    add("recent", "three.ini", textBytes("3\n8\n/m/c.obj\n12\n/m/b b.3ds\n8\n/m/a.off\n"));
    // Announces 40 characters where far fewer follow, then a negative length.
    add("recent", "short.ini", textBytes("2\n40\nshort\r\n-3\n\n"));
    // A list, then the paths to open after a NUL byte each.
    static const char kAdds[] = "1\n5\n/a.of\0/m/new one.obj\0/m/a\n5\nevil.off\0 lead\0/m/b.3ds";
    // sizeof counts the literal's closing NUL, so 1 is taken off, while the explicit length keeps
    // the NULs inside. Passing kAdds alone would stop at the first one.
    add("recent", "adds.ini", textBytes(std::string_view(kAdds, sizeof kAdds - 1)));
    add("file", "text.bin", textBytes("OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n"));
    add("file", "empty.bin", {});
    // %20 decodes to a space, and %0A to a line break, so the second path spans three lines once
    // decoded.
    add("names", "drop.uri",
        textBytes("# dropped\r\nfile:///home/me/my%20cube.off\r\nfile://host/a%0A5%0Aevil.obj\n"
                  "/plain/model.3ds\n\"/quoted name.lwo\" tail\nfile:///m.x\n"));
    add("names", "command_line.txt", textBytes("\"/home/me/cube one.dxf\""));
    add("names", "endings.uri", textBytes("file:///m/scene.gltf\n/m/b.GLB\n/m/c.X\n"));
    add("size", "pair.txt", textBytes("400x300"));
    add("size", "square.txt", textBytes("128"));
    add("bmp", "rgb24.bmp", bmpFile(3, 2, 24));
    // A row of 33 pixels takes 99 bytes and gets one byte of padding.
    add("bmp", "wide24.bmp", bmpFile(33, 3, 24));
    add("bmp", "palette8.bmp", bmpFile(4, 4, 8));
    // Nine one-bit pixels spill into a second byte, and the row is padded to 4.
    add("bmp", "mono1.bmp", bmpFile(9, 2, 1));
    // The negative height stores the rows from the top down.
    add("bmp", "topdown24.bmp", bmpFile(2, -2, 24));
    add("image", "rgba8.png",
        test::writePng(test::pngCase({"", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false}).first));
    add("image", "grey16.png",
        test::writePng(test::pngCase({"", PNG_COLOR_TYPE_GRAY, 16, false, false}).first));
    add("image", "palette4_alpha_interlaced.png",
        test::writePng(test::pngCase({"", PNG_COLOR_TYPE_PALETTE, 4, true, true}).first));
    add("image", "rgb8_key.png",
        test::writePng(test::pngCase({"", PNG_COLOR_TYPE_RGB, 8, false, true}).first));
    {
        // One picture is altered from seed to seed, so each keeps the settings not changed since
        // the last. The block keeps it from being used further down.
        test::JpegPicture jpeg;
        // Neither 9 nor 7 is a multiple of 8, so the blocks at the right and bottom edges are only
        // partly filled.
        jpeg.width = 9;
        jpeg.height = 7;
        add("image", "baseline.jpg", test::writeJpeg(jpeg));
        jpeg.progressive = true;
        add("image", "progressive.jpg", test::writeJpeg(jpeg));
        // Set back, or the grey and CMYK pictures would be progressive as well.
        jpeg.progressive = false;
        jpeg.space = JCS_GRAYSCALE;
        // The number of components goes together with the colour space and with the number of
        // values in colour: one here, four for CMYK.
        jpeg.components = 1;
        jpeg.colour = {77};
        add("image", "grey.jpg", test::writeJpeg(jpeg));
        jpeg.space = JCS_CMYK;
        jpeg.components = 4;
        jpeg.colour = {255, 128, 0, 255};
        add("image", "cmyk.jpg", test::writeJpeg(jpeg));
    }
    add("image", "interlaced_transparent.gif", test::writeGif(true, true));
    // Options stand before a file name that itself contains a space, and the last lines have a map
    // without a file and a material without a name.
    add("mtl", "oddities.mtl",
        textBytes("# library\r\nnewmtl red\r\n\tKd 1 0 0\r\nd 0.5\r\nPr 0.2\r\n"
                  "newmtl pic\n  kd 0.5\n  map_Kd -s 2 2 -o 0.5 -bm 1 -clamp on my pic.png\n"
                  "newmtl spectral\nKd spectral a.rfl 1\nmap_Kd\nnewmtl\n"));
    add("ply", "face_colours.ply",
        textBytes("ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
                  "property float z\nelement face 2\nproperty list uchar int vertex_indices\n"
                  "property uchar red\nproperty uchar green\nproperty uchar blue\nend_header\n"
                  "0 0 0\n1 0 0\n0 1 0\n3 0 1 2 255 0 0\n3 0 2 1 0 255 0\n"));
    // A library name with an escaped space, a texture index counted from the end, a usemtl without
    // a name and a face continued over a line.
    add("obj", "materials.obj",
        textBytes("mtllib a\\ b.mtl missing.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\n"
                  "usemtl red\nf 1/1 2/2 3/-1\nusemtl\nf 1 2 \\\n 3\n"));
    // Texts of many tiny records: each reader's work must grow with the text alone.
    add("ply", "many_elements.ply", textBytes(plyOfManyElements(recordsIn64k("element e 0\n"))));
    // The tail's 12 zero bytes are the three floats of the one vertex. They come from a counted
    // string because a literal would end at the first NUL.
    add("ply", "many_binary_elements.ply",
        textBytes(
            repeated("ply\nformat binary_little_endian 1.0\n", "element e 0\n",
                     recordsIn64k("element e 0\n"),
                     "element vertex 1\nproperty float x\nproperty float y\nproperty float z\n"
                     "end_header\n" +
                         std::string(12, '\0'))));
    add("ply", "many_comments.ply",
        textBytes(
            repeated("ply\nformat ascii 1.0\n", "comment c\n", recordsIn64k("comment c\n"),
                     "element vertex 1\nproperty float x\nproperty float y\nproperty float z\n"
                     "end_header\n0 0 0\n")));
    add("off", "many_comments.off",
        textBytes(repeated("OFF\n", "# c\n\n", recordsIn64k("# c\n\n"),
                           "3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n")));
    // The header's polygon count and the number of records come from the same call, so they agree:
    // 65024 / 2 = 32512 polygons without corners.
    add("off", "many_empty_polygons.off",
        textBytes(repeated("OFF\n1 " + std::to_string(recordsIn64k("0\n")) + " 0\n0 0 0\n", "0\n",
                           recordsIn64k("0\n"))));
    const std::string vtkHead = "# vtk DataFile Version 3.0\nx\nASCII\nDATASET POLYDATA\n";
    add("vtk", "many_polygon_sections.vtk",
        textBytes(repeated(vtkHead + "POINTS 3 float\n0 0 0\n1 0 0\n0 1 0\n",
                           "POLYGONS 1 4\n3 0 1 2\n", recordsIn64k("POLYGONS 1 4\n3 0 1 2\n"))));
    // Each section brings one point, and the polygon comes only after the last of them.
    add("vtk", "many_point_sections.vtk",
        textBytes(repeated(vtkHead, "POINTS 1 float\n0 0 0\n",
                           recordsIn64k("POINTS 1 float\n0 0 0\n"), "POLYGONS 1 4\n3 0 0 0\n")));
    add("vtk", "many_empty_sections.vtk",
        textBytes(repeated(vtkHead, "POINTS 0 float\nPOLYGONS 0 0\n",
                           recordsIn64k("POINTS 0 float\nPOLYGONS 0 0\n"))));
    add("stl", "many_solids.stl",
        textBytes(repeated("", "solid\nendsolid\n", recordsIn64k("solid\nendsolid\n"))));
    // Faces without any coordinates, each cut short by the next one.
    add("dxf", "many_faces.dxf",
        textBytes(repeated("", "0\n3DFACE\n", recordsIn64k("0\n3DFACE\n"), "0\nEOF\n")));
    add("obj", "many_groups.obj",
        textBytes(repeated("v 0 0 0\n", "g a\nf 1 1 1\n", recordsIn64k("g a\nf 1 1 1\n"))));

    // The chunked target: plan bytes, then the text.
    for (const ChunkedText& c : chunkedTexts()) {
        for (const auto& [chunkBytes, threads] : kSeedPlans) {
            ByteWriter w;
            // The plan is stored less its smallest value: {20, 2} becomes the bytes 19 and 0 after
            // the reader's number. These bytes must add up to kChunkedPlanBytes, which readSeed
            // skips to reach the text.
            w.u8(static_cast<uint8_t>(c.reader))
                .u8(static_cast<uint8_t>(chunkBytes - 1))
                .u8(static_cast<uint8_t>(threads - 2))
                .text(c.text);
            // For example "obj_cube_20b_2t"; the numbers keep the seeds of one text apart.
            add("chunked",
                std::string(c.name) + "_" + std::to_string(chunkBytes) + "b_" +
                    std::to_string(threads) + "t",
                w.bytes, c.refusedOnPurpose);
        }
    }
    // The streamed target: plan bytes, then the text, the chunked texts and the binary
    // forms of the formats that read them in slices. Its last plan's threshold is above
    // every text, so the whole-file reading is seeded too.
    std::vector<std::tuple<size_t, std::string, std::vector<std::byte>, bool>> streamed;
    // The two tables have different orders (PLY is 5 in one and 6 in the other), so readers are
    // matched by path. A text whose path is not among the streamed readers is left out.
    for (const ChunkedText& c : chunkedTexts()) {
        const std::string_view path = fuzz::kChunkedReaders[c.reader].path;
        for (size_t i = 0; i < std::size(fuzz::kStreamedReaders); ++i) {
            if (path == fuzz::kStreamedReaders[i].path) {
                streamed.emplace_back(i, c.name, textBytes(c.text), c.refusedOnPurpose);
            }
        }
    }
    // Only the readers that get binary or glTF seeds by hand need a name; the assertion below ties
    // these numbers to the table.
    enum : size_t { StlReader = 4, GltfReader = 5, PlyReader = 6 };
    static_assert(std::string_view(fuzz::kStreamedReaders[StlReader].path) == "fuzz.stl" &&
                  std::string_view(fuzz::kStreamedReaders[GltfReader].path).ends_with(".gltf") &&
                  std::string_view(fuzz::kStreamedReaders[PlyReader].path) == "fuzz.ply");
    // An empty input for each streamed reader. Its refusal is expected.
    for (size_t i = 0; i < std::size(fuzz::kStreamedReaders); ++i) {
        streamed.emplace_back(i, "empty_" + std::to_string(i), std::vector<std::byte>{}, true);
    }
    streamed.emplace_back(StlReader, "binary_stl", binaryStlFile(), false);
    streamed.emplace_back(PlyReader, "little_ply", binaryPlyFile(false), false);
    streamed.emplace_back(PlyReader, "big_ply", binaryPlyFile(true), false);
    // Reuses the glTF seeds added earlier. Dots in their names become underscores, so "square.glb"
    // gives names starting with "square_glb".
    for (size_t i = 0, n = seeds.size(); i < n; ++i) {
        if (seeds[i].target == "gltf") {
            std::string name = seeds[i].name;
            std::replace(name.begin(), name.end(), '.', '_');
            streamed.emplace_back(GltfReader, name, seeds[i].bytes, seeds[i].refusedOnPurpose);
        }
    }
    constexpr std::tuple<int, int, int> kStreamedPlans[] = {
        {1, 1, 0}, {3, 4, 0}, {7, 2, 0}, {20, 3, 0}, {64, 2, 255}};
    for (const auto& [reader, name, bytes, refused] : streamed) {
        // The thread count is stored less 1 here, not less 2 as in the chunked target, since these
        // plans start at one thread. {1, 1, 0} becomes three zero bytes after the reader's number.
        for (const auto& [chunkBytes, threads, threshold] : kStreamedPlans) {
            ByteWriter w;
            w.u8(static_cast<uint8_t>(reader))
                .u8(static_cast<uint8_t>(chunkBytes - 1))
                .u8(static_cast<uint8_t>(threads - 1))
                .u8(static_cast<uint8_t>(threshold));
            std::vector<std::byte> seed = w.bytes;
            seed.insert(seed.end(), bytes.begin(), bytes.end());
            // A threshold other than 0 adds "_whole", as in "big_ply_64b_2t_whole".
            add("streamed",
                name + "_" + std::to_string(chunkBytes) + "b_" + std::to_string(threads) + "t" +
                    (threshold != 0 ? "_whole" : ""),
                seed, refused);
        }
    }
    return seeds;
}

using Parse = LoadResult (*)(Bytes, const char*);

// Finds the reader by the target's name. The targets that read no model, such as "settings" or
// "bmp", get a null pointer, and so do "chunked" and "streamed", which readSeed handles before it
// asks here.
Parse readerFor(const std::string& target) {
    static const std::pair<const char*, Parse> kReaders[] = {
        {"off", parseOff},   {"obj", parseObj}, {"vtk", parseVtk}, {"dxf", parseDxf},
        {"3ds", parse3ds},   {"cob", parseCob}, {"lwo", parseLwo}, {"x", parseX},
        {"mdl", parseMdl},   {"md2", parseMd2}, {"stl", parseStl}, {"ply", parsePly},
        {"gltf", parseGltf}, {"3mf", parse3mf}, {"xyz", parseXyz}};
    for (const auto& [name, parse] : kReaders) {
        if (target == name) {
            return parse;
        }
    }
    return nullptr;
}

// A model seed read back on one thread (the chunked target's by the reader its first
// byte picks); an accepted empty result for the other targets.
LoadResult readSeed(const Seed& seed) {
    // The remainder keeps any first byte within the table. The byte is the reader's place, written
    // by allSeeds.
    if (seed.target == "chunked") {
        const auto& reader = fuzz::kChunkedReaders[static_cast<size_t>(seed.bytes.at(0)) %
                                                   std::size(fuzz::kChunkedReaders)];
        ChunkPlan one;
        // The chunk size and thread count in the seed's own plan bytes are not used for this
        // check.
        one.threads = 1;
        return reader.parse(Bytes(seed.bytes).subspan(fuzz::kChunkedPlanBytes), reader.path, one);
    }
    if (seed.target == "streamed") {
        const auto& reader = fuzz::kStreamedReaders[static_cast<size_t>(seed.bytes.at(0)) %
                                                    std::size(fuzz::kStreamedReaders)];
        // Skips the plan bytes, so the input must be at least that long; the seeds from allSeeds
        // are.
        return reader.parseOne(Bytes(seed.bytes).subspan(fuzz::kStreamedPlanBytes), reader.path);
    }
    // A ZIP package starts with the letters PK, so another first byte means a bare model, such as
    // model.xml with its '<'.
    if (seed.target == "3mf" && (seed.bytes.size() < 2 || seed.bytes[0] != std::byte{'P'})) {
        // The target reads any other input as the model part of a package (with a part
        // a p:path may name), as here.
        const std::vector<std::byte> package = test::packageOf(
            std::string(reinterpret_cast<const char*>(seed.bytes.data()), seed.bytes.size()),
            {{"3D/Objects/a.model",
              R"(<model xmlns="http://schemas.microsoft.com/3dmanufacturing/core/2015/02">)"
              R"(<resources><object id="7"><mesh><vertices><vertex x="0" y="0" z="0"/>)"
              R"(<vertex x="1" y="0" z="0"/><vertex x="0" y="1" z="0"/></vertices><triangles>)"
              R"(<triangle v1="0" v2="1" v3="2"/></triangles></mesh></object></resources>)"
              R"(<build/></model>)"}});
        return parse3mf(package, seed.name.c_str());
    }
    if (Parse parse = readerFor(seed.target)) {
        return parse(seed.bytes, seed.name.c_str());
    }
    // Targets without a model reader count as accepted, so main prints nothing about them.
    LoadResult none;
    none.ok = true;
    return none;
}

}  // namespace
}  // namespace facetor

// Writes each seed, then reads it back. It returns 2 for wrong arguments and 1 at the first file
// it can't write. Refused or overlong seeds only produce messages, and the exit code stays 0.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: facetor-make-seeds FOLDER\n");
        return 2;
    }
    namespace fs = std::filesystem;
    int written = 0;
    for (const auto& seed : facetor::allSeeds()) {
        const fs::path folder = fs::path(argv[1]) / seed.target;
        std::error_code ec;
        // The error code isn't looked at here: if the folder is missing, opening the file below
        // fails and the check after the write reports it.
        fs::create_directories(folder, ec);
        const std::string path = (folder / seed.name).string();
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(seed.bytes.data()),
                  static_cast<std::streamsize>(seed.bytes.size()));
        if (!out) {
            std::fprintf(stderr, "make-seeds: cannot write %s\n", path.c_str());
            return 1;
        }
        ++written;
        // Such a seed is still written and counted. The warning matters because the part past the
        // limit would never be read by the target.
        if (seed.target == "chunked" &&
            seed.bytes.size() >
                facetor::fuzz::kChunkedPlanBytes + facetor::fuzz::kChunkedMaxTextBytes) {
            std::fprintf(stderr, "make-seeds: chunked/%s is longer than the target reads\n",
                         seed.name.c_str());
        }
        if (seed.target == "streamed" &&
            seed.bytes.size() >
                facetor::fuzz::kStreamedPlanBytes + facetor::fuzz::kChunkedMaxTextBytes) {
            std::fprintf(stderr, "make-seeds: streamed/%s is longer than the target reads\n",
                         seed.name.c_str());
        }
        // Reads the bytes in memory, not the file just written, so this tests the seed and its
        // reader and not the disk.
        const facetor::LoadResult result = facetor::readSeed(seed);
        if (!result.ok && !seed.refusedOnPurpose) {
            std::fprintf(stderr, "make-seeds: %s/%s refused: %s", seed.target.c_str(),
                         seed.name.c_str(), result.error.c_str());
        }
    }
    std::printf("make-seeds: %d seeds in %s\n", written, argv[1]);
    return 0;
}
