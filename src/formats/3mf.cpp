// 3MF reader: a ZIP package whose model parts are XML. Every build item is drawn: its
// object's mesh, or its components down their tree, each leaf mesh one mesh of the scene
// moved into world space by the transforms on the way. Parts named through p:path are
// read too. Colours of base materials and colour groups are given to the corners of the
// triangles; a vertex whose corners differ in colour is drawn as one vertex per colour.
// A mesh's beam lattice is drawn as a second mesh, of line segments over the same
// vertices; the beams' radii, caps and sets are passed over.
// Refuses packages that are not ZIP archives, parts that inflate past what the package
// can justify, XML that is not well formed, bad numbers, indices past their lists,
// unknown or repeated ids, component cycles and required extensions it does not read.
#include <expat.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "formats/readers.h"
#include "formats/refusal.h"
#include "scene/scene_builder.h"

namespace facetor {

namespace {

constexpr std::string_view kFormat = "3MF";
constexpr std::string_view kCoreSpace = "http://schemas.microsoft.com/3dmanufacturing/core/2015/02";
// The draft namespace older writers still use; its geometry reads as the current one.
constexpr std::string_view kOldCoreSpace = "http://schemas.microsoft.com/3dmanufacturing/2013/01";
constexpr std::string_view kMaterialSpace =
    "http://schemas.microsoft.com/3dmanufacturing/material/2015/02";
constexpr std::string_view kProductionSpace =
    "http://schemas.microsoft.com/3dmanufacturing/production/2015/06";
constexpr std::string_view kBeamSpace =
    "http://schemas.microsoft.com/3dmanufacturing/beamlattice/2017/02";
constexpr std::string_view kModelRelation =
    "http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel";
constexpr std::string_view kDefaultRootPart = "3D/3dmodel.model";

// Components deeper than this are refused: no real assembly nests so far, and the walk
// over them recurses.
constexpr int kMaxComponentDepth = 32;
// A deflated XML part shrinks at most a few dozen times; a part that claims to inflate to
// more than this many times the whole package is a bomb and is refused before inflating.
constexpr uint64_t kMaxInflation = 64;
constexpr uint64_t kInflationSlack = uint64_t{64} << 20;
constexpr size_t kReadChunk = size_t{1} << 16;
// A package's own picture is a thumbnail: more than this is not one.
constexpr uint64_t kMaxPictureBytes = uint64_t{16} << 20;

constexpr uint32_t kNoColour = 0xFF000000u;
// What a corner without a colour gets in a mesh whose other corners have one.
constexpr uint32_t kPlainColour = 0xC8C8C8u;

using Transform = std::array<float, 12>;  // m00 m01 m02 m10 ... m32, as the file writes it
constexpr Transform kIdentity{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};

// a then b: a point goes through a first.
Transform compose(const Transform& a, const Transform& b) {
    Transform out{};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 3; ++c) {
            float sum = r == 3 ? b[9 + c] : 0.0f;
            for (int k = 0; k < 3; ++k) {
                sum += a[3 * r + k] * b[3 * k + c];
            }
            out[3 * r + c] = sum;
        }
    }
    return out;
}

enum class ObjectKind : uint8_t { Empty, Mesh, Components };

struct Component {
    uint32_t part = 0;  // index into Package::parts
    uint32_t objectId = 0;
    Transform transform = kIdentity;
};

struct Object {
    uint32_t id = 0;
    ObjectKind kind = ObjectKind::Empty;
    bool other = false;  // type "other": never drawn
    Range vertices;      // in Part::vertices, three floats each
    Range triangles;     // in Part::triangles, three indices each
    Range beams;         // in Part::beams, two indices each
    Range components;    // in Part::components
    bool coloured = false;
    // What the walk works out once: instanced triangles and vertices (saturating), and
    // whether the object is on the walk's path now.
    bool counted = false;
    bool visiting = false;
    int height = 0;  // the deepest chain of components below it
    uint64_t instancedTriangles = 0;
    uint64_t instancedVertices = 0;
    uint64_t instancedBeams = 0;  // and the vertices under them, in instancedVertices
    uint64_t instancedMeshes = 0;
    // A coloured mesh's drawn vertices: its own, then copies for the corners whose colour
    // differs from their vertex's first one.
    Range split;             // in Part::splitSource
    size_t cornerStart = 0;  // in Part::splitCorners, three per triangle
};

struct Group {
    Range colours;  // in Part::colours
};

enum class ResourceKind : uint8_t { Object, Colours, Other };
struct Resource {
    ResourceKind kind;
    uint32_t index;
};

struct Part {
    std::string name;
    zip_int64_t entry = -1;  // in the archive
    std::vector<float> vertices;
    std::vector<uint32_t> triangles;
    std::vector<uint32_t> beams;
    // Packed 0xRRGGBB per corner of every triangle, or kNoColour; empty until the part's
    // first coloured triangle.
    std::vector<uint32_t> corners;
    bool anyColour = false;
    std::vector<Component> components;
    std::vector<Object> objects;
    std::vector<uint32_t> colours;
    std::vector<Group> groups;
    std::unordered_map<uint32_t, Resource> resources;
    // Per coloured mesh: the source vertex and colour of each drawn vertex, and the
    // drawn vertex of each corner.
    std::vector<uint32_t> splitSource;
    std::vector<uint32_t> splitColour;
    std::vector<uint32_t> splitCorners;
};

struct Item {
    uint32_t part = 0;
    uint32_t objectId = 0;
    Transform transform = kIdentity;
};

// Where an element sits, for the checks of what may appear inside what.
enum class Place : uint8_t {
    Other,
    Model,
    Resources,
    Object,
    Mesh,
    Vertices,
    Triangles,
    BeamLattice,
    Beams,
    Components,
    Build,
    BaseMaterials,
    ColourGroup,
};

struct Reader;

struct VertexText {
    std::string_view xyz[3];
};
struct TriangleText {
    std::string_view v[3];
    std::string_view pid;
    std::string_view p[3];
};

// The budget of the reader's own lists while the parts are read (the scene's arrays
// have SceneBuilder's): 8 times the package plus 32 MB, which with the scene's makes the
// memory bound of every reader.
struct Budget {
    size_t limit = 0;
    size_t held = 0;
};

template <typename T>
bool push(Budget& budget, std::vector<T>& list, const T& value) {
    if (list.size() == list.capacity()) {
        const size_t grown = std::max<size_t>(256, list.capacity() * 2);
        const size_t bytes = grown * sizeof(T);
        if (bytes > budget.limit || budget.held > budget.limit - bytes) {
            return false;
        }
        budget.held += bytes;
        list.reserve(grown);
    }
    list.push_back(value);
    return true;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' ||
                             text.front() == '\r')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' ||
                             text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

// A whole attribute as one number, never by the locale: "20,000" is refused, not 20.
bool parseFloat(std::string_view text, float& value) {
    text = trimmed(text);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && stop == end && !text.empty();
}

bool parseIndex(std::string_view text, uint32_t& value) {
    // Most indices are a few digits and nothing else: read those at once.
    if (!text.empty() && text.size() <= 9) {
        uint32_t number = 0;
        size_t i = 0;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            number = number * 10 + static_cast<uint32_t>(text[i] - '0');
        }
        if (i == text.size()) {
            value = number;
            return true;
        }
    }
    text = trimmed(text);
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && stop == end && !text.empty();
}

