// The chunked readings of the text formats against the one-thread reading: the same
// meshes bit for bit (or the same refusal) for every split of a table of files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "chunk_support.h"
#include "formats/readers.h"
#include "test_support.h"

namespace facetor {
namespace {

using test::asBytes;

using ParseUsing = LoadResult (*)(Bytes, const char*, const ChunkPlan&);

// One row of a table of files. The tables write the last field as true or false, which become 1
// and 0 in the int, leaving -1 free as a third answer. The field says which path reads the file,
// not whether the file is accepted: the VTK row "bad index" names point 5 of three and still
// expects chunks.
struct Case {
    const char* name;
    std::string text;
    // Whether the chunked reading takes the file (else it reads on one thread); -1: as
    // the chunks fall.
    int chunks;
};

// Reads text on one thread and then split every way from one line per chunk to a few
// chunks, with several threads, and expects the same result each time.
void expectSplitsAgree(ParseUsing parse, const Case& c, const char* path) {
    // The reference reading. It is made once per case, and each split reading below is compared
    // with it, so a refused file is a valid case too: both readings then have to refuse alike.
    ChunkPlan one;
    one.threads = 1;
    const test::Read single = parse(asBytes(c.text), path, one);
    // Ten chunk sizes with two thread counts give twenty split readings for each case. The small
    // sizes put chunk edges at many different lines of these short texts.
    for (size_t chunkBytes : {1u, 2u, 3u, 5u, 8u, 13u, 21u, 40u, 64u, 1000u}) {
        for (int threads : {2, 4}) {
            // A fresh flag for each reading, so that a true left by the previous split cannot meet
            // the check below.
            bool chunked = false;
            const test::Read split =
                test::readSplit(parse, c.text, path, threads, chunkBytes, chunked);
            // Names the case, the chunk size and the thread count, since a failure inside these
            // nested loops could not be placed otherwise.
            const std::string what =
                std::string(c.name) + ", " + test::splitName(chunkBytes, threads);
            test::expectSameReading(split, single, what);
            // The path taken is checked for sizes 1 to 13 only, because a short text may not
            // divide at the larger ones. A row marked -1 skips this check, but its readings are
            // still compared above.
            if (chunkBytes <= 13 && c.chunks >= 0) {
                EXPECT_EQ(chunked, c.chunks == 1) << what;
            }
        }
    }
}

TEST(ParallelParse, ObjSplitsAgree) {
    // Relative indices count back from the vertices read so far, which a chunk cannot know from
    // its own lines: "f -3 -2 -1" after three vertices means 1 2 3, while "f -1 -2 -3 1" after the
    // fourth means 4 3 2 1. In "numbers cut by every split" the last face names vertex 123 of
    // three, so that row expects one thread, like "index past the vertices". The backslash row
    // joins two lines into one face, which a split between them would break.
    const Case cases[] = {
        {"cube", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\nf 4 3 2\n", true},
        {"crlf", "v 0.5 -1.25 3\r\nv 1e3 2 3\r\nv 7 8 9\r\nf 1 2 3\r\nf 3 2 1\r\n", true},
        {"comments and other lines",
         "# head\nmtllib a.mtl\nv 1 2 3\no thing\nv 4 5 6 # after\nvn 0 0 1\nv 7 8 9\n"
         "usemtl m\nf 1/1/1 2/2/2 3/3/3 # note\n\nf 1//1 2//2 3//3\n",
         true},
        {"relative indices", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf -3 -2 -1\nv 1 1 1\nf -1 -2 -3 1\n",
         true},
        {"numbers cut by every split",
         "v 123456.789 -0.000123 98765.4321\nv 3.14159265358979 2.718281828 1.41421356\n"
         "v 1 2 3\nf 1 2 3\nf 123 1 2\n",
         false},
        {"last line without line feed", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nf 1 2", true},
        {"faces with blanks at the ends", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf  1\t2  3 \t\nf 3 2 1\n",
         true},
        {"face continued on the next line", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 \\\n 3\nf 1 2 3\n",
         false},
        {"empty face", "v 0 0 0\nf\nf \nv 1 1 1\nf 1 2\n", true},
        {"bad vertex", "v 0 0 0\nv 1 x 0\nf 1 1 1\n", false},
        {"index past the vertices", "v 0 0 0\nv 1 0 0\nf 1 2 3\n", false},
        {"relative index before the first vertex", "v 0 0 0\nf -2 1 1\nv 1 1 1\n", false},
        {"not a number in a face", "v 0 0 0\nf 1 a 1\n", false},
        {"nothing", "", false},
    };
    for (const Case& c : cases) {
        expectSplitsAgree(parseObjUsing, c, "model.obj");
    }
}

TEST(ParallelParse, OffSplitsAgree) {
    // Nothing in OFF marks where the vertices end, so the place follows from the counts. With "5 3
    // 0" the lines "3 0 0" and "4 1 0" are vertices although they begin like polygons, and the
    // polygons start at the sixth line after the counts. Rows in which a vertex or polygon runs
    // over a line end expect one thread, while comment and blank lines between whole polygons
    // still allow chunks. Lines past the declared polygons, such as "4 4 4 4", must not change the
    // result.
    const Case cases[] = {
        {"tetrahedron",
         "OFF\n4 4 6\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n3 0 1 2\n3 0 1 3\n3 0 2 3\n3 1 2 3\n", true},
        {"crlf, comments and colours",
         "OFF\r\n# made by hand\r\n3 2 0\r\n0.5 1.5 -2.25 # first\r\n\r\n1e2 2 3\r\n7 8 9\r\n"
         "3 0 1 2 255 0 0\r\n4 2 1 0 0 # quad\r\n",
         true},
        {"no edge count", "OFF\n3 1\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n", true},
        {"trailing lines ignored", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\nnot geometry\n",
         true},
        {"last line without line feed", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2", true},
        {"empty polygon", "OFF\n3 2 0\n0 0 0\n1 0 0\n0 1 0\n0\n3 2 1 0\n", true},
        {"vertices across lines", "OFF\n3 1 0\n0 0 0 1\n0 0\n0 1 0\n3 0 1 2\n", false},
        {"polygon across lines", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0\n1 2\n", false},
        {"counts with vertex on the same line", "OFF 3 1 0 0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n", false},
        {"bad index", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 3\n", false},
        {"bad coordinate", "OFF\n3 1 0\n0 0 0\n1 z 0\n0 1 0\n3 0 1 2\n", false},
        {"too few polygons", "OFF\n3 2 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n", false},
        {"whole-number vertices that look like polygon sizes",
         "OFF\n5 3 0\n3 0 0\n4 1 0\n0 1 0\n3 3 3\n12 5 1\n3 0 1 2\n4 1 2 3 4\n3 4 3 2\n", true},
        {"comment and blank lines among the polygons",
         "OFF\n4 3 0\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n3 0 1 2\n# note\n\n   \n\t3 0 1 3 # x\n"
         "\r\n3 1 2 3\n",
         true},
        {"tabs and carriage returns",
         "OFF\r\n3 2 0\r\n\t0\t0\t0\r\n 1 0 0 \r\n0\v1\f0\r\n\t3\t0\t1\t2\r\n\f3 2 1 0\r\n", true},
        {"sizes written unusually",
         "OFF\n3 4 0\n0 0 0\n1 0 0\n0 1 0\n+3 0 1 2\n03 2 1 0\n000003 0 2 1\n3# a\n0 1 2\n", false},
        {"size glued to a word", "OFF\n3 2 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n3a 2 1 0\n", false},
        {"size past the largest", "OFF\n3 2 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n40000 2 1 0\n", false},
        {"negative size", "OFF\n3 2 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n-3 2 1 0\n", false},
        {"numbers after the last polygon",
         "OFF\n3 2 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n3 2 1 0\n4 4 4 4\n5\n", true},
    };
    for (const Case& c : cases) {
        expectSplitsAgree(parseOffUsing, c, "model.off");
    }
}

// An OFF file of whole-number vertices (which look like polygon lines) or decimal
// ones, then triangles and quads with a comment and a blank line among them.
std::string offWithVertices(bool wholeNumbers) {
    const int vertices = 40;
    std::string text = "OFF\n" + std::to_string(vertices) + " 40 0\n";
    // The x values run 0 to 4 in turn, so the whole-number form has lines such as "3 1 3" and "4 1
    // 4" that open like a triangle or a quad. The decimal form gives "3.5 -1 0.25", which cannot
    // be taken for a polygon size.
    for (int i = 0; i < vertices; ++i) {
        const std::string x = std::to_string(i % 5);
        text += wholeNumbers ? x + " 1 " + x + "\n" : x + ".5 -1 0.25\n";
    }
    // The loop has to make as many polygons as the 40 written in the counts line.
    for (int i = 0; i < 40; ++i) {
        const std::string a = std::to_string(i);
        // The remainder keeps indices within the 40 vertices: i = 39 gives b = 0 and c = 6, so the
        // line is "4 39 0 6 0". Each third polygon, from i = 0 on, is a quad closing on vertex 0.
        const std::string b = std::to_string((i + 1) % vertices);
        const std::string c = std::to_string((i + 7) % vertices);
        text += i % 3 == 0 ? "4 " + a + " " + b + " " + c + " 0\n"
                           : "3 " + a + " " + b + " " + c + "\n";
        if (i == 20) {
            text += "# note\n\n";
        }
    }
    return text;
}

// Chunks of every size from one byte to the largest the splitting makes of the file (an
// eighth of it with two threads), so that the line where the polygons start falls at
// every place in a chunk.
TEST(ParallelParse, OffPolygonsStartAnywhereInAChunk) {
    for (const bool wholeNumbers : {true, false}) {
        const std::string text = offWithVertices(wholeNumbers);
        ChunkPlan one;
        one.threads = 1;
        const test::Read single = parseOffUsing(asBytes(text), "model.off", one);
        // Without this, two readings that both refuse the text would count as agreement and the
        // test would show nothing about polygons.
        ASSERT_TRUE(single.ok) << single.error;
        for (size_t chunkBytes = 1; chunkBytes <= text.size() / 8; ++chunkBytes) {
            bool chunked = false;
            ChunkPlan plan;
            plan.threads = 2;
            // No lower limit on the size, so that a text this short may be split at all.
            plan.minParallelBytes = 0;
            plan.chunkBytes = chunkBytes;
            // The plan holds only the address of the flag, which therefore has to live until the
            // parse returns.
            plan.chunked = &chunked;
            // A vector of exactly the text's bytes has no null character after the last one,
            // unlike a std::string, so a reader cannot lean on a terminator here.
            const std::vector<char> copy(text.begin(), text.end());
            const test::Read split = parseOffUsing(
                {reinterpret_cast<const std::byte*>(copy.data()), copy.size()}, "model.off", plan);
            const std::string what = (wholeNumbers ? "whole numbers" : "decimals") +
                                     std::string(", chunks of ") + std::to_string(chunkBytes);
            test::expectSameReading(split, single, what);
            // Each size in the loop has to take the chunked path, the largest included; otherwise
            // the comparison would only set one-thread readings against each other.
            EXPECT_TRUE(chunked) << what;
        }
    }
}

TEST(ParallelParse, VtkSplitsAgree) {
    const std::string head = "# vtk DataFile Version 3.0\nmade by hand\nASCII\nDATASET POLYDATA\n";
    // In the older layout the second number after POLYGONS counts all the integers that follow:
    // two triangles take 2 * (1 + 3) = 8. In the offsets layout "2 3" means two offsets and three
    // indices, which is one triangle. Sections may repeat or come in either order, so indices
    // cannot be judged against the points at the moment a polygon line is read. Unlike the OFF
    // table, the rows with a bad index or an oversized polygon expect chunks here.
    const Case cases[] = {
        {"points and polygons",
         head + "POINTS 4 float\n0 0 0\n1 0 0\n0 1 0\n0 0 1\nPOLYGONS 2 8\n3 0 1 2\n3 1 2 3\n",
         true},
        {"three points to a line",
         head + "POINTS 4 float\n0 0 0 1.5 0 0 0 1 0\n0 0 1\nPOLYGONS 1 5\n4 0 1 2 3\n", true},
        {"crlf and data after the polygons",
         head + "POINTS 3 float\r\n0 0 0\r\n1 0 0\r\n0 1 0\r\nPOLYGONS 2 8\r\n3 0 1 2\r\n"
                "3 2 1 0\r\nCELL_DATA 2\r\nSCALARS s float\r\nLOOKUP_TABLE default\r\n1\r\n2\r\n",
         true},
        {"polygons before points",
         head + "POLYGONS 1 4\n3 0 1 2\nPOINTS 3 float\n0 0 0\n1 0 0\n0 1 0\n", true},
        {"points again after the polygons",
         head + "POINTS 3 float\n0 0 0\n1 0 0\n0 1 0\nPOLYGONS 1 4\n3 0 1 2\n"
                "POINTS 3 float\n5 5 5\n-1 2 0\n0 1 7\n",
         true},
        {"fewer points after the polygons",
         head + "POINTS 3 float\n0 0 0\n1 0 0\n0 1 0\nPOLYGONS 1 4\n3 0 1 2\n"
                "POINTS 2 float\n5 5 5\n-1 2 0\n",
         true},
        {"polygons again, naming no point",
         head + "POINTS 3 float\n0 0 0\n1 0 0\n0 1 0\nPOLYGONS 1 4\n3 0 1 2\n"
                "POLYGONS 1 4\n3 0 1 9\n",
         true},
        {"offsets layout",
         head + "POINTS 3 float\n0 0 0\n1 0 0\n0 1 0\nPOLYGONS 2 3\nOFFSETS vtktypeint64\n0 3\n"
                "CONNECTIVITY vtktypeint64\n0 1 2\n",
         true},
        {"two polygons on a line",
         head + "POINTS 3 float\n0 0 0\n1 0 0\n0 1 0\nPOLYGONS 2 8\n3 0 1 2 3 2 1 0\n", true},
        {"fewer points than said",
         head + "POINTS 4 float\n0 0 0\n1 0 0\n0 1 0\nPOLYGONS 1 4\n3 0 1 2\n", false},
        {"bad index", head + "POINTS 3 float\n0 0 0\n1 0 0\n0 1 0\nPOLYGONS 1 4\n3 0 1 5\n", true},
        {"negative index", head + "POINTS 3 float\n0 0 0\n1 0 0\n0 1 0\nPOLYGONS 1 4\n3 0 -1 2\n",
         true},
        {"bad coordinate", head + "POINTS 3 float\n0 0 0\n1 0x 0\n0 1 0\n", false},
        {"exponents in the coordinates",
         head + "POINTS 4 float\n1e-3 0 0\n1.5E2 0 0\n0 1 0\n0 0 2.5e+1\nPOLYGONS 1 5\n"
                "4 0 1 2 3\n",
         true},
        {"a coordinate line starting with a word",
         head + "POINTS 3 float\n0 0 0\ninf 0 0\n0 1 0\nPOLYGONS 1 4\n3 0 1 2\n", -1},
        {"tabs and carriage returns",
         head + "POINTS 3 float\r\n\t0\t0\t0\r\n 1 0 0 \r\n0\v1\f0\r\nPOLYGONS 2 8\r\n"
                "\t3\t0\t1\t2\r\n\r\n  \t\n\f3 2 1 0 \r\n",
         true},
        {"sizes written unusually",
         head + "POINTS 3 float\n0 0 0\n1 0 0\n0 1 0\nPOLYGONS 3 12\n+3 0 1 2\n03 2 1 0\n"
                "000003 0 2 1\n",
         true},
        {"size past the largest",
         head + "POINTS 3 float\n0 0 0\n1 0 0\n0 1 0\nPOLYGONS 2 8\n3 0 1 2\n40000 2 1 0\n", true},
    };
    for (const Case& c : cases) {
        expectSplitsAgree(parseVtkUsing, c, "model.vtk");
    }
}

// A DXF face: group code 0 with 3DFACE, then corner pairs (a fourth corner repeating the
// first makes a triangle).
std::string dxfFace(int i, const char* code0 = "  0") {
    // With i = 2 the corners are (2.5, 0, -1), (1, 2, 0), (0, 1, 2.25) and again (2.5, 0, -1). The
    // number changes the first two corners, so a face lost or put out of order between chunks
    // alters the mesh.
    const std::string n = std::to_string(i);
    return std::string(code0) + "\n3DFACE\n  8\n0\n 10\n" + n +
           ".5\n 20\n0\n 30\n-1\n 11\n1\n 21\n" + n + "\n 31\n0\n 12\n0\n 22\n1\n 32\n2.25\n 13\n" +
           n + ".5\n 23\n0\n 33\n-1\n";
}

TEST(ParallelParse, DxfSplitsAgree) {
    const std::string head = "  0\nSECTION\n  2\nENTITIES\n";
    const std::string tail = "  0\nENDSEC\n  0\nEOF\n";
    std::string faces;
    for (int i = 0; i < 6; ++i) {
        faces += dxfFace(i);
    }
    // DXF alternates a group code line with a value line, so a line's meaning depends on its place
    // in the pair. "3DFACE" or "EOF" below code 8 is a layer name, not the start of a face or the
    // end of the file, and many values are a plain 0 that looks like a code line. A chunk that
    // begins in the middle of a pair must not mix these up.
    const Case cases[] = {
        {"faces", head + faces + tail, true},
        {"crlf",
         [&] {
             std::string t;
             for (char c : head + faces + tail) {
                 // Puts a carriage return before each line feed of the text used in the "faces"
                 // row, so both rows hold the same drawing. The lambda is called on the spot and
                 // gives the finished string to the row.
                 if (c == '\n') {
                     t += '\r';
                 }
                 t += c;
             }
             return t;
         }(),
         true},
        {"faces after the EOF line are not read", head + faces + tail + dxfFace(9), true},
        {"3DFACE as an ordinary value", head + "  8\n3DFACE\n" + faces + tail, true},
        {"EOF as a layer name inside a face",
         head + "  0\n3DFACE\n  8\nEOF\n 10\n1\n" + faces + tail, -1},
        {"no EOF line", head + faces, true},
        {"a bad coordinate", head + faces + "  0\n3DFACE\n 10\nx\n" + tail, false},
        {"a bad group code", head + "  0\n3DFACE\n1x\n0\n" + faces + tail, false},
    };
    for (const Case& c : cases) {
        expectSplitsAgree(parseDxfUsing, c, "drawing.dxf");
    }
}

TEST(ParallelParse, PlySplitsAgree) {
    // The rows are put together as head, faces, end_header and then values. The header fixes how
    // many value lines belong to each element: here four vertices and then two faces.
    const std::string head =
        "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\nproperty float y\n"
        "property float z\n";
    const std::string faces = "element face 2\nproperty list uchar int vertex_indices\n";
    const std::string vertices = "0 0 0\n1.5 0 -2\n1 1e2 0\n0 1 0.25\n";
    // The header also decides which number on a line is a coordinate. In the colours row "1 255 0
    // 10 2 2 0.5 0.5 3" is y = 1, three colours, x = 2, a list of two values and z = 3, so the
    // vertex is (2, 1, 3). Unlike in OFF, a comment or blank line among the values makes the row
    // expect one thread, as does an element spread over two lines.
    const Case cases[] = {
        {"triangle and quad", head + faces + "end_header\n" + vertices + "3 0 1 2\n4 3 2 1 0\n",
         true},
        {"colours, other elements and properties",
         "ply\nformat ascii 1.0\nelement camera 1\nproperty float zoom\nelement vertex 3\n"
         "property float y\nproperty uchar red\nproperty uchar green\nproperty uchar blue\n"
         "property float x\nproperty list uchar float uv\nproperty float z\n"
         "element face 2\nproperty uchar flag\nproperty list uchar uint vertex_index\n"
         "property list uchar float texcoord\nend_header\n2.5\n1 255 0 10 2 2 0.5 0.5 3\n"
         "4 1 2 3 5 0 6\n7 9 9 9 8 1 1 9\n1 3 2 1 0 2 0.5 0.5\n2 3 0 1 2 0\n",
         true},
        {"crlf and values past the declared ones",
         "ply\r\nformat ascii 1.0\r\nelement vertex 3\r\nproperty float x\r\n"
         "property float y\r\nproperty float z\r\n" +
             faces + "end_header\r\n0 0 0 7\r\n1 0 0\r\n0 1 0\r\n3 0 1 2 1 1\r\n3 2 1 0\r\n",
         true},
        {"lines after the last element",
         head + faces + "end_header\n" + vertices + "3 0 1 2\n3 1 2 3\nextra text\n\n", true},
        {"a vertex across two lines",
         head + faces +
             "end_header\n0 0\n0\n1 0 0\n1 1 0\n"
             "0 1 0\n3 0 1 2\n3 1 2 3\n",
         false},
        {"a comment line among the values",
         head + faces +
             "end_header\n0 0 0\ncomment x\n"
             "1 0 0\n1 1 0\n0 1 0\n3 0 1 2\n3 1 2 3\n",
         false},
        {"a blank line among the values",
         head + faces +
             "end_header\n0 0 0\n\n1 0 0\n1 1 0\n"
             "0 1 0\n3 0 1 2\n3 1 2 3\n",
         false},
        {"index past the vertices", head + faces + "end_header\n" + vertices + "3 0 1 2\n3 1 2 4\n",
         false},
        {"bad number",
         head + faces +
             "end_header\n0 0 0\n1 x 0\n1 1 0\n0 1 0\n3 0 1 2\n"
             "3 1 2 3\n",
         false},
        {"too few lines", head + faces + "end_header\n" + vertices + "3 0 1 2\n", false},
    };
    for (const Case& c : cases) {
        expectSplitsAgree(parsePlyUsing, c, "model.ply");
    }
}

TEST(ParallelParse, StlSplitsAgree) {
    // Two facets with different coordinates and indentation, so that swapping them between chunks
    // would show. Each takes seven lines, and small chunks therefore cut inside a facet.
    const std::string facet =
        "  facet normal 0 0 1\n    outer loop\n      vertex 0.5 -1.25 3\n"
        "      vertex 1e3 2 3\n      vertex 7 8 9\n    endloop\n  endfacet\n";
    const std::string other =
        "facet normal 1 0 0\nouter loop\nvertex 1 1 1\nvertex 2 2 2\nvertex 3.25 3 3\n"
        "endloop\nendfacet\n";
    // Rows with a single solid expect chunks, with or without the endsolid line. A second solid, a
    // facet short of a vertex, a bad number or a facet after endsolid expects one thread.
    const Case cases[] = {
        {"one solid", "solid s\n" + facet + other + facet + other + "endsolid s\n", true},
        {"crlf, comments and names",
         "# made by hand\r\nsolid part 7\r\nfacet normal 0 0 1 # first\r\nouter loop\r\n"
         "vertex 0 0 0\r\nvertex 1 0 0\r\n# between\r\nvertex 0 1 0\r\nendloop\r\n"
         "endfacet\r\n" +
             other + "endsolid part 7\r\n\r\n",
         true},
        {"upper case",
         "SOLID X\nFACET NORMAL 0 0 1\nOUTER LOOP\nVERTEX 0 0 0\nVERTEX 1 0 0\n"
         "VERTEX 0 1 0\nENDLOOP\nENDFACET\n" +
             other + "ENDSOLID X\n",
         true},
        {"no endsolid", "solid s\n" + facet + other, true},
        {"two solids", "solid a\n" + facet + "endsolid a\nsolid b\n" + other + "endsolid b\n",
         false},
        {"bad number", "solid s\n" + facet + "facet\nouter loop\nvertex 1 x 1\n", false},
        {"two vertices",
         "solid s\n" + facet +
             "facet\nouter loop\nvertex 1 1 1\nvertex 2 2 2\nendloop\n"
             "endfacet\nendsolid\n",
         false},
        {"text after endsolid", "solid s\n" + facet + "endsolid s\nfacet\n", false},
    };
    for (const Case& c : cases) {
        expectSplitsAgree(parseStlUsing, c, "model.stl");
    }
}

}  // namespace
}  // namespace facetor

namespace facetor {
namespace {

std::string bigObj() {
    std::string text;
    for (int i = 0; i < 200; ++i) {
        text += "v " + std::to_string(i) + " 0.5 -1\n";
    }
    // All vertices come before the faces, so -1 is vertex 200 in each of them. The limit stops at
    // i = 198, whose face is 198 199 200; one step further would repeat a corner.
    for (int i = 1; i + 2 <= 200; ++i) {
        text += "f " + std::to_string(i) + " " + std::to_string(i + 1) + " -1\n";
    }
    return text;
}

// The plan keeps a pointer to the control, so the caller's control has to outlive each reading
// made with it.
ChunkPlan smallChunks(LoadControl& control) {
    ChunkPlan plan;
    plan.threads = 3;
    plan.minParallelBytes = 0;
    plan.chunkBytes = 64;
    plan.control = &control;
    return plan;
}

TEST(ParallelParse, ProgressReachesTheTotal) {
    const std::string obj = bigObj();
    std::string points;
    std::string polygons;
    // A hundred points and a hundred triangles, matching the counts in both headers below; for VTK
    // that is 100 * (1 + 3) = 400 integers. The last index runs 0 to 99 and so stays within the
    // points.
    for (int i = 0; i < 100; ++i) {
        points += std::to_string(i) + " 1.5 2\n";
        polygons += "3 0 1 " + std::to_string(i) + "\n";
    }
    const std::string off = "OFF\n100 100 0\n" + points + polygons;
    const std::string vtk =
        "# vtk DataFile Version 3.0\nx\nASCII\nDATASET POLYDATA\nPOINTS 100 float\n" + points +
        "POLYGONS 100 400\n" + polygons;
    // Pairs each reader with its text by pointer, so the strings are not copied; they are locals
    // above and outlive the loop.
    const std::pair<ParseUsing, const std::string*> readers[] = {
        {parseObjUsing, &obj}, {parseOffUsing, &off}, {parseVtkUsing, &vtk}};
    for (const auto& [parse, text] : readers) {
        // A new control for each reader, so that bytes counted for the previous format do not
        // carry over.
        LoadControl control;
        ChunkPlan plan = smallChunks(control);
        // Far smaller than the 64 bytes set by smallChunks, so that progress is added up from many
        // small pieces.
        plan.chunkBytes = 4;
        ASSERT_TRUE(parse(asBytes(*text), "model", plan).ok);
        // Needed for the two checks below to mean something: with both counts at zero they would
        // hold without any progress reported.
        EXPECT_GT(control.bytesTotal.load(), 0u);
        EXPECT_LE(control.bytesDone.load(), control.bytesTotal.load());
        // At least 80 percent, kept in whole numbers: a total of 1000 bytes needs 800 done. The
        // count need not reach the total exactly.
        EXPECT_GE(control.bytesDone.load() * 10, control.bytesTotal.load() * 8) << *text;
    }
}

TEST(ParallelParse, ACancelledLoadGivesNoModel) {
    const std::string obj = bigObj();
    LoadControl control;
    // Set before the reading starts, so the outcome does not depend on timing between threads. The
    // same text loads in ProgressReachesTheTotal, which leaves the cancelling as the reason for
    // the refusal here.
    control.cancelled = true;
    const test::Read result = parseObjUsing(asBytes(obj), "model.obj", smallChunks(control));
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.meshes.empty());
}

TEST(ParallelParse, DefaultPlanTakesTheThreadsControl) {
    LoadControl control;
    // The scope object has to be alive when defaultChunkPlan is called: the plan gets its control
    // from there, as none is passed to it.
    ScopedLoadControl scope(&control);
    EXPECT_EQ(defaultChunkPlan().control, &control);
}

}  // namespace
}  // namespace facetor
