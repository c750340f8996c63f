// Corner normals for smooth shading: creases kept and rounded by the angle, positions
// equal bit for bit shared, corners weighted by their angle, the file's own normals
// taken as given, hostile indices, big fans, and the same result on any thread count.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <random>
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

// The corner normals worked out the plain way, in double: every polygon's Newell normal,
// every corner's exact angle, the corners grouped by their position's bits in a map, and
// each corner summing the corners there whose polygon lies within the angle of its own.
// Corners whose answer a rounding could change are marked unsure: a polygon there near
// the crease angle from theirs, or a sum that nearly cancels; so are those of positions
// shared by more than kMaxPairwiseCorners, which are grouped instead.
struct ReferenceNormals {
    std::vector<Normal> normals;
    std::vector<bool> sure;
};

ReferenceNormals referenceNormals(const test::MeshCopy& m, bool triangles, double angle) {
    const size_t vertexCount = m.vertices.size() / 3;
    const double cosine = std::cos(angle * M_PI / 180.0);
    auto vertex = [&](int32_t i) {
        const float* v = m.vertices.data() + 3 * static_cast<size_t>(i);
        return Normal{v[0], v[1], v[2]};
    };
    auto minus = [](const Normal& a, const Normal& b) {
        return Normal{a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    };
    auto dotOf = [](const Normal& a, const Normal& b) {
        return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    };
    auto crossOf = [](const Normal& a, const Normal& b) {
        return Normal{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                      a[0] * b[1] - a[1] * b[0]};
    };
    auto unit = [&](const Normal& n) {
        const double length = std::sqrt(dotOf(n, n));
        return length > 0 ? Normal{n[0] / length, n[1] / length, n[2] / length} : Normal{0, 0, 0};
    };
    struct Corner {
        size_t index;
        Normal face;
        double weight;
    };
    ReferenceNormals out;
    out.normals.assign(m.polygons.size(), Normal{0, 0, 1});
    out.sure.assign(m.polygons.size(), true);
    std::map<std::array<uint32_t, 3>, std::vector<Corner>> at;
    size_t start = 0;
    for (const int16_t size : m.polygonSizes) {
        const size_t n = size > 0 ? static_cast<size_t>(size) : 0;
        if (n > m.polygons.size() - start) {
            break;
        }
        const size_t drawn = triangles ? 3 : n;
        bool inside = n >= drawn && drawn >= 3;
        for (size_t k = 0; k < drawn && inside; ++k) {
            inside = static_cast<uint32_t>(m.polygons[start + k]) < vertexCount;
        }
        if (inside) {
            Normal newell{0, 0, 0};
            for (size_t k = 0; k < drawn; ++k) {
                const Normal p = vertex(m.polygons[start + k]);
                const Normal q = vertex(m.polygons[start + (k + 1) % drawn]);
                newell[0] += (p[1] - q[1]) * (p[2] + q[2]);
                newell[1] += (p[2] - q[2]) * (p[0] + q[0]);
                newell[2] += (p[0] - q[0]) * (p[1] + q[1]);
            }
            const Normal face = unit(newell);
            for (size_t k = 0; k < drawn; ++k) {
                const int32_t index = m.polygons[start + k];
                const Normal here = vertex(index);
                const Normal a = minus(vertex(m.polygons[start + (k + drawn - 1) % drawn]), here);
                const Normal b = minus(vertex(m.polygons[start + (k + 1) % drawn]), here);
                const Normal c = crossOf(a, b);
                const double sine = std::sqrt(dotOf(c, c));
                const double weight = sine > 0 ? std::atan2(sine, dotOf(a, b)) : 0.0;
                std::array<uint32_t, 3> bits;
                std::memcpy(bits.data(), m.vertices.data() + 3 * static_cast<size_t>(index), 12);
                at[bits].push_back({start + k, face, weight});
            }
        }
        start += n;
    }
    for (const auto& [bits, corners] : at) {
        for (const Corner& own : corners) {
            if (corners.size() > kMaxPairwiseCorners) {
                out.sure[own.index] = false;
            }
            const bool none = dotOf(own.face, own.face) == 0;
            Normal sum{0, 0, 0};
            double total = 0;
            for (const Corner& other : corners) {
                const double d = dotOf(own.face, other.face);
                // Polygons are held to the angle with a little room, so that faces at
                // exactly the angle (their own, at 0 degrees) count.
                if (!none && d > cosine - 1e-4 && d < cosine - 1e-9) {
                    out.sure[own.index] = false;
                }
                if (none || d >= cosine - 1e-6) {
                    for (int a = 0; a < 3; ++a) {
                        sum[a] += other.weight * other.face[a];
                    }
                    total += other.weight;
                }
            }
            const double length = std::sqrt(dotOf(sum, sum));
            if (length < 0.05 * total || length < 1e-3) {
                out.sure[own.index] = false;
            }
            const Normal n = length > 0 ? unit(sum) : own.face;
            out.normals[own.index] = dotOf(n, n) > 0 ? n : Normal{0, 0, 1};
        }
    }
    return out;
}

// Random polygons over a few positions: vertices on a small lattice, many of them at
// positions an earlier vertex has (so only the bits join them), polygons of three to
// five corners or triangles only, and a few polygons not drawn (too few corners, an
// index past the mesh or negative).
test::MeshCopy randomMesh(std::mt19937& random, int lattice, size_t vertexCount,
                          size_t polygonCount, bool trianglesOnly, int copiesInTen) {
    test::MeshCopy m;
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    for (size_t i = 0; i < vertexCount; ++i) {
        if (i > 0 && pick(10) < copiesInTen) {
            const size_t from = static_cast<size_t>(pick(static_cast<int>(i)));
            for (int a = 0; a < 3; ++a) {
                m.vertices.push_back(m.vertices[3 * from + static_cast<size_t>(a)]);
            }
        } else {
            for (int a = 0; a < 3; ++a) {
                m.vertices.push_back(static_cast<float>(pick(lattice) - lattice / 2) * 0.5f);
            }
        }
    }
    for (size_t p = 0; p < polygonCount; ++p) {
        const int size = pick(40) == 0 ? pick(3) : trianglesOnly ? 3 : 3 + pick(3);
        m.polygonSizes.push_back(static_cast<int16_t>(size));
        for (int k = 0; k < size; ++k) {
            int32_t index = pick(static_cast<int>(vertexCount));
            if (pick(200) == 0) {
                index = pick(2) == 0 ? -3 : static_cast<int32_t>(vertexCount) + 4;
            }
            m.polygons.push_back(index);
        }
    }
    return m;
}

TEST(SmoothNormalsTest, RandomMeshesAgreeWithAPlainReference) {
    struct Case {
        int lattice;
        size_t vertices;
        size_t polygons;
        bool trianglesOnly;
        bool drawTriangles;
        int copiesInTen;  // how many vertices of ten repeat an earlier one's position
    };
    // Dense lattices share most positions; sparse ones few, or (no copies) none but
    // those a lattice point repeats by chance.
    const Case cases[] = {
        {5, 200, 150, false, false, 5},   {5, 200, 150, true, false, 5},
        {7, 300, 120, false, true, 3},    {41, 3000, 700, true, false, 1},
        {41, 3000, 700, false, false, 1}, {1001, 2000, 500, true, false, 0},
        {41, 6000, 2001, true, false, 2},
    };
    std::mt19937 random(23);
    size_t checked = 0;
    size_t total = 0;
    for (const Case& c : cases) {
        for (const double angle : {0.0, 25.0, 40.0, 90.0, 150.0, 180.0}) {
            const test::MeshCopy m = randomMesh(random, c.lattice, c.vertices, c.polygons,
                                                c.trianglesOnly, c.copiesInTen);
            const ReferenceNormals want = referenceNormals(m, c.drawTriangles, angle);
            for (const int threads : {1, 3}) {
                const std::vector<int16_t> got =
                    cornerNormals(m, static_cast<float>(angle), threads, c.drawTriangles);
                for (size_t corner = 0; corner < m.polygons.size(); ++corner) {
                    ++total;
                    if (!want.sure[corner]) {
                        continue;
                    }
                    ++checked;
                    const Normal n = unpack(&got[3 * corner]);
                    for (int a = 0; a < 3; ++a) {
                        ASSERT_NEAR(n[a], want.normals[corner][a], 2e-3)
                            << "lattice " << c.lattice << ", angle " << angle << ", corner "
                            << corner << ", component " << a;
                    }
                }
            }
        }
    }
    // Most corners are compared, not passed over as unsure.
    EXPECT_GT(checked, total * 3 / 4);
}

TEST(SmoothNormalsTest, TriangleMeshesGetTheBitsOfTheGeneralPathOnAnyThreads) {
    // The same triangles alone (every polygon a triangle over the next three indices) and
    // with a square after them at positions of its own: the corners of the triangles come
    // out the same bit for bit, through tiny, huge, infinite and undefined coordinates
    // and a triangle count that is not a multiple of four.
    const float odd[] = {1e20f,    -1e20f,    3e38f, 1e-30f, -1e-38f, 1e-45f, 0.0f, -0.0f,
                         INFINITY, -INFINITY, NAN,   1.0f,   2.5f,    -3.0f,  7.0f};
    std::mt19937 random(5);
    for (int round = 0; round < 12; ++round) {
        test::MeshCopy m;
        const size_t vertexCount = 4 + random() % 60;
        for (size_t i = 0; i < 3 * vertexCount; ++i) {
            const bool special = round % 3 != 0 && random() % 4 == 0;
            m.vertices.push_back(special ? odd[random() % std::size(odd)]
                                         : static_cast<float>(random() % 9) * 0.25f - 1.0f);
        }
        const size_t triangles = 1 + random() % 101;
        for (size_t t = 0; t < triangles; ++t) {
            for (int k = 0; k < 3; ++k) {
                // Now and then an index past the square's vertices too.
                const size_t index = random() % (vertexCount + 1);
                m.polygons.push_back(static_cast<int32_t>(index < vertexCount ? index : index + 9));
            }
            m.polygonSizes.push_back(3);
        }
        test::MeshCopy general = m;
        const auto first = static_cast<int32_t>(vertexCount);
        general.vertices.insert(general.vertices.end(),
                                {50, 50, 50, 51, 50, 50, 51, 51, 50, 50, 51, 50});
        general.polygons.insert(general.polygons.end(), {first, first + 1, first + 2, first + 3});
        general.polygonSizes.push_back(4);
        for (const int threads : {1, 4}) {
            const float angle = static_cast<float>(random() % 181);
            const std::vector<int16_t> plain = cornerNormals(m, angle, threads);
            std::vector<int16_t> other = cornerNormals(general, angle, threads);
            other.resize(plain.size());
            ASSERT_EQ(plain, other) << "round " << round << ", angle " << angle;
        }
    }
}

}  // namespace
}  // namespace facetor
