// Legacy VTK polydata reader (ASCII): POINTS become the vertices of one mesh and
// POLYGONS its polygons, in the classic layout or the OFFSETS/CONNECTIVITY one; every
// other section is skipped token by token. Refuses binary files, other datasets,
// malformed numbers, impossible counts and indices that name no point.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/readers.h"
#include "formats/refusal.h"
#include "io/line_scan.h"
#include "io/text_chunks.h"
#include "io/text_scan.h"
#include "io/text_source.h"
#include "scene/scene_builder.h"

namespace facetor {

namespace {

bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// After a section's header words: the start of the next line when nothing else is on
// this one, else nullptr (the section is then read on one thread).
const char* bodyAfterHeader(const TextScan& scan) {
    const char* p = skipLineBlanks(scan.position(), scan.end());
    if (p == scan.end() || *p != '\n') {
        return nullptr;
    }
    return p + 1;
}

// What a record can get wrong. The one-thread reading refuses the file with the fault's
// message at the scan's line; a chunk marks itself unusual, and the text is then read
// again on one thread, which meets the same fault.
enum class Fault {
    Coordinate,
    SizeNotNumber,
    SizeOutOfRange,
    NoRoom,
    IndexNotNumber,
    IndexNegative,
};

const char* faultMessage(Fault fault) {
    switch (fault) {
        case Fault::Coordinate:
            return "a point coordinate is missing or not a number";
        case Fault::SizeNotNumber:
            return "a polygon size is missing or not a number";
        case Fault::SizeOutOfRange:
            return "a polygon size is outside 0 to 32767";
        case Fault::NoRoom:
            return "a polygon holds more indices than the file has room for";
        case Fault::IndexNotNumber:
            return "a polygon index is missing or not a number";
        case Fault::IndexNegative:
            return "a polygon index names no point";
    }
    return "";
}

// The record grammar, one for both readings. Out is where the records go and how the
// reading lays them out:
//   fail(scan, fault)    takes a fault where the scan stands; gives false
//   tokenEnds(scan)      whether a number may end where the scan stands
//   gap(scan)            passes the white space before an index; false when the layout
//                        has none there
//   polygon(scan, size)  stores a polygon's size, or fails: no room for its indices
//   addIndex(index)      stores the polygon's next index

// Reads count coordinates, each a decimal number as %f reads it after white space.
template <class Out>
[[gnu::always_inline]] inline bool readCoordinates(TextScan& scan, float* coordinates, size_t count,
                                                   Out& out) {
    for (size_t k = 0; k < count; ++k) {
        if (!scan.readFloat(coordinates[k]) || !out.tokenEnds(scan)) {
            return out.fail(scan, Fault::Coordinate);
        }
    }
    return true;
}

// A polygon's size where the scan stands: a whole number from 0 to 32767.
template <class Out>
[[gnu::always_inline]] inline bool readPolygonSize(TextScan& scan, int32_t& size, Out& out) {
    if (!scan.parseInt(size)) {
        return out.fail(scan, Fault::SizeNotNumber);
    }
    if (size < 0 || size > kMaxPolygonSize) {
        return out.fail(scan, Fault::SizeOutOfRange);
    }
    return true;
}

// An index after its gap: a whole number no less than 0. Whether it names a point is
// known only once every section is read.
template <class Out>
[[gnu::always_inline]] inline bool readIndex(TextScan& scan, int32_t& index, Out& out) {
    int32_t value = 0;
    if (!out.gap(scan) || !scan.parseInt(value)) {
        return out.fail(scan, Fault::IndexNotNumber);
    }
    if (value < 0) {
        return out.fail(scan, Fault::IndexNegative);
    }
    index = value;
    return true;
}

// A polygon record from where the scan stands: its size, then that many indices.
template <class Out>
[[gnu::always_inline]] inline bool readPolygon(TextScan& scan, Out& out) {
    int32_t size = 0;
    if (!readPolygonSize(scan, size, out)) {
        return false;
    }
    if (!out.polygon(scan, size)) {
        return false;
    }
    for (int32_t k = 0; k < size; ++k) {
        int32_t index = 0;
        if (!readIndex(scan, index, out)) {
            return false;
        }
        out.addIndex(index);
    }
    return true;
}

// The start of the record on the line at p, or nullptr when the line is blank: in
// chunks, every line that holds a value holds one whole polygon.
[[gnu::always_inline]] inline const char* polygonOnLine(const char* p, const char* end) {
    const char* q = skipLineBlanks(p, end);
    return q == end || *q == '\n' ? nullptr : q;
}

// A piece of a section read in chunks.
struct VtkChunk {
    size_t from = 0;  // offsets in the section's source
    size_t to = 0;
    size_t lastAt = SIZE_MAX;     // where last lies, once a pass has set it
    const char* begin = nullptr;  // the chunk's text while a pass reads it
    const char* end = nullptr;
    size_t items = 0;  // coordinates, or polygon lines
    size_t indices = 0;
    size_t itemBase = 0;
    size_t indexBase = 0;
    const char* last = nullptr;  // just past the section's last number, in its last chunk
    size_t counted = 0;          // the bytes its counting looked at
    int32_t largestIndex = -1;
    bool unusual = false;
};

// Where a chunk's records go: its slice of the arrays, read as one polygon per line with
// blanks between the numbers on it and every number ended by white space, as the
// counting took them. Anything else marks the chunk unusual.
struct ChunkSlice {
    VtkChunk& chunk;
    int16_t* sizes = nullptr;    // where the next polygon's size goes
    int32_t* indices = nullptr;  // and its indices
    size_t room = 0;             // the indices counted that no polygon has taken yet

