/*
 * Chooses the converter for a Rara shading node and walks the networks behind its attributes.
 * exportShadingNode serves materials and falls back to a lambert; exportRaraShadingNode also takes
 * transforms, cameras and textures and may return an empty node. Reading an input yields its plain
 * colour and then follows its connections: collectShadingInput resolves the attribute,
 * collectShadingPlug converts each supported source, and the texture exporters call back for their
 * own inputs. ShadingValue carries the result through this recursion, and linkShadingUvs connects
 * the placements afterwards.
 */
#include "exporter/exporter.h"
#include "node_info.h"
#include "rara/MFnDependencyNode.h"
#include "tables/name_tables.h"
#include "util/graph_lookups.h"
#include "util/scene_queries.h"

namespace hl::korvel_rara {

using hl::korvel_sdk::Input;
using hl::korvel_sdk::Node;

// Compares the underlying node, not the handle object, and keeps the first position, so a texture
// reached twice does not move in the list.
void ShadingValue::add(const Node& node) {
    for (const Node& n : nodes) {
        if (n.impl() == node.impl()) return;
    }
    nodes.push_back(node);
}

// Returns true only on the first visit, and records the visit in the same call. Callers go
// upstream only on true, which is what bounds the recursion.
bool ShadingValue::enter(const MObjectHandle& node) {
    for (const MObjectHandle& seen : visited) {
        if (seen == node) return false;
    }
    visited.push_back(node);
    return true;
}

void linkShadingUvs(ShadingValue& value) {
    Input uv;
    // Writing the bound as i + 1 < size keeps an empty list out of the loop; size - 1 would wrap
    // around in unsigned arithmetic.
    for (uint64_t i = 0; i + 1 < value.nodes.size(); ++i) {
        if (value.nodes[i].hasInput("uvCoord")) uv = value.nodes[i].input("uvCoord");
        const Node& next = value.nodes[i + 1];
        // For a list of a file texture followed by its placement, the file's "uvCoord" is
        // connected to the placement's "outUV".
        if (uv && next.hasOutput("outUV")) connectInput(uv, next.output("outUV"));
    }
}

bool drivesDirection(const MObjectHandle& node) {
    if (!node.isValid() || !node.object().hasFn(MFn::kTransform)) return false;
    MFnDependencyNode fn(node.object());
    if (!fn.hasAttribute("message")) return false;
    const MPlug message = fn.findPlug("message", true);
    if (message.isNull() || !message.isConnected()) return false;
    MPlugArray targets;
    // The flags ask for destinations only, so the test is whether this transform's message feeds
    // an attribute called "direction".
    message.connectedTo(targets, false, true);
    for (unsigned i = 0; i < targets.length(); ++i) {
        if (targets[i].partialName() == MString("direction")) return true;
    }
    return false;
}

namespace {

bool isPluginType(const MObject& node) {
    const MTypeId id = MFnDependencyNode(node).typeId();
    for (const MTypeId& known : nodes::nodeTypeIds()) {
        if (known == id) return true;
    }
    return false;
}

}  // namespace

Node Exporter::exportShadingNode(const MObjectHandle& node) {
    if (!node.isValid()) return Node();
    Node engine = lookupNode(node);
    // In a full export a node that already exists is taken as finished. Otherwise the material is
    // converted again so that changed attributes reach the engine.
    if (engine && fullExport) return engine;
    // Clears the looked-up node, so that a converter that yields nothing leads to the lambert
    // fallback and not to the old node.
    engine = Node();
    if (hasKAttributes(node)) {
        engine = exportArnoldStandard(node);
    } else if (hasStandardSurfaceAttributes(node)) {
        engine = exportStandardSurface(node);
    } else if (isKorvelNode(node)) {
        exportKorvelNode(node);
        engine = lookupNode(node);
    }
    // Anything else reads as a lambert, its missing attributes as their defaults.
    if (!engine) engine = exportRaraMaterial(node);
    return engine;
}

Node Exporter::exportRaraShadingNode(const MObjectHandle& node) {
    if (!node.isValid()) return Node();
    const MObject object = node.object();
    if (object.hasFn(MFn::kTransform)) {
        // An ordinary transform is no shading node; it yields one only when it gives something its
        // direction.
        return drivesDirection(node) ? transformNodeFor(node) : Node();
    }
    if (object.hasFn(MFn::kCamera)) {
        Node camera = lookupNode(node);
        if (!camera) camera = createNode(node, "camera");
        if (camera) updateCamera(node, camera);
        return camera;
    }
    if (isKorvelNode(node)) {
        return exportKorvelNode(node) == MS::kSuccess ? lookupNode(node) : Node();
    }
    // The attribute tests can overlap, and the first that matches decides.
    if (hasLambertAttributes(node)) return exportRaraMaterial(node);
    if (hasStandardSurfaceAttributes(node)) return exportStandardSurface(node);
    if (hasKAttributes(node)) return exportArnoldStandard(node);

    ShadingValue value;
    MStatus status(MS::kFailure);
    if (isRaraFileTexture(node))
        status = exportRaraFile(node, value);
    else if (isRaraGrid(node))
        status = exportRaraGrid(node, value);
    else if (isRaraChecker(node))
        status = exportRaraChecker(node, value);
    else if (isRaraPlace2dTexture(node))
        status = exportRaraPlace2d(node, value);
    if (status != MS::kSuccess || value.nodes.empty()) return Node();
    linkShadingUvs(value);
    // The exporter listed its own node first, so entry 0 is the node asked for and the later ones
    // are its upstream network.
    return value.nodes[0];
}

MStatus Exporter::readShadingInput(MFnDependencyNode& node, const MString& name,
                                   ShadingValue& value) {
    // Resets only the colour; the node and visited lists keep what the value already holds.
    value.color = MColor(0.0f, 0.0f, 0.0f, 1.0f);
    float* const components[] = {&value.color.r, &value.color.g, &value.color.b, &value.color.a};
    const char* const suffixes[] = {"R", "G", "B", "A"};
    for (int i = 0; i < 4; ++i) {
        // Components are separate child attributes: "color" is read from "colorR", "colorG",
        // "colorB" and "colorA". One that is absent or unreadable keeps its start value, so alpha
        // is 1 for a colour without an alpha child.
        const MString child = name + suffixes[i];
        if (!node.hasAttribute(child)) continue;
        float component = *components[i];
        if (node.findPlug(child, true).getValue(component) == MS::kSuccess)
            *components[i] = component;
    }
    return collectShadingInput(MObjectHandle(node.object()), name, value);
}

MStatus Exporter::collectShadingInput(const MObjectHandle& node, const MString& name,
                                      ShadingValue& value) {
    if (!node.isValid()) return MStatus(MS::kInvalidParameter);
    MFnDependencyNode fn(node.object());
    // An absent attribute is an empty network, not an error; this lets callers ask for inputs that
    // only some node types have.
    if (!fn.hasAttribute(name)) return MStatus(MS::kSuccess);
    return collectShadingPlug(fn.findPlug(name, true), value);
}

MStatus Exporter::collectShadingPlug(MPlug plug, ShadingValue& value) {
    MPlugArray sources;
    // These flags ask for sources only, so the walk moves upstream.
    plug.connectedTo(sources, true, false);
    for (unsigned i = 0; i < sources.length(); ++i) {
        const MObjectHandle source(sources[i].node());
        MStatus status(MS::kSuccess);
        if (isRaraFileTexture(source)) {
            status = exportRaraFile(source, value);
        } else if (isRaraGrid(source)) {
            status = exportRaraGrid(source, value);
        } else if (isRaraChecker(source)) {
            status = exportRaraChecker(source, value);
        } else if (isRaraPlace2dTexture(source)) {
            status = exportRaraPlace2d(source, value);
        } else if (isPluginType(source.object())) {
            // Plug-in nodes are not created here. One without an engine node is passed over, and
            // so is a source of a kind not listed above.
            const Node engine = lookupNode(source);
            if (!engine) continue;
            value.nodes.push_back(engine);
            if (!value.enter(source)) continue;
            // Only inputs in the followed table that the engine node really has are walked. A
            // failure behind them does not stop the walk.
            for (const auto& followed : exporterFollowedInputs) {
                if (engine.hasInput(followed.key))
                    collectShadingInput(source, MString(followed.key.buf()), value);
            }
        }
        if (status != MS::kSuccess) return MStatus(MS::kFailure);
    }
    return MStatus(MS::kSuccess);
}

}  // namespace hl::korvel_rara
