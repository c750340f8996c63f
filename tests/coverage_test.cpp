#include "render/coverage.h"

#include <gtest/gtest.h>

#include <vector>

namespace facetor {
namespace {

// Clip coordinates are the object's own (w = 1 unless wFromZ), and the viewport is
// 10 x 10 pixels: window x = 5 (x + 1), so pixel centre k + 0.5 lies at x = (k + 0.5) / 5 - 1.
ViewTransform tenByTen(bool wFromZ = false) {
    ViewTransform view;
    view.matrix[0] = view.matrix[5] = view.matrix[10] = view.matrix[15] = 1.0f;
    if (wFromZ) {
        view.matrix[11] = 1.0f;  // w = z + 1
    }
    view.viewport[2] = 10;
    view.viewport[3] = 10;
    return view;
}

// Appends a triangle given in window coordinates (at z = 0).
void addTriangle(std::vector<float>& vertices, std::vector<int32_t>& indices,
                 std::vector<int16_t>& sizes, std::initializer_list<float> window, float z = 0.0f) {
    const auto first = static_cast<int32_t>(vertices.size() / 3);
    const float* w = window.begin();
    for (int k = 0; k < 3; ++k) {
        vertices.insert(vertices.end(), {w[2 * k] / 5.0f - 1.0f, w[2 * k + 1] / 5.0f - 1.0f, z});
        indices.push_back(first + k);
    }
    sizes.push_back(3);
}

TEST(Coverage, KeepsInOrderTheTrianglesThatMayHoldAPixelCentre) {
    std::vector<float> vertices;
    std::vector<int32_t> indices;
    std::vector<int16_t> sizes;
    std::vector<uint32_t> expected;
    // Many copies, so that the work is split into slices and closed up again.
    for (int copy = 0; copy < 30000; ++copy) {
        const auto base = static_cast<uint32_t>(sizes.size());
        addTriangle(vertices, indices, sizes,
                    {0.2f, 0.2f, 0.8f, 0.2f, 0.5f, 0.8f});  // holds (0.5, 0.5)
        addTriangle(vertices, indices, sizes,
                    {0.6f, 0.6f, 0.9f, 0.6f, 0.75f, 0.9f});  // between centres
        addTriangle(vertices, indices, sizes,
                    {1.2f, 0.4f, 1.49f, 0.45f, 1.3f, 0.6f});  // too near to tell
        addTriangle(vertices, indices, sizes,
                    {20.2f, 0.2f, 20.8f, 0.2f, 20.5f, 0.8f});  // off to the right
        addTriangle(vertices, indices, sizes,
                    {9.2f, 9.2f, 9.8f, 9.2f, 9.5f, 9.8f});  // the last pixel
        expected.insert(expected.end(), {base, base + 2, base + 4});
    }
    const MeshSpans mesh{vertices, indices, sizes, {}};
    ASSERT_TRUE(isPlainTriangleMesh(mesh));
    for (const int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        CoverageScratch scratch;
        findCoveringTriangles(mesh, tenByTen(), threads, scratch);
        ASSERT_EQ(scratch.keptCount, expected.size());
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), scratch.kept.begin()));
    }
}

TEST(Coverage, KeepsATriangleWithACornerAtOrBehindTheEye) {
    std::vector<float> vertices;
    std::vector<int32_t> indices;
    std::vector<int16_t> sizes;
    // Between pixel centres where w = 1, but one corner has w = 0 and one w < 0.
    addTriangle(vertices, indices, sizes, {0.6f, 0.6f, 0.9f, 0.6f, 0.75f, 0.9f});
    addTriangle(vertices, indices, sizes, {0.6f, 0.6f, 0.9f, 0.6f, 0.75f, 0.9f});
    addTriangle(vertices, indices, sizes, {0.6f, 0.6f, 0.9f, 0.6f, 0.75f, 0.9f});
    vertices[3 * 3 + 2] = -1.0f;
    vertices[3 * 7 + 2] = -3.0f;
    const MeshSpans mesh{vertices, indices, sizes, {}};
    CoverageScratch scratch;
    findCoveringTriangles(mesh, tenByTen(true), 1, scratch);
    ASSERT_EQ(scratch.keptCount, 2u);
    EXPECT_EQ(scratch.kept[0], 1u);
    EXPECT_EQ(scratch.kept[1], 2u);
}

TEST(Coverage, TakesOnlyMeshesOfTriangles) {
    const std::vector<float> vertices(12, 0.0f);
    const std::vector<int32_t> quad{0, 1, 2, 3};
    const std::vector<int16_t> four{4};
    EXPECT_FALSE(isPlainTriangleMesh({vertices, quad, four, {}}));
    const std::vector<int16_t> three{3};
    EXPECT_FALSE(isPlainTriangleMesh({vertices, quad, three, {}}));
    const std::vector<int32_t> triangle{0, 1, 2};
    EXPECT_TRUE(isPlainTriangleMesh({vertices, triangle, three, {}}));
}

}  // namespace
}  // namespace facetor
