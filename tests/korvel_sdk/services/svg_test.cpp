#include "korvel_sdk/svg.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "../os_test_support.h"
#include "hl/fs.h"

using hl::korvel_sdk::Svg;

namespace {

// A red square on the left half of a transparent 20 x 20 picture.
const char* kHalfRed =
    "<svg xmlns='http://www.w3.org/2000/svg' width='20' height='20'>"
    "<rect x='0' y='0' width='10' height='20' fill='#ff0000'/></svg>";

std::string tempPng(const char* name) {
    return std::string(hl::fs::tempDir().buf()) + "/korvel_svg_" + name;
}

}  // namespace

namespace {

// Whether the SVG module is mapped into this process.
bool svgModuleLoaded() {
    FILE* maps = std::fopen("/proc/self/maps", "r");
    if (!maps) return false;
    char line[4096];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, maps))
        found = std::strstr(line, "/libkorvel_svg.so") != nullptr;
    std::fclose(maps);
    return found;
}

}  // namespace

// In a fresh process: the module is opened by the first render, not when the SDK loads.
TEST(SvgDeathTest, TheLibraryOpensOnFirstRender) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (svgModuleLoaded()) std::_Exit(3);
            Svg svg;
            if (svg.ok() || svgModuleLoaded()) std::_Exit(4);
            if (!svg.render(20, 20, kHalfRed, 0, false)) std::_Exit(5);
            std::_Exit(svgModuleLoaded() ? 0 : 6);
        },
        testing::ExitedWithCode(0), "");
}

TEST(Svg, FreshAndNullHandles) {
    Svg svg;
    EXPECT_FALSE(svg.isNull());
    EXPECT_FALSE(svg.ok());
    EXPECT_TRUE(svg.status().isEmpty());
    EXPECT_TRUE(svg.svg().isEmpty());
    EXPECT_EQ(svg.xres(), 0);
    EXPECT_EQ(svg.yres(), 0);
    EXPECT_EQ(svg.buf().ptr, nullptr);

    Svg none(nullptr);
    EXPECT_TRUE(none.isNull());
    EXPECT_EQ(none.xres(), -1);
    EXPECT_EQ(none.yres(), -1);
    EXPECT_FALSE(none.render(10, 10, kHalfRed, 0, false));
    EXPECT_EQ(none.getPixel(0, 0), (hl::math::Rgba8{0, 0, 0, 0}));

    // Copies share one image.
    Svg copy = svg;
    EXPECT_TRUE(copy.render(20, 20, kHalfRed, 0, false));
    EXPECT_TRUE(svg.ok());
}

TEST(Svg, PixelByteOrderAndSwap) {
    Svg svg;
    ASSERT_TRUE(svg.render(20, 20, kHalfRed, 0, false)) << svg.status().buf();
    EXPECT_EQ(svg.getPixel(2, 10), (hl::math::Rgba8{0, 0, 255, 255}));
    EXPECT_EQ(svg.getPixel(15, 10), (hl::math::Rgba8{0, 0, 0, 0}));  // transparent outside
    const hl::BufRef b = svg.buf();
    EXPECT_EQ(b.type, hl::DataType::Rgba8);
    EXPECT_EQ(b.count, 400u);
    EXPECT_EQ(b.stride, 4u);
    EXPECT_EQ(static_cast<unsigned char*>(b.ptr)[2], 255);

    ASSERT_TRUE(svg.render(20, 20, kHalfRed, 0, true));
    EXPECT_EQ(svg.getPixel(2, 10), (hl::math::Rgba8{255, 0, 0, 255}));
    EXPECT_TRUE(svg.swapRB());
    EXPECT_FALSE(svg.bgr());
    EXPECT_EQ(svg.getPixel(2, 10), (hl::math::Rgba8{0, 0, 255, 255}));
    EXPECT_TRUE(svg.swapRB());
    EXPECT_TRUE(svg.bgr());
    EXPECT_EQ(svg.getPixel(2, 10), (hl::math::Rgba8{255, 0, 0, 255}));

    // Coordinates are clamped: column 0 of the last row.
    EXPECT_EQ(svg.getPixel(-5, 1000000), svg.getPixel(0, 19));

    // An opaque red background fills what the drawing leaves.
    ASSERT_TRUE(svg.render(20, 20, kHalfRed, 0xff0000ffu, true));
    EXPECT_EQ(svg.bg(), 0xff0000ffu);
    EXPECT_EQ(svg.getPixel(15, 10), (hl::math::Rgba8{255, 0, 0, 255}));

    // Half-transparent colours come out straight, not premultiplied.
    const char* faint =
        "<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'>"
        "<rect width='4' height='4' fill='#ff8000' fill-opacity='0.5'/></svg>";
    ASSERT_TRUE(svg.render(4, 4, faint, 0, true));
    const hl::math::Rgba8 p = svg.getPixel(1, 1);
    EXPECT_NEAR(p.r, 255, 2);
    EXPECT_NEAR(p.g, 128, 2);
    EXPECT_NEAR(p.a, 128, 1);
}

