// ceramic and plastic: an almost fully rough conductor base, "<name>_base", whose reflectance is
// the colour, under a clear coat, "<name>_layer", whose ior follows specularity and whose
// roughness is half the node's. Their Eval and Free are glass's bodies.
#include <cmath>

#include "smart_node.h"

using namespace hl::korvel_nodes;

namespace {

struct CoatConstants {
    double baseRoughness;
    double iorSlope;  ///< per unit of specularity
    double iorOffset;
};

constexpr CoatConstants kCeramic{92.5, 0.2, 1.35};
constexpr CoatConstants kPlastic{100, 0.35, 1.05};

template <class R>
bool prepCoatedConductor(interfaces::INode* node, void* userData, const CoatConstants& k) {
    R* record = beginSmartPrep<R>(node, userData);
    if (!record) return false;
    const SmartNetwork net(node);
    const Input color = net.input("color");
    const Input roughness = net.input("roughness");
    const Input specularity = net.input("specularity");
    Node base = net.hidden("_base", "conductor");
    Node coat = net.hidden("_layer", "layer");
    copyMatchingInputs(net.node(), base);
    base["layer"] = coat;
    copyInputValue(base["reflectance"], color);
    // A plain set: a roughness connection the matching copy gave the base stays.
    base["roughness"] = k.baseRoughness;
    coat["ior"] = clampOrLow(specularity.asReal(true, nullptr), 0, 1) * k.iorSlope + k.iorOffset;
    coat["roughness"] = clampOrLow(roughness.asReal(true, nullptr), 0, 100) / 2;
    record->outNodeName = base.name();
    base.nodePrep();
    coat.nodePrep();
    return true;
}

}  // namespace

bool ceramicInit(interfaces::INode* node, void** userData) {
    return initNodeInfo<CeramicNodeInfo>(node, userData);
}

bool ceramicPrep(interfaces::INode* node, void* userData) {
    return prepCoatedConductor<CeramicNodeInfo>(node, userData, kCeramic);
}

bool plasticInit(interfaces::INode* node, void** userData) {
    return initNodeInfo<PlasticNodeInfo>(node, userData);
}

bool plasticPrep(interfaces::INode* node, void* userData) {
    return prepCoatedConductor<PlasticNodeInfo>(node, userData, kPlastic);
}
