// The node editor's tabs row and the region row of "region" nodes.
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "korvel_gui/autoui/to_qstring.h"
#include "korvel_gui/panels/node_editor.h"
#include "korvel_gui/panels/selection_contexts.h"
#include "korvel_gui/windows/app_ctx.h"
#include "korvel_gui/windows/icons.h"
#include "korvel_gui/windows/message_box.h"

namespace hl::gui {

using hl::korvel_sdk::Node;
using hl::korvel_sdk::Scene;
using hl::korvel_sdk::Vec2;

namespace {

// "camera" is in both groups. onSelectionChanged tries this one first, so a camera with a sensor,
// lens or region gets the camera tabs, and one without them falls back to the settings tabs.
hl::StringVector cameraGroup() {
    return hl::StringVector{"camera", "lens", "sensor", "tonemapping", "region"};
}

hl::StringVector settingsGroup() {
    return hl::StringVector{"settings", "camera", "environment", "sun", "beautyPass"};
}

// An empty node gives an empty node, so links can be followed in a chain: without a sensor, asking
// for its "tonemapping" is still valid and yields nothing.
Node linked(const Node& node, const char* input) {
    return node.isNull() ? Node() : node.input(input).asNode();
}

/// The first camera of the scene whose link of that kind leads to the node.
Node cameraOf(Scene scene, const Node& part) {
    const auto points = [&](const Node& camera) {
        if (part.isTypeOf(hl::String("sensor"))) return linked(camera, "sensor") == part;
        if (part.isTypeOf(hl::String("lens"))) return linked(camera, "lens") == part;
        if (part.isTypeOf(hl::String("region"))) return linked(camera, "region") == part;
        // Tone mapping is linked from the sensor, not from the camera, so this case follows two
        // links.
        if (part.isTypeOf(hl::String("tonemapping"))) {
            const Node sensor = linked(camera, "sensor");
            return !sensor.isNull() && sensor.input("tonemapping").asNode() == part;
        }
        return false;
    };
    // When two cameras share a lens, the one that comes first in the scene's list supplies the
    // tabs.
    for (const Node& camera : scene.nodes(hl::String("camera"))) {
        if (points(camera)) return camera;
    }
    return Node();
}

/// The scene's settings when the node is the settings or one of the nodes they name.
Node settingsOf(Scene scene, const Node& node) {
    if (node.isTypeOf(hl::String("settings"))) return node;
    // Belonging to the right type is not enough: a second camera that is not scene.camera() yields
    // an empty node, and showSettingsTabs then leaves the row alone.
    const bool own = (node.isTypeOf(hl::String("camera")) && node == scene.camera()) ||
                     (node.isTypeOf(hl::String("environment")) && node == scene.environment()) ||
                     (node.isTypeOf(hl::String("sun")) && node == scene.sun()) ||
                     (node.isTypeOf(hl::String("beautyPass")) && node == scene.beautyPass());
    return own ? scene.settings() : Node();
}

}  // namespace

void NodeEditor::addTabButton(Node node) {
    if (node.isNull()) return;
    auto* button = new QPushButton(iconForNode(node), QString(), this);
    button->setObjectName(QStringLiteral("NodeEditorTabButton"));
    button->setToolTip(toQString(node.label(hl::String("auto"))));
    button->setCheckable(true);
    button->setChecked(node == m_node);
    m_tabsRow->addWidget(button, 0);
    const hl::String id = node.id();
    // A click has already toggled the checkable button when this runs, so the shown node's tab
    // would end up unchecked without the correction. The lambda keeps the id, which is what the
    // history takes.
    connect(button, &QPushButton::clicked, this, [this, button, id] {
        // The shown node's tab stays checked: the history drops the repeated selection.
        if (!m_node.isNull() && m_node.id() == id) button->setChecked(true);
        // Pushed directly instead of through recordSelection, so tabs keep working while recording
        // is off.
        m_history.push(id, hl::String(selection_ctx::NodeEditor));
    });
}

void NodeEditor::clearTabs() {
    // A tab's own click may have led here: its button goes later.
    while (QLayoutItem* item = m_tabsRow->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

// All checks come before clearTabs, so a false result leaves the row as it was. A camera with just
// a lens gets the tabs camera and lens, because addTabButton skips empty nodes; the scene's own
// camera has the settings tab in front.
bool NodeEditor::showCameraTabs() {
    if (m_node.isNull() || !m_node.isTypeOf(cameraGroup())) return false;
    const Node camera =
        m_node.isTypeOf(hl::String("camera")) ? m_node : cameraOf(m_scene, m_node);
    if (camera.isNull()) return false;
    const Node settings = camera == m_scene.camera() ? m_scene.settings() : Node();
    const Node lens = linked(camera, "lens");
    const Node sensor = linked(camera, "sensor");
    const Node region = linked(camera, "region");
    const Node tonemapping = linked(sensor, "tonemapping");
    if (sensor.isNull() && lens.isNull() && region.isNull()) return false;
    clearTabs();
    for (const Node& tab : {settings, camera, sensor, lens, region, tonemapping}) addTabButton(tab);
    return true;
}

bool NodeEditor::showSettingsTabs() {
    if (m_node.isNull() || !m_node.isTypeOf(settingsGroup())) {
        // A camera part without a camera keeps the tabs shown before, as a settings-group
        // node without settings does; only a node of neither group empties the row.
        if (m_node.isNull() || !m_node.isTypeOf(cameraGroup())) clearTabs();
        return false;
    }
    const Node settings = settingsOf(m_scene, m_node);
    // This return and the next precede clearTabs, so a failed lookup does not empty the row. The
    // settings node alone does not count as a set of tabs: at least one of its four links must
    // lead somewhere.
    if (settings.isNull()) return false;
    const Node camera = linked(settings, "camera");
    const Node environment = linked(settings, "environment");
    const Node sun = linked(settings, "sun");
    const Node beautyPass = linked(settings, "beautyPass");
    if (camera.isNull() && environment.isNull() && sun.isNull() && beautyPass.isNull())
        return false;
    clearTabs();
    for (const Node& tab : {settings, camera, environment, sun, beautyPass}) addTabButton(tab);
    return true;
}

bool NodeEditor::addRegionRow() {
    if (m_node.isNull() || !m_node.isTypeOf(hl::String("region"))) return false;
    auto* row = new QHBoxLayout();
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(2);
    // rowCount is one past the last row in use, which puts this row below the generated ones. Once
    // the row is in the grid, the widgets added to it become children of the attribute panel and
    // go away with it.
    m_attrsGrid->addLayout(row, m_attrsGrid->rowCount(), 0);
    auto* labelSpacer = new QLabel(this);
    labelSpacer->setObjectName(QStringLiteral("AttrLabelSpacer"));
    auto* pick = new QPushButton(QStringLiteral("Pick"), this);
    pick->setObjectName(QStringLiteral("NodeCmdButton"));
    pick->setStatusTip(QStringLiteral("Use the mouse to pick a region rectangle."));
    auto* clear = new QPushButton(QStringLiteral("Clear"), this);
    clear->setObjectName(QStringLiteral("NodeCmdButton"));
    clear->setStatusTip(QStringLiteral("Clear the current region rectangle."));
    auto* rightSpacer = new QLabel(this);
    rightSpacer->setObjectName(QStringLiteral("AttrRightSpacer"));
    for (QWidget* widget : {static_cast<QWidget*>(labelSpacer), static_cast<QWidget*>(pick),
                            static_cast<QWidget*>(clear), static_cast<QWidget*>(rightSpacer)})
        row->addWidget(widget, 0);
    connect(pick, &QPushButton::clicked, this, &NodeEditor::pickRegion);
    connect(clear, &QPushButton::clicked, this, &NodeEditor::clearRegion);
    return true;
}

void NodeEditor::pickRegion() {
    if (!m_ctx->hasCurrentPass()) {
        util::showInformation(
            QStringLiteral("Pick region"),
            QStringLiteral("Cannot pick a region because there is not yet any rendered image."),
            this);
        return;
    }
    int x = 0, y = 0, width = 0, height = 0;
    // Fills the rectangle through the four pointers; on false the node is left unchanged.
    if (!m_ctx->applyIprScale(&x, &y, &width, &height)) return;
    if (m_node.isNull()) return;
    Scene scene = m_ctx->scene();
    // Both scopes last to the end of the method, so size and offset form one undo step. The undo
    // scope is declared last and therefore closes first, inside the event scope. A 100 by 50
    // rectangle at (10, 20) gives size {100, 50} and offset {10, 20}.
    Scene::EventScope events(scene);
    Scene::UndoScope undo(scene, hl::String("Set Region"), hl::String("Set Region"));
    m_node.input("size").set(Vec2{double(width), double(height)});
    m_node.input("offset").set(Vec2{double(x), double(y)});
}

// Writes the same two inputs as pickRegion within one step, so a single undo brings back the old
// size together with its offset.
void NodeEditor::clearRegion() {
    if (m_node.isNull()) return;
    // The undo list names a step by its undo text: the step reads "Clear Region" there.
    Scene::UndoScope undo(m_ctx->scene(), hl::String("Set Region"), hl::String("Clear Region"));
    m_node.input("size").set(Vec2{0.0, 0.0});
    m_node.input("offset").set(Vec2{0.0, 0.0});
}

}  // namespace hl::gui
