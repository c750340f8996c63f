// Plain point files (.xyz, .pts): one point a line, "x y z", then optionally an
// intensity and "r g b". The first point line's values say which: 3 (x y z), 4 (and an
// intensity, which is passed over), 6 (and a colour) or 7 (intensity and colour); every
// other point line must hold as many. A first line of one whole number is a point count
// (as .pts files begin) and is passed over; blank lines, '#' comments and lines that
// begin with "//" too. Colours are 0 to 255, or 0 to 1 when every colour value of the
// file is written with a decimal point and is at most 1. Values are separated by blanks;
// anything else (a comma, a letter) refuses the file with its line. The points make one
// mesh without polygons, with vertex colours when the file gives them.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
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

constexpr const char* kFormat = "XYZ";
constexpr int kMaxColumns = 7;

constexpr const char* kBadValue = "a value is not a number";
constexpr const char* kBadForm = "the first point line holds neither 3, 4, 6 nor 7 values";
constexpr const char* kOtherForm = "a point line holds another number of values than the first";

bool knownForm(int columns) {
    return columns == 3 || columns == 4 || columns == 6 || columns == 7;
}

bool hasColours(int columns) {
    return columns >= 6;
}

// True where a value ends: at white space, a comment or the text's end.
inline bool endsValue(const char* p, const char* end) {
    return p == end || TextScan::isSpace(*p) || *p == '#';
}

// One line's values: how many (kMaxColumns + 1 for more than kMaxColumns, -1 when one is
// no number, 0 for a line without a point), the first kMaxColumns of them, and a bit per
// value written with a decimal point.
struct LineValues {
    int count = 0;
    float values[kMaxColumns] = {};
    unsigned points = 0;
};

// The record grammar of both readings. Reads the line that starts at p and leaves p at
// the next line's start.
[[gnu::always_inline]] inline LineValues readLine(const char*& p, const char* end) {
    LineValues line;
    const char* q = skipLineBlanks(p, end);
    if (q == end || *q == '\n' || *q == '#' || (*q == '/' && end - q >= 2 && q[1] == '/')) {
        p = lineAfter(q, end);
        return line;
    }
    TextScan scan(q, end);
    for (;;) {
        const char* start = scan.position();
        float value = 0.0f;
        if (!scan.parseFloat(value) || !endsValue(scan.position(), end)) {
            line.count = -1;
            p = lineAfter(start, end);
            return line;
        }
        if (line.count < kMaxColumns) {
            line.values[line.count] = value;
            if (std::memchr(start, '.', static_cast<size_t>(scan.position() - start)) != nullptr) {
                line.points |= 1u << line.count;
            }
        }
        line.count = std::min(line.count + 1, kMaxColumns + 1);
        q = skipLineBlanks(scan.position(), end);
        if (q == end || *q == '\n' || *q == '#') {
            p = lineAfter(q, end);
            return line;
        }
        scan.setPosition(q);
    }
}

// True when the line starting at p is a point count: one whole number of digits alone.
bool isCountLine(const char* p, const char* end) {
    p = skipLineBlanks(p, end);
    const char* digits = p;
    while (p < end && static_cast<unsigned>(*p - '0') < 10) {
        ++p;
    }
    if (p == digits) {
        return false;
    }
    p = skipLineBlanks(p, end);
    return p == end || *p == '\n' || *p == '#';
}

// How colour values become bytes: each by its own look (a value with a decimal point
// and at most 1 as a share of 255), or all as 0 to 255 (for a file whose values mix the
// two looks).
enum class ColourRule { EachByItsLook, Whole };

inline uint8_t colourByte(float value, bool share) {
    const float scaled = share ? value * 255.0f : value;
    if (!(scaled > 0.0f)) {
        return 0;  // also not a number
    }
    return scaled >= 255.0f ? uint8_t{255} : static_cast<uint8_t>(scaled + 0.5f);
}

// One chunk of the text: where it lies, and what its two passes find there.
struct XyzChunk {
    size_t from = 0;
    size_t to = 0;
    bool unreadable = false;  // its bytes could not be read as far as the first pass saw
    // The first pass: point lines (the count line included), and line feeds.
    size_t records = 0;
    size_t lineFeeds = 0;
    // The second pass: where its points go, and the first fault with the line feeds
    // before its line.
    size_t base = 0;
    size_t points = 0;
    const char* fault = nullptr;
    size_t faultLineFeeds = 0;
    bool shares = false;  // a colour value in the look of a share of 1
    bool wholes = false;  // a colour value of another look
};

// What the start of the text says: whether its first line of values is a point count
// (and in which chunk it lies), and the values of the first point line (0 for none).
struct XyzForm {
    size_t countChunk = SIZE_MAX;
    int columns = 0;
};

