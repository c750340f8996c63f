/*
 * Feeds OBJ texts held in strings to parseObj and compares the vertices, polygons, bounds and
 * messages that come back; one test goes through readObj with a path that cannot be opened. The
 * tables of cases share one shape: short texts, mostly built on three vertex lines, each with its
 * expected result, run in a loop under the case's name. Later tests cut a text at many places,
 * first to see that a prefix is refused or read as a whole mesh, then to see that parseObjUsing
 * gives the same result in chunks as on one thread. Each test builds its own input, so their order
 * does not matter.
 */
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
using test::polygonsOf;

// The name passed here is quoted in the reader's messages, so the tests that expect "File,
// model.obj, ..." depend on it.
test::Read parse(const std::string& text) {
    return parseObj(asBytes(text), "model.obj");
}

constexpr const char* kCube = R"(# cube
v 0 0 0
v 1 0 0
v 1 1 0
v 0 1 0
v 0 0 1
v 1 0 1
v 1 1 1
v 0 1 1
f 1 2 3 4
f 5 8 7 6
f 1 5 6 2
f 2 6 7 3
f 3 7 8 4
f 5 1 4 8
)";

TEST(ObjReader, ReadsCube) {
    const test::Read result = parse(kCube);
    ASSERT_TRUE(result.ok) << result.error;
    ASSERT_EQ(result.meshes.size(), 1u);
    const test::MeshCopy& mesh = result.meshes[0];
    EXPECT_EQ(mesh.vertexCount, 8);
    EXPECT_EQ(mesh.polygonCount, 6);
    // The text counts vertices from 1 and the mesh from 0, so f 5 8 7 6 becomes {4, 7, 6, 5}. The
    // order of the corners must be kept, since it decides which way a face points.
    const std::vector<std::vector<int32_t>> expected = {{0, 1, 2, 3}, {4, 7, 6, 5}, {0, 4, 5, 1},
                                                        {1, 5, 6, 2}, {2, 6, 7, 3}, {4, 0, 3, 7}};
    EXPECT_EQ(polygonsOf(mesh), expected);
    EXPECT_EQ(mesh.bounds, (std::array<float, 6>{0, 1, 0, 1, 0, 1}));
    EXPECT_EQ(mesh.centerOfMass, (std::array<float, 3>{0.5f, 0.5f, 0.5f}));
    EXPECT_EQ(mesh.origin, (std::array<float, 3>{0, 0, 0}));
    // Coordinates lie three to a vertex in file order, so 3 * 6 is the x of the seventh v line, 1
    // 1 1, and 3 * 6 + 2 is its z.
    EXPECT_EQ(mesh.vertices[3 * 6 + 0], 1.0f);
    EXPECT_EQ(mesh.vertices[3 * 6 + 2], 1.0f);
}

std::string longFace(int vertices) {
    std::string text;
    for (int i = 0; i < vertices; ++i) {
        text.append("v ").append(std::to_string(i)).append(" 0 0\n");
    }
    text.append("f");
    for (int i = 1; i <= vertices; ++i) {
        const std::string number = std::to_string(i);
        text.append(" ").append(number).append("/").append(number);
    }
    text.append("\n");
    return text;
}

