// Picking without GL: a view and a patch of depths in, the picked vertex or surface point
// out; and the texts shown for a pick and a measurement.
#include <gtest/gtest.h>

#include <cmath>

#include "render/picking.h"
#include "test_support.h"

namespace facetor {
namespace {

// A perspective view of a 100 by 100 viewport from the origin down -z, near 1, far 10.
constexpr float kNear = 1.0f;
constexpr float kFar = 10.0f;
constexpr float kPlane = -2.0f;  // the surface the patch shows

ViewTransform perspective() {
    ViewTransform view;
    float* m = view.matrix;
    m[0] = 1.0f;
    m[5] = 1.0f;
    m[10] = (kFar + kNear) / (kNear - kFar);
    m[14] = 2.0f * kFar * kNear / (kNear - kFar);
    m[11] = -1.0f;
    view.viewport[2] = 100;
    view.viewport[3] = 100;
    return view;
}

double windowDepth(double z) {
    const double clipZ = z * (kFar + kNear) / (kNear - kFar) + 2.0 * kFar * kNear / (kNear - kFar);
    return (clipZ / -z + 1.0) * 0.5;
}

// The model point drawn at window position (wx, wy) at depth z.
std::array<float, 3> at(double wx, double wy, double z) {
    return {static_cast<float>((wx / 50.0 - 1.0) * -z), static_cast<float>((wy / 50.0 - 1.0) * -z),
            static_cast<float>(z)};
}

// The pointer on pixel (50, 50), whose centre is (50.5, 50.5).
constexpr double kX = 50.5;
constexpr double kY = 50.5;

DepthPatch planePatch() {
    DepthPatch patch;
    patch.centreX = 50;
    patch.centreY = 50;
    patch.depths.assign(size_t{kDepthPatchSide} * kDepthPatchSide,
                        static_cast<float>(windowDepth(kPlane)));
    return patch;
}

test::MeshCopy meshOf(const std::vector<std::array<float, 3>>& points) {
    test::MeshCopy mesh;
    for (const auto& p : points) {
        mesh.vertices.insert(mesh.vertices.end(), p.begin(), p.end());
    }
    mesh.vertexCount = static_cast<int32_t>(points.size());
    return mesh;
}

TEST(Picking, SnapsToTheNearestVertexThatShowsWithinTenPixels) {
    struct Case {
        const char* name;
        std::vector<std::vector<std::array<float, 3>>> meshes;
        int32_t mesh;  // -1: the surface point
        int64_t vertex;
    };
    const Case cases[] = {
        {"under the pointer", {{at(kX, kY, kPlane)}}, 0, 0},
        {"the nearer of two", {{at(kX + 8, kY, kPlane), at(kX, kY - 3, kPlane)}}, 0, 1},
        {"ten pixels away", {{at(kX + 6, kY + 8, kPlane)}}, 0, 0},
        {"just beyond ten pixels: the surface", {{at(kX + 10.2, kY, kPlane)}}, -1, -1},
        {"hidden behind the surface", {{at(kX + 2, kY, -3.0), at(kX - 6, kY, kPlane)}}, 0, 1},
        {"in front of the surface", {{at(kX + 6, kY, kPlane), at(kX + 4, kY, -1.5)}}, 0, 1},
        {"behind the eye", {{{0.0f, 0.0f, 2.0f}}}, -1, -1},
        {"nearer the near plane than it: cut away", {{at(kX, kY, -0.5)}}, -1, -1},
        {"a tie goes to the one nearer the eye",
         {{at(kX + 3, kY, kPlane), at(kX - 3, kY, -1.9)}},
         0,
         1},
        {"a vertex of the second mesh",
         {{at(kX + 9, kY, kPlane)}, {at(kX + 7, kY, kPlane), at(kX + 1, kY + 1, kPlane)}},
         1,
         1},
        {"no vertices", {{}}, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<test::MeshCopy> meshes;
        for (const auto& points : c.meshes) {
            meshes.push_back(meshOf(points));
        }
        const Scene scene = test::sceneOf(meshes);
        const std::optional<PickedPoint> picked = pickPoint(perspective(), planePatch(), scene);
        ASSERT_TRUE(picked.has_value());
        EXPECT_EQ(picked->mesh, c.mesh);
        EXPECT_EQ(picked->vertex, c.vertex);
        if (c.mesh >= 0) {
            const auto& want = c.meshes[c.mesh][c.vertex];
            EXPECT_EQ(picked->position, want);
        } else {
            // The point of the surface under the pointer's pixel centre.
            const std::array<float, 3> want = at(kX, kY, kPlane);
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(picked->position[k], want[k], 1e-4) << k;
            }
        }
    }
}

// A vertex on the model's outline shows beside the background; the pointer over the
// background, or a patch that is not whole, picks nothing.
TEST(Picking, OutlinesShowAndTheBackgroundPicksNothing) {
    const Scene scene = test::sceneOf({meshOf({at(kX + 5, kY, -3.0)})});
    DepthPatch patch = planePatch();
    // The surface ends just left of the vertex's pixel: beyond it lies the background.
    for (int32_t row = 0; row < kDepthPatchSide; ++row) {
        for (int32_t col = 5 + kSnapPixels + 1; col < kDepthPatchSide; ++col) {
            patch.depths[static_cast<size_t>(row) * kDepthPatchSide + col] = 1.0f;
        }
    }
    std::optional<PickedPoint> picked = pickPoint(perspective(), patch, scene);
    ASSERT_TRUE(picked.has_value());
    EXPECT_EQ(picked->vertex, 0);

    DepthPatch background = planePatch();
    background.depths[background.depths.size() / 2] = 1.0f;
    EXPECT_FALSE(pickPoint(perspective(), background, scene).has_value());
    DepthPatch cut = planePatch();
    cut.depths.pop_back();
    EXPECT_FALSE(pickPoint(perspective(), cut, scene).has_value());
    ViewTransform flat = perspective();
    flat.matrix[0] = 0.0f;  // no inverse: no surface point either
    const Scene empty = test::sceneOf({meshOf({})});
    EXPECT_FALSE(pickPoint(flat, planePatch(), empty).has_value());
}

TEST(Picking, TextsOfAPickAndAMeasurement) {
    PickedPoint a{.mesh = 1, .vertex = 7, .position = {1.0f, -1.0f, 0.5f}};
    PickedPoint b{.mesh = -1, .vertex = -1, .position = {4.0f, 3.0f, 0.5f}};
    EXPECT_EQ(pickedText(a), "Mesh 1 vertex 7: 1 -1 0.5");
    EXPECT_EQ(pickedText(b), "Surface: 4 3 0.5");
    EXPECT_EQ(pointText(a), "1 -1 0.5");
    EXPECT_EQ(pointText({.position = {0.1f, 0.0f, 0.0f}}), "0.100000001 0 0");
    EXPECT_EQ(distanceText(a, b), "Distance 5  \xce\x94x 3  \xce\x94y 4  \xce\x94z 0");
}

}  // namespace
}  // namespace facetor
