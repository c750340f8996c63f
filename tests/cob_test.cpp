/*
 * Checks the binary COB reader by building files in memory, parsing them and comparing the meshes
 * or the error text. CobWriter appends chunks to one ByteWriter: begin writes a chunk header, the
 * data follows, and end goes back to fill in the size, so the calls must come in that order.
 * finish adds the END chunk; tests of damaged files may leave it out, or overwrite a size through
 * sizeAt once the chunk is written. The cases go from whole files over the file header to
 * malformed chunks, files cut short and a read from disk.
 */
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "formats/readers.h"
#include "test_support.h"

namespace facetor {
namespace {

using test::ByteWriter;

// Three rows of four numbers; the fourth in a row is the shift along that axis.
constexpr std::array<float, 12> kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};

// Written as two 32-bit indices, so a corner takes eight bytes; the malformed cases below count on
// that size.
struct Corner {
    int32_t vertex;
    int32_t texture;
};

// Flags of 8 mark a hole, which is written without a material and comes back as an empty polygon.
struct Face {
    uint8_t flags = 0;
    std::vector<Corner> corners;
};

// Chunks of a binary COB file: a 20-byte header whose size end fills in, then data.
struct CobWriter {
    ByteWriter w;
    // Position of the size field of the chunk begun last. It stays put after end, so a test can
    // overwrite the size with a wrong one.
    size_t sizeAt = 0;

    // Pads the text with zeros to the 32 bytes of the file header. The text may have at most 32
    // characters, because the subtraction is unsigned and would wrap round to a huge count.
    explicit CobWriter(std::string_view header = "Caligari V00.01BLH") {
        w.text(header);
        w.zeros(32 - header.size());
    }
    // The size goes in as 0 until end knows it. A second begin moves sizeAt, so chunks cannot be
    // nested.
    CobWriter& begin(std::string_view type, uint16_t major = 0, uint16_t minor = 4) {
        w.text(type).u16le(major).u16le(minor).u32le(1).u32le(0);
        sizeAt = w.size();
        w.u32le(0);
        return *this;
    }
    CobWriter& end() {
        // The size counts the data alone, and the 4 takes off the size field itself: for 40 bytes
        // of data the difference is 44 and the field gets 40.
        w.patch32le(sizeAt, static_cast<uint32_t>(w.size() - sizeAt - 4));
        return *this;
    }
    CobWriter& other(std::string_view type, size_t dataBytes) {
        begin(type);
        w.zeros(dataBytes);
        return end();
    }
    CobWriter& polh(const std::vector<float>& xyz, const std::vector<Face>& faces,
                    const std::array<float, 12>& matrix = kIdentity,
                    std::array<float, 3> origin = {0, 0, 0}, uint16_t major = 0) {
        begin("PolH", major);
        // A zero field, then the length of the name and its 4 characters. Length and text have to
        // agree, or the fields after them are read from the wrong place.
        w.u16le(0).u16le(4).text("Cube");
        for (float f : origin) {
            w.f32le(f);
        }
        for (float f : {1, 0, 0, 0, 1, 0, 0, 0, 1}) {
            w.f32le(f);
        }
        for (float f : matrix) {
            w.f32le(f);
        }
        // A vertex is three floats, so the length of xyz must be a multiple of 3; the 12 floats of
        // kSquare give 4.
        w.i32le(static_cast<int32_t>(xyz.size() / 3));
        for (float f : xyz) {
            w.f32le(f);
        }
        w.i32le(2).f32le(0).f32le(0).f32le(1).f32le(1);  // two texture vertices
        w.i32le(static_cast<int32_t>(faces.size()));
        for (const Face& f : faces) {
            // The corner count comes before the material. A material written for a hole would
            // shift its corners by two bytes.
            w.u8(f.flags).u16le(static_cast<uint16_t>(f.corners.size()));
            if (f.flags != 8) {
                w.u16le(0);  // material
            }
            for (const Corner& c : f.corners) {
                w.i32le(c.vertex).i32le(c.texture);
            }
        }
        w.zeros(3);  // data after the faces is passed over
        return end();
    }
    // The END header is written by hand with a size of 0 and not through begin, so sizeAt still
    // points at the last data chunk.
    CobWriter& finish() {
        w.text("END ").u16le(1).u16le(0).u32le(9).u32le(0).u32le(0);
        return *this;
    }
};

const std::vector<float> kSquare = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
const Face kQuad = {0, {{0, 0}, {1, 1}, {2, 1}, {3, 0}}};
// Uses vertices 0 to 2, so it fits kSquare as well as a list of three vertices.
const Face kTri = {0, {{0, 0}, {1, 0}, {2, 0}}};

// The name is fixed because the expected messages quote it.
test::Read parse(std::span<const std::byte> bytes) {
    return parseCob(bytes, "m.cob");
}

TEST(ReadCob, ThreePolygonChunksAmongOthersInFileOrder) {
    CobWriter c;
    // The three PolH chunks differ in their vertices or faces, so meshes in the wrong order would
    // show in the counts below.
    c.polh(kSquare, {kQuad}).other("Mat1", 40).polh({0, 0, 0, 1, 0, 0, 0, 1, 0}, {kTri});
    c.other("Unit", 2).polh(kSquare, {kTri, kQuad}).finish();
    const test::Read r = parse(c.w.bytes);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.meshes.size(), 3u);
    EXPECT_EQ(r.meshes[0].polygonCount, 1);
    EXPECT_EQ(r.meshes[1].vertexCount, 3);
    EXPECT_EQ(r.meshes[2].polygonSizes, (std::vector<int16_t>{3, 4}));
    // Texture indices never reach the mesh.
    EXPECT_EQ(r.meshes[0].polygons, (std::vector<int32_t>{0, 1, 2, 3}));
}

