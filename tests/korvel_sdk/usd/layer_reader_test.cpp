// The text reader over the fixtures in tests/data/usd/layers: every value type read back with its
// exact type, list edits, time samples, targets, variants, nesting, dictionaries and strings.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "korvel_sdk/usd/diagnostics.h"
#include "korvel_sdk/usd/layer_open.h"
#include "korvel_sdk/usd/usda_reader.h"

namespace usd = hl::korvel_sdk::usd;

namespace {

// The trailing slash lets a bare file name be appended. Tests compare layer identifiers with kDir
// plus a name, so the directory has to be spelled the way openLayer spells an identifier.
const std::string kDir = std::string(KORVEL_TEST_DATA_DIR) + "/usd/layers/";

// Collects the errors issued while it lives.
struct ErrorSink : usd::DiagnosticSink {
    std::vector<std::string> errors;
    // The sink registers its own address, so it has to stay in place until the destructor
    // withdraws it.
    ErrorSink() { usd::Diagnostics::addSink(this); }
    ~ErrorSink() override { usd::Diagnostics::removeSink(this); }
    void issueError(const std::string& t) override { errors.push_back(t); }
    // Fatal errors join the ordinary ones, so a single emptiness check covers both. Status
    // messages and warnings are dropped and cannot fail a fixture.
    void issueFatalError(const std::string& t) override { errors.push_back(t); }
    void issueStatus(const std::string&) override {}
    void issueWarning(const std::string&) override {}
};

// The checks in here are EXPECTs, which record a failure and go on, so a null layer can be
// returned. Callers therefore assert on the result before using it. Nothing here turns the quiet
// setting off again.
std::shared_ptr<const usd::Layer> openFixture(const char* name) {
    usd::Diagnostics::setQuiet(true);
    // The sink has to exist before openLayer runs, or errors raised during the read would be
    // missed.
    ErrorSink sink;
    auto layer = usd::openLayer(kDir + name);
    // The emptiness test guards errors[0] for the case of a null layer that came without a
    // message.
    EXPECT_NE(layer, nullptr) << name << ": " << (sink.errors.empty() ? "" : sink.errors[0]);
    EXPECT_TRUE(sink.errors.empty());
    return layer;
}

// Order and duplicates are kept, so comparing the result also checks the order of the paths.
std::vector<std::string> texts(const std::vector<usd::SdfPath>& paths) {
    std::vector<std::string> out;
    for (const usd::SdfPath& p : paths) out.push_back(p.text());
    return out;
}

}  // namespace

TEST(UsdaReader, ReadsLayerMetadata) {
    auto layer = openFixture("values.usda");
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->identifier, kDir + "values.usda");
    // Another spelling of the same file gets the same identifier.
    EXPECT_EQ(usd::openLayer(kDir + "./../layers/values.usda")->identifier, kDir + "values.usda");
    EXPECT_EQ(layer->defaultPrim.text, "V");
    EXPECT_EQ(layer->upAxis.text, "Y");
    // EXPECT_EQ compares doubles exactly, so the parsed number has to round to the same double as
    // the literal 0.01.
    EXPECT_EQ(layer->metersPerUnit, 0.01);
    EXPECT_EQ(layer->startTimeCode, 1.0);
    EXPECT_EQ(layer->endTimeCode, 24.0);
    EXPECT_EQ(layer->timeCodesPerSecond, 24.0);
    // The frame rate stays empty although timeCodesPerSecond is 24: one field does not fill in for
    // the other.
    EXPECT_FALSE(layer->framesPerSecond.has_value());
    EXPECT_EQ(layer->renderSettingsPrimPath, "/Render/Settings");
    EXPECT_EQ(*layer->customLayerData.find("creator")->get<std::string>(), "test");
    EXPECT_EQ(layer->doc, "Layer doc");
    ASSERT_EQ(layer->subLayers.size(), 1u);
    EXPECT_EQ(layer->subLayers[0].authored, "./missing.usda");
    // A sublayer that cannot be found keeps its authored path and gets an empty resolved path. It
    // is not an error at this stage, since openFixture has already checked that none was issued.
    EXPECT_EQ(layer->subLayers[0].resolved, "");
}

