// USD's implicit surfaces as the engine's procedural shapes: sizes only, the plane turned onto
// its USD axis by an xform of its own.

#include "usd_primitives.h"

#include "hl/log.h"
#include "korvel_sdk/importers/import_builders.h"
#include "korvel_sdk/input.h"
#include "usd_context.h"
#include "usd_diagnostics.h"
#include "usd_readers.h"

namespace hl::korvel_sdk::importers {

namespace {

void debugLine(const char* kind, const PrimRead& in) {
    if (usdDebugEnabled())
        hl::logCustomTs("read %s %s (name: %s, usdpath: %s)", kind, in.displayName.buf(),
                        in.name.buf(), in.nodePath.buf());
}

double sizeOf(const PrimRead& in, const char* attribute, double fallback) {
    return attrOr(in.prim.attribute(attribute), fallback);
}

// A cylinder of the prim's radius and height; a capsule loses its rounded ends.
Node cylinderOf(UsdImportContext& context, const PrimRead& in, bool& existed, const char* kind,
                double heightFallback) {
    existed = false;
    if (!in.prim.isValid()) return Node();
    debugLine(kind, in);
    Node node = context.findOrCreateNode("cylinder", in.name, in.displayName, &existed);
    node["radius"].setReal(sizeOf(in, "radius", 1e-5));
    node["height"].setReal(sizeOf(in, "height", heightFallback));
    return node;
}

}  // namespace

Mat4 planeAxisMatrix(const hl::String& axis) {
    // Rotations taking the engine's quad (in z = 0, length along x, width along y) onto the USD
    // plane: its normal along the axis, its length and width where the plane schema puts them.
    const hl::String a = axis.trim();
    if (a.compareNoCase(hl::String("X")) == 0)
        return Mat4{{0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1}};
    if (a.compareNoCase(hl::String("Y")) == 0)
        return Mat4{{0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1}};
    return Mat4{{0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
}

Node UsdImportContext::readCapsule(const PrimRead& in, bool& existed) {
    return cylinderOf(*this, in, existed, "capsule", 1e-4);
}

Node UsdImportContext::readCylinder(const PrimRead& in, bool& existed) {
    return cylinderOf(*this, in, existed, "cylinder", 1e-5);
}

Node UsdImportContext::readCube(const PrimRead& in, bool& existed) {
    existed = false;
    debugLine("cube", in);
    Node node = findOrCreateNode("box", in.name, in.displayName, &existed);
    const double size = sizeOf(in, "size", 1e-5);
    for (const char* input : {"sizeX", "sizeY", "sizeZ"}) node[input].setReal(size);
    return node;
}

Node UsdImportContext::readSphere(const PrimRead& in, bool& existed) {
    existed = false;
    if (!in.prim.isValid()) return Node();
    debugLine("sphere", in);
    Node node = findOrCreateNode("sphere", in.name, in.displayName, &existed);
    node["radius"].setReal(sizeOf(in, "radius", 1e-5));
    return node;
}

Node UsdImportContext::readPlane(const PrimRead& in, bool& existed) {
    existed = false;
    if (!in.prim.isValid()) return Node();
    debugLine("plane", in);
    Node plane = findOrCreateNode("plane", in.name, in.displayName, &existed);
    plane["sizeX"].setReal(sizeOf(in, "length", 1e-4));
    plane["sizeY"].setReal(sizeOf(in, "width", 1e-4));
    const usd::Token axis = attrOr(in.prim.attribute("axis"), usd::Token("Z"));
    Node holder = findOrCreateNode("xform", in.name + "_axis", in.displayName);
    plane.parentTo(holder);
    firstStep(holder, "xform").setMat4(planeAxisMatrix(hl::String(axis.text.c_str())));
    return holder;
}

}  // namespace hl::korvel_sdk::importers
