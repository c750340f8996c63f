// glTF 2.0 reader, for .gltf text (buffers in files beside it or in base64 data: URIs)
// and .glb containers. The default scene (else the first, else every mesh once) is
// walked down its node tree; each triangle primitive of each mesh instance becomes one
// mesh whose vertices are moved into world space; a points primitive becomes a mesh of
// vertices alone and a lines, line-loop or line-strip primitive a line mesh of segments.
// Node animations (translation, rotation, scale) are kept beside the scene for playing.
// Draco compressed primitives and meshopt compressed buffer views are decoded, within
// the memory the file justifies. Buffer files are read only from the model's folder or
// below it, and only as far as the buffers declare. Refuses required extensions it does
// not implement, missing or short buffers, compressed data that does not decode to what
// the file declares, accessors past their views, indices past their vertices and cycles.
#include <draco/compression/decode.h>
#include <meshoptimizer.h>
#include <simdjson.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include <unistd.h>

#include "formats/mesh_sink.h"
#include "formats/readers.h"
#include "formats/refusal.h"
#include "formats/texture_files.h"
#include "io/byte_cursor.h"
#include "io/companion_files.h"
#include "io/file_bytes.h"
#include "io/text_source.h"
#include "scene/node_matrix.h"

namespace facetor {

namespace {

namespace dom = simdjson::dom;

// These tags are compared as little-endian 32-bit values, the byte order of the container, so a
// file that starts with the bytes 67 6C 54 46 reads as 0x46546C67.
constexpr uint32_t kGlbMagic = 0x46546C67;  // "glTF"
constexpr uint32_t kJsonChunk = 0x4E4F534A;
constexpr uint32_t kBinChunk = 0x004E4942;

// The component type codes of glTF. The value 5124 is not among them, so componentBytes gives 0
// for it and accessor() refuses the file.
constexpr uint32_t kByte = 5120;
constexpr uint32_t kUnsignedByte = 5121;
constexpr uint32_t kShort = 5122;
constexpr uint32_t kUnsignedShort = 5123;
constexpr uint32_t kUnsignedInt = 5125;
constexpr uint32_t kFloat = 5126;

constexpr uint64_t kModePoints = 0;
constexpr uint64_t kModeLines = 1;
constexpr uint64_t kModeLineLoop = 2;
constexpr uint64_t kModeLineStrip = 3;
// The order matters: emitPrimitive takes a mode below 4 as points or lines and one above 6 as
// unknown, so the three triangle modes have to stay adjacent.
constexpr uint64_t kModeTriangles = 4;
constexpr uint64_t kModeStrip = 5;
constexpr uint64_t kModeFan = 6;

using Matrix = NodeMatrix;

// Put together from single bytes, so it works at any alignment and on either host byte order;
// accessor() does not ask for aligned offsets. Each byte is widened first because shifting a
// promoted int by 24 could reach its sign bit.
uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint16_t le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// Zero stands for an unknown code. accessor() refuses it before the size is used as a divisor.
size_t componentBytes(uint32_t type) {
    switch (type) {
        case kByte:
        case kUnsignedByte:
            return 1;
        case kShort:
        case kUnsignedShort:
            return 2;
        case kUnsignedInt:
        case kFloat:
            return 4;
        default:
            return 0;
    }
}

// The number of components in one element, matrices counting all their cells. The match is exact
// and case-sensitive, and 0 tells accessor() to refuse the type.
int componentsOf(std::string_view type) {
    static constexpr struct {
        std::string_view name;
        int count;
    } kTypes[] = {{"SCALAR", 1}, {"VEC2", 2}, {"VEC3", 3}, {"VEC4", 4},
                  {"MAT2", 4},   {"MAT3", 9}, {"MAT4", 16}};
    for (const auto& t : kTypes) {
        if (type == t.name) {
            return t.count;
        }
    }
    return 0;
}

// One component as a float: normalized integers map to 0..1 (or -1..1), others keep
// their value.
float componentValue(const uint8_t* p, uint32_t type, bool normalized) {
    switch (type) {
        case kFloat: {
            const uint32_t bits = le32(p);
            float f;
            std::memcpy(&f, &bits, 4);
            return f;
        }
        case kByte: {
            const auto v = static_cast<int8_t>(*p);
            // A signed byte reaches one step further down than up: -128 / 127 is about -1.008,
            // which max brings back to -1. Shorts have the same case at -32768.
            return normalized ? std::max(v / 127.0f, -1.0f) : v;
        }
        case kUnsignedByte:
            return normalized ? *p / 255.0f : *p;
        case kShort: {
            const auto v = static_cast<int16_t>(le16(p));
            return normalized ? std::max(v / 32767.0f, -1.0f) : v;
        }
        case kUnsignedShort:
            return normalized ? le16(p) / 65535.0f : le16(p);
        case kUnsignedInt:
            // The division is done in double because a float cannot hold 4294967295 exactly; the
            // result is narrowed only at the end.
            return normalized ? static_cast<float>(le32(p) / 4294967295.0)
                              : static_cast<float>(le32(p));
        default:
            return 0.0f;
    }
}

// Written without std::max, whose reference result keeps the running value in memory.
uint32_t highestOf(const uint32_t* values, size_t count) {
    uint32_t highest = 0;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t v = values[i];
        highest = v > highest ? v : highest;
    }
    return highest;
}

// The default branch reads four bytes, so callers must let in only the three unsigned types.
// accessor() checks this for sparse indices and emitPrimitive for the index accessor.
uint32_t indexValue(const uint8_t* p, uint32_t type) {
    switch (type) {
        case kUnsignedByte:
            return *p;
        case kUnsignedShort:
            return le16(p);
        default:
            return le32(p);
    }
}

// A non-negative integer, also when written as 3.0.
bool toIndex(dom::element e, uint64_t& out) {
    uint64_t u = 0;
    if (e.get_uint64().get(u) == simdjson::SUCCESS) {
        out = u;
        return true;
    }
    double d = 0.0;
    // simdjson stores 3.0 as a double, which get_uint64 rejects and this branch accepts. The limit
    // 9e15 lies below 2^53, where whole doubles are still exact. 2.5 fails the floor test and -1
    // the sign test, and out is then left unchanged.
    if (e.get_double().get(d) == simdjson::SUCCESS && d >= 0 && d < 9e15 && d == std::floor(d)) {
        out = static_cast<uint64_t>(d);
        return true;
    }
    return false;
}

// A meshopt compressed view, checked: the compressed bytes, and count elements of stride
// bytes each that they decode to in one of the three modes, then through a filter.
struct Compressed {
    uint64_t view = 0;
    const unsigned char* source = nullptr;
    size_t length = 0;
    size_t count = 0;
    size_t stride = 0;
    enum class Mode { Attributes, Triangles, Indices } mode = Mode::Attributes;
    enum class Filter { None, Octahedral, Quaternion, Exponential } filter = Filter::None;
};

// A resolved accessor: where its elements lie and how to read them. Without a view its
// elements are zeros (before the sparse values). Over a compressed view not decoded yet
// it is pending: data stays null until the view is decoded, into the mesh's own arrays
// when the layouts agree or else into a kept copy.
struct Accessor {
    uint32_t componentType = kFloat;
    bool normalized = false;
    size_t count = 0;
    int components = 1;
    const uint8_t* data = nullptr;
    size_t stride = 0;
    size_t sparseCount = 0;
    const uint8_t* sparseIndices = nullptr;
    uint32_t sparseIndexType = kUnsignedInt;
    const uint8_t* sparseValues = nullptr;
    bool pending = false;
    Compressed compressed;
    size_t pendingOffset = 0;
    // Elements kept in a file rather than in memory: data stays null and the elements
    // are read from source (which starts at the first) as they are needed.
    bool onFile = false;
    TextSource source;
};

// Bytes [at, at + length) of a source, clipped to it.
TextSource subSource(const TextSource& source, size_t at, size_t length) {
    TextSource part = sourceFrom(source, at);
    part.size = std::min(part.size, length);
    return part;
}

// Reads length bytes of source from at into out, the file's bytes spread over the plan's
// threads, a chunk or more each, when they are more than its parallel threshold. Each
// thread calls seen(part, from, bytes) on the bytes it has just read, a megabyte or so
// at a time while they are in the cache; part is below the plan's threads (at least 1).
// False when fewer could be read (the file was cut short while it was read, or a read
// failed).
template <bool kSeesBytes = true, typename Seen>
bool readInto(const TextSource& source, size_t at, size_t length, std::byte* out,
              const ChunkPlan& plan, const Seen& seen) {
    if (at > source.size || length > source.size - at) {
        return false;
    }
    if (!source.isFile()) {
        if (length > 0) {
            std::memcpy(out, source.memory + at, length);
            seen(size_t{0}, size_t{0}, length);
        }
        return true;
    }
    constexpr size_t kSeenBytes = size_t{256} << 10;
    auto readRange = [&](size_t part, size_t from, size_t bytes) {
        size_t done = 0;
        while (done < bytes) {
            const size_t ask = std::min(bytes - done, kSeesBytes ? kSeenBytes : bytes);
            size_t got = 0;
            while (got < ask) {
                const ssize_t n = pread(source.fd, out + from + done + got, ask - got,
                                        static_cast<off_t>(source.offset + at + from + done + got));
                if (n < 0 && errno == EINTR) {
                    continue;
                }
                if (n <= 0) {
                    return false;
                }
                got += static_cast<size_t>(n);
            }
            seen(part, from + done, ask);
            done += ask;
            notePassed(plan, ask);
            if (planCancelled(plan)) {
                return false;
            }
        }
        return true;
    };
    const size_t chunk = std::max<size_t>(plan.chunkBytes, 1);
    const size_t parts = length < plan.minParallelBytes
                             ? 1
                             : std::min<size_t>(std::max(plan.threads, 1), length / chunk);
    if (parts <= 1) {
        return readRange(0, 0, length);
    }
    const size_t step = (length + parts - 1) / parts;
    std::vector<char> ok(parts, 0);
    parallelFor(parts, static_cast<int>(parts), [&](size_t k) {
        const size_t from = std::min(length, k * step);
        ok[k] = readRange(k, from, std::min(length, from + step) - from) ? 1 : 0;
    });
    return std::all_of(ok.begin(), ok.end(), [](char v) { return v != 0; });
}

bool readInto(const TextSource& source, size_t at, size_t length, std::byte* out,
              const ChunkPlan& plan) {
    return readInto<false>(source, at, length, out, plan, [](size_t, size_t, size_t) {});
}

// A node as the walk needs it, small because a file may hold millions of them: its
// children are a range of one list and its transform, when it has one, an entry of
// another. The JSON text is at most 4 GB, so every count and index fits 32 bits.
constexpr uint32_t kNone = UINT32_MAX;

struct Node {
    uint32_t mesh = kNone;
    uint32_t transform = kNone;
    uint32_t firstChild = 0;
    uint32_t childCount = 0;
};

// Base64 text into bytes; false on a character outside the alphabet. Padding is optional.
bool decodeBase64(std::string_view text, std::vector<std::byte>& out) {
    // Takes the standard alphabet and the URL one together, so both '+' and '-' mean 62 and both
    // '/' and '_' mean 63. White space is not skipped; it makes the text invalid.
    auto value = [](char c) {
        return c >= 'A' && c <= 'Z'   ? c - 'A'
               : c >= 'a' && c <= 'z' ? c - 'a' + 26
               : c >= '0' && c <= '9' ? c - '0' + 52
               : c == '+' || c == '-' ? 62
               : c == '/' || c == '_' ? 63
                                      : -1;
    };
    while (!text.empty() && text.back() == '=') {
        text.remove_suffix(1);
    }
    out.clear();
    out.reserve(text.size() / 4 * 3 + 3);
    // bits gathers six bits per character and gives up a byte as soon as eight are held. "TQ" is
    // 19 then 16: 19 << 6 | 16 = 1232 with 12 bits held, and 1232 >> 4 = 77 is the byte, leaving 4
    // bits. What is shifted out at the top of bits has already been written.
    uint32_t bits = 0;
    int held = 0;
    for (char c : text) {
        const int v = value(c);
        if (v < 0) {
            return false;
        }
        bits = bits << 6 | static_cast<uint32_t>(v);
        held += 6;
        if (held >= 8) {
            held -= 8;
            out.push_back(static_cast<std::byte>((bits >> held) & 0xff));
        }
    }
    // Whole groups of four leave 0 bits, and two or three characters over leave 4 or 2. A single
    // one over leaves 6, too few for a byte, so that text is refused.
    return held < 6;
}

// The counts a Draco mesh stream declares before its data, read so that they can be
// held to the file's accessors before the decoder sizes anything by them.
struct DracoCounts {
    uint64_t faces = 0;
    uint64_t points = 0;
    bool exactPoints = false;  // the sequential layout gives every point; edgebreaker may add
};

class DracoHeader {
public:
    explicit DracoHeader(Bytes bytes) : cursor_(bytes) {}

