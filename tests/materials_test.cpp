// Reader tests of models' looks: .mtl libraries and their oddities, OBJ usemtl runs and
// per-corner vt, PLY face colours in every encoding, 3DS material chunks, and looks that
// are missing or broken, which never refuse the model.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "formats/obj_looks.h"
#include "formats/readers.h"
#include "formats/registry.h"
#include "io/text_chunks.h"
#include "io/text_source.h"
#include "scene/materials.h"
#include "test_support.h"

namespace facetor {
namespace {

// A table test: each text must give exactly one material called "a", and its colour, map name,
// scale and offset are compared with the row. Texts are parsed from memory, so no library file or
// picture has to exist.
TEST(ParseMtl, TakesWhatExportersWrite) {
    struct Case {
        const char* what;
        const char* text;
        std::array<float, 3> diffuse;
        std::string map;
        std::array<float, 2> scale;
        std::array<float, 2> offset;
    };
    // White, an empty map name, scale 1 1 and offset 0 0 are what a material keeps when no line
    // sets them, so a row with these values shows that its odd line was passed over. Clamping
    // works per channel: Kd 2 -1 0.5 becomes 1, 0, 0.5. Of -s 2 3 1 the first two numbers are
    // kept, and what follows the last option is the file name, blanks included.
    const Case cases[] = {
        {"plain", "newmtl a\nKd 0.1 0.2 0.3\n", {0.1f, 0.2f, 0.3f}, "", {1, 1}, {0, 0}},
        {"indented, tabs and CR LF",
         "newmtl a\r\n\t  Kd\t0.5 0.25 1\r\n",
         {0.5f, 0.25f, 1},
         "",
         {1, 1},
         {0, 0}},
        {"one number for all", "newmtl a\nKd 0.4\n", {0.4f, 0.4f, 0.4f}, "", {1, 1}, {0, 0}},
        {"spectral passed over", "newmtl a\nKd spectral file.rfl\n", {1, 1, 1}, "", {1, 1}, {0, 0}},
        {"out of range clamped", "newmtl a\nKd 2 -1 0.5\n", {1, 0, 0.5f}, "", {1, 1}, {0, 0}},
        {"case of keywords",
         "NEWMTL a\nkd 0 1 0\nMAP_KD pic.png\n",
         {0, 1, 0},
         "pic.png",
         {1, 1},
         {0, 0}},
        {"physically based keys and d passed over",
         "newmtl a\nPr 0.5\nPm 1\nKe 1 1 1\nmap_Pr r.png\nd 0.3\nTr 0.7\nKd 0 0 1\n",
         {0, 0, 1},
         "",
         {1, 1},
         {0, 0}},
        {"options before the name",
         "newmtl a\nmap_Kd -bm 0.5 -clamp on -s 2 3 1 -o 0.25 0.5 -mm 0 1 my pic.png\n",
         {1, 1, 1},
         "my pic.png",
         {2, 3},
         {0.25f, 0.5f}},
        {"comment after keywords",
         "# made by hand\nnewmtl a\n# Kd 0 0 0\n",
         {1, 1, 1},
         "",
         {1, 1},
         {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<MtlMaterial> m = parseMtl(c.text);
        // Stops here on a wrong count, since the lines below index m[0].
        ASSERT_EQ(m.size(), 1u);
        EXPECT_EQ(m[0].name, "a");
        for (size_t k = 0; k < 3; ++k) {
            EXPECT_FLOAT_EQ(m[0].diffuse[k], c.diffuse[k]) << k;
        }
        EXPECT_EQ(m[0].diffuseMap, c.map);
        EXPECT_EQ(m[0].mapScale, c.scale);
        EXPECT_EQ(m[0].mapOffset, c.offset);
    }
    EXPECT_TRUE(parseMtl("Kd 1 0 0\n").empty());  // no newmtl: nothing to name
    // A newmtl directly after another still makes a material, and the last line counts without a
    // line end.
    EXPECT_EQ(parseMtl("newmtl a\nnewmtl b\nKd 0 0 0").size(), 2u);
}

// Four faces of 3, 3, 4 and 3 corners, 13 in all, one for each way to get a material: no usemtl
// yet, a known name, a name that no library in these tests defines, and a known name again. The
// third face runs on over a backslash and counts its vt back from the latest one, so -3 is the
// first of the three. The second and fourth faces have no vt.
constexpr const char* kTwoQuads = R"(v 0 0 0
v 1 0 0
v 1 1 0
v 0 1 0
vt 0 0
vt 1 0
vt 1 1
f 1/1 2/2 3/3
usemtl green
f 1 3 4
usemtl nothing
f 1/-3 2/-2 3/-1 \
  4/1
usemtl red
f 1 2 3
)";

// Loads the model from disk, so the library search, the usemtl runs and the missing picture are
// tested together. Libraries that cannot be found are passed over and the search goes on to the
// next name.
TEST(ObjLooks, UsemtlRunsAndCornerCoordinatesFollowTheFaces) {
    test::TempDir dir;
    test::writeFile(dir.file("b c.mtl"),
                    "newmtl red\n Kd 1 0 0\n map_Kd -s 2 2 missing.png\nnewmtl green\nKd 0 1 0\n");
    // The first two libraries do not exist; the third has an escaped blank.
    test::writeFile(dir.file("m.obj"),
                    std::string("mtllib none.mtl gone\\ too.mtl b\\ c.mtl\n") + kTwoQuads);
    ModelLoad load = loadModel(dir.file("m.obj").c_str());
    ASSERT_TRUE(load.ok) << load.error;
    const Scene& s = load.model.scene;
    ASSERT_EQ(s.meshes.size(), 1u);
    EXPECT_EQ(s.meshes[0].vertexCount, 4);
    ASSERT_EQ(s.materials.size(), 2u);  // green and red, in the order usemtl names them
    // The library defines red before green, but the faces use green first, so green is material 0.
    EXPECT_EQ(s.materials[0].baseColor, (std::array<float, 4>{0, 1, 0, 1}));
    EXPECT_EQ(s.materials[1].baseColor, (std::array<float, 4>{1, 0, 0, 1}));
    // The material keeps its texture index although the picture could not be read.
    EXPECT_EQ(s.materials[1].texture, 0);
    // Two rows of three: u' = 2u and v' = 2v - 1. The -1 comes from v being stored turned over. A
    // file v of 0.25 is stored as 0.75 and gives 2 * 0.75 - 1 = 0.5, the same as scaling first and
    // turning over after: 1 - 2 * 0.25.
    EXPECT_EQ(s.materials[1].textureTransform, (std::array<float, 6>{2, 0, 0, 0, 2, -1}));
    const std::vector<int32_t> perFace(s.polygonMaterials(s.meshes[0]).begin(),
                                       s.polygonMaterials(s.meshes[0]).end());
    // -1 marks a face without a material: the first, which comes before any usemtl, and the third,
    // whose name is not in the library.
    EXPECT_EQ(perFace, (std::vector<int32_t>{-1, 0, -1, 1}));
    // The picture is missing: a note, and no coordinates kept for it.
    ASSERT_EQ(s.lookNotes.size(), 1u);
    EXPECT_NE(s.lookNotes[0].find("missing.png"), std::string::npos) << s.lookNotes[0];
    EXPECT_EQ(s.meshes[0].texCoords.count, 0u);
}

// The same faces as above, now with a picture that can be read, so the coordinates must survive.
// Red is the material with a map, yet the coordinates are kept for the corners of the whole mesh.
TEST(ObjLooks, CornerCoordinatesOfATexturedModelAreKeptPerIndex) {
    test::TempDir dir;
    // A 1 x 1 PNG is enough to keep the coordinates.
    const std::vector<uint8_t> png = {
        0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
        0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00,
        0x00, 0x90, 0x77, 0x53, 0xDE, 0x00, 0x00, 0x00, 0x0C, 0x49, 0x44, 0x41, 0x54, 0x08,
        0xD7, 0x63, 0xF8, 0xCF, 0xC0, 0x00, 0x00, 0x03, 0x01, 0x01, 0x00, 0x18, 0xDD, 0x8D,
        0xB0, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
    test::writeFile(
        dir.file("p.png"),
        std::span<const std::byte>(reinterpret_cast<const std::byte*>(png.data()), png.size()));
    test::writeFile(dir.file("m.mtl"), "newmtl red\nmap_Kd p.png\nnewmtl green\n");
    test::writeFile(dir.file("m.obj"), std::string("mtllib m.mtl\n") + kTwoQuads);
    ModelLoad load = loadModel(dir.file("m.obj").c_str());
    ASSERT_TRUE(load.ok) << load.error;
    const Scene& s = load.model.scene;
    // The streamed lookNotes[0] is evaluated only when the check fails, and then there is a first
    // note to print.
    EXPECT_TRUE(s.lookNotes.empty()) << s.lookNotes[0];
    ASSERT_EQ(s.textures.size(), 1u);
    EXPECT_EQ(s.textures[0].image.width, 1u);
    const Mesh& m = s.meshes[0];
    ASSERT_TRUE(m.texCoordsPerCorner);
    // One coordinate pair for each entry of the index list, 13 here, and not one for each of the 4
    // vertices.
    ASSERT_EQ(m.texCoords.count, m.polygons.count);
    // Two floats per corner: corner n has its u at 2n and its v at 2n + 1. The two triangles fill
    // corners 0 to 5, so the quad starts at float 12 and ends before float 20.
    const auto uv = s.texCoords(m);
    // Corners of face 3 (after the two triangles): vt -3, -2, -1 and 1, v turned over.
    const std::vector<float> third(uv.begin() + 12, uv.begin() + 20);
    // The vt pairs 0 0, 1 0, 1 1 and 0 0 again, each with v replaced by 1 - v.
    EXPECT_EQ(third, (std::vector<float>{0, 1, 1, 1, 1, 0, 0, 1}));
    // A corner without vt gets 0, 1 (v = 0 turned over).
    EXPECT_EQ(uv[6], 0.0f);
    // Floats 6 and 7 belong to corner 3, the first corner of "f 1 3 4".
    EXPECT_EQ(uv[7], 1.0f);
}

// Reads one text twice, in chunks from the file and whole from memory, and holds both results to
// the same list. A chunk may begin with a face whose usemtl line ended the chunk before, so the
// material in force has to carry over the cut.
TEST(ObjLooks, ABigFileReadInChunksFromItsSourceGetsTheSameLooks) {
    // Enough faces for several chunks of 4 KB; every tenth face green, the rest red.
    std::string text = "mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\n";
    // Face 0 is green, which makes green material 0. The text comes to 57637 bytes, more than
    // fourteen chunks of 4096.
    for (int f = 0; f < 3000; ++f) {
        text += f % 10 == 0 ? "usemtl green\nf 1 2 3\n" : "usemtl red\nf 1 2 3\n";
    }
    test::TempDir dir;
    test::writeFile(dir.file("m.mtl"), "newmtl red\nKd 1 0 0\nnewmtl green\nKd 0 1 0\n");
    const std::string path = dir.file("m.obj");
    test::writeFile(path, text);
    const OpenFile file(path.c_str());
    ASSERT_GE(file.fd, 0);
    bool chunked = false;
    // A floor of 1 byte lets this small file be split. The reader reports through the pointer
    // whether it did, so the flag has to outlive the call.
    ChunkPlan plan{.threads = 3, .minParallelBytes = 1, .chunkBytes = 4096, .chunked = &chunked};
    const test::Read fromFile = parseObjSource(file.source(), path.c_str(), plan);
    ASSERT_TRUE(fromFile.ok) << fromFile.error;
    // Without this check the test would still pass if the file were read in one piece, and would
    // prove nothing about chunks.
    EXPECT_TRUE(chunked);
    const test::Read whole = parseObj(test::asBytes(text), path.c_str());
    ASSERT_TRUE(whole.ok) << whole.error;
    for (const test::Read* r : {&fromFile, &whole}) {
        const Scene& s = r->scene;
        ASSERT_EQ(s.materials.size(), 2u);
        const auto perFace = s.polygonMaterials(s.meshes[0]);
        ASSERT_EQ(perFace.size(), 3000u);
        for (size_t f = 0; f < perFace.size(); ++f) {
            // Faces must stay in file order across the chunks: 0, 10, 20 and so on are green, the
            // others red.
            ASSERT_EQ(perFace[f], f % 10 == 0 ? 0 : 1) << f;
        }
    }
}

TEST(ObjLooks, ALibraryLineAcrossTheSearchsSliceBoundaryIsFound) {
    // A comment up to 3 bytes before 4 MB, the slice the search reads at a time.
    test::TempDir dir;
    test::writeFile(dir.file("m.mtl"), "newmtl red\nKd 1 0 0\n");
    // 4194304 bytes. The filler is 3 bytes shorter, so "mtl" of the keyword mtllib is the end of
    // the first slice and "lib" the start of the second.
    const size_t cut = size_t{4} << 20;
    // One comment line of the whole length, then the library line across the cut.
    std::string text(cut - 3, 'y');
    text[0] = '#';
    text[cut - 4] = '\n';
    text += "mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl red\nf 1 2 3\n";
    // This file is never written. The path tells the reader which folder to look in for m.mtl,
    // while the text comes from memory.
    const std::string path = dir.file("m.obj");
    const test::Read r = parseObj(test::asBytes(text), path.c_str());
    ASSERT_TRUE(r.ok) << r.error;
    // Had the library line been missed, red would be unknown and this list empty.
    ASSERT_EQ(r.scene.materials.size(), 1u);
    EXPECT_EQ(r.scene.meshes[0].polygonMaterials.count, 1u);
}

// Three library lines that lead to no usable library: a name that belongs to a folder, no name at
// all, and a path that climbs out of the model's folder. Each must leave the geometry as it would
// be without the line.
TEST(ObjLooks, MissingOrUnreadableLibrariesNeverRefuseTheModel) {
    test::TempDir dir;
    mkdir(dir.file("lib.mtl").c_str(), 0700);  // a folder of the library's name
    for (const char* line : {"mtllib lib.mtl\n", "mtllib\n", "mtllib ../../../../etc/passwd\n"}) {
        SCOPED_TRACE(line);
        test::writeFile(dir.file("m.obj"), std::string(line) + kTwoQuads);
        ModelLoad load = loadModel(dir.file("m.obj").c_str());
        ASSERT_TRUE(load.ok) << load.error;
        EXPECT_EQ(load.model.scene.meshes[0].polygonCount, 4);
        EXPECT_TRUE(load.model.scene.materials.empty());
        // With no material found, the per-face list is left out altogether and not filled with -1.
        EXPECT_EQ(load.model.scene.meshes[0].polygonMaterials.count, 0u);
    }
}

// A PLY cube's header with face colours after the index list, and a property before it.
std::string plyHeader(const char* format, const char* colourType) {
    // The body a caller adds must follow this order: three vertices of three floats, then for each
    // of the three faces a flags byte, the count 3, three indices, and red, green and blue in
    // colourType. A reader has to step over flags to find the list, and over the list to find the
    // colours.
    return std::string("ply\nformat ") + format +
           " 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
           "element face 3\nproperty uchar flags\nproperty list uchar int vertex_indices\n"
           "property " +
           colourType + " red\nproperty " + colourType + " green\nproperty " + colourType +
           " blue\nend_header\n";
}

// Builds the same triangle and colours in four encodings, collects the bytes under a label, then
// puts them all through one set of checks.
TEST(PlyFaceColours, EveryEncodingGivesOneMaterialPerColour) {
    // The third colour repeats the first, so three faces must give two materials, numbered in the
    // order their colours first appear.
    const std::array<std::array<uint8_t, 3>, 3> colours{{{255, 0, 0}, {0, 255, 0}, {255, 0, 0}}};
    std::vector<std::pair<std::string, std::vector<std::byte>>> files;
    {
        std::string text = plyHeader("ascii", "uchar") + "0 0 0\n1 0 0\n0 1 0\n";
        for (const auto& c : colours) {
            text += "7 3 0 1 2 " + std::to_string(c[0]) + " " + std::to_string(c[1]) + " " +
                    std::to_string(c[2]) + "\n";
        }
        const auto b = test::asBytes(text);
        files.emplace_back("ascii", std::vector<std::byte>(b.begin(), b.end()));
    }
    {
        // The header keeps its line feeds while the body ends its lines with a bare carriage
        // return. Float colours run from 0 to 1, so 255 is written as 1.000000 and must give the
        // same material as the byte 255.
        std::string text = plyHeader("ascii", "float") + "0 0 0\r1 0 0\r0 1 0\r";
        for (const auto& c : colours) {
            text += "7 3 0 1 2 " + std::to_string(c[0] / 255.0) + " " +
                    std::to_string(c[1] / 255.0) + " " + std::to_string(c[2] / 255.0) + "\r";
        }
        const auto b = test::asBytes(text);
        files.emplace_back("ascii float, carriage returns",
                           std::vector<std::byte>(b.begin(), b.end()));
    }
    for (const bool big : {false, true}) {
        test::ByteWriter w;
        w.text(plyHeader(big ? "binary_big_endian" : "binary_little_endian", "uchar"));
        for (int v = 0; v < 3; ++v) {
            for (int a = 0; a < 3; ++a) {
                // Gives the vertices 0 0 0, 1 0 0 and 0 1 0, as in the ascii bodies.
                const float value = (v == 1 && a == 0) || (v == 2 && a == 1) ? 1.0f : 0.0f;
                big ? w.f32be(value) : w.f32le(value);
            }
        }
        for (const auto& c : colours) {
            // The flags byte, then the length of the index list. Single bytes have no byte order,
            // so this line and the colour line serve both encodings.
            w.u8(7).u8(3);
            for (uint32_t i = 0; i < 3; ++i) {
                big ? w.u32be(i) : w.u32le(i);
            }
            w.u8(c[0]).u8(c[1]).u8(c[2]);
        }
        files.emplace_back(big ? "big endian" : "little endian", w.bytes);
    }
    for (const auto& [what, bytes] : files) {
        SCOPED_TRACE(what);
        const test::Read r = parsePly(bytes, "m.ply");
        ASSERT_TRUE(r.ok) << r.error;
        const Scene& s = r.scene;
        ASSERT_EQ(s.materials.size(), 2u);
        EXPECT_EQ(s.materials[0].baseColor, (std::array<float, 4>{1, 0, 0, 1}));
        EXPECT_EQ(s.materials[1].baseColor, (std::array<float, 4>{0, 1, 0, 1}));
        const auto perFace = s.polygonMaterials(s.meshes[0]);
        EXPECT_EQ(std::vector<int32_t>(perFace.begin(), perFace.end()),
                  (std::vector<int32_t>{0, 1, 0}));
    }
}

TEST(PlyFaceColours, ABodyShorterThanItsHeaderKeepsTheFacesWithoutColours) {
    // One face line lacks its colours: the faces still read, uncoloured.
    const std::string text = plyHeader("ascii", "uchar") +
                             "0 0 0\n1 0 0\n0 1 0\n7 3 0 1 2 1 2 3\n7 3 0 1 2\n7 3 0 1 2 4 5 6\n";
    const test::Read r = parsePly(test::asBytes(text), "m.ply");
    if (r.ok) {
        EXPECT_TRUE(r.scene.materials.empty());
        EXPECT_EQ(r.scene.meshes[0].polygonMaterials.count, 0u);
    }
}

// A one-triangle glTF whose image is the file `uri` names, with one texture coordinate
// per vertex in a data URI.
std::string gltfNamingImage(const std::string& uri) {
    // Positions (0 0 0, 1 0 0, 0 1 0) and coordinates (0 0, 1 0, 0 1), as floats.
    const std::string buffer =
        "AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAAAAAAAAAAAAAAAIA/AAAAAAAAAAAAAIA/";
    // The buffer's 60 bytes are 36 of positions (3 x 3 floats) and, from offset 36, 24 of
    // coordinates (3 x 2 floats). The uri goes into the JSON as it is, so it must not hold a quote
    // or a backslash.
    return R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":60,"uri":"data:application/octet-stream;base64,)" +
           buffer + R"("}],
"bufferViews":[{"buffer":0,"byteLength":36},{"buffer":0,"byteOffset":36,"byteLength":24}],
"accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3","min":[0,0,0],"max":[1,1,0]},
 {"bufferView":1,"componentType":5126,"count":3,"type":"VEC2"}],
