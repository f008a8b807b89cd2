/*
 * Defines the viewers' dark look for ImGui. applyStyle writes sizes and colours straight into the
 * current context's style, while themeColors holds further colours in a table of its own. Panels
 * such as NodeList push their own values over these for parts of a frame.
 */
#include "korvel_cli/viewer/style.h"

namespace hl::korvel_gui {

// The values are matched to the members of ThemeColors by position, so the order here must follow
// the order of the struct. The table is built on the first call and shared afterwards.
const ThemeColors& themeColors() {
    static const ThemeColors colors{
        {0.26f, 0.59f, 0.98f, 1.00f},  // textLink
        {0.43f, 0.43f, 0.50f, 0.50f},  // treeLines
        {1.00f, 1.00f, 1.00f, 1.00f},  // inputTextCursor
        {0.00f, 0.00f, 0.00f, 0.00f},  // tabSelectedOverline
        {0.00f, 0.00f, 0.00f, 0.00f},  // tabDimmedSelectedOverline
        {0.26f, 0.59f, 0.98f, 0.70f},  // dockingPreview
        {0.06f, 0.06f, 0.06f, 1.00f},  // dockingEmptyBg
    };
    return colors;
}

// Needs a current ImGui context, since both the IO and the style belong to it. The sizes are plain
// numbers without the font scale, and a second call overwrites any scaling applied to them in
// between.
void applyStyle() {
    ImGuiIO& io = ImGui::GetIO();
    // Adds keyboard navigation and leaves the other configuration flags as they are.
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    // A click on a drag widget, released without moving, turns it into a text field.
    io.ConfigDragClickToInputText = true;

    ImGuiStyle& style = ImGui::GetStyle();
    style.WindowPadding = ImVec2(6, 6);
    style.WindowRounding = 1;
    style.WindowBorderSize = 1;
    style.WindowTitleAlign = ImVec2(0.5f, 0.5f);
    style.WindowMenuButtonPosition = ImGuiDir_Right;
    style.ChildRounding = 1;
    style.ChildBorderSize = 0;
    style.PopupRounding = 1;
    // Popups have no border by default; the node list's popup editor pushes a width of its own.
    style.PopupBorderSize = 0;
    style.FramePadding = ImVec2(8, 4);
    style.FrameRounding = 2;
    style.FrameBorderSize = 0;
    style.ItemSpacing = ImVec2(4, 4);
    style.ItemInnerSpacing = ImVec2(4, 2);
    // Fractional vertical padding keeps table rows tight. The node list pushes its own value for
    // its rows.
    style.CellPadding = ImVec2(0, 0.6f);
    style.TouchExtraPadding = ImVec2(0, 0);
    style.IndentSpacing = 15;
    style.ScrollbarSize = 10;
    style.ScrollbarRounding = 1;
    style.GrabMinSize = 4;
    style.GrabRounding = 1;
    // On logarithmic sliders whose range crosses zero, this is the size in pixels of the zone that
    // snaps to zero.
    style.LogSliderDeadzone = 1;
    style.TabRounding = 3;
    style.TabBorderSize = 0;
    style.ColorButtonPosition = ImGuiDir_Right;
    style.ButtonTextAlign = ImVec2(0.5f, 0.5f);
    style.SelectableTextAlign = ImVec2(0, 0);
    style.DisplaySafeAreaPadding = ImVec2(3, 3);

    // The slots are written one by one, so a colour that is not assigned here keeps the value it
    // had before.
    ImVec4* c = style.Colors;
    c[ImGuiCol_Text] = ImVec4(0.72f, 0.72f, 0.72f, 1.00f);
    c[ImGuiCol_TextDisabled] = ImVec4(0.52f, 0.52f, 0.52f, 1.00f);
    c[ImGuiCol_WindowBg] = ImVec4(0.16f, 0.16f, 0.16f, 1.00f);
    // Same grey as the window, so child regions do not stand out from it.
    c[ImGuiCol_ChildBg] = ImVec4(0.16f, 0.16f, 0.16f, 1.00f);
    c[ImGuiCol_PopupBg] = ImVec4(0.12f, 0.12f, 0.12f, 1.00f);
    c[ImGuiCol_Border] = ImVec4(0.12f, 0.12f, 0.12f, 1.00f);
    c[ImGuiCol_BorderShadow] = ImVec4(0.00f, 0.00f, 0.00f, 0.00f);
    c[ImGuiCol_FrameBg] = ImVec4(0.10f, 0.10f, 0.10f, 1.00f);
    // Hovered and active frames share one colour, so a field looks the same in both states.
    c[ImGuiCol_FrameBgHovered] = ImVec4(0.12f, 0.12f, 0.12f, 1.00f);
    c[ImGuiCol_FrameBgActive] = ImVec4(0.12f, 0.12f, 0.12f, 1.00f);
    c[ImGuiCol_TitleBg] = ImVec4(0.12f, 0.12f, 0.12f, 1.00f);
    // Equal to the unfocused title colour, so the title bar does not show which window has the
    // focus.
    c[ImGuiCol_TitleBgActive] = ImVec4(0.12f, 0.12f, 0.12f, 1.00f);
    c[ImGuiCol_TitleBgCollapsed] = ImVec4(0.12f, 0.12f, 0.12f, 1.00f);
    c[ImGuiCol_MenuBarBg] = ImVec4(0.12f, 0.12f, 0.12f, 1.00f);
    // Alpha is 0, so the track is invisible and its red never shows; only the grab is drawn.
    c[ImGuiCol_ScrollbarBg] = ImVec4(0.72f, 0.17f, 0.17f, 0.00f);
    c[ImGuiCol_ScrollbarGrab] = ImVec4(0.10f, 0.10f, 0.10f, 1.00f);
    c[ImGuiCol_ScrollbarGrabHovered] = ImVec4(0.25f, 0.25f, 0.25f, 1.00f);
    c[ImGuiCol_ScrollbarGrabActive] = ImVec4(0.26f, 0.26f, 0.26f, 1.00f);
    c[ImGuiCol_CheckMark] = ImVec4(0.14f, 0.39f, 0.69f, 1.00f);
    // This blue is also the text selection colour, and NodeList uses it for its rows. A grab being
    // dragged turns orange.
    c[ImGuiCol_SliderGrab] = ImVec4(0.11f, 0.25f, 0.42f, 1.00f);
    c[ImGuiCol_SliderGrabActive] = ImVec4(0.63f, 0.41f, 0.04f, 1.00f);
    c[ImGuiCol_Button] = ImVec4(0.19f, 0.19f, 0.19f, 1.00f);
    c[ImGuiCol_ButtonHovered] = ImVec4(0.25f, 0.25f, 0.25f, 1.00f);
    c[ImGuiCol_ButtonActive] = ImVec4(0.26f, 0.26f, 0.26f, 1.00f);
    // The header greys are close to the window's 0.16, so selected rows are barely marked unless a
    // panel pushes stronger colours, as NodeList::draw does.
    c[ImGuiCol_Header] = ImVec4(0.13f, 0.13f, 0.13f, 1.00f);
    c[ImGuiCol_HeaderHovered] = ImVec4(0.14f, 0.14f, 0.14f, 1.00f);
    c[ImGuiCol_HeaderActive] = ImVec4(0.15f, 0.15f, 0.15f, 1.00f);
    // All three separator states match the window background, so separators act as spacing there
    // and show only on other backgrounds.
    c[ImGuiCol_Separator] = ImVec4(0.16f, 0.16f, 0.16f, 1.00f);
    c[ImGuiCol_SeparatorHovered] = ImVec4(0.16f, 0.16f, 0.16f, 1.00f);
    c[ImGuiCol_SeparatorActive] = ImVec4(0.16f, 0.16f, 0.16f, 1.00f);
    // Almost transparent at rest; the grip becomes visible when hovered.
    c[ImGuiCol_ResizeGrip] = ImVec4(0.47f, 0.77f, 0.83f, 0.04f);
    c[ImGuiCol_ResizeGripHovered] = ImVec4(0.10f, 0.40f, 0.75f, 0.50f);
    c[ImGuiCol_ResizeGripActive] = ImVec4(0.10f, 0.40f, 0.75f, 0.50f);
    c[ImGuiCol_Tab] = ImVec4(0.19f, 0.19f, 0.19f, 1.00f);
    c[ImGuiCol_TabHovered] = ImVec4(0.23f, 0.23f, 0.23f, 1.00f);
    // This library's names of the selected and the dimmed tabs.
    c[ImGuiCol_TabActive] = ImVec4(0.23f, 0.23f, 0.23f, 1.00f);
    c[ImGuiCol_TabUnfocused] = ImVec4(0.19f, 0.19f, 0.19f, 1.00f);
    // Same as the active tab, so the selected tab keeps its look when its window loses the focus.
    c[ImGuiCol_TabUnfocusedActive] = ImVec4(0.23f, 0.23f, 0.23f, 1.00f);
    c[ImGuiCol_PlotLines] = ImVec4(0.95f, 0.95f, 0.95f, 1.00f);
    c[ImGuiCol_PlotLinesHovered] = ImVec4(0.09f, 0.09f, 0.09f, 1.00f);
    c[ImGuiCol_PlotHistogram] = ImVec4(0.95f, 0.95f, 0.95f, 1.00f);
    c[ImGuiCol_PlotHistogramHovered] = ImVec4(0.09f, 0.09f, 0.09f, 1.00f);
    c[ImGuiCol_TableHeaderBg] = ImVec4(0.19f, 0.19f, 0.20f, 1.00f);
    c[ImGuiCol_TableBorderStrong] = ImVec4(0.31f, 0.31f, 0.35f, 1.00f);
    c[ImGuiCol_TableBorderLight] = ImVec4(0.23f, 0.23f, 0.25f, 1.00f);
    c[ImGuiCol_TableRowBg] = ImVec4(0.13f, 0.13f, 0.13f, 1.00f);
    // Used for every other row, in tables that ask for row backgrounds.
    c[ImGuiCol_TableRowBgAlt] = ImVec4(0.17f, 0.17f, 0.17f, 1.00f);
    c[ImGuiCol_TextSelectedBg] = ImVec4(0.11f, 0.25f, 0.42f, 1.00f);
    c[ImGuiCol_DragDropTarget] = ImVec4(1.00f, 1.00f, 0.00f, 1.00f);
    c[ImGuiCol_NavHighlight] = ImVec4(0.26f, 0.59f, 0.98f, 1.00f);
    c[ImGuiCol_NavWindowingHighlight] = ImVec4(1.00f, 1.00f, 1.00f, 1.00f);
    c[ImGuiCol_NavWindowingDimBg] = ImVec4(0.80f, 0.80f, 0.80f, 1.00f);
    // Black at 78 percent, which strongly darkens what lies behind a modal window.
    c[ImGuiCol_ModalWindowDimBg] = ImVec4(0.00f, 0.00f, 0.00f, 0.78f);
}

}  // namespace hl::korvel_gui
