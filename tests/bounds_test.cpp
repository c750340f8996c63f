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

#include "formats/readers.h"
#include "io/text_chunks.h"
#include "io/text_source.h"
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
        {"sizes that add up to more indices", [](Scene& s) { s.allPolygonSizes.back() = 32767; }},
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

// Corners of mixed magnitudes with signed zeros at the ends and vertices that are not
// finite, in every slice of a small-sliced reading.
std::vector<float> awkwardCorners(size_t count) {
    std::vector<float> v = mixed(count, 5);
    for (float& c : v) {
        c = std::fabs(c) + 1.0f;
    }
    for (size_t i = 0; i < count; i += 1013) {
        v[3 * i + i % 3] = (i % 2 == 0) ? kNan : kInf;
    }
    v[3 * 1000] = -0.0f;
    v[3 * (count - 50)] = 0.0f;
    v[3 * 700 + 1] = 0.0f;
    v[3 * (count / 2) + 1] = -0.0f;
    return v;
}

void putFloat(std::vector<std::byte>& out, float value) {
    std::byte b[4];
    std::memcpy(b, &value, 4);
    out.insert(out.end(), b, b + 4);
}

std::vector<std::byte> binaryStl(const std::vector<float>& corners) {
    const auto facets = static_cast<uint32_t>(corners.size() / 9);
    std::vector<std::byte> out(80, std::byte{0});
    out.resize(84);
    std::memcpy(out.data() + 80, &facets, 4);
    for (uint32_t f = 0; f < facets; ++f) {
        for (int k = 0; k < 3; ++k) {
            putFloat(out, 0.0f);
        }
        for (int k = 0; k < 9; ++k) {
            putFloat(out, corners[9 * f + static_cast<size_t>(k)]);
        }
        out.push_back(std::byte{0});
        out.push_back(std::byte{0});
    }
    return out;
}

// A binary PLY of the vertices, with a colour per vertex when coloured (which the reader
// reads through the builder rather than into arrays of its own), and no faces.
std::vector<std::byte> binaryPly(const std::vector<float>& vertices, bool coloured) {
    std::string header = "ply\nformat binary_little_endian 1.0\nelement vertex " +
                         std::to_string(vertices.size() / 3) +
                         "\nproperty float x\nproperty float y\nproperty float z\n";
    if (coloured) {
        header += "property uchar red\nproperty uchar green\nproperty uchar blue\n";
    }
    header += "end_header\n";
    std::vector<std::byte> out(header.size());
    std::memcpy(out.data(), header.data(), header.size());
    for (size_t i = 0; i < vertices.size(); i += 3) {
        for (int k = 0; k < 3; ++k) {
            putFloat(out, vertices[i + static_cast<size_t>(k)]);
        }
        if (coloured) {
            out.insert(out.end(), 3, std::byte{200});
        }
    }
    return out;
}

TEST(BigMeshBounds, BinaryReadersFindThemAsTheyWriteTheSlices) {
    constexpr size_t kFacets = 20000;
    const std::vector<float> corners = awkwardCorners(3 * kFacets);
    const Figures expected = inOrder(corners);
    struct Case {
        const char* what;
        std::vector<std::byte> file;
        LoadResult (*parse)(const TextSource&, const char*, const ChunkPlan&);
    };
    const Case cases[] = {
        {"binary STL", binaryStl(corners), parseStlSource},
        {"PLY of x, y, z", binaryPly(corners, false), parsePlySource},
        {"PLY with colours", binaryPly(corners, true), parsePlySource},
    };
    for (const Case& c : cases) {
        for (int threads : {1, 3, 8}) {
            ChunkPlan plan;
            plan.threads = threads;
            plan.chunkBytes = 1024;  // slices of a few dozen vertices
            plan.minParallelBytes = 0;
            const LoadResult result = c.parse(memorySource(c.file), "big", plan);
            ASSERT_TRUE(result.ok) << c.what << ": " << result.error;
            ASSERT_EQ(result.scene.meshes.size(), 1u) << c.what;
            const Mesh& mesh = result.scene.meshes[0];
            Figures read;
            read.bounds = mesh.bounds;
            read.centre = mesh.centerOfMass;
            read.leftOut = static_cast<size_t>(mesh.nonFiniteVertices);
            EXPECT_TRUE(sameBits(read, expected)) << c.what << " on " << threads << " threads";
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
