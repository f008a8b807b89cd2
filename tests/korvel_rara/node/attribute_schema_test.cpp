// The converted node types registered on the stand-in host against the committed schema, a
// table of facts any plausible slip in the data or the routine breaks, and the failure paths.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "factory_fixture.h"
#include "rara/MFnPlugin.h"
#include "rara_node_types.h"

using namespace hl::korvel_rara::nodes;
using nlohmann::json;

namespace {

// The schema is read and parsed once per process. Parsing does not throw: a missing or malformed
// file gives a discarded value, which the first test reports together with the path.
const json& golden() {
    static const json doc = [] {
        std::ifstream in(KORVEL_RARA_SCHEMA);
        return json::parse(in, nullptr, false);
    }();
    return doc;
}

// Registers types from the registry by name and turns the host's view of them into JSON for the
// tests to query. Registration runs the type's own initialiser, which also fills its static attr()
// table and its enum lists, so a test must register a type before it reads any of these.
class AttributeSchemaTest : public factory_test::FactoryTest {
protected:
    void SetUp() override {
        FactoryTest::SetUp();
        pluginObject = rara_host::pluginObject("/plugins");
    }
    /// One plug-in object per test: a type leaves only through the plug-in that registered it.
    MFnPlugin plugin() const { return MFnPlugin(pluginObject, "Korvel", "1", "Any"); }

    MStatus registerType(const std::string& name) const {
        const NodeInfo& r = nodeInfo(nodeInfos(), name.c_str());
        return plugin().registerNode(r.typeName, r.typeId, r.creator, r.initialize,
                                     static_cast<MPxNode::Type>(r.nodeType), &r.classification);
    }
    // The host identifies the type by its id here, not by its name.
    MStatus deregisterType(const std::string& name) const {
        return plugin().deregisterNode(nodeInfo(nodeInfos(), name.c_str()).typeId);
    }

    /// The host's dump of the type with the registry's enum lists of the named attributes.
    static json dump(const std::string& name, const json& enumNames) {
        json d = json::parse(rara_host::schemaJson(name.c_str()), nullptr, false);
        // A dump that could not be parsed is handed back as it is, before anything is added to it,
        // so the caller can still detect it with is_discarded.
        if (d.is_discarded()) return d;
        NodeInfo& r = nodeInfo(nodeInfos(), name.c_str());
        json enums = json::object();
        // Just the keys of enumNames are used. The lists come from the registry, so passing the
        // golden enums cannot make the comparison succeed by itself. A name without a list gives
        // two empty arrays.
        for (auto it = enumNames.begin(); it != enumNames.end(); ++it) {
            json values = json::array(), labels = json::array();
            for (const hl::String& v : r.enumValues[hl::String(it.key().c_str())])
                values.push_back(v.buf());
            for (const hl::String& l : r.enumLabels[hl::String(it.key().c_str())])
                labels.push_back(l.buf());
            enums[it.key()] = {{"values", values}, {"labels", labels}};
        }
        d["enums"] = enums;
        return d;
    }

    /// The attribute names under which the registry holds a non-empty enum list of the type.
    static std::vector<std::string> listed(const std::string& type) {
        // An empty list does not count as listed, because a key can exist without any values.
        // Labels are not looked at.
        NodeInfo& r = nodeInfo(nodeInfos(), type.c_str());
        std::vector<std::string> out;
        for (const hl::String& key : r.enumValues.keys())
            if (!r.enumValues[key].empty()) out.push_back(key.buf());
        return out;
    }

    static const json& expected(const std::string& name) {
        const json& types = golden().at("types");
        for (const json& t : types)
            if (t.at("typeName") == name) return t;
        static const json none;
        return none;
    }

    /// Every top-level long name of the dump.
    static std::vector<std::string> names(const json& d) {
        std::vector<std::string> out;
        for (const json& a : d["attributes"]) out.push_back(a["longName"]);
        return out;
    }
    // Searches the top level and one level of children, and returns null when the name is absent.
    // The pointer leads into d, so it is valid only while that dump exists; a dump made inside an
    // expression is gone when the statement ends.
    static const json* attribute(const json& d, const std::string& longName) {
        for (const json& a : d["attributes"]) {
            if (a["longName"] == longName) return &a;
            if (!a.contains("children")) continue;
            for (const json& c : a.at("children"))
                if (c.at("longName") == longName) return &c;
        }
        return nullptr;
    }
    MObject pluginObject;

    /// Edges of the type's own pairs: the surface-shader set-up's 19 come first.
    static size_t ownPairs(const json& d) {
        // After the host's own "message".
        const bool surface =
            d["attributes"].size() > 1 && d["attributes"][1]["longName"] == "vpshader";
        // Example: korvelFlakes has 38 edges and vpshader in second place, which leaves 19 of its
        // own. korvelGrid has no vpshader, so nothing is subtracted. An edge starting at vpshader
        // itself counts as one of the type's own pairs.
        return d["affects"].size() - (surface ? 19 : 0);
    }

    /// Registers each type and checks the number of its own pairs.
    void expectOwnPairs(std::initializer_list<std::pair<const char*, size_t>> pairs) const {
        // The types stay registered afterwards, and callers rely on that to dump them. A failed
        // registration ends this helper but not the test that called it.
        for (const auto& [type, count] : pairs) {
            ASSERT_TRUE(registerType(type)) << type;
            EXPECT_EQ(ownPairs(dump(type, json::object())), count) << type;
        }
    }

