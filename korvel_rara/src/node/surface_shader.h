#pragma once

#include "node/attribute_table.h"
#include "node/node.h"
#include "rara/MValues.h"

namespace hl::korvel_rara::nodes {

/// The attributes of the surface-shader protocol, one record per surface-shader type.
struct SurfaceShaderAttrs {
    MObject normalCameraX, normalCameraY, normalCameraZ, normalCamera;
    MObject lightDirectionX, lightDirectionY, lightDirectionZ, lightDirection;
    MObject lightIntensityR, lightIntensityG, lightIntensityB, lightIntensity;
    MObject lightAmbient, lightDiffuse, lightSpecular, lightShadowFraction, preShadowIntensity;
    MObject lightBlindData, lightDataArray;
    MObject outColorR, outColorG, outColorB, outColor;
};

/// The SurfaceShaderAttrs record of Type.
template <class Type>
SurfaceShaderAttrs& surfaceShaderAttrs() {
    return perTypeStatic<Type, SurfaceShaderAttrs>();
}

/// Creates and adds the protocol's attributes to the type being registered. A null output
/// makes "outColor" here; otherwise the given output and its three children are used. Failed
/// host calls are reported and the set-up goes on; the result is always success.
MStatus addSurfaceShaderAttrs(SurfaceShaderAttrs& attrs, const MObject& output);

/// Base of the surface-shader types: answers the shaded output with a Lambert preview.
class SurfaceShader : public Node {
public:
    /// attrs: the type's record (not owned); colorAttr: the preview colour input, or null.
    SurfaceShader(SurfaceShaderAttrs* attrs, MObject colorAttr)
        : attrs(attrs), colorAttr(std::move(colorAttr)) {}

    MStatus compute(const MPlug& plug, MDataBlock& block) override;
    /// The sum of the lights, weighted by the cosine to the normal, times colour, written to
    /// the whole output. kInvalidParameter for a plug that is not the output or a child of it.
    virtual MStatus lambert(const MPlug& plug, MDataBlock& block, const MFloatVector& colour,
                            const SurfaceShaderAttrs& attrs);

protected:
    SurfaceShaderAttrs* attrs;
    MObject colorAttr;
};

}  // namespace hl::korvel_rara::nodes
