// The render pass and the one-time GL set-up. For the wireframe, hidden-line and solid
// modes, calls, order and arguments follow the viewer's drawing rules exactly; the only
// addition there is how the model's geometry goes out: replayed from a display list
// compiled once per load, or, without lists (a new scene's first frame, one-frame
// tools, meshes past the list budget), from client vertex arrays in paced batches.
// Both draw the same pixels as one glBegin/glEnd pair per polygon. The shaded mode turns
// the lighting on only around the model's own drawing, a framed view only moves the
// point looked at and the clip planes, and model colours only change the geometry of a
// model that has them, so none of them leaves state behind for the three modes.
#include "render/render.h"

// Fences are called only where the context has them (DriverTraits::fences).
#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glu.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <span>

#include "io/text_chunks.h"
#include "render/framing.h"
#include "render/pieces.h"
#include "render/smooth_normals.h"
#include "render/weld.h"

namespace facetor {

namespace {

// True when every coordinate of the count vertices that corners names is finite.
bool cornersFinite(const float* vertices, const int32_t* corners, size_t count) {
    for (size_t k = 0; k < count; ++k) {
        const float* v = vertices + 3 * static_cast<size_t>(corners[k]);
        if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2])) {
            return false;
        }
    }
    return true;
}

// Calls fn(start, used, size, polygon) for every polygon that draws: used indices (the
// first three in a triangle format, else all size of them) from start in the flat index
// array; polygon is the polygon's number in the mesh. A loaded mesh is whole (loadModel
// checked every index once), so nothing is checked here but in debug builds. With
// finiteOnly (the mesh's vertices), a polygon with a used corner whose coordinates are
// not all finite is passed over: one such corner would stretch it across the window.
template <typename Fn>
void forEachDrawablePolygon([[maybe_unused]] std::span<const int32_t> indices,
                            std::span<const int16_t> sizes, [[maybe_unused]] size_t vertexCount,
                            bool triangles, Fn&& fn, const float* finiteOnly = nullptr) {
    size_t offset = 0;
    for (size_t polygon = 0; polygon < sizes.size(); ++polygon) {
        const int16_t size = sizes[polygon];
        if (size <= 0) {
            continue;
        }
        const auto n = static_cast<size_t>(size);
        assert(n <= indices.size() - offset);
        const size_t start = offset;
        offset += n;
        const size_t used = triangles ? 3 : n;
        if (n < used) {
            continue;
        }
#ifndef NDEBUG
        for (size_t k = 0; k < used; ++k) {
            assert(static_cast<uint32_t>(indices[start + k]) < vertexCount);
        }
#endif
        if (finiteOnly != nullptr && !cornersFinite(finiteOnly, indices.data() + start, used)) {
            continue;
        }
        fn(start, used, n, polygon);
    }
}

// Where a sender reads the geometry its indices name: positions, and a colour per
// vertex and a normal per polygon when given, or in its place a normal per corner (per
// index, in the order of the indices the sender is given) for smooth shading.
struct GeometrySource {
    const float* vertices = nullptr;
    const uint8_t* colors = nullptr;
    const int16_t* normals = nullptr;
    const int16_t* cornerNormals = nullptr;
    // Polygons over a vertex whose coordinates are not all finite are passed over.
    bool finiteOnly = false;
};

// The corners of one polygon inside glBegin/glEnd: each vertex, after its colour when the
// source has colours, and after its normal when the source has them per corner (the
// polygon's corners start at index firstCorner).
void sendCorners(const GeometrySource& source, const int32_t* corners, size_t count,
                 size_t firstCorner = 0) {
    for (size_t k = 0; k < count; ++k) {
        const size_t vertex = static_cast<size_t>(corners[k]);
        if (source.colors != nullptr) {
            glColor3ubv(source.colors + 3 * vertex);
        }
        if (source.cornerNormals != nullptr) {
            glNormal3sv(source.cornerNormals + 3 * (firstCorner + k));
        }
        glVertex3fv(source.vertices + 3 * vertex);
    }
}

// How the immediate sender groups its polygons: one glBegin/glEnd pair per polygon (the
// reference picture), or runs of consecutive triangles in one glBegin(GL_TRIANGLES), which
// draws the same triangles in the same order (a three-vertex GL_POLYGON is that same
// triangle) and lets a display list replay as one draw.
enum class ImmediateForm { PairPerPolygon, TriangleRuns };

// The immediate sender, for the reference picture and for display lists: triangle formats
// from each polygon's first three indices (shorter polygons skipped), others as
// GL_POLYGON; size-0 polygons skipped. With normals, each polygon's normal goes before
// its vertices; with colours, each vertex's colour before the vertex. Without either it
// sends exactly the positions, so the plain geometry's pictures do not change.
void sendImmediate(const MeshSpans& mesh, bool triangles, const GeometrySource& source,
                   ImmediateForm form) {
    const int32_t* indices = mesh.polygons.data();
    const bool runs = form == ImmediateForm::TriangleRuns;
    bool inTriangles = false;
    auto sendPolygon = [&](size_t start, size_t count, size_t, size_t polygon) {
        if (runs && count == 3) {
            if (!inTriangles) {
                glBegin(GL_TRIANGLES);
                inTriangles = true;
            }
        } else {
            if (inTriangles) {
                glEnd();
                inTriangles = false;
            }
            glBegin(triangles && !runs ? GL_TRIANGLES : GL_POLYGON);
        }
        if (source.normals != nullptr) {
            glNormal3sv(source.normals + 3 * polygon);
        }
        sendCorners(source, indices + start, count, start);
        if (!inTriangles) {
            glEnd();
        }
    };
    forEachDrawablePolygon(mesh.polygons, mesh.polygonSizes, mesh.vertices.size() / 3, triangles,
                           sendPolygon, source.finiteOnly ? source.vertices : nullptr);
    if (inTriangles) {
        glEnd();
    }
}

// A software rasteriser keeps every triangle of a drawing until it is drawn, in bins
// per screen tile: millions of big triangles take gigabytes. Big drawings therefore go
// out in batches, and a batch is not sent before the one two back has been drawn, so
// the rasteriser holds at most two batches: it draws one while the next is binned.
// Without fences each batch waits for everything before it. The order stays, so the
// pixels are those of one drawing.
class BatchPacer {
public:
    BatchPacer(const DrawPolicy& policy, bool lit)
        : fences_(policy.fences),
          batchVertices_(lit ? policy.litBatchVertices : policy.batchVertices) {}
    ~BatchPacer() {
        if (previous_ != nullptr) {
            glDeleteSync(previous_);
        }
    }
    BatchPacer(const BatchPacer&) = delete;
    BatchPacer& operator=(const BatchPacer&) = delete;

    size_t batchVertices() const { return batchVertices_; }

    // Counts vertices sent; ends the batch once another triangle would not fit in it.
    void sent(size_t vertices) {
        sent_ += vertices;
        if (sent_ + 3 > batchVertices_) {
            endBatch();
        }
    }

private:
    void endBatch() {
        sent_ = 0;
        if (!fences_) {
            glFinish();
            return;
        }
        GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        glFlush();
        if (previous_ != nullptr) {
            GLenum status = GL_TIMEOUT_EXPIRED;
            while (status == GL_TIMEOUT_EXPIRED) {
                status = glClientWaitSync(previous_, 0, GLuint64{1000000000});
            }
            glDeleteSync(previous_);
        }
        previous_ = fence;
    }

