// checker and grid: the two procedural patterns of the UV plane, a two-colour checkerboard with
// an optional soft blend and a grid of lines over a background.
#include <algorithm>
#include <cmath>

#include "korvel_nodes.h"

using namespace hl::korvel_nodes;

namespace {

constexpr double kTwoPi = 6.283185307179586;

Rgba mix(const Rgba& p, const Rgba& q, double w) {
    return {(1 - w) * p.r + w * q.r, (1 - w) * p.g + w * q.g, (1 - w) * p.b + w * q.b,
            (1 - w) * p.a + w * q.a};
}

// The soft checker: A + B - 2AB is a smooth exclusive-or of the two sine waves, its band
// [t, 1 - t] stretched to [m, 1 - m], so a small blur gives narrow soft edges and blur 1 the
// mean of the two colours everywhere.
double softCheckerWeight(double u, double v, double blur) {
    const double a = (std::sin(kTwoPi * u) + 1) / 2, b = (std::sin(kTwoPi * v) + 1) / 2;
    const double l = std::fabs(blur * blur * blur);
    const double m = std::min(std::max(l - 0.5, 0.0), 0.5);
    const double t = 0.5 - 3 * l;
    const double g = (a + b - 2 * a * b - t) * (1 - 2 * m) / (1 - 2 * t) + m;
    return g > 1 - m ? 1 - m : std::max(g, m);
}

}  // namespace

bool checkerInit(interfaces::INode* node, void** userData) {
    return initNodeInfo<CheckerNodeInfo>(node, userData, texture3dInit);
}

bool checkerPrep(interfaces::INode* node, void* userData) {
    return getNodeInfo<CheckerNodeInfo>(node, userData, texture3dPrep);
}

bool checkerEval(EvalCtx* ctx, void* out) {
    const CheckerNodeInfo* r = nodeInfoOf<CheckerNodeInfo>(ctx);
    if (!r) return false;
    const double blur = readInput(r->blur, ctx);
    const bool invert = readInput(r->invert, ctx);
    const Rgba c1 = readInput(r->color1, ctx), c2 = readInput(r->color2, ctx);
    const Vec2 uv = readInput(r->texture.texture.uvCoord, ctx);
    Rgba c;
    if (std::fabs(blur) < 1e-12) {
        const bool p = (uv.x - std::floor(uv.x) >= 0.5) != (uv.y - std::floor(uv.y) >= 0.5);
        c = p == invert ? c1 : c2;
    } else {
        const double w = softCheckerWeight(uv.x, uv.y, blur);
        c = invert ? mix(c2, c1, w) : mix(c1, c2, w);
    }
    return writeTextureOutput(r->texture.texture, ctx, c, out);
}

bool checkerFree(interfaces::INode*, void** userData) { return freeNodeInfo(userData); }

bool gridInit(interfaces::INode* node, void** userData) {
    return initNodeInfo<GridNodeInfo>(node, userData, texture3dInit);
}

bool gridPrep(interfaces::INode* node, void* userData) {
    return getNodeInfo<GridNodeInfo>(node, userData, texture3dPrep);
}

// Lines centred on the cell borders k / count, mirrored about u = 0 and v = 0.
bool gridEval(EvalCtx* ctx, void* out) {
    const GridNodeInfo* r = nodeInfoOf<GridNodeInfo>(ctx);
    if (!r) return false;
    const Rgba line = readInput(r->color, ctx), background = readInput(r->background, ctx);
    const Vec2 count = readInput(r->count, ctx), thickness = readInput(r->thickness, ctx);
    const Vec2 uv = readInput(r->texture.texture.uvCoord, ctx);
    const bool invert = readInput(r->invert, ctx);
    const double cu = 1 / count.x, cv = 1 / count.y;
    const double wu = thickness.x * cu, wv = thickness.y * cv;
    const bool onLine = std::fmod(std::fabs(uv.x) + wu / 2, cu) < wu ||
                        std::fmod(std::fabs(uv.y) + wv / 2, cv) < wv;
    return writeTextureOutput(r->texture.texture, ctx, onLine != invert ? line : background, out);
}

bool gridFree(interfaces::INode*, void** userData) { return freeNodeInfo(userData); }
