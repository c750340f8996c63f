/*
 * Carries an open from the given path to the model held in the shell, in two halves that can also
 * be called apart. recordOpen cleans the path in place and notes it in the recent list; takeLoad
 * then receives the finished load and either hands back its error or passes the model to
 * swapInModel. A failed write of the recent list does not stop the open: its text waits in the
 * shell until showRecentWriteFault puts it in the status bar.
 */
#include "shell/open_model.h"

#include <cerrno>
#include <cstring>

#include "platform/test_events.h"
#include "render/framing.h"
#include "shell/menus.h"

namespace facetor {

void stripQuotes(std::string& path) {
    if (path.empty() || path[0] != '"') {
        return;
    }
    const size_t close = path.find('"', 1);
    // For "ab" in quotes the closing quote is at 3, so two characters from index 1 are kept;
    // anything after that quote is dropped.
    path = path.substr(1, close == std::string::npos ? std::string::npos : close - 1);
}

void swapInModel(Shell& shell, LoadedModel&& model) {
    // Workers may still be reading the scene, so their jobs go before the move below overwrites
    // it.
    dropProxy(shell);
    dropModelStats(shell);
    dropCornerNormalsJob(shell);
    shell.scene = std::move(model.scene);
    shell.extent = model.extent;
    shell.scale = model.scale;
    // A model the plain view would cut (too small for the near plane, too far along z)
    // opens framed; every other model opens exactly as before.
    frameIfCut(shell.extent, shell.area, shell.scale);
    shell.view.modelLoaded = true;
    // A load works its corner normals out for the default angle; another gets its own.
    ensureCornerNormals(shell);
}

void recordOpen(Shell& shell, std::string& path, bool skipRecent) {
    stripQuotes(path);
    // Cleared even when skipRecent is set, so a fault left by an earlier open is not shown for
    // this one.
    shell.recentWriteFault.clear();
    if (skipRecent) {
        return;
    }
    // Zeroed so that a failure which sets no errno gives no reason, rather than a stale one.
    errno = 0;
    if (addRecentFile(shell.recent, path, shell.recentPath)) {
        testEvent("recent written %s", shell.recentPath.c_str());
    } else {
        shell.recentWriteFault = couldNotWriteStatus(shell.recentPath, errno);
    }
}

void showRecentWriteFault(Shell& shell) {
    if (!shell.recentWriteFault.empty()) {
        setStatusText(0, shell.recentWriteFault);
        shell.recentWriteFault.clear();
    }
}

std::string cannotWriteText(const std::string& path, int error) {
    std::string text = "File, " + path + ", cannot be written";
    if (error != 0) {
        text += ": ";
        text += std::strerror(error);
    }
    return text + ".";
}

std::string couldNotWriteStatus(const std::string& path, int error) {
    std::string text = "Could not write " + fileTitle(path);
    if (error != 0) {
        text += ": ";
        text += std::strerror(error);
    }
    return text;
}

bool takeLoad(Shell& shell, const std::string& path, ModelLoad&& load, std::string& error) {
    if (!load.ok) {
        testEvent("refused %s", path.c_str());
        error = std::move(load.error);
        return false;
    }
    swapInModel(shell, std::move(load.model));
    // The totals serve only the event, so the meshes are not walked without it.
    if (testEventsOn()) {
        long long polygons = 0;
        long long vertices = 0;
        for (const Mesh& mesh : shell.scene.meshes) {
            polygons += mesh.polygonCount;
            vertices += mesh.vertexCount;
        }
        testEvent("loaded %zu %lld %lld %s", shell.scene.meshes.size(), polygons, vertices,
                  path.c_str());
    }
    return true;
}

bool openModelFile(Shell& shell, std::string& path, bool skipRecent, std::string& error) {
    recordOpen(shell, path, skipRecent);
    // The load is complete before takeLoad runs, so the old model stays in place until the outcome
    // is known.
    return takeLoad(shell, path, loadModelForViewing(path.c_str(), shell.view.creaseAngle), error);
}

}  // namespace facetor
