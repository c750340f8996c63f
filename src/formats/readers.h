// Every model reader. Each has a path form, which reads the whole file and calls its
// memory form; tests and fuzzers call the memory form directly.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "formats/off.h"
#include "io/file_bytes.h"
#include "io/text_chunks.h"
#include "io/text_source.h"
#include "scene/mesh.h"

namespace facetor {

using Bytes = std::span<const std::byte>;

LoadResult read3ds(const char* path);
LoadResult parse3ds(Bytes bytes, const char* path);
LoadResult readCob(const char* path);
LoadResult parseCob(Bytes bytes, const char* path);
LoadResult readLwo(const char* path);
LoadResult parseLwo(Bytes bytes, const char* path);
LoadResult readX(const char* path);
LoadResult parseX(Bytes bytes, const char* path);
LoadResult readObj(const char* path);
LoadResult parseObj(Bytes bytes, const char* path);
// What a reader gives when the load it belongs to was cancelled.
inline LoadResult refuseCancelled() {
    return refuse("The load was cancelled.\n");
}

// The text readers with a chosen split: the same meshes for every plan, bit for bit.
LoadResult parseObjUsing(Bytes bytes, const char* path, const ChunkPlan& plan);
LoadResult parseOffUsing(Bytes bytes, const char* path, const ChunkPlan& plan);
LoadResult parseVtkUsing(Bytes bytes, const char* path, const ChunkPlan& plan);
LoadResult parseDxfUsing(Bytes bytes, const char* path, const ChunkPlan& plan);

// The text readers over a source: a memory source reads as the memory form does; a big
// file is read in chunks through reused buffers, never held whole, and the same meshes
// and messages come out. A file the chunks cannot take is read whole.
LoadResult parseObjSource(const TextSource& source, const char* path, const ChunkPlan& plan);
LoadResult parseOffSource(const TextSource& source, const char* path, const ChunkPlan& plan);
LoadResult parseVtkSource(const TextSource& source, const char* path, const ChunkPlan& plan);
LoadResult parseDxfSource(const TextSource& source, const char* path, const ChunkPlan& plan);
LoadResult readVtk(const char* path);
LoadResult parseVtk(Bytes bytes, const char* path);
LoadResult readDxf(const char* path);
LoadResult parseDxf(Bytes bytes, const char* path);
// The same over a read file, whose pages it hands back as it passes them.
LoadResult parseDxfFile(FileBytes& bytes, const char* path);
LoadResult readMdl(const char* path);
LoadResult parseMdl(Bytes bytes, const char* path);
LoadResult readMd2(const char* path);
LoadResult parseMd2(Bytes bytes, const char* path);
LoadResult readStl(const char* path);
LoadResult parseStl(Bytes bytes, const char* path);
// The STL reader with a chosen split: a big text of one solid is read in chunks.
LoadResult parseStlUsing(Bytes bytes, const char* path, const ChunkPlan& plan);
// The STL reader over a source: a binary body is read in slices straight into the
// scene's vertices, a big text of one solid in chunks; neither holds a file whole.
LoadResult parseStlSource(const TextSource& source, const char* path, const ChunkPlan& plan);
LoadResult readPly(const char* path);
LoadResult parsePly(Bytes bytes, const char* path);
// The PLY reader with a chosen split: a big ASCII body of one instance per line is read
// in chunks.
LoadResult parsePlyUsing(Bytes bytes, const char* path, const ChunkPlan& plan);
// The PLY reader over a source: a binary body is read in slices, vertices of x, y, z
// floats alone straight into the scene's; other bodies are read from the whole file.
LoadResult parsePlySource(const TextSource& source, const char* path, const ChunkPlan& plan);
LoadResult readGltf(const char* path);
LoadResult parseGltf(Bytes bytes, const char* path);
// The glTF reader over a source: a GLB's binary chunk (and, beside a .gltf read from a
// file, its buffer files) is read from as the accessors need it, never held whole.
LoadResult parseGltfSource(const TextSource& source, const char* path, const ChunkPlan& plan);
LoadResult read3mf(const char* path);
LoadResult parse3mf(Bytes bytes, const char* path);
// The PNG picture a 3MF package carries of itself (Metadata/thumbnail.png, else
// Metadata/plate_1.png), or nothing.
std::vector<std::byte> picture3mf(Bytes bytes);

// Plain point files (.xyz, .pts): one mesh of points. The memory form and the source
// form read the same chunks; a big text is read in chunks over the plan's threads.
LoadResult readXyz(const char* path);
LoadResult parseXyz(Bytes bytes, const char* path);
LoadResult parseXyzUsing(Bytes bytes, const char* path, const ChunkPlan& plan);
LoadResult parseXyzSource(const TextSource& source, const char* path, const ChunkPlan& plan);

// Content tests for files whose names say nothing: an exact binary STL size, and "solid"
// followed by facets.
bool looksLikeBinaryStl(Bytes bytes);
bool looksLikeTextStl(Bytes bytes);
// A "ply" first line.
bool looksLikePly(Bytes bytes);
// The binary container's magic, or a JSON object with an "asset" member.
bool looksLikeGltf(Bytes bytes);
// A ZIP archive that names the usual model part, 3D/3dmodel.model.
bool looksLike3mf(Bytes bytes);

// Reads path and hands its bytes to parse; refuses a file that cannot be opened with
// "File, PATH, cannot be opened.".
LoadResult readWith(LoadResult (*parse)(Bytes, const char*), const char* path);

}  // namespace facetor
