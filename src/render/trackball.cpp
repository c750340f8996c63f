// Trackball maths and the mouse handlers; only the rotation bookkeeping uses GL.
#include "render/trackball.h"

#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace facetor {

// The 64-bit count is cut to its low 32 bits, so the stamp wraps after about 49.7 days. Compare
// two stamps only by unsigned subtraction.
uint32_t tickCount() {
    using namespace std::chrono;
    auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    return static_cast<uint32_t>(ms);
}

// In a 400 by 400 area the pointer (300, 200) gives vx 0.5, vy 0 and vz cos(45 degrees) = 0.707,
// which normalises to about (0.577, 0, 0.816).
std::array<float, 3> projectToSphere(int x, int y, int width, int height) {
    // An empty area would divide by zero below, so the pointer counts as resting in the middle.
    if (width <= 0 || height <= 0) {
        return {0.0f, 0.0f, 1.0f};
    }
    // Each axis is scaled by its own half size, so in an area that is not square the touching
    // circle is an ellipse in pixels.
    float vx =
        (2.0f * static_cast<float>(x) - static_cast<float>(width)) / static_cast<float>(width);
    float vy =
        (static_cast<float>(height) - 2.0f * static_cast<float>(y)) / static_cast<float>(height);
    float d = std::sqrt(vx * vx + vy * vy);
    // Only d is capped; vx and vy keep their excess until the normalisation. The corner (0, 0)
    // gives (-1, 1) and ends at about (-0.707, 0.707, 0).
    if (d >= 1.0f) {
        d = 1.0f;
    }
    // The factor is taken in double precision: as a float it would round to pi/2 and
    // above, and points on the equator would get a negative z.
    float vz = static_cast<float>(std::cos(static_cast<double>(d) * 1.570796325));
    float len = std::sqrt(vx * vx + vy * vy + vz * vz);
    return {vx / len, vy / len, vz / len};
}

void syncTurntable(Trackball& ball, const ViewState& view) {
    Turntable& t = ball.turntable;
    // Any value other than kUpAxisZ counts as y-up, and the comparison below uses this reduced
    // value, so an odd setting does not restart the turntable on every call.
    const int32_t axis = view.upAxis == kUpAxisZ ? kUpAxisZ : kUpAxisY;
    if (t.on == view.turntable && t.upAxis == axis) {
        return;
    }
    t.on = view.turntable;
    t.upAxis = axis;
    stopTurntable(ball);
}

std::array<float, 16> turntableMatrix(float turn, float tilt, int32_t upAxis) {
    constexpr double kDegree = 3.14159265358979323846 / 180.0;
    const double ct = std::cos(turn * kDegree);
    const double st = std::sin(turn * kDegree);
    const double ca = std::cos(tilt * kDegree);
    const double sa = std::sin(tilt * kDegree);
    // Rows of tilt (about x) times turn (about y): the rotation of a y-up model.
    const double m[3][3] = {{ct, 0.0, st}, {sa * st, ca, -sa * ct}, {-ca * st, sa, ca * ct}};
    std::array<float, 16> out{};
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            // A z-up model first turns -90 degrees about x, which takes its z to the
            // view's y and its y away from the viewer: columns y and z become z and -y.
            double v = m[row][col];
            if (upAxis == kUpAxisZ) {
                v = col == 0 ? m[row][0] : col == 1 ? -m[row][2] : m[row][1];
            }
            // OpenGL stores matrices column by column. A y-up model at turn 90, tilt 0 has (0, 0,
            // -1) as its first column: its x axis points away from the viewer.
            out[4 * col + row] = static_cast<float>(v);
        }
    }
    out[15] = 1.0f;
    return out;
}

