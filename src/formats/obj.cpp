// Wavefront OBJ reader: the v lines become the vertices of one mesh and the f lines its
// polygons; every other line is skipped. Refuses a file that holds bytes no text holds
// or no OBJ line at all, a vertex line that lacks a coordinate, a face that names no
// vertex or is not a number, and a face of more than 32767 indices.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "formats/readers.h"
#include "formats/refusal.h"
#include "io/text_chunks.h"
#include "io/text_scan.h"
#include "scene/scene_builder.h"

namespace facetor {

namespace {

LoadResult damaged(const char* path, const char* begin, const char* at, const char* why) {
    return refuseAtLine(path, "OBJ", why, lineNumber(begin, at));
}

// The statements of the format; a line that starts with one of them, or a comment,
// is an OBJ line.
constexpr std::string_view kStatements[] = {
    "v",    "vt",         "vn",        "vp",     "f",      "l",      "p",        "g",
    "o",    "s",          "mg",        "usemtl", "mtllib", "usemap", "maplib",   "cstype",
    "deg",  "bmat",       "step",      "curv",   "curv2",  "surf",   "parm",     "trim",
    "hole", "scrv",       "sp",        "end",    "con",    "bevel",  "c_interp", "d_interp",
    "lod",  "shadow_obj", "trace_obj", "ctech",  "stech",  "call",   "csh",
};

// Whether the text has no line but blank ones, or one of its lines is an OBJ line:
// other text (notes, a listing) named .obj is not an OBJ file.
bool holdsObjLines(const char* p, const char* end) {
    bool blank = true;
    for (; p < end; p = lineAfter(p, end)) {
        while (p < end && isLineBlank(*p)) {
            ++p;
        }
        if (p == end || *p == '\n') {
            continue;
        }
        blank = false;
        if (*p == '#') {
            return true;
        }
        const char* w = p;
        while (w < end && !isLineBlank(*w) && *w != '\n') {
            ++w;
        }
        const std::string_view word(p, static_cast<size_t>(w - p));
        for (std::string_view statement : kStatements) {
            if (word == statement) {
                return true;
            }
        }
    }
    return blank;
}

// A face token runs to the next blank, tab or line feed: other white space inside it,
// such as a lone carriage return, belongs to the token.
bool endsToken(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

LoadResult parseObjOneThread(const char* begin, const char* end, const char* path) {
    // Counting pass: only "v " and "f " lines count, so the arrays are sized once.
    size_t vertexLines = 0;
    size_t faceLines = 0;
    for (const char* p = begin; p < end; p = lineAfter(p, end)) {
        if (end - p >= 2 && p[1] == ' ') {
            vertexLines += p[0] == 'v';
            faceLines += p[0] == 'f';
        }
    }
    // Each such line takes at least three bytes, so both counts fit an int32 for any
    // file below 6 GB; refuse larger ones rather than wrap.
    if (vertexLines > INT32_MAX || faceLines > INT32_MAX) {
        return refuse(path, "OBJ", "it is too large");
    }

    SceneBuilder build(static_cast<size_t>(end - begin));
    // Room for triangles; larger faces grow the index array.
    build.reserve(
        {.meshes = 1, .vertices = vertexLines, .indices = 3 * faceLines, .polygons = faceLines});
    float* vertex = build.beginMesh() ? build.addVertices(vertexLines) : nullptr;
    int16_t* sizes = vertex != nullptr ? build.addPolygonSizes(faceLines) : nullptr;
    if (sizes == nullptr) {
        return refuse(path, "OBJ", "it holds more than memory allows");
    }
    size_t faces = 0;
    int32_t verticesSoFar = 0;
    int32_t highestIndex = -1;
    const char* highestAt = begin;
    TextScan scan(begin, end);
    for (const char* p = begin; p < end;) {
        if (end - p < 2 || p[1] != ' ' || (p[0] != 'v' && p[0] != 'f')) {
            p = lineAfter(p, end);
            continue;
        }
        if (p[0] == 'v') {
            // "v %f %f %f": white space before each number, nothing checked after the third.
            scan.setPosition(p + 2);
            for (int axis = 0; axis < 3; ++axis) {
                scan.skipBlanks();
                if (!scan.parseFloat(vertex[axis])) {
                    return damaged(path, begin, p,
                                   "a vertex coordinate is missing or not a number");
                }
            }
            vertex += 3;
            ++verticesSoFar;
            p = lineAfter(scan.position(), end);
            continue;
        }
        // A face: vertex tokens separated by blanks or tabs, each read from its first
        // number ("12/5/3" names vertex 12); trailing white space adds no index, a '#'
        // starts a comment, and a backslash at the end of the line continues the face
        // on the next one.
        const size_t first = build.indices().size();
        scan.setPosition(p + 2);
        for (;;) {
            scan.skipBlanks();
            const char* q = scan.position();
            if (*q == '\\') {
                const char* r = q + 1;
                while (isLineBlank(*r)) {
                    ++r;
                }
                if (*r == '\n') {
                    if (r + 1 == end) {
                        scan.setPosition(r);
                        break;
                    }
                    scan.setPosition(r + 1);
                    continue;
                }
            }
            if (*q == '#') {
                scan.setPosition(
                    static_cast<const char*>(std::memchr(q, '\n', static_cast<size_t>(end - q))));
            }
            if (*scan.position() == '\n') {
                break;
            }
            int32_t number = 0;
            if (!scan.parseInt(number)) {
                // Digits that do not fit 32 bits are a number, one no vertex can have.
                const char* digit = q + (*q == '+' || *q == '-' ? 1 : 0);
                return damaged(path, begin, q,
                               static_cast<unsigned>(*digit - '0') < 10
                                   ? "a face vertex index is out of range"
                                   : "a face vertex is not a number");
            }
            int32_t index;
            if (number > 0) {
                index = number - 1;  // may name a vertex further on; checked at the end
                if (index > highestIndex) {
                    highestIndex = index;
                    highestAt = q;
                }
            } else if (number < 0 && number >= -verticesSoFar) {
                index = verticesSoFar + number;  // -1 is the last vertex read so far
            } else {
                return damaged(path, begin, q, "a face names a vertex the file does not have");
            }
            if (build.indices().size() - first == kMaxPolygonSize) {
                return damaged(path, begin, q, "a face has more than 32767 vertices");
            }
            if (!build.addIndex(index)) {
                return damaged(path, begin, q, "it holds more than memory allows");
            }
            q = scan.position();
            while (!endsToken(*q)) {
                ++q;
            }
            scan.setPosition(q);
        }
        sizes[faces++] = static_cast<int16_t>(build.indices().size() - first);
        p = scan.position() + 1;
    }
    // The counting pass saw every line; the reading pass may have taken some of them as
    // continuations of a face.
    build.keepVertices(static_cast<size_t>(verticesSoFar));
    build.keepPolygons(faces);
    if (highestIndex >= verticesSoFar) {
        return damaged(path, begin, highestAt, "a face names a vertex the file does not have");
    }
    return build.finish();
}

// What one chunk holds: counted first, then read into the slices the counts place it at.
struct ObjChunk {
    const char* begin = nullptr;
    const char* end = nullptr;
    size_t vertices = 0;
    size_t faces = 0;
    size_t indices = 0;
    size_t vertexBase = 0;
    size_t faceBase = 0;
    size_t indexBase = 0;
    int32_t highestIndex = -1;
    bool unusual = false;  // something only the one-thread reading handles exactly
};

// A face line whose last token is a backslash continues on the next line: no chunk may
// start there. (Conservative: any line ending in a backslash counts.)
bool continuesLine(const char* lineEnd, const char* begin) {
    const char* q = lineEnd;  // the line feed
    while (q > begin && isLineBlank(q[-1])) {
        --q;
    }
    return q > begin && q[-1] == '\\';
}

bool startsChunk(const char* begin, const char* lineStart) {
    return !continuesLine(lineStart - 1, begin);
}

// Counts the chunk's v and f lines and the tokens of its faces the way the reading
// pass takes them; a face that may continue on the next line marks the chunk unusual.
void countObjChunk(ObjChunk& chunk) {
    for (const char* p = chunk.begin; p < chunk.end;) {
        const char* next = lineAfter(p, chunk.end);
        if (*p == '\n' || p[1] != ' ') {
            p = next;
            continue;
        }
        if (p[0] == 'v') {
            ++chunk.vertices;
        } else if (p[0] == 'f') {
            ++chunk.faces;
            bool inToken = false;
            for (const char* q = p + 2; *q != '\n' && *q != '#'; ++q) {
                if (isLineBlank(*q)) {
                    inToken = false;
                } else if (!inToken) {
                    inToken = true;
                    ++chunk.indices;
                }
            }
            if (continuesLine(next - 1, chunk.begin)) {
                chunk.unusual = true;
            }
        }
        p = next;
    }
}

// Reads a chunk into its slices as the one-thread pass would; any line it does not take
// exactly as that pass does (a refusal, a continued face, counts that differ) marks the
// chunk unusual instead, and the whole text is read again on one thread.
void readObjChunk(ObjChunk& chunk, MeshArrays& mesh) {
    float* vertex = mesh.vertices.data() + 3 * chunk.vertexBase;
    int16_t* sizes = mesh.polygonSizes.data() + chunk.faceBase;
    int32_t* indices = mesh.polygons.data() + chunk.indexBase;
    const size_t indexRoom = chunk.indices;
    size_t vertices = 0;
    size_t faces = 0;
    size_t used = 0;
    TextScan scan(chunk.begin, chunk.end);
    for (const char* p = chunk.begin; p < chunk.end;) {
        if (*p == '\n' || p[1] != ' ' || (p[0] != 'v' && p[0] != 'f')) {
            p = lineAfter(p, chunk.end);
            continue;
        }
        if (p[0] == 'v') {
            if (vertices == chunk.vertices) {
                chunk.unusual = true;
                return;
            }
            scan.setPosition(p + 2);
            for (int axis = 0; axis < 3; ++axis) {
                scan.skipBlanks();
                if (!scan.parseFloat(vertex[axis])) {
                    chunk.unusual = true;
                    return;
                }
            }
            vertex += 3;
            ++vertices;
            p = lineAfter(scan.position(), chunk.end);
            continue;
        }
        if (faces == chunk.faces) {
            chunk.unusual = true;
            return;
        }
        const size_t first = used;
        const auto verticesSoFar = static_cast<int64_t>(chunk.vertexBase + vertices);
        scan.setPosition(p + 2);
        for (;;) {
            scan.skipBlanks();
            const char* q = scan.position();
            if (*q == '\\') {
                chunk.unusual = true;
                return;
            }
            if (*q == '#') {
                scan.setPosition(static_cast<const char*>(
                    std::memchr(q, '\n', static_cast<size_t>(chunk.end - q))));
            }
            if (*scan.position() == '\n') {
                break;
            }
            int32_t number = 0;
            if (!scan.parseInt(number) || used == indexRoom || used - first == kMaxPolygonSize) {
                chunk.unusual = true;
                return;
            }
            int32_t index;
            if (number > 0) {
                index = number - 1;
                if (index > chunk.highestIndex) {
                    chunk.highestIndex = index;
                }
            } else if (number < 0 && number >= -verticesSoFar) {
                index = static_cast<int32_t>(verticesSoFar + number);
            } else {
                chunk.unusual = true;
                return;
            }
            indices[used++] = index;
            q = scan.position();
            while (!endsToken(*q)) {
                ++q;
            }
            scan.setPosition(q);
        }
        sizes[faces++] = static_cast<int16_t>(used - first);
        p = scan.position() + 1;
    }
    if (vertices != chunk.vertices || faces != chunk.faces || used != chunk.indices) {
        chunk.unusual = true;
    }
}

// The chunked reading: false when the text holds something only the one-thread reading
// takes exactly (then nothing of mesh is to be used).
bool parseObjChunks(const char* begin, const char* end, const ChunkPlan& plan, MeshArrays& mesh) {
    std::vector<ObjChunk> chunks = splitIntoChunks<ObjChunk>(begin, end, plan, startsChunk);
    noteTotal(plan, static_cast<size_t>(end - begin), 2);
    parallelFor(chunks.size(), plan.threads, [&](size_t i) {
        if (!planCancelled(plan)) {
            countObjChunk(chunks[i]);
            notePassed(plan, static_cast<size_t>(chunks[i].end - chunks[i].begin));
        }
    });
    if (planCancelled(plan)) {
        return false;
    }
    size_t vertices = 0;
    size_t faces = 0;
    size_t indices = 0;
    for (ObjChunk& chunk : chunks) {
        if (chunk.unusual) {
            return false;
        }
        chunk.vertexBase = vertices;
        chunk.faceBase = faces;
        chunk.indexBase = indices;
        vertices += chunk.vertices;
        faces += chunk.faces;
        indices += chunk.indices;
    }
    if (vertices > INT32_MAX || faces > INT32_MAX || indices > UINT32_MAX) {
        return false;
    }
    resizeLarge(mesh.vertices, vertices * 3, plan.threads);
    resizeLarge(mesh.polygonSizes, faces, plan.threads);
    resizeLarge(mesh.polygons, indices, plan.threads);
    parallelFor(chunks.size(), plan.threads, [&](size_t i) {
        if (!planCancelled(plan)) {
            readObjChunk(chunks[i], mesh);
            notePassed(plan, static_cast<size_t>(chunks[i].end - chunks[i].begin));
        }
    });
    if (planCancelled(plan)) {
        return false;
    }
    int32_t highestIndex = -1;
    for (const ObjChunk& chunk : chunks) {
        if (chunk.unusual) {
            return false;
        }
        highestIndex = std::max(highestIndex, chunk.highestIndex);
    }
    if (highestIndex >= static_cast<int64_t>(vertices)) {
        return false;
    }
    return true;
}

}  // namespace

LoadResult parseObjUsing(Bytes bytes, const char* path, const ChunkPlan& plan) {
    const char* begin = reinterpret_cast<const char*>(bytes.data());
    if (const size_t at = firstNonTextByte(bytes); at != std::string_view::npos) {
        return refuseAtByte(path, "OBJ", "it holds bytes that are not text", at);
    }
    if (!holdsObjLines(begin, begin + bytes.size())) {
        return refuse(path, "OBJ", "none of its lines is an OBJ statement");
    }
    // A last line without a line feed is a line all the same. The scans below stop at line
    // feeds only, so such a text is read from a copy that ends in one; a file that ends
    // in a line feed, as nearly all do, is read where it is.
    if (!bytes.empty() && bytes.back() != std::byte{'\n'}) {
        std::vector<std::byte> terminated(bytes.begin(), bytes.end());
        terminated.push_back(std::byte{'\n'});
        return parseObjUsing(terminated, path, plan);
    }
    const char* end = begin + bytes.size();
    if (splitsText(plan, static_cast<size_t>(end - begin))) {
        MeshArrays mesh;
        if (parseObjChunks(begin, end, plan, mesh)) {
            noteChunked(plan, true);
            SceneBuilder build(bytes.size());
            if (!build.addMesh(std::move(mesh))) {
                return refuse(path, "OBJ", "it holds more than memory allows");
            }
            return build.finish();
        }
    }
    noteChunked(plan, false);
    if (planCancelled(plan)) {
        return refuseCancelled();
    }
    return parseObjOneThread(begin, end, path);
}

LoadResult parseObj(Bytes bytes, const char* path) {
    return parseObjUsing(bytes, path, defaultChunkPlan());
}

LoadResult readObj(const char* path) {
    return readWith(parseObj, path);
}

}  // namespace facetor
