// Model figures on meshes of known shape: area, volume, box, closed and wound edges,
// degenerate faces, fanned polygons and triangle formats, several meshes, the split
// into slices, and the two printers.
#include "scene/mesh_stats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "test_support.h"

namespace facetor {
namespace {

using Faces = std::vector<std::vector<int32_t>>;

test::MeshCopy meshOf(std::vector<float> vertices, const Faces& faces) {
    test::MeshCopy mesh;
    mesh.vertices = std::move(vertices);
    mesh.vertexCount = static_cast<int32_t>(mesh.vertices.size() / 3);
    for (const std::vector<int32_t>& face : faces) {
        mesh.polygonSizes.push_back(static_cast<int16_t>(face.size()));
        mesh.polygons.insert(mesh.polygons.end(), face.begin(), face.end());
    }
    mesh.polygonCount = static_cast<int32_t>(faces.size());
    return mesh;
}

const std::vector<float> kUnitCube = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0,
                                      0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1};
// Outward quads of the unit cube.
const Faces kCubeQuads = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                          {2, 3, 7, 6}, {1, 2, 6, 5}, {0, 4, 7, 3}};

Faces withoutFirst(Faces faces) {
    faces.erase(faces.begin());
    return faces;
}

Faces reversed(Faces faces) {
    for (std::vector<int32_t>& face : faces) {
        std::reverse(face.begin(), face.end());
    }
    return faces;
}

// The cube's outward quads as triangles.
Faces cubeTriangles() {
    Faces triangles;
    for (const std::vector<int32_t>& q : kCubeQuads) {
        triangles.push_back({q[0], q[1], q[2]});
        triangles.push_back({q[0], q[2], q[3]});
    }
    return triangles;
}

// The cube's triangles each with corners of their own, as an STL file holds them.
test::MeshCopy unweldedCube() {
    std::vector<float> vertices;
    Faces faces;
    for (const std::vector<int32_t>& t : cubeTriangles()) {
        std::vector<int32_t> face;
        for (int32_t corner : t) {
            face.push_back(static_cast<int32_t>(vertices.size() / 3));
            for (int k = 0; k < 3; ++k) {
                // Zeros written as -0 on some faces are the same position.
                const float c = kUnitCube[3 * corner + k];
                vertices.push_back(c == 0.0f && faces.size() % 2 == 1 ? -0.0f : c);
            }
        }
        faces.push_back(face);
    }
    return meshOf(vertices, faces);
}

const std::vector<float> kTetra = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
// Outward faces of the corner tetrahedron, volume 1/6.
const Faces kTetraFaces = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};

struct ShapeCase {
    const char* name;
    test::MeshCopy mesh;
    ModelFormat format;
    double area;
    double volume;
    int64_t triangles;
    int64_t edges;
    int64_t open;
    int64_t nonManifold;
    int64_t misoriented;
    int64_t degenerate;
    bool closed;
};

bool sameFigures(const MeshStats& a, const MeshStats& b) {
    return a.vertexCount == b.vertexCount && a.polygonCount == b.polygonCount &&
           a.triangleCount == b.triangleCount && a.hasBox == b.hasBox && a.boxSize == b.boxSize &&
           a.surfaceArea == b.surfaceArea && a.volume == b.volume && a.edgeCount == b.edgeCount &&
           a.openEdges == b.openEdges && a.nonManifoldEdges == b.nonManifoldEdges &&
           a.misorientedEdges == b.misorientedEdges && a.degenerateFaces == b.degenerateFaces;
}