TEST(ReadCob, CurrentPositionMatrixMovesVerticesButNotOrigin) {
    CobWriter c;
    // The matrix adds 10 to x, so -1 becomes 9 and 1 becomes 11. Bounds are minimum and maximum
    // axis by axis, and the centre is the mean of the moved vertices: (9 + 11) / 2 = 10.
    c.polh({-1, 0, 0, 1, 2, 3}, {}, {1, 0, 0, 10, 0, 1, 0, 0, 0, 0, 1, 0}, {5, 6, 7}).finish();
    const test::Read r = parse(c.w.bytes);
    ASSERT_TRUE(r.ok) << r.error;
    const test::MeshCopy& m = r.meshes[0];
    EXPECT_EQ(m.vertices, (std::vector<float>{9, 0, 0, 11, 2, 3}));
    EXPECT_EQ(m.bounds, (std::array<float, 6>{9, 11, 0, 2, 0, 3}));
    EXPECT_EQ(m.centerOfMass, (std::array<float, 3>{10, 1, 1.5f}));
    EXPECT_EQ(m.origin, (std::array<float, 3>{5, 6, 7}));
    // The 12 numbers from the file come back as a 4 x 4 matrix with 0, 0, 0, 1 as its last row.
    EXPECT_EQ(m.transform,
              (std::array<float, 16>{1, 0, 0, 10, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
}

TEST(ReadCob, EveryMatrixEntryTakesPart) {
    CobWriter c;
    // Twelve different entries make a swapped or dropped one change a sum. For (1, 1, 2) the rows
    // give 1 + 2 + 6 + 4 = 13, 5 + 6 + 14 + 8 = 33 and 9 + 10 + 22 + 12 = 53.
    c.polh({1, 1, 2}, {}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}).finish();
    const test::Read r = parse(c.w.bytes);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.meshes[0].vertices, (std::vector<float>{13, 33, 53}));
}

TEST(ReadCob, HolesKeepTheirPlaceAsEmptyPolygons) {
    CobWriter c;
    // The reader has to step over the hole's two corners; a wrong byte count there would spoil
    // kQuad after it.
    c.polh(kSquare, {kTri, {8, {{3, 0}, {2, 0}}}, kQuad}).finish();
    const test::Read r = parse(c.w.bytes);
    ASSERT_TRUE(r.ok) << r.error;
    const test::MeshCopy& m = r.meshes[0];
    EXPECT_EQ(m.polygonCount, 3);
    EXPECT_EQ(m.polygonSizes, (std::vector<int16_t>{3, 0, 4}));
    EXPECT_TRUE(m.polygon(1).empty());
    EXPECT_EQ(test::indicesOf(m, 2), (std::vector<int32_t>{0, 1, 2, 3}));
}

TEST(ReadCob, ChunkTypesMatchAllFourBytesWhateverTheVersion) {
    // Read as a PolH, eight zero bytes would end inside the chunk and refuse the file.
    CobWriter d;
    // Polh and PolX differ from PolH in the last byte alone, one of them just by case. The real
    // PolH has major version 7 and is read all the same.
    d.polh(kSquare, {kQuad}, kIdentity, {0, 0, 0}, 7).other("Polh", 8).other("PolX", 8).finish();
    const test::Read s = parse(d.w.bytes);
    ASSERT_TRUE(s.ok) << s.error;
    EXPECT_EQ(s.meshes.size(), 1u);
}

TEST(ReadCob, EmptyChunkListAndPolygonChunkWithoutVertices) {
    CobWriter c;
    c.finish();
    const test::Read r = parse(c.w.bytes);
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.meshes.empty());

    CobWriter d;
    // Without vertices there is no mean to take: the centre comes back as 0 and the six bounds as
    // -1.
    d.polh({}, {}).finish();
    const test::Read s = parse(d.w.bytes);
    ASSERT_TRUE(s.ok) << s.error;
    EXPECT_EQ(s.meshes[0].centerOfMass, (std::array<float, 3>{0, 0, 0}));
    EXPECT_EQ(s.meshes[0].bounds, (std::array<float, 6>{-1, -1, -1, -1, -1, -1}));
}

