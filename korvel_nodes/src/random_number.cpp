// randomNumber: a uniform value between mean - deviation and mean + deviation, fresh per
// evaluation (seeds walking up from the seed input) or fixed per shaded instance (seed < 0).
#include "hl/random.h"
#include "korvel_nodes.h"

using namespace hl::korvel_nodes;

bool randomNumberInit(interfaces::INode* node, void** userData) {
    return initNodeInfo<RandomNumberNodeInfo>(node, userData);
}

bool randomNumberPrep(interfaces::INode* node, void* userData) {
    if (!getNodeInfo<RandomNumberNodeInfo>(node, userData)) return false;
    auto* r = static_cast<RandomNumberNodeInfo*>(userData);
    const int64_t seed = prepInput(r->seed);
    r->nextSeed.exchange(seed < 0 ? 0 : seed);
    return true;
}

bool randomNumberEval(EvalCtx* ctx, void* out) {
    const RandomNumberNodeInfo* r = nodeInfoOf<RandomNumberNodeInfo>(ctx);
    if (!r) return false;
    const int64_t seed = readInput(r->seed, ctx);
    const double mean = readInput(r->mean, ctx);
    const double deviation = readInput(r->deviation, ctx);
    // The counter advances even when another output is asked: one seed per call.
    const uint64_t s = seed < 0 ? ctx->hash() : uint64_t(r->nextSeed.fetch_add(1));
    hl::PcgRng rng(s);
    const double u = rng.uniformDouble();
    if (!r->outValue.is(ctx)) return false;
    return writeResult(out, (1 - u) * (mean - deviation) + u * (mean + deviation));
}

bool randomNumberFree(interfaces::INode*, void** userData) { return freeNodeInfo(userData); }
