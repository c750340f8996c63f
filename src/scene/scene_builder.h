// Builds a Scene mesh by mesh, the way every reader fills one. The arrays grow within a
// budget set by the size of the file being read, so no file, however it is packed, makes
// a reader hold much more memory than its bytes can justify.
//
// A reader's loop:
//
//     SceneBuilder build(bytes.size());
//     build.reserve({.meshes = 1, .vertices = n, .indices = 3 * f, .polygons = f});
//     if (!build.beginMesh()) return refuse(...);          // past the budget
//     float* xyz = build.addVertices(n);                    // 3 * n floats to fill
//     for each polygon: build.addPolygon(size) and build.addIndex(i) per index,
//                       or build.addIndices(size) to fill in place
//     build.endMesh();                                      // counts, bounds, centre
//     ... more meshes ...
//     return build.finish();                                // LoadResult, ok
//
// Every add returns false or nullptr when the budget would be passed; nothing has been
// added then, and the reader refuses the file. Indices are not checked here: a reader
// checks each as it reads it, and loadModel checks them all again once.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "scene/mesh.h"

namespace facetor {

// What a reader knows it will add, for one allocation of each array.
struct SceneSizes {
    size_t meshes = 0;
    size_t vertices = 0;
    size_t indices = 0;
    size_t polygons = 0;
};

// The arrays of one mesh laid out by a reader on its own, as the text readers do when
// they fill them from several threads at once; SceneBuilder::addMesh takes them over.
struct MeshArrays {
    SceneArray<float> vertices;  // x, y, z per vertex
    SceneArray<int32_t> polygons;
    SceneArray<int16_t> polygonSizes;
    // computeBounds over the vertices, set by a reader that worked them out beside its
    // other work; else the builder works them out when the mesh ends.
    bool boundsDone = false;
    std::array<float, 6> bounds{};
    std::array<float, 3> centerOfMass{};
    size_t nonFiniteVertices = 0;  // what computeBounds left out
};

class SceneBuilder {
public:
    // The budget: 8 times fileBytes plus 32 MB for the arrays and mesh records together,
    // so that even while an array moves to a larger block the reader stays within 16
    // times the file plus 64 MB.
    explicit SceneBuilder(size_t fileBytes);
    ~SceneBuilder();
    SceneBuilder(const SceneBuilder&) = delete;
    SceneBuilder& operator=(const SceneBuilder&) = delete;
    SceneBuilder(SceneBuilder&&) = default;

    // Raises the budget as if the file were `bytes` longer: for the files a model names,
    // which a reader reads beside it.
    void addFileBytes(size_t bytes);

    // Notes a file beside the model that the reading read (Scene::companionFiles), once.
    void addCompanionFile(const std::string& path) {
        std::vector<std::string>& files = scene_.companionFiles;
        if (std::find(files.begin(), files.end(), path) == files.end()) {
            files.push_back(path);
        }
    }

    // Whether sizes more of everything fit the budget now (room the arrays hold already
    // counts), with nothing allocated: for a reader whose counts its bytes do not bound.
    bool fits(const SceneSizes& sizes) const;

    // Allocates room for sizes more of everything at once (its pages are touched as
    // the adds fill them). False, and nothing allocated, when that would pass the
    // budget; the adds still work and grow as they need.
    bool reserve(const SceneSizes& sizes);

    // For a reader that fills what it reserved mesh by mesh, each mesh about the same
    // size (DXF faces): a helper thread faults the reserved pages in a little ahead of
    // the meshes ended so far, so clearing new memory does not hold up the reading and
    // the memory in use still grows only with what is read. Ends with finish().
    void touchAhead();

    // Starts a new mesh after the ones before (the last must have ended). False when
    // its record does not fit the budget.
    bool beginMesh();
    // The mesh being built, for the fields a reader sets itself (origin, transform, and
    // after endMesh the bounds of formats that store their own).
    Mesh& mesh() { return scene_.meshes.back(); }

