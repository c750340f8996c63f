/*
 * Checks the OFF reader and writer on texts held in strings and on files in a temporary directory.
 * The reading tests go from accepted layouts through refused ones to cut texts, then compare
 * parseOffUsing in chunks with its one-thread reading through expectChunkedReadsAsOneThread. The
 * writing tests build a mesh from bare arrays, turn it into a scene and compare the text of
 * formatOff, or write a file with writeOff and read it back. No test needs another to have run
 * before it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "chunk_support.h"
#include "formats/off.h"
#include "formats/readers.h"
#include "test_support.h"

namespace facetor {
namespace {

using test::asBytes;

test::Read parse(std::string_view text) {
    return parseOff(asBytes(text), "m.off");
}

// The second line gives 8 vertices, 6 polygons and an edge count of 0. Each polygon line starts
// with its size, and its indices count from 0.
constexpr const char* kCube = R"(OFF
8 6 0
-1 -1 -1
1 -1 -1
1 1 -1
-1 1 -1
-1 -1 1
1 -1 1
1 1 1
-1 1 1
4 0 1 2 3
4 4 5 6 7
4 0 1 5 4
4 2 3 7 6
4 1 2 6 5
4 0 3 7 4
)";

TEST(OffReader, ReadsCubeWithBoundsFromMinusOne) {
    test::Read r = parse(kCube);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.meshes.size(), 1u);
    const test::MeshCopy& m = r.meshes[0];
    EXPECT_EQ(m.vertexCount, 8);
    EXPECT_EQ(m.polygonCount, 6);
    EXPECT_EQ(m.bounds, (std::array<float, 6>{-1, 1, -1, 1, -1, 1}));
    EXPECT_EQ(m.centerOfMass, (std::array<float, 3>{0, 0, 0}));
    EXPECT_EQ(m.origin, (std::array<float, 3>{0, 0, 0}));
    EXPECT_EQ(std::vector<int32_t>(m.polygon(3).begin(), m.polygon(3).end()),
              (std::vector<int32_t>{2, 3, 7, 6}));
}

TEST(OffReader, LayoutsThatReadTheSame) {
    // Each text describes the same triangle, so one set of checks serves them all. They differ in
    // line breaks, comments, colours and in whether the edge count is there, which the reader has
    // to settle before it can tell where the first vertex starts.
    const char* layouts[] = {
        "OFF 3 1 0 0 0 0 1 0 0 0 1 0 3 0 1 2",
        "off\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n",
        "OFF\r\n3 1 0\r\n0 0 0\r\n1 0 0\r\n0 1 0\r\n3 0 1 2\r\n",
        "# made by hand\nOFF # keyword\n3 1 0\n# vertices\n0 0 0\n1 0 0 # second\n0 1 0\n3 0 1 2\n",
        // Colours after a face's indices are passed over to the end of its line.
        "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2 255 0 0\n",
        "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2 0.5 0.5 0.5 1.0",
        // No edge count: the line holding both counts ends after the second.
        "OFF\n\n3 1\n\n0.0 0.0 0.0\n1 0 0\n0 1 0\n3 0 1 2\n",
        "OFF\n3 1 # no edges\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n",
        // Counts on lines of their own still read as three.
        "OFF\n3\n1\n0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n",
        // Two counts on a line and the edge count alone on the next: still three counts.
        "OFF\n3 1\n0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n",
        "OFF\n3 1\n# edges\n0 # unused\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n",
        "OFF\n3 1\r\n0\r\n0 0 0\r\n1 0 0\r\n0 1 0\r\n3 0 1 2\r\n",
        // Two counts and a comment line before the first vertex.
        "OFF\n3 1\n# vertices\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n",
    };
    for (const char* text : layouts) {
        test::Read r = parse(text);
        ASSERT_TRUE(r.ok) << text << r.error;
        EXPECT_EQ(r.meshes[0].vertexCount, 3) << text;
        EXPECT_EQ(r.meshes[0].polygonCount, 1) << text;
        EXPECT_EQ(r.meshes[0].polygons, (std::vector<int32_t>{0, 1, 2})) << text;
        // The x of the second vertex shows a shift by one value. If a lone edge count were read as
        // a coordinate, or the first coordinate as an edge count, a 0 would stand here instead of
        // 1.
        EXPECT_EQ(r.meshes[0].vertices[3], 1.0f) << text;
    }
}

TEST(OffReader, FaceColoursDoNotBecomePolygons) {
    // The colour 1 0 0 after the first triangle would itself pass for a polygon, of size 1 with
    // index 0, if the rest of the line were not passed over. It would then take the place of the
    // second triangle.
    test::Read r = parse("OFF\n4 2 0\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n3 0 1 2 1 0 0\n3 1 3 2 0 1 0\n");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.meshes[0].polygons, (std::vector<int32_t>{0, 1, 2, 1, 3, 2}));
}

TEST(OffReader, RefusesOtherKeywordsWithTheMessage) {
    // Only OFF and off are keywords, so even Off is refused. With the empty word the first token
    // of the text is the 3 of the counts. The message has no detail added here, hence the exact
    // comparison.
    for (const char* word : {"Off", "COFF", "NOFF", "4OFF", "OFF3", "OFFx", ""}) {
        const std::string text = std::string(word) + "\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n";
        test::Read r = parse(text);
        EXPECT_FALSE(r.ok) << word;
        EXPECT_EQ(r.error, "File, m.off, is not a valid OFF file.\n") << word;
    }
}

TEST(OffReader, RefusesDamagedFiles) {
    // The two counts of 2000000000 fit in 32 bits, so they must be refused by comparing them with
    // the size of the file, before memory is set aside for them. In the same way 40000 is more
    // than a polygon's size can hold, while 30000 could be held but has only three indices behind
    // it.
    const char* damaged[] = {
        "OFF\n3 1\n",                                 // ends in the counts
        "OFF\n-1 0 0\n",                              // negative vertex count
        "OFF\n0 -1 0\n",                              // negative polygon count
        "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1\n",            // ends in a vertex
        "OFF\n3 1 0\n0 0 0\n1 x 0\n0 1 0\n3 0 1 2",   // not a number
        "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 3",   // index past the vertices
        "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 -1 2",  // negative index
        "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n-3 0 1 2",  // negative size
        "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n40000 0 1 2",
        "OFF\n3 2 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n",  // fewer polygons than counted
        "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2a",
        "OFF\n2000000000 2000000000 0\n0 0 0\n",  // counts the file cannot hold
        "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n30000 0 1 2",
    };
    for (const char* text : damaged) {
        test::Read r = parse(text);
        EXPECT_FALSE(r.ok) << text;
        // Only the start of the message is compared, since a damaged file's message may go on with
        // details.
        EXPECT_EQ(r.error.rfind("File, m.off, is not a valid OFF file", 0), 0u) << r.error;
    }
}

TEST(OffReader, EveryPrefixOfACubeIsRefusedOrReadWithoutOverrun) {
    const std::string cube = kCube;
    for (size_t n = 0; n < cube.size(); ++n) {
        // The copy has exactly n bytes, so a read past the end leaves the allocation, where a
        // memory checker can see it. In the literal itself such a read would quietly land on the
        // following characters.
        auto copy = std::make_unique<char[]>(n);
        std::memcpy(copy.get(), cube.data(), n);
        test::Read r = parseOff({reinterpret_cast<const std::byte*>(copy.get()), n}, "m.off");
        // Some prefixes do read: a cut that takes only the last line feed leaves the whole cube.
        if (r.ok) {
            EXPECT_TRUE(test::wholeMeshes(r));
        }
    }
}

TEST(OffReader, MissingFileIsRefused) {
    test::Read r = readOff("/nonexistent/cube.off");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "File, /nonexistent/cube.off, cannot be opened.\n");
}

// The chunked reading of a text against its one-thread reading, with every chunk size
// from one byte to the whole body and one to four threads (one thread counts and reads
// each chunk from one read of it): the same mesh bit for bit, or the same message. takes
// says whether the chunked reading must take the text at every split (1), must leave it
// to the one-thread reading (0), or either (-1).
void expectChunkedReadsAsOneThread(const std::string& name, const std::string& text, int takes) {
    ChunkPlan one;
    one.threads = 1;
    const test::Read single = parseOffUsing(asBytes(text), "m.off", one);
    // The largest size is the whole text, which gives the unsplit case as well. The work grows
    // with the square of the text's length, so the texts passed in should stay short.
    for (size_t chunkBytes = 1; chunkBytes <= text.size(); ++chunkBytes) {
        for (int threads = 1; threads <= 4; ++threads) {
            bool chunked = false;
            const test::Read split =
                test::readSplit(parseOffUsing, text, "m.off", threads, chunkBytes, chunked);
            const std::string what = name + ", " + test::splitName(chunkBytes, threads);
            test::expectSameReading(split, single, what);
            // Chunks smaller than any of these bodies: the text is split.
            if (takes >= 0 && split.ok && chunkBytes <= 3) {
                // This is reached only for texts that were read, so for a refused text the takes
                // value has no effect and the comparison with the one-thread reading is the whole
                // test.
                EXPECT_EQ(chunked, takes == 1) << what;
            }
        }
    }
}

TEST(OffReader, ChunkedReadingReadsAsTheOneThreadReading) {
    struct Case {
        const char* name;
        std::string text;
        int takes;
    };
    // The header promises three vertices and one polygon, so each text built on tri adds the
    // polygon line that is being tried.
    const std::string tri = "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n";
    // A readable text is taken in chunks when each vertex and polygon has a line of its own,
    // whatever blanks, comments or colours surround it. A record spread over lines, two records on
    // one line, or a vertex on the line of the counts sends it to the one-thread reading. The
    // vertices that look like polygons, such as 3 0 0 and 4 1 0, show that a line's kind must
    // follow from its place among the counted records and not from its look.
    const Case cases[] = {
        {"crlf", "OFF\r\n3 2 0\r\n0 0 0\r\n1 0 0\r\n0 1 0\r\n3 0 1 2\r\n3 2 1 0\r\n", 1},
        {"comments everywhere",
         "# head\nOFF # keyword\n3 2 0 # counts\n# vertices\n0 0 0#glued\n1 0 0 # x\n"
         "# between\n0 1 0\n3 0 1 2#glued\n# last\n3 2 1 0 # y\n",
         1},
        {"blank lines of every kind",
         "OFF\n3 2 0\n\n \t\n0 0 0\n\r\n1 0 0\n\v\f\n0 1 0\n\n\n3 0 1 2\n  \n3 2 1 0\n\n", 1},
        {"blanks inside and around values",
         "OFF\n3 2 0\n\t0\t0\t0 \n 1  0  0\r\n0\v1\f0\n\t3\t0\t1\t2\t\n  3 2 1 0  \n", 1},
        {"colours after the indices",
         "OFF\n4 3 0\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n3 0 1 2 255 0 0\n3 1 3 2 0.5 0.5 0.5 1\n"
         "4 0 1 3 2 9 9 9 9 9 9\n",
         1},
        {"sizes written in other ways",
         "OFF\n3 5 0\n0 0 0\n1 0 0\n0 1 0\n+3 0 1 2\n03 2 1 0\n000003 0 2 1\n-0\n0\n", 1},
        {"indices written in other ways", tri + "3 +0 01 0002\n", 1},
        {"vertices that look like polygons",
         "OFF\n5 3 0\n3 0 0\n4 1 0\n0 1 0\n3 3 3\n12 5 1\n3 0 1 2\n4 1 2 3 4\n3 4 3 2\n", 1},
        {"numbers in other forms",
         "OFF\n3 1 0\n1e2 -2.5E-1 0x1.8p1\n+1 -0 .5\n1e40 -1e-50 123456789.123456789\n3 0 1 2\n",
         1},
        {"no edge count", "OFF\n3 1\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n", 1},
        {"counts on lines of their own", "OFF\n3\n1\n0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n", 1},
        {"trailing lines ignored", tri + "3 0 1 2\nnot geometry\n4 5 6\n", 1},
        {"last line without line feed", tri + "3 0 1 2", 1},
        {"line feeds missing from the last lines", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0 \t", 1},
        {"carriage returns alone end no line",
         "OFF\n3 2 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\r3 2 1 0\r\n3 1 2 0\n", 1},
        {"no vertices, no polygons", "OFF\n0 0 0\n", -1},
        {"nothing but blank lines after the counts", "OFF\n0 0 0\n\n \n# c\n\n", 1},
        {"polygons without vertices", "OFF\n0 2 0\n0\n0\n", 1},
        {"empty polygons only", tri + "0\n", 1},
        {"a polygon across lines", tri + "3 0\n1\n2\n", 0},
        {"a vertex across lines", "OFF\n3 1 0\n0 0 0 1\n0 0\n0 1 0\n3 0 1 2\n", 0},
        {"two vertices on a line", "OFF\n3 1 0\n0 0 0 1 0 0\n0 1 0\n3 0 1 2\n", 0},
        // As many value lines as the records would take were each on a line of its own.
        {"two vertices on a line, then a line more",
         "OFF\n3 1 0\n0 0 0 1 0 0\n0 1 0\n3 0 1 2\n3 2 1 0\n", 0},
        {"a comment after a size", tri + "3# a\n0 1 2\n", 0},
        {"vertices after the counts on their line", "OFF 3 1 0 0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n", 0},
        {"a polygon on the counts line", "OFF\n1 1 0\n1 2 3\n1 0\n", 1},
        {"bad coordinate", "OFF\n3 1 0\n0 0 0\n1 z 0\n0 1 0\n3 0 1 2\n", 0},
        {"coordinate glued to a word", "OFF\n3 1 0\n0 0 0\n1 0a 0\n0 1 0\n3 0 1 2\n", 0},
        {"index past the vertices", tri + "3 0 1 3\n", 0},
        {"negative index", tri + "3 0 -1 2\n", 0},
        {"index too big for 32 bits", tri + "3 0 1 2147483648\n", 0},
        {"index glued to a word", tri + "3 0 1 2a\n", 0},
        {"decimal index", tri + "3 0 1.5 2\n", 0},
        {"negative size", tri + "-3 0 1 2\n", 0},
        {"size past the largest", tri + "40000 0 1 2\n", 0},
        {"size the file has no room for", tri + "30000 0 1 2\n", 0},
        {"size glued to a word", tri + "3a 0 1 2\n", 0},
        {"fewer polygons than counted", "OFF\n3 2 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n", 0},
        {"ends in a vertex", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1\n", 0},
        {"ends in a polygon", tri + "3 0 1", 0},
    };
    for (const Case& c : cases) {
        expectChunkedReadsAsOneThread(c.name, c.text, c.takes);
    }
}

// Records of every form the reading takes, one after another, so that the chunk sizes
// put each of them at a chunk's start and end; then a last polygon that is taken,
// refused, or written across lines.
TEST(OffReader, ChunkedReadingAgreesWhereverARecordFalls) {
    // With the line feed added below, the vertex that ends in a carriage return becomes a CR LF
    // line, and 9#x has its comment glued to the last coordinate.
    const char* vertexLines[] = {"0 0 0", "1.5 -2 3e1 # c", "\t4 5 6\r", "7 8 9#x"};
    const char* polygonLines[] = {"3 0 1 2",  "4 0 1 2 3 1 1 1", "0",
                                  "+2 3 1\r", "3 3 2 1#c",       "1 0 # one"};
    // With four vertices the last valid index is 3. The first ending is therefore read and the
    // second refused; the third is one polygon over two lines, and the fourth lacks an index that
    // its size promises.
    const char* lastLines[] = {"3 0 1 3\n", "3 0 1 4\n", "2 0\n3\n", "2 0"};
    for (const char* last : lastLines) {
        // The 7 counts the six polygon lines and the last one added below, and has to change along
        // with those arrays.
        std::string text = "OFF\n4 7 0\n";
        for (const char* line : vertexLines) {
            // Comment lines here and blank lines after the polygons put lines without a record
            // between the records, so a chunk can also start or end on one of those.
            text += std::string(line) + "\n# between\n";
        }
        for (const char* line : polygonLines) {
            text += std::string(line) + "\n\n";
        }
        text += last;
        expectChunkedReadsAsOneThread(std::string("last polygon ") + last, text, -1);
    }
}

std::string offText(const test::MeshCopy& m) {
    // The scene needs a name of its own because the mesh passed next to it is an element of that
    // same scene.
    const Scene scene = test::sceneOf({m});
    return formatOff(scene, scene.meshes[0]);
}

TEST(OffWriter, WritesTheExactText) {
    test::MeshCopy m;
    // The values are picked for the six decimals: 0.0000004 rounds to zero, its negative keeps the
    // sign as -0.000000, and 1e7 is written out without an exponent. Each index is followed by a
    // blank, the last one too, so the empty polygon is written as 0 and a blank.
    m.vertices = {1.5f, -1.0f, 0.0000004f, -0.0000004f, 2.0f, 1e7f};
    m.polygonSizes = {2, 0};
    m.polygons = {0, 1};
    EXPECT_EQ(offText(m),
              "OFF\n2 2 0\n1.500000 -1.000000 0.000000\n-0.000000 2.000000 10000000.000000\n"
              "2 0 1 \n0 \n");
}

TEST(OffWriter, MeshWithoutPolygonsHasOnlyHeaderAndVertices) {
    test::MeshCopy m;
    m.vertices = {0, 0, 0};
    EXPECT_EQ(offText(m), "OFF\n1 0 0\n0.000000 0.000000 0.000000\n");
}

TEST(OffWriter, CubeRoundTripsThroughAFile) {
    test::TempDir dir;
    test::Read first = parse(kCube);
    ASSERT_TRUE(first.ok);
    const std::string path = dir.file("out.off");
    ASSERT_TRUE(writeOff(first.scene, path.c_str()));
    test::Read again = readOff(path.c_str());
    ASSERT_TRUE(again.ok) << again.error;
    // Exact comparison works because the cube's coordinates are 1 and -1, which six decimals hold
    // without loss. A value like 0.0000004 would come back as 0.
    EXPECT_EQ(again.meshes[0].vertices, first.meshes[0].vertices);
    EXPECT_EQ(again.meshes[0].polygons, first.meshes[0].polygons);
    EXPECT_EQ(again.meshes[0].polygonSizes, first.meshes[0].polygonSizes);
}

TEST(OffWriter, TwoMeshesSaveAsOneWithRaisedIndices) {
    test::MeshCopy a;
    a.vertices = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    a.polygonSizes = {4};
    a.polygons = {0, 1, 2, 3};
    test::MeshCopy b;
    b.vertices = {0, 0, 1, 1, 0, 1, 0, 1, 1};
    b.polygonSizes = {3};
    b.polygons = {0, 1, 2};
    // The first mesh has four vertices, so the indices 0 1 2 of the second become 4 5 6 in the
    // merged mesh, and the header counts 4 + 3 = 7 vertices.
    const Scene merged = mergeMeshes(test::sceneOf({a, b}));
    ASSERT_EQ(merged.meshes.size(), 1u);
    const std::string text = formatOff(merged, merged.meshes[0]);
    EXPECT_NE(text.find("OFF\n7 2 0\n"), std::string::npos);
    // The two polygon lines are searched for as one piece, which also fixes that the first mesh's
    // polygon comes directly before the second's.
    EXPECT_NE(text.find("\n4 0 1 2 3 \n3 4 5 6 \n"), std::string::npos);
}

TEST(OffWriter, UnwritableDestinationFailsAndLeavesNothing) {
    test::MeshCopy m;
    m.vertices = {0, 0, 0};
    // The directory in the path does not exist, so the file cannot be created, and writeOff has to
    // report that through its return value.
    EXPECT_FALSE(writeOff(test::sceneOf({m}), "/nonexistent-dir/out.off"));
}

}  // namespace
}  // namespace facetor