bool parseTransform(std::string_view text, Transform& out) {
    for (float& value : out) {
        text = trimmed(text);
        size_t cut = text.find_first_of(" \t\r\n");
        cut = cut == std::string_view::npos ? text.size() : cut;
        if (!parseFloat(text.substr(0, cut), value)) {
            return false;
        }
        text.remove_prefix(cut);
    }
    return trimmed(text).empty();
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// "#RRGGBB" or "#RRGGBBAA" (alpha is not drawn).
bool parseColour(std::string_view text, uint32_t& rgb) {
    text = trimmed(text);
    if ((text.size() != 7 && text.size() != 9) || text[0] != '#') {
        return false;
    }
    uint32_t value = 0;
    for (size_t i = 1; i < text.size(); ++i) {
        const int digit = hexDigit(text[i]);
        if (digit < 0) {
            return false;
        }
        value = value << 4 | static_cast<uint32_t>(digit);
    }
    rgb = text.size() == 9 ? value >> 8 : value;
    return true;
}

// An expanded name from the namespace-aware parser: "URI local" or just "local".
struct Name {
    std::string_view space;
    std::string_view local;
};

Name splitName(const XML_Char* name) {
    const std::string_view text = name;
    const size_t cut = text.rfind(' ');
    if (cut == std::string_view::npos) {
        return {{}, text};
    }
    return {text.substr(0, cut), text.substr(cut + 1)};
}

bool isCore(std::string_view space) {
    return space == kCoreSpace || space == kOldCoreSpace;
}

// Hands out an entry's inflated bytes run by run, never more than its declared size.
// A big entry is inflated on a helper thread a few runs ahead of the parse, so the two
// overlap. Each run has kHeadRoom bytes before it that the parse may write until it asks
// for the next run: there it puts the cut end of the run before, so a token is whole.
class Inflater {
public:
    static constexpr size_t kHeadRoom = size_t{1} << 16;

    Inflater(zip_file_t* file, uint64_t size) : file_(file), left_(size) {
        const size_t runBytes = size > kAheadFrom ? kAheadRun : kReadChunk;
        for (Slot& slot : slots_) {
            slot.data.resize(kHeadRoom + runBytes);
        }
        if (size > kAheadFrom) {
            try {
                helper_ = std::thread([this] { inflateAhead(); });
            } catch (const std::system_error&) {
                // No thread to be had: inflate as the parse asks.
            }
        }
    }
    ~Inflater() { stop(); }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // The next run; false when the entry does not inflate to its declared size.
    bool next(std::span<char>& run, bool& last) {
        if (!helper_.joinable()) {
            Slot& slot = slots_[0];
            fill(slot);
            run = {slot.data.data() + kHeadRoom, slot.size};
            last = slot.last;
            return !slot.bad;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        if (handedOut_ > 0) {
            slots_[(handedOut_ - 1) % kSlots].full = false;
            changed_.notify_all();
        }
        Slot& slot = slots_[handedOut_ % kSlots];
        changed_.wait(lock, [&] { return slot.full; });
        ++handedOut_;
        run = {slot.data.data() + kHeadRoom, slot.size};
        last = slot.last;
        return !slot.bad;
    }

    // Ends the helper (a parse that stops early leaves the rest uninflated).
    void stop() {
        if (helper_.joinable()) {
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                stopping_ = true;
            }
            changed_.notify_all();
            helper_.join();
        }
    }

private:
    static constexpr size_t kSlots = 4;
    static constexpr uint64_t kAheadFrom = uint64_t{4} << 20;
    static constexpr size_t kAheadRun = size_t{1} << 20;

    struct Slot {
        std::vector<char> data;
        size_t size = 0;
        bool full = false;
        bool last = false;
        bool bad = false;
    };

    // Fills the slot with the next bytes of the entry, up to what it declares.
    void fill(Slot& slot) {
        slot.size = 0;
        slot.bad = false;
        const size_t room = slot.data.size() - kHeadRoom;
        char* const start = slot.data.data() + kHeadRoom;
        while (slot.size < room && left_ > 0) {
            const uint64_t want = std::min<uint64_t>(left_, room - slot.size);
            const zip_int64_t got = zip_fread(file_, start + slot.size, want);
            if (got <= 0) {
                slot.bad = true;
                break;
            }
            slot.size += static_cast<size_t>(got);
            left_ -= static_cast<uint64_t>(got);
        }
        // libzip compares an entry's checksum on the read that finds its end: one more
        // read must find nothing, or the bytes handed out are not those the archive holds.
        if (!slot.bad && left_ == 0) {
            char past = 0;
            if (zip_fread(file_, &past, 1) != 0) {
                slot.bad = true;
            }
        }
        slot.last = slot.bad || left_ == 0;
    }

    void inflateAhead() {
        for (size_t k = 0;; ++k) {
            Slot& slot = slots_[k % kSlots];
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [&] { return !slot.full || stopping_; });
                if (stopping_) {
                    return;
                }
            }
            fill(slot);
            const bool last = slot.last;
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                slot.full = true;
            }
            changed_.notify_all();
            if (last) {
                return;
            }
        }
    }

    zip_file_t* file_;
    uint64_t left_;
    std::array<Slot, kSlots> slots_;
    std::thread helper_;
    std::mutex mutex_;
    std::condition_variable changed_;
    size_t handedOut_ = 0;
    bool stopping_ = false;
};

// What the scan of a model part keeps from one run to the next: whether it still reads
// vertices and triangles itself, and the cut token at the end of the last run.
struct ScanState {
    bool begun = false;
    bool scanning = true;
    std::string carry;
    // After elements the scan could not read, the next ones it leaves to the parser
    // without a look, twice as many each time up to kMostPassed: each look costs a call
    // of the parser, which a part of such elements only would pay for every element.
    static constexpr size_t kMostPassed = 4096;
    size_t passing = 0;
    size_t passed = 0;
};

bool feedScanned(Reader& reader, ScanState& state, std::span<char> run, bool last);

// The package being read: the archive, its parts and the build.
struct Package {
    zip_t* archive = nullptr;
    const char* path = "";
    uint64_t packageBytes = 0;
    uint64_t inflated = 0;
    Budget budget;
    std::vector<std::unique_ptr<Part>> parts;
    std::unordered_map<zip_int64_t, uint32_t> partsByEntry;
    std::vector<Item> items;
    std::string error;

    ~Package() {
        if (archive != nullptr) {
            zip_discard(archive);
        }
    }

    bool fail(std::string why) {
        if (error.empty()) {
            error = invalidFileText(path, kFormat, why);
        }
        return false;
    }
    bool failWhole(std::string text) {
        if (error.empty()) {
            error = std::move(text);
        }
        return false;
    }

    // The index of the part of that name (a leading '/' dropped), added to be read when
    // it is new.
    // The number of the part of that name (a leading '/' dropped), added to be read when
    // it is new; kNoPart, with the refusal set, when the archive holds no such entry or
    // the part's record passes the budget. Parts are known by their archive entries, so
    // there are never more parts than entries.
    static constexpr uint32_t kNoPart = UINT32_MAX;
    uint32_t partIndex(std::string_view written) {
        while (!written.empty() && written.front() == '/') {
            written.remove_prefix(1);
        }
        std::string name(written);
        const zip_int64_t entry = locate(name);
        if (entry < 0) {
            fail("it names a model part, " + name + ", that it does not hold");
            return kNoPart;
        }
        const auto found = partsByEntry.find(entry);
        if (found != partsByEntry.end()) {
            return found->second;
        }
        const size_t bytes = sizeof(Part) + name.size() + 64;
        if (bytes > budget.limit - budget.held) {
            fail("it holds more than memory allows");
            return kNoPart;
        }
        budget.held += bytes;
        parts.push_back(std::make_unique<Part>());
        parts.back()->name = std::move(name);
        parts.back()->entry = entry;
        const uint32_t number = static_cast<uint32_t>(parts.size() - 1);
        partsByEntry.emplace(entry, number);
        return number;
    }

    // The archive entry of a part name: as written, else with its %XX escapes decoded.
    zip_int64_t locate(const std::string& name) const {
        zip_int64_t index = zip_name_locate(archive, name.c_str(), ZIP_FL_NOCASE);
        if (index >= 0 || name.find('%') == std::string::npos) {
            return index;
        }
        std::string decoded;
        for (size_t i = 0; i < name.size(); ++i) {
            if (name[i] == '%' && i + 2 < name.size() && hexDigit(name[i + 1]) >= 0 &&
                hexDigit(name[i + 2]) >= 0) {
                decoded += static_cast<char>(hexDigit(name[i + 1]) * 16 + hexDigit(name[i + 2]));
                i += 2;
            } else {
                decoded += name[i];
            }
        }
        return zip_name_locate(archive, decoded.c_str(), ZIP_FL_NOCASE);
    }

