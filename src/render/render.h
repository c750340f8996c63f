// The render pass: one-time GL set-up, viewport, and the drawing of the scene with its
// decorations (axes, centre marker, bounding box), depth cueing and the four geometry
// modes (wireframe, hidden-line, solid, and shaded: lit by a headlight from polygon
// normals computed once per scene). Each mesh's geometry is compiled once per load into
// a display list, or sent from client vertex arrays when lists are off; both draw
// exactly what immediate mode draws. The plain geometry holds positions only, so
// colours and modes stay outside it; the shaded mode and model colours use geometry
// that also carries normals or vertex colours, compiled when first needed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/background.h"
#include "render/coverage.h"
#include "render/proxy.h"
#include "render/trackball.h"
#include "render/view_area.h"
#include "scene/mesh.h"
#include "scene/normals.h"
#include "scene/view_state.h"

struct GLUquadric;

namespace facetor {

inline constexpr float kFieldOfView = 70.0f;

// The most vertices a scene's display lists of one kind send, all meshes together:
// lists compile in about 70 ms and hold a bounded amount of memory up to here.
inline constexpr size_t kListVertexBudget = size_t{1} << 20;

// What a mesh's geometry carries besides its positions.
enum GeometryKind : int { kPlainGeometry, kColoredGeometry, kLitGeometry, kLitColoredGeometry };
inline constexpr int kGeometryKinds = 4;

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
    uint64_t generation = 0;  // of the scene the cache holds; 0 holds none
};

// What the GL context can do and how it draws, found once by initGl.
struct DriverTraits {
    // Fences (GL 3.2, or ARB_sync): a big drawing waits for its older batches only,
    // instead of for everything it sent.
    bool fences = false;
    // The rasteriser runs on the processor (llvmpipe, softpipe): a display list replays
    // there as one drawing, whose triangles the rasteriser holds all at once in its
    // bins, so lit meshes past the list budget are drawn from arrays in paced batches.
    bool softwareRasteriser = false;
    // One sample per pixel, at its centre: filled triangles that hold no pixel centre
    // can be left out (render/coverage.h).
    bool singleSample = false;
};

// Everything the renderer keeps per GL context.
struct RenderState {
    std::array<float, 3> contrastColor{0.5f, 0.5f, 0.5f};
    GLUquadric* markerQuadric = nullptr;
    GeometryCache cache;
    DriverTraits driver;
    // On a software rasteriser, big filled meshes drawn from arrays are first reduced to
    // the triangles that can cover a pixel; the picture is the same.
    CoverageScratch coverage;
    size_t lastLeftOut = 0;  // triangles the last frame left out so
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
    // When set, this simplified copy is drawn in place of the model's geometry (plain,
    // lit, or in the model's colours when the copy has them): a frame while the view
    // moves.
    const ProxyMesh* proxy = nullptr;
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
void renderScene(RenderState& render, const FrameInputs& frame);

// Draws one mesh in immediate mode: triangle formats from each polygon's first three
// indices (shorter polygons skipped), others as GL_POLYGON; size-0 polygons skipped.
void drawMesh(const MeshSpans& mesh, ModelFormat format);

}  // namespace facetor
