/*
 * Checks the 3DS reader by building small binary files in memory and comparing what it returns,
 * the error text and the log with exact expectations. ChunkWriter writes nested chunks and fills
 * in their lengths. A test calls header, writes objects by hand or through mesh, and calls footer,
 * and the bytes then go through parseQuietly. Two tables drive most cases: Feature lists bodies
 * that must be read, Malformed lists bodies that must be refused with a given reason. The
 * remaining tests cover files cut short, every prefix of a file, files on disk and the byte named
 * in a refusal. A chunk still open when the bytes are taken keeps length 0, so each begin needs
 * its end first.
 */
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "formats/readers.h"
#include "test_support.h"

namespace facetor {
namespace {

using test::ByteWriter;

// The chunks nest in this order: main holds editor, editor holds objects, an object holds triangle
// meshes, and a mesh holds its vertex, face and axis lists.
constexpr uint16_t kMain = 0x4D4D;
constexpr uint16_t kEditor = 0x3D3D;
constexpr uint16_t kObject = 0x4000;
constexpr uint16_t kTriMesh = 0x4100;
constexpr uint16_t kVertices = 0x4110;
constexpr uint16_t kFaces = 0x4120;
constexpr uint16_t kLocalAxes = 0x4160;

using Face = std::array<uint16_t, 3>;

// Nested 3DS chunks: begin writes an id and a length that end fills in.
struct ChunkWriter {
    ByteWriter w;
    // Start offsets of the chunks not yet ended, innermost last. Since end closes the last entry,
    // chunks can only be closed in reverse order of opening.
    std::vector<size_t> open;