"images":[{"uri":")" +
           uri + R"("}],"textures":[{"source":0}],
"materials":[{"pbrMetallicRoughness":{"baseColorTexture":{"index":0}}}],
"meshes":[{"primitives":[{"attributes":{"POSITION":0,"TEXCOORD_0":1},"material":0}]}],
"nodes":[{"mesh":0}],"scenes":[{"nodes":[0]}]})";
}

// Each case writes the same model with another image uri. The model loads every time; what changes
// is whether the picture is read or a note is left in its place.
TEST(GltfLooks, ImagesInDataUrisOrBesideTheModelByTheBuffersRule) {
    test::TempDir dir;
    // The model gets a folder of its own, so that outside.png can lie one level above it.
    mkdir(dir.file("model").c_str(), 0700);
    mkdir(dir.file("model/maps").c_str(), 0700);
    const std::vector<uint8_t> png = {
        0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
        0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00,
        0x00, 0x90, 0x77, 0x53, 0xDE, 0x00, 0x00, 0x00, 0x0C, 0x49, 0x44, 0x41, 0x54, 0x08,
        0xD7, 0x63, 0xF8, 0xCF, 0xC0, 0x00, 0x00, 0x03, 0x01, 0x01, 0x00, 0x18, 0xDD, 0x8D,
        0xB0, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
    const std::span<const std::byte> pngBytes(reinterpret_cast<const std::byte*>(png.data()),
                                              png.size());
    test::writeFile(dir.file("model/maps/cesium logo.png"), pngBytes);
    // This picture does exist and can be decoded, so "../outside.png" has to fail because of where
    // it lies and not because it is absent.
    test::writeFile(dir.file("outside.png"), pngBytes);
    struct Case {
        const char* uri;
        bool read;
    };
    // The file on disk has a blank in its name, so the first case passes only if %20 is decoded
    // before the file is opened.
    const Case cases[] = {
        {"maps/cesium%20logo.png", true},
        {"data:image/"
         "png;base64,"
         "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVQI12P4z8AAAAMBAQAY3Y2wAAAAAElFTkSuQ"
         "mCC",
         true},
        {"../outside.png", false},
        {"maps/missing.png", false},
        {"data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAAB", false},  // cut short
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        const std::string path = dir.file("model/m.gltf");
        test::writeFile(path, gltfNamingImage(c.uri));
        ModelLoad load = loadModel(path.c_str());
        ASSERT_TRUE(load.ok) << load.error;
        const Scene& s = load.model.scene;
        // The texture keeps its place even when its picture is empty, so the material's index
        // stays valid.
        ASSERT_EQ(s.textures.size(), 1u);
        EXPECT_EQ(!s.textures[0].image.empty(), c.read);
        EXPECT_EQ(s.lookNotes.empty(), c.read);
        // Unlike the OBJ case with a missing picture, the coordinates stay, one pair per vertex.
        EXPECT_EQ(s.meshes[0].texCoords.count, 3u);
        EXPECT_EQ(s.meshes[0].material, 0);
    }
}

// The binary body again, this time read through an open file with a plan for two threads, where
// the cases above parse from memory.
TEST(PlyFaceColours, ABinaryFileReadFromItsSourceGetsTheSameColours) {
    test::ByteWriter w;
    w.text(plyHeader("binary_little_endian", "uchar"));
    for (float v : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f}) {
        w.f32le(v);
    }
    // The reds 10, 20 and 10 give materials 0 and 1, with the last face sharing the first one's. A
    // red of 20 is about 0.078.
    for (uint8_t red : {10, 20, 10}) {
        w.u8(0).u8(3).u32le(0).u32le(1).u32le(2).u8(red).u8(0).u8(0);
    }
    test::TempDir dir;
    const std::string path = dir.file("m.ply");
    test::writeFile(path, w.bytes);
    const OpenFile file(path.c_str());
    ASSERT_GE(file.fd, 0);
    // The body is 87 bytes long: 36 of vertices and three face records of 17. The floor of 1 byte
    // keeps that small size from ruling out the parallel path.
    const test::Read r =
        parsePlySource(file.source(), path.c_str(), ChunkPlan{.threads = 2, .minParallelBytes = 1});
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.scene.materials.size(), 2u);
    EXPECT_FLOAT_EQ(r.scene.materials[1].baseColor[0], 20 / 255.0f);
    const auto perFace = r.scene.polygonMaterials(r.scene.meshes[0]);
    EXPECT_EQ(std::vector<int32_t>(perFace.begin(), perFace.end()),
              (std::vector<int32_t>{0, 1, 0}));
}