    bool fences_;
    size_t batchVertices_;
    size_t sent_ = 0;
    GLsync previous_ = nullptr;
};

// A normal component as glNormal3sv takes it: signed shorts spread evenly over -1 to 1.
float shortNormal(int16_t value) {
    return (2.0f * static_cast<float>(value) + 1.0f) * (1.0f / 65535.0f);
}

// One corner of a lit triangle as the array sender writes it.
struct LitCorner {
    float position[3];
    float normal[3];
    uint8_t color[4];
};

// What the array sender draws: the polygons of `indices` and `sizes` over the source's
// arrays, or, when sizes is empty, triangles only, three indices each, and then, when
// selected, only the triangles `only` names, in its order.
struct ArrayDraw {
    GeometrySource source{};
    std::span<const int32_t> indices{};
    std::span<const int16_t> sizes{};
    size_t vertexCount = 0;
    bool triangleFormat = false;  // polygons draw from their first three indices
    bool selected = false;
    std::span<const uint32_t> only{};
};

// The array sender: triangles go out from client arrays, the rest of the polygons as the
// immediate sender sends them, in the same order with the same values, so the pixels are
// the immediate sender's.
// - Unlit, each run of consecutive triangles whose indices follow one another in the
//   index array goes out as one glDrawElements(GL_TRIANGLES) straight from that array;
//   selected triangles are gathered into a batch of indices first. Every index was
//   checked against the vertex count, so GL reads only inside the arrays.
// - Lit, a polygon's normal belongs to its corners, not to the vertices they share with
//   other polygons, so triangles are written corner by corner into a batch (position,
//   the polygon's normal, the vertex's colour), each batch one glDrawArrays. The normal
//   goes as the floats glNormal3sv makes of its shorts, since an array of shorts is
//   scaled by another rule.
template <bool kLit, bool kSelected>
void sendArraysAs(const ArrayDraw& draw, BatchPacer& pacer) {
    // Locals, so the writes into the batches are not taken to change them.
    const float* const vertices = draw.source.vertices;
    const uint8_t* const colors = draw.source.colors;
    const int16_t* const normals = draw.source.normals;
    const int16_t* const cornerNormals = draw.source.cornerNormals;
    const int32_t* const indices = draw.indices.data();
    const size_t batchVertices = pacer.batchVertices();
    const GeometrySource source = draw.source;
    std::unique_ptr<LitCorner[]> corners;
    std::unique_ptr<int32_t[]> gathered;
    if constexpr (kLit) {
        corners.reset(new LitCorner[batchVertices]);
    } else if constexpr (kSelected) {
        gathered.reset(new int32_t[batchVertices]);
    }
    LitCorner* const batch = corners.get();
    size_t filled = 0;
    size_t runStart = 0;
    size_t runEnd = 0;
    bool arraysOn = false;
    auto enableArrays = [&]() {
        if (arraysOn) {
            return;
        }
        arraysOn = true;
        glEnableClientState(GL_VERTEX_ARRAY);
        if (colors != nullptr) {
            glEnableClientState(GL_COLOR_ARRAY);
        }
        if constexpr (kLit) {
            glEnableClientState(GL_NORMAL_ARRAY);
            glVertexPointer(3, GL_FLOAT, sizeof(LitCorner), corners[0].position);
            glNormalPointer(GL_FLOAT, sizeof(LitCorner), corners[0].normal);
            if (colors != nullptr) {
                glColorPointer(3, GL_UNSIGNED_BYTE, sizeof(LitCorner), corners[0].color);
            }
        } else {
            glVertexPointer(3, GL_FLOAT, 0, vertices);
            if (colors != nullptr) {
                glColorPointer(3, GL_UNSIGNED_BYTE, 0, colors);
            }
        }
    };
    auto flush = [&]() {
        if constexpr (kLit || kSelected) {
            if (filled == 0) {
                return;
            }
            enableArrays();
            if constexpr (kLit) {
                glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(filled));
            } else {
                glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(filled), GL_UNSIGNED_INT,
                               gathered.get());
            }
            pacer.sent(filled);
            filled = 0;
        } else {
            if (runEnd == runStart) {
                return;
            }
            enableArrays();
            glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(runEnd - runStart), GL_UNSIGNED_INT,
                           indices + runStart);
            pacer.sent(runEnd - runStart);
            runStart = runEnd;
        }
    };
    auto sendPolygon = [&](size_t start, size_t count, size_t size, size_t polygon) {
        if constexpr (kLit) {
            if (count == 3) {
                if (filled + 3 > batchVertices) {
                    flush();
                }
                const int16_t* n = cornerNormals == nullptr ? normals + 3 * polygon : nullptr;
                for (size_t k = 0; k < 3; ++k) {
                    const size_t vertex = static_cast<size_t>(indices[start + k]);
                    LitCorner& corner = batch[filled++];
                    std::memcpy(corner.position, vertices + 3 * vertex, sizeof corner.position);
                    if (cornerNormals != nullptr) {
                        n = cornerNormals + 3 * (start + k);
                    }
                    corner.normal[0] = shortNormal(n[0]);
                    corner.normal[1] = shortNormal(n[1]);
                    corner.normal[2] = shortNormal(n[2]);
                    if (colors != nullptr) {
                        std::memcpy(corner.color, colors + 3 * vertex, 3);
                    }
                }
                return;
            }
        } else if (size == 3) {
            if constexpr (kSelected) {
                if (filled + 3 > batchVertices) {
                    flush();
                }
                std::memcpy(gathered.get() + filled, indices + start, 3 * sizeof(int32_t));
                filled += 3;
            } else {
                if (start != runEnd || runEnd - runStart >= batchVertices) {
                    flush();
                    runStart = runEnd = start;
                }
                runEnd += 3;
            }
            return;
        }
        flush();
        glBegin(draw.triangleFormat && !kLit ? GL_TRIANGLES : GL_POLYGON);
        if constexpr (kLit) {
            if (cornerNormals == nullptr) {
                glNormal3sv(normals + 3 * polygon);
            }
        }
        sendCorners(source, indices + start, count, start);
        glEnd();
        pacer.sent(count);
    };
    if constexpr (kSelected) {
        for (const uint32_t t : draw.only) {
            sendPolygon(3 * size_t{t}, 3, 3, t);
        }
    } else if (!draw.sizes.empty() || draw.indices.empty()) {
        forEachDrawablePolygon(draw.indices, draw.sizes, draw.vertexCount, draw.triangleFormat,
                               sendPolygon, source.finiteOnly ? vertices : nullptr);
    } else {
        for (size_t t = 0; 3 * t < draw.indices.size(); ++t) {
            sendPolygon(3 * t, 3, 3, t);
        }
    }
    flush();
    if (arraysOn) {
        glDisableClientState(GL_VERTEX_ARRAY);
        if constexpr (kLit) {
            glDisableClientState(GL_NORMAL_ARRAY);
        }
        if (colors != nullptr) {
            glDisableClientState(GL_COLOR_ARRAY);
        }
    }
}

void sendArrays(const ArrayDraw& draw, BatchPacer& pacer) {
    const bool lit = draw.source.normals != nullptr || draw.source.cornerNormals != nullptr;
    if (lit) {
        draw.selected ? sendArraysAs<true, true>(draw, pacer)
                      : sendArraysAs<true, false>(draw, pacer);
    } else {
        draw.selected ? sendArraysAs<false, true>(draw, pacer)
                      : sendArraysAs<false, false>(draw, pacer);
    }
}

