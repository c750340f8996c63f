// Mesh bookkeeping shared by every reader, the world extent, the merge for saving,
// and the diagnostic log.
#include "scene/mesh.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "io/text_chunks.h"

namespace facetor {

// computeSceneNormals passes this answer on as its triangles flag, so adding a format here also
// makes its normals come from the first three corners of each face.
bool drawsTriangles(ModelFormat format) {
    return format == ModelFormat::ThreeDs || format == ModelFormat::Mdl ||
           format == ModelFormat::Md2 || format == ModelFormat::Stl ||
           format == ModelFormat::Gltf || format == ModelFormat::ThreeMf;
}

namespace {

// meshIsWhole checks a mesh of this many indices or polygon sizes on several threads.
constexpr size_t kParallelCheckEntries = size_t{1} << 22;

// Adds count sizes to indices; false when one is negative.
bool sizesAddUp(const int16_t* sizes, size_t count, std::atomic<size_t>& indices) {
    // Summed in a local and added to the shared counter once, so slices running at the same time
    // do not contend for it entry by entry. A negative size returns before the add; the total is
    // then incomplete, but the caller already has its false.
    size_t sum = 0;
    for (size_t k = 0; k < count; ++k) {
        if (sizes[k] < 0) {
            return false;
        }
        sum += static_cast<size_t>(sizes[k]);
    }
    indices.fetch_add(sum, std::memory_order_relaxed);
    return true;
}

// True when every one of count indices is below limit.
bool indicesBelow(const int32_t* indices, size_t count, uint32_t limit) {
    for (size_t k = 0; k < count; ++k) {
        // The cast folds two tests into one: a negative index such as -1 becomes 4294967295, which
        // is below no 32-bit limit.
        if (static_cast<uint32_t>(indices[k]) >= limit) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Counts up before returning, so the first generation is 1, and two scenes made on different
// threads still get different numbers.
uint64_t newSceneGeneration() {
    static std::atomic<uint64_t> counter{0};
    return ++counter;
}

// Works from the outside in: first the ranges against the scene's arrays, then the sizes and
// indices inside them. The second part reads through those ranges, so it may only run once they
// have passed.
bool meshIsWhole(const Scene& scene, const Mesh& mesh) {
    auto inside = [](const Range& range, size_t size) {
        // Compares count with what is left after first instead of adding the two, which could
        // wrap. With 10 entries and first at 8, a count of 2 passes and 3 does not; the first test
        // keeps the subtraction from going below zero.
        return range.first <= size && range.count <= size - range.first;
    };
    // Vertices and colours are ranges of triples, hence the division by 3. Colours are either
    // absent or one per vertex. The signed counts are tested for being negative before their
    // casts, which would turn them into large positive numbers.
    if (!inside(mesh.vertices, scene.allVertices.size() / 3) ||
        !inside(mesh.polygons, scene.allPolygons.size()) ||
        !inside(mesh.polygonSizes, scene.allPolygonSizes.size()) ||
        !inside(mesh.vertexColors, scene.allVertexColors.size() / 3) ||
        (mesh.vertexColors.count != 0 && mesh.vertexColors.count != mesh.vertices.count) ||
        mesh.vertexCount < 0 || static_cast<uint32_t>(mesh.vertexCount) != mesh.vertices.count ||
        mesh.polygonCount < 0 ||
        static_cast<uint32_t>(mesh.polygonCount) != mesh.polygonSizes.count) {
        return false;
    }
    // The sizes and indices of a big mesh are checked in slices on several threads.
    const auto sizes = scene.polygonSizes(mesh);
    const auto polygons = scene.polygons(mesh);
    const size_t work = std::max(sizes.size(), polygons.size());
    const int threads = work >= kParallelCheckEntries ? workerThreadCount() : 1;
    const size_t slices = threads > 1 ? static_cast<size_t>(threads) * 4 : 1;
    std::atomic<bool> whole{true};
    std::atomic<size_t> indices{0};
    const uint32_t limit = mesh.vertices.count;
    parallelFor(slices, threads, [&](size_t i) {
        const size_t sizesFrom = sizes.size() / slices * i;
        // The last slice also takes the remainder of the division: 10 sizes in 4 slices are split
        // 2, 2, 2 and 4.
        const size_t sizesTo = i + 1 == slices ? sizes.size() : sizes.size() / slices * (i + 1);
        const size_t from = polygons.size() / slices * i;
        const size_t to = i + 1 == slices ? polygons.size() : polygons.size() / slices * (i + 1);
        if (!sizesAddUp(sizes.data() + sizesFrom, sizesTo - sizesFrom, indices) ||
            !indicesBelow(polygons.data() + from, to - from, limit)) {
            // The flag only goes from true to false, so the order in which slices report does not
            // matter.
            whole.store(false, std::memory_order_relaxed);
        }
    });
    // The sizes must use up the indices exactly: polygons of 3 and 4 corners need 7 indices, no
    // more and no fewer.
    return whole.load() && indices.load() == mesh.polygons.count;
}

void computeWorldExtent(const Scene& scene, WorldExtent& extent, ViewScale& scale) {
    extent = WorldExtent{};
    // A mesh's bounds or centre that are not finite numbers (a format that stores its
    // own box) add nothing, so one such mesh cannot take the whole view with it.
    bool boundsSet = false;
    size_t centres = 0;
    float centreSum[3] = {0.0f, 0.0f, 0.0f};
    for (const Mesh& mesh : scene.meshes) {
        const auto& b = mesh.bounds;
        if (std::all_of(b.begin(), b.end(), [](float c) { return std::isfinite(c); })) {
            // The first finite box is taken as it is; merging it with the extent's starting values
            // would let those count as a box of their own.
            if (!boundsSet) {
                boundsSet = true;
                extent.xMin = b[0];
                extent.xMax = b[1];
                extent.yMin = b[2];
                extent.yMax = b[3];
                extent.zMin = b[4];
                extent.zMax = b[5];
            } else {
                if (b[0] < extent.xMin)
                    extent.xMin = b[0];
                if (b[1] > extent.xMax)
                    extent.xMax = b[1];
                if (b[2] < extent.yMin)
                    extent.yMin = b[2];
                if (b[3] > extent.yMax)
                    extent.yMax = b[3];
                if (b[4] < extent.zMin)
                    extent.zMin = b[4];
                if (b[5] > extent.zMax)
                    extent.zMax = b[5];
            }
        }
        const auto& c = mesh.centerOfMass;
        // Judged apart from the box, so a mesh whose bounds were skipped above can still give its
        // centre, and the other way round.
        if (std::isfinite(c[0]) && std::isfinite(c[1]) && std::isfinite(c[2])) {
            ++centres;
            for (int axis = 0; axis < 3; ++axis) {
                centreSum[axis] += c[axis];
            }
        }
    }
    // The plain mean of the centres: each mesh weighs the same, however many vertices it has.
    // Without a finite centre the extent keeps its starting values.
    if (centres > 0) {
        const auto n = static_cast<float>(centres);
        float* const centre[3] = {&extent.xCenMass, &extent.yCenMass, &extent.zCenMass};
        for (int axis = 0; axis < 3; ++axis) {
            if (std::isfinite(centreSum[axis])) {
                *centre[axis] = centreSum[axis] / n;
                continue;
            }
            double wide = 0.0;  // centres near the float range's ends overflow a float sum
            // Has to pick the same meshes as the first pass, because the sum is divided by the
            // number counted there.
            for (const Mesh& mesh : scene.meshes) {
                const auto& c = mesh.centerOfMass;
                if (std::isfinite(c[0]) && std::isfinite(c[1]) && std::isfinite(c[2])) {
                    wide += static_cast<double>(c[axis]);
                }
            }
            *centre[axis] = static_cast<float>(wide / static_cast<double>(centres));
        }
    }
    // Sums the distances of the six box sides from the origin, so a small model far out also gets
    // a large view distance. A box from -10 to 10 on each axis gives 60: axis length 10, view
    // distance 30 and zoom divisor about 3.33.
    const double s =
        std::fabs(static_cast<double>(extent.xMin)) + std::fabs(static_cast<double>(extent.xMax)) +
        std::fabs(static_cast<double>(extent.yMin)) + std::fabs(static_cast<double>(extent.yMax)) +
        std::fabs(static_cast<double>(extent.zMin)) + std::fabs(static_cast<double>(extent.zMax));
    // Coordinates far out (or not numbers) give an axis length beyond int32; it then
    // saturates instead of making the conversion undefined.
    const double axis = s * 0.16666666666666666;
    // A NaN fails every comparison, so without a branch of its own it would reach the integer cast
    // below.
    if (std::isnan(axis)) {
        scale.axisLength = 0;
    } else if (axis >= 2147483647.0) {
        scale.axisLength = std::numeric_limits<int32_t>::max();
    } else {
        scale.axisLength = static_cast<int32_t>(axis);
    }
    // Bounds near the float range's ends give a sum past it; the distance stays a float.
    scale.viewDistance = static_cast<float>(
        std::min(s * 0.5, static_cast<double>(std::numeric_limits<float>::max())));
    scale.zoomDivisor = 100.0f / scale.viewDistance;
    scale.zoomOffset = 0.0f;
    scale.framed = false;
}

// Carries over vertices, indices and polygon sizes only; colours, normals, bounds and centres of
// the source meshes are not copied.
Scene mergeMeshes(const Scene& scene) {
    Scene merged;
    merged.format = scene.format;
    merged.allVertices.reserve(scene.allVertices.size());
    merged.allPolygons.reserve(scene.allPolygons.size());
    merged.allPolygonSizes.reserve(scene.allPolygonSizes.size());
    int32_t offset = 0;
    for (const Mesh& m : scene.meshes) {
        const auto vertices = scene.vertices(m);
        const auto sizes = scene.polygonSizes(m);
        merged.allVertices.insert(merged.allVertices.end(), vertices.begin(), vertices.end());
        merged.allPolygonSizes.insert(merged.allPolygonSizes.end(), sizes.begin(), sizes.end());
        for (int32_t index : scene.polygons(m)) {
            // Indices count from their own mesh's first vertex, so each is shifted by the vertices
            // merged before it: after a mesh of 4 vertices, index 2 becomes 6.
            merged.allPolygons.push_back(index + offset);
        }
        // The shift goes by vertexCount while the copy goes by the vertices range, so the two must
        // agree, as meshIsWhole demands.
        offset += m.vertexCount;
    }
    Mesh& all = merged.meshes.emplace_back();
    all.vertices.count = static_cast<uint32_t>(merged.allVertices.size() / 3);
    all.polygons.count = static_cast<uint32_t>(merged.allPolygons.size());
    all.polygonSizes.count = static_cast<uint32_t>(merged.allPolygonSizes.size());
    all.vertexCount = static_cast<int32_t>(all.vertices.count);
    all.polygonCount = static_cast<int32_t>(all.polygonSizes.count);
    merged.meshCount = 1;
    merged.generation = newSceneGeneration();
    return merged;
}

// Sets the message alone and leaves ok as LoadResult starts it; SceneBuilder::finish is where ok
// is set to true.
LoadResult refuse(std::string message) {
    LoadResult result;
    result.error = std::move(message);
    return result;
}

// Path "a.stl" and why "is empty" give "File, a.stl, is empty". Neither pointer may be null, since
// both are appended as C strings.
LoadResult refuseFile(const char* path, const char* why) {
    return refuse(std::string("File, ") + path + ", " + why);
}

}  // namespace facetor
