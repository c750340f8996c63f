// Textures beside a model: looked up by the companion rules, read no further than a
// picture of the size limit can take, decoded once per file.
#include "formats/texture_files.h"

#include <optional>

#include "io/companion_files.h"
#include "io/image_decode.h"

namespace facetor {

// Turns picture names and bytes into entries of the scene's texture list and hands back their
// indices. A lookup by name passes the bytes it reads through here and remembers the index, while
// a direct call appends a new texture each time, even for a repeated name.
int32_t TextureFiles::fromBytes(const std::string& name, std::span<const std::byte> bytes) {
    Texture texture;
    texture.name = name;
    ImageResult decoded = decodeImage(bytes);
    if (decoded.ok()) {
        texture.image = std::move(decoded.image);
    } else {
        scene_.lookNotes.push_back("Texture " + name + ": " + decoded.error);
    }
    // Appended even when decoding failed, so the index returned below always has an entry behind
    // it.
    scene_.textures.push_back(std::move(texture));
    return static_cast<int32_t>(scene_.textures.size() - 1);
}

int32_t TextureFiles::named(const std::string& name) {
    if (const auto known = byName_.find(name); known != byName_.end()) {
        return known->second;
    }
    int32_t index = -1;
    const CompanionFile file = findCompanion(
        modelPath_, name,
        lookup_ == TextureLookup::Confined ? CompanionRule::Confined : CompanionRule::Nearby);
    if (file.found()) {
        // Listed once found, before the read, so a file that then fails to read or decode still
        // counts as a companion.
        scene_.companionFiles.push_back(file.path);
    }
    if (!file.found()) {
        scene_.lookNotes.push_back(file.error);
        Texture missing;
        missing.name = name;
        scene_.textures.push_back(std::move(missing));
        index = static_cast<int32_t>(scene_.textures.size() - 1);
    } else if (const std::optional<FileBytes> bytes =
                   readCompanion(file.path, kMaxPictureFileBytes)) {
        index = fromBytes(name, bytes->span());
    } else {
        scene_.lookNotes.push_back("Texture " + name + " cannot be read");
        Texture unread;
        unread.name = name;
        scene_.textures.push_back(std::move(unread));
        index = static_cast<int32_t>(scene_.textures.size() - 1);
    }
    // Failures are remembered too: if a missing picture got index 2, asking again gives 2 without
    // a second note. The key is the name as written, so two spellings of one path make two
    // textures.
    byName_.emplace(name, index);
    return index;
}

}  // namespace facetor