TEST(UsdaReader, EveryValueTypeKeepsItsExactTypeAndValue) {
    auto layer = openFixture("values.usda");
    ASSERT_NE(layer, nullptr);
    const usd::PrimSpec* v = layer->primAt(usd::SdfPath("/V"));
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(v->typeName.empty());

    using M4 = usd::Matrix4d;
    // The offsets go into row 3, the last one, as in USD's row-vector convention. The corner at(3,
    // 3) keeps its 1 from the identity.
    M4 m = M4::identity();
    m.at(3, 0) = 10, m.at(3, 1) = 20, m.at(3, 2) = 30;
    usd::Matrix2d m2;
    // Filling the flat storage with four different numbers makes a transposed read show up as a
    // mismatch.
    m2.m[0] = 1, m2.m[1] = 2, m2.m[2] = 3, m2.m[3] = 4;
    auto half = [](float f) { return usd::Half::fromFloat(f); };
    // The expected resolved path is anchored at the layer's own directory, with the leading "./"
    // of the authored path gone.
    const std::string pngPath = kDir + "tex.png";

    struct Case {
        const char* name;
        const char* typeName;
        // The C++ type of the initializer selects the type held by the Value, so the casts in the
        // table are part of what is expected.
        usd::Value expected;
    };
    // Several rows sit at the edge of a type. 255 and 65504 are the largest finite uchar and half,
    // 4000000000 is above the int32 maximum of 2147483647, and 18000000000000000000 is above the
    // int64 maximum of about 9.22e18, so a detour through a signed type would be noticed. The
    // asset rows cover both outcomes of resolving: tex.png gets a full path, the others an empty
    // one.
    const Case cases[] = {
        {"b", "bool", true},
        {"uc", "uchar", uint8_t(255)},
        {"i", "int", int32_t(-7)},
        {"ui", "uint", uint32_t(4000000000u)},
        {"i64", "int64", int64_t(-9000000000)},
        {"u64", "uint64", uint64_t(18000000000000000000ull)},
        {"h", "half", half(1.5f)},
        {"f", "float", 0.25f},
        {"d", "double", 1e300},
        {"dInf", "double", -std::numeric_limits<double>::infinity()},
        {"tc", "timecode", usd::TimeCode{12.5}},
        {"s", "string", std::string("a\tb\"cAA")},
        {"sTriple", "string", std::string("two\nlines 'and' \"quotes\" ")},
        {"sSingle", "string", std::string("single \"quoted\"")},
        {"t", "token", usd::Token("vertex")},
        {"a", "asset", usd::AssetPath{"./tex.png", pngPath}},
        {"aTriple", "asset", usd::AssetPath{"odd@name.png", ""}},
        {"h3", "half3", usd::Vec3h{{half(0.5f), half(-2), half(65504)}}},
        {"f2", "float2", usd::Vec2f{{1, 2}}},
        {"p", "point3f", usd::Vec3f{{1, 2, 3}}},
        {"n", "normal3f", usd::Vec3f{{0, 0, 1}}},
        {"c3", "color3f", usd::Vec3f{{1, 0.5f, 0.25f}}},
        {"c4", "color4f", usd::Vec4f{{1, 0.5f, 0.25f, 0.5f}}},
        {"st", "texCoord2h", usd::Vec2h{{half(0.5f), half(0.25f)}}},
        {"d4", "double4", usd::Vec4d{{1, 2, 3, 4}}},
        {"i3", "int3", usd::Vec3i{{1, -2, 3}}},
        {"m", "matrix4d", m},
        {"fr", "frame4d", M4::identity()},
        {"m2", "matrix2d", m2},
        {"qh", "quath", usd::Quath{half(1), {{half(0), half(0), half(0)}}}},
        {"qf", "quatf", usd::Quatf{0.5f, {{0.5f, 0.5f, 0.5f}}}},
        {"ia", "int[]", usd::Array<int32_t>{1, 2, 3}},
        {"empty", "float[]", usd::Array<float>{}},
        {"pa", "point3f[]", usd::Array<usd::Vec3f>{{{0, 0, 0}}, {{1, 1, 1}}}},
        {"sa", "string[]", usd::Array<std::string>{"x", "y"}},
        {"ta", "token[]", usd::Array<usd::Token>{usd::Token("a"), usd::Token("b")}},
        {"aa", "asset[]", usd::Array<usd::AssetPath>{{"a.png", ""}, {"b.png", ""}}},
        {"ba", "bool[]", usd::Array<bool>{true, false, true}},
        {"blocked", "double", usd::ValueBlock{}},
    };
    for (const Case& c : cases) {
        const usd::AttributeSpec* a = v->attribute(c.name);
        // This has to be an ASSERT because the pointer is dereferenced next. The checks after it
        // are EXPECTs, so one run reports every row that differs.
        ASSERT_NE(a, nullptr) << c.name;
        EXPECT_EQ(a->typeName.text, c.typeName) << c.name;
        // Point3f, normal3f and color3f share the C++ type Vec3f, so only the type name tells them
        // apart. The storage index in turn tells Vec3f from Vec3h or Vec3d.
        EXPECT_EQ(a->defaultValue.storage().index(), c.expected.storage().index()) << c.name;
        EXPECT_TRUE(a->defaultValue == c.expected) << c.name;
    }
    // NaN compares unequal to itself, so a table row for it would fail even when read correctly.
    // It is checked on its own with isnan.
    const usd::Value& nan = v->attribute("fNan")->defaultValue;
    ASSERT_NE(nan.get<float>(), nullptr);
    EXPECT_TRUE(std::isnan(*nan.get<float>()));
    // A typed read of another type fails instead of converting.
    EXPECT_EQ(v->attribute("f")->defaultValue.get<double>(), nullptr);
    // Tokens and strings both hold text but are separate types in a Value, so code has to ask for
    // the one that was declared.
    EXPECT_EQ(v->attribute("t")->defaultValue.get<std::string>(), nullptr);
}