    /// The outputs that the host's affects edges of the dump mark when `input` changes.
    static std::vector<std::string> marks(const json& d, const std::string& input) {
        // The outputs keep the order of the edges, and a repeated edge would appear twice, so a
        // comparison with a list checks order and duplicates too.
        std::vector<std::string> out;
        for (const json& e : d["affects"])
            if (e[0] == input) out.push_back(e[1]);
        return out;
    }
    // The order is hard minimum, hard maximum, soft minimum, soft maximum. The expected lists in
    // the tests follow it.
    static std::vector<double> ranges(const json& a) {
        return {a["min"], a["max"], a["softMin"], a["softMax"]};
    }
};

/// Compares a dumped value with the golden one, naming the path of every difference.
void compare(const std::string& path, const json& want, const json& got,
             std::vector<std::string>& out) {
    // Numbers are handled before the type check, because JSON keeps 1 and 1.0 as different types
    // and they must compare equal here.
    if (want.is_number() && got.is_number()) {
        const double a = want.get<double>(), b = got.get<double>();
        // The tolerance grows with the values but has a floor: for limits near 1e11 it is 100,
        // while for values up to 1 it is 1e-9.
        if (std::abs(a - b) > 1e-9 * std::max({1.0, std::abs(a), std::abs(b)}))
            out.push_back(path + ": expected " + want.dump() + ", actual " + got.dump());
        return;
    }
    // Values of different types have nothing further to compare. A key missing from the dump
    // arrives here as null and is reported in this way.
    if (want.type() != got.type()) {
        out.push_back(path + ": expected " + want.dump() + ", actual " + got.dump());
        return;
    }
    if (want.is_object()) {
        for (auto it = want.begin(); it != want.end(); ++it)
            compare(path + "." + it.key(), it.value(),
                    got.contains(it.key()) ? got[it.key()] : json(), out);
        // The first loop finds missing and differing keys; this one finds keys that only the dump
        // has.
        for (auto it = got.begin(); it != got.end(); ++it)
            if (!want.contains(it.key())) out.push_back(path + "." + it.key() + ": unexpected");
        return;
    }
    if (want.is_array() && !want.empty() && want[0].is_object() && want[0].contains("longName")) {
        // Attributes: the order first, then each by its name.
        std::vector<std::string> w, g;
        for (const json& a : want) w.push_back(a["longName"]);
        for (const json& a : got) g.push_back(a.value("longName", ""));
        if (w != g)
            out.push_back(path + " order: expected " + json(w).dump() + ", actual " +
                          json(g).dump());
        // Attributes are matched by name, not by index. One missing attribute is therefore
        // reported in the order line alone and does not make every later one differ.
        for (size_t i = 0; i < want.size(); ++i)
            for (const json& a : got)
                if (a.value("longName", "") == w[i]) compare(path + " " + w[i], want[i], a, out);
        return;
    }
    if (want.is_array()) {
        if (want.size() != got.size())
            out.push_back(path + " size: expected " + std::to_string(want.size()) + ", actual " +
                          std::to_string(got.size()));
        // Compares the part both arrays share. Lists of 3 and 5 entries give one size line and
        // then a comparison of entries 0 to 2.
        for (size_t i = 0; i < std::min(want.size(), got.size()); ++i)
            compare(path + "[" + std::to_string(i) + "]", want[i], got[i], out);
        return;
    }
    // What is left are strings, booleans and null, which must match exactly.
    if (want != got) out.push_back(path + ": expected " + want.dump() + ", actual " + got.dump());
}

TEST_F(AttributeSchemaTest, EveryConvertedTypeRegistersAsTheSchemaStates) {
    ASSERT_FALSE(golden().is_discarded()) << KORVEL_RARA_SCHEMA;
    // The fixed count keeps a shortened schema file from passing, since the loop below checks just
    // the types it finds there.
    ASSERT_EQ(golden()["types"].size(), 137u);
    for (const json& want : golden()["types"]) {
        const std::string type = want["typeName"];
        // Taken before the registration, so that the lists added by this type's initialiser can be
        // told from those that were there already.
        const std::vector<std::string> before = listed(type);
        ASSERT_TRUE(registerType(type)) << type;
        const json got = dump(type, want["enums"]);
        // Earlier registrations in this process may have left lists of their own.
        for (const std::string& name : listed(type))
            if (std::find(before.begin(), before.end(), name) == before.end()) {
                EXPECT_TRUE(want["enums"].contains(name)) << type << " records " << name;
            }
        ASSERT_FALSE(got.is_discarded()) << type;
        std::vector<std::string> diffs;
        // Differences are collected over all four sections and reported together, so one run shows
        // everything that is wrong with a type.
        for (const char* key : {"attributes", "extensionAttributes", "affects", "enums"})
            compare(type + " " + key, want[key], got[key], diffs);
        for (const std::string& d : diffs) ADD_FAILURE() << d;
    }
}

TEST_F(AttributeSchemaTest, RegisteringAgainGivesTheSameTypes) {
    // All types at once, as a plug-in reload does: no list doubled, every table rebuilt.
    std::vector<json> first;
    for (const json& t : golden()["types"]) {
        const std::string type = t["typeName"];
        ASSERT_TRUE(registerType(type)) << type;
        first.push_back(dump(type, t["enums"]));
    }
    // Every type is removed before the first one returns, so the second round starts with none of
    // them on the host. The enum registry and the static tables keep their contents in between,
    // which is where a doubled list would come from.
    for (const json& t : golden()["types"]) ASSERT_TRUE(deregisterType(t["typeName"]));
    for (const json& t : golden()["types"]) ASSERT_TRUE(registerType(t["typeName"]));
    std::vector<std::string> diffs;
    for (size_t i = 0; i < first.size(); ++i) {
        const json& t = golden()["types"][i];
        // first was filled in the order of the golden types, so index i means the same type in
        // both. The comparison is with the first round and not with the golden file.
        compare(t["typeName"], first[i], dump(t["typeName"], t["enums"]), diffs);
    }
    for (const std::string& d : diffs) ADD_FAILURE() << d;
}

TEST_F(AttributeSchemaTest, FactsOfTheTables) {
    const struct {
        const char* type;
        size_t pairs;
    } pairs[] = {{"korvelBitmapTexture", 77}, {"korvelBumpMap", 32},   {"korvelChecker", 112},
                 {"korvelColorBlend", 73},    {"korvelColorRamp", 81}, {"korvelComplexIor", 176},
                 {"korvelComplexLayer", 426}, {"korvelBeautyPass", 0}, {"korvelAlbedoPass", 0},
                 {"korvelCamera", 0}};
    // This loop also registers the types that the dumps below read.
    for (const auto& p : pairs) {
        ASSERT_TRUE(registerType(p.type));
        EXPECT_EQ(ownPairs(dump(p.type, json::object())), p.pairs) << p.type;
    }

    const json beauty = dump("korvelBeautyPass", json::object());
    std::vector<std::string> order = names(beauty);
    ASSERT_FALSE(order.empty());
    order.erase(order.begin());  // the host's "message"
    ASSERT_EQ(order.size(), 31u);
    EXPECT_EQ(order.front(), "bouncesSpecular");
    EXPECT_EQ(order[12], "saveImage");
    EXPECT_EQ(order.back(), "targetNoise");
    const json& save = *attribute(beauty, "saveImage");
    EXPECT_EQ(save["min"], -1.0);
    EXPECT_EQ(save["max"], 20.0);
    const json& depth = *attribute(beauty, "outputDepth");
    EXPECT_EQ(std::vector<double>({depth["min"], depth["max"], depth["softMin"], depth["softMax"]}),
              std::vector<double>({0, 32, 0, 1}));
    EXPECT_EQ((*attribute(beauty, "colorSpace"))["default"], "Rara Display Transform");

    const json bitmap = dump("korvelBitmapTexture", json::object());
    EXPECT_EQ((*attribute(bitmap, "colorSpace"))["default"], "Auto");
    // The flag stays false as long as no edge starts at xRes; looking at the edges' inputs is
    // enough, as the outputs do not matter here.
    bool xResAffects = false;
    for (const json& e : bitmap["affects"]) xResAffects = xResAffects || e[0] == "xRes";
    EXPECT_FALSE(xResAffects) << "an int input affects nothing";

    const json ior = dump("korvelComplexIor", json::object());
    int ignoreK = 0;
    // Each matching edge adds one, so the total is the number of outputs that ignoreK marks.
    for (const json& e : ior["affects"]) ignoreK += e[0] == "ignoreK";
    EXPECT_EQ(ignoreK, 25) << "a bool input affects every output";
    for (const char* buffer : {"iorN", "iorK", "ercData", "outIorN", "outTC"})
        EXPECT_EQ(attribute(ior, buffer), nullptr) << buffer;

    const json bump = dump("korvelBumpMap", json::object());
    for (const char* absent : {"outAlpha", "tangentFrame", "outVector", "xform"})
        EXPECT_EQ(attribute(bump, absent), nullptr) << absent;
    EXPECT_NE(attribute(bump, "xformPosition"), nullptr);
    // The table holds a transform four times over: under its own name, which leads to the last
    // attribute made, the scale, and under the name of each part. Code that looks up xform gets
    // xformScale.
    EXPECT_EQ(MFnAttribute(korvelBumpMap::attr()["xform"]).name(), MString("xformScale"));
    for (const char* part : {"xformPosition", "xformRotation", "xformScale"}) {
        const MObject stored = korvelBumpMap::attr()[hl::String(part)];
        ASSERT_FALSE(stored.isNull()) << part;
        EXPECT_EQ(MFnAttribute(stored).name(), MString(part));
        EXPECT_NE(attribute(bump, part), nullptr) << part;
    }
    const hl::StringVector& labels =
        nodeInfo(nodeInfos(), "korvelBumpMap").enumLabels[hl::String("orientation")];
    ASSERT_EQ(labels.size(), 9u);
    // The repeated and trailing spaces are part of the label, and the comparison is exact, so
    // trimming or collapsing them in the data would fail here.
    EXPECT_STREQ(labels[3].buf(), "Rotate 180  ");
    EXPECT_STREQ(labels[6].buf(), "Rotate 90   right");

    ASSERT_TRUE(registerType("korvelBlendMaterial"));
    EXPECT_EQ(attribute(dump("korvelBlendMaterial", json::object()), "preview"), nullptr);

    ASSERT_TRUE(registerType("korvelCarPaint"));
    const json paint = dump("korvelCarPaint", json::object());
    const json& peel = *attribute(paint, "orangePeel_randomness");
    // A numeric default is dumped as an array even when it has one component, hence the index; a
    // string default is a plain string.
    EXPECT_EQ(peel["default"][0], 1.0);
    EXPECT_EQ(std::vector<double>({peel["min"], peel["max"], peel["softMin"], peel["softMax"]}),
              std::vector<double>({0, 1, 0, 1}));
}

TEST_F(AttributeSchemaTest, FactsOfTheLastThird) {
    expectOwnPairs({{"korvelPbr", 601},          {"korvelTriplanar", 127},  {"korvelScratches", 19},
                    {"korvelRandomColor", 17},   {"korvelTexform", 266},    {"korvelRgbXform", 162},
                    {"korvelThicknessMap", 103}, {"korvelVoronoi", 33},     {"korvelRampInOut", 0},
                    {"korvelQuickMaterial", 24}, {"korvelRefMaterial", 31}, {"korvelSpd", 49}});

    const json pbr = dump("korvelPbr", json::object());
    const std::vector<std::string> top = names(pbr);
    // The surface-shader set-up and the type's own table both refer to outColor. There must be one
    // attribute with two references to it, which the object comparison below confirms.
    EXPECT_EQ(std::count(top.begin(), top.end(), "outColor"), 1);
    EXPECT_FALSE(korvelPbr::attr()["outColor"].isNull());
    EXPECT_TRUE(korvelPbr::surfaceAttrs().outColor == korvelPbr::attr()["outColor"]);
    const hl::StringVector& ext = nodeInfo(nodeInfos(), "korvelPbr").enumValues[hl::String("ext")];
    ASSERT_EQ(ext.size(), 13u);
    EXPECT_STREQ(ext[11].buf(), ".zip");
    EXPECT_STREQ(ext[12].buf(), "*");
    EXPECT_EQ(ranges(*attribute(pbr, "opacity")), std::vector<double>({0, 100, 0, 100}));
    EXPECT_EQ(ranges(*attribute(pbr, "priority")),
              std::vector<double>({-1000000, 1000000, -10, 10}));
    EXPECT_EQ(ranges(*attribute(pbr, "normalStrength")), std::vector<double>({-10, 10, -1, 1}));

    ASSERT_TRUE(registerType("korvelPlastic"));
    EXPECT_EQ(marks(dump("korvelPlastic", json::object()), "bevel"), std::vector<std::string>{});
    const json plasticDump = dump("korvelPlastic", json::object());
    std::vector<std::string> plastic;
    // Starts after the 19 edges of the surface-shader set-up and keeps the input of each remaining
    // edge. The expected list fixes their order as well.
    for (size_t i = 19; i < plasticDump["affects"].size(); ++i)
        plastic.push_back(plasticDump["affects"][i][0]);
    EXPECT_EQ(plastic, std::vector<std::string>({"vpshader", "opacity", "specularity", "normal",
                                                 "color", "roughness", "id"}));

    const json scratches = dump("korvelScratches", json::object());
    // For this type the set-up's colour output is outNormal, so vpshader marks that one; the next
    // check confirms it on the stored objects.
    EXPECT_EQ(marks(scratches, "vpshader"), std::vector<std::string>{"outNormal"});
    EXPECT_TRUE(korvelScratches::surfaceAttrs().outColor == korvelScratches::attr()["outNormal"]);
    EXPECT_TRUE(marks(dump("korvelRampInOut", json::object()), "unit").empty());

    const json quick = dump("korvelQuickMaterial", json::object());
    EXPECT_EQ((*attribute(quick, "color"))["default"], json::array({0.5776, 0.5776, 0.5776}));
    for (const auto& ior : {std::pair<const char*, double>{"gemIor", 1.0},
                            {"archGlassIor", 1.01},
                            {"glassIor", 1.01},
                            {"liquidIor", 1.01}})
        EXPECT_EQ((*attribute(quick, ior.first))["min"], ior.second) << ior.first;

    ASSERT_TRUE(registerType("korvelUber"));
    EXPECT_FALSE(korvelUber::attr()["thinMedium_color"].isNull());
    ASSERT_TRUE(registerType("korvelSheet"));
    int opacity = 0;
    // A std::function and not a plain lambda, because the body calls itself for nested children.
    // It is captured by reference, so it must stay in scope while it runs.
    const std::function<void(const json&)> count = [&](const json& list) {
        for (const json& a : list) {
            opacity += a["niceName"] == "Opacity";
            if (a.contains("children")) count(a["children"]);
        }
    };
    count(dump("korvelSheet", json::object())["attributes"]);
    // The same nice name may occur several times at different depths, and all occurrences are
    // counted.
    EXPECT_EQ(opacity, 3);

    const json voronoi = dump("korvelVoronoi", json::object());
    const json& jitter = *attribute(voronoi, "jitter");
    EXPECT_EQ(jitter["default"][0], 1.0);
    EXPECT_EQ(ranges(jitter), std::vector<double>({0, 1, 0, 1}));
}

TEST_F(AttributeSchemaTest, FactsOfTheUtilityCameraSceneAndPassTypes) {
    expectOwnPairs({{"korvelSettings", 0}, {"korvelTimeSpan", 0},   {"korvelVectorToScalar", 14},
                    {"korvelSkyDome", 48}, {"korvelSun", 48},       {"korvelReference", 24},
                    {"korvelScatter", 0},  {"korvelShadowPass", 0}, {"korvelPercent", 6}});

    // After the host's own "message".
    const json settings = dump("korvelSettings", json::object());
    EXPECT_EQ(settings["attributes"].size(), 29u);
    EXPECT_EQ((*attribute(settings, "iprPreview"))["niceName"], "Preview  mode");
    for (const json& a : settings["attributes"]) {
        const bool extra = a["longName"] == "extraPasses";
        // Compares the flag with the result of the name test, so extraPasses must be an array and
        // every other attribute must not be.
        EXPECT_EQ(a["flags"]["array"], extra) << a["longName"];
    }
    const json& extra = (*attribute(settings, "extraPasses"))["flags"];
    EXPECT_EQ(extra["indexMatters"], true);
    EXPECT_EQ(extra["disconnectBehavior"], "delete");

    const json v2s = dump("korvelVectorToScalar", json::object());
    EXPECT_TRUE(marks(v2s, "vec4").empty());
    // Seven outputs each for vec2 and vec3 make up the 14 pairs checked above, which leaves none
    // for vec4.
    EXPECT_EQ(marks(v2s, "vec2").size(), 7u);
    EXPECT_EQ(marks(v2s, "vec3").size(), 7u);
    const json percent = dump("korvelPercent", json::object());
    EXPECT_EQ((*attribute(percent, "outValue"))["default"], json::array({0.0}));
    EXPECT_EQ((*attribute(percent, "outString"))["default"], "");

    const json sky = dump("korvelSkyDome", json::object());
    EXPECT_EQ(marks(sky, "month").size(), 4u);
    EXPECT_TRUE(marks(sky, "hour").empty());
    for (const json& e : sky["affects"]) EXPECT_NE(e[1], "outXformRotation");

    // The steps are focal length, focus distance, f-stop and time, in the order in which the loop
    // below reads the four children.
    const struct {
        const char* type;
        std::vector<double> steps;
    } lenses[] = {{"korvelThickLens", {85, 0.43, 32, 0}}, {"korvelThinLens", {42, 8, 5.6, 0}}};
    for (const auto& l : lenses) {
        ASSERT_TRUE(registerType(l.type));
        const json d = dump(l.type, json::object());
        std::vector<double> got;
        for (const char* c : {"steps_focalLen", "steps_focusDist", "steps_fStop", "steps_time"})
            got.push_back((*attribute(d, c))["default"][0]);
        EXPECT_EQ(got, l.steps) << l.type;
        EXPECT_EQ(ranges(*attribute(d, "aperture_blades")), std::vector<double>({3, 16, 3, 9}));
    }

    ASSERT_TRUE(registerType("korvelSensor"));
    const json sensor = dump("korvelSensor", json::object());
    // The number of entries shows the number of components: size has two, iso has one.
    EXPECT_EQ((*attribute(sensor, "size"))["default"], json::array({30.0, 30.0}));
    EXPECT_EQ((*attribute(sensor, "iso"))["default"], json::array({100.0}));
    EXPECT_EQ((*attribute(sensor, "bloom_uniform"))["default"], json::array({0.5}));
    EXPECT_EQ((*attribute(sensor, "bloom_uniform"))["max"], 10.0);

    const json shadow = dump("korvelShadowPass", json::object());
    // The values run from 64 to 8192, but the hard range starts at 0: the smallest listed value
    // does not raise the minimum.
    EXPECT_EQ((*attribute(shadow, "samples"))["min"], 0.0);
    EXPECT_EQ((*attribute(shadow, "samples"))["max"], 8192.0);
    const hl::StringVector& samples =
        nodeInfo(nodeInfos(), "korvelShadowPass").enumValues[hl::String("samples")];
    ASSERT_EQ(samples.size(), 8u);
    EXPECT_STREQ(samples[0].buf(), "64");
    EXPECT_STREQ(samples[7].buf(), "8192");
    ASSERT_TRUE(registerType("korvelUvPass"));
    EXPECT_EQ(attribute(dump("korvelUvPass", json::object()), "samples"), nullptr);

    const json scatter = dump("korvelScatter", json::object());
    EXPECT_EQ((*attribute(scatter, "density"))["max"], 1e11);
}

TEST_F(AttributeSchemaTest, PbrChangesMarkTheOutputsItsPairsName) {
    ASSERT_TRUE(registerType("korvelPbr"));
    const json d = dump("korvelPbr", json::object());
    EXPECT_EQ(marks(d, "vpshader"), std::vector<std::string>{"outColor"});
    // The compound overrides marks nothing itself, while its children overrides_opacity and
    // overrides_scattering are among the inputs below that mark every output.
    for (const char* quiet : {"priority", "xformPosition", "xformRotation", "xformScale", "bevel",
                              "rgbXform", "overrides"})
        EXPECT_TRUE(marks(d, quiet).empty()) << quiet;
    std::vector<std::string> outputs;
    // An output is readable and not writable. The host's own message is left out by name, as it
    // belongs to no pair.
    for (const json& a : d["attributes"])
        if (a["flags"]["readable"] == true && a["flags"]["writable"] == false &&
            a["longName"] != "message")
            outputs.push_back(a["longName"]);
    ASSERT_EQ(outputs.size(), 20u);
    // The lists are compared as a whole, so the edges must follow the order of the attributes,
    // with no output missing or repeated.
    for (const char* loud : {"overrides_opacity", "overrides_scattering", "file", "dir", "ext"})
        EXPECT_EQ(marks(d, loud), outputs) << loud;
}

TEST_F(AttributeSchemaTest, AFailedPairIsReportedAtItsRowAndTheNextIsMade) {
    // The failure hits the first pair made, that of a. The edge of b then takes first place in the
    // dump, which shows that the loop over the pairs went on.
    rara_host::failNext("MPxNode::attributeAffects", 1);
    ASSERT_TRUE(registerType("korvelCompare"));
    const json d = dump("korvelCompare", json::object());
    ASSERT_EQ(d["affects"].size(), 2u);
    EXPECT_EQ(d["affects"][0], json({"b", "outValue"}));
    const auto reports = calls("MStatus::pAPIerror");
    ASSERT_EQ(reports.size(), 1u);
    const std::string& text = reports[0].text;
    // The report is expected to contain a file name, a colon and a line number. The position found
    // is that of the dot, so adding 4 ends the file name and adding 5 reaches the first digit.
    const size_t colon = text.find(".cpp:");
    ASSERT_NE(colon, std::string::npos) << text;
    const std::string file = text.substr(0, colon + 4);
    ASSERT_GE(file.size(), 18u);
    // 18 is the length of attribute_rows.cpp; comparing just the end ignores the directory in
    // front of it.
    EXPECT_EQ(file.substr(file.size() - 18), "attribute_rows.cpp") << text;
    const int line = std::stoi(text.substr(colon + 5));
    std::ifstream in(std::string(KORVEL_RARA_GENERATED) + "/attribute_rows.cpp");
    ASSERT_TRUE(in.good());
    std::string row;
    // Reads up to the reported line, counting from 1, and leaves its text in row. The report must
    // point to the row of the pair that failed, not to the loop that handles all rows.
    for (int i = 0; i < line && std::getline(in, row);) ++i;
    EXPECT_NE(row.find("{\"a\", \"outValue\""), std::string::npos) << row;
}

TEST_F(AttributeSchemaTest, AFailedCompoundLeavesNoChildOnTheNode) {
    // A first registration leaves its children in the type's table; the second must not use them.
    ASSERT_TRUE(registerType("korvelBlendMaterial"));
    ASSERT_TRUE(deregisterType("korvelBlendMaterial"));
    rara_host::clearJournal();
    rara_host::failNext("MFnCompoundAttribute::create", 1);
    ASSERT_TRUE(registerType("korvelBlendMaterial"));
    const json d = dump("korvelBlendMaterial", json::object());
    const std::vector<std::string> top = names(d);
    for (const std::string& n : top) {
        EXPECT_NE(n, "materials");
        // Searching backwards from position 0 can match only at the start, so this means that the
        // name does not begin with materials_.
        EXPECT_EQ(n.rfind("materials_", 0), std::string::npos) << n;
    }
    EXPECT_NE(std::find(top.begin(), top.end(), "mixing"), top.end());
    // The entry must be null and not the object of the first registration, which would belong to a
    // type that is no longer there.
    EXPECT_TRUE(korvelBlendMaterial::attr()["materials_opacity"].isNull());
    // The pair of the missing child fails and is reported; the other five stand.
    EXPECT_EQ(ownPairs(d), 5u);
    int pairReports = 0;
    // Only reports from the file of the rows are counted, as the failed compound may add a report
    // from elsewhere.
    for (const auto& e : calls("MStatus::pAPIerror"))
        pairReports += e.text.find("attribute_rows.cpp") != std::string::npos;
    EXPECT_EQ(pairReports, 1);
}

TEST_F(AttributeSchemaTest, AFailedColourDefaultIsLoggedAndTheColourStays) {
    rara_host::failNext("MFnNumericAttribute::setDefault", 1);
    ASSERT_TRUE(registerType("korvelColor"));
    EXPECT_TRUE(logged("Failed to set default for 'color': ")) << errors.size();
    const json d = dump("korvelColor", json::object());
    ASSERT_NE(attribute(d, "color"), nullptr);
    // The colour was created before its default was refused, so it keeps zeros; the log entry is
    // what tells this from a default of black.
    EXPECT_EQ((*attribute(d, "color"))["default"], json({0.0, 0.0, 0.0}));
    // All 48 edges are present, so the failed default did not disturb the steps that follow it.
    EXPECT_EQ(d["affects"].size(), 48u);
}

TEST_F(AttributeSchemaTest, FactsOfTheSecondThird) {
    // Entries of the type's table (compound children and a transform's scale included) right
    // after its registration, and the type's own pairs.
    const struct {
        const char* type;
        // Each type keeps its table behind its own static attr(), which cannot be reached through
        // the type name. A lambda without captures converts to this plain function pointer.
        uint64_t (*entries)();
        size_t pairs;
    } facts[] = {
        {"korvelComplexMaterial", [] { return korvelComplexMaterial::attr().size(); }, 351},
        {"korvelComplexSheet", [] { return korvelComplexSheet::attr().size(); }, 501},
        {"korvelFileTexture", [] { return korvelFileTexture::attr().size(); }, 325},
        {"korvelDisplacementMap", [] { return korvelDisplacementMap::attr().size(); }, 34},
        {"korvelFilmicHable", [] { return korvelFilmicHable::attr().size(); }, 0},
        {"korvelLocation", [] { return korvelLocation::attr().size(); }, 3},
        {"korvelLibInfo", [] { return korvelLibInfo::attr().size(); }, 0},
    };
    // Runs parallel to facts, so a row added or moved there needs the same change here.
    const uint64_t entries[] = {47, 54, 39, 20, 12, 4, 0};
    for (size_t i = 0; i < std::size(facts); ++i) {
        ASSERT_TRUE(registerType(facts[i].type)) << facts[i].type;
        EXPECT_EQ(facts[i].entries(), entries[i]) << facts[i].type;
        EXPECT_EQ(ownPairs(dump(facts[i].type, json::object())), facts[i].pairs) << facts[i].type;
    }
    for (const auto& p : {std::pair<const char*, size_t>{"korvelGrid", 128}, {"korvelNoise", 172},
                          {"korvelFlakes", 19}, {"korvelImageDome", 40}, {"korvelIesLight", 36}}) {
        ASSERT_TRUE(registerType(p.first));
        EXPECT_EQ(ownPairs(dump(p.first, json::object())), p.second) << p.first;
    }
    // Without vpshader the 128 pairs counted above are the full number of edges of korvelGrid.
    EXPECT_EQ(attribute(dump("korvelGrid", json::object()), "vpshader"), nullptr);
    EXPECT_EQ(names(dump("korvelLibInfo", json::object())), std::vector<std::string>{"message"});
    EXPECT_EQ(names(dump("korvelFilmicHable", json::object())).size(), 7u);  // with "message"

    // The flakes hand their normal to the surface-shader set-up: its edges and vpshader's end
    // there, and no edge ends at a colour output before the own pairs begin.
    const json flakes = dump("korvelFlakes", json::object());
    ASSERT_EQ(flakes["affects"].size(), 38u);
    EXPECT_EQ(flakes["affects"][0], json({"lightIntensityR", "outNormal"}));
    EXPECT_EQ(flakes["affects"][19], json({"vpshader", "outNormal"}));
    EXPECT_EQ(flakes["affects"][20], json({"deviation", "outColor"}));

    NodeInfo& complex = nodeInfo(nodeInfos(), "korvelComplexMaterial");
    EXPECT_EQ(complex.enumValues[hl::String("type")].size(), 39u);
    EXPECT_EQ((*attribute(dump("korvelComplexMaterial", json::object()), "type"))["default"],
              "gold");

    // Doubles recorded as the core string writes them; 0.001 stays 0.001.
    ASSERT_TRUE(registerType("korvelNdFilter"));
    NodeInfo& nd = nodeInfo(nodeInfos(), "korvelNdFilter");
    const hl::StringVector& ndValues = nd.enumValues[hl::String("ndNumber")];
    ASSERT_EQ(ndValues.size(), 19u);
    EXPECT_STREQ(ndValues[0].buf(), "1");
    EXPECT_STREQ(ndValues[12].buf(), "0.001");
    EXPECT_STREQ(ndValues[15].buf(), "0.000158489319");
    // Small numbers are written out without an exponent, so 1e-5 is recorded as 0.00001. Code that
    // looks a value up by its text has to use the same form.
    EXPECT_STREQ(ndValues[18].buf(), "0.00001");
    EXPECT_STREQ(nd.enumLabels[hl::String("ndNumber")][0].buf(), "Inactive (0 stops)");
    const json ndDump = dump("korvelNdFilter", json::object());
    const json& ndNumber = *attribute(ndDump, "ndNumber");
    EXPECT_EQ(std::vector<double>({ndNumber["min"], ndNumber["max"], ndNumber["softMin"],
                                   ndNumber["softMax"]}),
              std::vector<double>({0, 1, 0, 1}));

    ASSERT_TRUE(registerType("korvelGratingFilter"));
    const json grating = dump("korvelGratingFilter", json::object());
    EXPECT_EQ((*attribute(grating, "type"))["default"], "6star");
    EXPECT_EQ((*attribute(grating, "resolution"))["default"][0], 4096.0);
    EXPECT_EQ((*attribute(grating, "lineSpacing"))["default"][0], 128.0);
    EXPECT_EQ((*attribute(grating, "lineThickness"))["default"][0], 1.0);
    // The soft and the hard maximum are stated separately: 1000 for the soft one, 1000000 for the
    // hard one.
    EXPECT_EQ((*attribute(grating, "randomLines"))["softMax"], 1000.0);
    EXPECT_EQ((*attribute(grating, "randomLines"))["max"], 1000000.0);

    ASSERT_TRUE(registerType("korvelDateTime"));
    const json date = dump("korvelDateTime", json::object());
    const json& year = *attribute(date, "year");
    EXPECT_EQ(std::vector<double>({year["min"], year["max"], year["softMin"], year["softMax"]}),
              std::vector<double>({-4713, 1000000, 2000, 2050}));
    EXPECT_EQ((*attribute(date, "month"))["default"], "september");

    ASSERT_TRUE(registerType("korvelNumber"));
    const json number = dump("korvelNumber", json::object());
    const json& value = *attribute(number, "value");
    EXPECT_EQ(std::vector<double>({value["min"], value["max"], value["softMin"], value["softMax"]}),
              std::vector<double>({-1e11, 1e11, 0, 100}));

    // The two path families: their extension lists and the order of file and dir.
    const struct {
        const char* type;
        size_t values;
        const char* ext;
        const char* second;
    } paths[] = {{"korvelInputImagePath", 12, ".png", "file"},
                 {"korvelOutputImagePath", 12, ".png", "file"},
                 {"korvelInputPath", 21, ".ksa", "dir"},
                 {"korvelOutputPath", 21, ".ksa", "dir"}};
    for (const auto& p : paths) {
        ASSERT_TRUE(registerType(p.type));
        const json d = dump(p.type, json::object());
        // Index 0 is the host's message, so index 2 is the second attribute of the type itself.
        EXPECT_EQ(names(d)[2], p.second) << p.type;
        EXPECT_EQ((*attribute(d, "ext"))["default"], p.ext) << p.type;
        const hl::StringVector& ext = nodeInfo(nodeInfos(), p.type).enumValues[hl::String("ext")];
        EXPECT_EQ(ext.size(), p.values) << p.type;
        // The size is tested first, because subtracting 1 from an empty list's unsigned size would
        // wrap to a huge index. An empty list then fails the comparison instead.
        EXPECT_STREQ(ext.size() ? ext[ext.size() - 1].buf() : "", "*") << p.type;
    }

    ASSERT_TRUE(registerType("korvelInvert"));
    // This type must have no recorded list for colorSpace; a key without values is accepted as
    // well.
    EXPECT_TRUE(nodeInfo(nodeInfos(), "korvelInvert").enumValues[hl::String("colorSpace")].empty());
    const json invert = dump("korvelInvert", json::object());
    ASSERT_EQ(invert["affects"].size(), 8u);
    for (const json& e : invert["affects"]) EXPECT_NE(e[0], "vector");

    ASSERT_TRUE(registerType("korvelDielectric"));
    EXPECT_EQ((*attribute(dump("korvelDielectric", json::object()), "priority"))["default"][0],
              1.0);

    ASSERT_TRUE(registerType("korvelInstancer"));
    const json instancer = dump("korvelInstancer", json::object());
    // The single attribute and the child of the materials compound have different long names but
    // share one nice name, so the long name is the one to search by.
    EXPECT_EQ((*attribute(instancer, "material"))["niceName"], "Material");
    EXPECT_EQ((*attribute(instancer, "materials_material"))["niceName"], "Material");

    const json location = dump("korvelLocation", json::object());
    // Compared exactly: 41.3870165 does not survive a round trip through float, so the default has
    // to stay a double all the way to the dump.
    EXPECT_EQ((*attribute(location, "latitude"))["default"][0], 41.3870165);
    EXPECT_EQ((*attribute(location, "longitude"))["default"][0], 2.170094);
}

TEST_F(AttributeSchemaTest, APriorityBelowItsStatedRangeIsWidenedToIt) {
    for (const char* type : {"korvelGrass", "korvelHair"}) {
        ASSERT_TRUE(registerType(type)) << type;
        const json d = dump(type, json::object());
        const json& p = *attribute(d, "priority");
        EXPECT_EQ(p["default"][0], -1.0) << type;
        // The default of -1 becomes both the hard and the soft minimum, while both maxima stay at
        // 1. The default is thus kept and not clamped.
        EXPECT_EQ(std::vector<double>({p["min"], p["max"], p["softMin"], p["softMax"]}),
                  std::vector<double>({-1, 1, -1, 1}))
            << type;
    }
}

TEST_F(AttributeSchemaTest, AFailedBuilderCompoundIsReportedAndTheRestIsMade) {
    rara_host::failNext("MFnCompoundAttribute::create", 1);
    ASSERT_TRUE(registerType("korvelFilmicHable"));
    EXPECT_GE(apiErrors(), 1);
    const std::vector<std::string> top = names(dump("korvelFilmicHable", json::object()));
    // Only the top level is searched, which is where a child would show up if it were added to the
    // node without its compound.
    for (const char* absent : {"shoulder", "shoulder_strength"})
        EXPECT_EQ(std::find(top.begin(), top.end(), absent), top.end()) << absent;
    for (const char* made : {"exposureBias", "linear", "whitePoint", "type", "toe"})
        EXPECT_NE(std::find(top.begin(), top.end(), made), top.end()) << made;
    // The failure covers a single create call, so toe and what belongs to it are built as usual.
    EXPECT_NE(attribute(dump("korvelFilmicHable", json::object()), "toe_denominator"), nullptr);
}

}  // namespace
