// glass and water: one hidden dielectric, "<name>_base", carrying the colour as transmittance.
// glass also owns the Eval and Free bodies that ceramic, plastic and urethane export under their
// names: the four records share one layout.
#include <algorithm>
#include <cmath>
#include <tuple>
#include <type_traits>

#include "hl/log.h"
#include "korvel_sdk/scene.h"
#include "smart_node.h"

using namespace hl::korvel_nodes;

namespace {

template <class Entries>
struct EntryTypes;
template <class... Members>
struct EntryTypes<std::tuple<Members...>> {
    using type = std::tuple<typename node_info::MemberOf<Members>::type...>;
};

// The same entry types in the same order, then the top name: one layout.
template <class R>
constexpr bool sameShapeAsGlass() {
    return std::is_same_v<typename EntryTypes<decltype(R::entries())>::type,
                          typename EntryTypes<decltype(GlassNodeInfo::entries())>::type> &&
           std::is_same_v<decltype(R::outNodeName), hl::String> &&
           sizeof(R) == sizeof(GlassNodeInfo);
}
static_assert(sameShapeAsGlass<CeramicNodeInfo>() && sameShapeAsGlass<PlasticNodeInfo>() &&
                  sameShapeAsGlass<UrethaneNodeInfo>(),
              "one Eval body reads the records of ceramic, glass, plastic and urethane");

// The renderer takes indices from 0.1 to 8. One outside is said here, where the user's input is
// known, and the dielectric gets the index the render uses: the nearest end of the range, or for
// a value that is no number at all, the material's default.
constexpr double kLowestIor = 0.1;
constexpr double kHighestIor = 8.0;

void checkIor(Node& base, const Input& ior, const Node& material) {
    if (ior.connected()) return;
    const double value = ior.asReal(false);
    if (value >= kLowestIor && value <= kHighestIor) return;
    double used = std::clamp(value, kLowestIor, kHighestIor);
    if (std::isnan(value)) {
        const Node def = material.scene().findDef(material.type());
        used = def ? def["ior"].asReal(false) : kLowestIor;
    }
    hl::logWarning("The index of refraction %s is %g, outside %g to %g: %g is used.",
                   ior.path().buf(), value, kLowestIor, kHighestIor, used);
    base["ior"] = used;
}

}  // namespace

bool glassInit(interfaces::INode* node, void** userData) {
    return initNodeInfo<GlassNodeInfo>(node, userData);
}

bool glassPrep(interfaces::INode* node, void* userData) {
    GlassNodeInfo* record = beginSmartPrep<GlassNodeInfo>(node, userData);
    if (!record) return false;
    const SmartNetwork net(node);
    const Input color = net.input("color");
    const Input roughness = net.input("roughness");
    const Input ior = net.input("ior");
    Node base = net.hidden("_base", "dielectric");
    copyMatchingInputs(net.node(), base);
    base["depth"] = 10.0;  // centimetres
    copyInputValue(base["transmittance"], color);
    copyInputValue(base["roughness"], roughness);
    // The glass's own stored value, and whatever (a complexIor) drives it.
    mirrorInput(base["ior"], ior);
    checkIor(base, ior, net.node());
    record->outNodeName = base.name();
    base.nodePrep();
    return true;
}

bool glassEval(EvalCtx* ctx, void* out) { return smartNodeEval<GlassNodeInfo>(ctx, out); }
bool ceramicEval(EvalCtx* ctx, void* out) KORVEL_SAME_BODY(glassEval);
bool plasticEval(EvalCtx* ctx, void* out) KORVEL_SAME_BODY(glassEval);
bool urethaneEval(EvalCtx* ctx, void* out) KORVEL_SAME_BODY(glassEval);

bool glassFree(interfaces::INode*, void** userData) { return freeNodeInfo(userData); }
bool ceramicFree(interfaces::INode* node, void** userData) KORVEL_SAME_BODY(glassFree);
bool plasticFree(interfaces::INode* node, void** userData) KORVEL_SAME_BODY(glassFree);
bool urethaneFree(interfaces::INode* node, void** userData) KORVEL_SAME_BODY(glassFree);

bool waterInit(interfaces::INode* node, void** userData) {
    return initNodeInfo<WaterNodeInfo>(node, userData);
}

bool waterPrep(interfaces::INode* node, void* userData) {
    WaterNodeInfo* record = beginSmartPrep<WaterNodeInfo>(node, userData);
    if (!record) return false;
    const SmartNetwork net(node);
    const Input color = net.input("color");
    Node base = net.hidden("_base", "dielectric");
    // The matching copy is the only way ior (value and connection) reaches the dielectric.
    copyMatchingInputs(net.node(), base);
    checkIor(base, net.input("ior"), net.node());
    base["depth"] = 1000.0;
    copyInputValue(base["transmittance"], color);
    record->outNodeName = base.name();
    base.nodePrep();
    return true;
}

bool waterEval(EvalCtx* ctx, void* out) { return smartNodeEval<WaterNodeInfo>(ctx, out); }

bool waterFree(interfaces::INode*, void** userData) { return freeNodeInfo(userData); }
