// Posing a scene from the motion its model carries: vertex frames blended linearly, node
// channels sampled (step, linear, rotations along the shorter arc) and the moving meshes'
// vertices carried from their rest pose to the nodes' transforms at that time.
#include "scene/animation.h"

#include <algorithm>
#include <cmath>

#include "scene/mesh.h"
#include "scene/node_matrix.h"

namespace facetor {

namespace {

using Matrix = NodeMatrix;

// translation * rotation * scale, the rotation a quaternion x, y, z, w (normalised here:
// a blended one need not be a unit).
Matrix fromTrsNormalised(const std::array<double, 3>& t, std::array<double, 4> q,
                         const std::array<double, 3>& s) {
    // The blend in poseNodes and the file's own rest values both arrive here, so the length is
    // measured each time. Only a length above zero is divided by: a zero quaternion, or one whose
    // length is not a number, becomes the identity rotation.
    const double length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    if (length > 0.0) {
        for (double& c : q) {
            c /= length;
        }
    } else {
        q = {0, 0, 0, 1};
    }
    return fromTrs(t, q, s);
}

// Shorter-arc blend of two unit quaternions; close ones are blended straight and
// normalised, where the spherical formula would divide by almost nothing.
void blendRotation(const float* a, const float* b, float f, float out[4]) {
    double qa[4];
    double qb[4];
    double dot = 0.0;
    for (int k = 0; k < 4; ++k) {
        qa[k] = a[k];
        qb[k] = b[k];
        dot += qa[k] * qb[k];
    }
    // A quaternion and its negative are the same rotation, so a negative dot product means the
    // blend would take the long way round. Negating one end and the dot product together gives the
    // shorter arc.
    if (dot < 0.0) {
        dot = -dot;
        for (double& c : qb) {
            c = -c;
        }
    }
    // These plain weights stand when the two rotations nearly coincide. Otherwise they are
    // replaced by sines: a dot product of 0 and f of 0.5 give an angle of pi/2 and weights of
    // about 0.707 each, where the straight weights would be 0.5.
    double wa = 1.0 - f;
    double wb = f;
    if (dot < 0.9995) {
        const double angle = std::acos(std::min(dot, 1.0));
        const double sine = std::sin(angle);
        wa = std::sin((1.0 - f) * angle) / sine;
        wb = std::sin(f * angle) / sine;
    }
    double q[4];
    double length = 0.0;
    for (int k = 0; k < 4; ++k) {
        q[k] = wa * qa[k] + wb * qb[k];
        length += q[k] * q[k];
    }
    length = std::sqrt(length);
    for (int k = 0; k < 4; ++k) {
        out[k] = static_cast<float>(length > 0.0 ? q[k] / length : (k == 3 ? 1.0 : 0.0));
    }
}

// The number of floats each key takes in a channel's values, which is the stride sampleChannel
// steps by.
int componentsOf(NodePath path) {
    return path == NodePath::Rotation ? 4 : 3;
}

// Blends into the scene's whole vertex array at once, so the frames must have exactly its length.
// The frame count comes from the names, hence the separate check that the positions hold that many
// frames. Every test comes before the first write.
bool poseFrames(Scene& scene, double frame) {
    const VertexFrames& frames = scene.animation.frames;
    const size_t count = frames.count();
    const size_t n = frames.vertexFloats;
    if (count < 2 || n != scene.allVertices.size() || frames.positions.size() / n < count ||
        !std::isfinite(frame)) {
        return false;
    }
    // fmod keeps the sign of its first argument, so a negative position needs one more turn: with
    // 4 frames, -0.25 becomes 3.75.
    double place = std::fmod(frame, static_cast<double>(count));
    if (place < 0.0) {
        place += static_cast<double>(count);
    }
    // Adding the count to a tiny negative remainder can round up to the count itself. The bound
    // then gives the last frame with f at 1, which blends fully to frame 0 rather than reading
    // past the end.
    const auto first = std::min(static_cast<size_t>(place), count - 1);
    const auto f = static_cast<float>(place - static_cast<double>(first));
    const float* a = frames.positions.data() + first * n;
    float* out = scene.allVertices.data();
    if (f == 0.0f) {
        std::copy(a, a + n, out);
        return true;
    }
    // The frame after the last is frame 0, so the motion loops without a jump: 3.75 of 4 frames
    // lies three quarters of the way from frame 3 to frame 0.
    const float* b = frames.positions.data() + ((first + 1) % count) * n;
    for (size_t i = 0; i < n; ++i) {
        out[i] = a[i] + (b[i] - a[i]) * f;
    }
    return true;
}

// Shared by hasMotion and poseNodes, so a clip reported as motion is one that poseNodes accepts.
bool clipMoves(const NodeAnimation& nodes, size_t clip) {
    return clip < nodes.clips.size() && !nodes.clips[clip].channels.empty() &&
           !nodes.meshes.empty();
}

// Works in three passes: channels are sampled over a copy of the rest values, each node gets its
// local matrix, then each moving mesh multiplies the matrices along its path and transforms its
// rest vertices.
bool poseNodes(Scene& scene, size_t clip, double seconds) {
    const NodeAnimation& nodes = scene.animation.nodes;
    if (!clipMoves(nodes, clip) || !std::isfinite(seconds)) {
        return false;
    }
    const NodeClip& c = nodes.clips[clip];
    const double length = static_cast<double>(c.end) - static_cast<double>(c.start);
    // A clip without length is held at its start. Otherwise the time wraps, so in a 2 second clip
    // 2.0 gives 0 and -0.5 gives 1.5 after the correction below.
    double at = length > 0.0 ? std::fmod(seconds, length) : 0.0;
    if (at < 0.0) {
        at += length;
    }
    const auto time = static_cast<float>(static_cast<double>(c.start) + at);

    // Each node's transform at that time: its rest values with the clip's channels over
    // them.
    std::vector<NodeRest> posed = nodes.nodes;
    for (const NodeChannel& channel : c.channels) {
        // A channel that names no node, or a node given as a matrix, is passed over; the other
        // channels still apply.
        if (channel.node >= posed.size() || posed[channel.node].hasMatrix) {
            continue;
        }
        float value[4];
        sampleChannel(channel, time, value);
        NodeRest& node = posed[channel.node];
        switch (channel.path) {
            case NodePath::Translation:
                node.translation = {value[0], value[1], value[2]};
                break;
            case NodePath::Rotation:
                node.rotation = {value[0], value[1], value[2], value[3]};
                break;
            case NodePath::Scale:
                node.scale = {value[0], value[1], value[2]};
                break;
        }
    }
    // Local matrices are built once per node, since several meshes may share nodes on their paths.
    std::vector<Matrix> local(posed.size());
    for (size_t i = 0; i < posed.size(); ++i) {
        const NodeRest& node = posed[i];
        local[i] = node.hasMatrix ? node.matrix
                                  : fromTrsNormalised(node.translation, node.rotation, node.scale);
    }

    for (const NodeMesh& moving : nodes.meshes) {
        // The start is checked before it is subtracted: these are unsigned, so the subtraction
        // would otherwise wrap to a huge number and let a bad path through. The rest vertex range
        // below is tested in the same order.
        if (moving.mesh >= scene.meshes.size() || moving.firstPathNode > nodes.pathNodes.size() ||
            moving.pathLength > nodes.pathNodes.size() - moving.firstPathNode) {
            continue;
        }
        const Mesh& mesh = scene.meshes[moving.mesh];
        const size_t floats = 3 * size_t{mesh.vertices.count};
        if (size_t{mesh.vertices.first} * 3 + floats > scene.allVertices.size() ||
            moving.restFirst > nodes.restVertices.size() ||
            floats > nodes.restVertices.size() - moving.restFirst) {
            // A mesh whose ranges do not fit keeps the vertices it has, while the remaining meshes
            // are still posed.
            continue;
        }
        // The path runs from the root down, and each node is multiplied on the right, so a point
        // passes through the mesh's own node first and the root last.
        Matrix world = kIdentityMatrix;
        for (uint32_t k = 0; k < moving.pathLength; ++k) {
            const uint32_t node = nodes.pathNodes[moving.firstPathNode + k];
            if (node < local.size()) {
                world = multiply(world, local[node]);
            }
        }
        // The rest inverse acts first, taking world-space rest vertices into the mesh's own space.
        // With every node at rest the two factors cancel, apart from rounding.
        const Matrix m = multiply(world, moving.restInverse);
        // Reading from the rest copy and not from the scene's current vertices keeps poses
        // independent of each other: rounding does not build up, and times may be asked for in any
        // order.
        const float* rest = nodes.restVertices.data() + moving.restFirst;
        float* out = scene.allVertices.data() + 3 * size_t{mesh.vertices.first};
        transformPoints(m, rest, out, floats / 3);
    }
    return true;
}

}  // namespace

bool hasMotion(const Scene& scene) {
    const Animation& a = scene.animation;
    if (a.frames.count() >= 2) {
        return true;
    }
    for (size_t clip = 0; clip < a.nodes.clips.size(); ++clip) {
        if (clipMoves(a.nodes, clip)) {
            return true;
        }
    }
    return false;
}

size_t motionSteps(const Scene& scene, size_t clip) {
    const Animation& a = scene.animation;
    // Vertex frames take precedence over node clips, as they do in poseScene, and the clip number
    // is then ignored.
    if (a.frames.count() >= 2) {
        return a.frames.count();
    }
    if (clip >= a.nodes.clips.size()) {
        return 1;
    }
    const NodeClip& c = a.nodes.clips[clip];
    // Both ends count as steps: a clip of 2 seconds gives 60 + 1 = 61.
    const double length = static_cast<double>(c.end) - static_cast<double>(c.start);
    if (!(length > 0.0)) {
        return 1;
    }
    // A long clip is counted in steps too; the bound only keeps the count a number.
    return static_cast<size_t>(std::min(length * kNodeStepsPerSecond, 1e9)) + 1;
}

void sampleChannel(const NodeChannel& channel, float time, float out[4]) {
    const int n = componentsOf(channel.path);
    // Only keys with both a time and a full set of values count: 5 times with 12 floats of
    // translation make 4 keys.
    const size_t keys = std::min(channel.times.size(), channel.values.size() / n);
    // Without keys the result is the neutral value of the property: no translation, the identity
    // rotation, or a scale of one set below.
    out[0] = out[1] = out[2] = 0.0f;
    out[3] = 1.0f;
    if (keys == 0) {
        if (channel.path == NodePath::Scale) {
            out[0] = out[1] = out[2] = 1.0f;
        }
        return;
    }
    const float* v = channel.values.data();
    auto copyKey = [&](size_t k) { std::copy(v + k * n, v + (k + 1) * n, out); };
    // Written as a negation so that a time that is not a number also takes the first key instead
    // of reaching the search.
    if (!(time > channel.times[0])) {
        copyKey(0);
        return;
    }
    if (time >= channel.times[keys - 1]) {
        copyKey(keys - 1);
        return;
    }
    // The last key at or before time: times[after] > time >= times[after - 1].
    const auto after = static_cast<size_t>(
        std::upper_bound(channel.times.begin(), channel.times.begin() + keys, time) -
        channel.times.begin());
    // The early returns above leave time between the first and last keys, so after is at least 1
    // and at most keys - 1, and both indices are valid. The search relies on the key times not
    // decreasing.
    const size_t before = after - 1;
    const float span = channel.times[after] - channel.times[before];
    if (channel.interpolation == KeyInterpolation::Step || !(span > 0.0f)) {
        copyKey(before);
        return;
    }
    // The share of the way to the later key: at 1.5 between keys at 1 and 3 it is 0.25.
    const float f = (time - channel.times[before]) / span;
    const float* a = v + before * n;
    const float* b = v + after * n;
    if (channel.path == NodePath::Rotation) {
        blendRotation(a, b, f, out);
        return;
    }
    for (int k = 0; k < n; ++k) {
        out[k] = a[k] + (b[k] - a[k]) * f;
    }
}

bool poseScene(Scene& scene, const AnimationPose& pose) {
    const bool posed = scene.animation.frames.count() >= 2
                           ? poseFrames(scene, pose.frame)
                           : poseNodes(scene, pose.clip, pose.seconds);
    // The generation changes only when a pose was written, so a refused one does not make data
    // built from the vertices look stale.
    if (posed) {
        scene.generation = newSceneGeneration();
    }
    return posed;
}

}  // namespace facetor
