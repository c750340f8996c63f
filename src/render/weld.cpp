// Each slice of the vertices is welded with a small table first; the slices' own firsts
// are then grouped into shards by a hash of their bits, and each shard is welded with a
// table of its own, in the order of the vertices, so every vertex finds the first of its
// position whatever the thread count. The unique positions are numbered in the order
// they first appear, which keeps neighbours of the file together.
#include "render/weld.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "io/text_chunks.h"

namespace facetor {

namespace {

constexpr int kShardBits = 6;
constexpr size_t kShards = size_t{1} << kShardBits;
constexpr size_t kSliceVertices = size_t{1} << 16;
constexpr uint32_t kEmpty = 0xffffffffu;

struct Bits {
    uint32_t x, y, z;
};

Bits bitsOf(const float* vertex) {
    Bits bits;
    std::memcpy(&bits.x, vertex, 4);
    std::memcpy(&bits.y, vertex + 1, 4);
    std::memcpy(&bits.z, vertex + 2, 4);
    return bits;
}

uint32_t hashOf(const Bits& b) {
    uint64_t h = ((uint64_t{b.x} << 32) | b.y) * 0x9E3779B97F4A7C15ull;
    h ^= uint64_t{b.z} * 0xC2B2AE3D27D4EB4Full;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return static_cast<uint32_t>(h);
}

size_t shardOf(uint32_t hash) {
    return hash >> (32 - kShardBits);
}

bool sameBits(const float* a, const float* b) {
    return std::memcmp(a, b, 3 * sizeof(float)) == 0;
}

// Welds the vertices indexAt(0), indexAt(1), ... (ascending, count of them) against each
// other: firstOf of each is the first of its position among them.
template <typename IndexAt>
void weldAmong(const float* v, size_t count, IndexAt indexAt, int32_t* firstOf) {
    size_t tableSize = 16;
    while (tableSize < 2 * count) {
        tableSize *= 2;
    }
    const size_t mask = tableSize - 1;
    std::vector<uint32_t> table(tableSize, kEmpty);
    for (size_t k = 0; k < count; ++k) {
        const uint32_t i = indexAt(k);
        const float* p = v + 3 * size_t{i};
        size_t slot = hashOf(bitsOf(p)) & mask;
        while (true) {
            const uint32_t held = table[slot];
            if (held == kEmpty) {
                table[slot] = i;
                firstOf[i] = static_cast<int32_t>(i);
                break;
            }
            if (sameBits(v + 3 * size_t{held}, p)) {
                firstOf[i] = static_cast<int32_t>(held);
                break;
            }
            slot = (slot + 1) & mask;
        }
    }
}

// One mesh welded: its unique positions appended to `vertices`, and its indices mapped
// onto them into `out` (as many as indices). False when an index names no vertex.
bool weldMesh(std::span<const float> positions, std::span<const int32_t> indices, int threads,
              SceneArray<float>& vertices, int32_t* out) {
    const size_t n = positions.size() / 3;
    if (n > size_t{INT32_MAX}) {
        return false;
    }
    bool identity = indices.size() == n;
    for (size_t k = 0; identity && k < n; ++k) {
        identity = indices[k] == static_cast<int32_t>(k);
    }
    // A file that lists every corner once (STL) has the mapping itself as its indices.
    std::unique_ptr<int32_t[]> own;
    int32_t* firstOf = out;
    if (!identity) {
        own.reset(new int32_t[n]);
        firstOf = own.get();
    }
    findFirstOccurrences(positions, threads, firstOf);

    // The first vertex of each position gets the next number, in vertex order, and the
    // others then take their first's; a bit per vertex keeps which were firsts. A slice
    // is a whole number of the bits' words, so each slice writes words of its own.
    static_assert(kSliceVertices % 64 == 0);
    const float* v = positions.data();
    const size_t slices = (n + kSliceVertices - 1) / kSliceVertices;
    std::vector<size_t> firsts(slices + 1, 0);
    parallelFor(slices, threads, [&](size_t s) {
        const size_t end = std::min(n, (s + 1) * kSliceVertices);
        size_t count = 0;
        for (size_t i = s * kSliceVertices; i < end; ++i) {
            count += firstOf[i] == static_cast<int32_t>(i);
        }
        firsts[s + 1] = count;
    });
    for (size_t s = 0; s < slices; ++s) {
        firsts[s + 1] += firsts[s];
    }
    const size_t base = vertices.size() / 3;
    vertices.resize(3 * (base + firsts[slices]));
    float* welded = vertices.data() + 3 * base;
    std::vector<uint64_t> isFirst((n + 63) / 64, 0);
    parallelFor(slices, threads, [&](size_t s) {
        const size_t end = std::min(n, (s + 1) * kSliceVertices);
        auto next = static_cast<int32_t>(firsts[s]);
        for (size_t i = s * kSliceVertices; i < end; ++i) {
            if (firstOf[i] == static_cast<int32_t>(i)) {
                std::memcpy(welded + 3 * static_cast<size_t>(next), v + 3 * i, 3 * sizeof(float));
                isFirst[i / 64] |= uint64_t{1} << (i % 64);
                firstOf[i] = next++;
            }
        }
    });
    // A first's entry holds its number now and is not written again.
    parallelFor(slices, threads, [&](size_t s) {
        const size_t end = std::min(n, (s + 1) * kSliceVertices);
        for (size_t i = s * kSliceVertices; i < end; ++i) {
            if ((isFirst[i / 64] >> (i % 64) & 1) == 0) {
                firstOf[i] = firstOf[static_cast<size_t>(firstOf[i])];
            }
        }
    });
    if (identity) {
        return true;
    }
    bool inRange = true;
    for (size_t k = 0; k < indices.size(); ++k) {
        const auto index = static_cast<uint32_t>(indices[k]);
        if (index >= n) {
            inRange = false;
            break;
        }
        out[k] = firstOf[index];
    }
    return inRange;
}

}  // namespace

void findFirstOccurrences(std::span<const float> vertices, int threads, int32_t* firstOf) {
    const size_t n = vertices.size() / 3;
    const float* v = vertices.data();
    // Each slice is welded on its own first. A file's neighbouring corners lie close
    // together, so most find their first in a table that stays in the cache, and only
    // the slices' own firsts are then looked up across the whole array; the first of a
    // position over all slices is one of them.
    const size_t slices = (n + kSliceVertices - 1) / kSliceVertices;
    parallelFor(slices, threads, [&](size_t s) {
        const size_t first = s * kSliceVertices;
        const size_t end = std::min(n, first + kSliceVertices);
        weldAmong(
            v, end - first, [first](size_t k) { return static_cast<uint32_t>(first + k); },
            firstOf);
    });
    if (slices <= 1) {
        return;
    }
    // The slices' firsts are counted, then placed, per shard: the shards' lists come out
    // in vertex order without sorting.
    auto isFirst = [firstOf](size_t i) { return firstOf[i] == static_cast<int32_t>(i); };
    std::vector<uint32_t> counts(slices * kShards, 0);
    parallelFor(slices, threads, [&](size_t s) {
        uint32_t* mine = counts.data() + s * kShards;
        const size_t end = std::min(n, (s + 1) * kSliceVertices);
        for (size_t i = s * kSliceVertices; i < end; ++i) {
            if (isFirst(i)) {
                ++mine[shardOf(hashOf(bitsOf(v + 3 * i)))];
            }
        }
    });
    std::vector<size_t> shardStart(kShards + 1, 0);
    std::vector<size_t> place(slices * kShards, 0);
    size_t at = 0;
    for (size_t shard = 0; shard < kShards; ++shard) {
        shardStart[shard] = at;
        for (size_t s = 0; s < slices; ++s) {
            place[s * kShards + shard] = at;
            at += counts[s * kShards + shard];
        }
    }
    shardStart[kShards] = at;
    const std::unique_ptr<uint32_t[]> order(new uint32_t[at]);
    parallelFor(slices, threads, [&](size_t s) {
        size_t* mine = place.data() + s * kShards;
        const size_t end = std::min(n, (s + 1) * kSliceVertices);
        for (size_t i = s * kSliceVertices; i < end; ++i) {
            if (isFirst(i)) {
                order[mine[shardOf(hashOf(bitsOf(v + 3 * i)))]++] = static_cast<uint32_t>(i);
            }
        }
    });
    // A slice's first now names the first of its position over all slices: itself, or
    // a vertex of an earlier slice.
    parallelFor(kShards, threads, [&](size_t shard) {
        const uint32_t* list = order.get() + shardStart[shard];
        weldAmong(
            v, shardStart[shard + 1] - shardStart[shard], [list](size_t k) { return list[k]; },
            firstOf);
    });
    // Every other vertex names its slice's first (inside the slice, before it), which
    // names the overall first; slices' firsts are not written here.
    parallelFor(slices, threads, [&](size_t s) {
        const size_t first = s * kSliceVertices;
        const size_t end = std::min(n, first + kSliceVertices);
        for (size_t i = first; i < end; ++i) {
            const auto local = static_cast<size_t>(firstOf[i]);
            if (local >= first && local < i) {
                firstOf[i] = firstOf[local];
            }
        }
    });
}

SceneDrawing weldScene(const Scene& scene, int threads) {
    SceneDrawing drawing;
    size_t indexCount = 0;
    for (const Mesh& mesh : scene.meshes) {
        if (mesh.vertexColors.count > 0) {
            return {};
        }
        indexCount += mesh.polygons.count;
    }
    if (scene.meshes.empty() || indexCount > size_t{INT32_MAX}) {
        return {};
    }
    resizeLarge(drawing.polygons, indexCount);
    drawing.meshes.reserve(scene.meshes.size());
    size_t filled = 0;
    for (const Mesh& mesh : scene.meshes) {
        const MeshSpans spans = scene.arrays(mesh);
        const size_t first = drawing.vertices.size() / 3;
        if (!weldMesh(spans.vertices, spans.polygons, threads, drawing.vertices,
                      drawing.polygons.data() + filled)) {
            return {};
        }
        const size_t count = drawing.vertices.size() / 3 - first;
        drawing.meshes.push_back({{static_cast<uint32_t>(first), static_cast<uint32_t>(count)},
                                  {static_cast<uint32_t>(filled), mesh.polygons.count}});
        filled += mesh.polygons.count;
    }
    if (static_cast<double>(drawing.vertices.size()) >
        kMaxWeldedShare * static_cast<double>(scene.allVertices.size())) {
        return {};
    }
    return drawing;
}

void prepareDrawing(Scene& scene) {
    scene.drawing = SceneDrawing{};
    if (scene.format == ModelFormat::Stl) {
        scene.drawing = weldScene(scene, workerThreadCount());
    }
}

bool drawnWelded(const Scene& scene) {
    return !scene.meshes.empty() && scene.drawing.meshes.size() == scene.meshes.size();
}

MeshSpans drawnArrays(const Scene& scene, size_t mesh) {
    const Mesh& own = scene.meshes[mesh];
    if (!drawnWelded(scene)) {
        return scene.arrays(own);
    }
    const DrawingMesh& drawn = scene.drawing.meshes[mesh];
    return {
        .vertices = {scene.drawing.vertices.data() + 3 * size_t{drawn.vertices.first},
                     3 * size_t{drawn.vertices.count}},
        .polygons = {scene.drawing.polygons.data() + drawn.polygons.first, drawn.polygons.count},
        .polygonSizes = scene.polygonSizes(own),
        .vertexColors = {}};
}

std::span<const float> drawnVertices(const Scene& scene) {
    if (drawnWelded(scene)) {
        return scene.drawing.vertices;
    }
    return scene.allVertices;
}

uint32_t drawnFirstVertex(const Scene& scene, size_t mesh) {
    if (drawnWelded(scene)) {
        return scene.drawing.meshes[mesh].vertices.first;
    }
    return scene.meshes[mesh].vertices.first;
}

}  // namespace facetor
