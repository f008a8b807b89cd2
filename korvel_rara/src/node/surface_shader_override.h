#pragma once

#include "node/attribute_table.h"
#include "rara/MHWRender.h"

namespace hl::korvel_rara::nodes {

/// Draws a surface-shader node in Viewport 2.0 as Rara's Lambert surface. Each type's subclass
/// supplies the mapping of the fragment's colour (appendColorMapping).
class SurfaceShaderOverride : public MHWRender::MPxSurfaceShadingNodeOverride {
public:
    explicit SurfaceShaderOverride(const MObject& node)
        : MHWRender::MPxSurfaceShadingNodeOverride(node), node(node) {}

    MHWRender::DrawAPI supportedDrawAPIs() const override { return MHWRender::kAllDevices; }
    MString fragmentName() const override { return "raraLambertSurface"; }

    /// Appends the mapping of the fragment's "color": to "vpshader" while that is connected,
    /// else to colorAttrName; an empty colorAttrName means "color" when the type has it and
    /// "vpshader" when it does not.
    static void appendColorMapping(MHWRender::MAttributeParameterMappingList& mappings,
                                   const MObject& node, AttributeTable& table,
                                   const char* colorAttrName);

protected:
    MObject node;
};

}  // namespace hl::korvel_rara::nodes