// The view the model is drawn under now: projection × model-view, and the viewport.
ViewTransform currentViewTransform() {
    float modelView[16];
    float projection[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, modelView);
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    ViewTransform view;
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) {
                sum += projection[4 * k + row] * modelView[4 * column + k];
            }
            view.matrix[4 * column + row] = sum;
        }
    }
    glGetIntegerv(GL_VIEWPORT, view.viewport);
    return view;
}

bool smoothKind(int kind) {
    return kind == kSmoothGeometry || kind == kSmoothColoredGeometry;
}

bool litKind(int kind) {
    return kind == kLitGeometry || kind == kLitColoredGeometry || smoothKind(kind);
}

bool coloredKind(int kind) {
    return kind == kColoredGeometry || kind == kLitColoredGeometry ||
           kind == kSmoothColoredGeometry;
}

// The corner normals of mesh number `mesh`, when the scene has them (smooth shading).
const int16_t* meshCornerNormals(const Scene& scene, size_t mesh) {
    return scene.cornerNormals.values.data() + 3 * size_t{scene.meshes[mesh].polygons.first};
}

// Drops the smooth kinds' lists once the scene's corner normals are another set (a new
// crease angle): they are compiled again from the new ones.
void syncCornerNormals(RenderState& render, const Scene& scene) {
    GeometryCache& cache = render.cache;
    if (cache.cornerNormalsGeneration == scene.cornerNormals.generation) {
        return;
    }
    cache.cornerNormalsGeneration = scene.cornerNormals.generation;
    for (const int kind : {kSmoothGeometry, kSmoothColoredGeometry}) {
        for (const unsigned list : cache.lists[kind]) {
            if (list != 0) {
                glDeleteLists(list, 1);
            }
        }
        cache.lists[kind].clear();
        cache.listTried[kind].clear();
        cache.listVertices[kind] = 0;
    }
}

// The mesh's own colours, when it has one for every vertex.
const uint8_t* meshColors(const MeshSpans& mesh) {
    const size_t vertexCount = mesh.vertices.size() / 3;
    if (vertexCount == 0 || mesh.vertexColors.size() / 3 < vertexCount) {
        return nullptr;
    }
    return mesh.vertexColors.data();
}

// Forgets the lists, normals and shapes of another scene when the cache does not hold
// this one: the scene's generation is the one sign that its geometry is another.
void syncScene(RenderState& render, const Scene& scene) {
    GeometryCache& cache = render.cache;
    if (cache.generation == scene.generation && cache.generation != 0) {
        return;
    }
    releaseGeometry(render);
    render.coverage = CoverageScratch{};
    render.coverageMesh = SIZE_MAX;
    cache.normals = SceneNormals{};
    cache.normalsReady = false;
    cache.shapes.clear();
    cache.colorsBesideVertices = false;
    cache.generation = scene.generation;
}

// What the plan and the frame's figures need of every mesh, worked out once per scene.
void ensureShapes(RenderState& render, const Scene& scene) {
    GeometryCache& cache = render.cache;
    if (cache.shapes.size() == scene.meshes.size()) {
        return;
    }
    const bool triangles = drawsTriangles(scene.format);
    cache.shapes.clear();
    bool beside = !scene.meshes.empty() && scene.allVertexColors.size() >= scene.allVertices.size();
    for (size_t i = 0; i < scene.meshes.size(); ++i) {
        const Mesh& m = scene.meshes[i];
        const MeshSpans mesh = drawnArrays(scene, i);
        MeshShape shape;
        shape.plainTriangles = isPlainTriangleMesh(mesh);
        if (shape.plainTriangles) {
            shape.triangles = mesh.polygonSizes.size();
        } else {
            for (const int16_t size : mesh.polygonSizes) {
                if (size >= 3) {
                    shape.triangles += triangles ? 1 : static_cast<size_t>(size - 2);
                }
            }
        }
        cache.shapes.push_back(shape);
        if (m.vertices.count > 0) {
            beside =
                beside && meshColors(mesh) != nullptr && m.vertexColors.first == m.vertices.first;
        }
    }
    cache.colorsBesideVertices = beside;
}

// The polygon normals of every mesh, computed once for the scene the cache holds.
void ensureNormals(RenderState& render, const Scene& scene) {
    GeometryCache& cache = render.cache;
    if (!cache.normalsReady) {
        cache.normals = computeSceneNormals(scene);
        cache.normalsReady = true;
    }
}

const int16_t* meshNormals(const RenderState& render, size_t mesh) {
    return render.cache.normals.values.get() + render.cache.normals.offsets[mesh];
}

// The kind of geometry a mesh is drawn as: lit carries normals (per corner when smooth),
// and colored the mesh's own colours where it has them.
int geometryKind(const MeshSpans& mesh, bool lit, bool colored, bool smooth = false) {
    const bool own = colored && meshColors(mesh) != nullptr;
    if (lit && smooth) {
        return own ? kSmoothColoredGeometry : kSmoothGeometry;
    }
    return lit ? (own ? kLitColoredGeometry : kLitGeometry)
               : (own ? kColoredGeometry : kPlainGeometry);
}

// Compiles each mesh's list of the kind it is drawn as, unless that was tried already
// for this scene and the policy gives it one. A list keeps its own copy of every vertex
// it sends, and compiling it stalls the frame that does it; meshes the policy leaves
// without a list are drawn from their own arrays, which draw the same pixels and copy
// nothing.
void ensureLists(RenderState& render, const Scene& scene, bool lit, bool colored,
                 bool smooth = false) {
    GeometryCache& cache = render.cache;
    const size_t meshCount = scene.meshes.size();
    for (size_t i = 0; i < meshCount; ++i) {
        const MeshSpans mesh = drawnArrays(scene, i);
        const int kind = geometryKind(mesh, lit, colored, smooth);
        std::vector<unsigned>& lists = cache.lists[kind];
        std::vector<bool>& tried = cache.listTried[kind];
        if (lists.size() != meshCount) {
            lists.assign(meshCount, 0);
            tried.assign(meshCount, false);
            cache.listVertices[kind] = 0;
        }
        if (tried[i]) {
            continue;
        }
        tried[i] = true;
        if (mesh.polygonSizes.empty() ||
            meshKind(scene.meshes[i], scene.format) != MeshKind::Polygons ||
            !planMeshList(render.policy, litKind(kind), mesh.polygons.size(),
                          cache.listVertices[kind])) {
            continue;
        }
        GLuint list = glGenLists(1);
        if (list == 0) {
            continue;  // drawn without a list instead
        }
        glNewList(list, GL_COMPILE);
        sendImmediate(mesh, drawsTriangles(scene.format),
                      {.vertices = mesh.vertices.data(),
                       .colors = coloredKind(kind) ? meshColors(mesh) : nullptr,
                       .normals = litKind(kind) && !smooth ? meshNormals(render, i) : nullptr,
                       .cornerNormals = smoothKind(kind) ? meshCornerNormals(scene, i) : nullptr,
                       .finiteOnly = scene.meshes[i].nonFiniteVertices > 0},
                      ImmediateForm::TriangleRuns);
        glEndList();
        lists[i] = list;
    }
}

