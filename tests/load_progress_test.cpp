// How far a load has come: one thread reads a big text in chunks that add to the load's
// progress, the read of a file's bytes counts what it has read, a binary STL's facets
// count as they are copied, and the per cent shown never goes back or passes 99.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "formats/readers.h"
#include "formats/registry.h"
#include "io/file_bytes.h"
#include "io/text_chunks.h"
#include "shell/background_load.h"
#include "test_support.h"

namespace facetor {
namespace {

// Sets FACETOR_THREADS for the test's life and puts the old value back.
struct ThreadsVariable {
    explicit ThreadsVariable(const char* value) {
        if (const char* old = std::getenv("FACETOR_THREADS")) {
            saved = old;
            had = true;
        }
        setenv("FACETOR_THREADS", value, 1);
    }
    ~ThreadsVariable() {
        if (had) {
            setenv("FACETOR_THREADS", saved.c_str(), 1);
        } else {
            unsetenv("FACETOR_THREADS");
        }
    }
    std::string saved;
    bool had = false;
};

// A fan of triangles round the first of `points` points, as text lines of each format.
std::string points(int count, const char* prefix) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += prefix + std::to_string(i) + " " + std::to_string(i % 7) + ".5 2\n";
    }
    return text;
}

std::string faces(int count, const char* prefix, int base) {
    std::string text;
    for (int i = 1; i + 1 < count; ++i) {
        text += prefix + std::to_string(base) + " " + std::to_string(i + base) + " " +
                std::to_string(i + 1 + base) + "\n";
    }
    return text;
}

std::string stlText(int facets) {
    std::string text = "solid s\n";
    for (int i = 0; i < facets; ++i) {
        text += "facet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex " + std::to_string(i) +
                " 0 0\nvertex 0 1 0\nendloop\nendfacet\n";
    }
    return text + "endsolid s\n";
}

struct ReaderCase {
    const char* name;
    LoadResult (*parse)(Bytes, const char*, const ChunkPlan&);
    std::string text;
};

// Every chunked reader, on one thread: it reads in chunks and its chunks bring the
// load's progress to its total, where the one-thread reading used to leave it at 0.
TEST(LoadProgress, OneThreadReadsABigTextInChunksAndCountsUp) {
    constexpr int kPoints = 200;
    const ReaderCase cases[] = {
        {"obj", parseObjUsing, points(kPoints, "v ") + faces(kPoints, "f ", 1)},
        {"off", parseOffUsing,
         "OFF\n" + std::to_string(kPoints) + " " + std::to_string(kPoints - 2) + " 0\n" +
             points(kPoints, "") + faces(kPoints, "3 ", 0)},
        {"vtk", parseVtkUsing,
         "# vtk DataFile Version 3.0\nx\nASCII\nDATASET POLYDATA\nPOINTS " +
             std::to_string(kPoints) + " float\n" + points(kPoints, "") + "POLYGONS " +
             std::to_string(kPoints - 2) + " " + std::to_string(4 * (kPoints - 2)) + "\n" +
             faces(kPoints, "3 ", 0)},
        {"stl", parseStlUsing, stlText(100)},
    };
    for (const ReaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        LoadControl control;
        bool chunked = false;
        ChunkPlan plan;
        plan.threads = 1;
        plan.minParallelBytes = 0;
        plan.chunkBytes = 64;
        plan.chunked = &chunked;
        plan.control = &control;
        const test::Read read = c.parse(test::asBytes(c.text), "model", plan);
        ASSERT_TRUE(read.ok) << read.error;
        EXPECT_TRUE(chunked);
        const uint64_t total = control.bytesTotal.load();
        EXPECT_GE(total, c.text.size());
        EXPECT_LE(control.bytesDone.load(), total);
        EXPECT_GE(control.bytesDone.load() * 10, total * 8);
    }
}

