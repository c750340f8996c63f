// STL reader. A file is binary when its size is exactly the 84 bytes of header and facet
// count plus 50 bytes per facet (many binary files also begin with "solid"); otherwise a
// file beginning with "solid" is ASCII. Every facet is a triangle of three vertices of
// its own: ASCII gives one mesh per solid, binary one mesh. Refuses facets without three
// vertices, bad numbers and binary files holding fewer facets than they count.
#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>

#include "formats/mesh_sink.h"
#include "formats/readers.h"
#include "formats/refusal.h"
#include "io/byte_cursor.h"
#include "io/text_chunks.h"
#include "io/text_scan.h"
#include "io/text_source.h"
#include "scene/fill_bounds.h"

namespace facetor {

namespace {

constexpr size_t kHeaderBytes = 84;
constexpr size_t kFacetBytes = 50;
// The shortest ASCII facet ("facet outer loop", three "vertex 0 0 0", "endloop
// endfacet") takes more than 64 bytes, which bounds the facets a text can hold.
constexpr size_t kShortestTextFacet = 64;

LoadResult damaged(const char* path, const std::string& why) {
    return refuse(invalidFileText(path, "STL", why));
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

// Facets per slice of a binary body: four of the plan's chunks (about 4 MiB), read into
// a reused buffer (or seen in place in memory) and written straight into the scene's
// vertices.
size_t sliceFacets(const ChunkPlan& plan) {
    return std::max<size_t>(1, plan.chunkBytes / kFacetBytes * 4);
}

// The corners of `count` facets into out, nine floats a facet.
void copyCorners(const uint8_t* facet, size_t count, float* corner) {
    for (size_t f = 0; f < count; ++f, facet += kFacetBytes, corner += 9) {
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(corner, facet + 12, 36);
        } else {
            ByteCursor c(Bytes(reinterpret_cast<const std::byte*>(facet + 12), 36));
            for (int k = 0; k < 9; ++k) {
                c.f32le(corner[k]);
            }
        }
    }
}

// A binary body from the source, slice by slice on the plan's threads. The count is
// checked against the size before anything is laid out; a file that ends early while it
// is read is refused.
LoadResult parseBinary(const TextSource& source, Bytes header, const char* path,
                       const ChunkPlan& plan) {
    const size_t count = storedFacetCount(header);
    const size_t held = (source.size - kHeaderBytes) / kFacetBytes;
    if (count > held) {
        return damaged(path, "it counts " + std::to_string(count) + " facets but holds " +
                                 std::to_string(held) + " (at byte 80)");
    }
    MeshSink sink(source.size);
    beginMesh(sink);
    float* out = addVerticesToWrite(sink, count * 3);
    // Each facet: a normal, three corners of three little-endian floats, an attribute word.
    // A block of facets adds its bytes to the load's progress.
    noteTotal(plan, count * kFacetBytes, 1);
    const size_t perSlice = sliceFacets(plan);
    const size_t slices = (count + perSlice - 1) / perSlice;
    std::atomic<size_t> shortAt{SIZE_MAX};  // the first facet a cut file did not hold
    // Bounds and centre are found slice by slice as the slices are written.
    FillBounds bounds(std::span<const float>(out, count * 9), perSlice * 3);
    parallelFor(slices, std::max(plan.threads, 1), [&](size_t i) {
        const size_t begin = i * perSlice;
        const size_t facets = std::min(count, begin + perSlice) - begin;
        SliceLease lease;
        const auto slice = readSlice(source, kHeaderBytes + begin * kFacetBytes,
                                     facets * kFacetBytes, lease.buffer);
        const size_t whole = slice ? slice->size() / kFacetBytes : 0;
        copyCorners(slice ? reinterpret_cast<const uint8_t*>(slice->data()) : nullptr, whole,
                    out + begin * 9);
        if (whole < facets) {
            size_t at = shortAt.load();
            while (begin + whole < at && !shortAt.compare_exchange_weak(at, begin + whole)) {
            }
        } else {
            bounds.sliceWritten(i);
        }
        notePassed(plan, facets * kFacetBytes);
    });
    if (shortAt.load() != SIZE_MAX) {
        return damaged(path, "it counts " + std::to_string(count) +
                                 " facets but the file ended while it was read, after " +
                                 std::to_string(shortAt.load()) + " (at byte 80)");
    }
    std::array<float, 6> box{};
    std::array<float, 3> centre{};
    const size_t nonFinite = bounds.finish(box, centre);
    const PolygonRoom triangles = addTrianglesToWrite(sink, count);
    forBlocks(count, size_t{1} << 18, [&](size_t begin, size_t end) {
        std::fill(triangles.sizes + begin, triangles.sizes + end, int16_t{3});
        std::iota(triangles.indices + 3 * begin, triangles.indices + 3 * end,
                  static_cast<int32_t>(3 * begin));
    });
    sink.build.setMeshBounds(box, centre, nonFinite);
    endMesh(sink);
    return finishSink(sink, path, "STL");
}

// A token as a number, ending at white space or a comment.
bool readCoordinate(TextScan& scan, float& value) {
    scan.skipSpaceAndComments('#');
    if (!scan.parseFloat(value)) {
        return false;
    }
    return scan.atEnd() || TextScan::isSpace(*scan.position()) || *scan.position() == '#';
}

// Passes over a facet's "normal" and its three numbers, which are not used.
void skipNormal(TextScan& scan) {
    TextScan look = scan;
    look.skipSpaceAndComments('#');
    if (sameWord(look.word(), "normal")) {
        scan = look;
        for (int k = 0; k < 3; ++k) {
            scan.skipSpaceAndComments('#');
            scan.word();
        }
    }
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

// Where the reading stands between two keywords.
struct TextState {
    bool inSolid = false;
    bool inFacet = false;
    int corners = 0;  // of the open facet
};

// The grammar of text STL, the one rule for every reading of it: keywords in their
// order, each facet three vertices, read from scan on from state. `out` takes what is
// read:
//   fail(scan, why)      a fault at scan's position; gives false
//   beginSolid(scan)     a solid starts, scan after its keyword; false to stop
//   vertex(xyz)          a facet's corner; false to stop
//   endSolid()           its "endsolid"; false to stop
//   finish(inSolid)      the text ended outside a facet; false to stop
// Gives false as soon as out does.
template <class Out>
bool readText(TextScan scan, TextState state, Out& out) {
    for (;;) {
        scan.skipSpaceAndComments('#');
        if (scan.atEnd()) {
            break;
        }
        const std::string_view word = scan.word();
        if (sameWord(word, "vertex")) {
            if (!state.inFacet || state.corners == 3) {
                return out.fail(scan, state.inFacet ? "a facet has more than three vertices"
                                                    : "a vertex lies outside a facet");
            }
            float xyz[3];
            for (float& c : xyz) {
                if (!readCoordinate(scan, c)) {
                    return out.fail(scan, "a vertex coordinate is missing or not a number");
                }
            }
            if (!out.vertex(scan, xyz)) {
                return false;
            }
            ++state.corners;
        } else if (sameWord(word, "facet")) {
            if (!state.inSolid || state.inFacet) {
                return out.fail(scan, state.inFacet ? "a facet begins inside a facet"
                                                    : "a facet lies outside a solid");
            }
            state.inFacet = true;
            state.corners = 0;
            skipNormal(scan);
        } else if (sameWord(word, "outer")) {
            scan.skipSpaceAndComments('#');
            if (!state.inFacet || !sameWord(scan.word(), "loop")) {
                return out.fail(scan, "\"outer\" is not followed by \"loop\" in a facet");
            }
        } else if (sameWord(word, "endloop")) {
            if (!state.inFacet) {
                return out.fail(scan, "\"endloop\" lies outside a facet");
            }
        } else if (sameWord(word, "endfacet")) {
            if (!state.inFacet || state.corners != 3) {
                return out.fail(scan, state.inFacet
                                          ? "a facet has " + std::to_string(state.corners) +
                                                " vertices instead of three"
                                          : "\"endfacet\" lies outside a facet");
            }
            state.inFacet = false;
        } else if (sameWord(word, "solid")) {
            if (state.inSolid) {
                return out.fail(scan, "a solid begins inside a solid");
            }
            if (!out.beginSolid(scan)) {
                return false;
            }
            state.inSolid = true;
            skipName(scan, "facet", "endsolid");
        } else if (sameWord(word, "endsolid")) {
            if (!state.inSolid || state.inFacet) {
                return out.fail(scan, state.inFacet ? "a solid ends inside a facet"
                                                    : "\"endsolid\" lies outside a solid");
            }
            if (!out.endSolid()) {
                return false;
            }
            state.inSolid = false;
            skipName(scan, "solid", "solid");
        } else {
            std::string why = "\"";
            why.append(word.substr(0, 40)).append("\" is not an STL keyword");
            return out.fail(scan, why);
        }
    }
    if (state.inFacet) {
        return out.fail(scan, "the file ends inside a facet");
    }
    return out.finish(state.inSolid);
}

// The one-thread reading's destination: a mesh per solid through the sink, and a fault
// refuses the file with its line.
struct SceneOut {
    MeshSink& sink;
    const char* path;
    const char* begin;  // of the text, for the line of a fault
    const ChunkPlan& plan;
    LoadResult refusal;
    size_t vertices = 0;
    size_t noted = 0;  // bytes of the text added to the load's progress

    // Adds the text passed since the last note to the load's progress.
    void noteUpTo(const char* at) {
        const auto reached = static_cast<size_t>(at - begin);
        notePassed(plan, reached - noted);
        noted = reached;
    }

    bool fail(const TextScan& scan, std::string_view why) {
        refusal = refuseAtLine(path, "STL", why, lineNumber(begin, scan.position()));
        return false;
    }

    bool beginSolid(const TextScan& scan) {
        beginMesh(sink);
        // Room for every facet the rest of the text could hold; only what is written is
        // ever touched.
        reserveVertices(sink, scan.remaining() / kShortestTextFacet * 3);
        return true;
    }

    bool vertex(const TextScan& scan, const float (&xyz)[3]) {
        addVertex(sink, xyz[0], xyz[1], xyz[2]);
        // Every 65,536 vertices: often enough for the shown per cent, rarely enough to
        // cost nothing.
        if ((++vertices & 0xffff) == 0) {
            noteUpTo(scan.position());
        }
        return true;
    }

    bool endSolid() {
        const size_t vertices = vertexCount(sink);
        int32_t* indices = addTriangles(sink, vertices / 3);
        std::iota(indices, indices + vertices, 0);
        endMesh(sink);
        return true;
    }

    bool finish(bool inSolid) {
        if (inSolid) {
            endSolid();  // a missing "endsolid" at the end is forgiven
        }
        if (meshCount(sink) == 0) {
            refusal = refuse(path, "STL", "it holds no solid");
            return false;
        }
        return true;
    }
};

// The one-thread reading of a text, which adds the text it passes to the load's progress.
LoadResult parseText(Bytes bytes, const char* path, const ChunkPlan& plan) {
    TextScan scan(bytes);
    MeshSink sink(bytes.size());
    SceneOut out{sink, path, scan.position(), plan, {}};
    noteTotal(plan, bytes.size(), 1);
    if (!readText(scan, TextState{}, out)) {
        return std::move(out.refusal);
    }
    out.noteUpTo(scan.end());
    return finishSink(sink, path, "STL");
}

// True when the file starts, after white space and comments, with the word "solid".
bool startsWithSolid(Bytes bytes) {
    TextScan scan(bytes);
    scan.skipSpaceAndComments('#');
    return sameWord(scan.word(), "solid");
}

// One chunk of a text of one solid; every chunk but the first is read as starting
// between two of its facets, and the chunk before it as ending there.
struct TextChunk {
    const char* begin = nullptr;
    const char* end = nullptr;
    size_t vertices = 0;  // lines whose first word is "vertex"
    size_t first = 0;     // index of the chunk's first vertex in the mesh
};

// The chunked reading's destination: the chunk's slice of the one mesh's vertices. The
// first chunk holds the solid's start, the last its end; anything else the one-thread
// reading takes exactly (a fault, a second solid, vertices the count did not foresee, a
// chunk that does not end between facets) marks the chunk unusual.
struct ChunkOut {
    float* out;
    size_t room;  // vertices the count pass found
    bool first;
    bool last;
    size_t written = 0;
    bool begun = false;

    bool fail(const TextScan&, std::string_view) { return false; }

    bool beginSolid(const TextScan&) {
        const bool once = first && !begun;
        begun = true;
        return once;
    }

    bool vertex(const TextScan&, const float (&xyz)[3]) {
        if (written == room) {
            return false;
        }
        std::memcpy(out + 3 * written, xyz, sizeof xyz);
        ++written;
        return true;
    }

    bool endSolid() { return last; }

    bool finish(bool inSolid) { return written == room && (inSolid || last); }
};

// Whether the chunk of text is read whole into its slice, out, through the grammar.
bool readTextChunk(const TextChunk& chunk, float* out, bool first, bool last) {
    ChunkOut slice{out, chunk.vertices, first, last};
    return readText(TextScan(chunk.begin, chunk.end), TextState{.inSolid = !first}, slice);
}

// Whether the word at p, within [p, end), is "vertex".
bool isVertexWord(const char* p, const char* end) {
    constexpr size_t kLength = 6;
    return static_cast<size_t>(end - p) >= kLength && sameWord({p, kLength}, "vertex") &&
           (end - p == kLength || TextScan::isSpace(p[kLength]));
}

void countVertexLines(TextChunk& chunk) {
    size_t count = 0;
    for (const char* p = chunk.begin; p < chunk.end; p = lineAfter(p, chunk.end)) {
        count += isVertexWord(skipLineBlanks(p, chunk.end), chunk.end);
    }
    chunk.vertices = count;
}

// A chunk may start on the line after one that ends with "endfacet", where the next facet
// usually begins. This only decides how often the chunks can be read: each chunk's
// reading checks that it ends between facets where the next one takes over.
bool followsEndFacet(const char* begin, const char* lineStart) {
    constexpr size_t kLength = 8;
    const char* p = lineStart - 1;  // the line feed
    while (p > begin && isLineBlank(p[-1])) {
        --p;
    }
    if (static_cast<size_t>(p - begin) < kLength) {
        return false;
    }
    p -= kLength;
    return sameWord({p, kLength}, "endfacet") && (p == begin || TextScan::isSpace(p[-1]));
}

// The chunk's text from the source, or nothing when the file ended before it or could
// not be read.
std::optional<TextChunk> chunkText(const TextSource& source, size_t begin, size_t end,
                                   SliceBuffer& buffer) {
    const auto text = readSlice(source, begin, end - begin, buffer);
    if (!text || text->size() != end - begin) {
        return std::nullopt;
    }
    const auto* chars = reinterpret_cast<const char*>(text->data());
    return TextChunk{chars, chars + text->size()};
}

// A big text of one solid, read in chunks on several threads: the vertex lines of each
// chunk are counted, the vertex array is laid out once, and each chunk reads its facets
// into its own slice. Each pass reads every chunk from the source again, so a file's
// text is never held whole. Nothing when the text is not of that simple shape, or a
// file could not be read to its end.
std::optional<LoadResult> parseTextChunks(const TextSource& source, const char* path,
                                          const ChunkPlan& plan) {
    if (!splitsText(plan, source.size)) {
        return std::nullopt;
    }
    const std::optional<std::vector<size_t>> bounds =
        splitSourceAtLineStarts(source, plan, followsEndFacet);
    if (!bounds || bounds->size() < 3) {
        return std::nullopt;
    }
    const size_t count = bounds->size() - 1;
    std::vector<size_t> vertices(count, 0);
    std::vector<uint8_t> good(count, 0);
    noteTotal(plan, source.size, 2);
    parallelFor(count, plan.threads, [&](size_t i) {
        if (!planCancelled(plan)) {
            SliceLease lease;
            if (std::optional<TextChunk> chunk =
                    chunkText(source, (*bounds)[i], (*bounds)[i + 1], lease.buffer)) {
                countVertexLines(*chunk);
                vertices[i] = chunk->vertices;
                good[i] = 1;
            }
            notePassed(plan, (*bounds)[i + 1] - (*bounds)[i]);
        }
    });
    if (planCancelled(plan)) {
        return refuseCancelled();
    }
    std::vector<size_t> first(count, 0);
    size_t total = 0;
    for (size_t i = 0; i < count; ++i) {
        if (good[i] == 0) {
            return std::nullopt;
        }
        first[i] = total;
        total += vertices[i];
    }
    if (total % 3 != 0 || total / 3 > static_cast<size_t>(INT32_MAX) / 3) {
        return std::nullopt;
    }
    MeshSink sink(source.size);
    beginMesh(sink);
    float* out = addVertices(sink, total);
    parallelFor(count, plan.threads, [&](size_t i) {
        good[i] = 0;
        if (!planCancelled(plan)) {
            SliceLease lease;
            if (std::optional<TextChunk> chunk =
                    chunkText(source, (*bounds)[i], (*bounds)[i + 1], lease.buffer)) {
                chunk->vertices = vertices[i];
                good[i] = readTextChunk(*chunk, out + 3 * first[i], i == 0, i + 1 == count);
            }
            notePassed(plan, (*bounds)[i + 1] - (*bounds)[i]);
        }
    });
    if (planCancelled(plan)) {
        return refuseCancelled();
    }
    for (uint8_t g : good) {
        if (g == 0) {
            return std::nullopt;
        }
    }
    int32_t* corners = addTriangles(sink, total / 3);
    forBlocks(total, size_t{1} << 18, [&](size_t b, size_t e) {
        std::iota(corners + b, corners + e, static_cast<int32_t>(b));
    });
    endMesh(sink);
    return finishSink(sink, path, "STL");
}

// The head of a file that decides its kind: the binary header, and enough text to find
// the first word of nearly any text.
constexpr size_t kHeadBytes = 64 * 1024;

// Whether the text starts with the word "solid", or nothing when the head ends before
// its first word does (then only the whole text can tell).
std::optional<bool> headStartsWithSolid(Bytes head, bool whole) {
    TextScan scan(head);
    scan.skipSpaceAndComments('#');
    const std::string_view word = scan.word();
    if (!whole && scan.atEnd()) {
        return std::nullopt;
    }
    return sameWord(word, "solid");
}

// A text whose chunks could not take it, read on one thread from the whole of it.
LoadResult parseWholeText(const TextSource& source, const char* path, const ChunkPlan& plan) {
    noteChunked(plan, false);
    if (!source.isFile()) {
        return parseText({source.memory, source.size}, path, plan);
    }
    const std::optional<FileBytes> bytes = readWholeSource(source);
    if (!bytes) {
        return refuseFile(path, "cannot be opened.\n");
    }
    return parseText(bytes->span(), path, plan);
}

LoadResult parseStlFrom(const TextSource& source, const char* path, const ChunkPlan& plan);

// A file whose head cannot tell its kind, read whole and judged as memory is.
LoadResult parseWholeFile(const TextSource& source, const char* path, const ChunkPlan& plan) {
    const std::optional<FileBytes> bytes = readWholeSource(source);
    if (!bytes) {
        return refuseFile(path, "cannot be opened.\n");
    }
    return parseStlFrom(memorySource(bytes->span()), path, plan);
}

// Every reading of STL: binary when the size is exact for the count, text when it
// starts with "solid", else binary with bytes after the counted facets or too few.
LoadResult parseStlFrom(const TextSource& source, const char* path, const ChunkPlan& plan) {
    SliceLease lease;
    const auto head =
        readSlice(source, 0, source.isFile() ? kHeadBytes : source.size, lease.buffer);
    if (!head) {
        return refuseFile(path, "cannot be opened.\n");
    }
    const bool whole = head->size() == source.size;
    if (!whole && head->size() < std::min(kHeadBytes, source.size)) {
        return parseWholeFile(source, path, plan);  // cut short already: judged on what is left
    }
    const size_t size = source.size;
    if (size >= kHeaderBytes && (size - kHeaderBytes) % kFacetBytes == 0 &&
        (size - kHeaderBytes) / kFacetBytes == storedFacetCount(*head)) {
        return parseBinary(source, *head, path, plan);
    }
    const std::optional<bool> solid = headStartsWithSolid(*head, whole);
    if (!solid) {
        return parseWholeFile(source, path, plan);
    }
    if (*solid) {
        if (std::optional<LoadResult> chunked = parseTextChunks(source, path, plan)) {
            noteChunked(plan, true);
            return std::move(*chunked);
        }
        return parseWholeText(source, path, plan);
    }
    if (size < kHeaderBytes) {
        return damaged(path,
                       "it is shorter than a binary header and does not begin with \"solid\"");
    }
    // Binary, with bytes after the counted facets or fewer facets than counted.
    return parseBinary(source, *head, path, plan);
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
    return parseStlUsing(bytes, path, defaultChunkPlan());
}

LoadResult parseStlUsing(Bytes bytes, const char* path, const ChunkPlan& plan) {
    return parseStlFrom(memorySource(bytes), path, plan);
}

LoadResult parseStlSource(const TextSource& source, const char* path, const ChunkPlan& plan) {
    return parseStlFrom(source, path, plan);
}

LoadResult readStl(const char* path) {
    return readWith(parseStl, path);
}

}  // namespace facetor
