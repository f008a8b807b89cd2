#pragma once

#include <QTextBrowser>

#include "hl/hashmap.h"
#include "hl/string.h"
#include "korvel_sdk/node.h"

namespace hl::gui {

/// The panel that documents a node type. A type's page is built the first time it is shown and
/// kept for the viewer's life.
class HelpViewer : public QTextBrowser {
    Q_OBJECT

public:
    explicit HelpViewer(QWidget* parent = nullptr);

    /// Shows the page of the node's type.
    void showNodeHelp(hl::korvel_sdk::Node node);

    /// How many pages are kept.
    uint64_t cachedPages() const { return m_pages.size(); }

private:
    hl::ds::HashMap<hl::String, hl::String> m_pages;
};

}  // namespace hl::gui
