/*
 * Checks how text is cut into chunks at line starts, how indexed work is spread over threads, and
 * how the thread count follows the environment. The chunk tests go through piecesOf, which turns
 * the returned boundary pointers into strings, so an expected list shows both where the cuts fall
 * and that no byte is lost. The last test changes a process-wide variable and puts it back at its
 * end.
 */
#include "io/text_chunks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

namespace facetor {
namespace {

std::vector<std::string> piecesOf(const std::string& text, size_t chunkBytes,
                                  bool (*accepts)(const char*, const char*) = nullptr) {
    ChunkPlan plan;
    plan.threads = 2;
    plan.chunkBytes = chunkBytes;
    const std::vector<const char*> bounds =
        splitAtLineStarts(text.data(), text.data() + text.size(), plan, accepts);
    std::vector<std::string> pieces;
    // Neighbouring bounds enclose one piece, so n bounds give n - 1 pieces. Adding to i, rather
    // than subtracting from the unsigned size, keeps an empty vector from wrapping.
    for (size_t i = 0; i + 1 < bounds.size(); ++i) {
        pieces.emplace_back(bounds[i], bounds[i + 1]);
    }
    return pieces;
}

TEST(SplitAtLineStarts, ChunksHoldWholeLinesAndCoverTheText) {
    struct Case {
        std::string text;
        size_t chunkBytes;
        std::vector<std::string> pieces;
    };
    // The chunk size is a target, not a limit: at 3 bytes, the 10 bytes of "long line\n" still
    // stay together.
    const Case cases[] = {
        {"", 4, {}},
        {"abc", 1, {"abc"}},
        {"a\nb\nc\n", 1, {"a\n", "b\n", "c\n"}},
        {"a\nb\nc", 1, {"a\n", "b\n", "c"}},
        {"long line\nx\n", 3, {"long line\n", "x\n"}},
        {"\n\n\n", 1, {"\n", "\n", "\n"}},
        {"a\r\nb\r\n", 2, {"a\r\n", "b\r\n"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(piecesOf(c.text, c.chunkBytes), c.pieces) << c.text;
    }
}

TEST(SplitAtLineStarts, SmallChunksWhenTooFewForTheThreads) {
    std::string text;
    for (int i = 0; i < 64; ++i) {
        text += "line\n";
    }
    // 320 bytes, two threads: at least eight chunks even though one chunk would hold it.
    EXPECT_GE(piecesOf(text, 1 << 20).size(), 8u);
}

TEST(SplitAtLineStarts, MovesPastLinesThatContinueTheOneBefore) {
    // lineStart[-1] is the newline, so lineStart[-2] is the last character of the line before; the
    // distance check keeps that read inside the text.
    const auto noBackslashBefore = [](const char* begin, const char* lineStart) {
        return lineStart - begin < 2 || lineStart[-2] != '\\';
    };
    EXPECT_EQ(piecesOf("a\\\nb\\\nc\nd\n", 1, noBackslashBefore),
              (std::vector<std::string>{"a\\\nb\\\nc\n", "d\n"}));
}

TEST(ParallelFor, RunsEveryPieceOnceWhateverTheThreads) {
    for (int threads : {1, 2, 7}) {
        for (size_t count : {0u, 1u, 5u, 100u}) {
            std::vector<std::atomic<int>> runs(count);
            parallelFor(count, threads, [&](size_t i) { runs[i].fetch_add(1); });
            for (size_t i = 0; i < count; ++i) {
                EXPECT_EQ(runs[i].load(), 1) << threads << " threads, piece " << i;
            }
        }
    }
}

TEST(WorkerThreadCount, PinnedByTheEnvironment) {
    const char* saved = std::getenv("FACETOR_THREADS");
    // Copied because the setenv calls below may invalidate the pointer from getenv.
    const std::string old = saved ? saved : "";
    setenv("FACETOR_THREADS", "3", 1);
    EXPECT_EQ(workerThreadCount(), 3);
    for (const char* bad : {"0", "-2", "x", "4x", ""}) {
        setenv("FACETOR_THREADS", bad, 1);
        EXPECT_GE(workerThreadCount(), 1) << bad;
    }
    unsetenv("FACETOR_THREADS");
    const int machine = workerThreadCount();
    EXPECT_GE(machine, 1);
    setenv("FACETOR_THREADS", "0", 1);
    EXPECT_EQ(workerThreadCount(), machine);
    if (saved) {
        setenv("FACETOR_THREADS", old.c_str(), 1);
    } else {
        unsetenv("FACETOR_THREADS");
    }
}

}  // namespace
}  // namespace facetor
