#include "korvel_gui/autoui/dir_browse.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>

#include "korvel_gui/autoui/attr_ui.h"

namespace hl::gui {

namespace {

QLabel* link(QWidget* parent, const char* name, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setContextMenuPolicy(Qt::NoContextMenu);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse |
                                   Qt::LinksAccessibleByKeyboard);
    return label;
}

}  // namespace

DirBrowse::DirBrowse(hl::korvel_sdk::Node node, AppCtx*, QWidget* parent)
    : QWidget(parent), m_node(node) {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(8);
    m_attrLabel = new QLabel(this);
    m_attrLabel->setObjectName(QStringLiteral("AttrLabel"));
    m_attrLabel->setAlignment(Qt::AlignRight | Qt::AlignHCenter | Qt::AlignVCenter);
    m_attrLabel->setFixedSize(AttrUI::labelWidth() + 4, AttrUI::rowHeight() + 4);
    m_browseLink =
        link(this, "BrowsePath",
             QStringLiteral("<a href=\"browse-path\" style=\"color:goldenrod\">Browse</a>"));
    m_separator = new QLabel(QStringLiteral("|"), this);
    m_separator->setMargin(0);
    m_separator->setFixedWidth(4);
    m_separator->setStyleSheet(QStringLiteral("margin:0;padding:0;color:#666;font-weight:bold"));
    m_clearLink =
        link(this, "ClearPath",
             QStringLiteral("<a href=\"clear-path\" style=\"color:goldenrod\">Clear</a>"));
    grid->addWidget(m_attrLabel, 0, 0);
    grid->addWidget(m_browseLink, 0, 1);
    grid->addWidget(m_separator, 0, 2);
    grid->addWidget(m_clearLink, 0, 3);
    grid->setColumnStretch(3, 1);
    connect(m_browseLink, &QLabel::linkActivated, this, [this](const QString&) { browse(); });
    connect(m_clearLink, &QLabel::linkActivated, this, [this](const QString&) { clearDir(); });
}

void DirBrowse::browse() {
    const QString dir = QFileDialog::getExistingDirectory(this, QStringLiteral("Choose Dir"),
                                                          QString(), QFileDialog::ShowDirsOnly);
    if (dir.isEmpty()) return;
    hl::korvel_sdk::Input input = m_node.input("dir");
    input = dir.toUtf8().constData();
}

void DirBrowse::clearDir() {
    hl::korvel_sdk::Input input = m_node.input("dir");
    input = "";
}

}  // namespace hl::gui
