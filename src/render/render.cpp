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

#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <span>

#include "io/text_chunks.h"
#include "render/framing.h"

namespace facetor {

namespace {

// Calls fn(start, used, size, polygon) for every polygon that draws: used indices (the
// first three in a triangle format, else all size of them) from start in the flat index
// array; polygon is the polygon's number in the mesh. A loaded mesh is whole (loadModel
// checked every index once), so nothing is checked here but in debug builds.
template <typename Fn>
void forEachDrawablePolygon(const MeshSpans& mesh, bool triangles, Fn&& fn) {
    [[maybe_unused]] const size_t vertexCount = mesh.vertices.size() / 3;
    [[maybe_unused]] const int32_t* indices = mesh.polygons.data();
    size_t offset = 0;
    for (size_t polygon = 0; polygon < mesh.polygonSizes.size(); ++polygon) {
        const int16_t size = mesh.polygonSizes[polygon];
        if (size <= 0) {
            continue;
        }
        const auto n = static_cast<size_t>(size);
        assert(n <= mesh.polygons.size() - offset);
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
        fn(start, used, n, polygon);
    }
}

// The corners of one polygon inside glBegin/glEnd: each vertex, after its colour when the
// mesh has colours.
void sendCorners(const float* v, const int32_t* corners, size_t count, const uint8_t* colors) {
    for (size_t k = 0; k < count; ++k) {
        const size_t vertex = static_cast<size_t>(corners[k]);
        if (colors != nullptr) {
            glColor3ubv(colors + 3 * vertex);
        }
        glVertex3fv(v + 3 * vertex);
    }
}

// Positions, and colours when given, from client arrays for as long as it lives.
class VertexArrays {
public:
    VertexArrays(const float* vertices, const uint8_t* colors) : colors_(colors != nullptr) {
        glEnableClientState(GL_VERTEX_ARRAY);
        glVertexPointer(3, GL_FLOAT, 0, vertices);
        if (colors_) {
            glEnableClientState(GL_COLOR_ARRAY);
            glColorPointer(3, GL_UNSIGNED_BYTE, 0, colors);
        }
    }
    ~VertexArrays() {
        glDisableClientState(GL_VERTEX_ARRAY);
        if (colors_) {
            glDisableClientState(GL_COLOR_ARRAY);
        }
    }
    VertexArrays(const VertexArrays&) = delete;
    VertexArrays& operator=(const VertexArrays&) = delete;

private:
    bool colors_;
};

// A software rasteriser keeps every triangle of a drawing until it is drawn, in bins
// per screen tile: millions of big triangles take gigabytes. Big drawings therefore go
// out in batches, and a batch is not sent before the one two back has been drawn, so
// the rasteriser holds at most two batches: it draws one while the next is binned.
// Without fences each batch waits for everything before it. The order stays, so the
// pixels are those of one drawing. Lit triangles carry lighting colours to every
// corner, which take the rasteriser about four times the room, so their batches are
// smaller.
constexpr size_t kBatchVertices = size_t{1} << 16;
constexpr size_t kLitBatchVertices = size_t{1} << 14;

class BatchPacer {
public:
    explicit BatchPacer(const DriverTraits& driver, size_t batchVertices = kBatchVertices)
        : fences_(driver.fences), batchVertices_(batchVertices) {}
    ~BatchPacer() {
        if (previous_ != nullptr) {
            glDeleteSync(previous_);
        }
    }
    BatchPacer(const BatchPacer&) = delete;
    BatchPacer& operator=(const BatchPacer&) = delete;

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

// The geometry drawMesh sends, from client vertex arrays: each run of consecutive
// drawable triangles whose indices follow one another in the mesh's index array goes
// out as one glDrawElements(GL_TRIANGLES) straight from that array. It draws the same
// triangles in the same order as one glBegin/glEnd pair per triangle (a three-vertex
// GL_POLYGON is that same triangle). Other polygons, and triangles taken from the first
// three indices of a longer polygon, are sent as drawMesh sends them. Every index was
// checked against the vertex count, so GL reads only inside both arrays. With colours
// (one red, green, blue byte triple per vertex) a colour array goes along, and the
// polygons sent one by one give each vertex its colour.
void drawMeshArrays(const MeshSpans& mesh, ModelFormat format, BatchPacer& pacer,
                    const uint8_t* colors = nullptr) {
    const bool triangles = drawsTriangles(format);
    const float* v = mesh.vertices.data();
    const int32_t* indices = mesh.polygons.data();
    size_t runStart = 0;
    size_t runEnd = 0;
    const VertexArrays arrays(v, colors);
    auto flush = [&]() {
        if (runEnd == runStart) {
            return;
        }
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(runEnd - runStart), GL_UNSIGNED_INT,
                       indices + runStart);
        pacer.sent(runEnd - runStart);
        runStart = runEnd;
    };
    forEachDrawablePolygon(mesh, triangles, [&](size_t start, size_t count, size_t size, size_t) {
        if (size == 3) {
            if (start != runEnd || runEnd - runStart >= kBatchVertices) {
                flush();
                runStart = runEnd = start;
            }
            runEnd += 3;
            return;
        }
        flush();
        glBegin(triangles ? GL_TRIANGLES : GL_POLYGON);
        sendCorners(v, indices + start, count, colors);
        glEnd();
        pacer.sent(count);
    });
    flush();
}

// Some triangles of a mesh of triangles only, in order: their indices are gathered into
// batches, each sent as one glDrawElements(GL_TRIANGLES) from the mesh's own arrays.
void drawSomeTriangles(const MeshSpans& mesh, std::span<const uint32_t> onlyTriangles,
                       BatchPacer& pacer, const uint8_t* colors) {
    const VertexArrays arrays(mesh.vertices.data(), colors);
    const int32_t* indices = mesh.polygons.data();
    const std::unique_ptr<int32_t[]> batch(new int32_t[kBatchVertices]);
    size_t filled = 0;
    auto flush = [&]() {
        if (filled > 0) {
            glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(filled), GL_UNSIGNED_INT,
                           batch.get());
            pacer.sent(filled);
            filled = 0;
        }
    };
    for (const uint32_t t : onlyTriangles) {
        if (filled + 3 > kBatchVertices) {
            flush();
        }
        std::memcpy(batch.get() + filled, indices + 3 * size_t{t}, 3 * sizeof(int32_t));
        filled += 3;
    }
    flush();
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

// A normal component as glNormal3sv takes it: signed shorts spread evenly over -1 to 1.
float shortNormal(int16_t value) {
    return (2.0f * static_cast<float>(value) + 1.0f) * (1.0f / 65535.0f);
}

// One corner of a lit triangle as drawLitMeshArrays sends it.
struct LitCorner {
    float position[3];
    float normal[3];
    uint8_t color[4];
};

// Lit geometry from client arrays: a polygon's normal belongs to its corners, not to
// the vertices they share with other polygons, so the triangles are written corner by
// corner into a batch (position, the polygon's normal, the vertex's colour) and each
// batch goes out as one glDrawArrays(GL_TRIANGLES). That draws the same triangles in
// the same order, with the same values, as sendMesh's one normal before each polygon:
// the normal goes as the floats glNormal3sv makes of its shorts, since an array of
// shorts is scaled by another rule.
// Polygons of other sizes are sent as sendMesh sends them.
// Given onlyTriangles, only the triangles it names are sent, of a mesh of triangles only
// (isPlainTriangleMesh), where triangle t is polygon t.
void drawLitMeshArrays(const MeshSpans& mesh, ModelFormat format, const int16_t* normals,
                       BatchPacer& pacer, const uint8_t* colors,
                       std::optional<std::span<const uint32_t>> onlyTriangles = std::nullopt) {
    const bool triangles = drawsTriangles(format);
    const float* v = mesh.vertices.data();
    const int32_t* indices = mesh.polygons.data();
    const std::unique_ptr<LitCorner[]> batch(new LitCorner[kLitBatchVertices]);
    size_t filled = 0;
    bool arraysOn = false;
    auto flush = [&]() {
        if (filled == 0) {
            return;
        }
        if (!arraysOn) {
            glEnableClientState(GL_VERTEX_ARRAY);
            glEnableClientState(GL_NORMAL_ARRAY);
            glVertexPointer(3, GL_FLOAT, sizeof(LitCorner), batch[0].position);
            glNormalPointer(GL_FLOAT, sizeof(LitCorner), batch[0].normal);
            if (colors != nullptr) {
                glEnableClientState(GL_COLOR_ARRAY);
                glColorPointer(3, GL_UNSIGNED_BYTE, sizeof(LitCorner), batch[0].color);
            }
            arraysOn = true;
        }
        glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(filled));
        pacer.sent(filled);
        filled = 0;
    };
    auto sendPolygon = [&](size_t start, size_t count, size_t, size_t polygon) {
        const int16_t* n = normals + 3 * polygon;
        if (count == 3) {
            if (filled + 3 > kLitBatchVertices) {
                flush();
            }
            for (size_t k = 0; k < 3; ++k) {
                const size_t vertex = static_cast<size_t>(indices[start + k]);
                LitCorner& corner = batch[filled++];
                std::memcpy(corner.position, v + 3 * vertex, sizeof corner.position);
                corner.normal[0] = shortNormal(n[0]);
                corner.normal[1] = shortNormal(n[1]);
                corner.normal[2] = shortNormal(n[2]);
                if (colors != nullptr) {
                    std::memcpy(corner.color, colors + 3 * vertex, 3);
                }
            }
            return;
        }
        flush();
        glBegin(GL_POLYGON);
        glNormal3sv(n);
        sendCorners(v, indices + start, count, colors);
        glEnd();
        pacer.sent(count);
    };
    if (onlyTriangles) {
        for (const uint32_t t : *onlyTriangles) {
            sendPolygon(3 * size_t{t}, 3, 3, t);
        }
    } else {
        forEachDrawablePolygon(mesh, triangles, sendPolygon);
    }
    flush();
    if (arraysOn) {
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisableClientState(GL_NORMAL_ARRAY);
        if (colors != nullptr) {
            glDisableClientState(GL_COLOR_ARRAY);
        }
    }
}

// The geometry drawMesh sends, for a display list: runs of consecutive triangles share
// one glBegin(GL_TRIANGLES), which draws the same triangles in the same order as one
// pair per triangle (a three-vertex GL_POLYGON is that same triangle) but lets the list
// replay as one draw. With normals, each polygon's normal goes before its vertices;
// with colours, each vertex's colour before the vertex. Without either it sends exactly
// the positions, so the plain geometry's pictures do not change.
void sendMesh(const MeshSpans& mesh, ModelFormat format, const int16_t* normals,
              const uint8_t* colors) {
    const bool triangles = drawsTriangles(format);
    const float* v = mesh.vertices.data();
    const int32_t* indices = mesh.polygons.data();
    bool inTriangles = false;
    auto sendPolygon = [&](size_t start, size_t count, size_t, size_t polygon) {
        if (count == 3) {
            if (!inTriangles) {
                glBegin(GL_TRIANGLES);
                inTriangles = true;
            }
        } else {
            if (inTriangles) {
                glEnd();
                inTriangles = false;
            }
            glBegin(GL_POLYGON);
        }
        if (normals != nullptr) {
            glNormal3sv(normals + 3 * polygon);
        }
        sendCorners(v, indices + start, count, colors);
        if (count != 3) {
            glEnd();
        }
    };
    forEachDrawablePolygon(mesh, triangles, sendPolygon);
    if (inTriangles) {
        glEnd();
    }
}

bool litKind(int kind) {
    return kind == kLitGeometry || kind == kLitColoredGeometry;
}

bool coloredKind(int kind) {
    return kind == kColoredGeometry || kind == kLitColoredGeometry;
}

// The mesh's own colours, when it has one for every vertex.
const uint8_t* meshColors(const MeshSpans& mesh) {
    const size_t vertexCount = mesh.vertices.size() / 3;
    if (vertexCount == 0 || mesh.vertexColors.size() / 3 < vertexCount) {
        return nullptr;
    }
    return mesh.vertexColors.data();
}

// Forgets the lists and normals of another scene when the cache does not hold this one:
// the scene's generation is the one sign that its geometry is another.
void syncScene(RenderState& render, const Scene& scene) {
    GeometryCache& cache = render.cache;
    if (cache.generation == scene.generation && cache.generation != 0) {
        return;
    }
    releaseGeometry(render);
    render.coverage = CoverageScratch{};
    cache.normals = SceneNormals{};
    cache.normalsReady = false;
    cache.generation = scene.generation;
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

// The kind of geometry a mesh is drawn as: lit carries normals, and colored the
// mesh's own colours where it has them.
int geometryKind(const MeshSpans& mesh, bool lit, bool colored) {
    const bool own = colored && meshColors(mesh) != nullptr;
    return lit ? (own ? kLitColoredGeometry : kLitGeometry)
               : (own ? kColoredGeometry : kPlainGeometry);
}

// Compiles each mesh's list of the kind it is drawn as, unless that was tried already
// for this scene. A list keeps its own copy of every vertex it sends, and compiling it
// stalls the frame that does it: meshes past kListVertexBudget vertices in all stay
// without a list and are drawn from their own arrays, which draw the same pixels and
// copy nothing. Lit geometry from arrays is written out corner by corner on every
// frame, which costs a GPU driver far more than replaying its list, so lit lists are
// made whatever the size, except on a software rasteriser, which replays a list as one
// drawing it holds whole.
void ensureLists(RenderState& render, const Scene& scene, bool lit, bool colored) {
    GeometryCache& cache = render.cache;
    const size_t meshCount = scene.meshes.size();
    for (size_t i = 0; i < meshCount; ++i) {
        const MeshSpans mesh = scene.arrays(scene.meshes[i]);
        const int kind = geometryKind(mesh, lit, colored);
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
        if (mesh.polygonSizes.empty()) {
            continue;
        }
        if (!litKind(kind) || render.driver.softwareRasteriser) {
            if (mesh.polygons.size() > kListVertexBudget - cache.listVertices[kind]) {
                continue;
            }
            cache.listVertices[kind] += mesh.polygons.size();
        }
        GLuint list = glGenLists(1);
        if (list == 0) {
            continue;  // drawn without a list instead
        }
        glNewList(list, GL_COMPILE);
        sendMesh(mesh, scene.format, litKind(kind) ? meshNormals(render, i) : nullptr,
                 coloredKind(kind) ? meshColors(mesh) : nullptr);
        glEndList();
        lists[i] = list;
    }
}

// The proxy's triangles, straight from its arrays, in its vertices' colours when given.
void drawProxy(const ProxyMesh& proxy, const uint8_t* colors) {
    if (proxy.triangles.empty()) {
        return;
    }
    const VertexArrays arrays(proxy.vertices.data(), colors);
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(proxy.triangles.size()), GL_UNSIGNED_INT,
                   proxy.triangles.data());
}

bool anyMeshColors(const Scene& scene);

// Draws every mesh as the geometry of its kind. A mesh drawn in its own colours leaves
// the current colour undefined, so baseColor is set again for the meshes after it.
void drawAllMeshes(RenderState& render, const Scene& scene, const FrameOptions& options, bool lit,
                   bool colored, bool filled, const float* baseColor) {
    // A lit frame needs the proxy's normals, and a frame in the model's own colours the
    // proxy's colours; a proxy made without them draws no such frame.
    const ProxyMesh* proxy = options.proxy;
    const bool ownColors = colored && anyMeshColors(scene);
    if (proxy != nullptr && (!lit || proxy->normals.size() == proxy->triangles.size()) &&
        (!ownColors || proxy->colors.size() == proxy->vertices.size())) {
        const uint8_t* colors = ownColors ? proxy->colors.data() : nullptr;
        if (lit) {
            BatchPacer pacer(render.driver, kLitBatchVertices);
            drawLitMeshArrays(proxySpans(*proxy), ModelFormat::Off, proxy->normals.data(), pacer,
                              colors);
        } else {
            drawProxy(*proxy, colors);
        }
        if (colors != nullptr) {
            glColor3fv(baseColor);
        }
        return;
    }
    BatchPacer pacer(render.driver, lit ? kLitBatchVertices : kBatchVertices);
    for (size_t i = 0; i < scene.meshes.size(); ++i) {
        const MeshSpans mesh = scene.arrays(scene.meshes[i]);
        const int kind = geometryKind(mesh, lit, colored);
        const uint8_t* colors = coloredKind(kind) ? meshColors(mesh) : nullptr;
        const std::vector<unsigned>& lists = render.cache.lists[kind];
        if (options.useDisplayLists && i < lists.size() && lists[i] != 0) {
            glCallList(lists[i]);
        } else if (options.immediateMode && (lit || colors != nullptr)) {
            sendMesh(mesh, scene.format, lit ? meshNormals(render, i) : nullptr, colors);
        } else if (options.immediateMode) {
            drawMesh(mesh, scene.format);
        } else if (filled && render.driver.softwareRasteriser && render.driver.singleSample &&
                   mesh.polygonSizes.size() >= kMinCoverageTriangles && isPlainTriangleMesh(mesh)) {
            CoverageScratch& coverage = render.coverage;
            findCoveringTriangles(mesh, currentViewTransform(), workerThreadCount(), coverage);
            const std::span<const uint32_t> kept(coverage.kept.data(), coverage.keptCount);
            render.lastLeftOut += mesh.polygonSizes.size() - kept.size();
            if (lit) {
                drawLitMeshArrays(mesh, scene.format, meshNormals(render, i), pacer, colors, kept);
            } else {
                drawSomeTriangles(mesh, kept, pacer, colors);
            }
        } else if (lit) {
            drawLitMeshArrays(mesh, scene.format, meshNormals(render, i), pacer, colors);
        } else {
            drawMeshArrays(mesh, scene.format, pacer, colors);
        }
        if (colors != nullptr) {
            glColor3fv(baseColor);
        }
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

void endLighting() {
    glDisable(GL_LIGHTING);
    glDisable(GL_LIGHT0);
    glDisable(GL_NORMALIZE);
    glDisable(GL_COLOR_MATERIAL);
}

// The driver's traits from the context's version and renderer strings.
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
    render.driver = probeDriver();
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
    if (render.markerQuadric != nullptr) {
        gluDeleteQuadric(render.markerQuadric);
        render.markerQuadric = nullptr;
    }
}

void drawMesh(const MeshSpans& mesh, ModelFormat format) {
    const bool triangles = drawsTriangles(format);
    const float* v = mesh.vertices.data();
    const int32_t* indices = mesh.polygons.data();
    forEachDrawablePolygon(mesh, triangles, [&](size_t start, size_t count, size_t, size_t) {
        glBegin(triangles ? GL_TRIANGLES : GL_POLYGON);
        for (size_t k = 0; k < count; ++k) {
            const float* p = v + 3 * static_cast<size_t>(indices[start + k]);
            glVertex3f(p[0], p[1], p[2]);
        }
        glEnd();
    });
}

void renderScene(RenderState& render, const FrameInputs& frame) {
    const Scene& scene = frame.scene;
    const WorldExtent& extent = frame.extent;
    const ViewScale& scale = frame.scale;
    const ViewState& view = frame.view;
    const ViewArea& area = frame.area;
    Trackball& ball = frame.ball;
    const FrameOptions& options = frame.options;
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    render.lastLeftOut = 0;
    if (!view.modelLoaded) {
        glFlush();
        return;
    }
    const bool shaded = view.shadedMode;
    const bool colored = view.modelColors && (shaded || view.solidMode) && anyMeshColors(scene);
    syncScene(render, scene);
    if (shaded) {
        ensureNormals(render, scene);
    }
    if (options.useDisplayLists) {
        ensureLists(render, scene, shaded, colored);
    }
    if (view.backgroundImageOn) {
        drawBackground(frame.picture, area);
    }
    // A repeated frame shows the same orientation: the step is left out once.
    const float savedAngle = ball.rotationAngle;
    if (options.kind == FrameKind::Repeat) {
        ball.rotationAngle = 0.0f;
    }

    glPushMatrix();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    double aspect = area.height > 0 ? static_cast<double>(area.width) / area.height : 1.0;
    double zNear = 1.0;
    double zFar = 10000.0;
    clipPlanes(extent, scale, zNear, zFar);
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
    glTranslatef(-cx, -cy, -distance);
    glTranslatef(0.0f, 0.0f, scale.zoomOffset);
    if (view.pivotAtOrigin) {
        applyRotation(ball);
    }
    glTranslatef(cx, cy, cz);
    const bool marker = view.showCenterOfMass && render.markerQuadric != nullptr;
    if (marker && !framed) {
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        glColor3f(0.9f, 0.8f, 0.0f);
        gluSphere(render.markerQuadric, scale.viewDistance * 0.02, 8, 8);
    }
    if (view.pivotAtCenterOfMass) {
        applyRotation(ball);
    }
    if (marker && framed) {
        // Off the pivot, the marker turns with the model to stay on its centre.
        glPushMatrix();
        glTranslatef(extent.xCenMass - cx, extent.yCenMass - cy, extent.zCenMass - cz);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        glColor3f(0.9f, 0.8f, 0.0f);
        gluSphere(render.markerQuadric, scale.viewDistance * 0.02, 8, 8);
        glPopMatrix();
    }
    glTranslatef(-cx, -cy, -cz);
    ball.rotationAngle = savedAngle;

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
        drawAllMeshes(render, scene, options, false, false, true, view.backgroundColor.data());
        glDisable(GL_POLYGON_OFFSET_FILL);
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    } else if (view.wireframeMode) {
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    }
    glColor3fv(view.foregroundColor.data());
    drawAllMeshes(render, scene, options, shaded, colored, shaded || view.solidMode,
                  view.foregroundColor.data());
    if (shaded) {
        endLighting();
    }

    if (fog) {
        glDisable(GL_FOG);
    }
    if (!view.wireframeMode) {
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    }
    if (view.showAxes) {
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
    if (view.showBoundingBox) {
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
    glPopMatrix();
    glFlush();
}

}  // namespace facetor
