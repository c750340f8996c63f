// Pictures a model names, found beside it, read and decoded on the load's worker into the
// scene's textures. A picture that is missing or cannot be decoded becomes a line of the
// scene's look notes and a texture without pixels: it never refuses the model.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "scene/mesh.h"

namespace facetor {

// Where a model's pictures are looked for: a glTF's in its folder or below, an OBJ's or
// 3DS file's also nearby (io/companion_files.h gives the rules).
enum class TextureLookup { Confined, Nearby };

// Hands out one scene texture per picture a model names, each file read once.
class TextureFiles {
public:
    TextureFiles(Scene& scene, std::string_view modelPath, TextureLookup lookup)
        : scene_(scene), modelPath_(modelPath), lookup_(lookup) {}

    // The texture of the picture `name` (as the model writes it), found by the rule.
    int32_t named(const std::string& name);

    // The texture of a picture whose bytes the model holds (a glTF's buffer view or data
    // URI); `name` is what messages call it.
    int32_t fromBytes(const std::string& name, std::span<const std::byte> bytes);

private:
    Scene& scene_;
    std::string modelPath_;
    TextureLookup lookup_;
    std::unordered_map<std::string, int32_t> byName_;
};

}  // namespace facetor
