/*
 * Checks the look of the viewer: the metrics and colours that applyStyle() writes into the current
 * ImGui context, the embedded resources, the fonts and the icons decoded for the native window.
 * Tests that need ImGui create a HeadlessGui first, call the kg function and then read the result
 * back from the context. The font tests also run one frame before asking for the current font. The
 * resource counter and kg::fontsLoaded are shared by the whole process, so their tests have to
 * hold whatever ran earlier, and the one that changes fontsLoaded puts it back.
 */
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <thread>
#include <vector>

#include "headless_gui.h"
#include "korvel_cli/viewer/fonts.h"
#include "korvel_cli/viewer/resources.h"
#include "korvel_cli/viewer/style.h"
#include "korvel_cli/viewer/window_icons.h"

namespace kg = hl::korvel_gui;

namespace {

// Both components are compared with the small tolerance of EXPECT_FLOAT_EQ. The field name has to
// be passed in, because a failure is reported at these two lines and not at the caller's.
void expectVec(ImVec2 actual, float x, float y, const char* what) {
    EXPECT_FLOAT_EQ(actual.x, x) << what;
    EXPECT_FLOAT_EQ(actual.y, y) << what;
}

}  // namespace

TEST(ViewerStyle, ConfigurationMetricsAndEveryColour) {
    HeadlessGui gui;
    gui.io().ConfigFlags = ImGuiConfigFlags_NoMouseCursorChange;  // kept: flags are added
    // Taken before the call, to show that applying the style leaves the font scale alone.
    const float fontScale = gui.io().FontGlobalScale;
    kg::applyStyle();
    // Equality instead of a bit test: the flag set beforehand must survive, keyboard navigation
    // must be added, and no other flag may appear.
    EXPECT_EQ(gui.io().ConfigFlags,
              ImGuiConfigFlags_NoMouseCursorChange | ImGuiConfigFlags_NavEnableKeyboard);
    EXPECT_TRUE(gui.io().ConfigDragClickToInputText);
    EXPECT_EQ(gui.io().FontGlobalScale, fontScale);

    const ImGuiStyle& s = ImGui::GetStyle();
    expectVec(s.WindowPadding, 6, 6, "WindowPadding");
    expectVec(s.WindowTitleAlign, 0.5f, 0.5f, "WindowTitleAlign");
    expectVec(s.FramePadding, 8, 4, "FramePadding");
    expectVec(s.ItemSpacing, 4, 4, "ItemSpacing");
    expectVec(s.ItemInnerSpacing, 4, 2, "ItemInnerSpacing");
    expectVec(s.CellPadding, 0, 0.6f, "CellPadding");
    expectVec(s.TouchExtraPadding, 0, 0, "TouchExtraPadding");
    expectVec(s.ButtonTextAlign, 0.5f, 0.5f, "ButtonTextAlign");
    expectVec(s.SelectableTextAlign, 0, 0, "SelectableTextAlign");
    expectVec(s.DisplaySafeAreaPadding, 3, 3, "DisplaySafeAreaPadding");
    // The values are copied out of the style when the array is built, so it has to stand after
    // applyStyle(). The name lets the single assertion in the loop say which metric differs.
    const struct {
        float actual, expected;
        const char* name;
    } metrics[] = {
        {s.WindowRounding, 1, "WindowRounding"},     {s.WindowBorderSize, 1, "WindowBorderSize"},
        {s.ChildRounding, 1, "ChildRounding"},       {s.ChildBorderSize, 0, "ChildBorderSize"},
        {s.PopupRounding, 1, "PopupRounding"},       {s.PopupBorderSize, 0, "PopupBorderSize"},
        {s.FrameRounding, 2, "FrameRounding"},       {s.FrameBorderSize, 0, "FrameBorderSize"},
        {s.IndentSpacing, 15, "IndentSpacing"},      {s.ScrollbarSize, 10, "ScrollbarSize"},
        {s.ScrollbarRounding, 1, "ScrollbarRounding"}, {s.GrabMinSize, 4, "GrabMinSize"},
        {s.GrabRounding, 1, "GrabRounding"},         {s.LogSliderDeadzone, 1, "LogSliderDeadzone"},
        {s.TabRounding, 3, "TabRounding"},           {s.TabBorderSize, 0, "TabBorderSize"},
    };
    for (const auto& m : metrics) EXPECT_FLOAT_EQ(m.actual, m.expected) << m.name;
    EXPECT_EQ(s.WindowMenuButtonPosition, ImGuiDir_Right);
    EXPECT_EQ(s.ColorButtonPosition, ImGuiDir_Right);

    // The theme's table; the library's older names stand for the selected and dimmed tabs and
    // the navigation cursor.
    const struct {
        // Each row names its slot, so the rows need not follow the order of the enum.
        ImGuiCol col;
        ImVec4 value;
    } colours[] = {
        {ImGuiCol_Text, {0.72f, 0.72f, 0.72f, 1}},
        {ImGuiCol_TextDisabled, {0.52f, 0.52f, 0.52f, 1}},
        {ImGuiCol_WindowBg, {0.16f, 0.16f, 0.16f, 1}},
        {ImGuiCol_ChildBg, {0.16f, 0.16f, 0.16f, 1}},
        {ImGuiCol_PopupBg, {0.12f, 0.12f, 0.12f, 1}},
        {ImGuiCol_Border, {0.12f, 0.12f, 0.12f, 1}},
        {ImGuiCol_BorderShadow, {0, 0, 0, 0}},
        {ImGuiCol_FrameBg, {0.10f, 0.10f, 0.10f, 1}},
        {ImGuiCol_FrameBgHovered, {0.12f, 0.12f, 0.12f, 1}},
        {ImGuiCol_FrameBgActive, {0.12f, 0.12f, 0.12f, 1}},
        {ImGuiCol_TitleBg, {0.12f, 0.12f, 0.12f, 1}},
        {ImGuiCol_TitleBgActive, {0.12f, 0.12f, 0.12f, 1}},
        {ImGuiCol_TitleBgCollapsed, {0.12f, 0.12f, 0.12f, 1}},
        {ImGuiCol_MenuBarBg, {0.12f, 0.12f, 0.12f, 1}},
        {ImGuiCol_ScrollbarBg, {0.72f, 0.17f, 0.17f, 0}},
        {ImGuiCol_ScrollbarGrab, {0.10f, 0.10f, 0.10f, 1}},
        {ImGuiCol_ScrollbarGrabHovered, {0.25f, 0.25f, 0.25f, 1}},
        {ImGuiCol_ScrollbarGrabActive, {0.26f, 0.26f, 0.26f, 1}},
        {ImGuiCol_CheckMark, {0.14f, 0.39f, 0.69f, 1}},
        {ImGuiCol_SliderGrab, {0.11f, 0.25f, 0.42f, 1}},
        {ImGuiCol_SliderGrabActive, {0.63f, 0.41f, 0.04f, 1}},
        {ImGuiCol_Button, {0.19f, 0.19f, 0.19f, 1}},
        {ImGuiCol_ButtonHovered, {0.25f, 0.25f, 0.25f, 1}},
        {ImGuiCol_ButtonActive, {0.26f, 0.26f, 0.26f, 1}},
        {ImGuiCol_Header, {0.13f, 0.13f, 0.13f, 1}},
        {ImGuiCol_HeaderHovered, {0.14f, 0.14f, 0.14f, 1}},
        {ImGuiCol_HeaderActive, {0.15f, 0.15f, 0.15f, 1}},
        {ImGuiCol_Separator, {0.16f, 0.16f, 0.16f, 1}},
        {ImGuiCol_SeparatorHovered, {0.16f, 0.16f, 0.16f, 1}},
        {ImGuiCol_SeparatorActive, {0.16f, 0.16f, 0.16f, 1}},
        {ImGuiCol_ResizeGrip, {0.47f, 0.77f, 0.83f, 0.04f}},
        {ImGuiCol_ResizeGripHovered, {0.10f, 0.40f, 0.75f, 0.50f}},
        {ImGuiCol_ResizeGripActive, {0.10f, 0.40f, 0.75f, 0.50f}},
        {ImGuiCol_Tab, {0.19f, 0.19f, 0.19f, 1}},
        {ImGuiCol_TabHovered, {0.23f, 0.23f, 0.23f, 1}},
        {ImGuiCol_TabActive, {0.23f, 0.23f, 0.23f, 1}},           // TabSelected
        {ImGuiCol_TabUnfocused, {0.19f, 0.19f, 0.19f, 1}},        // TabDimmed
        {ImGuiCol_TabUnfocusedActive, {0.23f, 0.23f, 0.23f, 1}},  // TabDimmedSelected
        {ImGuiCol_PlotLines, {0.95f, 0.95f, 0.95f, 1}},
        {ImGuiCol_PlotLinesHovered, {0.09f, 0.09f, 0.09f, 1}},
        {ImGuiCol_PlotHistogram, {0.95f, 0.95f, 0.95f, 1}},
        {ImGuiCol_PlotHistogramHovered, {0.09f, 0.09f, 0.09f, 1}},
        {ImGuiCol_TableHeaderBg, {0.19f, 0.19f, 0.20f, 1}},
        {ImGuiCol_TableBorderStrong, {0.31f, 0.31f, 0.35f, 1}},
        {ImGuiCol_TableBorderLight, {0.23f, 0.23f, 0.25f, 1}},
        {ImGuiCol_TableRowBg, {0.13f, 0.13f, 0.13f, 1}},
        {ImGuiCol_TableRowBgAlt, {0.17f, 0.17f, 0.17f, 1}},
        {ImGuiCol_TextSelectedBg, {0.11f, 0.25f, 0.42f, 1}},
        {ImGuiCol_DragDropTarget, {1, 1, 0, 1}},
        {ImGuiCol_NavHighlight, {0.26f, 0.59f, 0.98f, 1}},  // NavCursor
        {ImGuiCol_NavWindowingHighlight, {1, 1, 1, 1}},
        {ImGuiCol_NavWindowingDimBg, {0.80f, 0.80f, 0.80f, 1}},
        {ImGuiCol_ModalWindowDimBg, {0, 0, 0, 0.78f}},
    };
    // An ImGui version with more or fewer slots stops the test here, before the loop. Only the
    // number of rows is compared, so each slot must be listed exactly once for the message to
    // hold.
    ASSERT_EQ(std::size(colours), size_t(ImGuiCol_COUNT)) << "every slot of the table is set";
    for (const auto& c : colours) {
        const ImVec4& v = s.Colors[c.col];
        const char* name = ImGui::GetStyleColorName(c.col);
        EXPECT_FLOAT_EQ(v.x, c.value.x) << name;
        EXPECT_FLOAT_EQ(v.y, c.value.y) << name;
        EXPECT_FLOAT_EQ(v.z, c.value.z) << name;
        EXPECT_FLOAT_EQ(v.w, c.value.w) << name;
    }
    // Colours without a slot stay in the theme record.
    const kg::ThemeColors& t = kg::themeColors();
    // These have no entry in s.Colors to read back, so the record itself is sampled, one component
    // for each colour.
    EXPECT_FLOAT_EQ(t.textLink.z, 0.98f);
    EXPECT_FLOAT_EQ(t.treeLines.w, 0.50f);
    EXPECT_FLOAT_EQ(t.inputTextCursor.x, 1.0f);
    EXPECT_FLOAT_EQ(t.tabSelectedOverline.w, 0.0f);
    EXPECT_FLOAT_EQ(t.tabDimmedSelectedOverline.w, 0.0f);
    EXPECT_FLOAT_EQ(t.dockingPreview.w, 0.70f);
    EXPECT_FLOAT_EQ(t.dockingEmptyBg.x, 0.06f);
}

