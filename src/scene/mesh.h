// The common in-memory form of every model: meshes of polygons over float vertices,
// the scene that holds them, and the world extent and view-scale values derived from it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "io/image_decode.h"
#include "scene/animation.h"
#include "scene/block_cache.h"

namespace facetor {

// An allocator whose resize and count constructor leave new entries as they are, for
// arrays of millions of numbers that a reader fills completely right after: it spares
// one pass over the whole array on one thread. Entries made with a value (resize(n, v),
// insert, push_back) are set as usual.
template <typename T>
struct DefaultInitAllocator : std::allocator<T> {
    static_assert(std::is_trivially_copyable_v<T>);
    template <typename U>
    struct rebind {
        using other = DefaultInitAllocator<U>;
    };
    DefaultInitAllocator() = default;
    template <typename U>
    DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}

    template <typename U>
    void construct(U* place) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(place)) U;
    }

    // Big arrays come from the block cache while it is on (scene/block_cache.h).
    T* allocate(size_t n) {
        if (n <= SIZE_MAX / sizeof(T) && n * sizeof(T) >= kMinCachedBlockBytes) {
            if (void* block = allocateSceneBlock(n * sizeof(T))) {
                return static_cast<T*>(block);
            }
        }
        return std::allocator<T>::allocate(n);
    }
    void deallocate(T* place, size_t n) noexcept {
        if (!freeSceneBlock(place, n * sizeof(T))) {
            std::allocator<T>::deallocate(place, n);
        }
    }
};

// One of the Scene's big arrays. resize() leaves new entries unset: whoever grows one
// writes every new entry (SceneBuilder's adds clear theirs).
template <typename T>
using SceneArray = std::vector<T, DefaultInitAllocator<T>>;

// Format codes of the files a scene can come from; they decide how polygons are drawn.
enum class ModelFormat : int32_t {
    ThreeDs = 0,
    Off = 1,
    Cob = 2,
    Mdl = 3,
    Md2 = 4,
    Dxf = 5,
    Lwo = 6,
    Vtk = 7,
    X = 8,
    Obj = 9,
    Stl = 10,
    Ply = 11,
    Gltf = 12,
    ThreeMf = 13,
    Xyz = 14,
};

// True for the formats whose polygons are drawn as triangles from their first three indices.
bool drawsTriangles(ModelFormat format);

inline constexpr float kUnsetBound = -1.0f;
inline constexpr int kMaxPolygonSize = 32767;

// A run of entries in one of the Scene's arrays: [first, first + count).
struct Range {
    uint32_t first = 0;
    uint32_t count = 0;
};

// What a mesh's indices make: polygons, or segments of two indices each (lines). A mesh
// with vertices and no polygons is drawn as points whatever its kind says, in the formats
// from STL on (meshKind).
enum class MeshKind : int32_t { Polygons, Points, Lines };