bool anyMeshColors(const Scene& scene) {
    for (const Mesh& mesh : scene.meshes) {
        if (meshColors(scene.arrays(mesh)) != nullptr) {
            return true;
        }
    }
    return false;
}

// What one drawing pass of the model asks.
struct PassInputs {
    bool lit = false;
    bool colored = false;  // in the meshes' own colours, where they have them
    bool filled = false;
    const float* baseColor = nullptr;  // set again after a mesh drawn in its own colours
    bool hides = false;                // fills in the background colour to hide what is behind
    bool pointColors = false;  // points and lines in their meshes' own colours, in every mode
    float pointSize = 1.0f;    // pixels across a point
    bool smooth = false;       // lit from the scene's corner normals, not its polygons'
};

// The units of a frame one mesh takes in each pass: its points, or its polygons (a line
// mesh's segments).
size_t meshUnits(const Scene& scene, size_t i, const MeshSpans& mesh) {
    return meshKind(scene.meshes[i], scene.format) == MeshKind::Points ? mesh.vertices.size() / 3
                                                                       : mesh.polygonSizes.size();
}

// Points or segments from client arrays, unlit (a point or a line has no surface to
// light), in batches the pacer paces: glDrawArrays over the vertices, or glDrawElements
// straight from the index array of a mesh whose every polygon is a segment. With
// `indices` set it draws those vertices (points) or pairs (lines) alone, in their order.
struct PrimitiveDraw {
    DrawPrimitive primitive = DrawPrimitive::Points;
    const float* vertices = nullptr;
    const uint8_t* colors = nullptr;
    // Lines: the mesh's indices and sizes (every size 2, two indices each, as a loaded
    // line mesh holds them); segments of another size are passed over.
    std::span<const int32_t> polygons{};
    std::span<const int16_t> sizes{};
    PieceSlice slice{};  // the points or segments to draw
    std::span<const uint32_t> only{};
    bool selected = false;
    bool lit = false;        // lighting is on and goes off around the drawing
    float pointSize = 1.0f;  // pixels across a point
};

void sendPrimitives(const PrimitiveDraw& draw, BatchPacer& pacer) {
    if (draw.slice.empty() && !draw.selected) {
        return;
    }
    const bool points = draw.primitive == DrawPrimitive::Points;
    const GLenum mode = points ? GL_POINTS : GL_LINES;
    const size_t perItem = points ? 1 : 2;
    if (draw.lit) {
        glDisable(GL_LIGHTING);
    }
    if (points) {
        glPointSize(draw.pointSize);
    }
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, draw.vertices);
    if (draw.colors != nullptr) {
        glEnableClientState(GL_COLOR_ARRAY);
        glColorPointer(3, GL_UNSIGNED_BYTE, 0, draw.colors);
    }
    const size_t batchItems = std::max<size_t>(pacer.batchVertices() / perItem, 1);
    const bool segmentsOnly =
        !points && draw.polygons.size() == 2 * draw.sizes.size() &&
        std::all_of(draw.sizes.begin(), draw.sizes.end(), [](int16_t size) { return size == 2; });
    if (draw.selected) {
        for (size_t from = 0; from < draw.only.size(); from += batchItems * perItem) {
            const size_t n = std::min(batchItems * perItem, draw.only.size() - from);
            glDrawElements(mode, static_cast<GLsizei>(n), GL_UNSIGNED_INT, draw.only.data() + from);
            pacer.sent(n);
        }
    } else if (points || segmentsOnly) {
        for (size_t from = draw.slice.from; from < draw.slice.to; from += batchItems) {
            const size_t n = std::min(batchItems, draw.slice.to - from);
            if (points) {
                glDrawArrays(GL_POINTS, static_cast<GLint>(from), static_cast<GLsizei>(n));
            } else {
                glDrawElements(GL_LINES, static_cast<GLsizei>(2 * n), GL_UNSIGNED_INT,
                               draw.polygons.data() + 2 * from);
            }
            pacer.sent(n * perItem);
        }
    } else {
        // Segments among polygons of other sizes: each of size 2 on its own.
        const GeometrySource source{.vertices = draw.vertices, .colors = draw.colors};
        size_t offset = 0;
        for (size_t k = 0; k < draw.sizes.size() && k < draw.slice.to; ++k) {
            const size_t n = draw.sizes[k] > 0 ? static_cast<size_t>(draw.sizes[k]) : 0;
            if (n > draw.polygons.size() - offset) {
                break;
            }
            if (n == 2 && k >= draw.slice.from) {
                glBegin(GL_LINES);
                sendCorners(source, draw.polygons.data() + offset, 2);
                glEnd();
                pacer.sent(2);
            }
            offset += n;
        }
    }
    glDisableClientState(GL_VERTEX_ARRAY);
    if (draw.colors != nullptr) {
        glDisableClientState(GL_COLOR_ARRAY);
    }
    if (points) {
        glPointSize(1.0f);
    }
    if (draw.lit) {
        glEnable(GL_LIGHTING);
    }
}

// The polygons [from, to) of a mesh of plain triangles, over all of its vertices.
MeshSpans sliceTriangles(const MeshSpans& mesh, const PieceSlice& slice) {
    MeshSpans part = mesh;
    part.polygons = mesh.polygons.subspan(3 * slice.from, 3 * (slice.to - slice.from));
    part.polygonSizes = mesh.polygonSizes.subspan(slice.from, slice.to - slice.from);
    return part;
}

