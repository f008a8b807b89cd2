// defaultUVs and namedUV: the hidden nodes through which the render scene build routes a
// mesh's UV sets into "uvCoord" inputs. Both hand a set on unreduced.
#include <tuple>

#include "korvel_nodes.h"

using namespace hl::korvel_nodes;

namespace {

// A UV set of the context as doubles; null when the context has no such set (a context made
// outside the render core may carry fewer than sixteen).
const hl::math::VecT<2, float>* uvSet(const EvalCtx* ctx, uint64_t index) {
    if (!ctx->uvs() || index >= ctx->numUVs()) return nullptr;
    return ctx->uvs() + index;
}

bool writeUv(void* out, const hl::math::VecT<2, float>* uv) {
    return writeResult(out, uv ? Vec2{uv->x, uv->y} : Vec2{});
}

}  // namespace

bool defaultUVsInit(interfaces::INode* node, void** userData) {
    return initNodeInfo<DefaultUVsNodeInfo>(node, userData);
}

bool defaultUVsPrep(interfaces::INode* node, void* userData) {
    return node_info::checkNodeAndData(node, userData, "getNodeInfo");
}

// Output uvN gives set N; without the set, or for an output of another node, (0, 0).
bool defaultUVsEval(EvalCtx* ctx, void* out) {
    const DefaultUVsNodeInfo* r = nodeInfoOf<DefaultUVsNodeInfo>(ctx);
    if (!r) return false;
    int64_t index = -1, k = 0;
    std::apply([&](auto... m) { ((index < 0 && (r->*m).is(ctx) ? index = k : 0, ++k), ...); },
               DefaultUVsNodeInfo::entries());
    return writeUv(out, index >= 0 ? uvSet(ctx, uint64_t(index)) : nullptr);
}

bool defaultUVsFree(interfaces::INode*, void** userData) { return freeNodeInfo(userData); }

bool namedUVInit(interfaces::INode* node, void** userData) {
    return initNodeInfo<NamedUVNodeInfo>(node, userData);
}

bool namedUVPrep(interfaces::INode* node, void* userData) {
    return node_info::checkNodeAndData(node, userData, "getNodeInfo");
}

// The set the map holds for the shaded instance's transform; set 0 for a transform it does not
// know. Without UV sets (0, 0) and false.
bool namedUVEval(EvalCtx* ctx, void* out) {
    const NamedUVNodeInfo* r = nodeInfoOf<NamedUVNodeInfo>(ctx);
    if (!r) return false;
    int64_t index = 0;
    if (ctx->xform) {
        const auto key = uint64_t(reinterpret_cast<uintptr_t>(ctx->xform));
        if (const auto* entry = r->uvChannels.find(key)) index = entry->value;
    }
    const auto* uv = index >= 0 ? uvSet(ctx, uint64_t(index)) : nullptr;
    writeUv(out, uv);
    return out && uv;
}

bool namedUVFree(interfaces::INode*, void** userData) { return freeNodeInfo(userData); }
