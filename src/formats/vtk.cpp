// Legacy VTK polydata reader (ASCII): POINTS become the vertices of one mesh and
// POLYGONS its polygons, in the classic layout or the OFFSETS/CONNECTIVITY one; every
// other section is skipped token by token. Refuses binary files, other datasets,
// malformed numbers, impossible counts and indices that name no point.
#include <algorithm>
#include <string>
#include <string_view>

#include "formats/readers.h"
#include "io/text_scan.h"

namespace facetor {

namespace {

struct VtkReader {
    const char* path;
    const char* begin;
    TextScan scan;
    Mesh mesh;
    std::string error;

    bool fail(const char* why) {
        const std::string where =
            scan.atEnd() ? std::string("at the end of the file")
                         : "line " + std::to_string(lineNumber(begin, scan.position()));
        error = std::string("File, ") + path + ", is not a valid VTK file: " + why + " (" + where +
                ").\n";
        return false;
    }

    // A count as %d reads it, refused when negative or when the rest of the file cannot
    // hold that many items of at least minBytes characters each.
    bool readCount(int32_t& count, size_t minBytes, const char* what) {
        if (!scan.readInt(count)) {
            return fail("a count is missing or not a number");
        }
        if (count < 0) {
            return fail("a count is negative");
        }
        if (static_cast<size_t>(count) > (scan.remaining() + 1) / minBytes) {
            return fail(what);
        }
        return true;
    }

    bool readIndex(int32_t& index) {
        if (!scan.readInt(index)) {
            return fail("a polygon index is missing or not a number");
        }
        if (index < 0) {
            return fail("a polygon index names no point");
        }
        return true;
    }

    bool readPoints() {
        int32_t count = 0;
        if (!readCount(count, 6, "it holds more points than the file has room for")) {
            return false;
        }
        scan.word();  // the data type; every coordinate is read as a decimal number
        mesh.vertices.resize(static_cast<size_t>(count) * 3);
        for (float& coordinate : mesh.vertices) {
            if (!scan.readFloat(coordinate)) {
                return fail("a point coordinate is missing or not a number");
            }
        }
        return true;
    }

    bool readPolygons() {
        int32_t count = 0;
        if (!readCount(count, 2, "it holds more polygons than the file has room for")) {
            return false;
        }
        // The total size is one token: a hint for the room the indices take, needed only
        // by the offsets layout, where it is the connectivity's length.
        const char* totalAt = scan.position();
        const std::string_view totalWord = scan.word();
        TextScan totalScan(totalWord.data(), totalWord.data() + totalWord.size());
        int32_t total = 0;
        const bool haveTotal = totalScan.parseInt(total) && totalScan.atEnd();
        const char* afterHeader = scan.position();
        if (scan.word() == "OFFSETS") {
            if (!haveTotal) {
                scan.setPosition(totalAt);
                return fail("the polygons' size is missing or not a number");
            }
            return readOffsetPolygons(count, total);
        }
        scan.setPosition(afterHeader);
        mesh.polygonSizes.resize(static_cast<size_t>(count));
        mesh.polygons.clear();
        if (haveTotal && total > count) {
            mesh.polygons.reserve(
                std::min(static_cast<size_t>(total - count), (scan.remaining() + 1) / 2));
        }
        for (int16_t& polygonSize : mesh.polygonSizes) {
            int32_t size = 0;
            if (!scan.readInt(size)) {
                return fail("a polygon size is missing or not a number");
            }
            if (size < 0 || size > kMaxPolygonSize) {
                return fail("a polygon size is outside 0 to 32767");
            }
            if (static_cast<size_t>(size) > (scan.remaining() + 1) / 2) {
                return fail("a polygon holds more indices than the file has room for");
            }
            polygonSize = static_cast<int16_t>(size);
            for (int32_t k = 0; k < size; ++k) {
                int32_t index = 0;
                if (!readIndex(index)) {
                    return false;
                }
                mesh.polygons.push_back(index);
            }
        }
        return true;
    }

    // The newer layout: "POLYGONS offsetCount connectivityCount", then "OFFSETS type"
    // with offsetCount ascending offsets from 0, then "CONNECTIVITY type" with the
    // indices; polygon i is connectivity[offsets[i] .. offsets[i + 1]).
    bool readOffsetPolygons(int32_t offsetCount, int32_t connectivityCount) {
        if (connectivityCount < 0) {
            return fail("a count is negative");
        }
        if (static_cast<size_t>(connectivityCount) > (scan.remaining() + 1) / 2) {
            return fail("it holds more polygon indices than the file has room for");
        }
        scan.word();  // the offsets' type
        const int32_t polygonCount = offsetCount > 0 ? offsetCount - 1 : 0;
        mesh.polygonSizes.resize(static_cast<size_t>(polygonCount));
        int32_t previous = 0;
        for (int32_t i = 0; i < offsetCount; ++i) {
            int32_t offset = 0;
            if (!scan.readInt(offset)) {
                return fail("an offset is missing or not a number");
            }
            if (i == 0 ? offset != 0 : offset < previous || offset > connectivityCount) {
                return fail("the offsets do not rise from 0 within the connectivity");
            }
            if (i > 0) {
                if (offset - previous > kMaxPolygonSize) {
                    return fail("a polygon size is outside 0 to 32767");
                }
                mesh.polygonSizes[i - 1] = static_cast<int16_t>(offset - previous);
            }
            previous = offset;
        }
        if (scan.word() != "CONNECTIVITY") {
            return fail("the offsets are not followed by the connectivity");
        }
        scan.word();  // the connectivity's type
        // Only the indices the offsets reach belong to polygons.
        mesh.polygons.resize(static_cast<size_t>(previous));
        for (int32_t& index : mesh.polygons) {
            if (!readIndex(index)) {
                return false;
            }
        }
        for (int32_t k = previous; k < connectivityCount; ++k) {
            int32_t unused = 0;
            if (!readIndex(unused)) {
                return false;
            }
        }
        return true;
    }
};

}  // namespace

LoadResult parseVtk(Bytes bytes, const char* path) {
    VtkReader reader{path, reinterpret_cast<const char*>(bytes.data()), TextScan(bytes), {}, {}};
    TextScan& scan = reader.scan;

    std::string_view token;
    do {
        token = scan.word();
        if (token.empty()) {
            return refuse(std::string("File, ") + path + ", is not a valid VTK file.\n");
        }
    } while (token != "ASCII" && token != "BINARY");
    if (token == "BINARY") {
        return refuse("Binary VTK files not supported.\n");
    }
    scan.word();  // DATASET
    if (scan.word() != "POLYDATA") {
        return refuse("Found unsupported dataset in VTK file.\n");
    }

    for (token = scan.word(); !token.empty(); token = scan.word()) {
        if (token == "POINTS") {
            if (!reader.readPoints()) {
                return refuse(reader.error);
            }
        } else if (token == "POLYGONS") {
            if (!reader.readPolygons()) {
                return refuse(reader.error);
            }
        }
    }

    Mesh& mesh = reader.mesh;
    const auto limit = static_cast<uint32_t>(mesh.vertices.size() / 3);
    for (int32_t index : mesh.polygons) {
        if (static_cast<uint32_t>(index) >= limit) {
            return refuse(std::string("File, ") + path +
                          ", is not a valid VTK file: a polygon index names no point.\n");
        }
    }
    finishMesh(mesh);
    LoadResult result;
    result.ok = true;
    result.meshes.push_back(std::move(mesh));
    return result;
}

LoadResult readVtk(const char* path) {
    return readWith(parseVtk, path);
}

}  // namespace facetor