    bool fail(const TextScan&, Fault) {
        chunk.unusual = true;
        return false;
    }
    static bool tokenEnds(const TextScan& scan) {
        return scan.atEnd() || TextScan::isSpace(*scan.position());
    }
    static bool gap(TextScan& scan) {
        const char* before = scan.position();
        scan.setPosition(skipLineBlanks(before, scan.end()));
        return scan.position() != before;
    }
    bool polygon(const TextScan& scan, int32_t size) {
        if (static_cast<size_t>(size) > room) {
            return fail(scan, Fault::NoRoom);
        }
        *sizes++ = static_cast<int16_t>(size);
        room -= static_cast<size_t>(size);
        return true;
    }
    void addIndex(int32_t index) { *indices++ = index; }
};

// The work of reading a section in chunks is kept in proportion to its own records: its
// end is looked for within this many bytes per record, however many sections follow it
// and however long the file. A section whose records are longer on average is read on
// one thread.
constexpr size_t kMostBytesPerRecord = 256;

// The end of the span after body that a section of count records is read in chunks
// from: a line start, or the end of the text.
const char* sectionReach(const char* body, const char* end, size_t count) {
    const auto rest = static_cast<size_t>(end - body);
    if (count >= rest / kMostBytesPerRecord) {
        return end;
    }
    return lineAfter(body + count * kMostBytesPerRecord - 1, end);
}

// A section runs up to the first line that starts with a letter (the next section's
// keyword). The coordinates count the numbers before it; a chunk after the one that met
// the keyword stops at once. A chunk without letters (most of them) holds no keyword
// and is counted a block at a time.
void countPoints(VtkChunk& chunk, size_t index, std::atomic<size_t>& keywordChunk) {
    if (keywordChunk.load(std::memory_order_relaxed) < index) {
        return;
    }
    if (countTokensWithoutLetters(chunk.begin, chunk.end, chunk.items)) {
        chunk.counted = static_cast<size_t>(chunk.end - chunk.begin);
        return;
    }
    chunk.items = 0;
    const char* p = chunk.begin;
    for (; p < chunk.end;) {
        if (keywordChunk.load(std::memory_order_relaxed) < index) {
            break;
        }
        const char* q = skipLineBlanks(p, chunk.end);
        if (q < chunk.end && isLetter(*q)) {
            chunk.end = p;
            size_t seen = keywordChunk.load();
            while (index < seen && !keywordChunk.compare_exchange_weak(seen, index)) {
            }
            break;
        }
        const char* next = lineAfter(p, chunk.end);
        bool inToken = false;
        for (; q < next; ++q) {
            if (TextScan::isSpace(*q)) {
                inToken = false;
            } else if (!inToken) {
                inToken = true;
                ++chunk.items;
            }
        }
        p = next;
    }
    chunk.counted = static_cast<size_t>(p - chunk.begin);
}

void readPointChunk(VtkChunk& chunk, float* coordinates) {
    TextScan scan(chunk.begin, chunk.end);
    ChunkSlice slice{chunk};
    if (!readCoordinates(scan, coordinates + chunk.itemBase, chunk.items, slice)) {
        return;
    }
    chunk.last = scan.position();
    scan.skipSpace();
    if (!scan.atEnd()) {
        chunk.unusual = true;
    }
}

// Polygon lines, up to stopAt of them: counts them and the indices their sizes promise.
// A line that starts no polygon (the next section's keyword among them) ends the count.
void countPolygonLines(VtkChunk& chunk, size_t stopAt) {
    if (stopAt == 0) {
        return;
    }
    ChunkSlice slice{chunk};
    const char* stop = chunk.end;
    forEachLineStart(chunk.begin, chunk.end, [&](const char* p) {
        const char* record = polygonOnLine(p, chunk.end);
        if (record == nullptr) {
            return true;
        }
        ++chunk.items;
        TextScan scan(record, chunk.end);
        int32_t size = 0;
        if (!readPolygonSize(scan, size, slice)) {
            stop = lineAfter(p, chunk.end);
            return false;
        }
        chunk.indices += static_cast<size_t>(size);
        if (chunk.items == stopAt) {
            stop = lineAfter(p, chunk.end);
            return false;
        }
        return true;
    });
    chunk.counted += static_cast<size_t>(stop - chunk.begin);
}

void readPolygonChunk(VtkChunk& chunk, MeshArrays& mesh, size_t polygonCount) {
    ChunkSlice slice{chunk, mesh.polygonSizes.data() + chunk.itemBase,
                     mesh.polygons.data() + chunk.indexBase, chunk.indices};
    const int16_t* lastSize = mesh.polygonSizes.data() + polygonCount;
    TextScan scan(chunk.begin, chunk.end);
    // Each line is left from where its reading stopped, so its bytes are passed once.
    for (const char* p = chunk.begin; p < chunk.end && slice.sizes < lastSize;
         p = lineAfter(scan.position(), chunk.end)) {
        const char* record = polygonOnLine(p, chunk.end);
        if (record == nullptr) {
            scan.setPosition(p);
            continue;
        }
        scan.setPosition(record);
        if (!readPolygon(scan, slice)) {
            return;
        }
        chunk.last = scan.position();
        if (polygonOnLine(scan.position(), chunk.end) != nullptr) {
            chunk.unusual = true;
            return;
        }
    }
    if (slice.room != 0) {
        chunk.unusual = true;
        return;
    }
    // The largest index once the chunk is read, in a loop without branches that runs on
    // vector instructions, rather than one more value to keep through the reading loop.
    int32_t largest = -1;
    for (const int32_t* index = mesh.polygons.data() + chunk.indexBase; index < slice.indices;
         ++index) {
        largest = std::max(largest, *index);
    }
    chunk.largestIndex = largest;
}

// Runs pass on the chunk with its text read from part (a view of memory, or the file read
// into a pooled buffer), then keeps where the pass left the chunk's end and its last
// number as offsets. A chunk the file no longer holds whole is marked unusual.
template <class Pass>
void withChunkText(const TextSource& part, VtkChunk& chunk, Pass pass) {
    SliceLease lease;
    const size_t length = chunk.to - chunk.from;
    const auto text = readSlice(part, chunk.from, length, lease.buffer);
    if (!text || text->size() != length) {
        chunk.unusual = true;
        return;
    }
    chunk.begin = reinterpret_cast<const char*>(text->data());
    chunk.end = chunk.begin + length;
    chunk.last = nullptr;
    pass(chunk);
    chunk.to = chunk.from + static_cast<size_t>(chunk.end - chunk.begin);
    if (chunk.last != nullptr) {
        chunk.lastAt = chunk.from + static_cast<size_t>(chunk.last - chunk.begin);
    }
    chunk.begin = nullptr;
    chunk.end = nullptr;
    chunk.last = nullptr;
}

// The chunks of part, or nothing when a file ended before a boundary.
std::optional<std::vector<VtkChunk>> chunksOf(const TextSource& part, const ChunkPlan& plan) {
    const std::optional<std::vector<size_t>> cuts = splitSourceAtLineStarts(part, plan);
    if (!cuts) {
        return std::nullopt;
    }
    std::vector<VtkChunk> chunks(cuts->size() - 1);
    for (size_t i = 0; i < chunks.size(); ++i) {
        chunks[i].from = (*cuts)[i];
        chunks[i].to = (*cuts)[i + 1];
    }
    return chunks;
}

// How much of a file the reader holds at a time, and how much of it a section's header
// words must find ahead of them.
constexpr size_t kWindowBytes = size_t{1} << 20;
constexpr size_t kHeaderRoom = 4096;

// True when every index names one of the mesh's points. The indices of a big mesh are
// checked in slices of a chunk's size on the plan's threads; each slice's loop has no
// early exit, so that it runs on vector instructions.
bool indicesNamePoints(const MeshArrays& mesh, const ChunkPlan& plan) {
    const auto limit = static_cast<uint32_t>(mesh.vertices.size() / 3);
    const int32_t* indices = mesh.polygons.data();
    const size_t count = mesh.polygons.size();
    const size_t slice = std::max<size_t>(plan.chunkBytes, 1);
    const size_t slices = (count + slice - 1) / slice;
    const bool split = splitsText(plan, count * sizeof(int32_t));
    std::atomic<bool> allName{true};
    parallelFor(slices, split ? plan.threads : 1, [&](size_t i) {
        const size_t end = std::min(count, (i + 1) * slice);
        bool outside = false;
        for (size_t k = i * slice; k < end; ++k) {
            outside |= static_cast<uint32_t>(indices[k]) >= limit;
        }
        if (outside) {
            allName.store(false, std::memory_order_relaxed);
        }
    });
    return allName.load();
}

struct VtkReader {
    const char* path;
    const char* begin;
    TextScan scan;
    MeshArrays mesh;
    std::string error;
    ChunkPlan plan;
    // The largest index of the polygons, when they were read in chunks; -1 otherwise.
    int32_t largestIndex = -1;
    // Where the scan's text lies: the whole text in memory, or a window of a file that
    // moves on past each section read in chunks, so the file is never held whole. What
    // only the one-thread reading takes, in a window short of the file's end, gives up.
    TextSource source{};
    size_t textBase = 0;  // the source's offset of the scan's text
    size_t beyond = 0;    // the source's bytes after it
    SliceBuffer window{};
    bool gaveUp = false;

