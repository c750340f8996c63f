// Wavefront OBJ reader: the v lines become the vertices of one mesh and the f lines its
// polygons; every other line is skipped. Refuses a file that holds bytes no text holds
// or no OBJ line at all, a vertex line that lacks a coordinate, a face that names no
// vertex or is not a number, and a face of more than 32767 indices.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/obj_looks.h"
#include "formats/obj_normals.h"
#include "formats/readers.h"
#include "formats/refusal.h"
#include "io/text_chunks.h"
#include "io/text_scan.h"
#include "io/text_source.h"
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

// What the lines of a text are: one of them an OBJ line, all blank, or neither.
enum class ObjText { kHoldsObjLine, kBlank, kForeign };

ObjText findObjLine(const char* p, const char* end) {
    bool blank = true;
    for (; p < end; p = lineAfter(p, end)) {
        p = skipLineBlanks(p, end);
        if (p == end || *p == '\n') {
            continue;
        }
        blank = false;
        if (*p == '#') {
            return ObjText::kHoldsObjLine;
        }
        const char* w = p;
        while (w < end && !isLineBlank(*w) && *w != '\n') {
            ++w;
        }
        const std::string_view word(p, static_cast<size_t>(w - p));
        for (std::string_view statement : kStatements) {
            if (word == statement) {
                return ObjText::kHoldsObjLine;
            }
        }
    }
    return blank ? ObjText::kBlank : ObjText::kForeign;
}

// Whether the text has no line but blank ones, or one of its lines is an OBJ line:
// other text (notes, a listing) named .obj is not an OBJ file.
bool holdsObjLines(const char* p, const char* end) {
    return findObjLine(p, end) != ObjText::kForeign;
}

// What a line of the text is to the reader: a vertex ("v "), a face ("f "), or a line it
// passes over. p is a line start before the text's closing line feed, so p[1] is there
// whenever p[0] is no line feed.
enum class ObjLine { kOther, kVertex, kFace };

ObjLine objLineAt(const char* p) {
    if (p[0] == '\n' || p[1] != ' ') {
        return ObjLine::kOther;
    }
    return p[0] == 'v' ? ObjLine::kVertex : p[0] == 'f' ? ObjLine::kFace : ObjLine::kOther;
}

