/*
 * Registers the registry's node types and their viewport overrides with the host, and takes them
 * down again. Registration and normal removal both walk the registry through forEachKeptType,
 * which drops the types that skipNodeType rejects. Registration also records, type by type, which
 * calls succeeded; undoNodeTypeRegistration works from that static record, so it has to run before
 * another register or deregister call clears it. A failed call is reported and folded into the
 * result while the walk goes on.
 */
#include "plugin/node_registration.h"

#include <vector>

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

/// Folds one call into the loop's result and status, reporting a failure; true on success.
bool fold(const MStatus& call, const char* file, int line, bool& result, MStatus& status) {
    if (call.error()) call.pAPIerror(file, line);
    // The result stays false after one failure, while status is overwritten each time: a failure
    // followed by a success leaves result false and status at success.
    result = result && !call.error();
    status = call;
    return !call.error();
}

/// What the last registerNodeTypes made, so that a failed load can take exactly that down.
struct Registered {
    // Not owned: it points at the record inside the registry entry, which must stay in place until
    // the type is taken down.
    const NodeInfo* info;
    bool node, surfaceOverride, shadingOverride;
};
std::vector<Registered>& registeredTypes() {
    static std::vector<Registered> made;
    return made;
}

/// Takes down the parts of one type that are registered.
void deregister(MFnPlugin& plugin, const Registered& made, bool& result, MStatus& status) {
    const NodeInfo& r = *made.info;
    if (made.node) fold(plugin.deregisterNode(r.typeId), __FILE__, __LINE__, result, status);
    // An override is found again by its classification and registrant id, so both must be the
    // values it was registered with.
    if (made.surfaceOverride)
        fold(MHWRender::MDrawRegistry::deregisterSurfaceShadingNodeOverrideCreator(
                 r.drawClassification, r.registrantId),
             __FILE__, __LINE__, result, status);
    if (made.shadingOverride)
        fold(MHWRender::MDrawRegistry::deregisterShadingNodeOverrideCreator(r.drawClassification,
                                                                            r.registrantId),
             __FILE__, __LINE__, result, status);
}

}  // namespace

bool developerMode() { return hl::os::getEnv("KORVEL_DEV").trim(true, true) == "1"; }

// The tests run in order and the first match decides. Index 122 passes the id test and 123 does
// not; a name in releasedTypes is then kept whatever its bases, and a type on neither list is kept
// unless one of the base rules drops it.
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
    // The names are gathered before fn is first called, so the walk over the buckets is over by
    // the time host calls run.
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
    // Forgets an earlier load, so that an undo touches only the types of this run.
    registeredTypes().clear();
    forEachKeptType([&](const NodeInfo& r) {
        Registered made{&r, false, false, false};
        made.node =
            fold(plugin.registerNode(r.typeName, r.typeId, r.creator, r.initialize,
                                     static_cast<MPxNode::Type>(r.nodeType), &r.classification),
                 __FILE__, __LINE__, result, status);
        // The override is tried even when the node itself failed to register, which is why the
        // record keeps a separate flag for each part.
        if (r.surfaceOverrideCreator)
            made.surfaceOverride =
                fold(MHWRender::MDrawRegistry::registerSurfaceShadingNodeOverrideCreator(
                         r.drawClassification, r.registrantId, r.surfaceOverrideCreator),
                     __FILE__, __LINE__, result, status);
        if (r.shadingOverrideCreator)
            made.shadingOverride =
                fold(MHWRender::MDrawRegistry::registerShadingNodeOverrideCreator(
                         r.drawClassification, r.registrantId, r.shadingOverrideCreator),
                     __FILE__, __LINE__, result, status);
        registeredTypes().push_back(made);
    });
    MGlobal::sourceFile("korvel_sdk.mel");
    return result;
}

bool deregisterNodeTypes(MFnPlugin& plugin, MStatus& status) {
    registeredTypes().clear();
    status = MS::kSuccess;
    bool result = true;
    forEachKeptType([&](const NodeInfo& r) {
        // The flags come from the creators, not from the record, which fits a load where every
        // registration succeeded. KORVEL_DEV should still have its value from load time, or the
        // walk covers a different set of types.
        deregister(plugin,
                   Registered{&r, true, r.surfaceOverrideCreator != nullptr,
                              r.shadingOverrideCreator != nullptr},
                   result, status);
    });
    return result;
}

// Failures are reported by fold but not returned. The record is cleared at the end, so a second
// call does nothing.
void undoNodeTypeRegistration(MFnPlugin& plugin) {
    bool result = true;
    MStatus status;
    for (const Registered& made : registeredTypes()) deregister(plugin, made, result, status);
    registeredTypes().clear();
}

}  // namespace hl::korvel_rara
