// DXF 3DFACE reader (ASCII drawings): every 3DFACE entity, wherever it stands, becomes a
// mesh of its own with four corners and one polygon; everything else is skipped up to
// the EOF line or the end of the file. A face starts only where a group code 0 has
// "3DFACE" for its value. Refuses a file that holds bytes no text holds
// or no group code at all, and a face whose group code or corner coordinate
// is not a number.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/readers.h"
#include "formats/refusal.h"
#include "io/file_bytes.h"
#include "io/text_chunks.h"
#include "io/text_scan.h"
#include "io/text_source.h"
#include "scene/scene_builder.h"

namespace facetor {

namespace {

constexpr std::string_view kFace = "3DFACE";
// Drawings of this many faces or more have their arrays faulted in on a helper thread.
constexpr size_t kFacesToTouchAhead = 100000;

// Moves from p past the end of its line. A line ends with a line feed, a carriage return
// and line feed, or a carriage return alone, as older drawings end their lines; a run of
// carriage returns before a line feed is one line end.
const char* nextLine(const char* p, const char* end) {
    while (p < end && *p != '\n' && *p != '\r') {
        ++p;
    }
    while (p < end && *p == '\r') {
        ++p;
    }
    if (p < end && *p == '\n') {
        ++p;
    }
    return p;
}

// 1-based number of the line holding p, counting line ends as nextLine does.
size_t lineNumber(const char* begin, const char* end, const char* p) {
    size_t line = 1;
    for (const char* q = begin; q < end;) {
        q = nextLine(q, end);
        if (q > p) {
            break;
        }
        ++line;
    }
    return line;
}

// Passes over blanks and tabs, but not over a line end.
const char* skipInline(const char* p, const char* end) {
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\v' || *p == '\f')) {
        ++p;
    }
    return p;
}

bool atLineEnd(const char* p, const char* end) {
    return p == end || *p == '\n' || *p == '\r';
}

bool isLineEnd(char c) {
    return c == '\n' || c == '\r';
}

// Whether the line before the one that starts at lineStart holds the group code 0 (blanks
// around it allowed, as in right-aligned codes). Line ends are taken as nextLine takes them.
bool followsCodeZero(const char* begin, const char* lineStart) {
    const char* p = lineStart;
    if (p > begin && p[-1] == '\n') {
        --p;
    }
    while (p > begin && p[-1] == '\r') {
        --p;
    }
    if (p == lineStart) {
        return false;  // the first line has no line before it
    }
    while (p > begin && (p[-1] == ' ' || p[-1] == '\t')) {
        --p;
    }
    const char* zeros = p;
    while (p > begin && p[-1] == '0') {
        --p;
    }
    if (p == zeros) {
        return false;
    }
    while (p > begin && (p[-1] == ' ' || p[-1] == '\t')) {
        --p;
    }
    return p == begin || isLineEnd(p[-1]);
}

// Whether the word at [word, word + length) is the only thing on its line (blanks and tabs
// aside); with afterCodeZero, also whether that line follows a group code 0.
bool isMarker(const char* begin, const char* end, const char* word, size_t length,
              bool afterCodeZero) {
    const char* after = word + length;
    while (after < end && (*after == ' ' || *after == '\t')) {
        ++after;
    }
    if (after < end && !isLineEnd(*after)) {
        return false;
    }
    const char* lineStart = word;
    while (lineStart > begin && (lineStart[-1] == ' ' || lineStart[-1] == '\t')) {
        --lineStart;
    }
    if (lineStart > begin && !isLineEnd(lineStart[-1])) {
        return false;
    }
    return !afterCodeZero || followsCodeZero(begin, lineStart);
}

enum class Marker { None, Face, End };

// The first marker whose word starts in [from, limit): a 3DFACE entity, which is the
// value of a group code 0 ("3DFACE" anywhere else is an ordinary value), or the end of
// the file, a line holding "EOF" alone. Gives the word's start and kind (None: no
// marker there).
const char* findMarker(const char* begin, const char* end, const char* from, const char* limit,
                       Marker& kind) {
    constexpr std::string_view kEnd = "EOF";
    kind = Marker::None;
    if (end - from < 3) {
        return end;
    }
    // Both words have an 'F' for their third letter, which is rarer than '3' or 'E' in
    // drawings full of numbers.
    const char* stop = std::min(end, limit + 2);
    for (const char* p = from + 2; p < stop;) {
        const void* hit = std::memchr(p, 'F', static_cast<size_t>(stop - p));
        if (hit == nullptr) {
            break;
        }
        const char* start = static_cast<const char*>(hit) - 2;
        const auto left = static_cast<size_t>(end - start);
        if (left >= kFace.size() && std::memcmp(start, kFace.data(), kFace.size()) == 0 &&
            isMarker(begin, end, start, kFace.size(), true)) {
            kind = Marker::Face;
            return start;
        }
        if (left >= kEnd.size() && std::memcmp(start, kEnd.data(), kEnd.size()) == 0 &&
            isMarker(begin, end, start, kEnd.size(), false)) {
            kind = Marker::End;
            return start;
        }
        p = static_cast<const char*>(hit) + 1;
    }
    return end;
}

// The next marker at or after from, as findMarker gives it over the rest of the text:
// the position just past a 3DFACE entity's word (face set), or end at the end of the
// file or an EOF line.
const char* nextMarker(const char* begin, const char* end, const char* from, bool& face) {
    Marker kind = Marker::None;
    const char* at = findMarker(begin, end, from, end, kind);
    face = kind == Marker::Face;
    return face ? at + kFace.size() : end;
}

// How many faces the reading scan will meet, so the mesh array is allocated once.
size_t countFaces(const char* begin, const char* end) {
    size_t count = 0;
    bool face = false;
    for (const char* p = nextMarker(begin, end, begin, face); face;
         p = nextMarker(begin, end, p, face)) {
        ++count;
    }
    return count;
}

// Makes room for faceCount faces of up to four corners each, so no array moves while
// they come; a big drawing has its arrays faulted in ahead on a helper thread.
void reserveFaces(SceneBuilder& build, size_t faceCount) {
    if (build.reserve({.meshes = faceCount,
                       .vertices = 4 * faceCount,
                       .indices = 4 * faceCount,
                       .polygons = faceCount}) &&
        faceCount >= kFacesToTouchAhead) {
        build.touchAhead();
    }
}

// Line ends in [from, to) as nextLine counts them, where to follows a line feed: every
// line feed, and every run of carriage returns that no line feed follows.
size_t countLineEnds(const char* from, const char* to) {
    size_t count = static_cast<size_t>(std::count(from, to, '\n'));
    for (const char* p = from;;) {
        const void* cr = std::memchr(p, '\r', static_cast<size_t>(to - p));
        if (cr == nullptr) {
            return count;
        }
        p = static_cast<const char*>(cr);
        while (p < to && *p == '\r') {
            ++p;
        }
        count += p < to && *p != '\n';
    }
}

struct FaceScan {
    const char* path;
    const char* begin;
    const char* end;
    std::string error;
    // Lines before lineBase are counted in linesBefore: the bytes before it may have
    // been handed back.
    const char* lineBase = begin;
    size_t linesBefore = 0;

