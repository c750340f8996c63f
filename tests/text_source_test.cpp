// Texts read slice by slice from memory or from an open file: the slices, the chunk
// boundaries found from small reads, and the readers over a file source against their
// memory form, also while the file is cut short and grown back under them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "formats/readers.h"
#include "formats/registry.h"
#include "io/text_source.h"
#include "test_support.h"

namespace facetor {
namespace {

using test::asBytes;

std::string sliceText(std::span<const std::byte> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

TEST(TextSource, SlicesOfMemoryAndOfAFileAreTheSameBytes) {
    test::TempDir dir;
    const std::string text = "0123456789abcdef";
    const std::string path = dir.file("slices.txt");
    test::writeFile(path, text);
    const OpenFile file(path.c_str());
    ASSERT_GE(file.fd, 0);
    ASSERT_EQ(file.size, text.size());
    struct Case {
        size_t offset;
        size_t length;
        const char* expected;
    };
    const Case cases[] = {
        {0, 4, "0123"},
        {10, 6, "abcdef"},
        {10, 100, "abcdef"},
        {16, 5, ""},
        {40, 5, ""},
        {3, 0, ""},
        {0, SIZE_MAX, "0123456789abcdef"},
    };
    SliceBuffer buffer;
    for (const Case& c : cases) {
        const auto fromMemory = readSlice(memorySource(asBytes(text)), c.offset, c.length, buffer);
        const auto fromFile = readSlice(file.source(), c.offset, c.length, buffer);
        ASSERT_TRUE(fromMemory && fromFile) << c.offset << "+" << c.length;
        EXPECT_EQ(sliceText(*fromMemory), c.expected) << c.offset << "+" << c.length;
        EXPECT_EQ(sliceText(*fromFile), c.expected) << c.offset << "+" << c.length;
    }
}

TEST(TextSource, WhatIsNoRegularFileOpensAsNothing) {
    test::TempDir dir;
    EXPECT_LT(OpenFile(dir.file("missing").c_str()).fd, 0);
    EXPECT_LT(OpenFile(dir.path.c_str()).fd, 0);
}

// A boundary is refused after a line that ends in a backslash, as the OBJ reader does.
bool notAfterBackslash(const char* begin, const char* lineStart) {
    const char* q = lineStart - 1;
    return !(q > begin && q[-1] == '\\');
}

TEST(TextSource, AFileIsSplitWhereItsBytesInMemoryAre) {
    test::TempDir dir;
    std::string text;
    for (int i = 0; i < 3000; ++i) {
        text += i % 7 == 3 ? "f 1 2 \\\n" : "v 1 2 3\n";
        if (i % 500 == 0) {
            text += std::string(300, 'x') + "\n";  // a line longer than a chunk
        }
    }
    text += "no line feed at the end";
    const std::string path = dir.file("split.txt");
    test::writeFile(path, text);
    const OpenFile file(path.c_str());
    for (size_t chunkBytes : {1u, 7u, 64u, 1000u, 100000u}) {
        for (auto accepts :
             {notAfterBackslash, static_cast<decltype(&notAfterBackslash)>(nullptr)}) {
            ChunkPlan plan;
            plan.threads = 3;
            plan.chunkBytes = chunkBytes;
            const auto inMemory =
                splitSourceAtLineStarts(memorySource(asBytes(text)), plan, accepts);
            const auto inFile = splitSourceAtLineStarts(file.source(), plan, accepts);
            ASSERT_TRUE(inMemory && inFile);
            EXPECT_EQ(*inMemory, *inFile) << chunkBytes;
            EXPECT_EQ(inFile->front(), 0u);
            EXPECT_EQ(inFile->back(), text.size());
        }
    }
}

// An OBJ text of about `vertices` vertices and as many faces, in the forms a chunk meets:
// relative and absolute indices, slashes, comments and lines the reader passes over.
std::string bigObj(int vertices) {
    std::string text = "# made in a test\nmtllib none.mtl\n";
    for (int i = 0; i < vertices; ++i) {
        text += "v " + std::to_string(i % 97) + "." + std::to_string(i % 13) + " " +
                std::to_string(-i) + " " + std::to_string(i * 0.25) + "\n";
        if (i % 5 == 4) {
            text += "vt 0.5 0.5\n";
        }
        if (i >= 2) {
            if (i % 3 == 0) {
                text += "f -1 -2 -3\n";
            } else {
                text += "f " + std::to_string(i + 1) + "/1/1 " + std::to_string(i) + "//2 " +
                        std::to_string(i - 1) + "  # a comment\n";
            }
        }
    }
    return text;
}

void expectSameRead(const test::Read& a, const test::Read& b, const std::string& what) {
    ASSERT_EQ(a.ok, b.ok) << what << "\n" << a.error << "\n" << b.error;
    EXPECT_EQ(a.error, b.error) << what;
    ASSERT_EQ(a.meshes.size(), b.meshes.size()) << what;
    for (size_t i = 0; i < a.meshes.size(); ++i) {
        const test::MeshCopy& x = a.meshes[i];
        const test::MeshCopy& y = b.meshes[i];
        EXPECT_EQ(x.vertexCount, y.vertexCount) << what;
        EXPECT_EQ(x.polygonCount, y.polygonCount) << what;
        EXPECT_TRUE(x.vertices.size() == y.vertices.size() &&
                    std::memcmp(x.vertices.data(), y.vertices.data(),
                                x.vertices.size() * sizeof(float)) == 0)
            << what;
        EXPECT_EQ(x.polygons, y.polygons) << what;
        EXPECT_EQ(x.polygonSizes, y.polygonSizes) << what;
    }
}

ChunkPlan streamingPlan(bool* chunked) {
    ChunkPlan plan;
    plan.threads = 4;
    plan.minParallelBytes = 1 << 20;
    plan.chunkBytes = 64 * 1024;
    plan.chunked = chunked;
    return plan;
}

// An OFF text of `vertices` vertices and as many triangles, one record to a line.
std::string bigOff(int vertices, const char* counts = " 0") {
    std::string text = "OFF\n# a comment\n" + std::to_string(vertices) + " " +
                       std::to_string(vertices) + counts + "\n";
    for (int i = 0; i < vertices; ++i) {
        text += std::to_string(i % 89) + ".5 " + std::to_string(-i) + " " +
                std::to_string(i * 0.125) + "\n";
    }
    for (int i = 0; i < vertices; ++i) {
        text += "3 " + std::to_string(i) + " " + std::to_string((i + 1) % vertices) + " " +
                std::to_string((i + 7) % vertices) + (i % 9 == 0 ? " 255 0 0 # red\n" : "\n");
    }
    return text;
}

using ParseUsing = LoadResult (*)(Bytes, const char*, const ChunkPlan&);
using ParseSource = LoadResult (*)(const TextSource&, const char*, const ChunkPlan&);

struct StreamCase {
    const char* name;
    std::string text;
    int chunked;  // whether the reading ends up chunked; -1: either
};

// A binary STL of `facets` facets whose corners differ from facet to facet, its 80
// header bytes beginning with `header`.
std::string bigBinaryStl(int facets, const std::string& header = "binary") {
    test::ByteWriter w;
    w.text(header).zeros(80 - header.size()).u32le(static_cast<uint32_t>(facets));
    for (int i = 0; i < facets; ++i) {
        w.f32le(0).f32le(0).f32le(1);
        for (int k = 0; k < 9; ++k) {
            w.f32le(static_cast<float>(i) * 0.125f + static_cast<float>(k));
        }
        w.u16le(static_cast<uint16_t>(i));
    }
    return {reinterpret_cast<const char*>(w.bytes.data()), w.bytes.size()};
}

// A text STL of one solid of `facets` facets, with a comment now and then.
std::string bigTextStl(int facets) {
    std::string text = "solid big\n";
    for (int i = 0; i < facets; ++i) {
        text += "  facet normal 0 0 1\n    outer loop\n";
        for (int k = 0; k < 3; ++k) {
            text += "      vertex " + std::to_string(i % 91) + ".5 " + std::to_string(-i) + " " +
                    std::to_string(k) + ".25\n";
        }
        text += i % 17 == 3 ? "    endloop # closed\n  endfacet\n" : "    endloop\n  endfacet\n";
    }
    return text + "endsolid big\n";
}

// Big texts read from a file in chunks give the meshes or the message of the memory form
// bit for bit; those the chunks cannot take are read whole and still agree.
void expectFileReadsAsMemory(ParseUsing memoryForm, ParseSource sourceForm, const char* name,
                             const std::vector<StreamCase>& cases) {
    test::TempDir dir;
    for (const StreamCase& c : cases) {
        const std::string path = dir.file(name);
        test::writeFile(path, c.text);
        ChunkPlan one;
        one.threads = 1;
        const test::Read single = memoryForm(asBytes(c.text), path.c_str(), one);
        bool memoryChunked = false;
        const test::Read memory =
            memoryForm(asBytes(c.text), path.c_str(), streamingPlan(&memoryChunked));
        bool fileChunked = false;
        const OpenFile file(path.c_str());
        ASSERT_GE(file.fd, 0);
        const test::Read streamed =
            sourceForm(file.source(), path.c_str(), streamingPlan(&fileChunked));
        expectSameRead(memory, single, std::string(c.name) + ", memory");
        expectSameRead(streamed, single, std::string(c.name) + ", file");
        if (c.chunked >= 0) {
            EXPECT_EQ(fileChunked, c.chunked == 1) << c.name;
            EXPECT_EQ(memoryChunked, c.chunked == 1) << c.name;
        }
    }
}

TEST(TextSource, ObjFromAFileReadsAsFromMemory) {
    const std::string big = bigObj(150000);
    ASSERT_GT(big.size(), size_t{3} << 20);
    expectFileReadsAsMemory(
        parseObjUsing, parseObjSource, "big.obj",
        {
            {"plain", big, 1},
            {"no line feed at the end", big + "v 1 2 3", -1},
            {"a face continued on a later line", big + "f 1 2 \\\n 3\n" + big, 0},
            {"a face naming a vertex further on", "f 1 2 999999\n" + big, 0},
            {"a bad number far in", big + "f 1 x 3\n" + big, 0},
            {"a head of notes", std::string(100000, 'n') + "\n" + big, -1},
            {"a zero byte in the head", std::string("v 1 2 3\n\0\n", 10) + big, 0},
        });
}

TEST(TextSource, OffFromAFileReadsAsFromMemory) {
    const std::string big = bigOff(100000);
    ASSERT_GT(big.size(), size_t{3} << 20);
    std::string twoOnALine = big;
    twoOnALine[twoOnALine.find("\n1.5 -1 ")] = ' ';
    std::string shortOfPolygons = big;
    shortOfPolygons.replace(shortOfPolygons.find("100000 100000"), 13, "100000 100001");
    expectFileReadsAsMemory(
        parseOffUsing, parseOffSource, "big.off",
        {
            {"plain", big, 1},
            {"no edge count", bigOff(100000, ""), 1},
            {"counts on lines of their own", bigOff(100000, "\n0"), -1},
            {"a head of comments", "#" + std::string(100000, 'c') + "\n" + big, -1},
            {"two vertices on a line", twoOnALine, 0},
            {"an index naming no vertex", big + "3 0 1 100000\n", -1},
            {"more polygons than lines", shortOfPolygons, -1},
            {"no OFF keyword", "NOFF" + big, 0},
        });
}

// A VTK text of `points` points, several to a line now and then, and as many triangles;
// `after` follows the polygons.
std::string bigVtk(int points, const std::string& after = "") {
    std::string text = "# vtk DataFile Version 3.0\na test\nASCII\nDATASET POLYDATA\nPOINTS " +
                       std::to_string(points) + " float\n";
    for (int i = 0; i < points; ++i) {
        text += std::to_string(i % 83) + ".25 " + std::to_string(-i) + " " +
                std::to_string(i * 0.5) + (i % 11 == 5 ? " " : "\n");
    }
    text += "\nPOLYGONS " + std::to_string(points) + " " + std::to_string(4 * points) + "\n";
    for (int i = 0; i < points; ++i) {
        text += "3 " + std::to_string(i) + " " + std::to_string((i + 1) % points) + " " +
                std::to_string((i + 5) % points) + "\n";
    }
    return text + after;
}

TEST(TextSource, VtkFromAFileReadsAsFromMemory) {
    const std::string big = bigVtk(100000);
    ASSERT_GT(big.size(), size_t{3} << 20);
    std::string scalars = "POINT_DATA 100000\nSCALARS height float 1\nLOOKUP_TABLE default\n";
    for (int i = 0; i < 100000; ++i) {
        scalars += std::to_string(i % 7) + ".5\n";
    }
    std::string badCoordinate = big;
    badCoordinate.replace(badCoordinate.find("\n40.25 "), 7, "\n40.2x ");
    std::string offsets = "# vtk DataFile Version 5.1\nt\nASCII\nDATASET POLYDATA\n";
    offsets += big.substr(big.find("POINTS"), big.find("POLYGONS") - big.find("POINTS"));
    offsets += "POLYGONS 100001 300000\nOFFSETS vtktypeint64\n";
    for (int i = 0; i <= 100000; ++i) {
        offsets += std::to_string(3 * i) + "\n";
    }
    offsets += "CONNECTIVITY vtktypeint64\n";
    for (int i = 0; i < 300000; ++i) {
        offsets += std::to_string(i % 100000) + "\n";
    }
    std::string fewPoints = "# vtk DataFile Version 3.0\nt\nASCII\nDATASET POLYDATA\n";
    fewPoints += "POINTS 3 float\n0 0 0 1 0 0 0 1 0\n";
    fewPoints += "POLYGONS 300000 1200000\n";
    for (int i = 0; i < 300000; ++i) {
        fewPoints += "3 0 1 2\n";
    }
    expectFileReadsAsMemory(
        parseVtkUsing, parseVtkSource, "big.vtk",
        {
            {"plain", big, 1},
            {"sections after the polygons", big + scalars, 1},
            {"a long title",
             "# vtk DataFile Version 3.0\n" + std::string(3000000, 't') +
                 big.substr(big.find("\nASCII")),
             -1},
            {"a bad coordinate far in", badCoordinate, 0},
            {"an index naming no point", big + "POLYGONS 1 4\n3 0 1 100000\n", -1},
            {"the offsets layout", offsets, -1},
            {"a few points before many polygons", fewPoints, -1},
            {"binary", "# vtk DataFile Version 3.0\nt\nBINARY\n" + big, 0},
        });
}

// A DXF drawing of `faces` 3DFACE entities among other entities, with line ends `eol`.
std::string bigDxf(int faces, const std::string& eol = "\n") {
    std::string text = "0" + eol + "SECTION" + eol + "2" + eol + "ENTITIES" + eol;
    auto pair = [&](const std::string& code, const std::string& value) {
        text += code + eol + value + eol;
    };
    for (int i = 0; i < faces; ++i) {
        pair("0", "3DFACE");
        pair("8", i % 3 == 0 ? "3DFACE" : "layer");  // the word as an ordinary value
        for (int corner = 0; corner < (i % 4 == 0 ? 3 : 4); ++corner) {
            pair(std::to_string(10 + corner),
                 std::to_string(i % 101) + "." + std::to_string(corner));
            pair(std::to_string(20 + corner), std::to_string(-i));
            pair(std::to_string(30 + corner), std::to_string(corner * 0.5));
        }
        if (i % 7 == 0) {
            pair("0", "LINE");
            pair("10", "1");
        }
    }
    pair("0", "ENDSEC");
    pair("0", "EOF");
    return text;
}

TEST(TextSource, DxfFromAFileReadsAsFromMemory) {
    const std::string big = bigDxf(30000);
    ASSERT_GT(big.size(), size_t{3} << 20);
    std::string badCoordinate = big;
    badCoordinate.replace(badCoordinate.rfind("\n20\n-2000\n"), 11, "\n20\nx2000\n");
    expectFileReadsAsMemory(parseDxfUsing, parseDxfSource, "big.dxf",
                            {
                                {"plain", big, 1},
                                {"carriage returns and line feeds", bigDxf(30000, "\r\n"), 1},
                                {"carriage returns alone", bigDxf(30000, "\r"), -1},
                                {"faces after the EOF line", big + bigDxf(1000), 1},
                                {"a bad coordinate far in", badCoordinate, 0},
                                {"a head of notes", std::string(100000, 'n') + "\n" + big, -1},
                            });
}

TEST(TextSource, StlFromAFileReadsAsFromMemory) {
    const std::string text = bigTextStl(30000);
    ASSERT_GT(text.size(), size_t{3} << 20);
    const std::string solid = text.substr(0, text.rfind("endsolid"));
    const size_t middle = text.find("  facet", text.size() / 2);
    std::string badNumber = text;
    badNumber[text.find("vertex", middle) + 7] = 'x';
    // Slices of the plan's chunks, four at a time: 5,242 facets of a test's plan.
    const std::string binary = bigBinaryStl(80000);
    expectFileReadsAsMemory(
        parseStlUsing, parseStlSource, "big.stl",
        {
            {"text of one solid", text, 1},
            {"no endsolid", solid, 1},
            {"two solids", text + text, 0},
            {"a bad number far in", badNumber, 0},
            {"a facet of two vertices far in",
             text.substr(0, middle) +
                 "facet\nouter loop\nvertex 1 2 3\nvertex 4 5 6\nendloop\n"
                 "endfacet\n" +
                 text.substr(middle),
             0},
            {"a head of comments", "#" + std::string(100000, 'c') + "\n" + text, -1},
            {"blanks longer than the head", std::string(70000, ' ') + text, -1},
            {"binary", binary, -1},
            {"binary beginning with solid", bigBinaryStl(80000, "solid x"), -1},
            {"binary with bytes after its facets", binary + "trailing bytes", -1},
            {"binary holding fewer facets than it counts", binary.substr(0, binary.size() - 70),
             -1},
        });
}

// The layout of a PLY of bigPly's.
struct PlyShape {
    const char* format = "binary_little_endian";
    bool faces = true;     // as many triangles as vertices
    bool colours = false;  // uchar red, green, blue after x, y, z
    int quadEvery = 0;     // every so many faces a quad instead of a triangle (0: none)
    int badIndexAt = -1;   // the face whose last index names no vertex
};

// A PLY of `vertices` vertices whose values are exact in text, in any encoding.
std::string bigPly(int vertices, const PlyShape& shape = {}) {
    const bool ascii = std::strcmp(shape.format, "ascii") == 0;
    const bool big = std::strcmp(shape.format, "binary_big_endian") == 0;
    test::ByteWriter w;
    w.text("ply\nformat " + std::string(shape.format) + " 1.0\nelement vertex " +
           std::to_string(vertices) + "\nproperty float x\nproperty float y\nproperty float z\n");
    if (shape.colours) {
        w.text("property uchar red\nproperty uchar green\nproperty uchar blue\n");
    }
    if (shape.faces) {
        w.text("element face " + std::to_string(vertices) +
               "\nproperty list uchar int vertex_indices\n");
    }
    w.text("end_header\n");
    auto value = [&](float f) {
        if (ascii) {
            w.text(std::to_string(f) + " ");
        } else if (big) {
            w.f32be(f);
        } else {
            w.f32le(f);
        }
    };
    auto index = [&](int32_t i) {
        if (ascii) {
            w.text(" ").text(std::to_string(i));
        } else if (big) {
            w.u32be(static_cast<uint32_t>(i));
        } else {
            w.i32le(i);
        }
    };
    for (int i = 0; i < vertices; ++i) {
        value(static_cast<float>(i % 89) + 0.5f);
        value(static_cast<float>(-i));
        value(static_cast<float>(i) * 0.125f);
        if (shape.colours) {
            for (int c = 0; c < 3; ++c) {
                const auto byte = static_cast<uint8_t>((i + 80 * c) % 256);
                if (ascii) {
                    w.text(std::to_string(byte) + " ");
                } else {
                    w.u8(byte);
                }
            }
        }
        if (ascii) {
            w.text("\n");
        }
    }
    for (int i = 0; shape.faces && i < vertices; ++i) {
        const int n = shape.quadEvery > 0 && i % shape.quadEvery == 0 ? 4 : 3;
        if (ascii) {
            w.text(std::to_string(n));
        } else {
            w.u8(static_cast<uint8_t>(n));
        }
        for (int k = 0; k < n; ++k) {
            index(i == shape.badIndexAt && k == n - 1 ? vertices + 5 : (i + k * 7) % vertices);
        }
        if (ascii) {
            w.text("\n");
        }
    }
    return {reinterpret_cast<const char*>(w.bytes.data()), w.bytes.size()};
}

TEST(TextSource, PlyFromAFileReadsAsFromMemory) {
    // Slices of four of the test plan's chunks: 20,164 vertices of x, y, z alone, and
    // faces in blocks of 65,536.
    const std::string binary = bigPly(200000);
    ASSERT_GT(binary.size(), size_t{4} << 20);
    const std::string ascii = bigPly(100000, {.format = "ascii"});
    std::string badNumber = ascii;
    badNumber[ascii.find('\n', ascii.size() * 3 / 4) + 3] = 'x';
    std::string twoOnALine = ascii;
    twoOnALine[ascii.find('\n', ascii.size() * 3 / 4)] = ' ';
    expectFileReadsAsMemory(
        parsePlyUsing, parsePlySource, "big.ply",
        {
            {"binary", binary, -1},
            {"binary points", bigPly(300000, {.faces = false}), -1},
            {"big-endian", bigPly(200000, {.format = "binary_big_endian"}), -1},
            {"coloured", bigPly(200000, {.colours = true}), -1},
            {"faces of two sizes", bigPly(200000, {.quadEvery = 1000}), -1},
            {"a bad index far in", bigPly(200000, {.badIndexAt = 150001}), -1},
            {"fewer faces than counted", binary.substr(0, binary.size() - 7), -1},
            {"ascii", ascii, 1},
            {"ascii points", bigPly(100000, {.format = "ascii", .faces = false}), 1},
            {"ascii colours", bigPly(100000, {.format = "ascii", .colours = true}), 1},
            {"ascii, a bad number far in", badNumber, 0},
            {"ascii, two faces on a line far in", twoOnALine, 0},
            {"ascii with a header longer than the head",
             "ply\nformat ascii 1.0\ncomment " + std::string(70000, 'c') + "\n" +
                 ascii.substr(ascii.find("element")),
             -1},
            {"a header longer than the head",
             "ply\nformat binary_little_endian 1.0\ncomment " + std::string(70000, 'c') + "\n" +
                 binary.substr(binary.find("element")),
             -1},
        });
}

// Binary bodies read in slices give what the same mesh gives in text, whose reading holds
// the whole file and shares no code with the slices.
TEST(TextSource, PlySlicesGiveWhatTheTextGives) {
    struct Case {
        const char* name;
        PlyShape binary;
        PlyShape text;
    };
    const Case cases[] = {
        {"mesh", {}, {.format = "ascii"}},
        {"points", {.faces = false}, {.format = "ascii", .faces = false}},
        {"big-endian colours",
         {.format = "binary_big_endian", .colours = true},
         {.format = "ascii", .colours = true}},
        {"faces of two sizes", {.quadEvery = 7}, {.format = "ascii", .quadEvery = 7}},
        {"a bad index", {.badIndexAt = 90000}, {.format = "ascii", .badIndexAt = 90000}},
    };
    test::TempDir dir;
    const std::string path = dir.file("big.ply");
    for (const Case& c : cases) {
        ChunkPlan one;
        one.threads = 1;
        const std::string binary = bigPly(100000, c.binary);
        test::writeFile(path, binary);
        const OpenFile file(path.c_str());
        ASSERT_GE(file.fd, 0);
        const test::Read sliced = parsePlySource(file.source(), "p", streamingPlan(nullptr));
        const test::Read text = parsePlyUsing(asBytes(bigPly(100000, c.text)), "p", one);
        ASSERT_EQ(sliced.ok, text.ok) << c.name << sliced.error << text.error;
        if (!text.ok) {
            // The binary message names the byte of the index, the text's its line.
            const size_t body = binary.find("end_header\n") + 11;
            const size_t at = body + 100000 * 12 + 90000 * 13 + 1 + 2 * 4;
            EXPECT_NE(sliced.error.find("face index 100005 names no vertex (100000 vertices) "
                                        "(at byte " +
                                        std::to_string(at) + ")"),
                      std::string::npos)
                << sliced.error;
            continue;
        }
        ASSERT_EQ(sliced.meshes.size(), 1u) << c.name;
        EXPECT_EQ(sliced.meshes[0].vertices, text.meshes[0].vertices) << c.name;
        EXPECT_EQ(sliced.meshes[0].vertexColors, text.meshes[0].vertexColors) << c.name;
        EXPECT_EQ(sliced.meshes[0].polygons, text.meshes[0].polygons) << c.name;
        EXPECT_EQ(sliced.meshes[0].polygonSizes, text.meshes[0].polygonSizes) << c.name;
    }
}

// loadModel streams a big file of a streaming reader's name and gives what the bytes
// give; a file it finds nothing of its format in is still read by its content.
TEST(TextSource, ABigFileLoadsAsItsBytesDo) {
    // Above the size the machine's plan reads in chunks.
    const std::string obj = bigObj(200000);
    const std::string off = bigOff(150000);
    const std::string vtk = bigVtk(150000);
    const std::string dxf = bigDxf(40000);
    const std::string stl = bigTextStl(40000);
    const std::string binaryStl = bigBinaryStl(100000);
    const std::string binaryPly = bigPly(300000);
    ASSERT_GT(binaryPly.size(), defaultChunkPlan().minParallelBytes);
    ASSERT_GT(dxf.size(), defaultChunkPlan().minParallelBytes);
    ASSERT_GT(stl.size(), defaultChunkPlan().minParallelBytes);
    ASSERT_GT(binaryStl.size(), defaultChunkPlan().minParallelBytes);
    ASSERT_GT(obj.size(), defaultChunkPlan().minParallelBytes);
    ASSERT_GT(off.size(), defaultChunkPlan().minParallelBytes);
    ASSERT_GT(vtk.size(), defaultChunkPlan().minParallelBytes);
    struct Case {
        const char* name;
        const std::string& text;
    };
    const Case cases[] = {
        {"big.obj", obj},          {"big.off", off},
        {"off-inside.obj", off},   {"obj-inside.off", obj},
        {"big.vtk", vtk},          {"vtk-inside.obj", vtk},
        {"big.dxf", dxf},          {"dxf-inside.obj", dxf},
        {"big.stl", stl},          {"binary.stl", binaryStl},
        {"stl-inside.obj", stl},   {"obj-inside.stl", obj},
        {"binary.ply", binaryPly}, {"ply-inside.obj", binaryPly},
        {"obj-inside.ply", obj},
    };
    test::TempDir dir;
    setenv("FACETOR_THREADS", "4", 1);
    for (const Case& c : cases) {
        const std::string path = dir.file(c.name);
        test::writeFile(path, c.text);
        const ModelLoad fromFile = loadModel(path.c_str());
        const ModelLoad fromBytes = loadModelBytes(asBytes(c.text), path.c_str());
        ASSERT_EQ(fromFile.ok, fromBytes.ok) << c.name << fromFile.error << fromBytes.error;
        ASSERT_TRUE(fromFile.ok) << c.name << fromFile.error;
        EXPECT_EQ(fromFile.model.scene.format, fromBytes.model.scene.format) << c.name;
        EXPECT_EQ(fromFile.model.scene.allVertices, fromBytes.model.scene.allVertices) << c.name;
        EXPECT_EQ(fromFile.model.scene.allPolygons, fromBytes.model.scene.allPolygons) << c.name;
        EXPECT_EQ(fromFile.model.scene.meshes.size(), fromBytes.model.scene.meshes.size())
            << c.name;
    }
    unsetenv("FACETOR_THREADS");
}

// Cuts the file at path short to `kept` bytes and grows it back to contents, again and
// again, while read(round) runs for each round.
void whileCutAndGrown(const std::string& path, const std::string& contents, size_t kept, int rounds,
                      const std::function<void(int)>& read) {
    std::atomic<bool> stop{false};
    std::thread cutter([&]() {
        const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
        constexpr size_t kStep = 256 * 1024;
        while (!stop.load()) {
            ASSERT_EQ(ftruncate(fd, static_cast<off_t>(kept)), 0);
            for (size_t at = kept; at < contents.size(); at += kStep) {
                const size_t n = std::min(kStep, contents.size() - at);
                ASSERT_EQ(pwrite(fd, contents.data() + at, n, static_cast<off_t>(at)),
                          static_cast<ssize_t>(n));
            }
        }
        close(fd);
    });
    for (int round = 0; round < rounds; ++round) {
        read(round);
    }
    stop = true;
    cutter.join();
}

// A file cut short and grown back again and again while it is read: each read gives the
// model or a refusal, never a fault, and what it gives keeps the part never cut.
TEST(TextSource, ObjCutShortWhileItIsReadGivesAPrefixOrARefusal) {
    const std::string contents = bigObj(200000);
    test::TempDir dir;
    const std::string path = dir.file("shrinking.obj");
    test::writeFile(path, contents);
    ChunkPlan one;
    one.threads = 1;
    const test::Read whole = parseObjUsing(asBytes(contents), path.c_str(), one);
    ASSERT_TRUE(whole.ok);
    const size_t kept = contents.size() / 3;
    const std::string keptLines = contents.substr(0, contents.rfind('\n', kept - 1) + 1);
    const test::Read keptPart = parseObjUsing(asBytes(keptLines), "p", one);
    ASSERT_TRUE(keptPart.ok);
    const size_t keptFloats = keptPart.meshes[0].vertices.size();
    int models = 0;
    whileCutAndGrown(path, contents, kept, 30, [&](int round) {
        const OpenFile file(path.c_str());
        ASSERT_GE(file.fd, 0);
        const test::Read read = parseObjSource(file.source(), path.c_str(), streamingPlan(nullptr));
        if (!read.ok) {
            EXPECT_FALSE(read.error.empty());
            return;
        }
        ++models;
        ASSERT_EQ(read.meshes.size(), 1u);
        const std::vector<float>& got = read.meshes[0].vertices;
        const std::vector<float>& all = whole.meshes[0].vertices;
        ASSERT_LE(got.size(), all.size()) << round;
        ASSERT_GE(got.size(), keptFloats) << round;
        EXPECT_EQ(std::memcmp(got.data(), all.data(), keptFloats * sizeof(float)), 0) << round;
    });
    EXPECT_GT(models, 0);
}

// OFF and VTK files' counts say what they hold: cut short, each gives the whole model or
// a refusal, never a fault.
TEST(TextSource, CountedTextsCutShortWhileReadGiveTheModelOrARefusal) {
    struct Case {
        const char* name;
        std::string contents;
        ParseUsing memoryForm;
        ParseSource sourceForm;
    };
    const Case cases[] = {
        {"shrinking.off", bigOff(150000), parseOffUsing, parseOffSource},
        {"shrinking.vtk", bigVtk(150000), parseVtkUsing, parseVtkSource},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        const std::string path = dir.file(c.name);
        test::writeFile(path, c.contents);
        ChunkPlan one;
        one.threads = 1;
        const test::Read whole = c.memoryForm(asBytes(c.contents), path.c_str(), one);
        ASSERT_TRUE(whole.ok) << c.name;
        // Cut at a page's start: a read racing a cut inside a page may see the rest of
        // that page cleared, which no reader can tell from the file's bytes.
        const size_t kept = c.contents.size() / 3 / 4096 * 4096;
        whileCutAndGrown(path, c.contents, kept, 30, [&](int round) {
            const OpenFile file(path.c_str());
            ASSERT_GE(file.fd, 0);
            const test::Read read =
                c.sourceForm(file.source(), path.c_str(), streamingPlan(nullptr));
            if (!read.ok) {
                EXPECT_FALSE(read.error.empty());
                return;
            }
            ASSERT_EQ(read.meshes.size(), 1u);
            EXPECT_EQ(read.meshes[0].vertexCount, whole.meshes[0].vertexCount) << round;
            EXPECT_EQ(read.meshes[0].polygonCount, whole.meshes[0].polygonCount) << round;
        });
    }
}

// A drawing cut short while it is read gives the faces of a prefix or a refusal.
TEST(TextSource, DxfCutShortWhileItIsReadGivesAPrefixOrARefusal) {
    const std::string contents = bigDxf(40000);
    test::TempDir dir;
    const std::string path = dir.file("shrinking.dxf");
    test::writeFile(path, contents);
    ChunkPlan one;
    one.threads = 1;
    const test::Read whole = parseDxfUsing(asBytes(contents), path.c_str(), one);
    ASSERT_TRUE(whole.ok);
    const size_t kept = contents.size() / 3;
    const std::string keptLines = contents.substr(0, contents.rfind("\n0\n3DFACE", kept) + 1);
    const test::Read keptPart = parseDxfUsing(asBytes(keptLines), "p", one);
    ASSERT_TRUE(keptPart.ok);
    whileCutAndGrown(path, contents, kept, 30, [&](int round) {
        const OpenFile file(path.c_str());
        ASSERT_GE(file.fd, 0);
        const test::Read read = parseDxfSource(file.source(), path.c_str(), streamingPlan(nullptr));
        if (!read.ok) {
            EXPECT_FALSE(read.error.empty());
            return;
        }
        EXPECT_LE(read.meshes.size(), whole.meshes.size()) << round;
        EXPECT_GE(read.meshes.size(), keptPart.meshes.size()) << round;
    });
}

// A binary STL cut short while it is read gives every facet it counts or a refusal; a
// text STL gives the facets of a prefix or a refusal.
TEST(TextSource, StlCutShortWhileItIsReadGivesAPrefixOrARefusal) {
    struct Case {
        const char* name;
        std::string contents;
        bool counted;  // binary: all or nothing
    };
    const Case cases[] = {
        {"shrinking-binary.stl", bigBinaryStl(150000), true},
        {"shrinking-text.stl", bigTextStl(40000), false},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        const std::string path = dir.file(c.name);
        test::writeFile(path, c.contents);
        ChunkPlan one;
        one.threads = 1;
        const test::Read whole = parseStlUsing(asBytes(c.contents), path.c_str(), one);
        ASSERT_TRUE(whole.ok) << c.name;
        // A text is cut between two facets, so that what is left reads as a model.
        size_t kept = c.contents.size() / 3;
        size_t keptFloats = 0;
        if (!c.counted) {
            kept = c.contents.rfind("endfacet\n", kept) + 9;
            const test::Read keptPart =
                parseStlUsing(asBytes(c.contents.substr(0, kept)), "p", one);
            ASSERT_TRUE(keptPart.ok) << keptPart.error;
            keptFloats = keptPart.meshes[0].vertices.size();
        }
        int models = 0;
        whileCutAndGrown(path, c.contents, kept, 30, [&](int round) {
            const OpenFile file(path.c_str());
            ASSERT_GE(file.fd, 0);
            const test::Read read =
                parseStlSource(file.source(), path.c_str(), streamingPlan(nullptr));
            if (!read.ok) {
                EXPECT_FALSE(read.error.empty());
                return;
            }
            ++models;
            ASSERT_EQ(read.meshes.size(), 1u) << c.name;
            const std::vector<float>& got = read.meshes[0].vertices;
            const std::vector<float>& all = whole.meshes[0].vertices;
            ASSERT_LE(got.size(), all.size()) << c.name << round;
            if (c.counted) {
                ASSERT_EQ(got.size(), all.size()) << c.name << round;
                keptFloats = all.size();
            }
            ASSERT_GE(got.size(), keptFloats) << c.name << round;
            EXPECT_EQ(std::memcmp(got.data(), all.data(), keptFloats * sizeof(float)), 0)
                << c.name << round;
        });
        // Racing reads may all be refused (a binary file is seldom whole for all of a read
        // while it is cut and grown, and a text may be caught short every time); the text
        // cut where the racing reads may see it reads, without the race, as that prefix.
        if (!c.counted) {
            ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(kept)), 0);
            const OpenFile file(path.c_str());
            ASSERT_GE(file.fd, 0);
            const test::Read cut =
                parseStlSource(file.source(), path.c_str(), streamingPlan(nullptr));
            ASSERT_TRUE(cut.ok) << cut.error;
            ASSERT_EQ(cut.meshes.size(), 1u);
            EXPECT_EQ(cut.meshes[0].vertices.size(), keptFloats)
                << c.name << ", " << models << " racing reads gave a model";
        }
    }
}

// A binary PLY cut short while it is read gives every vertex and face it counts or a
// refusal, never a part of them and never a fault. Each round cuts the file once, a
// little later than the round before. A read that overlaps the cut may be handed zeros
// by the system for bytes the cut was clearing, which no reader can tell from the file's
// own, so only a read done before the cut must give the model's every value.
TEST(TextSource, PlyCutShortWhileItIsReadGivesTheModelOrARefusal) {
    struct Case {
        const char* name;
        std::string contents;
    };
    const Case cases[] = {
        {"shrinking.ply", bigPly(300000)},
        {"shrinking-points.ply", bigPly(400000, {.faces = false})},
        {"shrinking-colours.ply", bigPly(300000, {.colours = true})},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        const std::string path = dir.file(c.name);
        const test::Read whole = parsePlyUsing(asBytes(c.contents), path.c_str(), {});
        ASSERT_TRUE(whole.ok) << c.name << whole.error;
        int refusals = 0;
        for (int round = 0; round < 40; ++round) {
            test::writeFile(path, c.contents);
            const OpenFile file(path.c_str());
            ASSERT_GE(file.fd, 0);
            auto cut = [&]() {
                ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(c.contents.size() / 3)), 0);
            };
            // The first round cuts the file after it is opened and before it is read.
            if (round == 0) {
                cut();
            }
            std::atomic<bool> readDone{false};
            std::atomic<bool> cutAfterRead{false};
            std::thread cutter([&]() {
                if (round > 0) {
                    std::this_thread::sleep_for(std::chrono::microseconds(100 * round));
                    cutAfterRead = readDone.load();
                    cut();
                }
            });
            const test::Read read =
                parsePlySource(file.source(), path.c_str(), streamingPlan(nullptr));
            readDone = true;
            cutter.join();
            if (!read.ok) {
                EXPECT_FALSE(read.error.empty());
                ++refusals;
                continue;
            }
            ASSERT_EQ(read.meshes.size(), 1u) << c.name;
            const test::MeshCopy& got = read.meshes[0];
            const test::MeshCopy& all = whole.meshes[0];
            EXPECT_EQ(got.vertices.size(), all.vertices.size()) << c.name << round;
            EXPECT_EQ(got.vertexColors.size(), all.vertexColors.size()) << c.name << round;
            EXPECT_EQ(got.polygons.size(), all.polygons.size()) << c.name << round;
            if (cutAfterRead) {
                EXPECT_EQ(got.vertices, all.vertices) << c.name << round;
                EXPECT_EQ(got.vertexColors, all.vertexColors) << c.name << round;
                EXPECT_EQ(got.polygons, all.polygons) << c.name << round;
            }
        }
        EXPECT_GT(refusals, 0) << c.name;
    }
}

}  // namespace
}  // namespace facetor
