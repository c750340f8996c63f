// PLY reader: the header declares elements and their properties; the body holds them in
// ASCII or in little- or big-endian binary, its lines (and the header's) ended by LF, CR LF
// or CR alone. The vertex element's x, y, z (and red, green, blue when present), the face
// element's vertex_indices lists and the tristrips element's triangle strips make one
// mesh; every other element and property is stepped over by its declared layout. Refuses
// headers without a format, counts the body has no room for, bad numbers, faces longer
// than 32767 vertices and indices naming no vertex.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cerrno>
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
#include "io/line_scan.h"
#include "io/text_chunks.h"
#include "io/text_scan.h"
#include "io/text_source.h"
#include "scene/fill_bounds.h"
#include "scene/materials.h"

namespace facetor {

namespace {

// The order is part of the contract: bytesOf uses the enumerator's value as an index into
// kTypeBytes, so a new type needs its size inserted at the same place in that table.
enum class Type : uint8_t { Int8, UInt8, Int16, UInt16, Int32, UInt32, Float32, Float64 };

constexpr size_t kTypeBytes[] = {1, 1, 2, 2, 4, 4, 4, 8};

size_t bytesOf(Type t) {
    return kTypeBytes[static_cast<size_t>(t)];
}

// Matches the older name or the sized one, exactly and case-sensitively, so "uchar" and "uint8"
// both give UInt8. An unknown name returns false and leaves type as it was, which makes readHeader
// refuse the property line.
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

// One property line of the header. For a list, type is that of the values and countType that of
// the length stored before them; for a single value countType has no meaning and keeps its
// default.
struct Property {
    std::string name;
    Type type = Type::Float32;  // of the values
    bool isList = false;
    Type countType = Type::UInt8;
};

// An element line and the property lines that follow it, in file order, since that order is the
// layout of the body. The count stays 64-bit as declared; checkLayout narrows it for vertices and
// faces after a range check. The line number serves messages alone.
struct Element {
    std::string name;
    uint64_t count = 0;
    std::vector<Property> properties;
    size_t line = 0;
};

enum class Encoding { Ascii, Little, Big };

// Lines end at a line feed, a carriage return and line feed, or a carriage return alone
// (as some CAD programs write them).

// The first line feed or carriage return from p on, or end.
const char* lineEndFrom(const char* p, const char* end) {
    while (p < end && *p != '\n' && *p != '\r') {
        ++p;
    }
    return p;
}

// True when the byte at p is a carriage return that ends its line alone.
bool isLoneReturn(const char* p, const char* end) {
    return *p == '\r' && (end - p < 2 || p[1] != '\n');
}

// Where the line after the line end at p starts.
const char* pastLineEnd(const char* p, const char* end) {
    if (p >= end) {
        return end;
    }
    return p + (isLoneReturn(p, end) || *p == '\n' ? 1 : 2);
}

// Counts lines forward from a text's start, so that a reader that asks for the line of
// many positions in order pays for each byte once; a position before the last one asked
// for starts the count over. A carriage return alone ends a line as a line feed does.
struct PlyLineCounter {
    const char* begin;
    const char* end;
    const char* at;
    size_t line = 1;

    PlyLineCounter(const char* text, const char* textEnd) : begin(text), end(textEnd), at(text) {}

    size_t lineOf(const char* p) {
        if (p < at) {
            at = begin;
            line = 1;
        }
        for (; at < p; ++at) {
            line += *at == '\n' || isLoneReturn(at, end);
        }
        return line;
    }
};

// What the vertex element gives: the places of x, y, z and the colours.
struct VertexLayout {
    // Indices into the vertex element's properties, with -1 for absent. checkLayout refuses a
    // vertex element without all three positions, so code that reads vertices may index with them
    // directly; colours need coloured() to be asked first.
    int position[3] = {-1, -1, -1};
    int colour[3] = {-1, -1, -1};

    // True when red, green and blue all have a property.
    bool coloured() const { return colour[0] >= 0 && colour[1] >= 0 && colour[2] >= 0; }

    // The coordinate (axis) and, when colours are read, the colour channel that property
    // k of the vertex element gives; -1 for neither.
    void roleOf(size_t k, bool colours, int& axis, int& channel) const {
        // No match leaves axis and channel untouched, so the caller sets both to -1 before the
        // call.
        for (int a = 0; a < 3; ++a) {
            axis = position[a] == static_cast<int>(k) ? a : axis;
            channel = colours && colour[a] == static_cast<int>(k) ? a : channel;
        }
    }
};

// How the values of an element's instances are used: which give a vertex's x, y, z and
// colours, which list holds a face's indices and which a triangle strip's (-1: none).
struct InstanceRoles {
    const Element* element;
    bool isVertex;
    bool colours;
    int faceList;
    int stripList;
    const VertexLayout* layout;
    uint64_t vertexCount;  // indices from 0 up to it name a vertex
};

struct AsciiChunk;
struct SliceRows;

class Reader {
public:
    // A reader of the text in bytes: the whole file, or its head when fileBytes (the
    // file's size) is more and only the header is read from it.
    Reader(Bytes bytes, const char* path, size_t fileBytes)
        : begin_(reinterpret_cast<const char*>(bytes.data())),
          end_(begin_ + bytes.size()),
          path_(path),
          lines_(begin_, end_),
          sink_(fileBytes) {}
    Reader(Bytes bytes, const char* path) : Reader(bytes, path, bytes.size()) {}