// A text the chunks do not take (two solids) or one left to the one-thread reading:
// that reading adds what it passes, up to the whole text.
TEST(LoadProgress, TheOneThreadTextStlReadingCountsUp) {
    std::string twoSolids = stlText(12000);
    twoSolids += twoSolids;
    for (const size_t minParallelBytes : {size_t{0}, SIZE_MAX}) {
        SCOPED_TRACE(minParallelBytes);
        LoadControl control;
        bool chunked = true;
        ChunkPlan plan;
        plan.threads = 1;
        plan.minParallelBytes = minParallelBytes;
        plan.chunked = &chunked;
        plan.control = &control;
        const test::Read read = parseStlUsing(test::asBytes(twoSolids), "model.stl", plan);
        ASSERT_TRUE(read.ok) << read.error;
        ASSERT_EQ(read.meshes.size(), 2u);
        EXPECT_FALSE(chunked);
        EXPECT_GE(control.bytesTotal.load(), twoSolids.size());
        EXPECT_EQ(control.bytesDone.load(), control.bytesTotal.load());
    }
}

std::string dxfFaces(int count) {
    std::string text = "  0\nSECTION\n  2\nENTITIES\n";
    for (int i = 0; i < count; ++i) {
        text += "  0\n3DFACE\n  8\n0\n 10\n0\n 20\n0\n 30\n0\n 11\n" + std::to_string(i) +
                "\n 21\n0\n 31\n0\n 12\n0\n 22\n1\n 32\n0\n";
    }
    return text + "  0\nENDSEC\n  0\nEOF\n";
}

// The readings that go over the whole text on one thread (the chunks were tried, or the
// text is no bigger than they take): each sets the total to what was done plus the text,
// adds what it passes as it goes, and ends at the total. The texts hold a few runs of
// 65,536 records; a thread beside the reading watches the progress.
TEST(LoadProgress, TheWholeTextReadingsCountUpToTheirTotal) {
    constexpr int kRecords = 3 * 65536 + 1000;
    const ReaderCase cases[] = {
        {"obj", parseObjUsing, points(kRecords, "v ") + faces(kRecords, "f ", 1)},
        {"off", parseOffUsing,
         "OFF\n" + std::to_string(kRecords) + " " + std::to_string(kRecords - 2) + " 0\n" +
             points(kRecords, "") + faces(kRecords, "3 ", 0)},
        {"vtk", parseVtkUsing,
         "# vtk DataFile Version 3.0\nx\nASCII\nDATASET POLYDATA\nPOINTS " +
             std::to_string(kRecords) + " float\n" + points(kRecords, "") + "POLYGONS " +
             std::to_string(kRecords - 2) + " " + std::to_string(4 * (kRecords - 2)) + "\n" +
             faces(kRecords, "3 ", 0)},
        {"dxf", parseDxfUsing, dxfFaces(kRecords)},
    };
    for (const ReaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        const uint64_t size = c.text.size();
        LoadControl control;
        // As the file read leaves it: its bytes done, a guess of two passes to come.
        control.bytesDone = size;
        control.bytesTotal = 3 * size;
        ChunkPlan plan;
        plan.threads = 1;
        plan.minParallelBytes = SIZE_MAX;
        plan.control = &control;
        std::atomic<bool> finished{false};
        std::vector<uint64_t> seen;
        std::thread watcher([&] {
            uint64_t last = size;
            while (!finished.load()) {
                const uint64_t done = control.bytesDone.load();
                if (done != last) {
                    seen.push_back(done);
                    last = done;
                }
                std::this_thread::yield();
            }
        });
        const test::Read read = c.parse(test::asBytes(c.text), "model", plan);
        finished = true;
        watcher.join();
        ASSERT_TRUE(read.ok) << read.error;
        EXPECT_EQ(control.bytesTotal.load(), 2 * size);
        EXPECT_EQ(control.bytesDone.load(), 2 * size);
        ASSERT_FALSE(seen.empty());
        uint64_t before = size;
        for (const uint64_t done : seen) {
            EXPECT_GT(done, before);
            EXPECT_LE(done, 2 * size);
            before = done;
        }
        // Seen before the end: noted as the reading went, not only once it was over.
        EXPECT_LT(seen.front(), 2 * size);
    }
}

TEST(LoadProgress, SmallTextsStayWithTheOneThreadReading) {
    ChunkPlan plan;
    plan.threads = 1;
    EXPECT_FALSE(splitsText(plan, plan.minParallelBytes - 1));
    EXPECT_TRUE(splitsText(plan, plan.minParallelBytes));
    plan.chunkBytes = plan.minParallelBytes;
    EXPECT_FALSE(splitsText(plan, plan.minParallelBytes));
}