// The chunk's text, or nothing when the file gave less than the chunk holds.
template <typename Pass>
void withChunkText(const TextSource& source, XyzChunk& chunk, Pass pass) {
    SliceLease lease;
    const size_t length = chunk.to - chunk.from;
    const auto text = readSlice(source, chunk.from, length, lease.buffer);
    if (!text || text->size() != length) {
        chunk.unreadable = true;
        return;
    }
    const auto* begin = reinterpret_cast<const char*>(text->data());
    pass(begin, begin + length);
}

// Counts the chunk's point lines (by their first character only) and line feeds.
void countChunk(XyzChunk& chunk, const char* p, const char* end) {
    const char* const begin = p;
    size_t records = 0;
    while (p < end) {
        const char* q = skipLineBlanks(p, end);
        records +=
            q < end && *q != '\n' && *q != '#' && !(*q == '/' && end - q >= 2 && q[1] == '/');
        p = lineAfter(q, end);
    }
    chunk.records = records;
    chunk.lineFeeds = static_cast<size_t>(std::count(begin, end, '\n'));
}

// Reads the chunk's points into xyz and rgb (from the chunk's base on), stopping at its
// first fault.
void readChunk(XyzChunk& chunk, const char* p, const char* end, const XyzForm& form, bool skipCount,
               ColourRule rule, float* xyz, uint8_t* rgb) {
    const char* const begin = p;
    const int columns = form.columns;
    const int colourAt = columns == 7 ? 4 : 3;
    size_t points = 0;
    bool shares = false;
    bool wholes = false;
    while (p < end) {
        const char* lineStart = p;
        const LineValues line = readLine(p, end);
        if (line.count == 0) {
            continue;
        }
        if (skipCount) {
            skipCount = false;
            continue;
        }
        const char* fault = line.count < 0          ? kBadValue
                            : !knownForm(columns)   ? kBadForm
                            : line.count != columns ? kOtherForm
                                                    : nullptr;
        if (fault != nullptr) {
            chunk.fault = fault;
            chunk.faultLineFeeds = static_cast<size_t>(std::count(begin, lineStart, '\n'));
            break;
        }
        if (points >= chunk.records) {
            chunk.unreadable = true;  // the text changed between the passes
            break;
        }
        const size_t at = chunk.base + points;
        std::memcpy(xyz + 3 * at, line.values, 3 * sizeof(float));
        if (hasColours(columns)) {
            for (int k = 0; k < 3; ++k) {
                const float value = line.values[colourAt + k];
                const bool share = (line.points >> (colourAt + k) & 1u) != 0 && value <= 1.0f;
                shares = shares || share;
                wholes = wholes || !share;
                rgb[3 * at + k] = colourByte(value, share && rule == ColourRule::EachByItsLook);
            }
        }
        ++points;
    }
    chunk.points = points;
    chunk.shares = shares;
    chunk.wholes = wholes;
}

// Finds the count line and the first point line, reading the chunks in order until one
// holds a point line. False when a chunk could not be read.
bool findForm(const TextSource& source, std::vector<XyzChunk>& chunks, XyzForm& form) {
    bool first = true;
    for (size_t i = 0; i < chunks.size() && form.columns == 0; ++i) {
        withChunkText(source, chunks[i], [&](const char* p, const char* end) {
            while (p < end && form.columns == 0) {
                const char* lineStart = p;
                const LineValues line = readLine(p, end);
                if (line.count == 0) {
                    continue;
                }
                if (first && isCountLine(lineStart, end)) {
                    form.countChunk = i;
                } else {
                    form.columns = line.count;
                }
                first = false;
            }
        });
        if (chunks[i].unreadable) {
            return false;
        }
    }
    return true;
}

