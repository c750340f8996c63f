// Small helpers shared by the tests: byte builders for binary fixtures, temporary
// directories and files, reading a file back, and looking at the meshes a reader gives.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "scene/mesh.h"

namespace facetor::test {

// Builds binary fixtures: little- and big-endian integers, floats, raw bytes.
struct ByteWriter {
    std::vector<std::byte> bytes;

    ByteWriter& u8(uint8_t v) {
        bytes.push_back(static_cast<std::byte>(v));
        return *this;
    }
    ByteWriter& u16le(uint16_t v) { return u8(v & 0xff).u8(v >> 8); }
    ByteWriter& u32le(uint32_t v) { return u16le(v & 0xffff).u16le(v >> 16); }
    ByteWriter& i32le(int32_t v) { return u32le(static_cast<uint32_t>(v)); }
    ByteWriter& u16be(uint16_t v) { return u8(v >> 8).u8(v & 0xff); }
    ByteWriter& u32be(uint32_t v) { return u16be(v >> 16).u16be(v & 0xffff); }
    ByteWriter& f32le(float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        return u32le(v);
    }
    ByteWriter& f32be(float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        return u32be(v);
    }
    ByteWriter& text(std::string_view s) {
        for (char c : s) {
            u8(static_cast<uint8_t>(c));
        }
        return *this;
    }
    ByteWriter& zeros(size_t n) {
        bytes.insert(bytes.end(), n, std::byte{0});
        return *this;
    }
    ByteWriter& append(std::span<const std::byte> more) {
        bytes.insert(bytes.end(), more.begin(), more.end());
        return *this;
    }
    size_t size() const { return bytes.size(); }
    // Overwrites 4 bytes at offset (a length filled in after its contents are known).
    void patch32le(size_t offset, uint32_t v);
    void patch32be(size_t offset, uint32_t v) {
        for (int k = 0; k < 4; ++k) {
            bytes[offset + k] = static_cast<std::byte>((v >> (8 * (3 - k))) & 0xff);
        }
    }
};

// Overwrites 4 bytes at offset with v, little-endian (a field of a finished fixture).
inline void patch32le(std::vector<std::byte>& bytes, size_t offset, uint32_t v) {
    for (size_t k = 0; k < 4; ++k) {
        bytes[offset + k] = static_cast<std::byte>((v >> (8 * k)) & 0xff);
    }
}
inline void ByteWriter::patch32le(size_t offset, uint32_t v) {
    test::patch32le(bytes, offset, v);
}

inline std::span<const std::byte> asBytes(std::string_view s) {
    return {reinterpret_cast<const std::byte*>(s.data()), s.size()};
}

// A fresh directory under the system's temporary folder, removed with its contents when
// the object goes away.
struct TempDir {
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string path;
    std::string file(const std::string& name) const { return path + "/" + name; }
};

void writeFile(const std::string& path, std::string_view contents);
void writeFile(const std::string& path, std::span<const std::byte> contents);
std::string readFile(const std::string& path);
bool fileExists(const std::string& path);

// A mesh with its arrays copied out of its scene, for tests to compare and to build
// scenes from.
struct MeshCopy {
    int32_t vertexCount = 0;
    int32_t polygonCount = 0;
    std::vector<float> vertices;
    std::vector<int32_t> polygons;
    std::vector<int16_t> polygonSizes;
    std::vector<uint8_t> vertexColors;
    std::array<float, 3> centerOfMass{0.0f, 0.0f, 0.0f};
    std::array<float, 6> bounds{kUnsetBound, kUnsetBound, kUnsetBound,
                                kUnsetBound, kUnsetBound, kUnsetBound};
    std::array<float, 3> origin{0.0f, 0.0f, 0.0f};
    std::array<float, 16> transform{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    // The indices of polygon i.
    std::span<const int32_t> polygon(int32_t i) const;
};

MeshCopy copyOf(const Scene& scene, const Mesh& mesh);

// A reader's result with every mesh copied out (the scene stays as read).
struct Read {
    Read(LoadResult result);  // NOLINT: implicit, so a reader's result converts
    bool ok = false;
    std::string error;
    Scene scene;
    std::vector<MeshCopy> meshes;
};

// A binary reader's message with its " (at byte N)" taken out, and N (or SIZE_MAX when
// the message names no byte).
std::string withoutByte(const std::string& error, size_t* at = nullptr);

// True when every mesh of the result lies whole in its scene (meshIsWhole).
bool wholeMeshes(const Read& r);

// A scene of the given meshes, in order, through the builder: counts, bounds and
// centres computed as a reader's are.
Scene sceneOf(const std::vector<MeshCopy>& meshes, ModelFormat format = ModelFormat::Off);

// A reader's parse function: the file's bytes and the path its messages name.
using ParseBytes = LoadResult (*)(std::span<const std::byte>, const char*);

// Parses bytes as the file `path` with what the reader writes to stderr caught, and hands
// that text to *log when given.
Read parseQuietly(ParseBytes parse, std::span<const std::byte> bytes, const char* path,
                  std::string* log = nullptr);

// The one mesh of a result, expecting it to be read with exactly one (an empty mesh when
// there is none).
MeshCopy onlyMesh(const Read& r);

// The indices of a mesh's polygon i, and the index lists of all its polygons.
std::vector<int32_t> indicesOf(const MeshCopy& mesh, int32_t i);
std::vector<std::vector<int32_t>> polygonsOf(const MeshCopy& mesh);

// Expects two readings of the same bytes (say one chunked over threads and one on a
// single thread) to agree: the same success and message, and meshes whose counts,
// vertices, polygons, polygon sizes, vertex colours, bounds and centres are the same bit
// for bit (so -0 and 0 differ, and so do two NaNs of other payloads).
// `what` names the case in every failed expectation.
void expectSameReading(const Read& got, const Read& want, const std::string& what);

// Calls check with every prefix of whole from `shortest` to `longest` bytes long (both
// included; by default all of them, the empty one and whole itself too). Each prefix is
// copied into a heap block of exactly its length, so AddressSanitizer reports a read even
// one byte past it; its length is in the trace of a failed expectation.
void forEachPrefix(std::span<const std::byte> whole,
                   const std::function<void(std::span<const std::byte>)>& check,
                   size_t shortest = 0, size_t longest = SIZE_MAX);

// Runs a shell command and returns its exit status; output goes to outText when given.
int runCommand(const std::string& command, std::string* outText = nullptr);

// A FIFO made at path with a process of its own reading it: by the time the object is
// made the reader has the FIFO open, so a writer that does not wait finds it there.
// finish() waits until the writer has closed its end and returns all the reader got;
// a reader still waiting when the object goes is stopped.
struct FifoReader {
    explicit FifoReader(const std::string& fifoPath);
    ~FifoReader();
    FifoReader(const FifoReader&) = delete;
    FifoReader& operator=(const FifoReader&) = delete;
    std::string finish();
    bool ready = false;  // the FIFO exists and the reader has it open
    std::string path;
    std::string outPath;
    int pid = -1;
    int held = -1;  // the FIFO itself, kept open to reach it in finish()
};

// A small tmpfs mounted on a new folder at path, for a full or read-only file system
// (root only; `mounted` stays false otherwise). The mount lives in a mount namespace of
// this test process where one can be had, and is unmounted when the object goes.
struct SmallFileSystem {
    SmallFileSystem(const std::string& folder, size_t bytes);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;
    bool remountReadOnly();
    // Fills every free block with a file of that name; remove it to make room again.
    void fill(const std::string& fillerPath);
    std::string path;
    bool mounted = false;
};

// Makes a FIFO at fifoPath that nobody writes to, runs read on it and says whether read
// came back by itself within a few seconds. A read that waits for a writer is then let
// go by one that comes and closes, so the test fails instead of hanging.
bool returnsWithoutWaiting(const std::string& fifoPath, const std::function<void()>& read);

// Why a test that needs root is skipped, or empty when running as root.
std::string needsRoot();

}  // namespace facetor::test
