// carPaint, principled and uber: smart nodes whose Prep reads the node's inputs directly, so
// their record holds only outNode and the top name. Each has an Init of its own (the same
// steps); one Eval and one Free body serve all three names.
#include "smart_node.h"

using namespace hl::korvel_nodes;

bool carPaintInit(interfaces::INode* node, void** userData) {
    return initNodeInfo<OutNodeInfo>(node, userData);
}

bool principledInit(interfaces::INode* node, void** userData) {
    return initNodeInfo<OutNodeInfo>(node, userData);
}

bool uberInit(interfaces::INode* node, void** userData) {
    return initNodeInfo<OutNodeInfo>(node, userData);
}

bool carPaintEval(EvalCtx* ctx, void* out) { return smartNodeEval<OutNodeInfo>(ctx, out); }
bool principledEval(EvalCtx* ctx, void* out) KORVEL_SAME_BODY(carPaintEval);
bool uberEval(EvalCtx* ctx, void* out) KORVEL_SAME_BODY(carPaintEval);

bool carPaintFree(interfaces::INode*, void** userData) { return freeNodeInfo(userData); }
bool principledFree(interfaces::INode* node, void** userData) KORVEL_SAME_BODY(carPaintFree);
bool uberFree(interfaces::INode* node, void** userData) KORVEL_SAME_BODY(carPaintFree);
