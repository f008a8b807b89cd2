/*
 * Checks that the core node library is really present in the SDK library and works from there. A
 * log capture set up before any scene exists lets the tests assert that loading definitions and
 * creating nodes stay quiet, and the enumeration items are then read both through scene inputs and
 * by calling the provider functions directly under their exported names.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../scene/scene_test_util.h"
#include "hl/log.h"
#include "hl/os.h"
#include "hl/string_vector.h"
#include "hl/version.h"
#include "korvel_sdk/enum_item.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/scene.h"
#include "korvel_sdk/sdk_info.h"

namespace {

using namespace hl::korvel_sdk;

TEST(CoreNodesCheck, TheSdkLibraryCarriesTheNodeLibraryMarker) {
    EXPECT_TRUE(impl_korvelCoreNodesLinked());
    korvel_test::LogCapture log;
    // The instance count is shared by the whole process, so the test compares against a starting
    // value instead of assuming zero.
    const int64_t before = Scene::instanceCount();
    {
        Scene a;
        Scene b;
        EXPECT_EQ(Scene::instanceCount(), before + 2);
        EXPECT_FALSE(a.createNode("mesh", "works").isNull());
    }
    EXPECT_EQ(korvel_test::countOf(log.text(), "Core node implementations are not linked."), 0);
}

std::vector<std::string> enumTexts(Input in) {
    std::vector<std::string> texts;
    for (uint64_t i = 0; i < in.enumItemCount(); ++i)
        texts.push_back(in.enumItem(i).strValue().buf());
    return texts;
}

// The built-in definitions name their enumeration providers; loading them and applying the
// colour configuration find every one in the SDK library, quietly.
TEST(CoreNodesCheck, EnumerationProvidersFillTheBuiltInInputs) {
    korvel_test::LogCapture log;
    Scene scene;
    ASSERT_TRUE(scene.loadDefs(""));
    scene.applyOcioConfig();
    const std::string text = log.text();
    EXPECT_EQ(text.find("Failed to find color space enum values function"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("function found in the nodelib"), std::string::npos) << text;

    const std::vector<std::string> spaces = {"linear", "sRGB", "Rec709"};
    struct Row {
        const char* type;
        const char* input;
        std::vector<std::string> head;  // the first items
    };
    const Row rows[] = {
        {"beautyPass", "colorSpace", {"Auto", "linear", "sRGB", "Rec709"}},
        {"fileTexture", "colorSpace", {"Auto", "linear", "sRGB", "Rec709"}},
        {"settings", "colorSpace", spaces},
        {"invert", "colorSpace", spaces},
        {"location", "city", {"Custom", "Barcelona", "Madrid", "Minneapolis"}},
    };
    // Only the leading items are compared, so a provider may offer more than the row lists without
    // failing here.
    for (const Row& row : rows) {
        Node node = scene.createNode(row.type, (std::string("a_") + row.type).c_str());
        ASSERT_FALSE(node.isNull()) << row.type;
        std::vector<std::string> items = enumTexts(node.input(row.input));
        // This must come before the resize, which would pad a short list with empty strings and
        // hide that items are missing.
        ASSERT_GE(items.size(), row.head.size()) << row.type;
        items.resize(row.head.size());
        EXPECT_EQ(items, row.head) << row.type;
    }
    // The prefix comparison above would miss extra cities, so the exact length is checked
    // separately.
    EXPECT_EQ(enumTexts(scene.createNode("location", "b_location").input("city")).size(), 4u);
}

using Provider = void (*)(hl::StringVector*);

Provider provider(const char* name) {
    // The cast is unchecked: the name must belong to a function taking a single hl::StringVector
    // pointer, or calling the result is undefined.
    return reinterpret_cast<Provider>(hl::os::dlSym(name, nullptr));
}

TEST(CoreNodesCheck, ColourSpaceProvidersAppendAndCityReplaces) {
    struct Row {
        const char* name;
        const char* first;  // the item after the ones already held
    };
    for (const Row& row : {Row{"ocioDisplay_colorSpace_enumValues", "linear"},
                           Row{"settings_colorSpace_enumValues", "linear"},
                           Row{"optional_colorSpace_enumValues", "None"},
                           Row{"renderPass_colorSpace_enumValues", "Auto"},
                           Row{"fileTexture_colorSpace_enumValues", "Auto"}}) {
        Provider fn = provider(row.name);
        ASSERT_NE(fn, nullptr) << row.name;
        // A provider has to accept a null list and return without writing.
        fn(nullptr);
        hl::StringVector values;
        values.push_back("held");
        fn(&values);
        // Four means the held item plus at least three supplied by the provider.
        ASSERT_GE(values.size(), 4u) << row.name;
        EXPECT_STREQ(values[0].buf(), "held") << row.name;
        EXPECT_STREQ(values[1].buf(), row.first) << row.name;
    }
    Provider city = provider("city_enumValues");
    ASSERT_NE(city, nullptr);
    city(nullptr);
    hl::StringVector cities;
    cities.push_back("held");
    city(&cities);
    // Appending would give five items with "held" still first, so a size of four starting with
    // "Custom" shows that the old content was dropped.
    ASSERT_EQ(cities.size(), 4u);
    EXPECT_STREQ(cities[0].buf(), "Custom");
    EXPECT_STREQ(cities[3].buf(), "Minneapolis");
}

TEST(SdkInfo, VersionAndBuildDate) {
    // Both values are compared exactly, so a change of SDK version or build date has to be
    // repeated here.
    EXPECT_EQ(hl::korvelSdkVersion().toString(true), "26.4.0.0");
    EXPECT_EQ(korvelSdkBuildDate(), 1781208935u);
}

}  // namespace
