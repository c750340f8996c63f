// Meshes in their own looks. A mesh's polygons go out run by run, one run per material:
// the run sets the material's colour (glColorMaterial makes it the lit surface's) and
// binds its texture, whose texels the colour then modulates (GL_MODULATE), so lighting,
// material colour, vertex colours and texture all multiply. Polygons are drawn as the
// immediate sender draws them: a triangle format's from their first three indices,
// others as GL_POLYGON, size-0 polygons skipped.
#include "render/looks.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "io/image_decode.h"
#include "render/draw_plan.h"

namespace facetor {

namespace {

// Turns one picture into a GL texture and returns its name, or 0 when there are no levels to
// upload or GL gives no name. Callers take 0 as untextured: sendLook tests for it before it
// enables texturing, and releaseLooks before it deletes.
unsigned uploadTexture(const Image& picture) {
    GLint maxSide = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSide);
    // The size limit starts at 0 and is raised to at least 1, so a query that writes nothing still
    // gives textureLevels a usable side.
    const std::vector<Image> levels =
        textureLevels(picture, static_cast<uint32_t>(std::max(maxSide, 1)));
    if (levels.empty()) {
        return 0;
    }
    GLuint name = 0;
    glGenTextures(1, &name);
    if (name == 0) {
        return 0;
    }
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    // The unpack state is global to the context, so it is set here to tightly packed rows: with a
    // row length or skip left by other code, glTexImage2D would read from the wrong places in the
    // pixels.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    // The minifying filter blends between mipmap levels, and GL treats a texture whose chain has
    // gaps as if texturing were off, so each level goes up under its own number, starting at 0.
    for (size_t level = 0; level < levels.size(); ++level) {
        const Image& l = levels[level];
        glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), GL_RGBA8,
                     static_cast<GLsizei>(l.width), static_cast<GLsizei>(l.height), 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, l.pixels.data());
    }
    // Back to GL's default alignment of 4 for whatever uploads next.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
    return name;
}

// A normal component as glNormal3sv takes it: signed shorts spread evenly over -1 to 1.
float shortNormal(int16_t value) {
    // The ends map exactly: 32767 gives 65535/65535 = 1 and -32768 gives -65535/65535 = -1. Zero
    // has no exact image and becomes 1/65535.
    return (2.0f * static_cast<float>(value) + 1.0f) * (1.0f / 65535.0f);
}

// One corner of a triangle as the array form of the runs writes it.
struct LookCorner {
    float position[3];
    float normal[3];
    float color[4];
    float texCoord[2];
};

// 16384 corners of 12 floats (48 bytes) come to 768 KiB a batch. Three does not divide 16384, so a
// full batch holds 5461 triangles, 16383 corners, and the last place stays empty.
constexpr size_t kLookBatchCorners = size_t{1} << 14;

// The triangles of a run gathered into batches, each one glDrawArrays with the values
// the immediate form sends (colours and normals as the floats GL makes of them), so the
// pixels are the same; other polygons go out one by one between batches.
class LookBatch {
public:
    // The three flags decide which arrays flush turns on, so they must match the fields the caller
    // fills in. The corners get their full size here and never grow, which keeps the pointers
    // given to GL good for the life of the batch.
    LookBatch(bool lit, bool colors, bool textured)
        : lit_(lit), colors_(colors), textured_(textured), corners_(kLookBatchCorners) {}
    // Sends what is still gathered, then turns the arrays off so that later drawing does not read
    // from freed corners. Disabling an array that was never enabled does nothing, so the flags
    // need no test here.
    ~LookBatch() {
        flush();
        if (on_) {
            glDisableClientState(GL_VERTEX_ARRAY);
            glDisableClientState(GL_NORMAL_ARRAY);
            glDisableClientState(GL_COLOR_ARRAY);
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        }
    }
    // GL holds pointers into corners_, and the destructor draws and changes client state; a copy
    // would do both a second time.
    LookBatch(const LookBatch&) = delete;
    LookBatch& operator=(const LookBatch&) = delete;

