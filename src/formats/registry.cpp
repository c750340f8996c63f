#include "formats/registry.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "formats/readers.h"
#include "formats/refusal.h"
#include "io/byte_cursor.h"
#include "io/debug_log.h"
#include "io/text_chunks.h"
#include "io/text_scan.h"
#include "io/text_source.h"
#include "scene/materials.h"

namespace facetor {

namespace {

// A reader's memory form as a table entry.
template <LoadResult (*Parse)(Bytes, const char*)>
LoadResult parseBytes(FileBytes& bytes, const char* path) {
    return Parse(bytes.span(), path);
}

constexpr FormatEntry kFormatTable[] = {
    {"OFF", ModelFormat::Off, "OFF format", parseBytes<parseOff>, "OFF", "OFF"},
    {"COB", ModelFormat::Cob, "Truespace format", parseBytes<parseCob>, "COB", "Truespace Object"},
    {"3DS", ModelFormat::ThreeDs, "3D Studio format", parseBytes<parse3ds>, "3DS",
     "3D Studio Object"},
    {"MDL", ModelFormat::Mdl, "Quake 1 format", parseBytes<parseMdl>, "MDL", "Quake 1 model"},
    {"MD2", ModelFormat::Md2, "Quake 2 format", parseBytes<parseMd2>, "MD2", "Quake 2 model"},
    {"DXF", ModelFormat::Dxf, "Autodesk format", parseDxfFile, "DXF", "Autodesk's DXF format"},
    {"LWO", ModelFormat::Lwo, "Lightwave format", parseBytes<parseLwo>, "LWO", "Lightwave"},
    {"VTK", ModelFormat::Vtk, "Vis. Toolkit format", parseBytes<parseVtk>, "VTK",
     "Visualization Toolkit"},
    {"OBJ", ModelFormat::Obj, "Wavefront format", parseBytes<parseObj>, "OBJ", "Wavefront"},
    {"X", ModelFormat::X, "DirectX format", parseBytes<parseX>, "X", "DirectX"},
    {"STL", ModelFormat::Stl, "STL format", parseBytes<parseStl>, "STL", "STL"},
    {"PLY", ModelFormat::Ply, "PLY format", parseBytes<parsePly>, "PLY", "Polygon File Format"},
    {"GLTF", ModelFormat::Gltf, "glTF format", parseBytes<parseGltf>, "glTF", "glTF"},
    {"GLB", ModelFormat::Gltf, "glTF format", parseBytes<parseGltf>, "glTF", "glTF"},
    {"3MF", ModelFormat::ThreeMf, "3MF format", parseBytes<parse3mf>, "3MF",
     "3D Manufacturing Format"},
    {"XYZ", ModelFormat::Xyz, "Point cloud format", parseBytes<parseXyz>, "XYZ",
     "XYZ and PTS points"},
    {"PTS", ModelFormat::Xyz, "Point cloud format", parseBytes<parseXyz>, "XYZ",
     "XYZ and PTS points"},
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

// The ten rows of three characters or fewer look at the last three characters alone; a
// longer ending (".gltf") needs that many.
const FormatEntry* entryForEnding(std::string_view name) {
    if (name.size() < 3) {
        return nullptr;
    }
    for (const FormatEntry& row : kFormatTable) {
        const std::string_view ending = row.ending;
        if (ending.size() <= name.size() &&
            sameLetters(name.substr(name.size() - ending.size()), ending)) {
            return &row;
        }
    }
    return nullptr;
}

const FormatEntry* entryForFormat(ModelFormat format) {
    for (const FormatEntry& row : kFormatTable) {
        if (row.format == format) {
            return &row;
        }
    }
    return nullptr;
}

std::string_view textOf(Bytes bytes, size_t limit) {
    return {reinterpret_cast<const char*>(bytes.data()), std::min(bytes.size(), limit)};
}

bool startsWith(Bytes bytes, std::string_view magic) {
    return textOf(bytes, magic.size()) == magic;
}

// The first word after white space (and '#' comment lines when asked).
std::string_view firstWord(Bytes bytes, bool hashComments) {
    TextScan scan(bytes.first(std::min<size_t>(bytes.size(), 4096)));
    scan.skipSpaceAndComments(hashComments ? '#' : 0);
    return scan.word();
}

bool looksLike3ds(Bytes bytes) {
    ByteCursor cursor(bytes);
    uint16_t id = 0;
    uint32_t length = 0;
    return cursor.u16le(id) && cursor.u32le(length) && id == 0x4D4D && length >= 6 &&
           length <= bytes.size();
}

bool looksLikeLwo(Bytes bytes) {
    return startsWith(bytes, "FORM") && bytes.size() >= 12 &&
           (textOf(bytes, 12).substr(8) == "LWOB" || textOf(bytes, 12).substr(8) == "LWO2");
}

bool looksLikeOff(Bytes bytes) {
    const std::string_view word = firstWord(bytes, true);
    return word == "OFF" || word == "off";
}

bool looksLikeVtk(Bytes bytes) {
    return startsWith(bytes, "# vtk DataFile");
}

// Lines of at most 2 kilobytes each, from the first 64 kilobytes.
template <typename Visit>
void forEachHeadLine(Bytes bytes, Visit visit) {
    const std::string_view head = textOf(bytes, 65536);
    size_t start = 0;
    while (start < head.size()) {
        size_t end = head.find('\n', start);
        const bool last = end == std::string_view::npos;
        end = last ? head.size() : end;
        std::string_view line = head.substr(start, end - start);
        while (!line.empty() &&
               (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
            line.remove_suffix(1);
        }
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
            line.remove_prefix(1);
        }
        if (!visit(line) || last) {
            return;
        }
        start = end + 1;
    }
}

// DXF: pairs of lines, an integer group code and its value, beginning with a section
// or a comment.
bool looksLikeDxf(Bytes bytes) {
    std::string_view lines[4];
    int count = 0;
    forEachHeadLine(bytes, [&](std::string_view line) {
        if (count == 0 && line.empty()) {
            return true;
        }
        lines[count++] = line;
        return count < 4;
    });
    if (count < 4) {
        return false;
    }
    auto isCode = [](std::string_view text) {
        return !text.empty() && text.size() <= 4 &&
               text.find_first_not_of("0123456789") == std::string_view::npos;
    };
    return isCode(lines[0]) && isCode(lines[2]) &&
           ((lines[0] == "0" && lines[1] == "SECTION") || lines[0] == "999");
}

// OBJ: the head's lines are all OBJ statements or comments, and some are vertices.
bool looksLikeObj(Bytes bytes) {
    static constexpr std::string_view kStatements[] = {
        "v",        "vt",       "vn",         "vp",        "f",      "l",      "p",
        "g",        "o",        "s",          "usemtl",    "mtllib", "cstype", "deg",
        "curv",     "parm",     "end",        "maplib",    "usemap", "lod",    "bevel",
        "c_interp", "d_interp", "shadow_obj", "trace_obj", "surf",   "call"};
    bool vertex = false;
    bool foreign = false;
    forEachHeadLine(bytes, [&](std::string_view line) {
        if (line.empty() || line[0] == '#') {
            return true;
        }
        const std::string_view word = line.substr(0, line.find_first_of(" \t"));
        bool known = false;
        for (std::string_view statement : kStatements) {
            known = known || word == statement;
        }
        foreign = !known;
        vertex = vertex || word == "v";
        return known;
    });
    return vertex && !foreign;
}

// Content tests in the order they are tried; the first that a file passes names its
// format. Signatures first, then the looser tests of text formats.
struct ContentTest {
    ModelFormat format;
    bool (*passes)(Bytes);
};

constexpr ContentTest kContentTests[] = {
    {ModelFormat::Ply, looksLikePly},
    {ModelFormat::Gltf, looksLikeGltf},
    {ModelFormat::ThreeMf, looksLike3mf},
    {ModelFormat::ThreeDs, looksLike3ds},
    {ModelFormat::Lwo, looksLikeLwo},
    {ModelFormat::Mdl, [](Bytes b) { return startsWith(b, "IDPO"); }},
    {ModelFormat::Md2, [](Bytes b) { return startsWith(b, "IDP2"); }},
    {ModelFormat::X, [](Bytes b) { return startsWith(b, "xof "); }},
    {ModelFormat::Cob, [](Bytes b) { return startsWith(b, "Caligari "); }},
    {ModelFormat::Off, looksLikeOff},
    {ModelFormat::Vtk, looksLikeVtk},
    {ModelFormat::Stl, looksLikeBinaryStl},
    {ModelFormat::Stl, looksLikeTextStl},
    {ModelFormat::Dxf, looksLikeDxf},
    {ModelFormat::Obj, looksLikeObj},
};

ModelLoad refusal(std::string text) {
    debugLog("%s", text.c_str());
    ModelLoad load;
    load.error = std::move(text);
    return load;
}

// True when a reader's answer says the file holds nothing of its format: refused, or
// read as a model without a single vertex.
bool heldNothing(const LoadResult& result) {
    return result.scene.allVertices.empty();
}

// Every index of every mesh is checked once here, so drawing and writing trust the
// meshes from then on.
ModelLoad finishLoad(const FormatEntry& row, LoadResult result, const char* path) {
    if (!result.ok) {
        return refusal(std::move(result.error));
    }
    for (const Mesh& mesh : result.scene.meshes) {
        if (!meshIsWhole(result.scene, mesh)) {
            return refusal(invalidFileText(path, row.ending, "a polygon names no vertex"));
        }
    }
    ModelLoad load;
    load.ok = true;
    Scene& scene = load.model.scene;
    scene = std::move(result.scene);
    scene.meshCount = static_cast<int32_t>(scene.meshes.size());
    scene.format = row.format;
    // A look that does not lie inside the scene is left out; the geometry still draws.
    dropBrokenLooks(scene);
    computeWorldExtent(scene, load.model.extent, load.model.scale);
    return load;
}

}  // namespace

std::vector<FormatListing> formatListings() {
    std::vector<FormatListing> listings;
    for (const FormatEntry& row : kFormatTable) {
        auto same = [&row](const FormatListing& l) { return l.format == row.format; };
        auto found = std::find_if(listings.begin(), listings.end(), same);
        if (found == listings.end()) {
            listings.push_back({row.format, row.name, row.description, {}});
            found = listings.end() - 1;
        }
        std::string ending = row.ending;
        for (char& c : ending) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        found->endings.push_back(std::move(ending));
    }
    return listings;
}

std::string formatNamesText() {
    const std::vector<FormatListing> listings = formatListings();
    std::string text;
    for (size_t i = 0; i < listings.size(); ++i) {
        if (i > 0) {
            text += i + 1 == listings.size() ? " or " : ", ";
        }
        text += listings[i].name;
    }
    return text;
}

std::string chooserPattern(const std::vector<std::string>& endings) {
    if (endings.size() == 1) {
        return "*." + endings[0];
    }
    std::string pattern = "*.{";
    for (size_t i = 0; i < endings.size(); ++i) {
        pattern += (i > 0 ? "," : "") + endings[i];
    }
    return pattern + "}";
}

std::span<const FormatEntry> formatTable() {
    return kFormatTable;
}

const FormatEntry* formatEntryFor(std::string_view path) {
    return entryForEnding(path);
}

const FormatEntry* formatEntryForContent(std::span<const std::byte> bytes) {
    for (const ContentTest& test : kContentTests) {
        if (test.passes(bytes)) {
            return entryForFormat(test.format);
        }
    }
    return nullptr;
}

std::optional<ModelFormat> formatForPath(std::string_view path) {
    const FormatEntry* row = formatEntryFor(path);
    if (row == nullptr) {
        return std::nullopt;
    }
    return row->format;
}

std::string formatLabel(std::string_view extension) {
    const FormatEntry* row = entryForEnding(extension);
    return row == nullptr ? kUnknownLabel : row->label;
}

std::string formatLabel(ModelFormat format) {
    const FormatEntry* row = entryForFormat(format);
    return row == nullptr ? kUnknownLabel : row->label;
}

namespace {

// Reads bytes by their name's row; when the name has no row, or its reader finds
// nothing of its format there, the row the content names reads them instead. A file of
// no known content keeps the name's answer (or the unsupported-format refusal). A reader
// may hand back the pages it has passed, so the content's reader reads the bytes that
// again() gives: the file read anew, or the caller's memory copied.
template <class Again>
ModelLoad loadByNameOrContent(FileBytes& bytes, const char* path, Again again) {
    const FormatEntry* byName = formatEntryFor(path);
    const FormatEntry* byContent = nullptr;
    if (byName == nullptr) {
        byContent = formatEntryForContent(bytes.span());
        if (byContent == nullptr) {
            return refusal(kUnsupportedFormatMessage);
        }
        return finishLoad(*byContent, byContent->parse(bytes, path), path);
    }
    // A reader may hand back the pages it has passed, so the content is judged first.
    byContent = formatEntryForContent(bytes.span());
    if (byContent == nullptr || byContent->format == byName->format) {
        return finishLoad(*byName, byName->parse(bytes, path), path);
    }
    LoadResult result = byName->parse(bytes, path);
    const LoadControl* control = currentLoadControl();
    if (!heldNothing(result) || (control != nullptr && control->isCancelled())) {
        return finishLoad(*byName, std::move(result), path);
    }
    result = LoadResult{};
    bytes = FileBytes{};
    std::optional<FileBytes> fresh = again();
    if (!fresh) {
        return refusal(refuseFile(path, "cannot be opened.\n").error);
    }
    return finishLoad(*byContent, byContent->parse(*fresh, path), path);
}

// A streaming reader's table form, on the machine's plan.
template <LoadResult (*Parse)(const TextSource&, const char*, const ChunkPlan&)>
LoadResult parseSource(const TextSource& source, const char* path) {
    return Parse(source, path, defaultChunkPlan());
}

using ParseSource = LoadResult (*)(const TextSource& source, const char* path);

// The formats whose readers take a big file in slices instead of whole.
struct StreamingReader {
    ModelFormat format;
    ParseSource parse;
};

constexpr StreamingReader kStreamingReaders[] = {
    {ModelFormat::Obj, parseSource<parseObjSource>},
    {ModelFormat::Off, parseSource<parseOffSource>},
    {ModelFormat::Vtk, parseSource<parseVtkSource>},
    {ModelFormat::Dxf, parseSource<parseDxfSource>},
    {ModelFormat::Stl, parseSource<parseStlSource>},
    {ModelFormat::Ply, parseSource<parsePlySource>},
    {ModelFormat::Gltf, parseSource<parseGltfSource>},
    {ModelFormat::Xyz, parseSource<parseXyzSource>},
};

ParseSource streamingReaderFor(const FormatEntry* row) {
    for (const StreamingReader& reader : kStreamingReaders) {
        if (row != nullptr && reader.format == row->format) {
            return reader.parse;
        }
    }
    return nullptr;
}

}  // namespace

ModelLoad loadModel(const char* path) {
    // A big file whose name's reader streams is read through it, never held whole. Only
    // a model read there is kept: a reader that finds nothing of its format leaves the
    // choice by content to the whole file below, as a file of any size gets it.
    const FormatEntry* byName = formatEntryFor(path);
    if (const auto stream = streamingReaderFor(byName)) {
        const OpenFile file(path);
        if (file.fd >= 0 && splitsText(defaultChunkPlan(), file.size)) {
            LoadResult result = stream(file.source(), path);
            const LoadControl* control = currentLoadControl();
            if (!heldNothing(result) || (control != nullptr && control->isCancelled())) {
                return finishLoad(*byName, std::move(result), path);
            }
        }
    }
    std::optional<FileBytes> bytes = readFileBytes(path);
    if (!bytes) {
        if (formatEntryFor(path) == nullptr) {
            return refusal(kUnsupportedFormatMessage);
        }
        return refusal(refuseFile(path, "cannot be opened.\n").error);
    }
    return loadByNameOrContent(*bytes, path, [path] { return readFileBytes(path); });
}

ModelLoad loadModelBytes(std::span<const std::byte> bytes, const char* path) {
    FileBytes copy = copyFileBytes(bytes);
    return loadByNameOrContent(copy, path,
                               [bytes] { return std::optional<FileBytes>(copyFileBytes(bytes)); });
}

}  // namespace facetor
