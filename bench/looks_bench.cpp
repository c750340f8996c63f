// Materials and textures at 800x600 on llvmpipe: a shaded frame of a mesh whose faces
// carry 10,000 materials (four triangles each) against the same mesh of one material;
// a 4,000,000-triangle textured model spun through its proxy (frames a second) and its
// still frame; and the memory of drawing that model against its Scene and textures.
#include <GL/gl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_support.h"
#include "render/offscreen.h"
#include "render/proxy.h"
#include "render/render.h"

using namespace facetor;
using namespace facetor::bench;

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr int kTextureSide = 1024;

// Seconds on a steady clock, so a change of the system time can't bend a measurement; only the
// difference between two calls means anything.
double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Every run here draws with this one view, so the frame times differ by the scene and the proxy
// and not by the view's settings.
ViewState shadedView() {
    ViewState view;
    view.shadedMode = true;
    view.modelColors = true;
    view.pivotAtCenterOfMass = true;
    view.foregroundColor = {1, 1, 1};
    view.backgroundColor = {0.0f, 128.0f / 255.0f, 1.0f};
    view.modelLoaded = true;
    return view;
}

// The torus with `materials` materials over its triangles, each a run of neighbours.
Scene materialScene(int32_t vertices, size_t materials) {
    Scene scene = generateGridTriangles(vertices);
    scene.format = ModelFormat::Obj;
    Mesh& mesh = scene.meshes[0];
    const size_t triangles = static_cast<size_t>(mesh.polygonCount);
    for (size_t m = 0; m < materials; ++m) {
        // With one material the hue is 0; with 10,000 it rises by 0.0001 each time, so no two
        // materials have the same colour.
        const float hue = static_cast<float>(m) / static_cast<float>(materials);
        scene.materials.push_back(
            Material{.baseColor = {hue, 1.0f - hue, 0.5f + 0.5f * hue, 1.0f}});
    }
    scene.allPolygonMaterials.resize(triangles);
    for (size_t t = 0; t < triangles; ++t) {
        // Multiplying before dividing spreads the materials evenly in integers: with 40,000
        // triangles and 10,000 materials, triangles 0 to 3 get 0, 4 to 7 get 1, and 39,999 gets
        // 9,999. As t stays below triangles, the index stays below materials.
        scene.allPolygonMaterials[t] = static_cast<int32_t>(t * materials / triangles);
    }
    mesh.polygonMaterials = {0, static_cast<uint32_t>(triangles)};
    return scene;
}

// The torus with a picture wrapped around it once.
Scene texturedScene(int32_t vertices) {
    Scene scene = generateGridTriangles(vertices);
    scene.format = ModelFormat::Gltf;
    Mesh& mesh = scene.meshes[0];
    const size_t count = mesh.vertices.count;
    scene.allTexCoords.resize(2 * count);
    const auto xyz = scene.vertices(mesh);
    for (size_t v = 0; v < count; ++v) {
        // x / (1 + |x|) squeezes a coordinate of any size into -1 to 1, and the half and the shift
        // bring it to 0 to 1: x = 3 gives 0.875, x = -3 gives 0.125.
        scene.allTexCoords[2 * v] = 0.5f + 0.5f * xyz[3 * v] / (1.0f + std::abs(xyz[3 * v]));
        scene.allTexCoords[2 * v + 1] =
            0.5f + 0.5f * xyz[3 * v + 1] / (1.0f + std::abs(xyz[3 * v + 1]));
    }
    // The range counts vertices, although the array holds two floats for each.
    mesh.texCoords = {0, static_cast<uint32_t>(count)};
    Texture texture;
    texture.name = "checker";
    texture.image.width = kTextureSide;
    texture.image.height = kTextureSide;
    texture.image.pixels.resize(size_t{4} * kTextureSide * kTextureSide);
    for (int y = 0; y < kTextureSide; ++y) {
        for (int x = 0; x < kTextureSide; ++x) {
            uint8_t* p = texture.image.pixels.data() + 4 * (size_t(y) * kTextureSide + x);
            // Squares of 64 pixels, 16 to a side: at x = 70, y = 10 the sum is 1 + 0, odd, so the
            // pixel is off.
            const bool on = ((x / 64) + (y / 64)) % 2 == 0;
            p[0] = on ? 230 : 40;
            // Dividing by 4 fits the 1,024 columns into a byte: 1023 / 4 is 255. A larger
            // kTextureSide would wrap around here.
            p[1] = static_cast<uint8_t>(x / 4);
            p[2] = static_cast<uint8_t>(y / 4);
            p[3] = 255;
        }
    }
    scene.textures.push_back(std::move(texture));
    scene.materials.push_back(Material{.texture = 0});
    mesh.material = 0;
    return scene;
}

// The first frame is kept apart because it carries one-time work such as filling display lists;
// the best of the later ones leaves out the noise of other processes.
struct Frames {
    double firstMs = 0.0;
    double bestMs = 0.0;
};

