// Parallel work over big text files: how many threads to use, a fork-join loop over
// numbered pieces, and the split of a text into chunks that start at line starts.
// Readers count what each chunk holds, lay their arrays out once from the counts, and
// then parse every chunk into its own slice.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <vector>

namespace facetor {

// What a load on a worker thread shares with the thread that waits for it: how far the
// reading has come, and whether it should give up.
struct LoadControl {
    std::atomic<uint64_t> bytesDone{0};
    std::atomic<uint64_t> bytesTotal{0};
    std::atomic<bool> cancelled{false};

    bool isCancelled() const { return cancelled.load(std::memory_order_relaxed); }
    void addDone(uint64_t bytes) { bytesDone.fetch_add(bytes, std::memory_order_relaxed); }
};

// The control of the load running on this thread, or nullptr.
LoadControl* currentLoadControl();

// Makes control the current one of this thread for the scope's life.
class ScopedLoadControl {
public:
    explicit ScopedLoadControl(LoadControl* control);
    ~ScopedLoadControl();
    ScopedLoadControl(const ScopedLoadControl&) = delete;
    ScopedLoadControl& operator=(const ScopedLoadControl&) = delete;

private:
    LoadControl* previous_;
};

// The threads parallel work uses: FACETOR_THREADS when it holds a positive number (for
// tests and benchmarks), else the processors this process may run on.
int workerThreadCount();

// Runs work(i) for every i in [0, count) on up to `threads` threads, the caller's among
// them, and returns when all are done. Pieces are handed out in order as threads free
// up, so uneven pieces still keep every thread busy.
void parallelFor(size_t count, int threads, const std::function<void(size_t)>& work);

// How a reader splits a text: below minParallelBytes it reads on one thread exactly as
// before; above it, into chunks of about chunkBytes (at least four per thread, so a slow
// chunk does not leave the others idle). One thread reads a big text in chunks too: the
// chunks report the load's progress, and on one core they cost what the one-thread
// reading costs.
struct ChunkPlan {
    int threads = 1;
    size_t minParallelBytes = size_t{4} << 20;
    size_t chunkBytes = size_t{1} << 20;
    // When set, a reader stores here whether it read in chunks (tests and benchmarks).
    bool* chunked = nullptr;
    // When set, a reader adds here the bytes its counting passes looked at (tests of how
    // a reading's work grows with the file).
    size_t* bytesCounted = nullptr;
    // The load this reading belongs to: chunks add their bytes to its progress and are
    // passed over once it is cancelled.
    LoadControl* control = nullptr;
};

// True when the plan's load was cancelled.
inline bool planCancelled(const ChunkPlan& plan) {
    return plan.control != nullptr && plan.control->isCancelled();
}

// Adds bytes to the progress of the plan's load.
inline void notePassed(const ChunkPlan& plan, size_t bytes) {
    if (plan.control != nullptr) {
        plan.control->addDone(bytes);
    }
}

// Sets the progress total of the plan's load: what it has done so far (the file read,
// a reading given up) and then passes over a text of bytes. It takes the place of what
// the total held, such as the file read's guess at the parse after it.
inline void noteTotal(const ChunkPlan& plan, size_t bytes, int passes) {
    if (plan.control != nullptr) {
        plan.control->bytesTotal.store(plan.control->bytesDone.load(std::memory_order_relaxed) +
                                       static_cast<uint64_t>(bytes) * passes);
    }
}

// How a reading that goes over a whole text on one thread adds what it has passed to the
// plan's load: after noteTotal(plan, size, 1), upTo(position) every kRecordsPerNote
// records (often enough for the shown per cent, rarely enough to cost nothing), and
// once more at the text's end.
struct PassedText {
    static constexpr uint32_t kRecordsPerNote = uint32_t{1} << 16;
    const ChunkPlan& plan;
    const char* begin;
    size_t noted = 0;

    void upTo(const char* at) {
        const auto reached = static_cast<size_t>(at - begin);
        notePassed(plan, reached - noted);
        noted = reached;
    }
};

// Stores used in plan.chunked, if the plan asks for it.
inline void noteChunked(const ChunkPlan& plan, bool used) {
    if (plan.chunked != nullptr) {
        *plan.chunked = used;
    }
}

// Adds bytes to plan.bytesCounted, if the plan asks for it.
inline void noteCounted(const ChunkPlan& plan, size_t bytes) {
    if (plan.bytesCounted != nullptr) {
        *plan.bytesCounted += bytes;
    }
}

// The plan for the machine: workerThreadCount() threads, the measured thresholds and
// the current thread's load control.
ChunkPlan defaultChunkPlan();

// True when a text of `bytes` bytes is worth splitting under plan.
bool splitsText(const ChunkPlan& plan, size_t bytes);

// Marks the whole huge pages within [data, data + bytes) for huge pages.
void adviseHugePages(const void* data, size_t bytes);

// Writes a zero into every page of [data, data + bytes), spread over threads when the
// span is big.
void touchPages(unsigned char* data, size_t bytes, int threads);

// Resizes array to count elements in memory marked for huge pages: the values are
// written once anyway, and the system then clears a few hundred large pages instead of
// faulting in tens of thousands of small ones. A SceneArray's new entries are left
// unset, so its pages are first faulted in by the threads that fill their slices, on
// every core at once. A plain vector's are first touched on `threads` threads, so that
// the system clears them on every core rather than in the one resize that zeroes them.
template <typename T, typename Allocator>
void resizeLarge(std::vector<T, Allocator>& array, size_t count, int threads = 1) {
    static_assert(std::is_trivially_copyable_v<T>);
    const size_t kept = array.size();
    array.reserve(count);
    adviseHugePages(array.data(), count * sizeof(T));
    if (count > kept && std::is_same_v<Allocator, std::allocator<T>>) {
        touchPages(reinterpret_cast<unsigned char*>(array.data() + kept),
                   (count - kept) * sizeof(T), threads);
    }
    array.resize(count);
}

// Boundaries of the chunks of [begin, end): begin, then the start of a line near each
// multiple of the plan's chunk size, then end; every chunk holds whole lines (only the
// last may lack its line feed). A boundary is moved on by whole lines while
// `acceptsBoundary(begin, lineStart)` says no (a line that continues the one before it).
// Chunks are never empty.
std::vector<const char*> splitAtLineStarts(
    const char* begin, const char* end, const ChunkPlan& plan,
    bool (*acceptsBoundary)(const char* begin, const char* lineStart) = nullptr);

// One record per chunk of splitAtLineStarts, with its begin and end set; a reader's chunk
// record keeps its counts beside them.
template <class Chunk>
std::vector<Chunk> splitIntoChunks(const char* begin, const char* end, const ChunkPlan& plan,
                                   bool (*acceptsBoundary)(const char* begin,
                                                           const char* lineStart) = nullptr) {
    const std::vector<const char*> bounds = splitAtLineStarts(begin, end, plan, acceptsBoundary);
    std::vector<Chunk> chunks(bounds.size() - 1);
    for (size_t i = 0; i < chunks.size(); ++i) {
        chunks[i].begin = bounds[i];
        chunks[i].end = bounds[i + 1];
    }
    return chunks;
}

}  // namespace facetor
