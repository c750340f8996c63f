#include "render/draw_plan.h"

namespace facetor {

DrawPolicy makeDrawPolicy(const DriverTraits& driver) {
    DrawPolicy policy;
    policy.litListVertexBudget = driver.softwareRasteriser ? kListVertexBudget : SIZE_MAX;
    policy.leaveOutSubPixel = driver.softwareRasteriser && driver.singleSample;
    policy.fences = driver.fences;
    return policy;
}

MeshDraw planMeshDraw(const DrawPolicy& policy, const PassFacts& pass, const MeshFacts& mesh) {
    if (pass.proxy) {
        return {DrawPath::Arrays, DrawTriangles::Proxy};
    }
    if (mesh.kind != MeshKind::Polygons) {
        // Points and lines go from arrays in batches: a cloud's vertices are its whole
        // drawing, so a list would copy all of them for no fewer calls.
        if (pass.hides) {
            return {DrawPath::Skip, DrawTriangles::All};
        }
        if (mesh.kind == MeshKind::Lines) {
            return {DrawPath::Arrays, DrawTriangles::All, DrawPrimitive::Lines};
        }
        // Big clouds go out as the points that can show (render/point_cover.h), where
        // every vertex sent is transformed on one core.
        const bool covering = policy.leaveOutSubPixel && mesh.points >= policy.minLeaveOutTriangles;
        return {DrawPath::Arrays, covering ? DrawTriangles::Covering : DrawTriangles::All,
                DrawPrimitive::Points};
    }
    if (pass.useDisplayLists && mesh.hasList) {
        return {DrawPath::List, DrawTriangles::All};
    }
    if (pass.immediateMode) {
        return {DrawPath::Immediate, DrawTriangles::All};
    }
    if (pass.filled && policy.leaveOutSubPixel && mesh.plainTriangles &&
        mesh.polygons >= policy.minLeaveOutTriangles && !mesh.nonFiniteVertices) {
        return {DrawPath::Arrays, DrawTriangles::Covering};
    }
    return {DrawPath::Arrays, DrawTriangles::All};
}

bool planMeshList(const DrawPolicy& policy, bool lit, size_t indices, size_t& listVertices) {
    const size_t budget = lit ? policy.litListVertexBudget : policy.listVertexBudget;
    if (listVertices > budget || indices > budget - listVertices) {
        return false;
    }
    listVertices += indices;
    return true;
}

}  // namespace facetor