// One drawing pass over every mesh, each sent as planMeshDraw says; adds what it sent to
// drawn. Each mesh's polygons are the next units of the frame: only those of the frame's
// piece go out, a mesh of plain triangles drawn from arrays cut to the piece, any other
// whole in the piece its first polygon falls in.
void drawPass(RenderState& render, const Scene& scene, const FrameOptions& options,
              const PassInputs& in, FrameDrawn& drawn) {
    ensureShapes(render, scene);
    const GeometryCache& cache = render.cache;
    const bool ownColors = in.colored && anyMeshColors(scene);
    // A lit pass needs the proxy's normals, and a pass in the model's own colours the
    // scene's colours beside its vertices, where the proxy's indices find them.
    const ProxyMesh* proxy = options.proxy;
    const bool proxyFits = proxy != nullptr &&
                           (!in.lit || proxy->normals.size() == proxy->triangles.size()) &&
                           (!ownColors || cache.colorsBesideVertices);
    const PassFacts pass{.useDisplayLists = options.useDisplayLists,
                         .immediateMode = options.immediateMode,
                         .filled = in.filled,
                         .proxy = proxyFits,
                         .hides = in.hides};
    const bool triangleFormat = drawsTriangles(scene.format);
    // Meshes with materials of their own show them in a pass in the model's colours.
    const bool showLooks =
        in.colored && (in.lit || looksShowUnlit(scene.format)) && sceneHasLooks(scene);
    BatchPacer pacer(render.policy, in.lit);
    for (size_t i = 0; i < scene.meshes.size(); ++i) {
        const MeshSpans mesh = drawnArrays(scene, i);
        const int kind = geometryKind(mesh, in.lit, ownColors, in.smooth);
        const uint8_t* colors = coloredKind(kind) ? meshColors(mesh) : nullptr;
        const std::vector<unsigned>& lists = cache.lists[kind];
        const MeshShape& shape = cache.shapes[i];
        const MeshFacts facts{.hasList = i < lists.size() && lists[i] != 0,
                              .polygons = mesh.polygonSizes.size(),
                              .plainTriangles = shape.plainTriangles,
                              .kind = meshKind(scene.meshes[i], scene.format),
                              .points = mesh.vertices.size() / 3,
                              .nonFiniteVertices = scene.meshes[i].nonFiniteVertices > 0};
        const MeshDraw plan = planMeshDraw(render.policy, pass, facts);
        if (showLooks && meshHasLook(scene.meshes[i]) && scene.meshes[i].polygonCount > 0 &&
            plan.triangles != DrawTriangles::Proxy) {
            // Run by run of its materials: whole, in the piece its first polygon falls in.
            const size_t first = drawn.units;
            const size_t count = mesh.polygonSizes.size();
            const PieceSlice whole = slicePiece(first, count, false, options.piece);
            drawn.reach = pieceReach(first, count, false, options.piece, drawn.reach);
            drawn.units += count;
            if (!whole.empty()) {
                drawLook(
                    render.cache.looks, scene,
                    {.mesh = i,
                     .lit = in.lit,
                     .normals = in.lit && !in.smooth ? meshNormals(render, i) : nullptr,
                     .cornerNormals = in.lit && in.smooth ? meshCornerNormals(scene, i) : nullptr,
                     .cornerNormalsGeneration = scene.cornerNormals.generation,
                     .baseColor = in.baseColor,
                     .useList = options.useDisplayLists,
                     .immediate = options.immediateMode,
                     .policy = &render.policy});
                drawn.trianglesSent += cache.shapes[i].triangles;
            }
            continue;
        }
        const size_t start = drawn.units;
        const size_t units = meshUnits(scene, i, mesh);
        // A cloud drawn as its covering points goes whole: cut, every piece would keep
        // about a point a pixel of its own.
        const bool cuttable =
            plan.path != DrawPath::List &&
            (plan.primitive == DrawPrimitive::Polygons ? shape.plainTriangles
                                                       : plan.triangles != DrawTriangles::Covering);
        const PieceWindow& window = options.piece;
        PieceSlice slice{0, units};
        if (plan.triangles != DrawTriangles::Proxy) {
            slice = slicePiece(start, units, cuttable, window);
            drawn.reach = pieceReach(start, units, cuttable, window, drawn.reach);
            drawn.units += units;
            if (slice.empty()) {
                continue;
            }
        }
        const bool part = slice.from != 0 || slice.to != units;
        if (plan.triangles == DrawTriangles::Proxy) {
            // A scene with looks goes out in the colours that stand for them.
            const uint8_t* sceneColors =
                showLooks   ? lookVertexColors(render.cache.looks, scene, in.baseColor)
                : ownColors ? scene.allVertexColors.data()
                            : nullptr;
            const std::span<const float> vertices = drawnVertices(scene);
            // Smooth while it moves when the proxy has normals per corner.
            const bool smoothProxy =
                in.smooth && proxy->cornerNormals.size() == 3 * proxy->triangles.size();
            sendArrays(
                {.source = {.vertices = vertices.data(),
                            .colors = sceneColors,
                            .normals = in.lit && !smoothProxy ? proxy->normals.data() : nullptr,
                            .cornerNormals = smoothProxy ? proxy->cornerNormals.data() : nullptr},
                 .indices = {reinterpret_cast<const int32_t*>(proxy->triangles.data()),
                             proxy->triangles.size()},
                 .vertexCount = vertices.size() / 3},
                pacer);
            drawn.trianglesSent += proxy->triangles.size() / 3;
            drawn.proxy = true;
            if (sceneColors != nullptr) {
                glColor3fv(in.baseColor);
            }
            if (!in.hides) {
                // The proxy's points and segments over the same vertices, in the scene's
                // colours where they lie beside them.
                const uint8_t* primitiveColors =
                    in.pointColors && cache.colorsBesideVertices && anyMeshColors(scene)
                        ? scene.allVertexColors.data()
                        : nullptr;
                for (const auto& [primitive, only] :
                     {std::pair{DrawPrimitive::Points, std::span<const uint32_t>(proxy->points)},
                      std::pair{DrawPrimitive::Lines,
                                std::span<const uint32_t>(proxy->segments)}}) {
                    if (only.empty()) {
                        continue;
                    }
                    sendPrimitives({.primitive = primitive,
                                    .vertices = vertices.data(),
                                    .colors = primitiveColors,
                                    .only = only,
                                    .selected = true,
                                    .lit = in.lit,
                                    .pointSize = in.pointSize},
                                   pacer);
                }
                if (primitiveColors != nullptr) {
                    glColor3fv(in.baseColor);
                }
            }
            return;
        }
        if (plan.path == DrawPath::Skip) {
            continue;
        }
        if (plan.primitive != DrawPrimitive::Polygons) {
            const uint8_t* own = in.pointColors ? meshColors(mesh) : nullptr;
            const bool covering = plan.triangles == DrawTriangles::Covering;
            if (covering) {
                findCoveringPoints(mesh.vertices, slice.from, slice.to, currentViewTransform(),
                                   in.pointSize, workerThreadCount(), render.pointCover);
                // Counted with the triangles left out: the proxy's budget counts a point
                // as a triangle.
                drawn.trianglesLeftOut += (slice.to - slice.from) - render.pointCover.kept.size();
            }
            sendPrimitives({.primitive = plan.primitive,
                            .vertices = mesh.vertices.data(),
                            .colors = own,
                            .polygons = mesh.polygons,
                            .sizes = mesh.polygonSizes,
                            .slice = slice,
                            .only = render.pointCover.kept,
                            .selected = covering,
                            .lit = in.lit,
                            .pointSize = in.pointSize},
                           pacer);
            if (own != nullptr) {
                glColor3fv(in.baseColor);
            }
            continue;
        }
        const GeometrySource source{
            .vertices = mesh.vertices.data(),
            .colors = colors,
            .normals = in.lit && !in.smooth ? meshNormals(render, i) : nullptr,
            .cornerNormals = in.lit && in.smooth ? meshCornerNormals(scene, i) : nullptr,
            .finiteOnly = scene.meshes[i].nonFiniteVertices > 0};
        // A cut mesh is drawn as the slice of its polygons, with their normals.
        const MeshSpans sliced = part ? sliceTriangles(mesh, slice) : mesh;
        GeometrySource slicedSource = source;
        if (part && source.normals != nullptr) {
            slicedSource.normals += 3 * slice.from;
        }
        if (part && source.cornerNormals != nullptr) {
            slicedSource.cornerNormals += 3 * 3 * slice.from;  // three corners per triangle
        }
        if (plan.path == DrawPath::List) {
            glCallList(lists[i]);
            drawn.trianglesSent += shape.triangles;
        } else if (plan.path == DrawPath::Immediate) {
            // The plain reference is one pair per polygon; lit or coloured geometry goes
            // as it goes into a list.
            sendImmediate(sliced, triangleFormat, slicedSource,
                          in.lit || colors != nullptr ? ImmediateForm::TriangleRuns
                                                      : ImmediateForm::PairPerPolygon);
            drawn.trianglesSent += part ? slice.to - slice.from : shape.triangles;
        } else if (plan.triangles == DrawTriangles::Covering) {
            CoverageScratch& coverage = render.coverage;
            const ViewTransform transform = currentViewTransform();
            if (window.whole()) {
                findCoveringTriangles(mesh, transform, workerThreadCount(), coverage);
            } else {
                // Every piece of a frame has the same view: the vertices are taken to the
                // window once, by the first piece that draws the mesh, and each piece
                // tests its own triangles.
                if (render.coverageMesh != i) {
                    projectCoverageVertices(mesh, transform, workerThreadCount(), coverage);
                    render.coverageMesh = i;
                }
                findCoveringTrianglesIn(mesh, transform, workerThreadCount(), slice.from, slice.to,
                                        coverage);
            }
            const uint32_t* first = coverage.kept.data();
            const size_t keptCount = coverage.keptCount;
            sendArrays({.source = source,
                        .indices = mesh.polygons,
                        .vertexCount = mesh.vertices.size() / 3,
                        .selected = true,
                        .only = {first, keptCount}},
                       pacer);
            drawn.trianglesSent += keptCount;
            drawn.trianglesLeftOut += (slice.to - slice.from) - keptCount;
        } else {
            sendArrays({.source = slicedSource,
                        .indices = sliced.polygons,
                        .sizes = sliced.polygonSizes,
                        .vertexCount = mesh.vertices.size() / 3,
                        .triangleFormat = triangleFormat},
                       pacer);
            drawn.trianglesSent += part ? slice.to - slice.from : shape.triangles;
        }
        if (colors != nullptr) {
            glColor3fv(in.baseColor);
        }
    }
}

