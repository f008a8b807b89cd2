// colorRamp: a value looked up on colour stops sorted by position, in one of three modes. The
// sort and the division for each span are done in Prep; Eval scans the sorted positions.
#include <algorithm>
#include <numeric>
#include <vector>

#include "korvel_nodes.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/node.h"

using namespace hl::korvel_nodes;

namespace {

// Turns a list of stops into sorted rows in Prep, then finds the span around a value in Eval and
// mixes or picks from its two colours. Each row points into the record's stops vector, so that
// vector must not be resized once the rows are filled. Positions are fixed during Prep, while the
// colours are read at each shading point.
enum RampMode : int32_t { kClosest, kLinear, kSmoothStep };

// Stops closer than this take the lower colour instead of dividing by the gap.
constexpr double kMinGap = 1.1754943508222875e-38;  // 2^-126

Rgba mix(const Rgba& lo, const Rgba& hi, double t) {
    return {lo.r * (1 - t) + hi.r * t, lo.g * (1 - t) + hi.g * t, lo.b * (1 - t) + hi.b * t,
            lo.a * (1 - t) + hi.a * t};
}

// Values beyond the end stops take the end colour, and no stops give opaque black.
Rgba lookUp(const ColorRampNodeInfo& r, double v, EvalCtx* ctx) {
    const auto& rows = r.sortedStops;
    const size_t n = rows.size();
    if (n == 0) return {0, 0, 0, 1};
    if (n == 1 || v <= rows[0].position) return readInput(*rows[0].stop, ctx);
    if (n == 2 && v >= rows[1].position) return readInput(*rows[1].stop, ctx);
    // Finds the first stop not below v, so lo < v <= hi. With two stops at 0.5, a value of 0.5
    // ends on the first and 0.6 starts from the second, which makes a hard edge.
    size_t i = 1;
    while (i < n && rows[i].position < v) ++i;
    if (i == n) return readInput(*rows[n - 1].stop, ctx);
    const ColorRampSortedStop& lo = rows[i - 1];
    const ColorRampSortedStop& hi = rows[i];
    if (r.mode == kClosest) {
        // A tie goes to the lower stop.
        return readInput(hi.position - v < v - lo.position ? *hi.stop : *lo.stop, ctx);
    }
    const Rgba cl = readInput(*lo.stop, ctx);
    const Rgba cu = readInput(*hi.stop, ctx);
    // Stops at 0.2 and 0.6 have a reciprocal of 2.5, so 0.3 gives t = 0.25; smooth step turns that
    // into about 0.156.
    const double t = (v - lo.position) * hi.spanReciprocal;
    if (r.mode == kSmoothStep) {
        const float tf = float(t);
        return mix(cl, cu, double((3.0f - 2.0f * tf) * tf * tf));
    }
    return mix(cl, cu, t);
}

}  // namespace

bool colorRampInit(interfaces::INode* node, void** userData) {
    if (!initNodeInfo<ColorRampNodeInfo>(node, userData, textureInit)) return false;
    auto* r = static_cast<ColorRampNodeInfo*>(*userData);
    r->sortedStops.clear();
    r->stops.clear();
    return true;
}

bool colorRampPrep(interfaces::INode* node, void* userData) {
    if (!getNodeInfo<ColorRampNodeInfo>(node, userData, texturePrep)) return false;
    auto* r = static_cast<ColorRampNodeInfo*>(userData);
    const Node handle(node);
    const Input stops = handle.input("stops");
    const uint64_t n = stops.inputCount();

    const hl::String mode = handle.input("mode").asString();
    // An unrecognised mode name falls back to linear.
    r->mode = mode == hl::String("closest")      ? kClosest
              : mode == hl::String("smoothStep") ? kSmoothStep
                                                 : kLinear;

    r->sortedStops.clear();
    r->stops.clear();
    // Full size before the rows take addresses below; growing later could leave them dangling.
    r->stops.resize(n);
    r->sortedStops.resize(n);
    // A connected position is evaluated here once, never per shading point.
    std::vector<double> positions(n);
    for (uint64_t i = 0; i < n; ++i) {
        const Input element = stops.input(i);
        positions[i] = element.input("position").asReal(true, nullptr);
        bindElementInput(node, r->stops[i], element.input("color").path());
    }
    std::vector<uint64_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    // Stable, so stops at the same position keep their element order, which decides the side of
    // the edge each one colours.
    std::stable_sort(order.begin(), order.end(),
                     [&](uint64_t a, uint64_t b) { return positions[a] < positions[b]; });
    for (uint64_t k = 0; k < n; ++k) {
        ColorRampSortedStop& row = r->sortedStops[k];
        row.stop = &r->stops[order[k]];
        row.position = positions[order[k]];
        // The first row has no span below it and keeps 0.
        row.spanReciprocal = 0;
        if (k > 0) {
            const double gap = row.position - r->sortedStops[k - 1].position;
            if (gap >= kMinGap) row.spanReciprocal = 1 / gap;
        }
    }
    return true;
}

bool colorRampEval(EvalCtx* ctx, void* out) {
    const ColorRampNodeInfo* r = nodeInfoOf<ColorRampNodeInfo>(ctx);
    if (!r) return false;
    const double v = readInput(r->value, ctx);
    return writeTextureOutput(r->texture, ctx, lookUp(*r, v, ctx), out);
}

bool colorRampFree(interfaces::INode*, void** userData) { return freeNodeInfo(userData); }
