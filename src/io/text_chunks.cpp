/*
 * Provides the thread count, the piece loop and the line-aligned boundaries that chunked reading
 * is built on. A ScopedLoadControl sets a per-thread pointer, which defaultChunkPlan copies into
 * the plan together with the thread count. splitsText and splitAtLineStarts then work from that
 * plan alone. parallelFor starts its threads anew on each call and keeps no pool, and touchPages
 * runs on it.
 */
#include "io/text_chunks.h"

#include <sched.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace facetor {

namespace {

// Each thread has its own, so parallelFor's helpers start with nullptr; work running there reaches
// the load through ChunkPlan::control instead.
thread_local LoadControl* currentControl = nullptr;

}  // namespace

LoadControl* currentLoadControl() {
    return currentControl;
}

ScopedLoadControl::ScopedLoadControl(LoadControl* control) : previous_(currentControl) {
    currentControl = control;
}

ScopedLoadControl::~ScopedLoadControl() {
    currentControl = previous_;
}

int workerThreadCount() {
    if (const char* text = std::getenv("FACETOR_THREADS")) {
        char* rest = nullptr;
        const long value = std::strtol(text, &rest, 10);
        // The whole value must be a number: "8x" or an empty string falls through to the processor
        // count, while "1000" is cut to 256.
        if (rest != text && *rest == '\0' && value > 0) {
            return static_cast<int>(std::min(value, 256L));
        }
    }
    // The processors this process may run on (taskset narrows them), not all the
    // machine's.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        return std::max(1, CPU_COUNT(&set));
    }
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

void parallelFor(size_t count, int threads, const std::function<void(size_t)>& work) {
    // The caller counts as one thread: 3 pieces on 8 threads give 2 helpers. With count 0 nothing
    // is subtracted, so the unsigned value does not wrap.
    const size_t helpers = std::min(count, static_cast<size_t>(std::max(threads, 1))) - (count > 0);
    if (helpers == 0) {
        for (size_t i = 0; i < count; ++i) {
            work(i);
        }
        return;
    }
    std::atomic<size_t> next{0};
    auto run = [&]() {
        for (size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
            work(i);
        }
    };
    std::vector<std::thread> pool;
    pool.reserve(helpers);
    for (size_t t = 0; t < helpers; ++t) {
        pool.emplace_back(run);
    }
    run();
    // The helpers hold references to next, work and count in this frame, so all must be joined
    // before it returns.
    for (std::thread& thread : pool) {
        thread.join();
    }
}

void adviseHugePages(const void* data, size_t bytes) {
    constexpr uintptr_t kHuge = uintptr_t{2} << 20;
    // Start rounded up and end rounded down to 2 MiB: a span from 1 MiB to 5 MiB marks 2 to 4 MiB,
    // and one holding no whole huge page marks nothing.
    const auto first = (reinterpret_cast<uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
    const auto last = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kHuge - 1);
    if (last > first) {
        madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }
}

void touchPages(unsigned char* data, size_t bytes, int threads) {
    constexpr size_t kPage = 4096;
    constexpr size_t kSlice = size_t{8} << 20;
    const size_t slices = (bytes + kSlice - 1) / kSlice;
    parallelFor(slices, bytes >= 4 * kSlice ? threads : 1, [&](size_t i) {
        const size_t end = std::min(bytes, (i + 1) * kSlice);
        for (size_t at = i * kSlice; at < end; at += kPage) {
            // Overwrites what was there, so the span must hold nothing still needed; resizeLarge
            // passes only the part past the kept elements.
            data[at] = 0;
        }
    });
}

ChunkPlan defaultChunkPlan() {
    ChunkPlan plan;
    plan.threads = workerThreadCount();
    plan.control = currentControl;
    return plan;
}

bool splitsText(const ChunkPlan& plan, size_t bytes) {
    return bytes >= plan.minParallelBytes && bytes > plan.chunkBytes;
}

std::vector<const char*> splitAtLineStarts(const char* begin, const char* end,
                                           const ChunkPlan& plan,
                                           bool (*acceptsBoundary)(const char* begin,
                                                                   const char* lineStart)) {
    const size_t size = static_cast<size_t>(end - begin);
    const size_t perThread = static_cast<size_t>(std::max(plan.threads, 1)) * 4;
    // Chunks of chunkBytes, but smaller when that gives fewer than four per thread.
    size_t step = std::max<size_t>(1, plan.chunkBytes);
    // For 8 MiB, 4 threads and 1 MiB chunks, 8 is fewer than 16, so step drops to 512 KiB.
    if (size / step < perThread) {
        step = std::max<size_t>(1, std::min(step, size / perThread));
    }
    std::vector<const char*> bounds{begin};
    // A single bound makes splitIntoChunks return no chunks.
    if (begin == end) {
        return bounds;
    }
    const char* from = begin;
    while (static_cast<size_t>(end - from) > step) {
        const char* p = from + step;
        for (;;) {
            // Searching from p - 1 keeps p itself when it already starts a line.
            const void* lf = std::memchr(p - 1, '\n', static_cast<size_t>(end - (p - 1)));
            p = lf == nullptr ? end : static_cast<const char*>(lf) + 1;
            if (p == end || acceptsBoundary == nullptr || acceptsBoundary(begin, p)) {
                break;
            }
            // Without this step the next search would find the same line feed and offer the
            // refused boundary again.
            ++p;
        }
        // end is added once, after the loop; adding it here too would make an empty last chunk.
        if (p == end) {
            break;
        }
        bounds.push_back(p);
        from = p;
    }
    bounds.push_back(end);
    return bounds;
}

}  // namespace facetor
