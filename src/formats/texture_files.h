// Pictures a model names, found beside it, read and decoded on the load's worker into the
// scene's textures. A picture that is missing or cannot be decoded becomes a line of the
// scene's look notes and a texture without pixels: it never refuses the model.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "io/companion_files.h"
#include "scene/mesh.h"

namespace facetor {

// Hands out one scene texture per picture a model names, each file read once.
class TextureFiles {
public:
    TextureFiles(Scene& scene, std::string_view modelPath, CompanionRule rule)
        : scene_(scene), modelPath_(modelPath), rule_(rule) {}

    // The texture of the picture `name` (as the model writes it), found by the rule.
    int32_t named(const std::string& name);

    // The texture of a picture whose bytes the model holds (a glTF's buffer view or data
    // URI); `name` is what messages call it.
    int32_t fromBytes(const std::string& name, std::span<const std::byte> bytes);

private:
    Scene& scene_;
    std::string modelPath_;
    CompanionRule rule_;
    std::unordered_map<std::string, int32_t> byName_;
};

}  // namespace facetor
