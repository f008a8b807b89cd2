// Transform ops, mesh topology checks, instance transforms and the schema table: the pieces of
// the stage that work on plain values.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "korvel_sdk/usd/instancer.h"
#include "korvel_sdk/usd/schema_table.h"
#include "korvel_sdk/usd/topology.h"
#include "korvel_sdk/usd/xform_ops.h"

namespace hl::korvel_sdk::usd {
namespace {

using hl::math::Mat4;
using hl::math::Vec3;

// x, y and z are the images of the three unit axes and t is the translation, with points treated
// as row vectors. A quarter turn about Z therefore reads {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}: x goes
// to y, and y goes to -x.
Mat4 rows(const Vec3& x, const Vec3& y, const Vec3& z, const Vec3& t = {}) {
    return hl::math::frameMatrix(x, y, z, t);
}

// Compares with an absolute tolerance, since matrices computed from angles or from the square root
// of one half carry rounding that exact equality would reject.
void expectNear(const Mat4& a, const Mat4& b, const std::string& what) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(a[i], b[i], 1e-12) << what << " component " << i;
}

Vec3 apply(const Vec3& p, const Mat4& m) { return hl::math::transformPoint(p, m); }

// Builds an op the way an xformOpOrder entry names it. An unknown name is not rejected here: it
// yields the kind Invalid, which the caller has to check. The name's attribute part is dropped, as
// the value is supplied directly.
XformOp op(std::string_view entry, const XformOpValue& value) {
    const XformOpName name = parseXformOpName(entry);
    return {name.kind, name.inverse, value};
}

// Fills the vector part of an op value. A one-axis rotation takes its angle from x whichever axis
// it turns about, so a quarter turn about Z is v3(90, 0, 0).
XformOpValue v3(double x, double y, double z) { return {{x, y, z}}; }

TEST(StageXformOps, EveryKindAgainstHandComputedMatrices) {
    const double h = std::sqrt(0.5);
    XformOpValue orient;
    // The real part comes last. Half of 90 degrees is 45, whose sine and cosine are both the
    // square root of one half, giving z = h and w = h.
    orient.q = {0, 0, h, h};  // a quarter turn about Z
    XformOpValue transform;
    // Mixes a turn, a scale by 2 and a translation. The expected matrix is this same one, so the
    // op has to hand it through unchanged, neither transposed nor decomposed.
    transform.m = rows({0, 2, 0}, {-2, 0, 0}, {0, 0, 2}, {5, 6, 7});
    struct Case {
        std::string entry;
        XformOpValue value;
        Mat4 expected;
    };
    const std::vector<Case> cases = {
        {"xformOp:translate", v3(1, 2, 3), rows({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 2, 3})},
        {"xformOp:scale", v3(2, 3, 4), rows({2, 0, 0}, {0, 3, 0}, {0, 0, 4})},
        {"xformOp:rotateX", v3(90, 0, 0), rows({1, 0, 0}, {0, 0, 1}, {0, -1, 0})},
        {"xformOp:rotateY", v3(90, 0, 0), rows({0, 0, -1}, {0, 1, 0}, {1, 0, 0})},
        {"xformOp:rotateZ", v3(90, 0, 0), rows({0, 1, 0}, {-1, 0, 0}, {0, 0, 1})},
        // X first, then Z: x -> y, y -> z, z -> -y -> x.
        {"xformOp:rotateXYZ", v3(90, 0, 90), rows({0, 1, 0}, {0, 0, 1}, {1, 0, 0})},
        // Z first, then X: x -> y -> z, y -> -x, z -> -y.
        {"xformOp:rotateZYX", v3(90, 0, 90), rows({0, 0, 1}, {-1, 0, 0}, {0, -1, 0})},
        {"xformOp:orient", orient, rows({0, 1, 0}, {-1, 0, 0}, {0, 0, 1})},
        {"xformOp:transform", transform, transform.m},
        {"!invert!xformOp:translate", v3(1, 2, 3),
         rows({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-1, -2, -3})},
        {"!invert!xformOp:rotateZ", v3(90, 0, 0), rows({0, -1, 0}, {1, 0, 0}, {0, 0, 1})},
        {"!invert!xformOp:scale:half", v3(2, 4, 8), rows({0.5, 0, 0}, {0, 0.25, 0}, {0, 0, 0.125})},
    };
    for (const Case& c : cases) {
        const XformOp o = op(c.entry, c.value);
        // Stops before a matrix is built from a kind that was not recognised.
        ASSERT_NE(o.kind, XformOpKind::Invalid) << c.entry;
        expectNear(xformOpMatrix(o.kind, o.value, o.inverse), c.expected, c.entry);
    }
}

// A three-axis rotation names its most local axis first: it equals the one-axis ops listed in
// the opposite order.
TEST(StageXformOps, ThreeAxisRotationsMatchTheirOneAxisSequence) {
    const char* orders[] = {"XYZ", "XZY", "YXZ", "YZX", "ZXY", "ZYX"};
    // Three different angles and a point with three different coordinates, so that a swapped axis
    // or a swapped angle changes the result.
    const Vec3 angles{30, 45, 60};
    const Vec3 p{0.3, -1.2, 2.5};
    for (const char* order : orders) {
        const XformOp three = op(std::string("xformOp:rotate") + order, {angles});
        std::vector<XformOp> sequence;
        // Walks the name backwards because composeXformOps applies the last op first. For XYZ the
        // list becomes rotateZ 60, rotateY 45, rotateX 30, so X acts on the point first, as it
        // does in the three-axis op.
        for (int i = 2; i >= 0; --i) {
            // X, Y and Z are consecutive characters, so the difference is an index from 0 to 2.
            // The angles stay in x, y, z order whatever the name says: in ZYX the Z angle is still
            // angles[2].
            const int axis = order[i] - 'X';
            sequence.push_back(op(std::string("xformOp:rotate") + order[i], v3(angles[axis], 0, 0)));
        }
        const Vec3 a = apply(p, xformOpMatrix(three.kind, three.value, false));
        const Vec3 b = apply(p, composeXformOps(sequence));
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[k], b[k], 1e-12) << order;
    }
}