TEST(UsdaReader, ReadsPrimStructureAndMetadata) {
    auto layer = openFixture("structure.usda");
    ASSERT_NE(layer, nullptr);
    const usd::PrimSpec* world = layer->primAt(usd::SdfPath("/World"));
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(world->specifier, usd::Specifier::Def);
    EXPECT_EQ(world->typeName.text, "Xform");
    EXPECT_EQ(world->kind.text, "assembly");
    EXPECT_EQ(world->doc, "World doc");
    EXPECT_EQ(world->instanceable, false);
    // The active flag is an optional, so "not authored" differs from an authored false. The prim
    // /World/Body authors it, and comparing that with true requires both a value and the right
    // one.
    EXPECT_FALSE(world->active.has_value());
    // The key here is a colon-joined path, the way USD addresses an entry in a nested dictionary.
    // The find calls below take one plain key, which may contain a space.
    const usd::Value* generated = world->customData.findPath("Blender:generated");
    ASSERT_NE(generated, nullptr);
    EXPECT_EQ(*generated->get<bool>(), true);
    EXPECT_EQ(*world->customData.find("quoted key")->get<std::string>(), "q");
    EXPECT_EQ(*world->assetInfo.find("name")->get<std::string>(), "world");
    // An unknown field has no declared type, so the reader has to settle on one. The items 1 and
    // 2.5 come back together as an array of doubles.
    EXPECT_TRUE(*world->otherMetadata.find("unknownKey") == usd::Value(usd::Array<double>{1, 2.5}));
    EXPECT_EQ(world->variantSetNames.explicitItems, std::vector<std::string>{"shading"});
    ASSERT_NE(world->variantSelection("shading"), nullptr);
    EXPECT_EQ(*world->variantSelection("shading"), "red");

    // Children in authored order, each with its specifier.
    ASSERT_EQ(world->children.size(), 3u);
    EXPECT_EQ(world->children[0].name, "Body");
    EXPECT_EQ(world->children[1].specifier, usd::Specifier::Over);
    EXPECT_EQ(world->children[1].path.text(), "/World/Overridden");
    EXPECT_EQ(world->children[2].specifier, usd::Specifier::Class);

    // A variant set with two variants, their bodies and children.
    const usd::VariantSetSpec* shading = world->variantSet("shading");
    ASSERT_NE(shading, nullptr);
    ASSERT_EQ(shading->variants.size(), 2u);
    const usd::PrimSpec* red = shading->variant("red");
    ASSERT_NE(red, nullptr);
    EXPECT_EQ(red->kind.text, "component");
    EXPECT_TRUE(red->attribute("color")->defaultValue == usd::Value(usd::Vec3f{{1, 0, 0}}));
    ASSERT_NE(red->child("InRed"), nullptr);
    // The path of a prim inside a variant leaves out the variant selection: it is /World/InRed,
    // the place where the prim appears once "red" is chosen.
    EXPECT_EQ(red->child("InRed")->path.text(), "/World/InRed");
    EXPECT_TRUE(shading->variant("blue")->attribute("color")->defaultValue ==
                usd::Value(usd::Vec3f{{0, 0, 1}}));
}

