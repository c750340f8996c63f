// Fuzz target: the chunked readings of the text formats against their one-thread
// reading. The first three bytes pick the format, the chunk size (a few bytes, so even
// a short text falls into many chunks) and the threads (two to four); the rest is the
// text, of at most a few kilobytes. Both readings must give the same scene, bit for
// bit, or the same message.
#include <cstring>
#include <string>

#include "fuzz_support.h"

namespace facetor::fuzz {
namespace {

template <typename T>
bool sameBits(std::span<const T> a, std::span<const T> b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size_bytes()) == 0);
}

template <typename T, size_t N>
bool sameBits(const std::array<T, N>& a, const std::array<T, N>& b) {
    return std::memcmp(a.data(), b.data(), sizeof a) == 0;
}

// Aborts unless the chunked reading gave what the one-thread reading gave. Meshes are
// compared by their contents, not by where they sit in the scene's arrays.
void requireSame(const LoadResult& chunked, const LoadResult& single) {
    require(chunked.ok == single.ok, "chunked and one-thread readings agree on acceptance");
    require(chunked.error == single.error, "chunked and one-thread readings give the same message");
    const Scene& a = chunked.scene;
    const Scene& b = single.scene;
    require(a.meshes.size() == b.meshes.size(), "chunked and one-thread mesh counts");
    require(a.meshCount == b.meshCount, "chunked and one-thread meshCount");
    require(a.format == b.format, "chunked and one-thread format");
    for (size_t i = 0; i < a.meshes.size(); ++i) {
        const Mesh& ma = a.meshes[i];
        const Mesh& mb = b.meshes[i];
        require(meshIsWhole(a, ma), "chunked mesh is whole");
        require(ma.vertexCount == mb.vertexCount, "chunked and one-thread vertex counts");
        require(ma.polygonCount == mb.polygonCount, "chunked and one-thread polygon counts");
        require(sameBits(a.vertices(ma), b.vertices(mb)), "chunked and one-thread vertices");
        require(sameBits(a.polygons(ma), b.polygons(mb)), "chunked and one-thread indices");
        require(sameBits(a.polygonSizes(ma), b.polygonSizes(mb)),
                "chunked and one-thread polygon sizes");
        require(sameBits(a.vertexColors(ma), b.vertexColors(mb)),
                "chunked and one-thread vertex colours");
        require(sameBits(ma.bounds, mb.bounds), "chunked and one-thread bounds");
        require(sameBits(ma.centerOfMass, mb.centerOfMass), "chunked and one-thread centres");
        require(sameBits(ma.origin, mb.origin), "chunked and one-thread origins");
        require(sameBits(ma.transform, mb.transform), "chunked and one-thread transforms");
    }
}

}  // namespace
}  // namespace facetor::fuzz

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
    fuzz::requireSame(chunked, single);
    return 0;
}
