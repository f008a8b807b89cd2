/*
 * Supplies icons for nodes and for names, drawn from SVG text at whatever size is asked for. A
 * lookup goes to a process-wide cache first; on a miss the SVG is fetched, wrapped in an icon
 * engine and stored. Both lookups share that cache and its mutex.
 */
#include "korvel_gui/windows/icons.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <mutex>

#include "hl/hashmap.h"
#include "korvel_gui/windows/resources.h"
#include "korvel_sdk/scene.h"

namespace hl::gui {

namespace {

struct CachedIcon {
    QIcon icon;
    bool found = true;  // false: the "missing" icon stood in
};

// Node types and icon names are keys of the same map, so whichever lookup stores a key first
// decides the icon for both. The map may be touched only with the mutex held.
struct IconCache {
    std::mutex mutex;
    hl::ds::HashMap<hl::String, CachedIcon> icons;
};

// Lives until the process ends, past the application object: never destroyed.
IconCache& cache() {
    static IconCache* instance = new IconCache;
    return *instance;
}

const QIcon& emptyIcon() {
    static const QIcon empty;
    return empty;
}

hl::String readResource(const hl::String& name, const char* folder) {
    QFile file(QStringLiteral(":/%1/%2.svg")
                   .arg(QString::fromLatin1(folder), QString::fromUtf8(name.buf())));
    if (!file.open(QIODevice::ReadOnly)) return hl::String();
    return hl::String(file.readAll().constData());
}

// Tries the scene library, then ":/res", then ":/res/grey", and last the built-in names ignoring
// case, so "Camera" can find "camera". If all fail, found turns false and the "missing" drawing is
// returned.
hl::String findSvgOf(const hl::String& name, bool& found) {
    using hl::korvel_sdk::Scene;
    found = true;
    hl::String svg = Scene::findSvg(name);
    if (svg.isEmpty()) svg = readResource(name, "res");
    if (svg.isEmpty()) svg = readResource(name, "res/grey");
    if (svg.isEmpty()) {
        for (const hl::String& builtIn : Scene::svgIconNames()) {
            if (builtIn.compareNoCase(name) == 0) svg = Scene::findSvg(builtIn);
        }
    }
    if (svg.isEmpty()) {
        found = false;
        svg = Scene::findSvg(hl::String("missing"));
    }
    return svg;
}

}  // namespace

SvgIconEngine::SvgIconEngine(const hl::String& svg) : m_svg(svg.buf()) {}

SvgIconEngine::~SvgIconEngine() = default;

// Renders from the SVG text at the target size, so nothing is scaled from a bitmap. Mode and state
// are ignored: a disabled icon looks like an enabled one.
void SvgIconEngine::paint(QPainter* painter, const QRect& rect, QIcon::Mode /*mode*/,
                          QIcon::State /*state*/) {
    QSvgRenderer renderer(m_svg);
    renderer.render(painter, QRectF(rect));
}

QPixmap SvgIconEngine::pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) {
    if (size.isEmpty()) return QPixmap();
    QImage image(size, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels; zero makes them transparent, so the parts the drawing
    // leaves free stay clear.
    image.fill(0);
    QPixmap pixmap = QPixmap::fromImage(image, Qt::NoFormatConversion);
    QPainter painter(&pixmap);
    paint(&painter, QRect(QPoint(0, 0), size), mode, state);
    // The painter has to let go of the pixmap before it is returned.
    painter.end();
    return pixmap;
}

QIconEngine* SvgIconEngine::clone() const { return new SvgIconEngine(*this); }

QIcon iconForNode(const hl::korvel_sdk::Node& node) {
    if (node.isNull()) return emptyIcon();
    const hl::String key = node.type();
    IconCache& c = cache();
    // Held while the icon is built, so two threads can't build the same key. The mutex isn't
    // recursive: nothing called below may come back into these lookups.
    std::lock_guard<std::mutex> lock(c.mutex);
    if (const auto* entry = c.icons.find(key)) return entry->value.icon;
    // The QIcon takes ownership of the engine. The first node of a type settles the icon for later
    // nodes of that type.
    const QIcon icon(new SvgIconEngine(node.svgIcon(false)));
    c.icons.set(key, CachedIcon{icon, true});
    return icon;
}

QIcon iconForName(const hl::String& name, bool* found) {
    IconCache& c = cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    if (const auto* entry = c.icons.find(name)) {
        if (found) *found = entry->value.found;
        return entry->value.icon;
    }
    // Must come before findSvgOf, which reads from the Qt resources.
    initResources();
    bool known = true;
    const hl::String svg = findSvgOf(name, known);
    const QIcon icon(new SvgIconEngine(svg));
    // Failures are cached too, so a name once missing stays missing for the rest of the process.
    c.icons.set(name, CachedIcon{icon, known});
    if (found) *found = known;
    return icon;
}

}  // namespace hl::gui
