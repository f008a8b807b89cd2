/*
 * Adds a link to a row placed inside a group; activating the link hands this row to the group's
 * showAllChildren().
 */
#include "korvel_gui/autoui/show_more_ui.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "korvel_gui/autoui/expando.h"

namespace hl::gui {

// The group serves both as parent widget and as the target of the link, so it exists as long as
// this row is its child.
ShowMoreUI::ShowMoreUI(INodeEditor* editor, hl::korvel_sdk::Input input, AppCtx* ctx,
                       SelectionHistory* history, Expando* group)
    : AttrUI(editor, input, ctx, history, group), m_arrayInput(input), m_group(group) {
    m_linkLabel = new QLabel(this);
    m_linkLabel->setObjectName(QStringLiteral("LinkLabel"));
    m_linkLabel->setContentsMargins(0, 0, 0, 0);
    m_linkLabel->setContextMenuPolicy(Qt::NoContextMenu);
    m_linkLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse |
                                         Qt::LinksAccessibleByKeyboard);
    layout()->addWidget(m_linkLabel, 0, layout()->count());
    m_linkLabel->setText(
        QStringLiteral("<a href=\"show-more\" style=\"color:goldenrod\">show more</a>"));
    m_linkLabel->setToolTip(QStringLiteral("Show more elements."));
    connect(m_linkLabel, &QLabel::linkActivated, this, &ShowMoreUI::linkActivated);
    finish();
    setLabelText(QStringLiteral("[...]"));
    prefsButton()->hide();
}

// The link's address is ignored because the label holds a single link. Without a group the click
// does nothing.
void ShowMoreUI::linkActivated(const QString&) {
    if (m_group) m_group->showAllChildren(this);
}

}  // namespace hl::gui
