// PLY reader: the header declares elements and their properties; the body holds them in
// ASCII or in little- or big-endian binary. The vertex element's x, y, z (and red, green,
// blue when present) and the face element's vertex_indices list make one mesh; every
// other element and property is stepped over by its declared layout. Refuses headers it
// without a format, counts the body has no room for, bad numbers, faces longer than 32767
// vertices and indices naming no vertex.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/mesh_sink.h"
#include "formats/ply.h"
#include "formats/readers.h"
#include "formats/refusal.h"
#include "io/text_chunks.h"
#include "io/text_scan.h"

namespace facetor {

namespace {

enum class Type : uint8_t { Int8, UInt8, Int16, UInt16, Int32, UInt32, Float32, Float64 };

constexpr size_t kTypeBytes[] = {1, 1, 2, 2, 4, 4, 4, 8};

size_t bytesOf(Type t) {
    return kTypeBytes[static_cast<size_t>(t)];
}

bool typeNamed(std::string_view name, Type& type) {
    static constexpr struct {
        std::string_view a, b;
        Type type;
    } kNames[] = {
        {"char", "int8", Type::Int8},        {"uchar", "uint8", Type::UInt8},
        {"short", "int16", Type::Int16},     {"ushort", "uint16", Type::UInt16},
        {"int", "int32", Type::Int32},       {"uint", "uint32", Type::UInt32},
        {"float", "float32", Type::Float32}, {"double", "float64", Type::Float64},
    };
    for (const auto& n : kNames) {
        if (name == n.a || name == n.b) {
            type = n.type;
            return true;
        }
    }
    return false;
}

struct Property {
    std::string name;
    Type type = Type::Float32;  // of the values
    bool isList = false;
    Type countType = Type::UInt8;
};

struct Element {
    std::string name;
    uint64_t count = 0;
    std::vector<Property> properties;
    size_t line = 0;
};

enum class Encoding { Ascii, Little, Big };

// What the vertex element gives: the places of x, y, z and the colours.
struct VertexLayout {
    int position[3] = {-1, -1, -1};
    int colour[3] = {-1, -1, -1};

    // True when red, green and blue all have a property.
    bool coloured() const { return colour[0] >= 0 && colour[1] >= 0 && colour[2] >= 0; }

    // The coordinate (axis) and, when colours are read, the colour channel that property
    // k of the vertex element gives; -1 for neither.
    void roleOf(size_t k, bool colours, int& axis, int& channel) const {
        for (int a = 0; a < 3; ++a) {
            axis = position[a] == static_cast<int>(k) ? a : axis;
            channel = colours && colour[a] == static_cast<int>(k) ? a : channel;
        }
    }
};

class Reader {
public:
    Reader(Bytes bytes, const char* path)
        : begin_(reinterpret_cast<const char*>(bytes.data())),
          end_(begin_ + bytes.size()),
          path_(path),
          lines_(begin_),
          sink_(bytes.size()) {}

    // Reads the file; with a plan that splits its text, an ASCII body of one instance
    // per line is read in chunks on several threads, and nothing comes back when the
    // body is of another shape (the one-thread reading then gives the answer).
    LoadResult run();
    std::optional<LoadResult> runChunked(const ChunkPlan& plan);
    // Reads the header alone; the bytes passed over to number its lines.
    size_t headerLineWork() {
        if (readHeader()) {
            checkLayout();
        }
        return lineWork_;
    }

private:
    // The 1-based line holding at, counted on from the last line asked for: the header's
    // element lines and a refusal come in order, so each byte is passed once.
    size_t lineAt(const char* at) {
        lineWork_ += static_cast<size_t>(at - (at < lines_.at ? begin_ : lines_.at));
        return lines_.lineOf(at);
    }
    bool fail(const std::string& why) {
        if (error_.empty()) {
            error_ = invalidFileText(path_, "PLY", why);
        }
        return false;
    }
    bool failAtLine(const char* at, const std::string& why) {
        return fail(why + " (line " + std::to_string(lineAt(at)) + ")");
    }
    bool failAtByte(const uint8_t* at, const std::string& why) {
        return fail(why + " (at byte " +
                    std::to_string(at - reinterpret_cast<const uint8_t*>(begin_)) + ")");
    }

    bool isVertexElement(const Element& e) const {
        return vertexElement_ >= 0 && &e == &elements_[vertexElement_];
    }
    // The face element, when it has a list of indices.
    bool isFaceElement(const Element& e) const {
        return faceElement_ >= 0 && faceList_ >= 0 && &e == &elements_[faceElement_];
    }

    bool readHeader();
    bool checkLayout();
    bool readBody();
    bool readBinaryElement(const Element& e, const uint8_t*& p);
    bool readBinaryFaces(const Element& e, const uint8_t*& p, bool tryUniform);
    bool readAsciiElement(const Element& e, TextScan& scan);
    bool readAsciiChunks(const ChunkPlan& plan);
    // One instance of e from the line [line, lineEnd); counts its face indices or
    // writes it, as `fill` says. False when the line does not hold it whole.
    bool readAsciiLine(const Element& e, const char* line, const char* lineEnd, bool fill,
                       size_t instance, size_t& indices);

