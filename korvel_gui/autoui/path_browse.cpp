/*
 * Gives a path node a browse and a clear link and shows a thumbnail of its file, or a short text
 * when there is none to show. The links only write to the node; the label follows through the
 * observers. A change outside an event group calls updateInfo at once, while changes within a
 * group set m_changedInGroup and lead to one call when the outermost group ends. updateInfo looks
 * for the file, first as given and then in the search folders, and takes its picture from a cache
 * shared by all these widgets.
 */
#include "korvel_gui/autoui/path_browse.h"

#include <QGridLayout>
#include <QLabel>
#include <QPixmap>
#include <map>

#include "hl/fs.h"
#include "hl/path.h"
#include "korvel_gui/autoui/browse_links.h"
#include "korvel_gui/autoui/to_qstring.h"
#include "korvel_gui/windows/app_ctx.h"
#include "korvel_gui/windows/browse_for_file.h"
#include "korvel_sdk/enum_item.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/scene.h"

namespace hl::gui {

using hl::korvel_sdk::Input;
using hl::korvel_sdk::Node;

namespace {

constexpr int kThumbnailWidth = 200;

/// Thumbnails by canonical path for the program's run; a file keeps its first one.
std::map<hl::String, QPixmap>& thumbnails() {
    static std::map<hl::String, QPixmap> cache;
    return cache;
}

/// Types whose file is shown elsewhere (or is no image).
const hl::StringVector& typesWithoutInfo() {
    static const hl::StringVector types{"fileTexture", "imageDome", "pbr", "complexIor"};
    return types;
}

// The value held by the definition of the node's type, or an empty string when the scene has no
// such definition.
hl::String definitionDefault(const Node& node, const char* input) {
    const Node def = node.scene().findDef(node.type());
    return def ? def.input(input).asString() : hl::String();
}

}  // namespace

PathBrowse::PathBrowse(Node node, AppCtx* ctx, QWidget* parent)
    : QWidget(parent), m_node(node), m_ctx(ctx), m_scene(node.scene()) {
    m_grid = new QGridLayout(this);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setSpacing(8);
    const BrowseLinks links = addBrowseLinks(this, m_grid);
    m_attrLabel = links.attrLabel;
    m_browseLink = links.browse;
    m_separator = links.separator;
    m_clearLink = links.clear;
    m_infoLabel = new QLabel(this);
    m_infoLabel->setMargin(0);
    m_infoLabel->setFixedWidth(kThumbnailWidth);
    m_infoLabel->setStyleSheet(
        QStringLiteral("color:#50ffffff;font-style:italic;font-weight:500;"));
    m_grid->addWidget(m_infoLabel, 1, 1, 1, 3);
    // updateInfo skips these three types as well. It also skips "complexIor", whose label is not
    // hidden here and stays empty.
    if (node.isTypeOf(hl::StringVector{"fileTexture", "imageDome", "pbr"})) m_infoLabel->hide();

    connect(m_browseLink, &QLabel::linkActivated, this, [this](const QString&) { browse(); });
    connect(m_clearLink, &QLabel::linkActivated, this, [this](const QString&) { clearPath(); });
    m_node.subscribe(&m_observer);
    connect(&m_observer, &NodeObserver::inputChanged, this, [this](Input input) {
        if (!input.node().scene().inEventGroup())
            updateInfo();
        else
            m_changedInGroup = true;
    });
    // Setting a path is itself an event group: its end shows the new file once.
    m_scene.subscribe(&m_sceneObserver);
    // The flag filters out groups that did not touch this node. When an inner group ends,
    // inEventGroup is still true and the flag stays set for the end of the outer one.
    connect(&m_sceneObserver, &SceneObserver::endEventGroup, this, [this] {
        if (!m_changedInGroup || m_scene.inEventGroup()) return;
        m_changedInGroup = false;
        updateInfo();
    });
    updateInfo();
}

// Scene and node were given the addresses of the two observers, which are members, so both
// subscriptions end before the members are destroyed.
PathBrowse::~PathBrowse() {
    m_scene.unsubscribe(&m_sceneObserver);
    m_node.unsubscribe(&m_observer);
    m_node = Node();
}

void PathBrowse::browse() {
    bool cancelled = false;
    const hl::Path chosen = util::browseForFile(m_node, &cancelled, this);
    if (cancelled) return;
    m_node.setPath(chosen.dir(), chosen.file(false), chosen.ext(true));
}

// Puts "dir" and "file" back to the defaults of the node's definition, which need not be empty,
// and leaves "ext" as it is.
void PathBrowse::clearPath() {
    // Written input by input: setting a path without a file name would drop the extension.
    const hl::String label = m_node.label();
    const hl::String file = definitionDefault(m_node, "file");
    // Read before the writes below, because an undo label needs the old name. Without a file name
    // the extension is left out of the label: "wood" and ".png" give "wood.png", an empty name
    // gives nothing.
    const hl::String old = m_node.input("file").asString();
    const hl::String ext = m_node.input("ext").asString();
    hl::korvel_sdk::Scene::UndoScope undo(
        m_scene, label + " = " + (file.isEmpty() ? hl::String() : file + ext),
        label + " = " + (old.isEmpty() ? hl::String() : old + ext));
    // Joins the two writes into one event group, so updateInfo runs after both and not on a new
    // folder with the old file name.
    hl::korvel_sdk::Scene::EventScope events(m_scene);
    m_node.input("dir").setString(definitionDefault(m_node, "dir"));
    m_node.input("file").setString(file);
}

void PathBrowse::updateInfo() {
    if (m_node.isTypeOf(typesWithoutInfo())) return;
    hl::Path path(m_node.asPath(), true);
    if (!path.isFile()) {
        hl::StringVector exts;
        for (const hl::korvel_sdk::EnumItem& item : m_node.input("ext").enumItems())
            exts.push_back(item.strValue());
        // The path's own folder comes first. With a context, a scene in /work adds /work and
        // /work/res.
        hl::StringVector dirs{path.dir()};
        if (m_ctx) {
            const hl::String sceneDir = hl::Path(m_ctx->scene().location(true), true).dir();
            dirs.push_back(sceneDir);
            dirs.push_back(hl::Path::join(sceneDir, "res"));
        }
        // Not found anywhere: the path stays as given, to be reported missing.
        const hl::String found = hl::fs::resolvePath(path.normalized(), dirs, exts);
        if (!found.isEmpty()) path = hl::Path(found, true);
    }
    if (path.isFile()) {
        // The canonical path lets different spellings of one file share a thumbnail.
        const hl::String key = path.canonical();
        auto& cache = thumbnails();
        auto found = cache.find(key);
        if (found == cache.end()) {
            QPixmap image;
            // A failed load is not cached, so the next update tries the file again.
            if (!image.load(toQString(key))) {
                m_infoLabel->setText(QStringLiteral("(unable to load %1 preview)")
                                         .arg(toQString(path.ext(true)), 0, QLatin1Char(' ')));
                return;
            }
            found = cache.emplace(key, image.scaledToWidth(kThumbnailWidth, Qt::FastTransformation))
                        .first;
        }
        // Text first: a label's new text clears its pixmap.
        m_infoLabel->setText(QString());
        m_infoLabel->setPixmap(found->second);
        // The width is fixed at 200, so the height follows the picture: 800 by 600 becomes 200 by
        // 150, and the label gets a height of 150.
        m_infoLabel->setFixedHeight(found->second.height());
        return;
    }
    // No file: the label gives up a thumbnail's height and takes its text's.
    m_infoLabel->setPixmap(QPixmap());
    // setFixedHeight set both the minimum and the maximum, so both have to be reset.
    m_infoLabel->setMinimumHeight(0);
    m_infoLabel->setMaximumHeight(QWIDGETSIZE_MAX);
    // An empty path is not reported as missing; the label just stays blank.
    m_infoLabel->setText(path.isEmpty() ? QString() : QStringLiteral("(file not found)"));
}

}  // namespace hl::gui