// The first frame and the best of `frames` more of scene, spinning, in a context of this
// process; with proxy, the frames after the first go through it.
Frames drawFrames(const Scene& scene, int frames, const ProxyMesh* proxy, bool lists) {
    // Needs a current GL context, as makeContext gives. The render state is new on each call, so a
    // second call in the same context starts with nothing kept from the first.
    WorldExtent extent;
    ViewScale scale;
    computeWorldExtent(scene, extent, scale);
    const ViewState view = shadedView();
    RenderState render;
    FrameOptions options;
    options.useDisplayLists = lists;
    Trackball ball;
    BackgroundPicture picture;
    ViewArea area;
    initGl(render, ball, picture, view);
    reshapeView(kWidth, kHeight, area);
    ball.rotationAngle = 2.0f;
    ball.rotationAxis = {0.3f, 1.0f, 0.0f};
    Frames out;
    double t0 = now();
    renderScene(render, {scene, extent, scale, view, area, ball, picture, options});
    // GL may return before the drawing is done; without this wait the clock would show only how
    // long it took to hand over the commands.
    glFinish();
    out.firstMs = (now() - t0) * 1000.0;
    // Set only now, so firstMs is the time of the full mesh even when a proxy is given; with
    // nullptr the later frames draw the full mesh too.
    options.proxy = proxy;
    out.bestMs = 1e30;
    for (int i = 0; i < frames; ++i) {
        t0 = now();
        renderScene(render, {scene, extent, scale, view, area, ball, picture, options});
        glFinish();
        out.bestMs = std::min(out.bestMs, (now() - t0) * 1000.0);
    }
    // Has to run while the context still exists; the callers destroy it after this returns.
    releaseGl(render);
    return out;
}

bool makeContext(OffscreenContext& context) {
    // Set before the context is created, since Mesa reads it when it picks its driver; the last
    // argument replaces a value already in the environment.
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    std::string error;
    if (!createOffscreenContext(kWidth, kHeight, context, error)) {
        fprintf(stderr, "looks bench: %s\n", error.c_str());
        return false;
    }
    return true;
}

// Each count of materials gets its own child, so neither run inherits the other's GL state or
// memory. The time comes back through reportValue; a child that fails gives -1.0.
double materialFrameMs(size_t materials) {
    const MeasuredRun run = measureChild(
        [materials]() {
            OffscreenContext context;
            if (!makeContext(context)) {
                return 1;
            }
            const Scene scene = materialScene(20000, materials);
            reportValue(drawFrames(scene, 10, nullptr, true).bestMs);
            destroyOffscreenContext(context);
            return 0;
        },
        1);
    return run.status == 0 ? run.value : -1.0;
}

}  // namespace

int main() {
    printHeader("Looks: materials and textures at 800x600 on llvmpipe");
    const double one = materialFrameMs(1);
    const double many = materialFrameMs(10000);
    printf("  40,000 triangles, shaded, lists: one material %8.2f ms, 10,000 materials %8.2f ms\n",
           one, many);
    // At 0.5 the frame with 10,000 materials may take up to twice as long as the one with a single
    // material, say 10 ms against 5 ms.
    printRatio("one material's frame / 10,000 materials' frame (at least 0.5)", one, many, 0.5);

    // The textured model: its still frame, then the spin through a proxy of the size the
    // viewer would give it from that frame's time.
    double sceneMb = 0.0;
    const MeasuredRun textured = measureChild(
        [&sceneMb]() {
            OffscreenContext context;
            if (!makeContext(context)) {
                return 1;
            }
            const Scene scene = texturedScene(2000000);
            const Mesh& mesh = scene.meshes[0];
            const ProxySource source{.vertices = scene.vertices(mesh),
                                     .indices = scene.polygons(mesh),
                                     .polygonSizes = scene.polygonSizes(mesh),
                                     .triangles = true};
            // Drawn before the proxy exists, because the time of this first full frame decides the
            // proxy's size.
            const Frames still = drawFrames(scene, 1, nullptr, true);
            // The budget takes seconds while Frames holds milliseconds, hence the division. The
            // result is raised to kMinProxyTriangles below, so a slow still frame can't shrink the
            // proxy under that.
            const size_t budget =
                proxyTriangleBudget(static_cast<size_t>(mesh.polygonCount),
                                    static_cast<size_t>(mesh.polygonCount), still.firstMs / 1000.0);
            const ProxyMesh proxy =
                buildProxy(scene.allVertices, {&source, 1}, std::max(budget, kMinProxyTriangles));
            const Frames spin = drawFrames(scene, 20, &proxy, true);
            printf("  4,000,000 textured triangles: first still frame %8.1f ms, next %8.1f ms\n",
                   still.firstMs, still.bestMs);
            printf("  proxy of %zu triangles: %8.2f ms a frame, %6.1f frames a second\n",
                   proxy.triangles.size() / 3, spin.bestMs, 1000.0 / spin.bestMs);
            // Reaches 1.0 when a proxy frame takes 40 ms or less.
            printRatio("proxy frames a second / 25", 1000.0 / spin.bestMs, 25.0, 1.0);
            const double textureMb =
                static_cast<double>(scene.textures[0].image.pixels.size()) / (1024.0 * 1024.0);
            // The texture coordinates and the picture are added to the figure of meshesMb: two
            // floats for each of about 2,000,000 vertices are some 15.3 MB, the picture 4 MB.
            reportValue(meshesMb(scene) +
                        static_cast<double>(scene.allTexCoords.size() * sizeof(float)) /
                            (1024.0 * 1024.0) +
                        textureMb);
            // The child ends with _exit, which doesn't flush stdio, so lines still in the buffer
            // would be lost.
            fflush(stdout);
            destroyOffscreenContext(context);
            return 0;
        },
        1);
    // The sum was worked out in the child, whose memory the parent doesn't share, so it is read
    // from the reported value.
    sceneMb = textured.value;
    printf("  textured model: scene and texture %8.1f MB, peak of the drawing process %8.1f MB\n",
           sceneMb, textured.peakMb);
    // The peak covers the child's whole life, building the scene and the proxy included. A scene
    // and texture of 200 MB would allow 700 MB.
    printLimit("peak memory of drawing (3 x scene and texture + 100 MB)", textured.peakMb,
               3.0 * sceneMb + 100.0);
    return 0;
}
