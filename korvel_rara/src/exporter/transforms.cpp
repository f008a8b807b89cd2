/*
 * Exports a Rara transform as an engine xform with its matrix, visibility, render flags, optional
 * file reference, child materials and texture channels. exportTransform runs these steps in order,
 * creating the xform first since the others attach to it. Materials come before channels, because
 * exportTransformChannels only lists textures that already have an engine node. The pathNodes map
 * ties a DAG path to its xform; an empty result from pathNode is how other steps recognise a
 * transform that has not been exported.
 */
#include "exporter/exporter.h"
#include "hl/log.h"
#include "rara/MDagPath.h"
#include "util/graph_lookups.h"
#include "util/scene_queries.h"

namespace hl::korvel_rara {

using hl::korvel_sdk::Input;
using hl::korvel_sdk::Node;
using Mat4 = hl::math::Mat4d;

namespace {

using Turn = double[3][3];

// Engine cameras and lights look down −Z with +Y up, Rara's down −Z too but in a Y-up world
// that the world node turns; photometric lights and render-perfect primitives have their own
// rest axes.
const Turn kPhotometricTurn = {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
// Keeps the X row of the matrix and negates the Y and Z rows, a half turn about X.
const Turn kCameraOrLightTurn = {{1, 0, 0}, {0, -1, 0}, {0, 0, -1}};
// A quarter turn about X: the Y row becomes the negated Z row, and the Z row becomes the old Y
// row.
const Turn kPrimitiveTurn = {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}};

/// R × M on the upper three rows; the translation row stays.
Mat4 turned(const Turn& r, const Mat4& m) {
    // Starts from a copy because the sums read the rows of m while the rows of out are replaced.
    // The turn stands on the left, so it acts in the shape's own axes and leaves the position in
    // row 3 untouched.
    Mat4 out = m;
    for (int row = 0; row < 3; ++row)
        for (int c = 0; c < 4; ++c) {
            double sum = 0.0;
            for (int k = 0; k < 3; ++k) sum += r[row][k] * m(k, c);
            out(row, c) = sum;
        }
    return out;
}

/// A primitive creator upstream of the mesh asks for a render-perfect shape or a clip plane.
bool isPerfectPrimitive(const MObjectHandle& mesh) {
    PrimitiveCreator creator;
    // A mesh without a creator node upstream is ordinary geometry and needs no turn.
    if (!findPrimitiveCreator(mesh, creator)) return false;
    MFnDependencyNode fn(creator.node.object());
    return getValue(fn, "korvelRenderPerfect", false) || getValue(fn, "korvelClipPlane", false);
}

/// The turn for the transform's shape, or null for none.
const Turn* turnFor(const MDagPath& transform) {
    MDagPath shape = transform;
    // Extending fails when the transform has no shape or more than one; the tests below then look
    // at the transform itself.
    if (!shape.extendToShape()) shape = transform;
    const MObjectHandle node(shape.node());
    // Tested before the general light check, so a light that passes both gets the photometric
    // turn.
    if (isPhotometricLight(node)) return &kPhotometricTurn;
    if (shape.hasFn(MFn::kCamera) || isRaraLightNode(node)) return &kCameraOrLightTurn;
    if (shape.hasFn(MFn::kMesh) && isPerfectPrimitive(node)) return &kPrimitiveTurn;
    return nullptr;
}

// The same quarter turn as kPrimitiveTurn, written as a full matrix without translation.
Mat4 referenceTurn() {
    Mat4 m = Mat4::identity();
    m(1, 1) = 0.0;
    m(1, 2) = -1.0;
    m(2, 1) = 1.0;
    m(2, 2) = 0.0;
    return m;
}

const char* const kRenderFlags[][2] = {{"korvelVisibleToCamera", "visibleToCamera"},
                                       {"korvelVisibleInReflection", "visibleInReflection"},
                                       {"korvelVisibleInRefraction", "visibleInRefraction"},
                                       {"korvelVisibleToIndirect", "visibleToIndirect"},
                                       {"korvelCastShadows", "castShadows"}};

}  // namespace

Input firstStep(const Node& node) {
    // Makes sure there is a first step to write to, appending one to an empty list. A node without
    // "steps" gives an empty Input.
    Input steps = node["steps"];
    if (steps && steps.inputCount() == 0) steps.appendElement();
    return steps ? steps.input(uint64_t(0)) : Input();
}

MStatus Exporter::exportTransform(const MDagPath& path) {
    if (!path.isValid()) return MStatus(MS::kFailure);
    if (!path.hasFn(MFn::kTransform)) {
        hl::logError("exportTransform called for non-transform '%s'", path.fullPathName().asUTF8());
        return MStatus(MS::kFailure);
    }
    Node xform = pathNode(path);
    // In a full export an existing xform counts as done. Otherwise the steps below run again on
    // the same node and bring it up to date.
    if (xform && fullExport) return MStatus(MS::kSuccess);
    if (!xform) xform = createNodeForPath(path, "xform");
    if (!xform) {
        hl::logError("Failed to create node for transform '%s'", path.fullPathName().asUTF8());
        return MStatus(MS::kFailure);
    }

    // Local matrix, turned where the shape's rest axes differ from the engine's.
    Mat4 local;
    {
        const MMatrix m = MFnTransform(path).transformationMatrix();
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) local(r, c) = m(r, c);
    }
    if (const Turn* turn = turnFor(path)) local = turned(*turn, local);
    firstStep(xform).input("xform").setMat4(local);
    xform["visibility"] = isVisible(path) ? "inherit" : "hidden";

