#include "formats/registry.h"

#include <cctype>
#include <cstring>

#include "formats/readers.h"
#include "io/debug_log.h"

namespace facetor {

namespace {

// A reader's memory form as a table entry.
template <LoadResult (*Parse)(Bytes, const char*)>
LoadResult parseBytes(FileBytes& bytes, const char* path) {
    return Parse(bytes.span(), path);
}

constexpr FormatEntry kFormatTable[] = {
    {"OFF", ModelFormat::Off, "OFF format", parseBytes<parseOff>},
    {"COB", ModelFormat::Cob, "Truespace format", parseBytes<parseCob>},
    {"3DS", ModelFormat::ThreeDs, "3D Studio format", parseBytes<parse3ds>},
    {"MDL", ModelFormat::Mdl, "Quake 1 format", parseBytes<parseMdl>},
    {"MD2", ModelFormat::Md2, "Quake 2 format", parseBytes<parseMd2>},
    {"DXF", ModelFormat::Dxf, "Autodesk format", parseBytes<parseDxf>},
    {"LWO", ModelFormat::Lwo, "Lightwave format", parseBytes<parseLwo>},
    {"VTK", ModelFormat::Vtk, "Vis. Toolkit format", parseBytes<parseVtk>},
    {"OBJ", ModelFormat::Obj, "Wavefront format", parseBytes<parseObj>},
    {"X", ModelFormat::X, "DirectX format", parseBytes<parseX>},
};

constexpr const char* kUnknownLabel = "Uknown format";

// Letters match in either case, other characters exactly.
bool sameLetters(std::string_view text, std::string_view upper) {
    if (text.size() != upper.size()) {
        return false;
    }
    for (size_t i = 0; i < text.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(text[i])) != upper[i]) {
            return false;
        }
    }
    return true;
}

const FormatEntry* entryForEnding(std::string_view lastThree) {
    if (lastThree.size() < 3) {
        return nullptr;
    }
    for (const FormatEntry& row : kFormatTable) {
        const std::string_view ending = row.ending;
        if (sameLetters(lastThree.substr(3 - ending.size()), ending)) {
            return &row;
        }
    }
    return nullptr;
}

std::string_view lastThree(std::string_view path) {
    return path.size() < 3 ? path : path.substr(path.size() - 3);
}

ModelLoad refusal(std::string text) {
    debugLog("%s", text.c_str());
    ModelLoad load;
    load.error = std::move(text);
    return load;
}

// Every index names a vertex of its mesh and the polygon sizes add up to the index
// array: checked once here, so drawing and writing trust the meshes.
bool meshIsWhole(const Mesh& mesh) {
    size_t indices = 0;
    for (int16_t size : mesh.polygonSizes) {
        if (size < 0) {
            return false;
        }
        indices += static_cast<size_t>(size);
    }
    return mesh.vertices.size() == 3 * static_cast<size_t>(mesh.vertexCount) &&
           mesh.polygonSizes.size() == static_cast<size_t>(mesh.polygonCount) &&
           indices == mesh.polygons.size() && indicesInRange(mesh);
}

ModelLoad finishLoad(const FormatEntry& row, LoadResult result, const char* path) {
    if (!result.ok) {
        return refusal(std::move(result.error));
    }
    for (const Mesh& mesh : result.meshes) {
        if (!meshIsWhole(mesh)) {
            return refusal(std::string("File, ") + path + ", is not a valid " +
                           std::string(row.ending) + " file: a polygon names no vertex.\n");
        }
    }
    ModelLoad load;
    load.ok = true;
    Scene& scene = load.model.scene;
    scene.meshes = std::move(result.meshes);
    scene.meshCount = static_cast<int32_t>(scene.meshes.size());
    scene.format = row.format;
    computeWorldExtent(scene, load.model.extent, load.model.scale);
    return load;
}

}  // namespace

std::span<const FormatEntry> formatTable() {
    return kFormatTable;
}

const FormatEntry* formatEntryFor(std::string_view path) {
    return entryForEnding(lastThree(path));
}

std::optional<ModelFormat> formatForPath(std::string_view path) {
    const FormatEntry* row = formatEntryFor(path);
    if (row == nullptr) {
        return std::nullopt;
    }
    return row->format;
}

std::string formatLabel(std::string_view extension) {
    const FormatEntry* row = entryForEnding(lastThree(extension));
    return row == nullptr ? kUnknownLabel : row->label;
}

ModelLoad loadModel(const char* path) {
    const FormatEntry* row = formatEntryFor(path);
    if (row == nullptr) {
        return refusal(kUnsupportedFormatMessage);
    }
    std::optional<FileBytes> bytes = readFileBytes(path);
    if (!bytes) {
        return refusal(std::string("File, ") + path + ", cannot be opened.\n");
    }
    return finishLoad(*row, row->parse(*bytes, path), path);
}

ModelLoad loadModelBytes(std::span<const std::byte> bytes, const char* path) {
    const FormatEntry* row = formatEntryFor(path);
    if (row == nullptr) {
        return refusal(kUnsupportedFormatMessage);
    }
    FileBytes copy = copyFileBytes(bytes);
    return finishLoad(*row, row->parse(copy, path), path);
}

}  // namespace facetor
