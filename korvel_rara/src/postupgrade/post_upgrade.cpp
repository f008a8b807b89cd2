/*
 * Moves values and connections from retired attributes to their current counterparts, then removes
 * the retired ones. postUpgradeNode runs the steps on one node; each step tests the type name and
 * the presence of the old attributes, so a node without them passes through unchanged. Within a
 * step the transfers must come before removeOld, since the old plugs are their only source. A
 * failed graph edit is reported and the rest of the work continues.
 */
#include <cmath>

#include "events/node_helpers.h"
#include "hl/log.h"
#include "node/status_check.h"
#include "postupgrade/scene_upgrade.h"
#include "util/graph_lookups.h"
#include "util/plug_readers.h"
#include "util/scene_queries.h"

namespace hl::korvel_rara {

namespace {

// Degrees in one radian: multiplying turns radians into degrees and dividing goes back, so 90 /
// kDegrees is about 1.5708.
constexpr double kDegrees = 180.0 / 3.14159265358979323846;

/// The plug feeding the plug directly; null when it is not connected.
MPlug directSource(const MPlug& plug) {
    if (plug.isNull() || !plug.isConnected()) return MPlug();
    PlugVector sources;
    collectConnectedNodes(plug, sources);
    // Only the first collected plug is used; an empty list gives a null plug, which callers test
    // with isNull.
    return sources.empty() ? MPlug() : sources[0];
}

/// Runs one graph edit; a failure is printed and the upgrade goes on.
void runEdit(bool connect, const MPlug& source, const MPlug& destination) {
    // Each edit has its own modifier, so one that fails leaves nothing queued for the next. doIt
    // runs only when the edit was accepted.
    MDGModifier modifier;
    const MStatus queued =
        connect ? modifier.connect(source, destination) : modifier.disconnect(source, destination);
    KORVEL_RARA_REPORT(queued);
    if (queued) KORVEL_RARA_REPORT(modifier.doIt());
}

void removeOld(MFnDependencyNode& node, const MString& name) {
    if (node.hasAttribute(name)) KORVEL_RARA_REPORT(node.removeAttribute(node.attribute(name)));
}

void set3Float(MPlug plug, const hl::math::Vec3d& v) {
    MDataHandle handle = plug.asMDataHandle();
    handle.set3Float(float(v.x), float(v.y), float(v.z));
    KORVEL_RARA_REPORT(plug.setMDataHandle(handle));
}

/// Old image domes turned about other axes and swapped the scale's last two components.
void rewriteDomeTransform(MFnDependencyNode& node) {
    const hl::math::Vec3d s = getVectorValue(node, "xformScale", {1.0, 1.0, 1.0});
    const hl::math::Vec3d r = getVectorValue(node, "xformRotation", {0.0, 0.0, 0.0});
    // Degrees become radians, y and z trade places and both change sign: a stored rotation of (10,
    // 20, 30) goes in as 10, -30 and -20 degrees.
    const hl::math::Mat3d m =
        eulerToMatrix(r.x / kDegrees, -r.z / kDegrees, -r.y / kDegrees, "yzx");

    // Angles back from the matrix, with the two poles handled apart.
    double x = 0, y = 0, z = 0;
    // Near a pole x and z turn about the same axis, so z stays 0 and x takes the whole turn. The
    // limit 0.999 is reached at about 87.4 degrees, from where y is set to 90; it also keeps the
    // square root in the last branch away from zero.
    if (m(0, 2) < -0.999) {
        x = std::atan2(m(1, 0), m(2, 0));
        y = 90.0;
    } else if (m(0, 2) > 0.999) {
        x = std::atan2(-m(1, 0), -m(2, 0));
        y = -90.0;
    } else {
        // One over the cosine of y. With m(0, 2) = -0.5, k is about 1.155 and y comes out as 30
        // degrees.
        const double k = 1.0 / std::sqrt(1.0 - m(0, 2) * m(0, 2));
        z = std::atan2(m(0, 1) * k, m(0, 0) * k);
        x = std::atan2(m(1, 2) * k, m(2, 2) * k);
        y = -std::asin(m(0, 2)) * kDegrees;
    }
    // A scale of (1, 2, 3) is written back as (1, 3, 2).
    set3Float(node.findPlug("xformScale", true), {s.x, s.z, s.y});
    // All three branches leave y in degrees but x and z in radians, so only those two are
    // converted here.
    set3Float(node.findPlug("xformRotation", true), {x * kDegrees, y, z * kDegrees});
}

}  // namespace

hl::math::Vec3d getVectorValue(MFnDependencyNode& node, const MString& name,
                               const hl::math::Vec3d& defaultValue) {
    if (!node.hasAttribute(name)) return defaultValue;
    const MPlug plug = node.findPlug(name, true);
    hl::math::Vec3d value = defaultValue;
    // A failed read returns the default itself, so whatever getPlugVector may have left in value
    // is not used.
    if (plug.isNull() || !getPlugVector(plug, value)) return defaultValue;
    return value;
}

void postUpgradeNode(MFnDependencyNode& node) {
    upgradeLayersArray(node);
    upgradeInputPath(node);
    upgradeSurfaceMedium(node);
    upgradeTexformUV(node);
}

void upgradeLayersArray(MFnDependencyNode& node) {
    if (!isUpgradeType(node, "korvelConductor", "korvelDielectric")) return;
    if (!node.hasAttribute("layers") || !node.hasAttribute("layer")) return;
    const MPlug layers = node.findPlug("layers", true);
    const MPlug layer = node.findPlug("layer", true);
    if (layers.isNull() || layer.isNull()) return;

    // The current type holds one layer: the last linked element wins.
    MPlug source;
    const unsigned int n = layers.numElements();
    for (unsigned int i = 0; i < n; ++i) {
        const MPlug linked = directSource(layers.elementByLogicalIndex(i));
        if (!linked.isNull()) source = linked;
    }
    // With no linked element the current "layer" input is left as it is, and the old array is
    // still removed.
    if (!source.isNull()) {
        hl::logInfo("Upgrading %s from using old layers array.", node.name().asUTF8());
        runEdit(true, source, layer);
    }
    removeOld(node, "layers");
}

void upgradeInputPath(MFnDependencyNode& node) {
    if (!isUpgradeType(node, "korvelFileTexture", "korvelImageDome")) return;
    if (!node.hasAttribute("path")) return;
    const MPlug path = node.findPlug("path", true);
    if (path.isNull()) return;

    const MPlug source = directSource(path);
    const MObject pathNode = source.isNull() ? MObject() : source.node();
    // Without a node behind "path" there is nothing to copy, and the attribute is simply removed.
    if (!pathNode.isNull()) {
        hl::logInfo("Upgrading %s from using separate inputPath.", node.name().asUTF8());
        // The transform is rewritten only when an old path link is found. Removing "path"
        // afterwards makes a later call return early, which matters because a second pass would
        // swap the scale components back.
        if (node.typeName() == "korvelImageDome" && node.hasAttribute("xformScale") &&
            node.hasAttribute("xformRotation"))
            rewriteDomeTransform(node);
        MFnDependencyNode old(pathNode);
        for (const char* name : {"dir", "file", "ext"}) {
            if (old.hasAttribute(name))
                transferString(old.findPlug(name, true), name, node, name, MString(""));
        }
        // Cut after the strings have been read and before the attribute goes, so the removal does
        // not meet a live connection.
        runEdit(false, source, path);
    }
    removeOld(node, "path");
}

void upgradeSurfaceMedium(MFnDependencyNode& node) {
    if (!isUpgradeType(node, "korvelLayer", "korvelSheet")) return;
    // addLegacySurfaceMedium adds the two compounds together, so a node lacking either one is left
    // untouched.
    if (!node.hasAttribute("surface") || !node.hasAttribute("medium")) return;
    const MPlug surface = node.findPlug("surface", true);
    const MPlug medium = node.findPlug("medium", true);
    if (surface.isNull() || medium.isNull()) return;
    if (surface.numChildren() > 0 || medium.numChildren() > 0)
        hl::logInfo("Upgrading %s from using old surface/medium sub-objects.",
                    node.name().asUTF8());

    const double ior = node.typeName() == "korvelLayer" ? 1.35 : 1.51;
    // Children are matched by name, so their order does not matter and an unknown child is
    // skipped. Numbers go through transferFloat, while the coating, a message attribute, has only
    // a connection to carry over.
    for (unsigned int i = 0; i < surface.numChildren(); ++i) {
        const MPlug child = surface.child(i);
        const hl::String name = plugName(child);
        const MString old(name.buf());
        if (name == "surface_opacity")
            transferFloat(child, old, node, "opacity", 100.0);
        else if (name == "surface_roughness")
            transferFloat(child, old, node, "roughness", 0.0);
        else if (name == "surface_anisotropy")
            transferFloat(child, old, node, "anisotropy", 0.0);
        else if (name == "surface_rotation")
            transferFloat(child, old, node, "rotation", 0.0);
        else if (name == "surface_ior")
            transferFloat(child, old, node, "ior", ior);
        else if (name == "surface_coating")
            transferConnection(child, old, node, "thinFilm");
    }
    for (unsigned int i = 0; i < medium.numChildren(); ++i) {
        const MPlug child = medium.child(i);
        const hl::String name = plugName(child);
        const MString old(name.buf());
        if (name == "medium_transmittance")
            transferColor(child, old, node, "transmittance", 1.0, 1.0, 1.0);
        else if (name == "medium_scattering")
            transferConnection(child, old, node, "scattering");
    }
    // Removed only after both loops, because the child plugs read there belong to these compounds.
    removeOld(node, "medium");
    removeOld(node, "surface");
}

void upgradeTexformUV(MFnDependencyNode& node) {
    if (!isUpgradeType(node, "korvelTexform", "korvelRaraTexform")) return;
    // The pair is handled as a unit: if either attribute is absent, the other is neither
    // transferred nor removed.
    if (!node.hasAttribute("repeatUV") || !node.hasAttribute("rotateUV")) return;
    transferVec2(node.findPlug("repeatUV", true), "repeatUV", node, "repeat", 0.0, 0.0);
    transferFloat(node.findPlug("rotateUV", true), "rotateUV", node, "rotate", 0.0);
    removeOld(node, "repeatUV");
    removeOld(node, "rotateUV");
}

}  // namespace hl::korvel_rara
