#pragma once

#include <QString>
#include <QWidget>

#include "hl/string.h"
#include "hl/string_vector.h"
#include "korvel_sdk/scene.h"

class QGridLayout;
class QHBoxLayout;
class QLineEdit;
class QPushButton;

namespace hl::gui {

class AppCtx;
class NodeList;

/// One node list panel of the main window ("Nodes", "Materials", ...): a tool bar with the
/// filter field and the hide-unreferenced toggle above its NodeList. The toggle is remembered
/// per panel title; the filter is not. Re-emits the list's nodesSelected.
class NodeListEditor : public QWidget {
    Q_OBJECT

public:
    NodeListEditor(AppCtx* ctx, QString title, hl::StringVector types, QWidget* parent);
    ~NodeListEditor() override;

    /// Rebuilds the list for the scene.
    void setScene(hl::korvel_sdk::Scene scene);
    /// Makes the named nodes the list's selection; `ctx` says where the selection came from.
    void selectNode(hl::String name, hl::String ctx);
    void selectNodes(hl::StringVector names, hl::String ctx);

    QString title() const { return m_title; }
    NodeList* list() const { return m_list; }
    QLineEdit* filterEdit() const { return m_filterEdit; }
    QPushButton* hideButton() const { return m_hideButton; }

signals:
    void nodesSelected(hl::StringVector nodeNames, hl::String ctx);

private:
    QString settingsKey() const;

    QString m_title;
    NodeList* m_list = nullptr;
    QGridLayout* m_grid = nullptr;
    QWidget* m_toolBar = nullptr;
    QHBoxLayout* m_toolBarLayout = nullptr;
    QLineEdit* m_filterEdit = nullptr;
    QPushButton* m_hideButton = nullptr;
    AppCtx* m_ctx = nullptr;
};

}  // namespace hl::gui