TEST(StageXformOps, OpOrderAppliesTheLastOpFirst) {
    const std::vector<XformOp> trs = {op("xformOp:translate", v3(1, 0, 0)),
                                      op("xformOp:rotateZ", v3(90, 0, 0)),
                                      op("xformOp:scale", v3(2, 2, 2))};
    // (1, 0, 0) is scaled to (2, 0, 0), turned to (0, 2, 0) and moved to (1, 2, 0). Applied in
    // list order it would end at (0, 4, 0) instead.
    const Vec3 q = apply({1, 0, 0}, composeXformOps(trs));
    EXPECT_NEAR(q.x, 1, 1e-12);
    EXPECT_NEAR(q.y, 2, 1e-12);
    EXPECT_NEAR(q.z, 0, 1e-12);

    // A pivot written as a translate and its inverse keeps the pivot point in place.
    const std::vector<XformOp> pivoted = {op("xformOp:translate:pivot", v3(1, 0, 0)),
                                          op("xformOp:rotateZ", v3(90, 0, 0)),
                                          op("!invert!xformOp:translate:pivot", v3(1, 0, 0))};
    // The pivot (1, 0, 0) is moved to the origin, is unaffected by the turn and is moved back. The
    // other point (2, 0, 0) goes to (1, 0, 0), then (0, 1, 0), then (1, 1, 0).
    const Mat4 m = composeXformOps(pivoted);
    const Vec3 pivot = apply({1, 0, 0}, m), other = apply({2, 0, 0}, m);
    EXPECT_NEAR(pivot.x, 1, 1e-12);
    EXPECT_NEAR(pivot.y, 0, 1e-12);
    EXPECT_NEAR(other.x, 1, 1e-12);
    EXPECT_NEAR(other.y, 1, 1e-12);
}

