#include "plugin/node_registration.h"

#include "hl/os.h"
#include "rara/MGlobal.h"
#include "rara/MHWRender.h"
#include "tables/name_tables.h"

namespace hl::korvel_rara {

namespace {

using nodes::NodeInfo;
using nodes::NodeInfoRegistry;

bool hasBase(const NodeInfo& info, const char* base) {
    for (const MString& b : info.baseTypes)
        if (b == MString(base)) return true;
    return false;
}

/// Folds one call into the loop's result and status, reporting a failure.
void fold(const MStatus& call, const char* file, int line, bool& result, MStatus& status) {
    if (call.error()) call.pAPIerror(file, line);
    result = result && !call.error();
    status = call;
}

}  // namespace

bool developerMode() { return hl::os::getEnv("KORVEL_DEV").trim(true, true) == "1"; }

bool skipNodeType(bool developerMode, const NodeInfo& info) {
    if (developerMode) return false;
    // Type ids carry the type's index; those past the last released index stay out.
    if (info.typeId.id() > MTypeId(nodes::kTypeIdPrefix, 122).id()) return true;
    const hl::String name = info.typeName.asUTF8();
    if (releasedTypes.contains(name)) return false;
    if (devOnlyTypes.contains(name)) return true;
    if (name != "korvelIesLight" && hasBase(info, "korvelGeometry")) return true;
    if (name != "korvelGrass" && hasBase(info, "korvelModifier")) return true;
    return false;
}

MStringArray nodeTypeNames() {
    MStringArray names;
    NodeInfoRegistry& registry = nodes::nodeInfos();
    for (size_t b = 0; b < NodeInfoRegistry::kBucketCount; ++b)
        for (const NodeInfoRegistry::Entry& e : registry.bucket(b)) names.append(e.key);
    return names;
}

namespace {

/// Calls fn for every registry type that the developer-mode rule, read afresh, keeps.
template <typename Fn>
void forEachKeptType(Fn fn) {
    const bool dev = developerMode();
    const MStringArray names = nodeTypeNames();
    for (unsigned int i = 0; i < names.length(); ++i) {
        NodeInfoRegistry::Entry* entry = nodes::findNodeInfo(nodes::nodeInfos(), names[i]);
        if (entry && !skipNodeType(dev, entry->record)) fn(entry->record);
    }
}

}  // namespace

bool registerNodeTypes(MFnPlugin& plugin, MStatus& status) {
    status = MS::kSuccess;
    bool result = true;
    forEachKeptType([&](const NodeInfo& r) {
        fold(plugin.registerNode(r.typeName, r.typeId, r.creator, r.initialize,
                                 static_cast<MPxNode::Type>(r.nodeType), &r.classification),
             __FILE__, __LINE__, result, status);
        if (r.surfaceOverrideCreator)
            fold(MHWRender::MDrawRegistry::registerSurfaceShadingNodeOverrideCreator(
                     r.drawClassification, r.registrantId, r.surfaceOverrideCreator),
                 __FILE__, __LINE__, result, status);
        if (r.shadingOverrideCreator)
            fold(MHWRender::MDrawRegistry::registerShadingNodeOverrideCreator(
                     r.drawClassification, r.registrantId, r.shadingOverrideCreator),
                 __FILE__, __LINE__, result, status);
    });
    MGlobal::sourceFile("korvel_sdk.mel");
    return result;
}

bool deregisterNodeTypes(MFnPlugin& plugin, MStatus& status) {
    status = MS::kSuccess;
    bool result = true;
    forEachKeptType([&](const NodeInfo& r) {
        fold(plugin.deregisterNode(r.typeId), __FILE__, __LINE__, result, status);
        if (r.surfaceOverrideCreator)
            fold(MHWRender::MDrawRegistry::deregisterSurfaceShadingNodeOverrideCreator(
                     r.drawClassification, r.registrantId),
                 __FILE__, __LINE__, result, status);
        if (r.shadingOverrideCreator)
            fold(MHWRender::MDrawRegistry::deregisterShadingNodeOverrideCreator(
                     r.drawClassification, r.registrantId),
                 __FILE__, __LINE__, result, status);
    });
    return result;
}

}  // namespace hl::korvel_rara
