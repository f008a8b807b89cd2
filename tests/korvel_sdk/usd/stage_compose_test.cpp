// Composition of layers into a stage: sublayers, references, payloads, inherits, specializes,
// variants, their strength order, namespace mapping, failures, and instancing.
#include <gtest/gtest.h>

#include <functional>

#include "stage_test_layers.h"

namespace hl::korvel_sdk::usd::test {
namespace {

// asset.usda: default prim /Asset with a mesh bound to a material whose shader reads a texture.
void addAsset(Files& files) {
    // Here and in the tests below, the reference returned by addChild is used up before the next
    // sibling is added. Keeping that order avoids relying on references that survive the growth of
    // a child list.
    Layer& a = files.add("asset.usda");
    a.defaultPrim = Token("Asset");
    PrimSpec& asset = a.pseudoRoot.addChild(Specifier::Def, "Xform", "Asset");
    asset.addAttribute("size", "double", 10.0);
    PrimSpec& mat = asset.addChild(Specifier::Def, "Material", "Mat");
    mat.addChild(Specifier::Def, "Shader", "Tex");
    PrimSpec& surface = mat.addChild(Specifier::Def, "Shader", "Surface");
    // This connection and the binding below are written in the asset's own namespace, under
    // /Asset. Composition has to translate them for whatever prim references the asset.
    surface.addAttribute("inputs:diffuseColor", "color3f").connections =
        paths({"/Asset/Mat/Tex.outputs:rgb"});
    PrimSpec& geo = asset.addChild(Specifier::Def, "Mesh", "Geo");
    geo.addAttribute("weight", "double", 1.0);
    geo.addRelationship("material:binding", {SdfPath("/Asset/Mat")});
}

TEST(StageCompose, ArcsAndTheirStrengthOrder) {
    // Each source of "size" carries its own number: 10 in the asset, 7 in Proto, 5 in the
    // sublayer, 3 in the class, and 1 or 4 written locally. The value read back therefore shows
    // which opinion won.
    Files files;
    addAsset(files);
    Layer& sub = files.add("sub.usda");
    PrimSpec& subWorld = sub.pseudoRoot.addChild(Specifier::Def, "Xform", "World");
    subWorld.addAttribute("size", "double", 5.0);
    subWorld.addAttribute("other", "double", 3.0);

    Layer& root = files.add("root.usda");
    root.subLayers.push_back(asset(files, "sub.usda"));
    // The root layer only has an over here. The def and the Xform type of World come from
    // sub.usda.
    PrimSpec& world = root.pseudoRoot.addChild(Specifier::Over, "", "World");
    world.addAttribute("size", "double", 1.0);

    const AssetPath assetFile = asset(files, "asset.usda");
    PrimSpec& a = root.pseudoRoot.addChild(Specifier::Def, "Xform", "A");
    // No prim path is given, so the reference falls back to the asset's default prim, /Asset.
    a.references = prepend<Reference>({ref(assetFile)});
    PrimSpec& overGeo = a.addChild(Specifier::Over, "", "Geo");
    overGeo.addAttribute("weight", "double", 9.0);
    root.pseudoRoot.addChild(Specifier::Def, "", "B").references =
        prepend<Reference>({ref(assetFile, "/Asset/Geo")});
    root.pseudoRoot.addChild(Specifier::Def, "Xform", "Proto").addAttribute("size", "double", 7.0);
    // An empty asset path makes the reference internal: /Proto is looked up in this same layer.
    root.pseudoRoot.addChild(Specifier::Def, "", "C").references =
        prepend<Reference>({ref({}, "/Proto")});
    root.pseudoRoot.addChild(Specifier::Def, "Xform", "D").payloads =
        prepend<Reference>({ref(assetFile)});

    root.pseudoRoot.addChild(Specifier::Class, "", "_cls").addAttribute("size", "double", 3.0);
    root.pseudoRoot.addChild(Specifier::Def, "Xform", "E").inherits = paths({"/_cls"});
    PrimSpec& f = root.pseudoRoot.addChild(Specifier::Def, "Xform", "F");
    f.inherits = paths({"/_cls"});
    f.addAttribute("size", "double", 4.0);
    // F, G and H set the same class value of 3 against different rivals. It loses to the local 4
    // in F, beats the referenced 10 in G when inherited, and loses to that 10 in H when
    // specialized. Together they pin the order local, inherits, references, specializes.
    PrimSpec& g = root.pseudoRoot.addChild(Specifier::Def, "Xform", "G");
    g.inherits = paths({"/_cls"});
    g.references = prepend<Reference>({ref(assetFile)});
    PrimSpec& h = root.pseudoRoot.addChild(Specifier::Def, "Xform", "H");
    h.specializes = paths({"/_cls"});
    h.references = prepend<Reference>({ref(assetFile)});

    const std::unique_ptr<Stage> stage = files.open("root.usda");
    ASSERT_TRUE(stage);
    EXPECT_TRUE(files.warnings.empty());
    EXPECT_TRUE(files.errors.empty());

    struct Case {
        const char* prim;
        const char* attr;
        double expected;
    };
    const Case cases[] = {
        {"/World", "size", 1},  // the root layer beats its sublayer
        {"/World", "other", 3},  // what only the sublayer says still counts
        {"/A", "size", 10},      // reference to the default prim
        {"/A/Geo", "weight", 9},  // an over on a referenced prim
        {"/C", "size", 7},        // internal reference
        {"/D", "size", 10},       // payload
        {"/E", "size", 3},        // inherited class opinion
        {"/F", "size", 4},        // local beats the class
        {"/G", "size", 3},        // inherits beat references
        {"/H", "size", 10},       // references beat specializes
    };
    for (const Case& c : cases) {
        EXPECT_EQ(read<double>(*stage, c.prim, c.attr, -1), c.expected) << c.prim << "." << c.attr;
    }

    // A reference to a named prim brings that prim's type and opinions.
    EXPECT_EQ(stage->primAtPath(SdfPath("/B")).typeName().text, "Mesh");
    EXPECT_EQ(read<double>(*stage, "/B", "weight"), 1.0);
    EXPECT_TRUE(stage->primAtPath(SdfPath("/D/Geo")).isA("Mesh"));

    // Targets and connections authored in the asset arrive in the referencing namespace.
    EXPECT_EQ(texts(stage->primAtPath(SdfPath("/A/Geo")).relationship("material:binding").targets()),
              std::vector<std::string>{"/A/Mat"});
    // Only the leading /Asset is replaced by /A, and the rest is kept, property name included:
    // /Asset/Mat/Tex.outputs:rgb becomes /A/Mat/Tex.outputs:rgb.
    EXPECT_EQ(texts(stage->primAtPath(SdfPath("/A/Mat/Surface"))
                        .attribute("inputs:diffuseColor")
                        .connections()),
              std::vector<std::string>{"/A/Mat/Tex.outputs:rgb"});

    // The class is abstract: it exists but the default traversal passes it by.
    const Prim cls = stage->primAtPath(SdfPath("/_cls"));
    EXPECT_TRUE(cls.isAbstract());
    std::vector<std::string> rootNames;
    for (const Prim& p : stage->pseudoRoot().children()) rootNames.push_back(p.name());
    // World is listed although the root layer holds only an over for it, because the def in the
    // sublayer makes it a defined prim.
    EXPECT_EQ(rootNames,
              (std::vector<std::string>{"World", "A", "B", "Proto", "C", "D", "E", "F", "G", "H"}));
}

TEST(StageCompose, VariantSelectionChoosesOneOfTwoMeshes) {
    Files files;
    Layer& shapes = files.add("shapes.usda");
    shapes.defaultPrim = Token("Thing");
    PrimSpec& thing = shapes.pseudoRoot.addChild(Specifier::Def, "Xform", "Thing");
    thing.variantSetNames = prepend<std::string>({"shape"});
    // This is the asset's own choice, which holds as long as no stronger layer selects something
    // else.
    thing.variantSelections.push_back({"shape", "box"});
    VariantSetSpec& set = thing.addVariantSet("shape");
    for (const char* name : {"box", "ball"}) {
        PrimSpec& body = set.variants.emplace_back();
        body.name = name;
        // A variant body takes the path of the prim that owns the set, so its child lands at
        // /Thing/Geo, without the variant's name in the path.
        body.path = thing.path;
        // Both variants name their child Geo but give it a different type, so the type alone tells
        // which one was composed.
        body.addChild(Specifier::Def, std::string(name) == "box" ? "Cube" : "Sphere", "Geo");
    }

    Layer& root = files.add("root.usda");
    root.pseudoRoot.addChild(Specifier::Def, "", "AsAuthored").references =
        prepend<Reference>({ref(asset(files, "shapes.usda"))});
    PrimSpec& chosen = root.pseudoRoot.addChild(Specifier::Def, "", "Chosen");
    chosen.references = prepend<Reference>({ref(asset(files, "shapes.usda"))});
    // A selection on the referencing prim is stronger than the one inside the asset, so "ball"
    // replaces "box" before the variant's content is brought in.
    chosen.variantSelections.push_back({"shape", "ball"});

    const std::unique_ptr<Stage> stage = files.open("root.usda");
    ASSERT_TRUE(stage);
    EXPECT_EQ(stage->primAtPath(SdfPath("/AsAuthored/Geo")).typeName().text, "Cube");
    EXPECT_EQ(stage->primAtPath(SdfPath("/Chosen/Geo")).typeName().text, "Sphere");
    EXPECT_EQ(stage->primAtPath(SdfPath("/Chosen")).allChildren().size(), 1u);
}

TEST(StageCompose, MissingFilesWarnAndCyclesErrorWithoutHanging) {
    Files files;
    Layer& a = files.add("a.usda");
    // The braces hold the authored and the resolved path. Two loops are built in this test: a.usda
    // and s.usda are sublayers of each other, and /A and /B reference each other across a.usda and
    // b.usda.
    a.subLayers.push_back({"s.usda", "s.usda"});
    PrimSpec& pa = a.pseudoRoot.addChild(Specifier::Def, "Xform", "A");
    pa.references = prepend<Reference>({ref({"b.usda", "b.usda"}, "/B")});
    pa.addAttribute("size", "double", 1.0);
    a.pseudoRoot.addChild(Specifier::Def, "Xform", "M").references =
        prepend<Reference>({ref({"missing.usda", ""})});
    Layer& b = files.add("b.usda");
    PrimSpec& pb = b.pseudoRoot.addChild(Specifier::Def, "Xform", "B");
    pb.references = prepend<Reference>({ref({"a.usda", "a.usda"}, "/A")});
    pb.addChild(Specifier::Def, "Mesh", "Geo");
    Layer& s = files.add("s.usda");
    s.subLayers.push_back({"a.usda", "a.usda"});

    const std::unique_ptr<Stage> stage = files.open("a.usda");
    ASSERT_TRUE(stage);
    ASSERT_EQ(files.warnings.size(), 1u);
    EXPECT_NE(files.warnings[0].find("missing.usda"), std::string::npos) << files.warnings[0];
    ASSERT_EQ(files.errors.size(), 2u);  // the sublayer cycle and the reference cycle
    // The order is part of the check: the sublayer cycle is reported before the reference cycle.
    EXPECT_NE(files.errors[0].find("Sublayer cycle"), std::string::npos) << files.errors[0];
    EXPECT_NE(files.errors[1].find("Cycle"), std::string::npos) << files.errors[1];

    // The arcs that do not close a cycle still apply.
    EXPECT_EQ(read<double>(*stage, "/A", "size"), 1.0);
    // Geo is authored in b.usda, so it proves that the arc from /A to /B was followed. Only the
    // step from /B back to /A is left out.
    EXPECT_TRUE(stage->primAtPath(SdfPath("/A/Geo")).isA("Mesh"));
    const Prim m = stage->primAtPath(SdfPath("/M"));
    // A failed reference does not remove the prim that holds it. M keeps its local def and simply
    // has no children.
    EXPECT_TRUE(m.isValid());
    EXPECT_TRUE(m.allChildren().empty());
}

TEST(StageCompose, UnsupportedFeaturesGiveOneWarning) {
    Files files;
    Layer& root = files.add("root.usda");
    PrimSpec& p = root.pseudoRoot.addChild(Specifier::Def, "Xform", "P");
    // Clips appear on two prims and a collection binding on one, yet a single message has to name
    // both features.
    p.otherMetadata.set("clips", Dictionary());
    p.addRelationship("material:binding:collection:all", {SdfPath("/P")});
    root.pseudoRoot.addChild(Specifier::Def, "Xform", "Q").otherMetadata.set("clips",
                                                                               Dictionary());
    // The stage is discarded at once. The warnings can still be read because they are collected in
    // files.
    ASSERT_TRUE(files.open("root.usda"));
    ASSERT_EQ(files.warnings.size(), 1u);
    EXPECT_NE(files.warnings[0].find("value clips"), std::string::npos);
    EXPECT_NE(files.warnings[0].find("collection-based material bindings"), std::string::npos);
}

TEST(StageCompose, InstanceablePrimsShareOnePrototype) {
    Files files;
    addAsset(files);
    Layer& root = files.add("root.usda");
    for (const char* name : {"I1", "I2", "I3"}) {
        PrimSpec& p = root.pseudoRoot.addChild(Specifier::Def, "Xform", name);
        p.references = prepend<Reference>({ref(asset(files, "asset.usda"))});
        // I3 has the same content without the flag and serves as the control: it is composed as an
        // ordinary prim.
        if (std::string(name) != "I3") p.instanceable = true;
        // A local opinion below an instance does not reach the shared prototype.
        p.addChild(Specifier::Over, "", "Geo").addAttribute("weight", "double", 5.0);
    }
    const std::unique_ptr<Stage> stage = files.open("root.usda");
    ASSERT_TRUE(stage);

    const std::vector<Prim> prototypes = stage->prototypes();
    // I1 and I2 bring in the same asset through the same reference, so they share one prototype
    // instead of getting one each.
    ASSERT_EQ(prototypes.size(), 1u);
    EXPECT_EQ(prototypes[0].path().text(), "/__Prototype_1");
    EXPECT_TRUE(prototypes[0].isPrototype());
    const Prim i1 = stage->primAtPath(SdfPath("/I1")), i2 = stage->primAtPath(SdfPath("/I2"));
    EXPECT_TRUE(i1.isInstance());
    EXPECT_EQ(i1.prototype(), prototypes[0]);
    EXPECT_EQ(i2.prototype(), prototypes[0]);
    EXPECT_FALSE(stage->primAtPath(SdfPath("/I3")).isInstance());

    // The prototype holds the asset's subtree, mapped into its own namespace.
    const Prim geo = stage->primAtPath(SdfPath("/__Prototype_1/Geo"));
    ASSERT_TRUE(geo.isA("Mesh"));
    // The result is the asset's 1.0, not the 5.0 written below I1 and I2. The same override does
    // take effect under I3, checked further down.
    EXPECT_EQ(read<double>(*stage, "/__Prototype_1/Geo", "weight"), 1.0);
    EXPECT_EQ(texts(geo.relationship("material:binding").targets()),
              std::vector<std::string>{"/__Prototype_1/Mat"});
    EXPECT_EQ(read<double>(*stage, "/I3/Geo", "weight"), 5.0);

    // The default traversal does not enter instances and never meets the prototype.
    std::vector<std::string> visited;
    // A std::function is used because the lambda calls itself, and a lambda held in a plain auto
    // variable cannot name itself in its own body.
    std::function<void(const Prim&)> walk = [&](const Prim& p) {
        for (const Prim& c : p.children()) {
            visited.push_back(c.path().text());
            walk(c);
        }
    };
    walk(stage->pseudoRoot());
    // I1 and I2 appear as leaves, and only I3 is walked into. Its Mat comes before Geo, as in the
    // asset, even though root.usda itself only mentions Geo.
    EXPECT_EQ(visited, (std::vector<std::string>{"/I1", "/I2", "/I3", "/I3/Mat", "/I3/Mat/Tex",
                                                 "/I3/Mat/Surface", "/I3/Geo"}));
}

// Class prims that each inherit (or reference) the two of the level below: /A reaches every
// class along 2^depth routes, but each class holds its opinions once.
void addDiamond(Layer& layer, int depth, bool references) {
    // Level 3, side 'a' gives "L3a".
    auto name = [](int level, char side) { return "L" + std::to_string(level) + side; };
    // The 'a' target is listed first, and in both kinds of list the earlier item is stronger. The
    // expected size of 1.0 depends on this order.
    auto arcs = [&](PrimSpec& spec, int below) {
        if (references) {
            spec.references =
                prepend<Reference>({ref({}, "/" + name(below, 'a')), ref({}, "/" + name(below, 'b'))});
        } else {
            spec.inherits = paths({"/" + name(below, 'a'), "/" + name(below, 'b')});
        }
    };
    arcs(layer.pseudoRoot.addChild(Specifier::Def, "Xform", "A"), 1);
    const Specifier kind = references ? Specifier::Over : Specifier::Class;
    for (int level = 1; level <= depth; ++level) {
        for (char side : {'a', 'b'}) {
            PrimSpec& spec = layer.pseudoRoot.addChild(kind, "", name(level, side));
            // Only the last level carries opinions. Levels above it just pass on to the next pair,
            // so each value found at /A has come through the full depth.
            if (level < depth) {
                arcs(spec, level + 1);
                continue;
            }
            spec.addAttribute("size", "double", side == 'a' ? 1.0 : 2.0);
            // The sphere exists only on the weaker side, which shows that this side is composed
            // too and not just outvoted.
            if (side == 'b') spec.addChild(Specifier::Def, "Sphere", "S");
        }
    }
}

TEST(StageCompose, ASiteReachedAlongManyRoutesComposesOnce) {
    // 2^30 routes: expanded as a tree this would not end.
    for (const bool references : {false, true}) {
        Files files;
        addDiamond(files.add("root.usda"), 30, references);
        const std::unique_ptr<Stage> stage = files.open("root.usda");
        ASSERT_TRUE(stage) << references;
        EXPECT_TRUE(files.errors.empty()) << references;
        const Prim a = stage->primAtPath(SdfPath("/A"));
        ASSERT_TRUE(a.isValid()) << references;
        // There is one opinion for /A and two for each of the 30 levels, 61 in all. With a depth
        // of 2 it would be 5 (A, L1a, L1b, L2a, L2b), although four routes lead to the bottom.
        EXPECT_EQ(a.data()->opinions.size(), 1u + 2u * 30u) << references;
        // The first route (always the "a" side) is the strongest.
        EXPECT_EQ(read<double>(*stage, "/A", "size"), 1.0) << references;
        EXPECT_TRUE(stage->primAtPath(SdfPath("/A/S")).isA("Sphere")) << references;
        // Half of the routes, 2^29, end at the prim that holds S, yet its opinion is recorded
        // once.
        EXPECT_EQ(stage->primAtPath(SdfPath("/A/S")).data()->opinions.size(), 1u) << references;
    }
}

TEST(StageCompose, WorkBeyondTheLimitRefusesTheStageWithOneError) {
    // A chain of 60 classes: each class prim composes the whole chain below it.
    Files files;
    // Counting only the prims each one draws on, A needs 61, C0 needs 60, C1 needs 59 and so on
    // down to 1 for C59. That makes 61 + 1830 = 1891, well above the limit of 1000 used below,
    // although no single prim comes near it.
    Layer& root = files.add("root.usda");
    root.pseudoRoot.addChild(Specifier::Def, "Xform", "A").inherits = paths({"/C0"});
    for (int i = 0; i < 60; ++i) {
        PrimSpec& c = root.pseudoRoot.addChild(Specifier::Class, "", "C" + std::to_string(i));
        if (i + 1 < 60) c.inherits = paths({"/C" + std::to_string(i + 1)});
    }
    // Going over the limit yields no stage at all, not a partly composed one.
    EXPECT_FALSE(files.open("root.usda", 1000));
    ASSERT_EQ(files.errors.size(), 1u);
    EXPECT_EQ(files.errors[0],
              "The stage needs more than 1000 composition steps (its classes and references "
              "fan out too far); it is not opened.");
    // Errors pile up in files across calls to open, so the one just checked has to be cleared
    // before the second attempt is expected to give none.
    files.errors.clear();
    // The same layers open without trouble under the default limit, so the refusal above came from
    // the limit and not from the content.
    const std::unique_ptr<Stage> stage = files.open("root.usda");
    ASSERT_TRUE(stage);
    EXPECT_TRUE(files.errors.empty());
    EXPECT_EQ(stage->primAtPath(SdfPath("/A")).data()->opinions.size(), 61u);
}

}  // namespace
}  // namespace hl::korvel_sdk::usd::test
