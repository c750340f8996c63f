/*
 * Tests the MDL reader on images that hold no part offsets: each part starts where the one before
 * it ends, so a wrong step over a skin or a frame group shows up as wrong vertices.
 * MdlModel::bytes() writes such an image from its parts, with overrides that let header counts
 * disagree with the data behind them. Tests start from a tetrahedron, change the model before
 * writing or the bytes afterwards, and compare the mesh, the error text or the kept animation
 * frames with values worked out by hand.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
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
using Triangle = std::array<int32_t, 3>;

// The box bytes decode with the model's scale and origin just as vertices do, and the mesh takes
// its bounds from the first frame's box, not from its vertices.
struct Frame {
    Packed boxMin{0, 0, 0};
    Packed boxMax{255, 255, 255};
    std::vector<Packed> vertices;
    // At most 16 characters, because bytes() pads the field with 16 - size zeros and that
    // difference is unsigned.
    std::string name = "frame";
};

// A Quake model described by its parts; the header's counts follow the parts unless
// one is overridden.
struct MdlModel {
    // One scale and origin serve all frames of the model: a byte b becomes b * scale + origin on
    // its axis.
    std::array<float, 3> scale{1, 1, 1};
    std::array<float, 3> origin{0, 0, 0};
    int32_t skinWidth = 8;
    int32_t skinHeight = 4;
    std::vector<int32_t> skins;  // 0: a single picture; n > 0: a group of n pictures
    std::vector<Triangle> triangles;
    std::vector<Frame> frames;   // the first is the one read
    // Frames 0 to firstGroup - 1 are written inside the group without a type of their own; the
    // rest follow as single frames.
    int32_t firstGroup = 0;      // > 0: the first frame opens a group of this many frames
    int32_t skinGroupFlag = 1;   // written for every skin group; any value but 0 means one
    int32_t frameGroupType = 1;  // written for the first frame when it opens a group
    // Written only in the group's header. It differs from the frames' boxes, so using it by
    // mistake changes the bounds.
    Packed groupMin{1, 1, 1};
    Packed groupMax{200, 200, 200};
    // A set value goes into the header only, while the body is still written from the vectors.
    // That is how a count can promise data that is not there.
    std::optional<int32_t> numSkins, numVertices, numFaces;

    // Lays the parts end to end: an 84-byte header, the skins, 12 bytes per texture coordinate, 16
    // per triangle, then the frames. Tests patch fixed positions in the result, so a change of any
    // size here moves what they hit.
    std::vector<std::byte> bytes() const {
        const auto vertexCount =
            static_cast<int32_t>(frames.empty() ? 0 : frames[0].vertices.size());
        ByteWriter w;
        w.text("IDPO").i32le(6);
        for (float f : scale) {
            w.f32le(f);
        }
        for (float f : origin) {
            w.f32le(f);
        }
        w.f32le(30.0f).f32le(0).f32le(0).f32le(24.0f);
        w.i32le(numSkins.value_or(static_cast<int32_t>(skins.size())));
        w.i32le(skinWidth).i32le(skinHeight);
        w.i32le(numVertices.value_or(vertexCount));
        w.i32le(numFaces.value_or(static_cast<int32_t>(triangles.size())));
        // The frame count, at byte 68, takes in each frame of a group, while the reader counts a
        // group as one entry. With a group of several frames the header therefore promises more
        // entries than follow.
        w.i32le(static_cast<int32_t>(frames.size())).i32le(0).i32le(0).f32le(5.0f);
        // Picture bytes that would decode as vertices if a skip fell short.
        const size_t picture =
            skins.empty() ? 0 : static_cast<size_t>(skinWidth) * static_cast<size_t>(skinHeight);
        // A single skin is a flag and one picture. A group adds a picture count and one float per
        // picture ahead of its pictures, so at 5 x 3 a single takes 4 + 15 bytes and a group of
        // two 4 + 4 + 8 + 30.
        for (int32_t group : skins) {
            w.i32le(group == 0 ? 0 : skinGroupFlag);
            const int32_t pictures = group == 0 ? 1 : group;
            if (group != 0) {
                w.i32le(group);
                for (int32_t k = 0; k < group; ++k) {
                    w.f32le(0.1f * static_cast<float>(k + 1));
                }
            }
            for (int32_t k = 0; k < pictures; ++k) {
                w.bytes.insert(w.bytes.end(), picture, std::byte{0x5A});
            }
        }
        for (int32_t v = 0; v < vertexCount; ++v) {
            w.i32le(0).i32le(v * 3).i32le(v * 5);
        }
        for (const Triangle& t : triangles) {
            w.i32le(1).i32le(t[0]).i32le(t[1]).i32le(t[2]);
        }
        for (size_t f = 0; f < frames.size(); ++f) {
            // Only frame 0 can open a group. The group's header is a type, a count, two packed
            // corners and one float per frame, 16 + 4 * firstGroup bytes before the first frame's
            // box.
            if (f == 0 && firstGroup > 0) {
                w.i32le(frameGroupType).i32le(firstGroup);
                packed(w, groupMin);
                packed(w, groupMax);
                for (int32_t k = 0; k < firstGroup; ++k) {
                    w.f32le(0.1f * static_cast<float>(k + 1));
                }
            } else if (f >= static_cast<size_t>(firstGroup)) {
                // With firstGroup at 0 this also runs for frame 0. Frames 1 to firstGroup - 1 take
                // neither branch, since frames within a group carry no type.
                w.i32le(0);
            }
            packed(w, frames[f].boxMin);
            packed(w, frames[f].boxMax);
            w.text(frames[f].name).zeros(16 - frames[f].name.size());
            for (const Packed& p : frames[f].vertices) {
                packed(w, p);
            }
        }
        return w.bytes;
    }
    // A point takes four bytes, and no expected value uses the fourth; a reader stepping by three
    // would drift.
    static void packed(ByteWriter& w, const Packed& p) { w.u8(p[0]).u8(p[1]).u8(p[2]).u8(7); }
};

// Byte 0 decodes to -10 and 255 to 255 * 0.5 - 10 = 117.5. The box spans the same range as the
// vertices, so a test that has to tell the two apart must change one of them.
MdlModel tetrahedron() {
    MdlModel m;
    m.scale = {0.5f, 0.5f, 0.5f};
    m.origin = {-10, -10, -10};
    m.triangles = {{0, 1, 2}, {0, 3, 1}, {1, 3, 2}, {2, 3, 0}};
    m.frames = {{{0, 0, 0}, {255, 255, 255}, {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}}}};
    return m;
}

std::vector<float> decodedTetrahedron() {
    return {-10, -10, -10, 117.5f, -10, -10, -10, 117.5f, -10, -10, -10, 117.5f};
}

// Bytes 2, 4 and 6 put vertex 0 at -9, -8, -7. The centre is the mean of the vertices, with x =
// (-9 - 5 - 9 - 9) / 4 = -8, while the bounds come from the box of 0 to 255.
TEST(ReadMdl, DecodesFirstFrameWithScaleAndOrigin) {
    MdlModel m = tetrahedron();
    // The box stored with the frame is larger than its vertices.
    m.frames[0].boxMin = {0, 0, 0};
    m.frames[0].boxMax = {255, 255, 255};
    m.frames[0].vertices = {{2, 4, 6}, {10, 4, 6}, {2, 12, 6}, {2, 4, 14}};
    const test::Read r = parseMdl(m.bytes(), "m.mdl");
    const test::MeshCopy mesh = onlyMesh(r);
    EXPECT_EQ(mesh.vertexCount, 4);
    EXPECT_EQ(mesh.polygonCount, 4);
    EXPECT_EQ(mesh.vertices, (std::vector<float>{-9, -8, -7, -5, -8, -7, -9, -4, -7, -9, -8, -3}));
    EXPECT_EQ(mesh.polygonSizes, std::vector<int16_t>(4, 3));
    EXPECT_EQ(mesh.polygons, (std::vector<int32_t>{0, 1, 2, 0, 3, 1, 1, 3, 2, 2, 3, 0}));
    EXPECT_EQ(mesh.bounds, (std::array<float, 6>{-10, 117.5f, -10, 117.5f, -10, 117.5f}));
    EXPECT_FLOAT_EQ(mesh.centerOfMass[0], -8.0f);
    EXPECT_FLOAT_EQ(mesh.centerOfMass[1], -7.0f);
    EXPECT_FLOAT_EQ(mesh.centerOfMass[2], -6.0f);
    EXPECT_EQ(mesh.origin, (std::array<float, 3>{0, 0, 0}));
    // The fourth triangle is {2, 3, 0}, so polygon(3) has to step over the corners of three
    // others.
    EXPECT_EQ(mesh.polygon(3)[0], 2);
}

// Each axis has its own scale and origin, for the vertices and the packed box alike.
TEST(ReadMdl, EachAxisDecodesWithItsOwnScaleAndOrigin) {
    MdlModel m;
    m.scale = {0.5f, 2, 0.25f};
    m.origin = {-10, 3, 100};
    m.triangles = {{0, 1, 2}};
    // The box gives x from 1 * 0.5 - 10 = -9.5 to 200 * 0.5 - 10 = 90, and y from 2 * 2 + 3 = 7 to
    // 100 * 2 + 3 = 203, well below the 513 of vertex 0.
    m.frames = {{{1, 2, 3}, {200, 100, 50}, {{0, 255, 2}, {4, 6, 8}, {2, 0, 14}}}};
    const test::MeshCopy mesh = onlyMesh(parseMdl(m.bytes(), "m.mdl"));
    EXPECT_EQ(mesh.vertices, (std::vector<float>{-10, 513, 100.5f, -8, 15, 102, -9, 3, 103.5f}));
    EXPECT_EQ(mesh.bounds, (std::array<float, 6>{-9.5f, 90, 7, 203, 100.75f, 112.5f}));
    EXPECT_EQ(mesh.centerOfMass, (std::array<float, 3>{-9, 177, 102}));
}

// 2^23 + 0, 2^23 + 0, 2^23 + 5: float running sums lose the odd unit at 2^24 and give
// 8388609; a sum kept in double precision would give 8388610.
TEST(ReadMdl, CentreIsTheMeanOfFloatRunningSums) {
    MdlModel m;
    // The 2^23 comes from the model's origin here. The exact sum 25165829 rounds to 25165828 as a
    // float, and a third of that rounds to 8388609.
    m.origin = {8388608, 0, 0};
    m.triangles = {{0, 1, 2}};
    m.frames = {{{0, 0, 0}, {5, 0, 0}, {{0, 0, 0}, {0, 0, 0}, {5, 0, 0}}}};
    const test::MeshCopy mesh = onlyMesh(parseMdl(m.bytes(), "m.mdl"));
    EXPECT_EQ(mesh.centerOfMass[0], 8388609.0f);
}

// Box bytes 100 and 101 give x bounds of 40 and 40.5 although the vertices reach from -10 to
// 117.5. The stored box is neither widened to the vertices nor used to clamp them.
TEST(ReadMdl, BoundsAreTheFramesBoxEvenWhenSmallerThanItsVertices) {
    MdlModel m = tetrahedron();
    m.frames[0].boxMin = {100, 110, 120};
    m.frames[0].boxMax = {101, 111, 121};
    const test::MeshCopy mesh = onlyMesh(parseMdl(m.bytes(), "m.mdl"));
    EXPECT_EQ(mesh.bounds, (std::array<float, 6>{40, 40.5f, 45, 45.5f, 50, 50.5f}));
    EXPECT_EQ(mesh.vertices, decodedTetrahedron());
}

struct SkinCase {
    const char* name;
    int32_t width;
    int32_t height;
    std::vector<int32_t> skins;
    int32_t groupFlag = 1;
};

// Skins add nothing to the mesh, so the tetrahedron has to come out unchanged. The mixed list at 5
// x 3 takes 19 + 46 + 19 + 27 + 84 = 195 bytes and puts the texture coordinates at byte 279, which
// is not a multiple of four. A group of one is not a single: its count and float make it 27 bytes
// instead of 19. Pictures of no bytes still leave flags, counts and floats to step over.
TEST(ReadMdl, SkinsAreSkippedByTheirGroupFlags) {
    const std::vector<SkinCase> cases = {
        {"no skins", 8, 4, {}},
        {"two single skins of 64 x 32", 64, 32, {0, 0}},
        {"a group of three pictures", 64, 32, {3}},
        {"singles and groups mixed", 5, 3, {0, 2, 0, 1, 4}},
        {"skins of no bytes", 0, 7, {0, 3}},
        {"a group flag of 2", 5, 3, {0, 2}, 2},
        {"a negative group flag", 5, 3, {2, 0}, -1},
    };
    for (const SkinCase& c : cases) {
        SCOPED_TRACE(c.name);
        MdlModel m = tetrahedron();
        m.skinWidth = c.width;
        m.skinHeight = c.height;
        m.skins = c.skins;
        m.skinGroupFlag = c.groupFlag;
        const test::MeshCopy mesh = onlyMesh(parseMdl(m.bytes(), "m.mdl"));
        EXPECT_EQ(mesh.vertices, decodedTetrahedron());
        EXPECT_EQ(mesh.polygons, (std::vector<int32_t>{0, 1, 2, 0, 3, 1, 1, 3, 2, 2, 3, 0}));
    }
    // Two single skins of 64 x 32 take 2 x (4 + 2048) bytes, a group of three 4 + 4 + 12 +
    // 3 x 2048: the texture coordinates start right after them.
    MdlModel two = tetrahedron();
    two.skinWidth = 64;
    two.skinHeight = 32;
    two.skins = {0, 0};
    EXPECT_EQ(two.bytes().size(), tetrahedron().bytes().size() + 2 * (4 + 2048));
    two.skins = {3};
    EXPECT_EQ(two.bytes().size(), tetrahedron().bytes().size() + 4 + 4 + 12 + 3 * 2048);
}

TEST(ReadMdl, OnlyTheFirstFrameShapesTheMesh) {
    MdlModel many = tetrahedron();
    // The later frames have other boxes and vertices, so one that leaked into the mesh would
    // change its vertices, bounds or centre.
    for (uint8_t k = 1; k <= 5; ++k) {
        many.frames.push_back(
            {{k, k, k}, {200, 200, 200}, {{k, 9, 9}, {9, k, 9}, {9, 9, k}, {k, k, k}}});
    }
    const test::MeshCopy a = onlyMesh(parseMdl(many.bytes(), "m.mdl"));
    const test::MeshCopy b = onlyMesh(parseMdl(tetrahedron().bytes(), "m.mdl"));
    EXPECT_EQ(a.vertices, b.vertices);
    EXPECT_EQ(a.polygons, b.polygons);
    EXPECT_EQ(a.bounds, b.bounds);
    EXPECT_EQ(a.centerOfMass, b.centerOfMass);
}

// In a group the first frame's box starts 16 + 4 * groupSize bytes after the start of the type, 44
// for seven frames, against 4 for a single frame.
TEST(ReadMdl, FirstFrameGroupIsReadFromItsOwnLayout) {
    // Any frame type but 0 opens a group.
    const std::vector<std::pair<int32_t, int32_t>> groups = {
        {1, 1}, {1, 2}, {1, 7}, {2, 3}, {-1, 1}};
    for (const auto& [type, groupSize] : groups) {
        SCOPED_TRACE(std::to_string(type) + " " + std::to_string(groupSize));
        MdlModel m = tetrahedron();
        m.firstGroup = groupSize;
        m.frameGroupType = type;
        // Bytes 2 and 250 decode to -9 and 115; the group's own box of 1 to 200 would give -9.5
        // and 90.
        m.frames[0].boxMin = {2, 2, 2};
        m.frames[0].boxMax = {250, 250, 250};
        // Makes groupSize + 2 frames in all, the group and two singles behind it. Their bytes of 9
        // and 99 would show in the mesh if the first frame were looked for in the wrong place.
        for (int32_t k = 1; k < groupSize + 2; ++k) {
            m.frames.push_back(
                {{9, 9, 9}, {99, 99, 99}, {{9, 9, 9}, {99, 9, 9}, {9, 99, 9}, {9, 9, 99}}});
        }
        // The header's frame count disagrees with the group's: the group's own count
        // places the first frame.
        const test::MeshCopy mesh = onlyMesh(parseMdl(m.bytes(), "m.mdl"));
        EXPECT_EQ(mesh.vertices, decodedTetrahedron());
        // The bounds are the box of the group's first frame, not the group's own box.
        EXPECT_EQ(mesh.bounds, (std::array<float, 6>{-9, 115, -9, 115, -9, 115}));
    }
}

// The bounds need no vertices because they come from the box. The centre does need them, and is 0
// when there is nothing to average.
TEST(ReadMdl, ModelWithoutVerticesHasZeroCentreAndTheFramesBox) {
    MdlModel m;
    m.frames = {{{4, 6, 8}, {10, 12, 14}, {}}};
    const test::MeshCopy mesh = onlyMesh(parseMdl(m.bytes(), "m.mdl"));
    EXPECT_EQ(mesh.vertexCount, 0);
    EXPECT_EQ(mesh.polygonCount, 0);
    EXPECT_EQ(mesh.centerOfMass, (std::array<float, 3>{0, 0, 0}));
    EXPECT_EQ(mesh.bounds, (std::array<float, 6>{4, 10, 6, 12, 8, 14}));
}

TEST(ReadMdl, OtherMagicsAreRefused) {
    for (const std::string start : {"IDP2", "IDST", "IDSQ", "MDL7", "MDL5", "idpo", "IDP", ""}) {
        SCOPED_TRACE(start);
        std::vector<std::byte> bytes = tetrahedron().bytes();
        // Swapping just the four magic bytes leaves the rest of the image good, so the refusal can
        // only come from the magic. Starts of fewer than four bytes are passed on their own as the
        // whole input.
        bytes.erase(bytes.begin(), bytes.begin() + 4);
        const std::vector<std::byte> magic = ByteWriter().text(start).bytes;
        bytes.insert(bytes.begin(), magic.begin(), magic.end());
        const test::Read r = parseMdl(start.size() < 4 ? magic : bytes, "dir/m.mdl");
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, "File, dir/m.mdl, is not a valid MDL file.\n");
    }
}

// Applies the change before writing, so the layout follows it and only overridden counts disagree
// with the body. Cases that need one stored value damaged patch the finished bytes instead.
std::vector<std::byte> changed(const std::function<void(MdlModel&)>& change) {
    MdlModel m = tetrahedron();
    change(m);
    return m.bytes();
}

// The tetrahedron without skins: header, 4 texture coordinates, 4 triangles, one frame.
constexpr size_t kFrameStart = 84 + 4 * 12 + 4 * 16;
// 4 bytes of type, 24 for the two box corners and the name, and 4 per vertex: 44.
constexpr size_t kFrameBytes = 4 + 24 + 4 * 4;

// build returns a complete image, since some cases alter the model and others the written bytes.
// why is the reason expected in the message, without its byte position.
struct Malformed {
    const char* name;
    std::function<std::vector<std::byte>()> build;
    const char* why;
};

TEST(ReadMdl, MalformedFilesAreRefused) {
    const std::vector<Malformed> cases = {
        {"negative numSkins", [] { return changed([](MdlModel& m) { m.numSkins = -1; }); },
         "numSkins is negative"},
        {"negative skinWidth",
         [] {
             // -4 * 0 is 0, so a check of the picture size alone would accept this pair; the sign
             // itself has to be tested, even though the model has no skins.
             return changed([](MdlModel& m) {
                 m.skinWidth = -4;
                 m.skinHeight = 0;
             });
         },
         "skinWidth or skinHeight is negative"},
        {"negative numVertices", [] { return changed([](MdlModel& m) { m.numVertices = -3; }); },
         "numVertices is negative"},
        {"negative numFaces", [] { return changed([](MdlModel& m) { m.numFaces = -1; }); },
         "numFaces is negative"},
        {"numSkins of two billion",
         [] { return changed([](MdlModel& m) { m.numSkins = 2000000000; }); },
         "the skins run past the end of the file"},
        {"skins larger than the file",
         [] {
             return changed([](MdlModel& m) {
                 // 65536 * 65536 is 2^32, which wraps to 0 in 32 bits. The size has to be worked
                 // out in a wider type, or the skin would seem to take no bytes.
                 m.skinWidth = 65536;
                 m.skinHeight = 65536;
                 m.numSkins = 1;
             });
         },
         "the skins run past the end of the file"},
        {"skin group of two billion pictures",
         [] {
             std::vector<std::byte> bytes = changed([](MdlModel& m) { m.skins = {1}; });
             // The first skin starts at byte 84 with its flag, so its picture count is at 88.
             patch32le(bytes, 84 + 4, 2000000000);
             return bytes;
         },
         "the skins run past the end of the file"},
        {"skin group of a negative count",
         [] {
             std::vector<std::byte> bytes = changed([](MdlModel& m) { m.skins = {1}; });
             // A negative count has its own reason and is not treated as a huge one.
             patch32le(bytes, 84 + 4, -1);
             return bytes;
         },
         "a skin group has a negative picture count"},
        {"numVertices of two billion",
         [] { return changed([](MdlModel& m) { m.numVertices = 2000000000; }); },
         "the texture coordinates run past the end of the file"},
        {"numFaces of two billion",
         [] { return changed([](MdlModel& m) { m.numFaces = 2000000000; }); },
         "numFaces holds more triangles than the file has room for"},
        {"index at the vertex count",
         [] { return changed([](MdlModel& m) {
                  // Four vertices allow indices 0 to 3, so 4 is the first one above the range.
                  m.triangles[2] = {1, 4, 2};
              }); },
         "triangle index 4 names no vertex of its mesh (4 vertices)"},
        {"negative index", [] { return changed([](MdlModel& m) {
                                    m.triangles[0] = {0, -1, 2};
                                }); },
         "triangle index -1 names no vertex of its mesh (4 vertices)"},
        {"no frames",
         [] {
             std::vector<std::byte> bytes = tetrahedron().bytes();
             // Cuts exactly where the frame type would begin, with the parts before it whole.
             bytes.resize(kFrameStart);
             return bytes;
         },
         "it ends before its first frame"},
        {"first frame group of no frames",
         [] {
             std::vector<std::byte> bytes = changed([](MdlModel& m) { m.firstGroup = 1; });
             // Frame bytes still follow, but a group of no frames has no first frame to read.
             patch32le(bytes, kFrameStart + 4, 0);
             return bytes;
         },
         "its first frame group holds no frames"},
        {"first frame group of two billion frames",
         [] {
             std::vector<std::byte> bytes = changed([](MdlModel& m) { m.firstGroup = 1; });
             // The group's floats alone would take 2000000000 * 4 bytes, which exceeds 32 bits.
             patch32le(bytes, kFrameStart + 4, 2000000000);
             return bytes;
         },
         "its first frame group runs past the end of the file"},
        {"first frame short of its last vertex",
         [] {
             std::vector<std::byte> bytes = tetrahedron().bytes();
             // Drops only the fourth byte of the last vertex, which is no coordinate; the frame
             // has to be whole all the same.
             bytes.pop_back();
             return bytes;
         },
         "its first frame runs past the end of the file"},
    };
    // The cases are built in the loop below and patch at these positions, so a change in the
    // builder's layout stops the test here first.
    ASSERT_EQ(tetrahedron().bytes().size(), kFrameStart + kFrameBytes);
    for (const Malformed& c : cases) {
        SCOPED_TRACE(c.name);
        const test::Read r = parseMdl(c.build(), "m.mdl");
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(test::withoutByte(r.error),
                  std::string("File, m.mdl, is not a valid MDL file: ") + c.why + ".\n");
    }
}

// 64 bytes hold the magic but fall 20 short of the 84-byte header.
TEST(ReadMdl, HeaderInA64ByteFileIsRefused) {
    std::vector<std::byte> bytes = tetrahedron().bytes();
    bytes.resize(64);
    const test::Read r = parseMdl(bytes, "m.mdl");
    EXPECT_FALSE(r.ok);
    // The walk stops just past the magic, where the header starts.
    EXPECT_EQ(r.error,
              "File, m.mdl, is not a valid MDL file: it ends inside its header (at byte 4).\n");
}

// Every prefix that cuts the file before the end of its first frame is refused; the rest
// of the file is never read, so longer prefixes give the whole model.
TEST(ReadMdl, EveryPrefixUpToTheFirstFrameIsRefused) {
    MdlModel m = tetrahedron();
    // A single skin, a skin group and a frame group put some of the cuts inside these parts as
    // well.
    m.skins = {0, 2};
    m.firstGroup = 2;
    m.frames.push_back({{1, 1, 1}, {2, 2, 2}, {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}}});
    m.frames.push_back({{1, 1, 1}, {2, 2, 2}, {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}}});
    const std::vector<std::byte> whole = m.bytes();
    // The group's second frame has no type and takes 24 + 16 bytes, the single after it 4 + 24 +
    // 16, together 84. The image is 460 bytes long, so the first frame ends at 376.
    const size_t laterFrames = 24 + 16 + 4 + 24 + 16;  // the group's second frame, one more
    const size_t firstFrameEnd = whole.size() - laterFrames;
    const test::MeshCopy full = onlyMesh(parseMdl(whole, "m.mdl"));
    test::forEachPrefix(whole, [&](std::span<const std::byte> prefix) {
        const test::Read r = parseMdl(prefix, "m.mdl");
        if (prefix.size() < firstFrameEnd) {
            EXPECT_FALSE(r.ok);
            EXPECT_EQ(r.error.rfind("File, m.mdl, is not a valid MDL file", 0), 0u);
        } else {
            // A cut inside a later frame is no error, as the mesh needs only the first.
            ASSERT_TRUE(r.ok) << r.error;
            EXPECT_EQ(r.meshes[0].vertices, full.vertices);
        }
    });
}

// A path that cannot be opened has its own message, apart from the one for a file that is not an
// MDL.
TEST(ReadMdl, ReadsFromDiskAndRefusesMissingFile) {
    test::TempDir dir;
    const std::string path = dir.file("tetra.mdl");
    test::writeFile(path, tetrahedron().bytes());
    const test::Read r = readMdl(path.c_str());
    EXPECT_EQ(onlyMesh(r).vertices, decodedTetrahedron());
    const test::Read missing = readMdl(dir.file("none.mdl").c_str());
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.error, "File, " + dir.file("none.mdl") + ", cannot be opened.\n");
}

// A group of two frames, then two single frames: every one is kept in file order,
// decoded with the header's scale and origin.
MdlModel walkingTetrahedron() {
    MdlModel m = tetrahedron();
    m.firstGroup = 2;
    m.frames[0].name = "walk1";
    m.frames.push_back(
        {{0, 0, 0}, {9, 9, 9}, {{2, 0, 0}, {0, 2, 0}, {0, 0, 2}, {2, 2, 2}}, "walk2"});
    m.frames.push_back(
        {{0, 0, 0}, {9, 9, 9}, {{4, 0, 0}, {0, 4, 0}, {0, 0, 4}, {4, 4, 4}}, "pain1"});
    m.frames.push_back(
        {{0, 0, 0}, {9, 9, 9}, {{6, 0, 0}, {0, 6, 0}, {0, 0, 6}, {6, 6, 6}}, "death"});
    return m;
}

// Expected vertices of a later frame, where byte k moves the first three vertices along one axis
// each and the last along all three. For k = 2 the moved coordinate is -10 + 0.5 * 2 = -9.
std::vector<float> decodedPose(float k) {
    const float a = -10 + 0.5f * k;
    return {a, -10, -10, -10, a, -10, -10, -10, a, a, a, a};
}

// The header says 4 while the file holds three entries, a group of two and two singles. Running
// out of file after the third is no error, and the names come out as one flat list.
TEST(ReadMdl, KeepsSingleAndGroupedFramesInOrder) {
    const LoadResult r = parseMdl(walkingTetrahedron().bytes(), "m.mdl");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(test::copyOf(r.scene, r.scene.meshes[0]).vertices, decodedTetrahedron());
    const VertexFrames& frames = r.scene.animation.frames;
    ASSERT_EQ(frames.count(), 4u);
    EXPECT_EQ(frames.names, (std::vector<std::string>{"walk1", "walk2", "pain1", "death"}));
    ASSERT_EQ(frames.positions.size(), 4u * 12u);
    const std::vector<std::vector<float>> expected = {decodedTetrahedron(), decodedPose(2),
                                                      decodedPose(4), decodedPose(6)};
    for (size_t f = 0; f < expected.size(); ++f) {
        SCOPED_TRACE(f);
        EXPECT_EQ(std::vector<float>(frames.positions.begin() + 12 * f,
                                     frames.positions.begin() + 12 * (f + 1)),
                  expected[f]);
    }

    Scene scene = parseMdl(walkingTetrahedron().bytes(), "m.mdl").scene;
    // Halfway between frame 2 with byte 4 and frame 3 with byte 6: the moved coordinates -8 and -7
    // meet at -7.5, which is decodedPose(5).
    ASSERT_TRUE(poseScene(scene, {.frame = 2.5}));
    EXPECT_EQ(std::vector<float>(scene.allVertices.begin(), scene.allVertices.end()),
              decodedPose(5));
    // Posing moves the vertices but leaves the bounds as the first frame's box.
    EXPECT_EQ(scene.meshes[0].bounds, r.scene.meshes[0].bounds);
}

// The lone frame is found in the mesh only and not in the animation's list.
TEST(ReadMdl, OneFrameCarriesNoMotion) {
    const LoadResult r = parseMdl(tetrahedron().bytes(), "m.mdl");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.scene.animation.frames.count(), 0u);
    EXPECT_FALSE(hasMotion(r.scene));
}

// Frames past the end of the file, or after a group header that makes no sense, are left
// out; what came before them is kept and the file reads as before.
TEST(ReadMdl, FrameListsAreBoundedByTheFile) {
    const std::vector<std::byte> whole = walkingTetrahedron().bytes();
    const size_t frameBytes = 24 + 4 * 4;
    // Each single takes 4 + 40 bytes, so the two start at 388 - 88 = 300, straight after the
    // group.
    const size_t singlesStart = whole.size() - 2 * (4 + frameBytes);
    // numFrames counts entries: with 1 the whole group of two is still kept, and with -5 the first
    // entry is read all the same.
    const struct {
        const char* name;
        std::function<void(std::vector<std::byte>&)> change;
        // A cut inside the group's second frame leaves one whole frame, which is reported as 0
        // because a single frame is no animation.
        size_t frames;
    } cases[] = {
        {"cut inside the last frame", [](auto& b) { b.pop_back(); }, 3},
        {"cut after the last frame's type",
         [&](auto& b) { b.resize(singlesStart + 4 + frameBytes + 4); }, 3},
        {"cut after the group", [&](auto& b) { b.resize(singlesStart); }, 2},
        {"cut inside the group's second frame", [&](auto& b) { b.resize(singlesStart - 1); }, 0},
        {"a group of no frames after the group",
         [&](auto& b) {
             // Turns the third frame's type into that of a group, so the four bytes after it,
             // until now the frame's box minimum, are read as the group's count.
             patch32le(b, singlesStart, 1);
             patch32le(b, singlesStart + 4, 0);
         },
         2},
        {"a group of two billion frames after the group",
         [&](auto& b) {
             patch32le(b, singlesStart, 1);
             patch32le(b, singlesStart + 4, 2000000000);
         },
         2},
        {"numFrames of one", [](auto& b) { patch32le(b, 68, 1); }, 2},
        {"negative numFrames", [](auto& b) { patch32le(b, 68, -5); }, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::byte> bytes = whole;
        c.change(bytes);
        const LoadResult r = parseMdl(bytes, "m.mdl");
        ASSERT_TRUE(r.ok) << r.error;
        // The mesh has to stay the same in each case, since the damage lies behind the first frame
        // or in the frame count only.
        EXPECT_EQ(test::copyOf(r.scene, r.scene.meshes[0]).vertices, decodedTetrahedron());
        EXPECT_EQ(r.scene.animation.frames.count(), c.frames);
    }
}

}  // namespace
}  // namespace facetor
