#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "io/debug_log.h"
#include "scene/mesh.h"

namespace facetor {
namespace {

Mesh meshWith(std::vector<float> vertices, std::vector<int16_t> sizes = {},
              std::vector<int32_t> indices = {}) {
    Mesh m;
    m.vertices = std::move(vertices);
    m.polygonSizes = std::move(sizes);
    m.polygons = std::move(indices);
    finishMesh(m);
    return m;
}

TEST(FinishMesh, FirstVertexSetsBothEndsAndMinusOneIsOrdinary) {
    Mesh m = meshWith({-1, -1, -1, 1, 1, 1, 0.5f, -0.5f, 0});
    EXPECT_EQ(m.vertexCount, 3);
    EXPECT_EQ(m.bounds, (std::array<float, 6>{-1, 1, -1, 1, -1, 1}));
    EXPECT_FLOAT_EQ(m.centerOfMass[0], 0.5f / 3);
}

TEST(FinishMesh, BoundsOfPositiveMeshAreNotStuckAtMinusOne) {
    Mesh m = meshWith({2, 3, 4, 5, 6, 7});
    EXPECT_EQ(m.bounds, (std::array<float, 6>{2, 5, 3, 6, 4, 7}));
}

TEST(FinishMesh, MeshWithoutVerticesKeepsUnsetBoundsAndZeroCentre) {
    Mesh m = meshWith({});
    EXPECT_EQ(m.bounds, (std::array<float, 6>{-1, -1, -1, -1, -1, -1}));
    EXPECT_EQ(m.centerOfMass, (std::array<float, 3>{0, 0, 0}));
}

TEST(FinishMesh, PolygonSpansFollowSizes) {
    Mesh m = meshWith({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, {4, 0, 3}, {0, 1, 2, 3, 3, 2, 1});
    ASSERT_EQ(m.polygonCount, 3);
    EXPECT_EQ(m.polygon(0).size(), 4u);
    EXPECT_TRUE(m.polygon(1).empty());
    EXPECT_EQ(std::vector<int32_t>(m.polygon(2).begin(), m.polygon(2).end()),
              (std::vector<int32_t>{3, 2, 1}));
    EXPECT_TRUE(indicesInRange(m));
    m.polygons[6] = 4;
    EXPECT_FALSE(indicesInRange(m));
}

TEST(WorldExtent, CentreIsMeanOfMeshCentresWhateverTheirSize) {
    Scene scene;
    std::vector<float> many;
    for (int i = 0; i < 1000; ++i) {
        many.insert(many.end(), {0, 0, 0});
    }
    scene.meshes.push_back(meshWith(many));
    scene.meshes.push_back(meshWith({10, 0, 0, 10, 0, 0, 10, 0, 0}));
    WorldExtent w;
    ViewScale s;
    computeWorldExtent(scene, w, s);
    EXPECT_FLOAT_EQ(w.xCenMass, 5.0f);
}

TEST(WorldExtent, BoundsJoinAcrossMeshes) {
    Scene scene;
    scene.meshes.push_back(meshWith({-1, 0, 0, 1, 0, 0}));
    scene.meshes.push_back(meshWith({2, 0, 0, 5, 0, 0}));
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

TEST(WorldExtent, ViewScaleFromBounds) {
    const ScaleCase cases[] = {
        {{-20, -10, -15, 30, 10, 15}, 16, 50.0f},
        {{-1, -1, -1, 1, 1, 1}, 1, 3.0f},
        {{0, 0, 0, 11, 0, 0}, 1, 5.5f},  // S = 11 truncates to 1
    };
    for (const ScaleCase& c : cases) {
        Scene scene;
        scene.meshes.push_back(meshWith(c.vertices));
        WorldExtent w;
        ViewScale s;
        s.zoomOffset = 7.0f;
        computeWorldExtent(scene, w, s);
        EXPECT_EQ(s.axisLength, c.axisLength);
        EXPECT_FLOAT_EQ(s.viewDistance, c.viewDistance);
        EXPECT_FLOAT_EQ(s.zoomDivisor, 100.0f / c.viewDistance);
        EXPECT_EQ(s.zoomOffset, 0.0f);
    }
}

TEST(WorldExtent, AxisLengthSaturatesForFarOrNonNumericBounds) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const struct {
        std::vector<float> vertices;
        int32_t axisLength;
    } cases[] = {
        {{0, 0, 0, 1.3e10f, 0, 0}, std::numeric_limits<int32_t>::max()},
        {{-3e38f, -3e38f, -3e38f, 3e38f, 3e38f, 3e38f}, std::numeric_limits<int32_t>::max()},
        {{0, 0, 0, kInf, 0, 0}, std::numeric_limits<int32_t>::max()},
        {{0, 0, 0, std::nanf(""), 0, 0}, 0},
        {{0, 0, 0, 1.2e10f, 0, 0}, 2000000000},
    };
    for (const auto& c : cases) {
        Scene scene;
        scene.meshes.push_back(meshWith(c.vertices));
        WorldExtent w;
        ViewScale s;
        computeWorldExtent(scene, w, s);
        EXPECT_EQ(s.axisLength, c.axisLength) << c.vertices[3];
    }
}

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

TEST(MergeMeshes, RaisesIndicesByEarlierVertices) {
    std::vector<Mesh> meshes;
    meshes.push_back(meshWith({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, {4}, {0, 1, 2, 3}));
    meshes.push_back(meshWith({5, 5, 5, 6, 5, 5, 6, 6, 5}, {3}, {0, 1, 2}));
    Mesh merged = mergeMeshes(meshes);
    EXPECT_EQ(merged.vertexCount, 7);
    EXPECT_EQ(merged.polygonCount, 2);
    EXPECT_EQ(merged.polygons, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(merged.vertices[12], 5.0f);
    EXPECT_EQ(std::vector<int32_t>(merged.polygon(1).begin(), merged.polygon(1).end()),
              (std::vector<int32_t>{4, 5, 6}));
}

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