TEST(StageXformOps, OpNamesSplitIntoKindSuffixAndInversion) {
    struct Case {
        std::string entry;
        XformOpKind kind;
        bool inverse;
        std::string attribute;
    };
    // The attribute name keeps the suffix but loses the inversion prefix, so both pivot entries
    // read the same attribute. A name without the xformOp: prefix, an unknown kind and the reset
    // marker all give Invalid with an empty attribute name.
    const std::vector<Case> cases = {
        {"xformOp:rotateXYZ", XformOpKind::RotateXYZ, false, "xformOp:rotateXYZ"},
        {"xformOp:translate:pivot", XformOpKind::Translate, false, "xformOp:translate:pivot"},
        {"!invert!xformOp:translate:pivot", XformOpKind::Translate, true,
         "xformOp:translate:pivot"},
        {"xformOp:rotateW", XformOpKind::Invalid, false, ""},
        {"translate", XformOpKind::Invalid, false, ""},
        {"!resetXformStack!", XformOpKind::Invalid, false, ""},
    };
    for (const Case& c : cases) {
        const XformOpName n = parseXformOpName(c.entry);
        EXPECT_EQ(n.kind, c.kind) << c.entry;
        EXPECT_EQ(n.inverse, c.inverse) << c.entry;
        EXPECT_EQ(n.attribute, c.attribute) << c.entry;
    }
}

TEST(StageTopology, ValidAndEachFaultWithItsReason) {
    struct Case {
        const char* what;
        std::vector<int32_t> indices, counts;
        size_t points;
        bool valid;
        const char* reasonHas;
    };
    // Each faulty row isolates one check. With the negative count the sum 3 - 1 + 1 still equals
    // the 3 indices, so only the sign gives it away. Index 3 with 3 points is the first value past
    // the valid range 0 to 2.
    const std::vector<Case> cases = {
        {"quad and triangle", {0, 1, 2, 3, 0, 2, 4}, {4, 3}, 5, true, ""},
        {"negative count", {0, 1, 2}, {3, -1, 1}, 3, false, "negative vertex count -1"},
        {"sum mismatch", {0, 1, 2, 3}, {3}, 4, false, "sum to 3 but there are 4"},
        {"index out of range", {0, 1, 3}, {3}, 3, false, "index 3 at position 2"},
        {"negative index", {0, -2, 1}, {3}, 3, false, "index -2 at position 1"},
    };
    for (const Case& c : cases) {
        std::string reason;
        EXPECT_EQ(validateTopology(c.indices, c.counts, c.points, &reason), c.valid) << c.what;
        // Searching for an empty string succeeds in any text, so this passes trivially for the
        // valid row. The check below is what requires that row to leave no reason.
        EXPECT_NE(reason.find(c.reasonHas), std::string::npos) << c.what << ": " << reason;
        if (c.valid) {
            EXPECT_TRUE(reason.empty()) << c.what;
        }
    }
}

TEST(StageInstancerMath, ScaleThenOrientationThenPositionAfterThePrototype) {
    const double h = std::sqrt(0.5);
    InstancerData d;
    d.protoIndices = {0, 1, 0};
    d.positions = {{1, 0, 0}, {0, 2, 0}, {0, 0, 3}};
    // Instances 0 and 2 use the first matrix and instance 1 the second. Scales and orientations
    // are still empty here, which is accepted and leaves both out of the result.
    d.protoXforms = {Mat4::identity(), hl::math::translationMatrix(0.0, 0.0, 1.0)};
    std::vector<Mat4> out;
    ASSERT_TRUE(composeInstanceTransforms(d, out));
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0], hl::math::translationMatrix(1.0, 0.0, 0.0));
    // The prototype's (0, 0, 1) comes first, then the instance's position (0, 2, 0), which sums to
    // (0, 2, 1).
    EXPECT_EQ(out[1], hl::math::translationMatrix(0.0, 2.0, 1.0));  // prototype's own offset

    d.scales = {{2, 2, 2}, {1, 1, 1}, {1, 1, 1}};
    d.orientations = {{0, 0, h, h}, {0, 0, 0, 1}, {0, 0, 0, 1}};  // quarter turn about Z
    ASSERT_TRUE(composeInstanceTransforms(d, out));
    // (1, 0, 0): scaled to (2, 0, 0), turned to (0, 2, 0), moved to (1, 2, 0).
    const Vec3 p = apply({1, 0, 0}, out[0]);
    EXPECT_NEAR(p.x, 1, 1e-12);
    EXPECT_NEAR(p.y, 2, 1e-12);
    EXPECT_NEAR(p.z, 0, 1e-12);
}

