/*
 * Checks the scene code against meshes small enough to work out by hand: building, bounds and
 * centres, the extent and view scale of a whole scene, and merging. Tests mostly describe a mesh
 * as plain vectors, send it through the builder into a Scene and compare what comes out with exact
 * numbers. Two tests drive SceneBuilder directly instead, opening a mesh before adding to it, to
 * see the shared arrays and the memory budget. The last two capture stderr to check what debugLog
 * writes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "io/debug_log.h"
#include "scene/mesh.h"
#include "scene/scene_builder.h"
#include "test_support.h"

namespace facetor {
namespace {

// Sets the input data only. Counts, bounds and centre are left alone, so the values a test reads
// in them later were worked out on the way through the scene.
test::MeshCopy meshWith(std::vector<float> vertices, std::vector<int16_t> sizes = {},
                        std::vector<int32_t> indices = {}) {
    test::MeshCopy m;
    m.vertices = std::move(vertices);
    m.polygonSizes = std::move(sizes);
    m.polygons = std::move(indices);
    return m;
}

// One mesh through the builder, copied back out.
test::MeshCopy built(const test::MeshCopy& m) {
    const Scene scene = test::sceneOf({m});
    return test::copyOf(scene, scene.meshes[0]);
}

// Bounds hold the minimum and maximum of x, then y, then z. As -1 also marks unset bounds, code
// that took a real -1 for "not set yet" would let the second vertex replace the minimum with 1.
// The x values -1, 1 and 0.5 add up to 0.5, hence the centre.
TEST(MeshBookkeeping, FirstVertexSetsBothEndsAndMinusOneIsOrdinary) {
    const test::MeshCopy m = built(meshWith({-1, -1, -1, 1, 1, 1, 0.5f, -0.5f, 0}));
    EXPECT_EQ(m.vertexCount, 3);
    EXPECT_EQ(m.bounds, (std::array<float, 6>{-1, 1, -1, 1, -1, 1}));
    EXPECT_FLOAT_EQ(m.centerOfMass[0], 0.5f / 3);
}

// Bounds that began at -1 and were merely widened would give -1 to 5 in x here, not 2 to 5.
TEST(MeshBookkeeping, BoundsOfPositiveMeshAreNotStuckAtMinusOne) {
    const test::MeshCopy m = built(meshWith({2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(m.bounds, (std::array<float, 6>{2, 5, 3, 6, 4, 7}));
}

TEST(MeshBookkeeping, MeshWithoutVerticesKeepsUnsetBoundsAndZeroCentre) {
    const test::MeshCopy m = built(meshWith({}));
    EXPECT_EQ(m.bounds, (std::array<float, 6>{-1, -1, -1, -1, -1, -1}));
    EXPECT_EQ(m.centerOfMass, (std::array<float, 3>{0, 0, 0}));
}

// The sizes 4 + 0 + 3 match the seven indices, so a polygon with no corners is allowed. Each
// change to the first mesh is undone before the next, so that every check sees a single fault.
TEST(MeshIsWhole, NeedsSizesThatAddUpAndIndicesInsideTheMesh) {
    Scene scene = test::sceneOf(
        {meshWith({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, {4, 0, 3}, {0, 1, 2, 3, 3, 2, 1}),
         meshWith({5, 5, 5}, {1}, {0})});
    ASSERT_EQ(scene.meshes[0].polygonCount, 3);
    EXPECT_TRUE(meshIsWhole(scene, scene.meshes[0]));
    EXPECT_TRUE(meshIsWhole(scene, scene.meshes[1]));
    // Slot 6 is the first mesh's last index. That mesh has vertices 0 to 3, so 4 is refused
    // although the shared array does hold a fifth vertex.
    scene.allPolygons[6] = 4;  // the fifth vertex is the next mesh's
    EXPECT_FALSE(meshIsWhole(scene, scene.meshes[0]));
    scene.allPolygons[6] = 1;
    scene.allPolygonSizes[1] = 1;  // sizes no longer add up to the indices
    EXPECT_FALSE(meshIsWhole(scene, scene.meshes[0]));
    scene.allPolygonSizes[1] = 0;
    // The second mesh starts at vertex 4 of five, so a count of 2 would reach a sixth.
    scene.meshes[1].vertices.count = 2;  // a range past the end of the array
    EXPECT_FALSE(meshIsWhole(scene, scene.meshes[1]));
}

TEST(SceneBuilder, MeshesFollowOneAnotherInTheArrays) {
    SceneBuilder build(1000);
    ASSERT_TRUE(build.beginMesh());
    ASSERT_TRUE(build.addVertex(1, 2, 3));
    ASSERT_TRUE(build.addVertex(4, 5, 6));
    ASSERT_TRUE(build.addPolygon(2));
    ASSERT_TRUE(build.addIndex(1));
    ASSERT_TRUE(build.addIndex(0));
    build.endMesh();
    ASSERT_TRUE(build.beginMesh());
    // Room for two vertices is six floats, which the caller fills in itself.
    float* v = build.addVertices(2);
    ASSERT_NE(v, nullptr);
    std::fill(v, v + 6, 9.0f);
    build.keepVertices(1);  // a reader that counted one vertex too many
    ASSERT_TRUE(build.addPolygon(1));
    ASSERT_TRUE(build.addIndex(0));
    // The second mesh gets no endMesh, yet its count and bounds below must be complete, so finish
    // has to close a mesh that is still open.
    const LoadResult result = build.finish();
    ASSERT_TRUE(result.ok);
    const Scene& scene = result.scene;
    ASSERT_EQ(scene.meshCount, 2);
    const Mesh& second = scene.meshes[1];
    // Ranges of vertices count whole vertices, not floats: the second mesh starts at 2, though its
    // first float is number 6 in allVertices.
    EXPECT_EQ(second.vertices.first, 2u);
    EXPECT_EQ(second.vertexCount, 1);
    EXPECT_EQ(second.polygons.first, 2u);
    EXPECT_EQ(second.polygonSizes.first, 1u);
    EXPECT_EQ(scene.allVertices, (SceneArray<float>{1, 2, 3, 4, 5, 6, 9, 9, 9}));
    EXPECT_EQ(second.bounds, (std::array<float, 6>{9, 9, 9, 9, 9, 9}));
    EXPECT_EQ(scene.meshes[0].centerOfMass, (std::array<float, 3>{2.5f, 3.5f, 4.5f}));
    EXPECT_TRUE(meshIsWhole(scene, scene.meshes[0]));
    EXPECT_TRUE(meshIsWhole(scene, second));
}

TEST(SceneBuilder, StaysWithinItsBudget) {
    // A file of 1,000 bytes may cost 8,000 bytes plus 32 MB.
    SceneBuilder build(1000);
    ASSERT_TRUE(build.beginMesh());
    EXPECT_FALSE(build.reserve({.vertices = size_t{4} << 20}));  // 48 MB
    // At 12 bytes a vertex this is over the limit too, and a refused add must leave the mesh as it
    // was.
    EXPECT_EQ(build.addVertices(size_t{4} << 20), nullptr);
    EXPECT_EQ(build.vertexCount(), 0u);
    // The size in bytes, four for each index, doesn't fit in a size_t. A product that wrapped
    // round could pass for a small request.
    EXPECT_EQ(build.addIndices(SIZE_MAX / 2), nullptr);
    EXPECT_TRUE(build.reserve({.vertices = size_t{2} << 20}));  // 24 MB
    // Filling reserved room isn't charged again: 24 MB reserved plus 24 MB added would break the
    // budget.
    EXPECT_NE(build.addVertices(size_t{2} << 20), nullptr);
    // What is left of the budget still takes small adds, one at a time, to the last byte.
    size_t added = 0;
    // The second condition ends the loop even if the budget never refuses; that many indices would
    // take 64 MB.
    while (build.addIndex(0) && added < (size_t{16} << 20)) {
        ++added;
    }
    // Of the 32 MB, 24 went to vertices, which leaves 8 MB and the 8,000 bytes, less the one Mesh
    // that beginMesh added.
    EXPECT_EQ(added, (8000 + (size_t{8} << 20) - sizeof(Mesh)) / sizeof(int32_t));
}

// The mesh centres are 0 and 10, so their mean is 5. Weighting by vertices would give 30 / 1003,
// about 0.03.
TEST(WorldExtent, CentreIsMeanOfMeshCentresWhateverTheirSize) {
    Scene scene;
    std::vector<float> many;
    for (int i = 0; i < 1000; ++i) {
        many.insert(many.end(), {0, 0, 0});
    }
    scene = test::sceneOf({meshWith(many), meshWith({10, 0, 0, 10, 0, 0, 10, 0, 0})});
    WorldExtent w;
    ViewScale s;
    computeWorldExtent(scene, w, s);
    EXPECT_FLOAT_EQ(w.xCenMass, 5.0f);
}

TEST(WorldExtent, BoundsJoinAcrossMeshes) {
    Scene scene;
    scene = test::sceneOf({meshWith({-1, 0, 0, 1, 0, 0}), meshWith({2, 0, 0, 5, 0, 0})});
    WorldExtent w;
    ViewScale s;
    computeWorldExtent(scene, w, s);
    EXPECT_EQ(w.xMin, -1);
    EXPECT_EQ(w.xMax, 5);
}

struct ScaleCase {
    std::vector<float> vertices;
    int axisLength;
    float viewDistance;
};

// The rows fit an axis length of S / 6, cut to a whole number, and a view distance of S / 2, where
// S is the sum of the three extents. The first has S = 50 + 20 + 30 = 100, which gives 16 and 50.
TEST(WorldExtent, ViewScaleFromBounds) {
    const ScaleCase cases[] = {
        {{-20, -10, -15, 30, 10, 15}, 16, 50.0f},
        {{-1, -1, -1, 1, 1, 1}, 1, 3.0f},
        {{0, 0, 0, 11, 0, 0}, 1, 5.5f},  // S = 11 truncates to 1
    };
    for (const ScaleCase& c : cases) {
        Scene scene;
        scene = test::sceneOf({meshWith(c.vertices)});
        WorldExtent w;
        ViewScale s;
        // A leftover zoom must be cleared by the computation.
        s.zoomOffset = 7.0f;
        computeWorldExtent(scene, w, s);
        EXPECT_EQ(s.axisLength, c.axisLength);
        EXPECT_FLOAT_EQ(s.viewDistance, c.viewDistance);
        EXPECT_FLOAT_EQ(s.zoomDivisor, 100.0f / c.viewDistance);
        EXPECT_EQ(s.zoomOffset, 0.0f);
    }
}

// 1.3e10 / 6 is about 2.17e9, just above the largest int32_t, while 1.2e10 / 6 still fits. In the
// second row each extent, 6e38, is already too large for a float.
TEST(WorldExtent, AxisLengthSaturatesForFarOrNonNumericBounds) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const struct {
        std::vector<float> vertices;
        int32_t axisLength;
    } cases[] = {
        {{0, 0, 0, 1.3e10f, 0, 0}, std::numeric_limits<int32_t>::max()},
        {{-3e38f, -3e38f, -3e38f, 3e38f, 3e38f, 3e38f}, std::numeric_limits<int32_t>::max()},
        {{0, 0, 0, kInf, 0, 0}, 0},  // the infinite vertex is left out of the bounds
        {{0, 0, 0, std::nanf(""), 0, 0}, 0},
        {{0, 0, 0, 1.2e10f, 0, 0}, 2000000000},
    };
    for (const auto& c : cases) {
        Scene scene;
        scene = test::sceneOf({meshWith(c.vertices)});
        WorldExtent w;
        ViewScale s;
        computeWorldExtent(scene, w, s);
        EXPECT_EQ(s.axisLength, c.axisLength) << c.vertices[3];
    }
}

// With no meshes the scale is that of the cube from -1 to 1 in the table above: axis length 1,
// distance 3.
TEST(WorldExtent, EmptySceneIsDefined) {
    Scene scene;
    WorldExtent w;
    ViewScale s;
    computeWorldExtent(scene, w, s);
    EXPECT_EQ(w.xCenMass, 0.0f);
    EXPECT_EQ(w.xMin, -1.0f);
    EXPECT_EQ(s.axisLength, 1);
    EXPECT_FLOAT_EQ(s.viewDistance, 3.0f);
}

// The first mesh has four vertices, so the second one's indices 0, 1, 2 become 4, 5, 6. Element 12
// of the vertices is the x of vertex 4, the first one taken from the second mesh.
TEST(MergeMeshes, RaisesIndicesByEarlierVertices) {
    const Scene scene =
        test::sceneOf({meshWith({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, {4}, {0, 1, 2, 3}),
                       meshWith({5, 5, 5, 6, 5, 5, 6, 6, 5}, {3}, {0, 1, 2})});
    const Scene all = mergeMeshes(scene);
    ASSERT_EQ(all.meshes.size(), 1u);
    const test::MeshCopy merged = test::copyOf(all, all.meshes[0]);
    EXPECT_EQ(merged.vertexCount, 7);
    EXPECT_EQ(merged.polygonCount, 2);
    EXPECT_EQ(merged.polygons, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(merged.vertices[12], 5.0f);
    EXPECT_EQ(test::indicesOf(merged, 1), (std::vector<int32_t>{4, 5, 6}));
}

// The closing bar of the format shows that the limit holds for the finished text: it falls beyond
// the cut and must not appear.
TEST(DebugLog, LongTextIsCutAt511Characters) {
    testing::internal::CaptureStderr();
    debugLog("%s|", std::string(2000, 'a').c_str());
    const std::string out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, std::string(511, 'a'));
}

TEST(DebugLog, FormatsLikePrintf) {
    testing::internal::CaptureStderr();
    debugLog("File version: %d\n", 3);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "File version: 3\n");
}

}  // namespace
}  // namespace facetor