    // Empty when the stream is read; else why not.
    std::string read(DracoCounts& counts) {
        static constexpr uint8_t kMagic[] = {'D', 'R', 'A', 'C', 'O'};
        uint8_t magic[5] = {}, major = 0, minor = 0, type = 0, method = 0;
        uint16_t flags = 0;
        for (uint8_t& m : magic) {
            if (!cursor_.u8(m)) {
                return "ends inside its header";
            }
        }
        if (std::memcmp(magic, kMagic, 5) != 0) {
            return "does not start with the Draco magic";
        }
        if (!cursor_.u8(major) || !cursor_.u8(minor) || !cursor_.u8(type) || !cursor_.u8(method) ||
            !cursor_.u16le(flags)) {
            return "ends inside its header";
        }
        if (major != 2 || minor != 2) {
            return "is of Draco version " + std::to_string(major) + "." + std::to_string(minor) +
                   ", where glTF uses 2.2";
        }
        if (type != 1) {
            return "is not a triangle mesh";
        }
        if ((flags & 0x8000) != 0 && !metadata()) {
            return "has metadata that runs past its end";
        }
        uint8_t traversal = 0;
        uint64_t first = 0, second = 0;
        if (method == 0) {
            if (!varint(counts.faces) || !varint(counts.points)) {
                return "ends inside its counts";
            }
            counts.exactPoints = true;
        } else if (method == 1) {
            if (!cursor_.u8(traversal) || !varint(first) || !varint(second)) {
                return "ends inside its counts";
            }
            counts.points = first;
            counts.faces = second;
        } else {
            return "has the unknown connectivity method " + std::to_string(method);
        }
        return {};
    }

private:
    bool varint(uint64_t& out) {
        out = 0;
        for (int shift = 0; shift < 35; shift += 7) {
            uint8_t b = 0;
            if (!cursor_.u8(b)) {
                return false;
            }
            out |= uint64_t{b & 0x7fu} << shift;
            if ((b & 0x80) == 0) {
                return out <= UINT32_MAX;
            }
        }
        return false;
    }
    bool skipName() {
        uint8_t size = 0;
        return cursor_.u8(size) && cursor_.skip(size);
    }
    // One metadata element: its entries (a name and a value of at most 255 bytes each),
    // then its named sub-elements. Each entry takes bytes, so the loops end with them.
    bool element(int depth) {
        uint64_t entries = 0, subs = 0;
        if (depth > 32 || !varint(entries)) {
            return false;
        }
        for (uint64_t i = 0; i < entries; ++i) {
            if (!skipName() || !skipName()) {
                return false;
            }
        }
        if (!varint(subs)) {
            return false;
        }
        for (uint64_t i = 0; i < subs; ++i) {
            if (!skipName() || !element(depth + 1)) {
                return false;
            }
        }
        return true;
    }
    bool metadata() {
        uint64_t attributes = 0, id = 0;
        if (!varint(attributes)) {
            return false;
        }
        for (uint64_t i = 0; i < attributes; ++i) {
            if (!varint(id) || !element(0)) {
                return false;
            }
        }
        return element(0);
    }

    ByteCursor cursor_;
};

class Gltf {
public:
    Gltf(const TextSource& source, const char* path, const ChunkPlan& plan)
        : source_(source), plan_(plan), path_(path), sink_(source.size) {}

    LoadResult run();
    // The scene run() read gets the materials its meshes name.
    void applyLooks(LoadResult& result);

private:
    bool fail(const std::string& why) {
        if (error_.empty()) {
            error_ = invalidFileText(path_, "glTF", why);
        }
        return false;
    }
    // A sound file that needs what facetor does not read.
    bool cannotShow(const std::string& what) {
        if (error_.empty()) {
            error_ = cannotShowFileText(path_, what);
        }
        return false;
    }

    bool readContainer();
    bool readJson();
    bool checkExtensions();
    bool readNodes();
    bool readAnimations();
    bool readChannel(dom::object channel, dom::array samplers, NodeClip& clip);
    void noteMovingMeshes(size_t firstMesh, const std::vector<uint32_t>& path, const Matrix& world);
    void keepMotion(Scene& scene);
    bool walk();
    bool cutShort() { return fail("the file was cut short while it was read"); }
    bool buffer(uint64_t index, TextSource& out);
    bool bufferFile(uint64_t index, std::string_view uri, TextSource& out);
    void planFiles();
    bool view(uint64_t index, TextSource& out, size_t& stride, bool layoutOnly = false);
    bool hold(const TextSource& part, Bytes& out);
    template <typename Use>
    bool inBlocks(const Accessor& a, size_t count, const Use& use);
    bool compression(uint64_t index, dom::object o, Compressed& out);
    bool decodeCompressed(const Compressed& c, std::byte* out);
    bool compressedView(uint64_t index, dom::object o, TextSource& out);
    enum class Pending { No, Yes, Failed };
    Pending pendingView(uint64_t index, Compressed& out, size_t& stride);
    bool settle(Accessor& a);
    bool straight(const Accessor& a, size_t count, size_t element) const;
    bool checkIndices(const uint32_t* indices, size_t count, uint32_t limit, uint64_t index);
    bool decodeRoom(size_t bytes, const std::string& what, bool kept);
    bool emitDraco(dom::object compression, const std::string& name, const Matrix& world,
                   size_t vertexCount, size_t corners, bool coloured);
    bool accessor(uint64_t index, Accessor& out, bool mayPend = false);
    bool readFloats(const Accessor& a, float* out, int outComponents, size_t count);
    bool readColours(const Accessor& a, uint8_t* out, size_t count);
    bool readNormals(dom::object attributes, const Matrix& world, size_t vertexCount);
    bool readIndices(const Accessor& a, uint32_t* out, size_t count, uint32_t limit, uint64_t index,
                     bool unchecked = false);
    bool emitMesh(uint64_t meshIndex, const Matrix& world);
    // The material each emitted mesh names, and its texture coordinates, for applyLooks.
    void noteMaterial(dom::object primitive, size_t firstMesh);
    bool baseColorTexture(uint64_t material, dom::object& out);
    int32_t imageTexture(uint64_t image, TextureFiles& files,
                         std::unordered_map<uint64_t, int32_t>& known);
    bool emitPrimitive(dom::object primitive, const Matrix& world, uint64_t meshIndex,
                       size_t primitiveIndex);
    bool spend(size_t vertices, size_t triangles);

