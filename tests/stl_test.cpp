/*
 * Checks the STL reader on binary and text files built in memory, and on one written to disk.
 * Helpers make the bytes, the parser runs on them, and the tests look at the meshes or the exact
 * error text in the test::Read that comes back. One rule runs through the tests: a facet keeps
 * three vertices of its own, so a good mesh has three times as many vertices as polygons. Split
 * reading is held against the same text read on one thread, so it is the tests with written-out
 * results that show the one-thread reading itself is right.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "chunk_support.h"
#include "formats/readers.h"
#include "test_support.h"

namespace facetor {
namespace {

using test::asBytes;
using test::ByteWriter;

// Fixes the parser and the file name, which is why the expected errors below all begin with "File,
// m.stl,".
test::Read parseQuietly(std::span<const std::byte> bytes) {
    return test::parseQuietly(parseStl, bytes, "m.stl");
}

using Triangle = std::array<float, 9>;

// A binary STL: 80 header bytes (starting with `header`), the count, and per facet a
// normal, three corners and an attribute word.
std::vector<std::byte> binaryStl(const std::vector<Triangle>& facets,
                                 const std::string& header = "binary",
                                 uint32_t count = UINT32_MAX) {
    // The layout is 80 header bytes, 4 for the count and 50 for each facet, so two facets make 84
    // + 2 * 50 = 184 bytes. Tests that cut or lengthen a file rely on these sizes.
    ByteWriter w;
    // The header must not be longer than 80 characters: the subtraction is unsigned and would wrap
    // round to a huge number of zeros.
    w.text(header).zeros(80 - header.size());
    // UINT32_MAX stands for "the true number of facets", so this helper cannot write a file that
    // claims exactly that many. A test that wants a false count near the top passes 0xFFFFFFFE
    // instead.
    w.u32le(count == UINT32_MAX ? static_cast<uint32_t>(facets.size()) : count);
    for (const Triangle& t : facets) {
        w.f32le(0).f32le(0).f32le(1);
        for (float f : t) {
            w.f32le(f);
        }
        // The attribute word is not zero, so a reader that lost its place by two bytes would take
        // these bits into a number instead of harmless zeros.
        w.u16le(0x7fff);
    }
    return w.bytes;
}

// The last vertex mixes an exponent, a negative number and a plain integer: -2e1 has to come out
// as -20, which is also the lowest y of the bounds.
constexpr const char* kOneFacet = R"(solid tri
  facet normal 0 0 1
    outer loop
      vertex 0 0 0
      vertex 1.5 0 0
      vertex 0 -2e1 3
    endloop
  endfacet
endsolid tri
)";

// The vertex list is compared whole, so a swapped corner or a lost sign shows at once. The normal
// in the text has no place in the expected vertices.
TEST(ReadStl, TextFacetKeepsItsThreeVerticesInOrder) {
    const test::Read r = parseQuietly(asBytes(kOneFacet));
    ASSERT_TRUE(r.ok) << r.error;
    const test::MeshCopy m = test::onlyMesh(r);
    EXPECT_EQ(m.vertexCount, 3);
    EXPECT_EQ(m.polygonCount, 1);
    EXPECT_EQ(m.vertices, (std::vector<float>{0, 0, 0, 1.5f, 0, 0, 0, -20, 3}));
    EXPECT_EQ(test::polygonsOf(m), (std::vector<std::vector<int32_t>>{{0, 1, 2}}));
    // Bounds are pairs of lowest and highest per axis: x from 0 to 1.5, y from -20 to 0, z from 0
    // to 3.
    EXPECT_EQ(m.bounds, (std::array<float, 6>{0, 1.5f, -20, 0, 0, 3}));
    EXPECT_TRUE(m.vertexColors.empty());
}

// The corners (1, 0, 0) and (0, 1, 0) occur in both facets. Merging equal corners would leave 4
// vertices; the reader must give 6, and the second polygon must use 3, 4 and 5.
TEST(ReadStl, BinaryFacetsAreNotMergedEvenWhenTheyShareCorners) {
    const std::vector<Triangle> facets = {{0, 0, 0, 1, 0, 0, 0, 1, 0}, {1, 0, 0, 0, 1, 0, 1, 1, 0}};
    // Many exporters begin the header with "solid": the size decides.
    for (const char* header : {"binary", "solid exported"}) {
        SCOPED_TRACE(header);
        const test::Read r = parseQuietly(binaryStl(facets, header));
        ASSERT_TRUE(r.ok) << r.error;
        const test::MeshCopy m = test::onlyMesh(r);
        EXPECT_EQ(m.vertexCount, 6);
        EXPECT_EQ(m.polygonCount, 2);
        EXPECT_EQ(test::polygonsOf(m), (std::vector<std::vector<int32_t>>{{0, 1, 2}, {3, 4, 5}}));
        // Entry 9 is the x of vertex 3, the first corner of the second facet, and entry 17 is the
        // z of vertex 5, the last number in the file. Together they show that the normal and
        // attribute word between the facets were stepped over.
        EXPECT_EQ(m.vertices[9], 1.0f);
        EXPECT_EQ(m.vertices[17], 0.0f);
    }
}

// With no facets the file is exactly 84 bytes and its header is the word "solid". It must still be
// read as binary, and give one mesh with nothing in it rather than no mesh or an error.
TEST(ReadStl, BinaryWithoutFacetsIsOneEmptyMesh) {
    const test::Read r = parseQuietly(binaryStl({}, "solid"));
    ASSERT_TRUE(r.ok) << r.error;
    const test::MeshCopy m = test::onlyMesh(r);
    EXPECT_EQ(m.vertexCount, 0);
    EXPECT_EQ(m.polygonCount, 0);
}

TEST(ReadStl, BinaryBytesAfterTheCountedFacetsArePassedOver) {
    std::vector<std::byte> bytes = binaryStl({{0, 0, 0, 1, 0, 0, 0, 1, 0}});
    // Seven bytes are less than the 50 of a facet, so they cannot be taken for another one. A file
    // may hold more than it counts; holding less is an error, as the malformed cases below show.
    bytes.insert(bytes.end(), 7, std::byte{0});
    const test::Read r = parseQuietly(bytes);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(test::onlyMesh(r).polygonCount, 1);
}

struct TextCase {
    const char* name;
    // Only a pointer is kept, so the string it comes from must live as long as the case.
    const char* text;
    // One number for each mesh expected, in file order; 0 stands for a solid that is there but
    // empty.
    std::vector<int32_t> polygonsPerMesh;
};

// Each text is a legal variation that must be accepted. The strings are named locals, not
// temporaries, because the cases hold their c_str() pointers until the loop is over.
TEST(ReadStl, TextFeatures) {
    const std::string facet =
        "facet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\n"
        "endfacet\n";
    const std::string crlf =
        "solid a\r\n facet normal 0 0 1\r\n  outer loop\r\n   vertex 0 0 0\r\n   vertex 1 0 0\r\n"
        "   vertex 0 1 0\r\n  endloop\r\n endfacet\r\nendsolid a\r\n";
    const std::string two = "solid first\n" + facet + facet + "endsolid first\nsolid second\n" +
                            facet + "endsolid second\n";
    // A missing endsolid is accepted when the text stops between facets. Stopping within a facet
    // is refused, as the malformed cases show.
    const std::string missingEnd = "solid open\n" + facet + facet;
    const std::string blankLines = "\n\nsolid\n\n" + facet + "\n\n\nendsolid\n\n";
    const std::string names = "solid part 7 (copy)\n" + facet + "endsolid part 7 (copy)\n";
    const std::string upper =
        "SOLID X\nFACET NORMAL 0 0 1\nOUTER LOOP\nVERTEX 0 0 0\nVERTEX 1 0 0\nVERTEX 0 1 0\n"
        "ENDLOOP\nENDFACET\nENDSOLID X\n";
    const std::string noNormal =
        "solid\nfacet\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\nendfacet\n"
        "endsolid\n";
    // Here the solid's name and the first facet share a line, so a reader that dropped the rest of
    // the line as the name would lose the facet.
    const std::string oneLine =
        "solid s facet normal 0 0 1 outer loop vertex 0 0 0 vertex 1 0 0 vertex 0 1 0 endloop "
        "endfacet endsolid";
    const std::string comments =
        "# made by hand\nsolid c # a name\n" + facet + "# between facets\nendsolid c\n";
    // The empty solid comes second, so skipping it would give {1} where {1, 0} is wanted.
    const std::string empty = "solid a\n" + facet + "endsolid a\nsolid empty\nendsolid empty\n";
    const std::vector<TextCase> cases = {
        {"CR LF line ends", crlf.c_str(), {1}},
        {"one mesh per solid", two.c_str(), {2, 1}},
        {"missing endsolid at the end", missingEnd.c_str(), {2}},
        {"blank lines", blankLines.c_str(), {1}},
        {"names after solid and endsolid", names.c_str(), {1}},
        {"upper-case keywords", upper.c_str(), {1}},
        {"facet without a normal", noNormal.c_str(), {1}},
        {"everything on one line", oneLine.c_str(), {1}},
        {"comments", comments.c_str(), {1}},
        {"an empty solid is an empty mesh", empty.c_str(), {1, 0}},
        {"a solid without facets", "solid nothing\nendsolid nothing\n", {0}},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        const test::Read r = parseQuietly(asBytes(c.text));
        ASSERT_TRUE(r.ok) << r.error;
        std::vector<int32_t> polygons;
        for (const test::MeshCopy& m : r.meshes) {
            polygons.push_back(m.polygonCount);
            EXPECT_EQ(m.vertexCount, 3 * m.polygonCount);
        }
        EXPECT_TRUE(test::wholeMeshes(r));
        // Comparing the whole list checks the number of meshes as well as the polygons in each:
        // two solids of 2 and 1 facets must not come out as one mesh of 3.
        EXPECT_EQ(polygons, c.polygonsPerMesh);
    }
}

// The bytes are owned here, so text and binary cases can sit in one list and be built from
// temporaries. The field why is only the middle of the message; the test adds the file name before
// it and the full stop and line feed after it.
struct Malformed {
    const char* name;
    std::vector<std::byte> bytes;
    const char* why;
};

std::vector<std::byte> textBytes(const std::string& s) {
    // Copies the bytes out, since the string passed in is usually a temporary. The braces call the
    // vector's iterator-range constructor, as iterators cannot become std::byte elements.
    const auto b = asBytes(s);
    return {b.begin(), b.end()};
}

TEST(ReadStl, MalformedFilesAreRefused) {
    const std::string open = "solid s\nfacet normal 0 0 1\nouter loop\n";
    // In the binary cases the file is 134 bytes, so it holds (134 - 84) / 50 = 1 facet whatever it
    // claims. The count 4294967294 times 50 does not fit in 32 bits, so the size check has to be
    // done in wider numbers or by division to be right. Byte 80 is where the count stands.
    const std::vector<Malformed> cases = {
        {"two vertices",
         textBytes(open + "vertex 0 0 0\nvertex 1 0 0\nendloop\nendfacet\nendsolid\n"),
         "a facet has 2 vertices instead of three (line 7)"},
        {"four vertices",
         textBytes(open + "vertex 0 0 0\nvertex 1 0 0\nvertex 1 0 0\nvertex 1 1 1\n"),
         "a facet has more than three vertices (line 7)"},
        {"bad number", textBytes(open + "vertex 0 zero 0\n"),
         "a vertex coordinate is missing or not a number (line 4)"},
        {"number run into a word", textBytes(open + "vertex 0 1x 0\n"),
         "a vertex coordinate is missing or not a number (line 4)"},
        {"vertex outside a facet", textBytes("solid s\nvertex 0 0 0\n"),
         "a vertex lies outside a facet (line 2)"},
        {"unknown keyword", textBytes("solid s\nfacet normal 0 0 1\nouter loop\nvertexx 1 2 3\n"),
         "\"vertexx\" is not an STL keyword (line 4)"},
        {"ends inside a facet", textBytes(open + "vertex 0 0 0\n"),
         "the file ends inside a facet (line 5)"},
        {"facet outside a solid", textBytes("solid s\nendsolid\nfacet normal 0 0 1\n"),
         "a facet lies outside a solid (line 3)"},
        {"solid inside a solid", textBytes("solid a\nsolid b\n"),
         "a solid begins inside a solid (line 2)"},
        {"outer without loop", textBytes("solid s\nfacet\nouter space\n"),
         "\"outer\" is not followed by \"loop\" in a facet (line 3)"},
        {"binary count larger than the file", binaryStl({{0, 0, 0, 1, 0, 0, 0, 1, 0}}, "binary", 3),
         "it counts 3 facets but holds 1 (at byte 80)"},
        {"binary count near the largest",
         binaryStl({{0, 0, 0, 1, 0, 0, 0, 1, 0}}, "binary", 0xFFFFFFFE),
         "it counts 4294967294 facets but holds 1 (at byte 80)"},
        {"short and not text", textBytes("not a model"),
         "it is shorter than a binary header and does not begin with \"solid\""},
    };
    for (const Malformed& c : cases) {
        SCOPED_TRACE(c.name);
        const test::Read r = parseQuietly(c.bytes);
        EXPECT_FALSE(r.ok);
        // The message is compared whole, so a change to the wording, the line number or the final
        // line feed in the reader has to be made here too.
        EXPECT_EQ(r.error, std::string("File, m.stl, is not a valid STL file: ") + c.why + ".\n");
    }
}

// Whether the chunked reading must take a text when its chunks are small (several per
// thread), must leave it to the one-thread reading, or may do either.
enum class Chunked { Taken, Left, Either };

// Unlike TextCase this owns its text, because the cases are put together from pieces on the spot.
struct SplitCase {
    const char* name;
    std::string text;
    Chunked chunked;
};

// No results are written out here: the one-thread reading of the same text is the expected one,
// errors included. What each case adds is whether the chunked reading must have done the work.
TEST(ReadStl, ChunkedReadingAgreesWithOneThread) {
    // The two facets differ in their coordinates and indentation, so pieces joined in the wrong
    // order, or cuts at other places in the line, can show up as a difference.
    const std::string facet =
        "  facet normal 0 0 1\n    outer loop\n      vertex 0.5 -1.25 3\n"
        "      vertex 1e3 2 3\n      vertex 7 8 9\n    endloop\n  endfacet\n";
    const std::string other =
        "facet normal 1 0 0\nouter loop\nvertex 1 1 1\nvertex 2 2 2\nvertex 3.25 3 3\n"
        "endloop\nendfacet\n";
    const std::string body = facet + other + facet;
    // Taken marks texts with one solid and one vertex to a line, even with comments, blank lines
    // or capitals. Left marks those with two vertices on a line, a second solid or a broken facet.
    // Either is for texts where the outcome is left open, such as a comment that ends in
    // "endfacet" or a normal spread over lines; these still have to give the same reading.
    const std::vector<SplitCase> cases = {
        {"one solid", "solid s\n" + body + other + "endsolid s\n", Chunked::Taken},
        {"CR LF line ends",
         "solid s\r\nfacet normal 0 0 1\r\nouter loop\r\nvertex 0 0 0\r\nvertex 1 0 0\r\n"
         "vertex 0 1 0\r\nendloop\r\nendfacet\r\nfacet\r\nouter loop\r\nvertex 4 4 4\r\n"
         "vertex 5 5 5\r\nvertex 6 6 6\r\nendloop\r\nendfacet\r\nendsolid s\r\n",
         Chunked::Taken},
        {"comments everywhere",
         "# made by hand\nsolid c # named\n" + facet +
             "# between facets\nfacet normal 0 0 1 # a normal\nouter loop # open\n"
             "vertex 1 2 3 # first\n# inside\nvertex 4 5 6#glued\nvertex 7 8 9\nendloop\n"
             "endfacet # done\n" +
             other + "endsolid c # end\n# after\n",
         Chunked::Taken},
        {"a comment inside a facet ends with endfacet",
         "solid s\n" + facet +
             "facet normal 0 0 1\nouter loop\nvertex 1 1 1\n# not yet endfacet\n"
             "vertex 2 2 2\nvertex 3 3 3\nendloop\nendfacet\n" +
             other + "endsolid\n",
         Chunked::Either},
        {"blank lines and odd blanks",
         "\n\n \t\nsolid\n\n" + facet + "\n\t\n\v\f\n" + other + "  \n\r\n\tendsolid\n\n\n",
         Chunked::Taken},
        {"keywords in any case",
         "SOLID X\nFacet Normal 0 0 1\nOUTER Loop\nVERTEX 0 0 0\nVertex 1 0 0\nvErTeX 0 1 0\n"
         "ENDLOOP\nEndFacet\n" +
             other + "ENDSOLID X\n",
         Chunked::Taken},
        {"facets without normals and a normal over lines",
         "solid s\nfacet\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\n"
         "endfacet\nfacet normal\n0\n0 1\nouter\nloop\nvertex 1 1 1\nvertex 2 2 2\n"
         "vertex 3 3 3\nendloop\nendfacet\n" +
             other + "endsolid s\n",
         Chunked::Either},
        {"the normal's last word is endfacet",
         "solid s\n" + facet + "facet normal 0 0 endfacet\nouter loop\nvertex 1 1 1\n" +
             "vertex 2 2 2\nvertex 3 3 3\nendloop\nendfacet\n" + other + "endsolid\n",
         Chunked::Either},
        {"two vertices on one line",
         "solid s\n" + facet +
             "facet\nouter loop\nvertex 1 1 1 vertex 2 2 2\nvertex 3 3 3\nendloop\n"
             "endfacet\n" +
             other + "endsolid\n",
         Chunked::Left},
        {"coordinates over lines",
         "solid s\n" + facet + "facet\nouter loop\nvertex 1\n1\n1\nvertex 2 2\n2\nvertex 3 3 3\n" +
             "endloop\nendfacet\n" + other + "endsolid\n",
         Chunked::Either},
        {"facets on one line each",
         "solid s\nfacet outer loop vertex 0 0 0 vertex 1 0 0 vertex 0 1 0 endloop endfacet\n"
         "facet outer loop vertex 1 1 1 vertex 2 2 2 vertex 3 3 3 endloop endfacet\n"
         "facet outer loop vertex 4 4 4 vertex 5 5 5 vertex 6 6 6 endloop endfacet\n"
         "endsolid s\n",
         Chunked::Left},
        {"everything on one line",
         "solid s facet normal 0 0 1 outer loop vertex 0 0 0 vertex 1 0 0 vertex 0 1 0 endloop "
         "endfacet endsolid",
         Chunked::Left},
        {"no endsolid and no last line feed", "solid s\n" + body + "endloop\nendfacet",
         Chunked::Either},
        {"no endsolid", "solid s\n" + body, Chunked::Taken},
        {"a name that holds keywords",
         "solid endfacet facet\n" + body + "endsolid endfacet facet\n", Chunked::Either},
        {"numbers of every form",
         "solid s\nfacet\nouter loop\nvertex +1 -0 1e-3\nvertex 0x1.8p1 -0X10 1E40\n"
         "vertex 123456.789012345678 .5 5.\nendloop\nendfacet\n" +
             other + "endsolid s\n",
         Chunked::Taken},
        {"two solids",
         "solid a\n" + facet + other + "endsolid a\nsolid b\n" + other + "endsolid b\n",
         Chunked::Left},
        {"an empty solid first", "solid a\nendsolid a\nsolid b\n" + body + "endsolid b\n",
         Chunked::Left},
        {"bad number late", "solid s\n" + body + "facet\nouter loop\nvertex 1 x 1\n",
         Chunked::Left},
        {"number run into a word", "solid s\n" + body + "facet\nouter loop\nvertex 1 2 3x\n",
         Chunked::Left},
        {"four vertices",
         "solid s\n" + facet + "facet\nouter loop\nvertex 1 1 1\nvertex 2 2 2\nvertex 3 3 3\n" +
             "vertex 4 4 4\nendloop\nendfacet\n" + other,
         Chunked::Left},
        {"two vertices",
         "solid s\n" + facet + "facet\nouter loop\nvertex 1 1 1\nvertex 2 2 2\nendloop\n" +
             "endfacet\n" + other + "endsolid\n",
         Chunked::Left},
        {"ends inside a facet", "solid s\n" + body + "facet\nouter loop\nvertex 1 1 1\n",
         Chunked::Left},
        {"text after endsolid", "solid s\n" + body + "endsolid s\nfacet\n", Chunked::Left},
        {"unknown keyword", "solid s\n" + body + "facets\n" + other, Chunked::Left},
        {"outer without loop", "solid s\n" + body + "facet\nouter space\n", Chunked::Left},
        {"solid inside a solid", "solid s\n" + body + "solid t\n" + other, Chunked::Left},
        {"endsolid inside a facet", "solid s\n" + body + "facet\nendsolid\n", Chunked::Left},
        {"vertex outside a facet", "solid s\n" + body + "vertex 1 1 1\n" + other, Chunked::Left},
        {"endloop outside a facet", "solid s\n" + body + "endloop\n" + other, Chunked::Left},
        {"facet inside a facet",
         "solid s\n" + facet + "facet\nouter loop\nvertex 1 1 1\n" + other + "endsolid\n",
         Chunked::Left},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.name);
        ChunkPlan one;
        one.threads = 1;
        const test::Read single = parseStlUsing(asBytes(c.text), "m.stl", one);
        // Past an eighth of the text every chunk size cuts it alike: a split keeps at least
        // four chunks per thread.
        for (size_t chunkBytes = 1; chunkBytes <= c.text.size() / 8 + 1; ++chunkBytes) {
            for (int threads = 2; threads <= 4; ++threads) {
                const std::string what = test::splitName(chunkBytes, threads);
                bool chunked = false;
                const test::Read split =
                    test::readSplit(parseStlUsing, c.text, "m.stl", threads, chunkBytes, chunked);
                // This holds for every case, chunk size and thread count, whichever way the text
                // was read.
                test::expectSameReading(split, single, what);
                // Left is checked at every chunk size. Taken is checked only for chunks of up to
                // 16 bytes, since larger ones may leave too few pieces to be worth splitting. For
                // Left the comparison below makes the expected value false; Either never gets
                // here.
                if (c.chunked == Chunked::Left ||
                    (c.chunked == Chunked::Taken && chunkBytes <= 16)) {
                    EXPECT_EQ(chunked, c.chunked == Chunked::Taken) << what;
                }
            }
        }
    }
}

// A binary body is read in slices of four of the plan's chunks: slices of one facet, of
// a few and of more than the file holds give every facet in order, on one thread or many.
TEST(ReadStl, BinarySlicesOfAnySizeGiveTheFacetsInOrder) {
    std::vector<Triangle> facets;
    for (int i = 0; i < 50; ++i) {
        Triangle t;
        for (int k = 0; k < 9; ++k) {
            // Each coordinate is half its own place in the flat list: facet 2, number 4 is (18 +
            // 4) * 0.5 = 11. The largest is 449 * 0.5 = 224.5, and halves of such small integers
            // are exact in a float, so they can be compared with ==.
            t[static_cast<size_t>(k)] = static_cast<float>(i * 9 + k) * 0.5f;
        }
        facets.push_back(t);
    }
    const std::vector<std::byte> bytes = binaryStl(facets);
    // The facets take 50 * 50 = 2500 bytes. Four chunks of 1 byte are less than a facet, of 50
    // bytes make 4 facets, of 150 bytes make 12, and of 650 bytes make 2600, just over the whole
    // body. The last size is far beyond it.
    for (size_t chunkBytes : {size_t{1}, size_t{50}, size_t{150}, size_t{650}, size_t{1} << 20}) {
        for (int threads : {1, 4}) {
            SCOPED_TRACE(std::to_string(chunkBytes) + " bytes a chunk, " + std::to_string(threads) +
                         " threads");
            ChunkPlan plan;
            plan.threads = threads;
            plan.chunkBytes = chunkBytes;
            const test::Read r = parseStlUsing(bytes, "m.stl", plan);
            ASSERT_TRUE(r.ok) << r.error;
            const test::MeshCopy m = test::onlyMesh(r);
            ASSERT_EQ(m.vertexCount, 150);
            for (size_t i = 0; i < m.vertices.size(); ++i) {
                // A facet lost, doubled or moved at the edge of a slice makes this fail, and the
                // index printed tells where.
                ASSERT_EQ(m.vertices[i], static_cast<float>(i) * 0.5f) << i;
            }
            // The last vertex index must be 149, so numbering has to carry on from slice to slice
            // and not start again at 0.
            EXPECT_EQ(m.polygons.back(), 149);
        }
    }
}

// The header says "binary", so no prefix can pass as text. The count stays at 2 once it is whole,
// so even the prefix of 134 bytes, which ends neatly after one facet, must be refused.
TEST(ReadStl, EveryBinaryPrefixIsRefusedWithoutReadingPastIt) {
    const std::vector<std::byte> whole =
        binaryStl({{0, 0, 0, 1, 0, 0, 0, 1, 0}, {1, 2, 3, 4, 5, 6, 7, 8, 9}});
    test::forEachPrefix(
        whole,
        [](std::span<const std::byte> prefix) {
            const test::Read r = parseQuietly(prefix);
            EXPECT_FALSE(r.ok);
            // Searching backwards from position 0 can match only at the start, so this asks
            // whether the error begins with these words. The reason after them varies with the
            // length of the prefix.
            EXPECT_EQ(r.error.rfind("File, m.stl, is not a valid STL file: ", 0), 0u);
        },
        0, whole.size() - 1);
    // The uncut file must be accepted, or the refusals above might come from some other fault in
    // the bytes.
    EXPECT_TRUE(parseQuietly(whole).ok);
}

// Two solids in a row put cuts in the first, between them and in the second. Which prefixes are
// accepted is not spelled out, as a missing endsolid is allowed; the test asks only that an
// accepted one holds no part of a facet.
TEST(ReadStl, EveryTextPrefixIsWholeFacetsOrRefused) {
    const std::string whole = std::string(kOneFacet) + kOneFacet;
    test::forEachPrefix(asBytes(whole), [](std::span<const std::byte> prefix) {
        const test::Read r = parseQuietly(prefix);
        if (!r.ok) {
            EXPECT_EQ(r.error.rfind("File, m.stl, is not a valid STL file: ", 0), 0u);
            return;
        }
        for (const test::MeshCopy& m : r.meshes) {
            EXPECT_EQ(m.vertexCount, 3 * m.polygonCount);
        }
    });
}

// These two functions judge the format from the content, and the binary one is stricter than the
// parser. One facet makes 134 bytes and is recognised; one byte more is not, though the parser
// passes over extra bytes after the counted facets.
TEST(ReadStl, ContentTellsBinaryFromText) {
    const std::vector<std::byte> binary = binaryStl({{0, 0, 0, 1, 0, 0, 0, 1, 0}}, "solid x");
    EXPECT_TRUE(looksLikeBinaryStl(binary));
    EXPECT_FALSE(looksLikeTextStl(binary));
    std::vector<std::byte> longer = binary;
    longer.push_back(std::byte{0});
    EXPECT_FALSE(looksLikeBinaryStl(longer));
    EXPECT_TRUE(looksLikeTextStl(asBytes(kOneFacet)));
    EXPECT_FALSE(looksLikeBinaryStl(asBytes(kOneFacet)));
    // The word "solid" at the start is not enough: what follows must look like STL too, so
    // ordinary prose is turned down.
    EXPECT_FALSE(looksLikeTextStl(asBytes("solid state physics notes\nchapter one\n")));
}

// Goes through readStl, which opens the file itself, so the error carries the path given and not
// m.stl. A file that is not there gives "cannot be opened", a different message from the one for
// bad content.
TEST(ReadStl, ReadsFromDisk) {
    test::TempDir dir;
    const std::string path = dir.file("part.STL");
    test::writeFile(path, binaryStl({{0, 0, 0, 1, 0, 0, 0, 1, 0}}));
    const test::Read r = readStl(path.c_str());
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(test::onlyMesh(r).vertexCount, 3);
    EXPECT_EQ(readStl(dir.file("none.stl").c_str()).error,
              "File, " + dir.file("none.stl") + ", cannot be opened.\n");
}

}  // namespace
}  // namespace facetor