TEST(MeshStats, KnownShapes) {
    const double tetraArea = 1.5 + std::sqrt(3.0) / 2.0;
    Faces flipped = kTetraFaces;
    std::reverse(flipped[3].begin(), flipped[3].end());
    const std::vector<float> fin = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 1};
    const std::vector<float> line = {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 0, 1, 0};
    const std::vector<float> square = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    const ShapeCase cases[] = {
        {"unit cube of quads", meshOf(kUnitCube, kCubeQuads), ModelFormat::Off, 6, 1, 12, 12, 0, 0,
         0, 0, true},
        {"cube without a face", meshOf(kUnitCube, withoutFirst(kCubeQuads)), ModelFormat::Off, 5, 1,
         10, 12, 4, 0, 0, 0, false},
        {"cube wound inwards", meshOf(kUnitCube, reversed(kCubeQuads)), ModelFormat::Off, 6, -1, 12,
         12, 0, 0, 0, 0, true},
        {"cube of triangles", meshOf(kUnitCube, cubeTriangles()), ModelFormat::Obj, 6, 1, 12, 18, 0,
         0, 0, 0, true},
        {"cube whose faces repeat their corners", unweldedCube(), ModelFormat::Stl, 6, 1, 12, 18, 0,
         0, 0, 0, true},
        {"tetrahedron", meshOf(kTetra, kTetraFaces), ModelFormat::Off, tetraArea, 1.0 / 6.0, 4, 6,
         0, 0, 0, 0, true},
        // The flipped face runs each of its three edges as its neighbour does.
        {"tetrahedron with a face flipped", meshOf(kTetra, flipped), ModelFormat::Off, tetraArea,
         -1.0 / 6.0, 4, 6, 0, 0, 3, 0, true},
        // Three triangles on the edge 0-1: one edge on three faces, six open ones.
        {"three faces on one edge", meshOf(fin, {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}}),
         ModelFormat::Off, 1.5, 0.0, 3, 7, 6, 1, 0, 0, false},
        // A repeated corner, corners in one line, two corners, one corner; one sound face.
        {"degenerate faces", meshOf(line, {{0, 1, 1}, {1, 2, 3}, {0, 3}, {3}, {0, 2, 4}}),
         ModelFormat::Off, 1, 0, 3, 7, 6, 0, 0, 4, false},
        // A polygon format fans the square; a triangle format draws its first three corners.
        {"square fanned", meshOf(square, {{0, 1, 2, 3}}), ModelFormat::Off, 1, 0, 2, 4, 4, 0, 0, 0,
         false},
        {"square in a triangle format", meshOf(square, {{0, 1, 2, 3}}), ModelFormat::ThreeDs, 0.5,
         0, 1, 3, 3, 0, 0, 0, false},
        {"two-corner face in a triangle format", meshOf(square, {{0, 1}, {0, 1, 2}}),
         ModelFormat::Md2, 0.5, 0, 1, 3, 3, 0, 0, 1, false},
    };
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Scene scene = test::sceneOf({c.mesh}, c.format);
        const ModelStats stats = computeModelStats(scene);
        ASSERT_FALSE(stats.cancelled);
        ASSERT_EQ(stats.meshes.size(), 1u);
        const MeshStats& s = stats.meshes[0];
        EXPECT_NEAR(s.surfaceArea, c.area, 1e-9);
        EXPECT_NEAR(s.volume, c.volume, 1e-9);
        EXPECT_EQ(s.triangleCount, c.triangles);
        EXPECT_EQ(s.edgeCount, c.edges);
        EXPECT_EQ(s.openEdges, c.open);
        EXPECT_EQ(s.nonManifoldEdges, c.nonManifold);
        EXPECT_EQ(s.misorientedEdges, c.misoriented);
        EXPECT_EQ(s.degenerateFaces, c.degenerate);
        EXPECT_EQ(s.closed(), c.closed);
        EXPECT_EQ(s.consistentlyWound(), c.misoriented == 0);
        EXPECT_EQ(s.vertexCount, c.mesh.vertexCount);
        EXPECT_EQ(s.polygonCount, c.mesh.polygonCount);
        // Worked on a share of its positions at a time, the shape has the same figures.
        const ModelStats shared = computeModelStats(scene, {.threads = 2, .workBytes = 1});
        ASSERT_EQ(shared.meshes.size(), 1u);
        EXPECT_TRUE(sameFigures(shared.meshes[0], s));
    }
}

