// How the model's geometry goes out, decided from data alone. The driver's traits are
// read once per GL context and become a DrawPolicy; planMeshDraw turns the policy, what
// a frame asks and what a mesh is into the way that mesh is sent. Nothing here calls GL,
// so every choice is tested as a table, and no sending code asks which driver it runs on.
#pragma once

#include <cstddef>
#include <cstdint>

#include "render/coverage.h"
#include "scene/mesh.h"

namespace facetor {

// The most vertices a scene's display lists of one kind send, all meshes together:
// lists compile in about 70 ms and hold a bounded amount of memory up to here.
inline constexpr size_t kListVertexBudget = size_t{1} << 20;

// What the GL context can do and how it draws, found once when the context is made.
struct DriverTraits {
    // Fences (GL 3.2, or ARB_sync): a big drawing waits for its older batches only,
    // instead of for everything it sent.
    bool fences = false;
    // The rasteriser runs on the processor (llvmpipe, softpipe): a display list replays
    // there as one drawing, whose triangles the rasteriser holds all at once in its bins.
    bool softwareRasteriser = false;
    // One sample per pixel, at its centre: filled triangles that hold no pixel centre
    // draw nothing.
    bool singleSample = false;
};

// The renderer's choices for one context.
struct DrawPolicy {
    // Vertices the display lists of one kind may send in all, for plain and coloured
    // geometry, and for lit geometry. Lit geometry without a list is written out corner
    // by corner every frame, which costs a GPU driver far more than replaying its list,
    // so a GPU gets lit lists at any size; a software rasteriser replays a list as one
    // drawing it holds whole, so it gets the common budget.
    size_t listVertexBudget = kListVertexBudget;
    size_t litListVertexBudget = SIZE_MAX;
    // Filled meshes of at least minLeaveOutTriangles plain triangles, drawn from arrays,
    // go out as only the triangles that can cover a pixel centre (render/coverage.h):
    // the same picture from a fraction of them, where triangle set-up runs on one core.
    bool leaveOutSubPixel = false;
    size_t minLeaveOutTriangles = kMinCoverageTriangles;
    // Vertices a batch of an array drawing holds before the sender waits for the batch
    // before it; lit corners take a software rasteriser about four times the room.
    size_t batchVertices = size_t{1} << 16;
    size_t litBatchVertices = size_t{1} << 14;
    // Batches wait on fences; without them each batch waits for everything before it.
    bool fences = false;
};

// The policy for a driver of these traits.
DrawPolicy makeDrawPolicy(const DriverTraits& driver);

// How a mesh is sent: replayed from its display list, one glBegin/glEnd pair per polygon
// (the reference every other way draws exactly like), from client arrays, or not at all
// in this pass.
enum class DrawPath { List, Immediate, Arrays, Skip };

// Which of its triangles: all, only those that can cover a pixel centre, or the
// proxy's, which stand for the whole model while the view moves.
enum class DrawTriangles { All, Covering, Proxy };

// What goes out: the polygons, or the vertices as points, or the segments as lines (both
// unlit, from arrays in batches).
enum class DrawPrimitive { Polygons, Points, Lines };

struct MeshDraw {
    DrawPath path = DrawPath::Arrays;
    DrawTriangles triangles = DrawTriangles::All;
    DrawPrimitive primitive = DrawPrimitive::Polygons;

    bool operator==(const MeshDraw&) const = default;
};

// What one drawing pass of a frame asks of every mesh.
struct PassFacts {
    bool useDisplayLists = true;  // replay lists where the mesh has one
    bool immediateMode = false;   // without lists: the reference way
    bool filled = false;          // polygons are filled, not outlined
    bool proxy = false;           // a proxy that fits this pass stands for the model
    // The pass fills the polygons in the background colour to hide what lies behind
    // them (the hidden-line mode's first): points and lines have nothing to hide.
    bool hides = false;
};

// What the plan needs to know of a mesh.
struct MeshFacts {
    bool hasList = false;                // a list of the pass's kind is compiled
    size_t polygons = 0;                 // its polygon count
    bool plainTriangles = false;         // every polygon is a triangle over the next three indices
    MeshKind kind = MeshKind::Polygons;  // as meshKind gives it
    size_t points = 0;                   // a point mesh's vertices
    // Some vertices have a coordinate that is infinite or not a number: the senders pass
    // over the polygons that use one, which the covering triangles would keep.
    bool nonFiniteVertices = false;
};

// How one mesh goes out in one pass.
MeshDraw planMeshDraw(const DrawPolicy& policy, const PassFacts& pass, const MeshFacts& mesh);

// Whether a mesh that sends `indices` vertices gets a display list of its kind, when the
// kind's lists send listVertices already; counts the mesh in when it does.
bool planMeshList(const DrawPolicy& policy, bool lit, size_t indices, size_t& listVertices);

}  // namespace facetor