    // Render flags: a node only while one of them is off.
    MFnDependencyNode fn(path.node());
    // The size and the loops' bound of 5 match the rows of kRenderFlags, and all of them have to
    // change together when a flag is added.
    bool flags[5];
    bool all = true;
    for (int i = 0; i < 5; ++i) {
        // A missing attribute reads as true, so a transform without these attributes gets no flags
        // node.
        flags[i] = getValue(fn, kRenderFlags[i][0], true);
        all = all && flags[i];
    }
    if (all) {
        xform["renderFlags"] = Node();
    } else {
        Node rflags = xform["renderFlags"].asNode(false);
        // An existing flags node is reused; a new one is made only when the input is empty.
        if (!rflags) {
            rflags = scene.createNode("renderFlags", xform.name() + "_rflags", "");
            xform["renderFlags"] = rflags;
        }
        for (int i = 0; i < 5; ++i) rflags[kRenderFlags[i][1]] = flags[i];
    }

    // File reference below the xform, turned back to the file's own Y-up axes.
    hl::String file;
    // Derived from the xform's name, so a later export finds the same reference node again.
    const hl::String refName = xform.name() + "_ref";
    if (getTransformFile(MObjectHandle(path.node()), file)) {
        Node ref = createOrRestoreNode("reference", refName, "");
        ref.setPath(file);
        ref.parentTo(xform);
        firstStep(ref).input("xform").setMat4(referenceTurn());
    } else if (Node ref = findNode(refName)) {
        // When the file is gone the reference is only detached from the xform, not deleted here.
        ref.unparentFrom(xform);
    }

    // The children's materials: meshes by their records, primitives as a whole.
    MFnDagNode children(path);
    for (unsigned int i = 0; i < children.childCount(); ++i) {
        const MObjectHandle child(children.child(i));
        const auto* record = dagRecords.find(child);
        const Node childNode = record ? Node() : lookupNode(child);
        if (!record && !(childNode && childNode.isTypeOf("procedural"))) continue;
        MDagPath shape = path;
        shape.extendToShapeDirectlyBelow(i);
        if (exportMaterials(path, shape, record ? &record->value : nullptr) != MS::kSuccess) {
            hl::logError("Failed to export materials for transform '%s'.",
                         path.fullPathName().asUTF8());
            return MStatus(MS::kSuccess);
        }
    }
    exportTransformChannels(path, xform);
    return MStatus(MS::kSuccess);
}

MStatus Exporter::exportTransformChannels(const MDagPath& path, Node node) {
    // The node may be left empty, in which case it is looked up by path; the transform then has to
    // be exported already.
    if (!node) node = pathNode(path);
    if (!node) {
        hl::logError("Failed to find node for transform '%s'", path.fullPathName().asUTF8());
        MStatus(MS::kFailure).pAPIerror(__FILE__, __LINE__);
        return MStatus(MS::kFailure);
    }
    Input channels = node["channels"];
    while (channels.inputCount() > 1) channels.removeInput(uint64_t(1));
    // Leaves exactly one element, blanked below, so a transform without linked textures keeps no
    // channel from an earlier export.
    if (channels.inputCount() == 0) channels.appendElement();
    channels.input(uint64_t(0)).input("channel") = "";
    channels.input(uint64_t(0)).input("texture") = Node();

    // Counts across all children and links, so several shapes below one transform fill a single
    // list.
    uint64_t k = 0;
    MFnDagNode dag(path);
    for (unsigned int i = 0; i < dag.childCount(); ++i) {
        const auto* record = dagRecords.find(MObjectHandle(dag.child(i)));
        if (!record) continue;
        record->value.uvLinks.forEach([&](const auto& link) {
            for (const MObjectHandle& texture : link.value) {
                const Node engine = texture.isValid() ? lookupNode(texture) : Node();
                // A texture without an engine node takes no element, which keeps the list free of
                // gaps. A channel linked to two exported textures takes two elements with the same
                // channel name.
                if (!engine) continue;
                while (channels.inputCount() <= k) channels.appendElement();
                channels.input(k).input("channel") = link.key;
                channels.input(k).input("texture") = engine;
                ++k;
            }
        });
    }
    return MStatus(MS::kSuccess);
}

Node Exporter::transformNodeFor(const MObjectHandle& node) {
    if (!node.isValid() || !node.object().hasFn(MFn::kTransform)) return Node();
    hl::korvel_sdk::NodeVector nodes = nodesForPath(node);
    // A full export trusts nodes that are already known. Otherwise, or when there are none,
    // allDagPaths runs first and the lookup is repeated if it succeeds.
    if ((!fullExport || nodes.empty()) && allDagPaths(*this, node) == MS::kSuccess)
        nodes = nodesForPath(node);
    // An instanced transform can have several nodes, one for each path; the first stands for all
    // of them.
    return nodes.empty() ? Node() : nodes[0];
}

Node Exporter::createNodeForPath(const MDagPath& path, const hl::String& type) {
    Node node = createNamedNode(scene, type, MObjectHandle(path.node()));
    // An entry already present for the path is kept, so the first registered node stays the one
    // pathNode finds.
    if (node && path.isValid() && !pathNodes.contains(path)) pathNodes.set(path, node);
    return node;
}

Node Exporter::pathNode(const MDagPath& path) const { return findByPath(pathNodes, path); }

}  // namespace hl::korvel_rara
