/*
 * Checks the OFF reader and writer against each other and against fixed texts. Reader tests pass
 * strings to parseOff and expect the same mesh from different layouts, or a refusal from damaged
 * ones. Writer tests build a MeshCopy by hand, turn it into a Scene with sceneOf and compare the
 * text of formatOff. The round trip joins the two halves by way of a file: parse, writeOff,
 * readOff, then a comparison with the first reading.
 */
#include <gtest/gtest.h>

#include <memory>

#include "formats/off.h"
#include "formats/readers.h"
#include "test_support.h"

namespace facetor {
namespace {

using test::asBytes;

// The view made from a literal leaves out its closing NUL, so the reader gets the bytes of the
// text and no more.
test::Read parse(std::string_view text) {
    return parseOff(asBytes(text), "m.off");
}

// OFF numbers vertices from 0 and puts the size in front of each polygon, so indices come back
// unchanged and the leading 4 is dropped.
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
    // Polygon 3 is the line "4 2 3 7 6" without its size. The span is copied into a vector so that
    // gtest can compare and print it.
    EXPECT_EQ(std::vector<int32_t>(m.polygon(3).begin(), m.polygon(3).end()),
              (std::vector<int32_t>{2, 3, 7, 6}));
}

TEST(OffReader, LayoutsThatReadTheSame) {
    // The hard part is telling an edge count from the first coordinate when the counts line holds
    // two numbers. A number alone on the next line is the third count, while a line of three
    // numbers is already a vertex.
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
        // Element 3 is the x of the second vertex and catches a shift by one number. If the lone
        // edge count 0 were taken as a coordinate, the second vertex would read 0 1 0, and this
        // value would be 0 instead of 1.
        EXPECT_EQ(r.meshes[0].vertices[3], 1.0f) << text;
    }
}

TEST(OffReader, FaceColoursDoNotBecomePolygons) {
    // After each triangle come three colour numbers, such as 1 0 0. Read on as geometry they would
    // start with a polygon of one corner, so the rest of the line has to be dropped before the
    // next size is read.
    test::Read r = parse("OFF\n4 2 0\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n3 0 1 2 1 0 0\n3 1 3 2 0 1 0\n");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.meshes[0].polygons, (std::vector<int32_t>{0, 1, 2, 1, 3, 2}));
}

TEST(OffReader, RefusesOtherKeywordsWithTheMessage) {
    // Only the spellings OFF and off appear among the accepted layouts; mixed case, prefixes and
    // glued characters are refused. With the empty word the first token of the file is the 3 of
    // the counts.
    for (const char* word : {"Off", "COFF", "NOFF", "4OFF", "OFF3", "OFFx", ""}) {
        const std::string text = std::string(word) + "\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n";
        test::Read r = parse(text);
        EXPECT_FALSE(r.ok) << word;
        EXPECT_EQ(r.error, "File, m.off, is not a valid OFF file.\n") << word;
    }
}

TEST(OffReader, RefusesDamagedFiles) {
    // Size 40000 is beyond the largest polygon, whereas 30000 is a permitted size with too few
    // indices behind it. The counts of 2000000000 must be refused on a file of a few bytes: their
    // coordinates alone would take 24 GB as floats.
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
        // Compares the start only, which leaves room for a reason after the common words.
        EXPECT_EQ(r.error.rfind("File, m.off, is not a valid OFF file", 0), 0u) << r.error;
    }
}

TEST(OffReader, EveryPrefixOfACubeIsRefusedOrReadWithoutOverrun) {
    const std::string cube = kCube;
    for (size_t n = 0; n < cube.size(); ++n) {
        // The copy is exactly n bytes on the heap with no NUL after it, so a read past the end
        // leaves the allocation and a memory checker can report it. Reading from cube directly
        // would hide that, since the rest of the text follows there.
        auto copy = std::make_unique<char[]>(n);
        std::memcpy(copy.get(), cube.data(), n);
        test::Read r = parseOff({reinterpret_cast<const std::byte*>(copy.get()), n}, "m.off");
        // The prefix that lacks just the last line feed is still a complete cube, so success is
        // allowed as well as refusal.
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

// The scene is kept in a local because formatOff takes both the scene and a mesh inside it.
std::string offText(const test::MeshCopy& m) {
    const Scene scene = test::sceneOf({m});
    return formatOff(scene, scene.meshes[0]);
}

TEST(OffWriter, WritesTheExactText) {
    test::MeshCopy m;
    // Numbers are written with six decimals: 0.0000004 rounds to 0.000000, its negative keeps the
    // sign as -0.000000, and 1e7 is written out without an exponent. A blank follows each index,
    // so a polygon without corners becomes "0 " and still counts in the header.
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
    // Exact comparison works because the coordinates are 1 and -1, which six decimals hold without
    // loss; a value like 0.0000004 would not survive the trip.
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
    // The second mesh follows the four vertices of the first, so its indices go up by 4 and 0 1 2
    // becomes 4 5 6. The header then counts 4 + 3 vertices and 2 polygons.
    const Scene merged = mergeMeshes(test::sceneOf({a, b}));
    ASSERT_EQ(merged.meshes.size(), 1u);
    const std::string text = formatOff(merged, merged.meshes[0]);
    EXPECT_NE(text.find("OFF\n7 2 0\n"), std::string::npos);
    // The line feed in front ties the match to the start of a line, and the two polygons must
    // follow each other directly.
    EXPECT_NE(text.find("\n4 0 1 2 3 \n3 4 5 6 \n"), std::string::npos);
}

TEST(OffWriter, UnwritableDestinationFailsAndLeavesNothing) {
    test::MeshCopy m;
    m.vertices = {0, 0, 0};
    // The directory is missing, so no file can be created; the failure is reported through the
    // return value.
    EXPECT_FALSE(writeOff(test::sceneOf({m}), "/nonexistent-dir/out.off"));
}

}  // namespace
}  // namespace facetor