TEST(StageInstancerMath, MaskedInstancesAreLeftOutAndBadArraysFail) {
    InstancerData d;
    d.protoIndices = {0, 0, 0};
    d.positions = {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
    d.protoXforms = {Mat4::identity()};
    // Without ids, the mask holds indices: this hides the instance at (2, 0, 0).
    d.invisibleIds = {1};
    std::vector<Mat4> out;
    ASSERT_TRUE(composeInstanceTransforms(d, out));
    ASSERT_EQ(out.size(), 2u);
    // Results are packed, so after masking an output index is no longer an instance index: out[1]
    // belongs to instance 2. Component 12 is the x translation.
    EXPECT_EQ(out[1][12], 3.0);

    // With ids, the mask names ids rather than indices.
    d.ids = {10, 11, 12};
    // The two masks add up: 12 is invisible and 10 inactive, which leaves only id 11 at (2, 0, 0).
    d.invisibleIds = {12};
    d.inactiveIds = {10};
    ASSERT_TRUE(composeInstanceTransforms(d, out));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0][12], 2.0);

    InstancerData bad = d;
    bad.positions.pop_back();
    EXPECT_FALSE(composeInstanceTransforms(bad, out));
    // out still held one matrix from the call before, so a failing call has to clear it.
    EXPECT_TRUE(out.empty());
    bad = d;
    // Instance 1 is the one that survives the masks, so the bad prototype index sits on an
    // instance that would be composed.
    bad.protoIndices[1] = 1;  // only one prototype
    EXPECT_FALSE(composeInstanceTransforms(bad, out));
    bad = d;
    // An optional array that is not empty needs one entry per instance; a single scale is not
    // spread over all three.
    bad.scales = {{1, 1, 1}};
    EXPECT_FALSE(composeInstanceTransforms(bad, out));
}

TEST(StageSchemaTable, TypesAreTheirBases) {
    struct Case {
        const char* type;
        const char* schema;
        bool isA;
    };
    // The relation runs one way: a Material is a NodeGraph, but not the reverse. A type the table
    // does not know is only itself, so MyType is not even Typed, and an empty type matches
    // nothing, not even an empty schema name.
    const std::vector<Case> cases = {
        {"Mesh", "Mesh", true},          {"Mesh", "Gprim", true},
        {"Mesh", "Xformable", true},     {"Mesh", "Imageable", true},
        {"Cube", "Boundable", true},     {"Xform", "Boundable", false},
        {"Scope", "Xformable", false},   {"Material", "NodeGraph", true},
        {"NodeGraph", "Material", false}, {"DomeLight_1", "Xformable", true},
        {"SphereLight", "Boundable", true}, {"DistantLight", "Boundable", false},
        {"PointInstancer", "Gprim", false}, {"Camera", "Xformable", true},
        {"RenderProduct", "RenderSettingsBase", true}, {"MyType", "MyType", true},
        {"MyType", "Typed", false},      {"", "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(schemaIsA(c.type, c.schema), c.isA) << c.type << " / " << c.schema;
    }
    // Built-in APIs belong to the type without being applied. ShapingAPI is not built into
    // RectLight, so it must not be reported for it.
    EXPECT_TRUE(schemaHasBuiltinApi("RectLight", "LightAPI"));
    EXPECT_TRUE(schemaHasBuiltinApi("DomeLight", "LightAPI"));
    EXPECT_FALSE(schemaHasBuiltinApi("Mesh", "LightAPI"));
    EXPECT_FALSE(schemaHasBuiltinApi("RectLight", "ShapingAPI"));
}

}  // namespace
}  // namespace hl::korvel_sdk::usd
