// DXF 3DFACE reader (ASCII drawings): every 3DFACE entity, wherever it stands, becomes a
// mesh of its own with four corners and one polygon; everything else is skipped up to
// the EOF marker or the end of the file. Refuses a face whose group code or corner
// coordinate is not a number.
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "formats/readers.h"
#include "formats/text_scan.h"

namespace facetor {

namespace {

constexpr std::string_view kFace = "3DFACE";

size_t lineNumber(const char* begin, const char* p) {
    size_t line = 1;
    for (const char* q = begin; q < p; ++q) {
        line += *q == '\n';
    }
    return line;
}

const char* lineEnd(const char* p, const char* end) {
    const void* lf = std::memchr(p, '\n', static_cast<size_t>(end - p));
    return lf == nullptr ? end : static_cast<const char*>(lf);
}

const char* nextLine(const char* p, const char* end) {
    const char* lf = lineEnd(p, end);
    return lf == end ? end : lf + 1;
}

// How many whole "3DFACE" words the text holds: at least as many as the faces the
// reading scan meets, so the mesh array is allocated once.
size_t countFaceWords(const char* begin, const char* end) {
    size_t count = 0;
    const size_t length = static_cast<size_t>(end - begin);
    // Look for the 'F', which is rarer than '3' in drawings full of numbers.
    size_t from = 3;
    while (from + 3 <= length) {
        const void* hit = std::memchr(begin + from, 'F', length - from);
        if (hit == nullptr) {
            break;
        }
        const size_t f = static_cast<size_t>(static_cast<const char*>(hit) - begin);
        const size_t start = f - 3;
        if (f + 3 <= length && std::memcmp(begin + start, kFace.data(), kFace.size()) == 0 &&
            (start == 0 || TextScan::isSpace(begin[start - 1])) &&
            (f + 3 == length || TextScan::isSpace(begin[f + 3]))) {
            ++count;
        }
        from = f + 1;
    }
    return count;
}

struct FaceScan {
    const char* path;
    const char* begin;
    const char* end;
    std::string error;

    bool fail(const char* at, const char* why) {
        error = std::string("File, ") + path + ", is not a valid DXF file: " + why + " (line " +
                std::to_string(lineNumber(begin, at)) + ").\n";
        return false;
    }

    // Reads the group-code/value line pairs of one 3DFACE entity from p up to the next
    // group code 0 (left for the caller) or the end of the file, and builds its mesh.
    // Corners are taken by their codes (10/20/30 for the first to 13/23/33 for the
    // fourth), so any order works and values may contain blanks. A coordinate the
    // entity leaves out is 0; a fourth corner it leaves out repeats the third.
    bool readFace(const char*& p, Mesh& mesh) {
        float corners[4][3] = {};
        bool haveFourth = false;
        while (p < end) {
            const char* codeEnd = lineEnd(p, end);
            TextScan code(p, codeEnd);
            int32_t group = 0;
            if (!code.readInt(group)) {
                return fail(p, "a group code is not a number");
            }
            code.skipSpace();
            if (!code.atEnd()) {
                return fail(p, "a group code is not a number");
            }
            if (group == 0) {
                break;
            }
            const char* value = codeEnd == end ? end : codeEnd + 1;
            const char* valueEnd = lineEnd(value, end);
            const int corner = group % 10;
            const int axis = group / 10 - 1;
            if (group >= 10 && group <= 33 && corner <= 3) {
                TextScan number(value, valueEnd);
                if (!number.readFloat(corners[corner][axis])) {
                    return fail(value, "a corner coordinate is not a number");
                }
                haveFourth |= corner == 3;
            }
            p = valueEnd == end ? end : valueEnd + 1;
        }
        if (!haveFourth) {
            std::memcpy(corners[3], corners[2], sizeof corners[3]);
        }
        mesh.vertices.assign(&corners[0][0], &corners[0][0] + 12);
        // A face whose fourth corner repeats its first is the triangle of the first three.
        const bool triangle = corners[0][0] == corners[3][0] && corners[0][1] == corners[3][1] &&
                              corners[0][2] == corners[3][2];
        if (triangle) {
            mesh.polygons = {0, 1, 2};
        } else {
            mesh.polygons = {0, 1, 2, 3};
        }
        mesh.polygonSizes.assign(1, static_cast<int16_t>(triangle ? 3 : 4));
        finishMesh(mesh);
        return true;
    }
};

LoadResult parseFaces(Bytes bytes, const char* path) {
    const char* begin = reinterpret_cast<const char*>(bytes.data());
    const char* end = begin + bytes.size();
    FaceScan faces{path, begin, end, {}};
    LoadResult result;
    result.meshes.reserve(countFaceWords(begin, end));
    TextScan scan(begin, end);
    for (;;) {
        const std::string_view token = scan.word();
        if (token.empty() || token == "EOF") {
            break;
        }
        if (token != kFace) {
            continue;
        }
        // The entity's pairs start on the line after its name.
        const char* p = nextLine(scan.position(), end);
        if (!faces.readFace(p, result.meshes.emplace_back())) {
            return refuse(faces.error);
        }
        scan.setPosition(p);
    }
    result.ok = true;
    return result;
}

}  // namespace

LoadResult parseDxf(Bytes bytes, const char* path) {
    try {
        return parseFaces(bytes, path);
    } catch (const std::bad_alloc&) {
        return refuse(std::string("File, ") + path + ", holds more faces than memory allows.\n");
    }
}

LoadResult readDxf(const char* path) {
    return readWith(parseDxf, path);
}

}  // namespace facetor
