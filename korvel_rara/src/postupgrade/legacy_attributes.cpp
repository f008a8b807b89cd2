/*
 * Puts retired attributes back on nodes of certain types, so that what an old scene stored in them
 * can be read and then moved by the upgrade functions. Each function tests the type name itself
 * and leaves other types alone, so addLegacyAttributes can be called for a node of any type. The
 * upgrade finds these attributes by name, so the names here and there must stay the same.
 */
#include "hl/string.h"
#include "node/attribute_factory.h"
#include "postupgrade/scene_upgrade.h"
#include "rara/MFnAttribute.h"

namespace hl::korvel_rara {

using namespace hl::korvel_rara::nodes;

namespace {

/// A message attribute with the input flags, hidden and internal as the old ones were.
MObject hiddenMessage(const MString& name, const MString& niceName, bool isArray) {
    MFnMessageAttribute fn;
    MObject attr = fn.create(name, name);
    setAttributeFlags(fn, niceName, true, isArray, false);
    fn.setHidden(true);
    fn.setInternal(true);
    return attr;
}

}  // namespace

// Compares the node's exact type name; a type derived from a or b does not match.
bool isUpgradeType(const MFnDependencyNode& node, const char* a, const char* b) {
    const MString type = node.typeName();
    return type == a || type == b;
}

// The order is free: the four functions share no type name, so at most one of them adds anything
// to a given node.
void addLegacyAttributes(MFnDependencyNode& node) {
    addLegacyLayers(node);
    addLegacyPath(node);
    addLegacySurfaceMedium(node);
    addLegacyTexformUV(node);
}

void addLegacyLayers(MFnDependencyNode& node) {
    if (!isUpgradeType(node, "korvelConductor", "korvelDielectric")) return;
    node.addAttribute(hiddenMessage("layers", "Layers", true));
}

void addLegacyPath(MFnDependencyNode& node) {
    if (!isUpgradeType(node, "korvelFileTexture", "korvelImageDome")) return;
    node.addAttribute(hiddenMessage("path", "Path", false));
}

void addLegacySurfaceMedium(MFnDependencyNode& node) {
    if (!isUpgradeType(node, "korvelLayer", "korvelSheet")) return;
    // An unset surface_ior reads as this default, so it must agree with the value
    // upgradeSurfaceMedium passes: 1.35 for korvelLayer, 1.51 for korvelSheet.
    const double ior = node.typeName() == "korvelLayer" ? 1.35 : 1.51;
    NodeInfo scratch;  // no type name: the factory records nothing in the registry

    MFnCompoundAttribute surfaceFn;
    const MObject surface = surfaceFn.create("surface", "surface");
    // upgradeSurfaceMedium compares these child names literally; a child renamed only here would
    // be passed over there and lost when the compound is removed.
    createFloatAttr(scratch, "surface_opacity", "Opacity", surface, true, false, nullptr, 100, 0,
                    100, 0, 100);
    createFloatAttr(scratch, "surface_roughness", "Roughness", surface, true, false, nullptr, 0, 0,
                    100, 0, 100);
    createFloatAttr(scratch, "surface_anisotropy", "Anisotropy", surface, true, false, nullptr, 0,
                    0, 100, 0, 100);
    createFloatAttr(scratch, "surface_rotation", "Rotation", surface, true, false, nullptr, 0, 0,
                    360, 0, 360);
    createFloatAttr(scratch, "surface_ior", "IOR", surface, true, false, nullptr, ior, 0.1, 20, 1.1,
                    2.5);
    createMessageAttr(scratch, "surface_coating", "Coating", surface, true, false, nullptr);
    // Added only after its children exist, because the compound goes onto the node as one tree.
    node.addAttribute(surface);

    MFnCompoundAttribute mediumFn;
    const MObject medium = mediumFn.create("medium", "medium");
    createColorAttr(scratch, "medium_transmittance", "Transmittance", medium, true, false, nullptr,
                    1, 1, 1);
    createMessageAttr(scratch, "medium_scattering", "Scattering", medium, true, false, nullptr);
    node.addAttribute(medium);
}

void addLegacyTexformUV(MFnDependencyNode& node) {
    if (!isUpgradeType(node, "korvelTexform", "korvelRaraTexform")) return;
    // Old scenes stored the repeat as a pair and the rotation as one angle, as the current
    // "repeat" and "rotate" do, so no stored value is lost.
    MFnNumericAttribute repeatFn;
    const MObject repeat = repeatFn.create("repeatUV", "repeatUV", MFnNumericData::k2Float);
    // A scene that stored no repeatUV reads 1, 1 from this plug when upgradeTexformUV runs.
    repeatFn.setDefault(1.0f, 1.0f);
    node.addAttribute(repeat);
    MFnNumericAttribute rotateFn;
    const MObject rotate = rotateFn.create("rotateUV", "rotateUV", MFnNumericData::kFloat);
    rotateFn.setDefault(0.0f);
    node.addAttribute(rotate);
}

}  // namespace hl::korvel_rara
