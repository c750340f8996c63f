/*
 * Collects the meshes a reader produces into one Scene whose meshes share a few long arrays, and
 * keeps those arrays within a memory budget derived from the file's size. beginMesh notes where a
 * mesh starts in each array, the add methods append through grow, and endMesh turns what was
 * appended into ranges, then settles colours, normals and bounds. Entries are added at the arrays'
 * ends only, so just the last mesh can be open, and a pointer handed out holds only until its
 * array next moves. finish closes the last mesh and hands the scene over, leaving the builder
 * empty.
 */
#include "scene/scene_builder.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <limits>
#include <thread>

#include "io/text_chunks.h"

namespace facetor {

namespace {

// The fixed part of the budget, which gives even a tiny file 32 MiB to build its scene in.
constexpr size_t kAllowance = size_t{32} << 20;

// Ranges count in 32 bits: no array may hold more entries than that.
constexpr size_t kMaxEntries = std::numeric_limits<uint32_t>::max();

// Gives array room for capacity entries. A SceneArray moves to its larger block by one
// copy of its bytes (the vector itself would construct entry by entry).
template <typename T, typename Allocator>
void reserveArray(std::vector<T, Allocator>& array, size_t capacity) {
    // With the standard allocator the vector moves its own entries; this is also the branch for
    // entry types that may not be copied as raw bytes.
    if constexpr (std::is_same_v<Allocator, std::allocator<T>>) {
        array.reserve(capacity);
    } else if (capacity > array.capacity()) {
        std::vector<T, Allocator> larger;
        larger.reserve(capacity);
        // The resize makes the entries exist before memcpy writes over them. It stays within the
        // capacity just reserved, so nothing moves.
        larger.resize(array.size());
        // An empty vector may have a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (!array.empty()) {
            std::memcpy(larger.data(), array.data(), array.size() * sizeof(T));
        }
        // The old block goes to larger and is freed on leaving the scope, so both blocks exist
        // during the copy.
        array.swap(larger);
    }
}

// A big array's fresh pages are first faulted in by several threads at once (the first
// write to new memory costs more than the write itself), so the one-thread fill that
// follows runs over memory that is already there.
template <typename T, typename Allocator>
void reserveFaulted(std::vector<T, Allocator>& array, size_t capacity) {
    constexpr size_t kSlice = size_t{4} << 20;
    const size_t old = array.capacity();
    reserveArray(array, capacity);
    // Nothing to do when the array kept its block, or when the unfilled part is under 8 MiB, two
    // slices.
    if (array.capacity() == old || (capacity - array.size()) * sizeof(T) < 2 * kSlice) {
        return;
    }
    constexpr uintptr_t kPage = 4096;
    const auto base = reinterpret_cast<uintptr_t>(array.data());
    // Rounded inwards to whole pages, since madvise needs an aligned start and the pages must lie
    // inside the unused part. If the used bytes end at address 5000 and the block at 20000, the
    // pages from 8192 to 16384 are faulted in.
    const uintptr_t begin = (base + array.size() * sizeof(T) + kPage - 1) / kPage * kPage;
    const uintptr_t end = (base + capacity * sizeof(T)) / kPage * kPage;
    if (end <= begin) {
        return;
    }
    const size_t slices = (end - begin + kSlice - 1) / kSlice;
    parallelFor(slices, workerThreadCount(), [&](size_t i) {
        const uintptr_t from = begin + i * kSlice;
        const uintptr_t to = std::min<uintptr_t>(from + kSlice, end);
        // The result is ignored on purpose of the call: it changes no contents, and a page it does
        // not fault in is faulted by the first write as usual.
        madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
    });
}

// Sets count entries to zero, a big run in slices on several threads.
template <typename T>
void clearEntries(T* first, size_t count) {
    // Counted in entries, not bytes: 1048576 floats make one slice of 4 MiB. Runs under four
    // slices, 16 MiB, are cleared on the calling thread.
    constexpr size_t kSlice = (size_t{4} << 20) / sizeof(T);
    if (count < 4 * kSlice) {
        std::fill(first, first + count, T{});
        return;
    }
    parallelFor((count + kSlice - 1) / kSlice, workerThreadCount(), [&](size_t i) {
        T* const from = first + i * kSlice;
        std::fill(from, first + std::min(count, (i + 1) * kSlice), T{});
    });
}

// Goes by capacity, not size, because reserved memory counts against the budget even before it is
// filled.
template <typename T, typename Allocator>
size_t capacityBytes(const std::vector<T, Allocator>& array) {
    return array.capacity() * sizeof(T);
}

// Reserves count more entries; false when that passes the room left.
template <typename T, typename Allocator>
bool reserveMore(std::vector<T, Allocator>& array, size_t count, size_t& room) {
    if (count == 0) {
        return true;
    }
    // Both limits are written as a subtraction or a division, so a huge count from a damaged file
    // cannot overflow the test itself.
    if (count > (kMaxEntries - array.size()) || count > room / sizeof(T)) {
        return false;
    }
    const size_t wanted = array.size() + count;
    if (wanted > array.capacity()) {
        // Only growth past the present capacity is charged: with 100 entries in room for 160,
        // asking for 100 more charges 40. The caller's room is reduced, so the next array sees
        // what is left.
        room -= (wanted - array.capacity()) * sizeof(T);
        // Room a reader reserves is touched only as it fills it: a count may be high
        // (DXF face words), and a reader that hands back its file's pages as it goes
        // keeps its peak low only if the arrays grow in memory at the same pace.
        reserveArray(array, wanted);
    }
    return true;
}

}  // namespace

