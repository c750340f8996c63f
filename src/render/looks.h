// Drawing meshes in their own looks: material colours (times vertex colours) and 2D
// textures modulated by the lighting. A scene's textures go to GL once per scene, with
// their power-of-two levels, and are deleted with its geometry; each mesh's polygons are
// grouped by material once, so a drawing sends one run per material.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/draw_plan.h"
#include "scene/materials.h"
#include "scene/mesh.h"

namespace facetor {

// Whether the scene's looks show in a pass: always in a lit one; unlit (solid mode) only
// for the formats whose vertex colours show there and whose solid pictures are not the
// ten original formats' fixed ones.
bool looksShowUnlit(ModelFormat format);

// What the renderer keeps of a scene's looks (for the scene its geometry cache holds).
struct LookCache {
    std::vector<unsigned> textures;  // a GL texture per scene texture, 0 where none
    bool texturesReady = false;
    std::vector<MaterialRuns> runs;  // per mesh, empty for a mesh of no look
    bool runsReady = false;
    // Per pass kind (unlit, lit by polygon normals, lit by corner normals), one list per
    // mesh, 0 where none; the corner normals' lists are those of one set of them.
    std::array<std::vector<unsigned>, 3> lists;
    std::array<std::vector<bool>, 3> listTried;
    std::array<size_t, 3> listVertices{};  // what each kind's lists send
    uint64_t cornerNormalsGeneration = 0;
    // The proxy's colours: three bytes per vertex of the scene, and the pass colour they
    // were made for.
    std::vector<uint8_t> vertexColors;
    std::array<float, 3> vertexColorsFor{-1.0f, -1.0f, -1.0f};
};

// How one mesh is sent in its look.
struct LookDraw {
    size_t mesh = 0;
    bool lit = false;
    const int16_t* normals = nullptr;  // one per polygon (glNormal3sv), when lit
    // Smooth shading: one per index of the mesh's polygons instead, of this set.
    const int16_t* cornerNormals = nullptr;
    uint64_t cornerNormalsGeneration = 0;
    const float* baseColor = nullptr;    // the pass colour, which polygons of no material keep
    bool useList = false;                // replay (compiling first) the mesh's list
    bool immediate = false;              // without a list: the reference immediate form
    const DrawPolicy* policy = nullptr;  // whose list budget a new list must fit
};

// Sends mesh draw.mesh in its look; the current colour is baseColor afterwards and no
// texture is left bound. Context current; the cache must hold this scene's looks
// (syncLooks).
void drawLook(LookCache& cache, const Scene& scene, const LookDraw& draw);

// Uploads the scene's textures and groups its meshes' polygons, once per scene.
void syncLooks(LookCache& cache, const Scene& scene);

// A colour per vertex of the scene that stands for its look while the view moves (the
// proxy's triangles index the scene's vertices): the flat colour of the material of a
// polygon at the vertex (a texture by its mean colour) times the vertex's own colour,
// or, outside any look, the vertex's colour or the pass colour. Made once per scene and
// pass colour.
const uint8_t* lookVertexColors(LookCache& cache, const Scene& scene, const float* baseColor);

// Deletes the textures and lists (context current) and forgets the rest.
void releaseLooks(LookCache& cache);

}  // namespace facetor
