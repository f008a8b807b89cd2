/*
 * Builds a row of rich-text links in a grid the caller supplies and hands back plain pointers to
 * its labels. The caller connects their linkActivated signals, while Qt parenting to `owner`
 * decides how long they live.
 */
#include "korvel_gui/autoui/browse_links.h"

#include <QGridLayout>
#include <QLabel>

#include "korvel_gui/autoui/attr_ui.h"

namespace hl::gui {

namespace {

QLabel* link(QWidget* parent, const char* name, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    // With no context menu of its own, a right click on the label is passed on to the parent
    // widget.
    label->setContextMenuPolicy(Qt::NoContextMenu);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse |
                                   Qt::LinksAccessibleByKeyboard);
    return label;
}

}  // namespace

BrowseLinks addBrowseLinks(QWidget* owner, QGridLayout* grid) {
    BrowseLinks links;
    links.attrLabel = new QLabel(owner);
    links.attrLabel->setObjectName(QStringLiteral("AttrLabel"));
    links.attrLabel->setAlignment(Qt::AlignRight | Qt::AlignHCenter | Qt::AlignVCenter);
    links.attrLabel->setFixedSize(AttrUI::labelWidth() + 4, AttrUI::rowHeight() + 4);
    links.browse =
        link(owner, "BrowsePath",
             QStringLiteral("<a href=\"browse-path\" style=\"color:goldenrod\">Browse</a>"));
    links.separator = new QLabel(QStringLiteral("|"), owner);
    links.separator->setMargin(0);
    links.separator->setFixedWidth(4);
    links.separator->setStyleSheet(QStringLiteral("margin:0;padding:0;color:#666;font-weight:bold"));
    links.clear = link(owner, "ClearPath",
                       QStringLiteral("<a href=\"clear-path\" style=\"color:goldenrod\">Clear</a>"));
    grid->addWidget(links.attrLabel, 0, 0);
    grid->addWidget(links.browse, 0, 1);
    grid->addWidget(links.separator, 0, 2);
    grid->addWidget(links.clear, 0, 3);
    // The Clear column takes the spare width, so widening the row doesn't push the separator and
    // Clear away from Browse.
    grid->setColumnStretch(3, 1);
    return links;
}

}  // namespace hl::gui
