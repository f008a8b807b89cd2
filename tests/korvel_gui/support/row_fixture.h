#pragma once

// What the attribute row suites share: the test application context's scene with the built-in
// definitions and the small row test types ("rowInputs": one input per row kind, "rowOutputs":
// an output of every type an output can have), undo on, a test editor, and a host widget the
// rows live in.

#include <gtest/gtest.h>

#include <QFile>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>

#include "korvel_gui/autoui/attr_ui.h"
#include "korvel_sdk/scene.h"
#include "tests/korvel_gui/support/test_app_ctx.h"
#include "tests/korvel_gui/support/test_editor.h"

namespace korvel_gui_test {

/// A row that shows nothing of its own and counts its refreshes.
class CountingRow : public hl::gui::AttrUI {
public:
    int updates = 0;
    CountingRow(hl::gui::INodeEditor* editor, hl::korvel_sdk::Input input, hl::gui::AppCtx* ctx,
                hl::gui::SelectionHistory* history, QWidget* parent)
        : AttrUI(editor, input, ctx, history, parent) {
        finish();
        updates = 0;
    }
    void update() override { ++updates; }
    using AttrUI::beginUndoGroup;
    using AttrUI::endUndoGroup;
};

class RowFixture : public testing::Test {
protected:
    TestAppCtx ctx;
    hl::korvel_sdk::Scene scene = ctx.scene();
    std::unique_ptr<TestEditor> editor;
    QWidget host;
    QVBoxLayout* column = new QVBoxLayout(&host);

    void SetUp() override {
        ASSERT_TRUE(scene.loadDefs(""));
        QFile file(QStringLiteral(KORVEL_GUI_TEST_DATA_DIR "/row_types.knd"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        ASSERT_TRUE(scene.parseDefs(hl::String(file.readAll().constData())));
        scene.enableUndo();
        editor = std::make_unique<TestEditor>(&ctx);
        host.resize(480, 200);
    }

    hl::korvel_sdk::Node make(const char* type, const char* name) {
        hl::korvel_sdk::Node node = scene.createNode(type, name, "");
        EXPECT_TRUE(node) << type;
        return node;
    }

    /// A row of that class for the input, in the host.
    template <class Row>
    Row* row(hl::korvel_sdk::Input input) {
        auto* r = new Row(editor.get(), input, &ctx, editor->selectionHistory(), &host);
        column->addWidget(r);
        return r;
    }

    /// Whether the widget shows when its row does.
    static bool shown(const QWidget* w) { return w->isVisibleTo(w->parentWidget()); }
};

}  // namespace korvel_gui_test