TEST(ViewerStyle, EveryResourceInflatesOnceUnderRacingThreads) {
    using Accessor = const kg::Resource& (*)();
    // All eight accessors share one signature, so the threads can walk them in a plain loop.
    const Accessor accessors[] = {kg::b16_png,  kg::b24_png,
                                  kg::b32_png,  kg::b48_png,
                                  kg::b64_png,  kg::forkawesome_webfont_ttf,
                                  kg::dejavu_sans_ttf, kg::dejavu_sans_mono_ttf};
    // The counter may already have moved, so the check after the joins uses the difference. Eight
    // threads times eight accessors make 64 calls, yet the counter may rise by 8 at most.
    const uint64_t before = kg::resourceInflations();
    // Sized before a thread starts. Each thread appends only to its own seen[t] and the outer
    // vector never grows, so the lists need no lock.
    std::vector<std::vector<const unsigned char*>> seen(8);
    std::vector<std::thread> threads;
    // t is captured by value because the loop changes it while the threads are running. The other
    // names are captured by reference and stay alive until the joins.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (Accessor a : accessors) seen[t].push_back(a().data());
        });
    // The joins come before seen and the counter are read, and a std::thread that is still
    // joinable when destroyed would terminate the process.
    for (std::thread& t : threads) t.join();
    // Other tests of this process may have asked for some already; none is inflated twice.
    EXPECT_LE(kg::resourceInflations() - before, std::size(accessors));
    // Asks for everything once more from a single thread. By now each resource has been requested
    // repeatedly, so the total, not just the difference, must stay within one inflation per
    // resource.
    for (Accessor a : accessors) a();
    EXPECT_LE(kg::resourceInflations(), std::size(accessors));
    // Comparing pointers shows that the threads were given the same buffers, not merely buffers
    // with equal bytes.
    for (int t = 1; t < 8; ++t) EXPECT_EQ(seen[t], seen[0]);
    for (Accessor a : accessors) EXPECT_GT(a().size(), 500u);
    // The TrueType files start with the TrueType version tag, the icons with the PNG signature.
    EXPECT_EQ(kg::forkawesome_webfont_ttf()[0], 0x00);
    // Index 1, because a PNG file opens with the byte 0x89 and the letters follow it.
    EXPECT_EQ(kg::b16_png()[1], 'P');
}