    // Set when the whole text is read on one thread: its section loops add the text they
    // pass to the load's progress, every so many records.
    bool notesPassed = false;
    size_t noted = 0;

    size_t offsetOf(const char* p) const { return textBase + static_cast<size_t>(p - begin); }

    void passedUpTo(const char* p) {
        if (notesPassed) {
            const size_t reached = offsetOf(p);
            notePassed(plan, reached - noted);
            noted = reached;
        }
    }

    // Moves the scan to offset: within the text in memory, or to a window of the file
    // that starts there.
    bool moveTo(size_t offset) {
        if (!source.isFile()) {
            scan.setPosition(begin + (offset - textBase));
            return true;
        }
        const size_t want = std::min(kWindowBytes, source.size - offset);
        const auto text = readSlice(source, offset, want, window);
        if (!text || text->size() != want) {
            gaveUp = true;
            return false;
        }
        begin = reinterpret_cast<const char*>(text->data());
        scan = TextScan(*text);
        textBase = offset;
        beyond = source.size - offset - want;
        return true;
    }

    // The next word; in a window short of the file's end, one that runs into the
    // window's end is read again from a window that starts before it.
    std::string_view nextWord() {
        for (;;) {
            const char* at = scan.position();
            const std::string_view token = scan.word();
            if (beyond == 0 || !scan.atEnd()) {
                return token;
            }
            if (at == begin || !moveTo(offsetOf(at))) {
                gaveUp = true;
                return {};
            }
        }
    }

