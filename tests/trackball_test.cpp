// Trackball maths and the mouse handlers, without GL: sphere projection, rotation steps,
// zoom, and when a release starts or stops a spin.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "render/trackball.h"

namespace facetor {
namespace {

TEST(ProjectToSphere, MapsTheAreaOntoTheFrontHalfOfTheBall) {
    struct Case {
        int x, y;
        float vx, vy, vz;
    };
    const float c = static_cast<float>(std::cos(1.570796325));  // tiny: not pi/2 exactly
    const float r = 1.0f / std::sqrt(2.0f + c * c);
    const Case cases[] = {
        {200, 200, 0.0f, 0.0f, 1.0f},                     // middle: front of the ball
        {400, 200, 1.0f, 0.0f, c},                        // right edge: on the equator
        {0, 200, -1.0f, 0.0f, c},                         // left edge
        {200, 0, 0.0f, 1.0f, c},                          // top (y grows downwards)
        {200, 400, 0.0f, -1.0f, c},                       // bottom
        {400, 0, r, r, r * c},                            // corner, outside the circle
        {300, 200, 0.5f / std::sqrt(0.25f + 0.5f), 0.0f,  // half-way to the right
         std::sqrt(0.5f) / std::sqrt(0.25f + 0.5f)},
    };
    for (const Case& k : cases) {
        auto v = projectToSphere(k.x, k.y, 400, 400);
        EXPECT_NEAR(v[0], k.vx, 1e-5) << k.x << "," << k.y;
        EXPECT_NEAR(v[1], k.vy, 1e-5) << k.x << "," << k.y;
        EXPECT_NEAR(v[2], k.vz, 1e-5) << k.x << "," << k.y;
        EXPECT_NEAR(v[0] * v[0] + v[1] * v[1] + v[2] * v[2], 1.0f, 1e-6);
    }
    // The factor is 1.570796325 in double precision, a little below pi/2: the equator
    // keeps a tiny positive z. Rounded to float it would be pi/2 above, and z negative.
    const float equatorZ = static_cast<float>(std::cos(1.570796325));
    ASSERT_GT(equatorZ, 0.0f);
    for (auto [x, y] : {std::pair{400, 200}, {0, 200}, {200, 0}, {200, 400}}) {
        EXPECT_FLOAT_EQ(projectToSphere(x, y, 400, 400)[2], equatorZ) << x << "," << y;
    }
    EXPECT_GT(projectToSphere(399, 2, 400, 400)[2], 0.0f);  // beyond the circle
    // A non-square area: each axis is scaled by its own size.
    auto v = projectToSphere(800, 100, 800, 200);
    EXPECT_NEAR(v[0], 1.0f, 1e-5);
    EXPECT_NEAR(v[1], 0.0f, 1e-6);
}

struct Pointer {
    Trackball ball;
    ViewState view;
    ViewScale scale{16, 50.0f, 2.0f, 0.0f};
    WorldExtent extent;
    ViewArea area{400, 400};
};

TEST(Trackball, MiddleToRightEdgeIsAStepOfAbout127DegreesAboutY) {
    Pointer p;
    EXPECT_TRUE(onLeftButtonDown(p.ball, 200, 200, 1000, p.area));
    EXPECT_TRUE(onMouseMove(p.ball, p.view, p.scale, p.extent, 400, 200, 1010, p.area));
    EXPECT_NEAR(p.ball.rotationAngle, 90.0 * std::sqrt(2.0), 1e-3);  // 127.28
    EXPECT_NEAR(p.ball.rotationAxis[0], 0.0f, 1e-6);
    EXPECT_NEAR(p.ball.rotationAxis[1], 1.0f, 1e-5);
    EXPECT_NEAR(p.ball.rotationAxis[2], 0.0f, 1e-6);
    EXPECT_EQ(p.ball.lastMotionTime, 1010u);
    // A left drag leaves the pointer record at the press position.
    EXPECT_EQ(p.ball.lastPointerX, 200);
    EXPECT_EQ(p.ball.lastPointerY, 200);
}

TEST(Trackball, MovingAlongTheEquatorTurnsAboutZ) {
    Pointer p;
    onLeftButtonDown(p.ball, 400, 200, 0, p.area);                      // right edge
    onMouseMove(p.ball, p.view, p.scale, p.extent, 200, 0, 5, p.area);  // top edge
    EXPECT_NEAR(p.ball.rotationAxis[0], 0.0f, 1e-5);
    EXPECT_NEAR(p.ball.rotationAxis[1], 0.0f, 1e-5);
    EXPECT_NEAR(p.ball.rotationAxis[2], 1.0f, 1e-5);
    EXPECT_NEAR(p.ball.rotationAngle, 90.0 * std::sqrt(2.0), 1e-3);
}

TEST(Trackball, ZoomDependentSpeedScalesTheStep) {
    struct Case {
        bool option;
        float zoomOffset;
        float divisor;
    };
    const float zCenMass = 2.0f;
    const Case cases[] = {
        {true, (50.0f - zCenMass) / 6.0f, 2.0f},  // speed factor 2: half the step
        {true, 0.0f, 1.0f},                       // not zoomed in: no effect
        {true, -10.0f, 1.0f},
        {false, 8.0f, 1.0f},  // option off
    };
    for (const Case& c : cases) {
        Pointer p;
        p.view.zoomDependentSpeed = c.option;
        p.scale.zoomOffset = c.zoomOffset;
        p.extent.zCenMass = zCenMass;
        onLeftButtonDown(p.ball, 200, 200, 0, p.area);
        onMouseMove(p.ball, p.view, p.scale, p.extent, 400, 200, 1, p.area);
        EXPECT_NEAR(p.ball.rotationAngle, 90.0 * std::sqrt(2.0) / c.divisor, 1e-3)
            << c.option << " " << c.zoomOffset;
    }
}

TEST(Trackball, RightDragZooms) {
    struct Case {
        int fromY, toY;
        float zoom;
    };
    // viewDistance 50 gives zoomDivisor 2: 100 pixels up bring the model 50 nearer.
    const Case cases[] = {{300, 200, 50.0f}, {200, 300, -50.0f}, {200, 200, 0.0f}};
    for (const Case& c : cases) {
        Pointer p;
        EXPECT_TRUE(onRightButtonDown(p.ball, 10, c.fromY));
        EXPECT_TRUE(onMouseMove(p.ball, p.view, p.scale, p.extent, 12, c.toY, 0, p.area));
        EXPECT_FLOAT_EQ(p.scale.zoomOffset, c.zoom);
        EXPECT_EQ(p.ball.lastPointerX, 12);
        EXPECT_EQ(p.ball.lastPointerY, c.toY);
        EXPECT_TRUE(onRightButtonUp(p.ball, 12, c.toY));
        EXPECT_FALSE(onMouseMove(p.ball, p.view, p.scale, p.extent, 0, 0, 0, p.area));
    }
    // No limit: the model can pass the near plane and go behind the viewer.
    Pointer p;
    onRightButtonDown(p.ball, 0, 1000);
    onMouseMove(p.ball, p.view, p.scale, p.extent, 0, 0, 0, p.area);
    EXPECT_FLOAT_EQ(p.scale.zoomOffset, 500.0f);
}

TEST(Trackball, ReleaseStartsASpinOnlyAwayFromThePressPointWithInertia) {
    struct Case {
        bool inertial;
        int releaseX;
        uint32_t releaseTime;
        bool spins;
    };
    const Case cases[] = {
        {true, 300, 20, true},
        {false, 300, 20, false},
        {true, 200, 20, false},  // click at one spot
        {true, 200, 10, false},  // same spot, same tick as the last movement: stops too
    };
    for (const Case& c : cases) {
        Pointer p;
        p.view.inertialRotation = c.inertial;
        onLeftButtonDown(p.ball, 200, 200, 0, p.area);
        onMouseMove(p.ball, p.view, p.scale, p.extent, 300, 200, 10, p.area);
        const float step = p.ball.rotationAngle;
        ASSERT_GT(step, 0.0f);
        EXPECT_EQ(onLeftButtonUp(p.ball, p.view, c.releaseX, 200, c.releaseTime), c.spins);
        EXPECT_EQ(p.view.spinning, c.spins);
        EXPECT_FALSE(p.ball.dragging);
        EXPECT_EQ(p.ball.leftButtonDown, 0);
        EXPECT_EQ(p.ball.rotationAngle, c.spins ? step : 0.0f);
        EXPECT_EQ(p.ball.lastPointerX, c.releaseX);
        EXPECT_TRUE(onSpin(p.ball));
    }
}

// Only a release made while the pointer still moves throws the model: after the pointer
// has rested for more than the spin window the release stops it, however far the drag
// went. Tick counts wrap; the window is measured across the wrap.
TEST(Trackball, ReleaseAfterThePointerRestedStartsNoSpin) {
    struct Case {
        uint32_t moveTime;
        uint32_t releaseTime;
        bool spins;
    };
    const uint32_t window = kSpinReleaseMs;
    const Case cases[] = {
        {1000, 1000, true},                     // released with the last movement
        {1000, 1000 + window, true},            // at the window's end
        {1000, 1000 + window + 1, false},       // just after it
        {1000, 3000, false},                    // held still for two seconds
        {UINT32_MAX - 10, 20, true},            // 31 ms across the wrap
        {UINT32_MAX - 10, window + 20, false},  // beyond the window across the wrap
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.moveTime << " to " << c.releaseTime);
        Pointer p;
        p.view.inertialRotation = true;
        onLeftButtonDown(p.ball, 200, 200, c.moveTime - 5, p.area);
        onMouseMove(p.ball, p.view, p.scale, p.extent, 300, 200, c.moveTime, p.area);
        ASSERT_GT(p.ball.rotationAngle, 0.0f);
        EXPECT_EQ(onLeftButtonUp(p.ball, p.view, 300, 200, c.releaseTime), c.spins);
        EXPECT_EQ(p.view.spinning, c.spins);
        if (!c.spins) {
            EXPECT_EQ(p.ball.rotationAngle, 0.0f);  // no step left for later frames
        }
    }
}

TEST(Trackball, APressDuringASpinKeepsItAndAClickStopsIt) {
    Pointer p;
    p.view.inertialRotation = true;
    onLeftButtonDown(p.ball, 200, 200, 0, p.area);
    onMouseMove(p.ball, p.view, p.scale, p.extent, 250, 180, 10, p.area);
    onLeftButtonUp(p.ball, p.view, 250, 180, 30);
    ASSERT_TRUE(p.view.spinning);
    const auto axis = p.ball.rotationAxis;
    const float step = p.ball.rotationAngle;
    onLeftButtonDown(p.ball, 100, 100, 40, p.area);
    EXPECT_TRUE(p.view.spinning);
    EXPECT_EQ(p.ball.rotationAngle, step);
    EXPECT_EQ(p.ball.rotationAxis, axis);
    // Turning the option off does not stop the spin; the next click does.
    p.view.inertialRotation = false;
    EXPECT_TRUE(p.view.spinning);
    onLeftButtonUp(p.ball, p.view, 100, 100, 50);
    EXPECT_FALSE(p.view.spinning);
    EXPECT_EQ(p.ball.rotationAngle, 0.0f);
}

TEST(Trackball, MovesWithoutADragDoNothing) {
    Pointer p;
    EXPECT_FALSE(onMouseMove(p.ball, p.view, p.scale, p.extent, 10, 10, 0, p.area));
    // Left held but the drag already ended: no step, no frame.
    p.ball.leftButtonDown = 1;
    EXPECT_FALSE(onMouseMove(p.ball, p.view, p.scale, p.extent, 10, 10, 0, p.area));
    EXPECT_EQ(p.ball.rotationAngle, 0.0f);
    // A release outside the window is never seen: the drag resumes on return.
    Pointer q;
    onLeftButtonDown(q.ball, 200, 200, 0, q.area);
    EXPECT_TRUE(onMouseMove(q.ball, q.view, q.scale, q.extent, 210, 200, 1, q.area));
    EXPECT_TRUE(onMouseMove(q.ball, q.view, q.scale, q.extent, 220, 200, 2, q.area));
    EXPECT_GT(q.ball.rotationAngle, 0.0f);
}

// A notch of the wheel zooms as far as a right drag of a fixed number of pixels: away
// from the user as an upward drag (nearer), towards the user as a downward one.
TEST(Trackball, WheelNotchesZoomAsAFixedRightDrag) {
    struct Case {
        int awayNotches;
        float offset;  // with viewDistance 50: 100 pixels move the model by 50
    };
    const Case cases[] = {{1, 5.0f}, {-1, -5.0f}, {3, 15.0f}, {0, 0.0f}};
    for (const Case& c : cases) {
        Pointer wheel;
        EXPECT_EQ(onWheel(wheel.scale, c.awayNotches), c.awayNotches != 0);
        EXPECT_FLOAT_EQ(wheel.scale.zoomOffset, c.offset) << c.awayNotches;
        Pointer drag;
        onRightButtonDown(drag.ball, 0, 500);
        onMouseMove(drag.ball, drag.view, drag.scale, drag.extent, 0,
                    500 - c.awayNotches * kWheelNotchPixels, 0, drag.area);
        EXPECT_FLOAT_EQ(drag.scale.zoomOffset, wheel.scale.zoomOffset) << c.awayNotches;
    }
    // Before any model gave the view its scale there is nothing to zoom.
    ViewScale unset;
    EXPECT_FALSE(onWheel(unset, 1));
    EXPECT_EQ(unset.zoomOffset, 0.0f);
}

// Where the rotation (column by column) takes a model direction.
std::array<float, 3> turned(const std::array<float, 16>& m, std::array<float, 3> v) {
    std::array<float, 3> out{};
    for (int row = 0; row < 3; ++row) {
        out[row] = m[row] * v[0] + m[4 + row] * v[1] + m[8 + row] * v[2];
    }
    return out;
}

void expectNear(const std::array<float, 3>& got, const std::array<float, 3>& want) {
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(got[k], want[k], 1e-5) << "component " << k;
    }
}