    TextSource source_;
    ChunkPlan plan_;
    const char* path_;
    Bytes json_;
    std::vector<std::byte> heldJson_;  // the JSON text of a model read from a file
    std::optional<FileBytes> heldText_;
    TextSource bin_;
    bool glb_ = false;
    bool hasBin_ = false;
    dom::parser parser_;
    dom::object root_;
    std::vector<dom::object> buffers_, views_, accessors_, meshes_;
    // The bytes of each buffer used so far: in the GLB's binary chunk, in one of the data
    // URIs decoded so far or in one of the files the model names.
    std::unordered_map<uint64_t, TextSource> bufferBytes_;
    std::vector<std::vector<std::byte>> decoded_;
    // The meshopt views decoded so far, by view, so that a view is decoded once, and the
    // bytes they hold.
    std::unordered_map<uint64_t, Bytes> decodedViews_;
    std::vector<std::unique_ptr<std::byte[]>> decodedViewBytes_;  // left unset until decoded
    size_t decodedBytes_ = 0;
    // The files the buffers name, each read (or, beside a model read from a file, opened)
    // once, by decoded name, and the most bytes any buffer takes of each (filled when the
    // first is read).
    std::unordered_map<std::string, TextSource> files_;
    std::vector<FileBytes> fileBytes_;
    std::vector<std::unique_ptr<OpenFile>> openFiles_;
    // Parts of files copied into memory for the readings that take their bytes from
    // anywhere (compressed data, sparse values), by file, offset and length, and their
    // bytes all told.
    std::map<std::tuple<int, size_t, size_t>, Bytes> heldParts_;
    size_t heldPartBytes_ = 0;
    std::unordered_map<std::string, uint64_t> fileLengths_;
    bool filesPlanned_ = false;
    std::vector<Node> nodes_;
    std::vector<uint32_t> children_;
    std::vector<Matrix> transforms_;
    // Node animations: the clips read so far, and for each node its place among the
    // nodes they need (kNone: none); empty when the file has no channel to play.
    NodeAnimation motion_;
    std::vector<uint32_t> restIndex_;
    std::vector<uint8_t> animated_;  // per node: a channel moves it
    size_t motionFloats_ = 0;        // key times and values kept, all clips together
    size_t loadedBytes_ = 0;
    size_t spentBytes_ = 0;
    MeshSink sink_;
    std::vector<int64_t> meshMaterials_;             // per mesh emitted: its glTF material, or -1
    std::vector<std::vector<float>> meshTexCoords_;  // per mesh emitted, when textured
    std::string error_;
};

// The container: a GLB's JSON chunk is held and its binary chunk left where it lies (in
// memory, or in the file, to be read from as accessors need it); any other input is
// JSON text, held whole.
bool Gltf::readContainer() {
    SliceLease lease;
    const auto head = readSlice(source_, 0, 12, lease.buffer);
    if (!head) {
        return cutShort();
    }
    ByteCursor cursor(*head);
    uint32_t magic = 0;
    if (!cursor.u32le(magic) || magic != kGlbMagic) {
        if (!source_.isFile()) {
            json_ = Bytes(source_.memory, source_.size);
            return true;
        }
        heldText_ = readWholeSource(source_);
        if (!heldText_ || heldText_->size() != source_.size) {
            return cutShort();
        }
        json_ = heldText_->span();
        return true;
    }
    glb_ = true;
    uint32_t version = 0;
    uint32_t length = 0;
    if (!cursor.u32le(version) || !cursor.u32le(length)) {
        return head->size() < source_.size && head->size() < 12
                   ? cutShort()
                   : fail("the file ends inside its 12-byte header");
    }
    if (version != 2) {
        return fail("it is a version " + std::to_string(version) +
                    " binary file, and facetor reads version 2");
    }
    if (length > source_.size) {
        return fail("it is shorter than the " + std::to_string(length) +
                    " bytes its header gives (at byte 8)");
    }
    size_t at = 12;
    bool first = true;
    while (at < length) {
        if (length - at < 8) {
            return fail("a chunk header runs past the end of the file (at byte " +
                        std::to_string(at) + ")");
        }
        const auto header = readSlice(source_, at, 8, lease.buffer);
        if (!header || header->size() != 8) {
            return cutShort();
        }
        const auto* h = reinterpret_cast<const uint8_t*>(header->data());
        const uint32_t chunkLength = le32(h);
        const uint32_t type = le32(h + 4);
        if (chunkLength > length - at - 8) {
            return fail("a chunk reaches past the end of the file (at byte " + std::to_string(at) +
                        ")");
        }
        const TextSource body = subSource(source_, at + 8, chunkLength);
        if (first) {
            if (type != kJsonChunk) {
                return fail("its first chunk is not JSON (at byte 12)");
            }
            if (body.isFile()) {
                heldJson_.resize(chunkLength);
                if (!readInto(body, 0, chunkLength, heldJson_.data(), plan_)) {
                    return cutShort();
                }
                json_ = heldJson_;
            } else {
                json_ = Bytes(body.memory, body.size);
            }
            first = false;
        } else if (type == kBinChunk && !hasBin_) {
            bin_ = body;
            hasBin_ = true;
        }
        at += 8 + size_t{chunkLength};
    }
    if (first) {
        return fail("it holds no JSON chunk");
    }
    return true;
}

bool Gltf::readJson() {
    dom::element doc;
    // An empty text may have no address at all; the parser takes none.
    static constexpr uint8_t kNothing = 0;
    const uint8_t* text =
        json_.empty() ? &kNothing : reinterpret_cast<const uint8_t*>(json_.data());
    const auto error = parser_.parse(text, json_.size()).get(doc);
    if (error != simdjson::SUCCESS) {
        return fail(std::string("its JSON text cannot be read (") + simdjson::error_message(error) +
                    ")");
    }
    if (doc.get_object().get(root_) != simdjson::SUCCESS) {
        return fail("its JSON text is not an object");
    }
    dom::object asset;
    std::string_view version;
    if (root_["asset"].get_object().get(asset) != simdjson::SUCCESS ||
        asset["version"].get_string().get(version) != simdjson::SUCCESS) {
        return fail("it has no asset version");
    }
    if (version.substr(0, 2) != "2.") {
        return fail("it is glTF version " + std::string(version.substr(0, 20)) +
                    ", and facetor reads 2.0");
    }
    // Arrays of objects, kept for access by index.
    const std::pair<const char*, std::vector<dom::object>*> lists[] = {
        {"buffers", &buffers_},
        {"bufferViews", &views_},
        {"accessors", &accessors_},
        {"meshes", &meshes_},
    };
    for (const auto& [name, list] : lists) {
        dom::element e;
        if (root_.at_key(name).get(e) != simdjson::SUCCESS) {
            continue;
        }
        dom::array array;
        if (e.get_array().get(array) != simdjson::SUCCESS) {
            return fail(std::string("its ") + name + " member is not a list");
        }
        list->reserve(array.size());
        for (dom::element item : array) {
            dom::object o;
            if (item.get_object().get(o) != simdjson::SUCCESS) {
                return fail(std::string("an entry of ") + name + " is not an object");
            }
            list->push_back(o);
        }
    }
    return true;
}

bool Gltf::checkExtensions() {
    dom::array required;
    if (root_["extensionsRequired"].get_array().get(required) != simdjson::SUCCESS) {
        return true;
    }
    // Extensions that change only materials, textures, lights or metadata leave the
    // geometry readable; quantized attributes are read as any accessor is, and the
    // compressed geometry is decoded.
    static constexpr std::string_view kHarmlessPrefixes[] = {
        "KHR_materials_",
        "KHR_texture_",
        "KHR_lights_",
        "EXT_texture_",
        "MSFT_texture_",
        "EXT_lights_",
        "KHR_xmp",
        "KHR_mesh_quantization",
        "KHR_technique",
        "KHR_draco_mesh_compression",
        "EXT_meshopt_compression",
        "KHR_meshopt_compression",
    };
    for (dom::element e : required) {
        std::string_view name;
        if (e.get_string().get(name) != simdjson::SUCCESS) {
            return fail("its extensionsRequired list holds a value that is not a name");
        }
        bool harmless = false;
        for (std::string_view prefix : kHarmlessPrefixes) {
            harmless = harmless || name.substr(0, prefix.size()) == prefix;
        }
        if (!harmless) {
            return cannotShow("the glTF extension " + std::string(name.substr(0, 60)));
        }
    }
    return true;
}

bool Gltf::buffer(uint64_t index, TextSource& out) {
    if (index >= buffers_.size()) {
        return fail("buffer " + std::to_string(index) + " does not exist");
    }
    if (const auto found = bufferBytes_.find(index); found != bufferBytes_.end()) {
        out = found->second;
        return true;
    }
    TextSource bytes;
    std::string_view uri;
    const std::string name = "buffer " + std::to_string(index);
    if (buffers_[index]["uri"].get_string().get(uri) != simdjson::SUCCESS) {
        if (!glb_ || index != 0 || !hasBin_) {
            return fail(name + " has no data");
        }
        bytes = bin_;
    } else if (uri.substr(0, 5) == "data:") {
        const size_t comma = uri.find(',');
        if (comma == std::string_view::npos ||
            uri.substr(0, comma).find(";base64") == std::string_view::npos) {
            return fail(name + " has a data URI that is not base64");
        }
        std::vector<std::byte>& decoded = decoded_.emplace_back();
        if (!decodeBase64(uri.substr(comma + 1), decoded)) {
            return fail(name + " has a data URI with a character that is not base64");
        }
        bytes = memorySource(decoded);
    } else if (!bufferFile(index, uri, bytes)) {
        return false;
    }
    bufferBytes_.emplace(index, bytes);
    loadedBytes_ += bytes.size;
    out = bytes;
    return true;
}

// The longest byteLength among the buffers that name each file, so that one reading of
// the file serves every buffer over it.
void Gltf::planFiles() {
    for (dom::object o : buffers_) {
        std::string_view uri;
        dom::element e;
        uint64_t length = 0;
        if (o["uri"].get_string().get(uri) != simdjson::SUCCESS || uri.substr(0, 5) == "data:" ||
            o.at_key("byteLength").get(e) != simdjson::SUCCESS || !toIndex(e, length)) {
            continue;
        }
        uint64_t& most = fileLengths_[percentDecoded(uri)];
        most = std::max(most, length);
    }
    filesPlanned_ = true;
}

// The bytes of a buffer kept in a file: the first byteLength bytes of a regular file in
// the model's folder or below it. Each file is read once, and no further than the
// buffers over it reach; its bytes count towards what the model may hold.
bool Gltf::bufferFile(uint64_t index, std::string_view uri, TextSource& out) {
    const std::string name = "buffer " + std::to_string(index);
    const std::string file = percentDecoded(uri);
    std::string real;
    switch (placeFile(path_, file, real)) {
        case Placement::Outside:
            return fail(name + " names " + std::string(uri.substr(0, 80)) +
                        ", which is not a file beside the model");
        case Placement::Missing:
            return fail(name + "'s file, " + file + ", cannot be opened");
        case Placement::Inside:
            break;
    }
    uint64_t length = 0;
    dom::element e;
    if (buffers_[index].at_key("byteLength").get(e) != simdjson::SUCCESS || !toIndex(e, length)) {
        return fail(name + " lacks its byteLength");
    }
    auto found = files_.find(file);
    if (found == files_.end()) {
        if (!filesPlanned_) {
            planFiles();
        }
        // Beside a model read from a file the buffer's file is read from as the model is
        // (a few dozen files at most are kept open); beside one in memory, or past those,
        // it is read into memory.
        constexpr size_t kOpenFiles = 64;
        TextSource bytes;
        if (source_.isFile() && openFiles_.size() < kOpenFiles) {
            auto opened = std::make_unique<OpenFile>(real.c_str());
            if (opened->fd < 0) {
                return fail(name + "'s file, " + file + ", cannot be opened");
            }
            bytes = subSource(opened->source(), 0, fileLengths_[file]);
            openFiles_.push_back(std::move(opened));
        } else {
            std::optional<FileBytes> read = readFilePrefix(real.c_str(), fileLengths_[file]);
            if (!read) {
                return fail(name + "'s file, " + file + ", cannot be opened");
            }
            bytes = memorySource(read->span());
            fileBytes_.push_back(std::move(*read));
        }
        sink_.build.addFileBytes(bytes.size);
        sink_.build.addCompanionFile(real);
        found = files_.emplace(file, bytes).first;
    }
    const TextSource bytes = found->second;
    if (bytes.size < length) {
        return fail(name + "'s file, " + file + ", holds " + std::to_string(bytes.size) +
                    " bytes, fewer than the " + std::to_string(length) + " its byteLength gives");
    }
    out = subSource(bytes, 0, length);
    return true;
}

// A view's bytes and stride. With only the layout asked for, a compressed view's stride
// is given and it is not decoded.
bool Gltf::view(uint64_t index, TextSource& out, size_t& stride, bool layoutOnly) {
    const std::string name = "buffer view " + std::to_string(index);
    if (index >= views_.size()) {
        return fail(name + " does not exist");
    }
    const dom::object v = views_[index];
    uint64_t bufferIndex = 0, offset = 0, length = 0, byteStride = 0;
    dom::element e;
    if (v.at_key("buffer").get(e) != simdjson::SUCCESS || !toIndex(e, bufferIndex) ||
        v.at_key("byteLength").get(e) != simdjson::SUCCESS || !toIndex(e, length)) {
        return fail(name + " lacks its buffer or length");
    }
    if ((v.at_key("byteOffset").get(e) == simdjson::SUCCESS && !toIndex(e, offset)) ||
        (v.at_key("byteStride").get(e) == simdjson::SUCCESS && !toIndex(e, byteStride))) {
        return fail(name + " has an offset or stride that is not a count");
    }
    // A compressed view: its own buffer is a fallback (often without data), and its
    // elements are what the compressed bytes decode to.
    dom::object extensions, packed;
    if (v["extensions"].get_object().get(extensions) == simdjson::SUCCESS &&
        (extensions["EXT_meshopt_compression"].get_object().get(packed) == simdjson::SUCCESS ||
         extensions["KHR_meshopt_compression"].get_object().get(packed) == simdjson::SUCCESS)) {
        stride = byteStride;
        return layoutOnly || compressedView(index, packed, out);
    }
    TextSource data;
    if (!buffer(bufferIndex, data)) {
        return false;
    }
    if (offset > data.size || length > data.size - offset) {
        return fail(name + " reaches past the end of buffer " + std::to_string(bufferIndex) + " (" +
                    std::to_string(data.size) + " bytes)");
    }
    out = subSource(data, offset, length);
    stride = byteStride;
    return true;
}

// A part of a buffer as bytes in memory: itself when it is, else a copy of the file's
// bytes made once for the load. The copies together stay within a few times the bytes
// of the files they come from, so views named again and again cannot fill memory.
bool Gltf::hold(const TextSource& part, Bytes& out) {
    if (!part.isFile()) {
        out = Bytes(part.memory, part.size);
        return true;
    }
    const auto key = std::make_tuple(part.fd, part.offset, part.size);
    if (const auto found = heldParts_.find(key); found != heldParts_.end()) {
        out = found->second;
        return true;
    }
    const size_t files = source_.size + loadedBytes_;
    const size_t budget = files > (SIZE_MAX >> 4) ? SIZE_MAX : 4 * files + (size_t{32} << 20);
    if (part.size > budget - std::min(budget, heldPartBytes_)) {
        return fail("its views are read more often than the file justifies");
    }
    std::vector<std::byte>& copy = decoded_.emplace_back(part.size);
    if (!readInto(part, 0, part.size, copy.data(), plan_)) {
        return cutShort();
    }
    heldPartBytes_ += part.size;
    out = copy;
    heldParts_.emplace(key, out);
    return true;
}

// Counts decoded bytes, before they are decoded, against 8 times the bytes of the buffers
// read so far (where compressed data lies) and 32 MB: the JSON text's bytes already stand
// for the parser's own memory, so they justify no decoded data.
// A decoding whose bytes are not kept (a Draco mesh, freed once its arrays are copied
// out) must fit beside the kept ones without adding to them.
bool Gltf::decodeRoom(size_t bytes, const std::string& what, bool kept) {
    const size_t budget =
        loadedBytes_ > (SIZE_MAX >> 4) ? SIZE_MAX : 8 * loadedBytes_ + (size_t{32} << 20);
    if (bytes > budget - std::min(budget, decodedBytes_)) {
        return fail(what + " decodes to more than the file justifies");
    }
    decodedBytes_ += kept ? bytes : 0;
    return true;
}

// A meshopt compressed view's compression: count elements of byteStride bytes each, to
// be decoded from a range of another buffer as the mode says and then through its filter.
// The decoders read only the range checked here.
bool Gltf::compression(uint64_t index, dom::object o, Compressed& out) {
    const std::string name = "buffer view " + std::to_string(index);
    uint64_t bufferIndex = 0, offset = 0, length = 0, stride = 0, count = 0;
    std::string_view mode, filter = "NONE";
    dom::element e;
    if (o.at_key("buffer").get(e) != simdjson::SUCCESS || !toIndex(e, bufferIndex) ||
        o.at_key("byteLength").get(e) != simdjson::SUCCESS || !toIndex(e, length) ||
        o.at_key("byteStride").get(e) != simdjson::SUCCESS || !toIndex(e, stride) ||
        o.at_key("count").get(e) != simdjson::SUCCESS || !toIndex(e, count) ||
        o["mode"].get_string().get(mode) != simdjson::SUCCESS ||
        (o.at_key("byteOffset").get(e) == simdjson::SUCCESS && !toIndex(e, offset)) ||
        (o.at_key("filter").get(e) == simdjson::SUCCESS &&
         e.get_string().get(filter) != simdjson::SUCCESS)) {
        return fail(name + "'s compression lacks its buffer, length, stride, count or mode");
    }
    const bool attributes = mode == "ATTRIBUTES";
    const bool triangles = mode == "TRIANGLES";
    if (!attributes && !triangles && mode != "INDICES") {
        return fail(name + " is compressed in the unknown mode " + std::string(mode.substr(0, 40)));
    }
    // The decoders take whole 32-bit words of up to 256 bytes a vertex, and 16- or
    // 32-bit indices, whole triangles of them in the triangle mode.
    if (attributes ? (stride == 0 || stride > 256 || stride % 4 != 0)
                   : (stride != 2 && stride != 4) || (triangles && count % 3 != 0)) {
        return fail(name + " has a compressed stride or count its mode does not allow");
    }
    const bool octahedral = filter == "OCTAHEDRAL";
    const bool quaternion = filter == "QUATERNION";
    const bool exponential = filter == "EXPONENTIAL";
    if (filter == "COLOR") {
        return cannotShow("the meshopt filter COLOR");
    }
    if (filter != "NONE" && !octahedral && !quaternion && !exponential) {
        return fail(name + " has the unknown compression filter " +
                    std::string(filter.substr(0, 40)));
    }
    if ((filter != "NONE" && !attributes) || (octahedral && stride != 4 && stride != 8) ||
        (quaternion && stride != 8)) {
        return fail(name + " has a compression filter that does not fit its elements");
    }
    TextSource data;
    if (!buffer(bufferIndex, data)) {
        return false;
    }
    if (offset > data.size || length > data.size - offset) {
        return fail(name + "'s compressed bytes reach past the end of buffer " +
                    std::to_string(bufferIndex) + " (" + std::to_string(data.size) + " bytes)");
    }
    if (count > SIZE_MAX / stride) {
        return fail(name + " decodes to more than the file justifies");
    }
    Bytes packedBytes;
    if (!hold(subSource(data, offset, length), packedBytes)) {
        return false;
    }
    out.view = index;
    out.source = reinterpret_cast<const unsigned char*>(packedBytes.data());
    out.length = length;
    out.count = count;
    out.stride = stride;
    out.mode = attributes  ? Compressed::Mode::Attributes
               : triangles ? Compressed::Mode::Triangles
                           : Compressed::Mode::Indices;
    out.filter = octahedral    ? Compressed::Filter::Octahedral
                 : quaternion  ? Compressed::Filter::Quaternion
                 : exponential ? Compressed::Filter::Exponential
                               : Compressed::Filter::None;
    return true;
}

// Decodes a checked compression into its count * stride bytes at out.
bool Gltf::decodeCompressed(const Compressed& c, std::byte* out) {
    using Mode = Compressed::Mode;
    using Filter = Compressed::Filter;
    // Vertex data opens with 0xA0 and its codec's version; the decoder reads version 0.
    if (c.mode == Mode::Attributes && c.length > 0 && (c.source[0] & 0xF0) == 0xA0 &&
        (c.source[0] & 0x0F) != 0) {
        return cannotShow("version " + std::to_string(c.source[0] & 0x0F) +
                          " of the meshopt vertex codec");
    }
    const int status =
        c.mode == Mode::Attributes
            ? meshopt_decodeVertexBuffer(out, c.count, c.stride, c.source, c.length)
        : c.mode == Mode::Triangles
            ? meshopt_decodeIndexBuffer(out, c.count, c.stride, c.source, c.length)
            : meshopt_decodeIndexSequence(out, c.count, c.stride, c.source, c.length);
    if (status != 0) {
        return fail("buffer view " + std::to_string(c.view) +
                    "'s compressed bytes cannot be decoded");
    }
    if (c.filter == Filter::Octahedral) {
        meshopt_decodeFilterOct(out, c.count, c.stride);
    } else if (c.filter == Filter::Quaternion) {
        meshopt_decodeFilterQuat(out, c.count, c.stride);
    } else if (c.filter == Filter::Exponential) {
        meshopt_decodeFilterExp(out, c.count, c.stride);
    }
    return true;
}

// A compressed view's decoded bytes, decoded once into a copy kept for the load, whose
// size counts against the decoding bound before it is made.
bool Gltf::compressedView(uint64_t index, dom::object o, TextSource& out) {
    if (const auto found = decodedViews_.find(index); found != decodedViews_.end()) {
        out = memorySource(found->second);
        return true;
    }
    Compressed c;
    if (!compression(index, o, c) ||
        !decodeRoom(c.count * c.stride, "buffer view " + std::to_string(index), true)) {
        return false;
    }
    const size_t size = c.count * c.stride;
    // Not cleared first: the decoders write every byte or fail.
    std::byte* decoded =
        decodedViewBytes_.emplace_back(std::make_unique_for_overwrite<std::byte[]>(size)).get();
    if (!decodeCompressed(c, decoded)) {
        return false;
    }
    out = memorySource(Bytes(decoded, size));
    decodedViews_.emplace(index, Bytes(decoded, size));
    return true;
}

// Whether a view is compressed and not decoded yet, with its compression checked.
Gltf::Pending Gltf::pendingView(uint64_t index, Compressed& out, size_t& stride) {
    if (index >= views_.size() || decodedViews_.count(index) != 0) {
        return Pending::No;
    }
    const dom::object v = views_[index];
    dom::object extensions, o;
    if (v["extensions"].get_object().get(extensions) != simdjson::SUCCESS ||
        (extensions["EXT_meshopt_compression"].get_object().get(o) != simdjson::SUCCESS &&
         extensions["KHR_meshopt_compression"].get_object().get(o) != simdjson::SUCCESS)) {
        return Pending::No;
    }
    TextSource unused;
    if (!view(index, unused, stride, true) || !compression(index, o, out)) {
        return Pending::Failed;
    }
    return Pending::Yes;
}

// A pending accessor's view decoded into the kept copy, for the readings that take
// elements from anywhere in it.
bool Gltf::settle(Accessor& a) {
    if (!a.pending) {
        return true;
    }
    TextSource bytes;
    size_t stride = 0;
    if (!view(a.compressed.view, bytes, stride)) {
        return false;
    }
    a.data = reinterpret_cast<const uint8_t*>(bytes.memory) + a.pendingOffset;
    a.pending = false;
    return true;
}

// Whether a pending accessor's view decodes to exactly its first `count` elements of
// `element` bytes each, packed, so that it can be decoded straight into the mesh.
bool Gltf::straight(const Accessor& a, size_t count, size_t element) const {
    return a.pending && a.pendingOffset == 0 && a.sparseCount == 0 && a.stride == element &&
           a.compressed.stride == element && a.compressed.count == count;
}

// An accessor resolved. One that may pend is left pending over a compressed view not
// decoded yet, for the caller to decode (or settle) before reading it.
bool Gltf::accessor(uint64_t index, Accessor& a, bool mayPend) {
    const std::string name = "accessor " + std::to_string(index);
    if (index >= accessors_.size()) {
        return fail(name + " does not exist");
    }
    const dom::object o = accessors_[index];
    uint64_t componentType = 0, count = 0, offset = 0;
    std::string_view type;
    dom::element e;
    if (o.at_key("componentType").get(e) != simdjson::SUCCESS || !toIndex(e, componentType) ||
        o.at_key("count").get(e) != simdjson::SUCCESS || !toIndex(e, count) ||
        o["type"].get_string().get(type) != simdjson::SUCCESS) {
        return fail(name + " lacks its component type, count or type");
    }
    a.componentType = static_cast<uint32_t>(componentType);
    a.components = componentsOf(type);
    const size_t size = componentBytes(a.componentType);
    if (size == 0 || componentType > UINT32_MAX || a.components == 0) {
        return fail(name + " has an unknown component type or type");
    }
    bool normalized = false;
    if (o["normalized"].get_bool().get(normalized) == simdjson::SUCCESS) {
        a.normalized = normalized;
    }
    if (o.at_key("byteOffset").get(e) == simdjson::SUCCESS && !toIndex(e, offset)) {
        return fail(name + " has an offset that is not a count");
    }
    a.count = count;
    const size_t element = size * static_cast<size_t>(a.components);
    uint64_t viewIndex = 0;
    if (o.at_key("bufferView").get(e) == simdjson::SUCCESS) {
        if (!toIndex(e, viewIndex)) {
            return fail(name + " has a buffer view that is not an index");
        }
        TextSource bytes;
        size_t stride = 0;
        const Pending pending =
            mayPend ? pendingView(viewIndex, a.compressed, stride) : Pending::No;
        if (pending == Pending::Failed ||
            (pending == Pending::No && !view(viewIndex, bytes, stride))) {
            return false;
        }
        const size_t size =
            pending == Pending::Yes ? a.compressed.count * a.compressed.stride : bytes.size;
        a.stride = stride == 0 ? element : stride;
        // The last element must end inside the view; checked by subtraction.
        if (count > 0 && (offset > size || element > size - offset ||
                          (count - 1) > (size - offset - element) / a.stride)) {
            return fail(name + " reaches past the end of buffer view " + std::to_string(viewIndex));
        }
        a.pending = pending == Pending::Yes;
        a.pendingOffset = offset;
        if (!a.pending && bytes.isFile()) {
            a.onFile = true;
            a.source = sourceFrom(bytes, offset);
        } else if (!a.pending && bytes.memory != nullptr) {
            a.data = reinterpret_cast<const uint8_t*>(bytes.memory) + std::min(offset, bytes.size);
        }
    }
    dom::object sparse;
    if (o["sparse"].get_object().get(sparse) != simdjson::SUCCESS) {
        return true;
    }
    dom::object indices, values;
    uint64_t sparseCount = 0, indexType = 0, indexView = 0, valueView = 0, indexOffset = 0,
             valueOffset = 0;
    if (sparse.at_key("count").get(e) != simdjson::SUCCESS || !toIndex(e, sparseCount) ||
        sparse["indices"].get_object().get(indices) != simdjson::SUCCESS ||
        sparse["values"].get_object().get(values) != simdjson::SUCCESS ||
        indices.at_key("bufferView").get(e) != simdjson::SUCCESS || !toIndex(e, indexView) ||
        indices.at_key("componentType").get(e) != simdjson::SUCCESS || !toIndex(e, indexType) ||
        values.at_key("bufferView").get(e) != simdjson::SUCCESS || !toIndex(e, valueView) ||
        (indices.at_key("byteOffset").get(e) == simdjson::SUCCESS && !toIndex(e, indexOffset)) ||
        (values.at_key("byteOffset").get(e) == simdjson::SUCCESS && !toIndex(e, valueOffset))) {
        return fail(name + " has a sparse part without its count, indices or values");
    }
    if (indexType != kUnsignedByte && indexType != kUnsignedShort && indexType != kUnsignedInt) {
        return fail(name + " has sparse indices that are not unsigned integers");
    }
    if (sparseCount > count) {
        return fail(name + " has more sparse values than elements");
    }
    TextSource indexSource, valueSource;
    size_t ignored = 0;
    if (!view(indexView, indexSource, ignored) || !view(valueView, valueSource, ignored)) {
        return false;
    }
    const size_t indexSize = componentBytes(static_cast<uint32_t>(indexType));
    if (indexOffset > indexSource.size ||
        sparseCount > (indexSource.size - indexOffset) / indexSize ||
        valueOffset > valueSource.size ||
        sparseCount > (valueSource.size - valueOffset) / element) {
        return fail(name + "'s sparse part reaches past the end of its buffer views");
    }
    Bytes indexBytes, valueBytes;
    if (!hold(subSource(indexSource, indexOffset, sparseCount * indexSize), indexBytes) ||
        !hold(subSource(valueSource, valueOffset, sparseCount * element), valueBytes)) {
        return false;
    }
    a.sparseCount = sparseCount;
    a.sparseIndexType = static_cast<uint32_t>(indexType);
    a.sparseIndices = reinterpret_cast<const uint8_t*>(indexBytes.data());
    a.sparseValues = reinterpret_cast<const uint8_t*>(valueBytes.data());
    for (size_t i = 0; i < a.sparseCount; ++i) {
        if (indexValue(a.sparseIndices + i * indexSize, a.sparseIndexType) >= count) {
            return fail(name + " has a sparse index past its elements");
        }
    }
    return true;
}

// Calls set(i, p) for each sparse value of an accessor that lands among its first
// `count` elements: the element's index and where the value's bytes are, in the order
// the file gives them (a later value for one element wins).
template <typename Set>
void forSparse(const Accessor& a, size_t valueBytes, size_t count, const Set& set) {
    const size_t indexSize = componentBytes(a.sparseIndexType);
    for (size_t s = 0; s < a.sparseCount; ++s) {
        const uint32_t i = indexValue(a.sparseIndices + s * indexSize, a.sparseIndexType);
        if (i < count) {
            set(i, a.sparseValues + s * valueBytes);
        }
    }
}

uint8_t colourByte(float value) {
    const float c = value * 255.0f;
    return !(c > 0.0f) ? 0 : c >= 255.0f ? 255 : static_cast<uint8_t>(std::lround(c));
}

// Calls use(block, first, n) over an accessor's first `count` elements, its sparse values
// left out: once with the accessor itself when its elements are in memory (or zeros),
// else for runs of them read from the file into a pooled slice, so that no copy of the
// file's bytes is held beside the mesh. False when the file was cut short.
template <typename Use>
bool Gltf::inBlocks(const Accessor& a, size_t count, const Use& use) {
    Accessor block = a;
    block.sparseCount = 0;
    block.onFile = false;
    if (!a.onFile) {
        use(block, size_t{0}, count);
        return true;
    }
    const size_t element = componentBytes(a.componentType) * static_cast<size_t>(a.components);
    const size_t perBlock = std::max<size_t>(1, plan_.chunkBytes / a.stride);
    SliceLease lease;
    for (size_t first = 0; first < count; first += perBlock) {
        const size_t n = std::min(perBlock, count - first);
        const size_t bytes = (n - 1) * a.stride + element;
        const auto slice = readSlice(a.source, first * a.stride, bytes, lease.buffer);
        if (!slice || slice->size() != bytes) {
            return cutShort();
        }
        block.data = reinterpret_cast<const uint8_t*>(slice->data());
        use(block, first, n);
        notePassed(plan_, bytes);
    }
    return true;
}

// The first `count` elements, outComponents floats each (missing components are 0).
bool Gltf::readFloats(const Accessor& whole, float* wholeOut, int outComponents,
                      size_t wholeCount) {
    const size_t size = componentBytes(whole.componentType);
    const int shared = std::min(whole.components, outComponents);
    const bool read =
        inBlocks(whole, wholeCount, [&](const Accessor& a, size_t first, size_t count) {
            float* out = wholeOut + first * outComponents;
            if (a.data == nullptr) {
                std::fill(out, out + count * outComponents, 0.0f);
            } else if (a.componentType == kFloat && shared == 3 && outComponents == 3 &&
                       std::endian::native == std::endian::little) {
                const uint8_t* p = a.data;
                for (size_t i = 0; i < count; ++i, p += a.stride, out += 3) {
                    std::memcpy(out, p, 12);
                }
                out -= count * 3;
            } else {
                for (size_t i = 0; i < count; ++i) {
                    const uint8_t* p = a.data + i * a.stride;
                    float* o = out + i * outComponents;
                    for (int c = 0; c < outComponents; ++c) {
                        o[c] = c < shared
                                   ? componentValue(p + c * size, a.componentType, a.normalized)
                                   : 0.0f;
                    }
                }
            }
        });
    if (!read) {
        return false;
    }
    const Accessor& a = whole;
    float* out = wholeOut;
    const size_t element = size * static_cast<size_t>(a.components);
    forSparse(a, element, wholeCount, [&](uint32_t i, const uint8_t* p) {
        for (int c = 0; c < shared; ++c) {
            out[i * outComponents + c] =
                componentValue(p + c * size, a.componentType, a.normalized);
        }
    });
    return true;
}

// The first `count` colours as bytes, as readFloats gives them, a block at a time so
// that no float copy of them all is held beside them.
bool Gltf::readColours(const Accessor& a, uint8_t* out, size_t count) {
    constexpr size_t kBlock = 4096;
    std::vector<float> rgb(3 * std::min(count, kBlock));
    const bool read = inBlocks(a, count, [&](const Accessor& run, size_t start, size_t total) {
        Accessor block = run;
        for (size_t first = 0; first < total; first += kBlock) {
            const size_t n = std::min(kBlock, total - first);
            block.data = run.data == nullptr ? nullptr : run.data + first * run.stride;
            readFloats(block, rgb.data(), 3, n);
            for (size_t i = 0; i < 3 * n; ++i) {
                out[3 * (start + first) + i] = colourByte(rgb[i]);
            }
        }
    });
    if (!read) {
        return false;
    }
    const size_t size = componentBytes(a.componentType);
    const int shared = std::min(a.components, 3);
    forSparse(a, size * static_cast<size_t>(a.components), count,
              [&](uint32_t i, const uint8_t* p) {
                  for (int c = 0; c < shared; ++c) {
                      out[3 * size_t{i} + c] =
                          colourByte(componentValue(p + c * size, a.componentType, a.normalized));
                  }
              });
    return true;
}

bool Gltf::readIndices(const Accessor& whole, uint32_t* wholeOut, size_t wholeCount, uint32_t limit,
                       uint64_t index, bool unchecked) {
    const bool read =
        inBlocks(whole, wholeCount, [&](const Accessor& a, size_t first, size_t count) {
            uint32_t* out = wholeOut + first;
            if (a.data == nullptr) {
                std::fill(out, out + count, 0u);
            } else {
                const uint8_t* p = a.data;
                switch (a.componentType) {
                    case kUnsignedByte:
                        for (size_t i = 0; i < count; ++i, p += a.stride) {
                            out[i] = *p;
                        }
                        break;
                    case kUnsignedShort:
                        for (size_t i = 0; i < count; ++i, p += a.stride) {
                            out[i] = le16(p);
                        }
                        break;
                    default:
                        if (a.stride == 4 && std::endian::native == std::endian::little) {
                            std::memcpy(out, p,
                                        4 * count);  // packed, as most files lay indices out
                            break;
                        }
                        for (size_t i = 0; i < count; ++i, p += a.stride) {
                            out[i] = le32(p);
                        }
                        break;
                }
            }
        });
    if (!read) {
        return false;
    }
    const size_t size = componentBytes(whole.componentType);
    forSparse(whole, size, wholeCount, [&](uint32_t i, const uint8_t* p) {
        wholeOut[i] = indexValue(p, whole.componentType);
    });
    return unchecked || checkIndices(wholeOut, wholeCount, limit, index);
}

bool Gltf::checkIndices(const uint32_t* out, size_t count, uint32_t limit, uint64_t index) {
    const uint32_t highest = highestOf(out, count);
    if (count > 0 && highest >= limit) {
        return fail("accessor " + std::to_string(index) + " holds index " +
                    std::to_string(highest) + ", past its primitive's " + std::to_string(limit) +
                    " vertices");
    }
    return true;
}

// A Draco primitive instance, as one mesh: the stream is decoded and its positions,
// colours and triangles are written straight into the mesh's arrays. The stream's own
// counts must be the accessors', which were checked against what the model may hold,
// before the decoder is given it. Each instance decodes the stream again: the time is
// bounded with the instances' arrays, and no decoded copy is kept.
bool Gltf::emitDraco(dom::object compression, const std::string& name, const Matrix& world,
                     size_t vertexCount, size_t corners, bool coloured) {
    uint64_t viewIndex = 0, positionId = 0, colourId = 0;
    dom::object attributes;
    dom::element e;
    if (compression.at_key("bufferView").get(e) != simdjson::SUCCESS || !toIndex(e, viewIndex) ||
        compression["attributes"].get_object().get(attributes) != simdjson::SUCCESS ||
        attributes.at_key("POSITION").get(e) != simdjson::SUCCESS || !toIndex(e, positionId) ||
        positionId > UINT32_MAX) {
        return fail(name + "'s Draco compression lacks its buffer view or POSITION");
    }
    const bool colourDecoded = coloured &&
                               attributes.at_key("COLOR_0").get(e) == simdjson::SUCCESS &&
                               toIndex(e, colourId) && colourId <= UINT32_MAX;
    TextSource viewSource;
    size_t stride = 0;
    Bytes bytes;
    if (!view(viewIndex, viewSource, stride) || !hold(viewSource, bytes)) {
        return false;
    }
    const std::string stream = name + "'s Draco data";
    DracoCounts counts;
    if (const std::string why = DracoHeader(bytes).read(counts); !why.empty()) {
        return fail(stream + " " + why);
    }
    if (counts.faces > corners / 3 || 3 * counts.faces != corners ||
        (counts.exactPoints ? counts.points != vertexCount : counts.points > vertexCount)) {
        return fail(stream + " holds " + std::to_string(counts.faces) + " triangles over " +
                    std::to_string(counts.points) + " points, where its accessors give " +
                    std::to_string(corners / 3) + " over " + std::to_string(vertexCount));
    }
    // While it works the decoder holds each attribute the file lists (16 bytes a point
    // at most) and its triangles with what it builds over them (6 bytes a corner).
    const size_t attributeCount = std::max<size_t>(attributes.size(), 1);
    if (attributeCount > SIZE_MAX / 16 / std::max<size_t>(vertexCount, 1) ||
        !decodeRoom(vertexCount * 16 * attributeCount + corners * 6, stream, false)) {
        return false;
    }
    std::unique_ptr<draco::Mesh> mesh;
    try {
        draco::DecoderBuffer buffer;
        buffer.Init(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        draco::Decoder decoder;
        auto decoded = decoder.DecodeMeshFromBuffer(&buffer);
        if (!decoded.ok()) {
            return fail(stream + " cannot be decoded (" + decoded.status().error_msg_string() +
                        ")");
        }
        mesh = std::move(decoded).value();
    } catch (const std::exception&) {
        return fail(stream + " cannot be decoded (the decoder gave up)");
    }
    if (mesh->num_faces() != counts.faces || mesh->num_points() != vertexCount) {
        return fail(stream + " decodes to other counts than its accessors give");
    }
    const draco::PointAttribute* xyz =
        mesh->GetAttributeByUniqueId(static_cast<uint32_t>(positionId));
    const draco::PointAttribute* rgba =
        colourDecoded ? mesh->GetAttributeByUniqueId(static_cast<uint32_t>(colourId)) : nullptr;
    if (xyz == nullptr || xyz->num_components() < 3) {
        return fail(stream + " holds no three-component positions of id " +
                    std::to_string(positionId));
    }
    beginMesh(sink_);
    float* out = addVertices(sink_, vertexCount);
    const bool plainFloats = xyz->data_type() == draco::DT_FLOAT32 && xyz->num_components() == 3 &&
                             xyz->byte_stride() == 12;
    for (uint32_t i = 0; i < vertexCount; ++i) {
        const draco::AttributeValueIndex value = xyz->mapped_index(draco::PointIndex(i));
        if (plainFloats && value.value() < xyz->size()) {
            std::memcpy(out + 3 * size_t{i}, xyz->GetAddress(value), 12);
        } else if (!xyz->ConvertValue<float>(value, 3, out + 3 * size_t{i})) {
            return fail(stream + " holds a position past its attribute's data");
        }
    }
    if (world != kIdentityMatrix) {
        transformPoints(world, out, out, vertexCount);
    }
    if (coloured) {
        uint8_t* colours = addColours(sink_, vertexCount);
        std::array<float, 4> c{};
        for (uint32_t i = 0; i < vertexCount && rgba != nullptr; ++i) {
            if (!rgba->ConvertValue<float>(rgba->mapped_index(draco::PointIndex(i)), 4, c.data())) {
                return fail(stream + " holds a colour past its attribute's data");
            }
            for (int k = 0; k < 3; ++k) {
                colours[3 * size_t{i} + k] = colourByte(c[k]);
            }
        }
    }
    int32_t* triangles = addTriangles(sink_, counts.faces);
    for (uint32_t f = 0; f < counts.faces; ++f) {
        const draco::Mesh::Face& face = mesh->face(draco::FaceIndex(f));
        for (int k = 0; k < 3; ++k) {
            if (face[k].value() >= vertexCount) {
                return fail(stream + " holds a corner past its points");
            }
            triangles[3 * size_t{f} + k] = static_cast<int32_t>(face[k].value());
        }
    }
    endMesh(sink_);
    return true;
}

// Counts what one primitive instance will cost against a budget set by the input's
// bytes, so that instancing cannot make a small file fill memory.
bool Gltf::spend(size_t vertices, size_t triangles) {
    const size_t input = source_.size + loadedBytes_;
    const size_t budget = input > (SIZE_MAX >> 8) ? SIZE_MAX : 64 * input + (size_t{256} << 20);
    const size_t perVertex = 15;
    const size_t perTriangle = 18;
    if (vertices > budget / perVertex || triangles > budget / perTriangle) {
        return fail("its meshes and their instances need more memory than the file justifies");
    }
    const size_t cost = vertices * perVertex + triangles * perTriangle;
    if (cost > budget - std::min(budget, spentBytes_)) {
        return fail("its meshes and their instances need more memory than the file justifies");
    }
    spentBytes_ += cost;
    return true;
}

// The vertices' NORMAL, when the primitive has a usable one (three floats per vertex),
// turned with the node into world space by the inverse transpose of its matrix; shading
// takes them as they are. A NORMAL that cannot be read is passed over as it always was,
// and normals past the memory budget are left out: either way the mesh gets its own.
// False only when the file is cut short under the reading.
bool Gltf::readNormals(dom::object attributes, const Matrix& world, size_t vertexCount) {
    dom::element e;
    uint64_t index = 0;
    if (attributes.at_key("NORMAL").get(e) != simdjson::SUCCESS || !toIndex(e, index)) {
        return true;
    }
    const std::string before = error_;
    Accessor normals;
    if (!accessor(index, normals) || normals.components != 3 || normals.count != vertexCount ||
        normals.componentType != kFloat) {
        error_ = before;
        return true;
    }
    float* out = sink_.full ? nullptr : sink_.build.addNormals(vertexCount);
    if (out == nullptr) {
        return true;
    }
    if (!readFloats(normals, out, 3, vertexCount)) {
        return false;
    }
    if (world != kIdentityMatrix) {
        // Cofactors of the upper 3 x 3: the inverse transpose times the determinant,
        // whose sign keeps a mirrored node's normals outwards.
        const Matrix& m = world;
        auto at = [&m](int row, int column) { return m[4 * column + row]; };
        double c[3][3];
        for (int r = 0; r < 3; ++r) {
            for (int k = 0; k < 3; ++k) {
                const int r1 = (r + 1) % 3, r2 = (r + 2) % 3;
                const int k1 = (k + 1) % 3, k2 = (k + 2) % 3;
                c[r][k] = at(r1, k1) * at(r2, k2) - at(r1, k2) * at(r2, k1);
            }
        }
        const double det = at(0, 0) * c[0][0] + at(0, 1) * c[0][1] + at(0, 2) * c[0][2];
        const double sign = det < 0.0 ? -1.0 : 1.0;
        for (size_t i = 0; i < vertexCount; ++i) {
            float* n = out + 3 * i;
            const double x = n[0], y = n[1], z = n[2];
            for (int r = 0; r < 3; ++r) {
                n[r] = static_cast<float>(sign * (c[r][0] * x + c[r][1] * y + c[r][2] * z));
            }
        }
    }
    return true;
}

bool Gltf::emitPrimitive(dom::object primitive, const Matrix& world, uint64_t meshIndex,
                         size_t primitiveIndex) {
    const std::string name =
        "primitive " + std::to_string(primitiveIndex) + " of mesh " + std::to_string(meshIndex);
    uint64_t mode = kModeTriangles;
    dom::element e;
    if (primitive.at_key("mode").get(e) == simdjson::SUCCESS && !toIndex(e, mode)) {
        return fail(name + " has a mode that is not a number");
    }
    if (mode > kModeFan) {
        return fail(name + " has the unknown mode " + std::to_string(mode));
    }
    dom::object attributes;
    uint64_t positionIndex = 0;
    if (primitive["attributes"].get_object().get(attributes) != simdjson::SUCCESS ||
        attributes.at_key("POSITION").get(e) != simdjson::SUCCESS) {
        return true;  // nothing to draw
    }
    if (!toIndex(e, positionIndex)) {
        return fail(name + " has a POSITION that is not an index");
    }
    Accessor positions;
    if (!accessor(positionIndex, positions, true)) {
        return false;
    }
    // A Draco primitive's accessors give only the counts; its data is decoded below,
    // once those counts fit what the model may hold.
    dom::object extensions, draco;
    const bool compressed =
        primitive["extensions"].get_object().get(extensions) == simdjson::SUCCESS &&
        extensions["KHR_draco_mesh_compression"].get_object().get(draco) == simdjson::SUCCESS;
    if (compressed &&
        (mode != kModeTriangles || primitive.at_key("indices").get(e) != simdjson::SUCCESS)) {
        return fail(name + " is Draco compressed but not an indexed triangle list");
    }
    if (positions.components != 3) {
        return fail("accessor " + std::to_string(positionIndex) + " of " + name +
                    " does not hold three-component positions");
    }
    if (positions.count > static_cast<size_t>(INT32_MAX)) {
        return fail(name + " has more vertices than facetor holds");
    }
    const size_t vertexCount = positions.count;

    Accessor indexAccessor;
    uint64_t indicesIndex = 0;
    const bool indexed = primitive.at_key("indices").get(e) == simdjson::SUCCESS;
    if (indexed) {
        if (!toIndex(e, indicesIndex) || !accessor(indicesIndex, indexAccessor, true)) {
            return fail(name + " has indices that are not an index");
        }
        if (indexAccessor.components != 1 || (indexAccessor.componentType != kUnsignedByte &&
                                              indexAccessor.componentType != kUnsignedShort &&
                                              indexAccessor.componentType != kUnsignedInt)) {
            return fail("accessor " + std::to_string(indicesIndex) +
                        " holds indices that are not unsigned integers");
        }
    }
    const size_t corners = indexed ? indexAccessor.count : vertexCount;
    const bool points = mode == kModePoints;
    const bool lines = mode >= kModeLines && mode <= kModeLineStrip;
    size_t triangles = 0;
    size_t segments = 0;
    if (lines) {
        segments = mode == kModeLines      ? corners / 2
                   : corners < 2           ? 0
                   : mode == kModeLineLoop ? corners
                                           : corners - 1;
    } else if (mode == kModeTriangles) {
        triangles = corners / 3;
    } else if (!points && corners >= 3) {
        triangles = corners - 2;
    }
    if (triangles > static_cast<size_t>(INT32_MAX) / 3 ||
        segments > static_cast<size_t>(INT32_MAX) / 2) {
        return fail(name + " has more triangles than facetor holds");
    }
    // Indexed points are the vertices their indices name, one for each index, gathered
    // from a copy of the primitive's vertices.
    const bool gathered = points && indexed;
    if (gathered && corners > static_cast<size_t>(INT32_MAX)) {
        return fail(name + " has more vertices than facetor holds");
    }

    Accessor colours;
    uint64_t colourIndex = 0;
    const bool coloured = attributes.at_key("COLOR_0").get(e) == simdjson::SUCCESS;
    if (coloured) {
        if (!toIndex(e, colourIndex) || !accessor(colourIndex, colours)) {
            return fail(name + " has a COLOR_0 that is not an index");
        }
        if ((colours.components != 3 && colours.components != 4) || colours.count != vertexCount) {
            return fail("accessor " + std::to_string(colourIndex) + " of " + name +
                        " does not hold one colour per vertex");
        }
    }
    if (!spend(vertexCount + (gathered ? corners : 0), triangles + segments)) {
        return false;
    }
    // The counts of an accessor without a view stand for no bytes of the file: the arrays
    // must fit what the model may hold before any of them is made.
    if (!sink_.build.fits({.meshes = 1,
                           .vertices = vertexCount + (gathered ? corners : 0),
                           .indices = 3 * triangles + 2 * segments,
                           .polygons = triangles + segments})) {
        return fail("it holds more than memory allows");
    }
    if (compressed) {
        return emitDraco(draco, name, world, vertexCount, corners, coloured);
    }

    // The positions into xyz, moved into world space.
    auto readPositions = [&](float* xyz) {
        // Compressed positions and indices laid out as the mesh holds them are decoded
        // straight into its arrays; others are decoded into a kept copy and read from it.
        if (positions.componentType == kFloat && positions.components == 3 &&
            straight(positions, vertexCount, 12)) {
            if (!decodeCompressed(positions.compressed, reinterpret_cast<std::byte*>(xyz))) {
                return false;
            }
        } else if (positions.onFile && positions.componentType == kFloat &&
                   positions.stride == 12 && positions.sparseCount == 0 &&
                   std::endian::native == std::endian::little) {
            // Packed float positions in a file are read straight into the mesh.
            if (!readInto(positions.source, 0, 12 * vertexCount, reinterpret_cast<std::byte*>(xyz),
                          plan_)) {
                return cutShort();
            }
        } else {
            if (!settle(positions) || !readFloats(positions, xyz, 3, vertexCount)) {
                return false;
            }
        }
        if (world != kIdentityMatrix) {
            transformPoints(world, xyz, xyz, vertexCount);
        }
        return true;
    };
    const auto limit = static_cast<uint32_t>(vertexCount);
    if (points || lines) {
        // The vertices each index names, or every vertex in order. A strip or loop may
        // hold its index type's highest value between runs (tile writers put one
        // between the streets of a primitive): each run is a strip or loop of its own.
        std::vector<uint32_t> list;
        const bool restarts = indexed && lines && mode != kModeLines;
        const uint32_t restart = indexAccessor.componentType == kUnsignedByte    ? 0xFFu
                                 : indexAccessor.componentType == kUnsignedShort ? 0xFFFFu
                                                                                 : 0xFFFFFFFFu;
        if (indexed) {
            list.resize(corners);
            if (!settle(indexAccessor) ||
                !readIndices(indexAccessor, list.data(), corners, limit, indicesIndex, restarts)) {
                return false;
            }
            for (size_t k = 0; restarts && k < corners; ++k) {
                if (list[k] != restart && !checkIndices(&list[k], 1, limit, indicesIndex)) {
                    return false;
                }
            }
        }
        Mesh& mesh = beginMesh(sink_);
        if (lines) {
            mesh.kind = MeshKind::Lines;
        }
        if (gathered) {
            std::vector<float> all(3 * vertexCount);
            std::vector<uint8_t> allColours(coloured ? 3 * vertexCount : 0);
            if (!readPositions(all.data()) ||
                (coloured && !readColours(colours, allColours.data(), vertexCount))) {
                return false;
            }
            float* xyz = addVertices(sink_, corners);
            uint8_t* rgb = coloured ? addColours(sink_, corners) : nullptr;
            for (size_t k = 0; k < corners; ++k) {
                std::memcpy(xyz + 3 * k, all.data() + 3 * size_t{list[k]}, 3 * sizeof(float));
                if (rgb != nullptr) {
                    std::memcpy(rgb + 3 * k, allColours.data() + 3 * size_t{list[k]}, 3);
                }
            }
        } else if (!readPositions(addVertices(sink_, vertexCount)) ||
                   (coloured &&
                    !readColours(colours, addColours(sink_, vertexCount), vertexCount))) {
            return false;
        }
        if (lines && segments > 0) {
            auto corner = [&](size_t k) { return static_cast<int32_t>(indexed ? list[k] : k); };
            // Calls emit(a, b) for every segment, run by run: the pairs of a list, the
            // neighbours along a strip, and a loop's last corner back to its first.
            auto forSegments = [&](const auto& emit) {
                if (mode == kModeLines) {
                    for (size_t s = 0; s < segments; ++s) {
                        emit(corner(2 * s), corner(2 * s + 1));
                    }
                    return;
                }
                size_t run = 0;
                for (size_t k = 0; k <= corners; ++k) {
                    if (k < corners && !(restarts && list[k] == restart)) {
                        continue;
                    }
                    if (k - run >= 2) {
                        for (size_t j = run; j + 1 < k; ++j) {
                            emit(corner(j), corner(j + 1));
                        }
                        if (mode == kModeLineLoop) {
                            emit(corner(k - 1), corner(run));
                        }
                    }
                    run = k + 1;
                }
            };
            size_t made = 0;
            forSegments([&](int32_t, int32_t) { ++made; });
            const PolygonRoom room = addPolygons(sink_, made, 2 * made);
            size_t s = 0;
            forSegments([&](int32_t a, int32_t b) {
                room.sizes[s] = 2;
                room.indices[2 * s] = a;
                room.indices[2 * s + 1] = b;
                ++s;
            });
        }
        endMesh(sink_);
        return true;
    }

    beginMesh(sink_);
    float* xyz = addVertices(sink_, vertexCount);
    if (!readPositions(xyz)) {
        return false;
    }
    if (coloured && !readColours(colours, addColours(sink_, vertexCount), vertexCount)) {
        return false;
    }
    if (!readNormals(attributes, world, vertexCount)) {
        return false;
    }
    int32_t* out = addTriangles(sink_, triangles);
    if (indexed &&
        !(mode == kModeTriangles && indexAccessor.componentType == kUnsignedInt &&
          corners == 3 * triangles && straight(indexAccessor, corners, 4)) &&
        !settle(indexAccessor)) {
        return false;
    }
    if (mode == kModeTriangles) {
        if (indexed && indexAccessor.pending) {
            auto* unsignedOut = reinterpret_cast<uint32_t*>(out);
            if (!decodeCompressed(indexAccessor.compressed,
                                  reinterpret_cast<std::byte*>(unsignedOut)) ||
                !checkIndices(unsignedOut, corners, limit, indicesIndex)) {
                return false;
            }
        } else if (indexed && indexAccessor.onFile && indexAccessor.componentType == kUnsignedInt &&
                   indexAccessor.stride == 4 && indexAccessor.sparseCount == 0 &&
                   std::endian::native == std::endian::little) {
            // Packed 32-bit indices in a file are read straight into the mesh, the highest
            // of each thread's part found as it is read.
            auto* unsignedOut = reinterpret_cast<uint32_t*>(out);
            std::vector<uint32_t> highest(static_cast<size_t>(std::max(plan_.threads, 1)), 0);
            const bool read =
                readInto(indexAccessor.source, 0, 4 * triangles * 3,
                         reinterpret_cast<std::byte*>(unsignedOut), plan_,
                         [&](size_t part, size_t from, size_t bytes) {
                             highest[part] = std::max(highest[part],
                                                      highestOf(unsignedOut + from / 4, bytes / 4));
                         });
            if (!read) {
                return cutShort();
            }
            const uint32_t most = *std::max_element(highest.begin(), highest.end());
            if (!checkIndices(&most, triangles * 3 > 0 ? 1 : 0, limit, indicesIndex)) {
                return false;
            }
        } else if (indexed) {
            auto* unsignedOut = reinterpret_cast<uint32_t*>(out);
            if (!readIndices(indexAccessor, unsignedOut, triangles * 3, limit, indicesIndex)) {
                return false;
            }
        } else {
            for (size_t i = 0; i < triangles * 3; ++i) {
                out[i] = static_cast<int32_t>(i);
            }
        }
    } else {
        std::vector<uint32_t> list(corners);
        if (indexed) {
            if (!readIndices(indexAccessor, list.data(), corners, limit, indicesIndex)) {
                return false;
            }
        } else {
            for (size_t i = 0; i < corners; ++i) {
                list[i] = static_cast<uint32_t>(i);
            }
        }
        for (size_t t = 0; t < triangles; ++t, out += 3) {
            if (mode == kModeStrip) {
                // Every second triangle of a strip turns the other way round.
                const size_t odd = t % 2;
                out[0] = static_cast<int32_t>(list[t]);
                out[1] = static_cast<int32_t>(list[t + 1 + odd]);
                out[2] = static_cast<int32_t>(list[t + 2 - odd]);
            } else {
                out[0] = static_cast<int32_t>(list[t + 1]);
                out[1] = static_cast<int32_t>(list[t + 2]);
                out[2] = static_cast<int32_t>(list[0]);
            }
        }
    }
    endMesh(sink_);
    return true;
}

bool Gltf::emitMesh(uint64_t meshIndex, const Matrix& world) {
    if (meshIndex >= meshes_.size()) {
        return fail("mesh " + std::to_string(meshIndex) + " does not exist");
    }
    dom::array primitives;
    if (meshes_[meshIndex]["primitives"].get_array().get(primitives) != simdjson::SUCCESS) {
        return fail("mesh " + std::to_string(meshIndex) + " has no primitives list");
    }
    size_t k = 0;
    for (dom::element p : primitives) {
        dom::object primitive;
        if (p.get_object().get(primitive) != simdjson::SUCCESS) {
            return fail("primitive " + std::to_string(k) + " of mesh " + std::to_string(meshIndex) +
                        " is not an object");
        }
        const size_t firstMesh = sink_.build.meshCount();
        if (!emitPrimitive(primitive, world, meshIndex, k)) {
            return false;
        }
        noteMaterial(primitive, firstMesh);
        ++k;
    }
    return true;
}

// Reads up to n numbers of a member into out; false when it is there but not n numbers.
template <size_t N>
bool numbers(dom::object o, std::string_view key, std::array<double, N>& out, bool& present) {
    dom::array array;
    present = false;
    dom::element e;
    // An absent member leaves out as the caller set it, which is how readNodes keeps its default
    // translation, rotation and scale.
    if (o.at_key(key).get(e) != simdjson::SUCCESS) {
        return true;
    }
    // The length must be exactly N, so a matrix of 12 numbers is refused. Whole numbers are fine,
    // as simdjson's get_double converts them.
    if (e.get_array().get(array) != simdjson::SUCCESS || array.size() != N) {
        return false;
    }
    size_t i = 0;
    for (dom::element v : array) {
        if (v.get_double().get(out[i++]) != simdjson::SUCCESS) {
            return false;
        }
    }
    present = true;
    return true;
}

bool Gltf::readNodes() {
    dom::array list;
    dom::element e;
    if (root_.at_key("nodes").get(e) != simdjson::SUCCESS) {
        return true;
    }
    if (e.get_array().get(list) != simdjson::SUCCESS) {
        return fail("its nodes member is not a list");
    }
    nodes_.reserve(list.size());
    for (dom::element item : list) {
        const std::string name = "node " + std::to_string(nodes_.size());
        dom::object o;
        if (item.get_object().get(o) != simdjson::SUCCESS) {
            return fail(name + " is not an object");
        }
        Node& node = nodes_.emplace_back();
        uint64_t mesh = 0;
        if (o.at_key("mesh").get(e) == simdjson::SUCCESS) {
            if (!toIndex(e, mesh) || mesh >= meshes_.size()) {
                return fail(name + " names a mesh that does not exist");
            }
            node.mesh = static_cast<uint32_t>(mesh);
        }
        dom::array children;
        node.firstChild = static_cast<uint32_t>(children_.size());
        if (o.at_key("children").get(e) == simdjson::SUCCESS) {
            if (e.get_array().get(children) != simdjson::SUCCESS) {
                return fail(name + "'s children are not a list");
            }
            for (dom::element c : children) {
                uint64_t child = 0;
                if (!toIndex(c, child) || child > UINT32_MAX) {
                    return fail(name + " has a child that is not a node index");
                }
                children_.push_back(static_cast<uint32_t>(child));
            }
        }
        node.childCount = static_cast<uint32_t>(children_.size() - node.firstChild);
        Matrix matrix;
        std::array<double, 3> t = {0, 0, 0}, s = {1, 1, 1};
        std::array<double, 4> r = {0, 0, 0, 1};
        bool hasMatrix = false, hasT = false, hasR = false, hasS = false;
        if (!numbers(o, "matrix", matrix, hasMatrix) || !numbers(o, "translation", t, hasT) ||
            !numbers(o, "rotation", r, hasR) || !numbers(o, "scale", s, hasS)) {
            return fail(name + " has a transform that is not a list of numbers");
        }
        if (hasMatrix || hasT || hasR || hasS) {
            node.transform = static_cast<uint32_t>(transforms_.size());
            transforms_.push_back(hasMatrix ? matrix : fromTrs(t, r, s));
        }
    }
    for (size_t i = 0; i < nodes_.size(); ++i) {
        for (uint32_t k = 0; k < nodes_[i].childCount; ++k) {
            if (children_[nodes_[i].firstChild + k] >= nodes_.size()) {
                return fail("node " + std::to_string(i) + " has a child that does not exist");
            }
        }
    }
    return true;
}

bool Gltf::walk() {
    if (!readNodes() || !readAnimations()) {
        return false;
    }
    // The scene to draw: the default one, else the first, else every mesh once.
    dom::array scenes;
    const bool hasScenes =
        root_["scenes"].get_array().get(scenes) == simdjson::SUCCESS && scenes.size() > 0;
    uint64_t sceneIndex = 0;
    dom::element e;
    if (root_.at_key("scene").get(e) == simdjson::SUCCESS) {
        if (!toIndex(e, sceneIndex) || !hasScenes || sceneIndex >= scenes.size()) {
            return fail("its default scene does not exist");
        }
    }
    if (!hasScenes) {
        for (size_t m = 0; m < meshes_.size(); ++m) {
            if (!emitMesh(m, kIdentityMatrix)) {
                return false;
            }
        }
        return true;
    }
    dom::object scene;
    if (scenes.at(sceneIndex).get_object().get(scene) != simdjson::SUCCESS) {
        return fail("scene " + std::to_string(sceneIndex) + " is not an object");
    }
    std::vector<uint32_t> roots;
    dom::array rootList;
    if (scene["nodes"].get_array().get(rootList) == simdjson::SUCCESS) {
        for (dom::element r : rootList) {
            uint64_t node = 0;
            if (!toIndex(r, node) || node >= nodes_.size()) {
                return fail("scene " + std::to_string(sceneIndex) +
                            " names a node that does not exist");
            }
            roots.push_back(static_cast<uint32_t>(node));
        }
    }
    // Depth first with an explicit stack, so a deep tree cannot exhaust the call stack.
    // A node met again on its own path is a cycle. A node with several parents is drawn
    // once per path; the visits are bounded so such sharing cannot run without end.
    struct Frame {
        uint32_t node;
        Matrix world;
        size_t next = 0;
    };
    std::vector<uint8_t> onPath(nodes_.size(), 0);
    std::vector<Frame> stack;
    std::vector<uint32_t> path;
    const size_t visitLimit = 16 * nodes_.size() + 100000;
    size_t visits = 0;
    auto enter = [&](uint32_t node, const Matrix& parent) {
        if (onPath[node] != 0) {
            return fail("node " + std::to_string(node) + " is its own ancestor");
        }
        if (++visits > visitLimit) {
            return fail("its node tree is walked more often than facetor follows");
        }
        onPath[node] = 1;
        const Node& n = nodes_[node];
        stack.push_back({node, multiply(parent, n.transform == kNone ? kIdentityMatrix
                                                                     : transforms_[n.transform])});
        if (n.mesh == kNone) {
            return true;
        }
        const size_t firstMesh = meshCount(sink_);
        if (!emitMesh(n.mesh, stack.back().world)) {
            return false;
        }
        if (!animated_.empty()) {
            path.clear();
            for (const Frame& f : stack) {
                path.push_back(f.node);
            }
            noteMovingMeshes(firstMesh, path, stack.back().world);
        }
        return true;
    };
    for (uint32_t root : roots) {
        if (!enter(root, kIdentityMatrix)) {
            return false;
        }
        while (!stack.empty()) {
            Frame& top = stack.back();
            const Node& n = nodes_[top.node];
            if (top.next == n.childCount) {
                onPath[top.node] = 0;
                stack.pop_back();
                continue;
            }
            const uint32_t child = children_[n.firstChild + top.next++];
            const Matrix world = top.world;
            if (!enter(child, world)) {
                return false;
            }
        }
    }
    return true;
}

// KHR_texture_transform of a texture reference: u, v taken through translation times
// rotation times scale.
void textureTransform(dom::object texture, Material& look) {
    dom::object extensions;
    dom::object transform;
    if (texture["extensions"].get_object().get(extensions) != simdjson::SUCCESS ||
        extensions["KHR_texture_transform"].get_object().get(transform) != simdjson::SUCCESS) {
        return;
    }
    std::array<double, 2> offset{0.0, 0.0};
    std::array<double, 2> scale{1.0, 1.0};
    bool present = false;
    numbers(transform, "offset", offset, present);
    numbers(transform, "scale", scale, present);
    double rotation = 0.0;
    if (transform["rotation"].get_double().get(rotation) != simdjson::SUCCESS) {
        rotation = 0.0;
    }
    const double c = std::cos(rotation);
    const double s = std::sin(rotation);
    look.textureTransform = {static_cast<float>(c * scale[0]), static_cast<float>(s * scale[1]),
                             static_cast<float>(offset[0]),    static_cast<float>(-s * scale[0]),
                             static_cast<float>(c * scale[1]), static_cast<float>(offset[1])};
}

void Gltf::noteMaterial(dom::object primitive, size_t firstMesh) {
    uint64_t material = 0;
    dom::element e;
    const bool named =
        primitive.at_key("material").get(e) == simdjson::SUCCESS && toIndex(e, material);
    meshMaterials_.resize(sink_.build.meshCount(), -1);
    for (size_t m = firstMesh; m < meshMaterials_.size(); ++m) {
        meshMaterials_[m] = named && material <= static_cast<uint64_t>(INT32_MAX)
                                ? static_cast<int64_t>(material)
                                : -1;
    }
    // The coordinates of a textured material's set, for a primitive made into one mesh
    // over its own vertices (strips, fans and lines gathered per corner go without).
    dom::object texture;
    dom::object attributes;
    if (!named || sink_.build.meshCount() != firstMesh + 1 ||
        !baseColorTexture(material, texture) ||
        primitive["attributes"].get_object().get(attributes) != simdjson::SUCCESS) {
        return;
    }
    uint64_t set = 0;
    if (texture.at_key("texCoord").get(e) == simdjson::SUCCESS && !toIndex(e, set)) {
        return;
    }
    // KHR_texture_transform may name another set, which then replaces the reference's.
    dom::object extensions;
    dom::object transform;
    if (texture["extensions"].get_object().get(extensions) == simdjson::SUCCESS &&
        extensions["KHR_texture_transform"].get_object().get(transform) == simdjson::SUCCESS &&
        transform.at_key("texCoord").get(e) == simdjson::SUCCESS && !toIndex(e, set)) {
        return;
    }
    uint64_t index = 0;
    Accessor coords;
    const std::string saved = error_;
    const size_t vertices = static_cast<size_t>(sink_.build.mesh().vertexCount);
    if (set < 8 &&
        attributes.at_key("TEXCOORD_" + std::to_string(set)).get(e) == simdjson::SUCCESS &&
        toIndex(e, index) && accessor(index, coords) && coords.components == 2 &&
        coords.count == vertices && vertices > 0) {
        std::vector<float> uv(2 * vertices);
        if (readFloats(coords, uv.data(), 2, vertices)) {
            meshTexCoords_.resize(sink_.build.meshCount());
            meshTexCoords_[firstMesh] = std::move(uv);
        }
    }
    error_ = saved;  // a look never refuses the model
}

// The baseColorTexture of material number `material`, when it names one.
bool Gltf::baseColorTexture(uint64_t material, dom::object& out) {
    dom::array materials;
    dom::object m;
    dom::object pbr;
    return root_["materials"].get_array().get(materials) == simdjson::SUCCESS &&
           material < materials.size() &&
           materials.at(material).get_object().get(m) == simdjson::SUCCESS &&
           m["pbrMetallicRoughness"].get_object().get(pbr) == simdjson::SUCCESS &&
           pbr["baseColorTexture"].get_object().get(out) == simdjson::SUCCESS;
}

// The texture of image number `image`: from its buffer view, its data URI, or a file by
// the rule of the buffers (the model's folder or below).
int32_t Gltf::imageTexture(uint64_t image, TextureFiles& files,
                           std::unordered_map<uint64_t, int32_t>& known) {
    if (const auto found = known.find(image); found != known.end()) {
        return found->second;
    }
    int32_t texture = -1;
    dom::array images;
    dom::object o;
    const std::string name = "image " + std::to_string(image);
    if (root_["images"].get_array().get(images) == simdjson::SUCCESS && image < images.size() &&
        images.at(image).get_object().get(o) == simdjson::SUCCESS) {
        std::string_view uri;
        dom::element e;
        uint64_t viewIndex = 0;
        if (o["uri"].get_string().get(uri) == simdjson::SUCCESS) {
            if (uri.substr(0, 5) == "data:") {
                const size_t comma = uri.find(',');
                std::vector<std::byte> decoded;
                if (comma != std::string_view::npos &&
                    decodeBase64(uri.substr(comma + 1), decoded)) {
                    texture = files.fromBytes(name, decoded);
                }
            } else {
                texture = files.named(std::string(uri));
            }
        } else if (o.at_key("bufferView").get(e) == simdjson::SUCCESS && toIndex(e, viewIndex)) {
            TextSource part;
            size_t stride = 0;
            Bytes bytes;
            if (view(viewIndex, part, stride) && hold(part, bytes)) {
                texture = files.fromBytes(name, bytes);
            }
        }
    }
    known.emplace(image, texture);
    return texture;
}

// The materials' base colours (baseColorFactor, white when not given). A material index
// that names no material leaves its mesh without one: the look never refuses the model.
void Gltf::applyLooks(LoadResult& result) {
    if (!result.ok) {
        return;
    }
    Scene& scene = result.scene;
    TextureFiles files(scene, path_, TextureLookup::Confined);
    std::unordered_map<uint64_t, int32_t> images;
    dom::array materials;
    if (root_["materials"].get_array().get(materials) != simdjson::SUCCESS ||
        materials.size() == 0 || meshMaterials_.size() != scene.meshes.size()) {
        return;
    }
    for (dom::element m : materials) {
        Material look;
        dom::object material;
        dom::object pbr;
        if (m.get_object().get(material) == simdjson::SUCCESS &&
            material["pbrMetallicRoughness"].get_object().get(pbr) == simdjson::SUCCESS) {
            std::array<double, 4> factor{1.0, 1.0, 1.0, 1.0};
            bool present = false;
            if (numbers(pbr, "baseColorFactor", factor, present) && present) {
                for (size_t c = 0; c < 4; ++c) {
                    look.baseColor[c] = static_cast<float>(std::clamp(factor[c], 0.0, 1.0));
                }
            }
            dom::object texture;
            dom::element e;
            uint64_t textureIndex = 0;
            uint64_t image = 0;
            dom::array textureList;
            dom::object t;
            if (pbr["baseColorTexture"].get_object().get(texture) == simdjson::SUCCESS &&
                texture.at_key("index").get(e) == simdjson::SUCCESS && toIndex(e, textureIndex) &&
                root_["textures"].get_array().get(textureList) == simdjson::SUCCESS &&
                textureIndex < textureList.size() &&
                textureList.at(textureIndex).get_object().get(t) == simdjson::SUCCESS &&
                t.at_key("source").get(e) == simdjson::SUCCESS && toIndex(e, image)) {
                look.texture = imageTexture(image, files, images);
                textureTransform(texture, look);
            }
        }
        scene.materials.push_back(look);
    }
    for (size_t i = 0; i < scene.meshes.size(); ++i) {
        const int64_t material = meshMaterials_[i];
        if (material >= 0 && static_cast<size_t>(material) < scene.materials.size()) {
            scene.meshes[i].material = static_cast<int32_t>(material);
        }
        if (i < meshTexCoords_.size() && !meshTexCoords_[i].empty()) {
            Mesh& mesh = scene.meshes[i];
            mesh.texCoords = {static_cast<uint32_t>(scene.allTexCoords.size() / 2),
                              static_cast<uint32_t>(meshTexCoords_[i].size() / 2)};
            scene.allTexCoords.insert(scene.allTexCoords.end(), meshTexCoords_[i].begin(),
                                      meshTexCoords_[i].end());
        }
    }
}

// The inverse of a transform, by elimination with the largest pivot of each column;
// false for one that flattens space (a scale of 0), which cannot be undone.
bool invert(const Matrix& m, Matrix& out) {
    double a[4][8];
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 4; ++col) {
            a[row][col] = m[col * 4 + row];
            a[row][col + 4] = row == col ? 1.0 : 0.0;
        }
    }
    for (int col = 0; col < 4; ++col) {
        int pivot = col;
        for (int row = col + 1; row < 4; ++row) {
            if (std::fabs(a[row][col]) > std::fabs(a[pivot][col])) {
                pivot = row;
            }
        }
        if (!(std::fabs(a[pivot][col]) > 1e-300)) {
            return false;
        }
        std::swap(a[pivot], a[col]);
        const double scale = 1.0 / a[col][col];
        for (double& v : a[col]) {
            v *= scale;
        }
        for (int row = 0; row < 4; ++row) {
            if (row != col) {
                const double f = a[row][col];
                for (int k = 0; k < 8; ++k) {
                    a[row][k] -= f * a[col][k];
                }
            }
        }
    }
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 4; ++col) {
            out[col * 4 + row] = a[row][col + 4];
            if (!std::isfinite(out[col * 4 + row])) {
                return false;
            }
        }
    }
    return true;
}

