// quickMaterial: one kind of material picked by name, whose Prep builds that kind's hidden
// network under "<name>_<kind>" and then finishes its top node: opacity and normal handed over
// (to every element of a blend), the bevel, and the network's dependencies prepared. A colour
// texture whose file exists also drives opacity and normal when the artist left them alone.
#include <cmath>

#include "korvel_sdk/output.h"
#include "quick_material.h"
#include "smart_node.h"

using namespace hl::korvel_nodes;

namespace {

using S = hl::String;

/// The colour texture's own file is there: only then do its alpha and normal count.
bool namesExistingFile(const Node& texture) {
    return texture && texture.isPath() && hl::Path(texture.asPath(), true).isFile();
}

/// Connects the top node's input name (each blend element's instead, the blend's own being
/// disconnected) to src; an empty src disconnects.
void handOver(Node& top, const char* name, const Output& src) {
    const S input(name);
    if (!top.isTypeOf(S("blendMaterial"))) {
        if (top.hasInput(input)) top[name].connect(src);
        return;
    }
    if (top.hasInput(input)) top[name].disconnect();
    Input materials = top["materials"];
    const uint64_t n = materials.inputCount();
    for (uint64_t i = 0; i < n; ++i) {
        Node m = materials.input(i).input("material").asNode(false);
        if (m && m.hasInput(input)) m[name].connect(src);
    }
}

}  // namespace

bool quickMaterialInit(interfaces::INode* node, void** userData) {
    return initNodeInfo<QuickMaterialNodeInfo>(node, userData);
}

bool quickMaterialPrep(interfaces::INode* node, void* userData) {
    // The top name stays until the new network stands.
    QuickMaterialNodeInfo* record = beginSmartPrep<QuickMaterialNodeInfo>(node, userData, false);
    if (!record) return false;
    const SmartNetwork net(node);
    QuickNetworkInputs q;
    q.node = net.node();
    q.scene = q.node.scene(true);
    q.kind = net.input("type").asString(true, nullptr);
    const Input opacity = net.input("opacity");
    const Input normal = net.input("normal");
    q.color = net.input("color");
    q.roughness = net.input("roughness");
    q.specularity = net.input("specularity");
    q.translucence = net.input("translucence");
    q.topcoat = net.input("topcoat");
    q.rough = clampOrLow(q.roughness.asReal(true, nullptr), 0, 100);
    q.spec = clampOrLow(q.specularity.asReal(true, nullptr), 0, 1);
    q.transl = clampOrLow(q.translucence.asReal(true, nullptr), 0, 1);

    const Node colorNode = q.color.connected() ? q.color.output().node() : Node();
    const bool colorFile = namesExistingFile(colorNode);
    const bool autoAlpha = !opacity.connected() && std::abs(100 - opacity.asReal(false)) < 1e-12 &&
                           colorNode && colorNode.hasOutput(S("outAlpha")) && colorFile;
    const bool autoNormal =
        !normal.connected() && colorNode && colorNode.hasOutput(S("outNormal")) && colorFile;

    q.base = q.node.name() + "_" + q.kind;
    Node top = buildQuickNetwork(q);
    record->outNodeName = top.name();

    handOver(top, "opacity", autoAlpha ? colorNode.output("outAlpha") : opacity.output());
    handOver(top, "normal", autoNormal ? colorNode.output("outNormal") : normal.output());
    top["bevel"].set(net.input("bevel").asNode(false));
    if (top.isTypeOf(S("blendMaterial"))) top["normal"].disconnect();
    for (Node dependency : top.dependencies(true, false)) dependency.nodePrep();
    return true;
}

bool quickMaterialEval(EvalCtx* ctx, void* out) {
    const QuickMaterialNodeInfo* record = nodeInfoOf<QuickMaterialNodeInfo>(ctx);
    if (!record) return false;
    if (record->outNode.is(ctx)) return writeResult(out, record->outNodeName);
    if (record->outColor.is(ctx)) return writeResult(out, readInput(record->color, ctx));
    return false;
}

bool quickMaterialFree(interfaces::INode*, void** userData) { return freeNodeInfo(userData); }

bool quickMaterialChanged(interfaces::INode*, interfaces::IInput* input) {
    if (!input) return true;
    Input edited(input);
    if (edited.name() != "type") return true;
    Node owner = edited.node();
    const S kind = owner["type"].asString(false);
    int64_t priority = 0;
    if (kind == "liquid")
        priority = 2;
    else if (kind == "glass" || kind == "gem" || kind == "archGlass")
        priority = 1;
    owner["priority"].setInt(priority);
    return true;
}
