// 3MF load: a package of one 2,000,000-triangle object (the bumpy torus, deflated as a
// slicer writes it) read by read3mf against assimp's importer, time and peak memory.
// Run it pinned to two processors (taskset -c 2,3) so both readers see the same cores:
// read3mf inflates on a helper thread while it parses.
#include <zip.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench_support.h"
#include "formats/readers.h"

namespace facetor::bench {
namespace {

// Writes a 3MF package of a generated mesh into the bench data directory, then times read3mf on it
// and, where FACETOR_HAVE_ASSIMP is defined, assimp on the same file. A non-empty package from an
// earlier run is used as it stands, so a change to the mesh or the XML shows only once that file
// is deleted. The torus has two triangles per vertex, so this count must stay half the 2000000
// that main expects.
constexpr int32_t kVertices = 1000000;

std::string modelText(const GridMesh& mesh) {
    std::string xml =
        R"(<?xml version="1.0" encoding="UTF-8"?>)"
        R"(<model unit="millimeter" xmlns="http://schemas.microsoft.com/3dmanufacturing/core/2015/02">)"
        "<resources><object id=\"1\" type=\"model\"><mesh><vertices>";
    // The longest line is a triangle with three 11-character indices, 29 + 33 = 62 characters, so
    // snprintf never truncates and n is the number of characters to append.
    char line[160];
    for (size_t i = 0; i < mesh.vertices.size(); i += 3) {
        const int n = std::snprintf(line, sizeof line, "<vertex x=\"%.6g\" y=\"%.6g\" z=\"%.6g\"/>",
                                    mesh.vertices[i], mesh.vertices[i + 1], mesh.vertices[i + 2]);
        xml.append(line, static_cast<size_t>(n));
    }
    xml += "</vertices><triangles>";
    for (size_t i = 0; i < mesh.triangles.size(); i += 3) {
        const int n =
            std::snprintf(line, sizeof line, "<triangle v1=\"%d\" v2=\"%d\" v3=\"%d\"/>",
                          mesh.triangles[i], mesh.triangles[i + 1], mesh.triangles[i + 2]);
        xml.append(line, static_cast<size_t>(n));
    }
    xml += "</triangles></mesh></object></resources><build><item objectid=\"1\"/></build></model>";
    return xml;
}

bool writePackage(const std::string& path) {
    const std::string xml = modelText(generateGridMesh(kVertices));
    const std::string rels =
        R"(<?xml version="1.0" encoding="UTF-8"?>)"
        R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
        R"(<Relationship Target="/3D/3dmodel.model" Id="rel0" )"
        R"(Type="http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel"/></Relationships>)";
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr) {
        return false;
    }
    for (const auto& [name, data] : {std::pair{"_rels/.rels", &rels}, {"3D/3dmodel.model", &xml}}) {
        // The last argument, 0, leaves the buffer with the caller. libzip reads it only in
        // zip_close, so xml and rels must outlive that call.
        zip_source_t* source = zip_source_buffer(archive, data->data(), data->size(), 0);
        if (zip_file_add(archive, name, source, ZIP_FL_OVERWRITE) < 0) {
            // zip_file_add takes over the source only when it succeeds; after a failure it is
            // still ours to free.
            zip_source_free(source);
            zip_discard(archive);
            return false;
        }
    }
    // Deflating and writing happen here, so a full disk shows up as a failed close.
    return zip_close(archive) == 0;
}

}  // namespace
}  // namespace facetor::bench

int main() {
    using namespace facetor::bench;
    const std::string path = benchDataDir() + "/torus.3mf";
    if (fileSize(path) <= 0 && !writePackage(path)) {
        std::printf("cannot write %s\n", path.c_str());
        return 1;
    }
    printHeader("3MF load: 2,000,000 triangles, " + std::to_string(static_cast<int>(fileMb(path))) +
                " MB deflated");
    const MeasuredRun ours = measureSingleMeshLoad(facetor::read3mf, path, 2000000);
    printRun("read3mf", ours);
    if (ours.status != 0) {
        std::printf("  read3mf FAILED to load the file\n");
    }
#ifdef FACETOR_HAVE_ASSIMP
    const MeasuredRun peer = measureChild([&]() { return assimpImport(path); });
    printRun("assimp aiImportFile", peer);
    printRatio("read3mf faster than assimp", peer.seconds, ours.seconds, 3.0);
    printRatio("assimp peak memory / ours", peer.peakMb, ours.peakMb, 1.0);
#endif
    // Only a failed read3mf load changes the exit code; the ratios do not.
    return ours.status == 0 ? 0 : 1;
}
