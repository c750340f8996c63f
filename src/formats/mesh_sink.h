// Where the STL, PLY and glTF readers put what they read: meshes appended one after the
// other, with their per-vertex colours. The readers touch their output only through
// these few calls, so the storage behind them can change without touching the readers.
#pragma once

#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "io/text_chunks.h"
#include "scene/mesh.h"

namespace facetor {

struct MeshSink {
    std::vector<Mesh> meshes;
};

// Grows v to `size` elements. A big array's fresh pages are first faulted in by several
// threads at once (first writes to new memory cost more than the writes themselves), so
// the one-thread fill that follows runs over memory that is already there.
template <typename T>
void reserveArray(std::vector<T>& v, size_t size) {
    constexpr size_t kSlice = size_t{4} << 20;
    if (size > v.capacity() && size * sizeof(T) >= 2 * kSlice) {
        v.reserve(size);
        auto* base = reinterpret_cast<char*>(v.data());
        const size_t pageSize = 4096;
        const auto begin =
            (reinterpret_cast<uintptr_t>(base) + v.size() * sizeof(T) + pageSize - 1) / pageSize *
            pageSize;
        const auto end =
            (reinterpret_cast<uintptr_t>(base) + size * sizeof(T)) / pageSize * pageSize;
        if (end > begin) {
            const size_t slices = (end - begin + kSlice - 1) / kSlice;
            parallelFor(slices, workerThreadCount(), [&](size_t i) {
                const uintptr_t from = begin + i * kSlice;
                const uintptr_t to = std::min<uintptr_t>(from + kSlice, end);
                madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
            });
        }
    }
    v.reserve(size);
}

template <typename T>
void growArray(std::vector<T>& v, size_t size) {
    reserveArray(v, size);
    v.resize(size);
}

// Runs work(begin, end) over [0, count) in blocks of `block`, on several threads when
// there is more than one block.
template <typename Work>
void forBlocks(size_t count, size_t block, const Work& work) {
    const size_t blocks = (count + block - 1) / block;
    if (blocks <= 1) {
        work(size_t{0}, count);
        return;
    }
    parallelFor(blocks, workerThreadCount(),
                [&](size_t i) { work(i * block, std::min(count, (i + 1) * block)); });
}

// Starts a new mesh; the calls below add to it.
inline Mesh& beginMesh(MeshSink& sink) {
    return sink.meshes.emplace_back();
}

// Room for `count` more vertices (x, y, z each) of the open mesh; returns where they go.
inline float* addVertices(MeshSink& sink, size_t count) {
    std::vector<float>& v = sink.meshes.back().vertices;
    const size_t old = v.size();
    growArray(v, old + count * 3);
    return v.data() + old;
}

// Keeps room for `count` vertices of the open mesh without adding them.
inline void reserveVertices(MeshSink& sink, size_t count) {
    sink.meshes.back().vertices.reserve(count * 3);
}

// Appends one vertex to the open mesh.
inline void addVertex(MeshSink& sink, float x, float y, float z) {
    std::vector<float>& v = sink.meshes.back().vertices;
    v.push_back(x);
    v.push_back(y);
    v.push_back(z);
}

// Room for `count` triangles of the open mesh; returns where their 3 * count indices go.
inline int32_t* addTriangles(MeshSink& sink, size_t count) {
    Mesh& mesh = sink.meshes.back();
    const size_t old = mesh.polygons.size();
    growArray(mesh.polygons, old + count * 3);
    const size_t oldSizes = mesh.polygonSizes.size();
    growArray(mesh.polygonSizes, oldSizes + count);
    std::fill(mesh.polygonSizes.begin() + static_cast<std::ptrdiff_t>(oldSizes),
              mesh.polygonSizes.end(), int16_t{3});
    return mesh.polygons.data() + old;
}

// Keeps room for `polygons` polygons of `indices` indices in all.
inline void reservePolygons(MeshSink& sink, size_t polygons, size_t indices) {
    Mesh& mesh = sink.meshes.back();
    reserveArray(mesh.polygonSizes, polygons);
    reserveArray(mesh.polygons, indices);
}

// Where addPolygons puts its polygons' sizes and indices.
struct PolygonRoom {
    int16_t* sizes;
    int32_t* indices;
};

// Room for `polygons` polygons of `indices` indices in all, each size to be set.
inline PolygonRoom addPolygons(MeshSink& sink, size_t polygons, size_t indices) {
    Mesh& mesh = sink.meshes.back();
    const size_t oldIndices = mesh.polygons.size();
    const size_t oldSizes = mesh.polygonSizes.size();
    growArray(mesh.polygons, oldIndices + indices);
    growArray(mesh.polygonSizes, oldSizes + polygons);
    return {mesh.polygonSizes.data() + oldSizes, mesh.polygons.data() + oldIndices};
}

// Room for one polygon of `size` indices (0..kMaxPolygonSize); returns where they go.
inline int32_t* addPolygon(MeshSink& sink, int32_t size) {
    Mesh& mesh = sink.meshes.back();
    const size_t old = mesh.polygons.size();
    mesh.polygons.resize(old + static_cast<size_t>(size));
    mesh.polygonSizes.push_back(static_cast<int16_t>(size));
    return mesh.polygons.data() + old;
}

// Room for the colours (r, g, b bytes) of the open mesh's `count` vertices; returns
// where they go. A mesh without a call keeps no colours.
inline uint8_t* addColours(MeshSink& sink, size_t count) {
    std::vector<uint8_t>& colours = sink.meshes.back().vertexColors;
    colours.resize(count * 3);
    return colours.data();
}

// Closes the open mesh: counts, polygon starts, bounds and centre.
inline void endMesh(MeshSink& sink) {
    Mesh& mesh = sink.meshes.back();
    if (mesh.polygonSizes.size() > 1) {
        // Room first, so the starts land in huge pages too.
        growArray(mesh.polygonStarts, mesh.polygonSizes.size());
    }
    finishMesh(mesh);
}

// The finished model.
inline LoadResult finishSink(MeshSink& sink) {
    LoadResult result;
    result.ok = true;
    result.meshes = std::move(sink.meshes);
    return result;
}

}  // namespace facetor
