/*
 * Shows help in a slightly smaller font, caching each page under the node's type; the first node
 * shown of a type supplies the page for all later ones.
 */
#include "korvel_gui/panels/help_viewer.h"

#include "korvel_gui/panels/help_page.h"

namespace hl::gui {

HelpViewer::HelpViewer(QWidget* parent) : QTextBrowser(parent) {
    QFont smaller = font();
    smaller.setPointSizeF(smaller.pointSizeF() * 0.92f);
    setFont(smaller);
}

void HelpViewer::showNodeHelp(hl::korvel_sdk::Node node) {
    const hl::String type = node.type();
    if (const auto* cached = m_pages.find(type)) {
        setHtml(QString::fromUtf8(cached->value.buf()));
        return;
    }
    const hl::String& page = m_pages.set(type, nodeHelpPage(node));
    setHtml(QString::fromUtf8(page.buf()));
}

}  // namespace hl::gui