    // Writes 0 as a placeholder length, because the size is not known until the payload and all
    // subchunks are written.
    ChunkWriter& begin(uint16_t id) {
        open.push_back(w.size());
        w.u16le(id).u32le(0);
        return *this;
    }
    // Needs an open chunk, since back on an empty vector is undefined. The length sits two bytes
    // after the start, behind the id, and counts the 6-byte header as well: a chunk with a 4-byte
    // payload gets length 10.
    ChunkWriter& end() {
        const size_t start = open.back();
        open.pop_back();
        w.patch32le(start + 2, static_cast<uint32_t>(w.size() - start));
        return *this;
    }
    // The body writes only the payload; the chunk is opened and closed around it, so the nesting
    // level is the same before and after.
    ChunkWriter& leaf(uint16_t id, const std::function<void(ByteWriter&)>& body) {
        begin(id);
        body(w);
        return end();
    }
    // Takes a flat list of x, y, z. The stored count is the number of floats divided by 3, so nine
    // floats are written as 3 vertices.
    ChunkWriter& vertices(const std::vector<float>& xyz) {
        return leaf(kVertices, [&](ByteWriter& b) {
            b.u16le(static_cast<uint16_t>(xyz.size() / 3));
            for (float f : xyz) {
                b.f32le(f);
            }
        });
    }
    ChunkWriter& faces(const std::vector<Face>& faces) {
        return leaf(kFaces, [&](ByteWriter& b) {
            b.u16le(static_cast<uint16_t>(faces.size()));
            for (const Face& f : faces) {
                // Each face takes four words, 8 bytes: three vertex indices and a fourth word that
                // is no index. The nonzero 7 would show up in the results if a reader took it for
                // one.
                b.u16le(f[0]).u16le(f[1]).u16le(f[2]).u16le(7);
            }
        });
    }
    // Leaves the object open after its zero-terminated name, so that its subchunks can follow; the
    // caller must end it.
    ChunkWriter& object(const std::string& name) {
        begin(kObject);
        w.text(name).u8(0);
        return *this;
    }
    // Main chunk, file version chunk and editor chunk with its mesh version, so the
    // byte at offset 28 is the mesh version's low byte.
    ChunkWriter& header(uint8_t version = 3) {
        begin(kMain).leaf(0x0002, [](ByteWriter& b) { b.u32le(3); });
        begin(kEditor).leaf(0x3D3E, [&](ByteWriter& b) { b.u32le(version); });
        return *this;
    }
    // Closes the two chunks header left open, editor first and then main. Anything a test opened
    // in between must be closed already, or these ends close the wrong chunks.
    ChunkWriter& footer() { return end().end(); }
};

const std::vector<float> kTriangle = {0, 0, 0, 1, 0, 0, 0, 1, 0};

// One object holding one triangle mesh of the given vertices and faces.
ChunkWriter& mesh(ChunkWriter& c, const std::vector<float>& xyz, const std::vector<Face>& faces,
                  const std::string& name = "box") {
    // The two ends close the mesh and the object, so the writer is back at the caller's level and
    // another object can follow directly.
    return c.object(name).begin(kTriMesh).vertices(xyz).faces(faces).end().end();
}

std::vector<std::byte> simpleFile() {
    ChunkWriter c;
    c.header();
    mesh(c, kTriangle, {{0, 1, 2}});
    c.footer();
    return c.w.bytes;
}

// The fixed name m.3ds is what the expected error and log texts in these tests contain. The log is
// handed back only when the caller passes a string for it.
test::Read parseQuietly(std::span<const std::byte> bytes, std::string* log = nullptr) {
    return test::parseQuietly(parse3ds, bytes, "m.3ds", log);
}

void expectSound(const test::Read& r) {
    for (const Mesh& m : r.scene.meshes) {
        EXPECT_TRUE(meshIsWhole(r.scene, m));
    }
}

TEST(Read3ds, CubeKeepsStoredIndicesAndObjectsInFileOrder) {
    const std::vector<float> cube = {-1, -1, -1, 1, -1, -1, 1, 1, -1, -1, 1, -1,
                                     -1, -1, 1,  1, -1, 1,  1, 1, 1,  -1, 1, 1};
    const std::vector<Face> cubeFaces = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7},
                                         {0, 1, 5}, {0, 5, 4}, {1, 2, 6}, {1, 6, 5},
                                         {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
    ChunkWriter c;
    c.header();
    mesh(c, cube, cubeFaces, "cube");
    // A light between the two meshes adds nothing.
    c.object("lamp").leaf(0x4600, [](ByteWriter& b) { b.f32le(0).f32le(0).f32le(5); }).end();
    mesh(c, {-1, 0, 0, -2, 0, 0, -1.5f, 3, 0}, {{2, 1, 0}}, "tri");
    c.footer();

    const test::Read r = parseQuietly(c.w.bytes);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.meshes.size(), 2u);
    const test::MeshCopy& m = r.meshes[0];
    EXPECT_EQ(m.vertexCount, 8);
    EXPECT_EQ(m.polygonCount, 12);
    EXPECT_EQ(m.polygonSizes, std::vector<int16_t>(12, 3));
    for (size_t f = 0; f < cubeFaces.size(); ++f) {
        EXPECT_EQ(test::indicesOf(m, static_cast<int32_t>(f)),
                  (std::vector<int32_t>{cubeFaces[f][0], cubeFaces[f][1], cubeFaces[f][2]}));
    }
    // Bounds are ordered as smallest and largest x, then y, then z.
    EXPECT_EQ(m.bounds, (std::array<float, 6>{-1, 1, -1, 1, -1, 1}));
    EXPECT_EQ(m.centerOfMass, (std::array<float, 3>{0, 0, 0}));

