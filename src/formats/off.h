// OFF: the keyword, three counts, the vertices, then each polygon as its size and indices.
#pragma once

#include <cstddef>
#include <span>

#include "scene/mesh.h"

namespace facetor {

// Reads an OFF file into one mesh. Accepts the keyword "OFF" or "off" only; '#' starts
// a comment where a token is expected, and values after a polygon's indices on its line
// (per-face colours) are passed over. Refuses bad numbers, early ends, negative counts,
// counts the file cannot hold, polygon sizes outside 0..32767 and indices out of range.
LoadResult readOff(const char* path);
LoadResult parseOff(std::span<const std::byte> bytes, const char* path);

// Writes one mesh of scene as OFF text ("%f" coordinates, "%d " per index). The file is
// written in full beside its destination and then renamed over it, so a failed write
// leaves no file that looks complete. Returns false when the file cannot be written.
bool writeOff(const Scene& scene, const Mesh& mesh, const char* path);

// Writes the whole scene as one OFF mesh: its only mesh, or all meshes merged.
bool writeOff(const Scene& scene, const char* path);

// The OFF text of a mesh, as writeOff stores it.
std::string formatOff(const Scene& scene, const Mesh& mesh);

}  // namespace facetor