    const char* begin_;
    const char* end_;
    const char* body_ = nullptr;
    const char* path_;
    LineCounter lines_;
    Encoding encoding_ = Encoding::Ascii;
    std::vector<Element> elements_;
    int vertexElement_ = -1;
    int faceElement_ = -1;
    int faceList_ = -1;  // property of the face element holding the indices
    VertexLayout layout_;
    int32_t vertexCount_ = 0;
    // Set while chunks are read: where vertices, colours and faces go.
    float* chunkVertices_ = nullptr;
    uint8_t* chunkColours_ = nullptr;
    PolygonRoom chunkFaces_{nullptr, nullptr};
    MeshSink sink_;
    std::string error_;
    size_t lineWork_ = 0;
};

std::vector<std::string_view> splitWords(std::string_view line) {
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && TextScan::isSpace(line[i])) {
            ++i;
        }
        const size_t start = i;
        while (i < line.size() && !TextScan::isSpace(line[i])) {
            ++i;
        }
        if (i > start) {
            words.push_back(line.substr(start, i - start));
        }
    }
    return words;
}

bool parseCount(std::string_view text, uint64_t& value) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

bool Reader::readHeader() {
    const char* p = begin_;
    bool first = true;
    bool formatSeen = false;
    for (;;) {
        if (p >= end_) {
            return failAtLine(p, "the header has no \"end_header\" line");
        }
        const char* lineEnd = static_cast<const char*>(std::memchr(p, '\n', end_ - p));
        const char* next = lineEnd == nullptr ? end_ : lineEnd + 1;
        const std::string_view line(p, (lineEnd == nullptr ? end_ : lineEnd) - p);
        const std::vector<std::string_view> w = splitWords(line);
        const char* at = p;
        p = next;
        if (first) {
            if (w.size() != 1 || w[0] != "ply") {
                return failAtLine(at, "it does not begin with \"ply\"");
            }
            first = false;
            continue;
        }
        if (w.empty() || w[0] == "comment" || w[0] == "obj_info") {
            continue;
        }
        if (w[0] == "end_header") {
            body_ = next;
            break;
        }
        if (w[0] == "format") {
            if (w.size() < 2 || w.size() > 3 || (w.size() == 3 && w[2] != "1.0" && w[2] != "1")) {
                return failAtLine(at, "the format line is not \"format TYPE 1.0\"");
            }
            if (w[1] == "ascii") {
                encoding_ = Encoding::Ascii;
            } else if (w[1] == "binary_little_endian") {
                encoding_ = Encoding::Little;
            } else if (w[1] == "binary_big_endian") {
                encoding_ = Encoding::Big;
            } else {
                return failAtLine(at, "the format \"" + std::string(w[1].substr(0, 40)) +
                                          "\" is not ascii or binary");
            }
            formatSeen = true;
            continue;
        }
        if (w[0] == "element") {
            Element e;
            if (w.size() != 3 || !parseCount(w[2], e.count)) {
                return failAtLine(at, "an element line is not \"element NAME COUNT\"");
            }
            e.name = w[1];
            e.line = lineAt(at);
            elements_.push_back(std::move(e));
            continue;
        }
        if (w[0] == "property") {
            if (elements_.empty()) {
                return failAtLine(at, "a property comes before any element");
            }
            Property prop;
            bool good = false;
            if (w.size() == 5 && w[1] == "list") {
                prop.isList = true;
                good = typeNamed(w[2], prop.countType) && typeNamed(w[3], prop.type) &&
                       prop.countType != Type::Float32 && prop.countType != Type::Float64;
                prop.name = w[4];
            } else if (w.size() == 3) {
                good = typeNamed(w[1], prop.type);
                prop.name = w[2];
            }
            if (!good) {
                return failAtLine(at, "a property line has no known type");
            }
            elements_.back().properties.push_back(std::move(prop));
            continue;
        }
        // Other lines (free text some exporters write) say nothing about the layout.
    }
    if (!formatSeen) {
        return fail("the header has no format line");
    }
    return true;
}

