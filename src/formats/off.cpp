// OFF reader and writer.
#include "formats/off.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "formats/readers.h"
#include "formats/refusal.h"
#include "io/atomic_file.h"
#include "io/line_scan.h"
#include "io/text_chunks.h"
#include "io/text_scan.h"
#include "io/text_source.h"
#include "scene/scene_builder.h"

namespace facetor {

namespace {

LoadResult invalid(const char* path) {
    return refuseNotFormat(path, "OFF");
}

LoadResult damaged(const char* path, const char* why) {
    return refuse(invalidFileText(path, "OFF", why));
}

// The record grammar, which both readings use. A value runs up to white space, a comment
// ('#' to the end of its line) or the end of the text: "12abc" is no number. A vertex is
// three coordinates; a polygon is its size (0 to kMaxPolygonSize), that many indices of
// vertices, and whatever follows them on its line (per-face colours), which is no
// geometry. Where a reading looks for a record's values is its layout: anywhere after
// the value before, across lines and comments (the one-thread reading, which takes any
// layout), or only on the line being read (the chunked reading, whose chunks count one
// record to a line).
enum class Layout { Free, OneLine };

constexpr const char* kBadCoordinate = "a vertex coordinate is missing or not a number";
constexpr const char* kBadSize = "a polygon size is missing or not a number";
constexpr const char* kSizeOutside = "a polygon size is outside 0 to 32767";
constexpr const char* kNoRoom = "a polygon holds more indices than the file has room for";
constexpr const char* kBadIndex = "a polygon index is missing or not a number";
constexpr const char* kIndexNamesNoVertex = "a polygon index names no vertex";

// True where a value ends.
inline bool endsValue(const char* p, const char* end) {
    return p == end || TextScan::isSpace(*p) || *p == '#';
}

// True where a line holds no more values: at its line feed, a comment or the text's end.
inline bool endsValueLine(const char* p, const char* end) {
    return p == end || *p == '\n' || *p == '#';
}

// True when nothing but blanks or a comment follows p on its line.
[[gnu::always_inline]] inline bool restOfLineIsBlank(const char* p, const char* end) {
    return endsValueLine(skipLineBlanks(p, end), end);
}

// The start of the line after the one holding p, found without a search when only
// blanks stand before the line feed, as after a record's last value they mostly do.
[[gnu::always_inline]] inline const char* lineAfterBlanks(const char* p, const char* end) {
    p = skipLineBlanks(p, end);
    return p < end && *p == '\n' ? p + 1 : lineAfter(p, end);
}

// The next value as a number. Always inlined: in the readings' loops a call for every
// number costs more than reading most numbers.
template <Layout layout, typename T>
[[gnu::always_inline]] inline bool readValue(TextScan& scan, T& value) {
    if constexpr (layout == Layout::Free) {
        scan.skipSpaceAndComments('#');
    } else {
        scan.setPosition(skipLineBlanks(scan.position(), scan.end()));
        if (endsValueLine(scan.position(), scan.end())) {
            return false;
        }
    }
    bool ok;
    if constexpr (std::is_same_v<T, float>) {
        ok = scan.parseFloat(value);
    } else {
        ok = scan.parseInt(value);
    }
    return ok && endsValue(scan.position(), scan.end());
}

// Each record reader gives what is wrong with the record, or nullptr when it is read.
template <Layout layout>
[[gnu::always_inline]] inline const char* readVertex(TextScan& scan, float* xyz) {
    if (!readValue<layout>(scan, xyz[0]) || !readValue<layout>(scan, xyz[1]) ||
        !readValue<layout>(scan, xyz[2])) {
        return kBadCoordinate;
    }
    return nullptr;
}

template <Layout layout>
[[gnu::always_inline]] inline const char* readPolygonSize(TextScan& scan, int32_t& size) {
    if (!readValue<layout>(scan, size)) {
        return kBadSize;
    }
    if (size < 0 || size > kMaxPolygonSize) {
        return kSizeOutside;
    }
    return nullptr;
}

// One polygon into sink, whose open(size, scan) makes room for it (false when there is
// none) and put(index) takes each index in turn. Leaves scan at the next line's start.
template <Layout layout, typename Sink>
[[gnu::always_inline]] inline const char* readPolygon(TextScan& scan, int32_t vertexCount,
                                                      Sink& sink) {
    int32_t size = 0;
    if (const char* fault = readPolygonSize<layout>(scan, size)) {
        return fault;
    }
    if (!sink.open(size, scan)) {
        return kNoRoom;
    }
    for (int32_t k = 0; k < size; ++k) {
        int32_t index = 0;
        if (!readValue<layout>(scan, index)) {
            return kBadIndex;
        }
        if (index < 0 || index >= vertexCount) {
            return kIndexNamesNoVertex;
        }
        sink.put(index);
    }
    scan.setPosition(lineAfterBlanks(scan.position(), scan.end()));
    return nullptr;
}

// Where the one-thread reading puts its polygons: in order, the index array growing as
// they come. A size the rest of the file cannot hold (each index takes at least two
// bytes) is refused before it grows the array.
struct GrowingPolygons {
    MeshArrays& mesh;
    size_t next = 0;

