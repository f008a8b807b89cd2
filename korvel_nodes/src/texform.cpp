// texform: tiles, offsets, rotates, mirrors, staggers and wraps the UV of the textures it
// feeds, about a pivot placed by one of three conventions.
#include <cmath>
#include <numbers>

#include "korvel_nodes.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/output.h"

using namespace hl::korvel_nodes;

// Turns an incoming UV into a transformed one and returns it as a pair or a single coordinate.
// Init builds the record on top of the base texture's. Prep turns the mode text into a number and
// keeps a pointer to the aspect output, so Eval does no string comparison or graph search. Eval
// then works in a fixed order: flip, placement by mode, mirror and stagger by tile, wrap.
bool texformInit(interfaces::INode* node, void** userData) {
    if (!initNodeInfo<TexformNodeInfo>(node, userData, textureInit)) return false;
    auto* r = static_cast<TexformNodeInfo*>(*userData);
    r->modeCode = 0;
    r->aspectOutput = nullptr;
    return true;
}

bool texformPrep(interfaces::INode* node, void* userData) {
    if (!getNodeInfo<TexformNodeInfo>(node, userData, texturePrep)) return false;
    auto* r = static_cast<TexformNodeInfo*>(userData);
    const hl::String mode = prepInput(r->mode).trim(true, true);
    // Any text other than the two names, in whatever letter case, falls back to mode 0.
    r->modeCode = mode.compareNoCase(hl::String("decal")) == 0 ? 1
                  : mode.compareNoCase(hl::String("usd")) == 0 ? 2
                                                               : 0;
    // The aspect comes from the first node fed by outUV that reports one.
    r->aspectOutput = nullptr;
    const Output uvOut(r->outUV.output);
    const hl::String aspectName("outAspect");
    for (uint64_t k = 0; r->outUV.output && k < uvOut.inputCount(); ++k) {
        Node fed = uvOut.input(k).node();
        if (fed && fed.hasOutput(aspectName, AttrType::Real)) {
            r->aspectOutput = fed.output(aspectName).impl();
            break;
        }
    }
    return true;
}

bool texformEval(EvalCtx* ctx, void* out) {
    const TexformNodeInfo* r = nodeInfoOf<TexformNodeInfo>(ctx);
    if (!r) return false;
    // The colour outputs show the incoming UV untransformed, with the mean of u and v as alpha.
    if (!r->outUV.is(ctx) && !r->outU.is(ctx) && !r->outV.is(ctx)) {
        const Vec2 uv = readInput(r->uvCoord, ctx);
        return writeTextureOutput(r->texture, ctx, Rgba{uv.x, uv.y, 0, (uv.x + uv.y) / 2}, out);
    }
    const Vec2 uv = readInput(r->uvCoord, ctx);
    const bool wrapU = readInput(r->wrapU, ctx);
    const bool wrapV = readInput(r->wrapV, ctx);
    const bool autoAspect = readInput(r->autoAspect, ctx);
    const Vec2 repeat = readInput(r->repeat, ctx);
    const Vec2 offset = readInput(r->offset, ctx);
    const double rotate = readInput(r->rotate, ctx);
    const Vec2 center = readInput(r->center, ctx);
    const bool flipU = readInput(r->flipU, ctx);
    const bool flipV = readInput(r->flipV, ctx);

    const double u = flipU ? 1 - uv.x : uv.x;
    const double v = flipV ? 1 - uv.y : uv.y;
    const double ru = repeat.x;
    double rv = repeat.y;
    if (autoAspect) {
        // A failed evaluation reads 0: V is then repeated 0 times.
        double aspect = 0;
        if (r->aspectOutput && !r->aspectOutput->asReal(&aspect, ctx)) aspect = 0;
        // Auto aspect ignores repeat.y: with repeat.x 3 and an aspect of 2, V repeats 6 times;
        // with no aspect output found, 3 times.
        rv = r->aspectOutput ? aspect * ru : ru;
    }
    const bool rotating = std::fabs(rotate) >= 1e-12;
    // Negated, so a rotate of 90 takes the offset (1, 0) from the pivot to (0, -1).
    const double a = rotate * (-std::numbers::pi / 180);
    const double cosA = rotating ? std::cos(a) : 1, sinA = rotating ? std::sin(a) : 0;
    const double cu = center.x, cv = center.y, ou = offset.x, ov = offset.y;

    double x, y;
    if (r->modeCode == 0) {
        // Repeat and offset come before the rotation, so the pivot lies in tiled space.
        x = ru * u + ou;
        y = rv * v + ov;
        if (rotating) {
            const double dx = x - cu, dy = y - cv;
            x = dx * cosA - dy * sinA + cu;
            y = dx * sinA + dy * cosA + cv;
        }
    } else {
        double dx, dy;
        if (r->modeCode == 1) {
            // The rotation precedes the repeat here. With repeat 2, offset 0.5 and centre 0.5, u =
            // 0.75 gives dx = 0 and lands on the centre.
            dx = u - ou / ru - cu;
            dy = v - ov / rv - cv;
        } else {
            dx = (u - cu * ru) * ru;
            dy = (v - cv * rv) * rv;
        }
        if (rotating) {
            // Held apart because the next line still needs the unrotated dx.
            const double rx = dx * cosA - dy * sinA;
            dy = dx * sinA + dy * cosA;
            dx = rx;
        }
        if (r->modeCode == 1) {
            x = ru * dx + cu;
            y = rv * dy + cv;
        } else {
            // The offset is scaled by the repeat, and V subtracts its own.
            x = ru * ou + dx + cu * ru;
            y = dy - rv * ov + cv * rv;
        }
    }

    // Odd tiles: the switches are read only when a tile asks for them.
    const bool oddU = oddTile(std::floor(x)), oddV = oddTile(std::floor(y));
    if (oddU || oddV) {
        const bool mirrorU = readInput(r->mirrorU, ctx);
        // x = 1.25 becomes -0.25, which wraps to 0.75. oddU and oddV keep describing the tile
        // before this change.
        if (mirrorU && oddU) x = 1 - x;
        if (oddV) {
            if (readInput(r->mirrorV, ctx)) y = 1 - y;
            if (readInput(r->stagger, ctx)) {
                if (mirrorU && oddU) {
                    // x is already mirrored, so the half-tile shift runs backwards; crossing into
                    // the next, even tile undoes the mirroring: 1.75 became -0.75 and now gives
                    // 1.25.
                    x = x - 0.5 >= std::floor(x) ? x - 0.5 : 0.5 - x;
                } else if (mirrorU) {
                    // The reverse case: 0.75 shifted enters an odd tile, so it is mirrored to
                    // 0.75, while 0.25 simply moves to 0.75.
                    x = x + 0.5 > std::ceil(x) ? 1.5 - x : x + 0.5;
                } else {
                    x += 0.5;
                }
            }
        }
    }
    // Wrapping comes last, since the steps above need the tile number that it removes.
    if (wrapU) x -= std::floor(x);
    if (wrapV) y -= std::floor(y);

    if (r->outUV.is(ctx)) return writeResult(out, Vec2{x, y});
    return writeResult(out, r->outU.is(ctx) ? x : y);
}

bool texformFree(interfaces::INode*, void** userData) { return freeNodeInfo(userData); }
