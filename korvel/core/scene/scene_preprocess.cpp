/*
 * Readies the SDK scene for rendering by running node preps in dependency order.
 * prepReferencedNodes drives the work: smart nodes run first because they can produce nodes, then
 * the changed meshes and their modifiers, then the context connections, and last the preps of the
 * remaining nodes. The nodes that smart nodes and modifiers yield are appended to the state's
 * dependencies, so the last two steps cover them as well. The update flags travel through the
 * steps, and a step may raise one for the caller to act on.
 */
#include "korvel/core/scene/scene_preprocess.h"

#include <unordered_set>

#include "hl/log.h"
#include "korvel/core/geometry/geo_modifiers.h"
#include "korvel/core/geometry/mesh_preprocess.h"
#include "korvel/core/scene/uv_channels.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/output.h"
#include "korvel_sdk/path.h"

namespace hl::korvel_sdk {

namespace {

using S = hl::String;

void append(NodeVector& to, const NodeVector& from) {
    for (const Node& n : from) to.push_back(n);
}

/// The scene's node of that name, else a new one of the same type named by the scene.
Node contextNode(Scene& scene, const char* name) {
    Node n = scene.findNode(S(name));
    return n ? n : scene.createNode(S(name), S(""));
}

// Chooses the message by what the node can tell: a "refNode" reports its path first, else the node
// it references, and with neither it logs nothing. Other smart nodes report the output name when
// there is one.
void reportMissingOutput(const Node& smart, const hl::String& outName) {
    const char* name = smart.name().buf();
    if (smart.isTypeOf(S("refNode"))) {
        const hl::String path = smart.asPath();
        if (!path.isEmpty()) {
            hl::logError("Ref node '%s' failed to produce an output node for path %s.", name,
                         path.buf());
            return;
        }
        const Node referenced = smart.hasInput(S("node")) ? smart["node"].asNode() : Node();
        if (referenced) {
            hl::logError("Ref node '%s' failed to produce an output node for referenced node %s.",
                         name, referenced.name().buf());
        }
        return;
    }
    if (outName.isEmpty())
        hl::logError("Smart node '%s' failed to produce an output node.", name);
    else
        hl::logError("Smart node '%s' failed to produce an output node named '%s'.", name,
                     outName.buf());
}

}  // namespace

void connectContextInput(Node& target, const hl::String& inputName, const Node& source,
                         const hl::String& outputName, AttrType type) {
    // A missing input or output, or one of another type, is passed over silently, so callers need
    // not check a node before trying to connect it.
    if (!target.hasInput(inputName, type) || !source.hasOutput(outputName, type)) return;
    Input in = target.input(inputName);
    if (!in.connected()) in.connect(source.output(outputName));
}

void connectContextInput(Node& target, const hl::String& name, const Node& source, AttrType type) {
    connectContextInput(target, name, source, name, type);
}

void executeSmartNodes(Scene& scene, hl::korvel::UpdateFlags& flags, NodeVector& produced) {
    const NodeVector smart = scene.nodes(S("smart"), true);
    if (smart.empty()) return;
    // Raised before the loop, so it is set even if no smart node yields an output.
    flags.materials = true;
    hl::LogProgress progress(S("Execute smart nodes"), smart.size());
    for (Node node : smart) {
        // A "pbr" node without a UV source reads its own default texture transform.
        if (node.isTypeOf(S("pbr")) && node.hasInput(S("uvCoord")) &&
            !node["uvCoord"].connected()) {
            // A node "paint" gets "paint__deftexform__". While that connection stays, later passes
            // find the input connected and create no second one.
            const Node texform = scene.createNode(S("texform"), node.name() + "__deftexform__");
            node["uvCoord"].connect(texform.output("outUV"));
        }
        node.nodePrep();
        // Read after nodePrep(), so that a name written by the prep is seen.
        const hl::String outName =
            node.hasOutput(S("outNode")) ? node.output("outNode").asString() : hl::String();
        const Node result = scene.findNode(outName);
        if (result) {
            produced.push_back(result);
            append(produced, result.dependencies(true, false));
        } else {
            reportMissingOutput(node, outName);
        }
        progress.step();
    }
    progress.end();
}

void connectContextInputs(Scene& scene, const NodeVector& nodes) {
    // Both context nodes are looked up or created even when no node in the list needs them.
    const Node uvs = contextNode(scene, "defaultUVs");
    const Node impact = contextNode(scene, "impactInfo");
    hl::korvel::assignUvChannels(scene, nodes);
    hl::LogProgress progress(S("Connect context inputs"), nodes.size());
    for (Node node : nodes) {
        if (node.isTypeOf(S("texform"))) {
            // The two ends have different names here, "uvCoord" and "uv0"; the "texture3d" inputs
            // below share theirs with the output.
            connectContextInput(node, S("uvCoord"), uvs, S("uv0"), AttrType::Vec2);
        } else if (node.isTypeOf(S("texture3d"))) {
            connectContextInput(node, S("tangentFrame"), impact, AttrType::Mat3);
            connectContextInput(node, S("localPosition"), impact, AttrType::Pos3);
        }
        progress.step();
    }
    progress.end();
}

bool prepReferencedNodes(Scene& scene, hl::korvel::UpdateFlags& flags, const PathVector& changed) {
    NodeVector deps = scene.stateDependencies(hl::StringVector(), true);
    // With no dependencies but some changed paths the work goes on, since the meshes still need
    // preprocessing.
    if (deps.empty() && changed.empty()) return true;

    NodeVector produced;
    executeSmartNodes(scene, flags, produced);

    NodeVector meshes;
    std::unordered_set<const void*> listed;  // a scene of many paths is not searched per path
    for (const Path& path : changed) {
        Node leaf = path.leaf();
        // A mesh placed by several paths is taken once: for two paths ending at the same dirty
        // leaf, the second insert reports false and the leaf is not added again.
        if (leaf && leaf.dirty(true) && listed.insert(leaf.impl()).second) meshes.push_back(leaf);
    }
    if (!preprocessMeshes(meshes, flags)) return false;
    NodeVector modified;
    if (!executeGeoModifiers(meshes, flags, modified)) return false;

    append(deps, produced);
    append(deps, modified);
    // Connected before the preps below, so that a prep already sees its context inputs.
    connectContextInputs(scene, deps);

    // Smart nodes already ran in executeSmartNodes, and Scene::loadReference preps its own copy of
    // a reference node.
    const hl::StringVector skipped{S("reference"), S("smart")};
    for (Node node : deps) {
        if (!node.hasNodePrep() || node.isTypeOf(skipped)) continue;
        if (!node.nodePrep()) {
            hl::logError("nodePrep() failed for %s node '%s'.", node.type().buf(),
                         node.name().buf());
            return false;
        }
    }
    return true;
}

}  // namespace hl::korvel_sdk