    // Streams one entry through parser, never more bytes than its declared size, after
    // checking that size against what the package can justify. With a reader, the runs
    // of vertices and triangles it can read itself go to it instead of the parser.
    bool streamEntry(zip_int64_t index, const std::string& name, XML_Parser parser,
                     Reader* scanned = nullptr);
    // Gives the parser the next bytes of the part; false, with the refusal set, when they
    // are not well formed or a handler stopped it.
    bool feed(XML_Parser parser, const std::string& name, const char* data, size_t size, bool last);
};

bool Package::feed(XML_Parser parser, const std::string& name, const char* data, size_t size,
                   bool last) {
    if (XML_Parse(parser, data, static_cast<int>(size), last) != XML_STATUS_ERROR) {
        return true;
    }
    if (error.empty()) {
        fail("its part " + name +
             " is not well-formed XML: " + XML_ErrorString(XML_GetErrorCode(parser)) + " (line " +
             std::to_string(XML_GetCurrentLineNumber(parser)) + ")");
    }
    return false;
}

bool Package::streamEntry(zip_int64_t index, const std::string& name, XML_Parser parser,
                          Reader* scanned) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &stat) != 0 ||
        (stat.valid & ZIP_STAT_SIZE) == 0) {
        return fail("its part " + name + " cannot be read");
    }
    const uint64_t allowed = kMaxInflation * packageBytes + kInflationSlack;
    if (stat.size > allowed || inflated > allowed - stat.size) {
        return fail("its part " + name + " inflates to more than memory allows");
    }
    inflated += stat.size;
    zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0);
    if (file == nullptr) {
        return fail("its part " + name + " cannot be inflated");
    }
    Inflater inflater(file, stat.size);
    ScanState scan;
    bool ok = true;
    for (bool last = false; ok && !last;) {
        std::span<char> run;
        if (!inflater.next(run, last)) {
            ok = fail("its part " + name + " cannot be inflated");
            break;
        }
        ok = scanned != nullptr ? feedScanned(*scanned, scan, run, last)
                                : feed(parser, name, run.data(), run.size(), last);
    }
    inflater.stop();
    zip_fclose(file);
    return ok;
}

// The handlers of one model part.
struct Reader {
    Reader(Package& p, uint32_t number, XML_Parser xml)
        : package(p), partNumber(number), root(number == 0), parser(xml) {}
    Package& package;
    uint32_t partNumber;
    bool root;
    XML_Parser parser;
    std::vector<Place> places;
    std::vector<std::pair<std::string, std::string>> prefixes;
    // Per scope of a default namespace declaration: whether it is a core one.
    std::vector<uint8_t> defaultCore;
    bool sawModel = false;
    bool sawResources = false;
    bool sawBuild = false;
    // The object being read, and its default property.
    bool inObject = false;
    bool objectHasPid = false;
    uint32_t objectPid = 0;
    uint32_t objectPindex = 0;
    Group* group = nullptr;

    Part& part() { return *package.parts[partNumber]; }

    void stop(std::string why) {
        package.fail(std::move(why) + " (line " + std::to_string(XML_GetCurrentLineNumber(parser)) +
                     ")");
        XML_StopParser(parser, XML_FALSE);
    }
    void stopWhole(std::string text) {
        package.failWhole(std::move(text));
        XML_StopParser(parser, XML_FALSE);
    }
    void overBudget() { stop("it holds more than memory allows"); }

    static const XML_Char* find(const XML_Char** attributes, const char* name) {
        for (size_t i = 0; attributes[i] != nullptr; i += 2) {
            if (std::strcmp(name, attributes[i]) == 0) {
                return attributes[i + 1];
            }
        }
        return nullptr;
    }
    static std::string_view attribute(const XML_Char** attributes, const char* name) {
        const XML_Char* value = find(attributes, name);
        return value == nullptr ? std::string_view() : std::string_view(value);
    }
    static bool hasAttribute(const XML_Char** attributes, const char* name) {
        return find(attributes, name) != nullptr;
    }

    Place parent() const { return places.empty() ? Place::Other : places.back(); }

    bool addResource(const XML_Char** attributes, ResourceKind kind, uint32_t index) {
        uint32_t id = 0;
        if (!parseIndex(attribute(attributes, "id"), id)) {
            stop("a resource has no valid id");
            return false;
        }
        if (!part().resources.emplace(id, Resource{kind, index}).second) {
            stop("two resources share id " + std::to_string(id));
            return false;
        }
        return true;
    }

    void startModel(const XML_Char** attributes);
    void startObject(const XML_Char** attributes);
    void startVertex(const XML_Char** attributes);
    void startTriangle(const XML_Char** attributes);
    void startBeam(const XML_Char** attributes);
    // A vertex or triangle from its attributes' texts (an absent one has no data). When
    // quiet, a fault only returns false and leaves the element to the XML parser, whose
    // handlers then refuse it with the message and line.
    bool addVertex(const VertexText& text, bool quiet);
    bool addTriangle(const TriangleText& text, bool quiet);
    // Whether the parser stands in a core vertex or triangle list with nothing pending,
    // so the scan may read a run of those elements.
    const char* scanRun(const char* at, const char* end, Place list, size_t& breaks, bool& cut);
    bool inList(Place list) const {
        return package.error.empty() && parent() == list && !defaultCore.empty() &&
               defaultCore.back() != 0;
    }
    void startComponent(const XML_Char** attributes, bool item);
    void startColour(const XML_Char** attributes, const char* name);
    void start(const XML_Char* name, const XML_Char** attributes);
    void end();
};

void Reader::startModel(const XML_Char** attributes) {
    sawModel = true;
    std::string_view required = attribute(attributes, "requiredextensions");
    while (!(required = trimmed(required)).empty()) {
        size_t cut = required.find_first_of(" \t\r\n");
        cut = cut == std::string_view::npos ? required.size() : cut;
        const std::string_view prefix = required.substr(0, cut);
        required.remove_prefix(cut);
        const std::string* space = nullptr;
        for (const auto& [declared, uri] : prefixes) {
            if (declared == prefix) {
                space = &uri;
            }
        }
        if (space == nullptr) {
            return stop("a required extension's prefix, " + std::string(prefix) +
                        ", names no namespace");
        }
        if (*space != kMaterialSpace && *space != kProductionSpace && *space != kBeamSpace &&
            !isCore(*space)) {
            return stopWhole(cannotShowFileText(package.path, "the 3MF extension " + *space));
        }
    }
}

void Reader::startObject(const XML_Char** attributes) {
    Part& p = part();
    const std::string_view type = attribute(attributes, "type");
    if (!type.empty() && type != "model" && type != "other" && type != "support" &&
        type != "solidsupport" && type != "surface") {
        return stop("an object's type, " + std::string(type) + ", is not one 3MF knows");
    }
    // A property index says nothing without the group it indexes.
    if (!hasAttribute(attributes, "pid") && hasAttribute(attributes, "pindex")) {
        return stop("an object's pindex comes without a pid");
    }
    if (!addResource(attributes, ResourceKind::Object, static_cast<uint32_t>(p.objects.size()))) {
        return;
    }
    Object object;
    parseIndex(attribute(attributes, "id"), object.id);
    object.other = type == "other";
    object.vertices.first = static_cast<uint32_t>(p.vertices.size() / 3);
    object.triangles.first = static_cast<uint32_t>(p.triangles.size() / 3);
    object.beams.first = static_cast<uint32_t>(p.beams.size() / 2);
    object.components.first = static_cast<uint32_t>(p.components.size());
    if (!push(package.budget, p.objects, object)) {
        return overBudget();
    }
    inObject = true;
    objectHasPid = hasAttribute(attributes, "pid");
    objectPindex = 0;
    if (objectHasPid && (!parseIndex(attribute(attributes, "pid"), objectPid) ||
                         (hasAttribute(attributes, "pindex") &&
                          !parseIndex(attribute(attributes, "pindex"), objectPindex)))) {
        return stop("an object's property is not a number");
    }
}

void Reader::startVertex(const XML_Char** attributes) {
    // One pass over the attributes: vertices are most of a model.
    VertexText text;
    for (size_t i = 0; attributes[i] != nullptr; i += 2) {
        const XML_Char* key = attributes[i];
        if (key[0] >= 'x' && key[0] <= 'z' && key[1] == '\0') {
            text.xyz[key[0] - 'x'] = attributes[i + 1];
        }
    }
    addVertex(text, false);
}