    // A section's header words are read whole: the window is moved on when few bytes are
    // left in it. False (given up) when they still reach its end.
    bool headerInWindow() {
        if (beyond > 0 && scan.remaining() < kHeaderRoom) {
            return moveTo(offsetOf(scan.position()));
        }
        return true;
    }
    bool headerReadWhole() {
        if (beyond > 0 && scan.atEnd()) {
            gaveUp = true;
            return false;
        }
        return true;
    }

    // The end of the part of the source after the section body at bodyAt that the
    // section is read in chunks from, as sectionReach gives it in memory.
    std::optional<size_t> reachOf(const char* body, size_t count) {
        if (!source.isFile()) {
            return offsetOf(sectionReach(body, scan.end(), count));
        }
        const size_t bodyAt = offsetOf(body);
        const size_t rest = source.size - bodyAt;
        if (count >= rest / kMostBytesPerRecord) {
            return source.size;
        }
        SliceLease lease;
        return lineStartAfter(source, bodyAt + count * kMostBytesPerRecord - 1, lease.buffer);
    }

    // Where the one-thread reading's records go: into the mesh, with numbers separated
    // by any white space, lines or none, as %d and %f read them. A fault refuses the file.
    struct Refusing {
        VtkReader& reader;
        int16_t* sizes = nullptr;  // where the next polygon's size goes

