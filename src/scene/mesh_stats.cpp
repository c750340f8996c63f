// Mesh figures in three passes over each big mesh, each split into slices worked on at
// once. Corners are first welded by position in a shared open-addressing table (a slot
// holds the first vertex that claimed it, so every vertex at one position gets the same
// representative whatever the order). The faces are then walked twice: once for area,
// volume and the number of edges at each lower end, once to write each edge's upper end
// and direction into the lower end's run of a flat array. Each run is sorted on its own
// and its equal entries are one edge, whose count of faces and directions tell open,
// non-manifold and misoriented edges apart. Memory is a few words per vertex and one per
// edge; a mesh for which that passes the work's memory is worked on a share of its
// positions at a time (below), with the same figures. Sums are taken per slice and added
// in slice order, so the figures do not depend on the number of threads.
#include "scene/mesh_stats.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

#include "io/text_chunks.h"

namespace facetor {

namespace {

constexpr size_t kPolygonsPerSlice = size_t{1} << 16;
constexpr size_t kVerticesPerSlice = size_t{1} << 16;
// Vertex numbers stay below 2^31 (indices are int32), so an edge's upper end and its
// direction fit one 32-bit word.
constexpr size_t kMaxVertices = size_t{1} << 31;

struct Slices {
    size_t count = 0;
    size_t each = 0;
    size_t total = 0;
    size_t first(size_t s) const { return std::min(total, s * each); }
    size_t last(size_t s) const { return std::min(total, (s + 1) * each); }
};

Slices slicesOf(size_t total, size_t each) {
    return {total == 0 ? 0 : (total + each - 1) / each, each, total};
}

bool stopped(const StatsOptions& options) {
    return options.cancelled != nullptr && options.cancelled->load(std::memory_order_relaxed);
}

// A float's bits with -0 made +0, so that both zeros are one position.
inline uint32_t positionBits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits == 0x80000000u ? 0u : bits;
}

inline uint64_t positionHash(uint32_t x, uint32_t y, uint32_t z) {
    uint64_t h = (uint64_t{x} | (uint64_t{y} << 32)) * 0x9E3779B97F4A7C15ull;
    h ^= (uint64_t{z} + 0x632BE59BD9B4E019ull) * 0xC2B2AE3D27D4EB4Full;
    h ^= h >> 31;
    h *= 0xD6E8FEB86659FD93ull;
    return h ^ (h >> 32);
}

inline bool samePosition(const float* v, size_t a, size_t b) {
    for (size_t k = 0; k < 3; ++k) {
        if (positionBits(v[3 * a + k]) != positionBits(v[3 * b + k])) {
            return false;
        }
    }
    return true;
}

// The figures of one slice of faces, added up in slice order afterwards.
struct FaceSums {
    double area = 0.0;
    double volume = 0.0;
    int64_t triangles = 0;
    int64_t degenerate = 0;
};

// What every pass over a mesh reads.
struct MeshInput {
    const float* vertices = nullptr;
    size_t vertexCount = 0;
    const int32_t* indices = nullptr;
    size_t indexCount = 0;
    const int16_t* sizes = nullptr;
    bool triangles = false;
    const uint32_t* canon = nullptr;  // each vertex's representative; none: the corners as they are
};

// How many corners a face of count indices from start draws: 0 for one that draws
// nothing (fewer than three, past the index array, or a corner outside the mesh).
inline size_t drawnCorners(const MeshInput& in, size_t count, uint64_t start) {
    const size_t used = in.triangles ? 3 : count;
    if (count < used || used < 3 || start + count > in.indexCount) {
        return 0;
    }
    const int32_t* corners = in.indices + start;
    bool inside = true;
    for (size_t k = 0; k < used; ++k) {
        inside = inside && static_cast<uint32_t>(corners[k]) < in.vertexCount;
    }
    return inside ? used : 0;
}

// Calls edge(lower, upper, reversed) for every side of every drawable face in polygons
// [first, last), whose indices start at offset, after faceDone(corners, area, volume)
// has been told of the face: corners 0 for a face that draws nothing. Faces that pass
// the index array or name a vertex outside the mesh draw nothing.
template <typename Face, typename Edge>
void walkFaces(const MeshInput& in, size_t first, size_t last, uint64_t offset, Face&& faceDone,
               Edge&& edge) {
    for (size_t i = first; i < last; ++i) {
        const int16_t size = in.sizes[i];
        const size_t count = size > 0 ? static_cast<size_t>(size) : 0;
        const uint64_t start = offset;
        offset += count;
        const size_t used = drawnCorners(in, count, start);
        if (used == 0) {
            faceDone(0, 0.0, 0.0);
            continue;
        }
        const int32_t* corners = in.indices + start;
        const float* p = in.vertices + 3 * static_cast<size_t>(corners[0]);
        const double px = p[0];
        const double py = p[1];
        const double pz = p[2];
        double area = 0.0;
        double volume = 0.0;
        for (size_t k = 1; k + 1 < used; ++k) {
            const float* q = in.vertices + 3 * static_cast<size_t>(corners[k]);
            const float* r = in.vertices + 3 * static_cast<size_t>(corners[k + 1]);
            const double ux = q[0] - px;
            const double uy = q[1] - py;
            const double uz = q[2] - pz;
            const double wx = r[0] - px;
            const double wy = r[1] - py;
            const double wz = r[2] - pz;
            const double cx = uy * wz - uz * wy;
            const double cy = uz * wx - ux * wz;
            const double cz = ux * wy - uy * wx;
            area += std::sqrt(cx * cx + cy * cy + cz * cz);
            // p . (q x r) = p . ((q - p) x (r - p)): the cone from the origin, times six.
            volume += px * cx + py * cy + pz * cz;
        }
        faceDone(used, 0.5 * area, volume / 6.0);
        for (size_t k = 0; k < used; ++k) {
            const auto ca = static_cast<uint32_t>(corners[k]);
            const auto cb = static_cast<uint32_t>(corners[k + 1 == used ? 0 : k + 1]);
            const uint32_t a = in.canon != nullptr ? in.canon[ca] : ca;
            const uint32_t b = in.canon != nullptr ? in.canon[cb] : cb;
            if (a != b) {
                edge(std::min(a, b), std::max(a, b), a > b);
            }
        }
    }
}

// Each vertex's representative: the first vertex at its position to claim the table
// slot its probe ends at.
void weldPositions(const MeshInput& in, uint32_t* canon, int threads) {
    // Two slots for every three vertices at most: probes stay short, and the table costs
    // six bytes a vertex rather than up to sixteen for a power of two.
    const size_t tableSize = std::max<size_t>(16, in.vertexCount + in.vertexCount / 2);
    // Slots hold a vertex number plus one; 0 is empty.
    auto table = std::make_unique_for_overwrite<uint32_t[]>(tableSize);
    const Slices fill = slicesOf(tableSize, size_t{1} << 18);
    parallelFor(fill.count, threads, [&](size_t s) {
        std::fill(table.get() + fill.first(s), table.get() + fill.last(s), 0u);
    });
    const Slices slices = slicesOf(in.vertexCount, kVerticesPerSlice);
    parallelFor(slices.count, threads, [&](size_t s) {
        for (size_t i = slices.first(s); i < slices.last(s); ++i) {
            const float* v = in.vertices + 3 * i;
            const uint64_t hash =
                positionHash(positionBits(v[0]), positionBits(v[1]), positionBits(v[2]));
            // The hash scaled to the table: its high bits pick the slot.
            size_t at =
                static_cast<size_t>((static_cast<unsigned __int128>(hash) * tableSize) >> 64);
            for (;;) {
                std::atomic_ref<uint32_t> slot(table[at]);
                uint32_t held = slot.load(std::memory_order_relaxed);
                if (held == 0) {
                    const uint32_t mine = static_cast<uint32_t>(i) + 1;
                    if (slot.compare_exchange_strong(held, mine, std::memory_order_relaxed)) {
                        canon[i] = static_cast<uint32_t>(i);
                        break;
                    }
                }
                // held is the slot's vertex now, whether it was there or just claimed.
                if (samePosition(in.vertices, held - 1, i)) {
                    canon[i] = held - 1;
                    break;
                }
                at = at + 1 == tableSize ? 0 : at + 1;
            }
        }
    });
}

// Sorts a vertex's run of edge words: most are a handful long.
void sortRun(uint32_t* first, uint32_t* last) {
    if (last - first > 16) {
        std::sort(first, last);
        return;
    }
    for (uint32_t* i = first + 1; i < last; ++i) {
        const uint32_t value = *i;
        uint32_t* j = i;
        for (; j > first && *(j - 1) > value; --j) {
            *j = *(j - 1);
        }
        *j = value;
    }
}

struct EdgeCounts {
    int64_t edges = 0;
    int64_t open = 0;
    int64_t nonManifold = 0;
    int64_t misoriented = 0;
};

// Counts one edge from the number of its faces and of those that run it reversed.
void countEdge(EdgeCounts& c, int64_t faces, int64_t reversed) {
    ++c.edges;
    c.open += faces == 1 ? 1 : 0;
    c.nonManifold += faces >= 3 ? 1 : 0;
    c.misoriented += faces == 2 && reversed != 1 ? 1 : 0;
}

void addEdges(EdgeCounts& total, const EdgeCounts& c) {
    total.edges += c.edges;
    total.open += c.open;
    total.nonManifold += c.nonManifold;
    total.misoriented += c.misoriented;
}

// Turns runs[v], the number of words of run v for each v the slices cover, into where the
// run ends: each slice's total first, then each slice from its start. runs[slices.total]
// becomes the words' total, which is returned; it is below 2^32, every word being one
// index of the mesh, whose count is a 32-bit range.
uint64_t countsToRunEnds(uint32_t* runs, const Slices& slices, int threads) {
    std::vector<uint64_t> sliceStarts(slices.count + 1, 0);
    parallelFor(slices.count, threads, [&](size_t s) {
        uint64_t sum = 0;
        for (size_t v = slices.first(s); v < slices.last(s); ++v) {
            sum += runs[v];
        }
        sliceStarts[s + 1] = sum;
    });
    for (size_t s = 0; s < slices.count; ++s) {
        sliceStarts[s + 1] += sliceStarts[s];
    }
    const uint64_t words = sliceStarts[slices.count];
    parallelFor(slices.count, threads, [&](size_t s) {
        uint64_t end = sliceStarts[s];
        for (size_t v = slices.first(s); v < slices.last(s); ++v) {
            end += runs[v];
            runs[v] = static_cast<uint32_t>(end);
        }
    });
    runs[slices.total] = static_cast<uint32_t>(words);
    return words;
}

// ---- Edges a share of the positions at a time ----
//
// A mesh whose welding and edge words would pass the work's memory is worked on in
// shares of its positions, picked by their hash. For each share the faces are walked
// twice, as above, for the sides whose lower end (in an order of positions: hash, then
// bits) lies in the share: the first walk welds those ends in a table of the share's
// positions and counts the sides at each, the second writes each side's upper end and
// direction into its lower end's run. Each run is then sorted by the upper ends'
// positions. Every edge is counted once, in the share of its lower end.

// A position's hash and bits: hashes order positions, bits tell apart those whose
// hashes meet.
struct PositionKey {
    uint64_t hash = 0;
    uint32_t bits[3] = {0, 0, 0};
};

inline PositionKey keyOf(const float* vertices, uint32_t vertex) {
    PositionKey key;
    for (size_t k = 0; k < 3; ++k) {
        key.bits[k] = positionBits(vertices[3 * size_t{vertex} + k]);
    }
    key.hash = positionHash(key.bits[0], key.bits[1], key.bits[2]);
    return key;
}

inline bool bitsBefore(const uint32_t* a, const uint32_t* b) {
    return a[0] != b[0] ? a[0] < b[0] : (a[1] != b[1] ? a[1] < b[1] : a[2] < b[2]);
}

inline bool keyBefore(const PositionKey& a, const PositionKey& b) {
    return a.hash != b.hash ? a.hash < b.hash : bitsBefore(a.bits, b.bits);
}

// The share a hash falls in, from its low bits (its high bits pick table slots).
inline size_t shareOf(uint64_t hash, size_t shares) {
    return static_cast<size_t>(((hash & 0xFFFFFFFFull) * shares) >> 32);
}

// The slots of one share's positions: each holds the first vertex (plus one) to claim
// it; 0 is empty. Once about three quarters of them are claimed the table is full: it
// claims no more (inserts give size) and is made again larger. Threads count their
// claims in batches, so a table keeps a batch per thread beyond that and never fills.
constexpr size_t kClaimBatch = 64;

struct ShareTable {
    ShareTable(size_t slotCount, int threads)
        : slots(std::make_unique_for_overwrite<uint32_t[]>(slotCount)), size(slotCount) {
        const size_t keep = (kClaimBatch + 8) * static_cast<size_t>(std::max(threads, 1));
        cap = slotCount / 4 * 3 > keep ? slotCount / 4 * 3 - keep : 1;
    }

