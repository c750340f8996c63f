// Corner normals for smooth shading: creases kept and rounded by the angle, positions
// equal bit for bit shared, corners weighted by their angle, the file's own normals
// taken as given, hostile indices, big fans, and the same result on any thread count.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <vector>

#include "render/smooth_normals.h"
#include "render/weld.h"
#include "scene/normals.h"
#include "scene/scene_builder.h"
#include "test_support.h"

namespace facetor {
namespace {

using Normal = std::array<double, 3>;

Normal unpack(const int16_t* n) {
    return {n[0] / 32767.0, n[1] / 32767.0, n[2] / 32767.0};
}

void expectNear(const Normal& got, const Normal& want, double tolerance = 2e-3) {
    const double length = std::sqrt(want[0] * want[0] + want[1] * want[1] + want[2] * want[2]);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(got[k], want[k] / length, tolerance) << "component " << k;
    }
}

MeshSpans spansOf(const test::MeshCopy& m) {
    return {m.vertices, m.polygons, m.polygonSizes, {}};
}

std::vector<int16_t> cornerNormals(const test::MeshCopy& m, float angle, int threads = 1,
                                   bool triangles = false) {
    std::vector<int16_t> out(3 * m.polygons.size(), 99);
    EXPECT_TRUE(computeMeshCornerNormals(spansOf(m), triangles, angle, threads, out.data()));
    return out;
}

// A unit cube centred on the origin, its six faces wound outwards: over eight shared
// vertices, or with four vertices of its own for every face (as an unwelded file has it).
test::MeshCopy cube(bool shared) {
    const float c[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                           {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
    const int32_t faces[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                                 {2, 3, 7, 6}, {1, 2, 6, 5}, {0, 4, 7, 3}};
    test::MeshCopy m;
    if (shared) {
        for (const auto& v : c) {
            m.vertices.insert(m.vertices.end(), {v[0], v[1], v[2]});
        }
    }
    for (const auto& face : faces) {
        m.polygonSizes.push_back(4);
        for (int32_t corner : face) {
            if (shared) {
                m.polygons.push_back(corner);
            } else {
                m.polygons.push_back(static_cast<int32_t>(m.vertices.size() / 3));
                m.vertices.insert(m.vertices.end(), {c[corner][0], c[corner][1], c[corner][2]});
            }
        }
    }
    return m;
}

// The normal of the face polygon p of the cube: the axis its corners share.
Normal cubeFaceNormal(const test::MeshCopy& m, size_t p) {
    Normal sum{0, 0, 0};
    for (size_t k = 0; k < 4; ++k) {
        const float* v = m.vertices.data() + 3 * m.polygons[4 * p + k];
        for (int a = 0; a < 3; ++a) {
            sum[a] += v[a];
        }
    }
    return {sum[0] / 4, sum[1] / 4, sum[2] / 4};
}

TEST(SmoothNormalsTest, CubeKeepsItsEdgesAtFortyDegreesAndRoundsAtOneEighty) {
    for (bool shared : {true, false}) {
        SCOPED_TRACE(shared ? "shared vertices" : "a vertex per face corner");
        const test::MeshCopy m = cube(shared);
        const std::vector<int16_t> sharp = cornerNormals(m, 40.0f);
        const std::vector<int16_t> round = cornerNormals(m, 180.0f);
        for (size_t corner = 0; corner < m.polygons.size(); ++corner) {
            expectNear(unpack(&sharp[3 * corner]), cubeFaceNormal(m, corner / 4));
            // All three faces at a cube corner count alike: the normal points out of it.
            const float* v = m.vertices.data() + 3 * m.polygons[corner];
            expectNear(unpack(&round[3 * corner]), {v[0], v[1], v[2]});
        }
    }
}

TEST(SmoothNormalsTest, TheCreaseAngleDecidesWhichFacesMeet) {
    // Two triangles folded along the x axis, each tilted `tilt` degrees from the plane.
    for (const double tilt : {10.0, 25.0, 35.0}) {
        SCOPED_TRACE(tilt);
        const double t = tilt * M_PI / 180.0;
        const float y = static_cast<float>(std::cos(t));
        const float z = static_cast<float>(std::sin(t));
        test::MeshCopy m;
        m.vertices = {-1, 0, 0, 1, 0, 0, 0, y, z, 0, -y, z};
        m.polygons = {0, 1, 2, 1, 0, 3};
        m.polygonSizes = {3, 3};
        const double between = 2 * tilt;  // the angle between the two face normals
        for (const float angle : {20.0f, 40.0f, 60.0f, 90.0f}) {
            const std::vector<int16_t> n = cornerNormals(m, angle);
            const Normal first = unpack(&n[0]);
            if (between <= angle) {
                expectNear(first, {0, 0, 1});  // both faces: the fold rounds
            } else {
                expectNear(first, {0, -z, y});  // its own face alone
            }
        }
    }
}

TEST(SmoothNormalsTest, CornersCountByTheirAngleNotByHowManyTrianglesMeet) {
    // At the origin, a fold of 30 degrees: on one side four thin triangles whose angles
    // there add up to 90 degrees, on the other one triangle of 90 degrees. Weighted by
    // angle the two sides count alike, so the normal there halves the fold.
    const double fold = 15.0 * M_PI / 180.0;
    const auto s = static_cast<float>(std::sin(fold));
    const auto c = static_cast<float>(std::cos(fold));
    test::MeshCopy m;
    // Side A in the plane through the x axis tilted +15 degrees about it (y > 0).
    m.vertices = {0, 0, 0};
    for (int k = 0; k <= 4; ++k) {
        const double a = (-45.0 + 22.5 * k) * M_PI / 180.0;
        const auto x = static_cast<float>(std::sin(a));
        const auto along = static_cast<float>(std::cos(a));
        m.vertices.insert(m.vertices.end(), {x, along * c, along * s});
    }
    // Side B: one triangle tilted -15 degrees (y < 0).
    m.vertices.insert(m.vertices.end(), {static_cast<float>(std::sin(M_PI / 4)),
                                         -static_cast<float>(std::cos(M_PI / 4)) * c,
                                         static_cast<float>(std::cos(M_PI / 4)) * s});
    m.vertices.insert(m.vertices.end(), {-static_cast<float>(std::sin(M_PI / 4)),
                                         -static_cast<float>(std::cos(M_PI / 4)) * c,
                                         static_cast<float>(std::cos(M_PI / 4)) * s});
    for (int32_t k = 1; k <= 4; ++k) {
        m.polygons.insert(m.polygons.end(), {0, k + 1, k});
        m.polygonSizes.push_back(3);
    }
    m.polygons.insert(m.polygons.end(), {0, 7, 6});
    m.polygonSizes.push_back(3);
    const std::vector<int16_t> n = cornerNormals(m, 40.0f);
    for (size_t p = 0; p < 5; ++p) {
        expectNear(unpack(&n[9 * p]), {0, 0, 1});
    }
}

// A sphere of triangles with three vertices of its own each, as an STL file has it.
test::MeshCopy unweldedSphere(int stacks, int slices) {
    test::MeshCopy m;
    auto point = [&](int i, int j) -> std::array<float, 3> {
        const double phi = M_PI * i / stacks;
        const double theta = 2 * M_PI * (j % slices) / slices;
        return {static_cast<float>(std::sin(phi) * std::cos(theta)),
                static_cast<float>(std::cos(phi)),
                static_cast<float>(std::sin(phi) * std::sin(theta))};
    };
    auto triangle = [&](std::array<float, 3> a, std::array<float, 3> b, std::array<float, 3> c) {
        for (const auto& p : {a, b, c}) {
            m.polygons.push_back(static_cast<int32_t>(m.vertices.size() / 3));
            m.vertices.insert(m.vertices.end(), {p[0], p[1], p[2]});
        }
        m.polygonSizes.push_back(3);
    };
    for (int i = 0; i < stacks; ++i) {
        for (int j = 0; j < slices; ++j) {
            triangle(point(i, j), point(i, j + 1), point(i + 1, j + 1));
            triangle(point(i, j), point(i + 1, j + 1), point(i + 1, j));
        }
    }
    return m;
}

TEST(SmoothNormalsTest, AnUnweldedSphereSmoothsThroughItsEqualPositions) {
    const test::MeshCopy m = unweldedSphere(24, 32);
    const std::vector<int16_t> n = cornerNormals(m, 40.0f, 1, true);
    double worst = 1.0;
    for (size_t corner = 0; corner < m.polygons.size(); ++corner) {
        const float* v = m.vertices.data() + 3 * m.polygons[corner];
        const Normal got = unpack(&n[3 * corner]);
        worst = std::min(worst, got[0] * v[0] + got[1] * v[1] + got[2] * v[2]);
    }
    // Each corner's normal is close to the radius through it, not to its facet's.
    EXPECT_GT(worst, 0.995);
}

TEST(SmoothNormalsTest, TheResultIsTheSameOnAnyNumberOfThreads) {
    const test::MeshCopy m = unweldedSphere(160, 256);  // 81,920 triangles
    ASSERT_GT(m.polygonSizes.size(), size_t{2} << 15);  // several slices
    const std::vector<int16_t> one = cornerNormals(m, 40.0f, 1, true);
    EXPECT_EQ(cornerNormals(m, 40.0f, 4, true), one);
    EXPECT_EQ(cornerNormals(m, 40.0f, 7, true), one);
}

TEST(SmoothNormalsTest, BigFansGroupTheirCornersByTheirNormals) {
    // Half a disc of 300 triangles about the origin, from +x through +y to -x, the part
    // past the y axis folded up by 90 degrees into the plane x = 0: the centre has 300
    // corners in two groups.
    test::MeshCopy m;
    m.vertices = {0, 0, 0};
    const int n = 300;
    for (int k = 0; k <= n; ++k) {
        const double a = M_PI * k / n;  // half a turn, from +x through +y to -x
        const auto x = static_cast<float>(std::cos(a));
        const auto y = static_cast<float>(std::sin(a));
        m.vertices.insert(m.vertices.end(), {x < 0 ? 0.0f : x, y, x < 0 ? -x : 0.0f});
    }
    for (int32_t k = 1; k <= n; ++k) {
        m.polygons.insert(m.polygons.end(), {0, k, k + 1});
        m.polygonSizes.push_back(3);
    }
    ASSERT_GT(static_cast<size_t>(n), kMaxPairwiseCorners);
    const std::vector<int16_t> normals = cornerNormals(m, 40.0f);
    expectNear(unpack(&normals[0]), {0, 0, 1});            // the flat half
    expectNear(unpack(&normals[9 * (n - 1)]), {1, 0, 0});  // the folded half
    const std::vector<int16_t> round = cornerNormals(m, 180.0f);
    expectNear(unpack(&round[0]), {1, 0, 1}, 0.02);  // both halves alike
}

TEST(SmoothNormalsTest, PolygonsNotDrawnAndIndicesOutsideTheMeshAreSafe) {
    test::MeshCopy m;
    m.vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    // A good triangle, one naming a vertex past the mesh, one negative, a segment, and
    // sizes that reach past the indices.
    m.polygons = {0, 1, 2, 0, 1, 7, -1, 1, 2, 0, 1, 2};
    m.polygonSizes = {3, 3, 3, 2, 3};
    const std::vector<int16_t> n = cornerNormals(m, 40.0f);
    expectNear(unpack(&n[0]), {0, 0, 1});
    for (size_t corner = 3; corner < m.polygons.size(); ++corner) {
        expectNear(unpack(&n[3 * corner]), {0, 0, 1});
    }
}

TEST(SmoothNormalsTest, FileNormalsAreUsedAsGivenAndUnusableOnesAreWorkedOut) {
    // A flat quad of two triangles whose file normals lean four ways; one of them is of
    // length 0 and one not a number, which get the worked-out (0, 0, 1).
    const float nan = std::nanf("");
    const std::vector<std::array<float, 3>> given = {{1, 0, 1}, {0, 2, 2}, {0, 0, 0}, {nan, 0, 1}};
    for (const bool perCorner : {false, true}) {
        SCOPED_TRACE(perCorner ? "per corner" : "per vertex");
        SceneBuilder build(1 << 20);
        ASSERT_TRUE(build.beginMesh());
        const float quad[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
        std::copy(std::begin(quad), std::end(quad), build.addVertices(4));
        const int32_t corners[] = {0, 1, 2, 0, 2, 3};
        std::copy(std::begin(corners), std::end(corners), build.addIndices(6));
        build.addPolygon(3);
        build.addPolygon(3);
        float* normals = build.addNormals(perCorner ? 6 : 4, perCorner);
        ASSERT_NE(normals, nullptr);
        for (size_t k = 0; k < (perCorner ? 6u : 4u); ++k) {
            const auto& g = given[perCorner ? static_cast<size_t>(corners[k]) : k];
            std::copy(g.begin(), g.end(), normals + 3 * k);
        }
        LoadResult r = build.finish();
        ASSERT_TRUE(r.ok);
        ASSERT_EQ(r.scene.meshes[0].normals.count, perCorner ? 6u : 4u);
        prepareCornerNormals(r.scene, 40.0f);
        ASSERT_TRUE(hasCornerNormals(r.scene));
        const int16_t* n = r.scene.cornerNormals.values.data();
        const Normal want[] = {{1, 0, 1}, {0, 1, 1}, {0, 0, 1}, {1, 0, 1}, {0, 0, 1}, {0, 0, 1}};
        for (size_t k = 0; k < 6; ++k) {
            SCOPED_TRACE(k);
            expectNear(unpack(n + 3 * k), want[k]);
        }
    }
}

TEST(SmoothNormalsTest, SceneNormalsFollowTheWeldedDrawingAndTheMeshesOrder) {
    // Two meshes, each an unwelded cube of triangles as STL gives it, drawn welded.
    const test::MeshCopy loose = cube(false);
    test::MeshCopy looseTriangles = loose;
    looseTriangles.polygons.clear();
    looseTriangles.polygonSizes.clear();
    for (size_t p = 0; p < 6; ++p) {
        const int32_t* q = loose.polygons.data() + 4 * p;
        looseTriangles.polygons.insert(looseTriangles.polygons.end(),
                                       {q[0], q[1], q[2], q[0], q[2], q[3]});
        looseTriangles.polygonSizes.insert(looseTriangles.polygonSizes.end(), {3, 3});
    }
    Scene scene = test::sceneOf({looseTriangles, looseTriangles}, ModelFormat::Stl);
    prepareDrawing(scene);
    ASSERT_TRUE(drawnWelded(scene));
    prepareCornerNormals(scene, 180.0f);
    ASSERT_TRUE(hasCornerNormals(scene));
    EXPECT_EQ(scene.cornerNormals.creaseAngle, 180.0f);
    for (const Mesh& mesh : scene.meshes) {
        for (uint32_t k = 0; k < mesh.polygons.count; ++k) {
            const int32_t vertex = scene.allPolygons[mesh.polygons.first + k];
            const float* v = scene.vertices(mesh).data() + 3 * vertex;
            expectNear(
                unpack(scene.cornerNormals.values.data() + 3 * (size_t{mesh.polygons.first} + k)),
                {v[0], v[1], v[2]}, 0.05);
        }
    }
}

TEST(SmoothNormalsTest, ACancelledComputationGivesNone) {
    Scene scene = test::sceneOf({unweldedSphere(8, 8)}, ModelFormat::Stl);
    std::atomic<bool> cancelled{true};
    const CornerNormals none = computeCornerNormals(scene, 40.0f, 2, &cancelled);
    EXPECT_EQ(none.generation, 0u);
    EXPECT_TRUE(none.values.empty());
    const CornerNormals some = computeCornerNormals(scene, 40.0f, 2);
    EXPECT_NE(some.generation, 0u);
    EXPECT_EQ(some.values.size(), 3 * scene.allPolygons.size());
}

}  // namespace
}  // namespace facetor
