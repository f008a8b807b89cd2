// The hierarchy walk of a USD import: one xform node per transformable prim, instances hung on
// their prototype's node, each prim handed to the reader of its schema, children below.

#include <cstdint>

#include "hl/log.h"
#include "korvel_sdk/importers/import_builders.h"
#include "korvel_sdk/importers/usd/usd_camera.h"
#include "korvel_sdk/importers/usd/usd_context.h"
#include "korvel_sdk/importers/usd/usd_diagnostics.h"
#include "korvel_sdk/importers/usd/usd_fragments.h"
#include "korvel_sdk/importers/usd/usd_helpers.h"
#include "korvel_sdk/importers/usd/usd_lights.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/usd/material_binding.h"

namespace hl::korvel_sdk::importers {

namespace {

// A parent without a "children" input is passed over silently.
void appendChild(const Node& parent, const Node& child) {
    Input children = parent.input("children");
    if (children) children.appendElement().setNode(child);
}

// Thins out progress reports for large stages: with 5000 prims every 100th is reported, with 500
// every 10th, and with 100 or fewer each one.
bool progressDue(double done, double total) {
    const int64_t count = int64_t(done);
    if (total > 1000) return count % 100 == 0;
    if (total > 100) return count % 10 == 0;
    return true;
}

}  // namespace

// Handles one prim and then its children, depth first. The container is the prim's xform node, or
// the parent if it gets none, and children are hung below it; translated is the node read from the
// prim itself and may be null. The material is passed by value, so a binding found here reaches
// this prim's subtree but not its siblings. Each early return also ends the walk of that branch.
PrimNodes UsdImportContext::readPrim(Node inheritedMaterial, Node parent, const usd::Prim& prim) {
    Node container = parent;
    Node translated;
    if (!isPrimTraversable(prim)) return {container, translated};
    // A material's shaders are read with it, not walked.
    if (prim.isA("Material")) {
        readMaterial(prim);
        return {container, translated};
    }
    if (prim.isA("Shader") || prim.isA("GeomSubset")) return {container, translated};

    const usd::Prim prototype = prim.prototype();
    const hl::String displayName = primDisplayName(prim);
    const bool transformable = prim.isA("Xformable");
    const bool pseudoRoot = prim.isPseudoRoot();
    Mat4 local = Mat4::identity();
    if (transformable)
        local = xformCache ? xformCache->localTransformation(prim) : usd::localTransformation(prim);
    const hl::String nodePath = objectNodePath(rootId, prim);
    const hl::String nodeName = nodePath.toSimpleCID("unnamed");
    // The suffix keeps the xform's name apart from that of the node read from the same prim:
    // "ball_xf" holds "ball".
    const hl::String xformName = nodeName + "_xf";

    // The instancer walks its prototypes itself; its children are not walked as plain geometry.
    if (prim.isA("PointInstancer")) {
        bool existed = false;
        // Runs before an xform is made for this prim, so the instancer's node hangs directly on
        // the parent, and the reader gets the parent too.
        translated = readPointInstancer(
            {inheritedMaterial, parent, prim, nodeName, displayName, nodePath}, existed);
        if (translated && !existed) appendChild(parent, translated);
        return {container, translated};
    }

    // The carriers' texts were taken by the analysis walk.
    if (displayName == kPreProcessCarrier || displayName == kPostProcessCarrier)
        return {container, translated};

    if (transformable && !pseudoRoot) {
        bool existed = false;
        // May return a node that is already there. Its matrix is then set again, but it is not
        // appended to the parent a second time.
        container = findOrCreateNode("xform", xformName, displayName, &existed);
        firstStep(container, "xform").setMat4(local);
        if (!existed) appendChild(parent, container);

        usd::Prim material;
        const usd::MaterialBinding binding(prim);
        // The purposes are tried in the order of bindingPurposes, and the first one that yields a
        // valid material wins.
        for (const hl::String& purpose : bindingPurposes) {
            material = binding.computeBoundMaterial(purpose.buf());
            if (material.isValid()) break;
        }
        const hl::String key =
            material.isValid() ? usdPathToNodePath(rootId, material.path()) : hl::String();
        if (!key.isEmpty()) {
            // Each material is read on first use and then found by its node path; the lookup below
            // is repeated because readMaterial may have added the entry.
            if (!materials.contains(key)) readMaterial(material);
            const auto* entry = materials.find(key);
            // The input is set only where the material changes. A child bound to the same material
            // as its parent gets no link of its own.
            if (entry && entry->value && entry->value != inheritedMaterial) {
                container.input("material").setNode(entry->value);
                inheritedMaterial = entry->value;
            }
        }
    }

    // An instance takes its content from the prototype's node, so its own children are not walked.
    // That node has to be in the scene by now: it is looked up by name, and a miss only logs a
    // warning.
    if (prototype.isValid()) {
        const hl::String protoName = primNodeName(prototype);
        Node protoNode = scene.findNode(protoName);
        if (protoNode)
            appendChild(container, protoNode);
        else
            hl::logWarning("USD: Failed to find proto node %s", protoName.buf());
        return {container, translated};
    }

    // Counts only prims that get this far; materials, instancers and instances have returned above
    // and do not advance the progress.
    primsDone += 1;
    if (progressDue(primsDone, primCount))
        reportProgress("USD: " + displayName, primCount > 0 ? primsDone / primCount : 1.0);

    bool existed = false;
    // The readers get the container as their parent, not the parent passed to this call, and the
    // material as updated by the binding above.
    const PrimRead in{inheritedMaterial, container, prim, nodeName, displayName, nodePath};
    if (pseudoRoot) {
        if (usdDebugEnabled()) hl::logCustomTs("pseudo root: %s", nodePath.buf());
    } else if (prim.isA("Xform")) {
        // An Xform prim yields no node besides its container, so its render flags and subdivision
        // settings are linked to the container itself.
        if (container) {
            hl::StringVector types;
            types.push_back("renderFlags");
            types.push_back("subdivision");
            const PrimKsaNodes ksa = readKsaNodes(prim, types);
            if (ksa.renderFlags) container.input("renderFlags").setNode(ksa.renderFlags);
            if (ksa.subdivision) container.input("subdivision").setNode(ksa.subdivision);
        }
    } else if (prim.isA("Camera")) {
        translated = readUsdCamera(*this, in, existed);
    } else if (prim.isA("Plane")) {
        translated = readPlane(in, existed);
    } else if (prim.isA("Sphere")) {
        translated = readSphere(in, existed);
    } else if (prim.isA("Cylinder")) {
        translated = readCylinder(in, existed);
    } else if (prim.isA("Capsule")) {
        translated = readCapsule(in, existed);
    } else if (prim.isA("Cone")) {
        if (usdDebugEnabled())
            hl::logCustomTs("read cone %s (name: %s, usdpath: %s)", displayName.buf(),
                            nodeName.buf(), nodePath.buf());
        // translated stays null here, but the walk still goes on to the children, as it does for
        // prims whose type matches no branch.
        hl::logWarning("USD: %s", "Cone primitive is not currently supported.");
    } else if (prim.isA("Cube")) {
        translated = readCube(in, existed);
    } else if (prim.isA("DomeLight")) {
        translated = readUsdDomeLight(*this, in, existed);
    } else if (prim.isA("SphereLight")) {
        translated = readUsdSphereLight(*this, in, existed);
    } else if (prim.isA("CylinderLight")) {
        if (usdDebugEnabled())
            hl::logCustomTs("read cylinder light %s (name: %s, usdpath: %s)", displayName.buf(),
                            nodeName.buf(), nodePath.buf());
        hl::logWarning("USD: USD: cylinder light '%s' is not yet supported.", nodePath.buf());
    } else if (prim.isA("DiskLight")) {
        translated = readUsdDiskLight(*this, in, existed);
    } else if (prim.isA("RectLight")) {
        translated = readUsdRectLight(*this, in, existed);
    } else if (prim.isA("DistantLight")) {
        translated = readUsdDistantLight(*this, in, existed);
    } else if (prim.isA("Mesh")) {
        translated = readMesh(in, existed);
    }

    // A node that existed before is already in the hierarchy, so appending it again would list it
    // twice.
    if (container && translated && !existed) appendChild(container, translated);

    const Node childParent = container ? container : parent;
    for (const usd::Prim& child : prim.children()) readPrim(inheritedMaterial, childParent, child);
    return {container, translated};
}

}  // namespace hl::korvel_sdk::importers
