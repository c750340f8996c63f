// The figures a tool reports of a loaded model, as one record with two printers: the
// --info text for people and the JSON fields of a batch line.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

#include "formats/registry.h"
#include "scene/mesh_stats.h"

namespace facetor {

// JSON whose keys keep the order they were set in.
using Json = nlohmann::ordered_json;

struct ModelInfo {
    const LoadedModel* model = nullptr;
    ModelStats stats;
};

ModelInfo describeModel(const LoadedModel& model);

// The lines of facetor-convert --info.
std::string infoText(const ModelInfo& info);

// The same figures as JSON: "format" (the short name of the format read), "meshes"
// (each with its counts, bounds, centre and figures), "total", "world" (absent without
// meshes).
Json infoJson(const ModelInfo& info);

// The format, counts and world bounds alone, for a line that does not want every figure.
Json countsJson(const LoadedModel& model);

}  // namespace facetor