bool Reader::addVertex(const VertexText& text, bool quiet) {
    Part& p = part();
    float xyz[3];
    for (int k = 0; k < 3; ++k) {
        if (text.xyz[k].data() == nullptr || !parseFloat(text.xyz[k], xyz[k])) {
            return quiet ? false : (stop("a vertex coordinate is not a number"), false);
        }
    }
    Object& object = p.objects.back();
    if (object.vertices.count == UINT32_MAX / 4) {
        return quiet ? false : (overBudget(), false);
    }
    for (float value : xyz) {
        if (!push(package.budget, p.vertices, value)) {
            // What was pushed stays: the parser's handlers refuse the part for it.
            return quiet ? false : (overBudget(), false);
        }
    }
    ++object.vertices.count;
    return true;
}

void Reader::startTriangle(const XML_Char** attributes) {
    // One pass over the attributes: triangles are most of a model.
    TriangleText text;
    for (size_t i = 0; attributes[i] != nullptr; i += 2) {
        const XML_Char* key = attributes[i];
        if (key[0] == 'v' && key[1] >= '1' && key[1] <= '3' && key[2] == '\0') {
            text.v[key[1] - '1'] = attributes[i + 1];
        } else if (key[0] == 'p' && key[1] >= '1' && key[1] <= '3' && key[2] == '\0') {
            text.p[key[1] - '1'] = attributes[i + 1];
        } else if (std::strcmp(key, "pid") == 0) {
            text.pid = attributes[i + 1];
        }
    }
    addTriangle(text, false);
}

bool Reader::addTriangle(const TriangleText& text, bool quiet) {
    const auto fault = [&](std::string why) {
        if (!quiet) {
            stop(std::move(why));
        }
        return false;
    };
    Part& p = part();
    Object& object = p.objects.back();
    uint32_t v[3];
    for (int i = 0; i < 3; ++i) {
        if (text.v[i].data() == nullptr || !parseIndex(text.v[i], v[i])) {
            return fault("a triangle's vertex index is not a number");
        }
        if (v[i] >= object.vertices.count) {
            return fault("a triangle names vertex " + std::to_string(v[i]) + " of " +
                         std::to_string(object.vertices.count));
        }
    }
    // Its property: its own pid and p1 (p2, p3 default to p1), else the object's.
    uint32_t colour[3] = {kNoColour, kNoColour, kNoColour};
    const bool ownPid = text.pid.data() != nullptr;
    uint32_t pid = objectPid;
    uint32_t index[3] = {objectPindex, objectPindex, objectPindex};
    if (ownPid) {
        if (!parseIndex(text.pid, pid)) {
            return fault("a triangle's property is not a number");
        }
        if (text.p[0].data() != nullptr) {
            for (int i = 0; i < 3; ++i) {
                if (text.p[i].empty() && i > 0) {
                    index[i] = index[0];
                } else if (!parseIndex(text.p[i], index[i])) {
                    return fault("a triangle's property index is not a number");
                }
            }
        }
    }
    if (ownPid || objectHasPid) {
        const auto found = p.resources.find(pid);
        if (found == p.resources.end()) {
            return fault("a property names no resource, " + std::to_string(pid));
        }
        if (found->second.kind == ResourceKind::Colours) {
            const Group& g = p.groups[found->second.index];
            for (int i = 0; i < 3; ++i) {
                if (index[i] >= g.colours.count) {
                    return fault("a property index, " + std::to_string(index[i]) +
                                 ", is past the " + std::to_string(g.colours.count) +
                                 " of its group");
                }
                colour[i] = p.colours[g.colours.first + index[i]];
            }
        }
    }
    const bool coloured = colour[0] != kNoColour;
    if (coloured && !p.anyColour) {
        // The part's first coloured triangle: the ones before get no colour.
        const size_t bytes = p.triangles.capacity() * sizeof(uint32_t);
        if (bytes > package.budget.limit - package.budget.held) {
            return fault("it holds more than memory allows");
        }
        package.budget.held += bytes;
        p.corners.reserve(p.triangles.capacity());
        p.corners.resize(p.triangles.size(), kNoColour);
        p.anyColour = true;
    }
    for (int i = 0; i < 3; ++i) {
        if (!push(package.budget, p.triangles, v[i]) ||
            (p.anyColour && !push(package.budget, p.corners, colour[i]))) {
            return fault("it holds more than memory allows");
        }
    }
    object.coloured = object.coloured || coloured;
    ++object.triangles.count;
    return true;
}

void Reader::startBeam(const XML_Char** attributes) {
    Part& p = part();
    Object& object = p.objects.back();
    uint32_t v[2];
    for (int i = 0; i < 2; ++i) {
        const char key[] = {'v', static_cast<char>('1' + i), '\0'};
        if (!hasAttribute(attributes, key) || !parseIndex(attribute(attributes, key), v[i])) {
            return stop("a beam's vertex index is not a number");
        }
        if (v[i] >= object.vertices.count) {
            return stop("a beam names vertex " + std::to_string(v[i]) + " of " +
                        std::to_string(object.vertices.count));
        }
    }
    if (object.beams.count == UINT32_MAX / 4) {
        return overBudget();
    }
    for (uint32_t index : v) {
        if (!push(package.budget, p.beams, index)) {
            return overBudget();
        }
    }
    ++object.beams.count;
}

void Reader::startComponent(const XML_Char** attributes, bool item) {
    uint32_t objectId = 0;
    if (!parseIndex(attribute(attributes, "objectid"), objectId)) {
        return stop(std::string(item ? "a build item" : "a component") + " names no valid object");
    }
    Transform transform = kIdentity;
    if (hasAttribute(attributes, "transform") &&
        !parseTransform(attribute(attributes, "transform"), transform)) {
        return stop("a transform is not twelve numbers");
    }
    uint32_t target = partNumber;
    const std::string production = std::string(kProductionSpace) + " path";
    const std::string_view named = attribute(attributes, production.c_str());
    if (!named.empty()) {
        target = package.partIndex(named);
        if (target == Package::kNoPart) {
            XML_StopParser(parser, XML_FALSE);
            return;
        }
    }
    if (item) {
        if (!push(package.budget, package.items, Item{target, objectId, transform})) {
            return overBudget();
        }
        return;
    }
    Part& p = part();
    if (!push(package.budget, p.components, Component{target, objectId, transform})) {
        return overBudget();
    }
    ++p.objects.back().components.count;
}

void Reader::startColour(const XML_Char** attributes, const char* name) {
    uint32_t rgb = 0;
    if (!parseColour(attribute(attributes, name), rgb)) {
        return stop("a colour is not #RRGGBB or #RRGGBBAA");
    }
    if (!push(package.budget, part().colours, rgb)) {
        return overBudget();
    }
    ++group->colours.count;
}