// A name as a menu shows it: control bytes as '?', at most 64 bytes.
std::string clipName(std::string_view name) {
    std::string out;
    for (const char c : name.substr(0, 64)) {
        out.push_back(static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c);
    }
    return out;
}

// At most this many path entries are kept for the moving meshes, all told; the meshes
// past it are drawn still.
constexpr size_t kMaxMotionPathNodes = size_t{1} << 22;

// Node animations: every clip's channels of translation, rotation and scale, read as far
// as they are sound. A channel that names what is not there, or whose keys do not fit, is
// passed over, as are weights (morph targets): a file that showed before still does.
// CUBICSPLINE keys play as linear between their values, their tangents passed over.
bool Gltf::readAnimations() {
    dom::array list;
    if (root_["animations"].get_array().get(list) != simdjson::SUCCESS || list.size() == 0 ||
        nodes_.empty()) {
        return true;
    }
    std::vector<NodeClip> clips;
    for (dom::element e : list) {
        NodeClip clip;
        dom::object o;
        dom::array channels;
        dom::array samplers;
        if (e.get_object().get(o) != simdjson::SUCCESS ||
            o["channels"].get_array().get(channels) != simdjson::SUCCESS ||
            o["samplers"].get_array().get(samplers) != simdjson::SUCCESS) {
            continue;
        }
        std::string_view name;
        clip.name = o["name"].get_string().get(name) == simdjson::SUCCESS && !name.empty()
                        ? clipName(name)
                        : "Animation " + std::to_string(clips.size() + 1);
        for (dom::element c : channels) {
            dom::object channel;
            if (c.get_object().get(channel) == simdjson::SUCCESS) {
                readChannel(channel, samplers, clip);
            }
        }
        if (clip.channels.empty()) {
            continue;
        }
        clip.start = clip.channels[0].times.front();
        clip.end = clip.channels[0].times.back();
        for (const NodeChannel& channel : clip.channels) {
            clip.start = std::min(clip.start, channel.times.front());
            clip.end = std::max(clip.end, channel.times.back());
        }
        clips.push_back(std::move(clip));
    }
    if (clips.empty()) {
        return true;
    }
    animated_.assign(nodes_.size(), 0);
    for (const NodeClip& clip : clips) {
        for (const NodeChannel& channel : clip.channels) {
            animated_[channel.node] = 1;
        }
    }
    motion_.clips = std::move(clips);
    restIndex_.assign(nodes_.size(), kNone);
    // The rest values of the moving nodes, which their channels replace one by one; a node
    // given by a matrix keeps it (a channel may not move such a node).
    dom::array nodeList;
    if (root_["nodes"].get_array().get(nodeList) != simdjson::SUCCESS) {
        return true;
    }
    size_t i = 0;
    for (dom::element e : nodeList) {
        const size_t node = i++;
        if (node >= animated_.size() || animated_[node] == 0) {
            continue;
        }
        NodeRest rest;
        dom::object o;
        bool present = false;
        std::array<double, 16> matrix{};
        if (e.get_object().get(o) == simdjson::SUCCESS) {
            numbers(o, "translation", rest.translation, present);
            numbers(o, "rotation", rest.rotation, present);
            numbers(o, "scale", rest.scale, present);
            if (numbers(o, "matrix", matrix, present) && present) {
                rest.hasMatrix = true;
                rest.matrix = matrix;
            }
        }
        restIndex_[node] = static_cast<uint32_t>(motion_.nodes.size());
        motion_.nodes.push_back(rest);
    }
    return true;
}

