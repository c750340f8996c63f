// Smooth shading in the viewer: Options > Smooth Shading and Options > Crease Angle. A
// load works out its model's corner normals on the thread that reads it; a model that
// arrives with those of another angle, and a change of the angle, get new ones from a
// worker of their own, taken in on the GUI thread once done, so no model holds up the
// window. Until they come the model is shaded as before.
#pragma once

#include <memory>

#include "scene/mesh.h"
#include "shell/worker_job.h"

namespace facetor {

struct Shell;

// The crease angles the menu offers, in degrees.
inline constexpr int kCreaseAngleCount = 6;
inline constexpr float kCreaseAngles[kCreaseAngleCount] = {20.0f, 30.0f, 40.0f,
                                                           60.0f, 90.0f, 180.0f};

using CornerNormalsJob = WorkerJob<CornerNormals>;

struct SmoothShading {
    std::unique_ptr<CornerNormalsJob> job;

    SmoothShading() = default;
    SmoothShading(SmoothShading&&) = default;
    // Stops the work running here and waits for it, then takes other's.
    SmoothShading& operator=(SmoothShading&& other);
    ~SmoothShading();
};

// Before the scene is replaced: stops a worker that reads it.
void dropCornerNormalsJob(Shell& shell);

// With smooth shading on and a model open whose corner normals are missing or are
// those of another angle than the view's: starts the worker that works them out
// (stopping one that works for another angle).
void ensureCornerNormals(Shell& shell);

// On ticks and paints: takes finished corner normals into the scene and asks for a
// frame; true when they came in.
bool pollCornerNormals(Shell& shell);

// Waits for a running worker to finish (tests); the next poll takes its normals.
void waitForCornerNormals(Shell& shell);

// Options > Crease Angle > one of kCreaseAngles: its item checked, the others not.
void chooseCreaseAngle(Shell& shell, int index);

}  // namespace facetor
