// decimalTime: a decimal hour split into whole hours, minutes and seconds, once per Prep.
#include <algorithm>

#include "korvel_nodes.h"

using namespace hl::korvel_nodes;

namespace {

uint64_t clampTo(int64_t v, int64_t hi) { return uint64_t(std::clamp<int64_t>(v, 0, hi)); }

}  // namespace

bool decimalTimeInit(interfaces::INode* node, void** userData) {
    return initNodeInfo<DecimalTimeNodeInfo>(node, userData);
}

bool decimalTimePrep(interfaces::INode* node, void* userData) {
    if (!getNodeInfo<DecimalTimeNodeInfo>(node, userData)) return false;
    auto* r = static_cast<DecimalTimeNodeInfo*>(userData);
    const double t = prepInput(r->time);
    // Every conversion truncates toward zero; each part is clamped on its own.
    const auto h = int64_t(t);
    const double m0 = (t - double(h)) * 60;
    const auto m = int64_t(m0);
    const auto s = int64_t((m0 - double(m)) * 60);
    r->hour = clampTo(h, 24);
    r->minute = clampTo(m, 60);
    r->second = clampTo(s, 60);
    return true;
}

bool decimalTimeEval(EvalCtx* ctx, void* out) {
    const DecimalTimeNodeInfo* r = nodeInfoOf<DecimalTimeNodeInfo>(ctx);
    if (!r) return false;
    if (r->outHour.is(ctx)) return writeResult(out, r->hour);
    if (r->outMinute.is(ctx)) return writeResult(out, r->minute);
    if (r->outSecond.is(ctx)) return writeResult(out, r->second);
    return false;
}

bool decimalTimeFree(interfaces::INode*, void** userData) { return freeNodeInfo(userData); }