TEST(MeshStats, SeveralMeshesAndTheirTotal) {
    std::vector<float> moved = kTetra;
    for (size_t i = 0; i < moved.size(); i += 3) {
        moved[i] += 3.0f;  // x from 3 to 4
    }
    const Scene scene = test::sceneOf({meshOf(kUnitCube, kCubeQuads), meshOf(moved, kTetraFaces),
                                       meshOf(kUnitCube, withoutFirst(kCubeQuads))});
    const ModelStats stats = computeModelStats(scene);
    ASSERT_EQ(stats.meshes.size(), 3u);
    EXPECT_EQ(stats.meshes[1].boxSize, (std::array<double, 3>{1, 1, 1}));
    // Moving a closed mesh keeps its volume.
    EXPECT_NEAR(stats.meshes[1].volume, 1.0 / 6.0, 1e-9);
    const MeshStats& total = stats.total;
    EXPECT_EQ(total.meshCount, 3);
    EXPECT_EQ(total.vertexCount, 8 + 4 + 8);
    EXPECT_EQ(total.polygonCount, 6 + 4 + 5);
    EXPECT_EQ(total.triangleCount, 12 + 4 + 10);
    EXPECT_NEAR(total.surfaceArea, 6 + 1.5 + std::sqrt(3.0) / 2.0 + 5, 1e-9);
    EXPECT_NEAR(total.volume, 1 + 1.0 / 6.0 + 1, 1e-9);
    EXPECT_EQ(total.edgeCount, 12 + 6 + 12);
    EXPECT_EQ(total.openEdges, 4);
    EXPECT_FALSE(total.closed());
    EXPECT_TRUE(total.hasBox);
    EXPECT_EQ(total.boxSize, (std::array<double, 3>{4, 1, 1}));

    // Segments of a line mesh are no faces: none is degenerate, none has an edge.
    test::MeshCopy lines = meshOf({0, 0, 0, 1, 0, 0, 1, 2, 0}, {{0, 1}, {1, 2}});
    Scene withLines = test::sceneOf({meshOf(kUnitCube, cubeTriangles()), lines}, ModelFormat::Gltf);
    withLines.meshes[1].kind = MeshKind::Lines;
    const ModelStats lineStats = computeModelStats(withLines);
    ASSERT_EQ(lineStats.meshes.size(), 2u);
    EXPECT_EQ(lineStats.meshes[1].polygonCount, 0);
    EXPECT_EQ(lineStats.meshes[1].degenerateFaces, 0);
    EXPECT_EQ(lineStats.meshes[1].edgeCount, 0);
    EXPECT_EQ(lineStats.meshes[1].boxSize, (std::array<double, 3>{1, 2, 0}));
    EXPECT_EQ(lineStats.total.polygonCount, 12);
    EXPECT_EQ(lineStats.total.degenerateFaces, 0);
    EXPECT_TRUE(lineStats.total.closed());

    const ModelStats none = computeModelStats(Scene{});
    EXPECT_TRUE(none.meshes.empty());
    EXPECT_FALSE(none.total.hasBox);
    EXPECT_FALSE(none.total.closed());
}

// A closed torus of rings x segments quads, each split into two triangles.
test::MeshCopy torus(int rings, int segments) {
    std::vector<float> vertices;
    Faces faces;
    for (int i = 0; i < rings; ++i) {
        const double u = 2 * std::numbers::pi * i / rings;
        for (int j = 0; j < segments; ++j) {
            const double v = 2 * std::numbers::pi * j / segments;
            vertices.push_back(static_cast<float>((3 + std::cos(v)) * std::cos(u)));
            vertices.push_back(static_cast<float>((3 + std::cos(v)) * std::sin(u)));
            vertices.push_back(static_cast<float>(std::sin(v)));
        }
    }
    auto at = [&](int i, int j) { return (i % rings) * segments + (j % segments); };
    for (int i = 0; i < rings; ++i) {
        for (int j = 0; j < segments; ++j) {
            faces.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
            faces.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
        }
    }
    return meshOf(vertices, faces);
}

