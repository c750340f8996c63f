#include "shell/open_model.h"

#include "formats/registry.h"

namespace facetor {

void stripQuotes(std::string& path) {
    if (path.empty() || path[0] != '"') {
        return;
    }
    const size_t close = path.find('"', 1);
    path = path.substr(1, close == std::string::npos ? std::string::npos : close - 1);
}

bool openModelFile(std::string& path, bool skipRecent, Scene& scene, ViewState& view,
                   RecentList& recent, const std::string& recentFile, std::string& error) {
    stripQuotes(path);
    if (!skipRecent) {
        addRecentFile(recent, path, recentFile);
    }
    ModelFormat format = scene.format;
    LoadResult result = loadModelFile(path.c_str(), format);
    if (!result.ok) {
        error = result.error;
        return false;
    }
    scene.meshes = std::move(result.meshes);
    scene.meshCount = static_cast<int32_t>(scene.meshes.size());
    scene.format = format;
    view.modelLoaded = true;
    return true;
}

}  // namespace facetor
