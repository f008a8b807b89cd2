// Reading a composed stage: typed values with schema fallbacks, metadata, transforms, primvars,
// material bindings and subsets, shading connections, instancers, cameras and render settings.
#include <gtest/gtest.h>

#include <cmath>

#include "korvel_sdk/usd/camera_record.h"
#include "korvel_sdk/usd/instancer.h"
#include "korvel_sdk/usd/material_binding.h"
#include "korvel_sdk/usd/primvar.h"
#include "korvel_sdk/usd/render_settings.h"
#include "korvel_sdk/usd/shading.h"
#include "korvel_sdk/usd/xform_cache.h"
#include "stage_test_layers.h"

namespace hl::korvel_sdk::usd::test {
namespace {

using hl::math::Mat4;

Prim at(const Stage& stage, const std::string& path) { return stage.primAtPath(SdfPath(path)); }

// Authors only the order. Each op named in it needs its own attribute, which the caller adds
// separately.
AttributeSpec& xformOps(PrimSpec& prim, std::vector<std::string> order) {
    Array<Token> tokens;
    for (auto& t : order) tokens.emplace_back(std::move(t));
    return prim.addAttribute("xformOpOrder", "token[]", tokens);
}

// The tolerance is absolute and applies to each of the sixteen components; the label tells apart
// several comparisons within one test.
void expectNear(const Mat4& a, const Mat4& b, const char* what) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(a[i], b[i], 1e-9) << what << " component " << i;
}

TEST(StageValues, TypedReadsFallbacksAndMetadata) {
    Files files;
    Layer& sub = files.add("sub.usda");
    // The weaker opinion for /Blocked: a Cube with size 5, which the root layer later blocks.
    sub.pseudoRoot.addChild(Specifier::Def, "Cube", "Blocked").addAttribute("size", "double", 5.0);
    Layer& root = files.add("root.usda");
    root.subLayers.push_back(asset(files, "sub.usda"));
    root.defaultPrim = Token("P");
    PrimSpec& p = root.pseudoRoot.addChild(Specifier::Def, "Xform", "P");
    AttributeSpec& sampled = p.addAttribute("sampled", "double");
    // Only time samples are authored, with no default value, so a plain read has to take its value
    // from the samples.
    sampled.timeSamples = {{10.0, 1.5}, {20.0, 2.5}};
    p.addAttribute("d", "double", 2.0);
    p.addAttribute("tint", "color3f", Vec3f{{0.5f, 0.25f, 1.0f}});
    // A dictionary nested in customData, to be reached further down by the key path
    // Blender:generated.
    Dictionary blender;
    blender.set("generated", int32_t(1));
    p.customData.set("Blender", blender);
    root.pseudoRoot.addChild(Specifier::Def, "Cube", "Cube");
    // An authored empty array counts as a value, unlike an attribute that has none. The
    // faceVertexCounts and points checks below rely on that difference.
    root.pseudoRoot.addChild(Specifier::Def, "Mesh", "Mesh")
        .addAttribute("faceVertexCounts", "int[]", Array<int32_t>{});
    // The over has no type of its own. The Cube type comes from the sublayer, and with it the
    // schema fallback that remains once the block hides the 5.
    root.pseudoRoot.addChild(Specifier::Over, "", "Blocked").addAttribute("size", "double",
                                                                         ValueBlock{});
    PrimSpec& sun = root.pseudoRoot.addChild(Specifier::Def, "DistantLight", "Sun");
    // Only ShapingAPI is applied. LightAPI comes with the light's type, and hasAPI has to report
    // both.
    sun.apiSchemas = prepend<Token>({Token("ShapingAPI")});
    root.pseudoRoot.addChild(Specifier::Def, "SphereLight", "Bulb");
    root.pseudoRoot.addChild(Specifier::Def, "DiskLight", "Old")
        .addAttribute("intensity", "float", 500.0f);
    PrimSpec& loose = root.pseudoRoot.addChild(Specifier::Def, "", "Loose");
    // Authored out of order on purpose, so that the order checked below must come from the stage
    // and not from the layer.
    for (const char* name : {"b2", "a10", "B1", "a9"}) loose.addAttribute(name, "int", int32_t(0));

    const std::unique_ptr<Stage> stage = files.open("root.usda");
    ASSERT_TRUE(stage);
    const Prim prim = at(*stage, "/P");

    // The earliest time reads the first sample.
    EXPECT_EQ(read<double>(*stage, "/P", "sampled"), 1.5);

    // Exact types: no conversion between value types; role types read as their storage.
    float f = -1;
    // The value is a double, so reading it as a float fails and must leave f at the -1 it started
    // with.
    EXPECT_FALSE(prim.attribute("d").get(f));
    EXPECT_EQ(f, -1);
    EXPECT_EQ(read<double>(*stage, "/P", "d"), 2.0);
    Vec3f tint;
    EXPECT_TRUE(prim.attribute("tint").get(tint));
    EXPECT_EQ(tint, (Vec3f{{0.5f, 0.25f, 1.0f}}));
    EXPECT_EQ(prim.attribute("tint").typeName().text, "color3f");

    // Schema fallbacks: valid and readable though unauthored; absent without the schema.
    const Attribute size = at(*stage, "/Cube").attribute("size");
    EXPECT_TRUE(size.isValid());
    EXPECT_FALSE(size.isAuthored());
    EXPECT_TRUE(size.hasValue());
    EXPECT_EQ(read<double>(*stage, "/Cube", "size"), 2.0);
    EXPECT_EQ(size.typeName().text, "double");
    // /P is an Xform, whose schema has no size, so there is no fallback to make the attribute
    // valid.
    EXPECT_FALSE(prim.attribute("size").isValid());
    EXPECT_FALSE(prim.attribute("size").hasValue());
    // A block hides the sublayer's value and leaves the fallback.
    EXPECT_EQ(read<double>(*stage, "/Blocked", "size"), 2.0);

    // Starts with one element, so the read has to overwrite the array with the authored empty one
    // and not merely succeed.
    Array<int32_t> counts{7};
    EXPECT_TRUE(at(*stage, "/Mesh").attribute("faceVertexCounts").get(counts));
    EXPECT_TRUE(counts.empty());
    // The Mesh schema declares points without giving it a fallback: the attribute is valid, yet
    // there is nothing to read.
    EXPECT_FALSE(at(*stage, "/Mesh").attribute("points").hasValue());
    EXPECT_TRUE(at(*stage, "/Mesh").attribute("points").isValid());

    // Lights: type-specific fallbacks win over LightAPI's, applied APIs add theirs.
    EXPECT_EQ(read<float>(*stage, "/Sun", "inputs:intensity"), 50000.0f);
    EXPECT_EQ(read<float>(*stage, "/Bulb", "inputs:intensity"), 1.0f);
    EXPECT_EQ(read<float>(*stage, "/Sun", "inputs:shaping:cone:angle"), 90.0f);
    EXPECT_EQ(read<float>(*stage, "/Old", "inputs:intensity"), 500.0f);  // the pre-"inputs:" name
    EXPECT_EQ(read<float>(*stage, "/Old", "inputs:radius"), 0.5f);
    EXPECT_FALSE(at(*stage, "/Bulb").attribute("inputs:shaping:cone:angle").isValid());
    EXPECT_TRUE(at(*stage, "/Sun").hasAPI("LightAPI"));
    EXPECT_TRUE(at(*stage, "/Sun").hasAPI("ShapingAPI"));
    EXPECT_FALSE(at(*stage, "/Bulb").hasAPI("ShapingAPI"));

    // The colon steps into the nested dictionary. The default prim is /P, as named in the root
    // layer.
    const Value generated = stage->defaultPrim().customDataByKey("Blender:generated");
    // A typed get on a Value returns a pointer that is null when the type differs, so it is
    // asserted before the next line dereferences it.
    ASSERT_TRUE(generated.get<int32_t>());
    EXPECT_EQ(*generated.get<int32_t>(), 1);
    EXPECT_TRUE(prim.customDataByKey("Blender:missing").isEmpty());

    std::vector<std::string> names;
    for (const Attribute& a : at(*stage, "/Loose").attributes()) names.push_back(a.name());
    // Digit runs compare as numbers, which puts a9 before a10, and letter case does not decide,
    // which puts B1 before b2. Plain byte order would give B1, a10, a9, b2.
    EXPECT_EQ(names, (std::vector<std::string>{"a9", "a10", "B1", "b2"}));

    // Without stage metadata: Y up, centimetres.
    EXPECT_EQ(stage->upAxis(), "Y");
    EXPECT_EQ(stage->metersPerUnit(), 0.01);
    // The metadata is edited in the layer and read through a newly opened stage, so the test does
    // not depend on whether an open stage notices the change.
    root.upAxis = Token("Z");
    root.metersPerUnit = 1.0;
    const std::unique_ptr<Stage> zUp = files.open("root.usda");
    EXPECT_EQ(zUp->upAxis(), "Z");
    EXPECT_EQ(zUp->metersPerUnit(), 1.0);
}

TEST(StageValues, TransformsThroughThreeLevelsAndAReset) {
    Files files;
    Layer& root = files.add("root.usda");
    PrimSpec& a = root.pseudoRoot.addChild(Specifier::Def, "Xform", "A");
    // The ops in this tree mix float3, double and double3 attributes, so the transform code has to
    // accept each of these precisions.
    xformOps(a, {"xformOp:translate"});
    a.addAttribute("xformOp:translate", "float3", Vec3f{{1, 0, 0}});
    PrimSpec& b = a.addChild(Specifier::Def, "Xform", "B");
    xformOps(b, {"xformOp:rotateZ"});
    b.addAttribute("xformOp:rotateZ", "double", 90.0);
    PrimSpec& c = b.addChild(Specifier::Def, "Xform", "C");
    xformOps(c, {"xformOp:translate", "xformOp:scale"});
    c.addAttribute("xformOp:translate", "double3", Vec3d{{0, 0, 3}});
    c.addAttribute("xformOp:scale", "float3", Vec3f{{2, 2, 2}});
    PrimSpec& r = b.addChild(Specifier::Def, "Xform", "R");
    // The reset marker takes a place in the order but is not an op and has no attribute. Only the
    // translate after it contributes to R's matrix.
    xformOps(r, {"!resetXformStack!", "xformOp:translate"});
    r.addAttribute("xformOp:translate", "double3", Vec3d{{0, 5, 0}});
    b.addChild(Specifier::Def, "Scope", "S");

    const std::unique_ptr<Stage> stage = files.open("root.usda");
    ASSERT_TRUE(stage);
    // One cache serves all the queries below, so results stored for /A and /A/B are shared between
    // C, R and S.
    XformCache cache;
    // C's point (1, 0, 0): scaled to (2, 0, 0), moved to (2, 0, 3), turned to (0, 2, 3), moved
    // to (1, 2, 3).
    const Mat4 world = cache.localToWorldTransform(at(*stage, "/A/B/C"));
    const hl::math::Vec3 p = hl::math::transformPoint({1, 0, 0}, world);
    EXPECT_NEAR(p.x, 1, 1e-12);
    EXPECT_NEAR(p.y, 2, 1e-12);
    EXPECT_NEAR(p.z, 3, 1e-12);
    // The parent's transform must leave out C's own ops, which makes it equal to the world
    // transform of B.
    expectNear(cache.parentToWorldTransform(at(*stage, "/A/B/C")),
               cache.localToWorldTransform(at(*stage, "/A/B")), "parent of C");

    bool resets = false;
    const Mat4 local = cache.localTransformation(at(*stage, "/A/B/R"), &resets);
    EXPECT_TRUE(resets);
    // With its parents, R's offset (0, 5, 0) would be turned to (-5, 0, 0) and moved to (-4, 0,
    // 0). The reset keeps it at (0, 5, 0).
    expectNear(cache.localToWorldTransform(at(*stage, "/A/B/R")), local, "reset drops parents");
    // Pins the local matrix to a known value; the comparison before it would also pass if both
    // sides were wrong in the same way.
    expectNear(local, hl::math::translationMatrix(0.0, 5.0, 0.0), "reset local");
    // A prim that is not transformable has no transform of its own.
    expectNear(cache.localToWorldTransform(at(*stage, "/A/B/S")),
               cache.localToWorldTransform(at(*stage, "/A/B")), "scope");
}

TEST(StageValues, PrimvarsFlattenTheirIndices) {
    Files files;
    Layer& root = files.add("root.usda");
    PrimSpec& mesh = root.pseudoRoot.addChild(Specifier::Def, "Mesh", "Mesh");
    // Three values addressed by six indices. Interpolation is set as metadata on the value
    // attribute, not on the one holding the indices.
    AttributeSpec& st = mesh.addAttribute("primvars:st", "texCoord2f[]",
                                          Array<Vec2f>{{{0, 0}}, {{1, 0}}, {{1, 1}}});
    st.interpolation = Token("faceVarying");
    mesh.addAttribute("primvars:st:indices", "int[]", Array<int32_t>{0, 1, 2, 2, 1, 0});
    mesh.addAttribute("primvars:bad", "texCoord2f[]", Array<Vec2f>{{{0, 0}}});
    mesh.addAttribute("primvars:bad:indices", "int[]", Array<int32_t>{0, 1});
    mesh.addAttribute("primvars:opacity", "float[]", Array<float>{0.5f});
    // Declared without a value, so it must be missing from the list of primvars with values at the
    // end.
    mesh.addAttribute("primvars:declared", "float3[]");

    const std::unique_ptr<Stage> stage = files.open("root.usda");
    ASSERT_TRUE(stage);
    const PrimvarsAPI primvars(at(*stage, "/Mesh"));

    const Primvar stPv = primvars.primvar("st");
    ASSERT_TRUE(stPv.isValid());
    EXPECT_EQ(stPv.primvarName(), "st");
    EXPECT_EQ(stPv.interpolation().text, "faceVarying");
    // No element size is authored, so this is the default.
    EXPECT_EQ(stPv.elementSize(), 1);
    EXPECT_TRUE(stPv.isIndexed());
    Array<Vec2f> flat;
    ASSERT_TRUE(stPv.computeFlattened(flat));
    // Each result is the value its index picks: the indices 0, 1, 2, 2, 1, 0 give six entries from
    // three values.
    EXPECT_EQ(flat, (Array<Vec2f>{{{0, 0}}, {{1, 0}}, {{1, 1}}, {{1, 1}}, {{1, 0}}, {{0, 0}}}));
    // The stored values have two components, and flattening into three must fail instead of
    // converting.
    Array<Vec3f> wrongType;
    EXPECT_FALSE(stPv.computeFlattened(wrongType));

    EXPECT_FALSE(primvars.primvar("bad").computeFlattened(flat));  // index 1 of one value
    EXPECT_EQ(primvars.primvar("opacity").interpolation().text, "constant");
    EXPECT_FALSE(primvars.primvar("missing").isValid());

    std::vector<std::string> names;
    for (const Primvar& pv : primvars.primvarsWithValues()) names.push_back(pv.primvarName());
    // The names come back sorted and without the :indices companions, which are not primvars
    // themselves. The primvar named bad is listed because it has a value, although it cannot be
    // flattened.
    EXPECT_EQ(names, (std::vector<std::string>{"bad", "opacity", "st"}));
}

TEST(StageValues, MaterialBindingsAndSubsets) {
    Files files;
    Layer& root = files.add("root.usda");
    PrimSpec& looks = root.pseudoRoot.addChild(Specifier::Def, "Scope", "Looks");
    for (const char* name : {"A", "B", "C"}) looks.addChild(Specifier::Def, "Material", name);
    looks.addChild(Specifier::Def, "Shader", "NotAMaterial");
    // Returns a pointer to the relationship, owned by the layer, so that a caller can add metadata
    // to it. Without a purpose it authors the all-purpose binding; with one, the purpose becomes
    // the last part of the name.
    auto bind = [](PrimSpec& p, const char* target, const char* purpose = nullptr) {
        return &p.addRelationship(purpose ? std::string("material:binding:") + purpose
                                          : std::string("material:binding"),
                                  {SdfPath(target)});
    };
    PrimSpec& group = root.pseudoRoot.addChild(Specifier::Def, "Xform", "Group");
    bind(group, "/Looks/A");
    bind(group.addChild(Specifier::Def, "Mesh", "Direct"), "/Looks/B");
    PrimSpec& purposeful = group.addChild(Specifier::Def, "Mesh", "Purpose");
    bind(purposeful, "/Looks/B");
    bind(purposeful, "/Looks/C", "preview");
    // Has no binding of its own and must take /Looks/A from Group.
    group.addChild(Specifier::Def, "Mesh", "Inherited");
    PrimSpec& strong = root.pseudoRoot.addChild(Specifier::Def, "Xform", "Strong");
    // This metadata turns the usual order round: the ancestor's binding wins over the one authored
    // directly on Child.
    bind(strong, "/Looks/A")->otherMetadata.set("bindMaterialAs",
                                                 Token("strongerThanDescendants"));
    bind(strong.addChild(Specifier::Def, "Mesh", "Child"), "/Looks/B");
    root.pseudoRoot.addChild(Specifier::Def, "Mesh", "Unbound");
    // The target exists but is a Shader, so the binding must give no material.
    bind(root.pseudoRoot.addChild(Specifier::Def, "Mesh", "Wrong"), "/Looks/NotAMaterial");

    PrimSpec& mesh = root.pseudoRoot.addChild(Specifier::Def, "Mesh", "Split");
    mesh.addAttribute("subsetFamily:materialBind:familyType", "token", Token("nonOverlapping"));
    // Two subsets that differ only in name and family, so the family alone decides which one the
    // material query returns.
    for (const char* family : {"materialBind", "other"}) {
        PrimSpec& s = mesh.addChild(Specifier::Def, "GeomSubset", std::string("s_") + family);
        s.addAttribute("familyName", "token", Token(family));
        s.addAttribute("indices", "int[]", Array<int32_t>{0, 2});
    }

    const std::unique_ptr<Stage> stage = files.open("root.usda");
    ASSERT_TRUE(stage);
    struct Case {
        const char* prim;
        const char* purpose;
        const char* material;  // empty: none
    };
    // A purpose without its own binding uses the all-purpose one, so /Group/Purpose gives B for
    // full and C for preview. An empty purpose looks at the all-purpose binding only and gives B.
    const Case cases[] = {
        {"/Group/Direct", "", "/Looks/B"},     {"/Group/Direct", "full", "/Looks/B"},
        {"/Group/Purpose", "preview", "/Looks/C"}, {"/Group/Purpose", "full", "/Looks/B"},
        {"/Group/Purpose", "", "/Looks/B"},    {"/Group/Inherited", "full", "/Looks/A"},
        {"/Strong/Child", "full", "/Looks/A"}, {"/Unbound", "full", ""},
        {"/Wrong", "", ""},
    };
    for (const Case& c : cases) {
        const Prim bound = MaterialBinding(at(*stage, c.prim)).computeBoundMaterial(c.purpose);
        // With nothing bound, the result is an invalid prim whose path text is empty, which
        // matches the empty string in the table.
        EXPECT_EQ(bound.path().text(), c.material) << c.prim << " for '" << c.purpose << "'";
    }

    const MaterialBinding split(at(*stage, "/Split"));
    const std::vector<Subset> subsets = split.materialBindSubsets();
    // An ASSERT, as the checks that follow index the first subset.
    ASSERT_EQ(subsets.size(), 1u);
    EXPECT_EQ(subsets[0].prim().name(), "s_materialBind");
    Token elementType;
    EXPECT_TRUE(subsets[0].elementTypeAttr().get(elementType));
    EXPECT_EQ(elementType.text, "face");  // the schema's fallback
    Array<int32_t> indices;
    EXPECT_TRUE(subsets[0].indicesAttr().get(indices));
    EXPECT_EQ(indices, (Array<int32_t>{0, 2}));
    EXPECT_EQ(split.materialBindSubsetsFamilyType().text, "nonOverlapping");
    // No family type is authored for this family, which reads as unrestricted.
    EXPECT_EQ(Subset::familyType(at(*stage, "/Split"), "other").text, "unrestricted");
}

TEST(StageValues, ShadingConnections) {
    Files files;
    Layer& root = files.add("root.usda");
    PrimSpec& mat = root.pseudoRoot.addChild(Specifier::Def, "Material", "M");
    PrimSpec& surface = mat.addChild(Specifier::Def, "Shader", "Surface");
    surface.addAttribute("info:id", "token", Token("UsdPreviewSurface"));
    surface.addAttribute("inputs:diffuseColor", "color3f").connections =
        paths({"/M/Tex.outputs:rgb"});
    // Connects to an input of the node graph, not to an output, so the reported source kind has to
    // be Input.
    surface.addAttribute("inputs:roughness", "float").connections =
        paths({"/M/Graph.inputs:rough"});
    surface.addAttribute("inputs:metallic", "float", 0.5f);
    // No prim exists at /M/Nowhere, so this connection is authored but has no source to find.
    surface.addAttribute("inputs:dangling", "float").connections = paths({"/M/Nowhere.outputs:x"});
    // Tex authors no outputs:rgb, yet the connection from diffuseColor still resolves: the name
    // and kind are taken from the path, and only the prim has to exist.
    mat.addChild(Specifier::Def, "Shader", "Tex");
    mat.addChild(Specifier::Def, "NodeGraph", "Graph").addAttribute("inputs:rough", "float", 0.3f);

    const std::unique_ptr<Stage> stage = files.open("root.usda");
    ASSERT_TRUE(stage);
    const Connectable shader(at(*stage, "/M/Surface"));
    ASSERT_TRUE(shader.isValid());
    struct Case {
        const char* input;
        const char* source;
        const char* name;
        ShadeAttributeKind kind;
    };
    const Case cases[] = {
        {"diffuseColor", "/M/Tex", "rgb", ShadeAttributeKind::Output},
        {"roughness", "/M/Graph", "rough", ShadeAttributeKind::Input},
        {"metallic", "", "", ShadeAttributeKind::Invalid},
        {"dangling", "", "", ShadeAttributeKind::Invalid},
    };
    for (const Case& c : cases) {
        const ShadeInput in = shader.input(c.input);
        ASSERT_TRUE(in.isValid()) << c.input;
        Connectable source;
        // The outputs start with wrong values on purpose. A lookup without a source has to reset
        // them to an empty name and the kind Invalid, not just return false.
        std::string name = "stale";
        ShadeAttributeKind kind = ShadeAttributeKind::Output;
        EXPECT_EQ(in.connectedSource(source, name, kind), c.kind != ShadeAttributeKind::Invalid);
        EXPECT_EQ(source.prim().path().text(), c.source) << c.input;
        EXPECT_EQ(name, c.name) << c.input;
        EXPECT_EQ(kind, c.kind) << c.input;
    }
    // An input that was not authored is invalid, unlike metallic, which is valid and merely
    // unconnected.
    EXPECT_FALSE(shader.input("missing").isValid());
    EXPECT_TRUE(Connectable(at(*stage, "/M")).isValid());  // a material is a node graph
}

TEST(StageValues, InstancerTransformsOnTheStage) {
    Files files;
    Layer& root = files.add("root.usda");
    PrimSpec& inst = root.pseudoRoot.addChild(Specifier::Def, "PointInstancer", "Inst");
    // The prototype sits below the instancer itself, and protoIndices counts into this list of
    // targets, so index 0 means P.
    inst.addRelationship("prototypes", {SdfPath("/Inst/Protos/P")});
    inst.addAttribute("protoIndices", "int[]", Array<int32_t>{0, 0, 0});
    inst.addAttribute("positions", "point3f[]", Array<Vec3f>{{{1, 0, 0}}, {{2, 0, 0}}, {{3, 0, 0}}});
    inst.addAttribute("scales", "float3[]", Array<Vec3f>{{{2, 2, 2}}, {{1, 1, 1}}, {{1, 1, 1}}});
    const float h = std::sqrt(0.5f);
    // The real part comes first in this type, so a real part of 1 with a zero imaginary part is
    // the identity, given to all three instances before the first is replaced.
    Array<Quath> orientations(3, Quath{Half::fromFloat(1), {}});
    // A quarter turn about Z: the half angle is 45 degrees, so the real part and the z part are
    // both h.
    orientations[0] = Quath{Half::fromFloat(h), {{Half(), Half(), Half::fromFloat(h)}}};
    inst.addAttribute("orientations", "quath[]", orientations);
    PrimSpec& proto = inst.addChild(Specifier::Def, "Scope", "Protos")
                          .addChild(Specifier::Def, "Xform", "P");
    xformOps(proto, {"xformOp:translate"});
    proto.addAttribute("xformOp:translate", "double3", Vec3d{{0, 0, 1}});

    const std::unique_ptr<Stage> stage = files.open("root.usda");
    ASSERT_TRUE(stage);
    std::vector<Mat4> xforms;
    ASSERT_TRUE(instanceTransforms(at(*stage, "/Inst"), xforms));
    ASSERT_EQ(xforms.size(), 3u);
    // (1, 0, 0): the prototype's offset to (1, 0, 1), scaled to (2, 0, 2), turned about Z to
    // (0, 2, 2), moved to (1, 2, 2).
    const hl::math::Vec3 p = hl::math::transformPoint({1, 0, 0}, xforms[0]);
    // The tolerance is wide because the quaternion is stored in half precision. Near 0.707
    // neighbouring half values lie about 0.0005 apart, so the turn is slightly off.
    EXPECT_NEAR(p.x, 1, 1e-3);
    EXPECT_NEAR(p.y, 2, 1e-3);
    EXPECT_NEAR(p.z, 2, 1e-3);
    // Unit scale and the identity orientation leave the prototype's (0, 0, 1) plus the position
    // (3, 0, 0), so the tight tolerance applies here.
    expectNear(xforms[2], hl::math::translationMatrix(3.0, 0.0, 1.0), "third instance");

    // No ids are authored, so the 1 is an instance index. The stage is opened again to compose the
    // added attribute.
    inst.addAttribute("invisibleIds", "int64[]", Array<int64_t>{1});
    const std::unique_ptr<Stage> masked = files.open("root.usda");
    ASSERT_TRUE(instanceTransforms(at(*masked, "/Inst"), xforms));
    ASSERT_EQ(xforms.size(), 2u);
    // The vector is reused from the first stage and must be replaced, not appended to. Its second
    // entry is now the third instance, at x = 3.
    EXPECT_NEAR(xforms[1][12], 3.0, 1e-12);
    // Protos is a Scope, and a prim that is not a point instancer must be refused.
    EXPECT_FALSE(instanceTransforms(at(*masked, "/Inst/Protos"), xforms));
}

TEST(StageValues, CameraRecordAndRenderSettings) {
    Files files;
    Layer& root = files.add("root.usda");
    // Stage metadata that names the settings prim. The prim's own name and place do not matter to
    // the lookup, as the end of the test shows.
    root.renderSettingsPrimPath = "/Render/Settings";
    PrimSpec& cam = root.pseudoRoot.addChild(Specifier::Def, "Camera", "Cam");
    cam.addAttribute("focalLength", "float", 35.0f);
    cam.addAttribute("horizontalAperture", "double", 36.0);  // mistyped: the fallback stays
    cam.addAttribute("fStop", "float", 2.8f);
    cam.addAttribute("projection", "token", Token("orthographic"));
    xformOps(cam, {"xformOp:translate"});
    cam.addAttribute("xformOp:translate", "double3", Vec3d{{0, 0, 5}});
    PrimSpec& render = root.pseudoRoot.addChild(Specifier::Def, "Scope", "Render");
    PrimSpec& settings = render.addChild(Specifier::Def, "RenderSettings", "Settings");
    settings.addAttribute("resolution", "int2", Vec2i{{640, 480}});
    settings.addRelationship("products", {SdfPath("/Render/Beauty"), SdfPath("/Render/Depth")});
    render.addChild(Specifier::Def, "RenderProduct", "Beauty")
        .addRelationship("camera", {SdfPath("/Cam")});
    // Has no camera relationship, so its target list must come back empty.
    render.addChild(Specifier::Def, "RenderProduct", "Depth");

    const std::unique_ptr<Stage> stage = files.open("root.usda");
    ASSERT_TRUE(stage);
    XformCache cache;
    const CameraRecord r = cameraRecord(at(*stage, "/Cam"), cache);
    EXPECT_EQ(r.focalLength, 35.0f);
    // The aperture was authored as a double, and reads do not convert, so the record keeps the
    // schema's 20.955 instead of 36.
    EXPECT_EQ(r.horizontalAperture, 20.955f);
    EXPECT_EQ(r.verticalAperture, 15.2908f);
    EXPECT_EQ(r.fStop, 2.8f);
    // Not authored on the camera, so this is the schema's fallback, like the vertical aperture
    // above.
    EXPECT_EQ(r.focusDistance, 0.0f);
    EXPECT_EQ(r.projection, CameraRecord::Projection::Orthographic);
    EXPECT_EQ(r.transform, hl::math::translationMatrix(0.0, 0.0, 5.0));

    const RenderSettings rs = RenderSettings::stageRenderSettings(*stage);
    ASSERT_TRUE(rs.isValid());
    Vec2i resolution;
    EXPECT_TRUE(rs.resolutionAttr().get(resolution));
    EXPECT_EQ(resolution, (Vec2i{{640, 480}}));
    // Starts at 0, so the expected 1 can only come from the read. This and the settings attributes
    // checked after it are not authored and return schema fallbacks.
    float pixelAspect = 0;
    EXPECT_TRUE(rs.pixelAspectRatioAttr().get(pixelAspect));
    EXPECT_EQ(pixelAspect, 1.0f);
    Token conform;
    EXPECT_TRUE(rs.aspectRatioConformPolicyAttr().get(conform));
    EXPECT_EQ(conform.text, "expandAperture");
    // Starts as true because the fallback is false; otherwise a read that wrote nothing would
    // pass.
    bool noDof = true;
    EXPECT_TRUE(rs.disableDepthOfFieldAttr().get(noDof));
    EXPECT_FALSE(noDof);
    Array<Token> purposes;
    EXPECT_TRUE(rs.materialBindingPurposesAttr().get(purposes));
    // The order is the order of preference: full first, then the empty token, which stands for the
    // all-purpose binding.
    EXPECT_EQ(purposes, (Array<Token>{Token("full"), Token("")}));
    // The schema declares the relationship, so it is valid without being authored and simply has
    // no targets.
    EXPECT_TRUE(rs.cameraRel().isValid());
    EXPECT_TRUE(rs.cameraRel().targets().empty());

    const std::vector<SdfPath> products = rs.productsRel().targets();
    // Targets keep their authored order. The ASSERT also guards the two index accesses that
    // follow.
    ASSERT_EQ(texts(products), (std::vector<std::string>{"/Render/Beauty", "/Render/Depth"}));
    const RenderProduct beauty(stage->primAtPath(products[0]));
    ASSERT_TRUE(beauty.isValid());
    EXPECT_EQ(texts(beauty.cameraRel().targets()), std::vector<std::string>{"/Cam"});
    EXPECT_TRUE(RenderProduct(stage->primAtPath(products[1])).cameraRel().targets().empty());

    // The settings prim is still in the layer, so losing the metadata alone must make the result
    // invalid.
    root.renderSettingsPrimPath.clear();
    // The temporary stage lives until the end of the full expression, which covers the isValid
    // call. Settings kept beyond this statement would outlive their stage.
    EXPECT_FALSE(RenderSettings::stageRenderSettings(*files.open("root.usda")).isValid());
}

}  // namespace
}  // namespace hl::korvel_sdk::usd::test
