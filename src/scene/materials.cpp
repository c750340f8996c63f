// Looks of meshes: material per polygon, grouping by material, the checks on a reader's
// looks, the colour that stands for a texture and one material per face colour.
#include "scene/materials.h"

namespace facetor {

namespace {

// True when the range ends within an array of size entries. Comparing count with size - first,
// after first was checked, keeps the sum first + count from wrapping in 32 bits: first 4294967295
// and count 2 would add up to 1.
bool inside(const Range& range, size_t size) {
    return range.first <= size && range.count <= size - range.first;
}

bool lookIsWhole(const Scene& scene, const Mesh& mesh) {
    // Signed 64 bits, so that -1 compares below the list's size instead of turning into a huge
    // unsigned number.
    const auto materials = static_cast<int64_t>(scene.materials.size());
    if (mesh.material < -1 || mesh.material >= materials) {
        return false;
    }
    if (mesh.polygonMaterials.count != 0) {
        // The range is checked before the loop below reads the entries through it.
        if (!inside(mesh.polygonMaterials, scene.allPolygonMaterials.size()) ||
            mesh.polygonMaterials.count != mesh.polygonSizes.count) {
            return false;
        }
        for (const int32_t m : scene.polygonMaterials(mesh)) {
            if (m < -1 || m >= materials) {
                return false;
            }
        }
    }
    if (mesh.texCoords.count != 0) {
        // Ranges count coordinate pairs, not floats, hence the halved array size below.
        const uint32_t wanted = mesh.texCoordsPerCorner ? mesh.polygons.count : mesh.vertices.count;
        if (!inside(mesh.texCoords, scene.allTexCoords.size() / 2) ||
            mesh.texCoords.count != wanted) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool meshHasLook(const Mesh& mesh) {
    return mesh.material >= 0 || mesh.polygonMaterials.count != 0;
}

bool sceneHasLooks(const Scene& scene) {
    for (const Mesh& mesh : scene.meshes) {
        if (meshHasLook(mesh)) {
            return true;
        }
    }
    return false;
}

// polygon must be below the mesh's polygon count; it is not checked here.
int32_t polygonMaterial(const Scene& scene, const Mesh& mesh, size_t polygon) {
    if (mesh.polygonMaterials.count != 0) {
        return scene.allPolygonMaterials[mesh.polygonMaterials.first + polygon];
    }
    return mesh.material;
}

bool dropBrokenLooks(Scene& scene) {
    bool whole = true;
    for (Material& material : scene.materials) {
        if (material.texture < -1 ||
            material.texture >= static_cast<int64_t>(scene.textures.size())) {
            // Only the texture goes: the material keeps its base colour, and the meshes naming it
            // keep their look.
            material.texture = -1;
            whole = false;
        }
    }
    for (Mesh& mesh : scene.meshes) {
        if (!lookIsWhole(scene, mesh)) {
            // The whole look goes at once, even when one part was broken. The scene's arrays keep
            // their entries; the mesh just no longer refers to them.
            mesh.material = -1;
            mesh.polygonMaterials = {};
            mesh.texCoords = {};
            mesh.texCoordsPerCorner = false;
            whole = false;
        }
    }
    return whole;
}

// Material numbers index the counts directly, so they must lie from -1 to the last material, as
// dropBrokenLooks leaves them.
MaterialRuns groupByMaterial(const Scene& scene, const Mesh& mesh) {
    MaterialRuns out;
    const auto sizes = scene.polygonSizes(mesh);
    const size_t polygons = sizes.size();
    out.start.resize(polygons);
    uint32_t at = 0;
    for (size_t p = 0; p < polygons; ++p) {
        out.start[p] = at;
        // A negative size takes no indices: sizes 3, -1, 4 start at 0, 3, 3.
        at += static_cast<uint32_t>(sizes[p] > 0 ? sizes[p] : 0);
    }
    if (mesh.polygonMaterials.count == 0) {
        // One material for the whole mesh: one run in the file's order.
        out.order.resize(polygons);
        for (size_t p = 0; p < polygons; ++p) {
            out.order[p] = static_cast<uint32_t>(p);
        }
        if (polygons != 0) {
            out.runs.push_back({mesh.material, 0, static_cast<uint32_t>(polygons)});
        }
        return out;
    }
    // Counting sort: slot 0 for no material, slot m + 1 for material m.
    std::vector<uint32_t> counts(scene.materials.size() + 2, 0);
    for (size_t p = 0; p < polygons; ++p) {
        // Counted one slot higher than its own, so that after the running sums each slot holds
        // where its group starts.
        ++counts[static_cast<size_t>(polygonMaterial(scene, mesh, p) + 1) + 1];
    }
    // With two materials and polygons of 1, -1, 1, 0, counts is 0, 1, 1, 2. The runs become (-1,
    // 0, 1), (0, 1, 1), (1, 2, 2), and order 1, 3, 0, 2.
    for (size_t k = 1; k < counts.size(); ++k) {
        if (counts[k] != 0) {
            // Pushed before the sum below: counts[k] is still this group's size, while counts[k -
            // 1] is already its start.
            out.runs.push_back({static_cast<int32_t>(k) - 2, counts[k - 1], counts[k]});
        }
        counts[k] += counts[k - 1];
    }
    out.order.resize(polygons);
    for (size_t p = 0; p < polygons; ++p) {
        const size_t slot = static_cast<size_t>(polygonMaterial(scene, mesh, p) + 1);
        // Going through the polygons in ascending order keeps each group in the file's order.
        out.order[counts[slot]++] = static_cast<uint32_t>(p);
    }
    return out;
}

std::vector<std::array<float, 4>> flatColors(const Scene& scene) {
    // White leaves the base colour unchanged for a texture without a picture.
    std::vector<std::array<float, 4>> means(scene.textures.size(), {1.0f, 1.0f, 1.0f, 1.0f});
    for (size_t t = 0; t < scene.textures.size(); ++t) {
        if (!scene.textures[t].image.empty()) {
            const std::array<uint8_t, 4> mean = averageColour(scene.textures[t].image);
            for (size_t c = 0; c < 4; ++c) {
                means[t][c] = static_cast<float>(mean[c]) / 255.0f;
            }
        }
    }
    std::vector<std::array<float, 4>> colors;
    colors.reserve(scene.materials.size());
    for (const Material& material : scene.materials) {
        std::array<float, 4> color = material.baseColor;
        if (material.texture >= 0 && static_cast<size_t>(material.texture) < means.size()) {
            for (size_t c = 0; c < 4; ++c) {
                color[c] *= means[static_cast<size_t>(material.texture)][c];
            }
        }
        colors.push_back(color);
    }
    return colors;
}

int32_t ColorMaterials::of(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha) {
    const uint32_t key =
        (uint32_t{red} << 24) | (uint32_t{green} << 16) | (uint32_t{blue} << 8) | alpha;
    // The list's size is the index the new material gets below, so entries already there keep
    // their numbers. They are not in known_, so an equal colour among them is not reused.
    auto [it, added] = known_.try_emplace(key, static_cast<int32_t>(materials_.size()));
    if (added) {
        Material material;
        material.baseColor = {red / 255.0f, green / 255.0f, blue / 255.0f, alpha / 255.0f};
        materials_.push_back(material);
    }
    return it->second;
}

}  // namespace facetor
