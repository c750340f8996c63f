// OBJ looks: .mtl libraries, usemtl runs and per-corner vt coordinates. The faces are
// counted as the geometry reader counts them (an "f " line, continued after a trailing
// backslash, its corners separated by blanks or tabs up to a '#'); when the counts do
// not come out as the mesh's, the looks are left out rather than put on other faces.
#include "formats/obj_looks.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>
#include <unordered_map>

#include "formats/obj_lines.h"
#include "formats/texture_files.h"
#include "io/companion_files.h"

namespace facetor {

namespace {

// A .mtl file is text of a few kilobytes; a bigger one is not read whole.
constexpr size_t kMaxLibraryBytes = size_t{64} << 20;

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isObjBlank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && isObjBlank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// The first word of a line and what follows it, trimmed.
std::string_view firstWord(std::string_view line, std::string_view& rest) {
    line = trimmed(line);
    size_t end = 0;
    while (end < line.size() && !isObjBlank(line[end])) {
        ++end;
    }
    rest = trimmed(line.substr(end));
    return line.substr(0, end);
}

bool sameWord(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Reads a float at the start of s (after blanks); s moves past it.
bool readFloat(std::string_view& s, float& out) {
    s = trimmed(s);
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), out);
    if (error != std::errc{}) {
        return false;
    }
    s.remove_prefix(static_cast<size_t>(end - s.data()));
    return true;
}

// Whether the source holds the word anywhere: a search far cheaper than reading its lines,
// so a model without a material library costs no second reading of them.
bool sourceHolds(const TextSource& source, std::string_view word) {
    SliceLease lease;
    for (size_t at = 0; at < source.size;) {
        const auto slice =
            readSlice(source, at, std::min(kObjSliceBytes, source.size - at), lease.buffer);
        if (!slice || slice->empty()) {
            return false;
        }
        const std::string_view text(reinterpret_cast<const char*>(slice->data()), slice->size());
        if (text.find(word) != std::string_view::npos) {
            return true;
        }
        if (at + slice->size() >= source.size) {
            return false;
        }
        // The next slice starts a word's length back, so a word across the cut is found.
        at += slice->size() - std::min(slice->size() - 1, word.size());
    }
    return false;
}

// What the pass over the OBJ text gathers.
struct ObjLookText {
    std::vector<std::string> libraries;
    std::vector<std::string> usedNames;  // by the number usemtl lines give them
    std::unordered_map<std::string, int32_t> usedIndex;
    int32_t current = -1;
    bool anyUse = false;
    std::vector<int32_t> faceNames;  // per face once a usemtl was met (-1 before)
    std::vector<float> vt;           // u, v per vt line
    bool anyCornerVt = false;
    std::vector<int32_t> cornerVt;  // per corner once a vt was met (-1: none)
    size_t faces = 0;
    size_t corners = 0;
    bool inFace = false;  // the last face line ended in a backslash

    void face(std::string_view tokens) {
        if (!inFace) {
            if (anyUse) {
                faceNames.resize(faces, -1);
                faceNames.push_back(current);
            }
            ++faces;
        }
        inFace = forEachObjCorner(tokens, [this](std::string_view token) { corner(token); });
    }

    void corner(std::string_view token) {
        const int32_t index = objCornerIndex(token, 1, static_cast<int64_t>(vt.size() / 2));
        if (index >= 0 && !anyCornerVt) {
            anyCornerVt = true;
            cornerVt.assign(corners, -1);
        }
        if (anyCornerVt) {
            cornerVt.push_back(index);
        }
        ++corners;
    }