    bool fail(const char* at, const char* why) {
        error =
            invalidFileTextAtLine(path, "DXF", why, linesBefore + lineNumber(lineBase, end, at));
        return false;
    }

    // Hands back the bytes of a read file before the last line start at or before p,
    // every few megabytes, counting their lines first: a drawing of millions of faces
    // then never holds its whole text beside its meshes.
    void passed(const char* p, FileBytes* file) {
        constexpr ptrdiff_t kStep = 8 << 20;
        if (file == nullptr || p - lineBase < kStep) {
            return;
        }
        const void* lf = memrchr(lineBase, '\n', static_cast<size_t>(p - lineBase));
        if (lf == nullptr) {
            return;
        }
        const char* next = static_cast<const char*>(lf) + 1;
        linesBefore += countLineEnds(lineBase, next);
        lineBase = next;
        file->releaseBefore(static_cast<size_t>(next - begin));
    }

    // The usual group code line, blanks and at most four digits ended by a line feed:
    // gives the start of the value line, or nullptr for any other line, which the general
    // path reads.
    const char* shortCode(const char* p, int32_t& group) const {
        while (p < end && *p == ' ') {
            ++p;
        }
        int32_t value = 0;
        int digits = 0;
        while (p < end && digits < 4 && static_cast<unsigned>(*p - '0') < 10) {
            value = value * 10 + (*p - '0');
            ++digits;
            ++p;
        }
        if (digits == 0 || p == end || *p != '\n') {
            return nullptr;
        }
        group = value;
        return p + 1;
    }

