// Big blocks of the Scene's arrays, kept when a scene is freed so the next load's arrays
// start on pages that are touched already.
//
// The kernel clears every fresh page it hands out, and for a big model that is a third
// to a half of the load. The viewer reads one model after another (Open, a reload when
// the file changes, the next file of the folder), so it turns the cache on: a freed
// scene's big blocks stay mapped, and the next load's arrays are made from them, grown
// or shrunk in place with mremap (a grown block is fresh only past its old end). The
// tools read one model per process and leave the cache off; then nothing changes.
#pragma once

#include <cstddef>

namespace facetor {

// Arrays of at least this many bytes are mapped blocks of their own while the cache is
// on; smaller ones come from the heap as always.
inline constexpr size_t kMinCachedBlockBytes = size_t{8} << 20;

// Turns the cache on, keeping freed blocks up to maxBytes in all; 0 turns it off, lets
// the kept blocks go and starts the figures' counts again. Blocks made while it was on are still
// freed through it.
void setBlockCacheLimit(size_t maxBytes);

// A block of at least bytes (at least kMinCachedBlockBytes), from a kept block when there
// is one, else freshly mapped; nullptr when the cache is off or no memory can be had
// (the caller then takes the heap's). Its old contents are left as they were.
void* allocateSceneBlock(size_t bytes);

// Frees a block of bytes: true when it was made by allocateSceneBlock (it is kept, or
// unmapped when keeping it would pass the limit), false when it is not one of these.
bool freeSceneBlock(void* block, size_t bytes) noexcept;

// Unmaps every kept block (the viewer calls it when it closes a model).
void releaseCachedBlocks();

struct BlockCacheFigures {
    size_t keptBytes = 0;     // held for the next load
    size_t liveBytes = 0;     // in use by arrays now
    size_t reusedBytes = 0;   // handed out again from kept blocks, since the cache was last off
    size_t mappedBlocks = 0;  // blocks mapped fresh, since the cache was last off
};
BlockCacheFigures blockCacheFigures();

}  // namespace facetor