// The matrix is rebuilt from the two angles each time, so rounding errors do not build up in it.
void advanceTurntable(Trackball& ball) {
    Turntable& t = ball.turntable;
    // fmod keeps the sign: 350 + 20 becomes 10, and -350 - 20 becomes -10.
    t.turn = std::fmod(t.turn + t.turnStep, 360.0f);
    t.tilt = std::clamp(t.tilt + t.tiltStep, -kTurntableMaxTilt, kTurntableMaxTilt);
    ball.accumulatedRotation = turntableMatrix(t.turn, t.tilt, t.upAxis);
}

// The accumulated rotation is left alone here; with the turntable on, the next advanceTurntable
// rebuilds it from the cleared angles.
void stopTurntable(Trackball& ball) {
    Turntable& t = ball.turntable;
    t.turn = 0.0f;
    t.tilt = 0.0f;
    t.turnStep = 0.0f;
    t.tiltStep = 0.0f;
}

// Both the ball's and the turntable's reference points are set, whichever mode is on. A step still
// in force is not cleared here; the next movement replaces it or endDrag drops it.
void beginDrag(Trackball& ball, int x, int y, uint32_t time, const ViewArea& area) {
    ball.lastMotionTime = time;
    ball.dragging = true;
    ball.lastVector = projectToSphere(x, y, area.width, area.height);
    ball.turntable.lastX = x;
    ball.turntable.lastY = y;
}

// Reads view.spinning, so the caller must decide that first, as onLeftButtonUp does.
void endDrag(Trackball& ball, ViewState& view, uint32_t /*time*/) {
    ball.dragging = false;
    if (!view.spinning) {
        ball.rotationAngle = 0.0f;
        ball.turntable.turnStep = 0.0f;
        ball.turntable.tiltStep = 0.0f;
    }
}

// The matrix mode must be GL_MODELVIEW: the push and load act on the current stack, while the read
// names the model-view matrix.
void resetRotation(Trackball& ball) {
    glPushMatrix();
    glLoadIdentity();
    glGetFloatv(GL_MODELVIEW_MATRIX, ball.accumulatedRotation.data());
    glPopMatrix();
}

// Each call advances the rotation by one step, so a second call in a frame would turn the model
// twice as far.
void applyRotation(Trackball& ball) {
    if (ball.turntable.on) {
        advanceTurntable(ball);
        glMultMatrixf(ball.accumulatedRotation.data());
        return;
    }
    glPushMatrix();
    glLoadIdentity();
    // Multiplying the step in before the accumulated rotation makes it turn about the view's axes,
    // not the model's.
    glRotatef(ball.rotationAngle, ball.rotationAxis[0], ball.rotationAxis[1], ball.rotationAxis[2]);
    glMultMatrixf(ball.accumulatedRotation.data());
    glGetFloatv(GL_MODELVIEW_MATRIX, ball.accumulatedRotation.data());
    glPopMatrix();
    glMultMatrixf(ball.accumulatedRotation.data());
}

bool onLeftButtonDown(Trackball& ball, int x, int y, uint32_t ticks, const ViewArea& area) {
    ball.leftButtonDown = 1;
    beginDrag(ball, x, y, ticks, area);
    // onMouseMove leaves this point alone during a left drag, so the release can compare against
    // the press point.
    ball.lastPointerX = x;
    ball.lastPointerY = y;
    return true;
}

bool onLeftButtonUp(Trackball& ball, ViewState& view, int x, int y, uint32_t ticks) {
    ball.leftButtonDown = 0;
    bool moved = x != ball.lastPointerX || y != ball.lastPointerY;
    // Unsigned difference: right across the wrap of the tick count.
    bool stillMoving = ticks - ball.lastMotionTime <= kSpinReleaseMs;
    // Must be set before endDrag, which keeps or clears the step by it.
    view.spinning = moved && stillMoving && view.inertialRotation;
    endDrag(ball, view, ticks);
    ball.lastPointerX = x;
    ball.lastPointerY = y;
    return view.spinning;
}