bool Reader::checkLayout() {
    for (size_t i = 0; i < elements_.size(); ++i) {
        const Element& e = elements_[i];
        if (e.name == "vertex") {
            if (vertexElement_ >= 0) {
                return fail("the header declares the vertex element twice");
            }
            vertexElement_ = static_cast<int>(i);
            static constexpr std::string_view kAxes[] = {"x", "y", "z"};
            static constexpr std::string_view kColours[] = {"red", "green", "blue"};
            static constexpr std::string_view kDiffuse[] = {"diffuse_red", "diffuse_green",
                                                            "diffuse_blue"};
            for (size_t k = 0; k < e.properties.size(); ++k) {
                const Property& prop = e.properties[k];
                for (int a = 0; a < 3; ++a) {
                    if (prop.isList) {
                        continue;
                    }
                    if (prop.name == kAxes[a] && layout_.position[a] < 0) {
                        layout_.position[a] = static_cast<int>(k);
                    }
                    if ((prop.name == kColours[a] || prop.name == kDiffuse[a]) &&
                        layout_.colour[a] < 0) {
                        layout_.colour[a] = static_cast<int>(k);
                    }
                }
            }
            if (layout_.position[0] < 0 || layout_.position[1] < 0 || layout_.position[2] < 0) {
                return fail("the vertex element (line " + std::to_string(e.line) +
                            ") has no x, y and z properties");
            }
            if (e.count > static_cast<uint64_t>(INT32_MAX)) {
                return fail("the vertex element counts more vertices than facetor holds");
            }
            vertexCount_ = static_cast<int32_t>(e.count);
        } else if (e.name == "face") {
            if (faceElement_ >= 0) {
                return fail("the header declares the face element twice");
            }
            faceElement_ = static_cast<int>(i);
            for (size_t k = 0; k < e.properties.size(); ++k) {
                const Property& prop = e.properties[k];
                if (prop.isList && (prop.name == "vertex_indices" || prop.name == "vertex_index")) {
                    faceList_ = static_cast<int>(k);
                    break;
                }
            }
            if (faceList_ < 0 && e.count > 0) {
                return fail("the face element (line " + std::to_string(e.line) +
                            ") has no vertex_indices list");
            }
            if (faceList_ >= 0 && (e.properties[faceList_].type == Type::Float32 ||
                                   e.properties[faceList_].type == Type::Float64)) {
                return fail("the face element's indices are not integers");
            }
            if (e.count > static_cast<uint64_t>(INT32_MAX)) {
                return fail("the face element counts more faces than facetor holds");
            }
        }
    }
    if (vertexElement_ < 0 && faceElement_ >= 0 && elements_[faceElement_].count > 0) {
        return fail("the file has faces but no vertex element");
    }
    return true;
}

// ---- binary ----

template <typename T>
T load(const uint8_t* p, bool big) {
    T value;
    if (!big) {
        std::memcpy(&value, p, sizeof(T));
        return value;
    }
    uint8_t swapped[sizeof(T)];
    for (size_t k = 0; k < sizeof(T); ++k) {
        swapped[k] = p[sizeof(T) - 1 - k];
    }
    std::memcpy(&value, swapped, sizeof(T));
    return value;
}

// An integer of type t at p (lists' counts and indices), as a signed 64-bit number; -1 for
// the float types.
int64_t loadInteger(const uint8_t* p, Type t, bool big) {
    switch (t) {
        case Type::Int8:
            return static_cast<int8_t>(*p);
        case Type::UInt8:
            return *p;
        case Type::Int16:
            return load<int16_t>(p, big);
        case Type::UInt16:
            return load<uint16_t>(p, big);
        case Type::Int32:
            return load<int32_t>(p, big);
        case Type::UInt32:
            return load<uint32_t>(p, big);
        default:
            return -1;
    }
}

// A value of type t at p, widened to double (every 32-bit integer is exact in a double).
double loadValue(const uint8_t* p, Type t, bool big) {
    if (t == Type::Float32) {
        return load<float>(p, big);
    }
    if (t == Type::Float64) {
        return load<double>(p, big);
    }
    return static_cast<double>(loadInteger(p, t, big));
}

float loadCoordinate(const uint8_t* p, Type t, bool big) {
    if (t == Type::Float32) {
        return load<float>(p, big);
    }
    return static_cast<float>(loadValue(p, t, big));
}

uint8_t colourByte(double value, Type t) {
    // Floats run from 0 to 1, integers from 0 to 255.
    const double scaled = t == Type::Float32 || t == Type::Float64 ? value * 255.0 : value;
    if (!(scaled > 0.0)) {
        return 0;
    }
    return scaled >= 255.0 ? 255 : static_cast<uint8_t>(std::lround(scaled));
}

// Indices of type I, stored little- or big-endian, widened to 64 bits.
template <typename I>
int64_t loadIndex(const uint8_t* p, bool big) {
    return static_cast<int64_t>(load<I>(p, big));
}