    void take(std::string_view line) {
        if (inFace) {
            face(line);
            return;
        }
        if (line.size() >= 2 && line[1] == ' ' && (line[0] == 'f' || line[0] == 'v')) {
            if (line[0] == 'f') {
                face(line.substr(2));
            }
            return;
        }
        std::string_view rest;
        const std::string_view word = firstWord(line, rest);
        if (word == "vt") {
            float u = 0.0f;
            float v = 0.0f;
            if (readFloat(rest, u)) {
                readFloat(rest, v);
            }
            vt.push_back(u);
            vt.push_back(v);
        } else if (word == "usemtl") {
            const std::string name(rest);
            const auto [it, added] =
                usedIndex.try_emplace(name, static_cast<int32_t>(usedNames.size()));
            if (added) {
                usedNames.push_back(name);
            }
            current = it->second;
            anyUse = true;
        } else if (word == "mtllib") {
            for (std::string& name : splitEscapedNames(rest)) {
                libraries.push_back(std::move(name));
            }
        }
    }
};

// map_Kd's options before the file name, each with the number of values it takes (the
// three of -o, -s and -t are one to three numbers).
size_t optionValues(std::string_view option) {
    static constexpr std::pair<std::string_view, size_t> kOptions[] = {
        {"-blendu", 1}, {"-blendv", 1},  {"-bm", 1}, {"-boost", 1},  {"-cc", 1},
        {"-clamp", 1},  {"-imfchan", 1}, {"-mm", 2}, {"-texres", 1}, {"-type", 1},
    };
    for (const auto& [name, values] : kOptions) {
        if (sameWord(option, name)) {
            return values;
        }
    }
    return 0;
}

void readMap(std::string_view rest, MtlMaterial& material) {
    material.mapScale = {1.0f, 1.0f};
    material.mapOffset = {0.0f, 0.0f};
    for (;;) {
        rest = trimmed(rest);
        if (rest.empty() || rest[0] != '-') {
            break;
        }
        std::string_view after;
        const std::string_view option = firstWord(rest, after);
        rest = after;
        if (sameWord(option, "-s") || sameWord(option, "-o") || sameWord(option, "-t")) {
            std::array<float, 3> values{};
            size_t n = 0;
            while (n < 3 && readFloat(rest, values[n])) {
                ++n;
            }
            if (sameWord(option, "-s") && n > 0) {
                material.mapScale = {values[0], n > 1 ? values[1] : 1.0f};
            } else if (sameWord(option, "-o") && n > 0) {
                material.mapOffset = {values[0], n > 1 ? values[1] : 0.0f};
            }
            continue;
        }
        for (size_t k = optionValues(option); k > 0; --k) {
            firstWord(rest, after);
            rest = after;
        }
    }
    material.diffuseMap = std::string(trimmed(rest));
}

}  // namespace

std::vector<MtlMaterial> parseMtl(std::string_view text) {
    std::vector<MtlMaterial> materials;
    while (!text.empty()) {
        const size_t feed = text.find('\n');
        const std::string_view line = text.substr(0, feed);
        text = feed == std::string_view::npos ? std::string_view{} : text.substr(feed + 1);
        std::string_view rest;
        const std::string_view word = firstWord(line, rest);
        if (word.empty() || word[0] == '#') {
            continue;
        }
        if (sameWord(word, "newmtl")) {
            materials.push_back({});
            materials.back().name = std::string(rest);
            continue;
        }
        if (materials.empty()) {
            continue;
        }
        MtlMaterial& material = materials.back();
        if (sameWord(word, "Kd")) {
            // "Kd r g b", or one number for all three; "Kd spectral" and "Kd xyz" are
            // passed over.
            std::array<float, 3> kd{};
            size_t n = 0;
            while (n < 3 && readFloat(rest, kd[n])) {
                ++n;
            }
            if (n == 1) {
                kd[1] = kd[2] = kd[0];
            }
            if (n == 1 || n == 3) {
                for (size_t c = 0; c < 3; ++c) {
                    material.diffuse[c] = std::clamp(kd[c], 0.0f, 1.0f);
                }
            }
        } else if (sameWord(word, "map_Kd")) {
            readMap(rest, material);
        }
    }
    return materials;
}