TEST(UsdaReader, ReadsEveryListEditForm) {
    auto layer = openFixture("structure.usda");
    ASSERT_NE(layer, nullptr);
    const usd::PrimSpec* body = layer->primAt(usd::SdfPath("/World/Body"));
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->apiSchemas.prependedItems, std::vector<usd::Token>{usd::Token("MaterialBindingAPI")});
    // A prepend edit leaves the list non-explicit, so weaker layers can still contribute items to
    // it.
    EXPECT_FALSE(body->apiSchemas.isExplicit);
    ASSERT_EQ(body->references.prependedItems.size(), 1u);
    EXPECT_EQ(body->references.prependedItems[0].asset.authored, "./other.usda");
    EXPECT_EQ(body->references.prependedItems[0].primPath.text(), "/Model");
    ASSERT_TRUE(body->payloads.isExplicit);
    ASSERT_EQ(body->payloads.explicitItems.size(), 2u);
    // An empty asset path marks an internal arc: /Internal is looked up in the layer that authored
    // it.
    EXPECT_EQ(body->payloads.explicitItems[1].asset.authored, "");
    EXPECT_EQ(body->payloads.explicitItems[1].primPath.text(), "/Internal");
    EXPECT_EQ(texts(body->inherits.explicitItems), std::vector<std::string>{"/_class_Body"});
    // An explicit empty list is an opinion of its own: it replaces weaker lists. That is why the
    // flag is checked along with the emptiness, which alone would also fit a list nobody wrote.
    EXPECT_TRUE(body->specializes.isExplicit);
    EXPECT_TRUE(body->specializes.explicitItems.empty());
    EXPECT_EQ(body->active, true);
    EXPECT_EQ(body->hidden, false);

    const usd::PrimSpec* ops = layer->primAt(usd::SdfPath("/Ops"));
    ASSERT_NE(ops, nullptr);
    // The reader stores the edits without applying them: A appears in both the added and the
    // ordered list, and B stays recorded as deleted. Combining them is left to composition.
    EXPECT_EQ(ops->apiSchemas.addedItems, std::vector<usd::Token>{usd::Token("A")});
    EXPECT_EQ(ops->apiSchemas.deletedItems, std::vector<usd::Token>{usd::Token("B")});
    // The parentheses around the vector are needed because the preprocessor would otherwise split
    // the macro argument at the comma inside the braces.
    EXPECT_EQ(ops->apiSchemas.orderedItems,
              (std::vector<usd::Token>{usd::Token("C"), usd::Token("A")}));
    EXPECT_EQ(ops->references.appendedItems.size(), 1u);
    EXPECT_TRUE(ops->payloads.isExplicit);
    EXPECT_TRUE(ops->payloads.explicitItems.empty());
}

