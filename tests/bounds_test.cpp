// Bounds, centre and the whole-mesh check of big meshes, which several threads share:
// every figure is bit for bit what one pass in vertex order gives, whatever the threads.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "scene/mesh.h"
#include "scene/scene_builder.h"

namespace facetor {
namespace {

// Sets FACETOR_THREADS for the scope and puts the old value back.
class ThreadCount {
public:
    explicit ThreadCount(int threads) {
        if (const char* old = std::getenv("FACETOR_THREADS")) {
            saved_ = old;
        }
        setenv("FACETOR_THREADS", std::to_string(threads).c_str(), 1);
    }
    ~ThreadCount() {
        if (saved_) {
            setenv("FACETOR_THREADS", saved_->c_str(), 1);
        } else {
            unsetenv("FACETOR_THREADS");
        }
    }

private:
    std::optional<std::string> saved_;
};

struct Figures {
    std::array<float, 6> bounds{};
    std::array<float, 3> centre{};
    size_t leftOut = 0;
};

// The definition: one pass in order over the finite vertices, the first one setting
// both ends and a coordinate replacing an end only when strictly beyond it; the centre
// is the mean of float running sums, or of double sums when a float sum overflows.
Figures inOrder(const std::vector<float>& v) {
    Figures f;
    f.bounds.fill(kUnsetBound);
    const size_t count = v.size() / 3;
    float sum[3] = {0, 0, 0};
    double wide[3] = {0, 0, 0};
    bool set = false;
    for (size_t i = 0; i < count; ++i) {
        const float* p = &v[3 * i];
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) {
            ++f.leftOut;
            continue;
        }
        for (int a = 0; a < 3; ++a) {
            if (!set) {
                f.bounds[2 * a] = p[a];
                f.bounds[2 * a + 1] = p[a];
            }
            if (p[a] < f.bounds[2 * a]) {
                f.bounds[2 * a] = p[a];
            }
            if (p[a] > f.bounds[2 * a + 1]) {
                f.bounds[2 * a + 1] = p[a];
            }
            sum[a] += p[a];
            wide[a] += static_cast<double>(p[a]);
        }
        set = true;
    }
    const size_t used = count - f.leftOut;
    for (int a = 0; a < 3 && used > 0; ++a) {
        f.centre[a] = std::isfinite(sum[a])
                          ? sum[a] / static_cast<float>(used)
                          : static_cast<float>(wide[a] / static_cast<double>(used));
    }
    return f;
}

Figures computed(const std::vector<float>& v) {
    Figures f;
    f.leftOut = computeBounds(v, f.bounds, f.centre);
    return f;
}

bool sameBits(const Figures& a, const Figures& b) {
    return a.leftOut == b.leftOut && std::memcmp(a.bounds.data(), b.bounds.data(), 24) == 0 &&
           std::memcmp(a.centre.data(), b.centre.data(), 12) == 0;
}

constexpr size_t kBig = size_t{3} << 20;  // vertices: far past where threads share the work
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

// Coordinates of mixed magnitudes, so that the float sums depend on their order.
std::vector<float> mixed(size_t count, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::vector<float> v(3 * count);
    for (size_t i = 0; i < v.size(); ++i) {
        const float scale = (i % 7 == 0) ? 1e6f : (i % 5 == 0 ? 1e-3f : 10.0f);
        v[i] = unit(random) * scale + 2.5f;
    }
    return v;
}

TEST(BigMeshBounds, AreTheInOrderFiguresOnAnyNumberOfThreads) {
    struct Case {
        const char* what;
        std::vector<float> vertices;
    };
    std::vector<Case> cases;
    cases.push_back({"mixed magnitudes", mixed(kBig, 1)});
    {
        // Both zeros at the ends, in different slices: the first one in order stays.
        std::vector<float> v = mixed(kBig, 2);
        for (size_t i = 0; i < v.size(); ++i) {
            v[i] = std::fabs(v[i]) + 1.0f;
        }
        v[3 * 5] = 0.0f;
        v[3 * (kBig - 9)] = -0.0f;
        v[3 * 700000 + 1] = -0.0f;
        v[3 * (kBig / 2) + 1] = 0.0f;
        cases.push_back({"signed zeros", std::move(v)});
    }
    {
        // The first slices wholly left out, then scattered vertices that are not finite.
        std::vector<float> v = mixed(kBig, 3);
        for (size_t i = 0; i < 600000; ++i) {
            v[3 * i + i % 3] = (i % 2 == 0) ? kNan : -kInf;
        }
        for (size_t i = 600000; i < kBig; i += 9973) {
            v[3 * i + 2] = kInf;
        }
        cases.push_back({"not finite", std::move(v)});
    }
    cases.push_back({"none finite", std::vector<float>(3 * kBig, kNan)});
    {
        // Float sums that overflow take the double ones.
        std::vector<float> v = mixed(kBig, 4);
        for (size_t i = 0; i < kBig; i += 3) {
            v[3 * i] = std::numeric_limits<float>::max() * 0.75f;
        }
        cases.push_back({"overflowing sums", std::move(v)});
    }
    for (const Case& c : cases) {
        const Figures expected = inOrder(c.vertices);
        for (int threads : {1, 2, 5, 8}) {
            const ThreadCount use(threads);
            EXPECT_TRUE(sameBits(computed(c.vertices), expected))
                << c.what << " on " << threads << " threads";
        }
    }
}

// One big mesh of triangles over its own vertices in a scene.
Scene bigTriangles(size_t triangles) {
    Scene scene;
    scene.allVertices.assign(9 * triangles, 1.0f);
    scene.allPolygons.resize(3 * triangles);
    for (size_t i = 0; i < scene.allPolygons.size(); ++i) {
        scene.allPolygons[i] = static_cast<int32_t>(i);
    }
    scene.allPolygonSizes.assign(triangles, 3);
    Mesh& mesh = scene.meshes.emplace_back();
    mesh.vertexCount = static_cast<int32_t>(3 * triangles);
    mesh.polygonCount = static_cast<int32_t>(triangles);
    mesh.vertices = {0, static_cast<uint32_t>(3 * triangles)};
    mesh.polygons = {0, static_cast<uint32_t>(3 * triangles)};
    mesh.polygonSizes = {0, static_cast<uint32_t>(triangles)};
    return scene;
}

TEST(BigMeshIsWhole, FindsOneBadEntryWhereverItLies) {
    constexpr size_t kTriangles = size_t{2} << 20;
    struct Case {
        const char* what;
        void (*spoil)(Scene&);
    };
    const Case cases[] = {
        {"nothing wrong", [](Scene&) {}},
        {"an index past the vertices, last", [](Scene& s) { s.allPolygons.back() = -7; }},
        {"an index past the vertices, first",
         [](Scene& s) { s.allPolygons[0] = static_cast<int32_t>(3 * kTriangles); }},
        {"a negative size",
         [](Scene& s) {
             s.allPolygonSizes[kTriangles / 3] = -3;
             s.allPolygonSizes[kTriangles / 3 + 1] = 9;
         }},
        {"sizes that add up to fewer indices", [](Scene& s) { s.allPolygonSizes[12345] = 2; }},
        {"sizes that add up to more indices",
         [](Scene& s) { s.allPolygonSizes.back() = 32767; }},
    };
    for (const Case& c : cases) {
        Scene scene = bigTriangles(kTriangles);
        c.spoil(scene);
        const bool whole = std::string(c.what) == "nothing wrong";
        for (int threads : {1, 8}) {
            const ThreadCount use(threads);
            EXPECT_EQ(meshIsWhole(scene, scene.meshes[0]), whole)
                << c.what << " on " << threads << " threads";
        }
    }
}

TEST(BigMeshBuilder, NewVerticesAreZeroEvenOnReusedMemory) {
    // A freed block the cache keeps holds the old numbers; a builder's add clears them.
    setBlockCacheLimit(size_t{256} << 20);
    constexpr size_t kVertices = size_t{4} << 20;
    { SceneArray<float> old(3 * kVertices, 7.0f); }
    {
        const ThreadCount use(4);
        SceneBuilder build(size_t{1} << 30);
        ASSERT_TRUE(build.beginMesh());
        const float* v = build.addVertices(kVertices);
        ASSERT_NE(v, nullptr);
        size_t nonZero = 0;
        for (size_t i = 0; i < 3 * kVertices; ++i) {
            nonZero += v[i] != 0.0f;
        }
        EXPECT_EQ(nonZero, 0u);
    }
    setBlockCacheLimit(0);
}

}  // namespace
}  // namespace facetor
