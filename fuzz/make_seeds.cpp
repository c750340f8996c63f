// Writes the seed corpus of every fuzz target: small valid files of each format (and a
// few near-valid ones), one folder per target under the folder given. Each model seed
// is also read back, and a seed its reader refuses is reported, so the seeds keep
// covering the readers as they change.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/readers.h"
#include "render/background.h"
#include "test_support.h"  // ByteWriter

namespace facetor {
namespace {

using test::ByteWriter;

// The target is both the folder the seed is written to and the key readerFor looks up, so a
// misspelt model target is written but not read back. The name is the file name and is also handed
// to the reader with the bytes.
struct Seed {
    std::string target;
    std::string name;
    std::vector<std::byte> bytes;
};

// The view's length decides how much is taken, so NUL bytes survive when the caller passes one. A
// plain literal stops at its first NUL.
std::vector<std::byte> textBytes(std::string_view s) {
    ByteWriter w;
    w.text(s);
    return w.bytes;
}

// Four corners of a unit square in the z = 0 plane, three floats each, in order round the edge.
// Corner v starts at float 3 * v. The 3DS, COB, LWO, STL, PLY and GLB builders all take their
// points from here, so a change moves all of those seeds.
const float kSquare[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};

// 3DS: main > editor > named object > triangle mesh > vertices, faces, local axes.
std::vector<std::byte> threeDsFile(int objects) {
    ByteWriter w;
    std::vector<size_t> open;
    // Remembers where the chunk starts and writes a zero length, since the length is known only
    // once the body is written. Each begin needs its own end, innermost first.
    auto begin = [&](uint16_t id) {
        open.push_back(w.size());
        w.u16le(id).u32le(0);
    };
    // A 3DS length counts the chunk's own six-byte header, so it runs from the id to the current
    // end. The patch goes two bytes in, past the id. The 0x0002 chunk, with a four-byte body, gets
    // length 10.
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
    for (int o = 0; o < objects; ++o) {
        begin(0x4000);
        // The object's name is NUL-terminated with no count before it, and its sub-chunks start
        // right after the NUL.
        w.text("Box").u8(0);
        begin(0x4100);
        begin(0x4110);
        w.u16le(4);
        for (float f : kSquare) {
            w.f32le(f);
        }
        end();
        begin(0x4120);
        // The count 2, then four words per face: three corner indices and a fourth word. The faces
        // 0 1 2 and 0 2 3 together cover the square.
        w.u16le(2).u16le(0).u16le(1).u16le(2).u16le(7).u16le(0).u16le(2).u16le(3).u16le(7);
        // Opened before the face chunk is closed, so it nests inside it and its bytes count in the
        // face chunk's length. It holds one 32-bit word for each of the two faces.
        begin(0x4150);  // smoothing groups after the faces
        w.u32le(1).u32le(1);
        end();
        end();
        begin(0x4160);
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
    // The text is 18 bytes, and 14 zeros bring the header to the 32 bytes at which the first chunk
    // starts.
    w.text("Caligari V00.01BLH").zeros(14);
    // Writes a 20-byte chunk header whose last field is the length, patched after the body has
    // run. Unlike 3DS, the length leaves the header out: "Mat1", with 12 zero bytes, gets 12.
    auto chunk = [&](std::string_view type, const std::function<void()>& body) {
        w.text(type).u16le(0).u16le(4).u32le(1).u32le(0);
        const size_t at = w.size();
        w.u32le(0);
        body();
        w.patch32le(at, static_cast<uint32_t>(w.size() - at - 4));
    };
    chunk("PolH", [&] {
        w.u16le(0).u16le(4).text("Cube");
        for (float f : {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}) {
            w.f32le(f);
        }
        // Three rows of four: the identity with a 2 at the end of the first row, which is a shift
        // of 2 along x. A reader that ignores the matrix would give different points.
        for (float f : {1, 0, 0, 2, 0, 1, 0, 0, 0, 0, 1, 0}) {
            w.f32le(f);
        }
        w.i32le(4);
        for (float f : kSquare) {
            w.f32le(f);
        }
        w.i32le(1).f32le(0).f32le(0);
        // The hole below counts as one of these two face records.
        w.i32le(2);
        w.u8(0).u16le(4).u16le(0);
        // Each corner is a pair: an index into the four points, then one into the single texture
        // coordinate, hence 0 every time.
        for (int32_t i : {0, 1, 2, 3}) {
            w.i32le(i).i32le(0);
        }
        // This record has one 16-bit word fewer than the face above: after the flag byte comes the
        // corner count and then the pairs at once. A reader that expects the same layout for both
        // loses its place here.
        w.u8(8).u16le(1).i32le(0).i32le(0);  // a hole
    });
    chunk("Mat1", [&] { w.zeros(12); });
    w.text("END ").u16le(1).u16le(0).u32le(9).u32le(0).u32le(0);
    return w.bytes;
}

// LWOB or LWO2 form with points, polygons and a surface.
std::vector<std::byte> lwoFile(bool lwo2) {
    ByteWriter w;
    std::vector<size_t> open;
    // Keeps the position of the length field, not of the tag, because an IFF length counts neither
    // the tag nor itself.
    auto begin = [&](std::string_view tag) {
        w.text(tag);
        open.push_back(w.size());
        w.u32be(0);
    };
    auto end = [&] {
        const size_t at = open.back();
        open.pop_back();
        const size_t size = w.size() - at - 4;
        w.patch32be(at, static_cast<uint32_t>(size));
        // IFF pads an odd body to an even size with a byte that its own length leaves out but the
        // enclosing FORM counts, which works because FORM is patched last. LAYR shows it: the body
        // is 17 bytes, the length says 17, and a zero follows. The stack is already popped here,
        // so an empty one means FORM itself, which gets no padding.
        if (lwo2 && (size & 1) != 0 && !open.empty()) {
            w.u8(0);
        }
    };
    begin("FORM");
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
    // LWO2 names the polygon type first and then gives a count and indices for each polygon. LWOB
    // has no type, and ends each polygon with a surface number that counts from 1, here the single
    // name in SRFS.
    if (lwo2) {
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
        w.u16be(4).u16be(0).u16be(1).u16be(2).u16be(3).u16be(1);
        w.u16be(3).u16be(0).u16be(1).u16be(2).u16be(1);
    }
    end();
    begin("SURF");
    // The name matches the one in TAGS or SRFS. The sub-chunk inside SURF has a 16-bit length,
    // unlike the 32-bit ones that begin writes.
    w.text("Default").u8(0).text("COLR").u16be(4).zeros(4);
    end();
    end();
    return w.bytes;
}

// The type must be four characters, trailing space included, so that the header keeps its 16
// bytes: 8 for magic and version, 4 for the type, 4 for the float size. The compressed form adds
// four more to name the method.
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
    // Scale, then origin on the next line. A packed vertex byte b unpacks to b * scale + origin,
    // so the last vertex of the frame, (0, 255, 2), becomes (-10, 127.5, 6).
    w.f32le(0.5f).f32le(0.5f).f32le(0.5f);
    w.f32le(-10).f32le(0).f32le(5);
    w.f32le(1).f32le(0).f32le(0).f32le(0);
    w.i32le(2).i32le(4).i32le(2);  // numSkins, skinWidth, skinHeight
    w.i32le(3).i32le(1).i32le(1).i32le(0).i32le(0).f32le(1);
    // A skin picture is 4 * 2 = 8 bytes, from the width and height above. The group on the next
    // line holds two pictures, so it has two times and 16 bytes. Changing the skin size means
    // changing both runs of zeros.
    w.i32le(0).zeros(8);
    w.i32le(1).i32le(2).f32le(0.1f).f32le(0.2f).zeros(16);
    for (int i = 0; i < 3; ++i) {
        w.i32le(0).i32le(i).i32le(i);
    }
    w.i32le(1).i32le(0).i32le(1).i32le(2);
    if (groupFrame) {
        w.i32le(1).i32le(1).zeros(8).f32le(0.1f);  // type, frames, box, one time
    } else {
        w.i32le(0);
    }
    // The frame's box, lowest corner then highest, four bytes each. It matches the vertices below,
    // whose largest bytes are 255, 255 and 2.
    w.u8(0).u8(0).u8(0).u8(0).u8(255).u8(255).u8(2).u8(0);
    w.text("frame1").zeros(10);
    w.u8(0).u8(0).u8(0).u8(0).u8(255).u8(0).u8(0).u8(0).u8(0).u8(255).u8(2).u8(0);
    return w.bytes;
}

// Quake 2 model: header, then the frame before the triangle table (offsets decide).
std::vector<std::byte> md2File() {
    ByteWriter w;
    // The header is 17 four-byte fields, 68 bytes. A frame is 40 bytes of scale, origin and
    // 16-byte name plus 4 per vertex, so 52 here, which puts the triangle at 120 and the end of
    // the file at 132.
    const int32_t frameAt = 68;
    const int32_t frameSize = 40 + 3 * 4;
    const int32_t facesAt = frameAt + frameSize;
    w.text("IDP2").i32le(8).i32le(4).i32le(4).i32le(frameSize).i32le(0);
    w.i32le(3).i32le(0).i32le(1).i32le(0).i32le(1);
    // The skin and texture tables are empty, so their offsets simply point to the end of the
    // header.
    w.i32le(68).i32le(68).i32le(facesAt).i32le(frameAt).i32le(facesAt + 12).i32le(facesAt + 12);
    w.f32le(0.5f).f32le(0.5f).f32le(0.5f).f32le(-10).f32le(0).f32le(5);
    w.text("stand01").zeros(9);
    w.u8(0).u8(0).u8(0).u8(0).u8(255).u8(0).u8(0).u8(0).u8(0).u8(255).u8(2).u8(0);
    w.u16le(0).u16le(1).u16le(2).u16le(0).u16le(0).u16le(0);
    return w.bytes;
}

// BMP of the given depth: file header, 40-byte info header, palette, rows padded to 4.
std::vector<std::byte> bmpFile(int width, int height, int bits) {
    const int paletteEntries = bits <= 8 ? (1 << bits) : 0;
    // Rounds a row up to whole 32-bit words. At 24 bits, 33 pixels take 99 bytes and the row 100;
    // at 1 bit, 9 pixels take 2 bytes and the row 4.
    const int rowBytes = ((bits * width + 31) / 32) * 4;
    // A negative height marks rows stored top down. The header keeps the sign, while sizes and the
    // row loop need the magnitude.
    const int absHeight = height < 0 ? -height : height;
    const int offBits = 14 + 40 + 4 * paletteEntries;
    ByteWriter w;
    w.text("BM").u32le(static_cast<uint32_t>(offBits + rowBytes * absHeight)).u32le(0);
    w.u32le(static_cast<uint32_t>(offBits));
    w.u32le(40).i32le(width).i32le(height).u16le(1).u16le(static_cast<uint16_t>(bits));
    // The image size may be zero for uncompressed pixels, and zero colours used means the full
    // palette of 2^bits entries, which is what the loop below writes.
    w.u32le(0).u32le(0).u32le(2835).u32le(2835).u32le(0).u32le(0);
    for (int i = 0; i < paletteEntries; ++i) {
        w.u8(static_cast<uint8_t>(i)).u8(0).u8(0).u8(0);
    }
    for (int y = 0; y < absHeight; ++y) {
        for (int x = 0; x < rowBytes; ++x) {
            // The pattern also fills the padding bytes, so a reader that takes padding for pixels
            // gets values other than zero. The cast keeps the low eight bits: 719 becomes 207.
            w.u8(static_cast<uint8_t>(x * 7 + y * 13));
        }
    }
    return w.bytes;
}

// Binary STL: header, count, and per facet a normal, three corners and an attribute word.
std::vector<std::byte> binaryStlFile() {
    ByteWriter w;
    // 16 characters and 64 zeros make the 80-byte header. It starts with "solid" as a text STL
    // does, so the first word alone can't tell the two forms apart. With 50 bytes per facet the
    // file is 84 + 2 * 50 = 184 bytes.
    w.text("solid but binary").zeros(64).u32le(2);
    for (int f = 0; f < 2; ++f) {
        w.f32le(0).f32le(0).f32le(1);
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
    // The header is text in either byte order. Its element counts and property order must match
    // the loops below, because nothing in the body marks where one element ends and the next
    // begins.
    w.text(std::string("ply\nformat ") + (big ? "binary_big_endian" : "binary_little_endian") +
           " 1.0\nelement vertex 4\nproperty float x\nproperty float y\nproperty float z\n"
           "property uchar red\nproperty uchar green\nproperty uchar blue\n"
           "property list uchar float uv\nelement face 2\n"
           "property list uchar int vertex_indices\nelement edge 1\nproperty short a\n"
           "end_header\n");
    for (int v = 0; v < 4; ++v) {
        for (int k = 0; k < 3; ++k) {
            big ? w.f32be(kSquare[3 * v + k]) : w.f32le(kSquare[3 * v + k]);
        }
        // Three colour bytes, then the count of the uv list, whose one float follows. The list
        // makes the vertex size depend on the data: 20 bytes here, but not a stride the header
        // alone could give.
        w.u8(255).u8(static_cast<uint8_t>(v * 60)).u8(0).u8(1);
        big ? w.f32be(0.5f) : w.f32le(0.5f);
    }
    for (const int face : {0, 1}) {
        w.u8(3);
        // Gives 0 1 2 and then 0 2 3, a fan round corner 0.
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
    ByteWriter bin;
    for (float f : kSquare) {
        bin.f32le(f);
    }
    for (uint16_t i : {0, 1, 2, 0, 2, 3}) {
        bin.u16le(i);
    }
    // Four bytes, so that the floats after them start at a multiple of four. The running offsets
    // are 48, 60, 64 and 76, and the bufferViews and byteLength in the JSON repeat them by hand.
    // Any change to the data above must be carried over there.
    bin.u16le(1).u16le(0);  // sparse index, padding
    // The sparse accessor puts this point in place of corner 1, so the strip uses (2, 2, 2) where
    // the indexed triangles use (1, 0, 0).
    bin.f32le(2).f32le(2).f32le(2);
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
    // GLB chunks are multiples of four bytes long. Spaces are harmless to a JSON parser, and the
    // chunk length below includes them. The binary chunk is 76 bytes and needs no padding.
    while (padded.size() % 4 != 0) {
        padded += ' ';
    }
    ByteWriter w;
    w.text("glTF").u32le(2).u32le(0);
    w.u32le(static_cast<uint32_t>(padded.size())).u32le(0x4E4F534A).text(padded);
    w.u32le(static_cast<uint32_t>(bin.size())).u32le(0x004E4942).append(bin.bytes);
    // The total length at offset 8 covers the file header and both chunks, so it can be filled in
    // only now.
    w.patch32le(8, static_cast<uint32_t>(w.size()));
    return w.bytes;
}

// Names must differ within a target, as each seed becomes one file in that target's folder and a
// later one would overwrite an earlier.
std::vector<Seed> allSeeds() {
    std::vector<Seed> seeds;
    auto add = [&](std::string target, std::string name, std::vector<std::byte> bytes) {
        seeds.push_back({std::move(target), std::move(name), std::move(bytes)});
    };
    add("off", "square.off",
        textBytes("OFF\n4 2 0\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n3 0 1 2\n3 0 2 3\n"));
    // Covers the looser forms: lower-case keyword, comment, no edge count, two points on one line,
    // and colours after the indices.
    add("off", "comments.off",
        textBytes("off\n# a comment\n3 1\n0 0 0 1 0 0\n0 1 0\n3 0 1 2 255 0 0\n"));
    // Has every way to write a corner: v, v/t, v//n, v/t/n and negative. With eight vertices read,
    // -1 -2 -3 means 8 7 6.
    add("obj", "cube.obj",
        textBytes("# cube\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\n"
                  "v 1 0 1\nv 1 1 1\nv 0 1 1\nvn 0 0 1\nvt 0 0\n"
                  "f 1 2 3 4\nf 5/1 8/1 7/1 6/1\nf 1//1 5//1 6//1 2//1\n"
                  "f 2/1/1 6/1/1 7/1/1 3/1/1\nf -1 -2 -3\ng side\n"
                  "usemtl red\nf 3 7 8 4\n"));
    add("vtk", "square.vtk",
        textBytes("# vtk DataFile Version 3.0\nsquare\nASCII\nDATASET POLYDATA\n"
                  "POINTS 4 float\n0 0 0 1 0 0\n1 1 0 0 1 0\nPOLYGONS 2 8\n3 0 1 2\n3 0 2 3\n"));
    // The strip 0 1 3 2 stands for two triangles that cover the square. The LINES section before
    // it has to be passed over by its stated size, 3.
    add("vtk", "strips.vtk",
        textBytes("# vtk DataFile Version 2.0\nstrip\nASCII\nDATASET POLYDATA\n"
                  "POINTS 4 double\n0 0 0 1 0 0 1 1 0 0 1 0\nLINES 1 3\n2 0 1\n"
                  "TRIANGLE_STRIPS 1 5\n4 0 1 3 2\nPOINT_DATA 4\n"));
    // The first face has four distinct corners. In the second, the fourth repeats the third, which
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
    add("x", "text.x", xFile("txt "));
    add("x", "compressed.x", xFile("com "));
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
    // Position and colour accessors share one view, so the same bytes serve as both. Mode 6 is a
    // triangle fan without indices, and there are no nodes or scene to place the mesh.
    add("gltf", "embedded.gltf",
        textBytes(
            R"({"asset":{"version":"2.0"},"meshes":[{"primitives":[{"attributes":)"
            R"({"POSITION":0,"COLOR_0":1},"mode":6}]}],"buffers":[{"byteLength":48,"uri":)"
            R"("data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAACAPwAAgD8AAAAAAAAAAAAAgD8AAAAA"}],)"
            R"("bufferViews":[{"buffer":0,"byteLength":48}],"accessors":[{"bufferView":0,)"
            R"("componentType":5126,"count":4,"type":"VEC3"},{"bufferView":0,)"
            R"("componentType":5126,"count":4,"type":"VEC3"}]})"));
    add("settings", "defaults.ini",
        textBytes("1.1_BETA facetor\n0\n1\n0\n0\n0.300000\n0\n1\n0\n1\n0\n1\n1\n"
                  "1.000000 1.000000 1.000000\n0.000000 0.501961 1.000000\n150 150 400 400 1\n"));
    // The same kind of values separated by spaces alone. The last is 3, while the settings target
    // requires a saved file to read back 1 there.
    add("settings", "one_line.ini",
        textBytes("1.1_BETA facetor 1 0 1 1 0.9 1 0 1 0 1 0 0 0.5 0.5 0.5 1 0 0 20 30 640 480 3"));
    add("settings", "other_version.ini", textBytes("1.0 facetor\n1\n"));
    add("recent", "three.ini", textBytes("3\n8\n/m/c.obj\n12\n/m/b b.3ds\n8\n/m/a.off\n"));
    // Lengths that don't fit the text: 40 before a five-letter path, then a negative one.
    add("recent", "short.ini", textBytes("2\n40\nshort\r\n-3\n\n"));
    // A list, then the paths to open after a NUL byte each.
    static const char kAdds[] = "1\n5\n/a.of\0/m/new one.obj\0/m/a\n5\nevil.off\0 lead\0/m/b.3ds";
    // The explicit size carries the NUL separators through and drops only the literal's closing
    // one. One added path contains line breaks and a 5, so it looks like a list record of its own.
    add("recent", "adds.ini", textBytes(std::string_view(kAdds, sizeof kAdds - 1)));
    add("file", "text.bin", textBytes("OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n"));
    add("file", "empty.bin", {});
    add("names", "drop.uri",
        textBytes("# dropped\r\nfile:///home/me/my%20cube.off\r\nfile://host/a%0A5%0Aevil.obj\n"
                  "/plain/model.3ds\n\"/quoted name.lwo\" tail\nfile:///m.x\n"));
    add("names", "command_line.txt", textBytes("\"/home/me/cube one.dxf\""));
    add("size", "pair.txt", textBytes("400x300"));
    add("size", "square.txt", textBytes("128"));
    add("bmp", "rgb24.bmp", bmpFile(3, 2, 24));
    add("bmp", "wide24.bmp", bmpFile(33, 3, 24));
    add("bmp", "palette8.bmp", bmpFile(4, 4, 8));
    add("bmp", "mono1.bmp", bmpFile(9, 2, 1));
    // The only seed with a negative height. Its two pixels take 6 bytes of an 8-byte row.
    add("bmp", "topdown24.bmp", bmpFile(2, -2, 24));
    return seeds;
}

using Parse = LoadResult (*)(Bytes, const char*);

// Gives null for targets that have no model reader, such as "settings" or "bmp", and main then
// writes the seed without reading it back. A new model format needs an entry here, or its seeds go
// unchecked.
Parse readerFor(const std::string& target) {
    static const std::pair<const char*, Parse> kReaders[] = {
        {"off", parseOff},  {"obj", parseObj}, {"vtk", parseVtk}, {"dxf", parseDxf},
        {"3ds", parse3ds},  {"cob", parseCob}, {"lwo", parseLwo}, {"x", parseX},
        {"mdl", parseMdl},  {"md2", parseMd2}, {"stl", parseStl}, {"ply", parsePly},
        {"gltf", parseGltf}};
    for (const auto& [name, parse] : kReaders) {
        if (target == name) {
            return parse;
        }
    }
    return nullptr;
}

}  // namespace
}  // namespace facetor

// Returns 2 for wrong usage, 1 at the first seed that can't be written, and 0 otherwise, even when
// a reader refused a seed.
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
        // The error code is taken only to keep this call from throwing. A folder that couldn't be
        // made shows up below, when the file in it fails to open.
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
        if (auto parse = facetor::readerFor(seed.target)) {
            // Reads the bytes in memory, not the file just written, so this tests the builder
            // against the reader and not the disk.
            const auto result = parse(seed.bytes, seed.name.c_str());
            // These two hold forms of the X file that are expected to be refused. They are matched
            // by name alone, so renaming them in allSeeds brings the report back.
            const bool refusedOnPurpose = seed.name == "text.x" || seed.name == "compressed.x";
            if (!result.ok && !refusedOnPurpose) {
                std::fprintf(stderr, "make-seeds: %s refused: %s", seed.name.c_str(),
                             result.error.c_str());
            }
        }
    }
    std::printf("make-seeds: %d seeds in %s\n", written, argv[1]);
    return 0;
}