TEST(UsdaReader, ReadsPropertiesSamplesConnectionsAndTargets) {
    auto layer = openFixture("structure.usda");
    ASSERT_NE(layer, nullptr);
    const usd::PrimSpec* body = layer->primAt(usd::SdfPath("/World/Body"));
    ASSERT_NE(body, nullptr);

    const usd::AttributeSpec* scheme = body->attribute("subdivisionScheme");
    EXPECT_EQ(scheme->variability, usd::Variability::Uniform);
    EXPECT_FALSE(scheme->custom);
    EXPECT_TRUE(body->attribute("extra")->custom);

    // The default and the samples of one attribute, written in two statements.
    const usd::AttributeSpec* t = body->attribute("xformOp:translate");
    EXPECT_TRUE(t->defaultValue == usd::Value(usd::Vec3f{{1, 2, 3}}));
    // Both statements have to land in the same spec, with neither replacing what the other wrote.
    ASSERT_EQ(t->timeSamples.size(), 3u);
    EXPECT_EQ(t->timeSamples[0].time, 10.0);
    EXPECT_TRUE(t->timeSamples[0].value == usd::Value(usd::Vec3f{{1, 1, 1}}));
    EXPECT_EQ(t->timeSamples[1].time, 15.0);
    // A blocked sample is kept as an entry at time 15. Dropping it would let the value at 10 carry
    // on up to 20.
    EXPECT_TRUE(t->timeSamples[1].value.isBlock());
    EXPECT_EQ(t->timeSamples[2].time, 20.0);

    const usd::AttributeSpec* st = body->attribute("primvars:st");
    // Metadata the reader knows goes to typed members, while customData stays a dictionary whose
    // integers are read as int32.
    EXPECT_EQ(st->interpolation.text, "faceVarying");
    EXPECT_EQ(st->elementSize, 2);
    EXPECT_EQ(st->colorSpace.text, "raw");
    EXPECT_EQ(st->doc, "uv");
    EXPECT_EQ(*st->customData.find("a")->get<int32_t>(), 1);

    EXPECT_EQ(texts(body->relationship("material:binding")->targets.explicitItems),
              std::vector<std::string>{"/World/Looks/Red"});
    // A relationship without targets still has to exist as a spec.
    EXPECT_TRUE(body->relationship("proxyPrim")->targets.empty());
    const usd::RelationshipSpec* many = body->relationship("many");
    EXPECT_TRUE(many->custom);
    // Targets come back as absolute paths and may name a property as well as a prim.
    EXPECT_EQ(texts(many->targets.explicitItems),
              (std::vector<std::string>{"/World/Other", "/World/Abs.attr"}));
    EXPECT_EQ(texts(body->relationship("gone")->targets.deletedItems),
              std::vector<std::string>{"/World/Gone"});

    const usd::PrimSpec* over = layer->primAt(usd::SdfPath("/World/Overridden"));
    ASSERT_NE(over, nullptr);
    EXPECT_EQ(texts(over->attribute("inputs:x")->connections.explicitItems),
              std::vector<std::string>{"/World/Looks/Red/Tex.outputs:r"});
    // A connection alone gives the attribute no value. This empty state is different from an
    // authored ValueBlock.
    EXPECT_TRUE(over->attribute("inputs:x")->defaultValue.isEmpty());
    EXPECT_EQ(texts(over->attribute("inputs:y")->connections.appendedItems),
              (std::vector<std::string>{"/A.x", "/B.y"}));
}

TEST(UsdaReader, BrokenTextGivesOnePositionedError) {
    struct Case {
        const char* what;
        std::string text;
        // Line and column both start at 1. In "  uchar c = 256" on the third line, the two spaces
        // and "uchar c = " take columns 1 to 12, so the number starts at 3:13.
        const char* expected;  // after "<identifier>:"
    };
    // The position is where the offending token begins. For an unterminated string or asset path
    // that is the opening delimiter, not the place where the text ran out. A missing brace is
    // reported at the end of the input, here 4:1. The range rows lie outside their types: 256 is
    // one past the uchar maximum, 1e39 exceeds the float maximum of about 3.4e38, and 70000
    // exceeds the half maximum of 65504.
    const Case cases[] = {
        {"missing header", "def \"A\" {}\n", "1:1: expected the header '#usda 1.0'"},
        {"wrong header", "#usdc 1.0\n", "1:1: expected the header '#usda 1.0'"},
        {"missing brace", "#usda 1.0\ndef \"A\" {\n  int x = 1\n", "4:1: expected '}' before the end"},
        {"unknown type", "#usda 1.0\ndef \"A\" {\n  flaot x = 1\n}\n",
         "3:3: unknown type name 'flaot'"},
        {"wrong shape", "#usda 1.0\ndef \"A\" {\n  float3 x = 1\n}\n", "3:14: expected '('"},
        {"short tuple", "#usda 1.0\ndef \"A\" {\n  float3 x = (1, 2)\n}\n", "3:19: expected ','"},
        {"unterminated string", "#usda 1.0\ndef \"A\" {\n  string s = \"abc\n}\n",
         "3:14: unterminated string"},
        {"int out of range", "#usda 1.0\ndef \"A\" {\n  uchar c = 256\n}\n",
         "3:13: number out of range for type uchar"},
        {"float out of range", "#usda 1.0\ndef \"A\" {\n  float f = 1e39\n}\n",
         "3:13: number out of range for type float"},
        {"half out of range", "#usda 1.0\ndef \"A\" {\n  half h = 70000\n}\n",
         "3:12: number out of range for type half"},
        {"not an int", "#usda 1.0\ndef \"A\" {\n  int i = 1.5\n}\n",
         "3:11: malformed number for type int"},
        {"bad prim name", "#usda 1.0\ndef \"1A\" {}\n", "2:5: invalid prim name '1A'"},
        {"unterminated asset", "#usda 1.0\ndef \"A\" {\n  asset a = @x.png\n}\n",
         "3:13: unterminated asset path"},
    };
    for (const Case& c : cases) {
        std::string error;
        auto layer = usd::readUsdaText(c.text, "mem.usda", nullptr, &error);
        EXPECT_EQ(layer, nullptr) << c.what;
        // The whole message is compared, so rewording an error or shifting its position by one
        // column fails the row.
        EXPECT_EQ(error, std::string("mem.usda:") + c.expected) << c.what;
    }
}

