// The looks of a scene's meshes: which material each polygon shows, the materials' polygons
// grouped so a drawing sends one run per material, the colour that stands for a texture,
// and the check that a reader's looks lie inside the scene. Pure data: no GL.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "scene/mesh.h"

namespace facetor {

// True when the mesh names a material, for itself or per polygon.
bool meshHasLook(const Mesh& mesh);
bool sceneHasLooks(const Scene& scene);

// The material of polygon number `polygon` of the mesh (-1 for none).
int32_t polygonMaterial(const Scene& scene, const Mesh& mesh, size_t polygon);

// Drops the look of every mesh whose material, polygon materials or texture coordinates
// do not lie inside the scene (a material or texture index past the lists, a range past
// the arrays or of the wrong count), so drawing trusts the rest. True when none was dropped.
bool dropBrokenLooks(Scene& scene);

// One material's polygons of a mesh: entries [first, first + count) of MaterialRuns::order.
struct MaterialRun {
    int32_t material = -1;
    uint32_t first = 0;
    uint32_t count = 0;
};

// The polygons of a mesh grouped by material, each group in the file's order, the groups
// by material number (polygons of no material first): one run per material used. start
// holds where each polygon's indices begin in the mesh's index array.
struct MaterialRuns {
    std::vector<MaterialRun> runs;
    std::vector<uint32_t> order;
    std::vector<uint32_t> start;
};

// Linear in the mesh's polygons and the scene's materials.
MaterialRuns groupByMaterial(const Scene& scene, const Mesh& mesh);

// The colours the scene's materials show when their textures are left out: each base
// colour times its texture's mean colour (the base colour alone when the texture holds no
// picture). Each texture's mean is worked out once, however many materials share it.
std::vector<std::array<float, 4>> flatColors(const Scene& scene);

// Hands out one material per distinct colour, for formats that colour polygons one by
// one (PLY's face colours).
class ColorMaterials {
public:
    explicit ColorMaterials(std::vector<Material>& materials) : materials_(materials) {}
    int32_t of(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha = 255);

private:
    std::vector<Material>& materials_;
    std::unordered_map<uint32_t, int32_t> known_;
};

}  // namespace facetor