    // -1 is an ordinary coordinate for the bounds.
    const test::MeshCopy& t = r.meshes[1];
    // x runs from -2 to -1, y from 0 to 3 and z stays 0. The x values -1, -2 and -1.5 average to
    // the -1.5 expected for the centre.
    EXPECT_EQ(t.bounds, (std::array<float, 6>{-2, -1, 0, 3, 0, 0}));
    EXPECT_FLOAT_EQ(t.centerOfMass[0], -1.5f);
    EXPECT_EQ(t.polygons, (std::vector<int32_t>{2, 1, 0}));
}

TEST(Read3ds, ReportsTheVersionByteOncePerPass) {
    ChunkWriter c;
    c.header(42);
    mesh(c, kTriangle, {{0, 1, 2}});
    c.footer();
    std::string log;
    ASSERT_TRUE(parseQuietly(c.w.bytes, &log).ok);
    // The line appears twice because the reader goes over the chunks twice. Version 42 is only
    // reported; it does not make the file invalid.
    EXPECT_EQ(log, "File version: 42\nFile version: 42\n");
}

// A file whose first chunk is not the main chunk is no 3DS file, not an empty model:
// an empty file, a text file, a file that ends inside the first word.
TEST(Read3ds, FileNotStartingWithMainChunkIsRefused) {
    for (const std::vector<std::byte>& bytes :
         {std::vector<std::byte>{}, ByteWriter().u8(0x4D).bytes,
          ByteWriter().u16le(0x4D4C).u32le(6).bytes, ByteWriter().text("not a model").bytes}) {
        std::string log;
        const test::Read r = parseQuietly(bytes, &log);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error,
                  "File, m.3ds, is not a valid 3DS file: it does not begin with the main chunk "
                  "(at byte 0).\n");
        // An empty log shows that the refusal comes before any version chunk is reported.
        EXPECT_EQ(log, "");
    }
    // A main chunk with nothing in it is a well-formed file without geometry.
    const test::Read empty = parseQuietly(ByteWriter().u16le(0x4D4D).u32le(6).bytes);
    EXPECT_TRUE(empty.ok);
    EXPECT_TRUE(empty.meshes.empty());
}

// One file that must be read. The two count lists have one entry per expected mesh, in file order,
// so empty lists mean that no mesh may come out.
struct Feature {
    const char* name;
    std::function<void(ChunkWriter&)> body;  // written inside the editor chunk
    std::vector<int32_t> vertexCounts;
    std::vector<int32_t> polygonCounts;
};

