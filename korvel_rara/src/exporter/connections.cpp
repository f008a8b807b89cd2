/*
 * Turns incoming Rara connections into engine connections. connectPlug gathers the source plugs,
 * finds or exports the engine node behind each, and then writes the input according to its kind: a
 * node reference, an element of a node array, or a link from one of the node's outputs. For links,
 * messageOutput chooses an output when the whole node is connected, and namedOutput uses the name
 * of the source plug. A source that gives no engine node is skipped, and unconnectable inputs are
 * cleared with a warning.
 */
#include "exporter/exporter.h"
#include "hl/log.h"
#include "tables/name_tables.h"
#include "util/graph_lookups.h"
#include "util/scene_queries.h"

namespace hl::korvel_rara {

using hl::korvel_sdk::AttrType;
using hl::korvel_sdk::Input;
using hl::korvel_sdk::Node;
using hl::korvel_sdk::Output;

const hl::String* defaultOutputByInput(const hl::String& input) {
    const NameTable::Entry* e = exporterFollowedInputs.find(input);
    return e ? &e->value : nullptr;
}

namespace {

/// The output a whole-node connection feeds the value input from, or a null output.
Output messageOutput(const Node& node, const Input& input) {
    const hl::String name = input.name();
    // An input called "map" skips the name table and is matched by its value type alone.
    if (name != "map") {
        const hl::String* preferred = defaultOutputByInput(name);
        if (preferred && node.hasOutput(*preferred)) return node.output(*preferred);
    }
    // Within a list the first output the node has wins: with both "outColor" and "outVector", an
    // rgba input takes "outColor" and a vec3 input takes "outVector". Inputs of other types have
    // no list and end with a null output.
    static const char* const realOutputs[] = {"outAverage", "outX", "outY", "outZ", "outW",
                                              nullptr};
    static const char* const rgbaOutputs[] = {"outColor", "outVector", "outVec3", nullptr};
    static const char* const vec3Outputs[] = {"outVector", "outColor", "outVec3", nullptr};
    const char* const* tried = input.isReal()   ? realOutputs
                               : input.isRgba() ? rgbaOutputs
                               : input.isVec3() ? vec3Outputs
                                                : nullptr;
    for (; tried && *tried; ++tried) {
        if (node.hasOutput(*tried)) return node.output(*tried);
    }
    return Output();
}

/// The output of the named source plug, with the alpha of checkers and file textures read from
/// their average.
Output namedOutput(const Node& node, const Input& input, const hl::String& plug) {
    Output out = node.hasOutput(plug) ? node.output(plug) : Output();
    // This overrides the plug found above, but just for these two pairs of input and node type;
    // elsewhere "outAlpha" needs an output of that very name.
    if (plug == "outAlpha") {
        const hl::String name = input.name();
        if ((name == "opacity" && node.isTypeOf("checker")) ||
            (name == "map" && node.isTypeOf("fileTexture")))
            out = node.output("outAverage");
    }
    return out;
}

void connectNodeInput(Input input, const Node& node) {
    if (input.accepts(node)) {
        // A reference that already points to this node is not written again.
        if (input.asNode(false).impl() != node.impl()) input = node;
        return;
    }
    // An unaccepted node clears the reference, so the input does not keep a node from an earlier
    // connection.
    input = Node();
    hl::logWarning("Cannot connect %s of type %s to %s (accepts nodes of type %s).",
                   node.name().buf(), node.type().buf(), input.path().buf(),
                   input.accepted().join(", ").buf());
}

}  // namespace

MStatus Exporter::connectPlug(MPlug plug, Input input) {
    if (!plug.isConnected()) return MStatus(MS::kSuccess);
    PlugVector sources;
    collectConnectedNodes(plug, sources);
    for (uint64_t g = 0; g < sources.size(); ++g) {
        const MPlug& source = sources[g];
        const MObjectHandle sourceNode(source.node());
        Node node = lookupNode(sourceNode);
        // The source may not have been translated yet, so it is exported on demand.
        if (!node) node = exportRaraShadingNode(sourceNode);
        // A transform that is no shading source can still have xform nodes recorded for its DAG
        // paths; the first of them stands for it, even when it has several instances.
        if (!node && sourceNode.object().hasFn(MFn::kTransform)) {
            const hl::korvel_sdk::NodeVector xforms = nodesForPath(sourceNode);
            if (!xforms.empty()) node = xforms[0];
        }
        if (!node) continue;
        if (input.isNode()) {
            connectNodeInput(input, node);
        } else if (input.isArray() && input.arrayType() == AttrType::Node) {
            while (input.inputCount() < g + 1) input.appendElement();
            // The element index follows the source's position. If source 0 was skipped and source
            // 1 resolves, g is 1, two elements are appended and element 0 stays as it was
            // appended.
            input.input(g) = node;
        } else {
            const hl::String name = plugName(source);
            const bool message = name == "message";
            const Output out =
                message ? messageOutput(node, input) : namedOutput(node, input, name);
            // Without a usable output the input is disconnected, so that an outdated link does not
            // survive, and the warning depends on whether a whole node or a single plug was
            // connected.
            if (out) {
                connectInput(input, out);
            } else {
                input.disconnect();
                if (message)
                    hl::logWarning("Don't know how to connect %s to %s.message.",
                                   input.path().buf(), node.name().buf());
                else
                    hl::logWarning("Don't know how to connect %s to node %s.",
                                   input.path().buf(), node.name().buf());
            }
        }
    }
    return MStatus(MS::kSuccess);
}

}  // namespace hl::korvel_rara