// A mesh big enough to be split into slices gives the figures of one thread with four,
// and a torus is closed with three edges to every two faces.
TEST(MeshStats, SlicedWorkGivesTheSameFigures) {
    const Scene scene = test::sceneOf({torus(400, 300)});
    const ModelStats one = computeModelStats(scene, {.threads = 1});
    const ModelStats four = computeModelStats(scene, {.threads = 4});
    const MeshStats& a = one.total;
    const MeshStats& b = four.total;
    EXPECT_EQ(a.triangleCount, 240000);
    EXPECT_EQ(a.edgeCount, 360000);
    EXPECT_TRUE(a.closed());
    EXPECT_TRUE(a.consistentlyWound());
    EXPECT_EQ(a.degenerateFaces, 0);
    // Near the smooth torus's 2 pi^2 R r^2 and 4 pi^2 R r.
    EXPECT_NEAR(a.volume, 2 * std::numbers::pi * std::numbers::pi * 3, 0.01);
    EXPECT_NEAR(a.surfaceArea, 4 * std::numbers::pi * std::numbers::pi * 3, 0.01);
    EXPECT_EQ(a.surfaceArea, b.surfaceArea);
    EXPECT_EQ(a.volume, b.volume);
    EXPECT_EQ(a.edgeCount, b.edgeCount);
    EXPECT_EQ(a.openEdges, b.openEdges);
    EXPECT_EQ(a.misorientedEdges, b.misorientedEdges);
}

// The torus with every triangle's corners its own, as an STL file holds them, zeros
// written as -0 on every other triangle, a strip of its triangles flipped and one
// repeated three times (three faces on each of its edges).
test::MeshCopy unweldedTorus() {
    const test::MeshCopy welded = torus(300, 200);
    std::vector<float> vertices;
    Faces faces;
    const size_t triangles = welded.polygons.size() / 3;
    for (size_t t = 0; t < triangles; ++t) {
        std::vector<int32_t> face;
        for (size_t k = 0; k < 3; ++k) {
            face.push_back(static_cast<int32_t>(vertices.size() / 3));
            const auto corner = static_cast<size_t>(welded.polygons[3 * t + k]);
            for (size_t axis = 0; axis < 3; ++axis) {
                const float c = welded.vertices[3 * corner + axis];
                vertices.push_back(c == 0.0f && t % 2 == 1 ? -0.0f : c);
            }
        }
        if (t % 997 == 0) {
            std::swap(face[1], face[2]);
        }
        faces.push_back(face);
        if (t == 1234) {
            faces.push_back(face);
            faces.push_back(face);
        }
    }
    return meshOf(vertices, faces);
}

// A mesh whose welding and edges would pass the work's memory is worked on in shares of
// its positions: the figures are those of the whole at once, and the work holds no more
// than it may.
TEST(MeshStats, WorkOnSharesOfPositionsGivesTheSameFigures) {
    struct Case {
        const char* name;
        test::MeshCopy mesh;
        ModelFormat format;
    };
    const Case cases[] = {
        {"welded torus", torus(400, 300), ModelFormat::Off},
        {"torus of triangles with corners of their own", unweldedTorus(), ModelFormat::Stl},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Scene scene = test::sceneOf({c.mesh}, c.format);
        const ModelStats whole = computeModelStats(scene, {.threads = 3});
        ASSERT_GT(whole.workBytes, size_t{1} << 20);  // the whole at once takes more
        // The smaller limit leaves no room to keep each vertex's share for the torus of
        // corners of their own.
        for (const size_t limit : {size_t{1} << 20, size_t{1} << 19}) {
            for (int threads : {1, 4}) {
                const ModelStats shared =
                    computeModelStats(scene, {.threads = threads, .workBytes = limit});
                ASSERT_EQ(shared.meshes.size(), 1u);
                EXPECT_TRUE(sameFigures(shared.meshes[0], whole.meshes[0]))
                    << threads << " threads, " << limit << " bytes";
                EXPECT_LE(shared.workBytes, limit);
            }
        }
    }
}

TEST(MeshStats, CancelledWorkGivesNoFigures) {
    const Scene scene = test::sceneOf({torus(400, 300), meshOf(kUnitCube, kCubeQuads)});
    std::atomic<bool> cancelled{true};
    const ModelStats stats = computeModelStats(scene, {.threads = 2, .cancelled = &cancelled});
    EXPECT_TRUE(stats.cancelled);
    EXPECT_TRUE(stats.meshes.empty());
}

