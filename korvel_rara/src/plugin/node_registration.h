#pragma once

#include "node_info.h"
#include "rara/MFnPlugin.h"
#include "rara/MString.h"

namespace hl::korvel_rara {

/// Registers every kept node type with its viewport override; a failed type does not stop the
/// others. True when every call succeeded; status holds the last call's.
bool registerNodeTypes(MFnPlugin& plugin, MStatus& status);
/// Takes the same types down again, with the developer-mode rule read afresh.
bool deregisterNodeTypes(MFnPlugin& plugin, MStatus& status);
/// Takes down exactly what the last registerNodeTypes registered (a load failing part-way).
void undoNodeTypeRegistration(MFnPlugin& plugin);
/// Whether a type stays unregistered: outside developer mode, unreleased types are left out.
bool skipNodeType(bool developerMode, const nodes::NodeInfo& info);
/// Every registry type name, bucket by bucket, in insertion order within a bucket.
MStringArray nodeTypeNames();
/// KORVEL_DEV, trimmed, is "1".
bool developerMode();

}  // namespace hl::korvel_rara
