/*
 * Registers itself as an observer of the selection history it owns, so a selection change ends in
 * onSelectionChanged. That logs the selection, looks up the first name, and either clears the
 * editor or stores the node and refreshes the header. The attribute grid is handed out through
 * attrsLayout for others to fill; clear() empties it. The scene is fetched from the context on
 * each request, so the context must outlive the editor's use.
 */
#pragma once

// A minimal node editor for the GUI suites: both editor interfaces over a plain widget with a
// header and an attribute grid. It records every selection it is told and shows the first named
// node of the scene.

#include <QGridLayout>
#include <QLabel>
#include <QLayoutItem>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>
#include <string>
#include <vector>

#include "korvel_gui/panels/node_editor_iface.h"
#include "korvel_gui/windows/app_ctx.h"
#include "korvel_gui/windows/selection_history.h"

namespace korvel_gui_test {

class TestEditor : public QWidget, public hl::gui::INodeEditor, public hl::gui::ISelectionObserver {
public:
    /// One entry per selection told: the names joined by commas, "|", the context.
    std::vector<std::string> told;
    int headerUpdates = 0;

    explicit TestEditor(hl::gui::AppCtx* ctx, QWidget* parent = nullptr)
        : QWidget(parent), m_ctx(ctx) {
        auto* column = new QVBoxLayout(this);
        m_icon = new QLabel(this);
        m_type = new QLabel(this);
        m_name = new QLineEdit(this);
        m_attrs = new QWidget(this);
        // Built on m_attrs, the grid becomes that widget's layout, so hiding m_attrs hides all the
        // rows at once.
        m_grid = new QGridLayout(m_attrs);
        column->addWidget(m_icon);
        column->addWidget(m_type);
        column->addWidget(m_name);
        column->addWidget(m_attrs);
        m_history.addObserver(this);
    }
    // The history is a member and still alive in this body, so the observer can be removed before
    // the history is destroyed.
    ~TestEditor() override { m_history.removeObserver(this); }

    void onSelectionChanged(hl::StringVector names, hl::String context) override {
        // Recorded before the lookup, so names the scene does not know are logged as well. Names a
        // and b from "nodelist" give "a,b|nodelist".
        told.push_back(std::string(names.join(",").buf()) + "|" + context.buf());
        const hl::korvel_sdk::Node next =
            names.empty() ? hl::korvel_sdk::Node() : scene().findNode(names.front());
        if (next.isNull()) {
            clear();
            return;
        }
        m_node = next;
        updateHeader();
        m_attrs->show();
    }

    void updateHeader() override {
        // Counts calls, not changes: a repeat with the same node, or with none, adds one too.
        ++headerUpdates;
        // buf() points into a temporary string that lives until the end of the statement; fromUtf8
        // copies the text before then.
        m_type->setText(QString::fromUtf8(m_node.isNull() ? "" : m_node.type().buf()));
        m_name->setText(QString::fromUtf8(m_node.isNull() ? "" : m_node.name().buf()));
    }
    void clear() override {
        m_node = hl::korvel_sdk::Node();
        // takeAt unlinks the item and passes ownership to the caller, so the widget and its item
        // are both deleted here. Taking index 0 each time works because the remaining items move
        // down. An item without a widget yields null, which delete ignores.
        while (QLayoutItem* item = m_grid->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        m_attrs->hide();
    }
    void refresh() override { hl::gui::refreshEditor(*this, *this); }
    QLabel* iconLabel() override { return m_icon; }
    QLabel* typeLabel() override { return m_type; }
    QLineEdit* nameEdit() override { return m_name; }
    QGridLayout* attrsLayout() override { return m_grid; }
    hl::korvel_sdk::Node node() override { return m_node; }
    hl::korvel_sdk::Scene scene() override { return m_ctx->scene(); }
    hl::gui::AppCtx* appCtx() override { return m_ctx; }
    hl::gui::SelectionHistory* selectionHistory() override { return &m_history; }
    // This is a flag, not a counter: after two suspends, a single resumeUpdates turns painting
    // back on.
    void suspendUpdates() override { setUpdatesEnabled(false); }
    void resumeUpdates() override { setUpdatesEnabled(true); }

private:
    // Not owned; the widgets below belong to their Qt parents.
    hl::gui::AppCtx* m_ctx;
    hl::gui::SelectionHistory m_history;
    hl::korvel_sdk::Node m_node;
    QLabel* m_icon = nullptr;
    QLabel* m_type = nullptr;
    QLineEdit* m_name = nullptr;
    QWidget* m_attrs = nullptr;
    QGridLayout* m_grid = nullptr;
};

}  // namespace korvel_gui_test
