// Compressed glTF loads: the generated torus of about 1,000,000 vertices and 2,000,000
// triangles as a GLB of meshopt compressed views and as a GLB of one Draco compressed
// primitive, each read by readGltf against the decoders alone on the same buffers (the
// file read, then the decode into arrays of their own). Run it pinned to one processor
// (taskset -c 2) so the two are timed alike.
#include <draco/compression/decode.h>
#include <draco/compression/encode.h>
#include <draco/mesh/mesh.h>
#include <meshoptimizer.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
#include "formats/readers.h"
#include "io/file_bytes.h"

using namespace facetor;
using namespace facetor::bench;

namespace {

// The two belong together: the generator gives twice as many triangles as vertices, and exactly
// this many vertices only for a multiple of 1,000. kTriangles is the count both the Draco check
// and readGltf's check expect, and measure's heading spells it out as text.
constexpr int32_t kVertices = 1000000;
constexpr int32_t kTriangles = 2000000;

// Where the compressed streams lie in a written file, for the decoders alone.
struct Layout {
    // Offsets count from the start of the file, not of the binary chunk. Draco keeps positions and
    // triangles in one stream, described by the vertex fields, and leaves the index fields 0.
    size_t vertexAt = 0, vertexBytes = 0, indexAt = 0, indexBytes = 0;
    size_t vertices = 0, corners = 0;
};

// Assembles the file in memory and sets binAt to the file offset of the first byte of bin, which
// the callers add to their own offsets. json is taken by value, so the padding stays local.
void writeGlb(const std::string& path, std::string json, const std::vector<unsigned char>& bin,
              size_t& binAt) {
    while (json.size() % 4 != 0) {
        json += ' ';
    }
    std::vector<unsigned char> out;
    auto u32 = [&out](uint32_t v) {
        // Puts the lowest byte first whatever the host's byte order: 0x0102 is stored as 02 01 00
        // 00.
        for (int k = 0; k < 4; ++k) {
            out.push_back(static_cast<unsigned char>(v >> (8 * k)));
        }
    };
    u32(0x46546C67);
    u32(2);
    // 12 bytes of file header and 8 of header for each of the two chunks: 700 bytes of JSON and
    // 1,000 of binary data give 1,728. The JSON must already be padded here, as its length is part
    // of the sum.
    u32(static_cast<uint32_t>(12 + 8 + json.size() + 8 + bin.size()));
    u32(static_cast<uint32_t>(json.size()));
    u32(0x4E4F534A);
    out.insert(out.end(), json.begin(), json.end());
    u32(static_cast<uint32_t>(bin.size()));
    u32(0x004E4942);
    binAt = out.size();
    out.insert(out.end(), bin.begin(), bin.end());
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file != nullptr) {
        std::fwrite(out.data(), 1, out.size(), file);
        std::fclose(file);
    }
}