void Reader::start(const XML_Char* rawName, const XML_Char** attributes) {
    if (!package.error.empty()) {
        return;  // stopped: a last handler may still come
    }
    const Name name = splitName(rawName);
    const Place at = parent();
    Place place = Place::Other;
    const bool core = isCore(name.space);
    if (places.empty()) {
        if (!core || name.local != "model") {
            return stop("its model part does not begin with a 3MF model");
        }
        place = Place::Model;
        startModel(attributes);
    } else if (core && at == Place::Model && name.local == "resources") {
        if (sawResources) {
            return stop("a model has two resource lists");
        }
        sawResources = true;
        place = Place::Resources;
    } else if (core && at == Place::Model && name.local == "build") {
        if (sawBuild) {
            return stop("a model has two builds");
        }
        sawBuild = true;
        place = Place::Build;
    } else if (core && at == Place::Resources && name.local == "object") {
        place = Place::Object;
        startObject(attributes);
    } else if (core && at == Place::Object &&
               (name.local == "mesh" || name.local == "components")) {
        Object& object = part().objects.back();
        if (object.kind != ObjectKind::Empty) {
            return stop("an object holds more than one mesh or component list");
        }
        object.kind = name.local == "mesh" ? ObjectKind::Mesh : ObjectKind::Components;
        place = name.local == "mesh" ? Place::Mesh : Place::Components;
    } else if (core && at == Place::Mesh && name.local == "vertices") {
        place = Place::Vertices;
    } else if (core && at == Place::Mesh && name.local == "triangles") {
        place = Place::Triangles;
    } else if (core && at == Place::Vertices && name.local == "vertex") {
        startVertex(attributes);
    } else if (core && at == Place::Triangles && name.local == "triangle") {
        startTriangle(attributes);
    } else if (name.space == kBeamSpace && at == Place::Mesh && name.local == "beamlattice") {
        place = Place::BeamLattice;
    } else if (name.space == kBeamSpace && at == Place::BeamLattice && name.local == "beams") {
        place = Place::Beams;
    } else if (name.space == kBeamSpace && at == Place::Beams && name.local == "beam") {
        startBeam(attributes);
    } else if (core && at == Place::Components && name.local == "component") {
        startComponent(attributes, false);
    } else if (core && at == Place::Build && name.local == "item") {
        if (root) {
            startComponent(attributes, true);
        }
    } else if (at == Place::Resources &&
               ((core && name.local == "basematerials") ||
                (name.space == kMaterialSpace && name.local == "colorgroup"))) {
        Part& p = part();
        if (!addResource(attributes, ResourceKind::Colours,
                         static_cast<uint32_t>(p.groups.size()))) {
            return;
        }
        Group g;
        g.colours.first = static_cast<uint32_t>(p.colours.size());
        if (!push(package.budget, p.groups, g)) {
            return overBudget();
        }
        group = &p.groups.back();
        place = name.local == "colorgroup" ? Place::ColourGroup : Place::BaseMaterials;
    } else if (core && at == Place::BaseMaterials && name.local == "base") {
        startColour(attributes, "displaycolor");
    } else if (name.space == kMaterialSpace && at == Place::ColourGroup && name.local == "color") {
        startColour(attributes, "color");
    } else if (name.space == kMaterialSpace && at == Place::Resources &&
               ((name.local == "texture2d" && !hasAttribute(attributes, "path")) ||
                (name.local == "texture2dgroup" && !hasAttribute(attributes, "texid")))) {
        // Textures are drawn uncoloured, but a texture without its picture or a coordinate
        // group without its texture leaves the file's materials unresolvable.
        return stop(name.local == "texture2d" ? "a texture names no picture"
                                              : "a texture coordinate group names no texture");
    } else if (at == Place::Resources && hasAttribute(attributes, "id")) {
        // Texture groups, composites and other resources: known by id, drawn uncoloured.
        addResource(attributes, ResourceKind::Other, 0);
    }
    if (package.error.empty() && !push(package.budget, places, place)) {
        overBudget();
    }
}

void Reader::end() {
    if (!package.error.empty() || places.empty()) {
        return;
    }
    const Place place = places.back();
    places.pop_back();
    if (place == Place::Object) {
        inObject = false;
        objectHasPid = false;
        objectPid = 0;
        objectPindex = 0;
    } else if (place == Place::ColourGroup || place == Place::BaseMaterials) {
        group = nullptr;
    }
}

void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char** attributes) {
    static_cast<Reader*>(data)->start(name, attributes);
}
void XMLCALL onEnd(void* data, const XML_Char*) {
    static_cast<Reader*>(data)->end();
}
void XMLCALL onNamespace(void* data, const XML_Char* prefix, const XML_Char* uri) {
    Reader& reader = *static_cast<Reader*>(data);
    if (!push(reader.package.budget, reader.prefixes,
              {std::string(prefix != nullptr ? prefix : ""),
               std::string(uri != nullptr ? uri : "")})) {
        reader.overBudget();
    }
    if (prefix == nullptr && !push(reader.package.budget, reader.defaultCore,
                                   static_cast<uint8_t>(uri != nullptr && isCore(uri)))) {
        reader.overBudget();
    }
}
void XMLCALL onNamespaceEnd(void* data, const XML_Char* prefix) {
    Reader& reader = *static_cast<Reader*>(data);
    if (prefix == nullptr && !reader.defaultCore.empty()) {
        reader.defaultCore.pop_back();
    }
}

