// The look of an OBJ model: its material libraries (.mtl: newmtl, Kd, map_Kd), the
// usemtl runs of its faces and the vt coordinates its face corners name. Read in a pass of
// its own after the geometry, so the one-thread and chunked readings stay as they are; a
// missing or unreadable library or picture is a look note, never a refusal.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "io/text_source.h"
#include "scene/mesh.h"

namespace facetor {

// One newmtl block of a .mtl file.
struct MtlMaterial {
    std::string name;
    std::array<float, 3> diffuse{1.0f, 1.0f, 1.0f};  // Kd
    std::string diffuseMap;                          // map_Kd's file name, empty for none
    // map_Kd's -s and -o options: the scale and offset of u and v.
    std::array<float, 2> mapScale{1.0f, 1.0f};
    std::array<float, 2> mapOffset{0.0f, 0.0f};
};

// The materials of a .mtl text. Keywords may be indented and are taken in any case; a
// map's options (-s, -o, -bm, -clamp, ...) come before its file name, which runs to the
// end of the line; d and Tr (the model is drawn opaque), the physically based keys and
// everything else are passed over.
std::vector<MtlMaterial> parseMtl(std::string_view text);

// Adds to scene (the geometry the OBJ reader read from source, one mesh) its materials,
// per-polygon materials and per-corner texture coordinates. The libraries and pictures
// are looked for beside modelPath.
void readObjLooks(const TextSource& source, const char* modelPath, Scene& scene);

}  // namespace facetor