// One headlight: a white directional light along the line of sight, set while the
// model-view matrix is the identity so it stays with the eye. The material follows
// the current colour; both sides of every polygon are lit.
void beginLighting() {
    glPushMatrix();
    glLoadIdentity();
    const GLfloat headlight[4] = {0.0f, 0.0f, 1.0f, 0.0f};
    glLightfv(GL_LIGHT0, GL_POSITION, headlight);
    glPopMatrix();
    const GLfloat diffuse[4] = {0.8f, 0.8f, 0.8f, 1.0f};
    const GLfloat none[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    const GLfloat ambient[4] = {0.2f, 0.2f, 0.2f, 1.0f};
    glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    glLightfv(GL_LIGHT0, GL_SPECULAR, none);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    glEnable(GL_COLOR_MATERIAL);
    // The accumulated rotation drifts a little from orthonormal over many steps.
    glEnable(GL_NORMALIZE);
    glEnable(GL_LIGHT0);
    glEnable(GL_LIGHTING);
}

void releasePieceTargets(PieceTargets& t) {
    if (t.framebuffers[0] != 0) {
        glDeleteFramebuffers(2, t.framebuffers.data());
        glDeleteRenderbuffers(2, t.colors.data());
        glDeleteRenderbuffers(1, &t.depth);
    }
    t = PieceTargets{};
}

void endLighting() {
    glDisable(GL_LIGHTING);
    glDisable(GL_LIGHT0);
    glDisable(GL_NORMALIZE);
    glDisable(GL_COLOR_MATERIAL);
}

// The driver's traits from the context's version and renderer strings: the one place
// that asks which driver this is.
DriverTraits probeDriver() {
    DriverTraits driver;
    const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    const auto* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    int major = 0;
    int minor = 0;
    if (version != nullptr && std::sscanf(version, "%d.%d", &major, &minor) == 2) {
        driver.fences = major > 3 || (major == 3 && minor >= 2);
    }
    if (extensions != nullptr && std::strstr(extensions, "GL_ARB_sync") != nullptr) {
        driver.fences = true;
    }
    GLint sampleBuffers = 0;
    glGetIntegerv(GL_SAMPLE_BUFFERS, &sampleBuffers);
    driver.singleSample = sampleBuffers == 0;
    if (renderer != nullptr) {
        driver.softwareRasteriser = std::strstr(renderer, "llvmpipe") != nullptr ||
                                    std::strstr(renderer, "softpipe") != nullptr ||
                                    std::strstr(renderer, "Software Rasterizer") != nullptr;
    }
    return driver;
}

}  // namespace

void initGl(RenderState& render, Trackball& ball, BackgroundPicture& picture,
            const ViewState& view) {
    if (render.markerQuadric == nullptr) {
        render.markerQuadric = gluNewQuadric();
    }
    resetRotation(ball);
    const auto& bg = view.backgroundColor;
    glClearColor(bg[0], bg[1], bg[2], 1.0f);
    updateContrastColor(render, view);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    glEnable(GL_DEPTH_TEST);
    // The picture's list is reserved up front so geometry lists never take its number.
    if (picture.backgroundList == 0) {
        picture.backgroundList = glGenLists(1);
    }
    render.cache = GeometryCache{};
    render.policy = makeDrawPolicy(probeDriver());
    // A new context holds none of the old one's targets.
    render.pieceTargets = PieceTargets{};
    render.pieces = PieceProgress{};
    render.coverageMesh = SIZE_MAX;
    const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    const auto* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    int major = 0;
    render.pieceFrames =
        (version != nullptr && std::sscanf(version, "%d", &major) == 1 && major >= 3) ||
        (extensions != nullptr && std::strstr(extensions, "GL_ARB_framebuffer_object") != nullptr);
}

void reshapeView(int width, int height, ViewArea& area) {
    area.width = width;
    area.height = height;
    glViewport(0, 0, width, height);
}

void updateContrastColor(RenderState& render, const ViewState& view) {
    for (int k = 0; k < 3; ++k) {
        float c = view.backgroundColor[k];
        render.contrastColor[k] = c >= 0.5f ? c - 0.5f : c + 0.5f;
    }
}

void applyBackgroundColor(RenderState& render, const ViewState& view) {
    const auto& bg = view.backgroundColor;
    glClearColor(bg[0], bg[1], bg[2], 1.0f);
    updateContrastColor(render, view);
}

void forgetGeometry(RenderState& render) {
    render.cache.generation = 0;
}

void waitForFrame() {
    glFinish();
}

void releaseGeometry(RenderState& render) {
    releaseLooks(render.cache.looks);
    for (std::vector<unsigned>& lists : render.cache.lists) {
        for (unsigned list : lists) {
            if (list != 0) {
                glDeleteLists(list, 1);
            }
        }
        lists.clear();
    }
    for (std::vector<bool>& tried : render.cache.listTried) {
        tried.clear();
    }
    render.cache.generation = 0;
}

void releaseGl(RenderState& render) {
    releaseGeometry(render);
    releasePieceTargets(render.pieceTargets);
    if (render.markerQuadric != nullptr) {
        gluDeleteQuadric(render.markerQuadric);
        render.markerQuadric = nullptr;
    }
}

FramePasses framePasses(const Scene& scene, const ViewState& view) {
    FramePasses passes;
    for (size_t i = 0; i < scene.meshes.size(); ++i) {
        passes.unitsPerPass += meshUnits(scene, i, drawnArrays(scene, i));
    }
    // As renderScene chooses its passes.
    if (view.shadedMode) {
        passes.kinds[0] = kLitPiece;
    } else if (view.solidMode) {
        passes.kinds[0] = kFilledPiece;
    } else if (view.hiddenLineMode) {
        passes.count = 2;
        passes.kinds = {kFilledPiece, kOutlinedPiece};
    } else {
        passes.kinds[0] = kOutlinedPiece;
    }
    return passes;
}