    // Reads the group-code/value line pairs of one 3DFACE entity from p up to the next
    // group code 0 (left for the caller) or the end of the file, and builds its mesh.
    // Corners are taken by their codes (10/20/30 for the first to 13/23/33 for the
    // fourth), so any order works and values may contain blanks. A coordinate the
    // entity leaves out is 0; a fourth corner it leaves out repeats the third.
    bool readFace(const char*& p, SceneBuilder& build) {
        float corners[4][3] = {};
        if (!readCorners(p, corners)) {
            return false;
        }
        return addFace(build, corners);
    }

    bool addFace(SceneBuilder& build, const float (&corners)[4][3]) {
        // A face whose fourth corner repeats its first is the triangle of the first three.
        const bool triangle = corners[0][0] == corners[3][0] && corners[0][1] == corners[3][1] &&
                              corners[0][2] == corners[3][2];
        const int16_t size = triangle ? 3 : 4;
        if (!build.addPolygonMesh({&corners[0][0], 12}, size)) {
            error = refuseFile(path, "holds more faces than memory allows.\n").error;
            return false;
        }
        return true;
    }

    // The corners of the entity whose pairs start at p; p ends at the entity's end.
    bool readCorners(const char*& p, float (&corners)[4][3]) {
        bool haveFourth = false;
        TextScan scan(p, end);
        p = end;
        while (!scan.atEnd()) {
            const char* codeLine = scan.position();
            int32_t group = 0;
            const char* value = shortCode(codeLine, group);
            if (value == nullptr) {
                scan.setPosition(skipInline(codeLine, end));
                if (!scan.parseInt(group) || !atLineEnd(skipInline(scan.position(), end), end)) {
                    return fail(codeLine, "a group code is not a number");
                }
                value = nextLine(scan.position(), end);
            }
            if (group == 0) {
                p = codeLine;
                break;
            }
            const int corner = group % 10;
            const int axis = group / 10 - 1;
            if (group >= 10 && group <= 33 && corner <= 3) {
                scan.setPosition(skipInline(value, end));
                if (!scan.parseFloat(corners[corner][axis])) {
                    return fail(value, "a corner coordinate is not a number");
                }
                haveFourth |= corner == 3;
                // A number holds no line end, so its line ends where the rest of it does.
                scan.setPosition(nextLine(scan.position(), end));
            } else {
                scan.setPosition(nextLine(value, end));
            }
        }
        if (!haveFourth) {
            std::memcpy(corners[3], corners[2], sizeof corners[3]);
        }
        return true;
    }
};

// What a chunk keeps of each face it reads: its corners and where its entity starts
// and ends.
constexpr size_t kChunkBytesPerFace = 12 * sizeof(float) + 2 * sizeof(uint32_t);
// The fewest bytes a face's entity takes: its group code 0 line and "3DFACE".
constexpr size_t kSmallestFaceBytes = 9;

// The faces whose entity word starts in one chunk, read on their own: their corners and
// where each entity starts and ends, and the EOF line if the chunk holds one.
struct DxfChunk {
    size_t from = 0;  // offsets in the text
    size_t to = 0;
    size_t endMarkerAt = SIZE_MAX;  // the EOF line's offset in the text, if the chunk holds it
    const char* begin = nullptr;    // the chunk's text while it is read
    const char* end = nullptr;
    std::vector<float> corners;  // twelve per face
    // Where each face's entity starts and ends, as offsets from the chunk's begin (a
    // chunk is far below 4 GB).
    std::vector<uint32_t> starts;
    std::vector<uint32_t> ends;

