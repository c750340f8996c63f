// Every text reader takes a last line that ends without a line feed as a line, as it
// takes any other: a file reads the same with or without the line end after its last
// line, whatever that line holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/off.h"
#include "formats/readers.h"
#include "test_support.h"

namespace facetor {
namespace {

constexpr const char* kTriangleObj = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
constexpr const char* kVtkHead = "# vtk DataFile Version 2.0\nt\nASCII\nDATASET POLYDATA\n";

// A 3DFACE of four corners, every value on its own line; the last value ends the text.
std::string dxfFace(const char* lastCorner) {
    return std::string(
               "0\nSECTION\n2\nENTITIES\n0\n3DFACE\n8\n0\n10\n0\n20\n0\n30\n0\n11\n1\n"
               "21\n0\n31\n0\n12\n1\n22\n1\n32\n0\n13\n0\n23\n1\n33\n") +
           lastCorner + "\n";
}

struct FinalLineCase {
    const char* name;
    test::ParseBytes parse;
    std::string text;  // ends with a line feed
    size_t meshes;     // in the file with its line end
};

std::vector<FinalLineCase> finalLineCases() {
    const std::string tri = kTriangleObj;
    return {
        {"OBJ face", parseObj, tri + "f 1 2 3\n", 1},
        {"OBJ vertex", parseObj, tri + "f 1 2 3\nv 5 15 21\n", 1},
        {"OBJ only vertex", parseObj, "g Other Things\nv 8.01 778.07 347.12\n", 1},
        {"OBJ face with normals", parseObj, tri + "vn 0 0 1\nf 1//1 2//1 3//1\n", 1},
        {"OBJ face with a comment", parseObj, tri + "f 1 2 3 # last\n", 1},
        {"OBJ face after a group", parseObj, tri + "g group2\nusemtl mat-1\nf 1 2 3\n", 1},
        {"OBJ negative indices", parseObj, tri + "f -3 -2 -1\n", 1},
        {"OFF face", parseOff, "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n", 1},
        {"OFF vertex", parseOff, "OFF\n3 0 0\n0 0 0\n1 0 0\n0 1 0\n", 1},
        {"OFF face with colour", parseOff, "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2 255 0 0\n", 1},
        {"VTK polygons", parseVtk,
         std::string(kVtkHead) + "POINTS 3 float\n0 0 0 1 0 0 0 1 0\nPOLYGONS 1 4\n3 0 1 2\n", 1},
        {"VTK points", parseVtk, std::string(kVtkHead) + "POINTS 3 float\n0 0 0 1 0 0 0 1 0\n", 1},
        {"DXF last corner value", parseDxf, dxfFace("0"), 1},
        {"DXF end of file", parseDxf, dxfFace("0") + "0\nENDSEC\n0\nEOF\n", 1},
    };
}

void expectSameMeshes(const test::Read& got, const test::Read& want) {
    ASSERT_EQ(got.ok, want.ok) << got.error;
    EXPECT_EQ(got.error, want.error);
    ASSERT_EQ(got.meshes.size(), want.meshes.size());
    for (size_t i = 0; i < want.meshes.size(); ++i) {
        const test::MeshCopy& a = got.meshes[i];
        const test::MeshCopy& b = want.meshes[i];
        EXPECT_EQ(a.vertexCount, b.vertexCount) << "mesh " << i;
        EXPECT_EQ(a.polygonCount, b.polygonCount) << "mesh " << i;
        EXPECT_EQ(test::polygonsOf(a), test::polygonsOf(b)) << "mesh " << i;
        EXPECT_EQ(a.bounds, b.bounds) << "mesh " << i;
    }
}

TEST(FinalLine, LastLineWithoutALineFeedIsALine) {
    for (const FinalLineCase& c : finalLineCases()) {
        SCOPED_TRACE(c.name);
        const test::Read whole = test::parseQuietly(c.parse, test::asBytes(c.text), "model");
        ASSERT_TRUE(whole.ok) << whole.error;
        ASSERT_EQ(whole.meshes.size(), c.meshes);
        ASSERT_GT(whole.meshes[0].vertexCount, 0);

        std::string crlf;
        for (const char ch : c.text) {
            crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
        }
        const struct {
            const char* name;
            std::string text;
        } forms[] = {
            {"without the last line feed", c.text.substr(0, c.text.size() - 1)},
            {"CR LF line ends", crlf},
            {"CR LF line ends, without the last one", crlf.substr(0, crlf.size() - 2)},
        };
        for (const auto& form : forms) {
            SCOPED_TRACE(form.name);
            // The text in a block of exactly its size, so a read past it shows.
            test::forEachPrefix(
                test::asBytes(form.text),
                [&](std::span<const std::byte> bytes) {
                    expectSameMeshes(test::parseQuietly(c.parse, bytes, "model"), whole);
                },
                form.text.size());
        }
    }
}

}  // namespace
}  // namespace facetor
