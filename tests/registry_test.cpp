/*
 * Checks how a model file's format is chosen, by the ending of its name or by its bytes, and how
 * loading acts on that choice. The two table tests ask the lookup functions alone; the load tests
 * write real files into a temporary folder and go through loadModel, so name, content, reader and
 * error text are checked together. A load gives either a scene with its extent and scale, or ok
 * false with a message that is also expected on stderr. Stderr is captured around refusals, and
 * one capture has to be ended before the next starts.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "formats/registry.h"
#include "test_support.h"

namespace facetor {
namespace {

// A name is matched by how it ends, whatever the case and without needing a dot: "modeloff" is OFF
// and "box" is DirectX. The near misses matter as much: "a.ltf" must not pass for "gltf",
// "a.3ds.bak" goes by its last ending, and "x" alone is too short although "box" matches.
TEST(FormatTable, NamesGoToTheirRowsInOrder) {
    const struct {
        const char* path;
        // Empty when no row fits the name; the label is then a fallback text, not an empty string.
        std::optional<ModelFormat> format;
        const char* label;
    } cases[] = {
        {"cube.off", ModelFormat::Off, "OFF format"},
        {"CUBE.OFF", ModelFormat::Off, "OFF format"},
        {"cube.Off", ModelFormat::Off, "OFF format"},
        {"modeloff", ModelFormat::Off, "OFF format"},
        {"a.cob", ModelFormat::Cob, "Truespace format"},
        {"a.3DS", ModelFormat::ThreeDs, "3D Studio format"},
        {"scene.mdl", ModelFormat::Mdl, "Quake 1 format"},
        {"scene.md2", ModelFormat::Md2, "Quake 2 format"},
        {"scene.MD2", ModelFormat::Md2, "Quake 2 format"},
        {"scene.mD2", ModelFormat::Md2, "Quake 2 format"},
        {"plan.dxf", ModelFormat::Dxf, "Autodesk format"},
        {"a.lwo", ModelFormat::Lwo, "Lightwave format"},
        {"a.vtk", ModelFormat::Vtk, "Vis. Toolkit format"},
        {"a.obj", ModelFormat::Obj, "Wavefront format"},
        {"a.x", ModelFormat::X, "DirectX format"},
        {"part.stl", ModelFormat::Stl, "STL format"},
        {"PART.STL", ModelFormat::Stl, "STL format"},
        {"scan.ply", ModelFormat::Ply, "PLY format"},
        {"scene.gltf", ModelFormat::Gltf, "glTF format"},
        {"scene.GLTF", ModelFormat::Gltf, "glTF format"},
        {"scene.glb", ModelFormat::Gltf, "glTF format"},
        {"plate.3mf", ModelFormat::ThreeMf, "3MF format"},
        {"PLATE.3MF", ModelFormat::ThreeMf, "3MF format"},
        {"scan.xyz", ModelFormat::Xyz, "Point cloud format"},
        {"SCAN.PTS", ModelFormat::Xyz, "Point cloud format"},
        {"a.ltf", std::nullopt, "Uknown format"},
        {"box", ModelFormat::X, "DirectX format"},
        {"image.tex", ModelFormat::X, "DirectX format"},
        {"notes.txt", std::nullopt, "Uknown format"},
        {"a.3ds.bak", std::nullopt, "Uknown format"},
        {"x", std::nullopt, "Uknown format"},  // shorter than three characters
        {"", std::nullopt, "Uknown format"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatForPath(c.path), c.format) << c.path;
        EXPECT_EQ(formatLabel(c.path), c.label) << c.path;
    }
    // A bare three-character ending is just long enough to match, so callers may pass an ending
    // without a file name.
    EXPECT_EQ(formatLabel("vtk"), "Vis. Toolkit format");
    EXPECT_EQ(formatLabel("dxf"), "Autodesk format");
    // Asked by format value instead of by name, the label has to be the same text as in the rows
    // above.
    EXPECT_EQ(formatLabel(ModelFormat::Md2), "Quake 2 format");
    EXPECT_EQ(formatLabel(ModelFormat::Gltf), "glTF format");
}

// Gives a case its own copy of the bytes. A plain literal ends at its first zero byte, so cases
// with zeros inside pass a string_view with an explicit length, such as 12 for "FORM", four size
// bytes and "LWOB".
std::vector<std::byte> bytesOf(std::string_view text) {
    const auto b = test::asBytes(text);
    return {b.begin(), b.end()};
}

// Builds a binary STL whose header begins with "solid", the word that also opens a text STL, so
// the format can't be told from the first word. The size is 84 + 50 * facets bytes: 184 for two
// facets.
std::vector<std::byte> binaryStl(uint32_t facets) {
    test::ByteWriter w;
    // 16 characters and 64 zeros fill the 80-byte header; the facet count follows it.
    w.text("solid but binary").zeros(64).u32le(facets);
    for (uint32_t f = 0; f < facets; ++f) {
        // One facet: a zero normal (12 bytes), nine floats for the corners (0,0,0), (1,0,0) and
        // (0,1,0), and a two-byte attribute, 50 bytes in all.
        w.zeros(12).f32le(0).f32le(0).f32le(0).f32le(1).f32le(0).f32le(0).f32le(0).f32le(1);
        w.f32le(0).u16le(0);
    }
    return w.bytes;
}

// Each format is recognised from its bytes with no name given. Lookalikes must find no row: a 3DS
// chunk that claims 7 bytes in a file of 6, a FORM of another type, a zip whose first entry isn't
// the 3MF model, and an OBJ with one line that isn't OBJ.
TEST(FormatTable, ContentNamesTheFormat) {
    const std::string stlText =
        "solid s\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 "
        "0\nendloop\nendfacet\nendsolid\n";
    // In the zip cases the literal is split before "3D/3dmodel.model" because "\0" followed by a 3
    // would be read as one octal escape. The lengths are the 30-byte entry header plus the name:
    // 30 + 16 = 46 and 30 + 8 = 38.
    const struct {
        const char* name;
        std::vector<std::byte> bytes;
        std::optional<ModelFormat> format;
    } cases[] = {
        {"ply", bytesOf("ply\nformat ascii 1.0\n"), ModelFormat::Ply},
        {"glb", test::ByteWriter().text("glTF").u32le(2).u32le(12).bytes, ModelFormat::Gltf},
        {"gltf", bytesOf(" {\"asset\": {\"version\": \"2.0\"}}"), ModelFormat::Gltf},
        {"3ds", test::ByteWriter().u16le(0x4D4D).u32le(6).bytes, ModelFormat::ThreeDs},
        {"3ds longer than the file", test::ByteWriter().u16le(0x4D4D).u32le(7).bytes, std::nullopt},
        {"lwob", bytesOf(std::string_view("FORM\0\0\0\4LWOB", 12)), ModelFormat::Lwo},
        {"lwo2", bytesOf(std::string_view("FORM\0\0\0\4LWO2", 12)), ModelFormat::Lwo},
        {"other form", bytesOf(std::string_view("FORM\0\0\0\4AIFF", 12)), std::nullopt},
        {"mdl", bytesOf("IDPO"), ModelFormat::Mdl},
        {"md2", bytesOf("IDP2"), ModelFormat::Md2},
        {"x", bytesOf("xof 0303txt 0032"), ModelFormat::X},
        {"cob", bytesOf("Caligari V00.01ALH"), ModelFormat::Cob},
        {"off", bytesOf("# comment\nOFF\n3 1 0\n"), ModelFormat::Off},
        {"vtk", bytesOf("# vtk DataFile Version 2.0\n"), ModelFormat::Vtk},
        {"binary stl", binaryStl(2), ModelFormat::Stl},
        {"text stl", bytesOf(stlText), ModelFormat::Stl},
        {"dxf", bytesOf("  0\r\nSECTION\r\n  2\r\nENTITIES\r\n"), ModelFormat::Dxf},
        {"dxf comment", bytesOf("999\nmade by hand\n  0\nSECTION\n"), ModelFormat::Dxf},
        {"obj", bytesOf("# cube\nmtllib c.mtl\no cube\nv 0 0 0\nv 1 0 0\nf 1 2 1\n"),
         ModelFormat::Obj},
        {"obj with a foreign line", bytesOf("v 0 0 0\nhello\n"), std::nullopt},
        {"3mf",
         bytesOf(std::string_view("PK\3\4\24\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\20\0\0\0"
                                  "3D/3dmodel.model",
                                  46)),
         ModelFormat::ThreeMf},
        {"other zip",
         bytesOf(std::string_view("PK\3\4\24\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\10\0\0\0"
                                  "word.xml",
                                  38)),
         std::nullopt},
        {"text", bytesOf("Dear reader,\nthis is a letter.\n"), std::nullopt},
        {"empty", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FormatEntry* row = formatEntryForContent(c.bytes);
        // Stops the test when only one side has a format, so the dereference of c.format below
        // can't meet an empty optional.
        ASSERT_EQ(row != nullptr, c.format.has_value());
        if (row != nullptr) {
            EXPECT_EQ(row->format, *c.format);
        }
    }
}

TEST(LoadModel, FilesWithoutAKnownNameOpenByTheirContent) {
    test::TempDir dir;
    const std::string stlText =
        "solid s\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 "
        "0\nendloop\nendfacet\nendsolid\n";
    const std::string ply =
        "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
        "property float z\nelement face 1\nproperty list uchar int vertex_indices\n"
        "end_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n";
    const struct {
        const char* name;
        std::vector<std::byte> bytes;
        ModelFormat format;
        // Tells that the right reader ran to the end, not only that the format was named:
        // binaryStl(3) has to give 3 polygons.
        int32_t polygons;
    } cases[] = {
        {"noEnding", binaryStl(3), ModelFormat::Stl, 3},
        {"model.data", bytesOf(ply), ModelFormat::Ply, 1},
        {"cube_obj_export", bytesOf("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"), ModelFormat::Obj, 1},
        // The 3DS reader finds no main chunk: the text is read as what it is.
        {"misnamed.3ds", bytesOf(stlText), ModelFormat::Stl, 1},
        // The OBJ reader refuses a PLY header.
        {"misnamed.obj", bytesOf(ply), ModelFormat::Ply, 1},
        // A file that is what its name says keeps its reader.
        {"real.off", bytesOf("OFF 3 1 0 0 0 0 1 0 0 0 1 0 3 0 1 2"), ModelFormat::Off, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        test::writeFile(path, c.bytes);
        const ModelLoad load = loadModel(path.c_str());
        ASSERT_TRUE(load.ok) << load.error;
        EXPECT_EQ(load.model.scene.format, c.format);
        // Must stop here on a mismatch, since the next line indexes the first mesh.
        ASSERT_EQ(load.model.scene.meshes.size(), 1u);
        EXPECT_EQ(load.model.scene.meshes[0].polygonCount, c.polygons);
    }
    // A file of no known content, and a damaged file whose content is its name's format,
    // keep their refusals.
    test::writeFile(dir.file("letter"), "Dear reader,\n");
    test::writeFile(dir.file("damaged.ply"), "ply\nformat ascii 1.0\nelement vertex 1\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(loadModel(dir.file("letter").c_str()).error, kUnsupportedFormatMessage);
    // The PLY reader's own message has to survive; falling back to the content must not replace it
    // with the unsupported-format text.
    EXPECT_EQ(loadModel(dir.file("damaged.ply").c_str()).error,
              "File, " + dir.file("damaged.ply") +
                  ", is not a valid PLY file: the header has no \"end_header\" line (line 4).\n");
    // The text is dropped on purpose: the capture only keeps these two refusals out of the test
    // output, and it has to be closed.
    testing::internal::GetCapturedStderr();
}

TEST(LoadModel, GivesTheSceneWithItsExtentAndScale) {
    test::TempDir dir;
    const std::string path = dir.file("tri.OFF");
    // The whole model stands on one line, so the reader has to split on any white space. The
    // corners are (0,0), (4,0) and (0,2), which gives xMax 4, yMax 2 and a mean x of (0 + 4 + 0) /
    // 3.
    test::writeFile(path, "OFF 3 1 0 0 0 0 4 0 0 0 2 0 3 0 1 2");
    const ModelLoad load = loadModel(path.c_str());
    ASSERT_TRUE(load.ok) << load.error;
    const LoadedModel& model = load.model;
    EXPECT_EQ(model.scene.format, ModelFormat::Off);
    EXPECT_EQ(model.scene.meshCount, 1);
    EXPECT_FLOAT_EQ(model.extent.xMax, 4.0f);
    EXPECT_FLOAT_EQ(model.extent.yMax, 2.0f);
    EXPECT_FLOAT_EQ(model.extent.xCenMass, 4.0f / 3.0f);
    EXPECT_EQ(model.scale.axisLength, 1);  // (4 + 2) / 6
    EXPECT_FLOAT_EQ(model.scale.viewDistance, 3.0f);

    const std::string text = test::readFile(path);
    // The bytes are only viewed, so text has to outlive the call. The path goes along with them,
    // and the result must equal the load from disk.
    const ModelLoad fromMemory = loadModelBytes(
        {reinterpret_cast<const std::byte*>(text.data()), text.size()}, path.c_str());
    ASSERT_TRUE(fromMemory.ok);
    EXPECT_EQ(fromMemory.model.scene.allVertices, model.scene.allVertices);
}

TEST(LoadModel, RefusalsSayWhyAndGoToTheLog) {
    test::TempDir dir;
    test::writeFile(dir.file("bad.obj"), "v 1 2\n");
    mkdir(dir.file("folder.off").c_str(), 0700);
    // Path and exact message. notes.txt is never written, yet the expected refusal is about its
    // format and not about opening it; missing.off, with a known ending, gets the opening error,
    // and so does a folder with a model's name.
    const std::pair<std::string, std::string> cases[] = {
        {dir.file("notes.txt"), ">FATAL ERROR --> Unsuported file format!!\n"},
        {dir.file("missing.off"), "File, " + dir.file("missing.off") + ", cannot be opened.\n"},
        {dir.file("folder.off"), "File, " + dir.file("folder.off") + ", cannot be opened.\n"},
        {dir.file("bad.obj"), "File, " + dir.file("bad.obj") +
                                  ", is not a valid OBJ file: a vertex coordinate is missing or "
                                  "not a number (line 1).\n"},
    };
    for (const auto& [path, message] : cases) {
        testing::internal::CaptureStderr();
        const ModelLoad load = loadModel(path.c_str());
        // Compared whole, so a refusal may print its message once and nothing else.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), message) << path;
        EXPECT_FALSE(load.ok) << path;
        EXPECT_EQ(load.error, message) << path;
        // A refused load must leave no half-read meshes behind.
        EXPECT_TRUE(load.model.scene.meshes.empty()) << path;
    }
}

// A pipe under a model's name, whatever the format: refused as a file that can't be
// opened, at once, instead of waiting for a writer (or reading until memory runs out).
TEST(LoadModel, PipeUnderAModelNameIsRefusedWithoutWaiting) {
    test::TempDir dir;
    for (const char* name : {"f.off", "f.obj", "f.vtk", "f.dxf", "f.3ds", "f.cob", "f.lwo", "f.x",
                             "f.mdl", "f.md2", "f.stl", "f.ply", "f.gltf", "f.glb"}) {
        SCOPED_TRACE(name);
        const std::string path = dir.file(name);
        // Declared outside the lambda so that the outcome can be checked after the timed call has
        // returned.
        ModelLoad load;
        std::string log;
        EXPECT_TRUE(test::returnsWithoutWaiting(path, [&] {
            testing::internal::CaptureStderr();
            load = loadModel(path.c_str());
            log = testing::internal::GetCapturedStderr();
        }));
        EXPECT_FALSE(load.ok);
        EXPECT_EQ(load.error, "File, " + path + ", cannot be opened.\n");
    }
}

}  // namespace
}  // namespace facetor