    // Hands out room for three corners, which count as filled at once, so the caller must write
    // them before the next call to triangle or flush. The room still holds an earlier batch's
    // values in any field not written.
    LookCorner* triangle() {
        if (filled_ + 3 > corners_.size()) {
            flush();
        }
        LookCorner* c = corners_.data() + filled_;
        filled_ += 3;
        return c;
    }
    void flush() {
        if (filled_ == 0) {
            return;
        }
        // The pointers are set at the first batch that has something in it, so a run without
        // triangles touches no client state. They stay right for later batches, since each one
        // starts again at corner 0.
        if (!on_) {
            on_ = true;
            glEnableClientState(GL_VERTEX_ARRAY);
            glVertexPointer(3, GL_FLOAT, sizeof(LookCorner), corners_[0].position);
            if (lit_) {
                glEnableClientState(GL_NORMAL_ARRAY);
                glNormalPointer(GL_FLOAT, sizeof(LookCorner), corners_[0].normal);
            }
            if (colors_) {
                glEnableClientState(GL_COLOR_ARRAY);
                glColorPointer(4, GL_FLOAT, sizeof(LookCorner), corners_[0].color);
            }
            if (textured_) {
                glEnableClientState(GL_TEXTURE_COORD_ARRAY);
                glTexCoordPointer(2, GL_FLOAT, sizeof(LookCorner), corners_[0].texCoord);
            }
        }
        glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(filled_));
        // A software rasteriser holds a drawing's triangles until it is drawn: batches go
        // out one after another, each drawn before the next is written over its corners.
        glFinish();
        filled_ = 0;
    }

private:
    bool lit_;
    bool colors_;
    bool textured_;
    std::vector<LookCorner> corners_;
    size_t filled_ = 0;
    bool on_ = false;
};

