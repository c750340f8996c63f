// The plain point reader: the column forms, the count line, comments and line ends, the
// colour rule, faults with their lines, cut-short files, and the chunked reading against
// the one-thread reading, from memory and from a file.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "chunk_support.h"
#include "formats/off.h"
#include "formats/readers.h"
#include "formats/registry.h"
#include "io/text_source.h"
#include "test_support.h"

namespace facetor {
namespace {

using test::asBytes;

// The default path is the name the refusal messages quote, so the expected texts in the fault test
// depend on "p.xyz".
test::Read parse(const std::string& text, const char* path = "p.xyz") {
    return parseXyz(asBytes(text), path);
}

// Each row is a whole small file with the points and colours it must give. The number of values on
// a line picks the form: 3 is a bare point, 4 adds an intensity, 6 adds a colour, 7 adds both, and
// the intensity is dropped.
TEST(XyzReader, ColumnFormsGivePointsAndColours) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<float> vertices;
        std::vector<uint8_t> colours;  // empty: none
    };
    // Colours are rounded, not cut: as a share, 0.5 is 127.5 and gives 128, and 0.2 gives 51; in a
    // 0 to 255 file 0.5 gives 1 and 254.6 gives 255. The look is settled for the whole file, so
    // one later "1 0 0" turns an earlier 1.0 from 255 into 1. A count line is not held against the
    // points: "10" before a single point still reads.
    const Case cases[] = {
        {"xyz", "1 2 3\n-4.5 0.25 6e1\n", {1, 2, 3, -4.5f, 0.25f, 60}, {}},
        {"intensity passed over", "1 2 3 -1613\n4 5 6 0.5\n", {1, 2, 3, 4, 5, 6}, {}},
        {"rgb 0 to 255",
         "1 2 3 255 0 128\n4 5 6 10 20 30\n",
         {1, 2, 3, 4, 5, 6},
         {255, 0, 128, 10, 20, 30}},
        {"intensity and rgb", "1 2 3 -1998 58 76 67\n", {1, 2, 3}, {58, 76, 67}},
        {"rgb 0 to 1 when every value has a point and is at most 1",
         "1 2 3 1.0 0.5 0.0\n4 5 6 0.2 .8 1.\n",
         {1, 2, 3, 4, 5, 6},
         {255, 128, 0, 51, 204, 255}},
        {"a value without a point makes the file 0 to 255",
         "1 2 3 1.0 0.5 0.0\n4 5 6 1 0 0\n",
         {1, 2, 3, 4, 5, 6},
         {1, 1, 0, 1, 0, 0}},
        {"a value above 1 makes the file 0 to 255",
         "0 0 0 0.5 0.5 0.5\n1 1 1 128.0 1.0 0.0\n",
         {0, 0, 0, 1, 1, 1},
         {1, 1, 1, 128, 1, 0}},
        {"colours out of range are clamped", "0 0 0 -5 300 254.6\n", {0, 0, 0}, {0, 255, 255}},
        {"count line", "2\n1 2 3\n4 5 6\n", {1, 2, 3, 4, 5, 6}, {}},
        {"count line after comments", "# scan\n\n  10  \n1 2 3 0 9 8 7\n", {1, 2, 3}, {9, 8, 7}},
        {"comments and blank lines",
         "# head\n// also\n1 2 3 # after\n\n \t\n//x\n4 5 6#glued\n",
         {1, 2, 3, 4, 5, 6},
         {}},
        {"crlf and tabs", "3\r\n1\t2\t3\r\n\r\n4 5 6\r\n0 0 0", {1, 2, 3, 4, 5, 6, 0, 0, 0}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::Read r = parse(c.text);
        // A failed read returns from the whole test here, so the rows after it do not run.
        ASSERT_TRUE(r.ok) << r.error;
        const test::MeshCopy m = test::onlyMesh(r);
        EXPECT_EQ(m.vertices, c.vertices);
        // An empty list in the row demands that the mesh has no colours at all, not a default
        // colour for each point.
        EXPECT_EQ(m.vertexColors, c.colours);
        EXPECT_EQ(m.vertexCount, static_cast<int32_t>(c.vertices.size() / 3));
        EXPECT_EQ(m.polygonCount, 0);
        EXPECT_TRUE(test::wholeMeshes(r));
    }
}

TEST(XyzReader, FaultsAreRefusedWithTheirLine) {
    const struct {
        std::string text;
        std::string why;
    } cases[] = {
        {"1 2 3\n4,5,6\n", "a value is not a number (line 2)"},
        {"1 2 3\n4 5 z\n", "a value is not a number (line 2)"},
        {"# c\n1 2\n", "the first point line holds neither 3, 4, 6 nor 7 values (line 2)"},
        {"1 2 3 4 5\n", "the first point line holds neither 3, 4, 6 nor 7 values (line 1)"},
        {"1 2 3 4 5 6 7 8\n", "the first point line holds neither 3, 4, 6 nor 7 values (line 1)"},
        {"5\n\n1 2 3\n4 5 6 7\n",
         "a point line holds another number of values than the first (line 4)"},
        {"1 2 3\r\n\r\n4 5\r\n",
         "a point line holds another number of values than the first (line 3)"},
        {"1 2 3\n7\n", "a point line holds another number of values than the first (line 2)"},
        {"-3\n1 2 3\n", "the first point line holds neither 3, 4, 6 nor 7 values (line 1)"},
        {"", "it holds no point"},
        {"# nothing\n\n", "it holds no point"},
        {"12\n", "it holds no point"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const test::Read r = parse(c.text);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, "File, p.xyz, is not a valid XYZ file: " + c.why + ".\n");
    }
}

TEST(XyzReader, EveryPrefixIsReadOrRefusedWithoutOverrun) {
    // Many cuts leave a shorter but valid file: "3\n1 2 3" reads as one bare point, while "3\n1 2
    // 3 10 0.5" has five values and is refused. Both outcomes are therefore accepted below.
    const std::string text = "3\n1 2 3 10 0.5 0.25 0.125\n# c\n-4 5.5 6 11 1 1 1\r\n7 8 9 12 0 0 0";
    test::forEachPrefix(asBytes(text), [](std::span<const std::byte> prefix) {
        const test::Read r = parseXyz(prefix, "p.pts");
        if (r.ok) {
            EXPECT_TRUE(test::wholeMeshes(r));
            EXPECT_LE(test::onlyMesh(r).vertexCount, 3);
        } else {
            EXPECT_NE(r.error.find("is not a valid XYZ file"), std::string::npos) << r.error;
        }
    });
}

// A text of several chunks' worth: a count line, comments and blank lines here and there,
// colours of both looks (so the file counts 0 to 255), CR LF on some lines.
std::string cloud(int points, bool shares) {
    std::string text = "# cloud\n" + std::to_string(points) + "\n";
    for (int i = 0; i < points; ++i) {
        // Extra lines follow points 2, 9, 16 and so on: a comment when i is odd (3, 17), a blank
        // line when it is even (10, 24).
        if (i % 7 == 3) {
            text += i % 2 != 0 ? "# note\n" : "\n";
        }
        // Point 14 becomes "14 1.5 -4", so position and line length vary along the text.
        text += std::to_string(i) + " " + std::to_string(i % 13) + ".5 -" + std::to_string(i / 3);
        // Every share has a point and is at most 1. In the other look the 17 breaks both
        // conditions, which puts the whole file on 0 to 255.
        text += shares ? " 0." + std::to_string(i % 10) + " 1.0 0.25"
                       : " 0.5 17 " + std::to_string(i % 256);
        text += i % 5 == 0 ? "\r\n" : "\n";
    }
    return text;
}

TEST(XyzReader, ChunkedReadingReadsAsOneThread) {
    // In the fault case the four-value line is followed by more lines that do not fit, starting
    // with the second cloud's count line, so every split must settle on the same fault as one
    // thread does.
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"shares", cloud(60, true)},
        {"mixed looks", cloud(60, false)},
        {"fault in a late chunk", cloud(40, true) + "1 2 3 4\n" + cloud(5, true)},
        {"comments before the count line", "# a\n# b\n# c\n# d\n" + cloud(20, true)},
    };
    for (const auto& c : cases) {
        ChunkPlan one;
        one.threads = 1;
        one.minParallelBytes = SIZE_MAX;
        const test::Read single = parseXyzUsing(asBytes(c.text), "p.xyz", one);
        // Sizes 1 and 7 are shorter than a point line, so chunk bounds fall inside lines; 64 and
        // 301 span several.
        for (const size_t chunkBytes : {size_t{1}, size_t{7}, size_t{64}, size_t{301}}) {
            for (const int threads : {1, 3}) {
                bool chunked = false;
                const test::Read split =
                    test::readSplit(parseXyzUsing, c.text, "p.xyz", threads, chunkBytes, chunked);
                const std::string what =
                    std::string(c.name) + ", " + test::splitName(chunkBytes, threads);
                test::expectSameReading(split, single, what);
                // Without this check the comparison would also pass if the text had never been
                // split.
                EXPECT_TRUE(chunked) << what;
            }
        }
    }
    // The mixed looks count 0 to 255 on every split, the shares 0 to 1.
    const test::MeshCopy mixed = test::onlyMesh(parseXyz(asBytes(cloud(60, false)), "p.xyz"));
    EXPECT_EQ(mixed.vertexColors[0], 1);  // 0.5 in a file of whole values
    EXPECT_EQ(mixed.vertexColors[1], 17);
    const test::MeshCopy shares = test::onlyMesh(parseXyz(asBytes(cloud(60, true)), "p.xyz"));
    // Index 4 is the second point's green, at 1 * 3 + 1.
    EXPECT_EQ(shares.vertexColors[4], 255);  // 1.0 of a share
    EXPECT_EQ(shares.vertexCount, 60);
    EXPECT_EQ(test::onlyMesh(parseXyz(asBytes(cloud(60, false)), "p.xyz")).vertexCount, 60);
}