// Eight times the file plus the allowance, so a file of 1 MiB may build a scene of 40 MiB. A size
// whose product would overflow gets SIZE_MAX instead.
SceneBuilder::SceneBuilder(size_t fileBytes)
    : budget_(fileBytes > (SIZE_MAX - kAllowance) / 8 ? SIZE_MAX : 8 * fileBytes + kAllowance) {}

// The helper of touchAhead: the reserved arrays as they were when it began, and how
// many meshes the reader has ended. Faulting pages in writes nothing, so it is harmless
// even should an array move away meanwhile.
struct SceneBuilder::Toucher {
    // Addresses of one array's unfilled part. Everything from begin up to touched has already been
    // asked for, so touched only moves forward.
    struct Region {
        uintptr_t begin = 0;
        uintptr_t end = 0;
        uintptr_t touched = 0;
    };
    std::array<Region, 5> regions;
    // Must not be zero, as run divides by it; touchAhead starts no helper when no mesh has been
    // reserved.
    size_t reservedMeshes = 0;
    // Written by the reader's thread and read by the helper. It is only a measure of progress and
    // guards no other data, so relaxed order is enough.
    std::atomic<size_t> meshesEnded{0};
    std::atomic<bool> stop{false};
    std::thread thread;

    // Assumes the arrays fill at the pace of the meshes: the share of reserved meshes ended,
    // applied to each region, says how far the reader has come, and the helper stays 4 MiB ahead
    // of that.
    void run() {
        constexpr uintptr_t kAhead = uintptr_t{4} << 20;
        constexpr uintptr_t kPage = 4096;
        while (!stop.load(std::memory_order_relaxed)) {
            const double done = static_cast<double>(meshesEnded.load(std::memory_order_relaxed)) /
                                static_cast<double>(reservedMeshes);
            bool behind = false;
            for (Region& r : regions) {
                if (r.end <= r.begin) {
                    continue;
                }
                const auto span = static_cast<double>(r.end - r.begin);
                // With a quarter of the meshes ended, a region of 64 MiB is wanted up to 16 + 4 =
                // 20 MiB.
                uintptr_t target = r.begin + static_cast<uintptr_t>(span * done) + kAhead;
                // Capped at the region's end, which also covers a reader that ends more meshes
                // than it reserved, and rounded down so that only whole pages are asked for.
                target = std::min(target, r.end) / kPage * kPage;
                if (target > r.touched) {
                    madvise(reinterpret_cast<void*>(r.touched), target - r.touched,
                            MADV_POPULATE_WRITE);
                    // Advanced whether or not the call succeeded, so a refused stretch is not
                    // asked for again and again.
                    r.touched = target;
                    behind = true;
                }
            }
            // Sleeps only after a pass that found every region far enough ahead; otherwise it
            // looks again at once.
            if (!behind) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        }
    }
};

// Covers a load given up before finish: destroying a thread that is still joinable would end the
// program.
SceneBuilder::~SceneBuilder() {
    stopTouching();
}

