/*
 * Checks icon lookup by name, the list of names, and rendering to pixels. Two sets of icons stand
 * behind findSvg: packed ones, matched loosely, and interface ones, matched exactly. The name list
 * joins both in that order, and each listed packed name must lead to an icon that renders.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "../../../korvel_sdk/src/korvel_sdk/icons/icon_registry.h"
#include "hl/icons.h"
#include "korvel_sdk/scene.h"

namespace {

namespace impl = hl::korvel_sdk::impl;
using hl::String;

TEST(Icons, FindSvgMatchesPackedNamesWithoutCaseAndInterfaceNamesExactly) {
    const String clone = impl::findSvg(String("clone-all"));
    EXPECT_EQ(clone, hl::icons::svgIcon(String("clone-all")));
    EXPECT_TRUE(clone.startsWith(String("<?xml")));
    // An interface name in the wrong case finds nothing, unlike the packed names below.
    EXPECT_TRUE(impl::findSvg(String("CLONE-ALL")).isEmpty());

    const String uber = impl::findSvg(String("uber"));
    ASSERT_FALSE(uber.isEmpty());
    EXPECT_TRUE(uber.startsWith(String("<?xml")));  // byte-order mark removed
    EXPECT_TRUE(uber.contains(String("<!DOCTYPE svg")));
    // Case is ignored, and so is an ending of "_svg" or ".svg".
    for (const char* name : {"UBER", "uber_svg", "uber.svg", "Uber_SVG"})
        EXPECT_EQ(impl::findSvg(String(name)), uber) << name;
    EXPECT_NE(impl::findSvg(String("xform")), uber);

    for (const char* name : {"", "noSuchIcon", "clone all"})
        EXPECT_TRUE(impl::findSvg(String(name)).isEmpty()) << name;
    EXPECT_EQ(hl::icons::svgIcon(String("noSuchIcon")), hl::icons::missingSvgIcon());
    EXPECT_TRUE(hl::icons::missingSvgIcon().contains(String("width='288'")));
}

TEST(Icons, NameListHoldsThePackedThenTheInterfaceNames) {
    const hl::StringVector names = hl::korvel_sdk::Scene::svgIconNames();
    // An ASSERT, because the fixed indexes below reach up to 169: 152 packed names, then 18
    // interface names.
    ASSERT_EQ(names.size(), 170u);
    EXPECT_EQ(impl::svgIconRegistry().size(), 152u);
    for (uint64_t i = 1; i < names.size(); ++i) {
        if (i == 152) continue;  // the second, sorted run starts here
        // The strict comparison also rules out a name occurring twice within a run.
        EXPECT_TRUE(names[i - 1] < names[i]) << names[i - 1].buf() << " " << names[i].buf();
    }
    EXPECT_STREQ(names[0].buf(), "areaLight");
    EXPECT_STREQ(names[151].buf(), "yellowDot");
    EXPECT_STREQ(names[152].buf(), "clone-all");
    EXPECT_STREQ(names[169].buf(), "x");
    // Every packed name finds its icon, and every icon renders.
    for (uint64_t i = 0; i < 152; ++i) {
        hl::korvel_sdk::Svg image = hl::korvel_sdk::Scene::renderSvg(names[i], 16, 16);
        EXPECT_TRUE(image.ok()) << names[i].buf() << ": " << image.status().buf();
    }
}

TEST(Icons, RenderSvgOfAMissingNameIsNotOkWithoutStatus) {
    hl::korvel_sdk::Svg none = hl::korvel_sdk::Scene::renderSvg(String("noSuchIcon"), 30, 30, 0,
                                                                false);
    EXPECT_FALSE(none.ok());
    // A missing icon leaves no message, so callers must test ok() and not the status text.
    EXPECT_TRUE(none.status().isEmpty());
    hl::korvel_sdk::Svg dot = hl::korvel_sdk::Scene::renderSvg(String("greenDot"), 30, 30, 0,
                                                               false);
    ASSERT_TRUE(dot.ok());
    EXPECT_EQ(dot.xres(), 30);
    EXPECT_EQ(dot.yres(), 30);
    // The middle of a 30 by 30 image, well inside the dot and away from its blended edge.
    const auto centre = dot.getPixel(15, 15);  // blue, green, red, alpha
    EXPECT_GT(centre.g, 150);
    EXPECT_LT(centre.b, 100);  // the third byte is red
}

TEST(Icons, ConcurrentFirstRequestsGetOneText) {
    // Each thread writes its own string, read only after both joins, so the lookup is all that the
    // threads share.
    String a, b;
    std::thread first([&] { a = impl::findSvg(String("voronoi")); });
    std::thread second([&] { b = impl::findSvg(String("VORONOI")); });
    first.join();
    second.join();
    EXPECT_FALSE(a.isEmpty());
    EXPECT_EQ(a, b);
}

}  // namespace
