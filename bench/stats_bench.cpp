// Model figures of a 1,000,000-triangle mesh on four cores (the process pins itself to
// four of the processors it may use): the closed torus with shared corners, and the same
// triangles each with corners of their own as an STL file holds them, which the figures
// weld by position first. Each is timed once after a run that warms the pages, against
// 100 ms.
#include <sched.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "bench_support.h"
#include "scene/mesh_stats.h"

using namespace facetor;
using namespace facetor::bench;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kTorusVertices = 500000;  // twice as many triangles
constexpr double kLimitSeconds = 0.100;

int pinToFourCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) {
        return 0;
    }
    cpu_set_t four;
    CPU_ZERO(&four);
    int count = 0;
    for (int c = 0; c < CPU_SETSIZE && count < 4; ++c) {
        if (CPU_ISSET(c, &set)) {
            CPU_SET(c, &four);
            ++count;
        }
    }
    sched_setaffinity(0, sizeof four, &four);
    return count;
}

// The torus with three corners of its own for every triangle.
Scene unwelded(const Scene& shared) {
    Scene scene;
    scene.format = ModelFormat::Stl;
    const Mesh& from = shared.meshes[0];
    const std::span<const float> v = shared.vertices(from);
    const std::span<const int32_t> indices = shared.polygons(from);
    scene.allVertices.resize(3 * indices.size());
    scene.allPolygons.resize(indices.size());
    for (size_t i = 0; i < indices.size(); ++i) {
        for (size_t k = 0; k < 3; ++k) {
            scene.allVertices[3 * i + k] = v[3 * static_cast<size_t>(indices[i]) + k];
        }
        scene.allPolygons[i] = static_cast<int32_t>(i);
    }
    scene.allPolygonSizes.assign(indices.size() / 3, 3);
    Mesh mesh = from;
    mesh.vertexCount = static_cast<int32_t>(indices.size());
    mesh.vertices = {0, static_cast<uint32_t>(indices.size())};
    mesh.polygons = {0, static_cast<uint32_t>(indices.size())};
    mesh.polygonSizes = {0, static_cast<uint32_t>(indices.size() / 3)};
    scene.meshes.push_back(mesh);
    scene.meshCount = 1;
    return scene;
}

void measure(const char* name, const Scene& scene) {
    computeModelStats(scene, {.threads = 4});
    const auto start = Clock::now();
    const ModelStats stats = computeModelStats(scene, {.threads = 4});
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const MeshStats& t = stats.total;
    printf("  %-40s %8.1f ms (limit %.0f ms: %s)  triangles %lld closed %s edges %lld\n", name,
           seconds * 1000.0, kLimitSeconds * 1000.0, seconds <= kLimitSeconds ? "ok" : "MISSED",
           static_cast<long long>(t.triangleCount), t.closed() ? "yes" : "no",
           static_cast<long long>(t.edgeCount));
}

}  // namespace

int main() {
    const int cpus = pinToFourCpus();
    printHeader("Model statistics of 1,000,000 triangles on " + std::to_string(cpus) + " cores");
    const Scene shared = generateGridTriangles(kTorusVertices);
    measure("torus, shared corners", shared);
    measure("torus, corners per triangle (STL)", unwelded(shared));
    return 0;
}