TEST(ViewerStyle, IconGlyphsInEveryFontAndMissingCharactersDrawAsSpaces) {
    HeadlessGui gui;
    // Loaded before the first frame, which then makes Fonts[0] the current font; the GetFont()
    // check at the end depends on that.
    kg::loadFonts();
    gui.frame([] {});
    ImFontAtlas* atlas = gui.io().Fonts;
    ASSERT_EQ(atlas->Fonts.Size, 3);
    // Indexed by position in the atlas: 0 is the default font, 1 the toolbar's and 2 the one
    // monoFont() returns.
    const float sizes[] = {20, 18, 17};
    for (int i = 0; i < 3; ++i) {
        ImFont* font = atlas->Fonts[i];
        EXPECT_FLOAT_EQ(font->FontSize, sizes[i]);
        for (ImWchar icon : {ImWchar(0xF0A8), ImWchar(0xF057), ImWchar(0xF023)}) {
            // FindGlyphNoFallback() gives null for a missing character, while FindGlyph() would
            // return the fallback glyph and hide the gap.
            const ImFontGlyph* glyph = font->FindGlyphNoFallback(icon);
            ASSERT_NE(glyph, nullptr) << "font " << i << " icon " << std::hex << icon;
            EXPECT_GE(glyph->AdvanceX, sizes[i]) << "icons advance at least one em";
        }
        // U+4E00 is in none of them (nor in the default glyph ranges).
        EXPECT_EQ(font->FindGlyphNoFallback(0x4E00), nullptr);
        // The same pointer, so the fallback is the space glyph itself and an unknown character
        // leaves a blank instead of a replacement mark.
        EXPECT_EQ(font->FindGlyph(0x4E00), font->FindGlyphNoFallback(' '));
    }
    // Ties the accessors to positions 1 and 2, so a change in the loading order shows up here.
    EXPECT_EQ(kg::toolbarFont(), atlas->Fonts[1]);
    EXPECT_EQ(kg::monoFont(), atlas->Fonts[2]);
    EXPECT_EQ(ImGui::GetFont(), atlas->Fonts[0]);
}

