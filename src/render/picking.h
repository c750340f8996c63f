// Picking: the point of the model under the pointer, found from the depth buffer of the
// frame just drawn and the transform it was drawn with, snapped to the nearest vertex
// that shows within kSnapPixels of the pointer. Also the texts the status bar and the
// clipboard show for a picked point and for the distance between two.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "render/coverage.h"
#include "scene/mesh.h"

namespace facetor {

// How far from the pointer, in pixels, a vertex still draws the pick to itself.
inline constexpr int32_t kSnapPixels = 10;
inline constexpr int32_t kDepthPatchSide = 2 * kSnapPixels + 1;

// The depth buffer around the pointer: kDepthPatchSide squared values row by row from
// the bottom, 0 near to 1 far, the pointer's pixel in the middle; pixels outside the
// viewport hold 1. centreX, centreY: the pointer's pixel in GL window coordinates
// (origin at the lower-left corner).
struct DepthPatch {
    int32_t centreX = 0;
    int32_t centreY = 0;
    std::vector<float> depths;
};

// A picked point: a vertex of a mesh, or (vertex -1) the surface point under the pointer
// where no vertex showed near it.
struct PickedPoint {
    int32_t mesh = -1;
    int64_t vertex = -1;
    std::array<float, 3> position{0.0f, 0.0f, 0.0f};
};

// The picked point, or nothing when the pointer's pixel shows no model (depth 1), the
// patch is not of its size, or the transform cannot be undone. Among the scene's vertices
// that project within kSnapPixels of the pointer's pixel centre, in front of the eye and
// not hidden (no deeper than the depth buffer about their own pixel), the one nearest on
// the screen wins; a tie goes to the one nearer the eye, then to the first. view: the
// model's coordinates to clip space (projection × model-view, column by column) and the
// viewport, as the frame was drawn.
std::optional<PickedPoint> pickPoint(const ViewTransform& view, const DepthPatch& patch,
                                     const Scene& scene);

// "Mesh 0 vertex 3: 1 -1 1", or "Surface: 0.5 0.25 1" for a point between vertices.
std::string pickedText(const PickedPoint& point);

// "x y z" with every digit a float needs, for the clipboard.
std::string pointText(const PickedPoint& point);

// "Distance 2.82843  Δx 2  Δy -2  Δz 0": from a to b.
std::string distanceText(const PickedPoint& a, const PickedPoint& b);

}  // namespace facetor
