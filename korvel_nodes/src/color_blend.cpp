// colorBlend: colour layers composited from the bottom one up, each through one of 26 blend
// modes, weighted by its opacity and alpha. Prep builds the layer list; Eval blends with the
// floating-point exceptions held, so nothing it raises reaches the caller.
#include <algorithm>
#include <cmath>

#include "korvel/core/geometry/ray_kernel.h"
#include "korvel_nodes.h"
#include "korvel_sdk/impl/output.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/node.h"

using namespace hl::korvel_nodes;

namespace {

// Composites a stack of colours per shading point. Prep turns the element list into layers holding
// a mode and two bound inputs; Eval starts from the last layer and works towards the first,
// feeding the colour so far and the layer's channel to one scalar blend function, then mixing the
// result in by weight. The channel formulas keep no state and are shaped for values from 0 to 1.
// The finished colour is clamped only just before output, and the two vector outputs skip that
// clamp.
constexpr double kThird = 0.3333333333333333;

// The position of a name is its mode number, so the order must match the mode constants; the
// assert below checks only the count.
const char* const kBlendModeNames[] = {
    "add",         "average",   "colorBurn", "colorDodge", "darken",    "difference", "exclusion",
    "glow",        "hardLight", "hardMix",   "ignore",     "lighten",   "linearBurn", "linearDodge",
    "linearLight", "multiply",  "negation",  "normal",     "overlay",   "phoenix",    "pinLight",
    "reflect",     "screen",    "softLight", "subtract",   "vividLight"};
static_assert(std::size(kBlendModeNames) == kBlendUnknown);

// The base picks the branch: 0.25 under 0.6 gives 0.3. Both halves meet at l when b is 0.5.
double overlay(double b, double l) { return b < 0.5 ? 2 * b * l : 1 - 2 * (1 - b) * (1 - l); }

// The leading values of opaque black, as many as the asked output holds.
bool writeBlack(const EvalCtx* ctx, void* out) {
    if (!out || !ctx->output()) return false;
    const double black[4] = {0, 0, 0, 1};
    int count = 0;
    switch (static_cast<const hl::korvel_sdk::impl::Output*>(ctx->output())->type()) {
        case AttrType::Real:
            count = 1;
            break;
        case AttrType::Vec2:
        case AttrType::Pos2:
            count = 2;
            break;
        case AttrType::Vec3:
        case AttrType::Pos3:
            count = 3;
            break;
        case AttrType::Vec4:
        case AttrType::Quat:
        case AttrType::Rgba:
            count = 4;
            break;
        default:
            return false;  // not a result made of doubles
    }
    // Only the four-part types reach the alpha of 1; a real gets 0.
    std::copy(black, black + count, static_cast<double*>(out));
    return true;
}

}  // namespace

namespace hl::korvel_nodes {

// The match ignores case, so "MULTIPLY" gives 15; a name not in the table gives kBlendUnknown, one
// past the last index.
int32_t parseBlendMode(const hl::String& name) {
    for (int32_t k = 0; k < kBlendUnknown; ++k) {
        if (name.compareNoCase(hl::String(kBlendModeNames[k])) == 0) return k;
    }
    return kBlendUnknown;
}

// Both branches compute a + 2b - 1; each clamps only the end it can cross. 0.7 with 0.8 gives 1.3,
// cut to 1.
double blendLinearLight(double a, double b) {
    return b >= 0.5 ? std::min(a + 2 * (b - 0.5), 1.0) : std::max(a + 2 * b - 1, 0.0);
}

double blendSoftLight(double a, double b) {
    if (b >= 0.5) return std::sqrt(a) * (2 * b - 1) + 2 * a * (1 - b);
    return a * a * (1 - 2 * b) + 2 * a * b;
}

// A dodge for the upper half of b, a burn for the lower. The tests for 1 and 0 avoid dividing by
// zero. 0.4 with 0.75 gives 0.4 / 0.5 = 0.8.
double blendVividLight(double a, double b) {
    if (b >= 0.5) {
        const double t = 2 * (b - 0.5);
        return t == 1 ? 1 : std::min(a / (1 - t), 1.0);
    }
    const double t = 2 * b;
    return t == 0 ? 0 : std::max(1 - (1 - a) * (0.5 / b), 0.0);
}

// Each channel is read before it is written, so out may be base or layer itself.
void blendOverlay(double* out, const double* base, const double* layer) {
    for (int k = 0; k < 3; ++k) out[k] = overlay(base[k], layer[k]);
}

// B is the colour so far, L the layer's channel. The modes that divide return a fixed value where
// the divisor would be 0.
double blendChannel(int32_t mode, double B, double L) {
    switch (mode) {
        case kBlendAdd:
        case kBlendLinearDodge:
            return std::min(B + L, 1.0);
        case kBlendAverage:
            return (B + L) * 0.5;
        case kBlendColorBurn:
            return L == 0 ? 0 : std::max(1 - (1 - B) / L, 0.0);
        case kBlendColorDodge:
            return L == 1 ? 1 : std::min(B / (1 - L), 1.0);
        case kBlendDarken:
            return std::min(B, L);
        case kBlendDifference:
            return std::fabs(B - L);
        case kBlendExclusion:
            return B + L - 2 * B * L;
        case kBlendGlow:
            return B == 1 ? 1 : std::min(L * L / (1 - B), 1.0);
        case kBlendHardLight:
            return L < 0.5 ? 2 * L * B : 1 - 2 * (1 - L) * (1 - B);
        case kBlendHardMix:
            // 0.4 with 0.75 is 0.8 in vivid light, hence 1.
            return blendVividLight(B, L) >= 0.5 ? 1 : 0;
        case kBlendLighten:
            return std::max(B, L);
        case kBlendLinearBurn:
        case kBlendSubtract:
            return std::max(B + L - 1, 0.0);
        case kBlendLinearLight:
            return blendLinearLight(B, L);
        case kBlendMultiply:
            return B * L;
        case kBlendNegation:
            // Equals the sum up to 1 and falls back beyond it: 0.7 and 0.6 give 0.7.
            return 1 - std::fabs(1 - B - L);
        case kBlendNormal:
            return L;
        case kBlendOverlay:
            return overlay(B, L);
        case kBlendPhoenix:
            return std::min(B, L) - std::max(B, L) + 1;
        case kBlendPinLight:
            return L >= 0.5 ? std::max(B, 2 * (L - 0.5)) : std::min(B, 2 * L);
        case kBlendReflect:
            return L == 1 ? 1 : std::min(B * B / (1 - L), 1.0);
        case kBlendScreen:
            return 1 - (1 - L) * (1 - B);
        case kBlendSoftLight:
            return blendSoftLight(B, L);
        case kBlendVividLight:
            return blendVividLight(B, L);
        default:
            return B;  // "ignore" never reaches here; an unknown mode keeps the colour
    }
}

}  // namespace hl::korvel_nodes

