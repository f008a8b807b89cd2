/*
 * Turns a particle instancer of the host scene into chains of engine nodes, one chain for each
 * instanced object that particles place and the engine scene already holds. Host data arrives per
 * particle, so exportInstancer first regroups the matrices by object and then builds an instancer
 * node, a placement xform with the object's world matrix and shading, and the object below them.
 * Objects are found by name, so they have to be exported beforehand. The instancerNodes lists
 * carry state between exports: names from the last run that are not built again are removed at the
 * end.
 */
#include <vector>

#include "exporter/exporter.h"
#include "hl/bufref.h"
#include "hl/log.h"
#include "rara/MFnSurfaces.h"
#include "util/names.h"

namespace hl::korvel_rara {

using hl::korvel_sdk::Input;
using hl::korvel_sdk::Node;
using Mat4 = hl::math::Mat4d;
using Mat4f = hl::math::Mat4f;

namespace {

/// The particles that place one instanced object.
struct InstancedPath {
    // Both fields keep their defaults until a particle refers to the object, which is how
    // exportInstancer recognises the records to skip.
    MDagPath path;
    std::vector<Mat4f> matrices;
};

Mat4 toMat4(const MMatrix& m) {
    Mat4 out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out(r, c) = m(r, c);
    return out;
}

// Plain row-by-column product. Translation sits in the last row, as in MMatrix, so the left matrix
// acts first: a child's local matrix goes left of its parent's.
Mat4 product(const Mat4& left, const Mat4& right) {
    Mat4 out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k) sum += left(r, k) * right(k, c);
            out(r, c) = sum;
        }
    return out;
}

/// Copies the named children of every element, growing the target array to the source's.
void copyElements(Input target, const Input& source, std::initializer_list<const char*> members) {
    // A missing array on either side leaves the target untouched. The target only grows: with 1
    // element against 3 in the source, two are appended, while elements past the source's count
    // stay as they were.
    if (!target || !source) return;
    while (target.inputCount() < source.inputCount()) target.appendElement();
    for (uint64_t i = 0; i < source.inputCount(); ++i)
        for (const char* member : members)
            target.input(i).input(member).set(source.input(i).input(member));
}

/// Shading and visibility of an xform above the instanced object onto its placement node.
void copyShading(Node placement, const Node& xform) {
    // The material is copied only where one is set, so an xform without one keeps what an xform
    // higher up supplied. Visibility and render flags below are overwritten on each call, so the
    // last xform decides them.
    if (xform["material"].asNode(false)) placement["material"].set(xform["material"]);
    copyElements(placement["materials"], xform["materials"], {"material", "indices"});
    copyElements(placement["channels"], xform["channels"], {"texture", "channel"});
    placement["visibility"].set(xform["visibility"]);
    placement["renderFlags"].set(xform["renderFlags"]);
}

/// Lists the node under its instancer once, however often the instancer is exported.
void remember(hl::korvel_sdk::NodeVector& listed, const Node& node) {
    const hl::String name = node.name();
    for (const Node& n : listed)
        if (n.name() == name) return;
    listed.push_back(node);
}

}  // namespace

hl::String toEngineName(const hl::String& name, bool clean) {
    return clean ? dagPathName(name) : name;
}