bool Gltf::readChannel(dom::object channel, dom::array samplers, NodeClip& clip) {
    uint64_t samplerIndex = 0;
    uint64_t node = 0;
    uint64_t input = 0;
    uint64_t output = 0;
    dom::element e;
    dom::object target;
    dom::object sampler;
    std::string_view pathName;
    if (channel.at_key("sampler").get(e) != simdjson::SUCCESS || !toIndex(e, samplerIndex) ||
        samplerIndex >= samplers.size() ||
        channel["target"].get_object().get(target) != simdjson::SUCCESS ||
        target.at_key("node").get(e) != simdjson::SUCCESS || !toIndex(e, node) ||
        node >= nodes_.size() || target["path"].get_string().get(pathName) != simdjson::SUCCESS ||
        samplers.at(samplerIndex).get_object().get(sampler) != simdjson::SUCCESS ||
        sampler.at_key("input").get(e) != simdjson::SUCCESS || !toIndex(e, input) ||
        sampler.at_key("output").get(e) != simdjson::SUCCESS || !toIndex(e, output)) {
        return false;
    }
    NodeChannel out;
    out.node = static_cast<uint32_t>(node);
    if (pathName == "translation") {
        out.path = NodePath::Translation;
    } else if (pathName == "rotation") {
        out.path = NodePath::Rotation;
    } else if (pathName == "scale") {
        out.path = NodePath::Scale;
    } else {
        return false;
    }
    std::string_view interpolation = "LINEAR";
    if (sampler.at_key("interpolation").get(e) == simdjson::SUCCESS &&
        e.get_string().get(interpolation) != simdjson::SUCCESS) {
        return false;
    }
    const bool cubic = interpolation == "CUBICSPLINE";
    if (interpolation == "STEP") {
        out.interpolation = KeyInterpolation::Step;
    } else if (interpolation != "LINEAR" && !cubic) {
        return false;
    }
    // A channel that cannot be read is passed over: the error it made is not the file's.
    Accessor times;
    Accessor values;
    if (!accessor(input, times) || !accessor(output, values)) {
        error_.clear();
        return false;
    }
    const int n = out.path == NodePath::Rotation ? 4 : 3;
    const size_t perKey = cubic ? 3 : 1;
    const size_t keys = times.count;
    if (times.components != 1 || values.components != n || keys == 0 ||
        values.count / perKey != keys || values.count % perKey != 0) {
        return false;
    }
    // Keys kept for every clip together hold no more floats than the file has bytes / 4.
    const size_t budget = source_.size / 4 + 1024;
    const size_t left = budget > motionFloats_ ? budget - motionFloats_ : 0;
    if (keys > left / (1 + perKey * static_cast<size_t>(n))) {
        return false;
    }
    out.times.resize(keys);
    std::vector<float> raw(values.count * static_cast<size_t>(n));
    if (!readFloats(times, out.times.data(), 1, keys) ||
        !readFloats(values, raw.data(), n, values.count)) {
        error_.clear();
        return false;
    }
    for (size_t k = 0; k < keys; ++k) {
        if (!std::isfinite(out.times[k]) || (k > 0 && out.times[k] < out.times[k - 1])) {
            return false;
        }
    }
    if (cubic) {
        out.values.resize(keys * static_cast<size_t>(n));
        for (size_t k = 0; k < keys; ++k) {
            std::copy_n(raw.begin() + static_cast<ptrdiff_t>((3 * k + 1) * n), n,
                        out.values.begin() + static_cast<ptrdiff_t>(k * n));
        }
    } else {
        out.values = std::move(raw);
    }
    motionFloats_ += keys * (1 + perKey * static_cast<size_t>(n));
    clip.channels.push_back(std::move(out));
    return true;
}

