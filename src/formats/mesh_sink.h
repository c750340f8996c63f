// Where the STL, PLY and glTF readers put what they read: meshes appended one after the
// other, with their per-vertex colours. The readers touch their output only through
// these few calls, which pass it on to a SceneBuilder.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "formats/refusal.h"
#include "io/text_chunks.h"
#include "scene/scene_builder.h"

namespace facetor {

struct MeshSink {
    explicit MeshSink(size_t fileBytes) : build(fileBytes) {}
    SceneBuilder build;
    bool full = false;  // an add passed the memory budget: the load is refused at the end
    // Where the adds past the budget go, so a reader can always write what it asked
    // room for (its counts were checked against the file already).
    std::vector<std::byte> spill;

    template <typename T>
    T* spillRoom(size_t count) {
        full = true;
        spill.assign(count * sizeof(T) + sizeof(T), std::byte{0});
        return reinterpret_cast<T*>(spill.data());
    }
};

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
    sink.build.endMesh();
    if (!sink.build.beginMesh()) {
        sink.full = true;
        static Mesh spare;
        return spare;
    }
    return sink.build.mesh();
}

// Room for `count` more vertices (x, y, z each) of the open mesh; returns where they go.
inline float* addVertices(MeshSink& sink, size_t count) {
    float* v = sink.full ? nullptr : sink.build.addVertices(count);
    return v != nullptr ? v : sink.spillRoom<float>(3 * count);
}

// As addVertices, but the vertices are left unset: the reader writes every one of them
// or refuses the file.
inline float* addVerticesToWrite(MeshSink& sink, size_t count) {
    float* v = sink.full ? nullptr : sink.build.addVerticesUnset(count);
    return v != nullptr ? v : sink.spillRoom<float>(3 * count);
}

// Keeps room for `count` vertices of the open mesh without adding them.
inline void reserveVertices(MeshSink& sink, size_t count) {
    sink.build.reserve({.vertices = count});
}

// Appends one vertex to the open mesh.
inline void addVertex(MeshSink& sink, float x, float y, float z) {
    sink.full = sink.full || !sink.build.addVertex(x, y, z);
}

// Room for `count` triangles of the open mesh; returns where their 3 * count indices go.
inline int32_t* addTriangles(MeshSink& sink, size_t count) {
    int16_t* sizes = sink.full ? nullptr : sink.build.addPolygonSizes(count);
    int32_t* indices = sizes != nullptr ? sink.build.addIndices(3 * count) : nullptr;
    if (indices == nullptr) {
        return sink.spillRoom<int32_t>(3 * count);
    }
    for (size_t k = 0; k < count; ++k) {
        sizes[k] = 3;
    }
    return indices;
}

// Keeps room for `polygons` polygons of `indices` indices in all.
inline void reservePolygons(MeshSink& sink, size_t polygons, size_t indices) {
    sink.build.reserve({.indices = indices, .polygons = polygons});
}

// Where addPolygons puts its polygons' sizes and indices.
struct PolygonRoom {
    int16_t* sizes;
    int32_t* indices;
};

// Room for `polygons` polygons of `indices` indices in all, each size to be set.
inline PolygonRoom addPolygons(MeshSink& sink, size_t polygons, size_t indices) {
    int16_t* sizes = sink.full ? nullptr : sink.build.addPolygonSizes(polygons);
    int32_t* room = sizes != nullptr ? sink.build.addIndices(indices) : nullptr;
    if (room == nullptr) {
        // One block for both: the sizes after the indices.
        auto* spill = sink.spillRoom<int32_t>(indices + polygons / 2 + 1);
        return {reinterpret_cast<int16_t*>(spill + indices), spill};
    }
    return {sizes, room};
}

// As addTriangles, but the sizes (3) and indices are left unset for the reader to write.
inline PolygonRoom addTrianglesToWrite(MeshSink& sink, size_t count) {
    int16_t* sizes = sink.full ? nullptr : sink.build.addPolygonSizesUnset(count);
    int32_t* indices = sizes != nullptr ? sink.build.addIndicesUnset(3 * count) : nullptr;
    if (indices == nullptr) {
        auto* spill = sink.spillRoom<int32_t>(3 * count + count / 2 + 1);
        return {reinterpret_cast<int16_t*>(spill + 3 * count), spill};
    }
    return {sizes, indices};
}

// The polygons and indices of the open mesh so far.
inline size_t polygonCount(MeshSink& sink) {
    return sink.build.polygonSizes().size();
}
inline size_t indexCount(MeshSink& sink) {
    return sink.build.indices().size();
}

// Keeps only the first `polygons` polygons and `indices` indices of the open mesh.
inline void keepPolygons(MeshSink& sink, size_t polygons, size_t indices) {
    sink.build.keepPolygons(polygons);
    sink.build.keepIndices(indices);
}

// Room for one polygon of `size` indices (0..kMaxPolygonSize); returns where they go.
inline int32_t* addPolygon(MeshSink& sink, int32_t size) {
    if (sink.full || !sink.build.addPolygon(static_cast<int16_t>(size))) {
        return sink.spillRoom<int32_t>(static_cast<size_t>(size));
    }
    int32_t* indices = sink.build.addIndices(static_cast<size_t>(size));
    return indices != nullptr ? indices : sink.spillRoom<int32_t>(static_cast<size_t>(size));
}

// Room for the colours (r, g, b bytes) of the open mesh's `count` vertices; returns
// where they go. A mesh without a call keeps no colours.
inline uint8_t* addColours(MeshSink& sink, size_t count) {
    uint8_t* colours = sink.full ? nullptr : sink.build.addColors(count);
    return colours != nullptr ? colours : sink.spillRoom<uint8_t>(3 * count);
}

// The meshes begun so far.
inline size_t meshCount(const MeshSink& sink) {
    return sink.build.meshCount();
}

// The vertices of the open mesh so far.
inline size_t vertexCount(const MeshSink& sink) {
    return sink.build.vertexCount();
}

// Closes the open mesh: counts, bounds and centre.
inline void endMesh(MeshSink& sink) {
    sink.build.endMesh();
}

// The finished model, or the refusal of one that passed the memory budget.
inline LoadResult finishSink(MeshSink& sink, const char* path, const char* format) {
    if (sink.full) {
        return refuse(path, format, "it holds more than memory allows");
    }
    return sink.build.finish();
}

}  // namespace facetor
