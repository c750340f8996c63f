/*
 * Builds LWOB and LWO2 files in memory, runs them through the reader and checks the meshes or the
 * refusal message that comes back. IffWriter nests chunks inside one open FORM and fills in their
 * sizes as they close, so a test writes its parts in file order and calls finish last. Tables of
 * small files cover the accepted layouts and the malformed ones, and prefix sweeps cut two richer
 * files short. Where a file must break the chunk rules, the tests write to the underlying
 * ByteWriter or patch the finished bytes.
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
using test::indicesOf;

// IFF chunks with big-endian sizes: begin writes a tag and a size that end fills in;
// in an LWO2 form end also adds the pad byte after an odd size.
struct IffWriter {
    ByteWriter w;
    // Positions of the size fields still to be filled in, innermost chunk last. The first entry
    // belongs to the FORM and stays until finish.
    std::vector<size_t> open;
    bool pad = false;

    // The FORM is left open here, so whatever is written later counts towards its size. A form
    // type other than LWO2 gets no pad bytes.
    explicit IffWriter(std::string_view formType = "LWOB") : pad(formType == "LWO2") {
        begin("FORM");
        w.text(formType);
    }
    IffWriter& begin(std::string_view tag) {
        w.text(tag);
        open.push_back(w.size());
        // The zero holds the place of the size, which is known only once the body has been
        // written.
        w.u32be(0);
        return *this;
    }
    IffWriter& end() {
        const size_t at = open.back();
        open.pop_back();
        // The size leaves out the tag and the size field itself: at is where the four-byte field
        // starts, so the body begins at at + 4.
        const size_t size = w.size() - at - 4;
        w.patch32be(at, static_cast<uint32_t>(size));
        // The pad byte is written after the size is taken, so a chunk holding "abc" says 3 but
        // takes up 4 bytes, and the enclosing form counts all 4. Once the FORM itself is popped
        // the stack is empty, and it gets no pad.
        if (pad && (size & 1) != 0 && !open.empty()) {
            w.u8(0);
        }
        return *this;
    }
    IffWriter& chunk(std::string_view tag, const std::function<void(ByteWriter&)>& body) {
        begin(tag);
        body(w);
        return end();
    }
    IffWriter& points(const std::vector<float>& xyz) {
        return chunk("PNTS", [&](ByteWriter& b) {
            for (float f : xyz) {
                b.f32be(f);
            }
        });
    }
    // LWOB polygons: count, indices, surface.
    IffWriter& polygons(const std::vector<std::vector<uint16_t>>& polys, uint16_t surface = 1) {
        // {{0, 1, 2}} with the default surface becomes the words 3, 0, 1, 2, 1, ten bytes in all.
        // A surface with its top bit set is negative to the reader, which then expects a count of
        // detail polygons.
        return chunk("POLS", [&](ByteWriter& b) {
            for (const auto& p : polys) {
                b.u16be(static_cast<uint16_t>(p.size()));
                for (uint16_t i : p) {
                    b.u16be(i);
                }
                b.u16be(surface);
            }
        });
    }
    // LWO2 polygons of a type: count word, then two-byte indices (or four when large).
    IffWriter& faces(const std::vector<std::vector<uint32_t>>& polys,
                     std::string_view type = "FACE", uint16_t flags = 0) {
        return chunk("POLS", [&](ByteWriter& b) {
            b.text(type);
            for (const auto& p : polys) {
                // The flags share the word with the count: four corners with flags 0xFC00 are
                // written as 0xFC04.
                b.u16be(static_cast<uint16_t>(p.size() | flags));
                for (uint32_t i : p) {
                    // A first byte of 0xFF marks the four-byte form, so two bytes can hold only
                    // indices below 0xFF00. Index 0xFF05 is written as FF 00 FF 05.
                    if (i < 0xFF00) {
                        b.u16be(static_cast<uint16_t>(i));
                    } else {
                        b.u32be(i | 0xFF000000u);
                    }
                }
            }
        });
    }
    // Closes the FORM, so it may be called only once and only when no chunk is still open. The
    // bytes are returned as a copy, and a test can go on to alter w.
    std::vector<std::byte> finish() {
        end();
        return w.bytes;
    }
};

const std::vector<float> kCube = {-1, -1, -1, 1, -1, -1, 1, 1, -1, -1, 1, -1,
                                  -1, -1, 1,  1, -1, 1,  1, 1, 1,  -1, 1, 1};
const std::vector<std::vector<uint16_t>> kCubeQuads = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 5, 4},
                                                       {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
const std::vector<float> kTriangle = {0, 0, 0, 1, 0, 0, 0, 1, 0};

// Places chunks the meshes don't depend on before the points and after the polygons, so the reader
// has to walk past both to give one clean cube.
std::vector<std::byte> cubeFile() {
    IffWriter f;
    f.chunk("SRFS", [](ByteWriter& b) { b.text("Default").u8(0); });
    f.points(kCube).polygons(kCubeQuads);
    f.chunk("SURF", [](ByteWriter& b) { b.text("Default").u8(0).text("COLR").u16be(4).zeros(4); });
    return f.finish();
}

// The name passed here is the one the expected messages quote. A caller that wants to see what the
// reader logs passes a string for it.
test::Read parseQuietly(std::span<const std::byte> bytes, std::string* log = nullptr) {
    return test::parseQuietly(parseLwo, bytes, "m.lwo", log);
}

TEST(ReadLwo, CubeGivesOneMeshWithStoredIndices) {
    const test::Read r = parseQuietly(cubeFile());
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.meshes.size(), 1u);
    const test::MeshCopy& m = r.meshes[0];
    EXPECT_EQ(m.vertexCount, 8);
    EXPECT_EQ(m.polygonCount, 6);
    EXPECT_EQ(m.polygonSizes, std::vector<int16_t>(6, 4));
    for (int32_t p = 0; p < 6; ++p) {
        EXPECT_EQ(indicesOf(m, p),
                  std::vector<int32_t>(kCubeQuads[p].begin(), kCubeQuads[p].end()));
    }
    EXPECT_EQ(m.vertices, kCube);
    // Bounds are ordered as pairs, lowest then highest, for x, y and z in turn.
    EXPECT_EQ(m.bounds, (std::array<float, 6>{-1, 1, -1, 1, -1, 1}));
}

TEST(ReadLwo, ReportsTheFormLengthOncePerPass) {
    const std::vector<std::byte> bytes = cubeFile();
    std::string log;
    ASSERT_TRUE(parseQuietly(bytes, &log).ok);
    // The form length leaves out the 8 bytes of the FORM tag and the length field. The line is
    // expected twice because the reader goes over the file in two passes.
    const std::string line = "length=" + std::to_string(bytes.size() - 8) + "\n";
    EXPECT_EQ(log, line + line);
}

// One accepted file and what it must give. vertexCounts and sizes run in parallel, one entry per
// mesh in file order; an empty inner list means a mesh without polygons.
struct Feature {
    const char* name;
    std::function<std::vector<std::byte>()> file;
    std::vector<int32_t> vertexCounts;
    std::vector<std::vector<int16_t>> sizes;  // polygon sizes per mesh
};

TEST(ReadLwo, Features) {
    const std::vector<Feature> cases = {
        {"points and lines are polygons of one and two",
         [] {
             // A polygon's count is taken as it stands, so one corner makes a point and two make a
             // line; neither is dropped.
             return IffWriter().points(kTriangle).polygons({{0}, {1, 2}, {0, 1, 2}}).finish();
         },
         {3},
         {{1, 2, 3}}},
        {"a point list of 40 bytes holds three points; the walk goes on after it",
         [] {
             IffWriter f;
             f.chunk("PNTS", [](ByteWriter& b) {
                 for (float v : kTriangle) {
                     b.f32be(v);
                 }
                 // Nine floats take 36 bytes and this word makes 40. At 12 bytes a point that is
                 // three points with 4 bytes over, which must neither become a point nor throw off
                 // the search for the next chunk.
                 b.u32be(0xDEADBEEF);
             });
             return f.polygons({{2, 1, 0}}).finish();
         },
         {3},
         {{3}}},
        {"unknown tags are stepped over four bytes at a time",
         [] {
             IffWriter f;
             // These tags have no size after them. Reading MORE as the length of JUNK would send
             // the walk far past the end of the file.
             f.w.text("JUNK").text("MORE");
             return f.points(kTriangle).polygons({{0, 1, 2}}).finish();
         },
         {3},
         {{3}}},
        {"curves and patches are skipped by size",
         [] {
             IffWriter f;
             // The body holds the letters PNTS, so stepping through it four bytes at a time would
             // find a false point list. The 6-byte body of the next chunk would also put such
             // steps out of line with the real one.
             f.chunk("CRVS", [](ByteWriter& b) { b.text("PNTSxxxx"); });
             f.chunk("PCHS", [](ByteWriter& b) { b.zeros(6); });
             return f.points(kTriangle).polygons({{0, 1, 2}}).finish();
         },
         {3},
         {{3}}},
        {"detail polygons after a negative surface index",
         [] {
             IffWriter f;
             f.points(kCube).chunk("POLS", [](ByteWriter& b) {
                 b.u16be(4).u16be(0).u16be(1).u16be(2).u16be(3).u16be(0xFFFF);  // surface -1
                 // The detail count follows only because the surface before it is negative. The
                 // details are added as polygons after their parent, so the sizes come out as 4,
                 // 3, 3 and then 2 for the ordinary line at the end.
                 b.u16be(2);                                                    // two details
                 b.u16be(3).u16be(0).u16be(1).u16be(2).u16be(1);
                 b.u16be(3).u16be(4).u16be(5).u16be(6).u16be(1);
                 b.u16be(2).u16be(6).u16be(7).u16be(1);
             });
             return f.finish();
         },
         {8},
         {{4, 3, 3, 2}}},
        {"two pairs give two meshes",
         [] {
             return IffWriter()
                 .points(kTriangle)
                 .polygons({{0, 1, 2}})
                 .points(kCube)
                 .polygons(kCubeQuads)
                 .finish();
         },
         {3, 8},
         {{3}, {4, 4, 4, 4, 4, 4}}},
        {"a point list without polygons is a mesh of its own",
         [] {
             // The second point list closes the first mesh, which keeps its 8 vertices and has no
             // polygons.
             return IffWriter().points(kCube).points(kTriangle).polygons({{0, 1, 2}}).finish();
         },
         {8, 3},
         {{}, {3}}},
        {"polygon lists following one point list all belong to it",
         [] {
             // A new polygon list doesn't start a new mesh; only a point list does.
             return IffWriter()
                 .points(kCube)
                 .polygons({{0, 1, 2}})
                 .polygons({{7, 6, 5, 4}})
                 .finish();
         },
         {8},
         {{3, 4}}},
        {"an empty point list",
         [] { return IffWriter().points({}).polygons({}).finish(); },
         {0},
         {{}}},
        {"the walk ends at the end of the form",
         [] {
             std::vector<std::byte> bytes = IffWriter().points(kTriangle).finish();
             IffWriter extra;
             extra.points(kCube);
             // Skipping 12 bytes leaves out the second file's form header, so a complete point
             // list follows the end of the first form. Reading on to the end of the file would
             // give a second mesh.
             bytes.insert(bytes.end(), extra.w.bytes.begin() + 12, extra.w.bytes.end());
             return bytes;
         },
         {3},
         {{}}},
        {"a form longer than the file ends at the file's end",
         [] {
             IffWriter f;
             f.points(kTriangle).polygons({{0, 1, 2}});
             std::vector<std::byte> bytes = f.finish();
             ByteWriter w;
             w.bytes = bytes;
             // Offset 4 is the form length, right after the FORM tag.
             w.patch32be(4, 100000);
             return w.bytes;
         },
         {3},
         {{3}}},
        {"a form that is neither LWOB nor LWO2 is walked as LWOB",
         [] {
             return IffWriter("LWLO").points(kTriangle).polygons({{0, 1, 2}}).finish();
         },
         {3},
         {{3}}},
        {"LWO2: faces, other chunks and pad bytes",
         [] {
             IffWriter f("LWO2");
             f.chunk("TAGS", [](ByteWriter& b) { b.text("Default").u8(0); });
             // This body is 2 + 2 + 12 + 1 = 17 bytes, so a pad byte follows. Without stepping
             // over it the reader would look for the next tag one byte early.
             f.chunk("LAYR", [](ByteWriter& b) { b.u16be(0).u16be(0).zeros(12).u8(0); });
             f.points(kCube);
             f.chunk("BBOX", [](ByteWriter& b) { b.zeros(24); });
             f.faces({{0, 1, 2, 3}, {4, 5, 6}});
             f.chunk("PTAG", [](ByteWriter& b) { b.text("SURF").u16be(0).u16be(0); });
             return f.finish();
         },
         {8},
         {{4, 3}}},
        {"LWO2: flag bits above the count, other polygon types passed over",
         [] {
             IffWriter f("LWO2");
             // The count word is 0xFC04 and must be read as 4. The PTCH list before it and the
             // CURV list after it add no polygons to the mesh.
             f.points(kCube).faces({{0, 1, 2}}, "PTCH").faces({{3, 2, 1, 0}}, "FACE", 0xFC00);
             return f.faces({{5}}, "CURV").finish();
         },
         {8},
         {{4}}},
        {"LWO2: polygons of another type before any points are passed over",
         [] {
             IffWriter f("LWO2");
             // Polygons ahead of any points are an error only when they are of a type that is
             // read; this list is passed over before that matters.
             f.faces({{0, 1, 2}}, "PTCH").points(kTriangle).faces({{2, 1, 0}});
             return f.finish();
         },
         {3},
         {{3}}},
        {"LWO2: one mesh per layer's points",
         [] {
             IffWriter f("LWO2");
             f.chunk("LAYR", [](ByteWriter& b) { b.zeros(18); })
                 .points(kTriangle)
                 .faces({{0, 1, 2}});
             f.chunk("LAYR", [](ByteWriter& b) { b.zeros(18); }).points(kCube).faces({{7, 6, 5}});
             return f.finish();
         },
         {3, 8},
         {{3}, {3}}},
        {"LWO2: a last odd chunk without its pad byte",
         [] {
             IffWriter f("LWO2");
             f.points(kTriangle).faces({{0, 1, 2}});
             f.chunk("TAGS", [](ByteWriter& b) { b.text("abc"); });
             f.finish();
             // Takes off the pad byte that end wrote after "abc", then sets the form length to
             // match. The chunk's own size of 3 still fits, so the file must be accepted.
             f.w.bytes.pop_back();
             f.w.patch32be(4, static_cast<uint32_t>(f.w.size() - 8));
             return f.w.bytes;
         },
         {3},
         {{3}}},
    };
    for (const Feature& f : cases) {
        SCOPED_TRACE(f.name);
        const test::Read r = parseQuietly(f.file());
        ASSERT_TRUE(r.ok) << r.error;
        std::vector<int32_t> vertices;
        std::vector<std::vector<int16_t>> sizes;
        for (const test::MeshCopy& m : r.meshes) {
            vertices.push_back(m.vertexCount);
            sizes.push_back(m.polygonSizes);
        }
        // The copies in r.meshes serve for the comparisons below; this looks at the scene's own
        // meshes.
        for (const Mesh& m : r.scene.meshes) {
            EXPECT_TRUE(meshIsWhole(r.scene, m));
        }
        EXPECT_EQ(vertices, f.vertexCounts);
        EXPECT_EQ(sizes, f.sizes);
    }
}

TEST(ReadLwo, LongFaceIndicesUseTheirLow24Bits) {
    std::vector<float> many(0xFF10 * 3, 0.0f);
    // The one point off the origin is named by the long index, and its x of 7 shows up as the
    // highest x, bounds[1].
    many[0xFF05 * 3] = 7.0f;
    IffWriter f("LWO2");
    f.points(many).faces({{0xFF05, 1, 0xFF00}});
    // A small index may also come in the long form.
    f.chunk("POLS", [](ByteWriter& b) { b.text("FACE").u16be(2).u32be(0xFF000002).u16be(3); });
    const test::Read r = parseQuietly(f.finish());
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(indicesOf(r.meshes[0], 0), (std::vector<int32_t>{0xFF05, 1, 0xFF00}));
    EXPECT_EQ(indicesOf(r.meshes[0], 1), (std::vector<int32_t>{2, 3}));
    EXPECT_EQ(r.meshes[0].bounds[1], 7.0f);
}

// LWOB indices are unsigned: a model of more than 32768 points names its later points,
// up to the last of 65536.
TEST(ReadLwo, LwobIndicesAboveSignedRangeNameTheirPoints) {
    std::vector<float> many(65536 * 3, 0.0f);
    // The first value is the x of point 35000 and the second the y of point 65535, so they come
    // back as bounds[1] and bounds[3]. Read as signed, these indices would be negative and name
    // nothing.
    many[35000 * 3] = 5.0f;
    many[65535 * 3 + 1] = 9.0f;
    const test::Read r = parseQuietly(
        IffWriter().points(many).polygons({{0, 35000, 65535}, {32768, 1, 2}}).finish());
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.meshes.size(), 1u);
    EXPECT_EQ(indicesOf(r.meshes[0], 0), (std::vector<int32_t>{0, 35000, 65535}));
    EXPECT_EQ(indicesOf(r.meshes[0], 1), (std::vector<int32_t>{32768, 1, 2}));
    EXPECT_EQ(r.meshes[0].bounds[1], 5.0f);
    EXPECT_EQ(r.meshes[0].bounds[3], 9.0f);
}

TEST(ReadLwo, MinusOneIsAnOrdinaryBoundAndEmptyMeshCentreIsZero) {
    // If -1 were taken to mean "not set yet", the second point would replace the highest x of -1
    // with -2. The second, empty mesh has no vertices to divide by, and its centre must still be
    // zero and not NaN.
    const test::Read r = parseQuietly(IffWriter().points({-1, 0, 0, -2, 0, 0}).points({}).finish());
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.meshes[0].bounds, (std::array<float, 6>{-2, -1, 0, 0, 0, 0}));
    EXPECT_EQ(r.meshes[1].centerOfMass, (std::array<float, 3>{0, 0, 0}));
}

// A file to be refused and the reason expected in the middle of the message; the file name and the
// wording around it are added in the loop.
struct Malformed {
    const char* name;
    std::function<std::vector<std::byte>()> file;
    const char* why;
};

TEST(ReadLwo, MalformedFilesAreRefused) {
    const std::vector<Malformed> cases = {
        {"shorter than the header", [] { return ByteWriter().text("FORM").u32be(4).bytes; },
         "it is shorter than its header"},
        {"text named .lwo", [] { return ByteWriter().text("These are my notes.\n").bytes; },
         "it does not begin with a FORM tag"},
        {"negative form length",
         [] {
             std::vector<std::byte> bytes = IffWriter().points(kTriangle).finish();
             ByteWriter w;
             w.bytes = bytes;
             // As a signed 32-bit number this is -16.
             w.patch32be(4, 0xFFFFFFF0);
             return w.bytes;
         },
         "its form length is negative"},
        {"chunk past the end of the file",
         [] {
             IffWriter f;
             f.w.text("SURF").u32be(100).zeros(10);
             return f.finish();
         },
         "a chunk reaches past the end of the file"},
        {"file ends inside a chunk header",
         [] {
             IffWriter f;
             // The tag and two bytes of the size make 6 of the 8 bytes a chunk header needs.
             f.w.text("PNTS").u16be(0);
             return f.finish();
         },
         "it ends inside a chunk header"},
        {"polygons before any points", [] { return IffWriter().polygons({{0}}).finish(); },
         "polygons come before any points"},
        {"index at the point count",
         [] {
             return IffWriter().points(kTriangle).polygons({{0, 1, 3}}).finish();
         },
         "polygon index 3 names no point (3 points)"},
        {"index of 32768 or more past the points",
         [] {
             // The message must say 32768: a signed reading would give -32768.
             return IffWriter().points(kTriangle).polygons({{0, 1, 0x8000}}).finish();
         },
         "polygon index 32768 names no point (3 points)"},
        {"negative vertex count",
         [] {
             IffWriter f;
             f.points(kTriangle).chunk("POLS", [](ByteWriter& b) { b.u16be(0xFFFF).u16be(0); });
             return f.finish();
         },
         "a polygon has a negative vertex count"},
        {"polygon past its chunk",
         [] {
             IffWriter f;
             f.points(kTriangle).chunk("POLS", [](ByteWriter& b) { b.u16be(3).u16be(0).u16be(1); });
             return f.finish();
         },
         "a polygon runs past the end of its chunk"},
        {"detail count past its chunk",
         [] {
             // Surface 0x8000 is negative, so a detail count must follow, but the chunk ends right
             // after the surface.
             return IffWriter().points(kTriangle).polygons({{0, 1, 2}}, 0x8000).finish();
         },
         "a polygon runs past the end of its chunk"},
        {"odd byte after the polygons",
         [] {
             IffWriter f;
             f.points(kTriangle).chunk("POLS",
                                       [](ByteWriter& b) { b.u16be(1).u16be(0).u16be(1).u8(0); });
             return f.finish();
         },
         "a polygon runs past the end of its chunk"},
        {"LWO2 index beyond the points",
         [] {
             IffWriter f("LWO2");
             // The writer turns this into FF FF FF FF; its low 24 bits give 16777215.
             return f.points(kTriangle).faces({{0, 1, 0xFFFFFF}}).finish();
         },
         "polygon index 16777215 names no point (3 points)"},
        {"LWO2 face past its chunk",
         [] {
             IffWriter f("LWO2");
             f.points(kTriangle).chunk("POLS", [](ByteWriter& b) {
                 // The 0xFF announces a four-byte index, of which only two bytes are there.
                 b.text("FACE").u16be(3).u16be(0).u16be(1).u8(0xFF).u8(0);
             });
             return f.finish();
         },
         "a polygon runs past the end of its chunk"},
        {"LWO2 faces before any points", [] { return IffWriter("LWO2").faces({}).finish(); },
         "polygons come before any points"},
    };
    for (const Malformed& m : cases) {
        SCOPED_TRACE(m.name);
        const test::Read r = parseQuietly(m.file());
        EXPECT_FALSE(r.ok);
        // Only the reason is compared here; the byte position is taken off first and has a test of
        // its own.
        EXPECT_EQ(test::withoutByte(r.error),
                  std::string("File, m.lwo, is not a valid LWO file: ") + m.why + ".\n");
    }
}

// A file cut at a chunk boundary is read up to there; cut inside a chunk it is refused.
void sweepPrefixes(const std::vector<std::byte>& whole) {
    test::forEachPrefix(whole, [](std::span<const std::byte> prefix) {
        const test::Read r = parseQuietly(prefix);
        // A cut may be refused for several reasons, so only the start of the message is fixed.
        if (!r.ok) {
            EXPECT_EQ(r.error.rfind("File, m.lwo, is not a valid LWO file: ", 0), 0u);
            return;
        }
        // A FORM tag, its length and the form type take 12 bytes, and nothing shorter can be
        // accepted.
        EXPECT_GE(prefix.size(), 12u);
        for (const Mesh& m : r.scene.meshes) {
            EXPECT_TRUE(meshIsWhole(r.scene, m));
        }
    });
}

TEST(ReadLwo, EveryPrefixOfAnLwobFileIsSafe) {
    IffWriter f;
    f.chunk("SRFS", [](ByteWriter& b) { b.text("Default").u8(0); });
    f.points(kCube).chunk("POLS", [](ByteWriter& b) {
        // Surface 0xFFFE is -2, another negative value that brings a detail count, here 1. The
        // cuts therefore also fall inside a detail polygon.
        b.u16be(4).u16be(0).u16be(1).u16be(2).u16be(3).u16be(0xFFFE).u16be(1);
        b.u16be(3).u16be(4).u16be(5).u16be(6).u16be(1);
    });
    f.w.text("JUNK");
    f.points(kTriangle).polygons({{0, 1, 2}});
    sweepPrefixes(f.finish());
}

TEST(ReadLwo, EveryPrefixOfAnLwo2FileIsSafe) {
    IffWriter f("LWO2");
    // The body is 9 bytes long, so the sweep also cuts just before and just after its pad byte.
    f.chunk("TAGS", [](ByteWriter& b) { b.text("Default").u8(0).text("x"); });
    f.points(kCube).faces({{0, 1, 2, 3}, {7, 6, 5}}).faces({{1, 2, 3}}, "PTCH");
    f.points(kTriangle).faces({{0, 1, 2}});
    sweepPrefixes(f.finish());
}

TEST(ReadLwo, ReadsFromDisk) {
    test::TempDir dir;
    const std::string path = dir.file("cube.lwo");
    test::writeFile(path, cubeFile());
    // Keeps what the reader writes to stderr out of the test output; the text is dropped.
    testing::internal::CaptureStderr();
    const test::Read r = readLwo(path.c_str());
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.meshes[0].polygonCount, 6);
}

// A binary reader says where its walk stopped: just past the index that names no point
// (the form header 12 bytes, the point list 8 + 36, the polygon list's header 8, then a
// count and three indices).
TEST(ReadLwo, RefusalNamesTheByteWhereTheWalkStopped) {
    const test::Read r = parseQuietly(IffWriter().points(kTriangle).polygons({{0, 1, 3}}).finish());
    EXPECT_FALSE(r.ok);
    // The polygon's surface word is still unread at that point: the file is 74 bytes long and the
    // walk stops at 72.
    EXPECT_EQ(r.error,
              "File, m.lwo, is not a valid LWO file: polygon index 3 names no point (3 points) "
              "(at byte 72).\n");
}

}  // namespace
}  // namespace facetor
