// Welding for drawing: the corners of a mesh that lie at the same position (the same
// bits of x, y and z) become one vertex of a drawing copy of the mesh, with its indices
// over those vertices. A file that repeats every corner per facet (STL) is then drawn,
// lit, culled and simplified from its unique positions; the Scene keeps the file's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "scene/mesh.h"

namespace facetor {

// A drawing copy is kept only when it holds at most this share of the scene's vertices:
// its indices cost as much as the scene's own, so a weld that shares little saves none.
inline constexpr double kMaxWeldedShare = 0.75;

// Writes to firstOf[i], for every vertex i of vertices (x, y, z each), the smallest j
// whose position has the same bits as vertex i's (j == i for a position's first
// vertex), on up to `threads` threads. The result does not depend on the thread count.
void findFirstOccurrences(std::span<const float> vertices, int threads, int32_t* firstOf);

// The welded drawing of the scene's meshes, each over its own unique positions in the
// order they first appear; empty when a mesh carries vertex colours, an index names no
// vertex of its mesh, or sharing would leave more than kMaxWeldedShare of the vertices.
SceneDrawing weldScene(const Scene& scene, int threads);

// What the viewer's loads do once a model is read, on the worker that read it: an STL
// scene gets its welded drawing. Other formats share their vertices already.
void prepareDrawing(Scene& scene);

// True when the scene is drawn from its welded drawing.
bool drawnWelded(const Scene& scene);

// The arrays mesh number `mesh` is drawn from: the welded drawing's positions and
// indices (with the scene's polygon sizes and no colours) when the scene has one, else
// the scene's own.
MeshSpans drawnArrays(const Scene& scene, size_t mesh);

// The vertex array drawing indexes across meshes (the proxy's), and where mesh number
// `mesh` starts in it.
std::span<const float> drawnVertices(const Scene& scene);
uint32_t drawnFirstVertex(const Scene& scene, size_t mesh);

}  // namespace facetor