bool bindPieceTarget(RenderState& render, const ViewArea& area) {
    PieceTargets& t = render.pieceTargets;
    if (!render.pieceFrames || area.width <= 0 || area.height <= 0) {
        return false;
    }
    if (t.framebuffers[0] == 0 || t.width != area.width || t.height != area.height) {
        releasePieceTargets(t);
        // The buffers have the window's formats, so colours, polygon offsets and depth
        // tests come out as they do there.
        GLint depthBits = 24;
        GLint stencilBits = 0;
        GLint alphaBits = 0;
        glGetIntegerv(GL_DEPTH_BITS, &depthBits);
        glGetIntegerv(GL_STENCIL_BITS, &stencilBits);
        glGetIntegerv(GL_ALPHA_BITS, &alphaBits);
        const GLenum depthFormat = stencilBits > 0   ? GL_DEPTH24_STENCIL8
                                   : depthBits >= 32 ? GL_DEPTH_COMPONENT32
                                   : depthBits <= 16 ? GL_DEPTH_COMPONENT16
                                                     : GL_DEPTH_COMPONENT24;
        const GLenum depthAttachment =
            stencilBits > 0 ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
        const GLenum colorFormat = alphaBits > 0 ? GL_RGBA8 : GL_RGB8;
        glGenFramebuffers(2, t.framebuffers.data());
        glGenRenderbuffers(2, t.colors.data());
        // Only the target the pieces go into uses its depths: the two share one buffer.
        glGenRenderbuffers(1, &t.depth);
        glBindRenderbuffer(GL_RENDERBUFFER, t.depth);
        glRenderbufferStorage(GL_RENDERBUFFER, depthFormat, area.width, area.height);
        bool complete = true;
        for (size_t k = 0; k < 2; ++k) {
            glBindRenderbuffer(GL_RENDERBUFFER, t.colors[k]);
            glRenderbufferStorage(GL_RENDERBUFFER, colorFormat, area.width, area.height);
            glBindFramebuffer(GL_FRAMEBUFFER, t.framebuffers[k]);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                      t.colors[k]);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, depthAttachment, GL_RENDERBUFFER, t.depth);
            complete =
                complete && glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        }
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        if (!complete) {
            releasePieceTargets(t);
            render.pieceFrames = false;
            return false;
        }
        t.width = area.width;
        t.height = area.height;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, t.framebuffers[t.drawing]);
    return true;
}