// The meshes just made for the node at the end of path move when a channel moves a node
// on it: they keep the path and the inverse of where it put them at rest.
void Gltf::noteMovingMeshes(size_t firstMesh, const std::vector<uint32_t>& path,
                            const Matrix& world) {
    bool moves = false;
    for (const uint32_t node : path) {
        moves = moves || animated_[node] != 0;
    }
    const size_t lastMesh = meshCount(sink_);
    Matrix inverse{};
    if (!moves || lastMesh == firstMesh || !invert(world, inverse) ||
        path.size() > kMaxMotionPathNodes - motion_.pathNodes.size()) {
        return;
    }
    const auto first = static_cast<uint32_t>(motion_.pathNodes.size());
    for (const uint32_t node : path) {
        if (restIndex_[node] == kNone) {
            // A still node: the transform the walk gives it.
            NodeRest rest;
            const Node& n = nodes_[node];
            rest.hasMatrix = true;
            rest.matrix = n.transform == kNone ? kIdentityMatrix : transforms_[n.transform];
            restIndex_[node] = static_cast<uint32_t>(motion_.nodes.size());
            motion_.nodes.push_back(rest);
        }
        motion_.pathNodes.push_back(restIndex_[node]);
    }
    for (size_t m = firstMesh; m < lastMesh; ++m) {
        NodeMesh moving;
        moving.mesh = static_cast<uint32_t>(m);
        moving.firstPathNode = first;
        moving.pathLength = static_cast<uint32_t>(path.size());
        moving.restInverse = inverse;
        motion_.meshes.push_back(moving);
    }
}

