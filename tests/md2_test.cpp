/*
 * Tests the MD2 reader on models built in memory. A test fills an Md2Model, bytes() turns it into
 * a file image, some tests patch or cut that image, and parseMd2 gives a scene or an error to
 * compare with values worked out by hand. The early tests look at the mesh made from the first
 * frame, then come refused and cut files, and the last ones cover the frames kept for animation
 * and how poseScene blends them. tetrahedron() is the shared base model, so a change to its bytes
 * also changes the expected constants and sizes.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "formats/readers.h"
#include "scene/animation.h"
#include "test_support.h"

namespace facetor {
namespace {

using test::ByteWriter;
using test::onlyMesh;
using test::patch32le;

using Packed = std::array<uint8_t, 3>;
using Triangle = std::array<uint16_t, 3>;

// A coordinate byte b decodes to b * scale + translate on its axis, so a scale of 0.5 and a
// translate of -10 turn 4 into -8. The defaults keep the byte's value.
struct Frame {
    std::array<float, 3> scale{1, 1, 1};
    std::array<float, 3> translate{0, 0, 0};
    // bytes() takes the header's vertex count and frame size from frame 0, so the frames of one
    // model need equal vertex counts.
    std::vector<Packed> vertices;
    // At most 16 characters: the field is padded with 16 - size zeros, and that difference is
    // unsigned.
    std::string name = "stand01";
};

// Header field offsets.
constexpr size_t kFrameSize = 16;
// Used to patch a finished image, so these must follow the order of the writes in bytes(): the
// magic and five 32-bit fields come first, giving 4 + 5 * 4 = 24.
constexpr size_t kNumVertices = 24;
constexpr size_t kNumFaces = 32;
// The six part offsets start at byte 44, so the third, for the triangles, is at 44 + 2 * 4 = 52
// and the fourth, for the frames, at 56.
constexpr size_t kOffsetFaces = 52;
constexpr size_t kNumFrames = 40;
constexpr size_t kOffsetFrames = 56;

// A Quake 2 model: header, skin names, texture coordinates, then the triangle table and
// the frames in either order, then GL commands; the header's offsets point at each part.
struct Md2Model {
    std::vector<Triangle> triangles;
    std::vector<Frame> frames;  // the first is the one read
    bool framesFirst = false;
    // When off, the GL count is 0 and no bytes are written for it, so the GL offset equals the end
    // offset.
    bool glCommands = true;

    // Notes where each part starts while writing it; the header's offsets are not known until
    // then, so they are left as zeros and filled in last. For the tetrahedron the triangles start
    // at 140, the frame at 188, and the image is 248 bytes long.
    std::vector<std::byte> bytes() const {
        const auto vertexCount =
            static_cast<uint32_t>(frames.empty() ? 0 : frames[0].vertices.size());
        // 12 bytes of scale, 12 of translate, a 16-byte name and 4 bytes per vertex: 56 for four
        // vertices, the figure the frame tests below use.
        const uint32_t frameSize = 40 + 4 * vertexCount;
        ByteWriter w;
        w.text("IDP2").i32le(8).i32le(64).i32le(64).u32le(frameSize).i32le(1);
        w.u32le(vertexCount).i32le(2).u32le(static_cast<uint32_t>(triangles.size()));
        w.i32le(glCommands ? 1 : 0).u32le(static_cast<uint32_t>(frames.size()));
        const size_t offsets = w.size();
        w.zeros(6 * 4);
        const size_t skins = w.size();
        w.text("skins/skin.pcx").zeros(64 - 14);
        const size_t texCoords = w.size();
        w.u16le(0).u16le(0).u16le(63).u16le(63);
        size_t faces = 0;
        size_t firstFrame = 0;
        // Both writers store their start in the captured locals as they run, so the offsets are
        // right whichever goes first.
        auto writeFaces = [&] {
            faces = w.size();
            for (const Triangle& t : triangles) {
                // Three vertex indices, then three texture coordinate indices that stay below the
                // two coordinates written above: 12 bytes a triangle.
                w.u16le(t[0]).u16le(t[1]).u16le(t[2]).u16le(0).u16le(1).u16le(0);
            }
        };
        auto writeFrames = [&] {
            firstFrame = w.size();
            for (const Frame& f : frames) {
                for (float s : f.scale) {
                    w.f32le(s);
                }
                for (float t : f.translate) {
                    w.f32le(t);
                }
                w.text(f.name).zeros(16 - f.name.size());
                for (const Packed& p : f.vertices) {
                    // The fourth byte makes the stride 4 rather than 3; no expected value depends
                    // on it.
                    w.u8(p[0]).u8(p[1]).u8(p[2]).u8(3);
                }
            }
        };
        if (framesFirst) {
            writeFrames();
            writeFaces();
        } else {
            writeFaces();
            writeFrames();
        }
        const size_t gl = w.size();
        if (glCommands) {
            w.i32le(0);
        }
        const size_t end = w.size();
        // k alone picks the slot to patch, so the array must keep the header's order of offsets.
        for (size_t k = 0; k < 6; ++k) {
            const size_t at[] = {skins, texCoords, faces, firstFrame, gl, end};
            w.patch32le(offsets + 4 * k, static_cast<uint32_t>(at[k]));
        }
        return w.bytes;
    }
};

// Vertex 0 decodes to 0 * 0.5 - 10 = -10, 255 * 0.5 + 0 = 127.5 and 2 * 0.5 + 5 = 6. Halves are
// exact in floating point, so the results can be compared with EXPECT_EQ.
Md2Model tetrahedron() {
    Md2Model m;
    m.triangles = {{0, 1, 2}, {0, 3, 1}, {1, 3, 2}, {2, 3, 0}};
    m.frames = {
        {{0.5f, 0.5f, 0.5f}, {-10, 0, 5}, {{0, 255, 2}, {4, 6, 8}, {2, 2, 2}, {10, 20, 30}}}};
    return m;
}

const std::vector<float> kTetrahedron = {-10, 127.5f, 6, -8, 3, 9, -9, 1, 6, -5, 10, 20};
// Corners keep the file's order, so the winding is not flipped.
const std::vector<int32_t> kTetrahedronIndices = {0, 1, 2, 0, 3, 1, 1, 3, 2, 2, 3, 0};

// Bounds run min x, max x, min y, max y, min z, max z. The centre is the mean of the vertices and
// not the middle of the bounds: x is (-10 - 8 - 9 - 5) / 4 = -8, where the middle would be -7.5.
TEST(ReadMd2, DecodesFirstFrameWithScaleAndTranslate) {
    const test::MeshCopy mesh = onlyMesh(parseMd2(tetrahedron().bytes(), "m.md2"));
    EXPECT_EQ(mesh.vertexCount, 4);
    EXPECT_EQ(mesh.polygonCount, 4);
    EXPECT_EQ(mesh.vertices, kTetrahedron);
    EXPECT_EQ(mesh.polygonSizes, std::vector<int16_t>(4, 3));
    EXPECT_EQ(mesh.polygons, kTetrahedronIndices);
    EXPECT_EQ(mesh.bounds, (std::array<float, 6>{-10, -5, 1, 127.5f, 6, 20}));
    EXPECT_FLOAT_EQ(mesh.centerOfMass[0], -8.0f);
    EXPECT_FLOAT_EQ(mesh.centerOfMass[1], 35.375f);
    EXPECT_FLOAT_EQ(mesh.centerOfMass[2], 10.25f);
    EXPECT_EQ(mesh.origin, (std::array<float, 3>{0, 0, 0}));
}

// Three different scales and translates expose a mix-up of axes: vertex 0 has y = 255 * 2 + 3 =
// 513 and z = 2 * 0.25 + 100 = 100.5.
TEST(ReadMd2, EachAxisDecodesWithItsOwnScaleAndTranslate) {
    Md2Model m;
    m.triangles = {{0, 1, 2}};
    m.frames = {{{0.5f, 2, 0.25f}, {-10, 3, 100}, {{0, 255, 2}, {4, 6, 8}, {2, 0, 14}}}};
    const test::MeshCopy mesh = onlyMesh(parseMd2(m.bytes(), "m.md2"));
    EXPECT_EQ(mesh.vertices, (std::vector<float>{-10, 513, 100.5f, -8, 15, 102, -9, 3, 103.5f}));
    EXPECT_EQ(mesh.bounds, (std::array<float, 6>{-10, -8, 3, 513, 100.5f, 103.5f}));
    EXPECT_EQ(mesh.centerOfMass, (std::array<float, 3>{-9, 177, 102}));
}

// 2^23 + 0, 2^23 + 0, 2^23 + 5: float running sums lose the odd unit at 2^24 and give
// 8388609; a sum kept in double precision would give 8388610.
TEST(ReadMd2, CentreIsTheMeanOfFloatRunningSums) {
    // The exact sum is 25165829, which a float rounds to 25165828; a third of that, 8388609.33,
    // rounds to the expected value.
    Md2Model m;
    m.triangles = {{0, 1, 2}};
    m.frames = {{{1, 1, 1}, {8388608, 0, 0}, {{0, 0, 0}, {0, 0, 0}, {5, 0, 0}}}};
    const test::MeshCopy mesh = onlyMesh(parseMd2(m.bytes(), "m.md2"));
    EXPECT_EQ(mesh.centerOfMass[0], 8388609.0f);
}

// Bounds and centre are what the shared bookkeeping gives for the decoded vertices.
TEST(ReadMd2, BookkeepingMatchesComputeBounds) {
    // The negative x scale makes the largest byte the smallest coordinate, 255 * -0.25 + 1 =
    // -62.75, so the minimum has to be taken after decoding and not from the bytes.
    Md2Model one;
    one.triangles = {{2, 0, 1}};
    one.frames = {{{-0.25f, 3, 1}, {1, -1, 0}, {{7, 1, 200}, {255, 0, 3}, {0, 128, 9}}}};
    for (const Md2Model& m : {tetrahedron(), one}) {
        const test::MeshCopy mesh = onlyMesh(parseMd2(m.bytes(), "m.md2"));
        std::array<float, 6> bounds;
        std::array<float, 3> center;
        computeBounds(mesh.vertices, bounds, center);
        EXPECT_EQ(mesh.bounds, bounds);
        EXPECT_EQ(mesh.centerOfMass, center);
        EXPECT_EQ(static_cast<size_t>(mesh.vertexCount) * 3, mesh.vertices.size());
        EXPECT_EQ(static_cast<size_t>(mesh.polygonCount), mesh.polygonSizes.size());
    }
}

// Swaps the two tables and drops the GL commands. A reader that expected the triangles right after
// the texture coordinates would take frame bytes for indices.
TEST(ReadMd2, TablesAreFoundThroughTheHeaderOffsets) {
    Md2Model after = tetrahedron();
    after.framesFirst = true;
    after.glCommands = false;
    const test::MeshCopy a = onlyMesh(parseMd2(after.bytes(), "m.md2"));
    EXPECT_EQ(a.vertices, kTetrahedron);
    EXPECT_EQ(a.polygons, kTetrahedronIndices);
}

TEST(ReadMd2, IndicesAreWidenedWithoutSign) {
    Md2Model m;
    // 65536 vertices make 0xFFFF, the largest 16-bit index, name an existing vertex. Read as
    // signed, 0x8000 would become -32768 instead of 32768.
    m.frames = {{{1, 1, 1}, {0, 0, 0}, std::vector<Packed>(0x10000, Packed{1, 2, 3})}};
    m.triangles = {{0x0001, 0x0002, 0x8000}, {0xFFFF, 0x7FFF, 0x0000}};
    const test::MeshCopy mesh = onlyMesh(parseMd2(m.bytes(), "m.md2"));
    EXPECT_EQ(mesh.polygons, (std::vector<int32_t>{1, 2, 32768, 65535, 32767, 0}));
}

// The added frames decode to 9 * 2 + 100 = 118 on each axis and would raise the x maximum from -5
// to 118 if they reached the bounds.
TEST(ReadMd2, OnlyTheFirstFrameShapesTheMesh) {
    Md2Model many = tetrahedron();
    for (int k = 1; k <= 4; ++k) {
        many.frames.push_back(
            {{2, 2, 2}, {100, 100, 100}, std::vector<Packed>(4, Packed{9, 9, 9})});
    }
    const test::MeshCopy a = onlyMesh(parseMd2(many.bytes(), "m.md2"));
    const test::MeshCopy b = onlyMesh(parseMd2(tetrahedron().bytes(), "m.md2"));
    EXPECT_EQ(a.vertices, b.vertices);
    EXPECT_EQ(a.bounds, b.bounds);
    EXPECT_EQ(a.centerOfMass, b.centerOfMass);
}

// The bounds of a model without vertices are also -1, so that value must not be taken to mean "not
// set yet". The vertices decode to (-1, -1, -1) and (-1, 1, -1); with that mistake the second
// would replace the y minimum of -1 by 1.
TEST(ReadMd2, MinusOneIsAnOrdinaryCoordinateForTheBounds) {
    Md2Model m;
    m.frames = {{{1, 1, 1}, {-1, -1, -1}, {{0, 0, 0}, {0, 2, 0}}}};
    const test::MeshCopy mesh = onlyMesh(parseMd2(m.bytes(), "m.md2"));
    EXPECT_EQ(mesh.bounds, (std::array<float, 6>{-1, -1, -1, 1, -1, -1}));
}

// With nothing to average the centre is 0 rather than the result of 0 / 0, and the bounds do not
// pick up the translate of 7.
TEST(ReadMd2, ModelWithoutVerticesHasZeroCentreAndUnsetBounds) {
    Md2Model m;
    m.frames = {{{3, 3, 3}, {7, 7, 7}, {}}};
    const test::MeshCopy mesh = onlyMesh(parseMd2(m.bytes(), "m.md2"));
    EXPECT_EQ(mesh.vertexCount, 0);
    EXPECT_EQ(mesh.polygonCount, 0);
    EXPECT_EQ(mesh.centerOfMass, (std::array<float, 3>{0, 0, 0}));
    EXPECT_EQ(mesh.bounds, (std::array<float, 6>{-1, -1, -1, -1, -1, -1}));
}

// A wrong magic gives the bare message without a reason, unlike the malformed files below.
// Four-letter starts replace the magic of a good image; shorter ones are the whole input.
TEST(ReadMd2, OtherMagicsAreRefused) {
    for (const std::string start : {"IDPO", "IDP3", "idp2", "IDP", ""}) {
        SCOPED_TRACE(start);
        std::vector<std::byte> bytes = tetrahedron().bytes();
        const std::vector<std::byte> magic = ByteWriter().text(start).bytes;
        if (start.size() == 4) {
            std::copy(magic.begin(), magic.end(), bytes.begin());
        } else {
            bytes = magic;
        }
        const test::Read r = parseMd2(bytes, "dir/m.md2");
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, "File, dir/m.md2, is not a valid MD2 file.\n");
    }
}

// change damages a good tetrahedron image in place; why is the reason expected between the fixed
// start of the message and its full stop.
struct Malformed {
    const char* name;
    std::function<void(std::vector<std::byte>&)> change;
    const char* why;
};

TEST(ReadMd2, MalformedFilesAreRefused) {
    const size_t size = tetrahedron().bytes().size();
    // An offset equal to the size still counts as inside the file, so the first refused value is
    // size + 1. That is why offsetFrames at the very end fails on the missing frame and not on the
    // offset.
    const auto past = static_cast<int32_t>(size + 1);
    // The counts of two billion also strain the arithmetic: 2000000000 * 12 bytes of triangles and
    // 2000000000 * 4 of vertices both exceed 32 bits. With numVertices lowered to 3, the first bad
    // index is the 3 in the second triangle.
    const std::vector<Malformed> cases = {
        {"header cut to 64 bytes", [](auto& b) { b.resize(64); }, "it ends inside its header"},
        {"negative numVertices", [](auto& b) { patch32le(b, kNumVertices, -1); },
         "numVertices is negative"},
        {"negative numFaces", [](auto& b) { patch32le(b, kNumFaces, -4); }, "numFaces is negative"},
        {"offsetFaces past the end", [=](auto& b) { patch32le(b, kOffsetFaces, past); },
         "offsetFaces lies outside the file"},
        {"negative offsetFaces", [](auto& b) { patch32le(b, kOffsetFaces, -12); },
         "offsetFaces lies outside the file"},
        {"offsetFrames past the end", [=](auto& b) { patch32le(b, kOffsetFrames, past); },
         "offsetFrames lies outside the file"},
        {"negative offsetFrames", [](auto& b) { patch32le(b, kOffsetFrames, -40); },
         "offsetFrames lies outside the file"},
        {"offsetFrames at the very end",
         [=](auto& b) { patch32le(b, kOffsetFrames, static_cast<int32_t>(size)); },
         "the first frame runs past the end of the file"},
        {"numFaces of two billion", [](auto& b) { patch32le(b, kNumFaces, 2000000000); },
         "numFaces holds more triangles than the file has room for"},
        {"numVertices of two billion", [](auto& b) { patch32le(b, kNumVertices, 2000000000); },
         "the first frame runs past the end of the file"},
        {"a header alone with two billion faces",
         [](auto& b) {
             // The triangle offset equals the new size, which is accepted but leaves room for no
             // triangle. offsetFrames still holds 188, outside these 68 bytes, so the expected
             // reason also fixes that the triangles are checked first.
             b.resize(68);
             patch32le(b, kNumFaces, 2000000000);
             patch32le(b, kOffsetFaces, 68);
         },
         "numFaces holds more triangles than the file has room for"},
        {"index at the vertex count", [](auto& b) { patch32le(b, kNumVertices, 3); },
         "triangle index 3 names no vertex of its mesh (3 vertices)"},
        {"no vertices but triangles", [](auto& b) { patch32le(b, kNumVertices, 0); },
         "triangle index 0 names no vertex of its mesh (0 vertices)"},
    };
    for (const Malformed& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::byte> bytes = tetrahedron().bytes();
        c.change(bytes);
        const test::Read r = parseMd2(bytes, "m.md2");
        EXPECT_FALSE(r.ok);
        // The compared text holds no byte position, so a case pins the reason but not where the
        // reader stopped.
        EXPECT_EQ(test::withoutByte(r.error),
                  std::string("File, m.md2, is not a valid MD2 file: ") + c.why + ".\n");
    }
}

// The file ends with the triangle table, so every shorter prefix misses part of it.
TEST(ReadMd2, EveryPrefixIsRefusedWithoutReadingPastIt) {
    Md2Model m = tetrahedron();
    m.framesFirst = true;
    m.glCommands = false;
    const std::vector<std::byte> whole = m.bytes();
    test::forEachPrefix(
        whole,
        [](std::span<const std::byte> prefix) {
            const test::Read r = parseMd2(prefix, "m.md2");
            EXPECT_FALSE(r.ok);
            // rfind from position 0 can match only at the front, so this tests how the message
            // starts. The rest is left open because the reason changes with the length of the cut.
            EXPECT_EQ(r.error.rfind("File, m.md2, is not a valid MD2 file", 0), 0u);
        },
        0, whole.size() - 1);
    // Shows that the refusals above come from the cuts and not from the image itself.
    EXPECT_EQ(onlyMesh(parseMd2(whole, "m.md2")).vertices, kTetrahedron);
}

TEST(ReadMd2, ReadsFromDiskAndRefusesMissingFile) {
    test::TempDir dir;
    const std::string path = dir.file("tetra.md2");
    test::writeFile(path, tetrahedron().bytes());
    EXPECT_EQ(onlyMesh(readMd2(path.c_str())).vertices, kTetrahedron);
    const test::Read missing = readMd2(dir.file("none.md2").c_str());
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.error, "File, " + dir.file("none.md2") + ", cannot be opened.\n");
}

// The tetrahedron in a second and third pose, each frame with its own scale and name.
Md2Model runningTetrahedron() {
    Md2Model m = tetrahedron();
    m.frames[0].name = "run1";
    m.frames.push_back(
        {{1, 1, 1}, {0, 0, 0}, {{2, 4, 6}, {8, 10, 12}, {0, 0, 0}, {255, 1, 2}}, "run2"});
    m.frames.push_back(
        {{2, 2, 2}, {1, 1, 1}, {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}, {9, 10, 11}}, "run3"});
    return m;
}

const std::vector<float> kRun2 = {2, 4, 6, 8, 10, 12, 0, 0, 0, 255, 1, 2};
// Bytes 0 to 11 decode as b * 2 + 1 to the odd numbers 1 to 23; decoding with the first frame's
// scale would not give them.
const std::vector<float> kRun3 = {1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23};

// positions holds the frames back to back, vertexFloats floats each, so frame 1 of a tetrahedron
// is floats 12 to 23. f must be below the frame count, as it is not checked here.
std::vector<float> frameOf(const VertexFrames& frames, size_t f) {
    const auto first = frames.positions.begin() + static_cast<ptrdiff_t>(f * frames.vertexFloats);
    return {first, first + static_cast<ptrdiff_t>(frames.vertexFloats)};
}

TEST(ReadMd2, KeepsEveryFrameDecodedWithItsName) {
    const LoadResult r = parseMd2(runningTetrahedron().bytes(), "m.md2");
    ASSERT_TRUE(r.ok) << r.error;
    // The scene is the first frame, exactly as a one-frame file gives it.
    const test::MeshCopy first = onlyMesh(parseMd2(tetrahedron().bytes(), "m.md2"));
    const test::MeshCopy mesh = test::copyOf(r.scene, r.scene.meshes[0]);
    EXPECT_EQ(mesh.vertices, first.vertices);
    EXPECT_EQ(mesh.bounds, first.bounds);
    EXPECT_EQ(mesh.centerOfMass, first.centerOfMass);

    const VertexFrames& frames = r.scene.animation.frames;
    // Stops on a wrong count, since the slices below index positions by frame.
    ASSERT_EQ(frames.count(), 3u);
    EXPECT_EQ(frames.names, (std::vector<std::string>{"run1", "run2", "run3"}));
    EXPECT_EQ(frames.vertexFloats, 12u);
    EXPECT_EQ(frameOf(frames, 0), kTetrahedron);
    EXPECT_EQ(frameOf(frames, 1), kRun2);
    EXPECT_EQ(frameOf(frames, 2), kRun3);
    // The image stores no frame rate, so this value comes from the reader.
    EXPECT_EQ(frames.framesPerSecond, 10.0f);
    EXPECT_TRUE(hasMotion(r.scene));
}

// A single frame is kept as no animation frames at all, so the count is 0 and not 1. poseScene
// then returns false and leaves generation alone.
TEST(ReadMd2, OneFrameCarriesNoMotion) {
    const LoadResult r = parseMd2(tetrahedron().bytes(), "m.md2");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.scene.animation.frames.count(), 0u);
    EXPECT_TRUE(r.scene.animation.frames.positions.empty());
    EXPECT_FALSE(hasMotion(r.scene));
    Scene scene = parseMd2(tetrahedron().bytes(), "m.md2").scene;
    const uint64_t generation = scene.generation;
    EXPECT_FALSE(poseScene(scene, {.frame = 0.5}));
    EXPECT_EQ(scene.generation, generation);
}

// Frame 1 at a half is halfway between frames 1 and 2; past the last frame the blend
// goes back towards the first; a whole frame is copied exactly, frame 0 the scene as read.
TEST(ReadMd2, PosesBlendNeighbouringFramesLinearly) {
    Md2Model two = tetrahedron();
    two.frames.push_back({{1, 1, 1}, {0, 0, 0}, {{2, 4, 6}, {8, 10, 12}, {0, 0, 0}, {255, 1, 2}}});
    Scene scene = parseMd2(two.bytes(), "m.md2").scene;
    const std::vector<float> read(scene.allVertices.begin(), scene.allVertices.end());
    // -10 and 2 give -10 + 12 * 0.5 = -4. The comparison below is exact, so the form of this
    // expression matters for values that do not halve cleanly.
    auto halfway = [](const std::vector<float>& a, const std::vector<float>& b) {
        std::vector<float> out(a.size());
        for (size_t i = 0; i < a.size(); ++i) {
            out[i] = a[i] + (b[i] - a[i]) * 0.5f;
        }
        return out;
    };
    // With two frames the position wraps modulo 2, so -1.0 is frame 1. The cases share one scene,
    // so each pose has to come from the stored frames and not from the pose before it. Frame 0
    // stays last for the check after the loop.
    const struct {
        double frame;
        std::vector<float> expected;
    } cases[] = {
        {0.5, halfway(kTetrahedron, kRun2)},
        {1.0, kRun2},
        {1.5, halfway(kRun2, kTetrahedron)},
        {2.0, kTetrahedron},
        {-1.0, kRun2},
        {0.0, kTetrahedron},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frame);
        const uint64_t before = scene.generation;
        ASSERT_TRUE(poseScene(scene, {.frame = c.frame}));
        EXPECT_NE(scene.generation, before);
        EXPECT_EQ(std::vector<float>(scene.allVertices.begin(), scene.allVertices.end()),
                  c.expected);
    }
    EXPECT_EQ(std::vector<float>(scene.allVertices.begin(), scene.allVertices.end()), read);
    // Counts and bounds stay the first frame's.
    EXPECT_EQ(scene.meshes[0].bounds, onlyMesh(parseMd2(two.bytes(), "m.md2")).bounds);
}

// A frame table the file cannot hold is cut to the frames it holds, and one whose frames
// have no room for their vertices is not kept; the first frame reads as before either way.
TEST(ReadMd2, FrameTablesAreBoundedByTheFile) {
    // The image is 356 bytes with the frames from 188. A frameSize of 112 puts a second frame at
    // 300, whose 56 used bytes would just fit; the expected 0 shows that the full frameSize has to
    // fit. That leaves one frame, which is kept as none.
    const struct {
        const char* name;
        size_t field;
        int32_t value;
        size_t frames;
    } cases[] = {
        {"numFrames of two billion", kNumFrames, 2000000000, 3},
        {"numFrames past the end by one", kNumFrames, 4, 3},
        {"numFrames of two", kNumFrames, 2, 2},
        {"numFrames of one", kNumFrames, 1, 0},
        {"numFrames of zero", kNumFrames, 0, 0},
        {"negative numFrames", kNumFrames, -3, 0},
        {"frameSize one short of a frame", kFrameSize, 40 + 4 * 4 - 1, 0},
        {"negative frameSize", kFrameSize, -56, 0},
        {"frameSize of two billion", kFrameSize, 2000000000, 0},
        {"frameSize of two frames", kFrameSize, 2 * 56, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Md2Model m = runningTetrahedron();
        m.glCommands = false;
        std::vector<std::byte> bytes = m.bytes();
        patch32le(bytes, c.field, c.value);
        const LoadResult r = parseMd2(bytes, "m.md2");
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(test::copyOf(r.scene, r.scene.meshes[0]).vertices, kTetrahedron);
        EXPECT_EQ(r.scene.animation.frames.count(), c.frames);
        // Twelve floats per kept frame, so nothing is stored for frames that the header claims but
        // the file lacks.
        EXPECT_EQ(r.scene.animation.frames.positions.size(), 12 * c.frames);
    }
}

// Every prefix that keeps the first frame whole reads, with the frames that are whole.
TEST(ReadMd2, CutFramesAreLeftOutFrameByFrame) {
    Md2Model m = runningTetrahedron();
    // The triangles precede the frames here, so with the GL commands gone a cut after the first
    // frame touches only later frames.
    m.glCommands = false;
    const std::vector<std::byte> whole = m.bytes();
    const size_t firstEnd = whole.size() - 2 * 56;
    test::forEachPrefix(
        whole,
        [&](std::span<const std::byte> prefix) {
            const LoadResult r = parseMd2(prefix, "m.md2");
            // A failed ASSERT returns from the lambda only, so it ends the check of this prefix
            // and not the test.
            ASSERT_TRUE(r.ok) << r.error;
            // firstEnd is 244: a prefix of 299 bytes gives 1 + 55 / 56 = 1 whole frame, reported
            // as 0, and 300 bytes give 2.
            const size_t wholeFrames = 1 + (prefix.size() - firstEnd) / 56;
            EXPECT_EQ(r.scene.animation.frames.count(), wholeFrames < 2 ? 0 : wholeFrames);
        },
        firstEnd, whole.size());
}

}  // namespace
}  // namespace facetor
