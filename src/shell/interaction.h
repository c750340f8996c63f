// Fast interaction: while the view moves, frames draw a simplified copy of a big model.
// The first full frame of a scene is timed; when it was slow, a worker builds the proxy
// sized from that time, and from then on frames drawn while the user drags or the model
// spins use it. The moment the motion stops the full model is drawn again.
#pragma once

#include <memory>

#include "render/proxy.h"
#include "shell/worker_job.h"

namespace facetor {

struct Shell;

using ProxyJob = WorkerJob<ProxyMesh>;

struct InteractionProxy {
    std::unique_ptr<ProxyJob> job;
    ProxyMesh mesh;
    bool ready = false;  // mesh is the current scene's proxy
    bool timed = false;  // a full frame of the current scene was timed
    bool lastFrameWasProxy = false;

    InteractionProxy() = default;
    InteractionProxy(InteractionProxy&&) = default;
    // Stops the build running here and waits for it, then takes other's state.
    InteractionProxy& operator=(InteractionProxy&& other);
    ~InteractionProxy();
};

// True while the user drags (either button) or the model spins.
bool viewMoving(const Shell& shell);

// Before the scene is replaced: stops a build that reads it and forgets the proxy.
void dropProxy(Shell& shell);

// Starts building the proxy of the current scene with about `triangles` triangles.
void startProxyBuild(Shell& shell, size_t triangles);

// Takes a finished build's proxy in; true when one came in.
bool pollProxy(Shell& shell);

// Waits for a running build to finish (tests); the next poll takes it.
void waitForProxy(Shell& shell);

// The time of a full frame of the current scene, which left `leftOut` of its triangles
// out: starts the build when the model is big and the frame slow.
void noteFullFrame(Shell& shell, double seconds, size_t leftOut);

}  // namespace facetor
