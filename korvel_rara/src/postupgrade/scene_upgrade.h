#pragma once

// Scenes saved by older plug-in versions kept some node data in attributes the current types
// no longer have. While such a scene opens, the old attributes are added to each new node so
// the file's values land somewhere, then moved into the current attributes and removed.

#include "hl/math.h"
#include "rara/MFnDependencyNode.h"
#include "rara/MString.h"

namespace hl::korvel_rara {

/// Adds the old attributes the node's type once had; other types are left alone.
void addLegacyAttributes(MFnDependencyNode& node);
void addLegacyLayers(MFnDependencyNode& node);
void addLegacyPath(MFnDependencyNode& node);
void addLegacySurfaceMedium(MFnDependencyNode& node);
void addLegacyTexformUV(MFnDependencyNode& node);

/// Moves what the old attributes hold into the current ones and removes the old attributes.
void postUpgradeNode(MFnDependencyNode& node);
void upgradeLayersArray(MFnDependencyNode& node);
void upgradeInputPath(MFnDependencyNode& node);
void upgradeSurfaceMedium(MFnDependencyNode& node);
void upgradeTexformUV(MFnDependencyNode& node);

/// Whether the node's type is one of the two the upgrade step handles.
bool isUpgradeType(const MFnDependencyNode& node, const char* a, const char* b);

/// The named plug as three numbers (two or three floats or doubles), else the default.
hl::math::Vec3d getVectorValue(MFnDependencyNode& node, const MString& name,
                               const hl::math::Vec3d& defaultValue);

}  // namespace hl::korvel_rara