void SceneBuilder::stopTouching() {
    if (toucher_) {
        // The order matters: the helper works on the Toucher through a plain pointer, so it has to
        // be told to stop and joined before the object is freed.
        toucher_->stop = true;
        toucher_->thread.join();
        toucher_.reset();
    }
}

// Meant to follow reserve, since it works on the capacity it finds. A second call while a helper
// runs does nothing.
void SceneBuilder::touchAhead() {
    if (toucher_ || scene_.meshes.capacity() == 0) {
        return;
    }
    toucher_ = std::make_unique<Toucher>();
    constexpr uintptr_t kPage = 4096;
    auto region = [](const auto& array) {
        const auto base = reinterpret_cast<uintptr_t>(array.data());
        Toucher::Region r;
        // The start is rounded up to a page boundary, past the page that may already hold entries;
        // madvise needs that alignment.
        r.begin = (base + array.size() * sizeof(array[0]) + kPage - 1) / kPage * kPage;
        r.end = base + array.capacity() * sizeof(array[0]);
        r.touched = r.begin;
        return r;
    };
    toucher_->regions = {region(scene_.meshes), region(scene_.allVertices),
                         region(scene_.allPolygons), region(scene_.allPolygonSizes),
                         region(scene_.allVertexColors)};
    toucher_->reservedMeshes = scene_.meshes.capacity();
    // Started last, because the thread reads regions and reservedMeshes without a lock and they
    // must be complete by then.
    toucher_->thread = std::thread([t = toucher_.get()] { t->run(); });
}

// The figure that every budget test starts from: the capacities of all the scene's arrays, filled
// or not.
size_t SceneBuilder::heldBytes() const {
    return capacityBytes(scene_.meshes) + capacityBytes(scene_.allVertices) +
           capacityBytes(scene_.allPolygons) + capacityBytes(scene_.allPolygonSizes) +
           capacityBytes(scene_.allVertexColors) + capacityBytes(scene_.allNormals);
}

// Raises the budget at the constructor's rate but without a second allowance: 1 MiB more adds 8
// MiB. Product and sum each stop at SIZE_MAX instead of wrapping.
void SceneBuilder::addFileBytes(size_t bytes) {
    const size_t more = bytes > SIZE_MAX / 8 ? SIZE_MAX : 8 * bytes;
    budget_ = more > SIZE_MAX - budget_ ? SIZE_MAX : budget_ + more;
}

// Asks without allocating or changing anything. The arrays draw on one shared room in turn, so
// sizes that would fit one by one can still fail together.
bool SceneBuilder::fits(const SceneSizes& sizes) const {
    const size_t held = heldBytes();
    if (held > budget_) {
        return false;
    }
    size_t room = budget_ - held;
    // count more items of `per` entries of the array each (a vertex is three floats).
    auto fitsIn = [&room](const auto& array, size_t count, size_t per) {
        const size_t used = array.size() / per;
        if (count > kMaxEntries / per - used) {
            return false;
        }
        const size_t wanted = (used + count) * per;
        // Spare capacity is free here: with 10 vertices in room for 60 floats, 15 more want 75
        // floats, of which 15, or 60 bytes, are charged.
        const size_t extra = wanted > array.capacity() ? wanted - array.capacity() : 0;
        const size_t size = sizeof(array[0]);
        if (extra > room / size) {
            return false;
        }
        room -= extra * size;
        return true;
    };
    return fitsIn(scene_.meshes, sizes.meshes, 1) &&
           fitsIn(scene_.allVertices, sizes.vertices, 3) &&
           fitsIn(scene_.allPolygons, sizes.indices, 1) &&
           fitsIn(scene_.allPolygonSizes, sizes.polygons, 1);
}