// A face element holding nothing but its index list, the common layout: one pass over
// the counts sizes the arrays exactly, a second reads the indices.
bool Reader::readBinaryFaces(const Element& e, const uint8_t*& p, bool tryUniform) {
    const auto* end = reinterpret_cast<const uint8_t*>(end_);
    const bool big = encoding_ == Encoding::Big;
    const Property& list = e.properties[0];
    const size_t countBytes = bytesOf(list.countType);
    const size_t indexBytes = bytesOf(list.type);
    // Where each block of faces starts, in the file and in the index array.
    constexpr size_t kBlock = size_t{1} << 16;
    struct Block {
        const uint8_t* at;
        size_t firstIndex;
        const uint8_t* badAt = nullptr;  // the block's first index naming no vertex
        int64_t bad = 0;
    };
    std::vector<Block> blocks;
    blocks.reserve(e.count / kBlock + 1);
    size_t total = 0;
    const uint8_t* q = p;
    uint64_t i = 0;
    // Faces that all have the first face's size (a triangle mesh) sit at fixed strides:
    // the blocks are laid out without a pass, and the reading checks every size.
    const int64_t firstSize = e.count > 0 && static_cast<size_t>(end - p) >= countBytes
                                  ? loadInteger(p, list.countType, big)
                                  : -1;
    const size_t stride = firstSize >= 0 && firstSize <= kMaxPolygonSize
                              ? countBytes + static_cast<size_t>(firstSize) * indexBytes
                              : 0;
    const bool uniform =
        tryUniform && stride > 0 && e.count <= static_cast<size_t>(end - p) / stride;
    if (uniform) {
        for (uint64_t b = 0; b * kBlock < e.count; ++b) {
            blocks.push_back(
                {p + b * kBlock * stride, b * kBlock * static_cast<size_t>(firstSize)});
        }
        i = e.count;
        q = p + e.count * stride;
        total = e.count * static_cast<size_t>(firstSize);
    }
    if (list.countType == Type::UInt8) {
        // The usual byte counts: nothing to check but the room left.
        for (; i < e.count; ++i) {
            if (i % kBlock == 0) {
                blocks.push_back({q, total});
            }
            if (q == end) {
                return failAtByte(q, "the file ends inside the face element");
            }
            const size_t n = *q;
            if (n > static_cast<size_t>(end - q - 1) / indexBytes) {
                return failAtByte(
                    q, "a list of the face element is longer than the file has room for");
            }
            q += 1 + n * indexBytes;
            total += n;
        }
    }
    for (; i < e.count; ++i) {
        if (i % kBlock == 0) {
            blocks.push_back({q, total});
        }
        if (static_cast<size_t>(end - q) < countBytes) {
            return failAtByte(q, "the file ends inside the face element");
        }
        const int64_t n = loadInteger(q, list.countType, big);
        if (n < 0 ||
            static_cast<uint64_t>(n) > static_cast<size_t>(end - q - countBytes) / indexBytes) {
            return failAtByte(q, "a list of the face element is longer than the file has room for");
        }
        if (n > kMaxPolygonSize) {
            return failAtByte(q, "a face has more than 32767 vertices");
        }
        q += countBytes + static_cast<size_t>(n) * indexBytes;
        total += static_cast<size_t>(n);
    }
    int64_t (*index)(const uint8_t*, bool) = nullptr;
    switch (list.type) {
        case Type::Int8:
            index = loadIndex<int8_t>;
            break;
        case Type::UInt8:
            index = loadIndex<uint8_t>;
            break;
        case Type::Int16:
            index = loadIndex<int16_t>;
            break;
        case Type::UInt16:
            index = loadIndex<uint16_t>;
            break;
        case Type::Int32:
            index = loadIndex<int32_t>;
            break;
        default:
            index = loadIndex<uint32_t>;
            break;
    }
    const size_t oldIndices = indexCount(sink_);
    const size_t oldSizes = polygonCount(sink_);
    const PolygonRoom room = addPolygons(sink_, e.count, total);
    std::atomic<bool> otherSize{false};
    const auto limit = static_cast<uint64_t>(vertexCount_);
    const Type countType = list.countType;
    forBlocks(blocks.size(), 1, [&](size_t first, size_t last) {
        for (size_t b = first; b < last; ++b) {
            Block& block = blocks[b];
            const uint8_t* r = block.at;
            int32_t* out = room.indices + block.firstIndex;
            const size_t faceEnd = std::min<size_t>(e.count, (b + 1) * kBlock);
            for (size_t f = b * kBlock; f < faceEnd; ++f) {
                const auto n = static_cast<int32_t>(loadInteger(r, countType, big));
                if (uniform && n != firstSize) {
                    otherSize = true;
                    return;
                }
                r += countBytes;
                room.sizes[f] = static_cast<int16_t>(n);
                for (int32_t j = 0; j < n; ++j, r += indexBytes) {
                    const int64_t v = index(r, big);
                    if (static_cast<uint64_t>(v) >= limit) {
                        block.badAt = r;
                        block.bad = v;
                        return;
                    }
                    *out++ = static_cast<int32_t>(v);
                }
            }
        }
    });
    if (otherSize) {
        // Not all one size after all: lay the faces out from their counts instead.
        keepPolygons(sink_, oldSizes, oldIndices);
        return readBinaryFaces(e, p, false);
    }
    for (const Block& block : blocks) {
        if (block.badAt != nullptr) {
            return failAtByte(block.badAt, "face index " + std::to_string(block.bad) +
                                               " names no vertex (" + std::to_string(vertexCount_) +
                                               " vertices)");
        }
    }
    p = q;
    return true;
}