// Positions as 32-bit floats and indices as 32-bit integers, each one meshopt view (the
// vertex order is the generator's, the triangles its too).
Layout writeMeshoptGlb(const GridMesh& m, const std::string& path) {
    Layout l;
    l.vertices = m.vertices.size() / 3;
    l.corners = m.triangles.size();
    // Sized for the worst case first, then cut to the byte count the encoder returns; the index
    // stream below goes the same way. Without the cut, the lengths in the JSON and in Layout would
    // take in unused bytes.
    std::vector<unsigned char> vertices(meshopt_encodeVertexBufferBound(l.vertices, 12));
    vertices.resize(meshopt_encodeVertexBuffer(vertices.data(), vertices.size(), m.vertices.data(),
                                               l.vertices, 12));
    // The encoder takes unsigned indices, and the generator's are never negative, so the copy
    // keeps their values.
    std::vector<unsigned int> corners(m.triangles.begin(), m.triangles.end());
    std::vector<unsigned char> indices(meshopt_encodeIndexBufferBound(l.corners, l.vertices));
    indices.resize(
        meshopt_encodeIndexBuffer(indices.data(), indices.size(), corners.data(), l.corners));
    std::vector<unsigned char> bin = vertices;
    // Starts the index stream on a multiple of 4: 1,001 vertex bytes are filled up to 1,004.
    // vertices itself is not padded, so its size stays the exact stream length.
    while (bin.size() % 4 != 0) {
        bin.push_back(0);
    }
    const size_t indexAt = bin.size();
    bin.insert(bin.end(), indices.begin(), indices.end());
    const std::string n = std::to_string(l.vertices), c = std::to_string(l.corners);
    const std::string vertexBytes = std::to_string(12 * l.vertices);
    // Buffer 0 is the binary chunk with both compressed streams. Buffer 1 has no bytes in the
    // file: it is the fallback, as large as the decoded data, 12,000,000 + 24,000,000 bytes for
    // the full torus. Each view gives its decoded place in buffer 1, and its extension gives the
    // compressed place in buffer 0.
    const std::string json =
        R"({"asset":{"version":"2.0"},"extensionsUsed":["EXT_meshopt_compression"],)"
        R"("extensionsRequired":["EXT_meshopt_compression"],"scene":0,"scenes":[{"nodes":[0]}],)"
        R"("nodes":[{"mesh":0}],"meshes":[{"primitives":[{"attributes":{"POSITION":0},)"
        R"("indices":1}]}],"buffers":[{"byteLength":)" +
        std::to_string(bin.size()) + R"(},{"byteLength":)" +
        std::to_string(12 * l.vertices + 4 * l.corners) +
        R"(,"extensions":{"EXT_meshopt_compression":{"fallback":true}}}],"bufferViews":[)"
        R"({"buffer":1,"byteLength":)" +
        vertexBytes +
        R"(,"byteStride":12,"extensions":{"EXT_meshopt_compression":{"buffer":0,"byteLength":)" +
        std::to_string(vertices.size()) + R"(,"byteStride":12,"count":)" + n +
        R"(,"mode":"ATTRIBUTES"}}},{"buffer":1,"byteOffset":)" + vertexBytes + R"(,"byteLength":)" +
        std::to_string(4 * l.corners) +
        R"(,"extensions":{"EXT_meshopt_compression":{"buffer":0,"byteOffset":)" +
        std::to_string(indexAt) + R"(,"byteLength":)" + std::to_string(indices.size()) +
        R"(,"byteStride":4,"count":)" + c +
        R"(,"mode":"TRIANGLES"}}}],"accessors":[{"bufferView":0,"componentType":5126,"count":)" +
        n + R"(,"type":"VEC3"},{"bufferView":1,"componentType":5125,"count":)" + c +
        R"(,"type":"SCALAR"}]})";
    size_t binAt = 0;
    writeGlb(path, json, bin, binAt);
    l.vertexAt = binAt;
    l.vertexBytes = vertices.size();
    // indexAt counts from the start of bin, so the chunk's own place in the file is added.
    l.indexAt = binAt + indexAt;
    l.indexBytes = indices.size();
    return l;
}