TEST(Read3ds, Features) {
    const std::vector<Feature> cases = {
        {"material and keyframer-like chunks are skipped by length",
         [](ChunkWriter& c) {
             c.begin(0xAFFF).leaf(0xA000, [](ByteWriter& b) { b.text("red").u8(0); }).end();
             mesh(c, kTriangle, {{0, 1, 2}});
             c.leaf(0x0100, [](ByteWriter& b) { b.f32le(1); });
         },
         {3},
         {1}},
        {"material and smoothing after the faces go with the face list",
         [](ChunkWriter& c) {
             c.object("o").begin(kTriMesh).vertices(kTriangle);
             // The face list is written by hand because the faces helper closes its chunk at once,
             // while here two subchunks must lie inside it. The count 1 covers only the first 8
             // bytes after it; the rest of the chunk is subchunks. The three ends close face list,
             // mesh and object.
             c.begin(kFaces);
             c.w.u16le(1).u16le(0).u16le(1).u16le(2).u16le(0);
             c.leaf(0x4130, [](ByteWriter& b) { b.text("red").u8(0).u16le(1).u16le(0); });
             c.leaf(0x4150, [](ByteWriter& b) { b.u32le(1); });
             c.end().end().end();
         },
         {3},
         {1}},
        {"several vertex and face lists keep the last",
         [](ChunkWriter& c) {
             // The first pair has one vertex and two faces, the second four vertices and one face.
             // Expecting 4 and 1 rules out adding the lists up, which would give 5 and 3, and face
             // 3, 2, 1 is valid only against the second vertex list.
             c.object("o").begin(kTriMesh).vertices({0, 0, 0}).faces({{0, 0, 0}, {0, 0, 0}});
             c.vertices({0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3}).faces({{3, 2, 1}}).end().end();
         },
         {4},
         {1}},
        {"faces before vertices are checked against the final list",
         [](ChunkWriter& c) {
             // Indices can't be checked while the face list is read, because the mesh still has no
             // vertices at that point; the check has to wait for the end of the mesh.
             c.object("o").begin(kTriMesh).faces({{0, 1, 2}}).vertices(kTriangle).end().end();
         },
         {3},
         {1}},
        {"a mesh without lists has no vertices and no polygons",
         [](ChunkWriter& c) { c.object("o").begin(kTriMesh).end().end(); },
         {0},
         {0}},
        {"a mesh with vertices and no faces",
         [](ChunkWriter& c) { c.object("o").begin(kTriMesh).vertices(kTriangle).end().end(); },
         {3},
         {0}},
        {"empty object name takes one byte",
         [](ChunkWriter& c) {
             mesh(c, kTriangle, {{0, 1, 2}}, "");
         },
         {3},
         {1}},
        {"eleven-character name",
         [](ChunkWriter& c) {
             mesh(c, kTriangle, {{0, 1, 2}}, "abcdefghijk");
         },
         {3},
         {1}},
        {"twelve-character name",
         [](ChunkWriter& c) {
             mesh(c, kTriangle, {{0, 1, 2}}, "abcdefghijkl");
         },
         {3},
         {1}},
        {"long name",
         [](ChunkWriter& c) {
             mesh(c, kTriangle, {{0, 1, 2}}, std::string(200, 'n'));
         },
         {3},
         {1}},
        {"an empty named object is passed over",
         [](ChunkWriter& c) {
             // This object has length 6, a header without even the zero byte of an empty name.
             c.begin(kObject).end();
             mesh(c, kTriangle, {{0, 1, 2}});
         },
         {3},
         {1}},
        {"a name filling its chunk without a zero passes over the object",
         [](ChunkWriter& c) {
             // The search for the name's zero must stop at the end of this chunk. If it ran on, it
             // would take bytes of the next object for the name and lose the mesh expected below.
             c.begin(kObject);
             c.w.text("nameless");
             c.end();
             mesh(c, kTriangle, {{0, 1, 2}});
         },
         {3},
         {1}},
        {"unknown chunks inside objects and meshes",
         [](ChunkWriter& c) {
             // A chunk of length 6, header only, is the shortest valid one.
             c.object("o").leaf(0x4010, [](ByteWriter&) {});
             c.begin(kTriMesh).leaf(0x4111, [](ByteWriter& b) { b.u16le(0); });
             c.vertices(kTriangle).leaf(0x4140, [](ByteWriter& b) { b.u16le(0); });
             c.faces({{0, 1, 2}}).end().end();
         },
         {3},
         {1}},
        {"two meshes in one object",
         [](ChunkWriter& c) {
             c.object("o");
             c.begin(kTriMesh).vertices(kTriangle).faces({{0, 1, 2}}).end();
             c.begin(kTriMesh).vertices({1, 1, 1}).end();
             c.end();
         },
         {3, 1},
         {1, 0}},
        {"a named object outside the editor is not entered",
         [](ChunkWriter& c) {
             // After the early end the object is a direct child of the main chunk. The empty
             // second editor opened last is there so that footer still finds two chunks to close.
             c.end();  // close the editor early; the object lies in the main chunk
             mesh(c, kTriangle, {{0, 1, 2}});
             c.begin(kEditor);
         },
         {},
         {}},
    };
    for (const Feature& f : cases) {
        SCOPED_TRACE(f.name);
        ChunkWriter c;
        c.header();
        f.body(c);
        c.footer();
        const test::Read r = parseQuietly(c.w.bytes);
        // The assertion ends the whole test at the first refused case, so later cases of the table
        // are then not run.
        ASSERT_TRUE(r.ok) << r.error;
        std::vector<int32_t> vertices;
        std::vector<int32_t> polygons;
        for (const test::MeshCopy& m : r.meshes) {
            vertices.push_back(m.vertexCount);
            polygons.push_back(m.polygonCount);
        }
        EXPECT_EQ(vertices, f.vertexCounts);
        EXPECT_EQ(polygons, f.polygonCounts);
        expectSound(r);
    }
}

TEST(Read3ds, LocalAxesDoNotMoveTheVertices) {
    ChunkWriter c;
    c.header();
    c.object("o").begin(kTriMesh).vertices({1, 2, 3});
    // The twelve floats are three unit axes and then 10, 20, 30. Adding that origin to the vertex
    // would give 11, 22, 33, so the unchanged 1, 2, 3 shows the chunk has no effect on the
    // coordinates.
    c.leaf(kLocalAxes, [](ByteWriter& b) {
        for (float f : {1, 0, 0, 0, 1, 0, 0, 0, 1, 10, 20, 30}) {
            b.f32le(f);
        }
    });
    c.end().end();
    c.footer();
    const test::Read r = parseQuietly(c.w.bytes);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.meshes.size(), 1u);
    EXPECT_EQ(r.meshes[0].vertices, (std::vector<float>{1, 2, 3}));
}