// One object of a model. Its geometry lies in the Scene's arrays: vertices names its
// vertices there, polygons its polygons' indices (stored back to back, each counted
// from the mesh's first vertex) and polygonSizes the number of indices of each polygon.
// Scene::vertices(mesh) and the other accessors give the arrays themselves.
struct Mesh {
    int32_t vertexCount = 0;
    int32_t polygonCount = 0;
    Range vertices;      // in Scene::allVertices, three floats (x, y, z) per vertex
    Range polygons;      // in Scene::allPolygons
    Range polygonSizes;  // in Scene::allPolygonSizes, polygonCount of them
    Range vertexColors;  // in Scene::allVertexColors, red, green, blue bytes per vertex;
                         // empty when the file gives none
    // The mesh's look: its material (in Scene::materials, -1 for none), or one material
    // per polygon (in Scene::allPolygonMaterials, polygonCount of them, or empty).
    int32_t material = -1;
    Range polygonMaterials;
    // Texture coordinates in Scene::allTexCoords, two floats (u, v) each, v counted down
    // from the picture's first row: one per vertex, or, when texCoordsPerCorner, one per
    // index of polygons (as OBJ's vt name them), so the vertices stay the file's. Empty
    // when the file gives none.
    Range texCoords;
    bool texCoordsPerCorner = false;
    std::array<float, 3> centerOfMass{0.0f, 0.0f, 0.0f};
    std::array<float, 6> bounds{kUnsetBound, kUnsetBound, kUnsetBound,
                                kUnsetBound, kUnsetBound, kUnsetBound};
    // Vertices with a coordinate that is infinite or not a number: bounds and centre
    // leave them out and no polygon over one is drawn, while the counts still hold them.
    int32_t nonFiniteVertices = 0;
    // Normals the file carries, in Scene::allNormals, three floats (x, y, z) each as the
    // file has them: one per vertex, or, when normalsPerCorner, one per index of polygons
    // (as OBJ's vn name them). Empty when the file gives none.
    Range normals;
    bool normalsPerCorner = false;
    std::array<float, 3> origin{0.0f, 0.0f, 0.0f};
    std::array<float, 16> transform{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Lines: polygons holds segments, every size 2, which no polygon count includes.
    MeshKind kind = MeshKind::Polygons;
};

// How a mesh of a scene of this format is shown: its kind, or points for vertices without
// polygons. The formats up to OBJ draw nothing of such a mesh, as they always did.
inline MeshKind meshKind(const Mesh& mesh, ModelFormat format) {
    if (mesh.kind == MeshKind::Polygons && mesh.polygonCount == 0 && mesh.vertexCount > 0 &&
        static_cast<int32_t>(format) >= static_cast<int32_t>(ModelFormat::Stl)) {
        return MeshKind::Points;
    }
    return mesh.kind;
}

// Computes bounds and centerOfMass over vertices (x, y, z each): bounds start unset (-1)
// and the first vertex sets both ends; the centre is the mean of float running sums,
// 0, 0, 0 for no vertices. A vertex with a coordinate that is infinite or not a number
// is left out of both; returns how many were. Sums that pass the float range give the
// mean of double sums instead, so finite vertices always give a finite centre.
size_t computeBounds(std::span<const float> vertices, std::array<float, 6>& bounds,
                     std::array<float, 3>& centerOfMass);

// A mesh's arrays as spans into its scene's (Scene::arrays): what drawing, normals and
// writing read.
struct MeshSpans {
    std::span<const float> vertices;
    std::span<const int32_t> polygons;
    std::span<const int16_t> polygonSizes;
    std::span<const uint8_t> vertexColors;
};

// A picture a material shows, decoded on the load's worker; empty when it could not be
// found or read (the material then shows its colour alone).
struct Texture {
    std::string name;  // as the model names it, for messages
    Image image;
};

// How a surface looks: a base colour (red, green, blue, alpha from 0 to 1) that
// multiplies its vertex colours and its texture, which its texture coordinates place
// through textureTransform: u' = t[0] u + t[1] v + t[2], v' = t[3] u + t[4] v + t[5].
struct Material {
    std::array<float, 4> baseColor{1.0f, 1.0f, 1.0f, 1.0f};
    int32_t texture = -1;  // in Scene::textures, -1 for none
    std::array<float, 6> textureTransform{1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f};

    bool operator==(const Material&) const = default;
};

// One mesh of a SceneDrawing: its vertices there and its polygons' indices over them
// (counted from the mesh's first vertex there, as in the Scene); the polygon sizes stay
// the Scene's.
struct DrawingMesh {
    Range vertices;  // in SceneDrawing::vertices, three floats per vertex
    Range polygons;  // in SceneDrawing::polygons, as many as the mesh's own
};

// The scene's geometry as it is drawn, where the load welded it: every corner at the
// same position (bit for bit) within a mesh shares one vertex, so drawing memory follows
// the unique positions. The Scene's own arrays stay what the file holds; counts, writing
// and the status bar read those. Empty (no meshes) when the scene is drawn from its own
// arrays; when set, it holds one entry per mesh of the scene.
struct SceneDrawing {
    std::vector<DrawingMesh> meshes;
    SceneArray<float> vertices;
    SceneArray<int32_t> polygons;
};

// Normals for smooth shading, one per polygon corner: three components per index of
// Scene::allPolygons, in its order (mesh m's corners start at 3 * m.polygons.first), as
// 16-bit steps of kNormalUnit (scene/normals.h). Worked out once a model is read, for
// one crease angle (render/smooth_normals.h); empty until then, and shading is flat
// without them. generation changes with every new set of values; 0 while there is none.
struct CornerNormals {
    SceneArray<int16_t> values;
    float creaseAngle = 0.0f;
    uint64_t generation = 0;
};

// The meshes of one model and the arrays that hold their geometry. The Scene owns the
// arrays; a mesh holds ranges into them. generation changes with every load, so whoever
// keeps something made from the geometry (the renderer's compiled lists) sees that it
// is stale.
struct Scene {
    std::vector<Mesh> meshes;
    int32_t meshCount = 0;
    ModelFormat format = ModelFormat::Off;
    SceneArray<float> allVertices;
    SceneArray<int32_t> allPolygons;
    SceneArray<int16_t> allPolygonSizes;
    SceneArray<uint8_t> allVertexColors;
    // The looks the meshes name, and what names them per polygon or per corner.
    std::vector<Material> materials;
    std::vector<Texture> textures;
    SceneArray<int32_t> allPolygonMaterials;
    SceneArray<float> allTexCoords;
    // What the load could not take of the model's look (a missing texture or material
    // library): lines for the status bar; the model itself is whole.
    std::vector<std::string> lookNotes;
    // The files beside the model that its reading read (a glTF's buffers and images, an
    // OBJ's .mtl files and textures), as the paths they were read from: a reader adds
    // each one it opens (SceneBuilder::addCompanionFile), and the viewer reloads the
    // model when one of them changes.
    std::vector<std::string> companionFiles;
    uint64_t generation = 0;
    SceneDrawing drawing;
    // Frames or node animations the model carries; empty for a still model.
    Animation animation;
    SceneArray<float> allNormals;
    CornerNormals cornerNormals;