// Hands the clips to the scene with the moving meshes' vertices at rest, their channels
// naming the nodes' places in the kept list. Channels of nodes above no mesh are dropped.
void Gltf::keepMotion(Scene& scene) {
    if (motion_.meshes.empty()) {
        return;
    }
    for (NodeClip& clip : motion_.clips) {
        std::erase_if(clip.channels,
                      [&](const NodeChannel& c) { return restIndex_[c.node] == kNone; });
        for (NodeChannel& channel : clip.channels) {
            channel.node = restIndex_[channel.node];
        }
    }
    for (NodeMesh& moving : motion_.meshes) {
        moving.restFirst = motion_.restVertices.size();
        if (moving.mesh < scene.meshes.size()) {
            const std::span<const float> rest = scene.vertices(scene.meshes[moving.mesh]);
            motion_.restVertices.insert(motion_.restVertices.end(), rest.begin(), rest.end());
        }
    }
    scene.animation.nodes = std::move(motion_);
}

LoadResult Gltf::run() {
    // A file's progress counts the bytes read from it as the model is built.
    if (source_.isFile()) {
        noteTotal(plan_, source_.size, 1);
    }
    if (!readContainer() || !readJson() || !checkExtensions() || !walk()) {
        return refuse(error_);
    }
    LoadResult result = finishSink(sink_, path_, "glTF");
    if (result.ok) {
        keepMotion(result.scene);
    }
    return result;
}

}  // namespace