        bool fail(const TextScan& scan, Fault fault) {
            reader.scan.setPosition(scan.position());
            return reader.fail(faultMessage(fault));
        }
        static bool tokenEnds(const TextScan&) { return true; }
        static bool gap(TextScan& scan) {
            scan.skipSpace();
            return true;
        }
        bool polygon(const TextScan& scan, int32_t size) {
            if (static_cast<size_t>(size) > (scan.remaining() + 1) / 2) {
                return fail(scan, Fault::NoRoom);
            }
            *sizes++ = static_cast<int16_t>(size);
            return true;
        }
        void addIndex(int32_t index) { reader.mesh.polygons.push_back(index); }
    };

    // Adds up what the chunks' counting looked at, for plan.bytesCounted.
    void noteChunksCounted(const std::vector<VtkChunk>& chunks) const {
        for (const VtkChunk& chunk : chunks) {
            noteCounted(plan, chunk.counted);
        }
    }

    // The coordinates of a big POINTS section in chunks: true when read exactly as the
    // one-thread loop reads them, with the scan just past the last one.
    bool readPointsInChunks(size_t count) {
        const char* body = bodyAfterHeader(scan);
        if (body == nullptr || count == 0) {
            return false;
        }
        const size_t bodyAt = offsetOf(body);
        const std::optional<size_t> reachAt = reachOf(body, count);
        if (!reachAt || !splitsText(plan, *reachAt - bodyAt)) {
            return false;
        }
        TextSource part = sourceFrom(source, bodyAt);
        part.size = *reachAt - bodyAt;
        std::optional<std::vector<VtkChunk>> cut = chunksOf(part, plan);
        if (!cut) {
            return false;
        }
        std::vector<VtkChunk>& chunks = *cut;
        std::atomic<size_t> keywordChunk{chunks.size()};
        noteTotal(plan, offsetOf(scan.end()) + beyond - bodyAt, 2);
        parallelFor(chunks.size(), plan.threads, [&](size_t i) {
            if (!planCancelled(plan)) {
                withChunkText(part, chunks[i],
                              [&](VtkChunk& chunk) { countPoints(chunk, i, keywordChunk); });
            }
        });
        noteChunksCounted(chunks);
        if (planCancelled(plan)) {
            return false;
        }
        chunks.resize(std::min(chunks.size(), keywordChunk.load() + 1));
        size_t items = 0;
        for (VtkChunk& chunk : chunks) {
            chunk.itemBase = items;
            items += chunk.items;
        }
        if (items != count * 3) {
            return false;
        }
        resizeLarge(mesh.vertices, items, plan.threads);
        parallelFor(chunks.size(), plan.threads, [&](size_t i) {
            if (!planCancelled(plan)) {
                withChunkText(part, chunks[i], [&](VtkChunk& chunk) {
                    readPointChunk(chunk, mesh.vertices.data());
                });
                notePassed(plan, 2 * (chunks[i].to - chunks[i].from));
            }
        });
        if (planCancelled(plan)) {
            return false;
        }
        size_t lastAt = SIZE_MAX;
        for (const VtkChunk& chunk : chunks) {
            if (chunk.unusual) {
                return false;
            }
            if (chunk.items > 0) {
                lastAt = chunk.lastAt;
            }
        }
        return lastAt != SIZE_MAX && moveTo(bodyAt + lastAt);
    }