TEST(ObjReader, Features) {
    const std::string tri = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    const std::string six = tri + "v 0 0 1\nv 1 0 1\nv 0 1 1\n";
    // The case of skipped lines fixes what counts as a statement. A v followed by a tab, a capital
    // V or F, an indented f or v and a bare f all leave the mesh as it was, while an f followed by
    // one space adds a polygon of size 0.
    const struct {
        const char* name;
        // A face token runs to the next blank, but only the number at its start is used. With CR
        // for a carriage return, f 1 2CR3 4CRf 5 6 has the tokens 1, 2CR3, 4CRf, 5 and 6 and gives
        // 0, 1, 3, 4, 5: the 3 and the second f are lost inside their tokens.
        std::string text;
        int32_t vertexCount;
        // A negative index is resolved against the vertices read so far. With three read, -3 -2 -1
        // gives 0, 1, 2; after a fourth v line, -1 -2 -4 gives 3, 2, 0. A positive index does not
        // depend on where its face stands, so it may name a vertex further on.
        std::vector<std::vector<int32_t>> polygons;
    } cases[] = {
        {"texture and normal parts",
         six + "f 1/1/1 2/2/2 3/3/3\nf 4//4 5//5 6//6\n",
         6,
         {{0, 1, 2}, {3, 4, 5}}},
        {"other lines skipped",
         tri + "vt 0 0\nvn 0 0 1\n# f 1 2 3\ng g1\nusemtl red\ns 1\nv\t5 5 5\nV 5 5 5\n"
               "F 1 2 3\n f 1 2 3\n v 5 5 5\nf\n",
         3,
         {}},
        {"trailing blank adds no index", tri + "f 1 2 3 \n", 3, {{0, 1, 2}}},
        {"trailing blanks and tabs", tri + "f 1 2 3 \t \n", 3, {{0, 1, 2}}},
        {"f and a blank is an empty polygon", tri + "f \n", 3, {{}}},
        {"last line without a line feed is a line",
         tri + "f 1 2 3\nv 9 9 9\nf 3 2 1",
         4,
         {{0, 1, 2}, {2, 1, 0}}},
        {"CR LF line ends",
         "v 0 0 0\r\nv 1 0 0\r\nv 0 1 0\r\nf 1 2 3 \r\nf 3 2 1\r\n",
         3,
         {{0, 1, 2}, {2, 1, 0}}},
        {"tabs separate face tokens", tri + "f 1\t2/2\t3\n", 3, {{0, 1, 2}}},
        {"a lone carriage return does not end a face token",
         six + "f 1 2\r3 4\rf 5 6\n",
         6,
         {{0, 1, 3, 4, 5}}},
        {"several blanks between tokens", tri + "f  1   2  3\n", 3, {{0, 1, 2}}},
        {"negative numbers count back from the last vertex read",
         tri + "f -3 -2 -1\nv 1 1 1\nf -1 -2 -4\n",
         4,
         {{0, 1, 2}, {3, 2, 0}}},
        {"a face may name vertices further on", "f 1 2 3\n" + tri, 3, {{0, 1, 2}}},
        {"a comment ends a face", tri + "f 1 2 3 # a triangle\n", 3, {{0, 1, 2}}},
        {"a backslash continues a face",
         tri + "v 1 1 1\nf 1 2 \\\n3 4\nf 4 3 2\n",
         4,
         {{0, 1, 2, 3}, {3, 2, 1}}},
        {"vertex with a w weight", "v 1 2 3 0.5\nf 1 1 1\n", 1, {{0, 0, 0}}},
        {"no vertices", "# nothing\n", 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const test::Read result = parse(c.text);
        ASSERT_TRUE(result.ok) << result.error;
        // A text without vertices still yields one empty mesh, so this holds for each case; it has
        // to stop the test on failure because meshes[0] is used next.
        ASSERT_EQ(result.meshes.size(), 1u);
        EXPECT_EQ(result.meshes[0].vertexCount, c.vertexCount);
        EXPECT_EQ(polygonsOf(result.meshes[0]), c.polygons);
        EXPECT_TRUE(test::wholeMeshes(result));
    }
}

TEST(ObjReader, VertexValuesAndBounds) {
    const test::Read result = parse("v -1 0 0\nv 1 0 0.25\nv -1 2 1e1 7\n");
    ASSERT_TRUE(result.ok) << result.error;
    const test::MeshCopy& mesh = result.meshes[0];
    // The third vertex shows two things at once: 1e1 is read as 10, and the fourth number on its
    // line, 7, is left out of the coordinates.
    EXPECT_EQ(mesh.vertices, (std::vector<float>{-1, 0, 0, 1, 0, 0.25f, -1, 2, 10}));
    EXPECT_EQ(mesh.bounds, (std::array<float, 6>{-1, 1, 0, 2, 0, 10}));
    // The centre is the mean of the vertices: x is (-1 + 1 - 1) / 3 and y is (0 + 0 + 2) / 3.
    // Thirds have no exact float, hence the comparison with a small tolerance.
    EXPECT_FLOAT_EQ(mesh.centerOfMass[0], -1.0f / 3.0f);
    EXPECT_FLOAT_EQ(mesh.centerOfMass[1], 2.0f / 3.0f);
}

TEST(ObjReader, LongLinesAndLargeFacesReadWhole) {
    // Far beyond 510 characters and 256 vertices.
    const test::Read result = parse(longFace(3000));
    ASSERT_TRUE(result.ok) << result.error;
    const test::MeshCopy& mesh = result.meshes[0];
    ASSERT_EQ(mesh.polygonCount, 1);
    ASSERT_EQ(mesh.polygonSizes[0], 3000);
    // The last corner is written 3000/3000 and must come out as 2999, which shows that the line
    // was read to its end and not cut at some buffer size.
    EXPECT_EQ(mesh.polygon(0)[2999], 2999);

    // The 600 blanks stand between the first two coordinates and again after the third, so both a
    // value and the line feed lie far from the line's start. The f line shows that reading goes on
    // properly afterwards.
    const std::string longVertex =
        "v 1" + std::string(600, ' ') + "2 3" + std::string(600, ' ') + "\nf 1 1 1\n";
    const test::Read spaced = parse(longVertex);
    ASSERT_TRUE(spaced.ok) << spaced.error;
    EXPECT_EQ(spaced.meshes[0].vertices, (std::vector<float>{1, 2, 3}));
}

TEST(ObjReader, RefusesMalformedFiles) {
    const std::string tri = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    const struct {
        const char* name;
        std::string text;
        const char* why;
    } cases[] = {
        {"index 0", tri + "f 0 1 2\n", "a face names a vertex the file does not have (line 4)"},
        {"index past the vertices", tri + "f 1 2 4\n",
         "a face names a vertex the file does not have (line 4)"},
        {"relative index before the first vertex", tri + "f -1 -2 -4\n",
         "a face names a vertex the file does not have (line 4)"},
        {"relative index to a later vertex", "v 0 0 0\nf -1 -2 1\n" + tri,
         "a face names a vertex the file does not have (line 2)"},
        {"face token not a number", tri + "f 1 b 3\n", "a face vertex is not a number (line 4)"},
        {"index beyond 32 bits", tri + "f 1 2 99999999999\n",
         "a face vertex index is out of range (line 4)"},
        {"index one past the largest int", tri + "f 1 2 2147483648\n",
         "a face vertex index is out of range (line 4)"},
        {"negative index beyond 32 bits", tri + "f 1 2 -2147483649/1\n",
         "a face vertex index is out of range (line 4)"},
        {"index with a plus sign beyond 32 bits", tri + "f +2147483648 1 2\n",
         "a face vertex index is out of range (line 4)"},
        {"sign without digits", tri + "f 1 2 -x\n", "a face vertex is not a number (line 4)"},
        {"vertex with two numbers", "v 1 2\nv 1 2 3\n",
         "a vertex coordinate is missing or not a number (line 1)"},
        {"vertex coordinate not a number", "v 1 x 3\n",
         "a vertex coordinate is missing or not a number (line 1)"},
        {"face over 32767 vertices", longFace(32768),
         "a face has more than 32767 vertices (line 32769)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const test::Read result = parse(c.text);
        EXPECT_FALSE(result.ok);
        // A refusal must not hand over what was read before the bad line, such as the three good
        // vertices of tri.
        EXPECT_TRUE(result.meshes.empty());
        EXPECT_EQ(result.error,
                  std::string("File, model.obj, is not a valid OBJ file: ") + c.why + ".\n");
    }
    // 32767 is the largest value of int16_t, the type that holds a polygon's size, so this face is
    // the largest that can be kept; one corner more is the refused case above.
    EXPECT_TRUE(parse(longFace(32767)).ok);
}

// Bytes that look like noise: a fixed sequence, so every run sees the same file.
std::string noise(size_t size) {
    std::string bytes(size, '\0');
    uint32_t state = 12345;
    for (char& c : bytes) {
        // Unsigned arithmetic wraps modulo 2^32 by definition, so the sequence is the same on
        // every platform. The top byte is taken because the low bits of such a generator repeat
        // after a few steps.
        state = state * 1664525u + 1013904223u;
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}

// A file with no structure of the format is refused, not opened as an empty model; a
// file of comments or of nothing at all is an OBJ file without geometry.
TEST(ObjReader, FileThatIsNoObjTextIsRefused) {
    // One recognised statement is enough for a text to open, even after prose, and mtllib or o
    // will do as well as v. The statement must be a whole word, so vertex and face do not count. A
    // text with nothing but blanks and comments also opens.
    const struct {
        const char* name;
        // The NUL case passes its length, 17, because a string built from the bare literal would
        // end at the NUL. Bytes are counted from 0: the first line takes 0 to 7 and "v 1" takes 8
        // to 10, so the NUL is byte 11.
        std::string text;
        const char* why;  // nullptr: opens, without vertices
    } cases[] = {
        {"random bytes", noise(5000), "it holds bytes that are not text (at byte "},
        {"a NUL in a vertex line", std::string("v 0 0 0\nv 1\0 0 0\n", 17),
         "it holds bytes that are not text (at byte 11)"},
        {"notes", "These are my notes.\n\nNothing here to see.\n",
         "none of its lines is an OBJ statement"},
        {"words that only start like statements", "vertex 1 2 3\nface 1 2 3\n",
         "none of its lines is an OBJ statement"},
        {"empty", "", nullptr},
        {"blank lines", "\n  \r\n\t\n", nullptr},
        {"comments only", "# exported by hand\n# nothing yet\n", nullptr},
        {"groups only", "mtllib m.mtl\no thing\n", nullptr},
        {"statement after prose", "Notes first\nv 1 2 3\n", nullptr},
        {"Latin-1 and DOS end mark", "# caf\xe9\r\nv 1 2 3\r\n\x1a", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const test::Read result = parse(c.text);
        if (c.why == nullptr) {
            EXPECT_TRUE(result.ok) << result.error;
            continue;
        }
        EXPECT_FALSE(result.ok);
        // With position 0, rfind can match only at the start, so this compares a prefix. The
        // message for the noise goes on with a byte position that the table leaves open.
        EXPECT_EQ(result.error.rfind(
                      std::string("File, model.obj, is not a valid OBJ file: ") + c.why, 0),
                  0u)
            << result.error;
    }
}

TEST(ObjReader, EveryPrefixIsSafe) {
    // The added lines hold the forms that a cut can split: slashes, relative indices, a comment, a
    // continued line, CR LF and an exponent. A cut can leave a shorter valid text, for instance
    // after f 1 2, so success is allowed and only the mesh is then checked.
    const std::string text =
        std::string(kCube) +
        "vt 0.5 0.5\nf -1/1/1 -2//2 -3\t-4 # c\nf 1 2 \\\n 3\r\nv 1e5 -2.5 3\n";
    test::forEachPrefix(asBytes(text), [](std::span<const std::byte> prefix) {
        const test::Read result = parseObj(prefix, "cut.obj");
        if (result.ok) {
            EXPECT_TRUE(test::wholeMeshes(result));
        }
    });
}

// Reads text with one thread and then in chunks of every size from one byte up, on two
// to four threads, and expects the same Scene bit for bit or the same message; taken
// says whether the chunked reading keeps the text or hands it to the one-thread reading,
// whatever the split.
void expectReadingsAgree(const char* name, const std::string& text, bool taken) {
    // The one-thread reading is the reference here. It is not itself compared with an expected
    // mesh, so what a text should give has to be fixed in the tests above.
    ChunkPlan one;
    one.threads = 1;
    const test::Read single = parseObjUsing(asBytes(text), "model.obj", one);
    // Every size up to 40 bytes puts a chunk edge at every place of a short text; a long
    // one is cut at a few sizes only.
    const size_t every = text.size() < 1000 ? 40 : 3;
    std::vector<size_t> chunkSizes;
    // A chunk as long as the text would split nothing, so sizes stay below its length.
    for (size_t size = 1; size <= every && size < text.size(); ++size) {
        chunkSizes.push_back(size);
    }
    // Only sizes the loop above did not reach are added. For a text of 60 bytes, 1 to 40 are
    // already there, 64 and 257 are too long, 30 is a repeat, and 59 is added, which leaves a last
    // chunk of one byte.
    for (size_t size : {size_t{64}, size_t{257}, text.size() / 2, text.size() - 1}) {
        if (size > every && size < text.size()) {
            chunkSizes.push_back(size);
        }
    }
    for (size_t chunkBytes : chunkSizes) {
        for (int threads = 2; threads <= 4; ++threads) {
            SCOPED_TRACE(std::string(name) + ", chunks of " + std::to_string(chunkBytes) +
                         " bytes, " + std::to_string(threads) + " threads");
            bool chunked = false;
            const test::Read split =
                test::readSplit(parseObjUsing, text, "model.obj", threads, chunkBytes, chunked);
            EXPECT_EQ(chunked, taken);
            // A failed ASSERT returns from this function only: the remaining splits of this text
            // are skipped, and the calling test goes on with its next text.
            ASSERT_EQ(split.ok, single.ok) << split.error << single.error;
            EXPECT_EQ(split.error, single.error);
            ASSERT_EQ(split.meshes.size(), single.meshes.size());
            for (size_t i = 0; i < single.meshes.size(); ++i) {
                const test::MeshCopy& a = split.meshes[i];
                const test::MeshCopy& b = single.meshes[i];
                EXPECT_EQ(a.vertexCount, b.vertexCount);
                EXPECT_EQ(a.polygonCount, b.polygonCount);
                // Bit for bit, so that -0 against 0 or one NaN against another shows.
                ASSERT_EQ(a.vertices.size(), b.vertices.size());
                // The data pointer of an empty vector may be null, which memcmp must not be given
                // even for zero bytes, so the empty case is decided first.
                EXPECT_TRUE(a.vertices.empty() ||
                            std::memcmp(a.vertices.data(), b.vertices.data(),
                                        a.vertices.size() * sizeof(float)) == 0);
                EXPECT_EQ(a.polygons, b.polygons);
                EXPECT_EQ(a.polygonSizes, b.polygonSizes);
                EXPECT_EQ(std::memcmp(a.bounds.data(), b.bounds.data(), sizeof a.bounds), 0);
            }
        }
    }
}

TEST(ObjReader, ChunkedReadingAgreesWithOneThread) {
    const std::string tri = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    // Texts with a continued face, and those the reader refuses, are expected to go back to the
    // one-thread reading, which then supplies the result or the message with its line number. A
    // backslash glued to a token or inside a comment continues nothing, so that text stays with
    // the chunks.
    const struct {
        const char* name;
        std::string text;
        bool taken;
    } cases[] = {
        {"comments everywhere",
         "# head\nv 1 2 3 # after\n#v 9 9 9\nv 4 5 6\nv 7 8 9\nf 1 2 3 # note\n# f 1 2 3\n"
         "f 3 2 1#\n",
         true},
        {"a comment mark inside a face token", tri + "f 1 2#x 3\nf 3#2 1 2\n", true},
        {"relative indices in every chunk",
         tri + "f -3 -2 -1\nv 1 1 1\nf -1 -2 -3 -4\nv 2 2 2\nf -1 1 -2\nf 5 -5 2\n", true},
        {"faces before the vertices they name", "f 1 2 3\nf 3 2 1\n" + tri, true},
        {"texture and normal parts", tri + "f 1/1/1 2//2 3/3\nf -1/1 -2//2/ -3/\n", true},
        {"blank lines and empty faces", "\n\n" + tri + "\n  \t\nf\nf \nf\t\nv\nf 1 2 3\n\n", true},
        {"other statements",
         "mtllib a.mtl\no x\n" + tri +
             "vt 0 0\nvn 0 0 1\ng g\nusemtl m\ns off\nF 1 2 3\n f 1 2 3\nfo 1 2 3\nvx 1 2 3\nf 1 2 "
             "3\n",
         true},
        {"CR LF", "v 0.5 -1.25 3\r\nv 1e3 2 3\r\nv 7 8 9\r\n\r\nf 1 2 3 \r\nf 3 2 1\r\n", true},
        {"a lone carriage return inside a face", tri + "v 1 1 1\nf 1 2\r3 4\rf 1 2\n", true},
        {"tabs and other blanks", tri + "f\t1\v2\f3\t\nv\t5 5 5\nv 1\t2\v3\f\n", true},
        {"last line without a line feed", tri + "f 1 2 3\nv 9 9 9\nf 3 2 1 -1", true},
        {"vertices with extra numbers and odd spellings",
         "v 1 2 3 0.5\nv +1 -0 .5\nv 1e40 -1e-50 0x1p3\nv 1.e2 2E-1 inf\nf 1 2 3 4\n", true},
        {"a backslash continues a face", tri + "v 1 1 1\nf 1 2 \\\n3 4\nf 4 3 2\n", false},
        {"continued with blanks and CR LF", tri + "f 1 \\ \t\r\n 2 \\\r\n3\r\n", false},
        {"continued onto a vertex line", tri + "f 1 2 \\\nv 3 3 3\nf 1 2 3\n", false},
        {"continued on the last line", tri + "f 1 2 3 \\\n", false},
        {"a backslash that continues nothing", tri + "f 1 2 3\\\nf 1 2 3 # \\\n", true},
        {"index 0", tri + "f 0 1 2\n", false},
        {"index past the vertices", tri + "v 1 1 1\nf 1 2 3\nf 1 2 5\nf 1 2 3\n", false},
        {"relative index before the first vertex", "v 0 0 0\nf -1 1 1\nf -2 1 1\n" + tri, false},
        {"face token not a number", tri + "f 1 2 3\nf 1 b 3\n", false},
        {"index beyond 32 bits", tri + "f 1 2 99999999999\n", false},
        {"sign without digits", tri + "f 1 2 -\n", false},
        {"a lone backslash token", tri + "f 1 \\ 2\n", false},
        {"vertex with two numbers", tri + "v 1 2\nf 1 2 3\n", false},
        {"vertex coordinate on the next line", tri + "v 1 2\n3\n", false},
        {"prose", "These are notes.\nNothing else.\n", false},
        {"bytes that are not text", tri + std::string("v 1\0 2 3\n", 9), false},
        {"nothing but comments", "# a\n# b\n\n", true},
    };
    for (const auto& c : cases) {
        expectReadingsAgree(c.name, c.text, c.taken);
    }
    expectReadingsAgree("a face of 32767 vertices", longFace(32767), true);
    expectReadingsAgree("a face over 32767 vertices", longFace(32768), false);
}

TEST(ObjReader, MissingFileIsRefused) {
    test::TempDir dir;
    // The directory is new and nothing is written to it, so the path surely names no file. The
    // message differs from that of a malformed text and quotes the full path.
    const std::string missing = dir.file("none.obj");
    const test::Read result = readObj(missing.c_str());
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, "File, " + missing + ", cannot be opened.\n");
}

}  // namespace
}  // namespace facetor
