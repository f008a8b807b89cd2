// The small matrix helpers of the normal-producing textures.
#include <cmath>

#include "korvel_nodes.h"
#include "korvel_sdk/matrix.h"

namespace hl::korvel_nodes {

// Adjugate over determinant: each entry is a signed 2 x 2 minor divided by det. For the diagonal
// 2, 4, 5, det is 40 and the first entry is 20 / 40 = 0.5.
Mat3 inverse(const Mat3& a) {
    const double* m = a.m;
    double det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[3] * (m[1] * m[8] - m[2] * m[7]) +
                 m[6] * (m[1] * m[5] - m[2] * m[4]);
    // A degenerate frame still gives finite (very long) vectors.
    if (std::fabs(det) < 1e-12) det = 1e-12;
    Mat3 r;
    r.m[0] = (m[4] * m[8] - m[5] * m[7]) / det;
    r.m[1] = (m[2] * m[7] - m[1] * m[8]) / det;
    r.m[2] = (m[1] * m[5] - m[2] * m[4]) / det;
    r.m[3] = (m[5] * m[6] - m[3] * m[8]) / det;
    r.m[4] = (m[0] * m[8] - m[2] * m[6]) / det;
    r.m[5] = (m[2] * m[3] - m[0] * m[5]) / det;
    r.m[6] = (m[3] * m[7] - m[4] * m[6]) / det;
    r.m[7] = (m[1] * m[6] - m[0] * m[7]) / det;
    r.m[8] = (m[0] * m[4] - m[1] * m[3]) / det;
    return r;
}

// The matrix that carries normals: the diagonal 2, 1, 1 becomes 0.5, 1, 1, while a pure rotation
// comes back unchanged.
Mat3 inverseTranspose(const Mat3& m) {
    const Mat3 i = inverse(m);
    Mat3 t;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) t(r, c) = i(c, r);
    }
    return t;
}

// Written as a negated >= so that a NaN determinant also counts as negative; zero does not.
bool hasNegativeDeterminant(const Mat4& m) { return !(hl::math::determinant(m) >= 0); }

}  // namespace hl::korvel_nodes