// A scene whose arrays do not hold together (loadModel refuses such files, but the
// figures are worked out from whatever they are given): faces that pass the indices or
// name missing vertices draw nothing, and nothing is read outside the arrays.
TEST(MeshStats, BrokenFacesArePassedOver) {
    test::MeshCopy mesh = meshOf(kTetra, {{0, 2, 1}, {0, 9, 3}, {0, -1, 3}});
    mesh.polygonSizes.push_back(40);  // passes the end of the indices
    mesh.polygonSizes.push_back(-3);
    mesh.polygonCount = 5;
    Scene scene;
    scene.format = ModelFormat::Off;
    scene.allVertices.assign(mesh.vertices.begin(), mesh.vertices.end());
    scene.allPolygons.assign(mesh.polygons.begin(), mesh.polygons.end());
    scene.allPolygonSizes.assign(mesh.polygonSizes.begin(), mesh.polygonSizes.end());
    Mesh m;
    m.vertexCount = 4;
    m.polygonCount = 5;
    m.vertices = {0, 4};
    m.polygons = {0, static_cast<uint32_t>(mesh.polygons.size())};
    m.polygonSizes = {0, 5};
    computeBounds(scene.vertices(m), m.bounds, m.centerOfMass);
    scene.meshes.push_back(m);
    scene.meshCount = 1;
    const ModelStats stats = computeModelStats(scene);
    const MeshStats& s = stats.meshes[0];
    EXPECT_NEAR(s.surfaceArea, 0.5, 1e-12);
    EXPECT_EQ(s.triangleCount, 1);
    EXPECT_EQ(s.edgeCount, 3);
    EXPECT_EQ(s.degenerateFaces, 4);
    EXPECT_TRUE(sameFigures(computeModelStats(scene, {.workBytes = 1}).meshes[0], s));
}

TEST(MeshStats, PrintersShowEveryFigureAndWhatTheVolumeMeans) {
    const Scene closed = test::sceneOf({meshOf(kUnitCube, kCubeQuads)});
    const std::string report = statsReport(computeModelStats(closed));
    EXPECT_NE(report.find("Model (one mesh)\n"), std::string::npos) << report;
    EXPECT_NE(report.find("  Surface area        6\n"), std::string::npos) << report;
    EXPECT_NE(report.find("  Volume              1\n"), std::string::npos) << report;
    EXPECT_NE(report.find("  Box size            1 x 1 x 1\n"), std::string::npos) << report;
    EXPECT_NE(report.find("  Closed              yes\n"), std::string::npos) << report;
    EXPECT_NE(report.find("cones from the origin"), std::string::npos) << report;
    EXPECT_EQ(report.find("Mesh 1"), std::string::npos) << report;

    const Scene two =
        test::sceneOf({meshOf(kUnitCube, kCubeQuads), meshOf(kUnitCube, withoutFirst(kCubeQuads))});
    const ModelStats stats = computeModelStats(two);
    const std::string both = statsReport(stats);
    EXPECT_NE(both.find("Total of 2 meshes\n"), std::string::npos) << both;
    EXPECT_NE(both.find("Mesh 2\n"), std::string::npos) << both;
    EXPECT_NE(both.find("  Volume              2  (not enclosed)\n"), std::string::npos) << both;
    EXPECT_NE(both.find("  Open edges          4\n"), std::string::npos) << both;

    const std::string info = statsInfoLines(stats);
    EXPECT_NE(info.find("stats mesh 0: triangles 12 box 1 1 1 area 6 volume 1 closed yes "
                        "wound-consistently yes edges 12 open-edges 0 non-manifold-edges 0 "
                        "misoriented-edges 0 degenerate-faces 0\n"),
              std::string::npos)
        << info;
    EXPECT_NE(info.find("stats mesh 1: triangles 10 box 1 1 1 area 5 volume 1 closed no "),
              std::string::npos)
        << info;
    EXPECT_NE(info.find("stats total: triangles 22 box 1 1 1 area 11 volume 2 closed no "),
              std::string::npos)
        << info;
    EXPECT_NE(info.find("\nvolume: the volume is what a closed"), std::string::npos) << info;
}

}  // namespace
}  // namespace facetor