// Both passes over the chunks; nothing when the source could not be read as it was
// counted (a file cut or changed while it is read), for the caller to read it whole.
std::optional<LoadResult> readChunks(const TextSource& source, const char* path,
                                     const ChunkPlan& plan, std::vector<XyzChunk>& chunks) {
    XyzForm form;
    if (!findForm(source, chunks, form)) {
        return std::nullopt;
    }
    if (planCancelled(plan)) {
        return refuseCancelled();
    }
    if (form.columns == 0) {
        return refuse(path, kFormat, "it holds no point");
    }
    noteTotal(plan, source.size, 2);
    parallelFor(chunks.size(), plan.threads, [&](size_t i) {
        if (!planCancelled(plan)) {
            withChunkText(source, chunks[i],
                          [&](const char* p, const char* end) { countChunk(chunks[i], p, end); });
            notePassed(plan, chunks[i].to - chunks[i].from);
        }
    });
    if (planCancelled(plan)) {
        return refuseCancelled();
    }
    // The points of chunk i: its point lines but the count line.
    auto pointsOf = [&](size_t i) {
        return chunks[i].records - (i == form.countChunk && chunks[i].records > 0 ? 1 : 0);
    };
    size_t points = 0;
    for (size_t i = 0; i < chunks.size(); ++i) {
        if (chunks[i].unreadable) {
            return std::nullopt;
        }
        chunks[i].base = points;
        points += pointsOf(i);
    }
    if (points > static_cast<size_t>(INT32_MAX)) {
        return refuse(path, kFormat, "it holds more points than one mesh can");
    }
    SceneBuilder build(source.size);
    build.reserve({.meshes = 1, .vertices = points});
    float* xyz = build.beginMesh() ? build.addVertices(points) : nullptr;
    uint8_t* rgb = nullptr;
    if (xyz != nullptr && hasColours(form.columns)) {
        rgb = build.addColors(points);
        xyz = rgb != nullptr ? xyz : nullptr;
    }
    if (xyz == nullptr && knownForm(form.columns)) {
        return refuse(path, kFormat, "it holds more than memory allows");
    }
    auto secondPass = [&](ColourRule rule) {
        parallelFor(chunks.size(), plan.threads, [&](size_t i) {
            if (!planCancelled(plan)) {
                withChunkText(source, chunks[i], [&](const char* p, const char* end) {
                    readChunk(chunks[i], p, end, form, i == form.countChunk, rule, xyz, rgb);
                });
                if (rule == ColourRule::EachByItsLook) {
                    notePassed(plan, chunks[i].to - chunks[i].from);
                }
            }
        });
    };
    secondPass(ColourRule::EachByItsLook);
    if (planCancelled(plan)) {
        return refuseCancelled();
    }
    size_t lineFeeds = 0;
    bool shares = false;
    bool wholes = false;
    for (size_t i = 0; i < chunks.size(); ++i) {
        const XyzChunk& chunk = chunks[i];
        if (chunk.unreadable) {
            return std::nullopt;
        }
        if (chunk.fault != nullptr) {
            return refuseAtLine(path, kFormat, chunk.fault, 1 + lineFeeds + chunk.faultLineFeeds);
        }
        if (chunk.points != pointsOf(i)) {
            return std::nullopt;
        }
        lineFeeds += chunk.lineFeeds;
        shares = shares || chunk.shares;
        wholes = wholes || chunk.wholes;
    }
    if (shares && wholes) {
        // Both looks in one file: every colour value counts 0 to 255.
        secondPass(ColourRule::Whole);
        if (planCancelled(plan)) {
            return refuseCancelled();
        }
        for (const XyzChunk& chunk : chunks) {
            if (chunk.unreadable || chunk.fault != nullptr) {
                return std::nullopt;
            }
        }
    }
    build.endMesh();
    return build.finish();
}

// The chunks of the source: one for a text the plan does not split.
std::optional<std::vector<XyzChunk>> chunksOf(const TextSource& source, const ChunkPlan& plan) {
    std::vector<size_t> cuts = {0, source.size};
    if (splitsText(plan, source.size)) {
        std::optional<std::vector<size_t>> split = splitSourceAtLineStarts(source, plan);
        if (!split) {
            return std::nullopt;
        }
        cuts = std::move(*split);
    }
    std::vector<XyzChunk> chunks;
    for (size_t i = 0; i + 1 < cuts.size(); ++i) {
        if (cuts[i] < cuts[i + 1]) {
            chunks.push_back({.from = cuts[i], .to = cuts[i + 1]});
        }
    }
    return chunks;
}

}  // namespace

LoadResult parseXyzSource(const TextSource& source, const char* path, const ChunkPlan& plan) {
    if (source.size == 0) {
        return refuse(path, kFormat, "it holds no point");
    }
    if (std::optional<std::vector<XyzChunk>> chunks = chunksOf(source, plan)) {
        noteChunked(plan, chunks->size() > 1);
        if (std::optional<LoadResult> read = readChunks(source, path, plan, *chunks)) {
            return std::move(*read);
        }
    }
    if (!source.isFile()) {
        return refuseFile(path, "cannot be opened.\n");
    }
    // The file changed while it was read: what it holds now, read whole.
    const std::optional<FileBytes> bytes = readWholeSource(source);
    if (!bytes) {
        return refuseFile(path, "cannot be opened.\n");
    }
    return parseXyzSource(memorySource(bytes->span()), path, plan);
}

LoadResult parseXyzUsing(Bytes bytes, const char* path, const ChunkPlan& plan) {
    return parseXyzSource(memorySource(bytes), path, plan);
}

LoadResult parseXyz(Bytes bytes, const char* path) {
    return parseXyzUsing(bytes, path, defaultChunkPlan());
}

LoadResult readXyz(const char* path) {
    return readWith(parseXyz, path);
}

}  // namespace facetor
