// Faces are counted as the geometry reader counts them: an "f " line, continued after a
// trailing backslash, its corners separated by blanks or tabs up to a '#'.
#include "formats/obj_normals.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "formats/obj_lines.h"

namespace facetor {

namespace {

// True when some line of the source starts with "vn" and a blank: a search for the
// letter n, far cheaper than a pass over the lines.
bool holdsNormalLine(const TextSource& source) {
    auto startsHere = [](std::string_view text, size_t i, char before) {
        return (i > 0 ? text[i - 1] : before) == '\n' && i + 2 < text.size() &&
               text[i + 1] == 'n' && isObjBlank(text[i + 2]);
    };
    SliceLease lease;
    std::string window = "\n";  // the last bytes before the slice; the text starts a line
    for (size_t at = 0; at < source.size;) {
        const auto slice =
            readSlice(source, at, std::min(kObjSliceBytes, source.size - at), lease.buffer);
        if (!slice || slice->empty()) {
            return false;
        }
        at += slice->size();
        const std::string_view text(reinterpret_cast<const char*>(slice->data()), slice->size());
        // A line that starts in the bytes before the slice and runs into it.
        std::string joined = window;
        joined.append(text.substr(0, 3));
        for (size_t i = 1; i < window.size(); ++i) {
            if (joined[i] == 'v' && startsHere(joined, i, '\0')) {
                return true;
            }
        }
        // An 'n' is rare in a model's text outside its vn lines: each is looked at.
        const char* p = text.data();
        const char* end = p + text.size();
        while (const auto* found =
                   static_cast<const char*>(std::memchr(p, 'n', static_cast<size_t>(end - p)))) {
            const size_t i = static_cast<size_t>(found - text.data());
            if (i > 0 && text[i - 1] == 'v' && startsHere(text, i - 1, window.back())) {
                return true;
            }
            p = found + 1;
        }
        window.assign(text.substr(text.size() - std::min<size_t>(text.size(), 3)));
    }
    return false;
}

// What the pass over the text gathers.
struct ObjNormalText {
    std::vector<float> vn;              // x, y, z per vn line
    std::vector<int32_t> cornerNormal;  // per corner, its vn (-1: none)
    bool anyNamed = false;
    size_t faces = 0;
    bool inFace = false;  // the last face line ended in a backslash

    void face(std::string_view tokens) {
        if (!inFace) {
            ++faces;
        }
        inFace = forEachObjCorner(tokens, [this](std::string_view token) { corner(token); });
    }

    // The third number of the token, counted from 1 or back from the last vn so far.
    void corner(std::string_view token) {
        const int32_t index = objCornerIndex(token, 2, static_cast<int64_t>(vn.size() / 3));
        anyNamed = anyNamed || index >= 0;
        cornerNormal.push_back(index);
    }

    void take(std::string_view line) {
        if (inFace) {
            face(line);
            return;
        }
        if (line.size() >= 2 && line[0] == 'f' && line[1] == ' ') {
            face(line.substr(2));
            return;
        }
        if (line.size() >= 3 && line[0] == 'v' && line[1] == 'n' && isObjBlank(line[2])) {
            // Missing or bad numbers leave the normal unusable rather than shift the rest.
            std::string_view rest = line.substr(3);
            for (int k = 0; k < 3; ++k) {
                while (!rest.empty() && isObjBlank(rest.front())) {
                    rest.remove_prefix(1);
                }
                float value = std::numeric_limits<float>::quiet_NaN();
                const auto [end, error] =
                    std::from_chars(rest.data(), rest.data() + rest.size(), value);
                if (error != std::errc{}) {
                    value = std::numeric_limits<float>::quiet_NaN();
                }
                rest.remove_prefix(static_cast<size_t>(end - rest.data()));
                vn.push_back(value);
            }
        }
    }
};

}  // namespace

void readObjNormals(const TextSource& source, Scene& scene) {
    if (scene.meshes.size() != 1 || !holdsNormalLine(source)) {
        return;
    }
    ObjNormalText text;
    if (!forEachObjLine(source, [&text](std::string_view line) { text.take(line); }) ||
        !text.anyNamed) {
        return;
    }
    Mesh& mesh = scene.meshes[0];
    if (text.faces != static_cast<size_t>(mesh.polygonCount) ||
        text.cornerNormal.size() != mesh.polygons.count) {
        return;
    }
    const float none = std::numeric_limits<float>::quiet_NaN();
    mesh.normals = {static_cast<uint32_t>(scene.allNormals.size() / 3),
                    static_cast<uint32_t>(text.cornerNormal.size())};
    mesh.normalsPerCorner = true;
    const size_t first = scene.allNormals.size();
    scene.allNormals.resize(first + 3 * text.cornerNormal.size());
    float* out = scene.allNormals.data() + first;
    for (const int32_t index : text.cornerNormal) {
        const float* n = index >= 0 ? text.vn.data() + 3 * static_cast<size_t>(index) : nullptr;
        *out++ = n != nullptr ? n[0] : none;
        *out++ = n != nullptr ? n[1] : none;
        *out++ = n != nullptr ? n[2] : none;
    }
}

}  // namespace facetor
