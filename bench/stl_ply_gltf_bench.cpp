// STL, PLY and glTF loads: each reader against assimp and against the floor, on the
// generated torus of about 1,000,000 vertices and 2,000,000 triangles written as binary
// STL, ASCII STL, binary little-endian PLY, ASCII PLY and GLB.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
#include "formats/readers.h"

using namespace facetor;
using namespace facetor::bench;

namespace {

// The grid has twice as many triangles as vertices, and measure states that 2,000,000 as a
// literal, so the two change together. Files already in the data directory are kept, so they must
// be deleted before a new count takes effect.
constexpr int32_t kVertices = 1000000;

// Buffered output to a file, for the generators.
struct Out {
    // Owned by this struct and closed in the destructor. Null when the file could not be opened:
    // writes are then dropped, though flush still empties the buffer so it does not grow without
    // end.
    FILE* file;
    std::vector<char> buffer;
    explicit Out(const std::string& path) : file(std::fopen(path.c_str(), "wb")) {
        buffer.reserve(1 << 20);
    }
    ~Out() {
        flush();
        if (file != nullptr) {
            std::fclose(file);
        }
    }
    void flush() {
        if (file != nullptr && !buffer.empty()) {
            std::fwrite(buffer.data(), 1, buffer.size(), file);
        }
        buffer.clear();
    }
    void bytes(const void* p, size_t n) {
        const char* c = static_cast<const char*>(p);
        // The piece is appended whole before the size is checked, so the buffer can pass 1 MiB:
        // the vertex block of writeBinaryPly, about 12 MB, goes in as one append and is flushed at
        // once.
        buffer.insert(buffer.end(), c, c + n);
        if (buffer.size() >= (1 << 20)) {
            flush();
        }
    }
    template <typename T>
    void value(T v) {
        // Writes the value in the host's byte order and at the width of T, so callers fix the
        // type, as in uint16_t{0} for two bytes.
        bytes(&v, sizeof v);
    }
    void text(const char* format, double a, double b, double c) {
        char line[128];
        // snprintf returns the length before any truncation, and that length is copied from line,
        // so a formatted text must stay below 128 characters.
        const int n = std::snprintf(line, sizeof line, format, a, b, c);
        bytes(line, static_cast<size_t>(n));
    }
    void text(const std::string& s) { bytes(s.data(), s.size()); }
};

using Writer = void (*)(const GridMesh&, const std::string&);

void writeBinaryStl(const GridMesh& m, const std::string& path) {
    Out out(path);
    std::string header = "solid torus (binary)";
    // Binary STL has a fixed 80-byte header before the count. This one begins with "solid" as text
    // STL does, so the first word alone does not tell the two apart.
    header.resize(80, ' ');
    out.text(header);
    const uint32_t count = static_cast<uint32_t>(m.triangles.size() / 3);
    out.value(count);
    // Each facet takes 12 + 3 * 12 + 2 = 50 bytes, so 2,000,000 triangles make a file of 84 +
    // 100,000,000 bytes.
    for (uint32_t t = 0; t < count; ++t) {
        const float normal[3] = {0, 0, 1};
        out.bytes(normal, 12);
        for (int k = 0; k < 3; ++k) {
            out.bytes(&m.vertices[3 * static_cast<size_t>(m.triangles[3 * t + k])], 12);
        }
        out.value(uint16_t{0});
    }
}

void writeTextStl(const GridMesh& m, const std::string& path) {
    Out out(path);
    out.text("solid torus\n");
    for (size_t t = 0; t < m.triangles.size(); t += 3) {
        // The same constant normal as in the binary file; it is not computed from the corners.
        out.text("  facet normal %e %e %e\n    outer loop\n", 0.0, 0.0, 1.0);
        for (int k = 0; k < 3; ++k) {
            const float* v = &m.vertices[3 * static_cast<size_t>(m.triangles[t + k])];
            out.text("      vertex %e %e %e\n", v[0], v[1], v[2]);
        }
        out.text("    endloop\n  endfacet\n");
    }
    out.text("endsolid torus\n");
}

// Shared by both PLY writers, so their face records must match the list declared here: a uchar
// count, then int indices. In binary that is 1 + 12 = 13 bytes a triangle.
std::string plyHeader(const GridMesh& m, const char* format) {
    return std::string("ply\nformat ") + format + " 1.0\nelement vertex " +
           std::to_string(m.vertices.size() / 3) +
           "\nproperty float x\nproperty float y\nproperty float z\nelement face " +
           std::to_string(m.triangles.size() / 3) +
           "\nproperty list uchar int vertex_indices\nend_header\n";
}

void writeBinaryPly(const GridMesh& m, const std::string& path) {
    Out out(path);
    out.text(plyHeader(m, "binary_little_endian"));
    out.bytes(m.vertices.data(), m.vertices.size() * 4);
    for (size_t t = 0; t < m.triangles.size(); t += 3) {
        out.value(uint8_t{3});
        out.bytes(&m.triangles[t], 12);
    }
}

void writeTextPly(const GridMesh& m, const std::string& path) {
    Out out(path);
    out.text(plyHeader(m, "ascii"));
    for (size_t v = 0; v < m.vertices.size(); v += 3) {
        // %g keeps six significant digits, so these coordinates are rounded, unlike those of the
        // binary file.
        out.text("%g %g %g\n", m.vertices[v], m.vertices[v + 1], m.vertices[v + 2]);
    }
    for (size_t t = 0; t < m.triangles.size(); t += 3) {
        // The indices pass through text as doubles, which hold every int32_t exactly; %.0f prints
        // them without a point or exponent, so 999999 stays "999999".
        out.text("3 %.0f %.0f %.0f\n", m.triangles[t], m.triangles[t + 1], m.triangles[t + 2]);
    }
}

void writeGlb(const GridMesh& m, const std::string& path) {
    writeGridGlb(m, path);
}

struct Model {
    const char* title;
    const char* file;
    Writer write;
    LoadResult (*read)(const char*);
    const char* reader;
    // Chooses the limit against the floor in measure: 1.5x when true, 3.0x for text.
    bool binary;
};

// Writes the model's file if it is absent or empty, then measures its load. The mesh pointer is
// passed by reference so that the first call needing the grid leaves it for later ones.
void measure(const Model& model, const GridMesh*& mesh) {
    const std::string path = benchDataDir() + "/" + model.file;
    if (fileSize(path) <= 0) {
        // Static because mesh keeps pointing at it after this call returns. It stays empty when
        // all the files exist already.
        static GridMesh generated;
        if (mesh == nullptr) {
            generated = generateGridMesh(kVertices);
            mesh = &generated;
        }
        model.write(*mesh, path);
    }
    const double sizeMb = fileMb(path);
    printHeader(std::string(model.title) + ": 2,000,000 triangles, " +
                std::to_string(static_cast<int>(sizeMb)) + " MB");
    const MeasuredRun floor = measureFloor(path);
    const MeasuredRun ours = measureSingleMeshLoad(model.read, path, 2000000);
    printRun("floor (read file, count lines)", floor);
    printRun(model.reader, ours);
    if (ours.status != 0) {
        printf("  %s FAILED to load the file\n", model.reader);
    }
#ifdef FACETOR_HAVE_ASSIMP
    const MeasuredRun peer = measureChild([&]() { return assimpImport(path); });
    printRun("assimp aiImportFile", peer);
    printRatio(std::string(model.reader) + " faster than assimp", peer.seconds, ours.seconds, 3.0);
    printRatio("assimp peak memory / ours", peer.peakMb, ours.peakMb);
#endif
    const double within = model.binary ? 1.5 : 3.0;
    // A floor of 0.20 s and a load of 0.27 s give 1.35x, within the binary limit. The test avoids
    // dividing by a zero floor time.
    const double ratio = floor.seconds > 0 ? ours.seconds / floor.seconds : 0.0;
    printf("  %-52s %7.2fx (target <= %.1fx: %s)\n",
           (std::string(model.reader) + " time / floor").c_str(), ratio, within,
           ratio <= within ? "ok" : "MISSED");
    // The allowance is the file, 1.2 times the value the run reported, and 20 MB: a 100 MB file
    // with a value of 50 may peak at 180 MB.
    printLimit(std::string(model.reader) + " peak memory", ours.peakMb,
               sizeMb + 1.2 * ours.value + 20.0);
}

}  // namespace

// Targets are printed and not enforced: the exit status is 0 whether or not they are met.
int main() {
    const Model models[] = {
        {"binary STL load", "torus_binary.stl", writeBinaryStl, readStl, "readStl", true},
        {"ASCII STL load", "torus_ascii.stl", writeTextStl, readStl, "readStl", false},
        {"binary little-endian PLY load", "torus_binary.ply", writeBinaryPly, readPly, "readPly",
         true},
        {"ASCII PLY load", "torus_ascii.ply", writeTextPly, readPly, "readPly", false},
        {"GLB load", "torus.glb", writeGlb, readGltf, "readGltf", true},
    };
    const GridMesh* mesh = nullptr;
    for (const Model& model : models) {
        measure(model, mesh);
    }
    return 0;
}
