// MD2 load: readMd2 against assimp and against the floor, on a generated model with the
// format's largest counts, 2,048 vertices and 4,096 triangles (a closed torus). Each run
// is one load in a fresh child, as the viewer opens a file; a load of so small a file
// takes microseconds, so the best of many runs is kept. Then playing: the same torus
// with 40 frames that twist it, posed and drawn frame after frame at 800 x 600 on
// llvmpipe as the viewer plays it (every frame a new pose, its smooth normals worked out
// again, lit and sent from the arrays), each frame within 16 ms.
#include <GL/gl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
#include "formats/readers.h"
#include "render/offscreen.h"
#include "render/render.h"
#include "render/smooth_normals.h"
#include "scene/animation.h"

#ifdef FACETOR_HAVE_ASSIMP
#include <assimp/cimport.h>
#include <assimp/scene.h>
#endif

using namespace facetor;
using namespace facetor::bench;

namespace {

constexpr int kRings = 32;
constexpr int kSegments = 64;
constexpr int kVertices = kRings * kSegments;  // 2,048
constexpr int kTriangles = 2 * kVertices;      // 4,096
constexpr int kRuns = 50;
constexpr int kPlayFrames = 40;     // frames of the played model
constexpr int kPlayedFrames = 240;  // frames drawn: four seconds at 60 a second
constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr double kFrameLimitMs = 16.0;

struct Writer {
    std::vector<uint8_t> bytes;
    void u8(uint8_t v) { bytes.push_back(v); }
    void u16(uint16_t v) {
        u8(static_cast<uint8_t>(v));
        u8(static_cast<uint8_t>(v >> 8));
    }
    void i32(int32_t v) {
        const auto u = static_cast<uint32_t>(v);
        u16(static_cast<uint16_t>(u));
        u16(static_cast<uint16_t>(u >> 16));
    }
    void f32(float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        i32(static_cast<int32_t>(v));
    }
    void text(const char* s, size_t width) {
        const size_t n = std::strlen(s);
        for (size_t k = 0; k < width; ++k) {
            u8(k < n ? static_cast<uint8_t>(s[k]) : 0);
        }
    }
};

// Header, one skin name, one texture coordinate per vertex, the triangles, the frames and
// an empty GL command list, each where the header's offsets say. Frame k twists the
// torus by k / frames of a turn about its axis, twice round along its rings.
bool writeModel(const std::string& path, int frames = 1) {
    constexpr int32_t kHeader = 68;
    constexpr int32_t kSkins = 64;
    constexpr int32_t kTexCoords = kVertices * 4;
    constexpr int32_t kFaces = kTriangles * 12;
    constexpr int32_t kFrame = 40 + kVertices * 4;
    constexpr int32_t offsetSkins = kHeader;
    constexpr int32_t offsetTexCoords = offsetSkins + kSkins;
    constexpr int32_t offsetFaces = offsetTexCoords + kTexCoords;
    constexpr int32_t offsetFrames = offsetFaces + kFaces;
    const int32_t offsetGlCommands = offsetFrames + kFrame * frames;
    const int32_t offsetEnd = offsetGlCommands + 4;

    Writer w;
    w.text("IDP2", 4);
    for (int32_t field :
         {8, 256, 256, kFrame, 1, kVertices, kVertices, kTriangles, 1, frames, offsetSkins,
          offsetTexCoords, offsetFaces, offsetFrames, offsetGlCommands, offsetEnd}) {
        w.i32(field);
    }
    w.text("models/torus/skin.pcx", kSkins);
    for (int r = 0; r < kRings; ++r) {
        for (int s = 0; s < kSegments; ++s) {
            w.u16(static_cast<uint16_t>(s * 4));
            w.u16(static_cast<uint16_t>(r * 8));
        }
    }
    // Two triangles per quad of the closed grid; each corner's texture coordinate is the
    // one stored for its vertex.
    auto vertex = [](int r, int s) {
        return static_cast<uint16_t>((r % kRings) * kSegments + (s % kSegments));
    };
    for (int r = 0; r < kRings; ++r) {
        for (int s = 0; s < kSegments; ++s) {
            const uint16_t a = vertex(r, s);
            const uint16_t b = vertex(r + 1, s);
            const uint16_t c = vertex(r + 1, s + 1);
            const uint16_t d = vertex(r, s + 1);
            for (const auto& t : {std::array<uint16_t, 3>{a, b, c}, {a, c, d}}) {
                for (int pass = 0; pass < 2; ++pass) {
                    w.u16(t[0]);
                    w.u16(t[1]);
                    w.u16(t[2]);
                }
            }
        }
    }
    // Frames: scale and translate map the bytes onto a torus of radii 10 and 4.
    const double pi = std::acos(-1.0);
    for (int f = 0; f < frames; ++f) {
        for (float s : {28.0f / 255.0f, 28.0f / 255.0f, 8.0f / 255.0f}) {
            w.f32(s);
        }
        for (float t : {-14.0f, -14.0f, -4.0f}) {
            w.f32(t);
        }
        w.text(frames == 1 ? "stand01" : ("run" + std::to_string(f + 1)).c_str(), 16);
        const double twist = 2 * pi * f / frames;
        for (int r = 0; r < kRings; ++r) {
            for (int s = 0; s < kSegments; ++s) {
                const double v = 2 * pi * s / kSegments;
                const double u = 2 * pi * r / kRings + twist * std::sin(2 * v);
                const double x = (10 + 4 * std::cos(u)) * std::cos(v);
                const double y = (10 + 4 * std::cos(u)) * std::sin(v);
                const double z = 4 * std::sin(u);
                w.u8(static_cast<uint8_t>(std::lround((x + 14) * 255 / 28)));
                w.u8(static_cast<uint8_t>(std::lround((y + 14) * 255 / 28)));
                w.u8(static_cast<uint8_t>(std::lround((z + 4) * 255 / 8)));
                w.u8(0);
            }
        }
    }
    w.i32(0);
    if (static_cast<int32_t>(w.bytes.size()) != offsetEnd) {
        return false;
    }
    FILE* out = fopen(path.c_str(), "wb");
    if (out == nullptr) {
        return false;
    }
    const bool written = fwrite(w.bytes.data(), 1, w.bytes.size(), out) == w.bytes.size();
    return fclose(out) == 0 && written;
}

// A load takes microseconds, so the rows show them rather than seconds.
void printLoad(const std::string& name, const MeasuredRun& run) {
    printf("  %-40s %9.1f us %8.1f MB%s\n", name.c_str(), run.seconds * 1e6, run.peakMb,
           run.status == 0 ? "" : "  (FAILED)");
}

double nowMs() {
    return std::chrono::duration<double, std::milli>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Plays the model as the viewer does, in a fresh child: each frame poses the scene at
// the time it is drawn (10 model frames a second, 60 drawn), works out its smooth normals
// and draws it lit from the arrays. Hands back the slowest frame, in ms.
MeasuredRun measurePlaying(const std::string& path) {
    return measureChild(
        [&]() {
            setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
            OffscreenContext context;
            std::string error;
            if (!createOffscreenContext(kWidth, kHeight, context, error)) {
                fprintf(stderr, "md2 bench: %s\n", error.c_str());
                return 1;
            }
            LoadResult load = readMd2(path.c_str());
            if (!load.ok || load.scene.animation.frames.count() != kPlayFrames) {
                return 1;
            }
            Scene& scene = load.scene;
            WorldExtent extent;
            ViewScale scale;
            computeWorldExtent(scene, extent, scale);
            ViewState view;
            view.shadedMode = true;
            view.showAxes = true;
            view.pivotAtCenterOfMass = true;
            view.backgroundColor = {0.0f, 128.0f / 255.0f, 1.0f};
            RenderState render;
            Trackball ball;
            BackgroundPicture picture;
            ViewArea area;
            initGl(render, ball, picture, view);
            reshapeView(kWidth, kHeight, area);
            ball.rotationAngle = 1.0f;
            ball.rotationAxis = {0.3f, 1.0f, 0.0f};
            prepareCornerNormals(scene, view.creaseAngle);
            // The model is on the screen before it plays: that first frame, which also has
            // the driver make its programs for the view, is not one of the timed ones.
            renderScene(
                render,
                {scene, extent, scale, view, area, ball, picture, {.useDisplayLists = false}});
            glFinish();
            double slowest = 0.0;
            double total = 0.0;
            for (int i = 0; i < kPlayedFrames; ++i) {
                const double start = nowMs();
                const double seconds = i / 60.0;
                if (!poseScene(scene,
                               {.frame = seconds * scene.animation.frames.framesPerSecond})) {
                    return 1;
                }
                // Smooth shading (the viewer's default) lights each pose with its own normals.
                scene.cornerNormals = computeCornerNormals(scene, view.creaseAngle, 1);
                renderScene(
                    render,
                    {scene, extent, scale, view, area, ball, picture, {.useDisplayLists = false}});
                glFinish();
                const double ms = nowMs() - start;
                slowest = std::max(slowest, ms);
                total += ms;
            }
            printf("  %-40s %9.2f ms\n", "mean frame while playing", total / kPlayedFrames);
            fflush(stdout);  // the child ends with _exit
            reportValue(slowest);
            destroyOffscreenContext(context);
            return 0;
        },
        1);
}

}  // namespace

int main() {
    const std::string path = benchDataDir() + "/model.md2";
    if (!writeModel(path)) {
        fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
    }
    const double sizeMb = fileMb(path);
    printHeader("MD2 load: " + std::to_string(kVertices) + " vertices, " +
                std::to_string(kTriangles) + " triangles, " + std::to_string(fileSize(path)) +
                " bytes; best of " + std::to_string(kRuns) + " runs");

    // The floor, repeated as the loads are.
    const MeasuredRun floor = measureFloor(path, kRuns);
    const MeasuredRun ours = measureChild(
        [&]() {
            const LoadResult result = readMd2(path.c_str());
            if (!result.ok || result.scene.meshes.size() != 1 ||
                result.scene.meshes[0].vertexCount != kVertices ||
                result.scene.meshes[0].polygonCount != kTriangles) {
                return 1;
            }
            reportValue(meshesMb(result.scene));
            return 0;
        },
        kRuns);
    printLoad("floor (read file, count lines)", floor);
    printLoad("readMd2", ours);
#ifdef FACETOR_HAVE_ASSIMP
    const MeasuredRun peer = measureChild(
        [&]() {
            const aiScene* scene = aiImportFile(path.c_str(), 0);
            const bool loaded = scene != nullptr && scene->mNumMeshes == 1 &&
                                scene->mMeshes[0]->mNumFaces == static_cast<unsigned>(kTriangles);
            aiReleaseImport(scene);
            return loaded ? 0 : 1;
        },
        kRuns);
    printLoad("assimp aiImportFile", peer);
    if (peer.status != 0) {
        printf("  assimp did not load the model\n");
    }
    printRatio("readMd2 faster than assimp", peer.seconds, ours.seconds, 3.0);
    printRatio("readMd2 peak memory below assimp's", peer.peakMb, ours.peakMb);
#endif
    printFloorTarget("readMd2", ours, floor);
    printLimit("readMd2 peak memory", ours.peakMb, sizeMb + 1.2 * ours.value + 20.0);

    const std::string played = benchDataDir() + "/model_frames.md2";
    if (!writeModel(played, kPlayFrames)) {
        fprintf(stderr, "cannot write %s\n", played.c_str());
        return 1;
    }
    printHeader("MD2 playing: " + std::to_string(kPlayFrames) + " frames of " +
                std::to_string(kVertices) + " vertices, " + std::to_string(kPlayedFrames) +
                " frames drawn lit at " + std::to_string(kWidth) + " x " + std::to_string(kHeight) +
                " on llvmpipe");
    const MeasuredRun playing = measurePlaying(played);
    if (playing.status != 0) {
        printf("  playing FAILED\n");
        return 1;
    }
    printf("  %-40s %9.2f ms (limit %.0f ms: %s)\n", "slowest frame while playing", playing.value,
           kFrameLimitMs, playing.value <= kFrameLimitMs ? "ok" : "MISSED");
    return ours.status == 0 ? 0 : 1;
}
