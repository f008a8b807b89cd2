/*
 * Puts the shared link row into a widget of its own and turns its two links into assignments to
 * the node's "dir" input. Each slot looks the input up by name when it runs, so only the node is
 * kept.
 */
#include "korvel_gui/autoui/dir_browse.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>

#include "korvel_gui/autoui/browse_links.h"
#include "korvel_sdk/input.h"

namespace hl::gui {

DirBrowse::DirBrowse(hl::korvel_sdk::Node node, AppCtx*, QWidget* parent)
    : QWidget(parent), m_node(node) {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(8);
    const BrowseLinks links = addBrowseLinks(this, grid);
    m_attrLabel = links.attrLabel;
    m_browseLink = links.browse;
    m_separator = links.separator;
    m_clearLink = links.clear;
    connect(m_browseLink, &QLabel::linkActivated, this, [this](const QString&) { browse(); });
    connect(m_clearLink, &QLabel::linkActivated, this, [this](const QString&) { clearDir(); });
}

void DirBrowse::browse() {
    const QString dir = QFileDialog::getExistingDirectory(this, QStringLiteral("Choose Dir"),
                                                          QString(), QFileDialog::ShowDirsOnly);
    // A cancelled dialog returns an empty string; going on would assign that and lose the folder
    // already set.
    if (dir.isEmpty()) return;
    hl::korvel_sdk::Input input = m_node.input("dir");
    // The temporary UTF-8 array, and with it the pointer, lasts only until the end of this
    // statement.
    input = dir.toUtf8().constData();
}

void DirBrowse::clearDir() {
    hl::korvel_sdk::Input input = m_node.input("dir");
    input = "";
}

}  // namespace hl::gui