// The turntable's orientation: the up axis taken to the view's y, turned about it, then
// tilted towards the viewer.
TEST(Turntable, MatrixTakesTheUpAxisUpThenTurnsAndTilts) {
    struct Case {
        const char* name;
        float turn, tilt;
        int32_t upAxis;
        std::array<float, 3> model, view;  // a model direction and where it ends
    };
    const float h = std::sqrt(0.5f);
    const Case cases[] = {
        {"y up, unturned", 0, 0, kUpAxisY, {0, 1, 0}, {0, 1, 0}},
        {"y up, front faces the viewer", 0, 0, kUpAxisY, {0, 0, 1}, {0, 0, 1}},
        {"y up, a quarter turn takes the front right", 90, 0, kUpAxisY, {0, 0, 1}, {1, 0, 0}},
        {"y up, a quarter turn keeps the up axis", 90, 0, kUpAxisY, {0, 1, 0}, {0, 1, 0}},
        {"y up, tilted fully: up faces the viewer", 0, 90, kUpAxisY, {0, 1, 0}, {0, 0, 1}},
        {"y up, tilted back", 0, -45, kUpAxisY, {0, 1, 0}, {0, h, -h}},
        {"z up, unturned: z is up", 0, 0, kUpAxisZ, {0, 0, 1}, {0, 1, 0}},
        {"z up, unturned: -y faces the viewer", 0, 0, kUpAxisZ, {0, -1, 0}, {0, 0, 1}},
        {"z up, x stays right", 0, 0, kUpAxisZ, {1, 0, 0}, {1, 0, 0}},
        {"z up, a quarter turn keeps z up", 90, 0, kUpAxisZ, {0, 0, 1}, {0, 1, 0}},
        {"z up, a quarter turn takes -y right", 90, 0, kUpAxisZ, {0, -1, 0}, {1, 0, 0}},
        {"z up, turned and tilted", 90, 45, kUpAxisZ, {0, 0, 1}, {0, h, h}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::array<float, 16> m = turntableMatrix(c.turn, c.tilt, c.upAxis);
        expectNear(turned(m, c.model), c.view);
        EXPECT_EQ(m[3], 0.0f);
        EXPECT_EQ(m[12], 0.0f);
        EXPECT_EQ(m[15], 1.0f);
    }
}

struct TurntablePointer : Pointer {
    TurntablePointer() {
        view.turntable = true;
        syncTurntable(ball, view);
    }
};

// Horizontal drags turn about the up axis, vertical ones tilt; each frame applies the
// step in force once, and the tilt stops at a quarter turn either way.
TEST(Turntable, DragsTurnAndTiltAndTheTiltIsClamped) {
    struct Case {
        const char* name;
        int toX, toY;  // from the middle of a 400 by 400 area
        float turn, tilt;
    };
    const Case cases[] = {
        {"a quarter of the width right: a quarter turn", 300, 200, 90, 0},
        {"half the width left: half a turn back", 0, 200, -180, 0},
        {"a quarter of the height down: tilted 45", 200, 300, 0, 45},
        {"diagonal", 250, 150, 45, -22.5f},
        {"the whole height down: clamped at 90", 200, 600, 0, 90},
        {"the whole height up: clamped at -90", 200, -200, 0, -90},
        {"no movement", 200, 200, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TurntablePointer p;
        onLeftButtonDown(p.ball, 200, 200, 0, p.area);
        EXPECT_TRUE(onMouseMove(p.ball, p.view, p.scale, p.extent, c.toX, c.toY, 5, p.area));
        EXPECT_EQ(p.ball.rotationAngle, 0.0f);  // the ball's own step stays off
        advanceTurntable(p.ball);
        EXPECT_NEAR(p.ball.turntable.turn, c.turn, 1e-4);
        EXPECT_NEAR(p.ball.turntable.tilt, c.tilt, 1e-4);
        EXPECT_EQ(p.ball.accumulatedRotation,
                  turntableMatrix(p.ball.turntable.turn, p.ball.turntable.tilt, kUpAxisY));
        // Never rolled over: the up axis stays in the upper half or on the line of sight.
        EXPECT_GE(turned(p.ball.accumulatedRotation, {0, 1, 0})[1], -1e-6f);
    }
}

// A thrown turntable keeps turning at its step; a tilt step held by the clamp leaves the
// model upright-ish, never upside down, however many frames it runs.
TEST(Turntable, ASpinKeepsItsStepAndTheClampHoldsItsTilt) {
    TurntablePointer p;
    p.view.inertialRotation = true;
    onLeftButtonDown(p.ball, 200, 200, 0, p.area);
    onMouseMove(p.ball, p.view, p.scale, p.extent, 210, 190, 10, p.area);
    EXPECT_TRUE(onLeftButtonUp(p.ball, p.view, 210, 190, 20));
    ASSERT_TRUE(p.view.spinning);
    for (int frame = 0; frame < 100; ++frame) {
        advanceTurntable(p.ball);
        EXPECT_GE(p.ball.turntable.tilt, -kTurntableMaxTilt);
        EXPECT_GE(turned(p.ball.accumulatedRotation, {0, 1, 0})[1], -1e-6f);
    }
    EXPECT_FLOAT_EQ(p.ball.turntable.tilt, -kTurntableMaxTilt);
    EXPECT_NEAR(p.ball.turntable.turn, std::fmod(100 * 9.0f, 360.0f), 1e-3);
    // A click at one spot stops it; later frames leave the orientation as it is.
    onLeftButtonDown(p.ball, 50, 50, 30, p.area);
    onLeftButtonUp(p.ball, p.view, 50, 50, 31);
    EXPECT_FALSE(p.view.spinning);
    const std::array<float, 16> still = p.ball.accumulatedRotation;
    advanceTurntable(p.ball);
    EXPECT_EQ(p.ball.accumulatedRotation, still);
}

// Turning the turntable on, or changing its up axis, starts it upright and still; turning
// it off leaves the ball where the turntable was. Off, drags turn the ball as before.
TEST(Turntable, ModeAndAxisChangesStartUprightAndTheBallStaysTheDefault) {
    Pointer p;
    EXPECT_FALSE(p.view.turntable);
    onLeftButtonDown(p.ball, 200, 200, 0, p.area);
    onMouseMove(p.ball, p.view, p.scale, p.extent, 300, 200, 5, p.area);
    EXPECT_GT(p.ball.rotationAngle, 0.0f);
    EXPECT_EQ(p.ball.turntable.turnStep, 0.0f);

    TurntablePointer t;
    onLeftButtonDown(t.ball, 200, 200, 0, t.area);
    onMouseMove(t.ball, t.view, t.scale, t.extent, 300, 300, 5, t.area);
    advanceTurntable(t.ball);
    ASSERT_NE(t.ball.turntable.turn, 0.0f);
    t.view.upAxis = kUpAxisZ;
    syncTurntable(t.ball, t.view);
    EXPECT_EQ(t.ball.turntable.turn, 0.0f);
    EXPECT_EQ(t.ball.turntable.tilt, 0.0f);
    EXPECT_EQ(t.ball.turntable.turnStep, 0.0f);
    advanceTurntable(t.ball);
    expectNear(turned(t.ball.accumulatedRotation, {0, 0, 1}), {0, 1, 0});
    const std::array<float, 16> left = t.ball.accumulatedRotation;
    t.view.turntable = false;
    syncTurntable(t.ball, t.view);
    EXPECT_FALSE(t.ball.turntable.on);
    EXPECT_EQ(t.ball.accumulatedRotation, left);
    // An up axis the view does not know is taken as y.
    t.view.turntable = true;
    t.view.upAxis = 7;
    syncTurntable(t.ball, t.view);
    EXPECT_EQ(t.ball.turntable.upAxis, kUpAxisY);
}

TEST(Trackball, TicksComeFromAMonotonicClock) {
    uint32_t a = tickCount();
    uint32_t b = tickCount();
    EXPECT_LE(b - a, 1000u);
}

}  // namespace
}  // namespace facetor