void unbindPieceTarget() {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

bool showPieceTarget(const RenderState& render, bool completed) {
    const PieceTargets& t = render.pieceTargets;
    if (t.framebuffers[0] == 0 || (completed && !t.completeShown)) {
        return false;
    }
    const int source = completed ? 1 - t.drawing : t.drawing;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, t.framebuffers[source]);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // The target holds the picture upside down (see renderScene).
    glBlitFramebuffer(0, 0, t.width, t.height, 0, t.height, t.width, 0, GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return true;
}

void completePieceTarget(RenderState& render) {
    PieceTargets& t = render.pieceTargets;
    t.drawing = 1 - t.drawing;
    t.completeShown = true;
}

void drawMesh(const MeshSpans& mesh, ModelFormat format) {
    sendImmediate(mesh, drawsTriangles(format), {.vertices = mesh.vertices.data()},
                  ImmediateForm::PairPerPolygon);
}

FrameDrawn renderScene(RenderState& render, const FrameInputs& frame) {
    const Scene& scene = frame.scene;
    const WorldExtent& extent = frame.extent;
    const ViewScale& scale = frame.scale;
    const ViewState& view = frame.view;
    const ViewArea& area = frame.area;
    Trackball& ball = frame.ball;
    const FrameOptions& options = frame.options;
    // Later pieces of a frame draw over what the earlier ones drew.
    const bool firstPiece = options.piece.begin == 0;
    if (firstPiece) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        render.coverageMesh = SIZE_MAX;  // covering triangles of another frame's view
    }
    FrameDrawn drawn;
    if (!view.modelLoaded) {
        glFlush();
        return drawn;
    }
    const bool shaded = view.shadedMode;
    const bool colored = view.modelColors && (shaded || view.solidMode) &&
                         (anyMeshColors(scene) || sceneHasLooks(scene));
    syncScene(render, scene);
    if (colored) {
        syncLooks(render.cache.looks, scene);
    }
    if (shaded) {
        ensureNormals(render, scene);
    }
    // Smooth shading needs the corner normals the load worked out; until they are there
    // (and with it off) the shaded mode draws its flat picture.
    const bool smooth = shaded && view.smoothShading && hasCornerNormals(scene);
    if (smooth) {
        syncCornerNormals(render, scene);
    }
    if (options.useDisplayLists) {
        ensureLists(render, scene, shaded, colored, smooth);
    }
    if (view.backgroundImageOn && firstPiece) {
        drawBackground(frame.picture, area);
    }
    // A repeated frame shows the same orientation: the step is left out once.
    const float savedAngle = ball.rotationAngle;
    const Turntable savedTurntable = ball.turntable;
    if (options.kind == FrameKind::Repeat) {
        ball.rotationAngle = 0.0f;
        ball.turntable.turnStep = 0.0f;
        ball.turntable.tiltStep = 0.0f;
    }

    glPushMatrix();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The driver may keep the window's rows from the top down and an offscreen target's
    // from the bottom up, and turns the window's drawing over to match: a colour or depth
    // half way between two stored values can then round the other way in one of them.
    // Pieces go into the target upside down (clip y negated, which is exact, and the
    // winding that faces the eye with it) and are turned over when shown, so they are
    // drawn from the numbers the window's frame is drawn from.
    const bool upsideDown = !options.piece.whole();
    if (upsideDown) {
        glScalef(1.0f, -1.0f, 1.0f);
        glFrontFace(GL_CW);
    }
    double aspect = area.height > 0 ? static_cast<double>(area.width) / area.height : 1.0;
    double zNear = 1.0;
    double zFar = 10000.0;
    clipPlanes(extent, scale, zNear, zFar);
    if (ball.pivotSet && scale.framed) {
        // The framed planes hold the bounds' sphere about the frame centre; looking at
        // the pivot instead moves that sphere nearer or farther by up to their distance.
        const double dx = static_cast<double>(ball.pivot[0]) - scale.frameCentre[0];
        const double dy = static_cast<double>(ball.pivot[1]) - scale.frameCentre[1];
        const double dz = static_cast<double>(ball.pivot[2]) - scale.frameCentre[2];
        const double off = std::sqrt(dx * dx + dy * dy + dz * dz);
        zNear = std::max(zNear - off, zNear * 1e-3);
        zFar += off;
    }
    gluPerspective(kFieldOfView, aspect, zNear, zFar);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // The point the view centres on and turns about: the world centre, or the framed
    // centre after Frame Model.
    const bool framed = scale.framed;
    float cx = extent.xCenMass;
    float cy = extent.yCenMass;
    float cz = extent.zCenMass;
    float distance = scale.viewDistance;
    if (framed) {
        cx = scale.frameCentre[0];
        cy = scale.frameCentre[1];
        cz = scale.frameCentre[2];
        distance = scale.frameDistance + cz;
    }
    if (ball.pivotSet) {
        // The view keeps its distance from the point it centres on and turns about.
        const float eye = framed ? scale.frameDistance : scale.viewDistance - extent.zCenMass;
        cx = ball.pivot[0];
        cy = ball.pivot[1];
        cz = ball.pivot[2];
        distance = eye + cz;
    }
    const bool offCentre = framed || ball.pivotSet;
    glTranslatef(-cx, -cy, -distance);
    glTranslatef(0.0f, 0.0f, scale.zoomOffset);
    if (view.pivotAtOrigin) {
        applyRotation(ball);
    }
    glTranslatef(cx, cy, cz);
    const bool marker = view.showCenterOfMass && render.markerQuadric != nullptr && firstPiece;
    if (marker && !offCentre) {
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        glColor3f(0.9f, 0.8f, 0.0f);
        gluSphere(render.markerQuadric, scale.viewDistance * 0.02, 8, 8);
    }
    if (view.pivotAtCenterOfMass) {
        applyRotation(ball);
    }
    if (marker && offCentre) {
        // Off the pivot, the marker turns with the model to stay on its centre.
        glPushMatrix();
        glTranslatef(extent.xCenMass - cx, extent.yCenMass - cy, extent.zCenMass - cz);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        glColor3f(0.9f, 0.8f, 0.0f);
        gluSphere(render.markerQuadric, scale.viewDistance * 0.02, 8, 8);
        glPopMatrix();
    }
    glTranslatef(-cx, -cy, -cz);
    render.lastView = currentViewTransform();
    ball.rotationAngle = savedAngle;
    ball.turntable.turnStep = savedTurntable.turnStep;
    ball.turntable.tiltStep = savedTurntable.tiltStep;

    const bool fog = view.depthCue != 0.0f;
    if (fog) {
        double s = std::fabs(static_cast<double>(extent.xMin)) +
                   std::fabs(static_cast<double>(extent.xMax)) +
                   std::fabs(static_cast<double>(extent.yMin)) +
                   std::fabs(static_cast<double>(extent.yMax)) +
                   std::fabs(static_cast<double>(extent.zMin)) +
                   std::fabs(static_cast<double>(extent.zMax));
        float a = static_cast<float>(s * 0.16666666666666666);
        float d = framed ? scale.frameDistance - scale.zoomOffset
                         : scale.viewDistance - extent.zCenMass - scale.zoomOffset;
        const auto& bg = view.backgroundColor;
        const GLfloat fogColor[4] = {bg[0], bg[1], bg[2], 0.0f};
        glEnable(GL_FOG);
        glFogi(GL_FOG_MODE, GL_LINEAR);
        glFogfv(GL_FOG_COLOR, fogColor);
        glFogf(GL_FOG_START, d - a);
        glFogf(GL_FOG_END, d + a - 2.0f * a * view.depthCue);
    }

    if (shaded) {
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        beginLighting();
    } else if (view.solidMode) {
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    } else if (view.hiddenLineMode) {
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(1.0f, 1.0f);
        glColor3fv(view.backgroundColor.data());
        drawPass(render, scene, options,
                 {.filled = true, .baseColor = view.backgroundColor.data(), .hides = true}, drawn);
        glDisable(GL_POLYGON_OFFSET_FILL);
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    } else if (view.wireframeMode) {
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    }
    glColor3fv(view.foregroundColor.data());
    drawPass(render, scene, options,
             {.lit = shaded,
              .colored = colored,
              .filled = shaded || view.solidMode,
              .baseColor = view.foregroundColor.data(),
              .pointColors = view.modelColors,
              .pointSize = view.pointSize,
              .smooth = smooth},
             drawn);
    if (shaded) {
        endLighting();
    }

    if (fog) {
        glDisable(GL_FOG);
    }
    if (!view.wireframeMode) {
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    }
    // The decorations over the model come with the piece that completes it.
    const bool lastPiece = drawn.complete();
    if (view.showAxes && lastPiece) {
        const GLint n = scale.axisLength;
        const float* bg = view.backgroundColor.data();
        glBegin(GL_LINES);
        glColor3f(1.0f, 0.0f, 0.0f);
        glVertex3i(0, 0, 0);
        glColor3fv(bg);
        glVertex3i(n, 0, 0);
        glEnd();
        glBegin(GL_LINES);
        glColor3f(0.0f, 1.0f, 0.0f);
        glVertex3i(0, 0, 0);
        glColor3fv(bg);
        glVertex3i(0, n, 0);
        glEnd();
        glBegin(GL_LINES);
        glColor3f(0.0f, 0.0f, 1.0f);
        glVertex3i(0, 0, 0);
        glColor3fv(bg);
        glVertex3i(0, 0, n);
        glEnd();
    }
    if (view.showBoundingBox && lastPiece) {
        const WorldExtent& w = extent;
        glColor3fv(render.contrastColor.data());
        glBegin(GL_QUAD_STRIP);
        glVertex3f(w.xMax, w.yMin, w.zMax);
        glVertex3f(w.xMin, w.yMin, w.zMax);
        glVertex3f(w.xMax, w.yMax, w.zMax);
        glVertex3f(w.xMin, w.yMax, w.zMax);
        glVertex3f(w.xMax, w.yMax, w.zMin);
        glVertex3f(w.xMin, w.yMax, w.zMin);
        glVertex3f(w.xMax, w.yMin, w.zMin);
        glVertex3f(w.xMin, w.yMin, w.zMin);
        glVertex3f(w.xMax, w.yMin, w.zMax);
        glVertex3f(w.xMin, w.yMin, w.zMax);
        glEnd();
    }
    if (!options.marks.empty() && lastPiece) {
        // Over the model: with the depth test off the marks neither test nor write depth,
        // so a pick of the next frame reads the model's depths alone.
        glDisable(GL_DEPTH_TEST);
        glColor3fv(render.contrastColor.data());
        if (options.marks.size() >= 2) {
            glLineWidth(2.0f);
            glBegin(GL_LINES);
            glVertex3fv(options.marks[0].data());
            glVertex3fv(options.marks[1].data());
            glEnd();
            glLineWidth(1.0f);
        }
        glPointSize(7.0f);
        glBegin(GL_POINTS);
        for (const std::array<float, 3>& mark : options.marks) {
            glVertex3fv(mark.data());
        }
        glEnd();
        glPointSize(1.0f);
        glEnable(GL_DEPTH_TEST);
    }
    glPopMatrix();
    if (upsideDown) {
        glFrontFace(GL_CCW);
    }
    glFlush();
    return drawn;
}

DepthPatch readDepthPatch(int32_t x, int32_t y, const ViewArea& area) {
    DepthPatch patch;
    patch.centreX = x;
    patch.centreY = area.height - 1 - y;
    patch.depths.assign(size_t{kDepthPatchSide} * kDepthPatchSide, 1.0f);
    // Only the part of the square inside the area is read, row by row.
    const int32_t left = std::max(patch.centreX - kSnapPixels, 0);
    const int32_t right = std::min(patch.centreX + kSnapPixels, area.width - 1);
    if (left > right) {
        return patch;
    }
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    for (int32_t row = 0; row < kDepthPatchSide; ++row) {
        const int32_t wy = patch.centreY - kSnapPixels + row;
        if (wy < 0 || wy >= area.height) {
            continue;
        }
        float* out = patch.depths.data() + static_cast<size_t>(row) * kDepthPatchSide +
                     (left - (patch.centreX - kSnapPixels));
        glReadPixels(left, wy, right - left + 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, out);
    }
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    return patch;
}

}  // namespace facetor
