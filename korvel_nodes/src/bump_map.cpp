// The bump map: a height field (its own image, or what `map` carries) differentiated one texel
// apart in U and in V, tilting the frame normal against the slope.
#include <cmath>

#include "korvel_sdk/matrix.h"
#include "normal_texture_helpers.h"

using namespace hl::korvel_nodes;

namespace {

// The input of n named name, letters compared without regard to case; empty when none.
Input inputNoCase(const Node& n, const char* name) {
    // The first match in input order wins; callers must test the result with isNull.
    for (uint64_t i = 0; i < n.inputCount(); ++i) {
        Input in = n.input(i);
        if (in.name().compareNoCase(name) == 0) return in;
    }
    return Input();
}

bool isZero(const Vec2& v) { return std::fabs(v.x) < 1e-12 && std::fabs(v.y) < 1e-12; }

// Repeat and coverage of the texture transforms upstream of `map`, and the first resolution
// found there.
void walkUpstream(BumpMapNodeInfo& r) {
    Node n = Output(r.map.input->output()).node();
    while (!n.isNull()) {
        const Input map = inputNoCase(n, "map");
        const Input uv = inputNoCase(n, "uvCoord");
        // A node with neither input is not part of a texture chain, so the walk ends before
        // reading anything from it.
        if (map.isNull() && uv.isNull()) break;
        if (n.hasInput("repeat", AttrType::Vec2)) {
            const Vec2 repeat = n.input("repeat").asVec2(true, nullptr);
            if (!isZero(repeat)) {
                // Factors multiply along the chain: a repeat of 2 and a coverage of 0.5 make a
                // scale of 4. Signs are dropped, so mirroring does not turn the slope round.
                r.uvScale.x *= std::fabs(repeat.x);
                r.uvScale.y *= std::fabs(repeat.y);
            }
        }
        if (n.hasInput("coverage", AttrType::Vec2)) {
            const Vec2 coverage = n.input("coverage").asVec2(true, nullptr);
            if (!isZero(coverage)) {
                r.uvScale.x *= 1 / std::fabs(coverage.x);
                r.uvScale.y *= 1 / std::fabs(coverage.y);
            }
        }
        // Filled only while still zero, so the resolution nearest to the bump map is kept.
        if (isZero(r.textureRes) && n.hasOutput("outRes", AttrType::Vec2)) {
            r.textureRes = n.output("outRes").asVec2(nullptr);
        }
        const Input next = map.isNull() ? uv : map;
        if (!next.connected()) break;
        n = next.output().node();
    }
}

// Samples at whatever UVs and local position the context holds now, which is how eval obtains its
// shifted heights. A failed read of the own image counts as height 0.
double height(const BumpMapNodeInfo& r, EvalCtx* ctx) {
    if (r.mapConnected) return readInput(r.map, ctx);
    double h = 0;
    if (!readOwnOutput(ctx, &r, r.fileTexture.texture.texture.outAverage, h)) return 0;
    return h;
}

}  // namespace

bool bumpMapInit(interfaces::INode* node, void** userData) {
    if (!initNodeInfo<BumpMapNodeInfo>(node, userData, fileTextureInit)) return false;
    auto* r = static_cast<BumpMapNodeInfo*>(*userData);
    r->textureRes = Vec2{0, 0};
    r->uvScale = Vec2{1, 1};
    r->texelStep = Vec2{0, 0};
    r->sceneScale = 1;
    r->normalConnected = r->mapConnected = false;
    return true;
}

bool bumpMapPrep(interfaces::INode* node, void* userData) {
    if (!getNodeInfo<BumpMapNodeInfo>(node, userData, fileTexturePrep)) return false;
    auto& r = *static_cast<BumpMapNodeInfo*>(userData);
    r.textureRes = Vec2{0, 0};
    // Must restart at 1, since walkUpstream multiplies into it: a repeat of 2 would otherwise
    // become 4 on the second prep.
    r.uvScale = Vec2{1, 1};
    r.texelStep = Vec2{0, 0};
    r.sceneScale = 1;
    r.normalConnected = r.normal.input->connected();
    r.mapConnected = r.map.input->connected();
    if (r.mapConnected) walkUpstream(r);
    const Node self(node);
    // Fallback order: upstream resolution, the node's own outRes, then 2048, so that the division
    // below has a usable size.
    if (isZero(r.textureRes)) r.textureRes = self.output("outRes").asVec2(nullptr);
    if (isZero(r.textureRes)) r.textureRes = Vec2{2048, 2048};
    r.texelStep = Vec2{1 / r.textureRes.x, 1 / r.textureRes.y};
    const Scene scene = self.scene(false);
    const Vec3 s = scene.isNull() ? Vec3{1, 1, 1} : Scene(scene).scale();
    r.sceneScale = (s.x + (s.y + s.z)) / 3;
    return true;
}