    // The classic polygon layout of a big POLYGONS section in chunks, one polygon per
    // line; true when read exactly as the one-thread loop reads it.
    bool readPolygonsInChunks(size_t count) {
        const char* body = bodyAfterHeader(scan);
        if (body == nullptr || count == 0) {
            return false;
        }
        const size_t bodyAt = offsetOf(body);
        const std::optional<size_t> reachAt = reachOf(body, count);
        if (!reachAt || !splitsText(plan, *reachAt - bodyAt)) {
            return false;
        }
        TextSource part = sourceFrom(source, bodyAt);
        part.size = *reachAt - bodyAt;
        std::optional<std::vector<VtkChunk>> cut = chunksOf(part, plan);
        if (!cut) {
            return false;
        }
        std::vector<VtkChunk>& chunks = *cut;
        parallelFor(chunks.size(), plan.threads, [&](size_t i) {
            if (!planCancelled(plan)) {
                withChunkText(part, chunks[i],
                              [&](VtkChunk& chunk) { countPolygonLines(chunk, SIZE_MAX); });
            }
        });
        if (planCancelled(plan)) {
            noteChunksCounted(chunks);
            return false;
        }
        size_t items = 0;
        size_t indices = 0;
        size_t used = 0;
        for (VtkChunk& chunk : chunks) {
            if (items + chunk.items >= count) {
                // The section ends in this chunk: count only its lines up to the end.
                chunk.items = 0;
                chunk.indices = 0;
                chunk.unusual = false;
                withChunkText(part, chunk,
                              [&](VtkChunk& read) { countPolygonLines(read, count - items); });
            }
            if (chunk.unusual) {
                break;
            }
            chunk.itemBase = items;
            chunk.indexBase = indices;
            items += chunk.items;
            indices += chunk.indices;
            ++used;
            if (items == count) {
                break;
            }
        }
        noteChunksCounted(chunks);
        if (items != count || indices > UINT32_MAX) {
            return false;
        }
        chunks.resize(used);
        resizeLarge(mesh.polygonSizes, count, plan.threads);
        resizeLarge(mesh.polygons, indices, plan.threads);
        // The bounds of the points read so far are worked out on one thread beside the
        // polygon chunks (points read later clear them).
        bool bounds = false;
        parallelFor(chunks.size() + 1, plan.threads, [&](size_t task) {
            if (task == 0) {
                mesh.nonFiniteVertices =
                    computeBounds(mesh.vertices, mesh.bounds, mesh.centerOfMass);
                bounds = true;
                return;
            }
            const size_t i = task - 1;
            if (!planCancelled(plan)) {
                withChunkText(part, chunks[i],
                              [&](VtkChunk& chunk) { readPolygonChunk(chunk, mesh, count); });
                notePassed(plan, 2 * (chunks[i].to - chunks[i].from));
            }
        });
        if (planCancelled(plan)) {
            return false;
        }
        mesh.boundsDone = bounds;
        int32_t largest = -1;
        for (const VtkChunk& chunk : chunks) {
            if (chunk.unusual) {
                return false;
            }
            largest = std::max(largest, chunk.largestIndex);
        }
        largestIndex = largest;
        return chunks.back().lastAt != SIZE_MAX && moveTo(bodyAt + chunks.back().lastAt);
    }