bool isXmlSpace(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// A line break as the XML parser counts them: CR LF, CR and LF each one.
bool breaksLine(const char* at, const char* end) {
    return *at == '\n' || (*at == '\r' && (at + 1 == end || at[1] != '\n'));
}

enum class Scan : uint8_t { Read, Cut, Other };

// One element <tag a="..." .../> (or with an end tag right after its start tag) from at
// (its '<'), each attribute given to take. Other when it is anything else or anything
// the scan does not read exactly (another name or form, content, a character a value may
// not hold as it stands, an entity, a repeated or unknown attribute): the XML parser then
// reads it. Cut when the text ends inside it.
template <typename Take>
Scan scanElement(const char* at, const char* end, std::string_view tag, size_t& breaks,
                 const char*& after, Take&& take) {
    const size_t head = tag.size() + 1;
    if (static_cast<size_t>(end - at) <= head) {
        return std::memcmp(at + 1, tag.data(), static_cast<size_t>(end - at) - 1) == 0
                   ? Scan::Cut
                   : Scan::Other;
    }
    if (std::memcmp(at + 1, tag.data(), tag.size()) != 0) {
        return Scan::Other;
    }
    const char* q = at + head;
    size_t lines = 0;
    for (;;) {
        const char* gap = q;
        for (; q < end && isXmlSpace(*q); ++q) {
            lines += breaksLine(q, end);
        }
        if (q == end) {
            return Scan::Cut;
        }
        if (*q == '/') {
            if (q + 1 == end) {
                return Scan::Cut;
            }
            if (q[1] != '>') {
                return Scan::Other;
            }
            after = q + 2;
            breaks += lines;
            return Scan::Read;
        }
        if (*q == '>') {
            // "</" tag, blanks, '>'.
            const char* c = q + 1;
            for (size_t i = 0; i < tag.size() + 2; ++i, ++c) {
                if (c == end) {
                    return Scan::Cut;
                }
                if (*c != (i == 0 ? '<' : i == 1 ? '/' : tag[i - 2])) {
                    return Scan::Other;
                }
            }
            for (; c < end && isXmlSpace(*c); ++c) {
                lines += breaksLine(c, end);
            }
            if (c == end) {
                return Scan::Cut;
            }
            if (*c != '>') {
                return Scan::Other;
            }
            after = c + 1;
            breaks += lines;
            return Scan::Read;
        }
        if (q == gap) {
            return Scan::Other;  // an attribute needs white space before it
        }
        const char* name = q;
        while (q < end && ((*q >= 'a' && *q <= 'z') || (*q >= '0' && *q <= '9'))) {
            ++q;
        }
        const std::string_view key(name, static_cast<size_t>(q - name));
        for (; q < end && isXmlSpace(*q); ++q) {
            lines += breaksLine(q, end);
        }
        if (q == end) {
            return Scan::Cut;
        }
        if (*q != '=') {
            return Scan::Other;
        }
        for (++q; q < end && isXmlSpace(*q); ++q) {
            lines += breaksLine(q, end);
        }
        if (q == end) {
            return Scan::Cut;
        }
        const char quote = *q;
        if (quote != '"' && quote != '\'') {
            return Scan::Other;
        }
        const char* value = ++q;
        for (; q < end && *q != quote; ++q) {
            const auto c = static_cast<unsigned char>(*q);
            if (c < 0x20 || c >= 0x80 || c == '<' || c == '&') {
                // The parser turns white space in a value into blanks, which the number
                // readers pass over as they do the white space itself.
                if (!isXmlSpace(*q)) {
                    return Scan::Other;
                }
                lines += breaksLine(q, end);
            }
        }
        if (q == end) {
            return Scan::Cut;
        }
        if (!take(key, std::string_view(value, static_cast<size_t>(q - value)))) {
            return Scan::Other;
        }
        ++q;
    }
}

// Sets slot to value when it is not set yet.
bool takeOnce(std::string_view& slot, std::string_view value) {
    if (slot.data() != nullptr) {
        return false;  // a repeated attribute: the parser refuses the element
    }
    // A value's view is never null, even when it is empty.
    slot = value.data() != nullptr ? value : std::string_view("", 0);
    return true;
}

// Reads the run of vertices or triangles (as list says) that begins at at: every
// element up to the first one the scan cannot read itself or take as the handlers
// would. Gives where the elements read end, with their line breaks added to breaks;
// cut says whether the scan stopped at an element the text's end cuts short.
const char* Reader::scanRun(const char* at, const char* end, Place list, size_t& breaks,
                            bool& cut) {
    const char* done = at;
    cut = false;
    for (;;) {
        const char* q = done;
        size_t lines = 0;
        for (; q < end && isXmlSpace(*q); ++q) {
            lines += breaksLine(q, end);
        }
        if (q == end || *q != '<') {
            return done;
        }
        const char* after = nullptr;
        Scan scan;
        bool added = false;
        if (list == Place::Vertices) {
            VertexText text;
            scan = scanElement(q, end, "vertex", lines, after,
                               [&](std::string_view key, std::string_view value) {
                                   return key.size() == 1 && key[0] >= 'x' && key[0] <= 'z' &&
                                          takeOnce(text.xyz[key[0] - 'x'], value);
                               });
            added = scan == Scan::Read && addVertex(text, true);
        } else {
            TriangleText text;
            scan = scanElement(q, end, "triangle", lines, after,
                               [&](std::string_view key, std::string_view value) {
                                   if (key.size() == 2 && key[1] >= '1' && key[1] <= '3') {
                                       if (key[0] == 'v')
                                           return takeOnce(text.v[key[1] - '1'], value);
                                       if (key[0] == 'p')
                                           return takeOnce(text.p[key[1] - '1'], value);
                                   }
                                   return key == "pid" && takeOnce(text.pid, value);
                               });
            added = scan == Scan::Read && addTriangle(text, true);
        }
        if (!added) {
            cut = scan == Scan::Cut && q == done;
            return done;
        }
        breaks += lines;
        done = after;
    }
}

bool startsWith(const char* at, const char* end, std::string_view text) {
    return static_cast<size_t>(end - at) >= text.size() &&
           std::memcmp(at, text.data(), text.size()) == 0;
}

// Where the markup token from at (its '<') ends, or null when the text ends first. A
// tag's end is its first '>' outside a quoted value.
const char* tokenEnd(const char* at, const char* end) {
    const auto past = [end](const char* from, std::string_view close) -> const char* {
        const std::string_view rest(from, static_cast<size_t>(end - from));
        const size_t found = rest.find(close);
        return found == std::string_view::npos ? nullptr : from + found + close.size();
    };
    if (startsWith(at, end, "<!--")) {
        return past(at + 4, "-->");
    }
    if (startsWith(at, end, "<![CDATA[")) {
        return past(at + 9, "]]>");
    }
    if (startsWith(at, end, "<?")) {
        return past(at + 2, "?>");
    }
    for (const char* q = at + 1; q < end; ++q) {
        if (*q == '>') {
            return q + 1;
        }
        if (*q == '"' || *q == '\'') {
            const void* close = std::memchr(q + 1, *q, static_cast<size_t>(end - q - 1));
            if (close == nullptr) {
                return nullptr;
            }
            q = static_cast<const char*>(close);
        }
    }
    return nullptr;
}

// Whether the last character before at that is not white space, from begin on, ends a
// tag, so the parser holds nothing unfinished when at is reached.
bool afterTag(const char* begin, const char* at) {
    while (at > begin && isXmlSpace(at[-1])) {
        --at;
    }
    return at > begin && at[-1] == '>';
}

// Feeds a model part's run to the parser, but reads the runs of vertex and triangle
// elements itself where the parser stands in their list: the parser gets their line
// breaks in their place, so its lines stay the file's. A run of elements the scan cannot
// read exactly goes to the parser from the first such element on. The scan keeps to the
// parser's tokens (comments, CDATA, processing instructions and tags) so it never takes
// markup inside one of them for an element; a document type, or a token longer than the
// head room cut at a run's end, leaves the rest of the part to the parser alone.
bool feedScanned(Reader& reader, ScanState& state, std::span<char> run, bool last) {
    Package& package = reader.package;
    const std::string& name = reader.part().name;
    XML_Parser parser = reader.parser;
    char* begin = run.data();
    if (!state.carry.empty()) {
        begin -= state.carry.size();
        std::memcpy(begin, state.carry.data(), state.carry.size());
        state.carry.clear();
    }
    const char* end = run.data() + run.size();
    if (!state.begun) {
        // Text the scan reads byte by byte: UTF-8 (or any encoding where ASCII is itself),
        // which an XML document that starts with '<' and no NUL after it is.
        const char* first = startsWith(begin, end, "\xEF\xBB\xBF") ? begin + 3 : begin;
        state.scanning = end - first >= 2 && first[0] == '<' && first[1] != '\0';
        state.begun = true;
    }
    const char* fed = begin;
    const char* p = begin;
    // Each line break goes to the parser as CR LF: a CR just before the run or an LF just
    // after it then counts on its own, as it does beside the elements themselves.
    static constexpr size_t kBreakRun = 2048;
    static const std::string kBreaks = [] {
        std::string text;
        for (size_t i = 0; i < kBreakRun; ++i) {
            text += "\r\n";
        }
        return text;
    }();
    while (state.scanning) {
        const char* q = static_cast<const char*>(std::memchr(p, '<', static_cast<size_t>(end - p)));
        if (q == nullptr) {
            break;
        }
        bool cut = false;
        if (static_cast<size_t>(end - q) < 9 && !last) {
            cut = true;
        } else if (end - q >= 2 && q[1] == '!' && !startsWith(q, end, "<!--") &&
                   !startsWith(q, end, "<![CDATA[")) {
            state.scanning = false;  // a document type: its declarations are the parser's
            break;
        } else {
            const Place list = startsWith(q, end, "<vertex")     ? Place::Vertices
                               : startsWith(q, end, "<triangle") ? Place::Triangles
                                                                 : Place::Other;
            if (list != Place::Other && state.passing > 0) {
                --state.passing;
            } else if (list != Place::Other && afterTag(begin, q)) {
                if (!package.feed(parser, name, fed, static_cast<size_t>(q - fed), false)) {
                    return false;
                }
                fed = q;
                if (reader.inList(list)) {
                    size_t breaks = 0;
                    const char* read = reader.scanRun(q, end, list, breaks, cut);
                    if (read > q) {
                        // A run without line breaks is a blank, so that a CR before it and
                        // an LF after it stay two line breaks.
                        if (breaks == 0 && !package.feed(parser, name, " ", 1, false)) {
                            return false;
                        }
                        for (; breaks > 0; breaks -= std::min(breaks, kBreakRun)) {
                            if (!package.feed(parser, name, kBreaks.data(),
                                              2 * std::min(breaks, kBreakRun), false)) {
                                return false;
                            }
                        }
                        fed = read;
                        p = read;
                        state.passed = 0;
                        continue;
                    }
                    cut = cut && !last;
                }
                if (!cut) {
                    state.passed =
                        std::min(std::max<size_t>(1, 2 * state.passed), ScanState::kMostPassed);
                    state.passing = state.passed;
                }
            }
            if (!cut) {
                const char* after = tokenEnd(q, end);
                cut = after == nullptr;
                p = after;
            }
        }
        if (cut) {
            if (last) {
                break;
            }
            if (static_cast<size_t>(end - q) > Inflater::kHeadRoom) {
                state.scanning = false;
                break;
            }
            if (!package.feed(parser, name, fed, static_cast<size_t>(q - fed), false)) {
                return false;
            }
            state.carry.assign(q, end);
            return true;
        }
    }
    return package.feed(parser, name, fed, static_cast<size_t>(end - fed), last);
}

bool readPart(Package& package, uint32_t number) {
    const std::string name = package.parts[number]->name;
    const zip_int64_t index = package.parts[number]->entry;
    XML_Parser parser = XML_ParserCreateNS(nullptr, ' ');
    if (parser == nullptr) {
        return package.fail("it holds more than memory allows");
    }
    Reader reader(package, number, parser);
    XML_SetUserData(parser, &reader);
    XML_SetElementHandler(parser, onStart, onEnd);
    XML_SetNamespaceDeclHandler(parser, onNamespace, onNamespaceEnd);
    const bool streamed = package.streamEntry(index, name, parser, &reader);
    XML_ParserFree(parser);
    if (!streamed) {
        return false;
    }
    if (!reader.sawResources) {
        return package.fail("its model part " + name + " has no resources");
    }
    if (number == 0 && !reader.sawBuild) {
        return package.fail("its model part " + name + " has no build");
    }
    return true;
}

// The relationships part's one model part, or the usual name when there is no such part.
struct Relations {
    Package& package;
    std::vector<std::string> targets;
};

void XMLCALL onRelation(void* data, const XML_Char* rawName, const XML_Char** attributes) {
    Relations& relations = *static_cast<Relations*>(data);
    if (splitName(rawName).local != "Relationship") {
        return;
    }
    std::string_view type;
    std::string_view target;
    for (size_t i = 0; attributes[i] != nullptr; i += 2) {
        const std::string_view key = attributes[i];
        if (key == "Type")
            type = attributes[i + 1];
        if (key == "Target")
            target = attributes[i + 1];
    }
    if (type == kModelRelation && relations.targets.size() < 2) {
        relations.targets.emplace_back(target);
    }
}

bool findRootPart(Package& package, std::string& root) {
    const std::string relsName = "_rels/.rels";
    const zip_int64_t index = zip_name_locate(package.archive, relsName.c_str(), ZIP_FL_NOCASE);
    if (index < 0) {
        root = kDefaultRootPart;
        return true;
    }
    XML_Parser parser = XML_ParserCreateNS(nullptr, ' ');
    if (parser == nullptr) {
        return package.fail("it holds more than memory allows");
    }
    Relations relations{package, {}};
    XML_SetUserData(parser, &relations);
    XML_SetStartElementHandler(parser, onRelation);
    const bool streamed = package.streamEntry(index, relsName, parser);
    XML_ParserFree(parser);
    if (!streamed) {
        return false;
    }
    if (relations.targets.empty()) {
        return package.fail("its relationships name no model part");
    }
    if (relations.targets.size() > 1) {
        return package.fail("it names more than one model part to start from");
    }
    root = relations.targets[0];
    return true;
}

// Works out what an object instances in all (triangles and vertices, saturating at
// 2^62), with the depth limit and the cycle check; a coloured mesh's split is made here.
struct Walk {
    Package& package;

    Object* find(uint32_t partNumber, uint32_t id) {
        Part& p = *package.parts[partNumber];
        const auto found = p.resources.find(id);
        if (found == p.resources.end() || found->second.kind != ResourceKind::Object) {
            return nullptr;
        }
        return &p.objects[found->second.index];
    }

    bool split(Part& p, Object& object);
    bool count(uint32_t partNumber, Object& object, int depth);
};

bool Walk::split(Part& p, Object& object) {
    const uint32_t n = object.vertices.count;
    object.split.first = static_cast<uint32_t>(p.splitSource.size());
    const size_t first = p.splitSource.size();
    for (uint32_t v = 0; v < n; ++v) {
        if (!push(package.budget, p.splitSource, v) ||
            !push(package.budget, p.splitColour, kNoColour)) {
            return false;
        }
    }
    object.cornerStart = p.splitCorners.size();
    std::unordered_map<uint64_t, uint32_t> copies;
    const size_t corners = 3 * size_t{object.triangles.count};
    const size_t base = 3 * size_t{object.triangles.first};
    for (size_t c = 0; c < corners; ++c) {
        const uint32_t v = p.triangles[base + c];
        uint32_t colour = p.corners[base + c];
        colour = colour == kNoColour ? kPlainColour : colour;
        uint32_t drawn = v;
        const uint32_t own = p.splitColour[first + v];
        if (own == kNoColour) {
            p.splitColour[first + v] = colour;
        } else if (own != colour) {
            const uint64_t key = uint64_t{v} << 32 | colour;
            const auto [at, added] =
                copies.emplace(key, static_cast<uint32_t>(p.splitSource.size() - first));
            if (added && (!push(package.budget, p.splitSource, v) ||
                          !push(package.budget, p.splitColour, colour))) {
                return false;
            }
            drawn = at->second;
        }
        if (!push(package.budget, p.splitCorners, drawn)) {
            return false;
        }
    }
    for (size_t i = first; i < first + n; ++i) {
        if (p.splitColour[i] == kNoColour) {
            p.splitColour[i] = kPlainColour;
        }
    }
    object.split.count = static_cast<uint32_t>(p.splitSource.size() - first);
    return true;
}

bool Walk::count(uint32_t partNumber, Object& object, int depth) {
    if (object.counted) {
        // Met before along another path: its own depth still adds to this one's.
        return depth + object.height <= kMaxComponentDepth ||
               package.fail("its components nest deeper than " +
                            std::to_string(kMaxComponentDepth));
    }
    if (object.visiting) {
        return package.fail("object " + std::to_string(object.id) + " contains itself");
    }
    if (depth > kMaxComponentDepth) {
        return package.fail("its components nest deeper than " +
                            std::to_string(kMaxComponentDepth));
    }
    Part& p = *package.parts[partNumber];
    constexpr uint64_t kCap = uint64_t{1} << 62;
    if (object.kind == ObjectKind::Mesh) {
        if (object.coloured && object.triangles.count > 0 && !split(p, object)) {
            return package.fail("it holds more than memory allows");
        }
        object.instancedTriangles = object.triangles.count;
        object.instancedVertices = object.triangles.count == 0 ? 0
                                   : object.coloured           ? object.split.count
                                                               : object.vertices.count;
        object.instancedBeams = object.beams.count;
        object.instancedMeshes = (object.triangles.count > 0) + (object.beams.count > 0);
        if (object.beams.count > 0) {
            object.instancedVertices += object.vertices.count;
        }
    } else if (object.kind == ObjectKind::Components) {
        object.visiting = true;
        for (uint32_t i = 0; i < object.components.count; ++i) {
            const Component c = p.components[object.components.first + i];
            Object* child = find(c.part, c.objectId);
            if (child == nullptr) {
                object.visiting = false;
                return package.fail("a component names no object, " + std::to_string(c.objectId));
            }
            if (!count(c.part, *child, depth + 1)) {
                object.visiting = false;
                return false;
            }
            object.height = std::max(object.height, child->height + 1);
            object.instancedTriangles =
                std::min(kCap, object.instancedTriangles + child->instancedTriangles);
            object.instancedVertices =
                std::min(kCap, object.instancedVertices + child->instancedVertices);
            object.instancedBeams = std::min(kCap, object.instancedBeams + child->instancedBeams);
            object.instancedMeshes =
                std::min(kCap, object.instancedMeshes + child->instancedMeshes);
        }
        object.visiting = false;
    }
    object.counted = true;
    return true;
}

// A point of the file moved by transform.
void place(const float* from, const Transform& m, float* to) {
    const float x = from[0];
    const float y = from[1];
    const float z = from[2];
    to[0] = x * m[0] + y * m[3] + z * m[6] + m[9];
    to[1] = x * m[1] + y * m[4] + z * m[7] + m[10];
    to[2] = x * m[2] + y * m[5] + z * m[8] + m[11];
}

// An object's triangles as one mesh, its vertices split by colour when it has colours.
bool emitTriangles(SceneBuilder& build, const Part& p, const Object& object,
                   const Transform& transform) {
    const size_t n = object.coloured ? object.split.count : object.vertices.count;
    const size_t t = object.triangles.count;
    if (!build.beginMesh()) {
        return false;
    }
    float* xyz = build.addVertices(n);
    int32_t* indices = build.addIndices(3 * t);
    int16_t* sizes = build.addPolygonSizes(t);
    uint8_t* rgb = object.coloured ? build.addColors(n) : nullptr;
    if (xyz == nullptr || indices == nullptr || sizes == nullptr ||
        (object.coloured && rgb == nullptr)) {
        return false;
    }
    const float* source = p.vertices.data() + 3 * size_t{object.vertices.first};
    for (size_t i = 0; i < n; ++i) {
        const size_t v = object.coloured ? p.splitSource[object.split.first + i] : i;
        place(source + 3 * v, transform, xyz + 3 * i);
        if (rgb != nullptr) {
            const uint32_t colour = p.splitColour[object.split.first + i];
            rgb[3 * i] = static_cast<uint8_t>(colour >> 16);
            rgb[3 * i + 1] = static_cast<uint8_t>(colour >> 8);
            rgb[3 * i + 2] = static_cast<uint8_t>(colour);
        }
    }
    const uint32_t* drawn = object.coloured
                                ? p.splitCorners.data() + object.cornerStart
                                : p.triangles.data() + 3 * size_t{object.triangles.first};
    for (size_t i = 0; i < 3 * t; ++i) {
        indices[i] = static_cast<int32_t>(drawn[i]);
    }
    std::fill(sizes, sizes + t, int16_t{3});
    build.endMesh();
    return true;
}

// An object's beams as one mesh of line segments over all its vertices.
bool emitBeams(SceneBuilder& build, const Part& p, const Object& object,
               const Transform& transform) {
    const size_t n = object.vertices.count;
    const size_t b = object.beams.count;
    if (!build.beginMesh()) {
        return false;
    }
    build.mesh().kind = MeshKind::Lines;
    float* xyz = build.addVertices(n);
    int32_t* indices = build.addIndices(2 * b);
    int16_t* sizes = build.addPolygonSizes(b);
    if (xyz == nullptr || indices == nullptr || sizes == nullptr) {
        return false;
    }
    const float* source = p.vertices.data() + 3 * size_t{object.vertices.first};
    for (size_t i = 0; i < n; ++i) {
        place(source + 3 * i, transform, xyz + 3 * i);
    }
    const uint32_t* ends = p.beams.data() + 2 * size_t{object.beams.first};
    for (size_t i = 0; i < 2 * b; ++i) {
        indices[i] = static_cast<int32_t>(ends[i]);
    }
    std::fill(sizes, sizes + b, int16_t{2});
    build.endMesh();
    return true;
}

// Adds the meshes an object draws with transform, down its components.
bool emit(Package& package, SceneBuilder& build, Walk& walk, uint32_t partNumber,
          const Object& object, const Transform& transform) {
    Part& p = *package.parts[partNumber];
    if (object.kind == ObjectKind::Components) {
        for (uint32_t i = 0; i < object.components.count; ++i) {
            const Component c = p.components[object.components.first + i];
            const Object* child = walk.find(c.part, c.objectId);
            if (!emit(package, build, walk, c.part, *child, compose(c.transform, transform))) {
                return false;
            }
        }
        return true;
    }
    if (object.kind != ObjectKind::Mesh) {
        return true;
    }
    if (object.triangles.count > 0 && !emitTriangles(build, p, object, transform)) {
        return false;
    }
    return object.beams.count == 0 || emitBeams(build, p, object, transform);
}

}  // namespace