TEST(ReadCob, HeaderIsTestedInOrder) {
    const char* const invalid = "File, m.cob, is not a valid COB file.\n";
    const char* const version = "File, m.cob, is an unsupported version of COB.\n";
    const char* const ascii = "ASCII .cob files not supported.\n";
    const char* const big = "File, m.cob, is a big endian COB, not supported.\n";
    // The first test to fail picks the message: "Caligari" with its blank, then V00.01, then the
    // letter A for ASCII, then LH for the byte order. "Xaligari V00.02AHL" is wrong in all four
    // and gets the first message. The letters X and b, neither A nor B, are accepted without
    // meshes although no chunk follows.
    const struct {
        std::string_view header;
        const char* error;  // nullptr: accepted with no meshes
    } cases[] = {
        {"", invalid},
        {"Caligari", invalid},
        {"caligari V00.01BLH", invalid},
        {"Caligari_V00.01BLH", invalid},
        {"Xaligari V00.02AHL", invalid},
        {"Caligari V00.02BLH", version},
        {"Caligari v00.01BLH", version},
        {"Caligari V01.01BLH", version},
        {"Caligari V00.0", version},
        {"Caligari V00.02ALH", version},
        {"Caligari V00.01ALH", ascii},
        {"Caligari V00.01AHL", ascii},
        {"Caligari V00.01BHL", big},
        {"Caligari V00.01BL", big},
        {"Caligari V00.01XLH", nullptr},
        {"Caligari V00.01bLH", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.header));
        ByteWriter w;
        w.text(c.header);
        const test::Read r = parse(w.bytes);
        if (c.error == nullptr) {
            EXPECT_TRUE(r.ok);
            EXPECT_TRUE(r.meshes.empty());
        } else {
            EXPECT_FALSE(r.ok);
            EXPECT_EQ(r.error, c.error);
        }
    }
}

struct Malformed {
    const char* name;
    std::function<void(CobWriter&)> body;  // chunks written after the header
    const char* why;
    // False where the file has to stop short; the 20 bytes of END would, for instance, complete a
    // chunk header cut after 6.
    bool finished = true;  // an END chunk follows the body
};

// Writes a PolH whose fields after the name are given raw.
void rawPolh(CobWriter& c, int16_t nameLength, const std::function<void(ByteWriter&)>& rest) {
    c.begin("PolH");
    // The cast keeps the bits, so -1 is written as 0xFFFF.
    c.w.u16le(0).u16le(static_cast<uint16_t>(nameLength));
    rest(c.w);
    c.end();
}

void axesAndMatrix(ByteWriter& w) {
    // 48 zero bytes take the place of the origin and the three axes, 12 floats; the matrix
    // follows, and the next field is the vertex count.
    w.zeros(48);
    for (float f : kIdentity) {
        w.f32le(f);
    }
}

