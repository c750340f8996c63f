// The render pass: one-time GL set-up, viewport, and the drawing of the scene with its
// decorations (axes, centre marker, bounding box), depth cueing and the four geometry
// modes (wireframe, hidden-line, solid, and shaded: lit by a headlight from polygon
// normals computed once per scene). Each mesh's geometry is compiled once per load into
// a display list, or sent from client vertex arrays when lists are off; both draw
// exactly what immediate mode draws. The plain geometry holds positions only, so
// colours and modes stay outside it; the shaded mode and model colours use geometry
// that also carries normals or vertex colours, compiled when first needed. A frame can
// also be drawn in pieces (render/pieces.h) into an offscreen target and shown once
// complete, with the pixels of the frame drawn at once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "render/background.h"
#include "render/coverage.h"
#include "render/draw_plan.h"
#include "render/looks.h"
#include "render/picking.h"
#include "render/pieces.h"
#include "render/point_cover.h"
#include "render/proxy.h"
#include "render/trackball.h"
#include "render/view_area.h"
#include "scene/mesh.h"
#include "scene/normals.h"
#include "scene/view_state.h"

struct GLUquadric;

namespace facetor {

inline constexpr float kFieldOfView = 70.0f;

// What a mesh's geometry carries besides its positions (smooth: normals per corner).
enum GeometryKind : int {
    kPlainGeometry,
    kColoredGeometry,
    kLitGeometry,
    kLitColoredGeometry,
    kSmoothGeometry,
    kSmoothColoredGeometry
};
inline constexpr int kGeometryKinds = 6;

// What the plan and the frame's figures need of one mesh of the scene.
struct MeshShape {
    bool plainTriangles = false;  // every polygon a triangle over the next three indices
    size_t triangles = 0;         // the triangles its polygons fill
};

// Display lists holding the geometry of the scene they were compiled from, and the
// polygon normals of that scene: those of the scene whose generation they carry.
struct GeometryCache {
    // Per kind, one list per mesh (0 where a mesh has no polygons); a kind's vector is
    // empty until it is first drawn from lists.
    std::array<std::vector<unsigned>, kGeometryKinds> lists;
    std::array<std::vector<bool>, kGeometryKinds> listTried;  // compiled, or left out
    std::array<size_t, kGeometryKinds> listVertices{};        // what each kind's lists send
    SceneNormals normals;                                     // every mesh's polygon normals
    bool normalsReady = false;
    std::vector<MeshShape> shapes;  // one per mesh once the scene is first drawn
    // Every mesh's colours lie at its vertices' place in the scene's colour array, so
    // the proxy's indices into the vertices name the colours too.
    bool colorsBesideVertices = false;
    LookCache looks;          // the meshes' own materials and textures
    uint64_t generation = 0;  // of the scene the cache holds; 0 holds none
    // Of the scene's corner normals the smooth kinds' lists were compiled from.
    uint64_t cornerNormalsGeneration = 0;
};

// The framebuffer objects of a frame drawn in pieces (0 where none is made yet).
struct PieceTargets {
    std::array<unsigned, 2> framebuffers{};
    std::array<unsigned, 2> colors{};
    unsigned depth = 0;
    int32_t width = 0;
    int32_t height = 0;
    int drawing = 0;             // the target the pieces go into; the other is the last one done
    bool completeShown = false;  // the other target holds a completed frame
};

// Everything the renderer keeps per GL context.
struct RenderState {
    std::array<float, 3> contrastColor{0.5f, 0.5f, 0.5f};
    GLUquadric* markerQuadric = nullptr;
    GeometryCache cache;
    // How geometry goes out on this context's driver (initGl makes it).
    DrawPolicy policy;
    // Where the triangles that can cover a pixel are found, kept between frames.
    CoverageScratch coverage;
    // The points of a big cloud that can show, found again every frame.
    PointCoverScratch pointCover;
    // The model's coordinates to the window as the last frame drew them: what a pick
    // takes the depth under the pointer back through.
    ViewTransform lastView;
    // GL 3.0 framebuffer objects: a still frame can be drawn offscreen in pieces.
    bool pieceFrames = false;
    // Two offscreen pictures of the drawing area's size: the one the pieces of a frame
    // are drawn into, and the last one completed.
    PieceTargets pieceTargets;
    // The frame drawn in pieces now, when one is.
    PieceProgress pieces;
    // The mesh whose vertices the coverage scratch holds in window coordinates for the
    // pieces of this frame (SIZE_MAX: none): later pieces test their triangles by them.
    size_t coverageMesh = SIZE_MAX;
};

// What one frame sent of the model: the triangles its polygons fill (over every drawing
// pass; a hidden-line frame draws the model twice) and those it left out because they
// could cover no pixel centre, and whether the proxy stood for the model.
struct FrameDrawn {
    size_t trianglesSent = 0;
    size_t trianglesLeftOut = 0;
    bool proxy = false;
    // The units of the whole frame (pieces.h), and the first one the next piece draws:
    // the frame is complete once reach is at least units.
    size_t units = 0;
    size_t reach = 0;