bool bumpMapEval(EvalCtx* ctx, void* out) {
    const BumpMapNodeInfo* rec = nodeInfoOf<BumpMapNodeInfo>(ctx);
    if (!rec) return false;
    const BumpMapNodeInfo& r = *rec;
    // For every output but the normal the node acts as a plain texture: its own image, or the
    // connected value spread over all four channels.
    if (!r.outNormal.is(ctx)) {
        if (!r.mapConnected) return fileTextureEval(ctx, out);
        const double v = readInput(r.map, ctx);
        return writeMapOutput(r.fileTexture.texture.texture, ctx, Rgba{v, v, v, v}, out);
    }
    if (!out) return false;

    Mat3 F = readInput(r.tangentFrame, ctx);
    const Vec3 n0 = r.normalConnected ? readInput(r.normal, ctx) : row(F, 2);
    const hl::math::VecT<2, float>* uvs = ctx->uvs();
    // The offset arrays below hold exactly 16 UVs; with any other count the normal is returned
    // untilted.
    if (!uvs || ctx->numUVs() != 16) return writeResult(out, n0);
    const double s = readInput(r.strength, ctx);
    const bool mirrored = hasNegativeDeterminant(ctx->transform());
    const bool projected = r.fileTexture.texture.projectionMode != 0;
    Mat3 R;
    if (projected) {
        // Position offsets are taken along the frame in object space.
        R = hl::math::rotationOf(ctx->transform());
        // Row 0 and row 1 now give the offset directions without the transform's rotation; R is
        // multiplied back in before the normal is built.
        F = mulRows(F, inverse(R));
    }

    // Offset samples through a local UV array and a moved local position, restored after.
    const uint8_t count = ctx->uvCount;
    const auto p0 = ctx->localPosition();
    hl::math::VecT<2, float> moved[16];
    ctx->setUVs(moved);
    ctx->setNumUVs(16);
    // The position moves along with the UVs so that lookups by position see a step too. Everything
    // is rebuilt from uvs and p0, so the U step does not leak into the V sample.
    for (int i = 0; i < 16; ++i) moved[i] = {float(double(uvs[i].x) + r.texelStep.x), uvs[i].y};
    const Vec3 t = row(F, 0) * (r.texelStep.x / r.sceneScale);
    ctx->setLocalPosition({p0.x + t.x, p0.y + t.y, p0.z + t.z});
    const double hU = height(r, ctx);
    for (int i = 0; i < 16; ++i) moved[i] = {uvs[i].x, float(double(uvs[i].y) + r.texelStep.y)};
    const Vec3 b = row(F, 1) * (r.texelStep.y / r.sceneScale);
    ctx->setLocalPosition({p0.x + b.x, p0.y + b.y, p0.z + b.z});
    const double hV = height(r, ctx);
    // Restored before h0 is read, as that is the height at the unshifted point, and before
    // returning, as `moved` dies with this call.
    ctx->setUVs(uvs);
    ctx->setNumUVs(count);
    ctx->setLocalPosition(p0);
    const double h0 = height(r, ctx);

    // Cubic in strength: 1 gives 10, 0.5 gives 1.25, and a negative strength inverts the relief.
    const double k = s * s * (s * 10);
    // With h0 = 0.5, hU = 0.6, scale 2 and strength 1 this is -0.5: height rising along U tilts
    // the normal back against U.
    const double gU = (h0 - hU) / r.uvScale.x * k;
    double gV = (h0 - hV) / r.uvScale.y * k;
    if (projected) {
        F = mulRows(F, R);
    } else if (mirrored) {
        gV = -gV;
    }
    // Keeps the normal perpendicular to the surface when the frame's rows are scaled or skewed;
    // for an orthonormal frame it equals F.
    const Mat3 T = inverseTranspose(F);
    const Vec3 n = row(T, 0) * gU + row(T, 1) * gV + row(T, 2) * 0.5;
    // Not normalised here: a flat field gives half of T's third row, added to the connected normal
    // if there is one.
    return writeResult(out, r.normalConnected ? n0 + n : n);
}

bool bumpMapFree(interfaces::INode*, void** userData) { return freeNodeInfo(userData); }
