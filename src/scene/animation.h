// The motion a model carries beside its rest pose: whole-model vertex frames (MD2, MDL)
// and node animations (glTF), and the posing that writes one moment of them into the
// scene's vertices. A scene without motion has an empty record and is never posed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace facetor {

struct Scene;

// Frames of a vertex-animated model: each holds a position for every vertex of the
// scene, in the order of the scene's vertex array. Frame 0 is the pose the scene is read
// in.
struct VertexFrames {
    size_t vertexFloats = 0;         // three per vertex of the scene
    std::vector<float> positions;    // frame after frame, vertexFloats each
    std::vector<std::string> names;  // one per frame, empty where the file names none
    float framesPerSecond = 10.0f;

    size_t count() const { return names.size(); }
};

enum class NodePath : uint8_t { Translation, Rotation, Scale };
enum class KeyInterpolation : uint8_t { Linear, Step };

// One animated property of one node: key times in seconds, not decreasing, and three
// values per key (four for a rotation: the quaternion x, y, z, w).
struct NodeChannel {
    uint32_t node = 0;
    NodePath path = NodePath::Translation;
    KeyInterpolation interpolation = KeyInterpolation::Linear;
    std::vector<float> times;
    std::vector<float> values;
};

struct NodeClip {
    std::string name;
    std::vector<NodeChannel> channels;
    float start = 0.0f;  // the first and last key time of its channels
    float end = 0.0f;
};

// A node's own transform at rest: translation, rotation and scale, or a matrix (which no
// channel moves).
struct NodeRest {
    std::array<double, 3> translation{0, 0, 0};
    std::array<double, 4> rotation{0, 0, 0, 1};
    std::array<double, 3> scale{1, 1, 1};
    bool hasMatrix = false;
    std::array<double, 16> matrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

// A mesh of the scene that moves with the nodes above it: the nodes from its root down
// to its own, and the inverse of their product at rest, which takes the vertices the
// scene holds (moved into world space at rest) back to the mesh's own space.
struct NodeMesh {
    uint32_t mesh = 0;
    uint32_t firstPathNode = 0;  // in NodeAnimation::pathNodes
    uint32_t pathLength = 0;
    std::array<double, 16> restInverse{};  // column-major
    size_t restFirst = 0;                  // its rest vertices in NodeAnimation::restVertices
};

struct NodeAnimation {
    std::vector<NodeClip> clips;
    std::vector<NodeRest> nodes;
    std::vector<uint32_t> pathNodes;
    std::vector<NodeMesh> meshes;
    std::vector<float> restVertices;  // the moving meshes' vertices at rest, x, y, z each
};

struct Animation {
    VertexFrames frames;
    NodeAnimation nodes;
};

// The steps of node animations as the viewer counts them: 30 a second.
inline constexpr double kNodeStepsPerSecond = 30.0;

// One moment of a scene's motion: a frame position (fractions lie between two frames)
// for vertex frames, or a clip and a time in seconds from its start for node animations.
struct AnimationPose {
    double frame = 0.0;
    size_t clip = 0;
    double seconds = 0.0;
};

// Whether the scene has motion to play: two or more vertex frames, or a node clip that
// moves a mesh.
bool hasMotion(const Scene& scene);

// The steps of its motion: its vertex frames, or the 30-a-second steps of the clip from
// its first key to its last (at least one).
size_t motionSteps(const Scene& scene, size_t clip);

// The value of a channel at time: held at the first and last keys outside them; step
// keeps the earlier key's value; linear blends, rotations along the shorter arc
// (spherical, normalised). out gets three values, four for a rotation.
void sampleChannel(const NodeChannel& channel, float time, float out[4]);

// Writes the pose into the scene's vertices: a frame position wraps round the frames
// and blends the two about it linearly (a whole number copies its frame exactly); a
// clip's time wraps round its length. The scene gets a new generation, so what was made
// from its old vertices is seen to be stale. False, and nothing changed, for a scene
// without motion or a record that no longer fits its arrays.
bool poseScene(Scene& scene, const AnimationPose& pose);

}  // namespace facetor
