// The render pass and the one-time GL set-up. Calls, order and arguments follow the
// viewer's drawing rules exactly; the only addition is how the model's geometry goes
// out: replayed from a display list compiled once per load, or, without lists (a new
// scene's first frame, one-frame tools), from client vertex arrays. Both draw the same
// pixels as one glBegin/glEnd pair per polygon.
#include "render/render.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <cmath>

namespace facetor {

namespace {

// Calls fn(start, used, size) for every polygon whose used indices (the first three in
// a triangle format, else all size of them) name vertices of the mesh, walking the flat
// index array with a running offset that never passes its end.
template <typename Fn>
void forEachDrawablePolygon(const Mesh& mesh, bool triangles, Fn&& fn) {
    const size_t vertexCount = mesh.vertices.size() / 3;
    const size_t indexCount = mesh.polygons.size();
    const int32_t* indices = mesh.polygons.data();
    size_t offset = 0;
    for (int16_t size : mesh.polygonSizes) {
        if (size <= 0) {
            continue;
        }
        size_t n = static_cast<size_t>(size);
        if (n > indexCount - offset) {
            return;
        }
        size_t start = offset;
        offset += n;
        size_t used = triangles ? 3 : n;
        if (n < used) {
            continue;
        }
        bool inRange = true;
        for (size_t k = 0; k < used; ++k) {
            if (static_cast<uint32_t>(indices[start + k]) >= vertexCount) {
                inRange = false;
                break;
            }
        }
        if (inRange) {
            fn(start, used, n);
        }
    }
}

// The geometry drawMesh sends, from client vertex arrays: each run of consecutive
// drawable triangles whose indices follow one another in the mesh's index array goes
// out as one glDrawElements(GL_TRIANGLES) straight from that array. It draws the same
// triangles in the same order as one glBegin/glEnd pair per triangle (a three-vertex
// GL_POLYGON is that same triangle). Other polygons, and triangles taken from the first
// three indices of a longer polygon, are sent as drawMesh sends them. Every index was
// checked against the vertex count, so GL reads only inside both arrays.
void drawMeshArrays(const Mesh& mesh, ModelFormat format) {
    const bool triangles = drawsTriangles(format);
    const float* v = mesh.vertices.data();
    const int32_t* indices = mesh.polygons.data();
    size_t runStart = 0;
    size_t runEnd = 0;
    bool arraysOn = false;
    auto flush = [&]() {
        if (runEnd == runStart) {
            return;
        }
        if (!arraysOn) {
            glEnableClientState(GL_VERTEX_ARRAY);
            glVertexPointer(3, GL_FLOAT, 0, v);
            arraysOn = true;
        }
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(runEnd - runStart), GL_UNSIGNED_INT,
                       indices + runStart);
        runStart = runEnd;
    };
    // A run stays well inside what one draw call's count holds.
    constexpr size_t kMaxRun = size_t{1} << 30;
    forEachDrawablePolygon(mesh, triangles, [&](size_t start, size_t count, size_t size) {
        if (size == 3) {
            if (start != runEnd || runEnd - runStart >= kMaxRun) {
                flush();
                runStart = runEnd = start;
            }
            runEnd += 3;
            return;
        }
        flush();
        glBegin(triangles ? GL_TRIANGLES : GL_POLYGON);
        for (size_t k = 0; k < count; ++k) {
            glVertex3fv(v + 3 * static_cast<size_t>(indices[start + k]));
        }
        glEnd();
    });
    flush();
    if (arraysOn) {
        glDisableClientState(GL_VERTEX_ARRAY);
    }
}

// The geometry drawMesh sends, for a display list: runs of consecutive triangles share
// one glBegin(GL_TRIANGLES), which draws the same triangles in the same order as one
// pair per triangle (a three-vertex GL_POLYGON is that same triangle) but lets the list
// replay as one draw.
void compileMesh(const Mesh& mesh, ModelFormat format) {
    const bool triangles = drawsTriangles(format);
    const float* v = mesh.vertices.data();
    const int32_t* indices = mesh.polygons.data();
    bool inTriangles = false;
    forEachDrawablePolygon(mesh, triangles, [&](size_t start, size_t count, size_t) {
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
        for (size_t k = 0; k < count; ++k) {
            glVertex3fv(v + 3 * static_cast<size_t>(indices[start + k]));
        }
        if (count != 3) {
            glEnd();
        }
    });
    if (inTriangles) {
        glEnd();
    }
}

void fingerprintScene(const Scene& scene, std::vector<uintptr_t>& out) {
    out.clear();
    for (const Mesh& m : scene.meshes) {
        out.push_back(reinterpret_cast<uintptr_t>(m.vertices.data()));
        out.push_back(m.vertices.size());
        out.push_back(reinterpret_cast<uintptr_t>(m.polygons.data()));
        out.push_back(m.polygons.size());
        out.push_back(reinterpret_cast<uintptr_t>(m.polygonSizes.data()));
        out.push_back(m.polygonSizes.size());
    }
}

// Compiles the scene's meshes again when the cache does not hold this scene.
void ensureGeometry(RenderState& render, const Scene& scene) {
    GeometryCache& cache = render.cache;
    std::vector<uintptr_t> print;
    fingerprintScene(scene, print);
    if (cache.valid && cache.meshCount == static_cast<int32_t>(scene.meshes.size()) &&
        cache.format == scene.format && cache.fingerprint == print) {
        return;
    }
    releaseGeometry(render);
    cache.lists.assign(scene.meshes.size(), 0);
    for (size_t i = 0; i < scene.meshes.size(); ++i) {
        const Mesh& mesh = scene.meshes[i];
        if (mesh.polygonSizes.empty()) {
            continue;
        }
        GLuint list = glGenLists(1);
        if (list == 0) {
            continue;  // drawn in immediate mode instead
        }
        glNewList(list, GL_COMPILE);
        compileMesh(mesh, scene.format);
        glEndList();
        cache.lists[i] = list;
    }
    cache.meshCount = static_cast<int32_t>(scene.meshes.size());
    cache.format = scene.format;
    cache.fingerprint = std::move(print);
    cache.valid = true;
}

void drawAllMeshes(RenderState& render, const Scene& scene) {
    for (size_t i = 0; i < scene.meshes.size(); ++i) {
        if (render.useDisplayLists && i < render.cache.lists.size() && render.cache.lists[i] != 0) {
            glCallList(render.cache.lists[i]);
        } else if (render.immediateMode) {
            drawMesh(scene.meshes[i], scene.format);
        } else {
            drawMeshArrays(scene.meshes[i], scene.format);
        }
    }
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

void markSceneChanged(RenderState& render) {
    render.cache.valid = false;
}

void releaseGeometry(RenderState& render) {
    for (unsigned list : render.cache.lists) {
        if (list != 0) {
            glDeleteLists(list, 1);
        }
    }
    render.cache.lists.clear();
    render.cache.valid = false;
}

void releaseGl(RenderState& render) {
    releaseGeometry(render);
    if (render.markerQuadric != nullptr) {
        gluDeleteQuadric(render.markerQuadric);
        render.markerQuadric = nullptr;
    }
}

void drawMesh(const Mesh& mesh, ModelFormat format) {
    const bool triangles = drawsTriangles(format);
    const float* v = mesh.vertices.data();
    const int32_t* indices = mesh.polygons.data();
    forEachDrawablePolygon(mesh, triangles, [&](size_t start, size_t count, size_t) {
        glBegin(triangles ? GL_TRIANGLES : GL_POLYGON);
        for (size_t k = 0; k < count; ++k) {
            const float* p = v + 3 * static_cast<size_t>(indices[start + k]);
            glVertex3f(p[0], p[1], p[2]);
        }
        glEnd();
    });
}

void renderScene(RenderState& render, const Scene& scene, const WorldExtent& extent,
                 const ViewScale& scale, const ViewState& view, const ViewArea& area,
                 Trackball& ball, const BackgroundPicture& picture, FrameKind kind) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (!view.modelLoaded) {
        glFlush();
        return;
    }
    if (render.useDisplayLists) {
        ensureGeometry(render, scene);
    }
    if (view.backgroundImageOn) {
        drawBackground(picture, area);
    }
    // A repeated frame shows the same orientation: the step is left out once.
    const float savedAngle = ball.rotationAngle;
    if (kind == FrameKind::Repeat) {
        ball.rotationAngle = 0.0f;
    }

    glPushMatrix();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    double aspect = area.height > 0 ? static_cast<double>(area.width) / area.height : 1.0;
    gluPerspective(kFieldOfView, aspect, 1.0, 10000.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(-extent.xCenMass, -extent.yCenMass, -scale.viewDistance);
    glTranslatef(0.0f, 0.0f, scale.zoomOffset);
    if (view.pivotAtOrigin) {
        applyRotation(ball);
    }
    glTranslatef(extent.xCenMass, extent.yCenMass, extent.zCenMass);
    if (view.showCenterOfMass && render.markerQuadric != nullptr) {
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        glColor3f(0.9f, 0.8f, 0.0f);
        gluSphere(render.markerQuadric, scale.viewDistance * 0.02, 8, 8);
    }
    if (view.pivotAtCenterOfMass) {
        applyRotation(ball);
    }
    glTranslatef(-extent.xCenMass, -extent.yCenMass, -extent.zCenMass);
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
        float d = scale.viewDistance - extent.zCenMass - scale.zoomOffset;
        const auto& bg = view.backgroundColor;
        const GLfloat fogColor[4] = {bg[0], bg[1], bg[2], 0.0f};
        glEnable(GL_FOG);
        glFogi(GL_FOG_MODE, GL_LINEAR);
        glFogfv(GL_FOG_COLOR, fogColor);
        glFogf(GL_FOG_START, d - a);
        glFogf(GL_FOG_END, d + a - 2.0f * a * view.depthCue);
    }

    if (view.solidMode) {
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    } else if (view.hiddenLineMode) {
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(1.0f, 1.0f);
        glColor3fv(view.backgroundColor.data());
        drawAllMeshes(render, scene);
        glDisable(GL_POLYGON_OFFSET_FILL);
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    } else if (view.wireframeMode) {
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    }
    glColor3fv(view.foregroundColor.data());
    drawAllMeshes(render, scene);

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