    std::span<const float> vertices(const Mesh& mesh) const {
        return {allVertices.data() + 3 * size_t{mesh.vertices.first},
                3 * size_t{mesh.vertices.count}};
    }
    std::span<const int32_t> polygons(const Mesh& mesh) const {
        return {allPolygons.data() + mesh.polygons.first, mesh.polygons.count};
    }
    std::span<const int16_t> polygonSizes(const Mesh& mesh) const {
        return {allPolygonSizes.data() + mesh.polygonSizes.first, mesh.polygonSizes.count};
    }
    std::span<const uint8_t> vertexColors(const Mesh& mesh) const {
        return {allVertexColors.data() + 3 * size_t{mesh.vertexColors.first},
                3 * size_t{mesh.vertexColors.count}};
    }
    std::span<const int32_t> polygonMaterials(const Mesh& mesh) const {
        return {allPolygonMaterials.data() + mesh.polygonMaterials.first,
                mesh.polygonMaterials.count};
    }
    std::span<const float> texCoords(const Mesh& mesh) const {
        return {allTexCoords.data() + 2 * size_t{mesh.texCoords.first},
                2 * size_t{mesh.texCoords.count}};
    }
    MeshSpans arrays(const Mesh& mesh) const {
        return {vertices(mesh), polygons(mesh), polygonSizes(mesh), vertexColors(mesh)};
    }
    std::span<const float> normals(const Mesh& mesh) const {
        return {allNormals.data() + 3 * size_t{mesh.normals.first}, 3 * size_t{mesh.normals.count}};
    }
};

// A number no scene had before: what SceneBuilder::finish gives each scene it makes.
uint64_t newSceneGeneration();

// True when the mesh's ranges lie inside the scene's arrays, its counts match them (and
// its colours, when it has any, its vertices), its polygon sizes are not negative and
// add up to its indices, and every index names a vertex of the mesh.
bool meshIsWhole(const Scene& scene, const Mesh& mesh);

struct WorldExtent {
    float xCenMass = 0.0f;
    float yCenMass = 0.0f;
    float zCenMass = 0.0f;
    float xMin = kUnsetBound;
    float xMax = kUnsetBound;
    float yMin = kUnsetBound;
    float yMax = kUnsetBound;
    float zMin = kUnsetBound;
    float zMax = kUnsetBound;
};

// How far away the model is drawn, how long its axes are and how fast the zoom runs.
struct ViewScale {
    int32_t axisLength = 0;
    float viewDistance = 0.0f;
    float zoomDivisor = 0.0f;
    float zoomOffset = 0.0f;
    // Frame Model: the view looks at frameCentre from frameDistance instead of at the
    // world centre from viewDistance. A load clears it.
    bool framed = false;
    std::array<float, 3> frameCentre{0.0f, 0.0f, 0.0f};
    float frameDistance = 0.0f;
    // The load framed the view because the plain view would cut the model; Reset View
    // goes back to that framing.
    bool framedByLoad = false;
};

// Replaces the world extent from the scene's meshes and derives the view-scale values;
// resets the zoom. A scene without meshes has its centre at 0, 0, 0 and bounds of -1.
void computeWorldExtent(const Scene& scene, WorldExtent& extent, ViewScale& scale);

// A scene of one mesh holding the vertices and polygons of all of scene's meshes, each
// mesh's indices raised by the vertices of the meshes before; only the counts and
// arrays are set.
Scene mergeMeshes(const Scene& scene);

// What a reader gives back: the scene of the whole file, or the message that refuses it.
struct LoadResult {
    bool ok = false;
    Scene scene;
    std::string error;
};

LoadResult refuse(std::string message);
// Refusal text "File, PATH, WHY" for faults that have no message of their own.
LoadResult refuseFile(const char* path, const char* why);

}  // namespace facetor