TEST(Read3ds, MeshWithoutVerticesHasZeroCentreAndUnsetBounds) {
    ChunkWriter c;
    c.header();
    c.object("o").begin(kTriMesh).end().end();
    c.footer();
    const test::Read r = parseQuietly(c.w.bytes);
    ASSERT_EQ(r.meshes.size(), 1u);
    EXPECT_EQ(r.meshes[0].centerOfMass, (std::array<float, 3>{0, 0, 0}));
    // Six times -1 stands for bounds that were never set. The same number is also a legal
    // coordinate, so the vertex count has to tell the two cases apart.
    EXPECT_EQ(r.meshes[0].bounds, (std::array<float, 6>{-1, -1, -1, -1, -1, -1}));
}

TEST(Read3ds, EmptyVertexAndFaceListsGiveAnEmptyMesh) {
    ChunkWriter c;
    c.header();
    // Unlike a mesh without lists, this one has both chunks, each holding just a count of 0. The
    // result must be the same.
    mesh(c, {}, {});
    c.footer();
    const test::Read r = parseQuietly(c.w.bytes);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.meshes.size(), 1u);
    EXPECT_EQ(r.meshes[0].vertexCount, 0);
    EXPECT_EQ(r.meshes[0].polygonCount, 0);
    EXPECT_EQ(r.meshes[0].bounds, (std::array<float, 6>{-1, -1, -1, -1, -1, -1}));
}

TEST(Read3ds, SecondMainChunkIsWalkedToo) {
    std::vector<std::byte> bytes = simpleFile();
    // The copy is needed because a vector must not be given a range of its own elements to insert:
    // growing it can invalidate the iterators being read.
    const std::vector<std::byte> once = bytes;
    bytes.insert(bytes.end(), once.begin(), once.end());
    // Something other than a main chunk after them ends the file's walk.
    ByteWriter tail;
    // The length would reach far past the end of the file. Reading still succeeds, so the walk
    // stops at the foreign id without judging its length.
    tail.u16le(0x1234).u32le(0xFFFFFFFF);
    bytes.insert(bytes.end(), tail.bytes.begin(), tail.bytes.end());
    const test::Read r = parseQuietly(bytes);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.meshes.size(), 2u);
}

// One file that must be refused. The reason is the part of the message between the fixed beginning
// and the final full stop, without the byte position.
struct Malformed {
    const char* name;
    std::function<void(ChunkWriter&)> body;  // written inside the editor chunk
    const char* why;
};

