/*
 * Links Rara nodes to their engine nodes and supplies the small conversions that go with it:
 * names, path hashes, rotations and colours. A caller that wants one engine node per Rara node
 * goes through nodeFor, which looks in the caller's map first and creates and records a node only
 * when nothing is found. Names pass through dagPathName both on creation with a namespace and on
 * lookup, so that the two agree. No state is kept here; the map and the scene belong to the
 * caller.
 */
#include "events/node_helpers.h"

#include <cmath>
#include <cstring>

#include "hl/hash.h"
#include "korvel_sdk/color_config.h"
#include "rara/MFnDependencyNode.h"
#include "util/names.h"

namespace hl::korvel_rara {

using hl::korvel_sdk::Node;
using hl::korvel_sdk::Scene;

void mapHandle(HandleNodeMap& map, const MObjectHandle& handle, Node node) {
    if (!handle.isValid()) return;
    if (!map.contains(handle)) map.set(handle, node);
}

Node lookupNode(const HandleNodeMap& map, const MObjectHandle& handle) {
    if (!handle.isValid()) return Node();
    const HandleNodeMap::Entry* e = map.find(handle);
    return e ? e->value : Node();
}

hl::String dagPathNodeName(const MObjectHandle& node, bool clean) {
    if (!node.isValid()) return hl::String();
    const hl::String name(MFnDependencyNode(node.object()).name().asUTF8());
    return clean ? dagPathName(name) : name;
}

Node findNode(Scene scene, const hl::String& raraName) {
    return scene.findNode(dagPathName(raraName));
}

Node createNamedNode(Scene scene, const hl::String& type, const MObjectHandle& node) {
    // The name is taken uncleaned because the namespace separators are still needed: they decide
    // whether there is a display name, which is the part after the last colon.
    const hl::String name = dagPathNodeName(node, false);
    return name.contains(':', false)
               ? scene.createNode(type, dagPathName(name), name.fromLast(':', false))
               : scene.createNode(type, name, hl::String());
}

Node createNode(Scene scene, HandleNodeMap& map, const hl::String& type,
                const MObjectHandle& node) {
    Node created = createNamedNode(scene, type, node);
    // If the handle is already mapped, the map keeps its earlier node while the new one is still
    // returned. Use nodeFor to reuse the existing one.
    mapHandle(map, node, created);
    return created;
}

Node createNode(Scene scene, HandleNodeMap& map, const hl::String& type, const MObject& node) {
    return createNode(scene, map, type, MObjectHandle(node));
}

Node nodeFor(Scene scene, HandleNodeMap& map, const MObjectHandle& node, const hl::String& type) {
    Node found = lookupNode(map, node);
    return found ? found : createNode(scene, map, type, node);
}

uint64_t hashDagPath(const MDagPath& path) {
    const MString name = path.fullPathName();
    return hl::hash(name.asUTF8(), name.length());
}

namespace {

using Mat3 = hl::math::Mat3d;

Mat3 rows(double a0, double a1, double a2, double b0, double b1, double b2, double c0, double c1,
          double c2) {
    Mat3 m;
    const double v[9] = {a0, a1, a2, b0, b1, b2, c0, c1, c2};
    for (int i = 0; i < 9; ++i) m[i] = v[i];
    return m;
}

// For row vectors the left factor acts first, so the product applies a and then b.
Mat3 multiply(const Mat3& a, const Mat3& b) {
    Mat3 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r(i, j) = a(i, 0) * b(0, j) + a(i, 1) * b(1, j) + a(i, 2) * b(2, j);
    return r;
}

}  // namespace

hl::math::Mat3d eulerToMatrix(double x, double y, double z, const char* order) {
    const double sx = std::sin(x), cx = std::cos(x);
    const double sy = std::sin(y), cy = std::cos(y);
    const double sz = std::sin(z), cz = std::cos(z);
    // The sines are placed for row vectors: with z at a quarter turn, (1, 0, 0) times rz gives (0,
    // 1, 0).
    const Mat3 rx = rows(1, 0, 0, 0, cx, sx, 0, -sx, cx);
    const Mat3 ry = rows(cy, 0, -sy, 0, 1, 0, sy, 0, cy);
    const Mat3 rz = rows(cz, sz, 0, -sz, cz, 0, 0, 0, 1);
    auto axis = [&](char c) -> const Mat3& { return c == 'x' ? rx : c == 'y' ? ry : rz; };
    const char* used = "xyz";
    if (order) {
        // Only an exact match replaces the default, so an unknown or differently cased order falls
        // back to xyz.
        for (const char* known : {"xzy", "yxz", "yzx", "zxy", "zyx"})
            if (std::strcmp(order, known) == 0) used = known;
    }
    return multiply(multiply(axis(used[0]), axis(used[1])), axis(used[2]));
}

hl::math::HslT<double> rgbToHsl(double r, double g, double b) {
    const double mx = std::fmax(r, std::fmax(g, b));
    const double mn = std::fmin(r, std::fmin(g, b));
    const double d = mx - mn;
    hl::math::HslT<double> out;
    out.l = (mx + mn) * 0.5;
    // Greys have no hue and would divide by a zero spread below, so they leave with only the
    // lightness set.
    if (std::fabs(d) < 1e-12) return out;
    if (std::fabs(r - mx) < 1e-12) {
        out.h = 60.0 * (g - b) / d;
    } else if (std::fabs(g - mx) < 1e-12) {
        out.h = 60.0 * (b - r) / d + 120.0;
    } else {
        out.h = 60.0 * (r - g) / d + 240.0;
    }
    // Only the red branch can go negative: (1, 0, 0.5) gives -30, which becomes 330.
    if (out.h < 0) out.h += 360.0;
    // L > 0, not L > 0.5: the exporter reads the lightness only, and keeps this rule.
    out.s = out.l > 0 ? d / (2.0 - 2.0 * out.l) : d / (2.0 * out.l);
    return out;
}

hl::String displayViewColorSpace(const hl::String& display, const hl::String& view) {
    return hl::korvel_sdk::ColorConfig::displayViewColorSpace(display, view);
}

}  // namespace hl::korvel_rara
