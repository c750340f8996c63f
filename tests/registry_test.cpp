#include <gtest/gtest.h>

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

}  // namespace
}  // namespace facetor
