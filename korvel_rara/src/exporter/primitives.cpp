/*
 * Sets the size and shape inputs of engine primitives from the attributes of the Rara node that
 * created the mesh. updatePrimitives starts at a creator, follows the dependency graph downstream
 * to its meshes and calls setPrimitiveInputs on each matching engine node. The values are thus
 * read from the creator, not from the mesh.
 */
#include "exporter/exporter.h"
#include "rara/MItDependencyGraph.h"
#include "util/plug_readers.h"

namespace hl::korvel_rara {

using hl::korvel_sdk::Node;

namespace {

void copyReal(Node& node, const char* input, MFnDependencyNode& creator, const char* attribute,
              float defaultValue) {
    node.input(input).setReal(getValue(creator, MString(attribute), defaultValue));
}

}  // namespace

// The engine node's type picks which attributes are read, and a null node or another type is left
// unchanged. A missing size falls back to 1, and a missing box rounding radius to 0.
void setPrimitiveInputs(Node node, MFnDependencyNode& creator) {
    if (!node) return;
    if (node.isTypeOf("clipPlane")) {
        node.input("opaque").setBool(getValue(creator, MString("korvelClipPlaneOpaque"), false));
    } else if (node.isTypeOf("plane")) {
        copyReal(node, "sizeX", creator, "width", 1.0f);
        copyReal(node, "sizeY", creator, "height", 1.0f);
    } else if (node.isTypeOf("sphere") || node.isTypeOf("disk")) {
        copyReal(node, "radius", creator, "radius", 1.0f);
    } else if (node.isTypeOf("cylinder")) {
        copyReal(node, "radius", creator, "radius", 1.0f);
        copyReal(node, "height", creator, "height", 1.0f);
    } else if (node.isTypeOf("box")) {
        // Rara's box is Y-up: its height is the engine's Z size, its depth the Y size.
        copyReal(node, "sizeX", creator, "width", 1.0f);
        copyReal(node, "sizeZ", creator, "height", 1.0f);
        copyReal(node, "sizeY", creator, "depth", 1.0f);
        node.input("rounding")
            .setString(getStringAttr(creator, MString("korvelRounding"), "relative"));
        copyReal(node, "radius", creator, "korvelRadius", 0.0f);
    }
}

void Exporter::updatePrimitives(const MObjectHandle& creator) {
    if (!creator.isValid()) return;
    MFnDependencyNode fn(creator.object());
    // A creator with neither attribute switched on is skipped before the graph is walked.
    if (!getValue(fn, MString("korvelRenderPerfect"), false) &&
        !getValue(fn, MString("korvelClipPlane"), false))
        return;
    // The walk covers every mesh downstream, since one creator can feed several.
    for (MItDependencyGraph it(creator.object(), MFn::kMesh, MItDependencyGraph::kDownstream,
                               MItDependencyGraph::kBreadthFirst, MItDependencyGraph::kNodeLevel);
         !it.isDone(); it.next()) {
        const Node node = lookupNode(MObjectHandle(it.currentItem()));
        // A mesh may have no engine node yet, or one that holds ordinary geometry; both are passed
        // over.
        if (node && node.isTypeOf("procedural")) setPrimitiveInputs(node, fn);
    }
}

}  // namespace hl::korvel_rara
