// Hostile files: small files whose counts, lengths or offsets claim far more than they
// hold, and large files packed with the smallest entity a format turns into a mesh.
// Every allocation of this test program is counted, so a reader that allocates from a
// count before checking it against the file fails here even when the allocation would
// succeed.
#include <gtest/gtest.h>
#include <meshoptimizer.h>

#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "formats/readers.h"
#include "test_support.h"
#include "zip_fixture.h"

namespace {

// Live heap bytes and their peak, kept in a header in front of every block.
struct HeapCount {
    size_t live = 0;
    size_t peak = 0;
};

HeapCount& heapCount() {
    static HeapCount count;
    return count;
}

constexpr size_t kBlockHeader = alignof(std::max_align_t);

// Kept out of line so the compiler does not pair the malloc and free below with the
// operator new and delete that call them.
[[gnu::noinline]] void* countedAlloc(size_t n) {
    void* raw = std::malloc(n + kBlockHeader);
    if (raw == nullptr) {
        return nullptr;
    }
    *static_cast<size_t*>(raw) = n;
    HeapCount& count = heapCount();
    count.live += n;
    if (count.live > count.peak) {
        count.peak = count.live;
    }
    return static_cast<char*>(raw) + kBlockHeader;
}

[[gnu::noinline]] void countedFree(void* p) {
    if (p == nullptr) {
        return;
    }
    char* raw = static_cast<char*>(p) - kBlockHeader;
    heapCount().live -= *reinterpret_cast<size_t*>(raw);
    std::free(raw);
}

}  // namespace