    // Refuses the file at the scan's line. A refusal ends the reading, so the lines are
    // counted once.
    bool fail(const char* why) {
        const std::string where =
            scan.atEnd() ? std::string("at the end of the file")
                         : "line " + std::to_string(lineNumber(begin, scan.position()));
        error = invalidFileTextWhere(path, "VTK", why, where);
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
        if (static_cast<size_t>(count) > (scan.remaining() + beyond + 1) / minBytes) {
            return fail(what);
        }
        return true;
    }

    bool readPoints() {
        mesh.boundsDone = false;
        int32_t count = 0;
        if (!headerInWindow() ||
            !readCount(count, 6, "it holds more points than the file has room for")) {
            return false;
        }
        scan.word();  // the data type; every coordinate is read as a decimal number
        if (!headerReadWhole()) {
            return false;
        }
        const char* afterType = scan.position();
        if (readPointsInChunks(static_cast<size_t>(count))) {
            noteChunked(plan, true);
            return true;
        }
        if (planCancelled(plan)) {
            return fail("the load was cancelled");
        }
        if (beyond > 0 || gaveUp) {
            gaveUp = true;
            return false;
        }
        scan.setPosition(afterType);
        mesh.vertices.resize(static_cast<size_t>(count) * 3);
        // The reading goes on from a copy of the scan, which stays in registers.
        TextScan at = scan;
        Refusing out{*this};
        const size_t coordinates = mesh.vertices.size();
        constexpr size_t kRun = 3 * size_t{PassedText::kRecordsPerNote};
        for (size_t k = 0; k < coordinates; k += kRun) {
            if (!readCoordinates(at, mesh.vertices.data() + k, std::min(kRun, coordinates - k),
                                 out)) {
                return false;
            }
            passedUpTo(at.position());
        }
        scan = at;
        return true;
    }

