#pragma once

// The node editor suites' scene: the settings with a camera (sensor with tone mapping, thin lens
// with a grating filter, region), a colour dome, a sun and a beauty pass; a second camera with
// no parts, an unused sensor, two materials, an xform with two mesh children. One NodeEditor
// bound to it, shown at 360 x 480.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <memory>
#include <string>
#include <vector>

#include "korvel_gui/autoui/attr_ui.h"
#include "korvel_gui/panels/node_editor.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/scene.h"
#include "tests/korvel_gui/support/test_app_ctx.h"

namespace korvel_gui_test {

/// A context whose render panel answers a region pick with a fixed rectangle.
class RegionPickCtx : public TestAppCtx {
public:
    bool pickAnswers = true;
    int rect[4] = {3, 4, 50, 60};

    bool applyIprScale(int* x, int* y, int* w, int* h) override {
        calls.push_back("applyIprScale");
        if (!currentPass || !pickAnswers) return false;
        *x = rect[0];
        *y = rect[1];
        *w = rect[2];
        *h = rect[3];
        return true;
    }
};

class NodeEditorScene : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scene.loadDefs(hl::String()));
        buildScene();
        scene.enableUndo();
        scene.clearUndo();
        editor = std::make_unique<hl::gui::NodeEditor>(&ctx, nullptr);
        editor->resize(360, 480);
        editor->setScene(scene);
        editor->show();
    }
    void TearDown() override {
        editor.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    hl::korvel_sdk::Node make(const char* type, const char* name) {
        hl::korvel_sdk::Node node = scene.createNode(type, name, name);
        EXPECT_FALSE(node.isNull()) << type;
        return node;
    }

    void buildScene() {
        hl::korvel_sdk::Node settings = scene.settings(true);
        hl::korvel_sdk::Node cam = make("camera", "cam");
        hl::korvel_sdk::Node sensor = make("sensor", "sensor");
        hl::korvel_sdk::Node lens = make("thinLens", "lens");
        hl::korvel_sdk::Node region = make("region", "region");
        hl::korvel_sdk::Node tone = make("tonemapping", "tone");
        ASSERT_TRUE(cam.input("sensor").setNode(sensor));
        ASSERT_TRUE(cam.input("lens").setNode(lens));
        ASSERT_TRUE(cam.input("region").setNode(region));
        ASSERT_TRUE(sensor.input("tonemapping").setNode(tone));
        grating = make("gratingFilter", "grating");
        lens.input("filters").appendElement();
        ASSERT_TRUE(lens.input("filters").input(uint64_t(0)).setNode(grating));
        ASSERT_TRUE(settings.input("camera").setNode(cam));
        ASSERT_TRUE(settings.input("environment").setNode(make("colorDome", "dome")));
        ASSERT_TRUE(settings.input("sun").setNode(make("sun", "sun")));
        ASSERT_TRUE(settings.input("beautyPass").setNode(make("beautyPass", "beauty")));
        make("camera", "cam2");
        make("sensor", "spareSensor");
        make("thinLens", "spareLens");
        make("lambert", "wood");
        make("pbr", "chrome");
        hl::korvel_sdk::Node group = make("xform", "group");
        ASSERT_TRUE(make("mesh", "meshA").parentTo(group));
        make("mesh", "meshB");
        make("mesh", "meshC");
    }

    /// Shows the node as the node list would.
    void show(const char* name) {
        editor->recordSelection(hl::String(name), hl::String("nodelist"));
    }
    hl::korvel_sdk::Node node(const char* name) { return scene.findNode(name); }
    /// The rows of the panel now shown.
    QList<hl::gui::AttrUI*> rows() const {
        return editor->attrsPanel()->findChildren<hl::gui::AttrUI*>();
    }
    /// The row of the shown panel for the named input; null when none.
    hl::gui::AttrUI* row(const char* input) const {
        for (hl::gui::AttrUI* r : rows())
            if (r->input().name() == hl::String(input)) return r;
        return nullptr;
    }
    /// The tab buttons' tool tips in order, the checked one marked with "*".
    std::vector<std::string> tabs() const {
        std::vector<std::string> tips;
        auto* row = editor->tabsPanel()->layout();
        for (int i = 0; i < row->count(); ++i) {
            auto* button = qobject_cast<QPushButton*>(row->itemAt(i)->widget());
            if (!button) continue;
            tips.push_back(button->toolTip().toStdString() + (button->isChecked() ? "*" : ""));
        }
        return tips;
    }
    QList<QPushButton*> tabButtons() const {
        QList<QPushButton*> buttons;
        auto* row = editor->tabsPanel()->layout();
        for (int i = 0; i < row->count(); ++i)
            if (auto* b = qobject_cast<QPushButton*>(row->itemAt(i)->widget())) buttons.append(b);
        return buttons;
    }
    std::string header() const {
        return (editor->typeLabel()->text() + " " + editor->nameEdit()->text()).toStdString();
    }

    RegionPickCtx ctx;
    hl::korvel_sdk::Scene scene = ctx.scene();
    hl::korvel_sdk::Node grating;
    std::unique_ptr<hl::gui::NodeEditor> editor;
};

}  // namespace korvel_gui_test