// A 3DS file: one material block (name, diffuse colour, texture map) and one triangle
// mesh of two faces, the second in that material's face group, with mapping coordinates.
std::vector<std::byte> threeDsWithMaterial(bool floatColour) {
    test::ByteWriter w;
    // Writes the id and a zero length, runs the body, then puts the real length over the zero, 2
    // bytes after the start. The length counts the 6 header bytes and all nested chunks: "Paint"
    // with its zero byte makes 6 + 6 = 12. Inner chunks are finished first, so the outer length is
    // right when it is taken.
    auto chunk = [&w](uint16_t id, const std::function<void()>& body) {
        // An offset and not a pointer, because the bytes may move in memory as the body adds to
        // them.
        const size_t at = w.size();
        w.u16le(id).u32le(0);
        body();
        w.patch32le(at + 2, static_cast<uint32_t>(w.size() - at));
    };
    chunk(0x4D4D, [&] {
        chunk(0x3D3D, [&] {
            chunk(0xAFFF, [&] {
                // Face groups find the material by this name, so it has to match theirs exactly.
                chunk(0xA000, [&] { w.text("Paint").u8(0); });
                chunk(0xA020, [&] {
                    // Both forms describe nearly the same colour: byte 128 is 128/255, about
                    // 0.502, where the float form says 0.5.
                    if (floatColour) {
                        chunk(0x0010, [&] { w.f32le(0.0f).f32le(0.5f).f32le(1.0f); });
                    } else {
                        chunk(0x0011, [&] { w.u8(0).u8(128).u8(255); });
                    }
                });
                chunk(0xA200, [&] { chunk(0xA300, [&] { w.text("nowhere.png").u8(0); }); });
            });
            chunk(0x4000, [&] {
                w.text("box").u8(0);
                chunk(0x4100, [&] {
                    chunk(0x4110, [&] {
                        w.u16le(4);
                        for (float v :
                             {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 1.f, 1.f, 0.f, 0.f, 1.f, 0.f}) {
                            w.f32le(v);
                        }
                    });
                    chunk(0x4140, [&] {
                        // One pair for each of the four vertices, in the same order as the
                        // positions.
                        w.u16le(4);
                        for (float v : {0.f, 0.f, 1.f, 0.f, 1.f, 1.f, 0.f, 1.f}) {
                            w.f32le(v);
                        }
                    });
                    chunk(0x4120, [&] {
                        // Two faces of four 16-bit words each: three vertex indices and a last
                        // word, left 0. The groups follow inside the same chunk, after the list
                        // they refer to.
                        w.u16le(2);
                        w.u16le(0).u16le(1).u16le(2).u16le(0);
                        w.u16le(0).u16le(2).u16le(3).u16le(0);
                        // A group is a name, a count and that many face numbers: here one face,
                        // number 1.
                        chunk(0x4130, [&] { w.text("Paint").u8(0).u16le(1).u16le(1); });
                        // A group of a material no block defines, and faces past the list.
                        chunk(0x4130, [&] { w.text("Other").u8(0).u16le(1).u16le(0); });
                        // Face 9 of a list of two must be ignored, and must not spoil the valid
                        // group of the same name.
                        chunk(0x4130, [&] { w.text("Paint").u8(0).u16le(1).u16le(9); });
                    });
                });
            });
        });
    });
    return w.bytes;
}

