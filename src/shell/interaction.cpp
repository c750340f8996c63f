#include "shell/interaction.h"

#include <algorithm>

#include <vector>

#include "render/smooth_normals.h"
#include "render/weld.h"
#include "shell/shell.h"

namespace facetor {

namespace {

std::vector<ProxySource> sourcesOf(const Scene& scene) {
    std::vector<ProxySource> sources;
    const bool triangles = drawsTriangles(scene.format);
    for (size_t i = 0; i < scene.meshes.size(); ++i) {
        const MeshSpans mesh = drawnArrays(scene, i);
        sources.push_back({mesh.vertices, mesh.polygons, mesh.polygonSizes, triangles,
                           drawnFirstVertex(scene, i), meshKind(scene.meshes[i], scene.format)});
    }
    return sources;
}

}  // namespace

InteractionProxy& InteractionProxy::operator=(InteractionProxy&& other) {
    if (this != &other) {
        stopAndWait(job);
        job = std::move(other.job);
        mesh = std::move(other.mesh);
        ready = other.ready;
        timed = other.timed;
        lastFrameWasProxy = other.lastFrameWasProxy;
    }
    return *this;
}

InteractionProxy::~InteractionProxy() {
    stopAndWait(job);
}

bool viewMoving(const Shell& shell) {
    return shell.view.spinning || shell.trackball.leftButtonDown == 1 ||
           shell.trackball.rightButtonDown == 1;
}

void dropProxy(Shell& shell) {
    InteractionProxy& proxy = shell.proxy;
    stopAndWait(proxy.job);
    proxy.mesh = ProxyMesh{};
    proxy.ready = false;
    proxy.timed = false;
}

void startProxyBuild(Shell& shell, size_t triangles) {
    InteractionProxy& proxy = shell.proxy;
    stopAndWait(proxy.job);
    // The worker reads the scene's arrays (its welded drawing's, when it has one): the
    // scene is not replaced before dropProxy has stopped it.
    // Its triangles get corner normals of their own for smooth shaded frames.
    proxy.job = startWorkerJob<ProxyMesh>(
        [vertices = drawnVertices(shell.scene), sources = sourcesOf(shell.scene), triangles,
         angle = shell.view.creaseAngle](std::atomic<bool>& cancelled) {
            ProxyMesh mesh = buildProxy(vertices, sources, triangles, &cancelled);
            addProxyCornerNormals(mesh, vertices, angle);
            return mesh;
        });
}

bool pollProxy(Shell& shell) {
    InteractionProxy& proxy = shell.proxy;
    if (!proxy.job) {
        return false;
    }
    if (!workerFinished(*proxy.job)) {
        return false;
    }
    waitForWorker(proxy.job);
    proxy.mesh = std::move(proxy.job->result);
    proxy.job.reset();
    proxy.ready = !proxy.mesh.empty();
    return proxy.ready;
}

void waitForProxy(Shell& shell) {
    waitForWorker(shell.proxy.job);
}

void noteFullFrame(Shell& shell, double seconds, size_t leftOut) {
    InteractionProxy& proxy = shell.proxy;
    if (proxy.timed) {
        return;
    }
    proxy.timed = true;
    const std::vector<ProxySource> sources = sourcesOf(shell.scene);
    // The frame's time is that of the triangles it sent: on a software rasteriser, the
    // ones too small to colour a pixel were left out of it.
    // Points and segments count as triangles do.
    const size_t triangles = countProxyTriangles(sources) + countProxyPoints(sources);
    const size_t sent = triangles - std::min(triangles, leftOut);
    const size_t budget = proxyTriangleBudget(triangles, sent, seconds);
    if (budget > 0) {
        startProxyBuild(shell, budget);
    }
}

}  // namespace facetor