bool SceneBuilder::reserve(const SceneSizes& sizes) {
    const size_t held = heldBytes();
    if (held > budget_) {
        return false;
    }
    // Check everything against the room before allocating anything.
    size_t room = budget_ - held;
    // Charges the full count even where an array has spare capacity, so this test is stricter than
    // the one in fits.
    auto fits = [&room](size_t count, size_t size, size_t used) {
        if (count == 0) {
            return true;
        }
        if (count > kMaxEntries - used || count > room / size) {
            return false;
        }
        room -= count * size;
        return true;
    };
    if (!fits(sizes.meshes, sizeof(Mesh), scene_.meshes.size()) ||
        !fits(sizes.vertices, 3 * sizeof(float), scene_.allVertices.size() / 3) ||
        !fits(sizes.indices, sizeof(int32_t), scene_.allPolygons.size()) ||
        !fits(sizes.polygons, sizeof(int16_t), scene_.allPolygonSizes.size())) {
        return false;
    }
    // The checks above used the room up, so it starts again for the real reservations, which
    // charge no more than the checks did. The product 3 * sizes.vertices cannot overflow, as the
    // count was held to room / 12.
    room = budget_ - held;
    return reserveMore(scene_.meshes, sizes.meshes, room) &&
           reserveMore(scene_.allVertices, 3 * sizes.vertices, room) &&
           reserveMore(scene_.allPolygons, sizes.indices, room) &&
           reserveMore(scene_.allPolygonSizes, sizes.polygons, room);
}

// Makes room for count more entries and returns the first of them, zeroed. An array
// grows by half its size at a time (or to what is asked, when more), and never past
// the budget: near it, it takes what is left in one step, so a reader that goes on
// adding fails after one last move instead of moving the array for every entry.
// Unless cleared, the entries are left unset.
template <typename T, typename Allocator>
T* SceneBuilder::grow(std::vector<T, Allocator>& array, size_t count, bool cleared) {
    const size_t size = array.size();
    if (count > kMaxEntries - size) {
        return nullptr;
    }
    const size_t wanted = size + count;
    if (wanted > array.capacity()) {
        const size_t held = heldBytes();
        // Held memory can exceed the budget, since addMesh takes over arrays made elsewhere; room
        // is then zero instead of a wrapped difference.
        const size_t room = held < budget_ ? budget_ - held : 0;
        const size_t extra = wanted - array.capacity();
        if (extra > room / sizeof(T)) {
            return nullptr;
        }
        // A full array of 1000 entries that needs one more goes to 1500. If the budget has room
        // for only 200 more, it goes to 1200.
        size_t target = array.capacity() + array.capacity() / 2;
        if (target < wanted) {
            target = wanted;
        }
        const size_t most = std::min(kMaxEntries, array.capacity() + room / sizeof(T));
        if (target > most) {
            target = most;
        }
        reserveFaulted(array, target);
    }
    if (array.capacity() == 0) {
        reserveArray(array, 1);  // so that an add of nothing still gives a place, not nullptr
    }
    // The capacity is already there, so this moves nothing. With the standard allocator it also
    // initialises the new entries, which is why cleared matters only for the other arrays.
    array.resize(wanted);
    if constexpr (!std::is_same_v<Allocator, std::allocator<T>>) {
        if (cleared) {
            clearEntries(array.data() + size, count);
        }
    }
    return array.data() + size;
}

bool SceneBuilder::beginMesh() {
    Mesh* mesh = grow(scene_.meshes, 1);
    if (mesh == nullptr) {
        return false;
    }
    // Starts are taken from the arrays' present ends, in triples for vertices, colours and
    // normals. endMesh subtracts them from the later ends to get the counts.
    mesh->vertices.first = static_cast<uint32_t>(scene_.allVertices.size() / 3);
    mesh->polygons.first = static_cast<uint32_t>(scene_.allPolygons.size());
    mesh->polygonSizes.first = static_cast<uint32_t>(scene_.allPolygonSizes.size());
    mesh->vertexColors.first = static_cast<uint32_t>(scene_.allVertexColors.size() / 3);
    mesh->normals.first = static_cast<uint32_t>(scene_.allNormals.size() / 3);
    open_ = true;
    return true;
}

float* SceneBuilder::addVertices(size_t count) {
    // Tested before multiplying, so that 3 * count stays within 32 bits.
    if (count > kMaxEntries / 3) {
        return nullptr;
    }
    return grow(scene_.allVertices, 3 * count);
}

// The caller must write all 3 * count floats before endMesh, which may read them to compute the
// bounds.
float* SceneBuilder::addVerticesUnset(size_t count) {
    if (count > kMaxEntries / 3) {
        return nullptr;
    }
    return grow(scene_.allVertices, 3 * count, false);
}