    bool open(int32_t size, const TextScan& scan) {
        if (static_cast<size_t>(size) > (scan.remaining() + 1) / 2) {
            return false;
        }
        mesh.polygonSizes[next++] = static_cast<int16_t>(size);
        return true;
    }
    void put(int32_t index) { mesh.polygons.push_back(index); }
};

// Where a chunk puts its polygons: its own slice of the laid-out arrays, of the indices
// its counting found; more than that and the chunk is not as it was counted.
struct SlicePolygons {
    int16_t* sizes;
    int32_t* indices;
    size_t room;
    size_t used = 0;

    bool open(int32_t size, const TextScan&) {
        if (static_cast<size_t>(size) > room - used) {
            return false;
        }
        *sizes++ = static_cast<int16_t>(size);
        return true;
    }
    void put(int32_t index) { indices[used++] = index; }
};

// The one-thread reading of count vertices and then of count polygons, in any layout,
// adding the text they pass to the load's progress after each run of records. Functions
// of their own, kept out of the reader's: there the numbers' parsing would not be
// inlined into these loops.
[[gnu::noinline]] const char* readVertices(TextScan& scan, float* xyz, int32_t count,
                                           PassedText& progress) {
    for (int32_t v = 0; v < count;) {
        const int32_t runEnd =
            v + static_cast<int32_t>(std::min<uint32_t>(PassedText::kRecordsPerNote,
                                                        static_cast<uint32_t>(count - v)));
        for (; v < runEnd; ++v, xyz += 3) {
            if (const char* fault = readVertex<Layout::Free>(scan, xyz)) {
                return fault;
            }
        }
        progress.upTo(scan.position());
    }
    return nullptr;
}

[[gnu::noinline]] const char* readPolygons(TextScan& scan, int32_t vertexCount, int32_t count,
                                           MeshArrays& mesh, PassedText& progress) {
    GrowingPolygons polygons{mesh};
    for (int32_t p = 0; p < count;) {
        const int32_t runEnd =
            p + static_cast<int32_t>(std::min<uint32_t>(PassedText::kRecordsPerNote,
                                                        static_cast<uint32_t>(count - p)));
        for (; p < runEnd; ++p) {
            if (const char* fault = readPolygon<Layout::Free>(scan, vertexCount, polygons)) {
                return fault;
            }
        }
        progress.upTo(scan.position());
    }
    return nullptr;
}

// True when the first line after this one that holds a value holds more than one, as a
// vertex line does (or when no value follows at all). An edge count after two counts
// stands alone on its line.
bool nextValueLineHoldsSeveral(const TextScan& scan) {
    TextScan look = scan;
    look.skipSpaceAndComments('#');
    const char* p = look.position();
    if (p == look.end()) {
        return true;
    }
    while (!endsValue(p, look.end())) {
        ++p;
    }
    return !restOfLineIsBlank(p, look.end());
}

// The chunked reading of the body of a file laid out one record per line: each line
// that holds a value holds one vertex, then one polygon, as most writers write it.
struct OffChunk {
    size_t from = 0;  // offsets in the body's source
    size_t to = 0;
    const char* begin = nullptr;  // the chunk's text while a pass reads it
    const char* end = nullptr;
    size_t records = 0;  // lines that hold a value
    // The value lines at the chunk's end that start with a polygon size, and the sum of
    // those sizes: the chunk's indices when they are its polygon lines.
    size_t sizedLines = 0;
    size_t sizeSum = 0;
    size_t indices = 0;
    size_t recordBase = 0;
    size_t indexBase = 0;
    bool unusual = false;  // something only the one-thread reading takes exactly
};

// The first value of the line at q read as a polygon size, or -1 when it is none.
[[gnu::always_inline]] inline int32_t polygonSizeAt(const char* q, const char* end) {
    TextScan scan(q, end);
    int32_t size = 0;
    return readPolygonSize<Layout::OneLine>(scan, size) == nullptr ? size : -1;
}

// Counts the chunk's value lines, and the sizes at the starts of its last lines as if
// they were polygon lines, in one pass: the chunks that turn out to hold only polygon
// lines then need no second one.
void countOffRecords(OffChunk& chunk) {
    const char* end = chunk.end;
    forEachLineStart(chunk.begin, end, [&](const char* p) {
        const char* q = skipLineBlanks(p, end);
        if (endsValueLine(q, end)) {
            return true;
        }
        ++chunk.records;
        const int32_t size = polygonSizeAt(q, end);
        if (size < 0) {
            chunk.sizedLines = 0;
            chunk.sizeSum = 0;
        } else {
            ++chunk.sizedLines;
            chunk.sizeSum += static_cast<size_t>(size);
        }
        return true;
    });
}

// The indices of the chunk's polygon lines, from each line's size.
void countOffIndices(OffChunk& chunk, size_t vertexCount, size_t polygonEnd) {
    size_t record = chunk.recordBase;
    for (const char* p = chunk.begin; p < chunk.end && record < polygonEnd;
         p = lineAfter(p, chunk.end)) {
        const char* q = skipLineBlanks(p, chunk.end);
        if (endsValueLine(q, chunk.end)) {
            continue;
        }
        if (record++ < vertexCount) {
            continue;
        }
        const int32_t size = polygonSizeAt(q, chunk.end);
        if (size < 0) {
            chunk.unusual = true;
            return;
        }
        chunk.indices += static_cast<size_t>(size);
    }
}

void readOffChunk(OffChunk& chunk, MeshArrays& mesh, size_t vertexCount, size_t polygonEnd) {
    size_t record = chunk.recordBase;
    SlicePolygons polygons{
        mesh.polygonSizes.data() + (std::clamp(record, vertexCount, polygonEnd) - vertexCount),
        mesh.polygons.data() + chunk.indexBase, chunk.indices};
    const auto vertices = static_cast<int32_t>(vertexCount);
    TextScan scan(chunk.begin, chunk.end);
    while (!scan.atEnd() && record < polygonEnd) {
        const char* q = skipLineBlanks(scan.position(), chunk.end);
        if (endsValueLine(q, chunk.end)) {
            scan.setPosition(lineAfter(q, chunk.end));
            continue;
        }
        scan.setPosition(q);
        const size_t r = record++;
        if (r < vertexCount) {
            // A vertex must end its line, or the line holds more than the one record it
            // was counted as.
            const bool read =
                readVertex<Layout::OneLine>(scan, mesh.vertices.data() + 3 * r) == nullptr;
            const char* rest = skipLineBlanks(scan.position(), chunk.end);
            if (!read || !endsValueLine(rest, chunk.end)) {
                chunk.unusual = true;
                return;
            }
            scan.setPosition(lineAfterBlanks(rest, chunk.end));
        } else if (readPolygon<Layout::OneLine>(scan, vertices, polygons) != nullptr) {
            chunk.unusual = true;
            return;
        }
    }
    if (polygons.used != chunk.indices) {
        chunk.unusual = true;
    }
}

// Runs pass on the chunk with its text read from the source into a pooled buffer (a
// view of memory); a chunk the file no longer holds whole is marked unusual instead.
template <class Pass>
void withChunkText(const TextSource& body, OffChunk& chunk, Pass pass) {
    SliceLease lease;
    const size_t length = chunk.to - chunk.from;
    const auto text = readSlice(body, chunk.from, length, lease.buffer);
    if (!text || text->size() != length) {
        chunk.unusual = true;
        return;
    }
    chunk.begin = reinterpret_cast<const char*>(text->data());
    chunk.end = chunk.begin + length;
    pass(chunk);
    chunk.begin = nullptr;
    chunk.end = nullptr;
}

// The chunks on one thread, in order: each is counted and read from one read of it, while
// its text is in the buffer. The bases of a chunk are those the chunks before it add up
// to, so it lands where the passes over all chunks would put it; the index array grows
// chunk by chunk from room for triangles. False as parseOffChunks.
bool readOffChunksInOneRead(const TextSource& body, size_t textBytes, const ChunkPlan& plan,
                            std::vector<OffChunk>& chunks, size_t vertexCount, size_t polygonCount,
                            MeshArrays& mesh) {
    const size_t polygonEnd = vertexCount + polygonCount;
    // The whole text, of which the header before the body is passed.
    noteTotal(plan, textBytes, 1);
    notePassed(plan, textBytes - body.size);
    resizeLarge(mesh.vertices, vertexCount * 3);
    resizeLarge(mesh.polygonSizes, polygonCount);
    // Room for triangles, marked for huge pages as resizeLarge marks it; each index takes
    // at least two bytes, so the room stays within the file's size.
    const size_t room = std::min(polygonCount * 3, body.size / 2 + 1);
    mesh.polygons.reserve(room);
    adviseHugePages(mesh.polygons.data(), room * sizeof(int32_t));
    size_t records = 0;
    size_t indices = 0;
    for (OffChunk& chunk : chunks) {
        if (planCancelled(plan)) {
            return false;
        }
        if (records >= polygonEnd) {
            break;  // lines past the polygons hold nothing to read
        }
        withChunkText(body, chunk, [&](OffChunk& read) {
            read.recordBase = records;
            countOffRecords(read);
            const size_t first = records;
            const size_t last = first + read.records;
            if (last > vertexCount && first < polygonEnd) {
                if (last <= polygonEnd && read.sizedLines == last - std::max(first, vertexCount)) {
                    read.indices = read.sizeSum;
                } else {
                    countOffIndices(read, vertexCount, polygonEnd);
                }
            }
            if (read.unusual || read.indices > UINT32_MAX - indices) {
                read.unusual = true;
                return;
            }
            read.indexBase = indices;
            mesh.polygons.resize(indices + read.indices);
            readOffChunk(read, mesh, vertexCount, polygonEnd);
        });
        if (chunk.unusual) {
            return false;
        }
        records += chunk.records;
        indices += chunk.indices;
        notePassed(plan, chunk.to - chunk.from);
    }
    if (records < polygonEnd) {
        return false;
    }
    mesh.nonFiniteVertices = computeBounds(mesh.vertices, mesh.bounds, mesh.centerOfMass);
    mesh.boundsDone = true;
    return true;
}

// Reads the vertices and polygons that follow the counts line, in chunks, each pass
// reading every chunk from the source again (one thread reads each chunk once); false
// when the body is not laid out one record per line or a file ended early (mesh is then
// not to be used).
bool parseOffChunks(const TextSource& body, size_t textBytes, const ChunkPlan& plan,
                    size_t vertexCount, size_t polygonCount, MeshArrays& mesh) {
    const std::optional<std::vector<size_t>> cuts = splitSourceAtLineStarts(body, plan);
    if (!cuts) {
        return false;
    }
    std::vector<OffChunk> chunks(cuts->size() - 1);
    for (size_t i = 0; i < chunks.size(); ++i) {
        chunks[i].from = (*cuts)[i];
        chunks[i].to = (*cuts)[i + 1];
    }
    if (plan.threads <= 1) {
        return readOffChunksInOneRead(body, textBytes, plan, chunks, vertexCount, polygonCount,
                                      mesh);
    }
    noteTotal(plan, body.size, 2);
    parallelFor(chunks.size(), plan.threads, [&](size_t i) {
        if (!planCancelled(plan)) {
            withChunkText(body, chunks[i], countOffRecords);
            notePassed(plan, chunks[i].to - chunks[i].from);
        }
    });
    size_t records = 0;
    for (OffChunk& chunk : chunks) {
        chunk.recordBase = records;
        records += chunk.records;
    }
    const size_t polygonEnd = vertexCount + polygonCount;
    if (records < polygonEnd) {
        return false;
    }
    // A chunk of vertex lines or of lines past the polygons holds no indices, and one
    // whose polygon lines are all its last plain ones holds their sum; the others (the
    // chunk where the polygons start, unusual sizes) are counted line by line.
    std::vector<size_t> recount;
    for (size_t i = 0; i < chunks.size(); ++i) {
        OffChunk& chunk = chunks[i];
        const size_t first = chunk.recordBase;
        const size_t last = first + chunk.records;
        if (last <= vertexCount || first >= polygonEnd) {
            continue;
        }
        if (last <= polygonEnd && chunk.sizedLines == last - std::max(first, vertexCount)) {
            chunk.indices = chunk.sizeSum;
        } else {
            recount.push_back(i);
        }
    }
    parallelFor(recount.size(), plan.threads, [&](size_t i) {
        if (!planCancelled(plan)) {
            withChunkText(body, chunks[recount[i]], [&](OffChunk& chunk) {
                countOffIndices(chunk, vertexCount, polygonEnd);
            });
        }
    });
    if (planCancelled(plan)) {
        return false;
    }
    size_t indices = 0;
    for (OffChunk& chunk : chunks) {
        if (chunk.unusual) {
            return false;
        }
        chunk.indexBase = indices;
        indices += chunk.indices;
    }
    if (indices > UINT32_MAX) {
        return false;
    }
    resizeLarge(mesh.vertices, vertexCount * 3, plan.threads);
    resizeLarge(mesh.polygonSizes, polygonCount, plan.threads);
    resizeLarge(mesh.polygons, indices, plan.threads);
    // The bounds are worked out on one thread beside the polygon chunks: their task
    // comes right after the chunks that hold vertices and waits for the last of them.
    size_t vertexChunks = 0;
    while (vertexChunks < chunks.size() && chunks[vertexChunks].recordBase < vertexCount) {
        ++vertexChunks;
    }
    std::atomic<size_t> vertexChunksLeft{vertexChunks};
    bool bounds = false;
    parallelFor(chunks.size() + 1, plan.threads, [&](size_t task) {
        if (task == vertexChunks) {
            while (vertexChunksLeft.load() > 0) {
                std::this_thread::yield();
            }
            if (!planCancelled(plan)) {
                mesh.nonFiniteVertices =
                    computeBounds(mesh.vertices, mesh.bounds, mesh.centerOfMass);
                bounds = true;
            }
            return;
        }
        const size_t i = task < vertexChunks ? task : task - 1;
        if (!planCancelled(plan)) {
            withChunkText(body, chunks[i], [&](OffChunk& chunk) {
                readOffChunk(chunk, mesh, vertexCount, polygonEnd);
            });
            notePassed(plan, chunks[i].to - chunks[i].from);
        }
        if (i < vertexChunks) {
            vertexChunksLeft.fetch_sub(1);
        }
    });
    if (planCancelled(plan)) {
        return false;
    }
    mesh.boundsDone = bounds;
    for (const OffChunk& chunk : chunks) {
        if (chunk.unusual) {
            return false;
        }
    }
    return true;
}

// What the start of an OFF text says: the counts, the room the rest of the file leaves
// for them, or the refusal of a start that is no OFF header.
struct OffHeader {
    std::optional<LoadResult> refusal;
    int32_t vertexCount = 0;
    int32_t polygonCount = 0;
    size_t room = 0;
};

// Reads the keyword and the counts, leaving the scan after them. `beyond` is how much of
// the file follows the scan's text (a head read alone), for the room the counts may take.
OffHeader readOffHeader(TextScan& scan, const char* path, size_t beyond) {
    OffHeader header;
    scan.skipSpaceAndComments('#');
    const std::string_view keyword = scan.word();
    if (keyword != "OFF" && keyword != "off") {
        header.refusal = invalid(path);
        return header;
    }
    int32_t edgeCount = 0;
    if (!readValue<Layout::Free>(scan, header.vertexCount)) {
        header.refusal = damaged(path, "the counts are missing or not numbers");
        return header;
    }
    const char* vertexCountEnd = scan.position();
    if (!readValue<Layout::Free>(scan, header.polygonCount)) {
        header.refusal = damaged(path, "the counts are missing or not numbers");
        return header;
    }
    // Many files leave out the unused edge count: when the line holding both counts
    // ends after the second and the next line holds several values, the vertices follow.
    const bool countsShareLine =
        std::find(vertexCountEnd, scan.position(), '\n') == scan.position();
    const bool edgeCountAbsent = countsShareLine &&
                                 restOfLineIsBlank(scan.position(), scan.end()) &&
                                 nextValueLineHoldsSeveral(scan);
    if (!edgeCountAbsent && !readValue<Layout::Free>(scan, edgeCount)) {
        header.refusal = damaged(path, "the counts are missing or not numbers");
        return header;
    }
    if (header.vertexCount < 0 || header.polygonCount < 0) {
        header.refusal = damaged(path, "a count is negative");
        return header;
    }
    // Each vertex takes at least six bytes ("0 0 0 ") and each polygon two ("0 "), so
    // these bounds hold for any file and keep allocation in proportion to its size.
    header.room = scan.remaining() + beyond + 1;
    if (static_cast<size_t>(header.vertexCount) > header.room / 6 ||
        static_cast<size_t>(header.polygonCount) > header.room / 2) {
        header.refusal = damaged(path, "it holds more than the file has room for");
    }
    return header;
}

// The chunked reading's scene from the body's source, or nothing when the one-thread
// reading is to read the text instead.
std::optional<LoadResult> readOffInChunks(const TextSource& body, size_t textBytes,
                                          const char* path, const ChunkPlan& plan,
                                          const OffHeader& header) {
    MeshArrays mesh;
    if (!parseOffChunks(body, textBytes, plan, static_cast<size_t>(header.vertexCount),
                        static_cast<size_t>(header.polygonCount), mesh)) {
        return std::nullopt;
    }
    noteChunked(plan, true);
    SceneBuilder build(textBytes);
    if (!build.addMesh(std::move(mesh))) {
        return damaged(path, "it holds more than memory allows");
    }
    return build.finish();
}

// Whether a header read from a head alone read what the whole text gives: the first
// value line after the counts ends inside the head, so no look of the header's reached
// the head's end.
bool headHoldsHeader(const TextScan& scan) {
    TextScan look = scan;
    look.skipSpaceAndComments('#');
    const char* p = look.position();
    return p < look.end() && std::memchr(p, '\n', static_cast<size_t>(look.end() - p)) != nullptr;
}

}  // namespace

LoadResult parseOffSource(const TextSource& source, const char* path, const ChunkPlan& plan) {
    if (!source.isFile()) {
        return parseOffUsing({source.memory, source.size}, path, plan);
    }
    ChunkPlan whole = plan;
    if (splitsText(plan, source.size)) {
        SliceLease lease;
        const size_t probe = std::min(source.size, kTextProbeBytes);
        const auto head = readSlice(source, 0, probe, lease.buffer);
        if (head && head->size() == probe) {
            TextScan scan(*head);
            const OffHeader header = readOffHeader(scan, path, source.size - probe);
            const auto* begin = reinterpret_cast<const char*>(head->data());
            if (!header.refusal && headHoldsHeader(scan) &&
                splitsText(plan, source.size - static_cast<size_t>(scan.position() - begin)) &&
                restOfLineIsBlank(scan.position(), scan.end())) {
                const auto bodyOffset =
                    static_cast<size_t>(lineAfter(scan.position(), scan.end()) - begin);
                noteChunked(plan, false);
                if (std::optional<LoadResult> read = readOffInChunks(
                        sourceFrom(source, bodyOffset), source.size, path, plan, header)) {
                    return std::move(*read);
                }
                if (planCancelled(plan)) {
                    return refuseCancelled();
                }
                whole.minParallelBytes = SIZE_MAX;  // the chunks were tried
            }
        }
    }
    const std::optional<FileBytes> bytes = readWholeSource(source);
    if (!bytes) {
        return refuseFile(path, "cannot be opened.\n");
    }
    return parseOffUsing(bytes->span(), path, whole);
}

LoadResult parseOff(std::span<const std::byte> bytes, const char* path) {
    return parseOffUsing(bytes, path, defaultChunkPlan());
}

LoadResult parseOffUsing(std::span<const std::byte> bytes, const char* path,
                         const ChunkPlan& plan) {
    TextScan scan(bytes);
    const OffHeader header = readOffHeader(scan, path, 0);
    if (header.refusal) {
        return *header.refusal;
    }
    const int32_t vertexCount = header.vertexCount;
    const int32_t polygonCount = header.polygonCount;
    const size_t room = header.room;

    noteChunked(plan, false);
    if (splitsText(plan, scan.remaining()) && restOfLineIsBlank(scan.position(), scan.end())) {
        // The body starts on the line after the counts.
        const char* body = lineAfter(scan.position(), scan.end());
        const auto bodyOffset =
            static_cast<size_t>(body - reinterpret_cast<const char*>(bytes.data()));
        if (std::optional<LoadResult> read = readOffInChunks(
                sourceFrom(memorySource(bytes), bodyOffset), bytes.size(), path, plan, header)) {
            return std::move(*read);
        }
        if (planCancelled(plan)) {
            return refuseCancelled();
        }
    }

    noteTotal(plan, bytes.size(), 1);
    PassedText progress{plan, reinterpret_cast<const char*>(bytes.data())};
    MeshArrays mesh;
    resizeLarge(mesh.vertices, static_cast<size_t>(vertexCount) * 3);
    if (const char* fault = readVertices(scan, mesh.vertices.data(), vertexCount, progress)) {
        return damaged(path, fault);
    }
    resizeLarge(mesh.polygonSizes, static_cast<size_t>(polygonCount));
    // Room for triangles; other polygons grow the array as they come.
    mesh.polygons.reserve(std::min(static_cast<size_t>(polygonCount) * 3, room / 2));
    if (const char* fault = readPolygons(scan, vertexCount, polygonCount, mesh, progress)) {
        return damaged(path, fault);
    }
    progress.upTo(scan.end());
    SceneBuilder build(bytes.size());
    if (!build.addMesh(std::move(mesh))) {
        return damaged(path, "it holds more than memory allows");
    }
    return build.finish();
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

std::string formatOff(const Scene& scene, const Mesh& mesh) {
    std::string out;
    out.reserve(static_cast<size_t>(mesh.vertexCount) * 30 +
                static_cast<size_t>(mesh.polygonCount) * 16 + 32);
    out += "OFF\n";
    appendInt(out, mesh.vertexCount);
    out += ' ';
    appendInt(out, mesh.polygonCount);
    out += " 0\n";
    const auto vertices = scene.vertices(mesh);
    for (size_t i = 0; i + 2 < vertices.size(); i += 3) {
        appendFloat(out, vertices[i]);
        out += ' ';
        appendFloat(out, vertices[i + 1]);
        out += ' ';
        appendFloat(out, vertices[i + 2]);
        out += '\n';
    }
    // A loaded mesh's sizes add up to its indices (loadModel checks it).
    const auto indices = scene.polygons(mesh);
    size_t next = 0;
    for (int16_t size : scene.polygonSizes(mesh)) {
        appendInt(out, size);
        out += ' ';
        for (int32_t k = 0; k < size && next < indices.size(); ++k, ++next) {
            appendInt(out, indices[next]);
            out += ' ';
        }
        out += '\n';
    }
    return out;
}

bool writeOff(const Scene& scene, const Mesh& mesh, const char* path) {
    return writeFileAtomically(path, formatOff(scene, mesh));
}

bool writeOff(const Scene& scene, const char* path) {
    if (scene.meshes.size() == 1) {
        return writeOff(scene, scene.meshes[0], path);
    }
    const Scene merged = mergeMeshes(scene);
    return writeOff(merged, merged.meshes[0], path);
}

}  // namespace facetor
