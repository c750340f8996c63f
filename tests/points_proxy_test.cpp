// The proxy of models with points and lines: its share of the points and segments, spread
// evenly over them, beside the triangles' share of the budget.
#include <gtest/gtest.h>

#include <span>
#include <vector>

#include "render/proxy.h"

namespace facetor {
namespace {

// One vertex array holding a triangle fan, a cloud and a polyline, one after the other.
struct Model {
    std::vector<float> vertices;
    // Indices in fan and line count from the first vertex of their own part, not of the whole
    // array; firstVertex in the source carries the offset.
    std::vector<int32_t> fan;
    std::vector<int16_t> fanSizes;
    std::vector<int32_t> line;
    std::vector<int16_t> lineSizes;
    // Counts of vertices, not floats: each is multiplied by 3 to slice the packed x, y, z array.
    size_t fanVertices = 0;
    size_t cloudVertices = 0;
    size_t lineVertices = 0;

    // The spans point into this Model's vectors, so the Model must outlive the sources and stay
    // unchanged while they are used.
    std::vector<ProxySource> sources() const {
        const std::span<const float> all(vertices);
        const auto cloudFirst = static_cast<uint32_t>(fanVertices);
        const auto lineFirst = static_cast<uint32_t>(fanVertices + cloudVertices);
        // A part with a count of zero still gets its source, with empty spans, so the three starts
        // hold for any mix.
        return {{.vertices = all.subspan(0, 3 * fanVertices),
                 .indices = fan,
                 .polygonSizes = fanSizes,
                 .triangles = true,
                 .firstVertex = 0,
                 .kind = MeshKind::Polygons},
                {.vertices = all.subspan(3 * cloudFirst, 3 * cloudVertices),
                 .indices = {},
                 .polygonSizes = {},
                 .triangles = true,
                 .firstVertex = cloudFirst,
                 .kind = MeshKind::Points},
                {.vertices = all.subspan(3 * size_t{lineFirst}, 3 * lineVertices),
                 .indices = line,
                 .polygonSizes = lineSizes,
                 .triangles = true,
                 .firstVertex = lineFirst,
                 .kind = MeshKind::Lines}};
    }
};

Model model(size_t triangles, size_t points, size_t segments) {
    Model m;
    auto vertex = [&m](float x, float y) { m.vertices.insert(m.vertices.end(), {x, y, 0.0f}); };
    // n triangles share n + 2 vertices, so 30 take 32; the second condition keeps zero triangles
    // from leaving two stray vertices.
    for (size_t k = 0; k < triangles + 2 && triangles > 0; ++k) {
        // Alternating y between 0 and 1 keeps three neighbouring vertices off one line, so each
        // triangle has area.
        vertex(static_cast<float>(k), static_cast<float>(k % 2));
    }
    m.fanVertices = triangles > 0 ? triangles + 2 : 0;
    for (size_t t = 0; t < triangles; ++t) {
        m.fan.insert(m.fan.end(), {static_cast<int32_t>(t), static_cast<int32_t>(t + 1),
                                   static_cast<int32_t>(t + 2)});
        m.fanSizes.push_back(3);
    }
    for (size_t k = 0; k < points; ++k) {
        vertex(static_cast<float>(k), 5.0f);
    }
    m.cloudVertices = points;
    // A polyline of n segments has n + 1 vertices, and none at all when n is zero.
    for (size_t k = 0; k < segments + 1 && segments > 0; ++k) {
        vertex(static_cast<float>(k), 9.0f);
    }
    m.lineVertices = segments > 0 ? segments + 1 : 0;
    for (size_t s = 0; s < segments; ++s) {
        m.line.insert(m.line.end(), {static_cast<int32_t>(s), static_cast<int32_t>(s + 1)});
        m.lineSizes.push_back(2);
    }
    return m;
}

TEST(PointProxy, PointsAndSegmentsCountApartFromTriangles) {
    // The 1,000 points and 40 segments make the 1,040 expected below; a segment counts once, not
    // by its two ends.
    const Model m = model(30, 1000, 40);
    const std::vector<ProxySource> sources = m.sources();
    EXPECT_EQ(countProxyTriangles(sources), 30u);
    EXPECT_EQ(countProxyPoints(sources), 1040u);
}

TEST(PointProxy, KeepsAnEvenlySpreadShareOfThePoints) {
    const Model m = model(0, 1000, 0);
    // With no fan the cloud starts at vertex 0, so a point's index equals its place in the cloud.
    const ProxyMesh proxy = buildProxy(m.vertices, m.sources(), 100);
    ASSERT_EQ(proxy.points.size(), 100u);
    for (size_t k = 0; k < proxy.points.size(); ++k) {
        EXPECT_EQ(proxy.points[k], 10 * k) << k;
    }
    EXPECT_TRUE(proxy.triangles.empty());
    EXPECT_FALSE(proxy.empty());
    // A budget past the model keeps every point once.
    EXPECT_EQ(buildProxy(m.vertices, m.sources(), 5000).points.size(), 1000u);
}

TEST(PointProxy, SharesTheBudgetByCountAndNamesTheDrawnVertices) {
    const Model m = model(2000, 1000, 1000);
    const ProxyMesh proxy = buildProxy(m.vertices, m.sources(), 400);
    // 400 of 4,000: a tenth of the points and of the segments, and the rest, 200, for the
    // simplifier to aim the triangles at.
    EXPECT_EQ(proxy.points.size(), 100u);
    // Each segment is stored as two vertex indices.
    EXPECT_EQ(proxy.segments.size(), 2 * 100u);
    // Only an upper bound, since the exact number of triangles left is up to the simplifier.
    EXPECT_LE(proxy.triangles.size() / 3, 200u);
    // The fan has 2,002 vertices, so the cloud starts at 2002 and the polyline at 3002.
    const uint32_t cloudFirst = static_cast<uint32_t>(m.fanVertices);
    const uint32_t lineFirst = static_cast<uint32_t>(m.fanVertices + m.cloudVertices);
    for (size_t k = 0; k < 100; ++k) {
        // The last kept point, k = 99, is vertex 2002 + 990 = 2992.
        EXPECT_EQ(proxy.points[k], cloudFirst + 10 * k);
        EXPECT_EQ(proxy.segments[2 * k], lineFirst + 10 * k);
        // Segment s joins vertices s and s + 1, so a kept segment must keep both its own ends: the
        // last is 3992 to 3993.
        EXPECT_EQ(proxy.segments[2 * k + 1], lineFirst + 10 * k + 1);
    }
    // A triangle index at or past cloudFirst would name a vertex of the cloud or the polyline.
    for (const uint32_t index : proxy.triangles) {
        EXPECT_LT(index, cloudFirst);
    }
}

}  // namespace
}  // namespace facetor