int32_t* SceneBuilder::addIndicesUnset(size_t count) {
    return grow(scene_.allPolygons, count, false);
}

int16_t* SceneBuilder::addPolygonSizesUnset(size_t count) {
    return grow(scene_.allPolygonSizes, count, false);
}

// Goes through grow for each vertex; growth by half keeps the number of moves small when a reader
// does not know its count beforehand.
bool SceneBuilder::addVertexGrowing(float x, float y, float z) {
    float* v = addVertices(1);
    if (v == nullptr) {
        return false;
    }
    v[0] = x;
    v[1] = y;
    v[2] = z;
    return true;
}

int32_t* SceneBuilder::addIndices(size_t count) {
    return grow(scene_.allPolygons, count);
}

bool SceneBuilder::addIndexGrowing(int32_t index) {
    int32_t* slot = grow(scene_.allPolygons, 1);
    if (slot == nullptr) {
        return false;
    }
    *slot = index;
    return true;
}

bool SceneBuilder::addPolygonGrowing(int16_t size) {
    int16_t* slot = grow(scene_.allPolygonSizes, 1);
    if (slot == nullptr) {
        return false;
    }
    *slot = size;
    return true;
}

int16_t* SceneBuilder::addPolygonSizes(size_t count) {
    return grow(scene_.allPolygonSizes, count);
}

// Takes a number of colours, three bytes each. endMesh keeps them only if the mesh ends with
// exactly one per vertex.
uint8_t* SceneBuilder::addColors(size_t count) {
    if (count > kMaxEntries / 3) {
        return nullptr;
    }
    return grow(scene_.allVertexColors, 3 * count);
}

float* SceneBuilder::addNormals(size_t count, bool perCorner) {
    if (count > kMaxEntries / 3) {
        return nullptr;
    }
    // One flag serves the whole mesh, so the last call decides whether endMesh compares the
    // normals with the indices or with the vertices.
    mesh().normalsPerCorner = perCorner;
    return grow(scene_.allNormals, 3 * count);
}

// Counts from the last mesh's start to the array's end, so at least one mesh must have been begun.
size_t SceneBuilder::vertexCount() const {
    return scene_.allVertices.size() / 3 - scene_.meshes.back().vertices.first;
}

// The span covers the last mesh only and is invalid once the vertex array grows.
std::span<float> SceneBuilder::vertices() {
    const size_t first = 3 * size_t{scene_.meshes.back().vertices.first};
    return {scene_.allVertices.data() + first, scene_.allVertices.size() - first};
}

std::span<int32_t> SceneBuilder::indices() {
    const size_t first = scene_.meshes.back().polygons.first;
    return {scene_.allPolygons.data() + first, scene_.allPolygons.size() - first};
}

std::span<int16_t> SceneBuilder::polygonSizes() {
    const size_t first = scene_.meshes.back().polygonSizes.first;
    return {scene_.allPolygonSizes.data() + first, scene_.allPolygonSizes.size() - first};
}

void SceneBuilder::keepVertices(size_t count) {
    if (count < vertexCount()) {
        // Can only shorten: a mesh that starts at vertex 100 and keeps 20 leaves 120 vertices, 360
        // floats. Indices already added are not adjusted, so none should name a vertex that goes.
        scene_.allVertices.resize(3 * (size_t{mesh().vertices.first} + count));
    }
}

void SceneBuilder::keepIndices(size_t count) {
    if (count < indices().size()) {
        scene_.allPolygons.resize(size_t{mesh().polygons.first} + count);
    }
}

void SceneBuilder::keepPolygons(size_t count) {
    if (count < polygonSizes().size()) {
        scene_.allPolygonSizes.resize(size_t{mesh().polygonSizes.first} + count);
    }
}

