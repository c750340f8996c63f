// The common in-memory form of every model: meshes of polygons over float vertices,
// the scene that holds them, and the world extent and view-scale values derived from it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace facetor {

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
};

// True for the formats whose polygons are drawn as triangles from their first three indices.
bool drawsTriangles(ModelFormat format);

inline constexpr float kUnsetBound = -1.0f;
inline constexpr int kMaxPolygonSize = 32767;

// One object of a model. Polygon indices are stored flat: polygon i is the
// polygonSizes[i] indices starting at polygonStarts[i] in polygons. A mesh of one polygon
// (a DXF face, millions of them in a file) keeps polygonStarts empty: its polygon
// starts at 0.
struct Mesh {
    int32_t vertexCount = 0;
    int32_t polygonCount = 0;
    std::vector<float> vertices;          // x, y, z per vertex
    std::vector<int32_t> polygons;        // every polygon's indices, back to back
    std::vector<int16_t> polygonSizes;    // indices per polygon
    std::vector<uint32_t> polygonStarts;  // first index of each polygon in polygons
    std::vector<uint8_t> vertexColors;    // red, green, blue per vertex; empty when none
    std::array<float, 3> centerOfMass{0.0f, 0.0f, 0.0f};
    std::array<float, 6> bounds{kUnsetBound, kUnsetBound, kUnsetBound,
                                kUnsetBound, kUnsetBound, kUnsetBound};
    std::array<float, 3> origin{0.0f, 0.0f, 0.0f};
    std::array<float, 16> transform{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    std::span<const int32_t> polygon(int32_t i) const {
        const uint32_t start = polygonStarts.empty() ? 0 : polygonStarts[i];
        return {polygons.data() + start, static_cast<size_t>(polygonSizes[i])};
    }
};

// Sets vertexCount and polygonCount from the arrays, fills polygonStarts from
// polygonSizes, and computes bounds and centerOfMass over the vertices: bounds start
// unset (-1) and the first vertex sets both ends; the centre is the mean of float
// running sums, 0, 0, 0 for a mesh without vertices.
void finishMesh(Mesh& mesh);

// Computes only bounds and centerOfMass from the vertices, as finishMesh does.
void computeMeshBounds(Mesh& mesh);

// Fills polygonStarts from polygonSizes (left empty for a mesh of at most one polygon).
void computePolygonStarts(Mesh& mesh);

// True when every index of every polygon names a vertex of the mesh.
bool indicesInRange(const Mesh& mesh);

struct Scene {
    std::vector<Mesh> meshes;
    int32_t meshCount = 0;
    ModelFormat format = ModelFormat::Off;
};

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
};

// Replaces the world extent from the scene's meshes and derives the view-scale values;
// resets the zoom. A scene without meshes has its centre at 0, 0, 0 and bounds of -1.
void computeWorldExtent(const Scene& scene, WorldExtent& extent, ViewScale& scale);

// One mesh holding the vertices and polygons of all meshes, indices raised by the
// vertices of the meshes before; only the counts and arrays are set.
Mesh mergeMeshes(std::span<const Mesh> meshes);

// What a reader gives back: the meshes of the whole file, or the message that refuses it.
struct LoadResult {
    bool ok = false;
    std::vector<Mesh> meshes;
    std::string error;
};

LoadResult refuse(std::string message);
// Refusal text "File, PATH, WHY" for faults that have no message of their own.
LoadResult refuseFile(const char* path, const char* why);

}  // namespace facetor
