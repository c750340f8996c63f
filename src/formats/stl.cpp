// STL reader. A file is binary when its size is exactly the 84 bytes of header and facet
// count plus 50 bytes per facet (many binary files also begin with "solid"); otherwise a
// file beginning with "solid" is ASCII. Every facet is a triangle of three vertices of
// its own: ASCII gives one mesh per solid, binary one mesh. Refuses facets without three
// vertices, bad numbers and binary files holding fewer facets than they count.
#include <algorithm>
#include <bit>
#include <cstring>
#include <numeric>
#include <string>
#include <string_view>

#include "formats/mesh_sink.h"
#include "formats/readers.h"
#include "io/byte_cursor.h"
#include "io/text_scan.h"

namespace facetor {

namespace {

constexpr size_t kHeaderBytes = 84;
constexpr size_t kFacetBytes = 50;
// The shortest ASCII facet ("facet outer loop", three "vertex 0 0 0", "endloop
// endfacet") takes more than 64 bytes, which bounds the facets a text can hold.
constexpr size_t kShortestTextFacet = 64;

LoadResult damaged(const char* path, const std::string& why) {
    return refuse(std::string("File, ") + path + ", is not a valid STL file: " + why + ".\n");
}

LoadResult damagedAtLine(const char* path, const TextScan& scan, const char* begin,
                         const std::string& why) {
    return damaged(path,
                   why + " (line " + std::to_string(lineNumber(begin, scan.position())) + ")");
}

uint32_t storedFacetCount(Bytes bytes) {
    ByteCursor cursor(bytes);
    uint32_t count = 0;
    cursor.seek(80);
    cursor.u32le(count);
    return count;
}

bool sameWord(std::string_view word, std::string_view lower) {
    if (word.size() != lower.size()) {
        return false;
    }
    for (size_t i = 0; i < word.size(); ++i) {
        const char c = word[i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != lower[i]) {
            return false;
        }
    }
    return true;
}

LoadResult parseBinary(Bytes bytes, const char* path) {
    const size_t count = storedFacetCount(bytes);
    if (count > (bytes.size() - kHeaderBytes) / kFacetBytes) {
        return damaged(path, "it counts " + std::to_string(count) + " facets but holds " +
                                 std::to_string((bytes.size() - kHeaderBytes) / kFacetBytes) +
                                 " (at byte 80)");
    }
    MeshSink sink;
    beginMesh(sink);
    float* out = addVertices(sink, count * 3);
    const auto* facet = reinterpret_cast<const uint8_t*>(bytes.data()) + kHeaderBytes;
    // Each facet: a normal, three corners of three little-endian floats, an attribute word.
    for (size_t f = 0; f < count; ++f, facet += kFacetBytes, out += 9) {
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(out, facet + 12, 36);
        } else {
            ByteCursor corners(Bytes(reinterpret_cast<const std::byte*>(facet + 12), 36));
            for (int k = 0; k < 9; ++k) {
                corners.f32le(out[k]);
            }
        }
    }
    int32_t* corners = addTriangles(sink, count);
    std::iota(corners, corners + count * 3, 0);
    endMesh(sink);
    return finishSink(sink);
}

// A token as a number, ending at white space or a comment.
bool readCoordinate(TextScan& scan, float& value) {
    scan.skipSpaceAndComments('#');
    if (!scan.parseFloat(value)) {
        return false;
    }
    return scan.atEnd() || TextScan::isSpace(*scan.position()) || *scan.position() == '#';
}

// Passes over a solid's name: the rest of its line, up to a keyword that begins the next
// part when a whole file stands on one line.
void skipName(TextScan& scan, std::string_view stopA, std::string_view stopB) {
    for (;;) {
        scan.skipBlanks();
        if (scan.atEnd() || *scan.position() == '\n') {
            return;
        }
        TextScan look = scan;
        const std::string_view word = look.word();
        if (sameWord(word, stopA) || sameWord(word, stopB)) {
            return;
        }
        scan = look;
    }
}

LoadResult parseText(Bytes bytes, const char* path) {
    TextScan scan(bytes);
    const char* begin = scan.position();
    MeshSink sink;
    bool inSolid = false;
    bool inFacet = false;
    int corners = 0;
    auto closeSolid = [&]() {
        const size_t vertices = sink.meshes.back().vertices.size() / 3;
        int32_t* indices = addTriangles(sink, vertices / 3);
        std::iota(indices, indices + vertices, 0);
        endMesh(sink);
        inSolid = false;
    };
    for (;;) {
        scan.skipSpaceAndComments('#');
        if (scan.atEnd()) {
            break;
        }
        const std::string_view word = scan.word();
        if (sameWord(word, "vertex")) {
            if (!inFacet || corners == 3) {
                return damagedAtLine(path, scan, begin,
                                     inFacet ? "a facet has more than three vertices"
                                             : "a vertex lies outside a facet");
            }
            float xyz[3];
            for (float& c : xyz) {
                if (!readCoordinate(scan, c)) {
                    return damagedAtLine(path, scan, begin,
                                         "a vertex coordinate is missing or not a number");
                }
            }
            addVertex(sink, xyz[0], xyz[1], xyz[2]);
            ++corners;
        } else if (sameWord(word, "facet")) {
            if (!inSolid || inFacet) {
                return damagedAtLine(
                    path, scan, begin,
                    inFacet ? "a facet begins inside a facet" : "a facet lies outside a solid");
            }
            inFacet = true;
            corners = 0;
            // "normal" and its three numbers are not used.
            TextScan look = scan;
            look.skipSpaceAndComments('#');
            if (sameWord(look.word(), "normal")) {
                scan = look;
                for (int k = 0; k < 3; ++k) {
                    scan.skipSpaceAndComments('#');
                    scan.word();
                }
            }
        } else if (sameWord(word, "outer")) {
            scan.skipSpaceAndComments('#');
            if (!inFacet || !sameWord(scan.word(), "loop")) {
                return damagedAtLine(path, scan, begin,
                                     "\"outer\" is not followed by \"loop\" in a facet");
            }
        } else if (sameWord(word, "endloop")) {
            if (!inFacet) {
                return damagedAtLine(path, scan, begin, "\"endloop\" lies outside a facet");
            }
        } else if (sameWord(word, "endfacet")) {
            if (!inFacet || corners != 3) {
                return damagedAtLine(path, scan, begin,
                                     inFacet ? "a facet has " + std::to_string(corners) +
                                                   " vertices instead of three"
                                             : "\"endfacet\" lies outside a facet");
            }
            inFacet = false;
        } else if (sameWord(word, "solid")) {
            if (inSolid) {
                return damagedAtLine(path, scan, begin, "a solid begins inside a solid");
            }
            beginMesh(sink);
            // Room for every facet the rest of the text could hold; only what is
            // written is ever touched.
            reserveVertices(sink, scan.remaining() / kShortestTextFacet * 3);
            inSolid = true;
            skipName(scan, "facet", "endsolid");
        } else if (sameWord(word, "endsolid")) {
            if (!inSolid || inFacet) {
                return damagedAtLine(
                    path, scan, begin,
                    inFacet ? "a solid ends inside a facet" : "\"endsolid\" lies outside a solid");
            }
            closeSolid();
            // A later solid must not inherit this one's room.
            sink.meshes.back().vertices.shrink_to_fit();
            skipName(scan, "solid", "solid");
        } else {
            std::string why = "\"";
            why.append(word.substr(0, 40)).append("\" is not an STL keyword");
            return damagedAtLine(path, scan, begin, why);
        }
    }
    if (inFacet) {
        return damagedAtLine(path, scan, begin, "the file ends inside a facet");
    }
    if (inSolid) {
        closeSolid();  // a missing "endsolid" at the end is forgiven
    }
    if (sink.meshes.empty()) {
        return damaged(path, "it holds no solid");
    }
    return finishSink(sink);
}

// True when the file starts, after white space and comments, with the word "solid".
bool startsWithSolid(Bytes bytes) {
    TextScan scan(bytes);
    scan.skipSpaceAndComments('#');
    return sameWord(scan.word(), "solid");
}

}  // namespace