void readObjLooks(const TextSource& source, const char* modelPath, Scene& scene) {
    if (scene.meshes.size() != 1) {
        return;
    }
    if (!sourceHolds(source, "mtllib")) {
        return;
    }
    ObjLookText text;
    if (!forEachObjLine(source, [&text](std::string_view line) { text.take(line); }) ||
        text.libraries.empty() || !text.anyUse) {
        return;
    }
    // Every library that is found, the first material of a name winning.
    std::vector<MtlMaterial> library;
    std::vector<std::string> missing;
    for (const std::string& name : text.libraries) {
        const CompanionFile file = findCompanion(modelPath, name, CompanionRule::Nearby);
        std::optional<FileBytes> bytes;
        if (file.found()) {
            bytes = readCompanion(file.path, kMaxLibraryBytes);
            scene.companionFiles.push_back(file.path);
        }
        if (!bytes) {
            missing.push_back(file.found() ? "Material library " + name + " cannot be read"
                                           : file.error);
            continue;
        }
        const auto span = bytes->span();
        for (MtlMaterial& m : parseMtl({reinterpret_cast<const char*>(span.data()), span.size()})) {
            library.push_back(std::move(m));
        }
    }
    if (library.empty()) {
        scene.lookNotes.insert(scene.lookNotes.end(), missing.begin(), missing.end());
        return;
    }
    TextureFiles textures(scene, modelPath, TextureLookup::Nearby);
    std::vector<int32_t> materialOf(text.usedNames.size(), -1);
    bool textured = false;
    for (size_t u = 0; u < text.usedNames.size(); ++u) {
        const auto found = std::find_if(library.begin(), library.end(), [&](const MtlMaterial& m) {
            return m.name == text.usedNames[u];
        });
        if (found == library.end()) {
            continue;
        }
        Material material;
        material.baseColor = {found->diffuse[0], found->diffuse[1], found->diffuse[2], 1.0f};
        if (!found->diffuseMap.empty()) {
            material.texture = textures.named(found->diffuseMap);
            textured = textured || !scene.textures[material.texture].image.empty();
            // The options scale and move u and v as the file counts v (up from the
            // picture's bottom row), which the coordinates here count down from its top.
            const auto& s = found->mapScale;
            const auto& o = found->mapOffset;
            material.textureTransform = {s[0], 0.0f, o[0], 0.0f, s[1], 1.0f - s[1] - o[1]};
        }
        materialOf[u] = static_cast<int32_t>(scene.materials.size());
        scene.materials.push_back(material);
    }
    Mesh& mesh = scene.meshes[0];
    if (text.faces != static_cast<size_t>(mesh.polygonCount) ||
        text.corners != mesh.polygons.count) {
        return;
    }
    text.faceNames.resize(text.faces, -1);
    mesh.polygonMaterials = {static_cast<uint32_t>(scene.allPolygonMaterials.size()),
                             static_cast<uint32_t>(text.faces)};
    for (const int32_t used : text.faceNames) {
        scene.allPolygonMaterials.push_back(used >= 0 ? materialOf[static_cast<size_t>(used)] : -1);
    }
    if (textured && text.anyCornerVt) {
        text.cornerVt.resize(text.corners, -1);
        mesh.texCoords = {static_cast<uint32_t>(scene.allTexCoords.size() / 2),
                          static_cast<uint32_t>(text.corners)};
        mesh.texCoordsPerCorner = true;
        scene.allTexCoords.reserve(scene.allTexCoords.size() + 2 * text.corners);
        for (const int32_t index : text.cornerVt) {
            const float u = index >= 0 ? text.vt[2 * static_cast<size_t>(index)] : 0.0f;
            const float v = index >= 0 ? text.vt[2 * static_cast<size_t>(index) + 1] : 0.0f;
            scene.allTexCoords.push_back(u);
            scene.allTexCoords.push_back(1.0f - v);
        }
    }
}

}  // namespace facetor