TEST(Read3ds, MalformedFilesAreRefused) {
    const std::vector<Malformed> cases = {
        {"chunk length zero", [](ChunkWriter& c) { c.w.u16le(0x1234).u32le(0); },
         "a chunk is shorter than its header"},
        {"chunk length five", [](ChunkWriter& c) { c.w.u16le(0x1234).u32le(5).u8(0).u8(0); },
         "a chunk is shorter than its header"},
        {"subchunk past its parent",
         [](ChunkWriter& c) {
             c.object("o").begin(kTriMesh);
             // The length claims 200 bytes where 8 are written. The ends that follow still give
             // the mesh and the object their true sizes, so the vertex list overruns its parent.
             c.w.u16le(kVertices).u32le(200).u16le(0);
             c.end().end();
         },
         "a chunk reaches past the end of its parent"},
        {"header cut by its parent's end",
         [](ChunkWriter& c) {
             // Three bytes are left in the object after its name, fewer than the 6 a chunk header
             // takes.
             c.object("o").w.u8(1).u8(2).u8(3);
             c.end();
         },
         "a chunk header runs past the end of its parent"},
        {"more vertices than the chunk holds",
         [](ChunkWriter& c) {
             c.object("o").begin(kTriMesh);
             // A count of 2 needs 24 bytes of coordinates, and only 12 follow.
             c.leaf(kVertices, [](ByteWriter& b) { b.u16le(2).f32le(0).f32le(0).f32le(0); });
             c.end().end();
         },
         "a vertex list holds more vertices than its chunk has room for"},
        {"vertex list without a count",
         [](ChunkWriter& c) {
             c.object("o").begin(kTriMesh).leaf(kVertices, [](ByteWriter& b) { b.u8(1); });
             c.end().end();
         },
         "a vertex list has no vertex count"},
        {"more faces than the chunk holds",
         [](ChunkWriter& c) {
             c.object("o").begin(kTriMesh).vertices(kTriangle);
             // 65535 faces of 8 bytes would need 524280 bytes, but 4 follow. The count has to be
             // compared with the room in the chunk before any face is read.
             c.leaf(kFaces, [](ByteWriter& b) { b.u16le(0xFFFF).u16le(0).u16le(1); });
             c.end().end();
         },
         "a face list holds more faces than its chunk has room for"},
        {"face index at the vertex count",
         [](ChunkWriter& c) {
             // With 3 vertices the valid indices are 0 to 2, so 3 is the first one out of range.
             mesh(c, kTriangle, {{0, 1, 3}});
         },
         "face index 3 names no vertex of its mesh (3 vertices)"},
        {"face index without vertices",
         [](ChunkWriter& c) {
             c.object("o").begin(kTriMesh).faces({{0, 0, 0}}).end().end();
         },
         "face index 0 names no vertex of its mesh (0 vertices)"},
        {"largest face index",
         [](ChunkWriter& c) {
             // The message must show 65535: indices are unsigned words, and read as signed this
             // one would turn into -1.
             mesh(c, kTriangle, {{65535, 1, 2}});
         },
         "face index 65535 names no vertex of its mesh (3 vertices)"},
    };
    for (const Malformed& m : cases) {
        SCOPED_TRACE(m.name);
        ChunkWriter c;
        c.header();
        m.body(c);
        c.footer();
        const test::Read r = parseQuietly(c.w.bytes);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(test::withoutByte(r.error),
                  std::string("File, m.3ds, is not a valid 3DS file: ") + m.why + ".\n");
    }
}

TEST(Read3ds, MainChunkPastTheFileEndIsRefused) {
    std::vector<std::byte> bytes = simpleFile();
    // The missing byte belongs to the last face of the only mesh. No whole mesh comes before the
    // cut, so nothing can be kept and the file is refused.
    bytes.pop_back();
    const test::Read r = parseQuietly(bytes);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error,
              "File, m.3ds, is not a valid 3DS file: a chunk reaches past the end of its "
              "parent.\n");
}

// A file cut short after whole triangle meshes keeps them, and the log says where it
// stops: in a keyframer chunk after the editor (300 bytes short, as a cut download
// leaves it), in a later object, inside the next mesh's lists.
TEST(Read3ds, CutShortFileKeepsItsWholeMeshes) {
    const struct {
        const char* name;
        // The rest of the file after the first mesh, from inside the editor chunk.
        std::function<void(ChunkWriter&)> rest;
        // Bytes taken off the end of the finished file. In the keyframer case 22 bytes follow the
        // block of 400 zeros, so cutting 300 leaves 122 of the zeros. For the next object, cutting
        // 8 leaves the name as "second" without its zero. For the next mesh, cutting 5 leaves 3
        // bytes of its last face.
        size_t cutBytes;
    } cases[] = {
        {"keyframer cut 300 bytes short",
         [](ChunkWriter& c) {
             c.end();  // the editor
             c.begin(0xB000).leaf(0xB00A, [](ByteWriter& b) { b.zeros(400); });
             c.begin(0xB002).leaf(0xB010, [](ByteWriter& b) { b.text("box").zeros(7); });
             c.end().end().end();  // node, keyframer, main
         },
         300},
        {"next object's name", [](ChunkWriter& c) { c.object("second object").end().footer(); }, 8},
        {"next mesh's faces",
         [](ChunkWriter& c) {
             mesh(c, kTriangle, {{0, 1, 2}, {2, 1, 0}}, "second").footer();
         },
         5},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        ChunkWriter c;
        c.header();
        mesh(c, kTriangle, {{0, 1, 2}}, "first");
        k.rest(c);
        // Each case must close everything, including the editor and main chunks opened by header.
        // A length left at 0 would test a malformed chunk instead of a cut file.
        ASSERT_TRUE(c.open.empty());
        std::vector<std::byte> bytes = c.w.bytes;
        // The cut comes after all lengths are filled in, so they still describe the full file, as
        // in a download that broke off.
        bytes.resize(bytes.size() - k.cutBytes);
        std::string log;
        const test::Read r = parseQuietly(bytes, &log);
        ASSERT_TRUE(r.ok) << r.error;
        ASSERT_EQ(r.meshes.size(), 1u);
        EXPECT_EQ(r.meshes[0].polygons, (std::vector<int32_t>{0, 1, 2}));
        EXPECT_EQ(r.meshes[0].vertexCount, 3);
        // The text is searched for rather than compared whole, because the log also holds the
        // version lines.
        EXPECT_NE(log.find("File, m.3ds, ends at byte " + std::to_string(bytes.size()) +
                           ", inside a chunk: 1 whole meshes read before it are kept.\n"),
                  std::string::npos)
            << log;
    }
}