TEST(ReadCob, MalformedFilesAreRefused) {
    // The cases follow the order of reading: chunk headers and sizes, then the name, the counts,
    // the faces and last the indices.
    const std::vector<Malformed> cases = {
        {"no END chunk and no whole PolH", [](CobWriter& c) { c.other("Mat1", 4); },
         "it ends before its END chunk", false},
        {"PolH past the end of the file",
         [](CobWriter& c) {
             c.polh(kSquare, {kQuad});
             c.w.patch32le(c.sizeAt, 100000);
         },
         "a chunk reaches past the end of the file", false},
        {"header cut short", [](CobWriter& c) { c.w.text("PolH").u16le(0); },
         "it ends inside a chunk header", false},
        {"chunk past the end of the file",
         [](CobWriter& c) {
             c.begin("Mat1");
             c.w.zeros(4);
             c.w.patch32le(c.sizeAt, 1000);
         },
         "a chunk reaches past the end of the file", false},
        {"negative name length", [](CobWriter& c) { rawPolh(c, -1, [](ByteWriter&) {}); },
         "a PolH name length is negative"},
        {"name past the chunk",
         [](CobWriter& c) { rawPolh(c, 50, [](ByteWriter& w) { w.zeros(10); }); },
         "a PolH chunk ends inside its data"},
        {"negative vertex count",
         [](CobWriter& c) {
             rawPolh(c, 0, [](ByteWriter& w) {
                 axesAndMatrix(w);
                 w.i32le(-1);
             });
         },
         "a PolH holds more vertices than its chunk has room for"},
        {"vertex count beyond the chunk",
         [](CobWriter& c) {
             rawPolh(c, 0, [](ByteWriter& w) {
                 axesAndMatrix(w);
                 // At 12 bytes a vertex this count needs 0xC0000000 bytes, which is negative as a
                 // signed 32-bit number. The 24 bytes present hold two vertices.
                 w.i32le(0x10000000).zeros(24);
             });
         },
         "a PolH holds more vertices than its chunk has room for"},
        {"texture count beyond the chunk",
         [](CobWriter& c) {
             rawPolh(c, 0, [](ByteWriter& w) {
                 axesAndMatrix(w);
                 // Three texture vertices of 8 bytes need 24 bytes, and 16 follow.
                 w.i32le(0).i32le(3).zeros(16);
             });
         },
         "a PolH holds more texture vertices than its chunk has room for"},
        {"face count beyond the chunk",
         [](CobWriter& c) {
             rawPolh(c, 0, [](ByteWriter& w) {
                 axesAndMatrix(w);
                 // A face takes at least 3 bytes, its flags and corner count, so 6 bytes have room
                 // for two at the most.
                 w.i32le(0).i32le(0).i32le(0x7FFFFFFF).zeros(6);
             });
         },
         "a PolH holds more faces than its chunk has room for"},
        {"negative corner count",
         [](CobWriter& c) {
             rawPolh(c, 0, [](ByteWriter& w) {
                 axesAndMatrix(w);
                 // 0xFFFF is -1 when read as a signed 16-bit count.
                 w.i32le(0).i32le(0).i32le(1).u8(0).u16le(0xFFFF).zeros(8);
             });
         },
         "a face has a negative vertex count"},
        {"corners past the chunk",
         [](CobWriter& c) {
             rawPolh(c, 0, [](ByteWriter& w) {
                 axesAndMatrix(w);
                 w.i32le(0).i32le(0).i32le(1).u8(0).u16le(3).u16le(0).zeros(8);
             });
         },
         "a PolH chunk ends inside its data"},
        {"hole corners past the chunk",
         [](CobWriter& c) {
             rawPolh(c, 0, [](ByteWriter& w) {
                 axesAndMatrix(w);
                 // Two corners need 16 bytes and 8 are left: a hole's corners must fit the chunk
                 // too, though they are not kept.
                 w.i32le(0).i32le(0).i32le(1).u8(8).u16le(2).zeros(8);
             });
         },
         "a PolH chunk ends inside its data"},
        {"index at the vertex count",
         [](CobWriter& c) {
             // Four vertices have the indices 0 to 3, so 4 is the first one past the end.
             c.polh(kSquare, {{0, {{0, 0}, {4, 0}, {1, 0}}}});
         },
         "face index 4 names no vertex of its PolH (4 vertices)"},
        {"negative index",
         [](CobWriter& c) {
             c.polh(kSquare, {{0, {{-1, 0}, {1, 0}, {2, 0}}}});
         },
         "face index -1 names no vertex of its PolH (4 vertices)"},
    };
    for (const Malformed& m : cases) {
        SCOPED_TRACE(m.name);
        CobWriter c;
        m.body(c);
        if (m.finished) {
            c.finish();
        }
        const test::Read r = parse(c.w.bytes);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(test::withoutByte(r.error),
                  std::string("File, m.cob, is not a valid COB file: ") + m.why + ".\n");
    }
}