    // Reads the file; with a plan that splits its text, an ASCII body of one instance
    // per line is read in chunks on several threads, and nothing comes back when the
    // body is of another shape (the one-thread reading then gives the answer).
    LoadResult run();
    // With file, the reader holds the file's head only and the body is read from file.
    std::optional<LoadResult> runChunked(const ChunkPlan& plan, const TextSource* file = nullptr);
    // Reads the header from the head of source: false, with the refusal set, when it is
    // not a PLY header (or the head ends before the header does).
    bool readHeaderOnly() { return readHeader() && checkLayout(); }
    bool isBinary() const { return encoding_ != Encoding::Ascii; }
    // Where the body starts in the source.
    size_t bodyOffset() const { return static_cast<size_t>(body_ - begin_); }
    const std::string& error() const { return error_; }
    // Reads a binary body from source in slices on the plan's threads, after
    // readHeaderOnly: every element of fixed-size instances, and a face element of one
    // index list whose faces are all of one size. Nothing when the body is of another
    // layout (the reading of the whole file then gives the answer).
    std::optional<LoadResult> runBinarySlices(const TextSource& source, const ChunkPlan& plan);
    // Reads the header alone; the bytes passed over to number its lines.
    size_t headerLineWork() {
        if (readHeader()) {
            checkLayout();
        }
        return lineWork_;
    }
    // After readHeaderOnly, for a scene read from source: the face element's red, green
    // and blue become the faces' materials, one per colour. Passed over, with the scene
    // as it is, when the faces are not one polygon each of the scene's one mesh or the
    // body does not hold them as the header says.
    void readFaceColours(const TextSource& source, Scene& scene) const;
    // After readHeaderOnly, for a scene read from source: the vertex element's nx, ny and
    // nz become the mesh's normals, one per vertex, as the file gives them. Passed over,
    // with the scene as it is, when the vertices are not those of the scene's one mesh or
    // the body does not hold them as the header says.
    void readVertexNormals(const TextSource& source, Scene& scene) const;

private:
    // Reads from source's body the scalar properties of element `which` at the columns
    // column[0..2] (roles 0 to 2), one entry after another: fromWord(entry, role, word,
    // property) for an ASCII body, fromBytes(entry, role, bytes, property, big) for a
    // binary one, each false to give up. False when the body does not hold the entries
    // as the header says.
    template <typename FromWord, typename FromBytes>
    bool readPropertyTriples(const TextSource& source, int which, const int (&column)[3],
                             const FromWord& fromWord, const FromBytes& fromBytes) const;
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
    bool failAtOffset(size_t at, const std::string& why) {
        return fail(why + " (at byte " + std::to_string(at) + ")");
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
    // The tristrips element, when it has a list of indices.
    bool isStripElement(const Element& e) const {
        return stripElement_ >= 0 && stripList_ >= 0 && &e == &elements_[stripElement_];
    }
    // True when the file holds triangle strips.
    bool hasStrips() const {
        return stripElement_ >= 0 && stripList_ >= 0 && elements_[stripElement_].count > 0;
    }

    bool readHeader();
    bool checkLayout();
    // Finds the face or tristrips element e's list of indices, its property's place into
    // list; false, with the refusal set, when it has none though it has instances, or
    // its indices are no integers.
    bool findIndexList(const Element& e, int& list);
    bool readBody();
    bool readBinaryElement(const Element& e, const uint8_t*& p);
    bool readBinaryFaces(const Element& e, const uint8_t*& p, bool tryUniform);
    InstanceRoles rolesOf(const Element& e) const;
    bool readAsciiElement(const Element& e, TextScan& scan);
    bool readAsciiChunks(const TextSource& body, const ChunkPlan& plan);
    // The chunks on one thread, in order, each counted, sized and read from one read of
    // it into arrays_; false as readAsciiChunks.
    bool readAsciiChunksInOneRead(const TextSource& body, const ChunkPlan& plan,
                                  std::vector<AsciiChunk>& chunks,
                                  const std::vector<uint64_t>& elementLine);
    // The face indices of a chunk's face lines; false when one has no list size.
    bool countChunkIndices(AsciiChunk& c, const std::vector<uint64_t>& elementLine);
    // Reads a chunk's instance lines into rows; false when a line does not hold its
    // instance whole, or its faces do not fill their slice exactly.
    bool fillChunk(const AsciiChunk& c, const std::vector<uint64_t>& elementLine, SliceRows rows);

    const char* begin_;
    const char* end_;
    const char* body_ = nullptr;
    const char* path_;
    PlyLineCounter lines_;
    Encoding encoding_ = Encoding::Ascii;
    std::vector<Element> elements_;
    int vertexElement_ = -1;
    int faceElement_ = -1;
    int faceList_ = -1;  // property of the face element holding the indices
    int stripElement_ = -1;
    int stripList_ = -1;  // property of the tristrips element holding the indices
    VertexLayout layout_;
    int32_t vertexCount_ = 0;
    MeshSink sink_;
    bool ownArrays_ = false;  // the chunked reading fills arrays_ instead of the builder's
    MeshArrays arrays_;
    std::string error_;
    size_t lineWork_ = 0;
};

// The words are views into line, so they last only as long as the file's bytes; readHeader copies
// the names it keeps. Runs of white space give no empty words, and a blank line gives an empty
// vector.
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

// The whole word must be a number: "12x", "-1", "+5" and an empty word are refused, and so is a
// value that does not fit 64 bits.
bool parseCount(std::string_view text, uint64_t& value) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

bool Reader::readHeader() {
    const char* p = begin_;
    bool first = true;
    bool formatSeen = false;
    bool loneReturns = true;  // every line so far ended in a carriage return alone
    for (;;) {
        if (p >= end_) {
            return failAtLine(p, "the header has no \"end_header\" line");
        }
        const char* lineEnd = lineEndFrom(p, end_);
        const char* next = pastLineEnd(lineEnd, end_);
        const std::string_view line(p, static_cast<size_t>(lineEnd - p));
        const std::vector<std::string_view> w = splitWords(line);
        const char* at = p;
        const bool endedAlone = loneReturns;
        loneReturns = loneReturns && lineEnd < end_ && isLoneReturn(lineEnd, end_);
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
            // A binary body may start with a line feed byte: after a header of carriage
            // returns alone, end_header's carriage return ends it alone too.
            body_ = encoding_ != Encoding::Ascii && endedAlone && next == lineEnd + 2 ? lineEnd + 1
                                                                                      : next;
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
            if (!findIndexList(e, faceList_)) {
                return false;
            }
            if (e.count > static_cast<uint64_t>(INT32_MAX)) {
                return fail("the face element counts more faces than facetor holds");
            }
        } else if (e.name == "tristrips") {
            if (stripElement_ >= 0) {
                return fail("the header declares the tristrips element twice");
            }
            stripElement_ = static_cast<int>(i);
            if (!findIndexList(e, stripList_)) {
                return false;
            }
        }
    }
    if (vertexElement_ < 0 && faceElement_ >= 0 && elements_[faceElement_].count > 0) {
        return fail("the file has faces but no vertex element");
    }
    if (vertexElement_ < 0 && hasStrips()) {
        return fail("the file has triangle strips but no vertex element");
    }
    return true;
}

bool Reader::findIndexList(const Element& e, int& list) {
    for (size_t k = 0; k < e.properties.size(); ++k) {
        const Property& prop = e.properties[k];
        if (prop.isList && (prop.name == "vertex_indices" || prop.name == "vertex_index")) {
            list = static_cast<int>(k);
            break;
        }
    }
    if (list < 0 && e.count > 0) {
        return fail("the " + e.name + " element (line " + std::to_string(e.line) +
                    ") has no vertex_indices list");
    }
    if (list >= 0 &&
        (e.properties[list].type == Type::Float32 || e.properties[list].type == Type::Float64)) {
        return fail("the " + e.name + " element's indices are not integers");
    }
    return true;
}

// Cuts triangle strips into triangles as their indices come. Triangle k of a strip is
// (v[k], v[k+1], v[k+2]) for even k and (v[k+1], v[k], v[k+2]) for odd k, so that all face
// the same way; k counts from the strip's start. A triangle naming a vertex twice covers
// nothing and is dropped, though it still counts: writers put such triangles in to turn a
// strip round a corner.
struct StripCutter {
    int32_t a = 0;  // the strip's last two indices, a before b
    int32_t b = 0;
    uint64_t k = 0;  // indices of the strip so far

    // Starts a new strip (a list's start, and each -1 in it).
    void restart() { k = 0; }

