// OFF reader and writer.
#include "formats/off.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>

#include "formats/readers.h"
#include "io/atomic_file.h"
#include "io/text_scan.h"

namespace facetor {

namespace {

LoadResult invalid(const char* path) {
    return refuse(std::string("File, ") + path + ", is not a valid OFF file.\n");
}

LoadResult damaged(const char* path, const char* why) {
    return refuse(std::string("File, ") + path + ", is not a valid OFF file: " + why + ".\n");
}

bool readIntToken(TextScan& scan, int32_t& value) {
    scan.skipSpaceAndComments('#');
    if (!scan.parseInt(value)) {
        return false;
    }
    // "12abc" is not a number.
    return scan.atEnd() || TextScan::isSpace(*scan.position()) || *scan.position() == '#';
}

bool readFloatToken(TextScan& scan, float& value) {
    scan.skipSpaceAndComments('#');
    if (!scan.parseFloat(value)) {
        return false;
    }
    return scan.atEnd() || TextScan::isSpace(*scan.position()) || *scan.position() == '#';
}

// True when nothing but blanks or a comment follows on the current line.
bool restOfLineIsBlank(const TextScan& scan) {
    TextScan look = scan;
    look.skipBlanks();
    return look.atEnd() || *look.position() == '\n' || *look.position() == '#';
}

// True when the first line after this one that holds a value holds more than one, as a
// vertex line does (or when no value follows at all). An edge count after two counts
// stands alone on its line.
bool nextValueLineHoldsSeveral(const TextScan& scan) {
    TextScan look = scan;
    look.skipSpaceAndComments('#');
    if (look.atEnd()) {
        return true;
    }
    const char* p = look.position();
    while (p < look.end() && !TextScan::isSpace(*p) && *p != '#') {
        ++p;
    }
    look.setPosition(p);
    return !restOfLineIsBlank(look);
}

}  // namespace

LoadResult parseOff(std::span<const std::byte> bytes, const char* path) {
    TextScan scan(bytes);
    scan.skipSpaceAndComments('#');
    const std::string_view keyword = scan.word();
    if (keyword != "OFF" && keyword != "off") {
        return invalid(path);
    }
    int32_t vertexCount = 0;
    int32_t polygonCount = 0;
    int32_t edgeCount = 0;
    if (!readIntToken(scan, vertexCount)) {
        return damaged(path, "the counts are missing or not numbers");
    }
    const char* vertexCountEnd = scan.position();
    if (!readIntToken(scan, polygonCount)) {
        return damaged(path, "the counts are missing or not numbers");
    }
    // Many files leave out the unused edge count: when the line holding both counts
    // ends after the second and the next line holds several values, the vertices follow.
    const bool countsShareLine =
        std::find(vertexCountEnd, scan.position(), '\n') == scan.position();
    const bool edgeCountAbsent =
        countsShareLine && restOfLineIsBlank(scan) && nextValueLineHoldsSeveral(scan);
    if (!edgeCountAbsent && !readIntToken(scan, edgeCount)) {
        return damaged(path, "the counts are missing or not numbers");
    }
    if (vertexCount < 0 || polygonCount < 0) {
        return damaged(path, "a count is negative");
    }
    // Each vertex takes at least six bytes ("0 0 0 ") and each polygon two ("0 "), so
    // these bounds hold for any file and keep allocation in proportion to its size.
    const size_t room = scan.remaining() + 1;
    if (static_cast<size_t>(vertexCount) > room / 6 ||
        static_cast<size_t>(polygonCount) > room / 2) {
        return damaged(path, "it holds more than the file has room for");
    }

    Mesh mesh;
    mesh.vertices.resize(static_cast<size_t>(vertexCount) * 3);
    for (float& coordinate : mesh.vertices) {
        if (!readFloatToken(scan, coordinate)) {
            return damaged(path, "a vertex coordinate is missing or not a number");
        }
    }
    mesh.polygonSizes.resize(static_cast<size_t>(polygonCount));
    // Room for triangles; other polygons grow the array as they come.
    mesh.polygons.reserve(std::min(static_cast<size_t>(polygonCount) * 3, room / 2));
    for (int32_t p = 0; p < polygonCount; ++p) {
        int32_t size = 0;
        if (!readIntToken(scan, size)) {
            return damaged(path, "a polygon size is missing or not a number");
        }
        if (size < 0 || size > kMaxPolygonSize) {
            return damaged(path, "a polygon size is outside 0 to 32767");
        }
        if (static_cast<size_t>(size) > (scan.remaining() + 1) / 2) {
            return damaged(path, "a polygon holds more indices than the file has room for");
        }
        mesh.polygonSizes[p] = static_cast<int16_t>(size);
        for (int32_t k = 0; k < size; ++k) {
            int32_t index = 0;
            if (!readIntToken(scan, index)) {
                return damaged(path, "a polygon index is missing or not a number");
            }
            if (index < 0 || index >= vertexCount) {
                return damaged(path, "a polygon index names no vertex");
            }
            mesh.polygons.push_back(index);
        }
        // Whatever follows the indices on the polygon's line (colours) is not geometry.
        scan.skipBlanks();
        if (!scan.atEnd() && *scan.position() != '\n') {
            scan.skipLine();
        }
    }
    finishMesh(mesh);
    LoadResult result;
    result.ok = true;
    result.meshes.push_back(std::move(mesh));
    return result;
}

LoadResult readOff(const char* path) {
    return readWith(parseOff, path);
}

namespace {

void appendFloat(std::string& out, float value) {
    char text[64];
    auto [end, ec] = std::to_chars(text, text + sizeof text, static_cast<double>(value),
                                   std::chars_format::fixed, 6);
    if (ec != std::errc()) {
        // Values whose fixed form does not fit 64 characters (above about 1e57).
        const int n = snprintf(text, sizeof text, "%f", static_cast<double>(value));
        out.append(text, n > 0 && static_cast<size_t>(n) < sizeof text ? n : 0);
        return;
    }
    out.append(text, end);
}

void appendInt(std::string& out, int32_t value) {
    char text[16];
    auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    (void)ec;
    out.append(text, end);
}

}  // namespace

std::string formatOff(const Mesh& mesh) {
    std::string out;
    out.reserve(static_cast<size_t>(mesh.vertexCount) * 30 +
                static_cast<size_t>(mesh.polygonCount) * 16 + 32);
    out += "OFF\n";
    appendInt(out, mesh.vertexCount);
    out += ' ';
    appendInt(out, mesh.polygonCount);
    out += " 0\n";
    const float* v = mesh.vertices.data();
    for (int32_t i = 0; i < mesh.vertexCount; ++i, v += 3) {
        appendFloat(out, v[0]);
        out += ' ';
        appendFloat(out, v[1]);
        out += ' ';
        appendFloat(out, v[2]);
        out += '\n';
    }
    size_t next = 0;
    for (int32_t p = 0; p < mesh.polygonCount; ++p) {
        const int32_t size = mesh.polygonSizes[p];
        appendInt(out, size);
        out += ' ';
        for (int32_t k = 0; k < size && next < mesh.polygons.size(); ++k, ++next) {
            appendInt(out, mesh.polygons[next]);
            out += ' ';
        }
        out += '\n';
    }
    return out;
}

bool writeOff(const Mesh& mesh, const char* path) {
    return writeFileAtomically(path, formatOff(mesh));
}

}  // namespace facetor