    std::unique_ptr<uint32_t[]> slots;
    size_t size = 0;
    size_t cap = 0;
    std::atomic<size_t> claims{0};
    std::atomic<bool> full{false};

    // Adds a thread's claims not counted yet.
    void count(size_t& pending) {
        if (pending > 0 && claims.fetch_add(pending, std::memory_order_relaxed) + pending >= cap) {
            full.store(true, std::memory_order_relaxed);
        }
        pending = 0;
    }
    size_t home(uint64_t hash) const {
        return static_cast<size_t>((static_cast<unsigned __int128>(hash) * size) >> 64);
    }
    // The slot of the vertex's position, claimed for it when no vertex there has one
    // (pending counts the calling thread's claims); size once the table is full.
    size_t insert(const float* vertices, uint32_t vertex, uint64_t hash, size_t& pending) {
        size_t at = home(hash);
        for (;;) {
            if (full.load(std::memory_order_relaxed)) {
                return size;
            }
            std::atomic_ref<uint32_t> slot(slots[at]);
            uint32_t held = slot.load(std::memory_order_relaxed);
            if (held == 0 &&
                slot.compare_exchange_strong(held, vertex + 1, std::memory_order_relaxed)) {
                if (++pending == kClaimBatch) {
                    count(pending);
                }
                return at;
            }
            // held is the slot's vertex now, whether it was there or just claimed.
            if (samePosition(vertices, held - 1, vertex)) {
                return at;
            }
            at = at + 1 == size ? 0 : at + 1;
        }
    }
    // The slot of a position inserted before; size when it is not there.
    size_t find(const float* vertices, uint32_t vertex, uint64_t hash) const {
        size_t at = home(hash);
        for (size_t probes = 0; probes < size; ++probes) {
            const uint32_t held = slots[at];
            if (held == 0) {
                break;
            }
            if (samePosition(vertices, held - 1, vertex)) {
                return at;
            }
            at = at + 1 == size ? 0 : at + 1;
        }
        return size;
    }
};

// Table slots to plan per vertex: from how many of the first vertices are at positions
// of their own (a file that repeats each face's corners has a few vertices at each),
// with a margin. A share whose table fills up makes it again larger.
double slotsPerVertex(const MeshInput& in) {
    const size_t sample = std::min<size_t>(in.vertexCount, size_t{1} << 18);
    ShareTable table(2 * sample + 16, 1);
    std::fill(table.slots.get(), table.slots.get() + table.size, 0u);
    size_t pending = 0;
    for (size_t v = 0; v < sample; ++v) {
        const auto vertex = static_cast<uint32_t>(v);
        table.insert(in.vertices, vertex, keyOf(in.vertices, vertex).hash, pending);
    }
    table.count(pending);
    const double own =
        sample == 0 ? 1.0 : static_cast<double>(table.claims.load()) / static_cast<double>(sample);
    return std::min(1.0, 1.25 * own + 0.02) * 4.0 / 3.0;
}

// Calls side(a, keyA, b, keyB) for every side of every drawn face in polygons
// [first, last), whose indices start at offset, from corner a to corner b.
template <typename Side>
void walkSides(const MeshInput& in, size_t first, size_t last, uint64_t offset, Side&& side) {
    for (size_t i = first; i < last; ++i) {
        const int16_t size = in.sizes[i];
        const size_t count = size > 0 ? static_cast<size_t>(size) : 0;
        const uint64_t start = offset;
        offset += count;
        const size_t used = drawnCorners(in, count, start);
        if (used == 0) {
            continue;
        }
        const int32_t* corners = in.indices + start;
        const auto c0 = static_cast<uint32_t>(corners[0]);
        const PositionKey k0 = keyOf(in.vertices, c0);
        uint32_t a = c0;
        PositionKey ka = k0;
        for (size_t k = 0; k < used; ++k) {
            const bool closing = k + 1 == used;
            const uint32_t b = closing ? c0 : static_cast<uint32_t>(corners[k + 1]);
            const PositionKey kb = closing ? k0 : keyOf(in.vertices, b);
            side(a, ka, b, kb);
            a = b;
            ka = kb;
        }
    }
}

// Sorts a run of edge words by their upper ends' positions.
void sortRunByPosition(uint32_t* first, uint32_t* last, const float* vertices) {
    auto bitsOf = [vertices](uint32_t word, uint32_t* bits) {
        for (size_t k = 0; k < 3; ++k) {
            bits[k] = positionBits(vertices[3 * size_t{word >> 1} + k]);
        }
    };
    auto before = [&bitsOf](uint32_t a, uint32_t b) {
        uint32_t x[3];
        uint32_t y[3];
        bitsOf(a, x);
        bitsOf(b, y);
        return bitsBefore(x, y);
    };
    std::sort(first, last, before);
}

// The edges of one share, with a table of tableSize slots; nothing, and full set, when
// the table filled up.
struct ShareWork {
    const MeshInput& in;
    const Slices& faces;
    const std::vector<uint64_t>& offsets;
    int threads;
    const StatsOptions& options;
    size_t shares;
    size_t share;
    // Each vertex's share, when the work has room for them: a side with neither end in
    // the share is then passed over without hashing its ends.
    const uint8_t* shareOfVertex = nullptr;
};

// As walkSides, but a side with neither end's vertex in the share is passed over first.
template <typename Side>
void walkSidesOfShare(const MeshInput& in, size_t first, size_t last, uint64_t offset,
                      const uint8_t* shareOfVertex, uint8_t share, Side&& side) {
    for (size_t i = first; i < last; ++i) {
        const int16_t size = in.sizes[i];
        const size_t count = size > 0 ? static_cast<size_t>(size) : 0;
        const uint64_t start = offset;
        offset += count;
        const size_t used = drawnCorners(in, count, start);
        const int32_t* corners = in.indices + start;
        for (size_t k = 0; k < used; ++k) {
            const auto a = static_cast<uint32_t>(corners[k]);
            const auto b = static_cast<uint32_t>(corners[k + 1 == used ? 0 : k + 1]);
            if (shareOfVertex[a] == share || shareOfVertex[b] == share) {
                side(a, keyOf(in.vertices, a), b, keyOf(in.vertices, b));
            }
        }
    }
}

EdgeCounts edgesOfShare(const ShareWork& w, size_t tableSize, bool& full, size_t& workBytes) {
    const MeshInput& in = w.in;
    const int threads = w.threads;
    EdgeCounts c;
    ShareTable table(tableSize, threads);
    const Slices tableSlices = slicesOf(table.size, size_t{1} << 18);
    parallelFor(tableSlices.count, threads, [&](size_t s) {
        std::fill(table.slots.get() + tableSlices.first(s), table.slots.get() + tableSlices.last(s),
                  0u);
    });

    // Each side of a face between two positions whose lower end lies in this share: the
    // lower end's vertex and hash, the upper end's vertex, and whether the side runs from
    // the upper end down.
    auto sideInShare = [&](uint32_t a, const PositionKey& ka, uint32_t b, const PositionKey& kb,
                           auto&& use) {
        const bool aLower = keyBefore(ka, kb);
        if (!aLower && !keyBefore(kb, ka)) {
            return;  // one position: no edge
        }
        const PositionKey& lower = aLower ? ka : kb;
        if (shareOf(lower.hash, w.shares) == w.share) {
            use(aLower ? a : b, lower.hash, aLower ? b : a, !aLower);
        }
    };
    auto walk = [&](auto&& use) {
        parallelFor(w.faces.count, threads, [&](size_t s) {
            if (stopped(w.options) || table.full.load(std::memory_order_relaxed)) {
                return;
            }
            size_t pending = 0;  // claims of this slice not counted yet
            auto side = [&](uint32_t a, const PositionKey& ka, uint32_t b, const PositionKey& kb) {
                sideInShare(a, ka, b, kb,
                            [&](uint32_t lower, uint64_t hash, uint32_t upper, bool reversed) {
                                use(lower, hash, upper, reversed, pending);
                            });
            };
            if (w.shareOfVertex != nullptr) {
                walkSidesOfShare(in, w.faces.first(s), w.faces.last(s), w.offsets[s],
                                 w.shareOfVertex, static_cast<uint8_t>(w.share), side);
            } else {
                walkSides(in, w.faces.first(s), w.faces.last(s), w.offsets[s], side);
            }
            table.count(pending);
        });
    };

    // The first walk welds the share's lower ends into the table as it meets them and
    // counts the sides at each.
    auto runs = std::make_unique<uint32_t[]>(table.size + 1);
    walk([&](uint32_t lower, uint64_t hash, uint32_t, bool, size_t& pending) {
        const size_t slot = table.insert(in.vertices, lower, hash, pending);
        if (slot < table.size) {
            std::atomic_ref<uint32_t>(runs[slot]).fetch_add(1, std::memory_order_relaxed);
        }
    });
    full = table.full.load();
    if (full || stopped(w.options)) {
        return c;
    }
    const uint64_t edgeWords = countsToRunEnds(runs.get(), tableSlices, threads);
    auto words = std::make_unique_for_overwrite<uint32_t[]>(std::max<uint64_t>(edgeWords, 1));
    workBytes = std::max<size_t>(workBytes, 8 * table.size + 4 * edgeWords +
                                                (w.shareOfVertex != nullptr ? in.vertexCount : 0));
    walk([&](uint32_t lower, uint64_t hash, uint32_t upper, bool reversed, size_t&) {
        const size_t slot = table.find(in.vertices, lower, hash);
        if (slot < table.size) {
            const uint32_t at =
                std::atomic_ref<uint32_t>(runs[slot]).fetch_sub(1, std::memory_order_relaxed) - 1;
            words[at] = (upper << 1) | (reversed ? 1u : 0u);
        }
    });
    if (stopped(w.options)) {
        return c;
    }
    std::vector<EdgeCounts> counts(tableSlices.count);
    parallelFor(tableSlices.count, threads, [&](size_t s) {
        EdgeCounts& sc = counts[s];
        for (size_t v = tableSlices.first(s); v < tableSlices.last(s); ++v) {
            uint32_t* first = words.get() + runs[v];
            uint32_t* last = words.get() + runs[v + 1];
            sortRunByPosition(first, last, in.vertices);
            while (first < last) {
                const uint32_t upper = *first >> 1;
                int64_t sides = 0;
                int64_t reversed = 0;
                for (; first < last && samePosition(in.vertices, *first >> 1, upper); ++first) {
                    ++sides;
                    reversed += *first & 1u;
                }
                countEdge(sc, sides, reversed);
            }
        }
    });
    for (const EdgeCounts& sc : counts) {
        addEdges(c, sc);
    }
    return c;
}

EdgeCounts edgesInShares(const MeshInput& in, const Slices& faces,
                         const std::vector<uint64_t>& offsets, int threads,
                         const StatsOptions& options, bool& cancelled, size_t& workBytes) {
    const size_t vertexCount = in.vertexCount;
    // A share holds a table slot and a run count, a word each, per position and a word
    // per side of a face; under half the memory is planned, for uneven shares and for
    // what the reading of the model may still hold.
    const double slots = slotsPerVertex(in);
    const size_t need =
        static_cast<size_t>(8.0 * slots * static_cast<double>(vertexCount)) + 4 * in.indexCount;
    const size_t plan = std::max<size_t>(options.workBytes / 20 * 9, 1);
    const size_t shares = std::clamp<size_t>((need + plan - 1) / plan, 1, 4096);
    // Beyond the planned slots: twice the batches a table keeps, so that the largest
    // table's three quarters hold every vertex of its share and it never fills.
    const size_t spare = 2 * (kClaimBatch + 8) * static_cast<size_t>(std::max(threads, 1)) + 16;

    // Vertices per share, each slice counting its own: a few slices per thread, so the
    // counts stay small however many shares there are.
    const size_t pieces = 4 * static_cast<size_t>(std::max(threads, 1));
    const Slices vertexSlices =
        slicesOf(vertexCount, std::max(kVerticesPerSlice, vertexCount / pieces + 1));
    std::vector<uint32_t> perSlice(vertexSlices.count * shares, 0);
    // Each vertex's share is kept when a byte a vertex fits beside the shares' plan.
    std::unique_ptr<uint8_t[]> shareOfVertex;
    if (shares <= 256 && vertexCount <= options.workBytes - std::min(options.workBytes, plan)) {
        shareOfVertex = std::make_unique_for_overwrite<uint8_t[]>(std::max<size_t>(vertexCount, 1));
        workBytes = std::max(workBytes, vertexCount);
    }
    parallelFor(vertexSlices.count, threads, [&](size_t s) {
        uint32_t* counts = perSlice.data() + s * shares;
        for (size_t v = vertexSlices.first(s); v < vertexSlices.last(s); ++v) {
            const size_t p = shareOf(keyOf(in.vertices, static_cast<uint32_t>(v)).hash, shares);
            ++counts[p];
            if (shareOfVertex) {
                shareOfVertex[v] = static_cast<uint8_t>(p);
            }
        }
    });
    std::vector<size_t> inShare(shares, 0);
    for (size_t s = 0; s < vertexSlices.count; ++s) {
        for (size_t p = 0; p < shares; ++p) {
            inShare[p] += perSlice[s * shares + p];
        }
    }
    workBytes = std::max(workBytes, perSlice.size() * sizeof(uint32_t));
    perSlice = {};

    EdgeCounts total;
    for (size_t share = 0; share < shares; ++share) {
        // A table with room for every vertex of the share at the most, where it never
        // fills up.
        const size_t most = inShare[share] + inShare[share] / 3 + spare;
        size_t tableSize = std::min(
            most, static_cast<size_t>(slots * static_cast<double>(inShare[share])) + spare);
        const ShareWork work{in,      faces,  offsets, threads,
                             options, shares, share,   shareOfVertex.get()};
        for (;;) {
            if (stopped(options)) {
                cancelled = true;
                return total;
            }
            bool full = false;
            const EdgeCounts c = edgesOfShare(work, tableSize, full, workBytes);
            if (full && tableSize < most) {
                tableSize = std::min(most, 2 * tableSize);
                continue;
            }
            addEdges(total, c);
            break;
        }
    }
    if (stopped(options)) {
        cancelled = true;
    }
    return total;
}

void addFace(FaceSums& sum, size_t corners, double area, double volume) {
    sum.area += area;
    sum.volume += volume;
    sum.triangles += corners >= 3 ? static_cast<int64_t>(corners - 2) : 0;
    sum.degenerate += area == 0.0 ? 1 : 0;
}

void addFaceSums(MeshStats& stats, const std::vector<FaceSums>& sums) {
    for (const FaceSums& sum : sums) {
        stats.surfaceArea += sum.area;
        stats.volume += sum.volume;
        stats.triangleCount += sum.triangles;
        stats.degenerateFaces += sum.degenerate;
    }
}

void setEdges(MeshStats& stats, const EdgeCounts& c) {
    stats.edgeCount = c.edges;
    stats.openEdges = c.open;
    stats.nonManifoldEdges = c.nonManifold;
    stats.misorientedEdges = c.misoriented;
}

MeshStats statsOfMesh(const Scene& scene, const Mesh& mesh, int threads,
                      const StatsOptions& options, bool& cancelled, size_t& workBytes) {
    MeshStats stats;
    stats.vertexCount = mesh.vertexCount;
    stats.polygonCount = mesh.polygonCount;
    if (mesh.vertices.count > 0) {
        stats.hasBox = true;
        for (size_t axis = 0; axis < 3; ++axis) {
            stats.boxSize[axis] = static_cast<double>(mesh.bounds[2 * axis + 1]) -
                                  static_cast<double>(mesh.bounds[2 * axis]);
        }
    }
    // A line mesh's segments are no faces: it has a box and vertices, as points do.
    if (mesh.kind == MeshKind::Lines) {
        stats.polygonCount = 0;
        return stats;
    }
    const MeshSpans spans = scene.arrays(mesh);
    MeshInput in;
    in.vertices = spans.vertices.data();
    in.vertexCount = std::min(spans.vertices.size() / 3, kMaxVertices);
    in.indices = spans.polygons.data();
    in.indexCount = spans.polygons.size();
    in.sizes = spans.polygonSizes.data();
    in.triangles = drawsTriangles(scene.format);

    const Slices faces = slicesOf(spans.polygonSizes.size(), kPolygonsPerSlice);
    // Where each slice's indices start.
    std::vector<uint64_t> offsets(faces.count + 1, 0);
    parallelFor(faces.count, threads, [&](size_t s) {
        uint64_t sum = 0;
        for (size_t i = faces.first(s); i < faces.last(s); ++i) {
            sum += static_cast<uint64_t>(std::max<int16_t>(in.sizes[i], 0));
        }
        offsets[s + 1] = sum;
    });
    for (size_t s = 0; s < faces.count; ++s) {
        offsets[s + 1] += offsets[s];
    }
    if (faces.count == 0) {
        return stats;  // vertices alone: no faces to sum, no edges
    }
    // The welding's table beside the representatives, then the representatives, the runs
    // and a word per side; a mesh that needs more is worked on in shares of positions.
    const size_t wholeBytes = std::max(10 * in.vertexCount, 8 * in.vertexCount + 4 * in.indexCount);
    if (wholeBytes > options.workBytes) {
        std::vector<FaceSums> sums(faces.count);
        parallelFor(faces.count, threads, [&](size_t s) {
            if (stopped(options)) {
                return;
            }
            FaceSums& sum = sums[s];
            walkFaces(
                in, faces.first(s), faces.last(s), offsets[s],
                [&sum](size_t corners, double area, double volume) {
                    addFace(sum, corners, area, volume);
                },
                [](uint32_t, uint32_t, bool) {});
        });
        if (stopped(options)) {
            cancelled = true;
            return stats;
        }
        addFaceSums(stats, sums);
        const EdgeCounts c =
            edgesInShares(in, faces, offsets, threads, options, cancelled, workBytes);
        setEdges(stats, c);
        return stats;
    }
    workBytes = std::max(workBytes, wholeBytes);

    auto canon = std::make_unique_for_overwrite<uint32_t[]>(std::max<size_t>(in.vertexCount, 1));
    weldPositions(in, canon.get(), threads);
    in.canon = canon.get();
    if (stopped(options)) {
        cancelled = true;
        return stats;
    }

    // runs[v]: first the number of edges whose lower end is v, then where v's run ends;
    // the second walk counts each down to where the run starts.
    const size_t vertexCount = in.vertexCount;
    auto runs = std::make_unique<uint32_t[]>(vertexCount + 1);
    std::vector<FaceSums> sums(faces.count);
    parallelFor(faces.count, threads, [&](size_t s) {
        if (stopped(options)) {
            return;
        }
        FaceSums& sum = sums[s];
        walkFaces(
            in, faces.first(s), faces.last(s), offsets[s],
            [&sum](size_t corners, double area, double volume) {
                addFace(sum, corners, area, volume);
            },
            [&runs](uint32_t lower, uint32_t, bool) {
                std::atomic_ref<uint32_t>(runs[lower]).fetch_add(1, std::memory_order_relaxed);
            });
    });
    if (stopped(options)) {
        cancelled = true;
        return stats;
    }
    addFaceSums(stats, sums);

    const Slices vertexSlices = slicesOf(vertexCount, kVerticesPerSlice);
    const uint64_t edgeWords = countsToRunEnds(runs.get(), vertexSlices, threads);

    auto words = std::make_unique_for_overwrite<uint32_t[]>(std::max<uint64_t>(edgeWords, 1));
    parallelFor(faces.count, threads, [&](size_t s) {
        if (stopped(options)) {
            return;
        }
        walkFaces(
            in, faces.first(s), faces.last(s), offsets[s], [](size_t, double, double) {},
            [&runs, &words](uint32_t lower, uint32_t upper, bool reversed) {
                const uint32_t at =
                    std::atomic_ref<uint32_t>(runs[lower]).fetch_sub(1, std::memory_order_relaxed) -
                    1;
                words[at] = (upper << 1) | (reversed ? 1u : 0u);
            });
    });
    if (stopped(options)) {
        cancelled = true;
        return stats;
    }

    std::vector<EdgeCounts> counts(vertexSlices.count);
    parallelFor(vertexSlices.count, threads, [&](size_t s) {
        EdgeCounts& c = counts[s];
        for (size_t v = vertexSlices.first(s); v < vertexSlices.last(s); ++v) {
            uint32_t* first = words.get() + runs[v];
            uint32_t* last = words.get() + runs[v + 1];
            sortRun(first, last);
            while (first < last) {
                const uint32_t upper = *first >> 1;
                int64_t faces = 0;
                int64_t reversed = 0;
                for (; first < last && (*first >> 1) == upper; ++first) {
                    ++faces;
                    reversed += *first & 1u;
                }
                countEdge(c, faces, reversed);
            }
        }
    });
    EdgeCounts total;
    for (const EdgeCounts& c : counts) {
        addEdges(total, c);
    }
    setEdges(stats, total);
    return stats;
}

void addTo(MeshStats& total, const MeshStats& mesh) {
    total.vertexCount += mesh.vertexCount;
    total.polygonCount += mesh.polygonCount;
    total.triangleCount += mesh.triangleCount;
    total.surfaceArea += mesh.surfaceArea;
    total.volume += mesh.volume;
    total.edgeCount += mesh.edgeCount;
    total.openEdges += mesh.openEdges;
    total.nonManifoldEdges += mesh.nonManifoldEdges;
    total.misorientedEdges += mesh.misorientedEdges;
    total.degenerateFaces += mesh.degenerateFaces;
}

std::string format(const char* pattern, auto... values) {
    char text[256];
    const int n = std::snprintf(text, sizeof text, pattern, values...);
    return std::string(text, static_cast<size_t>(std::clamp(n, 0, int{sizeof text} - 1)));
}

const char* yesNo(bool value) {
    return value ? "yes" : "no";
}

bool volumeEnclosed(const MeshStats& stats) {
    return stats.closed() && stats.consistentlyWound();
}

constexpr const char* kVolumeNote =
    "is what a closed, consistently wound mesh encloses (negative when its faces point "
    "inwards); for a mesh that is open or wound inconsistently it is the signed sum of the "
    "cones from the origin to its faces, which changes when the mesh moves";

std::string reportBlock(const std::string& title, const MeshStats& s) {
    std::string text = title + "\n";
    auto line = [&text](const char* name, const std::string& value) {
        text += format("  %-20s%s\n", name, value.c_str());
    };
    auto count = [&line](const char* name, int64_t value) {
        line(name, format("%lld", static_cast<long long>(value)));
    };
    count("Vertices", s.vertexCount);
    count("Polygons", s.polygonCount);
    count("Triangles", s.triangleCount);
    line("Box size", s.hasBox
                         ? format("%.6g x %.6g x %.6g", s.boxSize[0], s.boxSize[1], s.boxSize[2])
                         : std::string("none"));
    line("Surface area", format("%.6g", s.surfaceArea));
    line("Volume", format("%.6g%s", s.volume, volumeEnclosed(s) ? "" : "  (not enclosed)"));
    line("Closed", yesNo(s.closed()));
    count("Edges", s.edgeCount);
    count("Open edges", s.openEdges);
    count("Non-manifold edges", s.nonManifoldEdges);
    line("Wound consistently", yesNo(s.consistentlyWound()));
    count("Misoriented edges", s.misorientedEdges);
    count("Degenerate faces", s.degenerateFaces);
    return text;
}

std::string infoLine(const std::string& what, const MeshStats& s) {
    std::string text = "stats " + what + ":";
    text += format(" triangles %lld", static_cast<long long>(s.triangleCount));
    text += s.hasBox ? format(" box %.9g %.9g %.9g", s.boxSize[0], s.boxSize[1], s.boxSize[2])
                     : std::string(" box none");
    text += format(" area %.9g volume %.9g", s.surfaceArea, s.volume);
    text +=
        format(" closed %s wound-consistently %s", yesNo(s.closed()), yesNo(s.consistentlyWound()));
    text += format(" edges %lld open-edges %lld non-manifold-edges %lld misoriented-edges %lld",
                   static_cast<long long>(s.edgeCount), static_cast<long long>(s.openEdges),
                   static_cast<long long>(s.nonManifoldEdges),
                   static_cast<long long>(s.misorientedEdges));
    text += format(" degenerate-faces %lld\n", static_cast<long long>(s.degenerateFaces));
    return text;
}

}  // namespace