bool Reader::readBinaryElement(const Element& e, const uint8_t*& p) {
    const auto* end = reinterpret_cast<const uint8_t*>(end_);
    const bool big = encoding_ == Encoding::Big;
    const bool isVertex = isVertexElement(e);
    const bool isFace = isFaceElement(e);
    if (e.properties.empty()) {
        return true;
    }
    // The fixed part of each instance, and whether that is all of it.
    size_t fixed = 0;
    bool hasList = false;
    std::vector<size_t> offsets;
    for (const Property& prop : e.properties) {
        offsets.push_back(fixed);
        fixed += bytesOf(prop.isList ? prop.countType : prop.type);
        hasList = hasList || prop.isList;
    }
    if (e.count > static_cast<size_t>(end - p) / fixed) {
        return failAtByte(p, "the " + e.name + " element counts more than the file has room for");
    }
    if (!isVertex && !isFace && !hasList) {
        p += e.count * fixed;
        return true;
    }
    if (isVertex && !hasList) {
        // Every vertex has the same size: read x, y, z and colours at their offsets.
        const size_t count = e.count;
        float* out = addVertices(sink_, count);
        const int* pos = layout_.position;
        const Type tx = e.properties[pos[0]].type;
        const Type ty = e.properties[pos[1]].type;
        const Type tz = e.properties[pos[2]].type;
        const size_t ox = offsets[pos[0]], oy = offsets[pos[1]], oz = offsets[pos[2]];
        if (!big && tx == Type::Float32 && ty == Type::Float32 && tz == Type::Float32 &&
            oy == ox + 4 && oz == ox + 8) {
            const uint8_t* base = p;
            forBlocks(count, size_t{1} << 16, [&](size_t b, size_t last) {
                const uint8_t* q = base + b * fixed;
                for (size_t i = b; i < last; ++i, q += fixed) {
                    std::memcpy(out + 3 * i, q + ox, 12);
                }
            });
        } else {
            const uint8_t* q = p;
            for (size_t i = 0; i < count; ++i, q += fixed, out += 3) {
                out[0] = loadCoordinate(q + ox, tx, big);
                out[1] = loadCoordinate(q + oy, ty, big);
                out[2] = loadCoordinate(q + oz, tz, big);
            }
        }
        if (layout_.coloured()) {
            uint8_t* rgb = addColours(sink_, count);
            const uint8_t* q = p;
            for (size_t i = 0; i < count; ++i, q += fixed) {
                for (int c = 0; c < 3; ++c) {
                    const Type t = e.properties[layout_.colour[c]].type;
                    *rgb++ = colourByte(loadValue(q + offsets[layout_.colour[c]], t, big), t);
                }
            }
        }
        p += count * fixed;
        return true;
    }
    if (isFace && e.properties.size() == 1) {
        return readBinaryFaces(e, p, true);
    }
    // Instances of varying size: walk each property in turn.
    const bool colours = isVertex && layout_.coloured();
    float* out = isVertex ? addVertices(sink_, e.count) : nullptr;
    uint8_t* rgb = colours ? addColours(sink_, e.count) : nullptr;
    if (isFace) {
        const Property& list = e.properties[faceList_];
        const size_t indexBytes = bytesOf(list.type);
        reservePolygons(sink_, e.count,
                        std::min<size_t>(e.count * 3, static_cast<size_t>(end - p) / indexBytes));
    }
    const uint32_t limit = static_cast<uint32_t>(vertexCount_);
    for (uint64_t i = 0; i < e.count; ++i) {
        for (size_t k = 0; k < e.properties.size(); ++k) {
            const Property& prop = e.properties[k];
            if (!prop.isList) {
                const size_t size = bytesOf(prop.type);
                if (static_cast<size_t>(end - p) < size) {
                    return failAtByte(p, "the file ends inside the " + e.name + " element");
                }
                if (isVertex) {
                    for (int a = 0; a < 3; ++a) {
                        if (layout_.position[a] == static_cast<int>(k)) {
                            out[a] = loadCoordinate(p, prop.type, big);
                        }
                        if (colours && layout_.colour[a] == static_cast<int>(k)) {
                            rgb[a] = colourByte(loadValue(p, prop.type, big), prop.type);
                        }
                    }
                }
                p += size;
                continue;
            }
            const size_t countBytes = bytesOf(prop.countType);
            if (static_cast<size_t>(end - p) < countBytes) {
                return failAtByte(p, "the file ends inside the " + e.name + " element");
            }
            const int64_t n = loadInteger(p, prop.countType, big);
            const uint8_t* countAt = p;
            p += countBytes;
            const size_t size = bytesOf(prop.type);
            if (n < 0 || static_cast<uint64_t>(n) > static_cast<size_t>(end - p) / size) {
                return failAtByte(countAt, "a list of the " + e.name +
                                               " element is longer than the file has room for");
            }
            if (isFace && static_cast<int>(k) == faceList_) {
                if (n > kMaxPolygonSize) {
                    return failAtByte(countAt, "a face has more than 32767 vertices");
                }
                int32_t* indices = addPolygon(sink_, static_cast<int32_t>(n));
                for (int64_t j = 0; j < n; ++j, p += size) {
                    const int64_t index = loadInteger(p, prop.type, big);
                    if (index < 0 || static_cast<uint64_t>(index) >= limit) {
                        return failAtByte(p, "face index " + std::to_string(index) +
                                                 " names no vertex (" +
                                                 std::to_string(vertexCount_) + " vertices)");
                    }
                    indices[j] = static_cast<int32_t>(index);
                }
            } else {
                p += static_cast<size_t>(n) * size;
            }
        }
        if (isVertex) {
            out += 3;
            rgb = colours ? rgb + 3 : nullptr;
        }
    }
    return true;
}