// A file cut short after whole PolH chunks keeps their meshes, and the log says where
// the file stops: with no END chunk, inside a chunk header or inside a later chunk.
TEST(ReadCob, CutShortFileKeepsItsWholePolygonChunks) {
    const struct {
        const char* name;
        std::function<void(CobWriter&)> rest;  // after the whole chunks
        size_t cutBytes;                       // taken off the end
    } cases[] = {
        {"no END chunk", [](CobWriter&) {}, 0},
        {"END chunk cut", [](CobWriter& c) { c.w.text("EN"); }, 0},
        {"header cut", [](CobWriter& c) { c.w.text("Mat1").u16le(0); }, 0},
        {"material cut", [](CobWriter& c) { c.other("Mat1", 40); }, 30},
        {"third PolH cut", [](CobWriter& c) { c.polh(kSquare, {kQuad}); }, 5},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        CobWriter c;
        c.polh(kSquare, {kQuad}).other("Unit", 2).polh({0, 0, 0, 1, 0, 0, 0, 1, 0}, {kTri});
        // The first byte after the last whole chunk. The log names this place even where the file
        // goes on a little further.
        const size_t cutAt = c.w.size();
        k.rest(c);
        std::vector<std::byte> bytes = c.w.bytes;
        // Taking 30 bytes off the 60 of Mat1 leaves its header and 10 bytes of data. Taking 5 off
        // the third PolH removes the 3 spare bytes and the end of its last corner.
        bytes.resize(bytes.size() - k.cutBytes);
        std::string log;
        const test::Read r = test::parseQuietly(parseCob, bytes, "m.cob", &log);
        ASSERT_TRUE(r.ok) << r.error;
        ASSERT_EQ(r.meshes.size(), 2u);
        EXPECT_EQ(r.meshes[0].polygons, (std::vector<int32_t>{0, 1, 2, 3}));
        EXPECT_EQ(r.meshes[1].vertexCount, 3);
        EXPECT_EQ(log, "File, m.cob, ends at byte " + std::to_string(cutAt) +
                           ", inside a chunk or before its END chunk: 2 whole meshes read "
                           "before it are kept.\n");
    }
}

TEST(ReadCob, EveryPrefixIsRefusedOrReadWithoutReadingPastIt) {
    CobWriter c;
    c.polh(kSquare, {kQuad, {8, {{0, 0}}}, kTri}, {0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 2});
    const size_t polhEnd = c.w.size();  // from here on the PolH chunk is whole
    c.other("Mat1", 12).finish();
    const std::vector<std::byte>& whole = c.w.bytes;
    test::forEachPrefix(whole, [&](std::span<const std::byte> prefix) {
        const size_t n = prefix.size();
        const test::Read r = test::parseQuietly(parseCob, prefix, "m.cob");
        // The limits are lengths of the header text: 9 for "Caligari" and its blank, 15 with
        // V00.01 and 18 with BLH.
        if (n < 9) {
            EXPECT_EQ(r.error, "File, m.cob, is not a valid COB file.\n");
        } else if (n < 15) {
            EXPECT_EQ(r.error, "File, m.cob, is an unsupported version of COB.\n");
        } else if (n == 15) {
            // The version is complete but no format letter follows, so the file passes as empty.
            // One byte later the B is there, and the missing LH makes it a big endian refusal.
            EXPECT_TRUE(r.ok);
            EXPECT_TRUE(r.meshes.empty());
        } else if (n < 18) {
            EXPECT_EQ(r.error, "File, m.cob, is a big endian COB, not supported.\n");
        } else if (n < polhEnd) {
            // From here on chunks are expected, and with no whole PolH there is no mesh to keep.
            EXPECT_FALSE(r.ok);
            EXPECT_EQ(r.error.rfind("File, m.cob, is not a valid COB file: ", 0), 0u);
        } else {
            // Mat1 or END may still be cut here, but the whole PolH is kept.
            ASSERT_TRUE(r.ok) << r.error;
            ASSERT_EQ(r.meshes.size(), 1u);
            EXPECT_EQ(r.meshes[0].polygonSizes, (std::vector<int16_t>{4, 0, 3}));
            // The matrix swaps x and y and lifts z by 2.
            EXPECT_EQ(r.meshes[0].vertices,
                      (std::vector<float>{0, 0, 2, 0, 1, 2, 1, 1, 2, 1, 0, 2}));
        }
    });
}

TEST(ReadCob, ReadsFromDisk) {
    test::TempDir dir;
    const std::string path = dir.file("sq.cob");
    CobWriter c;
    c.polh(kSquare, {kQuad}).finish();
    test::writeFile(path, c.w.bytes);
    const test::Read r = readCob(path.c_str());
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.meshes[0].vertexCount, 4);
}

}  // namespace
}  // namespace facetor
