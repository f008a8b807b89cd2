#pragma once

// What the bump, normal and displacement maps share: row access of 3 x 3 frames and the reads
// of their own file-texture outputs.
#include <cmath>
#include <type_traits>

#include "korvel_nodes.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/output.h"

namespace hl::korvel_nodes {

inline Vec3 row(const Mat3& m, int r) { return Vec3{m(r, 0), m(r, 1), m(r, 2)}; }
inline void setRow(Mat3& m, int r, const Vec3& v) {
    m(r, 0) = v.x;
    m(r, 1) = v.y;
    m(r, 2) = v.z;
}
/// The row vector v times m.
inline Vec3 mulRow(const Vec3& v, const Mat3& m) {
    return Vec3{v.x * m(0, 0) + v.y * m(1, 0) + v.z * m(2, 0),
                v.x * m(0, 1) + v.y * m(1, 1) + v.z * m(2, 1),
                v.x * m(0, 2) + v.y * m(1, 2) + v.z * m(2, 2)};
}
/// Every row f of frame replaced by f * m.
inline Mat3 mulRows(const Mat3& frame, const Mat3& m) {
    Mat3 r;
    for (int i = 0; i < 3; ++i) setRow(r, i, mulRow(row(frame, i), m));
    return r;
}
inline Vec3 operator+(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(const Vec3& a, double s) { return {a.x * s, a.y * s, a.z * s}; }

/// One of the record's own outputs read at the context, the context's record being `record`
/// for the call; false when the read fails.
template <class T>
bool readOwnOutput(EvalCtx* ctx, const void* record, const NodeInfoOutput& o, T& value) {
    if (!o.output) return false;
    const EvalCtx::DataScope scope(ctx, record);
    if constexpr (std::is_same_v<T, double>) {
        return o.output->asReal(&value, ctx);
    } else {
        return o.output->asVec3(&value, ctx);
    }
}

/// The map value of a normal or displacement map: `map` when connected, else the node's own
/// outVector; (0, 0, 0) when that read fails.
inline Vec3 readMapVector(EvalCtx* ctx, const void* record, const NodeInfoInput<Vec3>& map,
                          bool mapConnected, const NodeInfoOutput& ownVector) {
    if (mapConnected) return readInput(map, ctx);
    Vec3 m{0, 0, 0};
    if (!readOwnOutput(ctx, record, ownVector, m)) return Vec3{0, 0, 0};
    return m;
}
inline bool isZeroVector(const Vec3& m) {
    return std::fabs(m.x) < 1e-12 && std::fabs(m.y) < 1e-12 && std::fabs(m.z) < 1e-12;
}

/// The standard texture outputs of a map value c while `map` is connected.
inline bool writeMapOutput(const hl::korvel_sdk::impl::TextureOutputs& t, const EvalCtx* ctx,
                           const Rgba& c, void* out) {
    return writeTextureOutput(t, ctx, c, out);
}

}  // namespace hl::korvel_nodes