    const char* start(size_t k) const { return begin + starts[k]; }
    const char* finish(size_t k) const { return begin + ends[k]; }
    const char* endMarker = nullptr;
    bool failed = false;
};

void readDxfChunk(DxfChunk& chunk, const char* path, const char* begin, const char* end) {
    FaceScan faces{path, begin, end, {}};
    // Room for as many faces as the chunk could hold, so no array moves (and briefly
    // doubles) while it fills; pages no face fills are never touched.
    const auto most = static_cast<size_t>(chunk.end - chunk.begin) / kSmallestFaceBytes + 1;
    chunk.corners.reserve(12 * most);
    chunk.starts.reserve(most);
    chunk.ends.reserve(most);
    for (const char* from = chunk.begin; from < chunk.end;) {
        Marker kind = Marker::None;
        const char* at = findMarker(begin, end, from, chunk.end, kind);
        if (kind == Marker::None || at >= chunk.end) {
            return;
        }
        if (kind == Marker::End) {
            chunk.endMarker = at;
            return;
        }
        const char* p = nextLine(at + kFace.size(), end);
        float corners[4][3] = {};
        if (!faces.readCorners(p, corners)) {
            chunk.failed = true;
            return;
        }
        chunk.corners.insert(chunk.corners.end(), &corners[0][0], &corners[0][0] + 12);
        chunk.starts.push_back(static_cast<uint32_t>(at - chunk.begin));
        chunk.ends.push_back(static_cast<uint32_t>(p - chunk.begin));
        // The next entity starts at or after this one's end (its group code 0 line).
        from = std::max(p, at + 1);
    }
}

// How far before and after its chunk a chunk read from a file sees the text: the line
// before a face's word, and the rest of the entities that start in the chunk.
constexpr size_t kLookBack = 4096;
constexpr size_t kLookAhead = 64 * 1024;

// Whether the line before the one at lineStart starts after windowBegin: a line end lies
// before it, so the look back at it sees what it sees in the whole text.
bool lineBeforeInWindow(const char* windowBegin, const char* lineStart) {
    const char* p = lineStart;
    while (p > windowBegin && isLineEnd(p[-1])) {
        --p;
    }
    while (p > windowBegin && !isLineEnd(p[-1])) {
        --p;
    }
    return p > windowBegin;
}

// Reads chunk i from the source: from memory over the whole text, as before; from a file
// over a window around the chunk, refusing (failed) anything the window may cut: a look
// back past its start or an entity that runs to its end.
void readChunkFrom(const TextSource& source, DxfChunk& chunk, const char* path) {
    SliceLease lease;
    const size_t windowFrom =
        source.isFile() && chunk.from > kLookBack ? chunk.from - kLookBack : 0;
    const size_t windowTo =
        source.isFile() ? std::min(source.size, chunk.to + kLookAhead) : source.size;
    const auto text = readSlice(source, windowFrom, windowTo - windowFrom, lease.buffer);
    if (!text || text->size() != windowTo - windowFrom) {
        chunk.failed = true;
        return;
    }
    const char* begin = reinterpret_cast<const char*>(text->data());
    const char* end = begin + text->size();
    chunk.begin = begin + (chunk.from - windowFrom);
    chunk.end = begin + (chunk.to - windowFrom);
    if (windowFrom > 0 && !lineBeforeInWindow(begin, chunk.begin)) {
        chunk.failed = true;
    } else {
        readDxfChunk(chunk, path, begin, end);
    }
    const bool cut = windowTo < source.size;
    if (chunk.endMarker != nullptr) {
        chunk.endMarkerAt = windowFrom + static_cast<size_t>(chunk.endMarker - begin);
        if (cut && skipInline(chunk.endMarker + 3, end) == end) {
            chunk.failed = true;
        }
    }
    if (cut && !chunk.ends.empty() && chunk.finish(chunk.ends.size() - 1) == end) {
        chunk.failed = true;
    }
    chunk.begin = nullptr;
    chunk.end = nullptr;
    chunk.endMarker = nullptr;
}

// The drawing read in chunks on several threads, then its faces added in order; nothing
// when something only the one-thread scan takes exactly turns up (a face that cannot be
// read, an EOF line inside an entity, markers the scan would not meet).
std::optional<LoadResult> parseFaceChunks(const TextSource& source, const char* path,
                                          const ChunkPlan& plan, FileBytes* file) {
    const std::optional<std::vector<size_t>> cuts = splitSourceAtLineStarts(source, plan);
    if (!cuts) {
        return std::nullopt;
    }
    std::vector<DxfChunk> chunks(cuts->size() - 1);
    for (size_t i = 0; i < chunks.size(); ++i) {
        chunks[i].from = (*cuts)[i];
        chunks[i].to = (*cuts)[i + 1];
    }
    noteTotal(plan, source.size, 1);
    parallelFor(chunks.size(), plan.threads, [&](size_t i) {
        if (!planCancelled(plan)) {
            readChunkFrom(source, chunks[i], path);
            notePassed(plan, chunks[i].to - chunks[i].from);
        }
    });
    if (planCancelled(plan)) {
        return refuseCancelled();
    }
    // The faces in order up to the first EOF line; each must start where the one-thread
    // scan would look next, at or after the end of the one before, and the EOF line must
    // lie outside every entity. Positions are offsets in the text.
    size_t stop = source.size;
    for (const DxfChunk& chunk : chunks) {
        if (chunk.endMarkerAt != SIZE_MAX) {
            stop = chunk.endMarkerAt;
            break;
        }
    }
    size_t faceCount = 0;
    size_t previousEnd = 0;
    for (const DxfChunk& chunk : chunks) {
        if (chunk.failed) {
            return std::nullopt;
        }
        for (size_t k = 0; k < chunk.starts.size() && chunk.from + chunk.starts[k] < stop; ++k) {
            if (chunk.from + chunk.starts[k] < previousEnd || chunk.from + chunk.ends[k] > stop) {
                return std::nullopt;
            }
            previousEnd = chunk.from + chunk.ends[k];
            ++faceCount;
        }
        if (chunk.endMarkerAt != SIZE_MAX ||
            (!chunk.starts.empty() && chunk.from + chunk.starts.back() >= stop)) {
            break;
        }
    }
    // What the chunks keep per face must stay below what the file holds per face: a
    // drawing of bare, tiny entities is read face by face, which keeps nothing beside
    // its meshes.
    if (faceCount > 0 && source.size / faceCount < kChunkBytesPerFace) {
        return std::nullopt;
    }
    // The text is no longer needed: its pages go back before the meshes are made.
    if (file != nullptr) {
        file->releaseBefore(source.size);
    }
    SceneBuilder build(source.size);
    reserveFaces(build, faceCount);
    FaceScan faces{path, nullptr, nullptr, {}};
    size_t added = 0;
    for (DxfChunk& chunk : chunks) {
        for (size_t k = 0; k < chunk.starts.size() && added < faceCount; ++k, ++added) {
            float corners[4][3];
            std::memcpy(corners, chunk.corners.data() + 12 * k, sizeof corners);
            if (!faces.addFace(build, corners)) {
                return refuse(faces.error);
            }
        }
        // Given back, not just emptied: the chunk's faces are in the scene now.
        std::vector<float>().swap(chunk.corners);
        std::vector<uint32_t>().swap(chunk.starts);
        std::vector<uint32_t>().swap(chunk.ends);
    }
    return build.finish();
}

// Whether the text has no line but blank ones, or one of its lines is a group code (a
// whole number alone on its line): other text (notes, a listing) named .dxf is not a
// drawing. A drawing's first line is one, so the search ends there.
enum class DxfText { kHoldsGroupCode, kBlank, kForeign };

DxfText findGroupCode(const char* p, const char* end) {
    bool blank = true;
    for (; p < end; p = nextLine(p, end)) {
        const char* q = skipInline(p, end);
        if (atLineEnd(q, end)) {
            continue;
        }
        blank = false;
        if (*q == '-') {
            ++q;
        }
        const char* digits = q;
        while (q < end && static_cast<unsigned>(*q - '0') < 10) {
            ++q;
        }
        if (q > digits && atLineEnd(skipInline(q, end), end)) {
            return DxfText::kHoldsGroupCode;
        }
    }
    return blank ? DxfText::kBlank : DxfText::kForeign;
}

bool holdsGroupCodes(const char* p, const char* end) {
    return findGroupCode(p, end) != DxfText::kForeign;
}

// The reading of bytes; when they are a read file's, its pages go back as the scan
// passes them.
LoadResult parseFaces(Bytes bytes, const char* path, FileBytes* file, const ChunkPlan& plan) {
    const char* begin = reinterpret_cast<const char*>(bytes.data());
    const char* end = begin + bytes.size();
    FaceScan faces{path, begin, end, {}};
    if (const size_t at = firstNonTextByte(bytes); at != std::string_view::npos) {
        return refuseAtByte(path, "DXF", "it holds bytes that are not text", at);
    }
    if (!holdsGroupCodes(begin, end)) {
        return refuse(path, "DXF", "none of its lines is a group code");
    }
    if (splitsText(plan, bytes.size())) {
        std::optional<LoadResult> chunked = parseFaceChunks(memorySource(bytes), path, plan, file);
        noteChunked(plan, chunked.has_value());
        if (chunked) {
            return std::move(*chunked);
        }
    }
    SceneBuilder build(bytes.size());
    // The faces are counted as the reading scan meets them, so every array is allocated
    // once; when that would pass the memory budget they grow face by face and the budget
    // decides.
    const size_t faceCount = countFaces(begin, end);
    reserveFaces(build, faceCount);
    noteTotal(plan, bytes.size(), 1);
    PassedText progress{plan, begin};
    uint32_t facesRead = 0;
    bool face = false;
    for (const char* at = nextMarker(begin, end, begin, face); face;
         at = nextMarker(begin, end, at, face)) {
        // The entity's pairs start on the line after its name.
        const char* p = nextLine(at, end);
        if (!faces.readFace(p, build)) {
            return refuse(faces.error);
        }
        at = p;
        faces.passed(p, file);
        if (++facesRead % PassedText::kRecordsPerNote == 0) {
            progress.upTo(p);
        }
    }
    progress.upTo(end);
    return build.finish();
}

}  // namespace

