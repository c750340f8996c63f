/*
 * Recycles large anonymous memory mappings through one process-wide cache guarded by a single
 * mutex. Allocation takes the best fitting kept block and resizes it, or maps a new one, and
 * records it as live. Freeing looks the address up among the live blocks, then keeps the mapping
 * if the limit allows or unmaps it. A block is thus either live or kept, and the byte totals move
 * with it.
 */
#include "scene/block_cache.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

namespace facetor {
namespace {

struct Block {
    void* start = nullptr;
    size_t bytes = 0;  // mapped, a whole number of pages
};

struct Cache {
    std::mutex lock;
    size_t limit = 0;
    std::map<void*, size_t> live;  // blocks in use, by start, with their mapped bytes
    std::vector<Block> kept;
    size_t keptBytes = 0;
    size_t liveBytes = 0;
    size_t reusedBytes = 0;
    size_t mappedBlocks = 0;
};

Cache& cache() {
    static Cache instance;
    return instance;
}

// Rounds up to the page size: with 4096-byte pages, 8388609 bytes become 8392704.
size_t wholePages(size_t bytes) {
    static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return (bytes + page - 1) / page * page;
}

// The caller must already hold the lock, as for bestKept.
void unmapKept(Cache& c) {
    for (const Block& block : c.kept) {
        munmap(block.start, block.bytes);
    }
    c.kept.clear();
    c.keptBytes = 0;
}

// The kept block that fits best: the smallest that holds bytes, else the largest.
std::vector<Block>::iterator bestKept(Cache& c, size_t bytes) {
    // Asked for 10 MB, kept blocks of 8, 12 and 20 give the 12; with only 8 and 9 the 9 is chosen,
    // as it needs the least growth.
    auto best = c.kept.end();
    for (auto it = c.kept.begin(); it != c.kept.end(); ++it) {
        if (best == c.kept.end()) {
            best = it;
            continue;
        }
        const bool fits = it->bytes >= bytes;
        const bool bestFits = best->bytes >= bytes;
        if ((fits && (!bestFits || it->bytes < best->bytes)) ||
            (!fits && !bestFits && it->bytes > best->bytes)) {
            best = it;
        }
    }
    return best;
}

}  // namespace

void setBlockCacheLimit(size_t maxBytes) {
    Cache& c = cache();
    std::lock_guard<std::mutex> hold(c.lock);
    c.limit = maxBytes;
    if (maxBytes == 0) {
        // Live blocks stay recorded, which is how freeSceneBlock still recognises them after the
        // cache is off.
        unmapKept(c);
        c.reusedBytes = 0;
        c.mappedBlocks = 0;
    }
}

void* allocateSceneBlock(size_t bytes) {
    Cache& c = cache();
    std::lock_guard<std::mutex> hold(c.lock);
    // The upper bound keeps the rounding to whole pages from overflowing.
    if (c.limit == 0 || bytes < kMinCachedBlockBytes || bytes > SIZE_MAX / 2) {
        return nullptr;
    }
    const size_t mapped = wholePages(bytes);
    void* start = MAP_FAILED;
    const auto best = bestKept(c, mapped);
    if (best != c.kept.end()) {
        const Block block = *best;
        c.kept.erase(best);
        c.keptBytes -= block.bytes;
        start = block.bytes == mapped ? block.start
                                      : mremap(block.start, block.bytes, mapped, MREMAP_MAYMOVE);
        if (start == MAP_FAILED) {
            // A failed mremap leaves the old mapping in place, and it has already left the kept
            // list, so it must be unmapped here before a fresh one is tried.
            munmap(block.start, block.bytes);
        } else {
            // Growing 10 MB to 16 counts 10; shrinking 20 to 12 counts 12.
            c.reusedBytes += std::min(block.bytes, mapped);
        }
    }
    if (start == MAP_FAILED) {
        start = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (start == MAP_FAILED) {
            return nullptr;
        }
        ++c.mappedBlocks;
    }
    c.live.emplace(start, mapped);
    c.liveBytes += mapped;
    return start;
}

bool freeSceneBlock(void* block, size_t bytes) noexcept {
    if (bytes < kMinCachedBlockBytes) {
        return false;
    }
    Cache& c = cache();
    std::lock_guard<std::mutex> hold(c.lock);
    const auto it = c.live.find(block);
    if (it == c.live.end()) {
        return false;
    }
    // The recorded size is used, not the caller's, because the mapping was rounded up to whole
    // pages.
    const size_t mapped = it->second;
    c.live.erase(it);
    c.liveBytes -= mapped;
    if (c.limit != 0 && c.keptBytes + mapped <= c.limit) {
        // Growing the list can throw, and this function is noexcept. The total is raised only
        // after the insertion, so a failure falls through to unmapping with the figures intact.
        try {
            c.kept.push_back({block, mapped});
            c.keptBytes += mapped;
            return true;
        } catch (...) {
        }
    }
    munmap(block, mapped);
    return true;
}

void releaseCachedBlocks() {
    Cache& c = cache();
    std::lock_guard<std::mutex> hold(c.lock);
    // The limit stays as it is, so blocks freed later are kept again.
    unmapKept(c);
}

BlockCacheFigures blockCacheFigures() {
    Cache& c = cache();
    std::lock_guard<std::mutex> hold(c.lock);
    return {c.keptBytes, c.liveBytes, c.reusedBytes, c.mappedBlocks};
}

}  // namespace facetor
