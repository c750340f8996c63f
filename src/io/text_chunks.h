// Parallel work over big text files: how many threads to use, a fork-join loop over
// numbered pieces, and the split of a text into chunks that start at line starts.
// Readers count what each chunk holds, lay their arrays out once from the counts, and
// then parse every chunk into its own slice.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

namespace facetor {

// The threads parallel work uses: FACETOR_THREADS when it holds a positive number (for
// tests and benchmarks), else the processors this process may run on.
int workerThreadCount();

// Runs work(i) for every i in [0, count) on up to `threads` threads, the caller's among
// them, and returns when all are done. Pieces are handed out in order as threads free
// up, so uneven pieces still keep every thread busy.
void parallelFor(size_t count, int threads, const std::function<void(size_t)>& work);

// How a reader splits a text: below minParallelBytes, or with one thread, it reads on
// one thread exactly as before; above it, into chunks of about chunkBytes (at least
// four per thread, so a slow chunk does not leave the others idle).
struct ChunkPlan {
    int threads = 1;
    size_t minParallelBytes = size_t{4} << 20;
    size_t chunkBytes = size_t{1} << 20;
    // When set, a reader stores here whether it read in chunks (tests and benchmarks).
    bool* chunked = nullptr;
};

// Stores used in plan.chunked, if the plan asks for it.
inline void noteChunked(const ChunkPlan& plan, bool used) {
    if (plan.chunked != nullptr) {
        *plan.chunked = used;
    }
}

// The plan for the machine: workerThreadCount() threads and the measured thresholds.
ChunkPlan defaultChunkPlan();

// True when a text of `bytes` bytes is worth splitting under plan.
bool splitsText(const ChunkPlan& plan, size_t bytes);

// Boundaries of the chunks of [begin, end): begin, then the start of a line near each
// multiple of the plan's chunk size, then end; every chunk holds whole lines (only the
// last may lack its line feed). A boundary is moved on by whole lines while
// `acceptsBoundary(begin, lineStart)` says no (a line that continues the one before it).
// Chunks are never empty.
std::vector<const char*> splitAtLineStarts(
    const char* begin, const char* end, const ChunkPlan& plan,
    bool (*acceptsBoundary)(const char* begin, const char* lineStart) = nullptr);

}  // namespace facetor
