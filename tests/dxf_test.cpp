/*
 * Checks the DXF reader on drawings built as text: which faces become meshes, what vertices,
 * polygons and bounds they get, and what the messages say. face writes a single 3DFACE entity and
 * drawing wraps entities in a section followed by EOF, so a test can vary corners, other groups or
 * line ends and compare the vertices with flat of the same corners. Small cases go through parse
 * from memory. Large drawings are also written to disk and read with readDxf, which has to give
 * the same result as parseDxf on the same bytes.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "formats/readers.h"
#include "test_support.h"

namespace facetor {
namespace {

using test::asBytes;

// The name is fixed because the expected messages quote it.
test::Read parse(const std::string& text) {
    return parseDxf(asBytes(text), "drawing.dxf");
}

using Corners = std::array<std::array<float, 3>, 4>;

// One 3DFACE entity as DXF writes it: the name after group code 0, then `before` (other
// groups), then the corners in code order, then `after`.
std::string face(const Corners& c, const std::string& before = "  8\n0\n",
                 const std::string& after = "") {
    // With the default groups a face is 28 lines long: 2 for its name, 2 for the layer and 2 for
    // each of the 12 coordinates. ReadsFromDisk works out a line number from this.
    std::string text = "  0\n3DFACE\n" + before;
    for (int k = 0; k < 4; ++k) {
        for (int axis = 0; axis < 3; ++axis) {
            // The tens of the code stand for the axis and the units for the corner: y of the third
            // corner, with axis = 1 and k = 2, has code 22.
            text.append(" ").append(std::to_string(10 * (axis + 1) + k)).append("\n");
            text.append(std::to_string(c[k][axis])).append("\n");
        }
    }
    return text + after;
}

std::string drawing(const std::string& entities) {
    // Four lines stand before the entities, which matters where a message names a line.
    return "  0\nSECTION\n  2\nENTITIES\n" + entities + "  0\nENDSEC\n  0\nEOF\n";
}

const Corners kQuad = {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}};
// The fourth corner repeats the first, which is how a 3DFACE gives a triangle here.
const Corners kTriangle = {{{0, 0, 0}, {2, 0, 0}, {0, 2, 1}, {0, 0, 0}}};

std::vector<float> flat(const Corners& c) {
    std::vector<float> out;
    for (const auto& corner : c) {
        out.insert(out.end(), corner.begin(), corner.end());
    }
    return out;
}

TEST(DxfReader, EachFaceIsAMesh) {
    const test::Read result = parse(drawing(face(kQuad) + face(kTriangle)));
    ASSERT_TRUE(result.ok) << result.error;
    ASSERT_EQ(result.meshes.size(), 2u);
    // A capacity equal to the size means that the array was made for exactly the faces read, with
    // no spare room from growing.
    EXPECT_EQ(result.scene.meshes.capacity(), 2u);
    const test::MeshCopy& quad = result.meshes[0];
    EXPECT_EQ(quad.vertexCount, 4);
    EXPECT_EQ(quad.polygonCount, 1);
    EXPECT_EQ(quad.vertices, flat(kQuad));
    EXPECT_EQ(quad.polygonSizes[0], 4);
    EXPECT_EQ(quad.bounds, (std::array<float, 6>{0, 1, 0, 1, 0, 0}));
    EXPECT_EQ(quad.centerOfMass, (std::array<float, 3>{0.5f, 0.5f, 0}));
    const test::MeshCopy& triangle = result.meshes[1];
    EXPECT_EQ(triangle.vertexCount, 4);
    EXPECT_EQ(triangle.polygonCount, 1);
    // The repeated corner stays in the vertices and counts for the centre.
    EXPECT_EQ(triangle.vertices, flat(kTriangle));
    // The mean is taken over four vertices: x is (0 + 2 + 0 + 0) / 4 = 0.5 and z is 1 / 4 = 0.25.
    // Without the repeated corner x would be 2 / 3.
    EXPECT_EQ(triangle.centerOfMass, (std::array<float, 3>{0.5f, 0.5f, 0.25f}));
    EXPECT_EQ(triangle.bounds, (std::array<float, 6>{0, 2, 0, 2, 0, 1}));
}

TEST(DxfReader, PolygonOfEachFace) {
    // The fourth corner is dropped from the polygon where it equals the first in x, y and z. Where
    // it equals the third, the polygon keeps four corners, two of them in the same place.
    const struct {
        const char* name;
        Corners corners;
        std::vector<int32_t> polygon;
    } cases[] = {
        {"four different corners", kQuad, {0, 1, 2, 3}},
        {"fourth repeats the first", kTriangle, {0, 1, 2}},
        {"fourth repeats the third", {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, 1, 0}}}, {0, 1, 2, 3}},
        {"fourth differs from the first in z only",
         {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 1}}},
         {0, 1, 2, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const test::Read result = parse(drawing(face(c.corners)));
        ASSERT_TRUE(result.ok) << result.error;
        ASSERT_EQ(result.meshes.size(), 1u);
        EXPECT_EQ(test::indicesOf(result.meshes[0], 0), c.polygon);
    }
}

// A face starts only where group code 0 has the value 3DFACE: the same word as the
// value of any other code (a text, a layer or block name) starts nothing, and the faces
// are counted the same way, so the mesh array holds exactly the faces read.
TEST(DxfReader, ThreeDFaceOutsideGroupCodeZeroIsAnOrdinaryValue) {
    // The real face lies between 5 and 6, away from 0, so coordinates picked up from the wrong
    // place would show in the bounds.
    const Corners far = {{{5, 5, 5}, {6, 5, 5}, {6, 6, 5}, {5, 6, 5}}};
    const struct {
        const char* name;
        std::string text;
        size_t meshes;
    } cases[] = {
        {"text value", drawing("  0\nTEXT\n  8\n0\n  1\n3DFACE\n" + face(far)), 1},
        {"text value without indent", drawing("0\nTEXT\n8\n0\n1\n3DFACE\n" + face(far)), 1},
        {"layer name", drawing("  0\nLINE\n  8\n3DFACE\n 10\n1\n" + face(far)), 1},
        {"block name",
         "  0\nSECTION\n  2\nBLOCKS\n  0\nBLOCK\n  2\n3DFACE\n" + face(far) +
             "  0\nENDBLK\n  0\nENDSEC\n  0\nEOF\n",
         1},
        {"word inside a longer value",
         drawing("  0\nTEXT\n  1\n0\n  0\nTEXT\n  1\na 3DFACE\n" + face(far)), 1},
        {"first line", "3DFACE\n 10\n1\n" + face(far), 1},
        {"blanks around code and name",
         drawing("  0  \n 3DFACE \n  8\n0\n 10\n5\n 20\n5\n 30\n5\n"
                 " 11\n6\n 21\n5\n 31\n5\n 12\n6\n 22\n6\n"
                 " 32\n5\n 13\n5\n 23\n6\n 33\n5\n"),
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const test::Read result = parse(c.text);
        ASSERT_TRUE(result.ok) << result.error;
        ASSERT_EQ(result.meshes.size(), c.meshes);
        // Had the word been counted as a face where it is a plain value, the capacity would be 2
        // although one mesh is read.
        EXPECT_EQ(result.scene.meshes.capacity(), c.meshes);
        for (const test::MeshCopy& mesh : result.meshes) {
            EXPECT_EQ(mesh.bounds, (std::array<float, 6>{5, 6, 5, 6, 5, 5}));
        }
    }
}

TEST(DxfReader, Features) {
    const std::string quad = face(kQuad);
    // The faces are kQuad throughout, so the loop can check the meshes of all cases alike. In "my
    // layer 10" the 10 belongs to a value and must not be taken for a group code. Faces in a block
    // definition count like those among the entities, and reading stops at EOF even when that is
    // the first line.
    const struct {
        const char* name;
        std::string text;
        size_t meshes;
    } cases[] = {
        {"handle, layer and colour before the corners",
         drawing(face(kQuad, "  5\n2F\n100\nAcDbEntity\n  8\n0\n 62\n     1\n100\nAcDbFace\n")), 1},
        {"layer name with blanks", drawing(face(kQuad, "  8\nmy layer 10\n")), 1},
        {"edge flags after the last corner",
         drawing(face(kQuad, "  8\n0\n", " 70\n     3\n") + quad), 2},
        {"a face in a block definition",
         "  0\nSECTION\n  2\nBLOCKS\n  0\nBLOCK\n  2\nB1\n" + quad + "  0\nENDBLK\n  0\nENDSEC\n" +
             drawing(quad),
         2},
        {"other entities skipped",
         drawing("  0\nLINE\n  8\n0\n 10\n5\n 20\n5\n 30\n5\n 11\n6\n 21\n6\n 31\n6\n" + quad), 1},
        {"file without EOF", "  0\nSECTION\n  2\nENTITIES\n" + quad + quad, 2},
        {"nothing read after EOF", drawing(quad) + quad, 1},
        {"no faces", drawing(""), 0},
        {"EOF first", "EOF\n" + quad, 0},
        {"empty file", "", 0},
        {"CR LF line ends",
         "  0\r\n3DFACE\r\n  8\r\n0\r\n 10\r\n0\r\n 20\r\n0\r\n 30\r\n0\r\n 11\r\n1\r\n 21\r\n0\r\n"
         " 31\r\n0\r\n 12\r\n1\r\n 22\r\n1\r\n 32\r\n0\r\n 13\r\n0\r\n 23\r\n1\r\n 33\r\n0\r\n"
         "  0\r\nEOF\r\n",
         1},
        {"CR line ends",
         "  0\r3DFACE\r  8\r0\r 10\r0\r 20\r0\r 30\r0\r 11\r1\r 21\r0\r 31\r0\r 12\r1\r"
         " 22\r1\r 32\r0\r 13\r0\r 23\r1\r 33\r0\r  0\r3DFACE\r  8\r0\r 10\r0\r 20\r0\r"
         " 30\r0\r 11\r1\r 21\r0\r 31\r0\r 12\r1\r 22\r1\r 32\r0\r 13\r0\r 23\r1\r 33\r0\r"
         "  0\rEOF\r",
         2},
        {"CR CR LF line ends",
         "  0\r\r\n3DFACE\r\r\n  8\r\r\n0\r\r\n 10\r\r\n0\r\r\n 20\r\r\n0\r\r\n 30\r\r\n0\r\r\n"
         " 11\r\r\n1\r\r\n 21\r\r\n0\r\r\n 31\r\r\n0\r\r\n 12\r\r\n1\r\r\n 22\r\r\n1\r\r\n"
         " 32\r\r\n0\r\r\n 13\r\r\n0\r\r\n 23\r\r\n1\r\r\n 33\r\r\n0\r\r\n  0\r\r\nEOF\r\r\n",
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const test::Read result = parse(c.text);
        ASSERT_TRUE(result.ok) << result.error;
        ASSERT_EQ(result.meshes.size(), c.meshes);
        for (const test::MeshCopy& mesh : result.meshes) {
            EXPECT_EQ(mesh.vertices, flat(kQuad));
            EXPECT_EQ(mesh.polygonSizes, (std::vector<int16_t>{4}));
        }
    }
}

TEST(DxfReader, CornersByTheirGroupCodes) {
    // Codes out of order, the fourth corner first, and a layer called 10.
    const std::string text =
        "  0\n3DFACE\n  8\n10\n 13\n0\n 23\n1\n 33\n0\n 30\n0\n 20\n0\n 10\n0\n"
        " 11\n1\n 12\n1\n 21\n0\n 22\n1\n 31\n0\n 32\n0\n  0\nEOF\n";
    // The vertices come out by corner number and not in the order of the file. The 10 after code 8
    // is a value, so it starts no coordinate.
    const test::Read result = parse(text);
    ASSERT_TRUE(result.ok) << result.error;
    ASSERT_EQ(result.meshes.size(), 1u);
    EXPECT_EQ(result.meshes[0].vertices, flat(kQuad));
}

TEST(DxfReader, MissingCorners) {
    // Without a fourth corner the face repeats its third; other coordinates left out are 0.
    const std::string text =
        "  0\n3DFACE\n 10\n1\n 20\n1\n 11\n2\n 21\n1\n 31\n3\n 12\n2\n 22\n2\n  0\nEOF\n";
    const test::Read result = parse(text);
    ASSERT_TRUE(result.ok) << result.error;
    ASSERT_EQ(result.meshes.size(), 1u);
    // Codes 30 and 32 are missing, so z is 0 in the first and third corners; the fourth is a copy
    // of the third, (2, 2, 0).
    EXPECT_EQ(result.meshes[0].vertices, (std::vector<float>{1, 1, 0, 2, 1, 3, 2, 2, 0, 2, 2, 0}));
    // The filled-in corner equals the third and not the first, so the polygon does not become a
    // triangle.
    EXPECT_EQ(result.meshes[0].polygonSizes[0], 4);
}

TEST(DxfReader, MinusOneIsAnOrdinaryBound) {
    // Here -1 is the largest x, the smallest y and the largest z, so a reader that took -1 to mean
    // "not set yet" would get these bounds wrong.
    const Corners corners = {{{-1, -1, -1}, {-2, -1, -1}, {-2, -0.5f, -1}, {-1, -0.5f, -3}}};
    const test::Read result = parse(drawing(face(corners)));
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.meshes[0].bounds, (std::array<float, 6>{-2, -1, -1, -0.5f, -3, -1}));
}

TEST(DxfReader, RefusesMalformedFaces) {
    const struct {
        const char* name;
        std::string text;
        const char* why;
    } cases[] = {
        {"coordinate not a number", "  0\n3DFACE\n  8\n0\n 10\nx\n  0\nEOF\n",
         "a corner coordinate is not a number (line 6)"},
        {"coordinate missing at the end", "  0\n3DFACE\n 10\n",
         "a corner coordinate is not a number (line 4)"},
        {"line counted with CR line ends", "  0\r3DFACE\r  8\r0\r 10\rx\r  0\rEOF\r",
         "a corner coordinate is not a number (line 6)"},
        {"group code not a number", "  0\n3DFACE\n  8\n0\nlayer\n0\n  0\nEOF\n",
         "a group code is not a number (line 5)"},
        {"group code with more after it", "  0\n3DFACE\n 10 20\n0\n  0\nEOF\n",
         "a group code is not a number (line 3)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const test::Read result = parse(c.text);
        EXPECT_FALSE(result.ok);
        // A refusal leaves no meshes behind, not even an unfinished one.
        EXPECT_TRUE(result.meshes.empty());
        EXPECT_EQ(result.error,
                  std::string("File, drawing.dxf, is not a valid DXF file: ") + c.why + ".\n");
    }
}

// Text that holds no group code, or bytes no text holds, is no drawing; an empty file
// is a drawing without faces.
TEST(DxfReader, FileThatIsNoDxfTextIsRefused) {
    // The binary case gives its length, 22, because a string made from the pointer alone would
    // stop before the zero byte. Blank lines open like an empty file, and a negative number is
    // enough to count as a group code.
    const struct {
        const char* name;
        std::string text;
        const char* error;  // nullptr: opens without faces
    } cases[] = {
        {"notes", "These are my notes.\nNothing here.\n",
         "File, drawing.dxf, is not a valid DXF file: none of its lines is a group code.\n"},
        {"binary drawing", std::string("AutoCAD Binary DXF\r\n\x1a\0", 22),
         "File, drawing.dxf, is not a valid DXF file: it holds bytes that are not text (at "
         "byte 21).\n"},
        {"empty", "", nullptr},
        {"blank lines", "\n \r\n", nullptr},
        {"negative group code", "-1\nx\n", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const test::Read result = parse(c.text);
        if (c.error == nullptr) {
            EXPECT_TRUE(result.ok) << result.error;
            EXPECT_TRUE(result.meshes.empty());
        } else {
            EXPECT_FALSE(result.ok);
            EXPECT_EQ(result.error, c.error);
        }
    }
}

TEST(DxfReader, ReadsFromDisk) {
    test::TempDir dir;
    std::string faces;
    // Quads stand at even places and triangles at odd ones, so face 59999 is a triangle.
    for (int i = 0; i < 60000; ++i) {
        faces += face(i % 2 == 0 ? kQuad : kTriangle);
    }
    const std::string big = dir.file("big.dxf");
    test::writeFile(big, drawing(faces));
    const test::Read result = readDxf(big.c_str());
    ASSERT_TRUE(result.ok) << result.error;
    ASSERT_EQ(result.meshes.size(), 60000u);
    // The mesh array is allocated once, at its final size.
    EXPECT_EQ(result.scene.meshes.capacity(), 60000u);
    EXPECT_EQ(result.meshes[59999].vertices, flat(kTriangle));
    EXPECT_EQ(result.meshes[59999].polygonSizes[0], 3);

    const std::string empty = dir.file("empty.dxf");
    test::writeFile(empty, "");
    const test::Read none = readDxf(empty.c_str());
    ASSERT_TRUE(none.ok) << none.error;
    EXPECT_TRUE(none.meshes.empty());

    const std::string missing = dir.file("missing.dxf");
    EXPECT_EQ(readDxf(missing.c_str()).error, "File, " + missing + ", cannot be opened.\n");

    const std::string bad = dir.file("bad.dxf");
    test::writeFile(bad, drawing(faces + "  0\n3DFACE\n 10\nnone\n"));
    // Four lines of drawing, 28 for each of the 60000 faces, then 0, 3DFACE, 10 and the bad value:
    // 4 + 60000 * 28 + 4.
    EXPECT_EQ(readDxf(bad.c_str()).error,
              "File, " + bad +
                  ", is not a valid DXF file: a corner coordinate is not a number "
                  "(line " +
                  std::to_string(8 + 60000 * 28) + ").\n");
}

TEST(DxfReader, EveryPrefixIsSafe) {
    // With extra groups, a LINE and both shapes in the text, the cuts fall inside names, codes and
    // numbers as well as between faces.
    const std::string text = drawing(face(kQuad, "  5\n1A\n  8\nwalls 2\n", " 70\n1\n") +
                                     "  0\nLINE\n 10\n1\n" + face(kTriangle));
    test::forEachPrefix(asBytes(text), [](std::span<const std::byte> prefix) {
        const test::Read result = parseDxf(prefix, "cut.dxf");
        // A prefix may be refused, for instance when it ends right after the code of a coordinate.
        // One that is accepted must hold complete faces with all four vertices, even where the cut
        // left corners out.
        if (result.ok) {
            for (const Mesh& mesh : result.scene.meshes) {
                EXPECT_EQ(mesh.vertexCount, 4);
                EXPECT_TRUE(meshIsWhole(result.scene, mesh));
            }
        }
    });
}

// A drawing read from disk hands its pages back as the scan passes them; what it reads,
// and where a message says a fault is, are those of the same bytes read from memory,
// whatever line ends came before.
TEST(DxfReader, BigFileFromDiskReadsAsFromMemory) {
    test::TempDir dir;
    std::string faces;
    // Line ends of all three kinds, and lines no face takes, spread over more than the
    // pages handed back at a time.
    int k = 0;
    // At least 20 MiB of faces. The steps of 3, 7 and 11 share no factor, so the shapes and line
    // ends meet in changing combinations.
    while (faces.size() < (size_t{20} << 20)) {
        std::string f = face(k % 3 == 0 ? kQuad : kTriangle);
        if (k % 7 == 0) {
            // Group 999 is a comment in DXF; this one has bare CR line ends inside it.
            f = "999\r\rnote\r\n" + f;
        }
        if (k % 11 == 0) {
            // The step of 2 passes the new CR and the old LF; with a step of 1 the same LF would
            // be found again without end. A line that already ended in CR LF now ends in CR CR LF.
            for (size_t at = f.find('\n'); at != std::string::npos; at = f.find('\n', at + 2)) {
                f.replace(at, 1, "\r\n");
            }
        }
        faces += f;
        ++k;
    }
    // The second tail has a bad coordinate after all the other faces, so the line in its message
    // is right only if the count held through everything before it.
    for (const std::string& tail :
         {std::string(), face(kQuad, "  8\n0\n", " 10\nnot a number\n")}) {
        const std::string text = drawing(faces + tail);
        const std::string path = dir.file("big.dxf");
        test::writeFile(path, text);
        const test::Read fromFile = readDxf(path.c_str());
        // The same path is given as the name, so the two messages can be compared whole.
        const test::Read fromMemory = parseDxf(asBytes(text), path.c_str());
        EXPECT_EQ(fromFile.ok, fromMemory.ok);
        EXPECT_EQ(fromFile.error, fromMemory.error);
        EXPECT_EQ(fromFile.scene.meshes.size(), fromMemory.scene.meshes.size());
        EXPECT_TRUE(fromFile.scene.allVertices == fromMemory.scene.allVertices);
        EXPECT_TRUE(fromFile.scene.allPolygons == fromMemory.scene.allPolygons);
        if (!tail.empty()) {
            // Equal messages could still be the wrong ones: this makes sure that the bad
            // coordinate was refused and not something in the mixed line ends before it.
            EXPECT_NE(fromFile.error.find("a corner coordinate is not a number (line "),
                      std::string::npos)
                << fromFile.error;
        }
    }
}

}  // namespace
}  // namespace facetor
