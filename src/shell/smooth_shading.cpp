#include "shell/smooth_shading.h"

#include "io/text_chunks.h"
#include "render/smooth_normals.h"
#include "shell/menus.h"
#include "shell/shell.h"

namespace facetor {

SmoothShading& SmoothShading::operator=(SmoothShading&& other) {
    if (this != &other) {
        stopAndWait(job);
        job = std::move(other.job);
    }
    return *this;
}

SmoothShading::~SmoothShading() {
    stopAndWait(job);
}

void dropCornerNormalsJob(Shell& shell) {
    stopAndWait(shell.smoothing.job);
}

void ensureCornerNormals(Shell& shell) {
    const Scene& scene = shell.scene;
    const float angle = shell.view.creaseAngle;
    if (!shell.view.smoothShading || !shell.view.modelLoaded || scene.allPolygons.empty() ||
        (hasCornerNormals(scene) && scene.cornerNormals.creaseAngle == angle)) {
        return;
    }
    stopAndWait(shell.smoothing.job);
    // The worker reads the scene's arrays: the scene is not replaced before
    // dropCornerNormalsJob has stopped it, and the poll that writes its corner normals
    // comes after the worker has finished.
    shell.smoothing.job =
        startWorkerJob<CornerNormals>([&scene, angle](std::atomic<bool>& cancelled) {
            return computeCornerNormals(scene, angle, workerThreadCount(), &cancelled);
        });
    startTicks(kLoadTickSeconds);
}

bool pollCornerNormals(Shell& shell) {
    std::unique_ptr<CornerNormalsJob>& job = shell.smoothing.job;
    if (!job) {
        return false;
    }
    if (!workerFinished(*job)) {
        // Another watch may have ended the ticks this one needs.
        startTicks(kLoadTickSeconds);
        return false;
    }
    waitForWorker(job);
    CornerNormals normals = std::move(job->result);
    job.reset();
    if (normals.generation != 0) {
        shell.scene.cornerNormals = std::move(normals);
    }
    if (!shell.stats.job && !loadsWatched(shell)) {
        stopTicks();
    }
    requestFrame();
    return true;
}

void waitForCornerNormals(Shell& shell) {
    waitForWorker(shell.smoothing.job);
}

void chooseCreaseAngle(Shell& shell, int index) {
    for (int i = 0; i < kCreaseAngleCount; ++i) {
        checkMenuItem(kFirstCreaseAngleCommand + i, i == index);
    }
    shell.view.creaseAngle = kCreaseAngles[index];
    // The proxy's normals are those of the angle before: it is built again.
    dropProxy(shell);
    ensureCornerNormals(shell);
}

}  // namespace facetor
