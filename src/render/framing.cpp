// The framing maths. The projection's vertical field of view is kFieldOfView; in a
// drawing area narrower than it is high the horizontal one is the smaller, and a
// sphere of radius r fills a half-angle a when seen from r / sin(a).
#include "render/framing.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "render/render.h"

namespace facetor {

namespace {

constexpr double kLoadNear = 1.0;
constexpr double kLoadFar = 10000.0;
// The ratio of far to near plane up to which a 24-bit depth buffer still tells a
// framed model's depths apart.
constexpr double kDepthRange = 1e6;

double boundsRadius(const WorldExtent& e) {
    const double dx = static_cast<double>(e.xMax) - e.xMin;
    const double dy = static_cast<double>(e.yMax) - e.yMin;
    const double dz = static_cast<double>(e.zMax) - e.zMin;
    return 0.5 * std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The radius a framed view holds: the bounds' own, but at least a millionth of the
// distance of their centre from the origin, which float arithmetic tells apart from the
// centre's coordinates (its steps there are about 6e-8 of them). A point, or a model far
// smaller than its distance from the origin, otherwise lands on the eye or on the far
// plane once the view's float matrices have moved it, and is clipped.
double framedRadius(const WorldExtent& e) {
    const double magnitude = std::max({std::fabs((static_cast<double>(e.xMin) + e.xMax) / 2),
                                       std::fabs((static_cast<double>(e.yMin) + e.yMax) / 2),
                                       std::fabs((static_cast<double>(e.zMin) + e.zMax) / 2)});
    return std::max({boundsRadius(e), 1e-6, magnitude * 1e-6});
}

}  // namespace

void frameModel(const WorldExtent& extent, const ViewArea& area, ViewScale& scale) {
    const double radius = framedRadius(extent);
    if (!std::isfinite(radius)) {
        return;
    }
    const double halfHeight = kFieldOfView * M_PI / 360.0;
    double half = halfHeight;
    if (area.width > 0 && area.height > 0 && area.width < area.height) {
        half = std::atan(std::tan(halfHeight) * area.width / area.height);
    }
    const double r = radius;
    scale.framed = true;
    scale.frameCentre = {static_cast<float>((static_cast<double>(extent.xMin) + extent.xMax) / 2),
                         static_cast<float>((static_cast<double>(extent.yMin) + extent.yMax) / 2),
                         static_cast<float>((static_cast<double>(extent.zMin) + extent.zMax) / 2)};
    // Bounds near the float range's ends put the distance past it; it stays a float.
    scale.frameDistance = static_cast<float>(
        std::min(r / std::sin(half), static_cast<double>(std::numeric_limits<float>::max())));
    scale.zoomOffset = 0.0f;
}

bool loadViewCutsModel(const WorldExtent& extent, const ViewScale& scale) {
    // Unturned, a point at depth z lies viewDistance - z in front of the eye: the world
    // centre's x and y move the view sideways, never nearer or farther.
    const double nearest = static_cast<double>(scale.viewDistance) - extent.zMax;
    const double farthest = static_cast<double>(scale.viewDistance) - extent.zMin;
    if (!std::isfinite(nearest) || !std::isfinite(farthest)) {
        return false;
    }
    return nearest < kLoadNear || farthest > kLoadFar;
}

void frameIfCut(const WorldExtent& extent, const ViewArea& area, ViewScale& scale) {
    if (!loadViewCutsModel(extent, scale)) {
        return;
    }
    frameModel(extent, area, scale);
    scale.framedByLoad = scale.framed;
}

void resetView(ViewScale& scale, Trackball& ball, ViewState& view) {
    scale.framed = scale.framedByLoad;
    scale.zoomOffset = 0.0f;
    // Set directly rather than read back from GL: commands run outside the GL context.
    ball.accumulatedRotation = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    ball.rotationAngle = 0.0f;
    ball.rotationAxis = {0.0f, 0.0f, 0.0f};
    view.spinning = false;
}

void clipPlanes(const WorldExtent& extent, const ViewScale& scale, double& zNear, double& zFar) {
    zNear = kLoadNear;
    zFar = kLoadFar;
    if (!scale.framed) {
        return;
    }
    const double radius = framedRadius(extent);
    const double distance = static_cast<double>(scale.frameDistance) - scale.zoomOffset;
    // Halfway to the sphere's front, at most 1; zoomed in past the front, the near plane
    // stays a little ahead of the eye (the lower bound wins over the upper one only
    // below it, so a far view keeps 1).
    const double halfway = (distance - radius) * 0.5;
    const double lowest = distance * 1e-4;
    zNear = halfway < lowest ? lowest : std::min(halfway, 1.0);
    if (!(zNear > 0.0)) {
        zNear = 1e-4;
    }
    // The far plane just behind the sphere keeps the depth buffer's precision for the
    // model whatever its size.
    zFar = (distance + radius) * 1.01;
    // A model so big that a near plane of 1 leaves the depth buffer nothing to tell its
    // depths apart: the near plane moves out, up to halfway to the sphere's front.
    if (zFar > zNear * kDepthRange) {
        zNear = std::max(zNear, std::min(halfway, zFar / kDepthRange));
    }
    // A model held at the least radius float needs lies far from the origin for its size:
    // its depths are differences of big coordinates, which crowd against the far plane
    // and are cut there unless the near plane comes out halfway to the model too.
    if (radius > boundsRadius(extent)) {
        zNear = std::max(zNear, halfway);
    }
    zFar = std::max(zNear * 2.0, zFar);
}

}  // namespace facetor
