// Readers that make a mesh of every small entity (a 3DS triangle-mesh chunk, an LWO point
// list, a DXF face) bound the number of meshes, so that no file makes a reader hold more
// than 16 times its size plus 64 MB however many empty entities it packs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "scene/mesh.h"

namespace facetor {

// The record and the heap blocks of its small arrays.
inline constexpr size_t kMeshFootprint = sizeof(Mesh) + 256;

// The most meshes a file of fileBytes may make.
inline size_t meshLimit(size_t fileBytes) {
    constexpr size_t kAllowance = size_t{64} << 20;
    const size_t budget =
        fileBytes > (SIZE_MAX - kAllowance) / 16 ? SIZE_MAX : 16 * fileBytes + kAllowance;
    // Twice the footprint: a growing array of meshes briefly holds old and new storage.
    return budget / (2 * kMeshFootprint);
}

}  // namespace facetor
