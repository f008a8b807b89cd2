#pragma once

#include "hl/string.h"
#include "hl/string_vector.h"
#include "rara/MStatus.h"

namespace hl::korvel_rara {

/// Adds the renderer's attributes to Rara's camera, transform, mesh, poly primitive and light
/// classes. A group whose sentinel attribute a class has already is skipped, so a second load
/// adds nothing. Failure when any group failed.
MStatus extendRaraNodes();

MStatus extendCamera();
MStatus extendTransform();
MStatus extendMesh();
/// Classes Rara does not have are skipped; always success.
MStatus extendPrimitives();
MStatus extendLights();

/// One group of extensions with the message logged when it fails.
struct ExtensionGroup {
    MStatus (*extend)();
    const char* failure;
};
/// Runs the groups in order, logging each failure and going on; failure when any failed.
MStatus runExtensionGroups(const ExtensionGroup* groups, int count);

/// The enum values, enum labels and accepted node types of an extension attribute; empty for
/// a name without an entry.
hl::StringVector extensionEnumValues(const hl::String& attribute);
hl::StringVector extensionEnumLabels(const hl::String& attribute);
hl::StringVector extensionAttrAccepts(const hl::String& attribute);

}  // namespace hl::korvel_rara
