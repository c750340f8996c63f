#include "render/proxy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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
    std::vector<uint8_t> colors;  // empty, or red and green from x and y
};

// Colours each vertex by where it is, so a proxy vertex's colour can be checked from its
// position.
void paintByPosition(Grid& g) {
    g.colors.clear();
    for (size_t v = 0; 3 * v < g.vertices.size(); ++v) {
        g.colors.insert(g.colors.end(), {static_cast<uint8_t>(g.vertices[3 * v]),
                                         static_cast<uint8_t>(g.vertices[3 * v + 1]), 7});
    }
}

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

ProxySource sourceOf(const Grid& g, bool triangles = false) {
    return {g.vertices, g.indices, g.sizes, triangles, g.colors};
}

TEST(ProxyBudget, KeepsAFrameNearItsTarget) {
    EXPECT_EQ(proxyTriangleBudget(100000, 100000, 1.0), 0u);  // small models draw fast enough
    EXPECT_EQ(proxyTriangleBudget(4000000, 4000000, 0.025), 0u);
    EXPECT_NEAR(static_cast<double>(proxyTriangleBudget(4000000, 4000000, 0.2)), 400000.0, 1.0);
    EXPECT_EQ(proxyTriangleBudget(4000000, 4000000, 100.0), kMinProxyTriangles);
    // A frame that left most triangles out timed only those it sent.
    EXPECT_NEAR(static_cast<double>(proxyTriangleBudget(4000000, 1000000, 0.2)), 100000.0, 1.0);
}

TEST(Proxy, SimplifiesToAboutTheTargetOverTheVerticesItUses) {
    const Grid g = grid(100);  // 20,000 triangles once fanned
    const ProxySource source = sourceOf(g);
    EXPECT_EQ(countProxyTriangles({&source, 1}), 20000u);
    const ProxyMesh proxy = buildProxy({&source, 1}, 2000);
    const size_t triangles = proxy.triangles.size() / 3;
    EXPECT_GT(triangles, 200u);
    EXPECT_LE(triangles, 2000u);
    const size_t vertices = proxy.vertices.size() / 3;
    EXPECT_LT(vertices, g.vertices.size() / 3);
    std::vector<bool> used(vertices, false);
    for (uint32_t i : proxy.triangles) {
        ASSERT_LT(i, vertices);
        used[i] = true;
    }
    EXPECT_TRUE(std::all_of(used.begin(), used.end(), [](bool u) { return u; }));
    for (size_t v = 0; v < vertices; ++v) {
        EXPECT_GE(proxy.vertices[3 * v], 0.0f);
        EXPECT_LE(proxy.vertices[3 * v], 100.0f);
    }
    // Every triangle has its unit normal, for shaded frames.
    ASSERT_EQ(proxy.sizes.size(), triangles);
    ASSERT_EQ(proxy.normals.size(), 3 * triangles);
    for (size_t t = 0; t < triangles; ++t) {
        EXPECT_EQ(proxy.sizes[t], 3);
        const int16_t* n = proxy.normals.data() + 3 * t;
        const double x = n[0];
        const double y = n[1];
        const double z = n[2];
        const double length = std::sqrt(x * x + y * y + z * z);
        EXPECT_NEAR(length, 32767.0, 40.0);
    }
}

TEST(Proxy, SmallEnoughKeepsEveryTriangleAndMergesMeshes) {
    const Grid a = grid(2);  // 8 triangles once fanned
    Grid b;
    b.vertices = {0, 0, 5, 1, 0, 5, 1, 1, 5, 0, 1, 5};
    // In a triangle format: a quad gives its first three, a polygon naming no vertex
    // and one of two indices give nothing.
    b.indices = {0, 1, 2, 3, 0, 99, 2, 1, 2, 3, 2, 1};
    b.sizes = {4, 3, 2, 3};
    const ProxySource sources[] = {sourceOf(a), sourceOf(b, true)};
    const ProxyMesh proxy = buildProxy(sources, 1000);
    ASSERT_EQ(proxy.triangles.size() / 3, 10u);
    // b's triangles come last, over b's vertices (z = 5).
    for (size_t k = 24; k < 30; ++k) {
        EXPECT_EQ(proxy.vertices[3 * proxy.triangles[k] + 2], 5.0f);
    }
    for (uint32_t i : proxy.triangles) {
        EXPECT_LT(i, proxy.vertices.size() / 3);
    }
}

