// Runs facetor-snap on a point cloud and a line tile: with --frame, in every mode, the
// picture holds pixels of the model, which are not the background's; and facetor-convert
// --info, which counts their points and segments apart from polygons.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "glb_fixture.h"
#include "test_support.h"

namespace facetor {
namespace {

const std::string kTool = std::string(FACETOR_BINARY_DIR) + "/tools/facetor-snap";
const std::string kConvert = std::string(FACETOR_BINARY_DIR) + "/tools/facetor-convert";

// A new settings file's lines with the axes and the box off, white on a sky background.
std::string settings() {
    return "1.1_BETA facetor\n0\n0\n0\n0\n0.000000\n0\n1\n0\n0\n0\n1\n0\n"
           "1.000000 1.000000 1.000000\n0.000000 0.501961 1.000000\n100 100 400 400 1\n"
           "0\n1\n1\n0\n1\n3.000000\n";
}

// The pixels of a 24-bit BMP that are not the sky's colour.
int inkIn(const std::string& bmp) {
    if (bmp.size() < 54 || bmp.compare(0, 2, "BM") != 0) {
        return -1;
    }
    auto le32 = [&](size_t at) {
        uint32_t v = 0;
        for (size_t i = 4; i-- > 0;) {
            v = (v << 8) | static_cast<uint8_t>(bmp[at + i]);
        }
        return v;
    };
    const uint32_t offset = le32(10);
    const uint32_t width = le32(18);
    const uint32_t height = le32(22);
    const size_t stride = (3 * size_t{width} + 3) & ~size_t{3};
    if (offset > bmp.size() || height > (bmp.size() - offset) / stride) {
        return -1;
    }
    int ink = 0;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const size_t at = offset + y * stride + 3 * size_t{x};
            const auto b = static_cast<uint8_t>(bmp[at]);
            const auto g = static_cast<uint8_t>(bmp[at + 1]);
            const auto r = static_cast<uint8_t>(bmp[at + 2]);
            ink += (r != 0 || g != 128 || b != 255) ? 1 : 0;
        }
    }
    return ink;
}

// A GLB of three line strips (a tile's streets) over six vertices.
std::vector<std::byte> lineTile() {
    test::ByteWriter bin;
    const float xyz[6][3] = {{0, 0, 0}, {4, 0, 0}, {4, 3, 0}, {0, 3, 1}, {1, 1, 0}, {3, 2, 0}};
    for (const auto& v : xyz) {
        bin.f32le(v[0]).f32le(v[1]).f32le(v[2]);
    }
    for (const uint16_t i : {0, 1, 2, 3, 4, 5}) {
        bin.u16le(i);
    }
    const std::string json =
        R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":84}],)"
        R"("bufferViews":[{"buffer":0,"byteLength":72},{"buffer":0,"byteOffset":72,"byteLength":12}],)"
        R"("accessors":[{"bufferView":0,"componentType":5126,"count":6,"type":"VEC3"},)"
        R"({"bufferView":1,"componentType":5123,"count":4,"type":"SCALAR"},)"
        R"({"bufferView":1,"byteOffset":8,"componentType":5123,"count":2,"type":"SCALAR"}],)"
        R"("meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":1,"mode":3},)"
        R"({"attributes":{"POSITION":0},"indices":2,"mode":1}]}],)"
        R"("nodes":[{"mesh":0}],"scenes":[{"nodes":[0]}]})";
    return test::glbOf(json, bin.bytes);
}

TEST(SnapTool, PointCloudsAndLineTilesAreDrawnInEveryMode) {
    test::TempDir dir;
    test::writeFile(dir.file("plain.ini"), settings());
    std::string ply =
        "ply\nformat ascii 1.0\nelement vertex 200\nproperty float x\nproperty float y\n"
        "property float z\nend_header\n";
    for (int i = 0; i < 200; ++i) {
        ply += std::to_string(i % 20) + " " + std::to_string(i / 20) + " " +
               std::to_string((i * 7) % 5) + "\n";
    }
    test::writeFile(dir.file("cloud.ply"), ply);
    test::writeFile(dir.file("tile.glb"), lineTile());
    for (const char* model : {"cloud.ply", "tile.glb"}) {
        for (const char* mode : {"solid", "wireframe", "hidden", "shaded"}) {
            SCOPED_TRACE(std::string(model) + " " + mode);
            const std::string out = dir.file("out.bmp");
            ASSERT_EQ(
                test::runCommand(kTool + " --size 80 --frame --settings " + dir.file("plain.ini") +
                                 " --mode " + mode + " " + dir.file(model) + " " + out),
                0);
            EXPECT_GT(inkIn(test::readFile(out)), 40);
        }
    }
}

// One point, or points float cannot tell from their centre, far from the origin: framed,
// the eye stays far enough from them for float arithmetic to keep them in front of it.
TEST(SnapTool, ALonePointFarFromTheOriginIsDrawnFramed) {
    test::TempDir dir;
    test::writeFile(dir.file("plain.ini"), settings());
    const char* const places[] = {"0 0 0", "1.23457 12345.6789 1234567890.12345", "-30000000 5 5",
                                  "2e30 -2e30 1e30"};
    for (const char* place : places) {
        SCOPED_TRACE(place);
        test::writeFile(dir.file("one.ply"),
                        std::string("ply\nformat ascii 1.0\nelement vertex 2\nproperty double x\n"
                                    "property double y\nproperty double z\nend_header\n") +
                            place + "\n" + place + "\n");
        const std::string out = dir.file("out.bmp");
        ASSERT_EQ(test::runCommand(kTool + " --size 80 --frame --settings " +
                                   dir.file("plain.ini") + " " + dir.file("one.ply") + " " + out),
                  0);
        EXPECT_GT(inkIn(test::readFile(out)), 0);
    }
}

TEST(ConvertTool, InfoCountsPointsAndLinesApartFromPolygons) {
    test::TempDir dir;
    test::writeFile(dir.file("cloud.ply"),
                    "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
                    "property float z\nend_header\n0 0 0\n1 0 0\n0 1 0\n");
    test::writeFile(dir.file("tile.glb"), lineTile());
    struct Case {
        const char* model;
        std::vector<std::string> lines;  // each found in the text
    };
    const Case cases[] = {
        {"cloud.ply",
         {"mesh 0: vertices 3 polygons 0 points 3 bounds ",
          "total: meshes 1 vertices 3 polygons 0 points 3\n"}},
        {"tile.glb",
         {"mesh 0: vertices 6 polygons 0 lines 3 bounds ",
          "mesh 1: vertices 6 polygons 0 lines 1 bounds ",
          "total: meshes 2 vertices 12 polygons 0 lines 4\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        std::string text;
        ASSERT_EQ(test::runCommand(kConvert + " --info " + dir.file(c.model), &text), 0);
        for (const std::string& line : c.lines) {
            EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
        }
    }
}

}  // namespace
}  // namespace facetor
