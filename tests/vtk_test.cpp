/*
 * Feeds small VTK texts held in memory to parseVtk and compares the mesh or the refusal message
 * that comes back. Tables of named cases drive the accepted layouts, the refusals and the
 * malformed files, and SCOPED_TRACE puts the case's name into a failure. A second group goes
 * through parseVtkUsing with a ChunkPlan: the same text is read on one thread and then in chunks
 * on several, and the two readings must agree. The last test runs the built converter on a refused
 * file and checks its exit status and output. The shared text constants fix the line numbers that
 * the expected messages name.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "chunk_support.h"
#include "formats/readers.h"
#include "io/text_chunks.h"
#include "test_support.h"

namespace facetor {
namespace {

using test::asBytes;
using test::polygonsOf;

// The fixed name model.vtk comes back inside the refusal messages, so the expected strings in the
// tables depend on it.
test::Read parse(const std::string& text) {
    return parseVtk(asBytes(text), "model.vtk");
}

const std::string kHeader = "# vtk DataFile Version 3.0\nsquare\nASCII\nDATASET POLYDATA\n";
const std::string kPoints = "POINTS 4 float\n0 0 0 1 0 0\n1 1 0 0 1 0\n";
// Must stay below the two constants it joins, since globals of one source file are initialised in
// the order they are written. The 8 is the total of numbers in the section: two polygons of one
// size and three indices, 2 * (1 + 3).
const std::string kSquare = kHeader + kPoints + "POLYGONS 2 8\n3 0 1 2\n3 0 2 3\n";

TEST(VtkReader, ReadsPolydata) {
    const test::Read result = parse(kSquare);
    // A refused file may leave no mesh to index, so the test stops here and shows the reader's
    // message.
    ASSERT_TRUE(result.ok) << result.error;
    ASSERT_EQ(result.meshes.size(), 1u);
    const test::MeshCopy& mesh = result.meshes[0];
    EXPECT_EQ(mesh.vertexCount, 4);
    EXPECT_EQ(mesh.polygonCount, 2);
    // The sizes that lead each polygon line are not part of the index lists: "3 0 1 2" becomes {0,
    // 1, 2}.
    EXPECT_EQ(polygonsOf(mesh), (std::vector<std::vector<int32_t>>{{0, 1, 2}, {0, 2, 3}}));
    EXPECT_EQ(mesh.vertices, (std::vector<float>{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}));
    // Bounds are pairs of minimum and maximum for x, y and z in turn: the square spans 0 to 1 in x
    // and y and is flat in z.
    EXPECT_EQ(mesh.bounds, (std::array<float, 6>{0, 1, 0, 1, 0, 0}));
    // The middle of the square, which is also the mean of its four points: (0 + 1 + 1 + 0) / 4 =
    // 0.5 in x.
    EXPECT_EQ(mesh.centerOfMass, (std::array<float, 3>{0.5f, 0.5f, 0}));
    EXPECT_EQ(mesh.origin, (std::array<float, 3>{0, 0, 0}));
}

// One polygon of `size` indices going round the four points.
std::string largePolygon(int size) {
    std::string text = "POLYGONS 1 ";
    // The total counts the size itself as well as the indices, so size 300 gives "POLYGONS 1 301"
    // and then a line that starts with 300.
    text.append(std::to_string(size + 1)).append("\n").append(std::to_string(size));
    for (int i = 0; i < size; ++i) {
        // The remainder keeps the indices within the four points of kPoints: 0 1 2 3 0 1 and so
        // on, so index 299 is 299 % 4 = 3.
        text.append(" ").append(std::to_string(i % 4));
    }
    text.append("\n");
    return text;
}

// Accepted variants of the format, each expected to give one mesh. In the offsets layout the first
// number counts offsets, one more than the polygons: "POLYGONS 3 7" with offsets 0 4 7 gives two
// polygons, of 4 and 3 indices. "POLYGONS 0 0" gives none.
TEST(VtkReader, Features) {
    const std::string square = "POLYGONS 2 8\n3 0 1 2\n3 0 2 3\n";
    // Shared by the cases that only wrap the square in something the reader must skip, so a
    // skipped section that leaked into the mesh shows up as a difference from this list.
    const std::vector<std::vector<int32_t>> squarePolygons = {{0, 1, 2}, {0, 2, 3}};
    const struct {
        const char* name;
        std::string text;
        // Checked apart from the polygons, because a file may hold points without polygons, or
        // neither, and still be accepted.
        int32_t vertexCount;
        std::vector<std::vector<int32_t>> polygons;
    } cases[] = {
        {"double points", kHeader + "POINTS 4 double\n0 0 0 1 0 0 1 1 0 0 1 0\n" + square, 4,
         squarePolygons},
        {"offsets and connectivity",
         "# vtk DataFile Version 5.1\nvtk output\nASCII\nDATASET POLYDATA\n" + kPoints +
             "POLYGONS 3 6\nOFFSETS vtktypeint64\n0 3 6\nCONNECTIVITY vtktypeint64\n"
             "0 1 2 0 2 3\n",
         4, squarePolygons},
        {"offsets with other cells around",
         kHeader + kPoints +
             "VERTICES 2 1\nOFFSETS vtktypeint64\n0 1\nCONNECTIVITY vtktypeint64\n3\n"
             "POLYGONS 3 7\nOFFSETS vtktypeint64\n0 4 7\nCONNECTIVITY vtktypeint64\n"
             "0 1 2 3 3 2 1\nLINES 2 2\nOFFSETS vtktypeint64\n0 2\nCONNECTIVITY "
             "vtktypeint64\n0 1\n",
         4,
         {{0, 1, 2, 3}, {3, 2, 1}}},
        {"no polygons in the offsets",
         kHeader + kPoints +
             "POLYGONS 0 0\nOFFSETS vtktypeint64\n"
             "CONNECTIVITY vtktypeint64\n",
         4,
         {}},
        {"point and cell data skipped",
         kHeader + kPoints + square +
             "CELL_DATA 2\nSCALARS cell float 1\nLOOKUP_TABLE default\n0.5 1.5\n"
             "POINT_DATA 4\nNORMALS n float\n0 0 1 0 0 1 0 0 1 0 0 1\n"
             "SCALARS s int 1\nLOOKUP_TABLE table\n1 2 3 4\n"
             "LOOKUP_TABLE table 2\n0 0 0 1 1 1 1 1\n",
         4, squarePolygons},
        {"other cells skipped",
         kHeader + kPoints + "VERTICES 1 2\n1 3\nLINES 1 3\n2 0 1\n" + square +
             "TRIANGLE_STRIPS 1 5\n4 0 1 2 3\n",
         4, squarePolygons},
        {"the polygons' total size is not examined",
         kHeader + kPoints + "POLYGONS 2 size\n3 0 1 2\n3 0 2 3\n", 4, squarePolygons},
        {"without polygons", kHeader + kPoints, 4, {}},
        {"without points or polygons", kHeader, 0, {}},
        {"a later POINTS replaces the earlier",
         kHeader + "POINTS 1 float\n5 5 5\n" + kPoints,
         4,
         {}},
        {"a token longer than 255 characters",
         "# vtk " + std::string(1000, 't') + "\n" + "ASCII\nDATASET POLYDATA\n" + kPoints + square,
         4, squarePolygons},
        {"large polygon", kHeader + kPoints + largePolygon(300), 4, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const test::Read result = parse(c.text);
        ASSERT_TRUE(result.ok) << result.error;
        // Holds even for the header alone: a file without points or polygons still yields one
        // mesh, with no vertices.
        ASSERT_EQ(result.meshes.size(), 1u);
        EXPECT_EQ(result.meshes[0].vertexCount, c.vertexCount);
        // The table leaves this case's polygon list empty, so it is checked by its count, its size
        // and its last index instead of the full list of 300.
        if (std::string(c.name) == "large polygon") {
            ASSERT_EQ(result.meshes[0].polygonCount, 1);
            EXPECT_EQ(result.meshes[0].polygonSizes[0], 300);
            // Index 299 is the last one written, so a polygon cut short or shifted would not end
            // in 3.
            EXPECT_EQ(result.meshes[0].polygon(0)[299], 3);
        } else {
            EXPECT_EQ(polygonsOf(result.meshes[0]), c.polygons);
        }
    }
}

// Guards against treating -1 as a mark for a bound not yet set. Here -1 is the largest x, the
// smallest y and both bounds of z, so such a mark would give a wrong box.
TEST(VtkReader, MinusOneIsAnOrdinaryBound) {
    // The polygon has just two indices, which the reader accepts.
    const test::Read result =
        parse(kHeader + "POINTS 2 float\n-1 -1 -1\n-2 -0.5 -1\nPOLYGONS 1 3\n2 0 1\n");
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.meshes[0].bounds, (std::array<float, 6>{-2, -1, -1, -0.5f, -1, -1}));
}

// Refusals whose full text is fixed, unlike the malformed files, whose message adds a reason after
// a colon. In the title case the word ASCII inside "written as ASCII" already ends the search, so
// the next token is the real ASCII line where DATASET is wanted, and the file is refused for its
// dataset.
TEST(VtkReader, RefusesWithTheFormatsMessages) {
    const struct {
        const char* name;
        std::string text;
        std::string error;
    } cases[] = {
        {"no ASCII or BINARY", "# vtk DataFile Version 3.0\ntitle\n",
         "File, model.vtk, is not a valid VTK file.\n"},
        {"empty file", "", "File, model.vtk, is not a valid VTK file.\n"},
        {"binary", "# vtk DataFile Version 3.0\ntitle\nBINARY\nDATASET POLYDATA\n",
         "Binary VTK files not supported.\n"},
        {"unstructured grid", "# vtk DataFile Version 3.0\nt\nASCII\nDATASET UNSTRUCTURED_GRID\n",
         "Found unsupported dataset in VTK file.\n"},
        {"ASCII in the title ends the header search",
         "# vtk DataFile Version 3.0\nwritten as ASCII\nASCII\nDATASET POLYDATA\n" + kPoints,
         "Found unsupported dataset in VTK file.\n"},
        {"dataset keyword missing", "# vtk DataFile Version 3.0\nt\nASCII\nDATASET",
         "Found unsupported dataset in VTK file.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const test::Read result = parse(c.text);
        EXPECT_FALSE(result.ok);
        // Compares the whole message with its line feed, so an added reason or line number would
        // fail.
        EXPECT_EQ(result.error, c.error);
    }
}

// Files whose header is accepted but whose sections are not. The neighbouring cases separate
// limits that are easy to confuse: a size of 30000 is within 32767 but more than the file can
// hold, while 40000 breaks the limit itself. In the offsets layout the limit is the declared
// connectivity size, so offset 4 is refused with a size of 3 although four indices follow.
TEST(VtkReader, RefusesMalformedFiles) {
    const struct {
        const char* name;
        std::string text;
        // The start of the reason. Some cases stop before the line number, so their check does not
        // cover it.
        const char* why;
    } cases[] = {
        {"index past the points", kHeader + kPoints + "POLYGONS 1 4\n3 0 1 4\n",
         "a polygon index names no point"},
        {"negative index", kHeader + kPoints + "POLYGONS 1 4\n3 0 -1 2\n",
         "a polygon index names no point (line 9)"},
        {"polygons without points", kHeader + "POLYGONS 1 4\n3 0 1 2\n",
         "a polygon index names no point"},
        {"negative point count", kHeader + "POINTS -4 float\n", "a count is negative (line 5)"},
        {"point count beyond the file", kHeader + "POINTS 2000000000 float\n0 0 0\n",
         "it holds more points than the file has room for (line 5)"},
        {"polygon count beyond the file", kHeader + kPoints + "POLYGONS 1000000 4\n3 0 1 2\n",
         "it holds more polygons than the file has room for (line 8)"},
        {"polygon size beyond the file", kHeader + kPoints + "POLYGONS 1 4\n30000 0 1 2\n",
         "a polygon holds more indices than the file has room for (line 9)"},
        {"polygon over 32767 indices", kHeader + kPoints + "POLYGONS 1 4\n40000 0 1 2\n",
         "a polygon size is outside 0 to 32767 (line 9)"},
        {"coordinate not a number", kHeader + "POINTS 1 float\n0 zero 0\n",
         "a point coordinate is missing or not a number (line 6)"},
        {"too few coordinates", kHeader + "POINTS 2 float\n0 0 0\n",
         "a point coordinate is missing or not a number (at the end of the file)"},
        {"count not a number", kHeader + "POINTS many float\n",
         "a count is missing or not a number (line 5)"},
        {"index not a number", kHeader + kPoints + "POLYGONS 1 4\n3 0 one 2\n",
         "a polygon index is missing or not a number (line 9)"},
        {"offsets not from 0",
         kHeader + kPoints + "POLYGONS 2 3\nOFFSETS vtktypeint64\n1 3\nCONNECTIVITY x\n0 1 2\n",
         "the offsets do not rise from 0 within the connectivity (line 10)"},
        {"offsets falling",
         kHeader + kPoints + "POLYGONS 3 3\nOFFSETS vtktypeint64\n0 3 1\nCONNECTIVITY x\n0 1 2\n",
         "the offsets do not rise from 0 within the connectivity (line 10)"},
        {"offset past the connectivity",
         kHeader + kPoints + "POLYGONS 2 3\nOFFSETS vtktypeint64\n0 4\nCONNECTIVITY x\n0 1 2 3\n",
         "the offsets do not rise from 0 within the connectivity (line 10)"},
        {"offsets without the connectivity's size",
         kHeader + kPoints + "POLYGONS 2 x\nOFFSETS vtktypeint64\n0 3\nCONNECTIVITY x\n0 1 2\n",
         "the polygons' size is missing or not a number (line 8)"},
        {"connectivity missing",
         kHeader + kPoints + "POLYGONS 2 3\nOFFSETS vtktypeint64\n0 3\n0 1 2\n",
         "the offsets are not followed by the connectivity (line 11)"},
        {"connectivity short",
         kHeader + kPoints + "POLYGONS 2 3\nOFFSETS vtktypeint64\n0 3\nCONNECTIVITY x\n0 1\n",
         "a polygon index is missing or not a number (at the end of the file)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const test::Read result = parse(c.text);
        EXPECT_FALSE(result.ok);
        const std::string prefix = "File, model.vtk, is not a valid VTK file: ";
        // Compares as many characters as the case gives and ignores the rest. A shorter message
        // makes substr return less, which fails the comparison without an exception.
        EXPECT_EQ(result.error.substr(0, prefix.size() + std::strlen(c.why)), prefix + c.why);
        // Needed because the comparison above stops before the end of the message and would miss a
        // lost line feed.
        EXPECT_EQ(result.error.back(), '\n');
    }
}

// Cuts two texts short and reads the pieces. A cut may be accepted or refused, since a file that
// ends after its points is valid, but an accepted one must hold consistent meshes.
TEST(VtkReader, EveryPrefixIsSafe) {
    // One text for each polygon layout, the first with point data after it, so cuts fall inside
    // sizes, offsets, connectivity and skipped data.
    const std::string texts[] = {
        kSquare + "POINT_DATA 4\nSCALARS s float 1\nLOOKUP_TABLE default\n1 2 3 4\n",
        "# vtk DataFile Version 5.1\nv\nASCII\nDATASET POLYDATA\n" + kPoints +
            "POLYGONS 3 6\nOFFSETS vtktypeint64\n0 3 6\nCONNECTIVITY vtktypeint64\n0 1 2 0 2 3\n",
    };
    for (const std::string& text : texts) {
        test::forEachPrefix(asBytes(text), [](std::span<const std::byte> prefix) {
            const test::Read result = parseVtk(prefix, "cut.vtk");
            // No message is expected for a refused prefix, because the reason changes with the
            // place of the cut.
            if (result.ok) {
                EXPECT_TRUE(test::wholeMeshes(result));
            }
        });
    }
}

// The chunked reading against the one-thread reading: every split of each text, from
// one byte per chunk up, on two to four threads, gives the same mesh bit for bit or the
// same message. `chunked` says that some split reads a section in chunks, so the table
// checks the chunked grammar and not only the fallback.
TEST(VtkReader, ChunkedReadingAgreesWithTheOneThreadReading) {
    // Puts one point on a line, unlike kPoints, so that the cases can vary the line layout on
    // purpose.
    const std::string head = "# vtk DataFile Version 3.0\nt\nASCII\nDATASET POLYDATA\n";
    const std::string points = "POINTS 4 float\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n";
    const struct {
        const char* name;
        std::string text;
        // False for texts where no split may read a section in chunks, such as coordinates that
        // run together like "1.5-2 3". Those still have to give the one-thread result.
        bool chunked;
    } cases[] = {
        {"square", head + points + "POLYGONS 2 8\n3 0 1 2\n3 0 2 3\n", true},
        {"crlf", head + "POINTS 3 float\r\n0 0 0\r\n1 0 0\r\n0 1 0\r\nPOLYGONS 1 4\r\n3 0 1 2\r\n",
         true},
        {"blank lines and blanks of every kind",
         head + "POINTS 3 float\n\n 0\t0 0 \n\r\n1\v0\f0\n  \n0 1 0\nPOLYGONS 2 8\n\n\t3 0 1 2 \n"
                " \r\n3\t2  1\t0\r\n\n",
         true},
        {"points over several lines and several points on one",
         head + "POINTS 4 float\n0\n0 0 1\n0 0 1 1 0 0\n1\n0\nPOLYGONS 1 5\n4 0 1 2 3\n", true},
        {"a polygon continued on the next line",
         head + points + "POLYGONS 2 8\n3 0 1\n2\n3 0 2 3\n", true},
        {"two polygons on one line", head + points + "POLYGONS 2 8\n3 0 1 2 3 0 2 3\n", true},
        {"indices without blanks between them", head + points + "POLYGONS 1 4\n3 0+1+2\n", true},
        {"coordinates without blanks between them", head + "POINTS 2 float\n1.5-2 3\n-1-1-1\n",
         false},
        {"empty polygons", head + points + "POLYGONS 3 5\n0\n3 0 1 2\n0\n", true},
        {"sizes and indices written unusually",
         head + points + "POLYGONS 2 8\n+3 00 +1 2\n0003 0 2 03\n", true},
        {"the last line without a line feed", head + points + "POLYGONS 1 4\n3 0 1 2", true},
        {"points without a line feed at the end",
         head + "POLYGONS 1 4\n3 0 1 2\nPOINTS 3 float\n0 0 0\n1 0 0\n0 1 7", true},
        {"lines after the polygons that are no keyword",
         head + points + "POLYGONS 1 4\n3 0 1 2\n3 9 9 9\n17\n", true},
        {"several polygon and point sections",
         head + points + "POLYGONS 1 4\n3 0 1 2\nPOLYGONS 2 8\n3 3 2 1\n3 1 2 3\n" +
             "POINTS 5 double\n1 2 3\n4 5 6\n7 8 9\n10 11 12\n13 14 15\nPOLYGONS 1 6\n5 4 3 2 1 "
             "0\n",
         true},
        {"data after the polygons",
         head + points +
             "POLYGONS 1 4\n3 0 1 2\nCELL_DATA 1\nSCALARS s float 1\n"
             "LOOKUP_TABLE default\n0.5\nPOINT_DATA 4\nNORMALS n float\n"
             "0 0 1\n0 0 1\n0 0 1\n0 0 1\n",
         true},
        {"exponents and hexadecimal coordinates",
         head + "POINTS 3 float\n1e-3 0x1.8p1 0\n-2.5E+2 0 0\n0 1e40 -0\nPOLYGONS 1 4\n3 2 1 0\n",
         true},
        {"offsets layout",
         head + points +
             "POLYGONS 3 6\nOFFSETS vtktypeint64\n0 3 6\n"
             "CONNECTIVITY vtktypeint64\n0 1 2 0 2 3\n",
         true},
        {"index naming no point", head + points + "POLYGONS 2 8\n3 0 1 2\n3 0 2 4\n", true},
        {"negative index", head + points + "POLYGONS 2 8\n3 0 1 2\n3 0 -2 3\n", true},
        {"index not a number", head + points + "POLYGONS 2 8\n3 0 1 2\n3 0 x 3\n", true},
        {"index too large for 32 bits", head + points + "POLYGONS 1 4\n3 0 1 99999999999\n", true},
        {"index missing at the end of the file", head + points + "POLYGONS 1 4\n3 0 1\n", true},
        {"polygon size not a number", head + points + "POLYGONS 2 8\n3 0 1 2\nx 0 2 3\n", true},
        {"polygon size over 32767", head + points + "POLYGONS 2 8\n3 0 1 2\n32768 0 2 3\n", true},
        {"negative polygon size", head + points + "POLYGONS 2 8\n3 0 1 2\n-3 0 2 3\n", true},
        {"polygon larger than the file", head + points + "POLYGONS 2 8\n3 0 1 2\n300 0 2 3\n",
         true},
        {"fewer polygons than the count", head + points + "POLYGONS 3 8\n3 0 1 2\n3 0 2 3\n", true},
        {"a keyword inside the polygons",
         head + points + "POLYGONS 3 8\n3 0 1 2\nCELL_DATA 1\n3 0 2 3\n", true},
        {"something after a polygon on its line",
         head + points + "POLYGONS 2 8\n3 0 1 2 x\n3 0 2 3\n", true},
        {"coordinate not a number", head + "POINTS 3 float\n0 0 0\n1 one 0\n0 1 0\n", false},
        {"coordinate glued to a word", head + "POINTS 2 float\n0 0 0\n1 0 0x\n", false},
        {"fewer coordinates than the count", head + "POINTS 3 float\n0 0 0\n1 0 0\n0 1\n", false},
        {"more coordinates than the count",
         head + "POINTS 2 float\n0 0 0\n1 0 0\n0 1 0\nPOLYGONS 1 3\n2 0 1\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChunkPlan one;
        // One thread gives the reference reading. It is not required to succeed, because many
        // cases are refused and the message is then what gets compared.
        one.threads = 1;
        const test::Read single = parseVtkUsing(asBytes(c.text), "model.vtk", one);
        bool anyChunked = false;
        // Runs up to the full length of the text, where one chunk can hold it all. A text of 100
        // bytes is read 100 * 3 = 300 times, so the cases need to stay short.
        for (size_t chunkBytes = 1; chunkBytes <= c.text.size(); ++chunkBytes) {
            for (int threads = 2; threads <= 4; ++threads) {
                // Starts false for each split, so a value left from the split before cannot count
                // for this one.
                bool chunked = false;
                const test::Read split = test::readSplit(parseVtkUsing, c.text, "model.vtk",
                                                         threads, chunkBytes, chunked);
                // One chunked split is enough for the case. Very large chunks may leave nothing to
                // divide, so not every split is expected to set it.
                anyChunked |= chunked;
                // The split's name carries the chunk size and thread count, which are needed to
                // repeat a failure.
                test::expectSameReading(split, single, test::splitName(chunkBytes, threads));
            }
        }
        // Works in both directions: a case marked true fails if the chunked path is never taken,
        // and one marked false fails if any split takes it.
        EXPECT_EQ(anyChunked, c.chunked);
    }
}

// A file of many small polygon sections before a long tail: counting each section in
// chunks looks at that section's lines, not at every line to the end of the file, so
// the counting work grows with the file and not with its square.
TEST(VtkReader, CountingASectionLooksOnlyAtItsOwnLines) {
    std::string text = kHeader + kPoints;
    // Each section adds 21 bytes, 4200 in all, so sections are much smaller than the tail behind
    // them.
    for (int i = 0; i < 200; ++i) {
        text += "POLYGONS 1 4\n3 0 1 2\n";
    }
    text += "POINT_DATA 4\nSCALARS s float 1\nLOOKUP_TABLE default\n";
    // The tail is 25000 bytes. Scanning to its end from each of the 200 sections would look at
    // more than 5 million bytes.
    for (int i = 0; i < 5000; ++i) {
        text += "0.25\n";
    }
    size_t counted = 0;
    ChunkPlan plan;
    plan.threads = 2;
    // The text is only about 29000 bytes, so the minimum is set to zero and the chunks to 64 bytes
    // to have it read in chunks at all.
    plan.minParallelBytes = 0;
    plan.chunkBytes = 64;
    // The plan holds a pointer to the local counter, so the counter has to outlive the parse call.
    plan.bytesCounted = &counted;
    const test::Read result = parseVtkUsing(asBytes(text), "model.vtk", plan);
    ASSERT_TRUE(result.ok) << result.error;
    // The 200 sections leave a single polygon: a later POLYGONS section replaces the earlier one
    // instead of adding to it.
    EXPECT_EQ(polygonsOf(result.meshes[0]), (std::vector<std::vector<int32_t>>{{0, 1, 2}}));
    // Without this the upper limit would also pass when nothing was counted in chunks, with
    // counted still 0.
    EXPECT_GT(counted, 0u);
    // About 117000 bytes for this text. The factor leaves room for chunks looked at beyond a
    // section's end, yet stays far below the millions that repeated scans to the end would reach.
    EXPECT_LE(counted, 4 * text.size());
}

// Covers the path from the reader's refusal to the command line: the message must reach the user
// unchanged and the process must report status 4.
TEST(VtkReader, ConvertExitsWithTheRefusedStatusOnRefusal) {
    test::TempDir dir;
    const std::string file = dir.file("binary.vtk");
    test::writeFile(file, "# vtk DataFile Version 3.0\nt\nBINARY\nDATASET POLYDATA\n");
    std::string output;
    // The shell joins the error stream to the output, so the message is caught whichever stream it
    // is written to. The quotes keep a path with blanks as one argument.
    const int status = test::runCommand(
        std::string(FACETOR_BINARY_DIR) + "/tools/facetor-convert --info '" + file + "' 2>&1",
        &output);
    EXPECT_EQ(status, 4);
    // An exact match, so neither a prefix such as the program's name nor partial --info output may
    // appear beside the message.
    EXPECT_EQ(output, "Binary VTK files not supported.\n");
}

}  // namespace
}  // namespace facetor