TEST(ViewerStyle, FontAccessorsGiveTheDefaultFontBeforeLoading) {
    // Puts the shared counter into its not-loaded state and keeps the old value for the last line.
    // The checks in this test are non-fatal, since an early return would skip the restore.
    const int saved = kg::fontsLoaded.exchange(0);
    {
        HeadlessGui gui;
        gui.io().Fonts->AddFontDefault();
        // ImGui has a current font only once a frame has begun, so the comparisons need this
        // first.
        gui.frame([] {});
        EXPECT_EQ(kg::toolbarFont(), ImGui::GetFont());
        EXPECT_EQ(kg::monoFont(), ImGui::GetFont());
        // Asking for a font must not count as loading one.
        EXPECT_EQ(kg::fontsLoaded.load(), 0);
    }
    {
        // Loaded in another context: this one's list is too short, so the default font again.
        kg::fontsLoaded = 3;
        HeadlessGui gui;
        gui.io().Fonts->AddFontDefault();
        gui.frame([] {});
        // The counter says 3, but only the default font was added here, so positions 1 and 2 do
        // not exist. The accessors have to respect the size of the current atlas as well as the
        // counter.
        EXPECT_EQ(kg::toolbarFont(), ImGui::GetFont());
        EXPECT_EQ(kg::monoFont(), ImGui::GetFont());
    }
    kg::fontsLoaded = saved;
}

TEST(ViewerStyle, TheFiveWindowIconsDecode) {
    const std::vector<kg::WindowIcon> icons = kg::decodeWindowIcons();
    // Fatal, because the loop indexes sizes by icon and a sixth icon would read past the array.
    ASSERT_EQ(icons.size(), 5u);
    const int sizes[] = {16, 24, 32, 48, 64};
    for (size_t i = 0; i < icons.size(); ++i) {
        EXPECT_EQ(icons[i].width, sizes[i]);
        EXPECT_EQ(icons[i].height, sizes[i]);
        // Four bytes per pixel, so 16 x 16 needs 1024. Fatal because the checks below index into
        // the buffer.
        ASSERT_EQ(icons[i].pixels.size(), size_t(sizes[i] * sizes[i] * 4));
        // The logo's rounded square leaves the corner transparent and fills the middle.
        EXPECT_EQ(icons[i].pixels[3], 0);
        // Row times width plus column, times four bytes. For the 16 pixel icon this is (8 * 16 +
        // 8) * 4 = 544, so the alpha checked below is byte 547.
        const size_t centre = (size_t(sizes[i] / 2) * sizes[i] + sizes[i] / 2) * 4;
        EXPECT_EQ(icons[i].pixels[centre + 3], 255);
    }
}
