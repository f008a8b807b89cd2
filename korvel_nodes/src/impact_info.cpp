// impactInfo: the hidden node that hands the render core's tangent frame and bounding box of
// the hit being shaded to the nodes connected to it.
#include "korvel_nodes.h"

using namespace hl::korvel_nodes;

bool impactInfoInit(interfaces::INode* node, void** userData) {
    return initNodeInfo<ImpactInfoNodeInfo>(node, userData);
}

bool impactInfoPrep(interfaces::INode* node, void* userData) {
    return node_info::checkNodeAndData(node, userData, "getNodeInfo");
}

bool impactInfoEval(EvalCtx* ctx, void* out) {
    const ImpactInfoNodeInfo* r = nodeInfoOf<ImpactInfoNodeInfo>(ctx);
    if (!r) return false;
    if (r->tangentFrame.is(ctx)) return writeResult(out, ctx->tangentFrame());
    if (r->bboxMin.is(ctx) || r->bboxMax.is(ctx)) {
        const hl::math::AabbT<double> box = ctx->bbox();
        const auto& c = r->bboxMin.is(ctx) ? box.min : box.max;
        return writeResult(out, Pos3{c.x, c.y, c.z});
    }
    return false;
}

/// One body for the records whose only owned members are their entries' texts.
bool impactInfoFree(interfaces::INode*, void** userData) { return freeNodeInfo(userData); }
