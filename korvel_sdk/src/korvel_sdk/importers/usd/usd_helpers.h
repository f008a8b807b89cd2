#pragma once

// Naming and lookup helpers shared by the USD readers: one prim always gives the same node
// name, so repeated references (materials, prototypes, xform nodes) meet.

#include "hl/export.h"
#include "hl/string.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/output.h"
#include "korvel_sdk/usd/prim.h"
#include "korvel_sdk/usd/shading.h"

namespace hl::korvel_sdk::importers {

/// The prim path as a node path text below `prefix`: components that are not identifiers
/// become "_" and their name hash ("car_usd/World/Geo" for "car_usd" and "/World/Geo").
HL_API hl::String usdPathToNodePath(const hl::String& prefix, const usd::SdfPath& path);
/// `usdPathToNodePath` of the object's path; empty for an invalid object.
HL_API hl::String objectNodePath(const hl::String& prefix, const usd::Prim& prim);
HL_API hl::String objectNodePath(const hl::String& prefix, const usd::Attribute& attribute);
/// The prim's name, or "_" and its decimal name hash when it is not an identifier.
HL_API hl::String primNodeName(const usd::Prim& prim);
/// The prim's name, shortened to 15 + "..." + 15 characters when longer than 30.
HL_API hl::String primDisplayName(const usd::Prim& prim);
/// The object's name (an attribute's full namespaced name); empty when invalid.
HL_API hl::String objectName(const usd::Prim& prim);
HL_API hl::String objectName(const usd::Attribute& attribute);
/// Valid, defined, not abstract, active and loaded.
HL_API bool isPrimTraversable(const usd::Prim& prim);
/// The attribute `name`, else (with alsoInputs) "inputs:" + name.
HL_API usd::Attribute getPrimAttribute(const usd::Prim& prim, const hl::String& name,
                                       bool alsoInputs);
/// text equals name, or ends with ":" + name, ignoring case.
HL_API bool nameMatches(const hl::String& text, const hl::String& name);
/// The first attribute, in attribute order, whose trimmed name matches; invalid when none.
HL_API usd::Attribute findAttributeByName(const usd::Prim& prim, const hl::String& name);
/// The shader connected to the input, with the connected output's name and kind; an invalid
/// connectable (empty name, kind Invalid) when the input is missing or not connected.
HL_API usd::Connectable connectedSource(const usd::Connectable& shader, const hl::String& input,
                                        hl::String& sourceName, usd::ShadeAttributeKind& sourceType);
/// The attribute's token text, or the fallback when it has no token value.
HL_API hl::String tokenAttributeText(const usd::Attribute& attribute, const hl::String& fallback);
/// The output of a texture node that a USD channel ("r", "g", "b", else the default output)
/// maps to, with "Inv" appended when inverted.
HL_API Output channelOutput(const Node& texture, const hl::String& sourceName,
                            const hl::String& defaultOutput, bool invert);
/// a when valid, else b.
HL_API Node firstValidNode(const Node& a, const Node& b);
/// Whether a normal map's file name implies the DirectX convention (green down); a name
/// without a mark counts as DirectX.
HL_API bool isDirectXNormalMap(const hl::String& fileName);

}  // namespace hl::korvel_sdk::importers
