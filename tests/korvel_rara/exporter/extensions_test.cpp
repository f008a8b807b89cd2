#include "extensions/extend_rara_nodes.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "rara/MNodeClass.h"
#include "rara/host_control.h"
#include "util/shell_fixture.h"

using namespace hl::korvel_rara;

namespace {

class ExtensionsTest : public shell_test::ShellTest {
protected:
    static bool has(const char* cls, const char* attr) {
        return MNodeClass(MString(cls)).hasAttribute(MString(attr));
    }
};

std::vector<std::string> texts(const hl::StringVector& v) {
    std::vector<std::string> out;
    for (const hl::String& s : v) out.emplace_back(s.buf());
    return out;
}

}  // namespace

TEST_F(ExtensionsTest, ClassesGetTheirGroupsOnceAndAMissingLightClassIsSkipped) {
    ASSERT_EQ(extendRaraNodes(), MS::kSuccess);
    EXPECT_EQ(logged(hl::LogType::Error, "Cannot extend class 'aiPhotometricLight'"), 1);
    EXPECT_EQ(countOf(hl::LogType::Error), 1);

    const struct {
        const char* cls;
        const char* attr;
        bool present;
    } cases[] = {{"camera", "korvelExposureMode", true}, {"camera", "korvelSensor", true},
                 {"camera", "korvelRadius", true},       {"transform", "ext", true},
                 {"transform", "korvelCastShadows", true}, {"mesh", "korvelSubdivTesselate", true},
                 {"polySphere", "korvelRenderPerfect", true}, {"polySphere", "korvelRounding", false},
                 {"polyCube", "korvelRadius", true},     {"polyCube", "korvelClipPlane", false},
                 {"polyPlane", "korvelClipPlaneOpaque", true}, {"pointLight", "korvelMultiplier", true},
                 {"pointLight", "korvelOutput", false},  {"directionalLight", "korvelSize", true},
                 {"directionalLight", "korvelOutput", true},
                 {"directionalLight", "korvelEmitter", false}, {"spotLight", "korvelIesLight", true},
                 {"areaLight", "korvelSides", true},     {"areaLight", "korvelIesLight", false}};
    for (const auto& c : cases) EXPECT_EQ(has(c.cls, c.attr), c.present) << c.cls << "." << c.attr;

    const std::string camera = rara_host::schemaJson("camera");
    // the optical vignetting accepts up to 400 while its slider stops at 100
    const size_t at = camera.find("\"longName\": \"korvelOpticalVignetting\"");
    ASSERT_NE(at, std::string::npos);
    const std::string entry = camera.substr(at, camera.find("\"longName\"", at + 1) - at);
    EXPECT_NE(entry.find("\"niceName\": \"Optical\""), std::string::npos) << entry;
    EXPECT_NE(entry.find("\"max\": 400.0"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\"softMax\": 100.0"), std::string::npos) << entry;
    const std::string light = rara_host::schemaJson("pointLight");
    lines.clear();
    hl::logNewLine();  // the log drops a repeat of the previous line
    ASSERT_EQ(extendRaraNodes(), MS::kSuccess);
    EXPECT_EQ(rara_host::schemaJson("camera"), camera);  // no second copy
    EXPECT_EQ(rara_host::schemaJson("pointLight"), light);
    EXPECT_EQ(countOf(hl::LogType::Error), 1);  // only the missing class again

    // with the class present the light group extends it too
    rara_host::enablePhotometricLight();
    lines.clear();
    ASSERT_EQ(extendLights(), MS::kSuccess);
    EXPECT_TRUE(lines.empty());
    EXPECT_TRUE(has("aiPhotometricLight", "korvelMultiplier"));
    EXPECT_FALSE(has("aiPhotometricLight", "korvelOutput"));
}

TEST_F(ExtensionsTest, AFailedGroupFailsTheWholeRunAndTheRestStillRuns) {
    static int later = 0;
    later = 0;
    const ExtensionGroup groups[] = {
        {[]() { return MStatus(MS::kFailure); }, "Failed to extend Rara camera with Korvel attributes."},
        {[]() { ++later; return MStatus(MS::kSuccess); }, "unused"},
    };
    EXPECT_EQ(runExtensionGroups(groups, 2), MS::kFailure);
    EXPECT_EQ(later, 1);
    EXPECT_EQ(logged(hl::LogType::Error, "Failed to extend Rara camera with Korvel attributes."), 1);
    EXPECT_EQ(apiErrors(), 1);
}

TEST_F(ExtensionsTest, EnumAndAcceptsTablesAnswerByLongName) {
    EXPECT_EQ(texts(extensionEnumLabels("korvelDiffraction")),
              (std::vector<std::string>{"Disabled", "Enabled"}));
    EXPECT_EQ(texts(extensionEnumValues("korvelDiffraction")),
              (std::vector<std::string>{"never", "atEnd"}));
    EXPECT_EQ(texts(extensionAttrAccepts("korvelLens")),
              (std::vector<std::string>{"korvelThinLens", "korvelThickLens"}));
    EXPECT_TRUE(extensionEnumValues("korvelNoSuch").empty());
    EXPECT_TRUE(extensionAttrAccepts("korvelExposureMode").empty());
}

TEST_F(ExtensionsTest, ExtendedClassesDumpAsTheGoldenFromTheData) {
    std::ifstream in(KORVEL_RARA_EXTENSION_SCHEMA);
    const nlohmann::json golden = nlohmann::json::parse(in, nullptr, false);
    ASSERT_FALSE(golden.is_discarded()) << KORVEL_RARA_EXTENSION_SCHEMA;
    const nlohmann::json& classes = golden.at("classes");
    // every class of the five groups, the optional light class too
    ASSERT_EQ(classes.size(), 13u);
    size_t attributes = 0;
    for (const nlohmann::json& c : classes) attributes += c.at("extensionAttributes").size();
    // the 57 rows, korvelMultiplier and korvelRenderPerfect made on five classes each,
    // korvelOutput on three and korvelEmitter on two
    EXPECT_EQ(attributes, 57u + 4 + 4 + 2 + 1);

    rara_host::enablePhotometricLight();
    ASSERT_EQ(extendRaraNodes(), MS::kSuccess);
    for (const nlohmann::json& c : classes) {
        const std::string name = c.at("className");
        const nlohmann::json dump =
            nlohmann::json::parse(rara_host::schemaJson(MString(name.c_str())), nullptr, false);
        ASSERT_FALSE(dump.is_discarded()) << name;
        EXPECT_EQ(dump.at("extensionAttributes"), c.at("extensionAttributes")) << name;
    }
}
