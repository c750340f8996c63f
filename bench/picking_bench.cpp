// Picking on a 10,000,000-triangle torus: the time from the depths under the pointer to
// the status text, which is what a click in measure mode waits for once the frame it was
// made on is drawn. The view looks down on the whole torus in an 800 x 600 viewport and
// the pointer lies over the model, so every vertex is projected and those near the
// pointer are tested against the depths.
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "bench_support.h"
#include "render/picking.h"

using namespace facetor;
using namespace facetor::bench;

int main() {
    constexpr int32_t kVertices = 5'000'000;
    const Scene scene = generateGridTriangles(kVertices);
    size_t triangles = 0;
    std::array<float, 6> box{1e30f, -1e30f, 1e30f, -1e30f, 1e30f, -1e30f};
    for (const Mesh& mesh : scene.meshes) {
        triangles += static_cast<size_t>(mesh.polygonCount);
        const std::span<const float> v = scene.vertices(mesh);
        for (size_t i = 0; i + 2 < v.size(); i += 3) {
            for (int k = 0; k < 3; ++k) {
                box[2 * k] = std::min(box[2 * k], v[i + k]);
                box[2 * k + 1] = std::max(box[2 * k + 1], v[i + k]);
            }
        }
    }
    // An orthographic view of the torus's box filling the viewport.
    ViewTransform view;
    float* m = view.matrix;
    const float sx = 2.0f / std::max(box[1] - box[0], 1e-6f);
    const float sy = 2.0f / std::max(box[3] - box[2], 1e-6f);
    const float sz = 1.0f / std::max(box[5] - box[4], 1e-6f);
    m[0] = sx;
    m[5] = sy;
    m[10] = -sz;
    m[12] = -(box[0] + box[1]) * 0.5f * sx;
    m[13] = -(box[2] + box[3]) * 0.5f * sy;
    m[14] = (box[4] + box[5]) * 0.5f * sz;
    m[15] = 1.0f;
    view.viewport[2] = 800;
    view.viewport[3] = 600;
    // Over the ring of the torus, a quarter of the way in from the left edge.
    DepthPatch patch;
    patch.centreX = 200 / 2 + 20;
    patch.centreY = 300;
    patch.depths.assign(size_t{kDepthPatchSide} * kDepthPatchSide, 0.5f);

    double best = 1e30;
    std::string text;
    for (int run = 0; run < 5; ++run) {
        const auto start = std::chrono::steady_clock::now();
        const std::optional<PickedPoint> picked = pickPoint(view, patch, scene);
        text = picked ? pickedText(*picked) : "nothing";
        best = std::min(
            best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::printf("pick on %zu triangles: %.1f ms (best of 5; target 50 ms)  %s\n", triangles,
                best * 1e3, text.c_str());
    return best <= 0.050 ? 0 : 1;
}
