#pragma once

#include "hl/string.h"
#include "hl/string_vector.h"
#include "node_info.h"
#include "rara/MFnDependencyNode.h"
#include "rara/MObject.h"
#include "rara/MPlug.h"
#include "util/plug_readers.h"
#include "util/scene_queries.h"

namespace hl::korvel_rara {

/// The node that a selection of the name finds first; a null handle when none.
MObjectHandle nodeByName(const hl::String& name);
/// The scene's settings node: the one named "korvelSettings", else the last one found.
MObjectHandle settingsNode();
/// The node feeding the settings node's "beautyPass".
MObjectHandle beautyPassNode();
/// The node of the first plug feeding the attribute.
MObjectHandle getConnectedNode(MFnDependencyNode& node, const MString& attribute);
/// The first node feeding the attribute that is a plug-in node of the type or derived from it.
MObjectHandle getConnectedNode(MObjectHandle node, const MString& attribute, const MString& type);
MObjectHandle getConnectedNodeOfPlug(MPlug plug);
MObjectHandle getConnectedNodeOfPlug(MPlug plug, const MString& type);
/// The IES light node feeding a spot light's "korvelIesLight"; null for any other light.
MObjectHandle getIesLightNode(MObjectHandle light);
/// Appends every plug upstream of the plug, depth first; a plug already in the list is not
/// followed again, so a cycle of connections ends.
void collectConnectedNodes(MPlug plug, PlugVector& plugs);
/// The plugs fed by the first of the names that the node has as an attribute.
MPlugArray destinationsOfFirstAttr(MFnDependencyNode& node, const hl::ds::Vector<MString>& names);
/// The meshes downstream of the node (the list is replaced); their count.
int downstreamMeshes(MObjectHandle node, HandleVector& meshes);
/// The Rara primitive creator feeding the mesh.
bool findPrimitiveCreator(MObjectHandle mesh, PrimitiveCreator& creator);

/// A copy of the registry's record for a plug-in node; an empty record otherwise.
bool getNodeInfo(MObjectHandle node, nodes::NodeInfo& info);
/// korvelFileTexture gives fileTexture; false with an empty text without the prefix.
bool engineTypeName(const hl::String& raraType, hl::String& engineType);
/// The engine type names of the type (when includeSelf) and of its bases, in order.
bool engineTypesOf(const hl::String& raraType, hl::StringVector& types, bool includeSelf);

// Copies of old attributes into new ones while an old scene is upgraded. Each is false when
// the node lacks the new attribute; a value equal to the default leaves it untouched.
bool transferFloat(MPlug oldPlug, const MString& oldName, MFnDependencyNode& node,
                   const MString& newName, double defaultValue);
bool transferColor(MPlug oldPlug, const MString& oldName, MFnDependencyNode& node,
                   const MString& newName, double r, double g, double b);
bool transferVec2(MPlug oldPlug, const MString& oldName, MFnDependencyNode& node,
                  const MString& newName, double x, double y);
bool transferString(MPlug oldPlug, const MString& oldName, MFnDependencyNode& node,
                    const MString& newName, const MString& defaultValue);
/// True when the old plug's source was connected to the new attribute.
bool transferConnection(MPlug oldPlug, const MString& oldName, MFnDependencyNode& node,
                        const MString& newName);

}  // namespace hl::korvel_rara
