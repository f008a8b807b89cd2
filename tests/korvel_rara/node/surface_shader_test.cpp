/*
 * Checks the Lambert preview that the surface shader node types share, from the colours it
 * computes to the attributes it registers. The value tests create a node, write lights into its
 * light array with setLight and read the output plug, which makes the node evaluate; two tests
 * also call compute() directly to see the status it returns. The schema tests parse the JSON the
 * host gives for a registered type and search it with findAttribute and affectsEdges. The last
 * test switches on an injected failure around one registration and switches it off before its
 * first assertion.
 */
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "shader_types.h"

namespace shader_test {
namespace {

// One element of the light array. The expected values below follow base colour * intensity * (1 if
// ambient, plus max(0, normal . direction) if diffuse), summed over the lights. The direction
// therefore points from the surface towards the light.
struct Light {
    MFloatVector intensity, direction;
    bool ambient, diffuse;
};

// Tag picks the attribute set, because each node type has attribute objects of its own. A failed
// ASSERT leaves just this helper, so the calling test goes on with a half-written light.
template <class Tag>
void setLight(const MObject& node, unsigned index, const Light& light) {
    const SurfaceShaderAttrs& a = surfaceShaderAttrs<Tag>();
    const MPlug element = MPlug(node, a.lightDataArray).elementByLogicalIndex(index);
    const MPlug intensity = element.child(a.lightIntensity);
    const MPlug direction = element.child(a.lightDirection);
    for (unsigned k = 0; k < 3; ++k) {
        ASSERT_TRUE(intensity.child(k).setValue(light.intensity[k]));
        ASSERT_TRUE(direction.child(k).setValue(light.direction[k]));
    }
    ASSERT_TRUE(element.child(a.lightAmbient).setValue(light.ambient));
    ASSERT_TRUE(element.child(a.lightDiffuse).setValue(light.diffuse));
}

void setColour(const MPlug& p, const MFloatVector& c) {
    for (unsigned k = 0; k < 3; ++k) ASSERT_TRUE(p.child(k).setValue(c[k]));
}

// Reading the children of an output plug is what triggers the evaluation, so a call can run
// compute() before it returns.
MFloatVector readColour(const MPlug& p) {
    return MFloatVector(p.child(0).asFloat(), p.child(1).asFloat(), p.child(2).asFloat());
}

void expectColour(const MFloatVector& got, const MFloatVector& want, const std::string& what) {
    EXPECT_NEAR(got.x, want.x, 1e-5) << what;
    EXPECT_NEAR(got.y, want.y, 1e-5) << what;
    EXPECT_NEAR(got.z, want.z, 1e-5) << what;
}

class SurfaceShaderTest : public ShaderTest {};

TEST_F(SurfaceShaderTest, LambertPreviewByLights) {
    struct Case {
        const char* what;
        std::vector<Light> lights;
        MFloatVector expected;  // on the grey preview colour, normal (0, 0, 1)
    };
    const MFloatVector white(1, 1, 1);
    // The grey base is 0.5. In "ambient and diffuse" normal . direction is 0.8, the factor is 1 +
    // 0.8 = 1.8 and red becomes 0.5 * 1.8 * 0.2 = 0.18. In "two lights" the ambient red light
    // gives 0.5 * 1 and the diffuse green one 0.5 * 0.8 = 0.4, which shows that contributions add
    // up per channel.
    const Case cases[] = {
        {"no lights", {}, {0, 0, 0}},
        {"ambient", {{white, {0, 0, 1}, true, false}}, {0.5f, 0.5f, 0.5f}},
        {"diffuse opposite", {{white, {0, 0, -1}, false, true}}, {0, 0, 0}},
        {"diffuse perpendicular", {{white, {1, 0, 0}, false, true}}, {0, 0, 0}},
        {"ambient and diffuse",
         {{{0.2f, 0.4f, 0.8f}, {0, 0.6f, 0.8f}, true, true}},
         {0.5f * 1.8f * 0.2f, 0.5f * 1.8f * 0.4f, 0.5f * 1.8f * 0.8f}},
        {"two lights",
         {{{1, 0, 0}, {0, 0, 1}, true, false}, {{0, 1, 0}, {0, 0.6f, 0.8f}, false, true}},
         {0.5f, 0.4f, 0}},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A new node per case keeps the lights of one case out of the next; the counter keeps the
        // names apart.
        const MObject node = create("testPlain", ("p" + std::to_string(++n)).c_str());
        // The normal has to be set, since its default is (1, 1, 1) and would change every diffuse
        // result.
        setColour(plug(node, "normalCamera"), {0, 0, 1});
        for (unsigned i = 0; i < c.lights.size(); ++i) setLight<PlainType>(node, i, c.lights[i]);
        expectColour(readColour(plug(node, "outColor")), c.expected, c.what);
    }
}

TEST_F(SurfaceShaderTest, ColourSourceFollowsTheViewportShaderConnection) {
    const MObject node = create("testShader", "s");
    const MObject source = create("testPlain", "source");
    setColour(plug(node, "reflectance"), {0.2f, 0.4f, 0.6f});
    setColour(plug(source, "vpshader"), {1.0f, 0.0f, 0.25f});
    // One white ambient light makes the factor exactly 1, so the output equals whichever colour
    // the shader picked.
    setLight<ReflectanceType>(node, 0, {{1, 1, 1}, {0, 0, 1}, true, false});
    const MPlug out = plug(node, "outColor");
    expectColour(readColour(out), {0.2f, 0.4f, 0.6f}, "colour input");

    ASSERT_TRUE(connect(plug(source, "vpshader"), plug(node, "vpshader")));
    expectColour(readColour(out), {1.0f, 0.0f, 0.25f}, "vpshader connected");
    // Whatever value vpshader is left with after this, the output has to return to the
    // reflectance: the connection decides, not the value.
    ASSERT_TRUE(disconnect(plug(source, "vpshader"), plug(node, "vpshader")));
    expectColour(readColour(out), {0.2f, 0.4f, 0.6f}, "vpshader disconnected");
}

// With the 0.5 grey and one ambient light the output is (0.5, 0.25, 0.125). The counter stays at 1
// over all three reads, so asking for green alone has to fill and clean its siblings as well.
TEST_F(SurfaceShaderTest, ChildRequestComputesTheWholeOutput) {
    const MObject node = create("testPlain", "p");
    setLight<PlainType>(node, 0, {{1, 0.5f, 0.25f}, {0, 0, 1}, true, false});
    auto* shaderNode = shader<PlainType>(node);
    EXPECT_NEAR(plug(node, "outColorG").asFloat(), 0.25f, 1e-6);
    EXPECT_EQ(shaderNode->computeCount, 1);
    // Red and blue were written and cleaned by the same evaluation.
    EXPECT_NEAR(plug(node, "outColorR").asFloat(), 0.5f, 1e-6);
    EXPECT_NEAR(plug(node, "outColorB").asFloat(), 0.125f, 1e-6);
    EXPECT_EQ(shaderNode->computeCount, 1);

    // Calls compute() by hand for a child plug, to see that the child itself is accepted and not
    // just its parent.
    const MPlug green = plug(node, "outColorG");
    MDataBlock block(green.nodeEntity());
    EXPECT_EQ(shaderNode->compute(green, block), MS::kSuccess);
}

// compute() accepts the shaded output and its children and answers any other plug tried here with
// kUnknownParameter. lambert() checks the plug again by itself and reports kInvalidParameter, so
// the two statuses tell which of them refused.
TEST_F(SurfaceShaderTest, OnlyTheShadedOutputIsAnswered) {
    const MObject normalNode = create("testNormal", "n");
    auto* normalShader = shader<NormalType>(normalNode);
    const MPlug outNormal = plug(normalNode, "outNormal");
    MDataBlock normalBlock(outNormal.nodeEntity());
    EXPECT_EQ(normalShader->compute(outNormal, normalBlock), MS::kSuccess);
    EXPECT_EQ(normalShader->compute(outNormal.child(2), normalBlock), MS::kSuccess);
    EXPECT_EQ(normalShader->compute(plug(normalNode, "inFloat"), normalBlock),
              MS::kUnknownParameter);

    const MObject plainNode = create("testPlain", "p");
    auto* plainShader = shader<PlainType>(plainNode);
    const MPlug other = plug(plainNode, "inFloat");
    MDataBlock block(other.nodeEntity());
    EXPECT_EQ(plainShader->compute(other, block), MS::kUnknownParameter);
    EXPECT_EQ(plainShader->lambert(other, block, {1, 1, 1}, surfaceShaderAttrs<PlainType>()),
              MS::kInvalidParameter);
    // normalCamera feeds the shading, yet as an input it is refused as a target like the unrelated
    // inFloat.
    EXPECT_EQ(plainShader->lambert(plug(plainNode, "normalCamera"), block, {1, 1, 1},
                                   surfaceShaderAttrs<PlainType>()),
              MS::kInvalidParameter);
}

TEST_F(SurfaceShaderTest, ShadedNormalLandsInTheNormalOutput) {
    const MObject node = create("testNormal", "n");
    setLight<NormalType>(node, 0, {{1, 1, 1}, {0, 0, 1}, true, false});
    expectColour(readColour(plug(node, "outNormal")), {0.5f, 0.5f, 0.5f}, "outNormal");
    // The outColor fields of the attribute set hold whatever output the type handed in; the third
    // one is outNormalZ here.
    EXPECT_EQ(surfaceShaderAttrs<NormalType>().outColorB,
              MFnDependencyNode(node).attribute("outNormalZ"));
}

nlohmann::json schema(const char* type) {
    return nlohmann::json::parse(rara_host::schemaJson(type));
}

// Searches depth first, a parent before its children, and gives null when the name is absent. The
// pointer leads into the JSON passed in, so that JSON must outlive its use.
const nlohmann::json* findAttribute(const nlohmann::json& attributes, const std::string& name) {
    for (const auto& a : attributes) {
        if (a["longName"] == name) return &a;
        // Leaf attributes have no "children" key, and operator[] on a const JSON object must not
        // be used with a missing key.
        if (a.contains("children"))
            if (const nlohmann::json* c = findAttribute(a["children"], name)) return c;
    }
    return nullptr;
}

/// The edges into the output, "vpshader"'s and the colour input's excepted.
std::vector<std::string> affectsEdges(const nlohmann::json& s, const std::string& output) {
    // Each edge is a pair, source first and affected attribute second. The sources keep the order
    // of the schema, so comparing the result checks order and duplicates too.
    std::vector<std::string> out;
    for (const auto& e : s["affects"])
        if (e[1] == output && e[0] != "vpshader" && e[0] != "reflectance")
            out.push_back(e[0].get<std::string>());
    return out;
}

// The order is part of the expectation: children stand before their compound, and the intensity
// goes R, B, G. Sorting this list would break the edge tests.
const std::vector<std::string> kAffectOrder = {
    "lightIntensityR",    "lightIntensityB", "lightIntensityG", "lightIntensity",
    "normalCameraX",      "normalCameraY",   "normalCameraZ",   "normalCamera",
    "lightDirectionX",    "lightDirectionY", "lightDirectionZ", "lightDirection",
    "lightAmbient",       "lightSpecular",   "lightDiffuse",    "lightShadowFraction",
    "preShadowIntensity", "lightBlindData",  "lightDataArray"};

TEST_F(SurfaceShaderTest, OwnOutputAndProtocolAttributes) {
    const nlohmann::json s = schema("testOwnOutput");
    const nlohmann::json* out = findAttribute(s["attributes"], "outColor");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ((*out)["shortName"], "oc");
    EXPECT_FALSE((*out)["flags"]["hidden"]);
    EXPECT_TRUE((*out)["flags"]["readable"]);
    EXPECT_FALSE((*out)["flags"]["writable"]);
    const std::vector<std::pair<std::string, std::string>> children = {
        {"outColorR", "R"}, {"outColorG", "G"}, {"outColorB", "B"}};
    // Stops here on a wrong count, because the loop below indexes three children without a check
    // of its own.
    ASSERT_EQ((*out)["children"].size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const auto& c = (*out)["children"][i];
        EXPECT_EQ(c["longName"], children[i].first);
        EXPECT_EQ(c["niceName"], children[i].second);
        EXPECT_FALSE(c["flags"]["connectable"]);
        // A scalar default is stored as an array of one number, a compound default as an array of
        // its children's numbers.
        EXPECT_EQ(c["default"], nlohmann::json::array({0.0}));
    }
    EXPECT_EQ(affectsEdges(s, "outColor"), kAffectOrder);

    const nlohmann::json* normal = findAttribute(s["attributes"], "normalCamera");
    ASSERT_NE(normal, nullptr);
    EXPECT_FALSE((*normal)["flags"]["storable"]);
    EXPECT_TRUE((*normal)["flags"]["hidden"]);
    EXPECT_EQ((*normal)["default"], nlohmann::json::array({1.0, 1.0, 1.0}));

    const nlohmann::json* normalX = findAttribute(s["attributes"], "normalCameraX");
    ASSERT_NE(normalX, nullptr);
    EXPECT_EQ((*normalX)["default"], nlohmann::json::array({1.0}));

    const nlohmann::json* lights = findAttribute(s["attributes"], "lightDataArray");
    ASSERT_NE(lights, nullptr);
    EXPECT_TRUE((*lights)["flags"]["array"]);
    EXPECT_FALSE((*lights)["flags"]["storable"]);
    std::vector<std::string> lightChildren;
    for (const auto& c : (*lights)["children"]) lightChildren.push_back(c["longName"]);
    // The children's order inside the light data differs from the order of the edges: direction
    // comes before intensity here and after it in kAffectOrder.
    EXPECT_EQ(lightChildren,
              (std::vector<std::string>{"lightDirection", "lightIntensity", "lightAmbient",
                                        "lightDiffuse", "lightSpecular", "lightShadowFraction",
                                        "preShadowIntensity", "lightBlindData"}));

    struct Leaf {
        const char* name;
        std::vector<double> value;
    };
    // The light data's own default comes last: direction and intensity end at 0.
    const Leaf leaves[] = {{"lightDirectionX", {0.0}},
                           {"lightIntensityB", {0.0}},
                           {"lightIntensity", {0.0, 0.0, 0.0}},
                           {"lightAmbient", {1.0}},
                           {"lightDiffuse", {1.0}},
                           {"lightSpecular", {0.0}},
                           {"lightShadowFraction", {1.0}},
                           {"preShadowIntensity", {1.0}}};
    for (const Leaf& leaf : leaves) {
        const nlohmann::json* a = findAttribute(s["attributes"], leaf.name);
        // Has to be fatal, since the lines below dereference the pointer; the streamed name tells
        // which row is missing.
        ASSERT_NE(a, nullptr) << leaf.name;
        EXPECT_EQ((*a)["default"], nlohmann::json(leaf.value)) << leaf.name;
        EXPECT_TRUE((*a)["flags"]["hidden"]) << leaf.name;
        EXPECT_FALSE((*a)["flags"]["storable"]) << leaf.name;
        EXPECT_FALSE((*a)["flags"]["writable"]) << leaf.name;
    }
}

// testPlain and testNormal hand in their own outputs, and both must end up with the same sources
// in the same order as a type whose output is made for it.
TEST_F(SurfaceShaderTest, GivenOutputGetsTheSameEdges) {
    EXPECT_EQ(affectsEdges(schema("testPlain"), "outColor"), kAffectOrder);
    EXPECT_EQ(affectsEdges(schema("testNormal"), "outNormal"), kAffectOrder);
    // No outColor of its own was made for a type that hands in its output.
    EXPECT_EQ(findAttribute(schema("testNormal")["attributes"], "outColor"), nullptr);
}

// A type of its own for the failing registration, so that the incomplete attribute set does not
// reach the other tests' types.
struct FailingType {
    static constexpr const char* name = "testFailing";
    static constexpr unsigned id = 5;
    static constexpr const char* colorAttr = "";
    static constexpr const char* output = "outColor";
    static constexpr bool hasColor = false;
};

TEST_F(SurfaceShaderTest, FailedCreateIsReportedAndSetUpGoesOn) {
    // Drops earlier reports, so that reports[0] below comes from this registration.
    rara_host::clearJournal();
    failFirstProtocolCreate = true;
    const MStatus registered = TestShader<FailingType>::registerType();
    // Reset before the assertion, which would otherwise leave the test with the failure still
    // switched on.
    failFirstProtocolCreate = false;
    ASSERT_TRUE(registered);

    // The injected failure is reported once, from the set-up; what depended on the missing
    // attribute fails on its own and is reported too.
    const auto reports = calls("MStatus::pAPIerror");
    ASSERT_FALSE(reports.empty());
    EXPECT_NE(reports[0].text.find("surface_shader.cpp"), std::string::npos);
    // Follow-on failures are reported as well, so the injected one is told apart by the text of
    // kFailure and must occur exactly once.
    int injected = 0;
    for (const auto& r : reports)
        if (r.text.find(MStatus(MS::kFailure).errorString().str()) != std::string::npos) ++injected;
    EXPECT_EQ(injected, 1);

    const nlohmann::json s = schema("testFailing");
    // normalCameraX is the attribute lost to the injected failure; the light attributes show that
    // creation went on after it.
    EXPECT_EQ(findAttribute(s["attributes"], "normalCameraX"), nullptr);
    EXPECT_NE(findAttribute(s["attributes"], "lightDataArray"), nullptr);
    EXPECT_NE(findAttribute(s["attributes"], "lightBlindData"), nullptr);
}

}  // namespace
}  // namespace shader_test