// One mesh's runs: immediate (inside or outside a list being compiled), or from arrays.
void sendLook(const LookCache& cache, const Scene& scene, const LookDraw& draw, bool arrays) {
    const Mesh& mesh = scene.meshes[draw.mesh];
    const MaterialRuns& grouped = cache.runs[draw.mesh];
    const auto indices = scene.polygons(mesh);
    const auto sizes = scene.polygonSizes(mesh);
    const auto texCoords = scene.texCoords(mesh);
    const bool perCorner = mesh.texCoordsPerCorner;
    // Vertex colours count only when there is one for each vertex; a partial set is ignored as a
    // whole, so cornerColor can index by vertex without a check.
    const uint8_t* colors =
        mesh.vertexColors.count == mesh.vertices.count && mesh.vertices.count != 0
            ? scene.vertexColors(mesh).data()
            : nullptr;
    // The mesh's indices count from its own first vertex, so the position pointer is moved there
    // once, at three floats a vertex.
    const float* positions = scene.allVertices.data() + 3 * size_t{mesh.vertices.first};
    const bool triangles = drawsTriangles(scene.format);
    // Corner normals win over polygon normals. A lit draw that has neither is sent without normals
    // and takes GL's current one.
    const bool smooth = draw.lit && draw.cornerNormals != nullptr;
    const bool lit = smooth || (draw.lit && draw.normals != nullptr);
    constexpr float kByte = 1.0f / 255.0f;
    for (const MaterialRun& run : grouped.runs) {
        const Material* material =
            run.material >= 0 ? &scene.materials[static_cast<size_t>(run.material)] : nullptr;
        // Polygons of no material come first, in the pass's own colour (or their vertices'),
        // so a list of them does not keep the foreground colour it was compiled under.
        const std::array<float, 4> base =
            material != nullptr ? material->baseColor : std::array<float, 4>{1, 1, 1, 1};
        unsigned texture = 0;
        if (material != nullptr && material->texture >= 0 && !texCoords.empty()) {
            texture = cache.textures[static_cast<size_t>(material->texture)];
        }
        const std::array<float, 6> t =
            material != nullptr ? material->textureTransform : Material{}.textureTransform;
        if (texture != 0) {
            glEnable(GL_TEXTURE_2D);
            glBindTexture(GL_TEXTURE_2D, texture);
        }
        if (material != nullptr) {
            glColor4fv(base.data());
        }
        // What a corner carries besides its position.
        auto cornerColor = [&](size_t vertex, float* out) {
            const uint8_t* c = colors + 3 * vertex;
            out[0] = base[0] * c[0] * kByte;
            out[1] = base[1] * c[1] * kByte;
            out[2] = base[2] * c[2] * kByte;
            out[3] = base[3];
        };
        // Coordinates are stored per corner, in step with the indices, or per vertex. The six
        // numbers of t are two rows of an affine map: u' = t0·u + t1·v + t2, and v' likewise from
        // t3 to t5.
        auto cornerTexCoord = [&](size_t start, size_t c, size_t vertex, float* out) {
            const size_t at = 2 * (perCorner ? start + c : vertex);
            const float u = texCoords[at];
            const float v = texCoords[at + 1];
            out[0] = t[0] * u + t[1] * v + t[2];
            out[1] = t[3] * u + t[4] * v + t[5];
        };
        std::optional<LookBatch> batch;
        if (arrays) {
            batch.emplace(lit, colors != nullptr, texture != 0);
        }
        bool inTriangles = false;
        for (uint32_t k = run.first; k < run.first + run.count; ++k) {
            const uint32_t polygon = grouped.order[k];
            const int16_t size = sizes[polygon];
            // In a triangle format a polygon of size 4 sends its first three corners and one of
            // size 2 is skipped. In other formats used equals the size, so only sizes of 0 or less
            // are skipped.
            const size_t used = triangles ? 3 : static_cast<size_t>(std::max<int16_t>(size, 0));
            if (size <= 0 || static_cast<size_t>(size) < used) {
                continue;
            }
            // Grouping by material takes polygons out of file order, so a running sum of sizes
            // would not find the corners; the start comes from a table by polygon number.
            const size_t start = grouped.start[polygon];
            // The polygon's normal, or its corners' one by one.
            const int16_t* normal = lit && !smooth ? draw.normals + 3 * size_t{polygon} : nullptr;
            auto cornerNormal = [&](size_t c) {
                return smooth ? draw.cornerNormals + 3 * (start + c) : normal;
            };
            if (batch && used == 3) {
                LookCorner* corner = batch->triangle();
                for (size_t c = 0; c < 3; ++c, ++corner) {
                    const size_t vertex = static_cast<size_t>(indices[start + c]);
                    std::memcpy(corner->position, positions + 3 * vertex, sizeof corner->position);
                    if (const int16_t* n = cornerNormal(c); n != nullptr) {
                        for (size_t a = 0; a < 3; ++a) {
                            corner->normal[a] = shortNormal(n[a]);
                        }
                    }
                    if (colors != nullptr) {
                        cornerColor(vertex, corner->color);
                    }
                    if (texture != 0) {
                        cornerTexCoord(start, c, vertex, corner->texCoord);
                    }
                }
                continue;
            }
            // Triangles gathered so far go out before this polygon, which keeps the run's drawing
            // order. With a batch, just polygons of more or fewer than three corners come this
            // far.
            if (batch) {
                batch->flush();
            }
            if (used == 3) {
                // Neighbouring triangles share one glBegin, which stays open until a polygon of
                // another size or the end of the run.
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
            if (normal != nullptr) {
                glNormal3sv(normal);
            }
            for (size_t c = 0; c < used; ++c) {
                const size_t vertex = static_cast<size_t>(indices[start + c]);
                if (smooth) {
                    glNormal3sv(cornerNormal(c));
                }
                if (colors != nullptr) {
                    float rgba[4];
                    cornerColor(vertex, rgba);
                    glColor4fv(rgba);
                }
                if (texture != 0) {
                    float uv[2];
                    cornerTexCoord(start, c, vertex, uv);
                    glTexCoord2fv(uv);
                }
                glVertex3fv(positions + 3 * vertex);
            }
            if (!inTriangles) {
                glEnd();
            }
        }
        if (inTriangles) {
            glEnd();
        }
        // Destroying the batch draws its last triangles, so it must come before the texture is
        // unbound, or they would go out untextured.
        batch.reset();
        if (texture != 0) {
            glBindTexture(GL_TEXTURE_2D, 0);
            glDisable(GL_TEXTURE_2D);
        }
    }
}

}  // namespace