// One Draco primitive, edgebreaker with 14-bit positions, as exporters write it. The
// positions are jittered by a four-hundredth of the torus first, as a scan's are: the smooth
// generated surface would compress to a quarter of what real models of its size do.
Layout writeDracoGlb(const GridMesh& smooth, const std::string& path) {
    // Works on a copy, because the caller's mesh is shared by all the writers and must stay
    // smooth.
    GridMesh m = smooth;
    uint32_t seed = 12345;
    for (float& v : m.vertices) {
        // The fixed seed and the wrap-around of unsigned arithmetic give the same jitter, and so
        // the same input to the encoder, on each run.
        seed = seed * 1664525u + 1013904223u;
        // The shift leaves 24 bits, which a float holds exactly. Dividing by 2^24 gives 0 up to
        // but not including 1, so each coordinate moves by -0.01 to just under 0.01.
        v += 0.02f * (static_cast<float>(seed >> 8) / 16777216.0f - 0.5f);
    }
    Layout l;
    l.vertices = m.vertices.size() / 3;
    l.corners = m.triangles.size();
    draco::Mesh mesh;
    mesh.set_num_points(static_cast<uint32_t>(l.vertices));
    draco::GeometryAttribute position;
    position.Init(draco::GeometryAttribute::POSITION, nullptr, 3, draco::DT_FLOAT32, false, 12, 0);
    // The true asks for an identity mapping: point i takes position value i. That is why the loops
    // below can use the generator's vertex numbers both as value indices and as point indices.
    const int id = mesh.AddAttribute(position, true, static_cast<uint32_t>(l.vertices));
    for (uint32_t i = 0; i < l.vertices; ++i) {
        mesh.attribute(id)->SetAttributeValue(draco::AttributeValueIndex(i), &m.vertices[3 * i]);
    }
    for (size_t t = 0; t < m.triangles.size(); t += 3) {
        mesh.AddFace({draco::PointIndex(static_cast<uint32_t>(m.triangles[t])),
                      draco::PointIndex(static_cast<uint32_t>(m.triangles[t + 1])),
                      draco::PointIndex(static_cast<uint32_t>(m.triangles[t + 2]))});
    }
    draco::Encoder encoder;
    encoder.SetAttributeQuantization(draco::GeometryAttribute::POSITION, 14);
    draco::EncoderBuffer encoded;
    if (!encoder.EncodeMeshToBuffer(mesh, &encoded).ok()) {
        return l;
    }
    std::vector<unsigned char> bin(encoded.data(), encoded.data() + encoded.size());
    // The accessors name no bufferView, since their data comes out of the Draco stream. The
    // POSITION number inside the extension is the attribute's id within that stream, not an
    // accessor index.
    const std::string json =
        R"({"asset":{"version":"2.0"},"extensionsUsed":["KHR_draco_mesh_compression"],)"
        R"("extensionsRequired":["KHR_draco_mesh_compression"],"scene":0,)"
        R"("scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],"meshes":[{"primitives":[)"
        R"({"attributes":{"POSITION":0},"indices":1,"extensions":{"KHR_draco_mesh_compression":)"
        R"({"bufferView":0,"attributes":{"POSITION":)" +
        std::to_string(mesh.attribute(id)->unique_id()) + R"(}}}}]}],"buffers":[{"byteLength":)" +
        std::to_string(bin.size()) + R"(}],"bufferViews":[{"buffer":0,"byteLength":)" +
        std::to_string(bin.size()) + R"(}],"accessors":[{"componentType":5126,"count":)" +
        std::to_string(l.vertices) + R"(,"type":"VEC3"},{"componentType":5125,"count":)" +
        std::to_string(l.corners) + R"(,"type":"SCALAR"}]})";
    size_t binAt = 0;
    writeGlb(path, json, bin, binAt);
    l.vertexAt = binAt;
    l.vertexBytes = bin.size();
    return l;
}

// The meshopt decoders alone: the file read, both streams decoded into arrays.
int decodeMeshopt(const std::string& path, const Layout& l) {
    // The file is read inside the timed work because readGltf has to read it as well. The index
    // stream lies last, so checking its end covers the vertex stream too.
    std::optional<FileBytes> file = readFileBytes(path.c_str());
    if (!file || file->span().size() < l.indexAt + l.indexBytes) {
        return 1;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(file->span().data());
    std::vector<float> xyz(3 * l.vertices);
    std::vector<unsigned int> corners(l.corners);
    // Both decoders return 0 on success and fill arrays already sized from Layout, so the counts
    // must be those of the file just written.
    if (meshopt_decodeVertexBuffer(xyz.data(), l.vertices, 12, bytes + l.vertexAt, l.vertexBytes) !=
            0 ||
        meshopt_decodeIndexBuffer(corners.data(), l.corners, 4, bytes + l.indexAt, l.indexBytes) !=
            0) {
        return 1;
    }
    // Takes one value from each decoded array so that both results are used; measure does not
    // print the number.
    reportValue(static_cast<double>(xyz[3] + static_cast<float>(corners[4])));
    return 0;
}

// The Draco decoder alone: the file read and the stream decoded into the library's mesh.
int decodeDraco(const std::string& path, const Layout& l) {
    std::optional<FileBytes> file = readFileBytes(path.c_str());
    if (!file || file->span().size() < l.vertexAt + l.vertexBytes) {
        return 1;
    }
    draco::DecoderBuffer buffer;
    // The buffer only points into the file's bytes, so file has to stay alive until the decode is
    // done.
    buffer.Init(reinterpret_cast<const char*>(file->span().data()) + l.vertexAt, l.vertexBytes);
    draco::Decoder decoder;
    auto mesh = decoder.DecodeMeshFromBuffer(&buffer);
    // ok() is tested first because there is a mesh to ask for only after a successful decode. The
    // face count catches a stream that decodes into some other mesh.
    if (!mesh.ok() || mesh.value()->num_faces() != static_cast<uint32_t>(kTriangles)) {
        return 1;
    }
    return 0;
}

// Ties a writer to the decoder that understands its Layout; the layout returned by write must go
// to decode of the same entry.
struct Model {
    const char* title;
    const char* file;
    Layout (*write)(const GridMesh&, const std::string&);
    int (*decode)(const std::string&, const Layout&);
    const char* decoder;
};

// Both runs open the same file in fresh children with the default three repeats, so each side's
// time is its best of three. The layout goes only to the decoders; readGltf has to find the
// streams from the JSON.
void measure(const Model& model, const Layout& layout) {
    const std::string path = benchDataDir() + "/" + model.file;
    const double sizeMb = fileMb(path);
    // The cast drops the fraction, so a file of 7.9 MB is shown as 7 MB.
    printHeader(std::string(model.title) + ": 2,000,000 triangles, " +
                std::to_string(static_cast<int>(sizeMb)) + " MB");
    const MeasuredRun alone = measureChild([&]() { return model.decode(path, layout); });
    const MeasuredRun ours = measureSingleMeshLoad(readGltf, path, kTriangles);
    printRun(model.decoder, alone);
    printRun("readGltf", ours);
    if (alone.status != 0) {
        printf("  %s FAILED to decode the file\n", model.decoder);
    }
    if (ours.status != 0) {
        printf("  readGltf FAILED to load the file\n");
    }
    const double within = 1.2;
    // Lower is better here, so the verdict is printed directly rather than through printRatio:
    // 0.55 s against 0.50 s gives 1.10x, within the limit.
    const double ratio = alone.seconds > 0 ? ours.seconds / alone.seconds : 0.0;
    printf("  %-52s %7.2fx (target <= %.1fx: %s)\n", "readGltf time / decoders alone", ratio,
           within, ratio <= within ? "ok" : "MISSED");
}

}  // namespace

// The layouts exist only in memory, so both files must be written by the same run that measures
// them. The exit status is 0 whatever the figures are; a failed or missed run shows in the printed
// rows.
int main() {
    const Model models[] = {
        {"meshopt GLB load", "torus_meshopt.glb", writeMeshoptGlb, decodeMeshopt,
         "meshopt decoders alone"},
        {"Draco GLB load", "torus_draco.glb", writeDracoGlb, decodeDraco, "Draco decoder alone"},
    };
    // The files are written afresh each run; the generated torus is freed before any
    // run is measured.
    Layout layouts[2];
    {
        const GridMesh mesh = generateGridMesh(kVertices);
        for (int i = 0; i < 2; ++i) {
            layouts[i] = models[i].write(mesh, benchDataDir() + "/" + models[i].file);
        }
    }
    for (int i = 0; i < 2; ++i) {
        measure(models[i], layouts[i]);
    }
    return 0;
}