bool looksLikeGltf(Bytes bytes) {
    ByteCursor cursor(bytes);
    uint32_t magic = 0;
    if (cursor.u32le(magic) && magic == kGlbMagic) {
        return true;
    }
    // A JSON object with an "asset" member among its first bytes.
    size_t i = 0;
    const auto* p = reinterpret_cast<const char*>(bytes.data());
    // Passes over a UTF-8 byte order mark; the white space that JSON allows before its first brace
    // is skipped next.
    if (bytes.size() >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) {
        i = 3;
    }
    while (i < bytes.size() && (p[i] == ' ' || p[i] == '\t' || p[i] == '\r' || p[i] == '\n')) {
        ++i;
    }
    if (i >= bytes.size() || p[i] != '{') {
        return false;
    }
    // A plain text search in at most 64 KiB, without parsing. It finds the name at any depth, so a
    // match is a strong hint and not a check, and an asset member further on goes unnoticed.
    const std::string_view head(p + i, std::min<size_t>(bytes.size() - i, 65536));
    return head.find("\"asset\"") != std::string_view::npos;
}

LoadResult parseGltf(Bytes bytes, const char* path) {
    Gltf gltf(memorySource(bytes), path, defaultChunkPlan());
    LoadResult result = gltf.run();
    gltf.applyLooks(result);
    return result;
}

LoadResult parseGltfSource(const TextSource& source, const char* path, const ChunkPlan& plan) {
    Gltf gltf(source, path, plan);
    LoadResult result = gltf.run();
    gltf.applyLooks(result);
    return result;
}

LoadResult readGltf(const char* path) {
    return readWith(parseGltf, path);
}

}  // namespace facetor