    bool readPolygons() {
        largestIndex = -1;
        int32_t count = 0;
        if (!headerInWindow() ||
            !readCount(count, 2, "it holds more polygons than the file has room for")) {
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
        const std::string_view layout = scan.word();
        if (!headerReadWhole()) {
            return false;
        }
        if (layout == "OFFSETS") {
            if (beyond > 0) {
                gaveUp = true;
                return false;
            }
            if (!haveTotal) {
                scan.setPosition(totalAt);
                return fail("the polygons' size is missing or not a number");
            }
            return readOffsetPolygons(count, total);
        }
        scan.setPosition(afterHeader);
        if (readPolygonsInChunks(static_cast<size_t>(count))) {
            noteChunked(plan, true);
            return true;
        }
        if (planCancelled(plan)) {
            return fail("the load was cancelled");
        }
        if (beyond > 0 || gaveUp) {
            gaveUp = true;
            return false;
        }
        scan.setPosition(afterHeader);
        mesh.polygonSizes.resize(static_cast<size_t>(count));
        mesh.polygons.clear();
        if (haveTotal && total > count) {
            mesh.polygons.reserve(
                std::min(static_cast<size_t>(total - count), (scan.remaining() + 1) / 2));
        }
        TextScan at = scan;
        Refusing out{*this, mesh.polygonSizes.data()};
        for (int32_t i = 0; i < count;) {
            const int32_t runEnd =
                i + static_cast<int32_t>(std::min<uint32_t>(PassedText::kRecordsPerNote,
                                                            static_cast<uint32_t>(count - i)));
            for (; i < runEnd; ++i) {
                at.skipSpace();
                if (!readPolygon(at, out)) {
                    return false;
                }
            }
            passedUpTo(at.position());
        }
        scan = at;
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
        Refusing out{*this};
        for (int32_t& index : mesh.polygons) {
            if (!readIndex(scan, index, out)) {
                return false;
            }
        }
        for (int32_t k = previous; k < connectivityCount; ++k) {
            int32_t unused = 0;
            if (!readIndex(scan, unused, out)) {
                return false;
            }
        }
        return true;
    }
};

}  // namespace

LoadResult parseVtk(Bytes bytes, const char* path) {
    return parseVtkUsing(bytes, path, defaultChunkPlan());
}

namespace {

// The reading over the reader's text; nothing when it gave up on a file's window.
std::optional<LoadResult> runVtk(VtkReader& reader, size_t textBytes) {
    const char* path = reader.path;
    const ChunkPlan& plan = reader.plan;
    noteChunked(plan, false);
    // A text in memory that no section will split is read whole on one thread.
    if (!reader.source.isFile() && !splitsText(plan, textBytes)) {
        reader.notesPassed = true;
        noteTotal(plan, textBytes, 1);
    }

    std::string_view token;
    do {
        token = reader.nextWord();
        if (token.empty()) {
            if (reader.gaveUp) {
                return std::nullopt;
            }
            return refuseNotFormat(path, "VTK");
        }
    } while (token != "ASCII" && token != "BINARY");
    if (token == "BINARY") {
        return refuse("Binary VTK files not supported.\n");
    }
    reader.nextWord();  // DATASET
    if (reader.nextWord() != "POLYDATA") {
        if (reader.gaveUp) {
            return std::nullopt;
        }
        return refuse("Found unsupported dataset in VTK file.\n");
    }

    for (token = reader.nextWord(); !token.empty(); token = reader.nextWord()) {
        if (token == "POINTS") {
            if (!reader.readPoints()) {
                break;
            }
        } else if (token == "POLYGONS") {
            if (!reader.readPolygons()) {
                break;
            }
        }
    }
    if (reader.gaveUp) {
        return std::nullopt;
    }
    if (!reader.error.empty()) {
        return refuse(reader.error);
    }
    reader.passedUpTo(reader.begin + textBytes);

    MeshArrays& mesh = reader.mesh;
    // Polygons read in chunks are known to be no less than 0 and no more than the largest.
    const bool named = reader.largestIndex >= 0
                           ? static_cast<size_t>(reader.largestIndex) < mesh.vertices.size() / 3
                           : indicesNamePoints(mesh, plan);
    if (!named) {
        return refuse(path, "VTK", "a polygon index names no point");
    }
    SceneBuilder build(textBytes);
    if (!build.addMesh(std::move(mesh))) {
        return refuse(path, "VTK", "it holds more than memory allows");
    }
    return build.finish();
}

}  // namespace

LoadResult parseVtkUsing(Bytes bytes, const char* path, const ChunkPlan& plan) {
    VtkReader reader{path, reinterpret_cast<const char*>(bytes.data()), TextScan(bytes), {}, {},
                     plan};
    reader.source = memorySource(bytes);
    std::optional<LoadResult> result = runVtk(reader, bytes.size());
    return result ? std::move(*result) : refuse(path, "VTK", "it holds more than memory allows");
}

LoadResult parseVtkSource(const TextSource& source, const char* path, const ChunkPlan& plan) {
    if (!source.isFile()) {
        return parseVtkUsing({source.memory, source.size}, path, plan);
    }
    ChunkPlan whole = plan;
    if (splitsText(plan, source.size)) {
        VtkReader reader{path, nullptr, TextScan(nullptr, nullptr), {}, {}, plan};
        reader.source = source;
        if (reader.moveTo(0)) {
            std::optional<LoadResult> result = runVtk(reader, source.size);
            // A refusal names its line, which the whole text counts.
            if (result && result->ok) {
                return std::move(*result);
            }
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
    return parseVtkUsing(bytes->span(), path, whole);
}

LoadResult readVtk(const char* path) {
    return readWith(parseVtk, path);
}

}  // namespace facetor