// One mesh of triangles is simplified where it lies, without the merged copy; the proxy
// is the one the copy gives (an empty second mesh makes the build merge). An index past
// the vertices sends the mesh through the copy, which leaves that triangle out.
TEST(Proxy, OneTriangleMeshGivesTheProxyTheMergedCopyGives) {
    Grid g = grid(60);
    Grid fanned;
    fanned.vertices = g.vertices;
    for (size_t q = 0; q < g.sizes.size(); ++q) {
        const int32_t* p = g.indices.data() + 4 * q;
        fanned.indices.insert(fanned.indices.end(), {p[0], p[1], p[2], p[0], p[2], p[3]});
        fanned.sizes.insert(fanned.sizes.end(), {3, 3});
    }
    const Grid empty;
    const ProxySource alone = sourceOf(fanned);
    const ProxySource withEmpty[] = {sourceOf(fanned), sourceOf(empty)};
    for (const size_t target : {size_t{500}, size_t{100000}}) {
        SCOPED_TRACE(target);
        const ProxyMesh direct = buildProxy({&alone, 1}, target);
        const ProxyMesh merged = buildProxy(withEmpty, target);
        EXPECT_FALSE(direct.triangles.empty());
        EXPECT_EQ(direct.triangles, merged.triangles);
        EXPECT_EQ(direct.vertices, merged.vertices);
    }
    fanned.indices[4] = static_cast<int32_t>(fanned.vertices.size() / 3);
    const ProxySource broken = sourceOf(fanned);
    EXPECT_EQ(buildProxy({&broken, 1}, 100000).triangles.size(), fanned.indices.size() - 3);
}

// Each proxy vertex keeps its own colour, whether the mesh is simplified where it lies or
// merged with others first; one mesh without colours leaves the proxy without any.
TEST(Proxy, KeepsTheVertexColoursWhenEveryMeshHasThem) {
    Grid a = grid(60);
    paintByPosition(a);
    Grid fanned;
    fanned.vertices = a.vertices;
    fanned.colors = a.colors;
    for (size_t q = 0; q < a.sizes.size(); ++q) {
        const int32_t* p = a.indices.data() + 4 * q;
        fanned.indices.insert(fanned.indices.end(), {p[0], p[1], p[2], p[0], p[2], p[3]});
        fanned.sizes.insert(fanned.sizes.end(), {3, 3});
    }
    Grid b = grid(3);
    paintByPosition(b);
    const ProxySource alone = sourceOf(fanned);
    const ProxySource both[] = {sourceOf(a), sourceOf(b)};
    for (const auto& [name, sources] :
         {std::pair{"one triangle mesh", std::span<const ProxySource>(&alone, 1)},
          std::pair{"merged", std::span<const ProxySource>(both)}}) {
        SCOPED_TRACE(name);
        const ProxyMesh proxy = buildProxy(sources, 500);
        ASSERT_FALSE(proxy.triangles.empty());
        ASSERT_EQ(proxy.colors.size(), proxy.vertices.size());
        for (size_t v = 0; 3 * v < proxy.vertices.size(); ++v) {
            EXPECT_EQ(proxy.colors[3 * v], static_cast<uint8_t>(proxy.vertices[3 * v]));
            EXPECT_EQ(proxy.colors[3 * v + 1], static_cast<uint8_t>(proxy.vertices[3 * v + 1]));
            EXPECT_EQ(proxy.colors[3 * v + 2], 7);
        }
    }
    b.colors.clear();
    const ProxySource partly[] = {sourceOf(a), sourceOf(b)};
    EXPECT_TRUE(buildProxy(partly, 500).colors.empty());
}

TEST(Proxy, ACancelledBuildGivesNothing) {
    const Grid g = grid(50);
    const ProxySource source = sourceOf(g);
    std::atomic<bool> cancelled{true};
    const ProxyMesh proxy = buildProxy({&source, 1}, 100, &cancelled);
    EXPECT_TRUE(proxy.triangles.empty());
    EXPECT_TRUE(proxy.vertices.empty());
}

}  // namespace
}  // namespace facetor