    // Appends count vertices to the mesh and returns their 3 * count floats (zeroed)
    // to fill, or nullptr past the budget.
    float* addVertices(size_t count);
    bool addVertex(float x, float y, float z) {
        if (scene_.allVertices.capacity() - scene_.allVertices.size() >= 3) {
            scene_.allVertices.insert(scene_.allVertices.end(), {x, y, z});
            return true;
        }
        return addVertexGrowing(x, y, z);
    }
    // Appends count indices and returns them (zeroed) to fill, or nullptr.
    int32_t* addIndices(size_t count);
    bool addIndex(int32_t index) {
        if (scene_.allPolygons.size() < scene_.allPolygons.capacity()) {
            scene_.allPolygons.push_back(index);
            return true;
        }
        return addIndexGrowing(index);
    }
    // Appends one polygon of size indices (the indices themselves come with addIndex
    // or addIndices).
    bool addPolygon(int16_t size) {
        if (scene_.allPolygonSizes.size() < scene_.allPolygonSizes.capacity()) {
            scene_.allPolygonSizes.push_back(size);
            return true;
        }
        return addPolygonGrowing(size);
    }
    // Appends count polygon sizes and returns them (zeroed) to fill, or nullptr.
    int16_t* addPolygonSizes(size_t count);

    // As addVertices, addIndices and addPolygonSizes, but the entries are left unset (the
    // fresh pages are still faulted in on several threads first): for a reader that
    // writes every one of them before the mesh ends, or refuses the file.
    float* addVerticesUnset(size_t count);
    int32_t* addIndicesUnset(size_t count);
    int16_t* addPolygonSizesUnset(size_t count);

    // Appends the colours (red, green, blue bytes) of count vertices of the mesh and
    // returns them (zeroed) to fill, or nullptr. A mesh has colours for all its
    // vertices or none.
    uint8_t* addColors(size_t count);

    // Appends count normals (x, y, z floats) the file gives the mesh and returns them
    // (zeroed) to fill, or nullptr: one per vertex, or, with perCorner, one per index of
    // its polygons. A mesh that ends with another number of them has none.
    float* addNormals(size_t count, bool perCorner = false);

    // The meshes begun so far.
    size_t meshCount() const { return scene_.meshes.size(); }
    // What the mesh being built holds so far.
    size_t vertexCount() const;
    std::span<float> vertices();
    std::span<int32_t> indices();
    std::span<int16_t> polygonSizes();

    // Keeps only the first count vertices, indices or polygons of the mesh being built
    // (0 drops them all: a later list of a mesh replaces an earlier one).
    void keepVertices(size_t count);
    void keepIndices(size_t count);
    void keepPolygons(size_t count);

    // Adds a whole mesh of one polygon over all its vertices (indices 0, 1, ... up to
    // size), as a DXF face is: what beginMesh, addVertices, addIndices, addPolygon and
    // endMesh do together, in one step for readers that make millions of them. False
    // past the budget. No mesh may be open.
    bool addPolygonMesh(std::span<const float> vertices, int16_t size);

    // Adds a whole mesh of arrays laid out elsewhere and ends it; the first mesh of a
    // scene hands its arrays over without a copy. False past the budget.
    bool addMesh(MeshArrays&& arrays);

    // Ends the mesh being built: its ranges and counts, then bounds and centerOfMass
    // over its vertices as computeBounds gives them. Colours that do not cover every
    // vertex are dropped.
    void endMesh();

    // The bounds, centre and left-out count of the open mesh's vertices as computeBounds
    // gives them, which the reader worked out while it wrote them (scene/fill_bounds.h):
    // endMesh takes them instead of going over the vertices again. Set after the mesh's
    // last vertex is added.
    void setMeshBounds(const std::array<float, 6>& bounds, const std::array<float, 3>& centre,
                       size_t nonFiniteVertices);

    // Drops the mesh being built with everything added to it, as if it had not begun
    // (a mesh the file ends inside).
    void dropMesh();

    // The whole scene (meshCount set, the last mesh ended) as a successful result.
    LoadResult finish();

private:
    bool addVertexGrowing(float x, float y, float z);
    bool addIndexGrowing(int32_t index);
    bool addPolygonGrowing(int16_t size);
    template <typename T, typename Allocator>
    T* grow(std::vector<T, Allocator>& array, size_t count, bool cleared = true);
    size_t heldBytes() const;

    void stopTouching();

    Scene scene_;
    size_t budget_;
    bool open_ = false;  // a mesh has begun and not ended
    // Bounds a reader worked out for the mesh being added, which endMesh then takes.
    const MeshArrays* givenBounds_ = nullptr;
    // Bounds setMeshBounds gave for the open mesh.
    bool boundsSet_ = false;
    MeshArrays setBounds_;
    struct Toucher;
    std::unique_ptr<Toucher> toucher_;
};

}  // namespace facetor