TEST(UsdaReader, NestingBeyondTheBoundIsOneError) {
    struct Case {
        const char* what;
        std::string open, close;
    };
    // Each nested prim can reuse the name "A" because its path differs: /A, /A/A and so on.
    const Case cases[] = {
        {"prims", "def \"A\" {\n", "}\n"},
        {"dictionaries", "dictionary d = {\n", "}\n"},
    };
    for (const Case& c : cases) {
        // The first depth has to be accepted, the second rejected. Without a bound, a recursive
        // reader would go 100000 calls deep and could exhaust the stack.
        for (int depth : {usd::kMaxUsdaNesting - 2, 100000}) {
            std::string text = "#usda 1.0\n";
            const bool dict = std::string(c.what) == "dictionaries";
            // The customData braces add one level around the repeated dictionaries. The margin of
            // 2 in the smaller depth leaves room for it.
            if (dict) text += "def \"A\" (\ncustomData = {\n";
            for (int i = 0; i < depth; ++i) text += c.open;
            // The closing braces are written in full, so the depth is the only thing wrong with
            // the text.
            for (int i = 0; i < depth; ++i) text += c.close;
            if (dict) text += "}\n)\n{}\n";
            std::string error;
            auto layer = usd::readUsdaText(text, "deep.usda", nullptr, &error);
            if (depth < usd::kMaxUsdaNesting) {
                EXPECT_NE(layer, nullptr) << c.what << " " << error;
            } else {
                EXPECT_EQ(layer, nullptr) << c.what;
                // The number is spelled out here, so a change to the nesting bound has to be made
                // in this text too.
                EXPECT_NE(error.find("nesting deeper than 256 levels"), std::string::npos)
                    << c.what << ": " << error;
            }
        }
    }
}

TEST(UsdaReader, CommentsMayStandBetweenAnyTwoTokens) {
    // The same layer with a comment of each form wedged between every pair of tokens.
    const std::string tokens[] = {"def", "Mesh", "\"M\"", "(", "kind", "=", "\"x\"", ")",
                                  "{", "float3[]", "points", "=", "[", "(", "1", ",", "2",
                                  ",", "3", ")", "]", "rel", "r", "=", "</M>", "}"};
    for (const char* comment : {"# hash\n", "// slashes\n", "/* block */"}) {
        // The header stays outside the loop because it has to come first in the text.
        std::string text = "#usda 1.0\n";
        // The two line-comment forms carry their own newline, without which they would swallow the
        // next token. The space in front separates the comment from the token before it.
        for (const std::string& t : tokens) text += t + " " + comment;
        std::string error;
        auto layer = usd::readUsdaText(text, "c.usda", nullptr, &error);
        ASSERT_NE(layer, nullptr) << comment << error;
        const usd::PrimSpec* m = layer->primAt(usd::SdfPath("/M"));
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->kind.text, "x");
        EXPECT_TRUE(m->attribute("points")->defaultValue ==
                    usd::Value(usd::Array<usd::Vec3f>{{{1, 2, 3}}}));
        EXPECT_EQ(m->relationship("r")->targets.explicitItems.at(0).text(), "/M");
    }
}
