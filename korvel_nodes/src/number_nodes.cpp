// number and percent: a value clamped into a range, its place in the range, and as text.
#include "korvel_nodes.h"

using namespace hl::korvel_nodes;

namespace {

// The upper bound is tested first, so with min > max every value not above max gives min.
double clampValue(double v, double lo, double hi) {
    // A NaN fails both tests and gives lo. With lo = 0 and hi = 10, 15 gives 10 and -3 gives 0.
    if (v > hi) return hi;
    if (v > lo) return v;
    return lo;
}

}  // namespace

bool numberInit(interfaces::INode* node, void** userData) {
    return initNodeInfo<NumberNodeInfo>(node, userData);
}

bool numberPrep(interfaces::INode* node, void* userData) {
    return getNodeInfo<NumberNodeInfo>(node, userData);
}

bool numberEval(EvalCtx* ctx, void* out) {
    const NumberNodeInfo* r = nodeInfoOf<NumberNodeInfo>(ctx);
    if (!r) return false;
    // Read before the output is known because all three outputs use it; the bounds are read only
    // inside the branch that needs them.
    const double v = readInput(r->value, ctx);
    if (r->outValue.is(ctx)) {
        const double lo = readInput(r->min, ctx);
        const double hi = readInput(r->max, ctx);
        return writeResult(out, clampValue(v, lo, hi));
    }
    if (r->outPercent.is(ctx)) {
        const double lo = readInput(r->min, ctx);
        const double hi = readInput(r->max, ctx);
        // Uses the unclamped value and is a fraction, not a number out of 100: 15 in the range 0
        // to 10 gives 1.5.
        return writeResult(out, (v - lo) / (hi - lo));
    }
    if (r->outString.is(ctx)) {
        const double lo = readInput(r->min, ctx);
        const double hi = readInput(r->max, ctx);
        // Checked before the text is formatted, so a call without a destination builds no string.
        if (!out) return false;
        // The text shows the clamped value, in step with outValue: 15 in 0 to 10 is written as 10.
        return writeResult(out, hl::String::format(clampValue(v, lo, hi)));
    }
    return false;
}

bool numberFree(interfaces::INode*, void** userData) { return freeNodeInfo(userData); }

bool percentInit(interfaces::INode* node, void** userData) {
    return initNodeInfo<PercentNodeInfo>(node, userData);
}

bool percentPrep(interfaces::INode* node, void* userData) {
    return getNodeInfo<PercentNodeInfo>(node, userData);
}

bool percentEval(EvalCtx* ctx, void* out) {
    const PercentNodeInfo* r = nodeInfoOf<PercentNodeInfo>(ctx);
    if (!r) return false;
    const double v = readInput(r->value, ctx);
    if (r->outValue.is(ctx)) {
        const double lo = readInput(r->min, ctx);
        const double hi = readInput(r->max, ctx);
        // Here outValue is the place in the range, computed as number's outPercent is: 30 between
        // 20 and 40 gives 0.5. Values outside the range fall below 0 or above 1.
        return writeResult(out, (v - lo) / (hi - lo));
    }
    if (r->outString.is(ctx)) {
        if (!out) return false;
        // The text is the input value as read, neither clamped nor turned into the fraction, so
        // the range has no effect on it.
        return writeResult(out, hl::String::format(v));
    }
    return false;
}

bool percentFree(interfaces::INode*, void** userData) { return freeNodeInfo(userData); }
