// OFF reader and writer.
#include "formats/off.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstring>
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
#include "scene/scene_builder.h"

namespace facetor {

namespace {

LoadResult invalid(const char* path) {
    return refuseNotFormat(path, "OFF");
}

LoadResult damaged(const char* path, const char* why) {
    return refuse(invalidFileText(path, "OFF", why));
}

bool readIntToken(TextScan& scan, int32_t& value) {
    scan.skipSpaceAndComments('#');
    if (!scan.parseInt(value)) {
        return false;
    }
    // "12abc" is not a number.
    return scan.atEnd() || TextScan::isSpace(*scan.position()) || *scan.position() == '#';
}

bool readFloatToken(TextScan& scan, float& value) {
    scan.skipSpaceAndComments('#');
    if (!scan.parseFloat(value)) {
        return false;
    }
    return scan.atEnd() || TextScan::isSpace(*scan.position()) || *scan.position() == '#';
}

// True when nothing but blanks or a comment follows on the current line.
bool restOfLineIsBlank(const TextScan& scan) {
    TextScan look = scan;
    look.skipBlanks();
    return look.atEnd() || *look.position() == '\n' || *look.position() == '#';
}

// True when the first line after this one that holds a value holds more than one, as a
// vertex line does (or when no value follows at all). An edge count after two counts
// stands alone on its line.
bool nextValueLineHoldsSeveral(const TextScan& scan) {
    TextScan look = scan;
    look.skipSpaceAndComments('#');
    if (look.atEnd()) {
        return true;
    }
    const char* p = look.position();
    while (p < look.end() && !TextScan::isSpace(*p) && *p != '#') {
        ++p;
    }
    look.setPosition(p);
    return !restOfLineIsBlank(look);
}

// The chunked reading of the body of a file laid out one record per line: each line
// that holds a value holds one vertex (three numbers), then one polygon (its size and
// indices, anything after them ignored), as most writers write it.
struct OffChunk {
    const char* begin = nullptr;
    const char* end = nullptr;
    size_t records = 0;  // lines that hold a value
    // The value lines at the chunk's end whose first token is a plain polygon size, and
    // the sum of those sizes: the chunk's indices when they are its polygon lines.
    size_t sizedLines = 0;
    size_t sizeSum = 0;
    size_t indices = 0;
    size_t recordBase = 0;
    size_t indexBase = 0;
    bool unusual = false;  // something only the one-thread reading takes exactly
};

bool endsValueLine(const char* p, const char* end) {
    return p == end || *p == '\n' || *p == '#';
}

// A number on the line as readIntToken / readFloatToken take it, where the number must
// not be the last thing before the line's end for the one-thread reading to agree
// (it would go on to the next line). Always inlined: in the chunks' loops a call for
// every number costs more than reading most numbers.
template <typename T>
[[gnu::always_inline]] inline bool readOnLine(TextScan& scan, T& value) {
    scan.setPosition(skipLineBlanks(scan.position(), scan.end()));
    if (endsValueLine(scan.position(), scan.end())) {
        return false;
    }
    bool ok;
    if constexpr (std::is_same_v<T, float>) {
        ok = scan.parseFloat(value);
    } else {
        ok = scan.parseInt(value);
    }
    return ok && (scan.atEnd() || TextScan::isSpace(*scan.position()) || *scan.position() == '#');
}

// The size at q as readOnLine takes it when it is written plainly (up to five digits,
// no sign, at most kMaxPolygonSize), else -1.
int32_t plainPolygonSize(const char* q, const char* end) {
    int32_t size = 0;
    const char* p = q;
    for (; p < end && p - q < 6 && static_cast<unsigned>(*p - '0') < 10; ++p) {
        size = size * 10 + (*p - '0');
    }
    if (p == q || p - q > 5 || size > kMaxPolygonSize) {
        return -1;
    }
    return p == end || TextScan::isSpace(*p) || *p == '#' ? size : -1;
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
        const int32_t size = plainPolygonSize(q, end);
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

// The indices of the chunk's polygon lines, from each line's first number.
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
        TextScan scan(q, chunk.end);
        int32_t size = 0;
        if (!readOnLine(scan, size) || size < 0 || size > kMaxPolygonSize) {
            chunk.unusual = true;
            return;
        }
        chunk.indices += static_cast<size_t>(size);
    }
}

void readOffChunk(OffChunk& chunk, MeshArrays& mesh, size_t vertexCount, size_t polygonEnd) {
    size_t record = chunk.recordBase;
    size_t used = 0;
    int32_t* indices = mesh.polygons.data() + chunk.indexBase;
    TextScan scan(chunk.begin, chunk.end);
    // Each line is left from where its reading stopped, so its bytes are passed once.
    for (const char* p = chunk.begin; p < chunk.end && record < polygonEnd;
         p = lineAfter(scan.position(), chunk.end)) {
        const char* q = skipLineBlanks(p, chunk.end);
        scan.setPosition(q);
        if (endsValueLine(q, chunk.end)) {
            continue;
        }
        const size_t r = record++;
        if (r < vertexCount) {
            float* v = mesh.vertices.data() + 3 * r;
            if (!readOnLine(scan, v[0]) || !readOnLine(scan, v[1]) || !readOnLine(scan, v[2])) {
                chunk.unusual = true;
                return;
            }
            scan.setPosition(skipLineBlanks(scan.position(), chunk.end));
            if (!endsValueLine(scan.position(), chunk.end)) {
                chunk.unusual = true;
                return;
            }
            continue;
        }
        int32_t size = 0;
        if (!readOnLine(scan, size) || size < 0 ||
            static_cast<size_t>(size) > chunk.indices - used) {
            chunk.unusual = true;
            return;
        }
        const size_t polygon = r - vertexCount;
        mesh.polygonSizes[polygon] = static_cast<int16_t>(size);
        for (int32_t k = 0; k < size; ++k) {
            int32_t index = 0;
            if (!readOnLine(scan, index) || index < 0 ||
                static_cast<size_t>(index) >= vertexCount) {
                chunk.unusual = true;
                return;
            }
            indices[used++] = index;
        }
    }
    if (used != chunk.indices) {
        chunk.unusual = true;
    }
}

// Reads the vertices and polygons that follow the counts line, in chunks; false when the
// body is not laid out one record per line (mesh is then not to be used).
bool parseOffChunks(const char* begin, const char* end, const ChunkPlan& plan, size_t vertexCount,
                    size_t polygonCount, MeshArrays& mesh) {
    std::vector<OffChunk> chunks = splitIntoChunks<OffChunk>(begin, end, plan);
    noteTotal(plan, static_cast<size_t>(end - begin), 2);
    parallelFor(chunks.size(), plan.threads, [&](size_t i) {
        if (!planCancelled(plan)) {
            countOffRecords(chunks[i]);
            notePassed(plan, static_cast<size_t>(chunks[i].end - chunks[i].begin));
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
            countOffIndices(chunks[recount[i]], vertexCount, polygonEnd);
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
                computeBounds(mesh.vertices, mesh.bounds, mesh.centerOfMass);
                bounds = true;
            }
            return;
        }
        const size_t i = task < vertexChunks ? task : task - 1;
        if (!planCancelled(plan)) {
            readOffChunk(chunks[i], mesh, vertexCount, polygonEnd);
            notePassed(plan, static_cast<size_t>(chunks[i].end - chunks[i].begin));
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

}  // namespace

LoadResult parseOff(std::span<const std::byte> bytes, const char* path) {
    return parseOffUsing(bytes, path, defaultChunkPlan());
}

LoadResult parseOffUsing(std::span<const std::byte> bytes, const char* path,
                         const ChunkPlan& plan) {
    TextScan scan(bytes);
    scan.skipSpaceAndComments('#');
    const std::string_view keyword = scan.word();
    if (keyword != "OFF" && keyword != "off") {
        return invalid(path);
    }
    int32_t vertexCount = 0;
    int32_t polygonCount = 0;
    int32_t edgeCount = 0;
    if (!readIntToken(scan, vertexCount)) {
        return damaged(path, "the counts are missing or not numbers");
    }
    const char* vertexCountEnd = scan.position();
    if (!readIntToken(scan, polygonCount)) {
        return damaged(path, "the counts are missing or not numbers");
    }
    // Many files leave out the unused edge count: when the line holding both counts
    // ends after the second and the next line holds several values, the vertices follow.
    const bool countsShareLine =
        std::find(vertexCountEnd, scan.position(), '\n') == scan.position();
    const bool edgeCountAbsent =
        countsShareLine && restOfLineIsBlank(scan) && nextValueLineHoldsSeveral(scan);
    if (!edgeCountAbsent && !readIntToken(scan, edgeCount)) {
        return damaged(path, "the counts are missing or not numbers");
    }
    if (vertexCount < 0 || polygonCount < 0) {
        return damaged(path, "a count is negative");
    }
    // Each vertex takes at least six bytes ("0 0 0 ") and each polygon two ("0 "), so
    // these bounds hold for any file and keep allocation in proportion to its size.
    const size_t room = scan.remaining() + 1;
    if (static_cast<size_t>(vertexCount) > room / 6 ||
        static_cast<size_t>(polygonCount) > room / 2) {
        return damaged(path, "it holds more than the file has room for");
    }

    noteChunked(plan, false);
    if (splitsText(plan, scan.remaining()) && restOfLineIsBlank(scan)) {
        // The body starts on the line after the counts.
        const char* body = lineAfter(scan.position(), scan.end());
        MeshArrays mesh;
        if (parseOffChunks(body, scan.end(), plan, static_cast<size_t>(vertexCount),
                           static_cast<size_t>(polygonCount), mesh)) {
            noteChunked(plan, true);
            SceneBuilder build(bytes.size());
            if (!build.addMesh(std::move(mesh))) {
                return damaged(path, "it holds more than memory allows");
            }
            return build.finish();
        }
        if (planCancelled(plan)) {
            return refuseCancelled();
        }
    }

    MeshArrays mesh;
    resizeLarge(mesh.vertices, static_cast<size_t>(vertexCount) * 3);
    for (float& coordinate : mesh.vertices) {
        if (!readFloatToken(scan, coordinate)) {
            return damaged(path, "a vertex coordinate is missing or not a number");
        }
    }
    resizeLarge(mesh.polygonSizes, static_cast<size_t>(polygonCount));
    // Room for triangles; other polygons grow the array as they come.
    mesh.polygons.reserve(std::min(static_cast<size_t>(polygonCount) * 3, room / 2));
    for (int32_t p = 0; p < polygonCount; ++p) {
        int32_t size = 0;
        if (!readIntToken(scan, size)) {
            return damaged(path, "a polygon size is missing or not a number");
        }
        if (size < 0 || size > kMaxPolygonSize) {
            return damaged(path, "a polygon size is outside 0 to 32767");
        }
        if (static_cast<size_t>(size) > (scan.remaining() + 1) / 2) {
            return damaged(path, "a polygon holds more indices than the file has room for");
        }
        mesh.polygonSizes[p] = static_cast<int16_t>(size);
        for (int32_t k = 0; k < size; ++k) {
            int32_t index = 0;
            if (!readIntToken(scan, index)) {
                return damaged(path, "a polygon index is missing or not a number");
            }
            if (index < 0 || index >= vertexCount) {
                return damaged(path, "a polygon index names no vertex");
            }
            mesh.polygons.push_back(index);
        }
        // Whatever follows the indices on the polygon's line (colours) is not geometry.
        scan.skipBlanks();
        if (!scan.atEnd() && *scan.position() != '\n') {
            scan.skipLine();
        }
    }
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
