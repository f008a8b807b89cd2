/*
 * Chooses which node attribute drives the fragment's colour and appends that one mapping to the
 * caller's list.
 */
#include "node/surface_shader_override.h"

namespace hl::korvel_rara::nodes {

void SurfaceShaderOverride::appendColorMapping(MHWRender::MAttributeParameterMappingList& mappings,
                                               const MObject& node, AttributeTable& table,
                                               const char* colorAttrName) {
    const MObject vpshader = table[hl::String("vpshader")];
    // Starting from "vpshader" means a mapping is appended on every path, even when nothing is
    // connected and the type has no "color" attribute.
    const char* attribute = "vpshader";
    if (!MPlug(node, vpshader).isConnected()) {
        if (colorAttrName && *colorAttrName) {
            attribute = colorAttrName;
        } else {
            // Only an attribute the type has can carry the viewport colour.
            const auto* color = table.find(hl::String("color"));
            if (color && !color->value.isNull()) attribute = "color";
        }
    }
    mappings.append(MHWRender::MAttributeParameterMapping("color", attribute, true, true));
}

}  // namespace hl::korvel_rara::nodes