LoadResult parse3mf(Bytes bytes, const char* path) {
    Package package;
    package.path = path;
    package.packageBytes = bytes.size();
    package.budget.limit = 8 * bytes.size() + (size_t{32} << 20);
    zip_error_t zipError;
    zip_error_init(&zipError);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &zipError);
    if (source != nullptr) {
        package.archive = zip_open_from_source(source, ZIP_RDONLY, &zipError);
        if (package.archive == nullptr) {
            zip_source_free(source);
        }
    }
    zip_error_fini(&zipError);
    if (package.archive == nullptr) {
        return refuse(path, kFormat, "it is not a ZIP archive");
    }
    std::string rootName;
    if (!findRootPart(package, rootName)) {
        return refuse(package.error);
    }
    if (package.partIndex(rootName) == Package::kNoPart) {
        return refuse(package.error);
    }
    for (uint32_t i = 0; i < package.parts.size(); ++i) {
        if (!readPart(package, i)) {
            return refuse(package.error);
        }
    }
    Walk walk{package};
    uint64_t triangles = 0;
    uint64_t vertices = 0;
    uint64_t beams = 0;
    uint64_t meshes = 0;
    for (const Item& item : package.items) {
        Object* object = walk.find(item.part, item.objectId);
        if (object == nullptr) {
            return refuse(path, kFormat,
                          "a build item names no object, " + std::to_string(item.objectId));
        }
        if (object->other) {
            return refuse(path, kFormat, "a build item names an object of type other");
        }
        if (!walk.count(item.part, *object, 0)) {
            return refuse(package.error);
        }
        triangles += object->instancedTriangles;
        vertices += object->instancedVertices;
        beams += object->instancedBeams;
        meshes += object->instancedMeshes;
        if (triangles > (uint64_t{1} << 40) || vertices > (uint64_t{1} << 40) ||
            beams > (uint64_t{1} << 40) || meshes > (uint64_t{1} << 40)) {
            break;
        }
    }
    SceneBuilder build(bytes.size());
    if (triangles > UINT32_MAX / 3 || vertices > UINT32_MAX / 3 || beams > UINT32_MAX / 3 ||
        meshes > UINT32_MAX ||
        !build.fits({.meshes = meshes,
                     .vertices = vertices,
                     .indices = 3 * triangles + 2 * beams,
                     .polygons = triangles + beams})) {
        return refuse(path, kFormat, "its build draws more triangles than memory allows");
    }
    build.reserve({.vertices = vertices,
                   .indices = 3 * triangles + 2 * beams,
                   .polygons = triangles + beams});
    for (const Item& item : package.items) {
        const Object* object = walk.find(item.part, item.objectId);
        if (!emit(package, build, walk, item.part, *object, item.transform)) {
            return refuse(path, kFormat, "its build draws more than memory allows");
        }
    }
    return build.finish();
}

