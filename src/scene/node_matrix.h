// The 4 x 4 matrices of node transforms, column-major in doubles as glTF stores them: their
// product, the matrix of a translation, rotation and scale, and points carried by one.
#pragma once

#include <array>
#include <cstddef>

namespace facetor {

using NodeMatrix = std::array<double, 16>;  // column-major
inline constexpr NodeMatrix kIdentityMatrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

inline NodeMatrix multiply(const NodeMatrix& a, const NodeMatrix& b) {
    NodeMatrix m{};
    for (int col = 0; col < 4; ++col) {
        for (int row = 0; row < 4; ++row) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k) {
                sum += a[k * 4 + row] * b[col * 4 + k];
            }
            m[col * 4 + row] = sum;
        }
    }
    return m;
}

// translation * rotation * scale, the rotation a unit quaternion x, y, z, w (taken as it
// is: a caller that may hold another length normalises it first).
inline NodeMatrix fromTrs(const std::array<double, 3>& t, const std::array<double, 4>& q,
                          const std::array<double, 3>& s) {
    const double x = q[0], y = q[1], z = q[2], w = q[3];
    NodeMatrix m = {1 - 2 * (y * y + z * z),
                    2 * (x * y + z * w),
                    2 * (x * z - y * w),
                    0,
                    2 * (x * y - z * w),
                    1 - 2 * (x * x + z * z),
                    2 * (y * z + x * w),
                    0,
                    2 * (x * z + y * w),
                    2 * (y * z - x * w),
                    1 - 2 * (x * x + y * y),
                    0,
                    t[0],
                    t[1],
                    t[2],
                    1};
    for (int col = 0; col < 3; ++col) {
        for (int row = 0; row < 3; ++row) {
            m[col * 4 + row] *= s[col];
        }
    }
    return m;
}

// Writes to `to` the `count` points x, y, z of `from` carried by m; from may be to.
inline void transformPoints(const NodeMatrix& m, const float* from, float* to, size_t count) {
    for (size_t i = 0; i < 3 * count; i += 3) {
        const double x = from[i], y = from[i + 1], z = from[i + 2];
        for (int row = 0; row < 3; ++row) {
            to[i + row] =
                static_cast<float>(m[row] * x + m[4 + row] * y + m[8 + row] * z + m[12 + row]);
        }
    }
}

}  // namespace facetor