    void add(MeshSink& sink, int32_t v) {
        if (k >= 2 && a != b && a != v && b != v) {
            int32_t* t = addPolygon(sink, 3);
            const bool odd = (k & 1) != 0;  // k - 2 is odd
            t[0] = odd ? b : a;
            t[1] = odd ? a : b;
            t[2] = v;
        }
        a = b;
        b = v;
        ++k;
    }
};

// The message of an index (of a face, or of a strip when strip) that names no vertex.
std::string noVertexText(bool strip, int64_t index, int32_t vertexCount) {
    return std::string(strip ? "strip" : "face") + " index " + std::to_string(index) +
           " names no vertex (" + std::to_string(vertexCount) + " vertices)";
}

// ---- binary ----

template <typename T>
T load(const uint8_t* p, bool big) {
    // Copied with memcpy because values in the body need not be aligned. Little-endian bytes are
    // taken as they are, so this counts on a little-endian host; big-endian ones are reversed
    // first: 00 00 01 00 becomes 00 01 00 00, which reads as 256.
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
    // The 64-bit result keeps large unsigned values apart from negative ones: a UInt32 of
    // 4294967295 comes back as that number and not as -1, so callers can test for a negative value
    // and for the upper limit separately.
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

// Types other than Float32 go through double and are then rounded to float, so an Int32 coordinate
// of 16777217 becomes 16777216.
float loadCoordinate(const uint8_t* p, Type t, bool big) {
    if (t == Type::Float32) {
        return load<float>(p, big);
    }
    return static_cast<float>(loadValue(p, t, big));
}

uint8_t colourByte(double value, Type t) {
    // Floats run from 0 to 1, integers from 0 to 255.
    const double scaled = t == Type::Float32 || t == Type::Float64 ? value * 255.0 : value;
    // Written as a negated comparison so that NaN gives 0 as well; converting NaN to an integer
    // would be undefined. Above that the value is rounded and capped: a float 0.5 becomes 127.5
    // and then 128, and a UInt16 of 300 becomes 255.
    if (!(scaled > 0.0)) {
        return 0;
    }
    return scaled >= 255.0 ? 255 : static_cast<uint8_t>(std::lround(scaled));
}

// A source read forward through a window of its bytes: what the pass over a body's face
// colours reads with. Every take is checked against the source's end.
class ForwardBytes {
public:
    ForwardBytes(const TextSource& source, size_t at) : source_(source), at_(at) {}

    // The next n bytes, or nullptr when the source ends first.
    const uint8_t* take(size_t n) {
        if (at_ > source_.size || n > source_.size - at_) {
            return nullptr;
        }
        if (at_ < first_ || at_ - first_ > window_.size() || n > window_.size() - (at_ - first_)) {
            const auto slice = readSlice(source_, at_, std::max(n, kWindowBytes), lease_.buffer);
            if (!slice || slice->size() < n) {
                return nullptr;
            }
            window_ = *slice;
            first_ = at_;
        }
        const auto* p = reinterpret_cast<const uint8_t*>(window_.data()) + (at_ - first_);
        at_ += n;
        return p;
    }
    bool skip(uint64_t n) {
        if (at_ > source_.size || n > source_.size - at_) {
            return false;
        }
        at_ += static_cast<size_t>(n);
        return true;
    }
    // The next line without its end (a line feed, a carriage return and line feed, or a
    // carriage return alone); false at the source's end.
    bool line(std::string& out) {
        out.clear();
        if (at_ >= source_.size) {
            return false;
        }
        while (const uint8_t* c = take(1)) {
            if (*c == '\n') {
                return true;
            }
            if (*c == '\r') {
                if (at_ < source_.size) {
                    const uint8_t* next = take(1);
                    if (next != nullptr && *next != '\n') {
                        --at_;
                    }
                }
                return true;
            }
            out += static_cast<char>(*c);
        }
        return true;
    }

private:
    static constexpr size_t kWindowBytes = size_t{1} << 20;
    const TextSource& source_;
    size_t at_;
    SliceLease lease_;
    std::span<const std::byte> window_;
    size_t first_ = 0;
};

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
            return failAtByte(block.badAt, noVertexText(false, block.bad, vertexCount_));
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
    const bool isStrip = isStripElement(e);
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
                        return failAtByte(p, noVertexText(false, index, vertexCount_));
                    }
                    indices[j] = static_cast<int32_t>(index);
                }
            } else if (isStrip && static_cast<int>(k) == stripList_) {
                StripCutter strip;
                for (int64_t j = 0; j < n; ++j, p += size) {
                    const int64_t index = loadInteger(p, prop.type, big);
                    if (index == -1) {
                        strip.restart();
                    } else if (index < 0 || static_cast<uint64_t>(index) >= limit) {
                        return failAtByte(p, noVertexText(true, index, vertexCount_));
                    } else {
                        strip.add(sink_, static_cast<int32_t>(index));
                    }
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

// ---- binary, in slices of a source ----

// Bytes read per slice of a binary body, four of the plan's chunks (4 MiB on the
// machine's plan): each slice is read on one of the load's threads into a pooled buffer
// (or seen in place in memory), so a file is never held whole.
size_t sliceBytes(const ChunkPlan& plan) {
    return std::max<size_t>(plan.chunkBytes, 1024) * 4;
}
// Faces per block of the face reading: a block stops at its first fault, as one reading
// of it in order would.
constexpr size_t kFaceBlock = size_t{1} << 16;

// Bytes [offset, offset + length) of source (clipped to its size) copied into out; how
// many were copied, fewer when the file was cut short while it is read or a read failed.
size_t copyFromSource(const TextSource& source, size_t offset, size_t length, void* out) {
    offset = std::min(offset, source.size);
    length = std::min(length, source.size - offset);
    if (!source.isFile()) {
        std::memcpy(out, source.memory + offset, length);
        return length;
    }
    auto* to = static_cast<std::byte*>(out);
    size_t done = 0;
    while (done < length) {
        const ssize_t n = pread(source.fd, to + done, length - done,
                                static_cast<off_t>(source.offset + offset + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    return done;
}

// Lowers `at` to value when value is less.
void lowerTo(std::atomic<size_t>& at, size_t value) {
    size_t seen = at.load();
    while (value < seen && !at.compare_exchange_weak(seen, value)) {
    }
}

std::optional<LoadResult> Reader::runBinarySlices(const TextSource& source, const ChunkPlan& plan) {
    const bool big = encoding_ == Encoding::Big;
    // The layout first, before anything past the header is read: where each element
    // starts, the size of its instances, and the one size of a face element's faces.
    // Anything else is left to the reading of the whole file, as is a count the file has
    // no room for, so that every refusal reads as it does there.
    struct Place {
        size_t at = 0;
        size_t stride = 0;
        int64_t faceSize = -1;
    };
    std::vector<Place> places(elements_.size());
    size_t pos = bodyOffset();
    for (size_t k = 0; k < elements_.size(); ++k) {
        const Element& e = elements_[k];
        places[k].at = pos;
        if (e.properties.empty()) {
            continue;
        }
        size_t fixed = 0;
        bool hasList = false;
        for (const Property& prop : e.properties) {
            fixed += bytesOf(prop.isList ? prop.countType : prop.type);
            hasList = hasList || prop.isList;
        }
        const size_t room = source.size - pos;
        if (e.count > room / fixed) {
            return std::nullopt;
        }
        if (!hasList) {
            places[k].stride = fixed;
            pos += e.count * fixed;
            continue;
        }
        if (!isFaceElement(e) || e.properties.size() != 1 || e.count == 0) {
            return std::nullopt;
        }
        const Property& list = e.properties[0];
        uint8_t count[4] = {};
        if (copyFromSource(source, pos, fixed, count) != fixed) {
            return std::nullopt;
        }
        const int64_t n = loadInteger(count, list.countType, big);
        if (n < 0 || n > kMaxPolygonSize) {
            return std::nullopt;
        }
        const size_t stride = fixed + static_cast<size_t>(n) * bytesOf(list.type);
        if (e.count > room / stride) {
            return std::nullopt;
        }
        places[k] = {pos, stride, n};
        pos += e.count * stride;
    }
    // A mesh without colours is laid out in arrays of its own, their pages first touched
    // by the threads that fill them, which the builder then takes over whole.
    const bool own = vertexElement_ >= 0 && !layout_.coloured();
    if (!own) {
        beginMesh(sink_);
    }
    std::atomic<size_t> shortAt{SIZE_MAX};  // the first byte a cut file did not hold
    const int threads = std::max(plan.threads, 1);
    MeshArrays givenBounds;  // the bounds of a mesh built through the sink
    for (size_t k = 0; k < elements_.size(); ++k) {
        const Element& e = elements_[k];
        const Place place = places[k];
        if (e.properties.empty() || (!isVertexElement(e) && place.faceSize < 0)) {
            continue;
        }
        const size_t count = e.count;
        if (isVertexElement(e)) {
            float* out = nullptr;
            uint8_t* rgb = nullptr;
            if (own) {
                resizeLarge(arrays_.vertices, 3 * count, threads);
                out = arrays_.vertices.data();
            } else {
                out = addVertices(sink_, count);
                rgb = layout_.coloured() ? addColours(sink_, count) : nullptr;
            }
            const size_t per = std::max<size_t>(1, sliceBytes(plan) / place.stride);
            const size_t slices = (count + per - 1) / per;
            std::vector<size_t> offsets;
            size_t offset = 0;
            for (const Property& prop : e.properties) {
                offsets.push_back(offset);
                offset += bytesOf(prop.type);
            }
            const int* axis = layout_.position;
            const Type tx = e.properties[axis[0]].type;
            const Type ty = e.properties[axis[1]].type;
            const Type tz = e.properties[axis[2]].type;
            const size_t ox = offsets[axis[0]], oy = offsets[axis[1]], oz = offsets[axis[2]];
            const bool packedFloats = !big && tx == Type::Float32 && ty == Type::Float32 &&
                                      tz == Type::Float32 && oy == ox + 4 && oz == ox + 8;
            // Nothing but x, y, z as floats: the file's bytes are the vertex array's.
            const bool direct = packedFloats && place.stride == 12 && rgb == nullptr;
            // Bounds and centre are found slice by slice as the slices are written.
            FillBounds bounds(std::span<const float>(out, 3 * count), per);
            parallelFor(slices, threads, [&](size_t s) {
                if (planCancelled(plan)) {
                    return;
                }
                const size_t first = s * per;
                const size_t n = std::min(count, first + per) - first;
                const size_t at = place.at + first * place.stride;
                if (direct) {
                    const size_t got = copyFromSource(source, at, n * 12, out + 3 * first);
                    if (got < n * 12) {
                        lowerTo(shortAt, at + got);
                    } else {
                        bounds.sliceWritten(s);
                    }
                    return;
                }
                SliceLease lease;
                const auto slice = readSlice(source, at, n * place.stride, lease.buffer);
                const size_t whole = slice ? slice->size() / place.stride : 0;
                if (whole < n) {
                    lowerTo(shortAt, at + whole * place.stride);
                }
                const auto* q = slice ? reinterpret_cast<const uint8_t*>(slice->data()) : nullptr;
                float* v = out + 3 * first;
                for (size_t i = 0; i < whole; ++i, q += place.stride, v += 3) {
                    if (packedFloats) {
                        std::memcpy(v, q + ox, 12);
                    } else {
                        v[0] = loadCoordinate(q + ox, tx, big);
                        v[1] = loadCoordinate(q + oy, ty, big);
                        v[2] = loadCoordinate(q + oz, tz, big);
                    }
                    if (rgb != nullptr) {
                        uint8_t* c = rgb + 3 * (first + i);
                        for (int j = 0; j < 3; ++j) {
                            const Type t = e.properties[layout_.colour[j]].type;
                            c[j] = colourByte(loadValue(q + offsets[layout_.colour[j]], t, big), t);
                        }
                    }
                }
                if (whole == n) {
                    bounds.sliceWritten(s);
                }
            });
            if (shortAt.load() == SIZE_MAX && !planCancelled(plan)) {
                MeshArrays& box = own ? arrays_ : givenBounds;
                box.nonFiniteVertices = bounds.finish(box.bounds, box.centerOfMass);
                box.boundsDone = true;
            }
            continue;
        }
        // A face element of faces of one size.
        const Property& list = e.properties[0];
        const size_t countBytes = bytesOf(list.countType);
        const size_t indexBytes = bytesOf(list.type);
        const auto size = static_cast<size_t>(place.faceSize);
        PolygonRoom room{nullptr, nullptr};
        if (own) {
            resizeLarge(arrays_.polygonSizes, count, threads);
            resizeLarge(arrays_.polygons, count * size, threads);
            room = {arrays_.polygonSizes.data(), arrays_.polygons.data()};
        } else {
            room = addPolygons(sink_, count, count * size);
        }
        const size_t per =
            std::max<size_t>(1, sliceBytes(plan) / (place.stride * kFaceBlock)) * kFaceBlock;
        const size_t slices = (count + per - 1) / per;
        struct Fault {
            size_t at = SIZE_MAX;  // the block's first index naming no vertex
            int64_t bad = 0;
        };
        std::vector<Fault> faults((count + kFaceBlock - 1) / kFaceBlock);
        std::atomic<bool> otherSize{false};
        const auto limit = static_cast<uint64_t>(vertexCount_);
        parallelFor(slices, threads, [&](size_t s) {
            if (planCancelled(plan)) {
                return;
            }
            const size_t first = s * per;
            const size_t n = std::min(count, first + per) - first;
            const size_t at = place.at + first * place.stride;
            SliceLease lease;
            const auto slice = readSlice(source, at, n * place.stride, lease.buffer);
            const size_t whole = slice ? slice->size() / place.stride : 0;
            if (whole < n) {
                lowerTo(shortAt, at + whole * place.stride);
            }
            const auto* base = slice ? reinterpret_cast<const uint8_t*>(slice->data()) : nullptr;
            for (size_t b = 0; b < whole; b += kFaceBlock) {
                const uint8_t* r = base + b * place.stride;
                const size_t f0 = first + b;
                int32_t* to = room.indices + f0 * size;
                const size_t blockEnd = std::min(whole, b + kFaceBlock) + first;
                for (size_t f = f0; f < blockEnd; ++f) {
                    if (loadInteger(r, list.countType, big) != place.faceSize) {
                        otherSize = true;
                        return;
                    }
                    r += countBytes;
                    room.sizes[f] = static_cast<int16_t>(size);
                    bool good = true;
                    for (size_t j = 0; j < size; ++j, r += indexBytes) {
                        const int64_t v = loadInteger(r, list.type, big);
                        if (static_cast<uint64_t>(v) >= limit) {
                            faults[f / kFaceBlock] = {at + static_cast<size_t>(r - base), v};
                            good = false;
                            break;
                        }
                        *to++ = static_cast<int32_t>(v);
                    }
                    if (!good) {
                        break;
                    }
                }
            }
        });
        if (otherSize) {
            return std::nullopt;
        }
        if (shortAt.load() == SIZE_MAX) {
            for (const Fault& fault : faults) {
                if (fault.at != SIZE_MAX) {
                    failAtOffset(fault.at, noVertexText(false, fault.bad, vertexCount_));
                    return refuse(error_);
                }
            }
        }
    }
    if (planCancelled(plan)) {
        return refuseCancelled();
    }
    if (shortAt.load() != SIZE_MAX) {
        failAtOffset(shortAt.load(), "the file ended while it was read");
        return refuse(error_);
    }
    if (own) {
        sink_.full = sink_.full || !sink_.build.addMesh(std::move(arrays_));
    } else {
        if (givenBounds.boundsDone) {
            sink_.build.setMeshBounds(givenBounds.bounds, givenBounds.centerOfMass,
                                      givenBounds.nonFiniteVertices);
        }
        endMesh(sink_);
    }
    return finishSink(sink_, path_, "PLY");
}

// ---- ASCII ----

// Moves to the next value, passing over white space and the "comment" lines some
// writers put among the values. With kOneLine the value must be on the same line: only
// blanks are passed over, and a line feed or a comment is left for the number to refuse.
template <bool kOneLine>
void skipToValue(TextScan& scan) {
    if constexpr (kOneLine) {
        scan.skipBlanks();
        return;
    }
    for (;;) {
        scan.skipSpace();
        if (scan.remaining() >= 7 && std::memcmp(scan.position(), "comment", 7) == 0) {
            scan.setPosition(pastLineEnd(lineEndFrom(scan.position(), scan.end()), scan.end()));
            continue;
        }
        return;
    }
}

// Passes over the rest of the line of an instance's last value: blanks, and values past
// the declared ones. A line feed ending it is left for the next reading to pass; a
// carriage return alone is passed, and the next instance starts after it. With kOneLine
// the line must end at a line feed (or at the end of the text): false when a carriage
// return alone ends it with more text after.
template <bool kOneLine>
[[gnu::always_inline]] inline bool passRestOfLine(TextScan& scan) {
    const char* p = scan.position();
    const char* end = scan.end();
    for (; p < end && *p != '\n'; ++p) {
        if (*p == '\r' && isLoneReturn(p, end)) {
            if constexpr (kOneLine) {
                if (end - p >= 2) {
                    return false;
                }
            }
            scan.setPosition(p + 1);
            return true;
        }
    }
    scan.setPosition(p);
    return true;
}

// A number must be followed by white space or the end of the text, so "12abc" is refused. Unlike
// in OFF files, a '#' does not end a value.
bool endsToken(const TextScan& scan) {
    return scan.atEnd() || TextScan::isSpace(*scan.position());
}

template <bool kOneLine>
bool readAsciiInteger(TextScan& scan, int64_t& value) {
    skipToValue<kOneLine>(scan);
    const char* p = scan.position();
    auto [next, ec] = std::from_chars(p + (p < scan.end() && *p == '+'), scan.end(), value);
    if (ec != std::errc() || next == p) {
        return false;
    }
    scan.setPosition(next);
    return endsToken(scan);
}

template <bool kOneLine>
bool readAsciiFloat(TextScan& scan, float& value) {
    skipToValue<kOneLine>(scan);
    return scan.parseFloat(value) && endsToken(scan);
}

template <bool kOneLine>
bool readAsciiDouble(TextScan& scan, double& value) {
    skipToValue<kOneLine>(scan);
    const char* p = scan.position();
    auto [next, ec] = std::from_chars(p + (p < scan.end() && *p == '+'), scan.end(), value);
    if (ec != std::errc() && ec != std::errc::result_out_of_range) {
        return false;
    }
    scan.setPosition(next);
    return endsToken(scan);
}

// What an instance's values can get wrong; the one-thread reading makes its message of it,
// the chunked reading takes any of them for a body it leaves to the one-thread reading.
enum class AsciiFault : uint8_t {
    None,
    Coordinate,   // a vertex coordinate is no number
    Value,        // another value is no number
    ListSize,     // a list's size is no count
    ListRoom,     // a list is longer than the text left (or the rows) can hold
    FaceSize,     // a face has more than kMaxPolygonSize indices
    IndexNumber,  // a face's or strip's index is no number
    IndexRange,   // a face's or strip's index names no vertex
    // Not wrong, but a shape only the one-thread reading takes: a strip list, or a line
    // that a carriage return alone ends before the next instance on it.
    OneThreadOnly,
};

// One instance of an element, read from scan: its declared values in order, separated by
// white space, line ends and comment lines, and then the rest of the line of its last
// value passed over (values past the declared ones are not part of it). What the
// instance gives goes to rows, the instance's place in its element being i:
//   float* vertex(i), uint8_t* colour(i)  where a vertex's x, y, z and colours go;
//   int32_t* polygon(i, n)                room for a face's n indices, or nullptr when
//                                         the rows have none (a ListRoom fault);
//   kStrips, beginStrip(), stripIndex(v)  whether the rows take triangle strips, a new
//                                         strip's start and its next index;
//   kCountsOnly                           true when only the faces' sizes are wanted: the
//                                         read ends once polygon has been given the size;
//   kOneLine                              true when the instance must lie on one line:
//                                         values are separated by blanks alone.
// On a fault scan is left where it was found, and bad holds an index that names no
// vertex. Both readings of the ASCII body use this one reading of its instances.
template <class Rows>
[[gnu::always_inline]] inline AsciiFault readInstance(const InstanceRoles& roles, TextScan& scan,
                                                      Rows& rows, uint64_t i, int64_t& bad) {
    const std::vector<Property>& properties = roles.element->properties;
    float* out = roles.isVertex ? rows.vertex(i) : nullptr;
    uint8_t* rgb = roles.colours ? rows.colour(i) : nullptr;
    for (size_t k = 0; k < properties.size(); ++k) {
        const Property& prop = properties[k];
        if (!prop.isList) {
            int axis = -1;
            int colour = -1;
            if (roles.isVertex) {
                roles.layout->roleOf(k, roles.colours, axis, colour);
            }
            if (axis >= 0) {
                if (!readAsciiFloat<Rows::kOneLine>(scan, out[axis])) {
                    return AsciiFault::Coordinate;
                }
            } else {
                double value = 0.0;
                if (!readAsciiDouble<Rows::kOneLine>(scan, value)) {
                    return AsciiFault::Value;
                }
                if (colour >= 0) {
                    rgb[colour] = colourByte(value, prop.type);
                }
            }
            continue;
        }
        int64_t n = 0;
        if (!readAsciiInteger<Rows::kOneLine>(scan, n) || n < 0) {
            return AsciiFault::ListSize;
        }
        // Each value takes at least two bytes ("0 ").
        if (static_cast<uint64_t>(n) > (scan.remaining() + 1) / 2) {
            return AsciiFault::ListRoom;
        }
        if (static_cast<int>(k) == roles.faceList) {
            if (n > kMaxPolygonSize) {
                return AsciiFault::FaceSize;
            }
            int32_t* indices = rows.polygon(i, static_cast<int32_t>(n));
            if constexpr (Rows::kCountsOnly) {
                return AsciiFault::None;
            }
            if (indices == nullptr) {
                return AsciiFault::ListRoom;
            }
            for (int64_t j = 0; j < n; ++j) {
                int64_t index = 0;
                if (!readAsciiInteger<Rows::kOneLine>(scan, index)) {
                    return AsciiFault::IndexNumber;
                }
                if (index < 0 || static_cast<uint64_t>(index) >= roles.vertexCount) {
                    bad = index;
                    return AsciiFault::IndexRange;
                }
                indices[j] = static_cast<int32_t>(index);
            }
        } else if (static_cast<int>(k) == roles.stripList) {
            if constexpr (!Rows::kStrips) {
                return AsciiFault::OneThreadOnly;
            } else {
                rows.beginStrip();
                for (int64_t j = 0; j < n; ++j) {
                    int64_t index = 0;
                    if (!readAsciiInteger<Rows::kOneLine>(scan, index)) {
                        return AsciiFault::IndexNumber;
                    }
                    if (index == -1) {
                        rows.beginStrip();
                    } else if (index < 0 || static_cast<uint64_t>(index) >= roles.vertexCount) {
                        bad = index;
                        return AsciiFault::IndexRange;
                    } else {
                        rows.stripIndex(static_cast<int32_t>(index));
                    }
                }
            }
        } else {
            for (int64_t j = 0; j < n; ++j) {
                double value = 0.0;
                if (!readAsciiDouble<Rows::kOneLine>(scan, value)) {
                    return AsciiFault::Value;
                }
            }
        }
    }
    return passRestOfLine<Rows::kOneLine>(scan) ? AsciiFault::None : AsciiFault::OneThreadOnly;
}

// The message of a fault in an instance of e.
std::string faultText(AsciiFault fault, const Element& e, int64_t bad, int32_t vertexCount) {
    const bool strip = e.name == "tristrips";
    switch (fault) {
        case AsciiFault::Coordinate:
            return "a vertex coordinate is not a number";
        case AsciiFault::Value:
            return "a value of the " + e.name + " element is not a number";
        case AsciiFault::ListSize:
            return "a list size of the " + e.name + " element is not a count";
        case AsciiFault::ListRoom:
            return "a list of the " + e.name + " element is longer than the file has room for";
        case AsciiFault::FaceSize:
            return "a face has more than 32767 vertices";
        case AsciiFault::IndexNumber:
            return strip ? "a strip index is not a number" : "a face index is not a number";
        default:
            // The one-thread reading takes every shape, so its faults never ask for it.
            assert(fault == AsciiFault::IndexRange);
            return noVertexText(strip, bad, vertexCount);
    }
}

// The one-thread reading's rows: the builder's arrays.
struct SinkRows {
    static constexpr bool kCountsOnly = false;
    static constexpr bool kOneLine = false;
    static constexpr bool kStrips = true;
    MeshSink& sink;
    float* vertices;
    uint8_t* colours;
    StripCutter strip;

    float* vertex(uint64_t i) { return vertices + 3 * i; }
    uint8_t* colour(uint64_t i) { return colours + 3 * i; }
    int32_t* polygon(uint64_t, int32_t n) { return addPolygon(sink, n); }
    void beginStrip() { strip.restart(); }
    void stripIndex(int32_t v) { strip.add(sink, v); }
};

// The chunked reading's first rows: the face indices a chunk's lines hold, nothing kept.
struct CountRows {
    static constexpr bool kCountsOnly = true;
    static constexpr bool kOneLine = false;
    static constexpr bool kStrips = false;
    size_t indices = 0;
    float unusedVertex[3] = {};
    uint8_t unusedColour[3] = {};

    float* vertex(uint64_t) { return unusedVertex; }
    uint8_t* colour(uint64_t) { return unusedColour; }
    int32_t* polygon(uint64_t, int32_t n) {
        indices += static_cast<size_t>(n);
        return nullptr;
    }
};

// The chunked reading's rows: the whole arrays, laid out from the counts, and the slice of
// the index array that a chunk's faces fill.
struct SliceRows {
    static constexpr bool kCountsOnly = false;
    static constexpr bool kOneLine = true;
    static constexpr bool kStrips = false;
    float* vertices;
    uint8_t* colours;
    int16_t* sizes;
    int32_t* next;  // where the chunk's next face index goes
    int32_t* end;   // the end of its slice

    float* vertex(uint64_t i) { return vertices + 3 * i; }
    uint8_t* colour(uint64_t i) { return colours + 3 * i; }
    int32_t* polygon(uint64_t i, int32_t n) {
        sizes[i] = static_cast<int16_t>(n);
        if (n > end - next) {
            return nullptr;
        }
        int32_t* at = next;
        next += n;
        return at;
    }
};

InstanceRoles Reader::rolesOf(const Element& e) const {
    const bool isVertex = isVertexElement(e);
    return {&e,
            isVertex,
            isVertex && layout_.coloured(),
            isFaceElement(e) ? faceList_ : -1,
            isStripElement(e) ? stripList_ : -1,
            &layout_,
            static_cast<uint64_t>(vertexCount_)};
}

// Both loops over instances take every call of the number reading inline (flatten): left
// to itself the compiler keeps the float and integer reads as calls, a fifth slower.
[[gnu::flatten]] bool Reader::readAsciiElement(const Element& e, TextScan& scan) {
    if (e.properties.empty()) {
        return true;
    }
    const InstanceRoles roles = rolesOf(e);
    // Each value takes at least two bytes ("0 ").
    if (e.count > (scan.remaining() + 1) / 2 / e.properties.size()) {
        return failAtLine(scan.position(),
                          "the " + e.name + " element counts more than the file has room for");
    }
    SinkRows rows{sink_,
                  roles.isVertex ? addVertices(sink_, e.count) : nullptr,
                  roles.colours ? addColours(sink_, e.count) : nullptr,
                  {}};
    if (isFaceElement(e)) {
        reservePolygons(sink_, e.count, std::min<size_t>(e.count * 3, (scan.remaining() + 1) / 2));
    }
    // A cursor of the loop's own, which the compiler can keep in a register.
    TextScan at(scan.position(), scan.end());
    for (uint64_t i = 0; i < e.count; ++i) {
        int64_t bad = 0;
        const AsciiFault fault = readInstance(roles, at, rows, i, bad);
        if (fault != AsciiFault::None) {
            return failAtLine(at.position(), faultText(fault, e, bad, vertexCount_));
        }
    }
    scan.setPosition(at.position());
    return true;
}

// A piece of the ASCII body, whole lines, read on its own: its lines are instances in
// element order, one a line, numbered on from the lines of the chunks before it.
struct AsciiChunk {
    size_t from = 0;  // the chunk's bytes in the body
    size_t to = 0;
    const char* begin = nullptr;  // the chunk's text while a pass reads it
    const char* end = nullptr;
    size_t lines = 0;      // line starts in the chunk
    size_t firstLine = 0;  // the body's line the chunk starts at
    size_t indices = 0;    // face indices of its lines
    size_t firstIndex = 0;
    size_t leadingSum = 0;  // the leading counts of its lines, when they are face lines
    bool usual = true;      // false once it meets a line it cannot take exactly

    // Reads the chunk's text from the body into buffer (or sees it in memory) for a
    // pass; false when the file ended before the chunk's end or could not be read.
    bool view(const TextSource& body, SliceBuffer& buffer) {
        const auto text = readSlice(body, from, to - from, buffer);
        if (!text || text->size() != to - from) {
            return false;
        }
        begin = reinterpret_cast<const char*>(text->data());
        end = begin + text->size();
        return true;
    }
};

// The number a line starts with, the list size it holds when it is a face line whose list
// comes first: digits after blanks and an optional '+', as the instance reading takes
// them; 0 when there are none. Numbers past any face's size stop growing once they are
// past it, so a sum of them cannot wrap. Only a guess of the face line's size, which the
// filling checks.
inline size_t leadingCount(const char* p, const char* end) {
    p = skipLineBlanks(p, end);
    p += p < end && *p == '+';
    size_t n = 0;
    for (; p < end && static_cast<unsigned>(*p - '0') < 10; ++p) {
        if (n <= kMaxPolygonSize) {
            n = n * 10 + static_cast<size_t>(*p - '0');
        }
    }
    return n;
}

// The body's first line of each element's instances, and after the last element the
// lines they take in all: the element of line `line` is the last whose first line is at or
// before it (elements of no lines share their first line with the next).
size_t elementOfLine(const std::vector<uint64_t>& elementLine, uint64_t line) {
    const auto after = std::upper_bound(elementLine.begin(), elementLine.end() - 1, line);
    return static_cast<size_t>(after - elementLine.begin()) - 1;
}

bool Reader::countChunkIndices(AsciiChunk& c, const std::vector<uint64_t>& elementLine) {
    const uint64_t first = std::max<uint64_t>(c.firstLine, elementLine[faceElement_]);
    const uint64_t last = std::min<uint64_t>(c.firstLine + c.lines, elementLine[faceElement_ + 1]);
    if (first >= last) {
        return true;
    }
    const InstanceRoles roles = rolesOf(elements_[faceElement_]);
    CountRows rows;
    uint64_t line = c.firstLine;
    bool good = true;
    forEachLineStart(c.begin, c.end, [&](const char* p) {
        if (line >= first) {
            TextScan scan(p, c.end);
            int64_t bad = 0;
            good = readInstance(roles, scan, rows, line - elementLine[faceElement_], bad) ==
                   AsciiFault::None;
        }
        ++line;
        return good && line < last;
    });
    c.indices = rows.indices;
    return good;
}

[[gnu::flatten]] bool Reader::fillChunk(const AsciiChunk& c,
                                        const std::vector<uint64_t>& elementLine, SliceRows rows) {
    const uint64_t needed = elementLine.back();
    uint64_t line = c.firstLine;
    // One cursor over the chunk: each instance lies on its line (the rows take values on
    // one line only), so the line after it starts where its reading stopped, past the
    // line feed.
    TextScan scan(c.begin, c.end);
    while (line < needed && !scan.atEnd()) {
        const size_t k = elementOfLine(elementLine, line);
        const InstanceRoles roles = rolesOf(elements_[k]);
        const uint64_t first = elementLine[k];
        const uint64_t last = std::min(elementLine[k + 1], needed);
        for (; line < last && !scan.atEnd(); ++line) {
            int64_t bad = 0;
            if (readInstance(roles, scan, rows, line - first, bad) != AsciiFault::None) {
                return false;
            }
            if (!scan.atEnd() && *scan.position() == '\n') {
                scan.setPosition(scan.position() + 1);
            }
        }
    }
    return rows.next == rows.end;
}

// Counts the line starts of a chunk's text and, when the face list comes first, the
// sizes they lead with.
void countChunkLines(AsciiChunk& c, bool leadingSizes) {
    // Tallies of the loop's own: the text's bytes may alias the chunk's fields, which
    // would then be stored and loaded again for every line.
    size_t lines = 0;
    size_t sum = 0;
    const char* end = c.end;
    if (leadingSizes) {
        forEachLineStart(c.begin, end, [&](const char* p) {
            ++lines;
            sum += leadingCount(p, end);
            return true;
        });
    } else {
        forEachLineStart(c.begin, end, [&](const char*) {
            ++lines;
            return true;
        });
    }
    c.lines = lines;
    c.leadingSum = sum;
}

// The bases of a chunk are those the chunks before it add up to, so it lands where the
// passes over all chunks would put it; the index array grows chunk by chunk from room for
// triangles.
bool Reader::readAsciiChunksInOneRead(const TextSource& body, const ChunkPlan& plan,
                                      std::vector<AsciiChunk>& chunks,
                                      const std::vector<uint64_t>& elementLine) {
    const bool hasFaces = faceElement_ >= 0 && faceList_ >= 0;
    const bool leadingSizes = hasFaces && faceList_ == 0;
    const size_t vertices = elements_[vertexElement_].count;
    const size_t polygons = hasFaces ? elements_[faceElement_].count : 0;
    const uint64_t faceFirst = hasFaces ? elementLine[faceElement_] : 0;
    const uint64_t faceLast = hasFaces ? elementLine[faceElement_ + 1] : 0;
    noteTotal(plan, body.size, 1);
    resizeLarge(arrays_.vertices, 3 * vertices);
    resizeLarge(arrays_.polygonSizes, polygons);
    // Room for triangles, marked for huge pages as resizeLarge marks it; each index takes
    // at least two bytes, so the room stays within the body's size.
    const size_t room = std::min(polygons * 3, body.size / 2 + 1);
    arrays_.polygons.reserve(room);
    adviseHugePages(arrays_.polygons.data(), room * sizeof(int32_t));
    SliceLease lease;
    size_t lines = 0;
    size_t indices = 0;
    for (AsciiChunk& c : chunks) {
        if (planCancelled(plan) || !c.view(body, lease.buffer)) {
            return false;
        }
        countChunkLines(c, leadingSizes);
        c.firstLine = lines;
        lines += c.lines;
        if (hasFaces) {
            if (leadingSizes && c.firstLine >= faceFirst && c.firstLine + c.lines <= faceLast) {
                c.indices = c.leadingSum;
            } else if (!countChunkIndices(c, elementLine)) {
                return false;
            }
            // As on several threads: no room past what the chunk's bytes can hold.
            if (c.indices > (c.to - c.from) / 2) {
                return false;
            }
        }
        c.firstIndex = indices;
        indices += c.indices;
        arrays_.polygons.resize(indices);
        SliceRows slice{arrays_.vertices.data(), nullptr, arrays_.polygonSizes.data(), nullptr,
                        nullptr};
        if (hasFaces) {
            slice.next = arrays_.polygons.data() + c.firstIndex;
            slice.end = slice.next + c.indices;
        }
        if (!fillChunk(c, elementLine, slice)) {
            return false;
        }
        notePassed(plan, c.to - c.from);
    }
    return lines >= elementLine.back();
}

bool Reader::readAsciiChunks(const TextSource& body, const ChunkPlan& plan) {
    // Each pass reads every chunk from the body again, so a file's text is never held
    // whole; one thread, filling arrays of the reading's own, reads each chunk once.
    const std::optional<std::vector<size_t>> bounds = splitSourceAtLineStarts(body, plan);
    if (!bounds || bounds->size() < 3) {
        return false;
    }
    std::vector<AsciiChunk> chunks(bounds->size() - 1);
    for (size_t i = 0; i < chunks.size(); ++i) {
        chunks[i].from = (*bounds)[i];
        chunks[i].to = (*bounds)[i + 1];
    }
    const bool hasFaces = faceElement_ >= 0 && faceList_ >= 0;
    // A face element whose list comes first holds its sizes at its lines' starts: the
    // count of the lines sums them as well, so a chunk of face lines alone needs no pass
    // of its own to size its slice.
    const bool leadingSizes = hasFaces && faceList_ == 0;
    // Every instance on a line of its own, in element order. The body holds no more
    // lines than bytes, so a larger sum is no layout the chunks can take (and checked
    // that way, it cannot wrap).
    const auto bodyBytes = static_cast<uint64_t>(body.size);
    std::vector<uint64_t> elementLine(elements_.size() + 1, 0);
    for (size_t k = 0; k < elements_.size(); ++k) {
        const Element& e = elements_[k];
        const uint64_t lines = e.properties.empty() ? 0 : e.count;
        if (lines > bodyBytes - elementLine[k]) {
            return false;
        }
        elementLine[k + 1] = elementLine[k] + lines;
    }
    if (plan.threads <= 1 && ownArrays_) {
        return readAsciiChunksInOneRead(body, plan, chunks, elementLine);
    }
    parallelFor(chunks.size(), plan.threads, [&](size_t i) {
        AsciiChunk& c = chunks[i];
        SliceLease lease;
        if (!c.view(body, lease.buffer)) {
            c.usual = false;
            return;
        }
        countChunkLines(c, leadingSizes);
    });
    for (const AsciiChunk& c : chunks) {
        if (!c.usual) {
            return false;
        }
    }
    size_t lines = 0;
    for (AsciiChunk& c : chunks) {
        c.firstLine = lines;
        lines += c.lines;
    }
    if (lines < elementLine.back()) {
        return false;
    }
    noteTotal(plan, static_cast<size_t>(bodyBytes), 1);
    if (hasFaces) {
        // Only the faces' sizes, to lay out the index array; the filling checks each line.
        // A chunk of face lines alone has them summed already when the list comes first.
        const uint64_t faceFirst = elementLine[faceElement_];
        const uint64_t faceLast = elementLine[faceElement_ + 1];
        parallelFor(chunks.size(), plan.threads, [&](size_t i) {
            AsciiChunk& c = chunks[i];
            if (leadingSizes && c.firstLine >= faceFirst && c.firstLine + c.lines <= faceLast) {
                c.indices = c.leadingSum;
            } else {
                SliceLease lease;
                c.usual = !planCancelled(plan) && c.view(body, lease.buffer) &&
                          countChunkIndices(c, elementLine);
            }
            // Each index takes a digit and the blank before it: a chunk's lines can hold no
            // more, whatever sizes they claim, and no room is asked for past that.
            c.usual = c.usual && c.indices <= (c.to - c.from) / 2;
        });
    }
    size_t indices = 0;
    for (AsciiChunk& c : chunks) {
        if (!c.usual) {
            return false;
        }
        c.firstIndex = indices;
        indices += c.indices;
    }
    SliceRows rows{nullptr, nullptr, nullptr, nullptr, nullptr};
    PolygonRoom faces{nullptr, nullptr};
    const size_t vertices = vertexElement_ >= 0 ? elements_[vertexElement_].count : 0;
    const size_t polygons = hasFaces ? elements_[faceElement_].count : 0;
    if (ownArrays_) {
        // Arrays of the reading's own, their pages first touched by the threads that fill
        // them rather than cleared here on one thread; each entry is written once.
        resizeLarge(arrays_.vertices, 3 * vertices, plan.threads);
        resizeLarge(arrays_.polygonSizes, polygons, plan.threads);
        resizeLarge(arrays_.polygons, indices, plan.threads);
        rows.vertices = arrays_.vertices.data();
        faces = {arrays_.polygonSizes.data(), arrays_.polygons.data()};
    } else {
        if (vertexElement_ >= 0) {
            rows.vertices = addVertices(sink_, vertices);
            if (layout_.coloured()) {
                rows.colours = addColours(sink_, vertices);
            }
        }
        if (hasFaces) {
            faces = addPolygons(sink_, polygons, indices);
        }
    }
    rows.sizes = faces.sizes;
    parallelFor(chunks.size(), plan.threads, [&](size_t i) {
        AsciiChunk& c = chunks[i];
        notePassed(plan, c.to - c.from);
        SliceRows slice = rows;
        if (hasFaces) {
            slice.next = faces.indices + c.firstIndex;
            slice.end = slice.next + c.indices;
        }
        SliceLease lease;
        c.usual =
            !planCancelled(plan) && c.view(body, lease.buffer) && fillChunk(c, elementLine, slice);
    });
    for (const AsciiChunk& c : chunks) {
        if (!c.usual) {
            return false;
        }
    }
    return true;
}

std::optional<LoadResult> Reader::runChunked(const ChunkPlan& plan, const TextSource* file) {
    // Triangle strips are left to the one-thread reading: a strip is one list, often one
    // line of the whole body, and the triangles a chunk's strips give are not known
    // before they are read.
    if (!readHeader() || !checkLayout() || encoding_ != Encoding::Ascii || hasStrips()) {
        return std::nullopt;
    }
    // A file's head that ends where the header does may have cut its last line end in two.
    if (file != nullptr && bodyOffset() >= static_cast<size_t>(end_ - begin_)) {
        return std::nullopt;
    }
    const TextSource body = file != nullptr
                                ? sourceFrom(*file, bodyOffset())
                                : memorySource({reinterpret_cast<const std::byte*>(body_),
                                                static_cast<size_t>(end_ - body_)});
    if (!splitsText(plan, body.size)) {
        return std::nullopt;
    }
    // The colours go through the builder; a mesh of vertices and faces alone is laid out
    // in arrays of its own, which the builder then takes over whole.
    ownArrays_ = vertexElement_ >= 0 && !layout_.coloured();
    if (!ownArrays_) {
        beginMesh(sink_);
    }
    if (!readAsciiChunks(body, plan)) {
        if (planCancelled(plan)) {
            return refuseCancelled();
        }
        return std::nullopt;
    }
    if (ownArrays_) {
        sink_.full = sink_.full || !sink_.build.addMesh(std::move(arrays_));
    } else {
        endMesh(sink_);
    }
    return finishSink(sink_, path_, "PLY");
}

bool Reader::readBody() {
    // Both branches read the elements in the order declared, each starting where the last one
    // ended, as nothing in the body marks where an element begins. Bytes after the last element
    // are not looked at.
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

// The reading that decides: it takes the layouts runChunked declines and turns the first error
// into the refusal.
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
    // "ply", blanks some writers leave after it, and a line end of any kind.
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()),
                                std::min<size_t>(bytes.size(), 64));
    if (text.substr(0, 3) != "ply") {
        return false;
    }
    const size_t after = text.find_first_not_of(" \t", 3);
    return after != std::string_view::npos && (text[after] == '\n' || text[after] == '\r');
}

namespace {

// The columns of element e's scalar properties named names[0..2], -1 where it has none;
// the first property of a name counts.
void findScalarColumns(const Element& e, const std::string_view (&names)[3], int (&column)[3]) {
    for (size_t k = 0; k < e.properties.size(); ++k) {
        for (int c = 0; c < 3; ++c) {
            if (!e.properties[k].isList && e.properties[k].name == names[c] && column[c] < 0) {
                column[c] = static_cast<int>(k);
            }
        }
    }
}

}  // namespace

template <typename FromWord, typename FromBytes>
bool Reader::readPropertyTriples(const TextSource& source, int which, const int (&column)[3],
                                 const FromWord& fromWord, const FromBytes& fromBytes) const {
    const Element& element = elements_[static_cast<size_t>(which)];
    const auto roleOf = [&column](size_t k) {
        for (int c = 0; c < 3; ++c) {
            if (column[c] == static_cast<int>(k)) {
                return c;
            }
        }
        return -1;
    };
    ForwardBytes in(source, bodyOffset());
    if (encoding_ == Encoding::Ascii) {
        std::string text;
        for (int i = 0; i < which; ++i) {
            for (uint64_t l = 0; l < elements_[static_cast<size_t>(i)].count; ++l) {
                if (!in.line(text)) {
                    return false;
                }
            }
        }
        for (uint64_t entry = 0; entry < element.count; ++entry) {
            if (!in.line(text)) {
                return false;
            }
            const std::vector<std::string_view> words = splitWords(text);
            size_t w = 0;
            for (size_t k = 0; k < element.properties.size(); ++k) {
                const Property& prop = element.properties[k];
                if (w >= words.size()) {
                    return false;
                }
                if (prop.isList) {
                    uint64_t n = 0;
                    if (!parseCount(words[w], n) || n > words.size() - w - 1) {
                        return false;
                    }
                    w += 1 + static_cast<size_t>(n);
                    continue;
                }
                const int role = roleOf(k);
                if (role >= 0 && !fromWord(entry, role, words[w], prop)) {
                    return false;
                }
                ++w;
            }
        }
        return true;
    }
    const bool big = encoding_ == Encoding::Big;
    auto walk = [&](const Element& e, bool take) {
        for (uint64_t i = 0; i < e.count; ++i) {
            for (size_t k = 0; k < e.properties.size(); ++k) {
                const Property& prop = e.properties[k];
                if (prop.isList) {
                    const uint8_t* p = in.take(bytesOf(prop.countType));
                    const int64_t n = p != nullptr ? loadInteger(p, prop.countType, big) : -1;
                    if (n < 0 || !in.skip(static_cast<uint64_t>(n) * bytesOf(prop.type))) {
                        return false;
                    }
                    continue;
                }
                const int role = take ? roleOf(k) : -1;
                if (role < 0) {
                    if (!in.skip(bytesOf(prop.type))) {
                        return false;
                    }
                    continue;
                }
                const uint8_t* p = in.take(bytesOf(prop.type));
                if (p == nullptr || !fromBytes(i, role, p, prop, big)) {
                    return false;
                }
            }
        }
        return true;
    };
    for (int i = 0; i < which; ++i) {
        const Element& e = elements_[static_cast<size_t>(i)];
        size_t fixed = 0;
        bool list = false;
        for (const Property& prop : e.properties) {
            fixed += bytesOf(prop.isList ? prop.countType : prop.type);
            list = list || prop.isList;
        }
        if (!list ? e.count > UINT64_MAX / std::max<size_t>(fixed, 1) || !in.skip(e.count * fixed)
                  : !walk(e, false)) {
            return false;
        }
    }
    return walk(element, true);
}

void Reader::readFaceColours(const TextSource& source, Scene& scene) const {
    if (faceElement_ < 0 || hasStrips() || scene.meshes.size() != 1) {
        return;
    }
    const Element& face = elements_[static_cast<size_t>(faceElement_)];
    int colour[3] = {-1, -1, -1};
    static constexpr std::string_view kColours[] = {"red", "green", "blue"};
    findScalarColumns(face, kColours, colour);
    Mesh& mesh = scene.meshes[0];
    if (colour[0] < 0 || colour[1] < 0 || colour[2] < 0 || face.count == 0 ||
        face.count != static_cast<uint64_t>(mesh.polygonCount)) {
        return;
    }
    // The colours, three bytes a face (the face count is the mesh's, which the file held).
    std::vector<uint8_t> rgb(3 * face.count);
    const auto fromWord = [&rgb](uint64_t f, int role, std::string_view word,
                                 const Property& prop) {
        double value = 0.0;
        const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
        if (error != std::errc{}) {
            return false;
        }
        rgb[3 * f + static_cast<size_t>(role)] = colourByte(value, prop.type);
        return true;
    };
    const auto fromBytes = [&rgb](uint64_t f, int role, const uint8_t* p, const Property& prop,
                                  bool big) {
        rgb[3 * f + static_cast<size_t>(role)] =
            colourByte(loadValue(p, prop.type, big), prop.type);
        return true;
    };
    if (!readPropertyTriples(source, faceElement_, colour, fromWord, fromBytes)) {
        return;
    }
    ColorMaterials materials(scene.materials);
    mesh.polygonMaterials = {static_cast<uint32_t>(scene.allPolygonMaterials.size()),
                             static_cast<uint32_t>(face.count)};
    for (uint64_t f = 0; f < face.count; ++f) {
        scene.allPolygonMaterials.push_back(
            materials.of(rgb[3 * f], rgb[3 * f + 1], rgb[3 * f + 2]));
    }
}

void Reader::readVertexNormals(const TextSource& source, Scene& scene) const {
    if (vertexElement_ < 0 || scene.meshes.size() != 1) {
        return;
    }
    const Element& vertex = elements_[static_cast<size_t>(vertexElement_)];
    int axis[3] = {-1, -1, -1};
    static constexpr std::string_view kNames[] = {"nx", "ny", "nz"};
    findScalarColumns(vertex, kNames, axis);
    Mesh& mesh = scene.meshes[0];
    if (axis[0] < 0 || axis[1] < 0 || axis[2] < 0 || vertex.count == 0 ||
        vertex.count != mesh.vertices.count) {
        return;
    }
    // Three floats a vertex (the count is the mesh's, which the file held).
    std::vector<float> normals(3 * vertex.count);
    const auto fromWord = [&normals](uint64_t v, int role, std::string_view word, const Property&) {
        float value = 0.0f;
        const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
        if (error != std::errc{}) {
            return false;
        }
        normals[3 * v + static_cast<size_t>(role)] = value;
        return true;
    };
    const auto fromBytes = [&normals](uint64_t v, int role, const uint8_t* p, const Property& prop,
                                      bool big) {
        normals[3 * v + static_cast<size_t>(role)] =
            static_cast<float>(loadValue(p, prop.type, big));
        return true;
    };
    if (!readPropertyTriples(source, vertexElement_, axis, fromWord, fromBytes)) {
        return;
    }
    mesh.normals = {static_cast<uint32_t>(scene.allNormals.size() / 3),
                    static_cast<uint32_t>(vertex.count)};
    mesh.normalsPerCorner = false;
    scene.allNormals.insert(scene.allNormals.end(), normals.begin(), normals.end());
}

LoadResult parsePly(Bytes bytes, const char* path) {
    return parsePlyUsing(bytes, path, defaultChunkPlan());
}

namespace {

// The head of a file that its header is read from; a longer header is read from the
// whole file.
constexpr size_t kHeadBytes = 64 * 1024;

// The reading of a whole file held in memory: an ASCII body in chunks when it can be,
// else on one thread.
LoadResult parseWholePly(Bytes bytes, const char* path, const ChunkPlan& plan, bool chunks = true) {
    if (chunks) {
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

// A binary body read from the source in slices, when its header (read from head, the
// source's first bytes) allows; nothing otherwise.
std::optional<LoadResult> parseBinarySlices(const TextSource& source, Bytes head, const char* path,
                                            const ChunkPlan& plan) {
    Reader reader(head, path, source.size);
    // A head that ends where the header does may have cut its last line end in two.
    if (!reader.readHeaderOnly() || !reader.isBinary() ||
        (head.size() < source.size && reader.bodyOffset() >= head.size())) {
        return std::nullopt;
    }
    return reader.runBinarySlices(source, plan);
}

LoadResult parsePlyFrom(const TextSource& source, const char* path, const ChunkPlan& plan) {
    if (!source.isFile()) {
        const Bytes bytes(source.memory, source.size);
        if (std::optional<LoadResult> result = parseBinarySlices(source, bytes, path, plan)) {
            return std::move(*result);
        }
        return parseWholePly(bytes, path, plan);
    }
    {
        SliceLease lease;
        const auto head = readSlice(source, 0, kHeadBytes, lease.buffer);
        if (!head) {
            return refuseFile(path, "cannot be opened.\n");
        }
        if (std::optional<LoadResult> result = parseBinarySlices(source, *head, path, plan)) {
            return std::move(*result);
        }
        Reader chunked(*head, path, source.size);
        if (std::optional<LoadResult> result = chunked.runChunked(plan, &source)) {
            noteChunked(plan, true);
            return std::move(*result);
        }
    }
    const std::optional<FileBytes> bytes = readWholeSource(source);
    if (!bytes) {
        return refuseFile(path, "cannot be opened.\n");
    }
    // The chunks of the file could not take its text: nor could those of the bytes.
    return parseWholePly(bytes->span(), path, plan, false);
}

}  // namespace

namespace {

// The scene's face colours, read from source in a pass of their own.
LoadResult withFaceColours(LoadResult result, const TextSource& source, const char* path) {
    if (!result.ok || result.scene.meshes.size() != 1) {
        return result;
    }
    SliceLease lease;
    const auto head = readSlice(source, 0, std::min(source.size, size_t{1} << 20), lease.buffer);
    if (!head) {
        return result;
    }
    Reader reader(*head, path, source.size);
    if (reader.readHeaderOnly()) {
        reader.readFaceColours(source, result.scene);
        reader.readVertexNormals(source, result.scene);
    }
    return result;
}

}  // namespace

LoadResult parsePlyUsing(Bytes bytes, const char* path, const ChunkPlan& plan) {
    return withFaceColours(parsePlyFrom(memorySource(bytes), path, plan), memorySource(bytes),
                           path);
}

LoadResult parsePlySource(const TextSource& source, const char* path, const ChunkPlan& plan) {
    return withFaceColours(parsePlyFrom(source, path, plan), source, path);
}

size_t plyHeaderLineWork(Bytes bytes) {
    Reader reader(bytes, "");
    return reader.headerLineWork();
}

LoadResult readPly(const char* path) {
    return readWith(parsePly, path);
}

}  // namespace facetor