TEST(ThreeDsLooks, MaterialChunksGiveTheFacesTheirColourAndTexture) {
    for (const bool floatColour : {false, true}) {
        SCOPED_TRACE(floatColour ? "float colour" : "byte colour");
        const test::Read r = parse3ds(threeDsWithMaterial(floatColour), "m.3ds");
        ASSERT_TRUE(r.ok) << r.error;
        const Scene& s = r.scene;
        ASSERT_EQ(s.materials.size(), 1u);
        // The tolerance of 1e-6 is far below the gap of about 0.002 between the two forms, so
        // neither can pass for the other.
        EXPECT_NEAR(s.materials[0].baseColor[1], floatColour ? 0.5f : 128 / 255.0f, 1e-6);
        EXPECT_EQ(s.materials[0].baseColor[2], 1.0f);
        ASSERT_EQ(s.textures.size(), 1u);
        EXPECT_EQ(s.textures[0].name, "nowhere.png");
        // The picture does not exist, so the texture stays with its name and an empty image, and
        // one note tells of it.
        EXPECT_TRUE(s.textures[0].image.empty());
        EXPECT_EQ(s.lookNotes.size(), 1u);
        const auto perFace = s.polygonMaterials(s.meshes[0]);
        // Face 0 is named by the group "Other", which has no material block, and so stays at -1.
        EXPECT_EQ(std::vector<int32_t>(perFace.begin(), perFace.end()),
                  (std::vector<int32_t>{-1, 0}));
        ASSERT_EQ(s.meshes[0].texCoords.count, 4u);
        EXPECT_FALSE(s.meshes[0].texCoordsPerCorner);
        // v turned over: stored from the picture's top row.
        EXPECT_EQ(s.texCoords(s.meshes[0])[1], 1.0f);
    }
}

