#include <gtest/gtest.h>
#include <sys/stat.h>

#include "formats/registry.h"
#include "test_support.h"

namespace facetor {
namespace {

TEST(FormatTable, NamesGoToTheirRowsInOrder) {
    const struct {
        const char* path;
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
    EXPECT_EQ(formatLabel("vtk"), "Vis. Toolkit format");
    EXPECT_EQ(formatLabel("dxf"), "Autodesk format");
}

TEST(LoadModel, GivesTheSceneWithItsExtentAndScale) {
    test::TempDir dir;
    const std::string path = dir.file("tri.OFF");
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
    const ModelLoad fromMemory = loadModelBytes(
        {reinterpret_cast<const std::byte*>(text.data()), text.size()}, path.c_str());
    ASSERT_TRUE(fromMemory.ok);
    EXPECT_EQ(fromMemory.model.scene.meshes[0].vertices, model.scene.meshes[0].vertices);
}

TEST(LoadModel, RefusalsSayWhyAndGoToTheLog) {
    test::TempDir dir;
    test::writeFile(dir.file("bad.obj"), "v 1 2\n");
    mkdir(dir.file("folder.off").c_str(), 0700);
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
        EXPECT_EQ(testing::internal::GetCapturedStderr(), message) << path;
        EXPECT_FALSE(load.ok) << path;
        EXPECT_EQ(load.error, message) << path;
        EXPECT_TRUE(load.model.scene.meshes.empty()) << path;
    }
}

}  // namespace
}  // namespace facetor