// Every prefix shorter than the first whole mesh is refused; from there on the mesh is
// read, and nothing is read past the prefix either way.
TEST(Read3ds, EveryPrefixIsReadOrRefusedWithoutReadingPastIt) {
    ChunkWriter c;
    c.header();
    mesh(c, kTriangle, {{0, 1, 2}, {2, 1, 0}}, "a rather long object name");
    // The offset just past the first object, which is also the end of its mesh. A prefix of
    // exactly this size already holds the whole mesh and must be read.
    const size_t meshEnd = c.w.size();
    // Adds 22 bytes after the mesh, so that there are prefixes which end inside a later chunk and
    // must still give the mesh.
    c.begin(0xB000).leaf(0xB00A, [](ByteWriter& b) { b.zeros(10); }).end();
    c.footer();
    const std::vector<std::byte>& whole = c.w.bytes;
    test::forEachPrefix(
        whole,
        [&](std::span<const std::byte> prefix) {
            const test::Read r = parseQuietly(prefix);
            if (prefix.size() < meshEnd) {
                EXPECT_FALSE(r.ok);
                // Finding the text at position 0 means the error begins with it. The reason after
                // it is left open because it depends on where the prefix ends.
                EXPECT_EQ(r.error.rfind("File, m.3ds, is not a valid 3DS file: ", 0), 0u);
            } else {
                ASSERT_TRUE(r.ok) << r.error;
                ASSERT_EQ(r.meshes.size(), 1u);
                EXPECT_EQ(r.meshes[0].polygonCount, 2);
            }
        },
        0, whole.size() - 1);
    EXPECT_TRUE(parseQuietly(whole).ok);
}

TEST(Read3ds, ReadsFromDiskAndRefusesMissingFile) {
    test::TempDir dir;
    const std::string path = dir.file("tri.3ds");
    test::writeFile(path, simpleFile());
    // Both reads run while standard error is captured, and the captured text is thrown away to
    // keep the test output quiet; the checks use only the returned values.
    testing::internal::CaptureStderr();
    const test::Read r = read3ds(path.c_str());
    const test::Read missing = read3ds(dir.file("none.3ds").c_str());
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.meshes.size(), 1u);
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.error, "File, " + dir.file("none.3ds") + ", cannot be opened.\n");
}

// A binary reader says where its walk stopped: here just past the header of the chunk
// that is shorter than one.
TEST(Read3ds, RefusalNamesTheByteWhereTheWalkStopped) {
    // Main starts at 0 with length 18, the editor at 6 with length 12, and both end at 18. The
    // object starts at 12 and its header ends at 18, the byte the message names. Its length 3 is
    // the only wrong value.
    const std::vector<std::byte> bytes =
        ByteWriter().u16le(0x4D4D).u32le(18).u16le(0x3D3D).u32le(12).u16le(0x4000).u32le(3).bytes;
    const test::Read r = parseQuietly(bytes);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error,
              "File, m.3ds, is not a valid 3DS file: a chunk is shorter than its header "
              "(at byte 18).\n");
}

}  // namespace
}  // namespace facetor