TEST(XyzReader, FileSourceReadsInChunksAsMemory) {
    test::TempDir dir;
    const std::string text = cloud(200, true);
    const std::string path = dir.file("c.pts");
    test::writeFile(path, text);
    ChunkPlan plan;
    plan.threads = 2;
    // A threshold of 0 lets even this small file be read in chunks.
    plan.minParallelBytes = 0;
    plan.chunkBytes = 128;
    const OpenFile file(path.c_str());
    ASSERT_GE(file.fd, 0);
    const test::Read fromFile = parseXyzSource(file.source(), path.c_str(), plan);
    // The same path is given to both readings, so any message naming the file would match as well.
    const test::Read fromMemory = parseXyz(asBytes(text), path.c_str());
    test::expectSameReading(fromFile, fromMemory, "file");
    EXPECT_EQ(test::onlyMesh(fromFile).vertexCount, 200);
}

TEST(XyzReader, LoadsByEitherEndingAsOnePointMesh) {
    // The upper-case name checks that the ending is matched whatever its case.
    for (const char* name : {"scan.xyz", "SCAN.PTS"}) {
        const std::string text = "2\n0 0 0 1 2 3\n1 1 1 4 5 6\n";
        const ModelLoad load = loadModelBytes(asBytes(text), name);
        ASSERT_TRUE(load.ok) << load.error;
        EXPECT_EQ(load.model.scene.format, ModelFormat::Xyz);
        ASSERT_EQ(load.model.scene.meshes.size(), 1u);
        EXPECT_EQ(load.model.scene.meshes[0].vertexCount, 2);
        EXPECT_EQ(load.model.scene.meshes[0].polygonCount, 0);
        EXPECT_EQ(load.model.extent.xMax, 1.0f);
        // Saved as OFF: the vertices and no faces.
        EXPECT_EQ(formatOff(load.model.scene, load.model.scene.meshes[0]),
                  "OFF\n2 0 0\n0.000000 0.000000 0.000000\n1.000000 1.000000 1.000000\n");
    }
}

}  // namespace
}  // namespace facetor