ModelStats computeModelStats(const Scene& scene, const StatsOptions& options) {
    const int threads = options.threads > 0 ? options.threads : workerThreadCount();
    ModelStats result;
    result.meshes.resize(scene.meshes.size());
    // Small meshes are worked on side by side, one thread each; a big one has them all.
    std::vector<size_t> small;
    std::vector<size_t> big;
    for (size_t i = 0; i < scene.meshes.size(); ++i) {
        (scene.meshes[i].polygonSizes.count < 2 * kPolygonsPerSlice ? small : big).push_back(i);
    }
    std::atomic<bool> cancelled{false};
    std::vector<size_t> smallBytes(small.size(), 0);
    parallelFor(small.size(), threads, [&](size_t k) {
        bool stop = false;
        if (!stopped(options)) {
            const size_t i = small[k];
            result.meshes[i] = statsOfMesh(scene, scene.meshes[i], 1, options, stop, smallBytes[k]);
        }
        if (stop || stopped(options)) {
            cancelled = true;
        }
    });
    for (size_t i : big) {
        bool stop = false;
        if (!cancelled && !stopped(options)) {
            result.meshes[i] =
                statsOfMesh(scene, scene.meshes[i], threads, options, stop, result.workBytes);
        }
        if (stop || stopped(options)) {
            cancelled = true;
        }
    }
    for (size_t bytes : smallBytes) {
        result.workBytes = std::max(result.workBytes, bytes);
    }
    if (cancelled) {
        ModelStats none;
        none.cancelled = true;
        return none;
    }

    MeshStats& total = result.total;
    total.meshCount = static_cast<int32_t>(scene.meshes.size());
    std::array<double, 6> box{};
    for (size_t i = 0; i < scene.meshes.size(); ++i) {
        addTo(total, result.meshes[i]);
        const Mesh& mesh = scene.meshes[i];
        if (!result.meshes[i].hasBox) {
            continue;
        }
        for (size_t axis = 0; axis < 3; ++axis) {
            const double low = mesh.bounds[2 * axis];
            const double high = mesh.bounds[2 * axis + 1];
            box[2 * axis] = total.hasBox ? std::min(box[2 * axis], low) : low;
            box[2 * axis + 1] = total.hasBox ? std::max(box[2 * axis + 1], high) : high;
        }
        total.hasBox = true;
    }
    for (size_t axis = 0; axis < 3; ++axis) {
        total.boxSize[axis] = box[2 * axis + 1] - box[2 * axis];
    }
    return result;
}

std::string statsReport(const ModelStats& stats) {
    const size_t meshes = stats.meshes.size();
    std::string text = reportBlock(
        meshes == 1 ? std::string("Model (one mesh)") : format("Total of %zu meshes", meshes),
        stats.total);
    if (meshes > 1) {
        for (size_t i = 0; i < meshes; ++i) {
            text += '\n';
            text += reportBlock(format("Mesh %zu", i + 1), stats.meshes[i]);
        }
    }
    text += "\nThe volume ";
    text += kVolumeNote;
    text += ".\n";
    return text;
}

std::string statsInfoLines(const ModelStats& stats) {
    std::string text;
    for (size_t i = 0; i < stats.meshes.size(); ++i) {
        text += infoLine(format("mesh %zu", i), stats.meshes[i]);
    }
    text += infoLine("total", stats.total);
    text += "volume: the volume ";
    text += kVolumeNote;
    text += ".\n";
    return text;
}

}  // namespace facetor
