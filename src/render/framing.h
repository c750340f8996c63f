// Frame Model and Reset View: where the view looks from, beyond the load's own framing.
#pragma once

#include "render/trackball.h"
#include "render/view_area.h"
#include "scene/mesh.h"
#include "scene/view_state.h"

namespace facetor {

// Frame Model: the view looks at the centre of the world bounds from the distance at
// which the bounds' enclosing sphere just fills the drawing area's smaller side, and
// the zoom goes back to 0. Nothing changes for a scene without bounds.
void frameModel(const WorldExtent& extent, const ViewArea& area, ViewScale& scale);

// True when the unturned view a load sets (the world centre viewDistance ahead, near
// plane 1, far plane 10000) would cut the model's box: some of it nearer to the eye than
// the near plane (a face lying exactly on it is kept) or beyond the far plane. False for
// a box of bounds that are not finite numbers.
bool loadViewCutsModel(const WorldExtent& extent, const ViewScale& scale);

// A load's view: kept as it is when it shows the whole box, else framed as Frame Model
// frames it (and marked so that Reset View comes back to that framing).
void frameIfCut(const WorldExtent& extent, const ViewArea& area, ViewScale& scale);

// Reset View: the identity rotation with no step in force and no spin, and the zoom and
// framing the load set (Frame Model undone, a framing of the load's own kept). Needs no GL context.
void resetView(ViewScale& scale, Trackball& ball, ViewState& view);

// The near and far planes: 1 and 10000, except that a framed view moves them so the
// whole sphere of the bounds lies between them.
void clipPlanes(const WorldExtent& extent, const ViewScale& scale, double& zNear, double& zFar);

}  // namespace facetor
