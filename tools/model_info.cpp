// The --info text and the JSON figures of a loaded model, printed from one record.
#include "model_info.h"

#include <cstdarg>
#include <cstdio>

namespace facetor {

namespace {

// Formats in two passes: the first vsnprintf has no buffer and only returns the length, the second
// writes into a string of that size. An empty result or a formatting error (n of 0 or below) gives
// an empty string.
std::string format(const char* pattern, ...) {
    va_list args;
    va_start(args, pattern);
    // The first pass uses up args, so the second needs its own copy, taken before args is read.
    va_list again;
    va_copy(again, args);
    const int n = vsnprintf(nullptr, 0, pattern, args);
    va_end(args);
    std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    // The size passed counts the closing NUL, which lands on the string's own terminator. For
    // "abc", n is 3 and 4 is passed; passing 3 would lose the "c".
    vsnprintf(text.data(), text.size() + 1, pattern, again);
    va_end(again);
    return text;
}

// Shared by the per-mesh and whole-model figures, so both carry the same keys in the same order.
Json statsJson(const MeshStats& s) {
    return {{"triangles", s.triangleCount},
            {"box", s.boxSize},
            {"area", s.surfaceArea},
            {"volume", s.volume},
            {"closed", s.closed()},
            {"woundConsistently", s.consistentlyWound()},
            {"edges", s.edgeCount},
            {"openEdges", s.openEdges},
            {"nonManifoldEdges", s.nonManifoldEdges},
            {"misorientedEdges", s.misorientedEdges},
            {"degenerateFaces", s.degenerateFaces}};
}

// Holds either one mesh's counts or a scene's sums; the fields are 64-bit so that adding up many
// meshes' int counts does not overflow.
struct Totals {
    int64_t vertices = 0;
    int64_t polygons = 0;
    int64_t nonFiniteVertices = 0;  // left out of the bounds and the drawing
    int64_t lines = 0;              // the segments of line meshes, which are no polygons
    int64_t points = 0;             // the vertices of point meshes
};

// A mesh's polygons, segments and points as the counts give them.
Totals countsOf(const Mesh& m, ModelFormat format) {
    const MeshKind kind = meshKind(m, format);
    Totals t;
    t.polygons = kind == MeshKind::Lines ? 0 : m.polygonCount;
    t.lines = kind == MeshKind::Lines ? m.polygonCount : 0;
    t.points = kind == MeshKind::Points ? m.vertexCount : 0;
    return t;
}

// " lines N" and " points N" where there are some: a model of polygons alone prints as
// it always did.
std::string primitivesText(const Totals& t) {
    std::string text;
    if (t.lines > 0) {
        text += " lines " + std::to_string(t.lines);
    }
    if (t.points > 0) {
        text += " points " + std::to_string(t.points);
    }
    return text;
}

// The JSON counterpart of primitivesText: a zero count leaves its key out, so a reader must take a
// missing key as none. New keys go at the end of out, so the moment of the call sets their place.
void addPrimitives(Json& out, const Totals& t) {
    if (t.lines > 0) {
        out["lines"] = t.lines;
    }
    if (t.points > 0) {
        out["points"] = t.points;
    }
}

Totals totalsOf(const Scene& scene) {
    Totals t;
    for (const Mesh& m : scene.meshes) {
        const Totals counts = countsOf(m, scene.format);
        // Taken from the mesh itself, since countsOf leaves it 0. A point mesh of 50 vertices adds
        // 50 here and 50 to points.
        t.vertices += m.vertexCount;
        t.polygons += counts.polygons;
        t.lines += counts.lines;
        t.points += counts.points;
        t.nonFiniteVertices += m.nonFiniteVertices;
    }
    return t;
}

// The format's short name, as the help texts list it.
std::string formatName(ModelFormat format) {
    for (const FormatListing& listing : formatListings()) {
        if (listing.format == format) {
            return listing.name;
        }
    }
    // A format that no listing carries gives an empty name, not an error.
    return "";
}

Json worldJson(const LoadedModel& model) {
    const WorldExtent& w = model.extent;
    // The JSON library turns a list of string-led pairs into an object and a plain list of numbers
    // into an array; bounds run min, max for each axis in turn.
    return {{"center", {w.xCenMass, w.yCenMass, w.zCenMass}},
            {"bounds", {w.xMin, w.xMax, w.yMin, w.yMax, w.zMin, w.zMax}},
            {"axisLength", model.scale.axisLength},
            {"viewDistance", model.scale.viewDistance}};
}

}  // namespace

// The result points at model instead of copying it, so model must outlive it. The stats are
// computed once here, for infoText and infoJson to read.
ModelInfo describeModel(const LoadedModel& model) {
    return {&model, computeModelStats(model.scene)};
}

std::string infoText(const ModelInfo& info) {
    const Scene& scene = info.model->scene;
    std::string text;
    for (size_t i = 0; i < scene.meshes.size(); ++i) {
        const Mesh& m = scene.meshes[i];
        const auto& b = m.bounds;
        const Totals counts = countsOf(m, scene.format);
        text += format(
            "mesh %zu: vertices %d polygons %lld%s bounds %f %f %f %f %f %f center %f %f %f\n", i,
            m.vertexCount, static_cast<long long>(counts.polygons), primitivesText(counts).c_str(),
            b[0], b[1], b[2], b[3], b[4], b[5], m.centerOfMass[0], m.centerOfMass[1],
            m.centerOfMass[2]);
    }
    const Totals t = totalsOf(scene);
    text += format("total: meshes %zu vertices %lld polygons %lld%s\n", scene.meshes.size(),
                   static_cast<long long>(t.vertices), static_cast<long long>(t.polygons),
                   primitivesText(t).c_str());
    if (t.nonFiniteVertices > 0) {
        text += format("left out: vertices %lld not finite\n",
                       static_cast<long long>(t.nonFiniteVertices));
    }
    // A scene without meshes has no extent to show, though its total line is still printed with
    // zeros.
    if (!scene.meshes.empty()) {
        const WorldExtent& w = info.model->extent;
        const ViewScale& s = info.model->scale;
        text += format(
            "world: center %f %f %f bounds %f %f %f %f %f %f axisLength %d viewDistance %f\n",
            w.xCenMass, w.yCenMass, w.zCenMass, w.xMin, w.xMax, w.yMin, w.yMax, w.zMin, w.zMax,
            s.axisLength, s.viewDistance);
    }
    text += statsInfoLines(info.stats);
    return text;
}

Json infoJson(const ModelInfo& info) {
    const Scene& scene = info.model->scene;
    Json meshes = Json::array();
    for (size_t i = 0; i < scene.meshes.size(); ++i) {
        const Mesh& m = scene.meshes[i];
        const Totals counts = countsOf(m, scene.format);
        Json mesh = {{"vertices", m.vertexCount}, {"polygons", counts.polygons}};
        addPrimitives(mesh, counts);
        mesh["bounds"] = m.bounds;
        mesh["center"] = m.centerOfMass;
        // Stats are matched to meshes by index; a mesh beyond the end of the stats gets no "stats"
        // key.
        if (i < info.stats.meshes.size()) {
            mesh["stats"] = statsJson(info.stats.meshes[i]);
        }
        meshes.push_back(std::move(mesh));
    }
    const Totals t = totalsOf(scene);
    Json out = {{"format", formatName(scene.format)},
                {"meshes", std::move(meshes)},
                {"total",
                 {{"meshes", scene.meshes.size()},
                  {"vertices", t.vertices},
                  {"polygons", t.polygons},
                  {"stats", statsJson(info.stats.total)}}}};
    addPrimitives(out["total"], t);
    if (t.nonFiniteVertices > 0) {
        out["total"]["nonFiniteVertices"] = t.nonFiniteVertices;
    }
    if (!scene.meshes.empty()) {
        out["world"] = worldJson(*info.model);
    }
    return out;
}

// The flat summary convertOne reports for a written file: it has no per-mesh entries and skips the
// stats computation that describeModel does.
Json countsJson(const LoadedModel& model) {
    const Totals t = totalsOf(model.scene);
    Json out = {{"format", formatName(model.scene.format)},
                {"meshes", model.scene.meshes.size()},
                {"vertices", t.vertices},
                {"polygons", t.polygons}};
    addPrimitives(out, t);
    if (!model.scene.meshes.empty()) {
        out["world"] = worldJson(model);
    }
    return out;
}

}  // namespace facetor