bool colorBlendInit(interfaces::INode* node, void** userData) {
    if (!initNodeInfo<ColorBlendNodeInfo>(node, userData, textureInit)) return false;
    static_cast<ColorBlendNodeInfo*>(*userData)->layers.clear();
    return true;
}

// The layers of the "colors" elements, first element on top; "ignore" elements and elements
// without an opacity are left out, unknown modes stay.
bool colorBlendPrep(interfaces::INode* node, void* userData) {
    if (!getNodeInfo<ColorBlendNodeInfo>(node, userData, texturePrep)) return false;
    auto* r = static_cast<ColorBlendNodeInfo*>(userData);
    // If prep runs again on this record, the old layers would otherwise stay in front of the new
    // ones.
    r->layers.clear();
    const Input colors = Node(node).input("colors");
    const uint64_t n = colors.inputCount();
    for (uint64_t i = 0; i < n; ++i) {
        const Input element = colors.input(i);
        const int32_t mode = parseBlendMode(element.input("blendMode").asString());
        if (mode == kBlendIgnore || !element.hasInput(hl::String("opacity"))) continue;
        ColorBlendLayer& layer = r->layers.emplace_back();
        layer.mode = mode;
        bindElementInput(node, layer.color, element.input("color").path());
        bindElementInput(node, layer.opacity, element.input("opacity").path());
    }
    return true;
}

bool colorBlendEval(EvalCtx* ctx, void* out) {
    const ColorBlendNodeInfo* r = nodeInfoOf<ColorBlendNodeInfo>(ctx);
    if (!r) return false;
    if (r->layers.empty()) return writeBlack(ctx, out);
    hl::korvel::FloatStateHold hold;

    // The bottom colour is taken as it is: its mode and opacity are not read.
    const ColorBlendLayer& bottom = r->layers.back();
    const Rgba base = readInput(bottom.color, ctx);
    double C[3] = {base.r, base.g, base.b};
    double A = base.a;
    // Tests before decrementing, so the unsigned index cannot wrap into the loop: three layers
    // visit 1, then 0.
    for (size_t i = r->layers.size() - 1; i-- > 0;) {
        const ColorBlendLayer& layer = r->layers[i];
        const Rgba L = readInput(layer.color, ctx);
        const double w = readInput(layer.opacity, ctx) * L.a;
        if (layer.mode != kBlendUnknown) {
            const double l[3] = {L.r, L.g, L.b};
            for (int k = 0; k < 3; ++k) {
                // Multiply with C 0.4, l 0.5 and w 0.5 gives 0.2 * 0.5 + 0.5 * 0.4 = 0.3.
                C[k] = blendChannel(layer.mode, C[k], l[k]) * w + (1 - w) * C[k];
            }
        }
        // Alpha adds up without the opacity, for unknown modes too; 0.5 and 0.7 make 1.2, clamped
        // later.
        A += L.a;
    }

    if (r->outVector.is(ctx)) return writeResult(out, Vec3{C[0], C[1], C[2]});
    if (r->outVectorInv.is(ctx)) return writeResult(out, Vec3{1 - C[0], 1 - C[1], 1 - C[2]});
    const Rgba c{clamp01(C[0]), clamp01(C[1]), clamp01(C[2]), clamp01(A)};
    if (r->texture.outAlphaInv.is(ctx)) return writeResult(out, clamp01(1 - A));
    if (r->texture.outAverageInv.is(ctx)) {
        return writeResult(out, ((1 - c.g) + (1 - c.b) + (1 - c.r)) * kThird);
    }
    return writeTextureOutput(r->texture, ctx, c, out);
}

bool colorBlendFree(interfaces::INode*, void** userData) { return freeNodeInfo(userData); }
