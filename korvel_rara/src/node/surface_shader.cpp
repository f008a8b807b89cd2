/*
 * Makes the attributes that let a node type be shaded as a surface, and computes a diffuse preview
 * colour from them. addSurfaceShaderAttrs fills a SurfaceShaderAttrs with the output, the
 * camera-space normal and the light array, and links the inputs to the output. Later, compute
 * picks the base colour and lambert reads the normal and the lights through the same kind of
 * record, so it must be filled before a node computes. A failure during set-up is reported and the
 * work goes on, whereas compute stops and returns the status when the colour cannot be read.
 */
#include "node/surface_shader.h"

#include "node/status_check.h"
#include "rara/MFnAttribute.h"
#include "rara/MFnDependencyNode.h"

namespace hl::korvel_rara::nodes {

namespace {

/// Whether the plug is the output or one of its children.
bool isOutput(const MPlug& plug, const MObject& output) {
    // A request for a single channel such as outColorR matches through its parent, so it computes
    // the whole colour.
    return plug.attribute() == output || plug.parent().attribute() == output;
}

/// A kFloat attribute with default 0 (the value its settings replace).
MObject createFloat(MFnNumericAttribute& fn, const char* longName, const char* shortName) {
    MStatus status;
    MObject a = fn.create(longName, shortName, MFnNumericData::kFloat, 0.0, &status);
    KORVEL_RARA_REPORT(status);
    return a;
}

MObject createCompound(MFnNumericAttribute& fn, const char* longName, const char* shortName,
                       const MObject& x, const MObject& y, const MObject& z) {
    MStatus status;
    MObject a = fn.create(longName, shortName, x, y, z, &status);
    KORVEL_RARA_REPORT(status);
    return a;
}

/// The settings every light attribute shares.
void setLightFlags(MFnAttribute& fn) {
    // Acts on the attribute fn is attached to, the one created last, so the call must directly
    // follow the create call.
    KORVEL_RARA_REPORT(fn.setStorable(false));
    KORVEL_RARA_REPORT(fn.setHidden(true));
    KORVEL_RARA_REPORT(fn.setReadable(true));
    KORVEL_RARA_REPORT(fn.setWritable(false));
}

MObject createLightFloat(MFnNumericAttribute& fn, const char* longName, const char* shortName) {
    MObject a = createFloat(fn, longName, shortName);
    setLightFlags(fn);
    // createFloat leaves a default of 0; light values start at 1 instead.
    KORVEL_RARA_REPORT(fn.setDefault(1.0f));
    return a;
}

MObject createLightCompound(MFnNumericAttribute& fn, const char* longName, const char* shortName,
                            const MObject& x, const MObject& y, const MObject& z) {
    MObject a = createCompound(fn, longName, shortName, x, y, z);
    setLightFlags(fn);
    KORVEL_RARA_REPORT(fn.setDefault(1.0f, 1.0f, 1.0f));
    return a;
}

MObject createLightBool(MFnNumericAttribute& fn, const char* longName, const char* shortName,
                        bool value) {
    MStatus status;
    MObject a = fn.create(longName, shortName, MFnNumericData::kBoolean, 0.0, &status);
    KORVEL_RARA_REPORT(status);
    setLightFlags(fn);
    KORVEL_RARA_REPORT(fn.setDefault(value));
    return a;
}

void createOutput(SurfaceShaderAttrs& a, MFnNumericAttribute& fn) {
    a.outColorR = createFloat(fn, "outColorR", "ocr");
    a.outColorG = createFloat(fn, "outColorG", "ocg");
    a.outColorB = createFloat(fn, "outColorB", "ocb");
    a.outColor = createCompound(fn, "outColor", "oc", a.outColorR, a.outColorG, a.outColorB);
    // fn is now attached to the compound, so these settings reach outColor and not its channels,
    // which get function sets of their own below.
    KORVEL_RARA_REPORT(fn.setHidden(false));
    KORVEL_RARA_REPORT(fn.setReadable(true));
    KORVEL_RARA_REPORT(fn.setWritable(false));
    const MObject* children[] = {&a.outColorR, &a.outColorG, &a.outColorB};
    const char* niceNames[] = {"R", "G", "B"};
    for (int i = 0; i < 3; ++i) {
        MFnNumericAttribute child(*children[i]);
        KORVEL_RARA_REPORT(child.setConnectable(false));
        KORVEL_RARA_REPORT(child.setNiceNameOverride(niceNames[i]));
    }
}

// Takes over an existing three-component output. Its children are looked up by index, 0 to 2 for
// red, green and blue, so both set-up paths fill the same four fields.
void useOutput(SurfaceShaderAttrs& a, const MObject& output) {
    MStatus status;
    MFnNumericAttribute fn(output, &status);
    KORVEL_RARA_REPORT(status);
    a.outColor = output;
    MObject* children[] = {&a.outColorR, &a.outColorG, &a.outColorB};
    for (unsigned i = 0; i < 3; ++i) {
        *children[i] = fn.child(i, &status);
        KORVEL_RARA_REPORT(status);
    }
}

}  // namespace

MStatus addSurfaceShaderAttrs(SurfaceShaderAttrs& a, const MObject& output) {
    MFnNumericAttribute fn;
    // A null output asks for an outColor made here and added further down; one passed in is used
    // as it is and not added again.
    const bool ownOutput = output.isNull();
    if (ownOutput) {
        createOutput(a, fn);
    } else {
        useOutput(a, output);
    }

    // The normal, in camera space.
    MObject* normalChildren[] = {&a.normalCameraX, &a.normalCameraY, &a.normalCameraZ};
    const char* normalNames[][2] = {
        {"normalCameraX", "nx"}, {"normalCameraY", "ny"}, {"normalCameraZ", "nz"}};
    for (int i = 0; i < 3; ++i) {
        *normalChildren[i] = createFloat(fn, normalNames[i][0], normalNames[i][1]);
        KORVEL_RARA_REPORT(fn.setStorable(false));
        KORVEL_RARA_REPORT(fn.setDefault(1.0f));
    }
    a.normalCamera =
        createCompound(fn, "normalCamera", "n", a.normalCameraX, a.normalCameraY, a.normalCameraZ);
    KORVEL_RARA_REPORT(fn.setStorable(false));
    KORVEL_RARA_REPORT(fn.setDefault(1.0f, 1.0f, 1.0f));
    KORVEL_RARA_REPORT(fn.setHidden(true));

    // The light data Rara hands to a surface shader.
    a.lightDirectionX = createLightFloat(fn, "lightDirectionX", "ldx");
    a.lightDirectionY = createLightFloat(fn, "lightDirectionY", "ldy");
    a.lightDirectionZ = createLightFloat(fn, "lightDirectionZ", "ldz");
    a.lightDirection = createLightCompound(fn, "lightDirection", "ld", a.lightDirectionX,
                                           a.lightDirectionY, a.lightDirectionZ);
    a.lightIntensityR = createLightFloat(fn, "lightIntensityR", "lir");
    a.lightIntensityG = createLightFloat(fn, "lightIntensityG", "lig");
    a.lightIntensityB = createLightFloat(fn, "lightIntensityB", "lib");
    a.lightIntensity = createLightCompound(fn, "lightIntensity", "li", a.lightIntensityR,
                                           a.lightIntensityG, a.lightIntensityB);
    a.lightAmbient = createLightBool(fn, "lightAmbient", "la", true);
    a.lightDiffuse = createLightBool(fn, "lightDiffuse", "ldf", true);
    a.lightSpecular = createLightBool(fn, "lightSpecular", "ls", false);
    a.lightShadowFraction = createLightFloat(fn, "lightShadowFraction", "lsf");
    a.preShadowIntensity = createLightFloat(fn, "preShadowIntensity", "psi");
    MStatus status;
    a.lightBlindData = fn.createAddr("lightBlindData", "lbld", nullptr, &status);
    KORVEL_RARA_REPORT(status);
    setLightFlags(fn);

    MFnLightDataAttribute light;
    a.lightDataArray = light.create(
        "lightDataArray", "ltd", a.lightDirection, a.lightIntensity, a.lightAmbient, a.lightDiffuse,
        a.lightSpecular, a.lightShadowFraction, a.preShadowIntensity, a.lightBlindData, &status);
    KORVEL_RARA_REPORT(status);
    KORVEL_RARA_REPORT(light.setArray(true));
    KORVEL_RARA_REPORT(light.setStorable(false));
    KORVEL_RARA_REPORT(light.setHidden(true));
    // The values follow the order of the create call: direction and intensity 0, ambient and
    // diffuse on, specular off, both shadow values 1, no blind data. An element left at these
    // defaults adds nothing to the sum in lambert, as its intensity is 0.
    KORVEL_RARA_REPORT(light.setDefault(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, true, true, false, 1.0f,
                                        1.0f, nullptr));

    if (ownOutput) KORVEL_RARA_REPORT(MPxNode::addAttribute(a.outColor));
    KORVEL_RARA_REPORT(MPxNode::addAttribute(a.normalCamera));
    // The light children are not added on their own; they belong to lightDataArray.
    KORVEL_RARA_REPORT(MPxNode::addAttribute(a.lightDataArray));

    // Compounds and their channels are listed separately, so a change to either is declared to
    // affect outColor.
    const MObject* affecting[] = {
        &a.lightIntensityR,    &a.lightIntensityB, &a.lightIntensityG, &a.lightIntensity,
        &a.normalCameraX,      &a.normalCameraY,   &a.normalCameraZ,   &a.normalCamera,
        &a.lightDirectionX,    &a.lightDirectionY, &a.lightDirectionZ, &a.lightDirection,
        &a.lightAmbient,       &a.lightSpecular,   &a.lightDiffuse,    &a.lightShadowFraction,
        &a.preShadowIntensity, &a.lightBlindData,  &a.lightDataArray};
    for (const MObject* from : affecting)
        KORVEL_RARA_REPORT(MPxNode::attributeAffects(*from, a.outColor));
    return MS::kSuccess;
}

MStatus SurfaceShader::compute(const MPlug& plug, MDataBlock& block) {
    if (!isOutput(plug, attrs->outColor)) return MS::kUnknownParameter;

    // The preview colour: "vpshader" while connected, else the type's colour input, else grey.
    MFloatVector colour(0.5f, 0.5f, 0.5f);
    const MObject self = thisMObject();
    const MObject vpshader = MFnDependencyNode(self).attribute("vpshader");
    MStatus status;
    if (MPlug(self, vpshader).isConnected()) {
        colour = block.inputValue(vpshader, &status).asFloatVector();
    } else if (!colorAttr.isNull()) {
        colour = block.inputValue(colorAttr, &status).asFloatVector();
    }
    if (status.error()) {
        status.pAPIerror(__FILE__, __LINE__);
        return status;
    }

    status = lambert(plug, block, colour, *attrs);
    if (status.error()) {
        status.pAPIerror(__FILE__, __LINE__);
        return status;
    }
    // Cleans the plug that was asked for, which may be one channel; lambert has already cleaned
    // the compound's handle.
    status = block.setClean(plug);
    KORVEL_RARA_REPORT(status);
    return status;
}

// Sums the lights and multiplies by the surface colour. With one purely diffuse light of intensity
// 1, normal (0, 0, 1) and direction (0, 0, 0.5), the factor is 0.5; a colour of 0.5 then gives
// 0.25. With no lights the loop is skipped and the output is black.
MStatus SurfaceShader::lambert(const MPlug& plug, MDataBlock& block, const MFloatVector& colour,
                               const SurfaceShaderAttrs& a) {
    if (!isOutput(plug, a.outColor)) return MS::kInvalidParameter;

    MStatus status;
    const MFloatVector normal = block.inputValue(a.normalCamera, &status).asFloatVector();
    KORVEL_RARA_REPORT(status);
    MArrayDataHandle lights = block.inputArrayValue(a.lightDataArray, &status);
    KORVEL_RARA_REPORT(status);
    const unsigned int count = lights.elementCount(&status);
    KORVEL_RARA_REPORT(status);

    float sum[3] = {0.0f, 0.0f, 0.0f};
    // Counts from 1 so that i < count holds for all but the last element, which keeps next() from
    // stepping past the end.
    for (unsigned int i = 1; i <= count; ++i) {
        const MDataHandle light = lights.inputValue(&status);
        KORVEL_RARA_REPORT(status);
        const MFloatVector intensity = light.child(a.lightIntensity).asFloatVector();
        // Ambient light ignores direction. A light with both flags set adds its intensity here and
        // its diffuse share below.
        if (light.child(a.lightAmbient).asBool()) {
            for (int k = 0; k < 3; ++k) sum[k] += intensity[k];
        }
        if (light.child(a.lightDiffuse).asBool()) {
            const MFloatVector l = light.child(a.lightDirection).asFloatVector();
            // The dot product with the normal. Neither vector is normalised here, so their lengths
            // scale the result.
            const float c = l.x * normal.x + l.y * normal.y + l.z * normal.z;
            // A negative product, from a light facing away, would subtract from the sum.
            if (c > 0.0f) {
                for (int k = 0; k < 3; ++k) sum[k] += intensity[k] * c;
            }
        }
        if (i < count) KORVEL_RARA_REPORT(lights.next());
    }

    MDataHandle out = block.outputValue(a.outColor, &status);
    KORVEL_RARA_REPORT(status);
    // The sum is not clamped, so several lights can push a channel above 1.
    out.set(MFloatVector(sum[0] * colour.x, sum[1] * colour.y, sum[2] * colour.z));
    out.setClean();
    return MS::kSuccess;
}

}  // namespace hl::korvel_rara::nodes