LoadResult parseDxf(Bytes bytes, const char* path) {
    return parseFaces(bytes, path, nullptr, defaultChunkPlan());
}

LoadResult parseDxfUsing(Bytes bytes, const char* path, const ChunkPlan& plan) {
    return parseFaces(bytes, path, nullptr, plan);
}

LoadResult parseDxfFile(FileBytes& bytes, const char* path) {
    return parseFaces(bytes.span(), path, &bytes, defaultChunkPlan());
}

LoadResult parseDxfSource(const TextSource& source, const char* path, const ChunkPlan& plan) {
    if (!source.isFile()) {
        return parseFaces({source.memory, source.size}, path, nullptr, plan);
    }
    ChunkPlan whole = plan;
    if (splitsText(plan, source.size)) {
        // The head says what the whole text's checks say: text, and a group code among
        // its whole lines.
        SliceLease lease;
        const size_t probe = std::min(source.size, kTextProbeBytes);
        const auto head = readSlice(source, 0, probe, lease.buffer);
        if (head && head->size() == probe && firstNonTextByte(*head) == std::string_view::npos) {
            const char* begin = reinterpret_cast<const char*>(head->data());
            const char* end = begin + head->size();
            while (end > begin && !isLineEnd(end[-1])) {
                --end;
            }
            if (findGroupCode(begin, end) == DxfText::kHoldsGroupCode) {
                std::optional<LoadResult> chunked = parseFaceChunks(source, path, plan, nullptr);
                noteChunked(plan, chunked.has_value());
                if (chunked) {
                    return std::move(*chunked);
                }
                whole.minParallelBytes = SIZE_MAX;  // the chunks were tried
            }
        }
    }
    std::optional<FileBytes> bytes = readWholeSource(source);
    if (!bytes) {
        return refuseFile(path, "cannot be opened.\n");
    }
    return parseFaces(bytes->span(), path, &*bytes, whole);
}

LoadResult readDxf(const char* path) {
    std::optional<FileBytes> bytes = readFileBytes(path);
    if (!bytes) {
        return refuseFile(path, "cannot be opened.\n");
    }
    return parseDxfFile(*bytes, path);
}

}  // namespace facetor
