// metal: one hidden conductor, "<name>_custom", with half the node's roughness. A preset type
// drives its reflectance from a hidden complexIor, "<name>_ior", of the same name, whose tables
// the render core reads through that connection; "custom" gives it the node's colour.
#include "korvel_sdk/output.h"
#include "smart_node.h"

using namespace hl::korvel_nodes;

bool metalInit(interfaces::INode* node, void** userData) {
    return initNodeInfo<MetalNodeInfo>(node, userData);
}

bool metalPrep(interfaces::INode* node, void* userData) {
    MetalNodeInfo* record = beginSmartPrep<MetalNodeInfo>(node, userData);
    if (!record) return false;
    const SmartNetwork net(node);
    const Input type = net.input("type");
    const Input color = net.input("color");
    const Input roughness = net.input("roughness");
    Node conductor = net.hidden("_custom", "conductor");
    copyMatchingInputs(net.node(), conductor);
    copyInputValue(conductor["roughness"], roughness);
    // A plain set: the roughness connection just copied stays.
    conductor["roughness"] = clampOrLow(roughness.asReal(true, nullptr), 0, 100) / 2;
    Input reflectance = conductor["reflectance"];
    if (type.asString(false) != "custom") {
        Node ior = net.hidden("_ior", "complexIor");
        ior["type"].set(type);
        // The colour as that node's previous Prep left it; what renders is the connection.
        const Output iorColor = ior.output("outColor");
        reflectance = iorColor.asRgba();
        reflectance.connect(iorColor);
        record->outNodeName = conductor.name();
        ior.nodePrep();
        conductor.nodePrep();
        return true;
    }
    // The colour's value and connection: an unconnected colour also drops a complexIor
    // connection an earlier Prep made.
    copyInputValue(reflectance, color);
    record->outNodeName = conductor.name();
    conductor.nodePrep();
    return true;
}

bool metalEval(EvalCtx* ctx, void* out) { return smartNodeEval<MetalNodeInfo>(ctx, out); }

bool metalFree(interfaces::INode*, void** userData) { return freeNodeInfo(userData); }
