/*
 * Checks the PLY reader from raw bytes to finished mesh: a file is built in memory, read, and
 * compared with the expected vertices, polygons, colours or exact message. PlyBody writes values
 * in a chosen encoding and withHeader puts a header before them, so the declarations and the put
 * calls must agree in order and type. Refusal tests compare full messages with their line or byte,
 * so adding a line to a shared header string shifts the expected numbers. The chunk tests take a
 * one-thread reading as the reference and compare split readings of the same text with it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "chunk_support.h"
#include "formats/ply.h"
#include "formats/readers.h"
#include "io/text_chunks.h"
#include "test_support.h"

namespace facetor {
namespace {

using test::asBytes;
using test::ByteWriter;

// The name passed here comes back in the messages, so the tests that compare an error expect it to
// begin with "File, m.ply,". Change the name and those expectations must change with it.
test::Read parseQuietly(std::span<const std::byte> bytes) {
    return test::parseQuietly(parsePly, bytes, "m.ply");
}

test::Read parseText(const std::string& text) {
    return parseQuietly(asBytes(text));
}

// Writes a PLY body in one of the three encodings; values are given with their
// declared type name.
struct PlyBody {
    explicit PlyBody(std::string e) : encoding(std::move(e)) {}
    std::string encoding;  // ascii, binary_little_endian, binary_big_endian
    ByteWriter w;
    // True while the next ASCII value begins a line and so takes no blank before it. The binary
    // encodings leave it alone.
    bool lineStart = true;

    // Appends one value and returns the body, so that an instance can be written as one chain of
    // calls. In ASCII the type has no effect: -2.5 put as uchar is written as "-2.5", while a
    // binary encoding stores its whole part -2 wrapped to the byte 254. Nothing here compares the
    // type with the header; the caller passes the same name to both.
    PlyBody& put(const std::string& type, double v) {
        if (encoding == "ascii") {
            char text[64];
            // Nine significant digits are enough to bring a float back exactly from its text. A
            // double that needs more digits is rounded here, so exact comparisons suit values that
            // a float can hold.
            snprintf(text, sizeof text, lineStart ? "%.9g" : " %.9g", v);
            w.text(text);
            lineStart = false;
            return *this;
        }
        const bool big = encoding == "binary_big_endian";
        uint8_t raw[8];
        size_t size = 0;
        // Leaves the value's bytes at the start of raw and their number in size. The loop after
        // the branches depends on both, so a branch has to end in a call of this.
        auto store = [&](auto value) {
            std::memcpy(raw, &value, sizeof value);
            size = sizeof value;
        };
        // Integer types take the value's whole part, wrapped to their width.
        const auto whole = static_cast<int64_t>(v);
        // The detour through int64_t matters for negative values. Converting the double -2.5
        // straight to an unsigned type is undefined in C++, while going from the int64_t -2 to
        // uint8_t is defined and gives 254. The value itself must fit int64_t.
        if (type == "char" || type == "int8") {
            store(static_cast<int8_t>(whole));
        } else if (type == "uchar" || type == "uint8") {
            store(static_cast<uint8_t>(whole));
        } else if (type == "short" || type == "int16") {
            store(static_cast<int16_t>(whole));
        } else if (type == "ushort" || type == "uint16") {
            store(static_cast<uint16_t>(whole));
        } else if (type == "int" || type == "int32") {
            store(static_cast<int32_t>(whole));
        } else if (type == "uint" || type == "uint32") {
            store(static_cast<uint32_t>(whole));
        } else if (type == "float" || type == "float32") {
            store(static_cast<float>(v));
        } else {
            // This branch takes double and float64, but also a name that no branch above knows. A
            // misspelt type therefore gives eight bytes that do not fit the header, and no
            // complaint here.
            store(v);
        }
        // The bytes in raw are in the order of the machine, which is taken to be little-endian, so
        // the big-endian encoding reads them from the end. The uint16 value 258 lies in raw as 2,
        // 1 and goes out as 1, 2 in a big-endian body.
        for (size_t k = 0; k < size; ++k) {
            w.u8(raw[big ? size - 1 - k : k]);
        }
        return *this;
    }
    // Ends an instance's line in ASCII. Binary instances follow each other without a separator, so
    // there the call adds nothing and the same chain of calls serves the three encodings.
    PlyBody& endLine() {
        if (encoding == "ascii") {
            w.text("\n");
            lineStart = true;
        }
        return *this;
    }
};

std::vector<std::byte> withHeader(const std::string& encoding, const std::string& declarations,
                                  const PlyBody& body) {
    ByteWriter w;
    w.text("ply\nformat " + encoding + " 1.0\ncomment made by a test\n" + declarations +
           "end_header\n");
    w.append(body.w.bytes);
    return w.bytes;
}

// Four vertices as x, y, z triples. The last z, -2.5, is the one value that is negative and has a
// fraction, so it shows whether a coordinate type kept its value or had to cut it.
const std::vector<float> kSquare = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, -2.5f};

// Four vertices and two faces (a triangle and a quad), in the given encoding and types.
std::vector<std::byte> squareFile(const std::string& encoding, const std::string& vertexType,
                                  const std::string& countType, const std::string& indexType) {
    PlyBody body(encoding);
    for (size_t i = 0; i < kSquare.size(); i += 3) {
        body.put(vertexType, kSquare[i]).put(vertexType, kSquare[i + 1]);
        body.put(vertexType, kSquare[i + 2]).endLine();
    }
    // The quad lists its corners backwards, 3 2 1 0, while the triangle goes forwards. A reader
    // that numbered the corners itself, or turned the polygons round, could not match both.
    body.put(countType, 3).put(indexType, 0).put(indexType, 1).put(indexType, 2).endLine();
    body.put(countType, 4).put(indexType, 3).put(indexType, 2).put(indexType, 1);
    body.put(indexType, 0).endLine();
    // The header is built from the same three type names that were given to put above. That shared
    // use is what keeps the declared widths equal to the written ones in the binary encodings.
    const std::string v = "property " + vertexType;
    return withHeader(encoding,
                      "element vertex 4\n" + v + " x\n" + v + " y\n" + v + " z\n" +
                          "element face 2\nproperty list " + countType + " " + indexType +
                          " vertex_indices\n",
                      body);
}

// Checks counts and polygons but not coordinates, because the integer vertex types change -2.5.
// The ASSERT leaves this function and not the calling test, so a caller that goes on to use the
// mesh has to look at r.ok itself.
void expectSquare(const test::Read& r) {
    ASSERT_TRUE(r.ok) << r.error;
    const test::MeshCopy m = test::onlyMesh(r);
    EXPECT_EQ(m.vertexCount, 4);
    EXPECT_EQ(m.polygonCount, 2);
    EXPECT_EQ(test::polygonsOf(m), (std::vector<std::vector<int32_t>>{{0, 1, 2}, {3, 2, 1, 0}}));
}

TEST(ReadPly, AsciiSquareHasTheHeadersCounts) {
    const test::Read r = parseQuietly(squareFile("ascii", "float", "uchar", "int"));
    expectSquare(r);
    EXPECT_EQ(test::onlyMesh(r).vertices, kSquare);
    // The file declares no colour properties, and the mesh then has an empty colour array and not
    // one filled with a default colour.
    EXPECT_TRUE(test::onlyMesh(r).vertexColors.empty());
}

TEST(ReadPly, EveryEncodingAndTypeGivesTheSameMesh) {
    const std::vector<std::string> encodings = {"ascii", "binary_little_endian",
                                                "binary_big_endian"};
    struct Types {
        const char* vertex;
        const char* count;
        const char* index;
        bool exactCoordinates;  // integer types cannot hold -2.5
    };
    // The rows mix the older type names, such as uchar and int, with the sized ones, such as uint8
    // and int32, and signed with unsigned types for the list count. The counts 3 and 4 and the
    // indices 0 to 3 fit even the one-byte types, so the polygons must come out the same in each
    // row.
    const std::vector<Types> types = {
        {"float", "uchar", "int", true},       {"double", "uint8", "uint32", true},
        {"float32", "ushort", "ushort", true}, {"float64", "int", "uchar", true},
        {"char", "short", "short", false},     {"int16", "char", "int8", false},
        {"int", "uint", "uint", false},        {"uint8", "int32", "int16", false},
    };
    for (const std::string& encoding : encodings) {
        for (const Types& t : types) {
            SCOPED_TRACE(encoding + " " + t.vertex + " " + t.count + " " + t.index);
            const test::Read r = parseQuietly(squareFile(encoding, t.vertex, t.count, t.index));
            expectSquare(r);
            // A failed read has already been reported inside expectSquare, but control comes back
            // here, so r.ok guards the second use of the mesh. Coordinates are compared just for
            // the floating types, which hold -2.5 exactly.
            if (r.ok && t.exactCoordinates) {
                EXPECT_EQ(test::onlyMesh(r).vertices, kSquare);
            }
        }
    }
}

TEST(ReadPly, OtherElementsAndPropertiesAreSteppedOverInEveryEncoding) {
    for (const std::string encoding : {"ascii", "binary_little_endian", "binary_big_endian"}) {
        SCOPED_TRACE(encoding);
        PlyBody body(encoding);
        // Two "camera" records before the vertices, each with a list.
        for (int c = 0; c < 2; ++c) {
            // A record here is a double, a one-byte count and two floats, which makes 8 + 1 + 8 =
            // 17 bytes in binary. The reader can find the next record only by reading the count,
            // because a list has no fixed length.
            body.put("double", 7).put("uchar", 2).put("float", 1).put("float", 2).endLine();
        }
        // Vertices: a normal and a texture list around z, and y before x.
        const float xyz[3][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
        for (const auto& v : xyz) {
            // The values go in the order y, flags, x, uvw, z of the header below, while the
            // expected mesh has x, y, z. Taking the first three numbers of a vertex as its
            // position would therefore fail. The -1 for the short also checks that a signed value
            // is stepped over by its width.
            body.put("float", v[1]).put("short", -1).put("float", v[0]);
            body.put("uchar", 3).put("float", 0.5).put("float", 0.5).put("float", 0.5);
            body.put("float", v[2]).endLine();
        }
        // Faces with a flag before the list and a texture list after it.
        body.put("uchar", 9).put("uchar", 3).put("int", 2).put("int", 1).put("int", 0);
        body.put("uint", 2).put("double", 0.25).put("double", 0.75).endLine();
        // An edge element after the faces.
        body.put("int", 0).put("int", 1).endLine();
        const test::Read r = parseQuietly(withHeader(
            encoding,
            "element camera 2\nproperty double zoom\nproperty list uchar float view\n"
            "element vertex 3\nproperty float y\nproperty short flags\nproperty float x\n"
            "property list uchar float uvw\nproperty float z\n"
            "element face 1\nproperty uchar flag\nproperty list uchar int vertex_index\n"
            "property list uint double texcoord\n"
            "element edge 1\nproperty int vertex1\nproperty int vertex2\n",
            body));
        ASSERT_TRUE(r.ok) << r.error;
        const test::MeshCopy m = test::onlyMesh(r);
        // The coordinates are back in x, y, z order, and the list read as the polygon is the one
        // named vertex_index. The flag 9 before it and the texture list after it have left no
        // trace.
        EXPECT_EQ(m.vertices, (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
        EXPECT_EQ(test::polygonsOf(m), (std::vector<std::vector<int32_t>>{{2, 1, 0}}));
    }
}

TEST(ReadPly, ColoursAreKeptAsBytesForEveryVertex) {
    for (const std::string encoding : {"ascii", "binary_little_endian", "binary_big_endian"}) {
        for (const std::string type : {"uchar", "float"}) {
            SCOPED_TRACE(encoding + " " + type);
            // Float colours run from 0 to 1 and byte colours from 0 to 255. With the type float,
            // 128 is written as 128 / 255, about 0.50196, and the mesh must give back the byte
            // 128.
            const double scale = type == "float" ? 1.0 / 255.0 : 1.0;
            PlyBody body(encoding);
            const int rgb[2][3] = {{255, 0, 10}, {1, 128, 254}};
            for (const auto& c : rgb) {
                body.put("float", 0).put("float", 0).put("float", 0);
                body.put(type, c[0] * scale).put(type, c[1] * scale).put(type, c[2] * scale);
                // The alpha value is declared and written, but the expected array has three bytes
                // a vertex: two vertices give six bytes, not eight.
                body.put("uchar", 255).endLine();
            }
            const std::string p = "property " + type;
            const test::Read r = parseQuietly(
                withHeader(encoding,
                           "element vertex 2\nproperty float x\nproperty float y\n"
                           "property float z\n" +
                               p + " red\n" + p + " green\n" + p + " blue\nproperty uchar alpha\n",
                           body));
            ASSERT_TRUE(r.ok) << r.error;
            EXPECT_EQ(test::onlyMesh(r).vertexColors,
                      (std::vector<uint8_t>{255, 0, 10, 1, 128, 254}));
        }
    }
}

TEST(ReadPly, TextQuirksOfRealWriters) {
    struct Case {
        const char* name;
        const char* text;
        int32_t vertices;
        int32_t polygons;
    };
    // Only the numbers of vertices and polygons are compared here. The rows show the rules of an
    // ASCII body: values past the declared ones are dropped up to the line's end, a comment line
    // may stand among the values, an unknown header line is passed over, elements may come in
    // either order, and a face of size 0 still counts as a polygon.
    const std::vector<Case> cases = {
        {"a point cloud has no polygons",
         "ply\nformat ascii 1.0\nelement vertex 2\nproperty float x\nproperty float y\n"
         "property float z\nend_header\n0 0 0\n1 1 1\n",
         2, 0},
        {"CR LF header and body",
         "ply\r\nformat ascii 1.0\r\nelement vertex 3\r\nproperty float x\r\nproperty float y\r\n"
         "property float z\r\nelement face 1\r\nproperty list uchar int vertex_indices\r\n"
         "end_header\r\n0 0 0\r\n1 0 0\r\n0 1 0\r\n3 0 1 2\r\n",
         3, 1},
        {"values past the declared ones on a line",
         "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
         "property float z\nelement face 1\nproperty list uchar int vertex_indices\n"
         "end_header\n0 0 0 9 9\n1 0 0\n0 1 0\n3 0 1 2 1 1 1 1\n",
         3, 1},
        {"comment lines among the values",
         "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
         "property float z\nelement face 1\nproperty list uchar int vertex_indices\n"
         "end_header\n0 0 0\ncomment here\n1 0 0\n0 1 0\n3 0 1 2\n",
         3, 1},
        {"free text and obj_info in the header",
         "ply\nformat ascii 1.0\nCreated by some exporter\nobj_info a b c\nelement vertex 1\n"
         "property float x\nproperty float y\nproperty float z\nend_header\n1 2 3\n",
         1, 0},
        {"a header without elements", "ply\nformat ascii 1.0\nend_header\n", 0, 0},
        {"an empty face list is a polygon of no vertices",
         "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty float y\n"
         "property float z\nelement face 1\nproperty list uchar int vertex_indices\n"
         "end_header\n1 2 3\n0\n",
         1, 1},
        {"faces before vertices",
         "ply\nformat ascii 1.0\nelement face 1\nproperty list uchar int vertex_indices\n"
         "element vertex 3\nproperty float x\nproperty float y\nproperty float z\nend_header\n"
         "3 2 1 0\n0 0 0\n1 0 0\n0 1 0\n",
         3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::Read r = parseText(c.text);
        ASSERT_TRUE(r.ok) << r.error;
        const test::MeshCopy m = test::onlyMesh(r);
        EXPECT_EQ(m.vertexCount, c.vertices);
        EXPECT_EQ(m.polygonCount, c.polygons);
    }
}

// With a count of 0 no face is read, so a list under a name the reader does not look for does no
// harm. The same kind of header with one face is refused in the next test, for want of a
// vertex_indices list.
TEST(ReadPly, AnEmptyFaceElementNeedsNoIndexList) {
    for (const std::string encoding : {"ascii", "binary_little_endian", "binary_big_endian"}) {
        SCOPED_TRACE(encoding);
        PlyBody body(encoding);
        body.put("float", 1).put("float", 2).put("float", 3).endLine();
        const test::Read r = parseQuietly(
            withHeader(encoding,
                       "element vertex 1\nproperty float x\nproperty float y\nproperty float z\n"
                       "element face 0\nproperty list uchar int corner_list\n",
                       body));
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(test::onlyMesh(r).vertices, (std::vector<float>{1, 2, 3}));
        EXPECT_EQ(test::onlyMesh(r).polygonCount, 0);
    }
}

// Three header lines of 17 bytes each. The line numbers and byte offsets expected in the refusal
// tests count them, so they change if a property or a blank is added.
const std::string kXyz = "property float x\nproperty float y\nproperty float z\n";
// One face whose list has a one-byte count and four-byte indices. It takes two header lines, and a
// triangle takes 1 + 3 * 4 = 13 bytes in a binary body.
const std::string kFaces = "element face 1\nproperty list uchar int vertex_indices\n";

TEST(ReadPly, MalformedFilesAreRefused) {
    struct Case {
        const char* name;
        std::vector<std::byte> bytes;
        std::string why;
    };
    // Copies the text into a vector, so that a case owns its bytes after the temporary string they
    // were built from is gone.
    auto text = [](const std::string& s) {
        const auto b = asBytes(s);
        return std::vector<std::byte>(b.begin(), b.end());
    };
    const std::string head = "ply\nformat ascii 1.0\n";
    const std::string le = "ply\nformat binary_little_endian 1.0\n";
    // A list of 32768 indices is one over the limit of 32767. The count is a ushort because a
    // uchar cannot hold it, and the zeros supply the full 32768 * 4 bytes, so the file has room
    // for the list and the length limit alone is the ground for refusal.
    ByteWriter longList;
    longList.text(le + "element vertex 1\n" + kXyz +
                  "element face 1\nproperty list ushort int vertex_indices\nend_header\n");
    longList.f32le(0).f32le(0).f32le(0).u16le(32768).zeros(32768 * 4);
    // The header is 169 bytes and three vertices of 12 bytes follow, so the list count is at byte
    // 205 and the indices at 206, 210 and 214. Index 3 with three vertices is the smallest one out
    // of range, and the message gives its own offset, 210, not that of the face.
    ByteWriter badIndex;
    badIndex.text(le + "element vertex 3\n" + kXyz + kFaces + "end_header\n").zeros(36);
    badIndex.u8(3).i32le(0).i32le(3).i32le(1);
    ByteWriter negativeIndex;
    negativeIndex.text(le + "element vertex 3\n" + kXyz + kFaces + "end_header\n").zeros(36);
    negativeIndex.u8(3).i32le(0).i32le(-1).i32le(1);
    // A million vertices need 12 million bytes and 12 are present. The message names byte 121,
    // where the body starts, so the count is refused against the room left before the vertices are
    // read one by one.
    ByteWriter bigCount;
    bigCount.text(le + "element vertex 1000000\n" + kXyz + "end_header\n").zeros(12);
    // The count 200 fits the uchar but calls for 800 bytes of indices, and four follow. The offset
    // 181 is that of the count: 169 bytes of header and 12 of the single vertex.
    ByteWriter longerThanFile;
    longerThanFile.text(le + "element vertex 1\n" + kXyz + kFaces + "end_header\n").zeros(12);
    longerThanFile.u8(200).i32le(0);
    // In the text rows the line numbers follow from the shared strings: two lines of head, one
    // vertex element line, three of kXyz, two of kFaces and end_header make nine, so the first
    // body line is 10 and the face is on 11. A missing end_header is reported on the line after
    // the last one present, which is 4 for a header of three lines.
    const std::vector<Case> cases = {
        {"no ply line", text("plyx\nformat ascii 1.0\nend_header\n"),
         "it does not begin with \"ply\" (line 1)"},
        {"no end_header", text(head + "element vertex 0\n"),
         "the header has no \"end_header\" line (line 4)"},
        {"no format", text("ply\nelement vertex 0\nend_header\n"), "the header has no format line"},
        {"unknown format", text("ply\nformat binary_middle_endian 1.0\nend_header\n"),
         "the format \"binary_middle_endian\" is not ascii or binary (line 2)"},
        {"other version", text("ply\nformat ascii 2.0\nend_header\n"),
         "the format line is not \"format TYPE 1.0\" (line 2)"},
        {"unknown type", text(head + "element vertex 1\nproperty float128 x\nend_header\n"),
         "a property line has no known type (line 4)"},
        {"float list count",
         text(head + "element face 1\nproperty list float int vertex_indices\nend_header\n"),
         "a property line has no known type (line 4)"},
        {"property before element", text(head + "property float x\nend_header\n"),
         "a property comes before any element (line 3)"},
        {"negative element count", text(head + "element vertex -1\nend_header\n"),
         "an element line is not \"element NAME COUNT\" (line 3)"},
        {"vertex without z",
         text(head + "element vertex 1\nproperty float x\nproperty float y\nend_header\n1 2\n"),
         "the vertex element (line 3) has no x, y and z properties"},
        {"two vertex elements",
         text(head + "element vertex 0\n" + kXyz + "element vertex 0\n" + kXyz + "end_header\n"),
         "the header declares the vertex element twice"},
        {"faces without an index list",
         text(head + "element vertex 1\n" + kXyz +
              "element face 1\nproperty list uchar int corners\nend_header\n0 0 0\n1 0\n"),
         "the face element (line 7) has no vertex_indices list"},
        {"float indices",
         text(head + "element vertex 1\n" + kXyz +
              "element face 1\nproperty list uchar float vertex_indices\nend_header\n"),
         "the face element's indices are not integers"},
        {"faces without vertices", text(head + kFaces + "end_header\n3 0 1 2\n"),
         "the file has faces but no vertex element"},
        {"text coordinate not a number",
         text(head + "element vertex 1\n" + kXyz + "end_header\n0 zero 0\n"),
         "a vertex coordinate is not a number (line 8)"},
        {"text index out of range",
         text(head + "element vertex 1\n" + kXyz + kFaces + "end_header\n0 0 0\n3 0 0 1\n"),
         "face index 1 names no vertex (1 vertices) (line 11)"},
        {"text index not a number",
         text(head + "element vertex 1\n" + kXyz + kFaces + "end_header\n0 0 0\n3 0 0 x\n"),
         "a face index is not a number (line 11)"},
        {"text list size not a count",
         text(head + "element vertex 1\n" + kXyz + kFaces + "end_header\n0 0 0\n-3 0 0 0\n"),
         "a list size of the face element is not a count (line 11)"},
        {"text count more than the file holds",
         text(head + "element vertex 1000\n" + kXyz + "end_header\n0 0 0\n"),
         "the vertex element counts more than the file has room for (line 8)"},
        {"binary face list longer than allowed", longList.bytes,
         "a face has more than 32767 vertices (at byte 182)"},
        {"binary index at the vertex count", badIndex.bytes,
         "face index 3 names no vertex (3 vertices) (at byte 210)"},
        {"binary negative index", negativeIndex.bytes,
         "face index -1 names no vertex (3 vertices) (at byte 210)"},
        {"binary count more than the file holds", bigCount.bytes,
         "the vertex element counts more than the file has room for (at byte 121)"},
        {"binary list longer than the file", longerThanFile.bytes,
         "a list of the face element is longer than the file has room for (at byte 181)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::Read r = parseQuietly(c.bytes);
        EXPECT_FALSE(r.ok);
        // The full message is compared, place included, so a refusal for another reason or at
        // another place fails the test too.
        EXPECT_EQ(r.error, "File, m.ply, is not a valid PLY file: " + c.why + ".\n");
    }
}

TEST(ReadPly, EveryPrefixIsRefusedWithoutReadingPastIt) {
    for (const std::string encoding : {"binary_little_endian", "binary_big_endian", "ascii"}) {
        SCOPED_TRACE(encoding);
        const std::vector<std::byte> whole = squareFile(encoding, "float", "uchar", "int");
        test::forEachPrefix(whole, [&](std::span<const std::byte> prefix) {
            const test::Read r = parseQuietly(prefix);
            // An ASCII file without its last line feed still holds all its values, so that one
            // shorter prefix is accepted. This works because the last index, 0, has a single
            // digit: cutting one byte more removes the value, whereas a longer number cut in the
            // middle would still read as a number.
            if (prefix.size() == whole.size() ||
                (encoding == "ascii" && prefix.size() == whole.size() - 1)) {
                EXPECT_TRUE(r.ok) << r.error;
                return;
            }
            EXPECT_FALSE(r.ok);
            // Searching backwards from position 0 can match only at the start, so this checks how
            // the message begins. The rest of it differs with the place of the cut and is not
            // compared.
            EXPECT_EQ(r.error.rfind("File, m.ply, is not a valid PLY file: ", 0), 0u);
        });
    }
}

// Headers of many elements: numbering their lines passes each byte of the header at most
// once, where counting from the start again for every element passes it thousands of times.
TEST(ReadPly, HeaderLinesAreNumberedInOnePass) {
    struct Shape {
        const char* name;
        // Gives the header text of element i. The lambdas below capture nothing, which is what
        // lets them turn into this plain function pointer.
        std::string (*element)(int i);
        const char* last;  // the line before end_header
    };
    const Shape shapes[] = {
        {"empty elements", [](int i) { return "element e" + std::to_string(i) + " 0\n"; }, ""},
        {"elements with properties",
         [](int i) {
             return "element e" + std::to_string(i) +
                    " 0\nproperty float v\nproperty list "
                    "uchar int l\ncomment between\n";
         },
         ""},
        {"refused at the last element",
         [](int i) { return "element e" + std::to_string(i) + " 0\n"; }, "element broken\n"},
        {"vertices after the elements",
         [](int i) { return "element e" + std::to_string(i) + " 0\n"; },
         "element vertex 1\nproperty float x\n"},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        std::string text = "ply\nformat ascii 1.0\n";
        // With 4000 elements the difference is plain: counting lines from the start for each of
        // them would pass about 2000 headers' worth of bytes, far over the limit of one text
        // length checked below.
        for (int i = 0; i < 4000; ++i) {
            text += shape.element(i);
        }
        text += std::string(shape.last) + "end_header\n";
        EXPECT_LE(plyHeaderLineWork(asBytes(text)), text.size());
    }
}

// Reads text on one thread, then in chunks of every size from one byte to the whole body
// with one to four threads (one thread counts and reads each chunk from one read of it),
// and expects the same meshes or the same message each time. Returns whether any split was
// read in chunks.
bool expectChunkedReadingAgrees(const std::string& text) {
    // The reading on one thread is the reference. Its result may be a mesh or a refusal, and both
    // are compared, so the helper serves good and bad texts alike.
    ChunkPlan one;
    one.threads = 1;
    const test::Read single = parsePlyUsing(asBytes(text), "m.ply", one);
    bool anyChunked = false;
    // This makes four readings for each byte of the text, so the time grows with the square of its
    // length. Give it short texts; the test with hundreds of thousands of faces compares its
    // readings itself.
    for (size_t chunkBytes = 1; chunkBytes <= text.size(); ++chunkBytes) {
        for (int threads = 1; threads <= 4; ++threads) {
            SCOPED_TRACE("chunks of " + std::to_string(chunkBytes) + ", " +
                         std::to_string(threads) + " threads");
            bool chunked = false;
            const test::Read split =
                test::readSplit(parsePlyUsing, text, "m.ply", threads, chunkBytes, chunked);
            anyChunked = anyChunked || chunked;
            EXPECT_EQ(split.ok, single.ok);
            EXPECT_EQ(split.error, single.error);
            // After a refusal there is no mesh to compare, and the messages have been compared
            // above. If just one of the two readings failed, the check of ok has already reported
            // it.
            if (!split.ok || !single.ok) {
                continue;
            }
            const test::MeshCopy a = test::onlyMesh(split);
            const test::MeshCopy b = test::onlyMesh(single);
            EXPECT_EQ(a.vertexCount, b.vertexCount);
            EXPECT_EQ(a.polygonCount, b.polygonCount);
            EXPECT_EQ(a.vertices, b.vertices);
            EXPECT_EQ(a.vertexColors, b.vertexColors);
            EXPECT_EQ(a.polygonSizes, b.polygonSizes);
            EXPECT_EQ(a.polygons, b.polygons);
        }
    }
    // One split read in chunks is enough for true. False is the stronger answer: no chunk size and
    // no thread number took the chunked way.
    return anyChunked;
}

// Element counts whose sum wraps past 64 bits: the chunked reading must not take the wrapped
// sum for the lines the body needs.
TEST(ReadPly, ChunkedReadingRefusesCountsItCannotHoldAsOneThreadDoes) {
    const std::string tail =
        "element vertex 3\n" + kXyz + kFaces + "end_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n";
    struct Case {
        const char* name;
        std::string text;
        std::string why;
    };
    // The first row adds 2^64 - 1 junk lines to 3 vertices and 1 face, and the sum wraps to 3. The
    // second has twice 2^63, which wraps to 0, so its sum is 4, exactly the number of lines in the
    // body. Checked by the wrapped sum, both files would seem to hold enough lines. The messages
    // name the first body line, 12 or 14, since the second header is two lines longer.
    const Case cases[] = {
        {"one element of the largest count",
         "ply\nformat ascii 1.0\nelement junk 18446744073709551615\nproperty float j\n" + tail,
         "the junk element counts more than the file has room for (line 12)"},
        {"two halves",
         "ply\nformat ascii 1.0\nelement a 9223372036854775808\nproperty float j\n"
         "element b 9223372036854775808\nproperty float j\n" +
             tail,
         "the a element counts more than the file has room for (line 14)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseText(c.text).error,
                  "File, m.ply, is not a valid PLY file: " + c.why + ".\n");
        // The answer is dropped on purpose of this call: what counts here is that the messages
        // agree, whichever way the reading went.
        expectChunkedReadingAgrees(c.text);
    }
}

// Tricky bodies read on one thread and in chunks of every size: the same meshes or the
// same message, the chunked reading taking the bodies of one instance a line and leaving
// the others to the one-thread reading.
TEST(ReadPly, ChunkedReadingAgreesWithOneThread) {
    // The strings below make a body of exactly four vertex lines and two face lines. A case that
    // adds or removes a line changes which instance each following line is read as.
    const std::string head = "ply\nformat ascii 1.0\nelement vertex 4\n" + kXyz;
    const std::string faces = "element face 2\nproperty list uchar int vertex_indices\n";
    const std::string square = head + faces + "end_header\n";
    const std::string vertices = "0 0 0\n1.5 0 -2\n1 1e2 0\n0 1 0.25\n";
    struct Case {
        const char* name;
        std::string text;
        bool chunked;  // whether some split is read in chunks
    };
    // The last field follows one rule: a body can be read in chunks when each instance has a line
    // of its own and its values are good. Extra values, signs, tabs and lines after the last
    // element do not prevent that. A split vertex, a comment or blank line among the instances, or
    // a bad value does, and the one-thread reading then gives the mesh or the message. An element
    // without properties, such as "bare 5", takes no lines whatever its count.
    const Case cases[] = {
        {"triangle and quad", square + vertices + "3 0 1 2\n4 3 2 1 0\n", true},
        {"no line feed at the end", square + vertices + "3 0 1 2\n4 3 2 1 0", true},
        {"CR LF",
         "ply\r\nformat ascii 1.0\r\nelement vertex 3\r\nproperty float x\r\n"
         "property float y\r\nproperty float z\r\n" +
             faces + "end_header\r\n0 0 0\r\n1 0 0\r\n0 1 0\r\n3 0 1 2\r\n3 2 1 0\r\n",
         true},
        {"tabs, leading blanks and signs",
         square + "\t0 +0 -0\n  1.5\t0 -2\n1 +1e2 0\n0x1p1 1e999 0.25\n3\t0 1 2\n 4 3 2 1 +0\n",
         true},
        {"values past the declared ones and a comment after them",
         square + "0 0 0 7 8\n1 0 0 comment x\n1 1 0\n0 1 0\n3 0 1 2 9\n4 3 2 1 0 x y\n", true},
        {"lines after the last element", square + vertices + "3 0 1 2\n3 1 2 3\nextra\n\n", true},
        {"colours, other elements and lists around the indices",
         "ply\nformat ascii 1.0\nelement camera 2\nproperty float zoom\n"
         "property list uchar float view\nelement vertex 3\nproperty float y\n"
         "property uchar red\nproperty uchar green\nproperty uchar blue\nproperty float x\n"
         "property list uchar float uv\nproperty float z\nelement face 2\n"
         "property uchar flag\nproperty list uchar uint vertex_index\n"
         "property list uchar float texcoord\nelement edge 1\nproperty int a\nproperty int b\n"
         "end_header\n2.5 2 1 2\n3 0\n1 255 0 10 2 2 0.5 0.5 3\n4 1 2 3 5 0 6\n"
         "7 9 9 9 8 1 1 9\n1 3 2 1 0 2 0.5 0.5\n2 3 0 1 2 0\n0 1\n",
         true},
        {"float colours",
         "ply\nformat ascii 1.0\nelement vertex 2\n" + kXyz +
             "property float red\nproperty float green\nproperty float blue\nend_header\n"
             "0 0 0 1 0.5 0\n1 1 1 0.25 2 -1\n",
         true},
        {"faces before vertices",
         "ply\nformat ascii 1.0\n" + faces + "element vertex 3\n" + kXyz +
             "end_header\n3 2 1 0\n0\n0 0 0\n1 0 0\n0 1 0\n",
         true},
        {"elements of no lines between",
         "ply\nformat ascii 1.0\nelement none 0\nproperty float a\nelement bare 5\n"
         "element vertex 3\n" +
             kXyz + "element empty 0\nproperty float b\n" +
             "element face 1\nproperty list uchar int vertex_indices\nend_header\n"
             "0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n",
         true},
        {"a vertex across two lines",
         square + "0 0\n0\n1.5 0 -2\n1 1e2 0\n0 1 0.25\n"
                  "3 0 1 2\n4 3 2 1 0\n",
         false},
        {"a comment line among the values",
         square + "0 0 0\ncomment x\n1.5 0 -2\n1 1e2 0\n"
                  "0 1 0.25\n3 0 1 2\n4 3 2 1 0\n",
         false},
        {"a blank line among the faces", square + vertices + "3 0 1 2\n\n4 3 2 1 0\n", false},
        {"a comment word in place of a value",
         square + vertices + "3 0 1 commentary\n2\n4 3 2 1 0\n", false},
        {"CR-only line ends",
         "ply\nformat ascii 1.0\nelement vertex 3\n" + kXyz + kFaces +
             "end_header\n0 0 0\r1 0 0\r0 1 0\r3 0 1 2\r",
         false},
        {"a bad coordinate", square + "0 0 0\n1 x 0\n1 1 0\n0 1 0\n3 0 1 2\n3 1 2 3\n", false},
        {"a bad other value",
         "ply\nformat ascii 1.0\nelement vertex 1\n" + kXyz +
             "property float w\nend_header\n0 0 0 w\n",
         false},
        {"an index past the vertices", square + vertices + "3 0 1 2\n3 1 2 4\n", false},
        {"a negative index", square + vertices + "3 0 -1 2\n3 1 2 3\n", false},
        {"an index not a number", square + vertices + "3 0 1 2\n3 1 2 3x\n", false},
        {"a negative list size", square + vertices + "-3 0 1 2\n3 1 2 3\n", false},
        {"a list longer than the file", square + vertices + "3 0 1 2\n200 1 2 3\n", false},
        {"a face of more than 32767 indices", square + vertices + "3 0 1 2\n40000 1 2 3\n", false},
        {"too few lines", square + vertices + "3 0 1 2\n", false},
        {"a face cut short at the end", square + vertices + "3 0 1 2\n4 3 2 1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(expectChunkedReadingAgrees(c.text), c.chunked);
    }
}

// Bodies whose shapes the chunked reading's sizing of the faces meets: a list size written
// with a sign or leading zeros, lists after the indices, a carriage return or a form feed
// between values, and face lines whose sizes disagree with the indices they hold.
TEST(ReadPly, ChunkedSizingOfFacesAgreesWithOneThread) {
    const std::string head = "ply\nformat ascii 1.0\nelement vertex 4\n" + kXyz;
    const std::string faces = "element face 3\nproperty list uchar int vertex_indices\n";
    const std::string square = head + faces + "end_header\n";
    const std::string vertices = "0 0 0\n1.5 0 -2\n1 1e2 0\n0 1 0.25\n";
    struct Case {
        const char* name;
        std::string text;
        bool chunked;
    };
    // In the row "a size past the indices on its line" the first size is 4 but three indices
    // follow, so a reading that ignores line ends takes the 3 that begins the next line as the
    // fourth index and drops the rest of that line. The added "0" line then supplies the third
    // face. A size that is too small, as in "2 0 1 2", just leaves an extra value on the line and
    // can stay in chunks.
    const Case cases[] = {
        {"signed and zero-led sizes", square + vertices + "+3 0 1 2\n00000004 3 2 1 0\n 0\n", true},
        {"lists after the indices",
         head +
             "element face 3\nproperty list uchar int vertex_indices\n"
             "property list uchar float texcoord\nproperty int flag\nend_header\n" +
             vertices + "3 0 1 2 2 0.5 0.5 7\n4 3 2 1 0 0 8\n3 1 2 3 1 0 9\n",
         true},
        {"a carriage return and a form feed between values",
         square + "0\r0 0\n1.5 0\f-2\n1 1e2 0\n0 1 0.25\n3 0\r1 2\n4 3 2\f1 0\n3 1 2 3\n", true},
        {"a size past the indices on its line",
         square + vertices + "4 0 1 2\n3 3 2 1\n3 1 2 3\n0\n", false},
        {"a size short of the indices on its line",
         square + vertices + "2 0 1 2\n3 3 2 1\n3 1 2 3\n", true},
        {"sizes of seven digits", square + vertices + "3 0 1 2\n1000003 3 2 1\n3 1 2 3\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(expectChunkedReadingAgrees(c.text), c.chunked);
    }
}

// Face lines whose sizes claim far more indices than their bytes hold: each size fits the
// text left in its chunk after it, so a line-by-line check passes every one, but their sum
// is tens of gigabytes of indices. The chunked reading must not ask for room for it; it
// leaves the body to the one-thread reading, which refuses it; on one thread too, where the
// index array grows chunk by chunk.
TEST(ReadPly, ChunkedReadingAsksNoRoomForSizesItsLinesCannotHold) {
    constexpr size_t kFaceLines = 400000;
    constexpr size_t kLine = 6;  // "NNNNN\n": sizes of five digits, zeros in front
    const std::string vertices = "0 0 0\n1 0 0\n0 1 0\n";
    const std::string header = "ply\nformat ascii 1.0\nelement vertex 3\n" + kXyz +
                               "element face " + std::to_string(kFaceLines) +
                               "\nproperty list uchar int vertex_indices\nend_header\n";
    for (const size_t chunkBytes : {size_t{64} << 10, size_t{1} << 20}) {
        SCOPED_TRACE(chunkBytes);
        ChunkPlan plan;
        // This plan is used twice, first to find where the chunks end and then to read the text.
        // The chunk size must be the same in both, or the sizes written below would no longer
        // match the room in their chunks.
        plan.threads = 2;
        plan.minParallelBytes = 0;
        plan.chunkBytes = chunkBytes;
        // Where the body's chunks end depends only on its line lengths, the same for any
        // sizes: each size is the most the rest of its chunk could hold.
        std::string body = vertices;
        for (size_t i = 0; i < kFaceLines; ++i) {
            body += "00000\n";
        }
        // The bounds are pointers into body, so body must keep its buffer and its length until the
        // sizes have been written.
        const std::vector<const char*> bounds =
            splitAtLineStarts(body.data(), body.data() + body.size(), plan);
        size_t chunk = 0;
        for (size_t i = 0; i < kFaceLines; ++i) {
            const size_t at = vertices.size() + i * kLine;
            // The lines are visited in rising order, so the chunk number only moves forward. The
            // loop stops at the last chunk because its bound is the end of body, past the start of
            // the last line.
            while (body.data() + at >= bounds[chunk + 1]) {
                ++chunk;
            }
            // The bytes of the chunk after the five digits of this line, its own line feed
            // included. On the last line of a chunk this is 1.
            const auto left = static_cast<size_t>(bounds[chunk + 1] - body.data()) - at - 5;
            char line[8];
            // An index needs at least a digit and a separator, two bytes, and the last one needs
            // no separator, hence (left + 1) / 2. The last line of a chunk has left = 1 and claims
            // 1 index, the line before it has left = 7 and claims 4. The cap of 32767 keeps the
            // size within the longest face allowed and within five digits.
            std::snprintf(line, sizeof line, "%05zu\n", std::min<size_t>(32767, (left + 1) / 2));
            // The new line has the six bytes of the old one, so the line starts and the chunk
            // bounds stay where they were.
            body.replace(at, kLine, line);
        }
        const std::string text = header + body;
        ChunkPlan one;
        one.threads = 1;
        const test::Read single = parsePlyUsing(asBytes(text), "m.ply", one);
        // This must be a refusal: the size on the next line stands where the first index should
        // be, and there are only three vertices.
        ASSERT_FALSE(single.ok);
        for (const int threads : {1, 2}) {
            SCOPED_TRACE(threads);
            plan.threads = threads;
            // Starts as true so that the reading has to clear it. Starting as false would let the
            // check below pass even if the reading never set it.
            bool chunked = true;
            plan.chunked = &chunked;
            const test::Read split = parsePlyUsing(asBytes(text), "m.ply", plan);
            EXPECT_FALSE(chunked);
            EXPECT_EQ(split.error, single.error);
        }
    }
}

// Seven vertices, a tristrips element of the given lists and a face element of the given
// faces (none when empty), the faces first when facesFirst.
std::vector<std::byte> stripFile(const std::string& encoding,
                                 const std::vector<std::vector<int>>& strips,
                                 const std::vector<std::vector<int>>& faces = {},
                                 bool facesFirst = false, const std::string& indexType = "int") {
    PlyBody body(encoding);
    // The vertices zigzag between y = 0 and y = 1 with x going up, as the points of a strip do.
    // Seven of them allow indices 0 to 6.
    for (int i = 0; i < 7; ++i) {
        body.put("float", i).put("float", i % 2).put("float", 0).endLine();
    }
    // The list size is put as int whatever the index type is, which matches the "list int" in both
    // element headers below. An empty list writes a size of 0 and no indices.
    auto putLists = [&](const std::vector<std::vector<int>>& lists, const std::string& type) {
        for (const std::vector<int>& list : lists) {
            body.put("int", static_cast<double>(list.size()));
            for (int v : list) {
                body.put(type, v);
            }
            body.endLine();
        }
    };
    const std::string stripHead = "element tristrips " + std::to_string(strips.size()) +
                                  "\nproperty list int " + indexType + " vertex_indices\n";
    const std::string faceHead =
        "element face " + std::to_string(faces.size()) + "\nproperty list int int vertex_indices\n";
    // Each branch declares the elements and writes their lists in the same order. If the two went
    // apart, the reader would take strips for faces.
    std::string declarations = "element vertex 7\n" + kXyz;
    if (faces.empty()) {
        declarations += stripHead;
        putLists(strips, indexType);
    } else if (facesFirst) {
        declarations += faceHead + stripHead;
        putLists(faces, "int");
        putLists(strips, indexType);
    } else {
        declarations += stripHead + faceHead;
        putLists(strips, indexType);
        putLists(faces, "int");
    }
    return withHeader(encoding, declarations, body);
}

using Polygons = std::vector<std::vector<int32_t>>;

const std::vector<std::string> kEncodings = {"ascii", "binary_little_endian", "binary_big_endian"};

// Triangle k of a strip is (v[k], v[k+1], v[k+2]) for even k and (v[k+1], v[k], v[k+2]) for
// odd k, k counted from the strip's start: each list and each -1 in it start a strip.
TEST(ReadPly, TriangleStripsAreCutIntoTrianglesOfOneWinding) {
    struct Case {
        const char* name;
        std::vector<std::vector<int>> strips;
        Polygons triangles;
    };
    // Take {0, 1, 2, 2, 3, 4}: triangle 0 is (0, 1, 2), triangles 1 and 2 repeat the index 2 and
    // are dropped, and triangle 3, being odd, is (3, 2, 4). Counting just the triangles kept would
    // make it an even one with the other winding. After a -1 the count starts at 0 again, so 3, 4,
    // 5, 6 gives (3, 4, 5) and then (5, 4, 6).
    const Case cases[] = {
        {"even length", {{0, 1, 2, 3}}, {{0, 1, 2}, {2, 1, 3}}},
        {"odd length", {{0, 1, 2, 3, 4}}, {{0, 1, 2}, {2, 1, 3}, {2, 3, 4}}},
        {"one triangle", {{4, 5, 6}}, {{4, 5, 6}}},
        {"a restart", {{0, 1, 2, 3, -1, 4, 5, 6}}, {{0, 1, 2}, {2, 1, 3}, {4, 5, 6}}},
        {"the winding starts again after a restart",
         {{0, 1, 2, -1, 3, 4, 5, 6}},
         {{0, 1, 2}, {3, 4, 5}, {5, 4, 6}}},
        {"degenerate triangles are dropped and still count",
         {{0, 1, 2, 2, 3, 4}},
         {{0, 1, 2}, {3, 2, 4}}},
        {"a repeated first index", {{0, 0, 1, 2}}, {{1, 0, 2}}},
        {"restarts at the ends and twice in a row", {{-1, 0, 1, -1, -1, 2, 3, 4, -1}}, {{2, 3, 4}}},
        {"strips too short for a triangle", {{}, {0}, {0, 1}, {0, 1, -1, 2}}, {}},
        {"each list starts a strip",
         {{0, 1, 2, 3}, {3, 4, 5, 6}},
         {{0, 1, 2}, {2, 1, 3}, {3, 4, 5}, {5, 4, 6}}},
        {"no strips", {}, {}},
    };
    for (const std::string& encoding : kEncodings) {
        for (const Case& c : cases) {
            SCOPED_TRACE(encoding + ": " + c.name);
            const test::Read r = parseQuietly(stripFile(encoding, c.strips));
            ASSERT_TRUE(r.ok) << r.error;
            const test::MeshCopy m = test::onlyMesh(r);
            EXPECT_EQ(m.vertexCount, 7);
            // The row without strips, and the one whose strips are too short, expect a good read
            // with no polygons, not a refusal.
            EXPECT_EQ(test::polygonsOf(m), c.triangles);
        }
    }
}

// Strips beside faces, with indices of every integer type: the polygons come in the
// order of their elements.
TEST(ReadPly, TriangleStripsBesideFacesKeepTheElementsOrder) {
    const std::vector<std::vector<int>> strips = {{0, 1, 2, 3}};
    const std::vector<std::vector<int>> faces = {{6, 5, 4}, {0, 2, 4, 6}};
    const Polygons stripTriangles = {{0, 1, 2}, {2, 1, 3}};
    const Polygons facePolygons = {{6, 5, 4}, {0, 2, 4, 6}};
    for (const std::string& encoding : kEncodings) {
        // These strips hold no -1, so the same numbers can be written in the unsigned types as
        // well. Only the strip indices change type; the faces stay int.
        for (const std::string type : {"int", "char", "short", "uint", "uchar", "ushort"}) {
            for (const bool facesFirst : {false, true}) {
                SCOPED_TRACE(encoding + " " + type + (facesFirst ? ", faces first" : ""));
                const test::Read r =
                    parseQuietly(stripFile(encoding, strips, faces, facesFirst, type));
                ASSERT_TRUE(r.ok) << r.error;
                // The expected list is a copy, so appending to it leaves the two constant lists
                // intact for the next round of the loops.
                Polygons expected = facesFirst ? facePolygons : stripTriangles;
                const Polygons& second = facesFirst ? stripTriangles : facePolygons;
                expected.insert(expected.end(), second.begin(), second.end());
                EXPECT_EQ(test::polygonsOf(test::onlyMesh(r)), expected);
            }
        }
    }
}

TEST(ReadPly, MalformedTriangleStripsAreRefused) {
    struct Case {
        const char* name;
        std::vector<std::byte> bytes;
        std::string why;
    };
    auto text = [](const std::string& s) {
        const auto b = asBytes(s);
        return std::vector<std::byte>(b.begin(), b.end());
    };
    const std::string head = "ply\nformat ascii 1.0\nelement vertex 3\n" + kXyz;
    const std::string strips = "element tristrips 1\nproperty list int int vertex_indices\n";
    const std::string vertices = "0 0 0\n1 0 0\n0 1 0\n";
    const std::string le = "ply\nformat binary_little_endian 1.0\nelement vertex 3\n" + kXyz;
    // Builds a file with one strip of the given indices after 36 bytes of zeros, which are the
    // three vertices of 12 bytes each. The size is written from the number of indices, so these
    // files are complete and can be refused only for an index.
    auto binaryStrip = [&](std::vector<int32_t> indices) {
        ByteWriter w;
        w.text(le + strips + "end_header\n").zeros(36);
        w.i32le(static_cast<int32_t>(indices.size()));
        for (int32_t v : indices) {
            w.i32le(v);
        }
        return w.bytes;
    };
    // The size says 4 but three indices follow, so the list is four bytes longer than the file.
    ByteWriter longList;
    longList.text(le + strips + "end_header\n").zeros(36).i32le(4).i32le(0).i32le(1).i32le(2);
    // The 11 is the length of "end_header" with its line feed and the 36 the size of the vertices.
    // The strip's size is at this offset and index j at body + 4 + 4 * j, so the fourth index is
    // at body + 16 and the third at body + 12.
    const size_t body = le.size() + strips.size() + 11 + 36;  // the first byte of the strips
    const std::vector<Case> cases = {
        {"text index at the vertex count",
         text(head + strips + "end_header\n" + vertices + "4 0 1 2 3\n"),
         "strip index 3 names no vertex (3 vertices) (line 13)"},
        {"text index below the restart",
         text(head + strips + "end_header\n" + vertices + "4 0 1 -2 2\n"),
         "strip index -2 names no vertex (3 vertices) (line 13)"},
        {"text index not a number", text(head + strips + "end_header\n" + vertices + "4 0 1 2 x\n"),
         "a strip index is not a number (line 13)"},
        {"text list longer than the file",
         text(head + strips + "end_header\n" + vertices + "90 0 1 2\n"),
         "a list of the tristrips element is longer than the file has room for (line 13)"},
        {"binary index at the vertex count", binaryStrip({0, 1, 2, 3}),
         "strip index 3 names no vertex (3 vertices) (at byte " + std::to_string(body + 16) + ")"},
        {"binary index below the restart", binaryStrip({0, -1, -7, 1}),
         "strip index -7 names no vertex (3 vertices) (at byte " + std::to_string(body + 12) + ")"},
        {"binary list longer than the file", longList.bytes,
         "a list of the tristrips element is longer than the file has room for (at byte " +
             std::to_string(body) + ")"},
        {"strips without an index list",
         text(head + "element tristrips 1\nproperty list int int corners\nend_header\n" + vertices +
              "3 0 1 2\n"),
         "the tristrips element (line 7) has no vertex_indices list"},
        {"float indices",
         text(head + "element tristrips 1\nproperty list int float vertex_indices\nend_header\n"),
         "the tristrips element's indices are not integers"},
        {"two strip elements", text(head + strips + strips + "end_header\n"),
         "the header declares the tristrips element twice"},
        {"strips without vertices",
         text("ply\nformat ascii 1.0\n" + strips + "end_header\n3 0 1 2\n"),
         "the file has triangle strips but no vertex element"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::Read r = parseQuietly(c.bytes);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, "File, m.ply, is not a valid PLY file: " + c.why + ".\n");
    }
}

TEST(ReadPly, EveryPrefixOfAStripFileIsRefusedWithoutReadingPastIt) {
    for (const std::string encoding : {"binary_little_endian", "binary_big_endian"}) {
        SCOPED_TRACE(encoding);
        const std::vector<std::byte> whole =
            stripFile(encoding, {{0, 1, 2, -1, 3, 4, 5, 6}, {6, 5, 4}}, {{0, 1, 2}});
        // The whole file must read well first. Otherwise the refusals of the shorter prefixes
        // could come from a fault they share with it, and would say nothing about the cut.
        ASSERT_TRUE(parseQuietly(whole).ok);
        test::forEachPrefix(whole, [&](std::span<const std::byte> prefix) {
            const test::Read r = parseQuietly(prefix);
            if (prefix.size() == whole.size()) {
                EXPECT_TRUE(r.ok) << r.error;
                return;
            }
            EXPECT_FALSE(r.ok);
            EXPECT_EQ(r.error.rfind("File, m.ply, is not a valid PLY file: ", 0), 0u);
        });
    }
}

// Replaces every line feed of text with ending.
std::string withLineEnds(const std::string& text, const std::string& ending) {
    std::string out;
    for (char c : text) {
        // A carriage return already in the text is kept, so turning line feeds into CR LF wants a
        // text whose lines end in line feeds alone.
        if (c == '\n') {
            out += ending;
        } else {
            out += c;
        }
    }
    return out;
}

// A line ends at a line feed, a carriage return and line feed, or a carriage return alone,
// in the header and in an ASCII body, each read the same on one thread and in chunks.
TEST(ReadPly, EveryLineEndReadsTheSame) {
    // The second vertex has the extra values 7 and 8, so the line ends are also tried after values
    // that are to be dropped. The cases cut this text at the first "0 0 0", which is where the
    // body starts because the header does not contain it.
    const std::string square =
        "ply\nformat ascii 1.0\ncomment a comment\nelement vertex 4\n" + kXyz +
        "element face 2\nproperty list uchar int vertex_indices\nend_header\n"
        "0 0 0\n1.5 0 -2 7 8\n1 1e2 0\n0 1 0.25\n3 0 1 2\n4 3 2 1 0\n";
    const test::Read expected = parseText(square);
    ASSERT_TRUE(expected.ok) << expected.error;
    const std::string strips =
        "ply\nformat ascii 1.0\nelement vertex 7\n" + kXyz +
        "element tristrips 1\nproperty list int int vertex_indices\nend_header\n"
        "0 0 0\n1 1 0\n2 0 0\n3 1 0\n4 0 0\n5 1 0\n6 0 0\n8 0 1 2 3 -1 4 5 6\n";
    struct Case {
        const char* name;
        std::string text;
        bool chunked;
    };
    // The row with a carriage return after 7 8 also has an added last line, so the body holds six
    // line feeds for six instances. Splitting at line feeds alone, a reader would drop the third
    // vertex as extra values, take "3 0 1 2" as the fourth vertex and the added line as the second
    // face, all without an error. A carriage return between the values of one instance is
    // harmless, as each line feed still ends one instance.
    const Case cases[] = {
        {"LF", square, true},
        {"CR LF", withLineEnds(square, "\r\n"), true},
        {"CR alone", withLineEnds(square, "\r"), false},
        {"CR alone in the header, LF in the body",
         withLineEnds(square.substr(0, square.find("0 0 0")), "\r") +
             square.substr(square.find("0 0 0")),
         true},
        {"LF in the header, CR alone in the body",
         square.substr(0, square.find("0 0 0")) +
             withLineEnds(square.substr(square.find("0 0 0")), "\r"),
         false},
        {"all three",
         "ply\rformat ascii 1.0\r\ncomment a comment\nelement vertex 4\r" + kXyz +
             "element face 2\r\nproperty list uchar int vertex_indices\rend_header\r\n"
             "0 0 0\n1.5 0 -2 7 8\r1 1e2 0\r\n0 1 0.25\r3 0 1 2\n4 3 2 1 0\r",
         false},
        {"CR alone between the values of an instance",
         square.substr(0, square.find("0 0 0")) +
             "0\r0 0\n1.5\r0 -2 7 8\n1 1e2 0\n0 1 0.25\n3\r0 1 2\n4 3 2 1\r0\n",
         true},
        {"CR alone after the values past the declared ones",
         square.substr(0, square.find("0 0 0")) +
             "0 0 0\n1.5 0 -2 7 8\r1 1e2 0\n0 1 0.25\n3 0 1 2\n4 3 2 1 0\n3 0 1 2\n",
         false},
        {"CR alone ending a comment among the values",
         square.substr(0, square.find("0 0 0")) +
             "0 0 0\ncomment here\r1.5 0 -2\n1 1e2 0\n0 1 0.25\n3 0 1 2\n4 3 2 1 0\n",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::Read r = parseText(c.text);
        ASSERT_TRUE(r.ok) << r.error;
        const test::MeshCopy m = test::onlyMesh(r);
        EXPECT_EQ(m.vertices, test::onlyMesh(expected).vertices);
        EXPECT_EQ(test::polygonsOf(m), test::polygonsOf(test::onlyMesh(expected)));
        // The mesh has been compared with the expected one above. This call then checks that the
        // split readings give the same, and whether chunks were used at all.
        EXPECT_EQ(expectChunkedReadingAgrees(c.text), c.chunked);
    }
    for (const std::string ending : {"\n", "\r\n", "\r"}) {
        SCOPED_TRACE("strips, line ends of " + std::to_string(ending.size()) + " bytes");
        const std::string text = withLineEnds(strips, ending);
        const test::Read r = parseText(text);
        ASSERT_TRUE(r.ok) << r.error;
        // The strip 0 1 2 3 gives two triangles, the second one turned, and the -1 starts a new
        // strip with 4 5 6.
        EXPECT_EQ(test::polygonsOf(test::onlyMesh(r)), (Polygons{{0, 1, 2}, {2, 1, 3}, {4, 5, 6}}));
        // The chunked reading leaves strips to the one-thread reading.
        EXPECT_FALSE(expectChunkedReadingAgrees(text));
    }
}

// Messages name the line as a reader of the text counts them, a carriage return alone
// ending one.
TEST(ReadPly, LineNumbersCountEveryLineEnd) {
    const std::string head = "ply\nformat ascii 1.0\nelement vertex 2\n" + kXyz;
    struct Case {
        const char* name;
        std::string text;
        std::string why;
    };
    const Case cases[] = {
        {"a bad format line", "ply\rcomment x\r\nformat ascii 2.0\r",
         "the format line is not \"format TYPE 1.0\" (line 3)"},
        {"no end_header", "ply\rformat ascii 1.0\relement vertex 0\r",
         "the header has no \"end_header\" line (line 4)"},
        {"no end_header after a last CR LF", "ply\r\nformat ascii 1.0\r\n",
         "the header has no \"end_header\" line (line 3)"},
        {"a bad coordinate", withLineEnds(head + "end_header\n0 0 0\n0 y 0\n", "\r"),
         "a vertex coordinate is not a number (line 9)"},
        {"a bad coordinate after a CR LF and a CR",
         withLineEnds(head + "end_header\n", "\r\n") + "0 0 0\r\r\n0 y 0\n",
         "a vertex coordinate is not a number (line 10)"},
        {"lines after CR alone in a face list",
         withLineEnds(head + "element face 1\nproperty list uchar int vertex_indices\nend_header\n"
                             "0 0 0\n1 0 0\n3\r0\r1\r5\n",
                      "\r"),
         "face index 5 names no vertex (2 vertices) (line 15)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseText(c.text).error,
                  "File, m.ply, is not a valid PLY file: " + c.why + ".\n");
        expectChunkedReadingAgrees(c.text);
    }
}

// A binary body starts after the end_header line's end. A header of carriage returns alone
// ends there too, though the body's first byte be a line feed; where the header's lines
// end in line feeds, end_header's carriage return and line feed are one line end.
TEST(ReadPly, BinaryBodiesStartAfterEveryLineEnd) {
    struct Case {
        const char* name;
        const char* ending;      // of the header's lines but end_header's
        const char* lastEnding;  // of end_header's
    };
    const Case cases[] = {
        {"LF", "\n", "\n"},
        {"CR LF", "\r\n", "\r\n"},
        {"CR alone", "\r", "\r"},
        {"LF, end_header with CR LF", "\n", "\r\n"},
    };
    for (const Case& c : cases) {
        for (const std::string encoding : {"binary_little_endian", "binary_big_endian"}) {
            SCOPED_TRACE(std::string(c.name) + " " + encoding);
            // The first byte of the first vertex's x is a line feed.
            PlyBody body(encoding);
            // The two bit patterns place the byte 0x0a first in the file: a big-endian body begins
            // with the high byte of 0x0a3f0000, a little-endian one with the low byte of
            // 0x3f80000a.
            const float x =
                std::bit_cast<float>(encoding == "binary_big_endian" ? 0x0a3f0000u : 0x3f80000au);
            body.put("float", x).put("float", 1).put("float", 2);
            body.put("float", 3).put("float", 4).put("float", 5);
            body.put("float", 6).put("float", 7).put("float", 8);
            body.put("uchar", 3).put("int", 0).put("int", 1).put("int", 2);
            // Confirms the premise of the test. After a header that ends in a carriage return,
            // this byte makes the same pair as a CR LF line end, and only the earlier lines of the
            // header tell the two apart.
            ASSERT_EQ(body.w.bytes[0], std::byte{'\n'});
            const std::string header =
                withLineEnds("ply\nformat " + encoding + " 1.0\nelement vertex 3\n" + kXyz +
                                 kFaces + "comment last\n",
                             c.ending) +
                "end_header" + c.lastEnding;
            ByteWriter w;
            w.text(header).append(body.w.bytes);
            const test::Read r = parseQuietly(w.bytes);
            ASSERT_TRUE(r.ok) << r.error;
            const test::MeshCopy m = test::onlyMesh(r);
            // The comparison with x is exact. A reader that took the first body byte as part of
            // the line end would read the coordinates one byte off.
            EXPECT_EQ(m.vertices, (std::vector<float>{x, 1, 2, 3, 4, 5, 6, 7, 8}));
            EXPECT_EQ(test::polygonsOf(m), (Polygons{{0, 1, 2}}));
        }
    }
}

// The magic line as writers put it: a trailing blank, a carriage return alone, or both.
TEST(ReadPly, TheFirstLineMayEndInBlanksAndAnyLineEnd) {
    const std::string rest = "format ascii 1.0\nelement vertex 1\n" + kXyz + "end_header\n1 2 3\n";
    for (const std::string first : {"ply\n", "ply \n", "ply\t \r\n", "ply\r", "ply \r"}) {
        SCOPED_TRACE(first);
        const std::string text = first + rest;
        EXPECT_TRUE(looksLikePly(asBytes(text)));
        const test::Read r = parseText(text);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(test::onlyMesh(r).vertices, (std::vector<float>{1, 2, 3}));
    }
    // The rest follows directly, so "ply" without a line end becomes "plyformat ascii 1.0" and is
    // no magic line. Blanks may come after the word but not before it, and another word after the
    // blank is refused.
    for (const std::string first : {"plywood\n", "ply", "ply x\n", " ply\n", "ply.\n"}) {
        SCOPED_TRACE(first);
        EXPECT_FALSE(looksLikePly(asBytes(first + rest)));
    }
}

TEST(ReadPly, ContentAndDisk) {
    EXPECT_TRUE(looksLikePly(asBytes("ply\nformat ascii 1.0\n")));
    EXPECT_TRUE(looksLikePly(asBytes("ply\r\nformat ascii 1.0\n")));
    EXPECT_FALSE(looksLikePly(asBytes("plywood\n")));
    test::TempDir dir;
    const std::string path = dir.file("square.ply");
    // The binary square contains zero bytes, so it comes back through readPly intact only if the
    // file is written and read as plain bytes and not as a C string.
    test::writeFile(path, squareFile("binary_little_endian", "float", "uchar", "int"));
    expectSquare(readPly(path.c_str()));
}

}  // namespace
}  // namespace facetor
