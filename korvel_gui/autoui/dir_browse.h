#pragma once

#include <QWidget>

#include "korvel_sdk/node.h"

class QLabel;

namespace hl::gui {

class AppCtx;

/// The "Browse" and "Clear" links under the "dir" row of a folder node.
class DirBrowse : public QWidget {
    Q_OBJECT

public:
    /// `ctx` is not used.
    DirBrowse(hl::korvel_sdk::Node node, AppCtx* ctx, QWidget* parent);

    QLabel* browseLink() const { return m_browseLink; }
    QLabel* clearLink() const { return m_clearLink; }

public slots:
    void browse();
    void clearDir();

private:
    hl::korvel_sdk::Node m_node;
    QLabel* m_attrLabel = nullptr;
    QLabel* m_browseLink = nullptr;
    QLabel* m_separator = nullptr;
    QLabel* m_clearLink = nullptr;
};

}  // namespace hl::gui
