/*
 * Builds small 3MF packages in memory, reads them back and compares the meshes, colours, line
 * numbers and exact error texts with what is written here. The helpers model, tetrahedron and
 * latticeObject return XML text, packageOf or zipOf turns that text into the bytes of an archive,
 * and read hands the bytes to parse3mf. Most tests are tables of named cases run through one loop,
 * with the case's name or input put in the trace of a failure. One group reads the same XML in two
 * forms and demands the same answer from both, down to the bits of the vertices. No test needs a
 * file on disk, and the cases share nothing but constants and helpers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "formats/readers.h"
#include "formats/registry.h"
#include "test_support.h"
#include "zip_fixture.h"

namespace facetor {
namespace {

using test::packageOf;
using test::zipOf;

// The default namespace of every model part built by model() and runModel(). Tests that write
// their own root element put it in by hand, because an element outside a namespace the reader
// knows is not taken for a 3MF model.
constexpr const char* kCore = "http://schemas.microsoft.com/3dmanufacturing/core/2015/02";

// A model part: the core namespace plus any declarations, then resources and build.
std::string model(const std::string& resources, const std::string& build,
                  const std::string& declarations = "") {
    return std::string(
               R"(<?xml version="1.0" encoding="UTF-8"?><model unit="millimeter" xmlns=")") +
           kCore + "\" " + declarations + "><resources>" + resources + "</resources><build>" +
           build + "</build></model>";
}

// A tetrahedron's mesh; props go on every triangle.
std::string tetrahedron(const std::string& id, const std::string& attributes = "",
                        const std::string& triangleProps = "") {
    // The blank before triangleProps keeps the tag well-formed both with extra attributes and
    // without: an empty string leaves a blank before the closing slash, which XML allows.
    auto triangle = [&](int a, int b, int c) {
        return "<triangle v1=\"" + std::to_string(a) + "\" v2=\"" + std::to_string(b) + "\" v3=\"" +
               std::to_string(c) + "\" " + triangleProps + "/>";
    };
    // The three legs have lengths 1, 2 and 3 along x, y and z, so a reader that swapped two axes
    // would give different vertices. The attributes go on the object, where pid and pindex set a
    // colour for the whole mesh, while triangleProps overrides it per triangle.
    return "<object id=\"" + id + "\" type=\"model\" " + attributes +
           "><mesh><vertices><vertex x=\"0\" y=\"0\" z=\"0\"/><vertex x=\"1\" y=\"0\" z=\"0\"/>"
           "<vertex x=\"0\" y=\"2\" z=\"0\"/><vertex x=\"0\" y=\"0\" z=\"3\"/></vertices>"
           "<triangles>" +
           triangle(0, 2, 1) + triangle(0, 1, 3) + triangle(0, 3, 2) + triangle(1, 2, 3) +
           "</triangles></mesh></object>";
}

// The path is never opened: it only supplies the name at the front of each message, which is why
// the expected errors begin with "File, m.3mf,".
test::Read read(const std::vector<std::byte>& bytes, const char* path = "m.3mf") {
    return test::parseQuietly(parse3mf, bytes, path);
}

// The plain case that the others vary: one object, one item, no transform and no colours. Vertices
// and triangles must come out in the order of the file, with the winding of each triangle kept.
TEST(ThreeMf, ReadsTheMeshOfABuildItem) {
    const test::Read r = read(packageOf(model(tetrahedron("1"), R"(<item objectid="1"/>)")));
    ASSERT_TRUE(r.ok) << r.error;
    const test::MeshCopy mesh = test::onlyMesh(r);
    EXPECT_EQ(mesh.vertexCount, 4);
    EXPECT_EQ(mesh.polygonCount, 4);
    // Exact comparison of floats is sound here, as small whole numbers have exact float values and
    // no transform is applied to them.
    EXPECT_EQ(mesh.vertices, (std::vector<float>{0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3}));
    EXPECT_EQ(test::polygonsOf(mesh),
              (std::vector<std::vector<int32_t>>{{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}}));
    // A mesh without properties carries no colour array at all, not one filled with a default
    // colour.
    EXPECT_TRUE(mesh.vertexColors.empty());
    EXPECT_TRUE(test::wholeMeshes(r));
}

// The meshes a package draws: how many, and the first vertex of each (the tetrahedron's
// vertex 1, at 1 0 0 in its own space, shows each transform).
struct PlacedCase {
    const char* name;
    std::vector<std::byte> bytes;
    // One entry for each mesh expected, in the order they are drawn. An empty list means that the
    // package must open without error and yet give no mesh.
    std::vector<std::array<float, 3>> secondVertices;
};

// Each case must open, so what is tested is where the meshes land and how many there are. Looking
// at one vertex is enough to tell the transforms apart, because every object drawn is the same
// tetrahedron.
TEST(ThreeMf, PlacesBuildItemsAndComponentsByTheirTransforms) {
    const std::string production =
        R"(xmlns:p="http://schemas.microsoft.com/3dmanufacturing/production/2015/06")";
    // A model part with object 7 and an empty build of its own. It draws nothing by itself: its
    // object shows only when an item or a component of the main part names it through p:path.
    const std::string part = R"(<?xml version="1.0" encoding="UTF-8"?><model xmlns=")" +
                             std::string(kCore) + R"("><resources>)" + tetrahedron("7") +
                             "</resources><build/></model>";
    // A transform is three rows for the axes and then a row for the move, applied to row vectors.
    // The vertex 1 0 0 therefore becomes the first three numbers plus the last three: 1 0 0 plus
    // 10 20 30 gives 11 20 30, and the quarter turn gives 0 1 0. Nested transforms add up the same
    // way, so 5 along y in the inner component and 7 along z in the outer give 1 5 7. In a part's
    // path, %C3%BC stands for the two bytes that the archive entry's name holds.
    const PlacedCase cases[] = {
        {"an item moved",
         packageOf(model(tetrahedron("1"),
                         R"(<item objectid="1" transform="1 0 0 0 1 0 0 0 1 10 20 30"/>)")),
         {{11, 20, 30}}},
        {"an item turned a quarter about z",
         packageOf(model(tetrahedron("1"),
                         R"(<item objectid="1" transform="0 1 0 -1 0 0 0 0 1 0 0 0"/>)")),
         {{0, 1, 0}}},
        {"two items of one object",
         packageOf(model(tetrahedron("1"), R"(<item objectid="1"/><item objectid="1" )"
                                           R"(transform="1 0 0 0 1 0 0 0 1 5 0 0"/>)")),
         {{1, 0, 0}, {6, 0, 0}}},
        // Scaled by the component, then moved by the item: 2 * 1 + 10, not 2 * (1 + 10).
        {"a component scaled inside a moved item",
         packageOf(model(tetrahedron("1") +
                             R"(<object id="2"><components><component objectid="1" )"
                             R"(transform="2 0 0 0 2 0 0 0 2 0 0 0"/></components></object>)",
                         R"(<item objectid="2" transform="1 0 0 0 1 0 0 0 1 10 0 0"/>)")),
         {{12, 0, 0}}},
        {"components two deep, each drawn",
         packageOf(model(tetrahedron("1") +
                             R"(<object id="2"><components><component objectid="1"/>)"
                             R"(<component objectid="1" transform="1 0 0 0 1 0 0 0 1 0 5 0"/>)"
                             R"(</components></object><object id="3"><components>)"
                             R"(<component objectid="2" transform="1 0 0 0 1 0 0 0 1 0 0 7"/>)"
                             R"(</components></object>)",
                         R"(<item objectid="3"/>)")),
         {{1, 0, 7}, {1, 5, 7}}},
        {"a component in a part of its own",
         packageOf(
             model(R"(<object id="2"><components><component p:path="/3D/Objects/a.model" )"
                   R"(objectid="7" transform="1 0 0 0 1 0 0 0 1 0 0 4"/></components></object>)",
                   R"(<item objectid="2"/>)", production),
             {{"3D/Objects/a.model", part}}),
         {{1, 0, 4}}},
        {"an item naming a part whose name is not ASCII",
         packageOf(model("", R"(<item p:path="/3D/Objects/B%C3%BCchse.model" objectid="7"/>)",
                         production),
                   {{"3D/Objects/B\xC3\xBC"
                     "chse.model",
                     part}}),
         {{1, 0, 0}}},
        {"the draft namespace",
         zipOf(
             {{"_rels/.rels", test::relationsFor("/3D/3dmodel.model")},
              {"3D/3dmodel.model",
               R"(<model xmlns="http://schemas.microsoft.com/3dmanufacturing/2013/01"><resources>)" +
                   tetrahedron("1") +
                   R"(</resources><build><item objectid="1"/></build></model>)"}}),
         {{1, 0, 0}}},
        {"no package relationships, the usual part name",
         zipOf({{"3D/3dmodel.model", model(tetrahedron("1"), R"(<item objectid="1"/>)")}}),
         {{1, 0, 0}}},
        {"a stored, not deflated, part",
         zipOf({{"_rels/.rels", test::relationsFor("/3D/3dmodel.model"), false},
                {"3D/3dmodel.model", model(tetrahedron("1"), R"(<item objectid="1"/>)"), false}}),
         {{1, 0, 0}}},
        {"an object of vertices alone is drawn as nothing",
         packageOf(model(R"(<object id="1"><mesh><vertices><vertex x="0" y="0" z="0"/></vertices>)"
                         R"(<triangles/></mesh></object>)",
                         R"(<item objectid="1"/>)")),
         {}},
        {"an empty build", packageOf(model(tetrahedron("1"), "")), {}},
    };
    for (const PlacedCase& c : cases) {
        SCOPED_TRACE(c.name);
        const test::Read r = read(c.bytes);
        ASSERT_TRUE(r.ok) << r.error;
        // Has to stop the case when it fails, since the loop below uses the index of a mesh to
        // look into secondVertices.
        ASSERT_EQ(r.meshes.size(), c.secondVertices.size());
        for (size_t i = 0; i < r.meshes.size(); ++i) {
            const test::MeshCopy& mesh = r.meshes[i];
            // Guards the reads at offsets 3 to 5 below, which would run past the array of a mesh
            // with fewer than two vertices.
            ASSERT_EQ(mesh.vertexCount, 4);
            EXPECT_EQ(mesh.polygonCount, 4);
            for (int k = 0; k < 3; ++k) {
                // Vertices lie flat as x, y, z, so vertex 1 begins at offset 3. The small
                // tolerance allows for rounding in the multiplied transforms.
                EXPECT_NEAR(mesh.vertices[3 + k], c.secondVertices[i][k], 1e-6) << i << " " << k;
            }
        }
        EXPECT_TRUE(test::wholeMeshes(r));
    }
}

// Colours are given per triangle corner in the file but kept per vertex in the mesh. A vertex
// whose corners all agree is left alone, and one whose corners differ has to be copied; the two
// blocks below cover both.
TEST(ThreeMf, ColoursGoToTheCornersOfTheirTriangles) {
    const std::string materials =
        R"(xmlns:m="http://schemas.microsoft.com/3dmanufacturing/material/2015/02")";
    // Property indices count from 0, so pindex 1 is blue. Its value has eight digits, the last two
    // being alpha, while red has six: both lengths must be read.
    const std::string base = R"(<basematerials id="5"><base name="red" displaycolor="#FF0000"/>)"
                             R"(<base name="blue" displaycolor="#0000FFFF"/></basematerials>)";
    const std::string group =
        R"(<m:colorgroup id="6"><m:color color="#102030"/><m:color color="#405060"/></m:colorgroup>)";
    {
        // The object's property: every corner blue, no vertex split.
        const test::Read r = read(packageOf(
            model(base + tetrahedron("1", R"(pid="5" pindex="1")"), R"(<item objectid="1"/>)")));
        ASSERT_TRUE(r.ok) << r.error;
        const test::MeshCopy mesh = test::onlyMesh(r);
        EXPECT_EQ(mesh.vertexCount, 4);
        // Three bytes for each of the four vertices; the alpha of #0000FFFF is not kept.
        EXPECT_EQ(mesh.vertexColors,
                  (std::vector<uint8_t>{0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 255}));
    }
    {
        // Each triangle's first corner in the group's second colour, the others in its
        // first: vertex 0 is a first corner three times and vertex 1 once, so vertex 1
        // gets a copy; vertices 2 and 3 are never first.
        const test::Read r =
            read(packageOf(model(group + tetrahedron("1", "", R"(pid="6" p1="1" p2="0" p3="0")"),
                                 R"(<item objectid="1"/>)", materials)));
        ASSERT_TRUE(r.ok) << r.error;
        const test::MeshCopy mesh = test::onlyMesh(r);
        // Followed through the triangles: the first corners are 0, 0, 0 and 1. Vertex 1 is met
        // first as the last corner of 0 2 1 and gets the first colour there. The last triangle, 1
        // 2 3, then wants it in the second colour, so a copy with number 4 is appended and that
        // triangle becomes 4 2 3. No other vertex meets two colours, hence 5.
        EXPECT_EQ(mesh.vertexCount, 5);
        EXPECT_EQ(mesh.polygonCount, 4);
        EXPECT_EQ(test::polygonsOf(mesh),
                  (std::vector<std::vector<int32_t>>{{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {4, 2, 3}}));
        // The group's first colour, index 0, which p2 and p3 name; light below is its second,
        // named by p1.
        const std::vector<uint8_t> dark = {0x10, 0x20, 0x30};
        const std::vector<uint8_t> light = {0x40, 0x50, 0x60};
        // Cuts out the three colour bytes of vertex v; for the copy, v = 4, these are bytes 12 to
        // 14.
        auto colourOf = [&](int v) {
            return std::vector<uint8_t>(mesh.vertexColors.begin() + 3 * v,
                                        mesh.vertexColors.begin() + 3 * v + 3);
        };
        EXPECT_EQ(colourOf(0), light);
        EXPECT_EQ(colourOf(1), dark);
        EXPECT_EQ(colourOf(2), dark);
        EXPECT_EQ(colourOf(3), dark);
        EXPECT_EQ(colourOf(4), light);
        // The floats from offset 12 on belong to vertex 4. The copy must lie exactly where vertex
        // 1 lies, or the surface would open along its edges.
        EXPECT_EQ(std::vector<float>(mesh.vertices.begin() + 12, mesh.vertices.end()),
                  (std::vector<float>{1, 0, 0}));
    }
}

// A package that must be refused. The message is just the part that differs: the loop puts the
// common beginning before it and a line end after it.
struct RefusedCase {
    const char* name;
    std::vector<std::byte> bytes;
    const char* message;
};

// The whole text is compared, so a change of wording in the reader has to be made here as well.
// Each package has one fault in mind, but some hold an object or item that would also be refused
// later, which fixes the order in which faults are found.
TEST(ThreeMf, RefusesBrokenPackagesWithTheirFault) {
    const std::string item = R"(<item objectid="1"/>)";
    const std::string head = "File, m.3mf, is not a valid 3MF file: ";
    // Object 1 holds object 2, which holds object 1 again. The build item names 1, so the walk
    // comes back to 1, and that is the object the message gives.
    const std::string cycle = R"(<object id="1"><components><component objectid="2"/></components>)"
                              R"(</object><object id="2"><components><component objectid="1"/>)"
                              R"(</components></object>)";
    std::string other = tetrahedron("1");
    // The text type="model" is 12 characters long. The replacement happens before model() wraps
    // the object, so the first match is the object's own attribute.
    other.replace(other.find(R"(type="model")"), 12, R"(type="other")");
    std::string deep = tetrahedron("100");
    // Objects 101 to 139 each hold the one before, which puts object 100 at the bottom of 39
    // nested components when the item names 139. The limit is 32.
    for (int i = 101; i < 140; ++i) {
        deep += "<object id=\"" + std::to_string(i) + "\"><components><component objectid=\"" +
                std::to_string(i - 1) + "\"/></components></object>";
    }
    // A chain of a hundred objects whose items come in from the top a little at a time:
    // each item alone nests at most 32 deep below what was walked before.
    std::string chain = tetrahedron("1");
    std::string chainItems;
    for (int i = 2; i <= 100; ++i) {
        chain += "<object id=\"" + std::to_string(i) + "\"><components><component objectid=\"" +
                 std::to_string(i - 1) + "\"/></components></object>";
        // The items name 20, 40, 60, 80 and 100. Item 20 is 19 components deep and passes. Item 40
        // is 39 deep, but only 20 of those levels are new, so a count that started afresh at an
        // object already walked would let it through.
        if (i % 20 == 0) {
            chainItems += "<item objectid=\"" + std::to_string(i) + "\"/>";
        }
    }
    const std::string production =
        R"(xmlns:p="http://schemas.microsoft.com/3dmanufacturing/production/2015/06")";
    const std::string material =
        R"(xmlns:m="http://schemas.microsoft.com/3dmanufacturing/material/2015/02")";
    // A stored part with one digit changed after packing: still a well-formed model, but
    // not the bytes the archive's checksum was taken of.
    std::vector<std::byte> damaged =
        zipOf({{"_rels/.rels", test::relationsFor("/3D/3dmodel.model")},
               {"3D/3dmodel.model", model(tetrahedron("1"), item), false}});
    // Can be found in the archive's bytes because the part is stored and not deflated; in a
    // compressed part the text would not appear as it is written.
    const std::string digit = R"(y="2")";
    const auto at = std::search(damaged.begin(), damaged.end(), digit.begin(), digit.end(),
                                [](std::byte b, char c) { return b == static_cast<std::byte>(c); });
    // Index 3 is the digit after y, the equals sign and the quote. Replacing one digit by another
    // keeps every size and offset in the archive right, so the checksum alone disagrees. If the
    // text were not found, the package would stay whole and its case would fail below by opening.
    if (at != damaged.end()) {
        at[3] = static_cast<std::byte>('7');
    }
    // Indices count from 0, so vertex 1 of 1 and property index 1 of a group of 1 are each the
    // first value past the end. Resources are checked even when no item draws them: the triangle
    // with the bad index is in object 2 while the build names object 1. Faults of a single element
    // carry its line; those about the archive, the nesting or what a build item refers to carry
    // none.
    const RefusedCase cases[] = {
        {"not a ZIP", test::ByteWriter().text("solid nothing\n").bytes, "it is not a ZIP archive."},
        {"no model part", zipOf({{"_rels/.rels", test::relationsFor("/3D/other.model")}}),
         "it names a model part, 3D/other.model, that it does not hold."},
        {"relationships naming no model",
         zipOf({{"_rels/.rels", "<Relationships/>"},
                {"3D/3dmodel.model", model(tetrahedron("1"), item)}}),
         "its relationships name no model part."},
        {"a decimal comma",
         packageOf(model(R"(<object id="1"><mesh><vertices>)"
                         R"(<vertex x="20,000" y="0" z="0"/></vertices></mesh></object>)",
                         "")),
         "a vertex coordinate is not a number (line 1)."},
        {"an undeclared prefix", packageOf(model(tetrahedron("1", R"(m:pid="3")"), item)),
         "its part 3D/3dmodel.model is not well-formed XML: unbound prefix (line 1)."},
        {"a required extension's prefix undeclared",
         packageOf(model(tetrahedron("1"), item, R"(requiredextensions="q")")),
         "a required extension's prefix, q, names no namespace (line 1)."},
        {"a vertex index past the vertices",
         packageOf(model(tetrahedron("1") +
                             R"(<object id="2"><mesh><vertices><vertex x="0" y="0" z="0"/>)"
                             R"(</vertices><triangles><triangle v1="0" v2="0" v3="1"/>)"
                             R"(</triangles></mesh></object>)",
                         item)),
         "a triangle names vertex 1 of 1 (line 1)."},
        {"a negative vertex index",
         packageOf(model(R"(<object id="1"><mesh><vertices><vertex x="0" y="0" z="0"/>)"
                         R"(</vertices><triangles><triangle v1="0" v2="-1" v3="0"/>)"
                         R"(</triangles></mesh></object>)",
                         item)),
         "a triangle's vertex index is not a number (line 1)."},
        {"a build item of no object", packageOf(model(tetrahedron("1"), R"(<item objectid="2"/>)")),
         "a build item names no object, 2."},
        {"two resources of one id", packageOf(model(tetrahedron("1") + tetrahedron("1"), item)),
         "two resources share id 1 (line 1)."},
        {"a component cycle", packageOf(model(cycle, item)), "object 1 contains itself."},
        {"components deeper than the limit over several items", packageOf(model(chain, chainItems)),
         "its components nest deeper than 32."},
        {"a component in a part the package does not hold",
         packageOf(model(R"(<object id="2"><components><component p:path="/3D/Objects/none.model" )"
                         R"(objectid="7"/></components></object>)",
                         R"(<item objectid="2"/>)", production)),
         "it names a model part, 3D/Objects/none.model, that it does not hold."},
        {"components too deep", packageOf(model(deep, R"(<item objectid="139"/>)")),
         "its components nest deeper than 32."},
        {"a property of no resource", packageOf(model(tetrahedron("1", R"(pid="9")"), item)),
         "a property names no resource, 9 (line 1)."},
        {"a property index past its group",
         packageOf(model(R"(<basematerials id="5"><base name="a" displaycolor="#FF0000"/>)"
                         R"(</basematerials>)" +
                             tetrahedron("1", R"(pid="5" pindex="1")"),
                         item)),
         "a property index, 1, is past the 1 of its group (line 1)."},
        {"a colour that is not hex",
         packageOf(model(R"(<basematerials id="5"><base name="a" displaycolor="red"/>)"
                         R"(</basematerials>)",
                         item)),
         "a colour is not #RRGGBB or #RRGGBBAA (line 1)."},
        {"a bad transform",
         packageOf(model(tetrahedron("1"), R"(<item objectid="1" transform="1 0 0"/>)")),
         "a transform is not twelve numbers (line 1)."},
        {"a model without a build",
         packageOf(std::string("<model xmlns=\"") + kCore + "\"><resources/></model>"),
         "its model part 3D/3dmodel.model has no build."},
        {"a part that is not a model", packageOf(R"(<html xmlns="http://www.w3.org/1999/xhtml"/>)"),
         "its model part does not begin with a 3MF model (line 1)."},
        {"an item naming an object of type other", packageOf(model(other, item)),
         "a build item names an object of type other."},
        {"an object's pindex without a pid",
         packageOf(model(R"(<basematerials id="5"><base name="a" displaycolor="#FF0000"/>)"
                         R"(</basematerials>)" +
                             tetrahedron("1", R"(pindex="0")"),
                         item)),
         "an object's pindex comes without a pid (line 1)."},
        {"a texture without its picture",
         packageOf(model(R"(<m:texture2d id="2" contenttype="image/png"/>)" + tetrahedron("1"),
                         item, material)),
         "a texture names no picture (line 1)."},
        {"a texture coordinate group without its texture",
         packageOf(
             model(R"(<m:texture2d id="2" path="/3D/a.png" contenttype="image/png"/>)"
                   R"(<m:texture2dgroup id="3"><m:tex2coord u="0" v="0"/></m:texture2dgroup>)" +
                       tetrahedron("1"),
                   item, material)),
         "a texture coordinate group names no texture (line 1)."},
        {"a part whose bytes are not those its checksum was taken of", damaged,
         "its part 3D/3dmodel.model cannot be inflated."},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fixture that failed to build its package would otherwise be refused too, and would
        // hide that the case tests nothing.
        ASSERT_FALSE(c.bytes.empty());
        const test::Read r = read(c.bytes);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, head + c.message + "\n");
        // A refused read must leave nothing half built behind, even when the fault comes after a
        // good object, as with the bad triangle in object 2.
        EXPECT_TRUE(r.meshes.empty());
    }
}

// The file here is well-formed, so the message differs from that of a broken one: it says what the
// file needs. It names the namespace and not the prefix s, since a prefix is a free choice of the
// file and would tell the user nothing.
TEST(ThreeMf, ARequiredExtensionItDoesNotReadIsNamed) {
    const test::Read r = read(
        packageOf(model(tetrahedron("1"), R"(<item objectid="1"/>)",
                        R"(xmlns:s="http://schemas.microsoft.com/3dmanufacturing/slice/2015/07" )"
                        R"(requiredextensions="s")")));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error,
              "File, m.3mf, needs the 3MF extension "
              "http://schemas.microsoft.com/3dmanufacturing/slice/2015/07, which facetor "
              "cannot show.\n");
    // The extensions it reads may be required.
    const test::Read read2 = read(packageOf(
        model(tetrahedron("1"), R"(<item objectid="1"/>)",
              R"(xmlns:m="http://schemas.microsoft.com/3dmanufacturing/material/2015/02" )"
              R"(xmlns:p="http://schemas.microsoft.com/3dmanufacturing/production/2015/06" )"
              R"(xmlns:b="http://schemas.microsoft.com/3dmanufacturing/beamlattice/2017/02" )"
              R"(requiredextensions="m p b")")));
    // The mesh uses none of the three extensions. Requiring them must not matter as long as the
    // reader knows each one, and the list of prefixes is split at its blanks.
    EXPECT_TRUE(read2.ok) << read2.error;
}

// Goes in as the declarations of model(). The prefix b has to be bound here because latticeObject
// writes its beam elements with it, and the second attribute makes the beam tests pass through the
// check of required extensions as well.
constexpr const char* kBeamDeclaration =
    R"(xmlns:b="http://schemas.microsoft.com/3dmanufacturing/beamlattice/2017/02" )"
    R"(requiredextensions="b")";

// An object of four vertices (0 0 0, 1 0 0, 0 2 0, 0 0 3) whose mesh holds triangles (as
// given) and then the beams as given, with the radii, cap modes and beam sets a writer
// adds beside them.
std::string latticeObject(const std::string& id, const std::string& triangles,
                          const std::string& beams) {
    // The beams are put in unchanged between the tags of their list, so line ends in that argument
    // count towards the line a fault is reported at. An empty triangles argument leaves an empty
    // list, which makes an object of beams alone.
    return "<object id=\"" + id +
           "\" type=\"model\"><mesh><vertices><vertex x=\"0\" y=\"0\" z=\"0\"/>"
           "<vertex x=\"1\" y=\"0\" z=\"0\"/><vertex x=\"0\" y=\"2\" z=\"0\"/>"
           "<vertex x=\"0\" y=\"0\" z=\"3\"/></vertices><triangles>" +
           triangles +
           "</triangles><b:beamlattice radius=\"0.5\" minlength=\"0.01\" cap=\"sphere\">"
           "<b:beams>" +
           beams +
           "</b:beams><b:beamsets><b:beamset name=\"all\"><b:ref index=\"0\"/></b:beamset>"
           "</b:beamsets></b:beamlattice></mesh></object>";
}

// Three segments: 0 to 1, 0 to 2 and 3 to 1. The second and third carry radii and caps of their
// own, which must not disturb the reading of the indices, and the last runs from the higher vertex
// to the lower, so a reader that sorted the ends would be noticed.
constexpr const char* kThreeBeams =
    R"(<b:beam v1="0" v2="1"/><b:beam v1="0" v2="2" r1="0.2" r2="0.3" cap1="butt"/>)"
    R"(<b:beam v1="3" v2="1" cap2="hemisphere"/>)";

// With no triangles in the object, no empty polygon mesh may appear beside the lines. Each beam is
// a polygon of two vertices, so three beams count as three polygons, and the object's four
// vertices are used as they stand, without copies per beam.
TEST(ThreeMf, BeamsOfALatticeAreOneLineMeshOverTheObjectsVertices) {
    const test::Read r = read(packageOf(
        model(latticeObject("1", "", kThreeBeams), R"(<item objectid="1"/>)", kBeamDeclaration)));
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.meshes.size(), 1u);
    // The kind is looked up in the scene and the rest in the copies, which works because both
    // lists run in the same order.
    EXPECT_EQ(r.scene.meshes[0].kind, MeshKind::Lines);
    const test::MeshCopy& mesh = r.meshes[0];
    EXPECT_EQ(mesh.vertexCount, 4);
    EXPECT_EQ(mesh.polygonCount, 3);
    EXPECT_EQ(mesh.vertices, (std::vector<float>{0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3}));
    EXPECT_EQ(test::polygonsOf(mesh), (std::vector<std::vector<int32_t>>{{0, 1}, {0, 2}, {3, 1}}));
    EXPECT_TRUE(test::wholeMeshes(r));
}

// An object with triangles and beams gives two meshes each time it is drawn, the polygons first.
// Two items therefore make four meshes, and the lines must be transformed just as the faces are.
TEST(ThreeMf, BeamsBesideTrianglesGiveBothMeshesMovedByTheirTransforms) {
    const std::string triangles =
        R"(<triangle v1="0" v2="2" v3="1"/><triangle v1="0" v2="1" v3="3"/>)";
    // The object is scaled by its component and then moved by the item, drawn twice.
    const test::Read r =
        read(packageOf(model(latticeObject("1", triangles, kThreeBeams) +
                                 R"(<object id="2"><components><component objectid="1" )"
                                 R"(transform="2 0 0 0 2 0 0 0 2 0 0 0"/></components></object>)",
                             R"(<item objectid="2" transform="1 0 0 0 1 0 0 0 1 10 0 0"/>)"
                             R"(<item objectid="1"/>)",
                             kBeamDeclaration)));
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.meshes.size(), 4u);
    // Doubled by the component, then moved by 10 along x: 0 2 0 becomes 0 4 0 and then 10 4 0, and
    // 0 0 3 becomes 10 0 6. The move is not doubled.
    const std::vector<float> moved{10, 0, 0, 12, 0, 0, 10, 4, 0, 10, 0, 6};
    const std::vector<float> still{0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3};
    const std::vector<std::vector<int32_t>> faces{{0, 2, 1}, {0, 1, 3}};
    const std::vector<std::vector<int32_t>> segments{{0, 1}, {0, 2}, {3, 1}};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // Meshes 0 and 1 are the faces and beams of the scaled item, 2 and 3 those of the plain
        // one. Odd numbers are lines, and numbers below 2 are moved.
        const bool lines = i % 2 == 1;
        EXPECT_EQ(r.scene.meshes[i].kind, lines ? MeshKind::Lines : MeshKind::Polygons);
        EXPECT_EQ(r.meshes[i].vertices, i < 2 ? moved : still);
        EXPECT_EQ(test::polygonsOf(r.meshes[i]), lines ? segments : faces);
    }
    EXPECT_TRUE(test::wholeMeshes(r));
}

TEST(ThreeMf, RefusesBrokenBeamsWithTheirLine) {
    const std::string head = "File, m.3mf, is not a valid 3MF file: ";
    // The object has four vertices, so 0 to 3 are valid and 4 is the first refused. An index that
    // is absent gets the same message as a negative one: neither can be read as an index.
    const struct {
        const char* beams;
        std::string message;
    } cases[] = {
        {R"(<b:beam v1="0" v2="4"/>)", "a beam names vertex 4 of 4 (line 3)."},
        {R"(<b:beam v1="7" v2="1"/>)", "a beam names vertex 7 of 4 (line 3)."},
        {R"(<b:beam v1="0"/>)", "a beam's vertex index is not a number (line 3)."},
        {R"(<b:beam v1="0" v2="-1"/>)", "a beam's vertex index is not a number (line 3)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.beams);
        std::string lattice =
            latticeObject("1", "", std::string("\n<b:beam v1=\"0\" v2=\"1\"/>\n") + c.beams);
        const test::Read r =
            read(packageOf(model(lattice, R"(<item objectid="1"/>)", kBeamDeclaration)));
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, head + c.message + "\n");
        EXPECT_TRUE(r.meshes.empty());
    }
}

// Cuts the package at every length, which breaks off headers, compressed data and the directory at
// the archive's end in turn. Whatever the length, the result must be either whole meshes or a
// message in the usual form.
TEST(ThreeMf, EveryPrefixOfAPackageIsReadOrRefusedCleanly) {
    const std::vector<std::byte> whole =
        packageOf(model(tetrahedron("1"), R"(<item objectid="1"/>)"));
    // Counts the prefixes that open. It hides the helper of the same name within this test, so the
    // lambda calls parseQuietly directly.
    size_t read = 0;
    test::forEachPrefix(whole, [&](std::span<const std::byte> prefix) {
        const test::Read r = test::parseQuietly(parse3mf, prefix, "m.3mf");
        if (r.ok) {
            ++read;
            EXPECT_TRUE(test::wholeMeshes(r));
        } else {
            // A search from the back limited to position 0 finds the text only at the very start,
            // so this demands that the message begins with the file's name.
            EXPECT_EQ(r.error.rfind("File, m.3mf, ", 0), 0u) << r.error;
        }
    });
    // Without this the test would also pass if every prefix were refused, the complete package
    // among them.
    EXPECT_GE(read, 1u);
}

// The name has no extension to choose a reader by, so the format must be recognised from the
// bytes. This goes through the general loader and not through parse3mf.
TEST(ThreeMf, APackageWhoseNameSaysNothingOpensByItsContent) {
    const std::vector<std::byte> bytes =
        packageOf(model(tetrahedron("1"), R"(<item objectid="1"/>)"));
    // Keeps what the load writes to standard error out of the test's output. The capture has to be
    // ended before the assertions, as a failed one leaves the test at once.
    testing::internal::CaptureStderr();
    const ModelLoad load = loadModelBytes(bytes, "download");
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(load.ok) << load.error;
    EXPECT_EQ(load.model.scene.format, ModelFormat::ThreeMf);
    EXPECT_EQ(load.model.scene.meshCount, 1);
}

// Parts of more than a few megabytes are inflated ahead of the parse on a helper thread:
// read whole, and stopped cleanly when the parse refuses them early or late.
TEST(ThreeMf, BigPartsReadAsSmallOnesDo) {
    // Gives a model with room for a fault at either end: first stands before the three good
    // vertices, last after all the triangles.
    auto big = [](const std::string& first, const std::string& last) {
        std::string xml = std::string("<model xmlns=\"") + kCore +
                          R"("><resources><object id="1"><mesh><vertices>)" + first +
                          R"(<vertex x="0" y="0" z="0"/><vertex x="1" y="0" z="0"/>)"
                          R"(<vertex x="0" y="1" z="0"/></vertices><triangles>)";
        // Each triangle is 32 characters, so this makes 6,400,000 bytes of XML, more than enough
        // to count as a big part.
        for (int i = 0; i < 200000; ++i) {
            xml += R"(<triangle v1="0" v2="1" v3="2"/>)";
        }
        return xml + last +
               R"(</triangles></mesh></object></resources><build><item objectid="1"/>)"
               R"(</build></model>)";
    };
    const test::Read whole = read(packageOf(big("", "")));
    ASSERT_TRUE(whole.ok) << whole.error;
    EXPECT_EQ(test::onlyMesh(whole).polygonCount, 200000);
    // The fault is in the first vertex, with nearly all of the part still to come. The message
    // must be the one a small part gets, although the helper thread is stopped in the middle of
    // its work.
    const test::Read early = read(packageOf(big(R"(<vertex x="," y="0" z="0"/>)", "")));
    EXPECT_EQ(early.error,
              "File, m.3mf, is not a valid 3MF file: a vertex coordinate is not a number (line "
              "1).\n");
    // The triangle after the 200000 good ones names vertex 3 where only 0 to 2 exist, so the parse
    // refuses when almost everything has been inflated.
    const test::Read late = read(packageOf(big("", R"(<triangle v1="0" v2="1" v3="3"/>)")));
    EXPECT_EQ(late.error,
              "File, m.3mf, is not a valid 3MF file: a triangle names vertex 3 of 3 (line 1).\n");
}

// What a read shows: whether it opened, its message, and each mesh's vertices (bit for
// bit), triangles and colours.
void expectSameRead(const test::Read& got, const test::Read& want, const std::string& what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(got.ok, want.ok);
    EXPECT_EQ(got.error, want.error);
    // The loop indexes both lists by the same number, so a difference in length must end the
    // comparison here.
    ASSERT_EQ(got.meshes.size(), want.meshes.size());
    for (size_t i = 0; i < got.meshes.size(); ++i) {
        const test::MeshCopy& a = got.meshes[i];
        const test::MeshCopy& b = want.meshes[i];
        ASSERT_EQ(a.vertices.size(), b.vertices.size());
        // Compares the bytes of the floats, four for each, because comparing values would miss
        // something both ways: 0 and -0 count as equal, and a NaN is not equal even to itself.
        // Both can come from the number forms tested below.
        EXPECT_EQ(std::memcmp(a.vertices.data(), b.vertices.data(), a.vertices.size() * 4), 0);
        EXPECT_EQ(a.polygons, b.polygons);
        EXPECT_EQ(a.vertexColors, b.vertexColors);
    }
}

// The same part read as it is and with a document type before its model, which leaves
// the whole part to the XML parser's handlers: the two reads must agree in everything.
std::string withDocumentType(const std::string& xml) {
    // The document type goes in directly before the model, after the XML declaration where there
    // is one, as XML demands. It brings no line end, so line numbers in the messages of the two
    // reads stay comparable.
    const size_t at = xml.find("<model");
    return xml.substr(0, at) + "<!DOCTYPE model>" + xml.substr(at);
}

struct RunCase {
    const char* name;
    // Raw XML placed inside the lists of runModel, as is triangles below. Nothing is escaped or
    // checked, so a case can hold broken markup or even close the surrounding elements itself.
    std::string vertices;
    std::string triangles;
    std::optional<bool> ok;  // unset: whatever the parser's handlers make of it
};

std::string runModel(const RunCase& c, const std::string& nl) {
    // Two groups of two colours each, ids 5 and 6, one from the core namespace and one from the
    // materials extension. Index 2 is thus past either group, and id 9 names nothing.
    const std::string materials =
        R"(<basematerials id="5"><base name="a" displaycolor="#FF0000"/>)"
        R"(<base name="b" displaycolor="#00FF00"/></basematerials>)"
        R"(<m:colorgroup id="6"><m:color color="#0000FFFF"/><m:color color="#123456"/>)"
        R"(</m:colorgroup>)";
    // The line end under test goes between the declaration, the root and the lists, and right
    // before and after the case's own text, so that it meets whatever line ends the case brings.
    // The prefix m is bound here for the colour group and for attributes such as m:note.
    return std::string(R"(<?xml version="1.0" encoding="UTF-8"?>)") + nl + "<model xmlns=\"" +
           kCore + R"(" xmlns:m="http://schemas.microsoft.com/3dmanufacturing/material/2015/02">)" +
           nl + "<resources>" + materials + R"(<object id="1"><mesh><vertices>)" + nl + c.vertices +
           nl + "</vertices>" + nl + "<triangles>" + nl + c.triangles + nl +
           R"(</triangles></mesh></object></resources><build><item objectid="1"/></build>)" + nl +
           "</model>";
}

// Each case is read twice, directly and with a document type in front, and the two reads must
// agree in result, message and meshes. The cases are spellings where a quick scan for elements
// could differ from a full XML parser: quoting, blanks, references, comments, prefixes and faults
// that must be found at the same line.
TEST(ThreeMf, VertexAndTriangleRunsReadAsTheXmlParserReadsThem) {
    // The tetrahedron's vertices. Cases often put others before them; the triangles in t4 still
    // name 0 to 3, which exist in any list that holds these four, so the shapes change but the
    // indices stay valid.
    const std::string v4 = R"(<vertex x="0" y="0" z="0"/><vertex x="1" y="0" z="0"/>)"
                           R"(<vertex x="0" y="2" z="0"/><vertex x="0" y="0" z="3"/>)";
    const std::string t4 = R"(<triangle v1="0" v2="2" v3="1"/><triangle v1="0" v2="1" v3="3"/>)"
                           R"(<triangle v1="0" v2="3" v3="2"/><triangle v1="1" v2="2" v3="3"/>)";
    // Only x varies, so a case about the form of a number has that number as its single unusual
    // part.
    auto vertex = [](const std::string& x) { return "<vertex x=\"" + x + R"(" y="0" z="0"/>)"; };
    // Elements inside a comment, an instruction or a CDATA section must not be read as vertices,
    // and neither must names such as vertexes or elements of another namespace. Those are passed
    // over without error. An empty p2 beside a p1 is accepted, while an empty p1 is refused.
    std::vector<RunCase> cases = {
        {"plain", v4, t4, true},
        {"single and double quotes", "<vertex x='1' y=\"2\" z='3'/>" + v4, t4, true},
        {"blanks and line ends between and inside attributes",
         "<vertex\r\n x = \"1\"\ty\n=\n'2'  z\r=\"3\"\t/>\n \r<vertex x=\"1\r\n\" y=\" 2\" "
         "z=\"3\t\"/>" +
             v4,
         "<triangle\rv3 = \"1\"\n v1='0'\r\n v2=\"2\" />\r\r\n" + t4, true},
        {"attributes in any order",
         R"(<vertex z="3" x="1" y="2"/><vertex y="5" z="6" x="4"/><vertex x="7" z="9" y="8"/>)",
         R"(<triangle v3="1" v1="0" v2="2"/><triangle v2="0" v3="1" v1="2"/>)", true},
        {"character references", vertex("&#49;") + vertex("2&#46;5") + v4,
         R"(<triangle v1="&#48;" v2="1" v3="2"/>)" + t4, true},
        {"CDATA, comments and instructions holding elements",
         v4 + R"(<![CDATA[<vertex x="9" y="9" z="9"/>]]><!-- <vertex x="8" y="8" z="8"/> -->)" +
             R"(<?note <vertex x="7" y="7" z="7"/> ?>)" + v4,
         t4 + "<!-- <triangle v1=\"0\" v2=\"1\" v3=\"9\"/> -->" + t4, true},
        {"text and entities between elements", v4 + "some text &amp; more" + v4, t4, true},
        {"attributes the reader passes over", R"(<vertex x="1" y="2" z="3" w="4"/>)" + v4,
         R"(<triangle v1="0" v2="1" v3="2" m:note="a"/>)" + t4, true},
        {"elements written whole or prefixed",
         R"(<vertex x="1" y="2" z="3"></vertex><m2:vertex xmlns:m2=")" + std::string(kCore) +
             R"(" x="4" y="5" z="6"/>)" + v4,
         R"(<triangle v1="0" v2="1" v3="2"> </triangle>)" + t4, true},
        {"end tags right after start tags",
         R"(<vertex x="1" y="2" z="3"></vertex><vertex x="4" y="5" z="6"></vertex >)"
         "<vertex x=\"7\" y=\"8\" z=\"9\"></vertex\r\n\t>" +
             v4,
         R"(<triangle v1="0" v2="1" v3="2"></triangle><triangle v1="3" v2="1" v3="2"></triangle>)" +
             t4,
         true},
        {"end tags that are not the element's or after content",
         R"(<vertex x="1" y="2" z="3"><!-- a --></vertex><vertex x="4" y="5" z="6">)"
         R"(<vertex x="7" y="8" z="9"/></vertex><vertex x="1" y="2" z="3"></vertexa>)" +
             v4,
         t4, false},
        {"elements of another namespace",
         std::string(R"(<vertex xmlns="urn:other" x="1" y="2" z="3"/>)") + v4 +
             R"(<other xmlns="urn:other"><vertex x="5" y="5" z="5"/></other>)",
         t4, true},
        {"names that only begin like the elements",
         R"(<vertexes x="1" y="2" z="3"/><vertex.x x="1"/>)" + v4, t4, true},
        {"colours by base materials and colour groups", v4,
         R"(<triangle v1="0" v2="1" v3="2" pid="5" p1="1"/><triangle v1="0" v2="1" v3="3" )"
         R"(pid="6" p1="0" p2="1" p3="0"/><triangle v1="0" v2="3" v3="2" pid="6" p1="1" p2=""/>)"
         R"(<triangle v2="2" pid="5" v1="0" v3="3"/>)" +
             t4,
         true},
        {"a property index past its group", v4,
         t4 + R"(<triangle v1="0" v2="1" v3="2" pid="6" p1="2"/>)", false},
        {"a property naming no resource", v4, t4 + R"(<triangle v1="0" v2="1" v3="2" pid="9"/>)",
         false},
        {"an empty property index", v4, t4 + R"(<triangle v1="0" v2="1" v3="2" pid="5" p1=""/>)",
         false},
        {"a repeated attribute", v4 + R"(<vertex x="1" x="2" y="0" z="0"/>)", t4, false},
        {"a repeated triangle attribute", v4, t4 + R"(<triangle v1="0" v1="1" v2="2" v3="3"/>)",
         false},
        {"a missing coordinate", v4 + R"(<vertex x="1" z="0"/>)", t4, false},
        {"no blank between attributes", v4 + R"(<vertex x="1"y="2" z="0"/>)", t4, false},
        {"a blank inside the element's end", v4 + R"(<vertex x="1" y="2" z="0" / >)", t4, false},
        {"an attribute without quotes", v4 + R"(<vertex x=1 y="2" z="0"/>)", t4, false},
        {"a less-than sign in a value", v4 + R"(<vertex x="1<" y="2" z="0"/>)", t4, false},
        {"a control character in a value", v4 + "<vertex x=\"1\x01\" y=\"2\" z=\"0\"/>", t4, false},
        {"an entity never declared", v4 + R"(<vertex x="&one;" y="2" z="0"/>)", t4, false},
        {"a comment holding two dashes", v4 + "<!-- a -- b -->" + v4, t4, false},
        {"a vertex past its list", v4, t4 + R"(<triangle v1="0" v2="1" v3="4"/>)", false},
        {"a fault after a run between a CR and an LF", "\r" + v4 + "\n",
         t4 + R"(<triangle v1="0" v2="1" v3="9"/>)", false},
        {"a fault after line ends inside the runs",
         "<vertex x=\"1\"\r\n y=\"2\"\rz=\"3\"/>\n\r" + v4 + "\r\n",
         t4 + "\r\r\n\n" + t4 + "\r" + R"(<triangle v1="0" v2="1" v3="9"/>)", false},
        {"a vertex after the model", v4,
         t4 + R"(</triangles></mesh></object></resources><build/></model><vertex x="1" )"
              R"(y="0" z="0"/><triangles>)",
         false},
    };
    // Numbers in every form an attribute may hold, as coordinates and as indices.
    const std::pair<const char*, std::optional<bool>> numbers[] = {
        {"+1", true},
        {"1e3", true},
        {" 1 ", true},
        {"\t7\n", true},
        {"-0", true},
        {".5", {}},
        {"5.", {}},
        {"1E-3", true},
        {"inf", {}},
        {"-INF", {}},
        {"nan", {}},
        {"20,000", false},
        {"0x10", false},
        {"1e400", false},
        {"1e-50", {}},
        {"", false},
        {"-", false},
        {"+", false},
        {"1.5e", {}},
        {"00012", true},
        {"1.00000001", true},
        {"3.4028235e38", {}},
        {"1e-45", {}},
        {"0.1", true},
        {"123456789012345678901234567890", true},
        {"-.5e-2", {}},
        {"1 2", false},
        {"1\xC3\xA9", false}};
    // The number becomes the x of a vertex in front of the usual four. Where no result is given,
    // as for .5, inf or 1e-50, the two reads need only agree; 1e400 is too large for any float and
    // must be refused.
    for (const auto& [number, ok] : numbers) {
        cases.push_back({number, vertex(number) + v4, t4, ok});
    }
    // Indices are held to stricter forms than coordinates: +1 and 1.0 are refused here though +1
    // is a fine coordinate. Blanks around the digits are allowed. 4294967296 is 2 to the 32nd,
    // which would wrap round to the valid index 0 in 32 bits, so it has to be refused before it is
    // narrowed.
    const std::pair<const char*, std::optional<bool>> indices[] = {
        {"+1", false},  {"01", true},   {" 2 ", true}, {"-1", false},  {"4294967296", false},
        {"1.0", false}, {"0x1", false}, {"", false},   {"3\r\n", true}};
    for (const auto& [index, ok] : indices) {
        // The index is the first corner of an added triangle whose others are 1 and 2. For 01 this
        // gives 1 1 2: a triangle that names a vertex twice is still read, not refused.
        cases.push_back(
            {index, v4, std::string("<triangle v1=\"") + index + R"(" v2="1" v3="2"/>)" + t4, ok});
    }
    for (const RunCase& c : cases) {
        // No line end at all, and the three kinds in use. Since each is inserted next to the
        // case's own text, pairs of CR and LF form or fall apart at the edges of the lists, which
        // changes the count of lines.
        for (const std::string nl : {"", "\n", "\r\n", "\r"}) {
            const std::string xml = runModel(c, nl);
            const test::Read scanned = read(packageOf(xml));
            // The document type sends the whole part through the XML parser's handlers, which
            // makes this read the reference for the one above.
            const test::Read parsed = read(packageOf(withDocumentType(xml)));
            expectSameRead(scanned, parsed,
                           std::string(c.name) + " with line ends of " + std::to_string(nl.size()));
            // Agreement alone would let both reads be wrong in the same way, so where the right
            // outcome is known it is checked too.
            if (c.ok.has_value()) {
                EXPECT_EQ(scanned.ok, *c.ok) << c.name << ": " << scanned.error;
            }
        }
    }
}

TEST(ThreeMf, RunsReadWhereverTheirPartsInflatingCutsThem) {
    // Parts are inflated in runs of 64 KiB. The first cut falls about halfway through
    // the vertices and the second in the triangles; a comment of every length over a few
    // elements' worth before them puts each byte of an element by a cut.
    std::string vertices;
    // The coordinates expected, laid flat. A quarter added to a whole number below 1500 has an
    // exact float value, so the list can be compared without a tolerance.
    std::vector<float> want;
    for (int i = 0; i < 1500; ++i) {
        const std::string x = std::to_string(i) + ".25";
        // Three spellings in turn, so that cuts fall in different kinds of text: double quotes
        // with a closing slash, single quotes with a line end inside the tag, and a separate end
        // tag. They hold one, two and no line ends, which makes three for every three vertices.
        vertices += i % 3 == 0   ? "<vertex x=\"" + x + "\" y=\"1e-2\" z=\"-3\"/>\n"
                    : i % 3 == 1 ? "<vertex z='-3'\r\n y='1e-2' x='" + x + "' />\r"
                                 : "<vertex x=\"" + x + "\" y=\"1e-2\" z=\"-3\"></vertex >";
        want.insert(want.end(), {static_cast<float>(i) + 0.25f, 1e-2f, -3.0f});
    }
    std::string triangles;
    // Each triangle takes three vertices in a row, which gives 1498 triangles; the last is 1497
    // 1498 1499. Every one ends its line.
    for (int i = 0; i + 2 < 1500; ++i) {
        triangles += "<triangle v1=\"" + std::to_string(i) + "\" v2=\"" + std::to_string(i + 1) +
                     "\" v3=\"" + std::to_string(i + 2) + "\"/>\n";
    }
    for (size_t pad = 0; pad < 120; ++pad) {
        const std::string front = std::string(R"(<model xmlns=")") + kCore + "\"><!--" +
                                  std::string(36000 + pad, 'c') +
                                  R"(--><resources><object id="1"><mesh><vertices>)" + vertices +
                                  "</vertices><triangles>" + triangles;
        // Kept apart from front so that the second read can put a broken triangle after the good
        // ones without building the long text again.
        const std::string back =
            R"(</triangles></mesh></object></resources><build><item objectid="1"/></build></model>)";
        SCOPED_TRACE(pad);
        const test::Read r = read(packageOf(front + back));
        ASSERT_TRUE(r.ok) << r.error;
        const test::MeshCopy mesh = test::onlyMesh(r);
        EXPECT_EQ(mesh.vertices, want);
        EXPECT_EQ(mesh.polygonCount, 1498);
        // The last corner of the last triangle, which shows that the end of the list arrived
        // intact and not just the right number of triangles.
        EXPECT_EQ(mesh.polygon(1497)[2], 1499);
        // A fault in the last triangle keeps its line wherever the cut falls.
        const test::Read bad =
            read(packageOf(front + R"(<triangle v1="0" v2="1" v3="1500"/>)" + back));
        EXPECT_EQ(bad.error,
                  "File, m.3mf, is not a valid 3MF file: a triangle names vertex 1500 "
                  "of 1500 (line 2999).\n");
    }
}

TEST(ThreeMf, APackageGivesThePictureItCarries) {
    // The eight bytes of the PNG signature, then text that is no image data. The picture must
    // therefore be handed over byte for byte, judged by its signature and not decoded.
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "rest of the picture";
    // No objects and nothing to build: finding the picture must not depend on the package having a
    // mesh to draw.
    const std::string model3mf = model("", "");
    struct PictureCase {
        const char* name;
        std::vector<std::byte> bytes;
        // Empty means that the package gives no picture, which is not an error.
        std::string picture;
    };
    // The plate pictures differ from the thumbnail by a final 1, so the result shows which entry
    // was taken. With both present the plate is put first in the archive, so the thumbnail must
    // win by its name and not by its place. PNG bytes outside a ZIP are no package and give
    // nothing.
    const PictureCase cases[] = {
        {"a thumbnail", packageOf(model3mf, {{"Metadata/thumbnail.png", png}}), png},
        {"a plate picture", packageOf(model3mf, {{"Metadata/plate_1.png", png + "1"}}), png + "1"},
        {"the thumbnail before a plate",
         packageOf(model3mf,
                   {{"Metadata/plate_1.png", png + "1"}, {"Metadata/thumbnail.png", png}}),
         png},
        {"a thumbnail that is no PNG",
         packageOf(model3mf, {{"Metadata/thumbnail.png", "GIF89a and so on"}}), ""},
        {"no picture", packageOf(model3mf), ""},
        {"not a ZIP", test::ByteWriter().text("\x89PNG\r\n\x1a\n").bytes, ""},
    };
    for (const PictureCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::byte> picture = picture3mf(c.bytes);
        // Built with an explicit length, so that every byte is compared, and an empty result
        // equals the empty string of the cases without a picture.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(picture.data()), picture.size()),
                  c.picture);
    }
}

}  // namespace
}  // namespace facetor
