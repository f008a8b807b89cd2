// The normal map: a tangent-space normal (its own image, or the vector `map` carries) decoded
// and carried into the shading frame, or reoriented onto the dominant projection plane.
#include <cmath>

#include "korvel/core/scene/eval_record.h"
#include "korvel_sdk/matrix.h"
#include "normal_texture_helpers.h"

using namespace hl::korvel_nodes;

namespace {

double length(const Vec3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
double length(const Vec2& v) { return std::sqrt(v.x * v.x + v.y * v.y); }

// The UV the map's source (or the node itself) reads with every UV set at (u, v).
Vec2 uvAt(NormalMapNodeInfo& r, hl::korvel::EvalRecord& rec, hl::korvel::UvSet& set, float u,
          float v) {
    for (auto& pair : set.uv) {
        pair[0] = u;
        pair[1] = v;
    }
    // Prep sets mapUvInput only when the connected source has a uvCoord input; otherwise the
    // node's own is measured.
    if (!r.mapUvInput.isNull()) return r.mapUvInput.asVec2(true, &rec.ctx);
    return readInput(r.fileTexture.texture.texture.uvCoord, &rec.ctx);
}

// Minus the signed angle from +U to the image of a small +U step under the texture transform.
double measureUvRotation(NormalMapNodeInfo& r) {
    // Prep has no shading point, so a local record stands in for one. It holds the address of set,
    // which uvAt rewrites before each evaluation, so set has to outlive both calls.
    hl::korvel::EvalRecord rec;
    hl::korvel::UvSet set{};
    hl::korvel::bindEvalInputHashed(rec, Input(), &set);
    // 17 / 2^24 is 17 float steps just above 0.5, so 0.5 + delta is exact in single precision and
    // the step taken equals the delta used below.
    const double delta = 17.0 / 16777216.0;
    const Vec2 uv0 = uvAt(r, rec, set, 0.5f, 0.5f);
    const Vec2 uv1 = uvAt(r, rec, set, float(0.5 + delta), 0.5f);
    const Vec2 H{uv1.x - uv0.x, uv1.y - uv0.y};
    const double lh = length(H);
    // UVs that do not change along U have no direction to measure; they count as unrotated.
    if (lh == 0) return 0;
    const Vec2 b{delta, 0};
    const double lb = delta;
    // Both vectors are scaled to the same length; then the lengths of their difference and sum
    // give the tangent of half the angle, which stays accurate for tiny angles. For H = (0, delta)
    // the two lengths are equal, alpha is a quarter of pi and the result is minus half of pi.
    const Vec2 d{lb * H.x - lh * b.x, lb * H.y - lh * b.y};
    const Vec2 s{lb * H.x + lh * b.x, lb * H.y + lh * b.y};
    const double alpha = std::atan2(length(d), length(s));
    // alpha comes from lengths and has no sign, so H.y supplies the side.
    return H.y >= 0 ? -2 * alpha : 2 * alpha;
}

Vec3 rotateZ(const Vec3& v, double rho) {
    const Quat q{0, 0, std::sin(rho / 2), std::cos(rho / 2)};
    return hl::math::rotate(q, v);
}

// The projected case: w is the decoded normal on the dominant plane, a that plane's axis.
Vec3 projectedNormal(const NormalMapNodeInfo& r, const EvalCtx* ctx, const Mat3& F,
                     const Vec3& decoded) {
    const Vec3 nf = row(F, 2);
    const bool world = r.fileTexture.texture.spaceMode == 2;
    const Mat4& M = ctx->transform();
    const Vec3 l = world ? nf
                         : Vec3{M(0, 0) * nf.x + M(0, 1) * nf.y + M(0, 2) * nf.z,
                                M(1, 0) * nf.x + M(1, 1) * nf.y + M(1, 2) * nf.z,
                                M(2, 0) * nf.x + M(2, 1) * nf.y + M(2, 2) * nf.z};
    int axis;
    // The comparisons are strict, so ties go to the later axis: (0.5, 0.5, 0.1) selects y, and
    // three equal sizes select z.
    if (std::fabs(l.x) > std::fabs(l.y)) {
        axis = std::fabs(l.x) > std::fabs(l.z) ? 0 : 2;
    } else {
        axis = std::fabs(l.y) > std::fabs(l.z) ? 1 : 2;
    }
    const Vec3 v = rotateZ(decoded, r.uvRotation);
    Vec3 w, a;
    const double side = axis == 0 ? l.x : (axis == 1 ? l.y : l.z);
    const bool positive = side > 0;
    switch (axis) {
        case 0:
            // In each of the six cases v.z runs along the signed axis, so an undisturbed (0, 0, 1)
            // becomes exactly a and cancels in the final sum. The other two components are laid
            // out to suit that face.
            w = positive ? Vec3{v.z, v.x, -v.y} : Vec3{-v.z, -v.x, -v.y};
            a = Vec3{positive ? 1.0 : -1.0, 0, 0};
            break;
        case 1:
            w = positive ? Vec3{-v.x, v.z, -v.y} : Vec3{v.x, -v.z, -v.y};
            a = Vec3{0, positive ? 1.0 : -1.0, 0};
            break;
        default:
            w = positive ? Vec3{v.x, -v.y, v.z} : Vec3{-v.x, -v.y, -v.z};
            a = Vec3{0, 0, positive ? 1.0 : -1.0};
            break;
    }
    if (!world) {
        // mulRow applies the transpose, which for a rotation is its inverse, so w and a return
        // from the space in which the plane was chosen.
        const Mat3 R = hl::math::rotationOf(M);
        w = mulRow(w, inverseTranspose(R));
        a = mulRow(a, R);
    }
    // A flat sample (mid-grey, w = 0) has no direction of its own: it counts as the axis.
    const double lw = length(w);
    const Vec3 unit = lw > 0 ? w * (1 / lw) : a;
    // Only the tilt away from the axis, unit - a, is added to the shading normal; a flat sample
    // returns nf itself. The sum is not normalised here.
    return nf - a + unit;
}

}  // namespace

bool normalMapInit(interfaces::INode* node, void** userData) {
    if (!initNodeInfo<NormalMapNodeInfo>(node, userData, fileTextureInit)) return false;
    auto* r = static_cast<NormalMapNodeInfo*>(*userData);
    r->uvRotation = 0;
    r->normalConnected = r->mapConnected = false;
    return true;
}

bool normalMapPrep(interfaces::INode* node, void* userData) {
    if (!getNodeInfo<NormalMapNodeInfo>(node, userData, fileTexturePrep)) return false;
    auto& r = *static_cast<NormalMapNodeInfo*>(userData);
    r.uvRotation = 0;
    r.normalConnected = r.normal.input->connected();
    r.mapConnected = r.map.input->connected();
    // Cleared first, so that a source found by an earlier Prep is not kept after `map` is
    // disconnected.
    r.mapUvInput = Input();
    if (r.mapConnected) {
        const Node source = Output(r.map.input->output()).node();
        if (source.hasInput("uvCoord")) r.mapUvInput = source.input("uvCoord");
    }
    // Has to come after mapUvInput is settled, since uvAt chooses its source by it.
    r.uvRotation = measureUvRotation(r);
    return true;
}

bool normalMapEval(EvalCtx* ctx, void* out) {
    const NormalMapNodeInfo* rec = nodeInfoOf<NormalMapNodeInfo>(ctx);
    if (!rec) return false;
    const NormalMapNodeInfo& r = *rec;
    // Requests other than the normal: without a connected map the file texture answers for its own
    // outputs, otherwise the map vector is written as an opaque colour.
    if (!r.outNormal.is(ctx)) {
        if (!r.mapConnected) return fileTextureEval(ctx, out);
        const Vec3 m = readInput(r.map, ctx);
        return writeMapOutput(r.fileTexture.texture.texture, ctx, Rgba{m.x, m.y, m.z, 1}, out);
    }
    if (!out) return false;

    const double s = readInput(r.strength, ctx);
    const Mat3 F = readInput(r.tangentFrame, ctx);
    const Vec3 n0 = r.normalConnected ? readInput(r.normal, ctx) : row(F, 2);
    const Vec3 m = readMapVector(ctx, &r, r.map, r.mapConnected, r.fileTexture.outVector);
    // Zero is also what readMapVector gives for a failed read, so it means no sample and the base
    // normal stays. Decoding it would tilt the normal instead.
    if (isZeroVector(m)) {
        return writeResult(out, n0);
    }
    const bool mirrored = hasNegativeDeterminant(ctx->transform());
    const bool flipRed = readInput(r.flipRed, ctx);
    const bool flipGreen = readInput(r.flipGreen, ctx);
    const bool fullRangeBlue = readInput(r.fullRangeBlue, ctx);
    // (0.5, 0.5, 1) decodes to (0, 0, 1) when fullRangeBlue is off. Green runs downwards, hence 1
    // - 2y, and strength scales only x and y, so strength 0 leaves just the z part.
    Vec3 d{(2 * m.x - 1) * (flipRed ? -1 : 1) * s, (1 - 2 * m.y) * (flipGreen ? -1 : 1) * s,
           fullRangeBlue ? 0.5 * m.z : 2 * m.z - 1};

    Vec3 n;
    if (r.fileTexture.texture.projectionMode == 0) {
        double rho = r.uvRotation;
        // A mirrored transform reverses handedness, so the angle and the green direction change
        // sign together.
        if (mirrored) {
            rho = -rho;
            d.y = -d.y;
        }
        const Vec3 v = rotateZ(d, rho);
        // Keeps the third row perpendicular to the first two rows of F even when the frame is
        // skewed; for an orthonormal frame T equals F.
        const Mat3 T = inverseTranspose(F);
        n = row(T, 0) * v.x + row(T, 1) * v.y + row(T, 2) * v.z;
    } else {
        n = projectedNormal(r, ctx, F, d);
    }
    // A connected normal is added to, not replaced, and the sum is written without normalising.
    return writeResult(out, r.normalConnected ? n0 + n : n);
}

bool normalMapFree(interfaces::INode*, void** userData) { return freeNodeInfo(userData); }