// A face token runs to the next blank, tab or line feed: other white space inside it,
// such as a lone carriage return, belongs to the token.
bool endsToken(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

// What a reading of a span of the text has taken so far, and where it stopped if it met
// something it does not take.
struct ObjTally {
    size_t vertexBase = 0;  // the vertices before the span, for relative indices
    size_t vertices = 0;
    size_t faces = 0;
    size_t indices = 0;
    int32_t highestIndex = -1;  // a positive index may name a vertex further on
    const char* highestAt = nullptr;
    const char* faultAt = nullptr;
    const char* fault = nullptr;

    bool fail(const char* at, const char* why) {
        faultAt = at;
        fault = why;
        return false;
    }
};

constexpr const char* kNoMemory = "it holds more than memory allows";

// The records of [begin, end), which ends in a line feed, sent to out: the one grammar
// of both readings. Out says whether it takes values (false: it only counts what the
// records hold, as the chunked reading lays out its arrays) and whether it follows a
// face continued on the next line. False, with the fault in tally, at the first record
// it does not take.
//
// A vertex is "v %f %f %f": white space before each number, nothing checked after the
// third. A face is vertex tokens separated by blanks or tabs, each read from its first
// number ("12/5/3" names vertex 12, "-1" the last vertex read so far); trailing white
// space adds no index, a '#' starts a comment, and a backslash at the end of the line
// continues the face on the next one.
template <class Out>
bool readObjRecords(const char* begin, const char* end, Out& out, ObjTally& tally) {
    TextScan scan(begin, end);
    for (const char* p = begin; p < end;) {
        const ObjLine kind = objLineAt(p);
        if (kind == ObjLine::kOther) {
            p = lineAfter(p, end);
            continue;
        }
        if (kind == ObjLine::kVertex) {
            if constexpr (Out::kTakesValues) {
                float* vertex = out.vertex(tally.vertices);
                if (vertex == nullptr) {
                    return tally.fail(p, kNoMemory);
                }
                scan.setPosition(p + 2);
                for (int axis = 0; axis < 3; ++axis) {
                    scan.skipBlanks();
                    if (!scan.parseFloat(vertex[axis])) {
                        return tally.fail(p, "a vertex coordinate is missing or not a number");
                    }
                }
                p = scan.position();
            }
            ++tally.vertices;
            if constexpr (Out::kNotesPassed) {
                if (tally.vertices % PassedText::kRecordsPerNote == 0) {
                    out.passed(p);
                }
            }
            p = lineAfter(p, end);
            continue;
        }
        const auto verticesSoFar = static_cast<int64_t>(tally.vertexBase + tally.vertices);
        size_t size = 0;
        const char* q = p + 2;
        for (;;) {
            q = skipLineBlanks(q, end);
            if (*q == '\\') {
                const char* r = skipLineBlanks(q + 1, end);
                if (*r == '\n') {
                    if constexpr (!Out::kFollowsContinuations) {
                        return tally.fail(q, "a face continues on the next line");
                    }
                    if (r + 1 == end) {
                        q = r;
                        break;
                    }
                    q = r + 1;
                    continue;
                }
            }
            if (*q == '#') {
                q = static_cast<const char*>(std::memchr(q, '\n', static_cast<size_t>(end - q)));
            }
            if (*q == '\n') {
                break;
            }
            if constexpr (Out::kTakesValues) {
                scan.setPosition(q);
                int32_t number = 0;
                if (!scan.parseInt(number)) {
                    // Digits that do not fit 32 bits are a number, one no vertex can have.
                    const char* digit = q + (*q == '+' || *q == '-' ? 1 : 0);
                    return tally.fail(q, static_cast<unsigned>(*digit - '0') < 10
                                             ? "a face vertex index is out of range"
                                             : "a face vertex is not a number");
                }
                int32_t index;
                if (number > 0) {
                    index = number - 1;  // checked once the whole text is read
                    if (index > tally.highestIndex) {
                        tally.highestIndex = index;
                        tally.highestAt = q;
                    }
                } else if (number < 0 && number >= -verticesSoFar) {
                    index = static_cast<int32_t>(verticesSoFar + number);
                } else {
                    return tally.fail(q, "a face names a vertex the file does not have");
                }
                if (size == kMaxPolygonSize) {
                    return tally.fail(q, "a face has more than 32767 vertices");
                }
                if (!out.addIndex(index)) {
                    return tally.fail(q, kNoMemory);
                }
                q = scan.position();
            }
            ++size;
            while (!endsToken(*q)) {
                ++q;
            }
        }
        if constexpr (Out::kTakesValues) {
            if (!out.addFace(tally.faces, static_cast<int16_t>(size))) {
                return tally.fail(p, kNoMemory);
            }
        }
        ++tally.faces;
        tally.indices += size;
        if constexpr (Out::kNotesPassed) {
            if (tally.faces % PassedText::kRecordsPerNote == 0) {
                out.passed(q);
            }
        }
        p = q + 1;
    }
    return true;
}

// The one-thread reading's destination: vertices and polygon sizes into arrays sized by
// a count of the lines that may hold them, indices through the builder; the text it
// passes goes to the load's progress.
struct IntoBuilder {
    static constexpr bool kTakesValues = true;
    static constexpr bool kFollowsContinuations = true;
    static constexpr bool kNotesPassed = true;
    SceneBuilder& build;
    float* vertices;
    size_t vertexRoom;
    int16_t* sizes;
    size_t faceRoom;
    PassedText& progress;

    void passed(const char* p) { progress.upTo(p); }

    float* vertex(size_t i) { return i < vertexRoom ? vertices + 3 * i : nullptr; }
    bool addIndex(int32_t index) { return build.addIndex(index); }
    bool addFace(size_t i, int16_t size) {
        if (i == faceRoom) {
            return false;
        }
        sizes[i] = size;
        return true;
    }
};

LoadResult parseObjOneThread(const char* begin, const char* end, const char* path,
                             const ChunkPlan& plan) {
    // Counting pass over the line starts: every vertex and face line, so the arrays are
    // sized once (faces continued on a later line may leave some unused).
    size_t vertexLines = 0;
    size_t faceLines = 0;
    for (const char* p = begin; p < end; p = lineAfter(p, end)) {
        const ObjLine kind = objLineAt(p);
        vertexLines += kind == ObjLine::kVertex;
        faceLines += kind == ObjLine::kFace;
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
    float* vertices = build.beginMesh() ? build.addVertices(vertexLines) : nullptr;
    int16_t* sizes = vertices != nullptr ? build.addPolygonSizes(faceLines) : nullptr;
    if (sizes == nullptr) {
        return refuse(path, "OBJ", kNoMemory);
    }
    noteTotal(plan, static_cast<size_t>(end - begin), 1);
    PassedText progress{plan, begin};
    IntoBuilder out{build, vertices, vertexLines, sizes, faceLines, progress};
    ObjTally tally;
    if (!readObjRecords(begin, end, out, tally)) {
        return damaged(path, begin, tally.faultAt, tally.fault);
    }
    progress.upTo(end);
    build.keepVertices(tally.vertices);
    build.keepPolygons(tally.faces);
    if (tally.highestIndex >= static_cast<int64_t>(tally.vertices)) {
        return damaged(path, begin, tally.highestAt,
                       "a face names a vertex the file does not have");
    }
    return build.finish();
}

// What one chunk holds: counted first, then read into the slices the counts place it at.
struct ObjChunk {
    size_t begin = 0;  // offsets in the source
    size_t end = 0;
    ObjTally counted;
    size_t faceBase = 0;
    size_t indexBase = 0;
    int32_t highestIndex = -1;
    bool unusual = false;  // something only the one-thread reading takes exactly
};

// The chunked reading's destinations: a count of the records, then the chunk's own
// slices of the arrays, which the count sized. Neither follows a continued face: a
// chunk that holds one is read again on one thread.
struct CountOnly {
    static constexpr bool kTakesValues = false;
    static constexpr bool kFollowsContinuations = false;
    static constexpr bool kNotesPassed = false;
};

struct IntoSlices {
    static constexpr bool kTakesValues = true;
    static constexpr bool kFollowsContinuations = false;
    static constexpr bool kNotesPassed = false;
    float* vertices;
    size_t vertexRoom;
    int16_t* sizes;
    size_t faceRoom;
    int32_t* indices;
    size_t indexRoom;
    size_t used = 0;

    float* vertex(size_t i) { return i < vertexRoom ? vertices + 3 * i : nullptr; }
    bool addIndex(int32_t index) {
        if (used == indexRoom) {
            return false;
        }
        indices[used++] = index;
        return true;
    }
    bool addFace(size_t i, int16_t size) {
        if (i == faceRoom) {
            return false;
        }
        sizes[i] = size;
        return true;
    }
};

// A face line whose last token is a backslash continues on the next line: no chunk may
// start there. (Conservative: any line ending in a backslash counts.)
bool startsChunk(const char* begin, const char* lineStart) {
    const char* q = lineStart - 1;  // the line feed
    while (q > begin && isLineBlank(q[-1])) {
        --q;
    }
    return !(q > begin && q[-1] == '\\');
}

// The chunk's text from the source, or nothing (and the chunk marked unusual) when the
// file ended before it or could not be read.
std::optional<std::span<const std::byte>> chunkText(const TextSource& source, ObjChunk& chunk,
                                                    SliceBuffer& buffer) {
    const size_t length = chunk.end - chunk.begin;
    const auto text = readSlice(source, chunk.begin, length, buffer);
    if (!text || text->size() != length) {
        chunk.unusual = true;
        return std::nullopt;
    }
    return text;
}

const char* charsOf(std::span<const std::byte> text) {
    return reinterpret_cast<const char*>(text.data());
}

void countObjChunk(const TextSource& source, ObjChunk& chunk) {
    SliceLease lease;
    const auto text = chunkText(source, chunk, lease.buffer);
    if (!text) {
        return;
    }
    CountOnly out;
    chunk.unusual =
        !readObjRecords(charsOf(*text), charsOf(*text) + text->size(), out, chunk.counted);
}

// Reads a chunk into its slices; anything it does not take exactly as the counting
// pass did marks the chunk unusual, and the whole text is read again on one thread.
void readObjChunk(const TextSource& source, ObjChunk& chunk, MeshArrays& mesh) {
    SliceLease lease;
    const auto text = chunkText(source, chunk, lease.buffer);
    if (!text) {
        return;
    }
    const char* begin = charsOf(*text);
    const char* end = begin + text->size();
    const ObjTally& counted = chunk.counted;
    IntoSlices out{mesh.vertices.data() + 3 * counted.vertexBase, counted.vertices,
                   mesh.polygonSizes.data() + chunk.faceBase,     counted.faces,
                   mesh.polygons.data() + chunk.indexBase,        counted.indices};
    ObjTally tally;
    tally.vertexBase = counted.vertexBase;
    if (!readObjRecords(begin, end, out, tally) || tally.vertices != counted.vertices ||
        tally.faces != counted.faces || out.used != counted.indices) {
        chunk.unusual = true;
        return;
    }
    chunk.highestIndex = tally.highestIndex;
}

// The chunked reading of a text that ends in a line feed: false when the text holds
// something only the one-thread reading takes exactly, or a file source ended early
// (then nothing of mesh is to be used). Each pass reads every chunk from the source
// again, so a file's text is never held whole.
bool parseObjChunks(const TextSource& source, const ChunkPlan& plan, MeshArrays& mesh) {
    const std::optional<std::vector<size_t>> bounds =
        splitSourceAtLineStarts(source, plan, startsChunk);
    if (!bounds) {
        return false;
    }
    std::vector<ObjChunk> chunks(bounds->size() - 1);
    for (size_t i = 0; i < chunks.size(); ++i) {
        chunks[i].begin = (*bounds)[i];
        chunks[i].end = (*bounds)[i + 1];
    }
    noteTotal(plan, source.size, 2);
    parallelFor(chunks.size(), plan.threads, [&](size_t i) {
        if (!planCancelled(plan)) {
            countObjChunk(source, chunks[i]);
            notePassed(plan, chunks[i].end - chunks[i].begin);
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
        chunk.counted.vertexBase = vertices;
        chunk.faceBase = faces;
        chunk.indexBase = indices;
        vertices += chunk.counted.vertices;
        faces += chunk.counted.faces;
        indices += chunk.counted.indices;
    }
    if (vertices > INT32_MAX || faces > INT32_MAX || indices > UINT32_MAX) {
        return false;
    }
    resizeLarge(mesh.vertices, vertices * 3, plan.threads);
    resizeLarge(mesh.polygonSizes, faces, plan.threads);
    resizeLarge(mesh.polygons, indices, plan.threads);
    parallelFor(chunks.size(), plan.threads, [&](size_t i) {
        if (!planCancelled(plan)) {
            readObjChunk(source, chunks[i], mesh);
            notePassed(plan, chunks[i].end - chunks[i].begin);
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
    return highestIndex < static_cast<int64_t>(vertices);
}

// The chunked reading's scene, or nothing when the one-thread reading is to read the
// text instead.
std::optional<LoadResult> readObjInChunks(const TextSource& source, const char* path,
                                          const ChunkPlan& plan) {
    MeshArrays mesh;
    if (!parseObjChunks(source, plan, mesh)) {
        return std::nullopt;
    }
    noteChunked(plan, true);
    SceneBuilder build(source.size);
    if (!build.addMesh(std::move(mesh))) {
        return refuse(path, "OBJ", kNoMemory);
    }
    return build.finish();
}

// Whether a file's text can be read in chunks straight from the file: its head holds
// text and an OBJ line (so the whole text does), and its last byte is a line feed.
bool fileReadsInChunks(const TextSource& source) {
    SliceLease lease;
    const auto last = readSlice(source, source.size - 1, 1, lease.buffer);
    if (!last || last->size() != 1 || (*last)[0] != std::byte{'\n'}) {
        return false;
    }
    const size_t probe = std::min(source.size, kTextProbeBytes);
    const auto head = readSlice(source, 0, probe, lease.buffer);
    if (!head || head->size() != probe || firstNonTextByte(*head) != std::string_view::npos) {
        return false;
    }
    // Whole lines only: a cut word could pass for a statement.
    const char* begin = charsOf(*head);
    const char* end = begin + head->size();
    while (end > begin && end[-1] != '\n') {
        --end;
    }
    return findObjLine(begin, end) == ObjText::kHoldsObjLine;
}

}  // namespace

namespace {

LoadResult parseObjGeometry(const TextSource& source, const char* path, const ChunkPlan& plan);

}  // namespace

LoadResult parseObjSource(const TextSource& source, const char* path, const ChunkPlan& plan) {
    LoadResult result = parseObjGeometry(source, path, plan);
    if (result.ok) {
        readObjLooks(source, path, result.scene);
        readObjNormals(source, result.scene);
    }
    return result;
}

namespace {

LoadResult parseObjGeometry(const TextSource& source, const char* path, const ChunkPlan& plan) {
    if (!source.isFile()) {
        return parseObjUsing({source.memory, source.size}, path, plan);
    }
    ChunkPlan whole = plan;
    if (splitsText(plan, source.size) && fileReadsInChunks(source)) {
        if (std::optional<LoadResult> read = readObjInChunks(source, path, plan)) {
            return std::move(*read);
        }
        if (planCancelled(plan)) {
            noteChunked(plan, false);
            return refuseCancelled();
        }
        whole.minParallelBytes = SIZE_MAX;  // the chunks were tried: one thread reads it
    }
    const std::optional<FileBytes> bytes = readWholeSource(source);
    if (!bytes) {
        return refuseFile(path, "cannot be opened.\n");
    }
    return parseObjUsing(bytes->span(), path, whole);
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
        if (std::optional<LoadResult> read = readObjInChunks(memorySource(bytes), path, plan)) {
            return std::move(*read);
        }
    }
    noteChunked(plan, false);
    if (planCancelled(plan)) {
        return refuseCancelled();
    }
    return parseObjOneThread(begin, end, path, plan);
}

LoadResult parseObj(Bytes bytes, const char* path) {
    LoadResult result = parseObjUsing(bytes, path, defaultChunkPlan());
    if (result.ok) {
        readObjLooks(memorySource(bytes), path, result.scene);
        readObjNormals(memorySource(bytes), result.scene);
    }
    return result;
}

LoadResult readObj(const char* path) {
    return readWith(parseObj, path);
}

}  // namespace facetor