void* operator new(size_t n) {
    if (void* p = countedAlloc(n)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](size_t n) {
    return operator new(n);
}
void* operator new(size_t n, const std::nothrow_t&) noexcept {
    return countedAlloc(n);
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept {
    return countedAlloc(n);
}
void operator delete(void* p) noexcept {
    countedFree(p);
}
void operator delete[](void* p) noexcept {
    countedFree(p);
}
void operator delete(void* p, size_t) noexcept {
    countedFree(p);
}
void operator delete[](void* p, size_t) noexcept {
    countedFree(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    countedFree(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    countedFree(p);
}

namespace facetor {
namespace {

using test::ByteWriter;
using Parse = LoadResult (*)(Bytes, const char*);

// Parses bytes and reports the most heap the parse held above what was live before.
test::Read parseCounted(Parse parse, const std::vector<std::byte>& bytes, size_t& peakGrowth) {
    HeapCount& count = heapCount();
    const size_t before = count.live;
    count.peak = before;
    test::Read result = parse({bytes.data(), bytes.size()}, "hostile.file");
    peakGrowth = count.peak - before;
    return result;
}

constexpr uint32_t kTwoBillion = 2000000000;

// Pads a fixture with zero bytes to 64, the size every claim below is made in.
std::vector<std::byte> sixtyFour(ByteWriter w) {
    if (w.size() < 64) {
        w.zeros(64 - w.size());
    }
    return w.bytes;
}

std::vector<std::byte> text64(std::string s) {
    s.resize(std::max<size_t>(s.size(), 64), ' ');
    ByteWriter w;
    w.text(s);
    return w.bytes;
}

// COB header and one PolH chunk up to (not including) its vertex count.
ByteWriter cobUpToVertices(uint32_t chunkSize) {
    ByteWriter w;
    w.text("Caligari V00.01BLH").zeros(14);
    w.text("PolH").u16le(0).u16le(4).u32le(1).u32le(0).u32le(chunkSize);
    w.u16le(0).u16le(0);    // name depth, empty name
    w.zeros(12 + 36 + 48);  // centre, axes, position matrix
    return w;
}

// Quake 1 model header with the given counts.
ByteWriter mdlHeader(int32_t skins, int32_t skinWidth, int32_t skinHeight, int32_t vertices,
                     int32_t faces) {
    ByteWriter w;
    w.text("IDPO").i32le(6);
    w.f32le(1).f32le(1).f32le(1).f32le(0).f32le(0).f32le(0).f32le(1).zeros(12);
    w.i32le(skins).i32le(skinWidth).i32le(skinHeight).i32le(vertices).i32le(faces);
    w.i32le(1).i32le(0).i32le(0).f32le(1);
    return w;
}

// Quake 2 model header: counts and the offsets of the triangles and the first frame.
ByteWriter md2Header(int32_t vertices, int32_t faces, int32_t facesAt, int32_t framesAt) {
    ByteWriter w;
    w.text("IDP2").i32le(8).i32le(4).i32le(4).i32le(52).i32le(0);
    w.i32le(vertices).i32le(0).i32le(faces).i32le(0).i32le(1);
    w.i32le(68).i32le(68).i32le(facesAt).i32le(framesAt).i32le(68).i32le(68);
    return w;
}

// A package of one tiny model part whose headers claim it inflates to 3.75 GB.
std::vector<std::byte> zipClaimingHugePart() {
    std::vector<std::byte> bytes = test::zipOf({{"3D/3dmodel.model", "<model/>"}});
    for (size_t i = 0; i + 46 <= bytes.size(); ++i) {
        const auto at = [&](size_t k) { return static_cast<char>(bytes[i + k]); };
        if (at(0) == 'P' && at(1) == 'K' && at(2) == 3 && at(3) == 4) {
            test::patch32le(bytes, i + 22, 0xF0000000u);
        } else if (at(0) == 'P' && at(1) == 'K' && at(2) == 1 && at(3) == 2) {
            test::patch32le(bytes, i + 24, 0xF0000000u);
        }
    }
    return bytes;
}

struct HostileCase {
    const char* name;
    Parse parse;
    std::vector<std::byte> bytes;
};

std::vector<HostileCase> hostileCases() {
    const std::string vtk = "# vtk DataFile Version 3.0\nASCII\nDATASET POLYDATA\n";
    const std::string gltf = R"({"asset":{"version":"2.0"},)";
    return {
        {"OFF claiming 2e9 vertices", parseOff, text64("OFF\n2000000000 1 0\n0 0 0\n")},
        {"OFF claiming 2e9 polygons", parseOff, text64("OFF\n3 2000000000 0\n0 0 0 1 0 0 0 1 0\n")},
        {"VTK claiming 2e9 points", parseVtk,
         text64("ASCII DATASET POLYDATA POINTS 2000000000 float\n")},
        {"VTK with a negative point count", parseVtk, text64(vtk + "POINTS -5 float\n")},
        {"VTK claiming 2e9 polygons", parseVtk,
         text64("ASCII DATASET POLYDATA POINTS 1 float 0 0 0 POLYGONS 2000000000 2000000000\n")},
        {"VTK claiming 2e9 offsets", parseVtk,
         text64("ASCII DATASET POLYDATA POLYGONS 2000000000 2000000000 OFFSETS int\n")},
        {"COB claiming 2e9 vertices", parseCob,
         [] {
             ByteWriter w = cobUpToVertices(200);
             w.u32le(kTwoBillion).zeros(8);
             return w.bytes;
         }()},
        {"COB claiming 2e9 faces", parseCob,
         [] {
             ByteWriter w = cobUpToVertices(124);
             w.u32le(0).u32le(0).u32le(kTwoBillion);
             w.text("END ").zeros(16);
             return w.bytes;
         }()},
        {"COB chunk larger than the file", parseCob, sixtyFour(cobUpToVertices(kTwoBillion))},
        {"3DS main chunk of length 0", parse3ds,
         sixtyFour(std::move(ByteWriter().u16le(0x4D4D).u32le(0)))},
        {"3DS subchunk of length 0", parse3ds,
         sixtyFour(std::move(ByteWriter().u16le(0x4D4D).u32le(64).u16le(0x3D3D).u32le(0)))},
        {"3DS vertex list claiming 65535 vertices", parse3ds,
         sixtyFour(std::move(ByteWriter()
                                 .u16le(0x4D4D)
                                 .u32le(64)
                                 .u16le(0x3D3D)
                                 .u32le(58)
                                 .u16le(0x4000)
                                 .u32le(52)
                                 .u8(0)
                                 .u16le(0x4100)
                                 .u32le(45)
                                 .u16le(0x4110)
                                 .u32le(39)
                                 .u16le(65535)))},
        {"LWO form of negative length", parseLwo,
         sixtyFour(std::move(ByteWriter().text("FORM").u32be(0xFFFFFFF0).text("LWOB")))},
        {"LWO point list larger than the file", parseLwo,
         sixtyFour(std::move(
             ByteWriter().text("FORM").u32be(56).text("LWOB").text("PNTS").u32be(0x7FFFFFF8)))},
        {"MDL claiming 2e9 vertices", parseMdl, sixtyFour(mdlHeader(0, 0, 0, kTwoBillion, 1))},
        {"MDL claiming 2e9 faces", parseMdl, sixtyFour(mdlHeader(0, 0, 0, 3, kTwoBillion))},
        {"MDL with negative counts", parseMdl, sixtyFour(mdlHeader(-1, 8, 8, -3, -1))},
        {"MDL skins whose size overflows", parseMdl,
         sixtyFour(mdlHeader(kTwoBillion, kTwoBillion, kTwoBillion, 3, 1))},
        {"MD2 claiming 2e9 vertices", parseMd2, sixtyFour(md2Header(kTwoBillion, 0, 68, 68))},
        {"MD2 claiming 2e9 faces", parseMd2, sixtyFour(md2Header(3, kTwoBillion, 68, 68))},
        {"MD2 offsets past the end", parseMd2, sixtyFour(md2Header(3, 1, 0x7FFFFFF0, 0x7FFFFFF0))},
        {"MD2 negative offsets", parseMd2, sixtyFour(md2Header(3, 1, -68, -4))},
        {"MD2 negative counts", parseMd2, sixtyFour(md2Header(-3, -1, 68, 68))},
        {"glTF positions without a buffer view claiming 12e6 vertices", parseGltf,
         text64(gltf + R"("accessors":[{"componentType":5126,"count":12000000,"type":"VEC3"}],)" +
                R"("meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}]})")},
        {"glTF indices without a buffer view claiming 14e6 strip corners", parseGltf,
         text64(gltf + R"("accessors":[{"componentType":5126,"count":3,"type":"VEC3"},)" +
                R"({"componentType":5125,"count":14000000,"type":"SCALAR"}],"meshes":)" +
                R"([{"primitives":[{"attributes":{"POSITION":0},"indices":1,"mode":5}]}]})")},
        {"3MF part claiming to inflate to 3.75 GB", parse3mf, zipClaimingHugePart()},
    };
}

TEST(HostileFiles, SmallFilesClaimingHugeCountsAreRefusedWithoutLargeAllocations) {
    for (const HostileCase& c : hostileCases()) {
        SCOPED_TRACE(c.name);
        ASSERT_LE(c.bytes.size(), 256u);
        size_t peak = 0;
        testing::internal::CaptureStderr();
        const test::Read result = parseCounted(c.parse, c.bytes, peak);
        testing::internal::GetCapturedStderr();
        EXPECT_FALSE(result.ok);
        EXPECT_NE(result.error.find("hostile.file"), std::string::npos) << result.error;
        EXPECT_TRUE(result.scene.meshes.empty());
        EXPECT_LT(peak, size_t{1} << 20);
    }
}

// "3DFACE" as the value of some other group code, over and over: no face, so no mesh
// is set aside for any of them.
TEST(HostileFiles, DxfFaceWordsThatStartNoFaceTakeNoMeshes) {
    // Small enough that room for a face per word would fit the memory budget.
    ByteWriter w;
    while (w.size() < (size_t{1} << 20)) {
        w.text("  1\n3DFACE\n");
    }
    size_t peak = 0;
    const test::Read result = parseCounted(parseDxf, w.bytes, peak);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_TRUE(result.meshes.empty());
    EXPECT_LT(peak, size_t{1} << 20);
}

// Files packed with the smallest entity each reader turns into a mesh of its own, or
// into a polygon: whether read or refused, the reader may hold at most 16 times the
// file's size plus 64 MB.
TEST(HostileFiles, DenseFilesStayWithinTheMemoryBound) {
    constexpr size_t kTarget = size_t{6} << 20;
    auto repeated = [](ByteWriter head, const std::function<void(ByteWriter&)>& entity,
                       size_t target) {
        while (head.size() < target) {
            entity(head);
        }
        return head;
    };
    struct DenseCase {
        const char* name;
        Parse parse;
        std::vector<std::byte> bytes;
    };
    std::vector<DenseCase> cases;
    cases.push_back({"DXF of bare 3DFACE entities", parseDxf,
                     repeated(
                         ByteWriter(), [](ByteWriter& w) { w.text("0\n3DFACE\n"); }, kTarget)
                         .bytes});
    {
        // One named object holding empty triangle-mesh chunks.
        ByteWriter w = repeated(
            std::move(ByteWriter()
                          .u16le(0x4D4D)
                          .u32le(0)
                          .u16le(0x3D3D)
                          .u32le(0)
                          .u16le(0x4000)
                          .u32le(0)
                          .u8(0)),
            [](ByteWriter& b) { b.u16le(0x4100).u32le(6); }, kTarget);
        w.patch32le(2, static_cast<uint32_t>(w.size()));
        w.patch32le(8, static_cast<uint32_t>(w.size() - 6));
        w.patch32le(14, static_cast<uint32_t>(w.size() - 12));
        cases.push_back({"3DS of empty triangle meshes", parse3ds, w.bytes});
    }
    {
        ByteWriter w = repeated(
            std::move(ByteWriter().text("FORM").u32be(0).text("LWOB")),
            [](ByteWriter& b) { b.text("PNTS").u32be(0); }, kTarget);
        w.patch32be(4, static_cast<uint32_t>(w.size() - 8));
        cases.push_back({"LWO of empty point lists", parseLwo, w.bytes});
    }
    cases.push_back({"OBJ of one-corner faces", parseObj,
                     repeated(
                         std::move(ByteWriter().text("v 0 0 0\n")),
                         [](ByteWriter& w) { w.text("f 1\n"); }, kTarget)
                         .bytes});
    cases.push_back({"XYZ of the shortest points", parseXyz,
                     repeated(
                         ByteWriter(), [](ByteWriter& w) { w.text("0 0 0\n"); }, kTarget)
                         .bytes});
    cases.push_back({"PTS of coloured points behind a count of 4e9", parseXyz,
                     repeated(
                         std::move(ByteWriter().text("4000000000\n")),
                         [](ByteWriter& w) { w.text("0 0 0 0 0 0 0\n"); }, kTarget)
                         .bytes});
    cases.push_back({"OFF of empty polygons", parseOff,
                     repeated(
                         std::move(ByteWriter().text("OFF\n1 1000000 0\n0 0 0\n")),
                         [](ByteWriter& w) { w.text("0\n"); }, kTarget)
                         .bytes});
    {
        // One accessor of zeros, as many as the instancing bound lets a file of this size
        // claim, behind spaces that make up the size.
        std::string text = R"({"asset":{"version":"2.0"},"accessors":[{"componentType":5126,)"
                           R"("count":30000000,"type":"VEC3"}],"meshes":[{"primitives":)"
                           R"([{"attributes":{"POSITION":0}}]}]})";
        text.insert(1, kTarget - text.size(), ' ');
        cases.push_back({"glTF of zeros as long as its padding allows", parseGltf,
                         ByteWriter().text(text).bytes});
    }
    {
        ByteWriter w = repeated(
            std::move(ByteWriter().text(R"({"asset":{"version":"2.0"},"nodes":[{})")),
            [](ByteWriter& b) { b.text(",{}"); }, kTarget);
        cases.push_back({"glTF of empty nodes", parseGltf, w.text("]}").bytes});
    }
    {
        ByteWriter w = repeated(
            std::move(ByteWriter().text(R"({"asset":{"version":"2.0"},"buffers":[{})")),
            [](ByteWriter& b) { b.text(",{}"); }, kTarget);
        cases.push_back({"glTF of empty buffers", parseGltf, w.text("]}").bytes});
    }
    {
        // Thirty compressed views over one stream of a million zero vertices, each read
        // by an accessor of three: the views would decode to 360 MB.
        constexpr size_t kVertices = 1000000;
        const std::vector<float> zeros(3 * kVertices, 0.0f);
        std::vector<unsigned char> stream(meshopt_encodeVertexBufferBound(kVertices, 12));
        stream.resize(
            meshopt_encodeVertexBuffer(stream.data(), stream.size(), zeros.data(), kVertices, 12));
        std::string views, accessors, primitives;
        for (int i = 0; i < 30; ++i) {
            const std::string comma = i == 0 ? "" : ",";
            views += comma + R"({"buffer":1,"byteLength":12000000,"extensions":)" +
                     R"({"EXT_meshopt_compression":{"buffer":0,"byteLength":)" +
                     std::to_string(stream.size()) +
                     R"(,"byteStride":12,"count":1000000,"mode":"ATTRIBUTES"}}})";
            accessors += comma + R"({"bufferView":)" + std::to_string(i) +
                         R"(,"componentType":5126,"count":3,"type":"VEC3"})";
            primitives += comma + R"({"attributes":{"POSITION":)" + std::to_string(i) + "}}";
        }
        std::string json = R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":)" +
                           std::to_string(stream.size()) + R"(},{"byteLength":12000000}],)" +
                           R"("bufferViews":[)" + views + R"(],"accessors":[)" + accessors +
                           R"(],"meshes":[{"primitives":[)" + primitives + "]}]}";
        json.insert(1, kTarget - json.size() - stream.size() - 28, ' ');
        while (json.size() % 4 != 0) {
            json += ' ';
        }
        ByteWriter w;
        w.u32le(0x46546C67).u32le(2).u32le(0);
        w.u32le(static_cast<uint32_t>(json.size())).u32le(0x4E4F534A).text(json);
        w.u32le(static_cast<uint32_t>(stream.size())).u32le(0x004E4942);
        for (unsigned char b : stream) {
            w.u8(b);
        }
        w.patch32le(8, static_cast<uint32_t>(w.size()));
        cases.push_back(
            {"glTF of meshopt views decoding to 60 times its size", parseGltf, w.bytes});
    }
    {
        // 100 MB of spaces inside the model element deflate a thousand times.
        std::string xml =
            R"(<model xmlns="http://schemas.microsoft.com/3dmanufacturing/core/2015/02")";
        xml.append(size_t{100} << 20, ' ');
        xml += "><resources/><build/></model>";
        cases.push_back({"3MF bomb of spaces", parse3mf, test::packageOf(xml)});
    }
    {
        // Triangles over one vertex, as many as 6 MB deflated holds.
        std::string xml =
            R"(<model xmlns="http://schemas.microsoft.com/3dmanufacturing/core/2015/02">)"
            R"(<resources><object id="1"><mesh><vertices><vertex x="0" y="0" z="0"/>)"
            R"(</vertices><triangles>)";
        const std::string triangle = R"(<triangle v1="0" v2="0" v3="0"/>)";
        while (xml.size() < (size_t{60} << 20)) {
            xml += triangle;
        }
        xml +=
            R"(</triangles></mesh></object></resources><build><item objectid="1"/></build></model>)";
        cases.push_back({"3MF of triangles over one vertex", parse3mf, test::packageOf(xml)});
    }
    {
        // Three levels of a thousand components over a tetrahedron: 4e9 triangles drawn.
        std::string xml =
            R"(<model xmlns="http://schemas.microsoft.com/3dmanufacturing/core/2015/02">)"
            R"(<resources><object id="1"><mesh><vertices><vertex x="0" y="0" z="0"/>)"
            R"(<vertex x="1" y="0" z="0"/><vertex x="0" y="1" z="0"/></vertices>)"
            R"(<triangles><triangle v1="0" v2="1" v3="2"/></triangles></mesh></object>)";
        for (int level = 2; level <= 5; ++level) {
            xml += "<object id=\"" + std::to_string(level) + "\"><components>";
            for (int i = 0; i < 1000; ++i) {
                xml += "<component objectid=\"" + std::to_string(level - 1) + "\"/>";
            }
            xml += "</components></object>";
        }
        xml += R"(</resources><build><item objectid="5"/></build></model>)";
        cases.push_back(
            {"3MF of components instancing 1e12 triangles", parse3mf, test::packageOf(xml)});
    }
    for (const DenseCase& c : cases) {
        SCOPED_TRACE(c.name);
        size_t peak = 0;
        testing::internal::CaptureStderr();
        const test::Read result = parseCounted(c.parse, c.bytes, peak);
        testing::internal::GetCapturedStderr();
        EXPECT_LE(peak, 16 * c.bytes.size() + (size_t{64} << 20));
        if (!result.ok) {
            EXPECT_FALSE(result.error.empty());
        }
    }
}

}  // namespace
}  // namespace facetor
