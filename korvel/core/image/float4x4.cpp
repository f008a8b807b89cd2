/*
 * Fills and multiplies column-major 4 x 4 matrices, writing each result into a matrix the caller
 * supplies.
 */
#include "korvel/core/image/float4x4.h"

#include <cstring>

namespace hl::korvel {

// Elements are stored while later sums still read both inputs. If `destination` were `this`,
// writing (0, 0) would already spoil the sum for (0, 1).
float4x4& float4x4::multiply(const float4x4& right, float4x4& destination) const {
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            float s = 0.0f;
            for (int k = 0; k < 4; ++k) s += at(r, k) * right.at(k, c);
            destination.at(r, c) = s;
        }
    }
    return destination;
}

float4x4& float4x4::identity(float4x4& destination) {
    zero(destination);
    for (int i = 0; i < 4; ++i) destination.at(i, i) = 1.0f;
    return destination;
}

void float4x4::zero(float4x4& destination) { std::memset(destination.m, 0, sizeof destination.m); }

void float4x4::fromColumns(float4x4& destination, const float c0[4], const float c1[4],
                           const float c2[4], const float c3[4]) {
    const float* columns[4] = {c0, c1, c2, c3};
    // c0 lands in m[0] to m[3] and c3 in m[12] to m[15]. memcpy requires that no column lies
    // inside `destination`.
    for (int c = 0; c < 4; ++c) std::memcpy(destination.m + 4 * c, columns[c], 4 * sizeof(float));
}

void copyMatrix4(float* destination, const float* source) {
    std::memmove(destination, source, 16 * sizeof(float));
}

}  // namespace hl::korvel