bool onRightButtonDown(Trackball& ball, int x, int y) {
    ball.rightButtonDown = 1;
    // The right drag measures its first movement from here; a stale point would make the zoom
    // jump.
    ball.lastPointerX = x;
    ball.lastPointerY = y;
    return true;
}

bool onRightButtonUp(Trackball& ball, int x, int y) {
    ball.rightButtonDown = 0;
    ball.lastPointerX = x;
    ball.lastPointerY = y;
    return true;
}

bool onMouseMove(Trackball& ball, const ViewState& view, ViewScale& scale,
                 const WorldExtent& extent, int x, int y, uint32_t ticks, const ViewArea& area) {
    bool slowed = view.zoomDependentSpeed && scale.zoomOffset > 0.0f;
    float speedFactor = 1.0f;
    if (slowed) {
        // With zoomOffset 10 and a difference of 30 below the line, the factor is 3 and a drag
        // turns the model a third as far.
        speedFactor = 6.0f * scale.zoomOffset / (scale.viewDistance - extent.zCenMass) + 1.0f;
    }
    // The left button is tested first, so with both held the model turns and does not zoom.
    if (ball.leftButtonDown == 1) {
        if (!ball.dragging) {
            return false;
        }
        if (ball.turntable.on) {
            Turntable& t = ball.turntable;
            const float w = static_cast<float>(area.width > 0 ? area.width : 1);
            const float h = static_cast<float>(area.height > 0 ? area.height : 1);
            // In an area 400 wide, a movement of 100 pixels gives a step of 90 degrees.
            t.turnStep = static_cast<float>(x - t.lastX) * kTurntableTurnPerWidth / w;
            t.tiltStep = static_cast<float>(y - t.lastY) * kTurntableTiltPerHeight / h;
            if (slowed) {
                t.turnStep /= speedFactor;
                t.tiltStep /= speedFactor;
            }
            t.lastX = x;
            t.lastY = y;
            ball.lastMotionTime = ticks;
            return true;
        }
        std::array<float, 3> next = projectToSphere(x, y, area.width, area.height);
        const std::array<float, 3>& last = ball.lastVector;
        float dx = next[0] - last[0];
        float dy = next[1] - last[1];
        float dz = next[2] - last[2];
        // The angle comes from the chord between the two unit vectors: opposite points of the
        // equator are 2 apart and give 180 degrees.
        ball.rotationAngle = 90.0f * std::sqrt(dx * dx + dy * dy + dz * dz);
        if (slowed) {
            ball.rotationAngle /= speedFactor;
        }
        // The cross product is perpendicular to both vectors: from (0, 0, 1) to (1, 0, 0) it is
        // (0, 1, 0), so a drag to the right turns about the view's y axis.
        ball.rotationAxis = {last[1] * next[2] - last[2] * next[1],
                             last[2] * next[0] - last[0] * next[2],
                             last[0] * next[1] - last[1] * next[0]};
        ball.lastMotionTime = ticks;
        ball.lastVector = next;
        return true;
    }
    if (ball.rightButtonDown == 1) {
        // Old minus new, because y grows downwards: an upward drag raises zoomOffset.
        int dy = ball.lastPointerY - y;
        ball.lastPointerX = x;
        ball.lastPointerY = y;
        scale.zoomOffset += static_cast<float>(dy) / scale.zoomDivisor;
        return true;
    }
    return false;
}

bool onWheel(ViewScale& scale, int awayNotches) {
    // Written as a negated comparison so that a NaN divisor is refused along with zero and
    // negative ones.
    if (awayNotches == 0 || !(scale.zoomDivisor > 0.0f)) {
        return false;
    }
    const float pixels = static_cast<float>(awayNotches) * static_cast<float>(kWheelNotchPixels);
    scale.zoomOffset += pixels / scale.zoomDivisor;
    return true;
}

bool onSpin(const Trackball& /*ball*/) {
    return true;
}

}  // namespace facetor