MStatus Exporter::exportInstancer(const MDagPath& path) {
    if (!path.isValid()) return MStatus(MS::kInvalidParameter);
    if (!path.hasFn(MFn::kInstancer)) {
        hl::logError("Cannot export non-Instancer object in exportInstancer.");
        return MStatus(MS::kInvalidParameter);
    }
    const hl::String name(path.fullPathName().asUTF8());
    const Mat4 placement = toMat4(path.exclusiveMatrix());
    const MFnInstancer fn(path);
    const int particles = fn.particleCount();
    if (particles <= 0) return MStatus(MS::kSuccess);

    MDagPathArray paths;
    MMatrixArray matrices;
    MIntArray starts, pathIndices;
    const MStatus got = fn.allInstances(paths, matrices, starts, pathIndices);
    if (!got) {
        hl::logError("Path '%s': MFnInstancer::allInstances failed.", name.buf());
        got.pAPIerror(__FILE__, __LINE__);
        return MStatus(MS::kFailure);
    }

    // Names built by the previous export. Each node built again below is struck off, so an object
    // that is skipped this time leaves its old nodes here for removal.
    hl::StringVector old;
    if (const auto* listed = instancerNodes.find(name))
        for (const Node& n : listed->value) old.push_back(n.name());

    // The particles' matrices grouped by instanced object, in particle order.
    std::vector<InstancedPath> records(paths.length());
    // Particle j owns the entries starts[j] up to, but not including, starts[j + 1] of
    // pathIndices. With starts {0, 2, 3} and pathIndices {0, 1, 0}, particle 0 places objects 0
    // and 1 and particle 1 places object 0, so records[0] gets two matrices and records[1] one.
    for (int j = 0; j < particles && j + 1 < static_cast<int>(starts.length()); ++j) {
        Mat4f m;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) m(r, c) = static_cast<float>(matrices[j](r, c));
        for (int k = starts[j]; k < starts[j + 1]; ++k) {
            // An entry outside pathIndices ends this particle's run, while a bad object index
            // below skips that one entry only.
            if (k < 0 || k >= static_cast<int>(pathIndices.length())) break;
            const int e = pathIndices[k];
            if (e < 0 || e >= static_cast<int>(records.size())) continue;
            records[e].path = paths[e];
            records[e].matrices.push_back(m);
        }
    }

    const hl::String base = toEngineName(dagPathNodeName(path, false), true);
    for (uint64_t i = 0; i < records.size(); ++i) {
        const InstancedPath& record = records[i];
        if (!record.path.isValid() || record.matrices.empty()) continue;
        MDagPath object = record.path;
        const hl::String full(object.fullPathName().asUTF8());
        // The full name was read before this pop, so parts still ends with the shape's name when
        // the path leads to a shape.
        if (!object.hasFn(MFn::kTransform)) object.pop(1);
        if (object.length() == 0) continue;
        const hl::StringVector parts = full.split('|');
        const hl::String last = parts.empty() ? hl::String() : parts.back();
        Node source = findNode(last);
        if (!source) continue;  // the object itself was not exported

        // The suffix is the object's index in paths, not a running count, so skipped objects leave
        // gaps: base "inst" with object 2 asks for "inst_2" even if object 1 was skipped.
        Node instancer =
            createOrRestoreNode("instancer", base + "_" + hl::String(static_cast<int64_t>(i)), "");
        if (!instancer) {
            hl::logError("Failed to export instancer for %s.", name.buf());
            return MStatus(MS::kFailure);
        }
        Input step = firstStep(instancer);
        hl::BufRef instances;
        // The buffer only points into the record's vector, which lives until the function returns;
        // the cast is needed because the pointer field is not const.
        instances.ptr = const_cast<Mat4f*>(record.matrices.data());
        instances.type = hl::DataType::Mat4f;
        instances.count = record.matrices.size();
        instances.stride = sizeof(Mat4f);
        step.input("instances").setBuffer(instances);
        step.input("xform").setMat4(placement);

        // The colon of a namespace is replaced in the node name: instancer "inst_2" and object
        // "ns:cube" give "inst_2_ns_cube".
        const hl::String placementName = instancer.name() + "_" + last.replace(':', '_');
        Node xform = createOrRestoreNode("xform", placementName, last);
        if (!xform) {
            hl::logError("Failed to export instancer sub path parent %s for %s.",
                         placementName.buf(), name.buf());
            return MStatus(MS::kFailure);
        }
        // Root to leaf, so the world matrix builds up and the nearest xform's shading wins.
        Mat4 world = Mat4::identity();
        for (const hl::String& part : parts) {
            const Node above = findNode(part);
            if (!above || !above.isTypeOf("xform")) continue;
            // The local matrix goes on the left. With a root that scales by 2 and a child that
            // moves x by 1, the origin lands at x = 2; swapping the arguments would give 1.
            world = product(firstStep(above).input("xform").asMat4(false), world);
            copyShading(xform, above);
        }
        firstStep(xform).input("xform").setMat4(world);

        // The finished chain is world, instancer, placement xform, object.
        xform.parentTo(instancer);
        source.parentTo(xform);
        instancer.parentTo(scene.world(true));

        old.erase(xform.name());
        old.erase(instancer.name());
        hl::korvel_sdk::NodeVector& listed = instancerNodes.findOrInsert(name);
        remember(listed, xform);
        remember(listed, instancer);
    }
    // Reached only when the whole loop succeeded; an early failure return leaves the earlier nodes
    // in the scene.
    if (!old.empty()) scene.removeNodes(old);
    return MStatus(MS::kSuccess);
}

}  // namespace hl::korvel_rara
