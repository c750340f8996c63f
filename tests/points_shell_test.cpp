// Point and line models in the viewer, against the in-memory platform: the status bar's
// counts and the Point Size choice, kept in the settings file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "persist/config_dir.h"
#include "persist/settings.h"
#include "platform/memory_platform.h"
#include "shell/menus.h"
#include "shell/shell.h"
#include "shell/startup.h"
#include "test_support.h"

namespace facetor {
namespace {

// An id with no menu item also gives false, so a false result alone does not show that the item
// exists.
bool checked(int32_t id) {
    const memory::MenuItemState* item = memory::menuItem(id);
    return item != nullptr && item->checked;
}

// The points lie one unit apart along x and no polygon is added; a count of 0 gives an empty mesh.
test::MeshCopy vertices(int count) {
    test::MeshCopy m;
    for (int i = 0; i < count; ++i) {
        m.vertices.insert(m.vertices.end(), {static_cast<float>(i), 0.0f, 0.0f});
    }
    return m;
}

// Each polygon's indices start again at 0 and wrap at count, so withPolygons(4, {2, 2, 2}) holds
// 0, 1 three times over. With a count of 0, sizes must hold nothing above 0, or the remainder
// divides by zero.
test::MeshCopy withPolygons(int count, std::vector<int16_t> sizes) {
    test::MeshCopy m = vertices(count);
    for (const int16_t size : sizes) {
        m.polygonSizes.push_back(size);
        for (int16_t k = 0; k < size; ++k) {
            m.polygons.push_back(k % count);
        }
    }
    return m;
}

TEST(PointCounts, TheStatusBarCountsPointsAndLinesApartFromPolygons) {
    struct Case {
        const char* name;
        std::vector<test::MeshCopy> meshes;
        // Indices into meshes of those to be marked as lines once the scene is built.
        std::vector<size_t> lineMeshes;
        std::string text;
        ModelFormat format = ModelFormat::Ply;
    };
    const std::vector<Case> cases = {
        {"polygons alone, as ever",
         {withPolygons(8, {4, 4, 4, 4, 4, 4})},
         {},
         "Polygons: 6  Vertices: 8"},
        {"a cloud", {vertices(5)}, {}, "Points: 5  Vertices: 5"},
        {"segments", {withPolygons(4, {2, 2, 2})}, {0}, "Lines: 3  Vertices: 4"},
        {"all three",
         {vertices(4), withPolygons(4, {2, 2, 2}), withPolygons(3, {3})},
         {1},
         "Polygons: 1  Lines: 3  Points: 4  Vertices: 11"},
        {"an empty mesh counts nothing", {vertices(0)}, {}, "Polygons: 0  Vertices: 0"},
        {"an OBJ's vertices alone are no points",
         {vertices(5)},
         {},
         "Polygons: 0  Vertices: 5",
         ModelFormat::Obj},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene = test::sceneOf(c.meshes, c.format);
        for (const size_t i : c.lineMeshes) {
            scene.meshes[i].kind = MeshKind::Lines;
        }
        // These totals take in the line meshes too. For "all three" they come to 0 + 3 + 1 = 4
        // polygons and 4 + 4 + 3 = 11 vertices, yet the text must show 1 polygon and 3 lines, so
        // countsText has to tell them apart by each mesh's kind.
        int64_t polygons = 0;
        int64_t vertexCount = 0;
        for (const Mesh& mesh : scene.meshes) {
            polygons += mesh.polygonCount;
            vertexCount += mesh.vertexCount;
        }
        EXPECT_EQ(countsText(scene, polygons, vertexCount), c.text);
    }
}

class PointsShellTest : public ::testing::Test {
protected:
    // The settings directory is redirected before a test calls start, so that settings are kept in
    // this test's own temporary directory.
    void SetUp() override {
        memory::reset();
        setenv("XDG_CONFIG_HOME", dir.path.c_str(), 1);
    }
    // The window is opened only when prepareShell gives 0; otherwise its status is returned and no
    // window is made.
    int start(const std::string& commandLine) {
        const int status = prepareShell(shell, commandLine);
        return status != 0 ? status : openMainWindow(shell);
    }

    // Declared before shell, so it is destroyed after it.
    test::TempDir dir;
    Shell shell;
};

TEST_F(PointsShellTest, AVertexOnlyPlyShowsItsPoints) {
    const std::string path = dir.file("scan.ply");
    test::writeFile(path,
                    "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
                    "property float z\nend_header\n0 0 0\n1 0 0\n0 1 0\n");
    ASSERT_EQ(start("\"" + path + "\""), 0);
    ASSERT_TRUE(shell.view.modelLoaded);
    EXPECT_EQ(memory::state().status[1], "Points: 3  Vertices: 3");
}

TEST_F(PointsShellTest, PointSizeIsAChoiceKeptInTheSettingsFile) {
    ASSERT_EQ(start(""), 0);
    // The default of a new settings file, 3 pixels.
    for (int32_t i = 0; i < kPointSizeCount; ++i) {
        EXPECT_EQ(checked(kFirstPointSizeCommand + i), kPointSizes[i] == 3.0f) << i;
    }
    const memory::MenuItemState* item = memory::menuItem(kFirstPointSizeCommand + 3);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text, "5 Pixels");
    memory::pickMenu(kFirstPointSizeCommand + 4);
    EXPECT_EQ(shell.view.pointSize, 8.0f);
    // Picking a size must also clear the earlier check, leaving index 4 as the only one marked.
    for (int32_t i = 0; i < kPointSizeCount; ++i) {
        EXPECT_EQ(checked(kFirstPointSizeCommand + i), i == 4) << i;
    }
    onCommand(shell, kSaveAllSettingsCommand);
    const std::string text = test::readFile(configFilePath(kSettingsFileName));
    std::vector<std::string> lines;
    // When the last line has no line feed, end is npos: substr then stops at the end of the text
    // and at is set to its size, which ends the loop. A closing line feed adds no empty line.
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    // Guards the read of lines[21], the 22nd line.
    ASSERT_GE(lines.size(), 22u);
    EXPECT_EQ(lines[21], "8.000000");

    // The second shell shares no view state with the first, so its 8 pixels must come from the
    // saved file; XDG_CONFIG_HOME still names the same directory.
    memory::reset();
    Shell again;
    ASSERT_EQ(prepareShell(again, ""), 0);
    ASSERT_EQ(openMainWindow(again), 0);
    EXPECT_EQ(again.view.pointSize, 8.0f);
    EXPECT_TRUE(checked(kFirstPointSizeCommand + 4));
    EXPECT_FALSE(checked(kFirstPointSizeCommand + 2));
}

}  // namespace
}  // namespace facetor