std::vector<std::byte> picture3mf(Bytes bytes) {
    std::vector<std::byte> picture;
    zip_error_t zipError;
    zip_error_init(&zipError);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &zipError);
    zip_t* archive =
        source == nullptr ? nullptr : zip_open_from_source(source, ZIP_RDONLY, &zipError);
    zip_error_fini(&zipError);
    if (archive == nullptr) {
        zip_source_free(source);
        return picture;
    }
    static constexpr uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    for (const char* name : {"Metadata/thumbnail.png", "Metadata/plate_1.png"}) {
        const zip_int64_t index = zip_name_locate(archive, name, ZIP_FL_NOCASE);
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (index < 0 || zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &stat) != 0 ||
            (stat.valid & ZIP_STAT_SIZE) == 0 || stat.size < sizeof kPngSignature ||
            stat.size > kMaxPictureBytes) {
            continue;
        }
        zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0);
        if (file == nullptr) {
            continue;
        }
        picture.resize(stat.size);
        size_t done = 0;
        while (done < picture.size()) {
            const zip_int64_t got = zip_fread(file, picture.data() + done, picture.size() - done);
            if (got <= 0) {
                break;
            }
            done += static_cast<size_t>(got);
        }
        zip_fclose(file);
        if (done == picture.size() &&
            std::memcmp(picture.data(), kPngSignature, sizeof kPngSignature) == 0) {
            break;
        }
        picture.clear();
    }
    zip_discard(archive);
    return picture;
}

LoadResult read3mf(const char* path) {
    return readWith(parse3mf, path);
}

bool looksLike3mf(Bytes bytes) {
    if (bytes.size() < 30 || std::memcmp(bytes.data(), "PK\x03\x04", 4) != 0) {
        return false;
    }
    // The model part's name in a local header or in the central directory at the end.
    static constexpr std::string_view kName = "3D/3dmodel.model";
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const size_t tail = std::min<size_t>(text.size(), size_t{4} << 20);
    const std::string_view ends[] = {text.substr(0, std::min<size_t>(text.size(), 4096)),
                                     text.substr(text.size() - tail)};
    for (std::string_view part : ends) {
        const auto found =
            std::search(part.begin(), part.end(), kName.begin(), kName.end(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) ==
                       std::tolower(static_cast<unsigned char>(b));
            });
        if (found != part.end()) {
            return true;
        }
    }
    return false;
}

}  // namespace facetor
