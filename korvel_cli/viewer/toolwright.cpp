/*
 * Puts the tool viewer's window together from five fixed panels and a growing list of extra node
 * editors, all sharing the one context `ctx`. The constructor loads the preview scene into that
 * context before onStart starts the fixed panels; extra editors are started as they are added.
 * Tool bar buttons and the mouse's side buttons end in the same history calls on the context.
 */
#include "korvel_cli/viewer/toolwright.h"

#include <cstdio>

#include "hl/log.h"
#include "korvel_cli/viewer/widgets.h"
#include "korvel_sdk/preview.h"
#include "korvel_sdk/scene.h"
#include "korvel_sdk/svg.h"

namespace hl::korvel_gui::tw {

namespace ks = hl::korvel_sdk;

namespace {

const char* const kUndoIcon = "\xef\x83\xa2";  // U+F0E2
const char* const kRedoIcon = "\xef\x80\x9e";  // U+F01E
const char* const kBackIcon = "\xef\x82\xa8";  // U+F0A8
const char* const kNextIcon = "\xef\x82\xa9";  // U+F0A9
const char* const kPlusIcon = "\xef\x81\x95";  // U+F055

// GLFW's fourth and fifth mouse buttons: the side buttons that browsers take for back and
// forward (this library has no keys for them).
constexpr int kBackButton = 3;
constexpr int kForwardButton = 4;

void tooltip(const char* text) {
    // Tests the item submitted last. SameLine submits none, so the tool bar can call it before
    // this and still test the button. The flag lets a disabled item show its text too.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", text);
}

void spacing() {
    // Spacing is an item of its own, so SameLine must follow it to keep the next button in the
    // row.
    ImGui::Spacing();
    ImGui::SameLine();
}

}  // namespace

Toolwright::Toolwright(hl::Args* a)
    : Window(a),
      console("console", "Console", &ctx),
      nodeList("nodeList", "Node List", &ctx),
      hierarchy("hierarchy", "Hierarchy", &ctx),
      nodeEditor("nodeEditor", "Node Editor", &ctx),
      viewport("viewport", "Viewport", &ctx),
      panels{&console, &nodeList, &hierarchy, &nodeEditor, &viewport} {
    printStartBanner(*this);
    ctx.loadScene(ks::previewPath());
    const ks::Svg greenDot = ks::Scene::renderSvg("greenDot", 30, 30, 0, false);
    const ks::Svg skyDome = ks::Scene::renderSvg("skyDome", 30, 30, 0, false);
    std::printf("greenDot: %s", greenDot.status().buf());
    std::printf("skyDome:  %s", skyDome.status().buf());
    // Pushes the lines out now, since standard output is buffered when it goes to a pipe or file.
    std::fflush(stdout);
}

void Toolwright::onStart() {
    for (Panel* p : panels) p->start();
}

void Toolwright::drawMenuBar() { drawPanelMenuBar(fileMenu, menuOrder(), demoOpen); }

void Toolwright::drawToolbar() {
    const ImVec2 autoSize(0, 0);
    if (dimButton(kUndoIcon, ctx.canUndo(), autoSize)) ctx.undo(1);
    ImGui::SameLine();
    tooltip("Undo");
    if (dimButton(kRedoIcon, ctx.canRedo(), autoSize)) ctx.redo(1);
    ImGui::SameLine();
    tooltip("Redo");
    spacing();
    if (dimButton(kBackIcon, ctx.canGoBack(), autoSize)) ctx.goBack();
    ImGui::SameLine();
    tooltip("Back");
    if (dimButton(kNextIcon, ctx.canGoForward(), autoSize)) ctx.goForward();
    ImGui::SameLine();
    tooltip("Next");
    spacing();
    for (Panel* p : menuOrder()) toggleButton(p->title, &p->open, autoSize);
    toggleButton("Demo", &demoOpen, autoSize);
    if (dimButton(kPlusIcon, true, autoSize)) addNodeEditor();
    ImGui::SameLine();
    tooltip("Create a new node editor panel");
    ImGui::Spacing();
}

NodeEditor& Toolwright::addNodeEditor() {
    // The number follows the list's length: with two extra editors the next id is "nodeEditor3".
    // Ids stay distinct as long as no entry is removed.
    const hl::String id = hl::String::format("nodeEditor%d", int(extraEditors.size()) + 1);
    extraEditors.push_back(std::make_unique<NodeEditor>(id, id.titleCased(true), &ctx));
    extraEditors.back()->start();
    // The list holds pointers, so this reference stays valid when the vector grows.
    return *extraEditors.back();
}

void Toolwright::drawStatusBar() { ImGui::LabelText("", "%s", ctx.status.buf()); }

void Toolwright::buildDockLayout(DockLayout& layout) {
    using Dir = DockLayout::Dir;
    DockLayout::PartId rest = -1, centre = -1, upperRight = -1, middle = -1;
    // Each fraction is a share of the part being split. Left takes 0.2 of the width, right 0.25 of
    // the remaining 0.8, again 0.2, which leaves 0.6 for the centre.
    const DockLayout::PartId left = layout.split(layout.root(), Dir::Left, 0.2f, &rest);
    const DockLayout::PartId right = layout.split(rest, Dir::Right, 0.25f, &centre);
    const DockLayout::PartId lowerRight = layout.split(right, Dir::Down, 0.65f, &upperRight);
    const DockLayout::PartId bottom = layout.split(centre, Dir::Down, 0.2f, &middle);
    // These names must match the panel titles given in the constructor.
    layout.dockWindow("Hierarchy", left);
    layout.dockWindow("Node Editor", lowerRight);
    layout.dockWindow("Node List", upperRight);
    layout.dockWindow("Console", bottom);
    layout.dockWindow("Viewport", middle);
}

void Toolwright::drawPanels() {
    for (Panel* p : panels) p->drawWindow();
    for (const std::unique_ptr<NodeEditor>& editor : extraEditors) editor->drawWindow();
    if (demoOpen) ImGui::ShowDemoWindow(&demoOpen);
    NodeEditor::closeDragGroupOnRelease();
    // One step per release; holding a button does not repeat.
    if (ImGui::IsMouseReleased(kBackButton)) {
        hl::logInfo("back");
        ctx.goBack();
    } else if (ImGui::IsMouseReleased(kForwardButton)) {
        // If both buttons are released in one frame, only the back step runs.
        hl::logInfo("next");
        ctx.goForward();
    }
}

}  // namespace hl::korvel_gui::tw
