// Mesh bookkeeping shared by every reader, the world extent, the merge for saving,
// and the diagnostic log.
#include "scene/mesh.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace facetor {

bool drawsTriangles(ModelFormat format) {
    return format == ModelFormat::ThreeDs || format == ModelFormat::Mdl ||
           format == ModelFormat::Md2 || format == ModelFormat::Stl || format == ModelFormat::Gltf;
}

void computePolygonStarts(Mesh& mesh) {
    if (mesh.polygonSizes.size() <= 1) {
        mesh.polygonStarts.clear();
        return;
    }
    mesh.polygonStarts.resize(mesh.polygonSizes.size());
    uint32_t start = 0;
    for (size_t i = 0; i < mesh.polygonSizes.size(); ++i) {
        mesh.polygonStarts[i] = start;
        start += static_cast<uint32_t>(mesh.polygonSizes[i] < 0 ? 0 : mesh.polygonSizes[i]);
    }
}

void computeMeshBounds(Mesh& mesh) {
    const size_t count = mesh.vertices.size() / 3;
    mesh.bounds.fill(kUnsetBound);
    mesh.centerOfMass = {0.0f, 0.0f, 0.0f};
    if (count == 0) {
        return;
    }
    const float* v = mesh.vertices.data();
    float b[6] = {v[0], v[0], v[1], v[1], v[2], v[2]};
    float sum[3] = {0.0f, 0.0f, 0.0f};
    for (size_t i = 0; i < count; ++i, v += 3) {
        for (int axis = 0; axis < 3; ++axis) {
            const float c = v[axis];
            if (c < b[axis * 2]) {
                b[axis * 2] = c;
            }
            if (c > b[axis * 2 + 1]) {
                b[axis * 2 + 1] = c;
            }
            sum[axis] += c;
        }
    }
    for (int k = 0; k < 6; ++k) {
        mesh.bounds[k] = b[k];
    }
    for (int axis = 0; axis < 3; ++axis) {
        mesh.centerOfMass[axis] = sum[axis] / static_cast<float>(count);
    }
}

void finishMesh(Mesh& mesh) {
    mesh.vertexCount = static_cast<int32_t>(mesh.vertices.size() / 3);
    mesh.polygonCount = static_cast<int32_t>(mesh.polygonSizes.size());
    computePolygonStarts(mesh);
    computeMeshBounds(mesh);
}

bool indicesInRange(const Mesh& mesh) {
    const auto limit = static_cast<uint32_t>(mesh.vertexCount);
    for (int32_t index : mesh.polygons) {
        if (static_cast<uint32_t>(index) >= limit) {
            return false;
        }
    }
    return true;
}

void computeWorldExtent(const Scene& scene, WorldExtent& extent, ViewScale& scale) {
    extent = WorldExtent{};
    const size_t count = scene.meshes.size();
    for (size_t i = 0; i < count; ++i) {
        const auto& b = scene.meshes[i].bounds;
        if (i == 0) {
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
        extent.xCenMass += scene.meshes[i].centerOfMass[0];
        extent.yCenMass += scene.meshes[i].centerOfMass[1];
        extent.zCenMass += scene.meshes[i].centerOfMass[2];
    }
    if (count > 0) {
        const auto n = static_cast<float>(count);
        extent.xCenMass /= n;
        extent.yCenMass /= n;
        extent.zCenMass /= n;
    }
    const double s =
        std::fabs(static_cast<double>(extent.xMin)) + std::fabs(static_cast<double>(extent.xMax)) +
        std::fabs(static_cast<double>(extent.yMin)) + std::fabs(static_cast<double>(extent.yMax)) +
        std::fabs(static_cast<double>(extent.zMin)) + std::fabs(static_cast<double>(extent.zMax));
    // Coordinates far out (or not numbers) give an axis length beyond int32; it then
    // saturates instead of making the conversion undefined.
    const double axis = s * 0.16666666666666666;
    if (std::isnan(axis)) {
        scale.axisLength = 0;
    } else if (axis >= 2147483647.0) {
        scale.axisLength = std::numeric_limits<int32_t>::max();
    } else {
        scale.axisLength = static_cast<int32_t>(axis);
    }
    scale.viewDistance = static_cast<float>(s * 0.5);
    scale.zoomDivisor = 100.0f / scale.viewDistance;
    scale.zoomOffset = 0.0f;
    scale.framed = false;
}

Mesh mergeMeshes(std::span<const Mesh> meshes) {
    Mesh merged;
    size_t vertexFloats = 0;
    size_t indexTotal = 0;
    size_t polygonTotal = 0;
    for (const Mesh& m : meshes) {
        vertexFloats += m.vertices.size();
        indexTotal += m.polygons.size();
        polygonTotal += m.polygonSizes.size();
    }
    merged.vertices.reserve(vertexFloats);
    merged.polygons.reserve(indexTotal);
    merged.polygonSizes.reserve(polygonTotal);
    int32_t offset = 0;
    for (const Mesh& m : meshes) {
        merged.vertices.insert(merged.vertices.end(), m.vertices.begin(), m.vertices.end());
        merged.polygonSizes.insert(merged.polygonSizes.end(), m.polygonSizes.begin(),
                                   m.polygonSizes.end());
        for (int32_t index : m.polygons) {
            merged.polygons.push_back(index + offset);
        }
        offset += m.vertexCount;
    }
    merged.vertexCount = static_cast<int32_t>(merged.vertices.size() / 3);
    merged.polygonCount = static_cast<int32_t>(merged.polygonSizes.size());
    computePolygonStarts(merged);
    return merged;
}

LoadResult refuse(std::string message) {
    LoadResult result;
    result.error = std::move(message);
    return result;
}

LoadResult refuseFile(const char* path, const char* why) {
    return refuse(std::string("File, ") + path + ", " + why);
}

}  // namespace facetor
