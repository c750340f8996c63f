#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "scene/normals.h"
#include "test_support.h"

namespace facetor {
namespace {

using Normal = std::array<float, 3>;

test::MeshCopy meshOf(std::vector<float> vertices, std::vector<int16_t> sizes,
                      std::vector<int32_t> indices) {
    test::MeshCopy m;
    m.vertices = std::move(vertices);
    m.polygonSizes = std::move(sizes);
    m.polygons = std::move(indices);
    return m;
}

// The arrays of a copied mesh as the normals read them.
MeshSpans spansOf(const test::MeshCopy& m) {
    return {m.vertices, m.polygons, m.polygonSizes, m.vertexColors};
}

void expectNormals(const std::vector<int16_t>& got, const std::vector<Normal>& want) {
    ASSERT_EQ(got.size(), 3 * want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(got[3 * i + k], want[i][k] * kNormalUnit, 0.5)
                << "polygon " << i << " axis " << k;
        }
    }
}

TEST(PolygonNormals, NewellNormalOfEachPolygon) {
    const float r = static_cast<float>(1 / std::sqrt(2.0));
    struct Case {
        const char* name;
        test::MeshCopy mesh;
        bool triangles;
        std::vector<Normal> want;
    };
    const std::vector<Case> cases = {
        {"counter-clockwise triangle",
         meshOf({0, 0, 0, 1, 0, 0, 0, 1, 0}, {3}, {0, 1, 2}),
         false,
         {{0, 0, 1}}},
        {"clockwise triangle",
         meshOf({0, 0, 0, 1, 0, 0, 0, 1, 0}, {3}, {0, 2, 1}),
         false,
         {{0, 0, -1}}},
        // An arrow whose first three corners turn the other way (a reflex corner): the
        // cross product there would point down, the polygon's plane faces up.
        {"concave arrow",
         meshOf({0, 0, 0, 2, 1, 0, 4, 0, 0, 2, 4, 0}, {4}, {0, 1, 2, 3}),
         false,
         {{0, 0, 1}}},
        // A quad bent along its diagonal, one corner lifted: the normal leans between
        // the two halves' normals.
        {"non-planar quad",
         meshOf({0, 0, 0, 1, 0, 0, 1, 1, 1, 0, 1, 0}, {4}, {0, 1, 2, 3}),
         false,
         {{-0.5f / std::sqrt(1.5f), -0.5f / std::sqrt(1.5f), 1 / std::sqrt(1.5f)}}},
        {"tilted square",
         meshOf({0, 0, 0, 1, 0, 0, 1, 1, 1, 0, 1, 1}, {4}, {0, 1, 2, 3}),
         false,
         {{0, -r, r}}},
        // A triangle format is drawn from the first three indices, and lit so.
        {"triangle format uses three indices",
         meshOf({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 5}, {4}, {0, 1, 2, 3}),
         true,
         {{0, 0, 1}}},
        {"all points on a line",
         meshOf({0, 0, 0, 1, 1, 1, 2, 2, 2}, {3}, {0, 1, 2}),
         false,
         {{0, 0, 1}}},
        {"index naming no vertex, then a good polygon",
         meshOf({0, 0, 0, 1, 0, 0, 0, 1, 0}, {3, 3}, {0, 1, 7, 0, 2, 1}),
         false,
         {{0, 0, 1}, {0, 0, -1}}},
        {"empty and two-index polygons keep their places",
         meshOf({0, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 2, 3}, {0, 1, 0, 1, 2}),
         false,
         {{0, 0, 1}, {0, 0, 1}, {1, 0, 0}}},
        {"a size past the indices",
         meshOf({0, 0, 0, 1, 0, 0, 0, 1, 0}, {3, 9}, {0, 2, 1}),
         false,
         {{0, 0, -1}, {0, 0, 1}}},
        // Far from the origin the sums must not cancel away the small triangle.
        {"small triangle far out",
         meshOf({1e6f, 1e6f, 0, 1e6f + 1, 1e6f, 0, 1e6f, 1e6f, 1}, {3}, {0, 1, 2}),
         false,
         {{0, -1, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectNormals(computePolygonNormals(spansOf(c.mesh), c.triangles), c.want);
    }
}

// A mesh big enough to be worked in slices on several threads gives every polygon the
// normal a walk over the whole mesh gives it, across the slices' borders: a mixed mesh,
// one of triangles only (whose offsets are not counted), and one whose indices add up as
// if it were (three a polygon) while its sizes are not all three.
TEST(PolygonNormals, BigMeshInSlicesMatchesThePolygonsOneByOne) {
    struct Polygon {
        int16_t size;
        std::vector<int32_t> indices;
        Normal want;
    };
    // A triangle in z = 0 either way round, a square in y = 0 (its normal along +y as
    // wound), an empty polygon, a triangle naming no vertex and a two-corner polygon.
    const Polygon up{3, {0, 1, 2}, {0, 0, 1}};
    const Polygon down{3, {0, 2, 1}, {0, 0, -1}};
    const Polygon square{4, {3, 4, 5, 6}, {0, 1, 0}};
    const Polygon empty{0, {}, {0, 0, 1}};
    const Polygon outside{3, {0, 1, 99}, {0, 0, 1}};
    const Polygon two{2, {0, 1}, {0, 0, 1}};
    struct Case {
        const char* name;
        std::vector<Polygon> cycle;
        bool pastTheIndices;
    };
    for (const Case& c :
         {Case{"mixed", {up, down, empty, square, outside}, true},
          Case{"triangles only", {up, down, outside}, false},
          Case{"three a polygon on average", {two, two, two, square, square, square}, false}}) {
        SCOPED_TRACE(c.name);
        test::MeshCopy m;
        m.vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 1, 0, 1, 1, 0, 0};
        std::vector<Normal> want;
        for (size_t i = 0; i < 699996; ++i) {
            const Polygon& p = c.cycle[i % c.cycle.size()];
            m.polygonSizes.push_back(p.size);
            m.polygons.insert(m.polygons.end(), p.indices.begin(), p.indices.end());
            want.push_back(p.want);
        }
        if (c.pastTheIndices) {
            // Past the indices: this one and every one after it has no area.
            m.polygonSizes.insert(m.polygonSizes.end(), {9, 3});
            want.insert(want.end(), {{0, 0, 1}, {0, 0, 1}});
        }
        const std::vector<int16_t> got = computePolygonNormals(spansOf(m), false);
        ASSERT_EQ(got.size(), 3 * want.size());
        size_t wrong = 0;
        for (size_t i = 0; i < want.size(); ++i) {
            for (int k = 0; k < 3; ++k) {
                wrong += got[3 * i + k] != static_cast<int16_t>(want[i][k] * kNormalUnit);
            }
        }
        EXPECT_EQ(wrong, 0u);
    }
}

}  // namespace
}  // namespace facetor