void SceneBuilder::endMesh() {
    // Makes a second call harmless, so finish and addMesh can call this whether or not the reader
    // closed its mesh.
    if (!open_) {
        return;
    }
    open_ = false;
    Mesh& m = scene_.meshes.back();
    m.vertices.count = static_cast<uint32_t>(scene_.allVertices.size() / 3 - m.vertices.first);
    m.polygons.count = static_cast<uint32_t>(scene_.allPolygons.size() - m.polygons.first);
    m.polygonSizes.count =
        static_cast<uint32_t>(scene_.allPolygonSizes.size() - m.polygonSizes.first);
    m.vertexColors.count =
        static_cast<uint32_t>(scene_.allVertexColors.size() / 3 - m.vertexColors.first);
    // Colours for only some vertices are dropped, and the array is cut back to this mesh's start
    // so that the next mesh's colours begin in the right place.
    if (m.vertexColors.count != m.vertices.count) {
        scene_.allVertexColors.resize(3 * size_t{m.vertexColors.first});
        m.vertexColors.count = 0;
    }
    m.normals.count = static_cast<uint32_t>(scene_.allNormals.size() / 3 - m.normals.first);
    // A mesh of 4 vertices and two triangles needs 6 normals when they are per corner and 4
    // otherwise; any other number is dropped like the colours.
    if (m.normals.count != (m.normalsPerCorner ? m.polygons.count : m.vertices.count)) {
        scene_.allNormals.resize(3 * size_t{m.normals.first});
        m.normals.count = 0;
        m.normalsPerCorner = false;
    }
    m.vertexCount = static_cast<int32_t>(m.vertices.count);
    m.polygonCount = static_cast<int32_t>(m.polygonSizes.count);
    // Bounds that came with addMesh go first, then those from setMeshBounds; only without either
    // are the vertices read. The pointer is cleared at once because it refers to the caller's
    // arrays.
    if (givenBounds_ != nullptr) {
        m.bounds = givenBounds_->bounds;
        m.centerOfMass = givenBounds_->centerOfMass;
        m.nonFiniteVertices = static_cast<int32_t>(givenBounds_->nonFiniteVertices);
        givenBounds_ = nullptr;
    } else if (boundsSet_) {
        m.bounds = setBounds_.bounds;
        m.centerOfMass = setBounds_.centerOfMass;
        m.nonFiniteVertices = static_cast<int32_t>(setBounds_.nonFiniteVertices);
    } else {
        m.nonFiniteVertices =
            static_cast<int32_t>(computeBounds(scene_.vertices(m), m.bounds, m.centerOfMass));
    }
    // Bounds set for this mesh must not carry over to the next one.
    boundsSet_ = false;
    if (toucher_) {
        toucher_->meshesEnded.store(scene_.meshes.size(), std::memory_order_relaxed);
    }
}

// Adds a whole mesh of one polygon whose indices simply run 0, 1, 2 and so on. The size must not
// be negative, as it is converted to an unsigned count.
bool SceneBuilder::addPolygonMesh(std::span<const float> vertices, int16_t size) {
    const auto count = static_cast<size_t>(size);
    Scene& s = scene_;
    // When every array has room already, nothing below can move or exceed the budget, so the mesh
    // can be written without the checks in grow.
    const bool room = s.meshes.size() < s.meshes.capacity() &&
                      s.allVertices.capacity() - s.allVertices.size() >= vertices.size() &&
                      s.allPolygons.capacity() - s.allPolygons.size() >= count &&
                      s.allPolygonSizes.size() < s.allPolygonSizes.capacity();
    if (!room || open_) {
        // The general path, which grows the arrays within the budget.
        float* v = beginMesh() ? addVertices(vertices.size() / 3) : nullptr;
        // Each step runs only if the one before gave a place, so a single test of indices covers
        // three possible failures.
        int32_t* indices = v != nullptr ? addIndices(count) : nullptr;
        if (indices == nullptr || !addPolygon(size)) {
            return false;
        }
        std::copy(vertices.begin(), vertices.end(), v);
        for (size_t k = 0; k < count; ++k) {
            indices[k] = static_cast<int32_t>(k);
        }
        endMesh();
        return true;
    }
    // Fills in directly what beginMesh and endMesh would work out. After 6 earlier vertices a
    // triangle gets the vertex range {6, 3}, while its indices stay 0, 1, 2, counted from its own
    // first vertex.
    Mesh& m = s.meshes.emplace_back();
    m.vertices = {static_cast<uint32_t>(s.allVertices.size() / 3),
                  static_cast<uint32_t>(vertices.size() / 3)};
    m.polygons = {static_cast<uint32_t>(s.allPolygons.size()), static_cast<uint32_t>(count)};
    m.polygonSizes = {static_cast<uint32_t>(s.allPolygonSizes.size()), 1};
    m.vertexColors.first = static_cast<uint32_t>(s.allVertexColors.size() / 3);
    m.vertexCount = static_cast<int32_t>(m.vertices.count);
    m.polygonCount = 1;
    s.allVertices.insert(s.allVertices.end(), vertices.begin(), vertices.end());
    for (size_t k = 0; k < count; ++k) {
        s.allPolygons.push_back(static_cast<int32_t>(k));
    }
    s.allPolygonSizes.push_back(size);
    m.nonFiniteVertices = static_cast<int32_t>(computeBounds(vertices, m.bounds, m.centerOfMass));
    if (toucher_) {
        toucher_->meshesEnded.store(s.meshes.size(), std::memory_order_relaxed);
    }
    return true;
}