    bool complete() const { return reach >= units; }
};

// Advance applies the trackball's step once (every normal paint); Repeat draws the same
// orientation again (for a read-back after the buffers were swapped).
enum class FrameKind { Advance, Repeat };

// How one frame sends the model's geometry.
struct FrameOptions {
    FrameKind kind = FrameKind::Advance;
    // Replay the display lists, compiling them first when this scene has none; false
    // sends the geometry from the scene's arrays (a new scene's first frame, one-frame
    // tools).
    bool useDisplayLists = true;
    // With useDisplayLists false: every polygon in its own glBegin/glEnd pair, the
    // reference the faster paths draw exactly like.
    bool immediateMode = false;
    // When set, this simplified copy (triangles into the vertices the scene is drawn
    // from: its welded drawing's, when it has one, else its own) is drawn in
    // place of the model's geometry, plain, lit, or in the model's colours where they lie
    // beside its vertices: a frame while the view moves.
    const ProxyMesh* proxy = nullptr;
    // Points picked on the model, drawn over it (never hidden by it) after everything
    // else: one as a dot, two as a line between dots.
    std::span<const std::array<float, 3>> marks = {};
    // The units of the frame this one draws. Pieces of a frame go into the bound piece
    // target (bindPieceTarget), upside down; the first piece clears and draws the
    // background picture and the centre marker, the one that completes the frame the
    // axes, box and marks. Every piece sets up the same view and state.
    PieceWindow piece = {};
};

// Everything one frame draws from.
struct FrameInputs {
    const Scene& scene;
    const WorldExtent& extent;
    const ViewScale& scale;
    const ViewState& view;
    const ViewArea& area;
    Trackball& ball;
    const BackgroundPicture& picture;
    FrameOptions options;
};

// Once, right after the GL context is first made current (window creation): creates the
// marker quadric, resets the rotation, sets the clear colour, contrast colour, blend
// function, texture mode and depth test, and reserves the background picture's list.
void initGl(RenderState& render, Trackball& ball, BackgroundPicture& picture,
            const ViewState& view);

// On every resize of the GL drawing area, with the drawing area's own size (not the
// outer window's): stores it in area and sets the viewport. Context must be current.
void reshapeView(int width, int height, ViewArea& area);

// From initGl and after the Background colour command changed view.backgroundColor
// (the caller also sets the clear colour again, or calls applyBackgroundColor).
void updateContrastColor(RenderState& render, const ViewState& view);

// Background colour command: new clear colour and contrast colour. Context must be
// current.
void applyBackgroundColor(RenderState& render, const ViewState& view);

// After the GL context was made again (its lists went with the old one): the geometry
// is compiled again on the next frame. A new scene needs no call: its generation tells.
// Cheap; needs no context.
void forgetGeometry(RenderState& render);

// Waits until GL has drawn everything asked so far (to time a frame).
void waitForFrame();

// Frees the compiled geometry (context must be current). Optional: lists die with the
// context.
void releaseGeometry(RenderState& render);

// Frees the quadric and the compiled geometry before the context goes away (context
// current). The viewer never needs it; tests and tools that make many states do.
void releaseGl(RenderState& render);

// The whole frame, on every paint: clear, background picture, model, decorations, then
// glFlush. The caller swaps the buffers afterwards (the GL window does it after its draw).
// Returns what the frame sent of the model.
FrameDrawn renderScene(RenderState& render, const FrameInputs& frame);

// The depths about a pointer position of the drawing area (y downwards) in the frame just
// drawn, before the buffers are swapped; pixels outside the area read as 1. Context must
// be current.
DepthPatch readDepthPatch(int32_t x, int32_t y, const ViewArea& area);

// The drawing passes of a frame of the scene in this view's mode and their units: every
// polygon of every mesh, in each pass.
FramePasses framePasses(const Scene& scene, const ViewState& view);

// Binds the offscreen target the pieces of a frame are drawn into, made or remade at
// the area's size first (which forgets the completed one). False when the context cannot
// make it: the frame is then drawn in one piece. Context must be current.
bool bindPieceTarget(RenderState& render, const ViewArea& area);

// Binds the window's own framebuffer again.
void unbindPieceTarget();

// Copies a picture of the offscreen targets to the window's back buffer: the one the
// pieces are drawn into, or the last completed one. False when there is none of that.
bool showPieceTarget(const RenderState& render, bool completed);

// The frame of the pieces is complete: it becomes the completed picture, and the next
// frame's pieces go into the other target.
void completePieceTarget(RenderState& render);

// Draws one mesh in immediate mode, one glBegin/glEnd pair per polygon: triangle formats
// from each polygon's first three indices (shorter polygons skipped), others as
// GL_POLYGON; size-0 polygons skipped.
void drawMesh(const MeshSpans& mesh, ModelFormat format);

}  // namespace facetor
