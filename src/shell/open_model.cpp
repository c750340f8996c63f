#include "shell/open_model.h"

namespace facetor {

void stripQuotes(std::string& path) {
    if (path.empty() || path[0] != '"') {
        return;
    }
    const size_t close = path.find('"', 1);
    path = path.substr(1, close == std::string::npos ? std::string::npos : close - 1);
}

void swapInModel(Shell& shell, LoadedModel&& model) {
    shell.scene = std::move(model.scene);
    shell.extent = model.extent;
    shell.scale = model.scale;
    shell.view.modelLoaded = true;
    shell.gl.geometryChanged = true;
}

bool openModelFile(Shell& shell, std::string& path, bool skipRecent, std::string& error) {
    stripQuotes(path);
    if (!skipRecent) {
        addRecentFile(shell.recent, path, shell.recentPath);
    }
    ModelLoad load = loadModel(path.c_str());
    if (!load.ok) {
        error = std::move(load.error);
        return false;
    }
    swapInModel(shell, std::move(load.model));
    return true;
}

}  // namespace facetor