// ---- ASCII ----

// Moves to the next value, passing over white space and the "comment" lines some
// writers put among the values.
void skipToValue(TextScan& scan) {
    for (;;) {
        scan.skipSpace();
        if (scan.remaining() >= 7 && std::memcmp(scan.position(), "comment", 7) == 0) {
            scan.skipLine();
            continue;
        }
        return;
    }
}

bool endsToken(const TextScan& scan) {
    return scan.atEnd() || TextScan::isSpace(*scan.position());
}

bool readAsciiInteger(TextScan& scan, int64_t& value) {
    skipToValue(scan);
    const char* p = scan.position();
    auto [next, ec] = std::from_chars(p + (p < scan.end() && *p == '+'), scan.end(), value);
    if (ec != std::errc() || next == p) {
        return false;
    }
    scan.setPosition(next);
    return endsToken(scan);
}

bool readAsciiFloat(TextScan& scan, float& value) {
    skipToValue(scan);
    return scan.parseFloat(value) && endsToken(scan);
}

bool readAsciiDouble(TextScan& scan, double& value) {
    skipToValue(scan);
    const char* p = scan.position();
    auto [next, ec] = std::from_chars(p + (p < scan.end() && *p == '+'), scan.end(), value);
    if (ec != std::errc() && ec != std::errc::result_out_of_range) {
        return false;
    }
    scan.setPosition(next);
    return endsToken(scan);
}

bool Reader::readAsciiElement(const Element& e, TextScan& scan) {
    if (e.properties.empty()) {
        return true;
    }
    const bool isVertex = isVertexElement(e);
    const bool isFace = isFaceElement(e);
    // Each value takes at least two bytes ("0 ").
    if (e.count > (scan.remaining() + 1) / 2 / e.properties.size()) {
        return failAtLine(scan.position(),
                          "the " + e.name + " element counts more than the file has room for");
    }
    const bool colours = isVertex && layout_.coloured();
    float* out = isVertex ? addVertices(sink_, e.count) : nullptr;
    uint8_t* rgb = colours ? addColours(sink_, e.count) : nullptr;
    if (isFace) {
        reservePolygons(sink_, e.count, std::min<size_t>(e.count * 3, (scan.remaining() + 1) / 2));
    }
    const uint32_t limit = static_cast<uint32_t>(vertexCount_);
    for (uint64_t i = 0; i < e.count; ++i) {
        for (size_t k = 0; k < e.properties.size(); ++k) {
            const Property& prop = e.properties[k];
            if (!prop.isList) {
                int axis = -1;
                int colour = -1;
                if (isVertex) {
                    layout_.roleOf(k, colours, axis, colour);
                }
                if (axis >= 0) {
                    if (!readAsciiFloat(scan, out[axis])) {
                        return failAtLine(scan.position(), "a vertex coordinate is not a number");
                    }
                } else {
                    double value = 0.0;
                    if (!readAsciiDouble(scan, value)) {
                        return failAtLine(scan.position(),
                                          "a value of the " + e.name + " element is not a number");
                    }
                    if (colour >= 0) {
                        rgb[colour] = colourByte(value, prop.type);
                    }
                }
                continue;
            }
            int64_t n = 0;
            if (!readAsciiInteger(scan, n) || n < 0) {
                return failAtLine(scan.position(),
                                  "a list size of the " + e.name + " element is not a count");
            }
            if (static_cast<uint64_t>(n) > (scan.remaining() + 1) / 2) {
                return failAtLine(
                    scan.position(),
                    "a list of the " + e.name + " element is longer than the file has room for");
            }
            if (isFace && static_cast<int>(k) == faceList_) {
                if (n > kMaxPolygonSize) {
                    return failAtLine(scan.position(), "a face has more than 32767 vertices");
                }
                int32_t* indices = addPolygon(sink_, static_cast<int32_t>(n));
                for (int64_t j = 0; j < n; ++j) {
                    int64_t index = 0;
                    if (!readAsciiInteger(scan, index)) {
                        return failAtLine(scan.position(), "a face index is not a number");
                    }
                    if (index < 0 || static_cast<uint64_t>(index) >= limit) {
                        return failAtLine(scan.position(), "face index " + std::to_string(index) +
                                                               " names no vertex (" +
                                                               std::to_string(vertexCount_) +
                                                               " vertices)");
                    }
                    indices[j] = static_cast<int32_t>(index);
                }
            } else {
                for (int64_t j = 0; j < n; ++j) {
                    double value = 0.0;
                    if (!readAsciiDouble(scan, value)) {
                        return failAtLine(scan.position(),
                                          "a value of the " + e.name + " element is not a number");
                    }
                }
            }
        }
        if (isVertex) {
            out += 3;
            rgb = colours ? rgb + 3 : nullptr;
        }
        // Values after the declared ones on an instance's line are not part of it.
        scan.skipBlanks();
        if (!scan.atEnd() && *scan.position() != '\n') {
            scan.skipLine();
        }
    }
    return true;
}

