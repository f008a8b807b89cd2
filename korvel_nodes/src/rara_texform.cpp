// raraTexform: places a frame (coverage, translation, rotation) in UV space, with V measured
// downwards, then repeats, offsets, mirrors, staggers and rotates inside it. Points outside the
// frame read (1.1, -0.1), off the image for the texture downstream.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "korvel_nodes.h"

using namespace hl::korvel_nodes;

namespace {

constexpr double kTiny = 1e-12;
constexpr double kOutside = 1.1;

// (x, y) rotated by degrees about (px, py).
void rotateAbout(double& x, double& y, double degrees, double px, double py) {
    const double b = degrees * std::numbers::pi / 180;
    const double c = std::cos(b), s = std::sin(b);
    const double dx = x - px, dy = y - py;
    x = c * dx - s * dy + px;
    y = s * dx + c * dy + py;
}

// One direction of the frame test: with wrapping a coordinate in a repetition of the frame is
// reduced into it; otherwise it is outside when it leaves [0, 1].
void frameAxis(double& s, double c, double t, bool wrap, bool& outside) {
    if (wrap && raraFrameRepeatInside(s, c, t)) {
        if (c < 1) s -= std::floor(s * c) / c;
        return;
    }
    outside = s < 0 || s > 1;
}

// The reduction of step 8 where exactly one direction wraps: kept only strictly inside the
// frame, or outside it in the wrapping direction.
double wrapOne(double x, double frame, bool wrap) {
    if ((frame > 0 && frame < 1) || (wrap && (frame < 0 || frame > 1))) return x - std::floor(x);
    return kOutside;
}

}  // namespace

namespace hl::korvel_nodes {

bool raraFrameRepeatInside(double s, double c, double t) {
    if (s > 1 / c) return true;
    if (std::isnan(s)) return false;
    // The whole k with -k/c < s < 1 - k/c form one run; its least member is the first k above
    // -s*c. The estimate is moved onto the exact comparisons the walk over k would make.
    const double n = std::trunc(std::fabs(t)) + 3;
    double k = std::max(1.0, std::floor(-s * c) + 1);
    for (int step = 0; step < 4 && k > 1 && -(k - 1) / c < s; ++step) k -= 1;
    for (int step = 0; step < 4 && !(-k / c < s); ++step) k += 1;
    return k < n && -k / c < s && s < 1 - k / c;
}

}  // namespace hl::korvel_nodes

bool raraTexformInit(interfaces::INode* node, void** userData) {
    return initNodeInfo<RaraTexformNodeInfo>(node, userData, textureInit);
}

bool raraTexformPrep(interfaces::INode* node, void* userData) {
    return getNodeInfo<RaraTexformNodeInfo>(node, userData, texturePrep);
}

bool raraTexformEval(EvalCtx* ctx, void* out) {
    const RaraTexformNodeInfo* r = nodeInfoOf<RaraTexformNodeInfo>(ctx);
    if (!r) return false;
    if (!r->outUV.is(ctx) && !r->outU.is(ctx) && !r->outV.is(ctx)) {
        const Vec2 uv = readInput(r->uvCoord, ctx);
        return writeTextureOutput(r->texture, ctx, Rgba{uv.x, uv.y, 0, (uv.x + uv.y) / 2}, out);
    }
    const Vec2 uv = readInput(r->uvCoord, ctx);
    const Vec2 coverage = readInput(r->coverage, ctx);
    const Vec2 translate = readInput(r->translateFrame, ctx);
    const double frameRotation = readInput(r->rotateFrame, ctx);
    const bool mirrorU = readInput(r->mirrorU, ctx);
    const bool mirrorV = readInput(r->mirrorV, ctx);
    const bool wrapU = readInput(r->wrapU, ctx);
    const bool wrapV = readInput(r->wrapV, ctx);
    const bool stagger = readInput(r->stagger, ctx);
    const Vec2 repeat = readInput(r->repeat, ctx);
    const Vec2 offset = readInput(r->offset, ctx);
    const double rotate = readInput(r->rotate, ctx);
    const bool flipU = readInput(r->flipU, ctx);
    const bool flipV = readInput(r->flipV, ctx);

    // V is measured downwards; flipV cancels that.
    double s = flipU ? 1 - uv.x : uv.x;
    double t = flipV ? uv.y : 1 - uv.y;

    // The frame.
    double S = s, T = t, S0 = s, T0 = t;
    bool outsideU = false, outsideV = false;
    double cu = coverage.x, cv = coverage.y, tu = translate.x, tv = translate.y;
    const bool identity = std::fabs(frameRotation) < kTiny && std::fabs(cu - 1) < kTiny &&
                          std::fabs(cv - 1) < kTiny && std::fabs(tu) < kTiny &&
                          std::fabs(tv) < kTiny;
    if (!identity) {
        cu = std::max(cu, 1e-11);
        cv = std::max(cv, 1e-11);
        if (wrapU && cu < 1) tu -= std::floor(tu);
        if (wrapV && cv < 1) tv -= std::floor(tv);
        if (std::fabs(frameRotation) >= kTiny) rotateAbout(s, t, frameRotation, 0.5, 0.5);
        S = S0 = (s - tu) / cu;
        T = T0 = (t - tv) / cv;
        frameAxis(S, cu, tu, wrapU, outsideU);
        frameAxis(T, cv, tv, wrapV, outsideV);
    }

    // Repeats and offsets; mirroring and stagger move the pivot of the rotation with the tile.
    double U = repeat.x * S + offset.x, V = repeat.y * T + offset.y;
    double pu = 0.5, pv = 0.5;
    if (mirrorU || mirrorV || stagger) {
        const double fu = std::floor(U), fv = std::floor(V);
        const bool oddU = oddTile(fu), oddV = oddTile(fv);
        if (mirrorU && oddU) {
            U = 1 - U;
            pu = 0.5 - 2 * fu;
        }
        if (oddV) {
            if (mirrorV) {
                V = 1 - V;
                pv = 0.5 - 2 * fv;
            }
            if (stagger) {
                if (mirrorU && oddU) {
                    if (U - 0.5 >= std::floor(U)) {
                        U -= 0.5;
                    } else {
                        U = 0.5 - U;
                        pu = 2 * fu + pu - 1;
                    }
                } else if (mirrorU) {
                    if (U + 0.5 > std::ceil(U)) {
                        U = 1.5 - U;
                        pu = pu - (2 * fu + 1);
                    } else {
                        U += 0.5;
                    }
                } else {
                    U += 0.5;
                }
            }
        }
    }
    if (std::fabs(rotate) >= kTiny) rotateAbout(U, V, rotate, pu, pv);

    // Wrapping and the outside marker.
    const bool outside = outsideU || outsideV;
    if ((wrapU && wrapV) || (!wrapU && !wrapV && (mirrorU || mirrorV))) {
        if (outside) {
            U = V = kOutside;
        } else {
            U -= std::floor(U);
            V -= std::floor(V);
        }
    } else if (wrapU != wrapV) {
        if (outside) {
            U = V = kOutside;
        } else {
            U = wrapOne(U, S0, wrapU);
            V = wrapOne(V, T0, wrapV);
        }
    }

    if (r->outUV.is(ctx)) return writeResult(out, Vec2{U, 1 - V});
    return writeResult(out, r->outU.is(ctx) ? U : 1 - V);
}

bool raraTexformFree(interfaces::INode*, void** userData) { return freeNodeInfo(userData); }
