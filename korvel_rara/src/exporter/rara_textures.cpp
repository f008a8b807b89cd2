/*
 * Converts Rara's checker, grid, file and 2D placement textures into engine nodes and follows the
 * networks that feed them. Each exporter obtains its engine node through textureNode, which lists
 * it in the ShadingValue, and then copies the attributes. Except for the placement, which ends its
 * branch, it continues upstream through collectShadingInput, which can call these exporters again.
 * The ShadingValue travels along the whole walk, collecting engine nodes and remembering entered
 * textures so that a loop in the graph comes to an end.
 */
#include <cmath>

#include "exporter/exporter.h"
#include "hl/path.h"
#include "rara/MFnDependencyNode.h"

namespace hl::korvel_rara {

using hl::korvel_sdk::Node;
using Rgba = hl::math::RgbaT<double>;

namespace {

constexpr double kRadToDeg = 57.29577951308232;

/// The engine node of the texture, listed in the value; an empty node for an invalid handle.
Node textureNode(Exporter& exporter, const MObjectHandle& node, const char* type,
                 ShadingValue& value) {
    if (!node.isValid()) return Node();
    // An existing node is reused, so a texture shared by several materials is converted into one
    // engine node. It is listed before the caller goes upstream, which puts a texture ahead of its
    // own inputs in the list.
    Node engine = exporter.lookupNode(node);
    if (!engine) engine = exporter.createNode(node, type);
    if (engine) value.add(engine);
    return engine;
}

/// Walks the networks behind the attributes in order; the first failure ends the walk.
template <size_t N>
MStatus collectAll(Exporter& exporter, const MObjectHandle& node, const char* const (&names)[N],
                   ShadingValue& value) {
    // Names the node lacks count as success, so a list may contain optional attributes. Nodes
    // gathered before a failure stay in the value.
    for (const char* name : names) {
        if (exporter.collectShadingInput(node, MString(name), value) != MS::kSuccess)
            return MStatus(MS::kFailure);
    }
    return MStatus(MS::kSuccess);
}

}  // namespace

MStatus Exporter::exportRaraChecker(const MObjectHandle& node, ShadingValue& value) {
    Node engine = textureNode(*this, node, "checker", value);
    if (!engine) return MStatus(MS::kFailure);
    MFnDependencyNode fn(node.object());
    // The defaults apply when the attribute cannot be read: white and black here.
    engine["color1"].setRgba(getColorValue(fn, "color1", Rgba(1, 1, 1, 1)));
    engine["color2"].setRgba(getColorValue(fn, "color2", Rgba(0, 0, 0, 1)));
    // The engine's invert means the opposite of Rara's.
    engine["invert"].setBool(!getValue(fn, "invert", false));
    // A texture met again in the same walk has its attributes written but its inputs are not
    // followed twice. Without this, a cycle in the graph would recurse forever.
    if (!value.enter(node)) return MStatus(MS::kSuccess);
    static const char* const kNetworks[] = {"color1", "color2", "uvCoord"};
    return collectAll(*this, node, kNetworks, value);
}

MStatus Exporter::exportRaraGrid(const MObjectHandle& node, ShadingValue& value) {
    Node engine = textureNode(*this, node, "grid", value);
    if (!engine) return MStatus(MS::kFailure);
    MFnDependencyNode fn(node.object());
    engine["color"].setRgba(getColorValue(fn, "lineColor", Rgba(1, 1, 1, 1)));
    engine["background"].setRgba(getColorValue(fn, "fillerColor", Rgba(0, 0, 0, 1)));
    // The count is fixed at one line per direction; repetition comes from the placement node's
    // repeat.
    engine["count"].setVec2(hl::math::Vec2d{1, 1});
    engine["thickness"].setVec2(
        hl::math::Vec2d{getValue(fn, "uWidth", 0.1), getValue(fn, "vWidth", 0.1)});
    if (!value.enter(node)) return MStatus(MS::kSuccess);
    static const char* const kNetworks[] = {"lineColor", "fillerColor", "uvCoord"};
    return collectAll(*this, node, kNetworks, value);
}

MStatus Exporter::exportRaraFile(const MObjectHandle& node, ShadingValue& value) {
    Node engine = textureNode(*this, node, "fileTexture", value);
    if (!engine) return MStatus(MS::kFailure);
    MFnDependencyNode fn(node.object());

    // Each input is compared first, so an unchanged texture sends no change to the engine.
    const hl::Path current(engine.asPath(), false);
    const hl::Path next(getStringAttr(fn, "fileTextureName", ""), false);
    // Both sides are normalized, so two spellings of one path do not count as a change. The name
    // is spread over three inputs, which are rewritten together.
    if (current.normalized() != next.normalized()) {
        engine["dir"].setString(next.dir());
        engine["file"].setString(next.file(false));
        // A new name without extension must not keep the old one: the engine would read
        // another file.
        engine["ext"].setString(next.ext(false).isEmpty() ? hl::String() : next.ext(true));
    }

    const Rgba border = getColorValue(fn, "defaultColor", Rgba(0.5, 0.5, 0.5, 1));
    const Rgba was = engine["borderColor"].asRgba(false);
    // One component that differs by 1e-12 or more rewrites the whole colour; smaller differences
    // are taken as rounding.
    if (std::fabs(border.r - was.r) >= 1e-12 || std::fabs(border.g - was.g) >= 1e-12 ||
        std::fabs(border.b - was.b) >= 1e-12 || std::fabs(border.a - was.a) >= 1e-12)
        engine["borderColor"].setRgba(border);

    // Lower-casing comes first because both the test for "raw" and the comparison with the
    // engine's value need it: "Raw" becomes "raw" and is then sent as "linear". An empty name
    // leaves the engine's setting as it is.
    hl::String space = getStringAttr(fn, "colorSpace", "").toLower(false);
    if (!space.isEmpty()) {
        if (space == "raw") space = "linear";
        if (engine["colorSpace"].asString(false) != space) engine["colorSpace"].setString(space);
    }

    if (!value.enter(node)) return MStatus(MS::kSuccess);
    return collectShadingInput(node, "uvCoord", value);
}

MStatus Exporter::exportRaraPlace2d(const MObjectHandle& node, ShadingValue& value) {
    Node engine = textureNode(*this, node, "raraTexform", value);
    if (!engine) return MStatus(MS::kFailure);
    MFnDependencyNode fn(node.object());
    // Missing attributes fall back to a neutral placement: full coverage, one repeat, no offset or
    // rotation, and wrapping in both directions.
    engine["coverage"].setVec2(getValue(fn, "coverage", hl::math::Vec2d{1, 1}));
    engine["translateFrame"].setVec2(getValue(fn, "translateFrame", hl::math::Vec2d{0, 0}));
    // Rara's angles are radians, the engine's degrees.
    engine["rotateFrame"].setReal(getValue(fn, "rotateFrame", 0.0) * kRadToDeg);
    engine["mirrorU"].setBool(getValue(fn, "mirrorU", false));
    engine["mirrorV"].setBool(getValue(fn, "mirrorV", false));
    engine["wrapU"].setBool(getValue(fn, "wrapU", true));
    engine["wrapV"].setBool(getValue(fn, "wrapV", true));
    engine["stagger"].setBool(getValue(fn, "stagger", false));
    engine["repeat"].setVec2(getValue(fn, "repeatUV", hl::math::Vec2d{1, 1}));
    engine["offset"].setVec2(getValue(fn, "offset", hl::math::Vec2d{0, 0}));
    // A quarter turn of about 1.5708 radians arrives as 90 degrees.
    engine["rotate"].setReal(getValue(fn, "rotateUV", 0.0) * kRadToDeg);
    // Placement is the end of a branch: nothing upstream of it is followed, so it needs no entry
    // in the visited list.
    return MStatus(MS::kSuccess);
}

}  // namespace hl::korvel_rara