// The read of a file counts its bytes as done. Its total holds a guess of two passes
// more for a text's parse, none for a binary file's, and a reading's own total then
// takes the guess's place.
TEST(LoadProgress, AFileReadCountsItsBytesAndGuessesAtTheParse) {
    test::TempDir dir;
    // Past the size that is read in slices on several threads.
    const size_t size = (size_t{33} << 20) + 5;
    std::string binary(size, 'x');
    binary[4000] = '\0';
    struct Case {
        const char* name;
        std::string contents;
        uint64_t guess;
    };
    const Case cases[] = {
        {"text", std::string(size, 'x') + "\n", 2 * (size + 1)},
        {"text of every white space", std::string(size, ' ') + "\t\r\n\f\v", 2 * (size + 5)},
        {"zero byte at 4000", binary, 0},
        {"control byte first", "\x01" + std::string(100, 'x'), 0},
    };
    for (const Case& c : cases) {
        for (const char* threads : {"1", "3"}) {
            SCOPED_TRACE(std::string(c.name) + ", " + threads + " threads");
            const ThreadsVariable variable(threads);
            const std::string path = dir.file("bytes");
            test::writeFile(path, c.contents);
            LoadControl control;
            std::optional<FileBytes> bytes;
            {
                const ScopedLoadControl scope(&control);
                bytes = readFileBytes(path.c_str());
            }
            ASSERT_TRUE(bytes.has_value());
            EXPECT_EQ(bytes->size(), c.contents.size());
            EXPECT_EQ(control.bytesDone.load(), c.contents.size());
            EXPECT_EQ(control.bytesTotal.load(), c.contents.size() + c.guess);
            ChunkPlan plan;
            plan.control = &control;
            noteTotal(plan, c.contents.size(), 1);
            EXPECT_EQ(control.bytesTotal.load(), 2 * c.contents.size());
        }
    }
}

// Whole loads on one thread, as the viewer's worker runs them: each ends with all its
// work done (the binary STL's facets counted after its read) or close to it.
TEST(LoadProgress, OneThreadLoadsReachTheirTotal) {
    const ThreadsVariable variable("1");
    test::TempDir dir;
    constexpr uint32_t kFacets = 200000;
    test::ByteWriter stl;
    for (int i = 0; i < 80; ++i) {
        stl.u8(0);
    }
    stl.u32le(kFacets);
    for (uint32_t f = 0; f < kFacets; ++f) {
        for (int k = 0; k < 12; ++k) {
            stl.f32le(static_cast<float>(k == 3 || k == 7 ? f : k));
        }
        stl.u16le(0);
    }
    test::writeFile(dir.file("facets.stl"), stl.bytes);
    // Past the size at which a text is read through a window of the file.
    constexpr int kPoints = 300000;
    test::writeFile(dir.file("fan.obj"), points(kPoints, "v ") + faces(kPoints, "f ", 1));
    for (const char* name : {"facets.stl", "fan.obj"}) {
        SCOPED_TRACE(name);
        LoadControl control;
        ModelLoad load;
        {
            const ScopedLoadControl scope(&control);
            load = loadModel(dir.file(name).c_str());
        }
        ASSERT_TRUE(load.ok) << load.error;
        const uint64_t total = control.bytesTotal.load();
        EXPECT_GT(total, 0u);
        EXPECT_LE(control.bytesDone.load(), total);
        EXPECT_GE(control.bytesDone.load() * 10, total * 9);
    }
}

TEST(LoadProgress, TheShownPerCentNeverGoesBackAndStopsAt99) {
    struct Case {
        uint64_t done;
        uint64_t total;
        int shown;
        int expected;
    };
    const Case cases[] = {
        {0, 0, 0, 0},                         // nothing counted yet
        {5, 0, 12, 12},                       // a total not yet set keeps what was shown
        {1, 3, 0, 33},                        //
        {50, 100, 60, 60},                    // a raised total does not go back
        {100, 100, 0, 99},                    // the last per cent is taking the model in
        {300, 100, 0, 99},                    // done past the total
        {UINT64_MAX / 2, UINT64_MAX, 0, 50},  // no overflow near the top
        {UINT64_MAX, UINT64_MAX, 0, 99},      //
        {0, 100, 99, 99},                     //
    };
    for (const Case& c : cases) {
        EXPECT_EQ(loadPercent(c.done, c.total, c.shown), c.expected)
            << c.done << " of " << c.total << " after " << c.shown;
    }
}

}  // namespace
}  // namespace facetor