bool looksShowUnlit(ModelFormat format) {
    switch (format) {
        case ModelFormat::Ply:
        case ModelFormat::Gltf:
        case ModelFormat::ThreeMf:
            return true;
        default:
            return false;
    }
}

// Fills each half of the cache once, and must run with the GL context current before drawLook. A
// texture with an empty picture or a failed upload keeps 0 and is not tried again while
// texturesReady holds.
void syncLooks(LookCache& cache, const Scene& scene) {
    if (!cache.texturesReady) {
        cache.textures.assign(scene.textures.size(), 0);
        for (size_t i = 0; i < scene.textures.size(); ++i) {
            if (!scene.textures[i].image.empty()) {
                cache.textures[i] = uploadTexture(scene.textures[i].image);
            }
        }
        cache.texturesReady = true;
    }
    if (!cache.runsReady) {
        // Every mesh gets an entry, with or without a look, so that runs can be indexed by mesh
        // number.
        cache.runs.assign(scene.meshes.size(), MaterialRuns{});
        for (size_t i = 0; i < scene.meshes.size(); ++i) {
            if (meshHasLook(scene.meshes[i])) {
                cache.runs[i] = groupByMaterial(scene, scene.meshes[i]);
            }
        }
        cache.runsReady = true;
    }
}

void drawLook(LookCache& cache, const Scene& scene, const LookDraw& draw) {
    // Texels times the lit (or plain) colour; the background picture keeps its own mode.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // Lists are kept apart by what they record: 0 unlit, 1 lit without corner normals, 2 lit with
    // them.
    const size_t kind = !draw.lit ? 0 : draw.cornerNormals == nullptr ? 1 : 2;
    // Corner normals are copied into the lists at compile time, so a new generation makes those
    // lists stale. Clearing the vector makes its size differ from the mesh count, which has the
    // block below size it afresh and set the vertex count back to 0.
    if (kind == 2 && cache.cornerNormalsGeneration != draw.cornerNormalsGeneration) {
        for (unsigned& list : cache.lists[2]) {
            if (list != 0) {
                glDeleteLists(list, 1);
            }
        }
        cache.lists[2].clear();
        cache.listTried[2].clear();
        cache.cornerNormalsGeneration = draw.cornerNormalsGeneration;
    }
    std::vector<unsigned>& lists = cache.lists[kind];
    std::vector<bool>& tried = cache.listTried[kind];
    if (draw.useList) {
        if (lists.size() != scene.meshes.size()) {
            lists.assign(scene.meshes.size(), 0);
            tried.assign(scene.meshes.size(), false);
            cache.listVertices[kind] = 0;
        }
        // A list keeps a copy of every corner: within the policy's budget only, as the
        // plain geometry's lists.
        const Mesh& mesh = scene.meshes[draw.mesh];
        if (!tried[draw.mesh]) {
            // Marked before the attempt, so a mesh refused by the budget or by glGenLists is not
            // tried again each frame; it goes out through sendLook instead.
            tried[draw.mesh] = true;
            // Without a policy there is no limit. Otherwise planMeshList adds the mesh to the
            // count when it fits: with 1,000,000 of the unlit 1,048,576 taken, 60,000 more is
            // refused and leaves the count alone, while a later 40,000 is accepted.
            if (draw.policy == nullptr || planMeshList(*draw.policy, draw.lit, mesh.polygons.count,
                                                       cache.listVertices[kind])) {
                const GLuint list = glGenLists(1);
                if (list != 0) {
                    // GL_COMPILE records without drawing; the glCallList below does the drawing,
                    // in this frame too. The list records texture names and not texels, so the
                    // textures must live as long as the list.
                    glNewList(list, GL_COMPILE);
                    sendLook(cache, scene, draw, false);
                    glEndList();
                    lists[draw.mesh] = list;
                }
            }
        }
    }
    if (draw.useList && lists[draw.mesh] != 0) {
        glCallList(lists[draw.mesh]);
    } else {
        sendLook(cache, scene, draw, !draw.immediate);
    }
    // The runs leave a material's or a corner's colour behind, so the pass's own is put back for
    // the next mesh.
    glColor3fv(draw.baseColor);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
}

