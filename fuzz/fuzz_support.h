// Shared body of the model-reader fuzz targets: the bytes go through loadModel's memory
// form (a copy of exactly their size, so AddressSanitizer sees a one-byte over-read),
// then through what the viewer does with a loaded scene (world extent, merge and
// OFF text for Save As), and every invariant the rest of the program relies on is
// checked. A broken invariant aborts, which libFuzzer reports as a crash.
#pragma once

#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/off.h"
#include "formats/readers.h"
#include "formats/registry.h"
#include "scene/mesh.h"

namespace facetor::fuzz {

inline void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

// A file of this process's own in the temporary folder, removed when the process ends,
// for targets that read their input through a real file. One name per process and tag.
inline std::string scratchFile(const char* tag) {
    static std::vector<std::string> made;
    const std::string path =
        (std::filesystem::temp_directory_path() / ("fuzz_" + std::to_string(getpid()) + "_" + tag))
            .string();
    for (const std::string& m : made) {
        if (m == path) {
            return path;
        }
    }
    if (made.empty()) {
        std::atexit([] {
            for (const std::string& m : made) {
                std::remove(m.c_str());
            }
        });
    }
    made.push_back(path);
    return path;
}

// Replaces the scratch file's contents with bytes.
inline void writeScratch(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    require(static_cast<bool>(out), "scratch file written");
}

// The whole contents of a file.
inline std::string readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string_view asText(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Counts, array sizes, polygon starts and indices agree; bounds and centre are the
// ones finishMesh gives (unless the format takes its bounds from the file).
inline void checkMesh(const Mesh& mesh, bool boundsFromFile) {
    require(mesh.vertexCount >= 0, "vertexCount >= 0");
    require(mesh.polygonCount >= 0, "polygonCount >= 0");
    require(mesh.vertices.size() == 3 * static_cast<size_t>(mesh.vertexCount),
            "vertices hold 3 x vertexCount floats");
    require(mesh.polygonSizes.size() == static_cast<size_t>(mesh.polygonCount),
            "polygonSizes has polygonCount entries");
    // A mesh of one polygon may keep no start offsets: its polygon starts at 0.
    const bool noStarts = mesh.polygonStarts.empty() && mesh.polygonCount <= 1;
    require(noStarts || mesh.polygonStarts.size() == static_cast<size_t>(mesh.polygonCount),
            "polygonStarts has polygonCount entries");
    size_t next = 0;
    for (int32_t p = 0; p < mesh.polygonCount; ++p) {
        require(mesh.polygonSizes[p] >= 0, "polygon size >= 0");
        require(noStarts || mesh.polygonStarts[p] == next, "polygons stored back to back");
        next += static_cast<size_t>(mesh.polygonSizes[p]);
    }
    require(next == mesh.polygons.size(), "polygon sizes add up to the index array");
    require(indicesInRange(mesh), "indices in range");
    require(mesh.vertexColors.empty() ||
                mesh.vertexColors.size() == 3 * static_cast<size_t>(mesh.vertexCount),
            "colours for every vertex or none");
    for (int32_t p = 0; p < mesh.polygonCount; ++p) {
        const auto poly = mesh.polygon(p);
        require(poly.data() + poly.size() <= mesh.polygons.data() + mesh.polygons.size(),
                "polygon span inside the index array");
    }

    Mesh expected;
    expected.vertices = mesh.vertices;
    expected.vertexCount = mesh.vertexCount;
    computeMeshBounds(expected);
    require(std::memcmp(&expected.centerOfMass, &mesh.centerOfMass, sizeof mesh.centerOfMass) == 0,
            "centerOfMass is the mean of the vertices");
    if (!boundsFromFile) {
        require(std::memcmp(&expected.bounds, &mesh.bounds, sizeof mesh.bounds) == 0,
                "bounds are those of the vertices");
    }
}

inline bool allFinite(const Mesh& mesh) {
    for (float f : mesh.vertices) {
        if (!std::isfinite(f)) {
            return false;
        }
    }
    return true;
}

// What the viewer does after a load (Save As of the whole scene), and the Save As text
// read back by the OFF reader.
inline void useScene(const Scene& scene) {
    if (scene.meshes.empty()) {
        return;
    }
    Mesh merged = scene.meshes.size() > 1 ? mergeMeshes(scene.meshes) : scene.meshes[0];
    if (scene.meshes.size() > 1) {
        computePolygonStarts(merged);
        require(indicesInRange(merged), "merged indices in range");
    }
    const std::string text = formatOff(merged);
    if (!allFinite(merged)) {
        return;  // "%f" of an infinity or NaN is not a number the OFF reader takes
    }
    const LoadResult back =
        parseOff({reinterpret_cast<const std::byte*>(text.data()), text.size()}, "saved.off");
    require(back.ok, "saved OFF text reads back");
    require(back.meshes.size() == 1, "saved OFF text is one mesh");
    require(back.meshes[0].vertexCount == merged.vertexCount, "saved vertex count");
    require(back.meshes[0].polygonCount == merged.polygonCount, "saved polygon count");
    require(back.meshes[0].polygons == merged.polygons, "saved indices");
}

// The bytes as the file `name` (whose ending picks the reader) through loadModel.
inline int fuzzModel(const uint8_t* data, size_t size, const char* name) {
    const ModelLoad load = loadModelBytes({reinterpret_cast<const std::byte*>(data), size}, name);
    if (!load.ok) {
        require(!load.error.empty(), "a refusal carries a message");
        require(load.model.scene.meshes.empty(), "a refusal carries no meshes");
        return 0;
    }
    const Scene& scene = load.model.scene;
    require(scene.meshCount == static_cast<int32_t>(scene.meshes.size()), "meshCount");
    for (const Mesh& mesh : scene.meshes) {
        checkMesh(mesh, scene.format == ModelFormat::Mdl);
    }
    useScene(scene);
    return 0;
}

}  // namespace facetor::fuzz