TEST(Svg, SizesAndStretching) {
    Svg svg;
    ASSERT_TRUE(svg.render(0, 0, kHalfRed, 0, false));
    EXPECT_EQ(svg.xres(), 10);
    EXPECT_EQ(svg.yres(), 10);

    // A square picture at 64 x 32 is stretched: the red half still covers the left half.
    ASSERT_TRUE(svg.render(64, 32, kHalfRed, 0, true));
    EXPECT_EQ(svg.xres(), 64);
    EXPECT_EQ(svg.yres(), 32);
    EXPECT_EQ(svg.getPixel(30, 16).a, 255);
    EXPECT_EQ(svg.getPixel(34, 16).a, 0);
    EXPECT_EQ(svg.getPixel(30, 0).a, 255);

    // An empty text renders the remembered one at the new size.
    ASSERT_TRUE(svg.render(40, 40, "", 0, true));
    EXPECT_EQ(svg.xres(), 40);
    EXPECT_EQ(svg.svg(), hl::String(kHalfRed));

    // A byte-order mark is dropped.
    const std::string withBom = std::string("\xEF\xBB\xBF") + kHalfRed;
    ASSERT_TRUE(svg.render(20, 20, withBom.c_str(), 0, false));
    EXPECT_EQ(svg.svg(), hl::String(kHalfRed));
    EXPECT_EQ(svg.getPixel(2, 2), (hl::math::Rgba8{0, 0, 255, 255}));
}

TEST(Svg, FailuresSetTheStatus) {
    Svg svg;
    EXPECT_FALSE(svg.render(10, 10, "", 0, false));
    EXPECT_EQ(svg.status(), hl::String("The given SVG text was blank."));

    ASSERT_TRUE(svg.render(10, 10, kHalfRed, 0, false));
    EXPECT_FALSE(svg.render(10, 10, "<svg this is not xml", 0x11223344u, true));
    EXPECT_EQ(svg.status(), hl::String("Failed to parse the SVG text."));
    EXPECT_FALSE(svg.ok());
    EXPECT_EQ(svg.xres(), 0);  // the old bitmap is gone
    EXPECT_EQ(svg.bg(), 0x11223344u);
    EXPECT_TRUE(svg.bgr());

    const char* zeroWide = "<svg xmlns='http://www.w3.org/2000/svg' width='0' height='10'/>";
    EXPECT_FALSE(svg.render(10, 10, zeroWide, 0, false));
    EXPECT_EQ(svg.status(), hl::String("The rendered SVG bitmap is null."));
    EXPECT_FALSE(svg.render(40000, 10, kHalfRed, 0, false));
    EXPECT_EQ(svg.status(), hl::String("The rendered SVG bitmap is null."));
    EXPECT_FALSE(svg.swapRB());

    svg.clear();
    EXPECT_TRUE(svg.svg().isEmpty());
    EXPECT_EQ(svg.bg(), 0u);
}

TEST(Svg, WritesPngOnly) {
    LogCapture log;
    Svg svg;
    const std::string bad = tempPng("x.bmp");
    EXPECT_FALSE(svg.write(bad.c_str()));
    EXPECT_TRUE(log.contains("Svg::write currently supports writing to PNG only."));

    EXPECT_FALSE(svg.render(10, 10, "junk", 0, false));
    EXPECT_FALSE(svg.write(tempPng("x.png").c_str()));
    EXPECT_TRUE(log.contains(
        "Svg::write cannot be called when ok()==false. [status: Failed to parse the SVG text.]"));

    ASSERT_TRUE(svg.render(20, 20, kHalfRed, 0, true));
    const std::string path = tempPng("ok.PNG");
    ASSERT_TRUE(svg.write(path.c_str()));
    // An 8-bit RGBA PNG of 20 x 20: the signature, then IHDR with colour type 6.
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    unsigned char head[26] = {};
    ASSERT_EQ(std::fread(head, 1, sizeof head, f), sizeof head);
    std::fclose(f);
    std::remove(path.c_str());
    EXPECT_EQ(head[1], 'P');
    EXPECT_EQ(head[19], 20);  // width, big-endian
    EXPECT_EQ(head[23], 20);  // height
    EXPECT_EQ(head[24], 8);   // bit depth
    EXPECT_EQ(head[25], 6);   // RGBA
}
