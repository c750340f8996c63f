// Fuzz target: the chunked readings of the text formats against their one-thread
// reading. The first three bytes pick the format, the chunk size (a few bytes, so even
// a short text falls into many chunks) and the threads (two to four); the rest is the
// text, of at most a few kilobytes. Both readings must give the same scene, bit for
// bit, or the same message.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace facetor;
    if (size < fuzz::kChunkedPlanBytes ||
        size - fuzz::kChunkedPlanBytes > fuzz::kChunkedMaxTextBytes) {
        return 0;
    }
    const fuzz::ChunkedReader& reader =
        fuzz::kChunkedReaders[data[0] % std::size(fuzz::kChunkedReaders)];
    ChunkPlan split;
    split.chunkBytes = 1 + data[1] % fuzz::kChunkedMaxChunkBytes;
    split.threads = 2 + data[2] % 3;
    split.minParallelBytes = 0;
    ChunkPlan one;
    one.threads = 1;

    // Each reading gets its own copy of exactly the text's size, so AddressSanitizer sees
    // a one-byte over-read by either.
    const std::string_view text =
        fuzz::asText(data + fuzz::kChunkedPlanBytes, size - fuzz::kChunkedPlanBytes);
    const std::vector<std::byte> forSplit(
        reinterpret_cast<const std::byte*>(text.data()),
        reinterpret_cast<const std::byte*>(text.data()) + text.size());
    const std::vector<std::byte> forOne = forSplit;
    const LoadResult chunked = reader.parse(forSplit, reader.path, split);
    const LoadResult single = reader.parse(forOne, reader.path, one);
    fuzz::requireSame(chunked, single, "chunked and one-thread readings");
    return 0;
}