bool SceneBuilder::addMesh(MeshArrays&& arrays) {
    endMesh();
    // Has to be settled before beginMesh, which adds an entry to meshes and would make the scene
    // look filled.
    const bool empty = scene_.meshes.empty() && scene_.allVertices.empty() &&
                       scene_.allPolygons.empty() && scene_.allPolygonSizes.empty();
    if (!beginMesh()) {
        return false;
    }
    if (empty) {
        // The first mesh's arrays become the scene's own without a copy, replacing anything
        // reserved for them; heldBytes counts their capacity from then on.
        scene_.allVertices = std::move(arrays.vertices);
        scene_.allPolygons = std::move(arrays.polygons);
        scene_.allPolygonSizes = std::move(arrays.polygonSizes);
    } else {
        float* vertices = addVertices(arrays.vertices.size() / 3);
        int32_t* indices = vertices != nullptr ? addIndices(arrays.polygons.size()) : nullptr;
        int16_t* sizes = indices != nullptr ? addPolygonSizes(arrays.polygonSizes.size()) : nullptr;
        if (sizes == nullptr) {
            return false;
        }
        std::copy(arrays.vertices.begin(), arrays.vertices.end(), vertices);
        std::copy(arrays.polygons.begin(), arrays.polygons.end(), indices);
        std::copy(arrays.polygonSizes.begin(), arrays.polygonSizes.end(), sizes);
    }
    // Points at the caller's arrays only for the call below, which reads the bounds and clears the
    // pointer. Moving the vertices out has not touched those fields.
    givenBounds_ = arrays.boundsDone ? &arrays : nullptr;
    endMesh();
    return true;
}

void SceneBuilder::setMeshBounds(const std::array<float, 6>& bounds,
                                 const std::array<float, 3>& centre, size_t nonFiniteVertices) {
    // Counts only between beginMesh and endMesh; it spares endMesh the pass over the vertices.
    if (!open_) {
        return;
    }
    boundsSet_ = true;
    setBounds_.bounds = bounds;
    setBounds_.centerOfMass = centre;
    setBounds_.nonFiniteVertices = nonFiniteVertices;
}

// Undoes beginMesh and everything added since by cutting each array back to its recorded start.
// The capacity stays for the next mesh, and a mesh already ended is left alone.
void SceneBuilder::dropMesh() {
    if (!open_) {
        return;
    }
    open_ = false;
    boundsSet_ = false;
    const Mesh& m = scene_.meshes.back();
    scene_.allVertices.resize(3 * size_t{m.vertices.first});
    scene_.allPolygons.resize(m.polygons.first);
    scene_.allPolygonSizes.resize(m.polygonSizes.first);
    scene_.allVertexColors.resize(3 * size_t{m.vertexColors.first});
    scene_.allNormals.resize(3 * size_t{m.normals.first});
    // Comes last because m refers to this very entry.
    scene_.meshes.pop_back();
}

LoadResult SceneBuilder::finish() {
    endMesh();
    // The helper is joined before the arrays leave the builder, so it never works on memory that
    // the scene's new owner may free.
    stopTouching();
    scene_.meshCount = static_cast<int32_t>(scene_.meshes.size());
    scene_.generation = newSceneGeneration();
    LoadResult result;
    result.ok = true;
    result.scene = std::move(scene_);
    // A moved-from scene has no promised contents, so the builder is put back to an empty one
    // explicitly; its budget stays as it was.
    scene_ = Scene{};
    return result;
}

}  // namespace facetor
