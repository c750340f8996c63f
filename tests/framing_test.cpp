// The load's view: kept when it shows the whole box of the model, framed when the near or
// the far plane would cut it, and Reset View coming back to whichever the load chose.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "render/framing.h"
#include "render/trackball.h"
#include "scene/mesh.h"
#include "scene/view_state.h"

namespace facetor {
namespace {

WorldExtent boxOf(float xMin, float xMax, float yMin, float yMax, float zMin, float zMax) {
    WorldExtent e;
    e.xCenMass = (xMin + xMax) / 2;
    e.yCenMass = (yMin + yMax) / 2;
    e.zCenMass = (zMin + zMax) / 2;
    e.xMin = xMin;
    e.xMax = xMax;
    e.yMin = yMin;
    e.yMax = yMax;
    e.zMin = zMin;
    e.zMax = zMax;
    return e;
}

// The view a load sets: viewDistance is half the sum of the bounds' absolute values.
ViewScale loadScaleOf(const WorldExtent& e) {
    ViewScale s;
    const double sum = std::abs(double{e.xMin}) + std::abs(double{e.xMax}) +
                       std::abs(double{e.yMin}) + std::abs(double{e.yMax}) +
                       std::abs(double{e.zMin}) + std::abs(double{e.zMax});
    s.viewDistance = static_cast<float>(sum * 0.5);
    s.zoomDivisor = 100.0f / s.viewDistance;
    return s;
}

TEST(LoadView, CutOnlyWhenTheBoxCrossesTheNearOrFarPlane) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        WorldExtent box;
        bool cut;
    };
    const Case cases[] = {
        {"a cube of side 2 round the origin, 2 units ahead", boxOf(-1, 1, -1, 1, -1, 1), false},
        {"a cube at z 100: its front face lies on the near plane", boxOf(-1, 1, -1, 1, 99, 101),
         false},
        {"a cube at z -100, 202 units away", boxOf(-1, 1, -1, 1, -101, -99), false},
        {"a small model wholly in front of the near plane",
         boxOf(-0.1f, 0.1f, -0.1f, 0.1f, -0.06f, 0.06f), true},
        {"a cylinder from z 0 to 8, cut open", boxOf(-1, 1, -1, 1, 0, 8), true},
        {"a unit cube from the origin, its front half a unit ahead", boxOf(0, 1, 0, 1, 0, 1), true},
        {"a thin plate far along -z, past the far plane", boxOf(-1, 1, -1, 1, -25000, -24000),
         true},
        {"a block big enough to reach past the far plane",
         boxOf(-45000, 45000, -100, 100, -100, 36), true},
        {"infinite bounds are left to the view as it is", boxOf(-kInf, kInf, -1, 1, -1, 1), false},
        {"a far bound that is not a number", boxOf(-1, 1, -1, 1, -1, std::nanf("")), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(loadViewCutsModel(c.box, loadScaleOf(c.box)), c.cut) << c.what;
    }
}

TEST(LoadView, WholeModelKeepsTheLoadsViewExactly) {
    const WorldExtent box = boxOf(-1, 1, -1, 1, 99, 101);
    const ViewScale before = loadScaleOf(box);
    ViewScale after = before;
    frameIfCut(box, ViewArea{300, 200}, after);
    EXPECT_FALSE(after.framed);
    EXPECT_FALSE(after.framedByLoad);
    EXPECT_EQ(after.viewDistance, before.viewDistance);
    EXPECT_EQ(after.zoomOffset, before.zoomOffset);
    EXPECT_EQ(after.frameDistance, before.frameDistance);
}

TEST(LoadView, CutModelIsFramedAsFrameModelFramesIt) {
    const WorldExtent box = boxOf(-0.2f, 0.2f, -0.2f, 0.2f, -0.1f, 0.05f);
    const ViewArea area{200, 300};
    ViewScale loaded = loadScaleOf(box);
    frameIfCut(box, area, loaded);
    ViewScale byKey = loadScaleOf(box);
    frameModel(box, area, byKey);
    ASSERT_TRUE(loaded.framed);
    EXPECT_TRUE(loaded.framedByLoad);
    EXPECT_EQ(loaded.frameCentre, byKey.frameCentre);
    EXPECT_EQ(loaded.frameDistance, byKey.frameDistance);
    // The whole sphere of the box lies between the planes the framed view draws with.
    double zNear = 0.0;
    double zFar = 0.0;
    clipPlanes(box, loaded, zNear, zFar);
    const double radius = 0.5 * std::sqrt(0.4 * 0.4 + 0.4 * 0.4 + 0.15 * 0.15);
    EXPECT_LT(zNear, loaded.frameDistance - radius);
    EXPECT_GT(zFar, loaded.frameDistance + radius);
}

// Framed, the sphere of the box lies between the planes, and the depth buffer keeps a
// range it can resolve however big the model is; a model of ordinary size keeps a near
// plane of at most 1.
TEST(LoadView, FramedPlanesHoldTheSphereWithinAResolvableDepthRange) {
    struct Case {
        const char* what;
        WorldExtent box;
        double nearAtMost;
    };
    const Case cases[] = {
        {"a small model", boxOf(-0.2f, 0.2f, -0.2f, 0.2f, -0.1f, 0.05f), 1.0},
        {"a model of ten thousand units", boxOf(-5000, 5000, -5000, 5000, -100, 100), 1.0},
        {"a model thirty billion units long", boxOf(-100, 1e10f, -20, 20, -310, 3.1e10f), 1e300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ViewScale scale = loadScaleOf(c.box);
        frameModel(c.box, ViewArea{400, 300}, scale);
        double zNear = 0.0;
        double zFar = 0.0;
        clipPlanes(c.box, scale, zNear, zFar);
        const double dx = double{c.box.xMax} - c.box.xMin;
        const double dy = double{c.box.yMax} - c.box.yMin;
        const double dz = double{c.box.zMax} - c.box.zMin;
        const double radius = 0.5 * std::sqrt(dx * dx + dy * dy + dz * dz);
        EXPECT_GT(zNear, 0.0);
        EXPECT_LE(zNear, c.nearAtMost);
        EXPECT_LT(zNear, scale.frameDistance - radius);
        EXPECT_GT(zFar, scale.frameDistance + radius);
        EXPECT_LE(zFar / zNear, 1.0001e6);
    }
}

TEST(LoadView, ResetViewComesBackToTheLoadsFraming) {
    Trackball ball;
    ViewState view;
    // A load that framed: zoomed, then reset, it is framed again, unzoomed.
    const WorldExtent small = boxOf(-0.2f, 0.2f, -0.2f, 0.2f, -0.2f, 0.2f);
    ViewScale scale = loadScaleOf(small);
    frameIfCut(small, ViewArea{}, scale);
    const float distance = scale.frameDistance;
    scale.zoomOffset = 0.3f;
    resetView(scale, ball, view);
    EXPECT_TRUE(scale.framed);
    EXPECT_EQ(scale.frameDistance, distance);
    EXPECT_EQ(scale.zoomOffset, 0.0f);
    // A load that kept its view: Frame Model, then reset, back to the plain view.
    const WorldExtent cube = boxOf(-1, 1, -1, 1, -1, 1);
    scale = loadScaleOf(cube);
    frameIfCut(cube, ViewArea{}, scale);
    frameModel(cube, ViewArea{}, scale);
    resetView(scale, ball, view);
    EXPECT_FALSE(scale.framed);
}

}  // namespace
}  // namespace facetor
