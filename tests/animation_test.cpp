// Sampling node animation channels: step and linear keys, rotations along the shorter
// arc, and times before the first key and after the last.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "scene/animation.h"
#include "scene/mesh.h"

namespace facetor {
namespace {

NodeChannel channel(NodePath path, KeyInterpolation interpolation, std::vector<float> times,
                    std::vector<float> values) {
    NodeChannel c;
    c.path = path;
    c.interpolation = interpolation;
    c.times = std::move(times);
    c.values = std::move(values);
    return c;
}

std::array<float, 4> sample(const NodeChannel& c, float time) {
    std::array<float, 4> out{};
    sampleChannel(c, time, out.data());
    return out;
}

constexpr float kHalf = 0.70710678f;  // sin and cos of 45 degrees

TEST(SampleChannel, KeysTable) {
    const NodeChannel linear = channel(NodePath::Translation, KeyInterpolation::Linear, {1, 2, 4},
                                       {0, 0, 0, 2, -4, 8, 6, 0, 0});
    const NodeChannel step =
        channel(NodePath::Scale, KeyInterpolation::Step, {1, 2, 4}, {1, 1, 1, 2, 2, 2, 3, 3, 3});
    // Two keys at one time: the later holds from that time on.
    const NodeChannel jump = channel(NodePath::Translation, KeyInterpolation::Linear, {0, 1, 1, 2},
                                     {0, 0, 0, 1, 0, 0, 5, 0, 0, 5, 0, 0});
    const struct {
        const char* name;
        const NodeChannel& c;
        float time;
        std::array<float, 3> expected;
    } cases[] = {
        {"linear before the first key", linear, 0.0f, {0, 0, 0}},
        {"linear at the first key", linear, 1.0f, {0, 0, 0}},
        {"linear a quarter in", linear, 1.25f, {0.5f, -1, 2}},
        {"linear at a middle key", linear, 2.0f, {2, -4, 8}},
        {"linear in a longer span", linear, 3.0f, {4, -2, 4}},
        {"linear at the last key", linear, 4.0f, {6, 0, 0}},
        {"linear after the last key", linear, 9.0f, {6, 0, 0}},
        {"step before the first key", step, -1.0f, {1, 1, 1}},
        {"step just before a key", step, 1.99f, {1, 1, 1}},
        {"step at a key", step, 2.0f, {2, 2, 2}},
        {"step after the last key", step, 5.0f, {3, 3, 3}},
        {"two keys at one time, before", jump, 0.5f, {0.5f, 0, 0}},
        {"two keys at one time, at it", jump, 1.0f, {5, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::array<float, 4> got = sample(c.c, c.time);
        for (int k = 0; k < 3; ++k) {
            EXPECT_FLOAT_EQ(got[k], c.expected[k]);
        }
    }
}

TEST(SampleChannel, RotationsBlendAlongTheShorterArc) {
    // A quarter turn about z from no turn: halfway is an eighth of a turn, not the
    // straight blend's shorter quaternion.
    const float qz[4] = {0, 0, kHalf, kHalf};
    const struct {
        const char* name;
        std::vector<float> values;
        float time;
        std::array<float, 4> expected;
    } cases[] = {
        {"halfway along a quarter turn",
         {0, 0, 0, 1, qz[0], qz[1], qz[2], qz[3]},
         0.5f,
         {0, 0, std::sin(0.3926991f), std::cos(0.3926991f)}},
        {"a quarter of the way",
         {0, 0, 0, 1, qz[0], qz[1], qz[2], qz[3]},
         0.25f,
         {0, 0, std::sin(0.19634954f), std::cos(0.19634954f)}},
        // The same end as its negation: the blend goes the short way round.
        {"the second key negated",
         {0, 0, 0, 1, -qz[0], -qz[1], -qz[2], -qz[3]},
         0.5f,
         {0, 0, std::sin(0.3926991f), std::cos(0.3926991f)}},
        // Keys almost the same are blended straight and normalised.
        {"nearly equal keys",
         {0, 0, 0, 1, 0, 0, 0.001f, 0.9999995f},
         0.5f,
         {0, 0, 0.0005f, 0.99999988f}},
        {"after the last key",
         {0, 0, 0, 1, qz[0], qz[1], qz[2], qz[3]},
         3.0f,
         {qz[0], qz[1], qz[2], qz[3]}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const NodeChannel rotation =
            channel(NodePath::Rotation, KeyInterpolation::Linear, {0, 1}, c.values);
        const std::array<float, 4> got = sample(rotation, c.time);
        float length = 0.0f;
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(got[k], c.expected[k], 1e-6f) << k;
            length += got[k] * got[k];
        }
        EXPECT_NEAR(length, 1.0f, 1e-6f);
    }
}

TEST(SampleChannel, ChannelWithoutKeysGivesTheNeutralValue) {
    EXPECT_EQ(sample(channel(NodePath::Scale, KeyInterpolation::Linear, {}, {}), 1.0f),
              (std::array<float, 4>{1, 1, 1, 1}));
    EXPECT_EQ(sample(channel(NodePath::Translation, KeyInterpolation::Linear, {}, {}), 1.0f),
              (std::array<float, 4>{0, 0, 0, 1}));
    // More times than values: only the keys with values count.
    EXPECT_EQ(
        sample(channel(NodePath::Translation, KeyInterpolation::Linear, {0, 1}, {3, 4, 5}), 1.0f),
        (std::array<float, 4>{3, 4, 5, 1}));
}

// A scene whose frames do not fit its vertices any more is not posed.
TEST(PoseScene, FramesThatDoNotFitTheSceneAreLeftAlone) {
    Scene scene;
    scene.allVertices = {1, 2, 3};
    scene.animation.frames.vertexFloats = 6;
    scene.animation.frames.positions.assign(12, 9.0f);
    scene.animation.frames.names = {"a", "b"};
    EXPECT_FALSE(poseScene(scene, {.frame = 1}));
    EXPECT_EQ(scene.allVertices[0], 1.0f);
    scene.animation.frames.vertexFloats = 3;
    scene.animation.frames.positions.assign(3, 9.0f);  // one frame's positions for two
    EXPECT_FALSE(poseScene(scene, {.frame = 1}));
    scene.animation.frames.positions.assign(6, 9.0f);
    EXPECT_FALSE(poseScene(scene, {.frame = std::nan("")}));
    EXPECT_TRUE(poseScene(scene, {.frame = 1}));
    EXPECT_EQ(scene.allVertices[0], 9.0f);
}

}  // namespace
}  // namespace facetor
