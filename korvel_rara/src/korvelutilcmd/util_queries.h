#pragma once

#include "hl/string.h"
#include "hl/string_vector.h"
#include "rara/MString.h"

namespace hl::korvel_rara {

/// Splits "node.attr" (or "type.attr") into the Rara type and the attribute, the last dotted
/// part without a trailing "[index]". True when the type is a plug-in node type; the two texts
/// stay set otherwise.
bool parseNodeAttr(const MString& argument, hl::String& raraType, hl::String& attribute);

/// The list from the enumeration provider that the argument names, directly or through the
/// node's engine types; false without one. Only functions named "..._<suffix>" count.
bool providerValues(const hl::String& argument, const char* suffix, hl::StringVector& values);

/// The answers of the four queries; each false when it has none.
bool enumValuesQuery(const MString& argument, hl::StringVector& result);
bool enumLabelsQuery(const MString& argument, hl::StringVector& result);
bool acceptedTypesQuery(const MString& argument, hl::StringVector& result);
/// Fourteen paths of the PBR set, "" for a missing map; false when none resolves.
bool pbrPathsQuery(const MString& argument, hl::StringVector& result);

}  // namespace hl::korvel_rara