bool looksLikeBinaryStl(Bytes bytes) {
    if (bytes.size() < kHeaderBytes) {
        return false;
    }
    const size_t body = bytes.size() - kHeaderBytes;
    return body % kFacetBytes == 0 && body / kFacetBytes == storedFacetCount(bytes);
}

bool looksLikeTextStl(Bytes bytes) {
    if (!startsWithSolid(bytes)) {
        return false;
    }
    // "solid" then, within the first few kilobytes, a facet or the end of the solid.
    const size_t span = std::min<size_t>(bytes.size(), 4096);
    const std::string_view head(reinterpret_cast<const char*>(bytes.data()), span);
    return head.find("facet") != std::string_view::npos ||
           head.find("endsolid") != std::string_view::npos;
}

LoadResult parseStl(Bytes bytes, const char* path) {
    if (looksLikeBinaryStl(bytes)) {
        return parseBinary(bytes, path);
    }
    if (startsWithSolid(bytes)) {
        return parseText(bytes, path);
    }
    if (bytes.size() < kHeaderBytes) {
        return damaged(path,
                       "it is shorter than a binary header and does not begin with \"solid\"");
    }
    // Binary, with bytes after the counted facets or fewer facets than counted.
    return parseBinary(bytes, path);
}

LoadResult readStl(const char* path) {
    return readWith(parseStl, path);
}

}  // namespace facetor
