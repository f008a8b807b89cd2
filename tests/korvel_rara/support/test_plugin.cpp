// A plug-in module for the loader tests: one node type and one drop behaviour. Its load
// counter is a static, so a reload that really unloaded the module counts from 1 again.

#include <string>

#include "rara/MFnAttribute.h"
#include "rara/MFnPlugin.h"
#include "rara/MPxDragAndDropBehavior.h"

// MStatus is a plain value (one enum): returning it through the C names is what the loader
// expects.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wreturn-type-c-linkage"
#endif

namespace {

int loads = 0;
MObject value;

class TestPluginNode : public MPxNode {
public:
    static void* creator() { return new TestPluginNode; }
    static MStatus initialize() {
        MFnNumericAttribute fn;
        MStatus s;
        value = fn.create("value", "v", MFnNumericData::kFloat, 1.0, &s);
        if (!s) return s;
        return addAttribute(value);
    }
};

class TestBehavior : public MPxDragAndDropBehavior {
public:
    static void* creator() { return new TestBehavior; }
};

}  // namespace

RARA_PLUGIN_EXPORT MStatus initializePlugin(MObject plugin) {
    MStatus status;
    MFnPlugin fn(plugin, "Test Vendor", "1.0", "Any", &status);
    if (!status) return status;
    ++loads;
    fn.setName("testPlugin " + std::to_string(loads) + " " + fn.loadPath().str(), false);
    const MString classification("loads:" + std::to_string(loads));
    status = fn.registerNode("testPluginNode", MTypeId(0x7000, 1), TestPluginNode::creator,
                             TestPluginNode::initialize, MPxNode::kDependNode, &classification);
    if (!status) return status;
    return fn.registerDragAndDropBehavior("testBehavior", TestBehavior::creator);
}

RARA_PLUGIN_EXPORT MStatus uninitializePlugin(MObject plugin) {
    MFnPlugin fn(plugin);
    MStatus status = fn.deregisterDragAndDropBehavior("testBehavior");
    if (!status) return status;
    return fn.deregisterNode(MTypeId(0x7000, 1));
}