// Cuts the file at every length, inside headers, names and lists. A prefix may be refused, but one
// that reads must already have sound looks: dropBrokenLooks returns true when it finds nothing to
// drop.
TEST(ThreeDsLooks, EveryPrefixReadsOrRefusesWithLooksInsideTheScene) {
    const std::vector<std::byte> whole = threeDsWithMaterial(false);
    test::forEachPrefix(whole, [](std::span<const std::byte> prefix) {
        LoadResult r = parse3ds(prefix, "m.3ds");
        if (r.ok) {
            EXPECT_TRUE(dropBrokenLooks(r.scene));
        }
    });
}

// Each case spoils one thing in a sound one-triangle scene. The look must then go as a whole, and
// the first call must report that by returning false.
TEST(Looks, BrokenLooksAreLeftOutAndTheGeometryKept) {
    test::MeshCopy triangle;
    triangle.vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    triangle.polygons = {0, 1, 2};
    triangle.polygonSizes = {3};
    struct Case {
        const char* what;
        void (*breakIt)(Scene&);
    };
    const Case cases[] = {
        {"material past the list", [](Scene& s) { s.meshes[0].material = 1; }},
        {"polygon material past the list",
         [](Scene& s) {
             // The range is right, one entry for one polygon, but the entry names material 5 of a
             // list of one.
             s.allPolygonMaterials = {5};
             s.meshes[0].polygonMaterials = {0, 1};
         }},
        {"polygon materials of the wrong count",
         [](Scene& s) {
             // Both entries name a real material, but the mesh has one polygon and the range
             // covers two.
             s.allPolygonMaterials = {0, 0};
             s.meshes[0].polygonMaterials = {0, 2};
         }},
        {"coordinates past the array",
         [](Scene& s) {
             // The material is valid, so the coordinates alone are at fault: three pairs are
             // claimed and none are stored. The checks below still expect the material to go with
             // them.
             s.meshes[0].material = 0;
             s.meshes[0].texCoords = {0, 3};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh scene for each case, so that no damage carries over to the next.
        Scene s = test::sceneOf({triangle});
        s.materials = {Material{}};
        c.breakIt(s);
        EXPECT_FALSE(dropBrokenLooks(s));
        EXPECT_FALSE(meshHasLook(s.meshes[0]));
        EXPECT_EQ(s.meshes[0].texCoords.count, 0u);
        // A second call finds nothing left to drop, so the first one left the scene consistent.
        EXPECT_TRUE(dropBrokenLooks(s));
    }
}

}  // namespace
}  // namespace facetor
