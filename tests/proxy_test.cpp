#include "render/proxy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <initializer_list>
#include <span>
#include <utility>
#include <vector>

namespace facetor {
namespace {

// A wavy grid of n x n quads over (n + 1)^2 vertices.
struct Grid {
    std::vector<float> vertices;
    std::vector<int32_t> indices;
    std::vector<int16_t> sizes;
};

Grid grid(int n) {
    Grid g;
    for (int y = 0; y <= n; ++y) {
        for (int x = 0; x <= n; ++x) {
            g.vertices.insert(g.vertices.end(), {static_cast<float>(x), static_cast<float>(y),
                                                 std::sin(static_cast<float>(x) * 0.3f) * 2.0f});
        }
    }
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const int32_t a = y * (n + 1) + x;
            g.indices.insert(g.indices.end(), {a, a + 1, a + n + 2, a + n + 1});
            g.sizes.push_back(4);
        }
    }
    return g;
}

// Grids laid one after the other in one vertex array, as a scene holds its meshes.
struct Model {
    std::vector<float> vertices;
    std::vector<ProxySource> sources;
};

Model modelOf(std::initializer_list<std::pair<const Grid*, bool>> meshes) {
    Model model;
    for (const auto& [g, triangles] : meshes) {
        model.vertices.insert(model.vertices.end(), g->vertices.begin(), g->vertices.end());
    }
    size_t first = 0;
    for (const auto& [g, triangles] : meshes) {
        model.sources.push_back(
            {std::span<const float>(model.vertices).subspan(3 * first, g->vertices.size()),
             g->indices, g->sizes, triangles, static_cast<uint32_t>(first)});
        first += g->vertices.size() / 3;
    }
    return model;
}

Model modelOf(const Grid& g, bool triangles = false) {
    return modelOf({{&g, triangles}});
}

ProxyMesh build(const Model& model, size_t target, const std::atomic<bool>* cancelled = nullptr) {
    return buildProxy(model.vertices, model.sources, target, cancelled);
}

TEST(ProxyBudget, KeepsAFrameNearItsTarget) {
    EXPECT_EQ(proxyTriangleBudget(100000, 100000, 1.0), 0u);  // small models draw fast enough
    EXPECT_EQ(proxyTriangleBudget(4000000, 4000000, 0.025), 0u);
    EXPECT_NEAR(static_cast<double>(proxyTriangleBudget(4000000, 4000000, 0.2)), 400000.0, 1.0);
    EXPECT_EQ(proxyTriangleBudget(4000000, 4000000, 100.0), kMinProxyTriangles);
    // A frame that left most triangles out timed only those it sent.
    EXPECT_NEAR(static_cast<double>(proxyTriangleBudget(4000000, 1000000, 0.2)), 100000.0, 1.0);
}

TEST(Proxy, SimplifiesToAboutTheTargetOverTheModelsVertices) {
    const Grid g = grid(100);  // 20,000 triangles once fanned
    const Model model = modelOf(g);
    EXPECT_EQ(countProxyTriangles(model.sources), 20000u);
    const ProxyMesh proxy = build(model, 2000);
    const size_t triangles = proxy.triangles.size() / 3;
    EXPECT_GT(triangles, 200u);
    EXPECT_LE(triangles, 2000u);
    const size_t vertices = g.vertices.size() / 3;
    std::vector<bool> used(vertices, false);
    for (uint32_t i : proxy.triangles) {
        ASSERT_LT(i, vertices);
        used[i] = true;
    }
    // The proxy keeps only some of the vertices, but copies none: its indices name the
    // model's own.
    EXPECT_LT(std::count(used.begin(), used.end(), true), static_cast<ptrdiff_t>(vertices));
    // Every triangle has its unit normal, for shaded frames.
    ASSERT_EQ(proxy.normals.size(), 3 * triangles);
    for (size_t t = 0; t < triangles; ++t) {
        const int16_t* n = proxy.normals.data() + 3 * t;
        const double x = n[0];
        const double y = n[1];
        const double z = n[2];
        const double length = std::sqrt(x * x + y * y + z * z);
        EXPECT_NEAR(length, 32767.0, 40.0);
    }
}

TEST(Proxy, SmallEnoughKeepsEveryTriangleOverEveryMeshsVertices) {
    const Grid a = grid(2);  // 8 triangles once fanned, over 9 vertices
    Grid b;
    b.vertices = {0, 0, 5, 1, 0, 5, 1, 1, 5, 0, 1, 5};
    // In a triangle format: a quad gives its first three, a polygon naming no vertex
    // and one of two indices give nothing.
    b.indices = {0, 1, 2, 3, 0, 99, 2, 1, 2, 3, 2, 1};
    b.sizes = {4, 3, 2, 3};
    const Model model = modelOf({{&a, false}, {&b, true}});
    const ProxyMesh proxy = build(model, 1000);
    ASSERT_EQ(proxy.triangles.size() / 3, 10u);
    // b's triangles come last, over b's vertices (z = 5), which follow a's 9.
    const std::vector<uint32_t> last(proxy.triangles.begin() + 24, proxy.triangles.end());
    EXPECT_EQ(last, (std::vector<uint32_t>{9, 10, 11, 12, 11, 10}));
    for (uint32_t i : proxy.triangles) {
        EXPECT_LT(i, model.vertices.size() / 3);
    }
}

// One mesh of triangles is simplified from its own index array; the proxy is the one the
// fanned copy gives (an empty second mesh makes the build fan). An index past the
// vertices sends the mesh through the copy, which leaves that triangle out.
TEST(Proxy, OneTriangleMeshGivesTheProxyTheFannedCopyGives) {
    Grid g = grid(60);
    Grid fanned;
    fanned.vertices = g.vertices;
    for (size_t q = 0; q < g.sizes.size(); ++q) {
        const int32_t* p = g.indices.data() + 4 * q;
        fanned.indices.insert(fanned.indices.end(), {p[0], p[1], p[2], p[0], p[2], p[3]});
        fanned.sizes.insert(fanned.sizes.end(), {3, 3});
    }
    const Grid empty;
    const Model alone = modelOf(fanned);
    const Model withEmpty = modelOf({{&fanned, false}, {&empty, false}});
    for (const size_t target : {size_t{500}, size_t{100000}}) {
        SCOPED_TRACE(target);
        const ProxyMesh direct = build(alone, target);
        const ProxyMesh copied = build(withEmpty, target);
        EXPECT_FALSE(direct.triangles.empty());
        EXPECT_EQ(direct.triangles, copied.triangles);
        EXPECT_EQ(direct.normals, copied.normals);
    }
    fanned.indices[4] = static_cast<int32_t>(fanned.vertices.size() / 3);
    EXPECT_EQ(build(modelOf(fanned), 100000).triangles.size(), fanned.indices.size() - 3);
}

TEST(Proxy, ACancelledBuildGivesNothing) {
    const Grid g = grid(50);
    std::atomic<bool> cancelled{true};
    const ProxyMesh proxy = build(modelOf(g), 100, &cancelled);
    EXPECT_TRUE(proxy.triangles.empty());
    EXPECT_TRUE(proxy.normals.empty());
}

}  // namespace
}  // namespace facetor
