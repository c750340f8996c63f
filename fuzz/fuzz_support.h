// Shared body of the model-reader fuzz targets: the bytes go through loadModel's memory
// form (a copy of exactly their size, so AddressSanitizer sees a one-byte over-read),
// then through what the viewer does with a loaded scene (world extent, merge and
// OFF text for Save As), and every invariant the rest of the program relies on is
// checked. A broken invariant aborts, which libFuzzer reports as a crash.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <array>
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

// Ranges, counts and indices agree; bounds and centre are the ones computeBounds gives
// (unless the format takes its bounds from the file).
inline void checkMesh(const Scene& scene, const Mesh& mesh, bool boundsFromFile) {
    require(meshIsWhole(scene, mesh), "ranges, counts and indices agree");
    std::array<float, 6> bounds;
    std::array<float, 3> center;
    computeBounds(scene.vertices(mesh), bounds, center);
    require(std::memcmp(&center, &mesh.centerOfMass, sizeof center) == 0,
            "centerOfMass is the mean of the vertices");
    if (!boundsFromFile) {
        require(std::memcmp(&bounds, &mesh.bounds, sizeof bounds) == 0,
                "bounds are those of the vertices");
    }
}

inline bool allFinite(std::span<const float> values) {
    for (float f : values) {
        if (!std::isfinite(f)) {
            return false;
        }
    }
    return true;
}

// What the viewer does after a load (Save As of the whole scene), and the Save As text
// read back by the OFF reader.
inline void useScene(const Scene& scene) {
    const Scene merged = mergeMeshes(scene);
    require(merged.meshes.size() == 1 && meshIsWhole(merged, merged.meshes[0]),
            "merged mesh is whole");
    const Mesh& all = merged.meshes[0];
    if (!allFinite(merged.vertices(all))) {
        return;  // "%f" of an infinity or NaN is not a number the OFF reader takes
    }
    const std::string text = formatOff(merged, all);
    const LoadResult back =
        parseOff({reinterpret_cast<const std::byte*>(text.data()), text.size()}, "saved.off");
    require(back.ok, "saved OFF text reads back");
    require(back.scene.meshes.size() == 1, "saved OFF text is one mesh");
    const Mesh& read = back.scene.meshes[0];
    require(read.vertexCount == all.vertexCount, "saved vertex count");
    require(read.polygonCount == all.polygonCount, "saved polygon count");
    const auto a = back.scene.polygons(read);
    const auto b = merged.polygons(all);
    require(std::equal(a.begin(), a.end(), b.begin(), b.end()), "saved indices");
}

template <typename T>
bool sameBits(std::span<const T> a, std::span<const T> b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size_bytes()) == 0);
}

template <typename T, size_t N>
bool sameBits(const std::array<T, N>& a, const std::array<T, N>& b) {
    return std::memcmp(a.data(), b.data(), sizeof a) == 0;
}

// Aborts, naming the two readings and what differs, unless they agree.
inline void requireAgree(bool condition, const char* readings, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s differ in %s\n", readings, what);
        std::abort();
    }
}

// Aborts unless two readings of the same bytes gave the same acceptance, message and
// scene, bit for bit; `readings` names the pair in the message. Meshes are compared by
// their contents, not by where they sit in the scene's arrays.
inline void requireSame(const LoadResult& first, const LoadResult& second, const char* readings) {
    requireAgree(first.ok == second.ok, readings, "acceptance");
    requireAgree(first.error == second.error, readings, "message");
    const Scene& a = first.scene;
    const Scene& b = second.scene;
    requireAgree(a.meshes.size() == b.meshes.size(), readings, "mesh count");
    requireAgree(a.meshCount == b.meshCount, readings, "meshCount");
    requireAgree(a.format == b.format, readings, "format");
    for (size_t i = 0; i < a.meshes.size(); ++i) {
        const Mesh& ma = a.meshes[i];
        const Mesh& mb = b.meshes[i];
        require(meshIsWhole(a, ma), "mesh is whole");
        requireAgree(ma.vertexCount == mb.vertexCount, readings, "vertex counts");
        requireAgree(ma.polygonCount == mb.polygonCount, readings, "polygon counts");
        requireAgree(sameBits(a.vertices(ma), b.vertices(mb)), readings, "vertices");
        requireAgree(sameBits(a.polygons(ma), b.polygons(mb)), readings, "indices");
        requireAgree(sameBits(a.polygonSizes(ma), b.polygonSizes(mb)), readings, "polygon sizes");
        requireAgree(sameBits(a.vertexColors(ma), b.vertexColors(mb)), readings, "vertex colours");
        requireAgree(sameBits(ma.bounds, mb.bounds), readings, "bounds");
        requireAgree(sameBits(ma.centerOfMass, mb.centerOfMass), readings, "centres");
        requireAgree(ma.nonFiniteVertices == mb.nonFiniteVertices, readings,
                     "vertices left out of the bounds");
        requireAgree(sameBits(ma.origin, mb.origin), readings, "origins");
        requireAgree(sameBits(ma.transform, mb.transform), readings, "transforms");
    }
}