bool Reader::readAsciiLine(const Element& e, const char* line, const char* lineEnd, bool fill,
                           size_t instance, size_t& indices) {
    TextScan scan(line, lineEnd);
    const bool isVertex = isVertexElement(e);
    const bool isFace = isFaceElement(e);
    const bool colours = isVertex && layout_.coloured();
    const auto limit = static_cast<uint64_t>(vertexCount_);
    for (size_t k = 0; k < e.properties.size(); ++k) {
        const Property& prop = e.properties[k];
        if (!prop.isList) {
            int axis = -1;
            int colour = -1;
            if (isVertex) {
                layout_.roleOf(k, colours, axis, colour);
            }
            if (axis >= 0) {
                float value = 0.0f;
                if (!readAsciiFloat(scan, value)) {
                    return false;
                }
                if (fill) {
                    chunkVertices_[3 * instance + axis] = value;
                }
                continue;
            }
            double value = 0.0;
            if (!readAsciiDouble(scan, value)) {
                return false;
            }
            if (fill && colour >= 0) {
                chunkColours_[3 * instance + colour] = colourByte(value, prop.type);
            }
            continue;
        }
        int64_t n = 0;
        if (!readAsciiInteger(scan, n) || n < 0 || n > kMaxPolygonSize) {
            return false;
        }
        const bool faceList = isFace && static_cast<int>(k) == faceList_;
        if (faceList && fill) {
            chunkFaces_.sizes[instance] = static_cast<int16_t>(n);
        }
        for (int64_t j = 0; j < n; ++j) {
            if (faceList) {
                int64_t index = 0;
                if (!readAsciiInteger(scan, index) || index < 0 ||
                    static_cast<uint64_t>(index) >= limit) {
                    return false;
                }
                if (fill) {
                    chunkFaces_.indices[indices] = static_cast<int32_t>(index);
                }
                ++indices;
            } else {
                double value = 0.0;
                if (!readAsciiDouble(scan, value)) {
                    return false;
                }
            }
        }
    }
    return true;
}

