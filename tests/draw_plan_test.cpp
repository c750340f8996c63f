// The draw plan without GL: which policy each driver gets, how every mesh of a pass goes
// out, and which meshes get display lists.
#include "render/draw_plan.h"

#include <gtest/gtest.h>

#include <string>

namespace facetor {
namespace {

TEST(DrawPolicy, FollowsTheDriversTraits) {
    struct Case {
        DriverTraits driver;
        size_t litBudget;
        bool leaveOut;
    };
    // Read together, the rows separate the two traits. A single sample alone leaves nothing out
    // (first row), nor does a software rasteriser alone (second row); it takes both (third row).
    // The budget for lit lists hangs on the rasteriser only: unlimited with hardware,
    // kListVertexBudget with software.
    const Case cases[] = {
        {{.fences = true, .softwareRasteriser = false, .singleSample = true}, SIZE_MAX, false},
        {{.fences = false, .softwareRasteriser = true, .singleSample = false},
         kListVertexBudget,
         false},
        {{.fences = true, .softwareRasteriser = true, .singleSample = true},
         kListVertexBudget,
         true},
    };
    for (const Case& c : cases) {
        // Both flags print as digits, so a failure in the last row is traced as "11".
        SCOPED_TRACE(std::to_string(c.driver.softwareRasteriser) +
                     std::to_string(c.driver.singleSample));
        const DrawPolicy policy = makeDrawPolicy(c.driver);
        EXPECT_EQ(policy.fences, c.driver.fences);
        // Unlike the lit budget, this one is the same for every driver in the table.
        EXPECT_EQ(policy.listVertexBudget, kListVertexBudget);
        EXPECT_EQ(policy.litListVertexBudget, c.litBudget);
        EXPECT_EQ(policy.leaveOutSubPixel, c.leaveOut);
        // Checked as an order and not as numbers, so the batch sizes can be tuned as long as lit
        // batches stay the smaller.
        EXPECT_LT(policy.litBatchVertices, policy.batchVertices);
    }
}

TEST(DrawPlan, EachMeshGoesOutAsItsPassAndPolicyAsk) {
    // The two policies differ in leaveOutSubPixel: this one has it off, the software one on. A row
    // that expects Covering therefore needs the software policy.
    const DrawPolicy gpu =
        makeDrawPolicy({.fences = true, .softwareRasteriser = false, .singleSample = true});
    const DrawPolicy software =
        makeDrawPolicy({.fences = true, .softwareRasteriser = true, .singleSample = true});
    // Exactly the threshold, so "big" is the smallest count that is culled and big - 1 the largest
    // that is not. Points are measured against the same number further down.
    const size_t big = kMinCoverageTriangles;
    const PassFacts lists{.useDisplayLists = true, .filled = true};
    const PassFacts arrays{.useDisplayLists = false, .filled = true};
    const PassFacts outlines{.useDisplayLists = false, .filled = false};
    const PassFacts reference{.useDisplayLists = false, .immediateMode = true, .filled = true};
    const PassFacts moving{.useDisplayLists = true, .filled = true, .proxy = true};
    // Big and plain on purpose: it would qualify for culling, so the rows that expect List with
    // All show that an existing list is replayed whole.
    const MeshFacts listed{.hasList = true, .polygons = big, .plainTriangles = true};
    const MeshFacts bigTriangles{.hasList = false, .polygons = big, .plainTriangles = true};
    const MeshFacts smallTriangles{.hasList = false, .polygons = big - 1, .plainTriangles = true};
    const MeshFacts bigQuads{.hasList = false, .polygons = big, .plainTriangles = false};
    const PassFacts hiding{.useDisplayLists = true, .filled = true, .hides = true};
    // Names no point count, unlike bigCloud, and the rows expect it to be drawn whole.
    const MeshFacts cloud{.polygons = 0, .kind = MeshKind::Points};
    const MeshFacts bigCloud{.kind = MeshKind::Points, .points = big};
    const MeshFacts smallCloud{.kind = MeshKind::Points, .points = big - 1};
    const MeshFacts segments{.polygons = big, .kind = MeshKind::Lines};
    const MeshDraw points{DrawPath::Arrays, DrawTriangles::All, DrawPrimitive::Points};
    const MeshDraw lines{DrawPath::Arrays, DrawTriangles::All, DrawPrimitive::Lines};
    struct Case {
        const char* name;
        // A reference, so the policies must outlive the table; both are locals of the test
        // declared before it.
        const DrawPolicy& policy;
        PassFacts pass;
        MeshFacts mesh;
        MeshDraw plan;
    };
    // The rows fix which rule wins. A hiding pass skips points and lines before anything else is
    // asked. A proxy pass goes out from arrays even for a mesh with a list. Then a usable list
    // replays, and the immediate reference draws all. What remains goes from arrays, culled to
    // Covering only for a filled pass, a policy that leaves out sub-pixel triangles, plain
    // triangles and at least the threshold count. Points and lines ignore lists and immediate
    // mode, and a big cloud is culled even in an outline pass.
    const Case cases[] = {
        {"a list replays", software, lists, listed, {DrawPath::List, DrawTriangles::All}},
        {"without its list",
         software,
         lists,
         bigTriangles,
         {DrawPath::Arrays, DrawTriangles::Covering}},
        {"lists off", software, arrays, listed, {DrawPath::Arrays, DrawTriangles::Covering}},
        {"the reference",
         software,
         reference,
         bigTriangles,
         {DrawPath::Immediate, DrawTriangles::All}},
        {"outlines are all drawn",
         software,
         outlines,
         bigTriangles,
         {DrawPath::Arrays, DrawTriangles::All}},
        {"small meshes are all drawn",
         software,
         arrays,
         smallTriangles,
         {DrawPath::Arrays, DrawTriangles::All}},
        {"only plain triangles are culled",
         software,
         arrays,
         bigQuads,
         {DrawPath::Arrays, DrawTriangles::All}},
        {"a GPU culls nothing", gpu, arrays, bigTriangles, {DrawPath::Arrays, DrawTriangles::All}},
        {"a proxy stands for lists", gpu, moving, listed, {DrawPath::Arrays, DrawTriangles::Proxy}},
        {"and for arrays",
         software,
         moving,
         bigTriangles,
         {DrawPath::Arrays, DrawTriangles::Proxy}},
        {"points go from arrays", software, lists, cloud, points},
        {"even in the reference", software, reference, cloud, points},
        {"and filled, unculled", software, arrays, cloud, points},
        {"lines go from arrays", gpu, lists, segments, lines},
        {"outlined too", software, outlines, segments, lines},
        {"hiding passes them over", software, hiding, cloud, {DrawPath::Skip}},
        {"lines as well", software, hiding, segments, {DrawPath::Skip}},
        {"polygons still hide", software, hiding, listed, {DrawPath::List, DrawTriangles::All}},
        {"a big cloud goes out as its covering points",
         software,
         lists,
         bigCloud,
         {DrawPath::Arrays, DrawTriangles::Covering, DrawPrimitive::Points}},
        {"in every pass",
         software,
         outlines,
         bigCloud,
         {DrawPath::Arrays, DrawTriangles::Covering, DrawPrimitive::Points}},
        {"a small cloud whole", software, lists, smallCloud, points},
        {"a big cloud whole on a GPU", gpu, lists, bigCloud, points},
        {"a proxy stands for points",
         software,
         moving,
         cloud,
         {DrawPath::Arrays, DrawTriangles::Proxy}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(planMeshDraw(c.policy, c.pass, c.mesh), c.plan);
    }
}

TEST(DrawPlan, ListsStayWithinTheirKindsBudget) {
    const DrawPolicy gpu = makeDrawPolicy({.softwareRasteriser = false});
    const DrawPolicy software = makeDrawPolicy({.softwareRasteriser = true});
    struct Case {
        const char* name;
        const DrawPolicy& policy;
        bool lit;
        size_t sentAlready;
        size_t indices;
        bool listed;
    };
    // The limit is inclusive: 1000 sent plus kListVertexBudget - 1000 lands exactly on the budget
    // and is listed, while one index more is refused. Lit meshes on a GPU have no such limit, so
    // even 100 budgets on top of a full one are accepted, but plain meshes there keep it.
    const Case cases[] = {
        {"fits", software, false, 0, kListVertexBudget, true},
        {"fills the rest", software, false, 1000, kListVertexBudget - 1000, true},
        {"one past", software, false, 1000, kListVertexBudget - 999, false},
        {"lit on a software rasteriser", software, true, 0, kListVertexBudget + 1, false},
        {"lit on a GPU at any size", gpu, true, kListVertexBudget, 100 * kListVertexBudget, true},
        {"plain on a GPU", gpu, false, 0, kListVertexBudget + 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy, because planMeshList both reads and advances the count, and the table is const.
        size_t sent = c.sentAlready;
        EXPECT_EQ(planMeshList(c.policy, c.lit, c.indices, sent), c.listed);
        // Only a listed mesh uses up budget. A refused one leaves the count alone, so a smaller
        // mesh after it can still fit.
        EXPECT_EQ(sent, c.listed ? c.sentAlready + c.indices : c.sentAlready);
    }
}

}  // namespace
}  // namespace facetor