// The text readers that read a big file in chunks, with the name each one's messages
// carry. The chunked target's first byte picks one by its place here, and its seeds
// are made for those places.
struct ChunkedReader {
    const char* path;
    LoadResult (*parse)(Bytes, const char*, const ChunkPlan&);
};

inline constexpr ChunkedReader kChunkedReaders[] = {
    {"fuzz.obj", parseObjUsing}, {"fuzz.off", parseOffUsing}, {"fuzz.vtk", parseVtkUsing},
    {"fuzz.dxf", parseDxfUsing}, {"fuzz.stl", parseStlUsing}, {"fuzz.ply", parsePlyUsing},
    {"fuzz.xyz", parseXyzUsing},
};

// The chunked target's input: these bytes, then the text. They pick the reader, the
// chunk size (1 to kChunkedMaxChunkBytes) and the threads (2 to 4). Every section the
// plan splits is a parallel pass that starts its threads, and with no threshold a text
// of many tiny sections starts them hundreds of times, so the texts are kept short:
// a few kilobytes in chunks of a few bytes already put a boundary at every kind of place.
inline constexpr size_t kChunkedPlanBytes = 3;
inline constexpr size_t kChunkedMaxChunkBytes = 64;
inline constexpr size_t kChunkedMaxTextBytes = 4096;

// The readers that take a big file through a source, each with its one-thread reading
// of the same bytes in memory and the name its messages carry. The streamed target's
// first byte picks one by its place here, and its seeds are made for those places. The glTF name's
// folder does not exist, so a buffer file it names is missing for every reading alike.
struct StreamedReader {
    const char* path;
    LoadResult (*parseSource)(const TextSource&, const char*, const ChunkPlan&);
    LoadResult (*parseOne)(Bytes, const char*);
};

template <LoadResult (*Parse)(Bytes, const char*, const ChunkPlan&)>
LoadResult parseOnOneThread(Bytes bytes, const char* path) {
    ChunkPlan one;
    one.threads = 1;
    return Parse(bytes, path, one);
}

inline constexpr StreamedReader kStreamedReaders[] = {
    {"fuzz.obj", parseObjSource, parseOnOneThread<parseObjUsing>},
    {"fuzz.off", parseOffSource, parseOnOneThread<parseOffUsing>},
    {"fuzz.vtk", parseVtkSource, parseOnOneThread<parseVtkUsing>},
    {"fuzz.dxf", parseDxfSource, parseOnOneThread<parseDxfUsing>},
    {"fuzz.stl", parseStlSource, parseOnOneThread<parseStlUsing>},
    {"no-such-folder/fuzz.gltf", parseGltfSource, parseGltf},
    {"fuzz.ply", parsePlySource, parseOnOneThread<parsePlyUsing>},
    {"fuzz.xyz", parseXyzSource, parseOnOneThread<parseXyzUsing>},
};

// The streamed target's input: these bytes, then the text. They pick the reader, the
// chunk size (1 to kChunkedMaxChunkBytes, which also sizes the readers' slices and
// windows), the threads (1 to 4) and the threshold below which a text is read on one
// thread (none for half the values of its byte, else up to about the longest text).
inline constexpr size_t kStreamedPlanBytes = 4;

inline ChunkPlan streamedPlan(const uint8_t* planBytes) {
    ChunkPlan plan;
    plan.chunkBytes = 1 + planBytes[1] % kChunkedMaxChunkBytes;
    plan.threads = 1 + planBytes[2] % 4;
    plan.minParallelBytes = planBytes[3] < 128 ? 0 : size_t{planBytes[3] - 128u} * 40;
    return plan;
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
        checkMesh(scene, mesh, scene.format == ModelFormat::Mdl);
    }
    useScene(scene);
    // The frames or node animations a model carries pose it within its own arrays.
    if (hasMotion(scene)) {
        Scene posed = scene;
        for (const double at : {0.5, 1.0, 1e9}) {
            require(poseScene(posed, {.frame = at, .clip = 0, .seconds = at}), "a pose");
        }
        require(posed.allVertices.size() == scene.allVertices.size(), "a pose keeps the count");
        useScene(posed);
    }
    return 0;
}

}  // namespace facetor::fuzz