bool Reader::readAsciiChunks(const ChunkPlan& plan) {
    struct Chunk {
        const char* begin;
        const char* end;
        size_t lines = 0;
        size_t firstLine = 0;
        size_t firstOdd = SIZE_MAX;  // the chunk's first blank or comment line
        size_t indices = 0;          // face indices of its lines
        size_t firstIndex = 0;
        bool good = true;
    };
    const std::vector<const char*> bounds = splitAtLineStarts(body_, end_, plan);
    std::vector<Chunk> chunks;
    for (size_t i = 0; i + 1 < bounds.size(); ++i) {
        chunks.push_back({bounds[i], bounds[i + 1]});
    }
    if (chunks.size() < 2) {
        return false;
    }
    auto nextLine = [](const char* p, const char* end) {
        const void* lf = std::memchr(p, '\n', static_cast<size_t>(end - p));
        return lf == nullptr ? end : static_cast<const char*>(lf) + 1;
    };
    parallelFor(chunks.size(), plan.threads, [&](size_t i) {
        Chunk& c = chunks[i];
        for (const char* p = c.begin; p < c.end; p = nextLine(p, c.end)) {
            const char* q = p;
            while (q < c.end && (*q == ' ' || *q == '\t' || *q == '\r')) {
                ++q;
            }
            const bool blank = q == c.end || *q == '\n';
            const bool comment =
                static_cast<size_t>(c.end - q) >= 7 && std::memcmp(q, "comment", 7) == 0;
            if ((blank || comment) && c.firstOdd == SIZE_MAX) {
                c.firstOdd = c.lines;
            }
            ++c.lines;
        }
    });
    // Every instance on a line of its own, in element order. The body holds no more
    // lines than bytes, so a larger sum is no layout the chunks can take (and checked
    // that way, it cannot wrap).
    const auto bodyBytes = static_cast<uint64_t>(end_ - body_);
    std::vector<size_t> elementLine(elements_.size() + 1, 0);
    for (size_t k = 0; k < elements_.size(); ++k) {
        const Element& e = elements_[k];
        const uint64_t lines = e.properties.empty() ? 0 : e.count;
        if (lines > bodyBytes - elementLine[k]) {
            return false;
        }
        elementLine[k + 1] = elementLine[k] + lines;
    }
    const size_t needed = elementLine.back();
    size_t lines = 0;
    for (Chunk& c : chunks) {
        c.firstLine = lines;
        if (c.firstOdd != SIZE_MAX && lines + c.firstOdd < needed) {
            return false;
        }
        lines += c.lines;
    }
    if (lines < needed) {
        return false;
    }
    // Runs visit(element, instance, line, lineEnd) for the instance lines of a chunk.
    auto eachInstance = [&](Chunk& c, const auto& visit) {
        size_t line = c.firstLine;
        size_t k = 0;
        for (const char* p = c.begin; p < c.end && line < needed; ++line) {
            const char* next = nextLine(p, c.end);
            while (elementLine[k + 1] <= line) {
                ++k;
            }
            if (!visit(elements_[k], line - elementLine[k], p, next)) {
                return false;
            }
            p = next;
        }
        return true;
    };
    const bool hasFaces = faceElement_ >= 0 && faceList_ >= 0;
    noteTotal(plan, static_cast<size_t>(end_ - body_), 1);
    if (hasFaces) {
        parallelFor(chunks.size(), plan.threads, [&](size_t i) {
            Chunk& c = chunks[i];
            c.good = !planCancelled(plan) && eachInstance(c, [&](const Element& e, size_t instance,
                                                                 const char* p, const char* next) {
                // Only the face lines matter here; the second pass checks every line.
                return &e != &elements_[faceElement_] ||
                       readAsciiLine(e, p, next, false, instance, c.indices);
            });
        });
    }
    size_t indices = 0;
    for (Chunk& c : chunks) {
        if (!c.good) {
            return false;
        }
        c.firstIndex = indices;
        indices += c.indices;
    }
    if (vertexElement_ >= 0) {
        chunkVertices_ = addVertices(sink_, elements_[vertexElement_].count);
        if (layout_.coloured()) {
            chunkColours_ = addColours(sink_, elements_[vertexElement_].count);
        }
    }
    if (hasFaces) {
        chunkFaces_ = addPolygons(sink_, elements_[faceElement_].count, indices);
    }
    parallelFor(chunks.size(), plan.threads, [&](size_t i) {
        Chunk& c = chunks[i];
        size_t next = c.firstIndex;
        notePassed(plan, static_cast<size_t>(c.end - c.begin));
        c.good = !planCancelled(plan) && eachInstance(c, [&](const Element& e, size_t instance,
                                                             const char* p, const char* lineEnd) {
            size_t ignored = 0;
            return readAsciiLine(e, p, lineEnd, true, instance,
                                 hasFaces && &e == &elements_[faceElement_] ? next : ignored);
        });
    });
    for (const Chunk& c : chunks) {
        if (!c.good) {
            return false;
        }
    }
    return true;
}

std::optional<LoadResult> Reader::runChunked(const ChunkPlan& plan) {
    if (!readHeader() || !checkLayout() || encoding_ != Encoding::Ascii ||
        !splitsText(plan, static_cast<size_t>(end_ - body_))) {
        return std::nullopt;
    }
    beginMesh(sink_);
    if (!readAsciiChunks(plan)) {
        if (planCancelled(plan)) {
            return refuseCancelled();
        }
        return std::nullopt;
    }
    endMesh(sink_);
    return finishSink(sink_, path_, "PLY");
}

bool Reader::readBody() {
    if (encoding_ == Encoding::Ascii) {
        TextScan scan(body_, end_);
        for (const Element& e : elements_) {
            if (!readAsciiElement(e, scan)) {
                return false;
            }
        }
        return true;
    }
    const auto* p = reinterpret_cast<const uint8_t*>(body_);
    for (const Element& e : elements_) {
        if (!readBinaryElement(e, p)) {
            return false;
        }
    }
    return true;
}

LoadResult Reader::run() {
    if (!readHeader() || !checkLayout()) {
        return refuse(error_);
    }
    beginMesh(sink_);
    if (!readBody()) {
        return refuse(error_);
    }
    endMesh(sink_);
    return finishSink(sink_, path_, "PLY");
}

}  // namespace

bool looksLikePly(Bytes bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()),
                                std::min<size_t>(bytes.size(), 5));
    return text.substr(0, 4) == "ply\n" || text == "ply\r\n";
}

LoadResult parsePly(Bytes bytes, const char* path) {
    return parsePlyUsing(bytes, path, defaultChunkPlan());
}

LoadResult parsePlyUsing(Bytes bytes, const char* path, const ChunkPlan& plan) {
    {
        Reader chunked(bytes, path);
        if (std::optional<LoadResult> result = chunked.runChunked(plan)) {
            noteChunked(plan, true);
            return std::move(*result);
        }
    }
    noteChunked(plan, false);
    Reader reader(bytes, path);
    return reader.run();
}

size_t plyHeaderLineWork(Bytes bytes) {
    Reader reader(bytes, "");
    return reader.headerLineWork();
}

LoadResult readPly(const char* path) {
    return readWith(parsePly, path);
}

}  // namespace facetor
