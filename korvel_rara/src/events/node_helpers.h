#pragma once

#include <cstdint>

#include "exporter/node_map.h"
#include "hl/math.h"
#include "hl/string.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/scene.h"
#include "rara/MDagPath.h"
#include "rara/MObject.h"

namespace hl::korvel_rara {

/// The engine node made for each Rara node; entries match on the handle's hash code and then
/// on the handle's object.
using HandleNodeMap = NodeMap<MObjectHandle, hl::korvel_sdk::Node>;

/// Records the node for a valid handle the map does not hold yet; an entry that exists stays.
void mapHandle(HandleNodeMap& map, const MObjectHandle& handle, hl::korvel_sdk::Node node);
/// The node recorded for a valid handle, else an empty node.
hl::korvel_sdk::Node lookupNode(const HandleNodeMap& map, const MObjectHandle& handle);

/// The node's name; with clean, as an engine node name. Empty for an invalid handle.
hl::String dagPathNodeName(const MObjectHandle& node, bool clean);

/// The engine node named after a Rara node or path name, or an empty node.
hl::korvel_sdk::Node findNode(hl::korvel_sdk::Scene scene, const hl::String& raraName);
/// A new engine node of the type named after the Rara node. A name with a namespace (a:b:c)
/// gives the engine name a_b_c and the display name c.
hl::korvel_sdk::Node createNamedNode(hl::korvel_sdk::Scene scene, const hl::String& type,
                                     const MObjectHandle& node);
/// A new engine node of the type named after the Rara node, recorded in the map. A name with a
/// namespace (a:b:c) gives the engine name a_b_c and the display name c.
hl::korvel_sdk::Node createNode(hl::korvel_sdk::Scene scene, HandleNodeMap& map,
                                const hl::String& type, const MObjectHandle& node);
hl::korvel_sdk::Node createNode(hl::korvel_sdk::Scene scene, HandleNodeMap& map,
                                const hl::String& type, const MObject& node);
/// The engine node already recorded for the Rara node (whatever its type), else a new one.
hl::korvel_sdk::Node nodeFor(hl::korvel_sdk::Scene scene, HandleNodeMap& map,
                             const MObjectHandle& node, const hl::String& type);

/// The key of the exporter's per-path maps: the hash of the path's full name.
uint64_t hashDagPath(const MDagPath& path);

/// The rotation of the three angles (radians) for row vectors, composed in the rotate order
/// ("xzy", "yxz", "yzx", "zxy", "zyx"; anything else, or null, is "xyz": Rx·Ry·Rz).
hl::math::Mat3d eulerToMatrix(double x, double y, double z, const char* order = nullptr);

/// Hue in degrees, saturation and lightness.
hl::math::HslT<double> rgbToHsl(double r, double g, double b);

/// The colour space of an OpenColorIO display and view; empty when there is none.
hl::String displayViewColorSpace(const hl::String& display, const hl::String& view);

}  // namespace hl::korvel_rara