// Flattens materials and vertex colours to three bytes per vertex for the whole scene. The result
// is reused while the vertex count and base colour stay the same, and the pointer holds until the
// cache is refilled or released.
const uint8_t* lookVertexColors(LookCache& cache, const Scene& scene, const float* baseColor) {
    const std::array<float, 3> base{baseColor[0], baseColor[1], baseColor[2]};
    const size_t vertices = scene.allVertices.size() / 3;
    if (cache.vertexColors.size() == 3 * vertices && cache.vertexColorsFor == base) {
        return cache.vertexColors.data();
    }
    cache.vertexColorsFor = base;
    cache.vertexColors.resize(3 * vertices);
    // Clamping comes first, as a value above 1 would not fit a byte. 0.5 gives 127.5, which rounds
    // to 128.
    auto toByte = [](float v) {
        return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
    };
    const std::vector<std::array<float, 4>> flat = flatColors(scene);
    for (const Mesh& mesh : scene.meshes) {
        const bool own = mesh.vertexColors.count == mesh.vertices.count && mesh.vertices.count != 0;
        const uint8_t* colors = own ? scene.vertexColors(mesh).data() : nullptr;
        uint8_t* out = cache.vertexColors.data() + 3 * size_t{mesh.vertices.first};
        // Each vertex first gets its own colour or the base, which is what stays on vertices that
        // no polygon with a material uses.
        for (size_t v = 0; v < mesh.vertices.count; ++v) {
            for (size_t c = 0; c < 3; ++c) {
                out[3 * v + c] = colors != nullptr ? colors[3 * v + c] : toByte(base[c]);
            }
        }
        if (!meshHasLook(mesh)) {
            continue;
        }
        const auto indices = scene.polygons(mesh);
        const auto sizes = scene.polygonSizes(mesh);
        size_t at = 0;
        for (size_t p = 0; p < sizes.size(); ++p) {
            const size_t n = sizes[p] > 0 ? static_cast<size_t>(sizes[p]) : 0;
            const int32_t m = polygonMaterial(scene, mesh, p);
            // The material test sits in the loop's condition so that a polygon without one writes
            // nothing but still moves the offset on below. Sizes 3, 4, 3 start at 0, 3 and 7
            // whatever their materials.
            for (size_t k = 0; m >= 0 && k < n; ++k) {
                const size_t v = static_cast<size_t>(indices[at + k]);
                for (size_t c = 0; c < 3; ++c) {
                    // Read from the mesh's colours and not from out, so a vertex shared by several
                    // polygons is not multiplied twice; the last polygon with a material decides
                    // its colour.
                    const float own = colors != nullptr ? colors[3 * v + c] / 255.0f : 1.0f;
                    out[3 * v + c] = toByte(flat[static_cast<size_t>(m)][c] * own);
                }
            }
            at += n;
        }
    }
    return cache.vertexColors.data();
}

// Needs the context that made the names to be current.
void releaseLooks(LookCache& cache) {
    for (unsigned& texture : cache.textures) {
        if (texture != 0) {
            glDeleteTextures(1, &texture);
        }
    }
    for (std::vector<unsigned>& lists : cache.lists) {
        for (unsigned list : lists) {
            if (list != 0) {
                glDeleteLists(list, 1);
            }
        }
    }
    // Replacing the whole cache drops the deleted names along with the runs and colours, so
    // nothing later can bind or call them.
    cache = LookCache{};
}

}  // namespace facetor
