// 3DS load: read3ds against assimp and against the floor, on a generated model of about
// 1,000,000 vertices in meshes of at most 65,535 vertices and 65,535 faces each.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
#include "formats/readers.h"

using namespace facetor;
using namespace facetor::bench;

namespace {

constexpr size_t kMaxPerMesh = 65535;

struct Writer {
    std::vector<uint8_t> bytes;
    std::vector<size_t> open;

    void u16(uint16_t v) {
        bytes.push_back(static_cast<uint8_t>(v));
        bytes.push_back(static_cast<uint8_t>(v >> 8));
    }
    void u32(uint32_t v) {
        u16(static_cast<uint16_t>(v));
        u16(static_cast<uint16_t>(v >> 16));
    }
    void f32(float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        u32(v);
    }
    void begin(uint16_t id) {
        open.push_back(bytes.size());
        u16(id);
        u32(0);
    }
    void end() {
        const size_t start = open.back();
        open.pop_back();
        const auto length = static_cast<uint32_t>(bytes.size() - start);
        std::memcpy(&bytes[start + 2], &length, 4);  // the bench runs on little-endian hosts
    }
};

// Cuts the grid into pieces in triangle order: a piece ends when one more triangle would
// take it past 65,535 vertices or faces; vertices shared across a cut are repeated.
int writeModel(const std::string& path, long long& vertexTotal) {
    GridMesh grid = generateGridMesh(1000000);
    const size_t vertexCount = grid.vertices.size() / 3;
    const size_t triangleCount = grid.triangles.size() / 3;
    std::vector<int32_t> local(vertexCount, -1);
    std::vector<int32_t> used;      // grid vertex of each local vertex
    std::vector<uint16_t> corners;  // local indices, three per face

    Writer w;
    w.begin(0x4D4D);
    w.begin(0x0002);
    w.u32(3);
    w.end();
    w.begin(0x3D3D);
    w.begin(0x3D3E);
    w.u32(3);
    w.end();
    int meshes = 0;
    vertexTotal = 0;
    auto flush = [&]() {
        char name[16];
        snprintf(name, sizeof name, "part%d", meshes++);
        w.begin(0x4000);
        for (const char* c = name; *c != 0; ++c) {
            w.bytes.push_back(static_cast<uint8_t>(*c));
        }
        w.bytes.push_back(0);
        w.begin(0x4100);
        w.begin(0x4110);
        w.u16(static_cast<uint16_t>(used.size()));
        for (int32_t v : used) {
            w.f32(grid.vertices[v * 3]);
            w.f32(grid.vertices[v * 3 + 1]);
            w.f32(grid.vertices[v * 3 + 2]);
        }
        w.end();
        w.begin(0x4120);
        w.u16(static_cast<uint16_t>(corners.size() / 3));
        for (size_t k = 0; k < corners.size(); k += 3) {
            w.u16(corners[k]);
            w.u16(corners[k + 1]);
            w.u16(corners[k + 2]);
            w.u16(0);
        }
        w.end();
        w.end();
        w.end();
        vertexTotal += static_cast<long long>(used.size());
        for (int32_t v : used) {
            local[v] = -1;
        }
        used.clear();
        corners.clear();
    };
    for (size_t t = 0; t < triangleCount; ++t) {
        const int32_t* tri = &grid.triangles[t * 3];
        size_t fresh = 0;
        for (int k = 0; k < 3; ++k) {
            fresh += local[tri[k]] < 0 ? 1 : 0;
        }
        if (used.size() + fresh > kMaxPerMesh || corners.size() / 3 + 1 > kMaxPerMesh) {
            flush();
        }
        for (int k = 0; k < 3; ++k) {
            if (local[tri[k]] < 0) {
                local[tri[k]] = static_cast<int32_t>(used.size());
                used.push_back(tri[k]);
            }
            corners.push_back(static_cast<uint16_t>(local[tri[k]]));
        }
    }
    if (!corners.empty()) {
        flush();
    }
    w.end();
    w.end();
    FILE* out = fopen(path.c_str(), "wb");
    if (out == nullptr) {
        return 0;
    }
    fwrite(w.bytes.data(), 1, w.bytes.size(), out);
    fclose(out);
    return meshes;
}

}  // namespace

int main() {
    const std::string path = benchDataDir() + "/model.3ds";
    // Generated in a child so the parent holds nothing big when the loads are measured;
    // the child hands back its vertex total and mesh count as one number.
    const MeasuredRun made = measureChild(
        [&]() {
            long long total = 0;
            const int count = writeModel(path, total);
            reportValue(static_cast<double>(total) * 1000.0 + count);
            return count > 0 ? 0 : 1;
        },
        1);
    const auto packed = static_cast<long long>(made.value);
    const long long vertexTotal = packed / 1000;
    const int meshCount = static_cast<int>(packed % 1000);
    if (made.status != 0 || meshCount == 0) {
        fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
    }
    const double sizeMb = fileMb(path);
    printHeader("3DS load: " + std::to_string(vertexTotal) + " vertices in " +
                std::to_string(meshCount) + " meshes, " + std::to_string(static_cast<int>(sizeMb)) +
                " MB");
    const MeasuredRun floor = measureFloor(path);
    const MeasuredRun ours = measureChild([&]() {
        // The version lines of the reader are not part of what is measured.
        FILE* quiet = freopen("/dev/null", "w", stderr);
        (void)quiet;
        LoadResult result = read3ds(path.c_str());
        if (!result.ok || static_cast<int>(result.scene.meshes.size()) != meshCount) {
            return 1;
        }
        reportValue(meshesMb(result.scene));
        return 0;
    });
    const double ownMb = ours.value;
    printRun("floor (read file, count lines)", floor);
    printRun("read3ds", ours);
#ifdef FACETOR_HAVE_ASSIMP
    const MeasuredRun peer = measureChild([&]() { return assimpImport(path); });
    printRun("assimp aiImportFile", peer);
    printRatio("read3ds faster than assimp", peer.seconds, ours.seconds, 3.0);
    printRatio("read3ds peak memory below assimp's", peer.peakMb, ours.peakMb);
#endif
    printFloorTarget("read3ds", ours, floor);
    printLimit("read3ds peak memory", ours.peakMb, sizeMb + 1.2 * ownMb + 20.0);
    return ours.status == 0 ? 0 : 1;
}
