// Readings split into chunks for the chunked-reading tests: a reader's plan form given a
// plan that splits even the smallest text, over a copy of the text of its own.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "io/text_chunks.h"
#include "scene/mesh.h"
#include "test_support.h"

namespace facetor::test {

// A reader's form that reads by a plan.
using ParseUsingPlan = LoadResult (*)(std::span<const std::byte>, const char*, const ChunkPlan&);

// Reads text through parse in chunks of chunkBytes on `threads` threads, whatever its
// size, and sets chunked to whether the reader took the chunks. The reader gets a heap
// copy of exactly the text's length, so a read past it shows under the sanitizers.
inline Read readSplit(ParseUsingPlan parse, const std::string& text, const char* path, int threads,
                      size_t chunkBytes, bool& chunked) {
    chunked = false;
    ChunkPlan plan;
    plan.threads = threads;
    plan.minParallelBytes = 0;
    plan.chunkBytes = chunkBytes;
    plan.chunked = &chunked;
    const std::vector<char> copy(text.begin(), text.end());
    return parse({reinterpret_cast<const std::byte*>(copy.data()), copy.size()}, path, plan);
}

// "chunks of N, T threads": the split a failed expectation names.
inline std::string splitName(size_t chunkBytes, int threads) {
    return "chunks of " + std::to_string(chunkBytes) + ", " + std::to_string(threads) + " threads";
}

}  // namespace facetor::test
