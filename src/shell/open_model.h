// The one way a session opens a model: from the command line, Open, a Recent entry or
// a drop. Strips the quotes, records the recent entry, loads and swaps the scene in.
#pragma once

#include <string>

#include "persist/recent.h"
#include "scene/mesh.h"
#include "scene/view_state.h"

namespace facetor {

// Removes surrounding double quotes in place: when the path starts with one, the text
// up to the next quote (or the end) is kept.
void stripQuotes(std::string& path);

// Opens a model as every open does: strips the quotes from path, records it at the top
// of the recent list unless skipRecent (the file at recentFile is rewritten), then reads
// it. On success the scene holds the file's meshes and format and modelLoaded is set;
// on refusal the scene and view are untouched and error holds the message.
bool openModelFile(std::string& path, bool skipRecent, Scene& scene, ViewState& view,
                   RecentList& recent, const std::string& recentFile, std::string& error);

}  // namespace facetor
