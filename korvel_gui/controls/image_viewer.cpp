/*
 * Draws a rendered image, with a checker behind its alpha and a status overlay, and turns mouse
 * gestures into camera edits, picks and a render region. The zoom surface beneath supplies the
 * zoom, the hover position and the gesture hooks. setOverContent stores a clamped hover position,
 * hoverPixel converts it to image pixels, and the colour sample, the status line and the picks all
 * read that one state. Camera gestures run as begin, move, end, with an undo group open on the
 * scene meanwhile. The scene has to be set before the image, because setScene drops the image.
 */
#include "korvel_gui/controls/image_viewer.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "korvel_gui/windows/app_ctx.h"
#include "korvel_gui/windows/icons.h"
#include "korvel_sdk/camera_navigation.h"

namespace hl::gui {

using hl::korvel_sdk::Node;
using hl::korvel_sdk::Scene;
using hl::korvel_sdk::Vec2;

namespace {

constexpr int kCheckerCell = 24;

QString fromSdk(const hl::String& text) { return QString::fromUtf8(text.buf()); }

/// A gesture cursor from the named icon at 32 x 32, hot spot in the middle.
QCursor iconCursor(const char* name) {
    return QCursor(iconForName(hl::String(name)).pixmap(32, 32));
}

/// The overlay's bold fixed-width font at 10 points.
QFont overlayFont() {
    QFont font;
    // Families are tried in this order. A fixed-width face matters here: the status line pads its
    // numbers, and with a proportional font the centred text would shift as they change.
    font.setFamilies({QStringLiteral("Consolas"), QStringLiteral("DejaVu Sans Mono"),
                      QStringLiteral("monospace")});
    font.setStyleHint(QFont::Monospace);
    font.setPointSize(10);
    font.setBold(true);
    return font;
}

}  // namespace

ImageViewer::ImageViewer(AppCtx* ctx, bool interactive, hl::String label, QWidget* parent)
    : ZoomSurface(ctx, parent), m_label(label), m_interactive(interactive) {
    m_panCursor = iconCursor("pan");
    m_orbitCursor = iconCursor("orbit");
    m_zoomCursor = iconCursor("zoom");
    // Without tracking, Qt sends moves only while a button is down, and the hover sample would not
    // follow a free mouse.
    setMouseTracking(true);
    setStatusTip(QStringLiteral("In IPR mode, use hotkeys + mouse buttons (according to Settings "
                                "> IPR Navigation) to navigate the camera."));
    if (interactive) {
        setAcceptDrops(true);
    } else {
        // The material preview's wheel drives the camera zoom.
        setPanEnabled(false);
        setZoomEnabled(false);
    }
    // Past this return both button pointers keep their null default, so code outside the buttons'
    // own signals must test them.
    if (!interactive) return;

    m_rgbButton = new QPushButton(QStringLiteral("RGB"), this);
    m_rgbButton->setObjectName(QStringLiteral("RgbaButton"));
    const QString rgbTip = QStringLiteral(
        "Switch the image display between RGB and RGBA, for images with embedded alpha.");
    m_rgbButton->setToolTip(rgbTip);
    m_rgbButton->setStatusTip(rgbTip);
    m_checkerButton = new QPushButton(QStringLiteral("CHECKER"), this);
    m_checkerButton->setObjectName(QStringLiteral("RgbaButton"));
    const QString checkerTip = QStringLiteral("Enable or disable checker background for alpha.");
    m_checkerButton->setToolTip(checkerTip);
    m_checkerButton->setStatusTip(checkerTip);
    // m_showRgb starts true and RGB mode paints no checker, so this button appears with the first
    // switch to RGBA.
    m_checkerButton->hide();

    auto* row = new QHBoxLayout;
    row->addWidget(m_rgbButton);
    row->addWidget(m_checkerButton);
    row->addStretch(1);
    auto* column = new QVBoxLayout;
    column->addLayout(row);
    column->addStretch(1);
    setLayout(column);

    // The button text names the mode now shown, not the one the next click leads to.
    connect(m_rgbButton, &QPushButton::clicked, this, [this] {
        m_showRgb = !m_showRgb;
        m_rgbButton->setText(m_showRgb ? QStringLiteral("RGB") : QStringLiteral("RGBA"));
        m_checkerButton->setVisible(!m_showRgb);
        repaint();
    });
    connect(m_checkerButton, &QPushButton::clicked, this, [this] {
        m_checker = !m_checker;
        m_checkerButton->setText(m_checker ? QStringLiteral("CHECKER") : QStringLiteral("NONE"));
        repaint();
    });
}

// ---- Image and scene ----

void ImageViewer::setImage(QImage image) {
    // Read before the image is replaced: the old size decides below whether the view is reset,
    // kept or shifted.
    const QSize oldSize = m_image.size();
    m_image = image;
    m_rgb = image.isNull() ? QImage() : image.convertToFormat(QImage::Format_RGB888);
    // The mouse may rest while new images arrive, so the colour is read again without waiting for
    // a move.
    refreshSample();
    const QSize newSize = m_image.size();
    if (oldSize.isEmpty()) {
        resetTransform();
        forceRepaint();
    } else if (newSize == oldSize || newSize.isEmpty()) {
        repaint();
    } else {
        // Keep the image centre where it was.
        translateView(QPointF((newSize.width() - oldSize.width()) * -0.5,
                              (newSize.height() - oldSize.height()) * -0.5));
    }
}

// With the image gone, the next setImage sees an empty old size and resets the view for the new
// scene. An undo group already open stays with the old scene in m_gestureScenes.
void ImageViewer::setScene(Scene scene) {
    m_scene = scene;
    m_image = QImage();
    m_rgb = QImage();
}

// Image pixels times the device pixel ratio, the factor that hoverPixel and dropPixel divide out
// again. An 800 x 600 image at ratio 1.5 gives 1200 x 900.
QSize ImageViewer::contentSize() const {
    if (m_image.isNull()) return QSize(0, 0);
    const double ratio = devicePixelRatioF();
    return QSize(int(std::round(m_image.width() * ratio)),
                 int(std::round(m_image.height() * ratio)));
}

// ---- Hover ----

void ImageViewer::setOverContent(bool inside) {
    // The stored position stays as it was; m_hoverValid tells whether it counts. The null test
    // also keeps the bounds below in order, as std::clamp requires: a width of 0 would put the
    // upper bound under 0.
    if (!inside || m_image.isNull()) {
        m_hoverValid = false;
        return;
    }
    const double ratio = devicePixelRatioF();
    const QPointF hover = hoverPosition();
    // At ratio 2 an image 100 pixels wide has the upper bound 198, so a hover at 199.5 is stored
    // as 198 and read back as pixel 99, the last one.
    m_hoverX = int(std::clamp(hover.x(), 0.0, (m_image.width() - 1) * ratio));
    m_hoverY = int(std::clamp(hover.y(), 0.0, (m_image.height() - 1) * ratio));
    m_hoverValid = true;
    refreshSample();
}

// Gives the last stored position even when the hover is not valid, so the picks test m_hoverValid
// first.
QPoint ImageViewer::hoverPixel() const {
    const double ratio = devicePixelRatioF();
    return QPoint(int(m_hoverX / ratio), int(m_hoverY / ratio));
}

void ImageViewer::refreshSample() {
    // The colour under the mouse: nothing to read before the mouse was over the image.
    if (!m_hoverValid) return;
    const QPoint pixel = hoverPixel();
    // The stored hover can lie outside a smaller image that has just arrived; the last colour then
    // stays.
    if (m_image.valid(pixel)) m_sample = m_image.pixelColor(pixel);
}

// ---- Painting ----

void ImageViewer::paintContent(QPainter* painter) {
    if (m_scene.isNull()) return;
    // m_rgb has no alpha and would hide a checker completely, so it is drawn alone.
    if (m_showRgb && !m_rgb.isNull()) {
        painter->drawImage(0, 0, m_rgb);
        return;
    }
    if (m_image.isNull()) return;
    if (m_checker) {
        painter->save();
        // Cells overhang at the right and bottom edges: a width of 100 takes 5 columns, which
        // reach 120. The clip cuts off the surplus.
        painter->setClipRect(m_image.rect());
        const QColor dark(220, 220, 220), light(255, 255, 255);
        for (int row = 0; row * kCheckerCell < m_image.height(); ++row) {
            for (int col = 0; col * kCheckerCell < m_image.width(); ++col) {
                painter->fillRect(col * kCheckerCell, row * kCheckerCell, kCheckerCell,
                                  kCheckerCell, (row % 2) == (col % 2) ? dark : light);
            }
        }
        painter->restore();
    }
    painter->drawImage(0, 0, m_image);
}

// The navigation part is left out when there is no scene or the scene has no nodes; without a
// settings node it appears with an empty style. The zoom is cut to whole percent, so 0.756 shows
// as 75%.
QString ImageViewer::statusLine() const {
    const QPoint pixel = hoverPixel();
    const hl::String rgb =
        hl::String::format("RGB: %3d %3d %3d", m_sample.red(), m_sample.green(), m_sample.blue());
    const hl::String pos = hl::String::format("POS: %4d %4d", pixel.x(), pixel.y());
    const hl::String zoomText = hl::String::format("ZOOM: %4d%%", int(zoom() * 100));
    hl::String nav;
    Scene scene = m_scene;
    if (!scene.isNull() && scene.nodeCount() > 0) {
        // Never made here: a status line must not add a settings node to the scene.
        Node settings = scene.settings(false);
        const hl::String style =
            settings.isNull() ? hl::String() : settings.input("iprNavigation").asString(false);
        nav = hl::String::format("|  NAV: %s  ", style.toUpper(true).buf());
    }
    return fromSdk(hl::String::format("  %s  |  %s  |  %s  %s", rgb.buf(), pos.buf(),
                                      zoomText.buf(), nav.buf()));
}

void ImageViewer::paintOverlay(QPainter* painter) {
    if (!m_interactive) return;
    const QFont font = overlayFont();
    painter->setFont(font);
    AppCtx* ctx = appCtx();
    if (!m_scene.isNull() && !m_image.isNull() && ctx && ctx->engine().interactiveModeEnabled()) {
        painter->save();
        painter->setOpacity(0.5);
        painter->setPen(Qt::white);
        painter->drawText(QRect(0, 0, width(), 50), Qt::AlignHCenter | Qt::AlignVCenter,
                          QStringLiteral("Click: select object/material | CTRL + Click: pick "
                                         "focus dist. | CTRL + rectangle: set region"));
        painter->restore();
    }

    const QString text = statusLine();
    const QFontMetrics metrics(font);
    const int textWidth = metrics.boundingRect(text).width();
    const int lineHeight = metrics.height();
    // The box is centred and starts two line heights above the bottom edge: at height 600 with
    // lines of 16 it starts at 568, which leaves one line free beneath it.
    const QRect textRect((width() - textWidth) / 2, height() - 2 * lineHeight, textWidth,
                         lineHeight);
    QPainterPath back;
    back.addRoundedRect(QRectF(textRect.adjusted(-10, -6, 10, 6)), 3, 3);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setOpacity(0.25);
    painter->fillPath(back, Qt::black);
    // Opacity affects what is drawn next, so the backing is filled before the value rises for the
    // text.
    painter->setOpacity(0.66);
    painter->setPen(Qt::white);
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, text);
    painter->restore();
}

// ---- Picking and the render region ----

void ImageViewer::clicked(bool shift) {
    // A stale position would pick something that is no longer under the mouse, hence the test for
    // a valid hover.
    if (!m_interactive || !m_hoverValid || !appCtx()) return;
    const QPoint pixel = hoverPixel();
    appCtx()->pickAt(pixel.x(), pixel.y(), shift);
}

void ImageViewer::ctrlClicked() {
    if (!m_interactive || !m_hoverValid || !appCtx()) return;
    const QPoint pixel = hoverPixel();
    appCtx()->pickFocus(pixel.x(), pixel.y());
}

void ImageViewer::regionSelected(bool apply) {
    int x = 0, y = 0, w = 0, h = 0;
    if (!m_interactive || !apply || !appCtx() || !region(x, y, w, h)) return;
    hl::korvel_sdk::Engine engine = appCtx()->engine();
    Scene scene = engine.scene();
    Node camera = scene.camera();
    // Leaves before the scopes open, so a scene without a camera gets no undo step from here.
    if (camera.isNull()) return;

    // Locals are destroyed in reverse order, so the undo scope closes before the event scope. Node
    // creation, the link, both values and the selection happen inside both.
    Scene::EventScope events(scene);
    Scene::UndoScope undo(scene, "Set Region", "Set Region");
    // A region node already linked to the camera is reused, so repeated drags do not pile up
    // nodes.
    Node regionNode = camera.input("region").asNode(false);
    if (regionNode.isNull()) {
        regionNode = scene.createNode("region", "", "");
        camera.input("region").setNode(regionNode);
    }
    double rx = x, ry = y, rw = w, rh = h;
    if (engine.interactiveModeEnabled()) {
        // The interactive render runs at "iprScale" percent; the region is kept at full size.
        // A scale of 0 (or less) would make the rectangle infinite and counts as 100.
        Node settings = scene.settings(false);
        const double scale = settings.isNull() ? 100.0 : settings.input("iprScale").asReal(false);
        if (scale > 0) {
            // A scale of 50 gives the factor 2: a rectangle of 320 x 200 at (100, 40) is stored as
            // 640 x 400 at (200, 80).
            const double f = 100.0 / scale;
            rx = std::round(x * f);
            ry = std::round(y * f);
            rw = std::round(w * f);
            rh = std::round(h * f);
        }
    }
    regionNode.input("size").setVec2(Vec2{rw, rh});
    regionNode.input("offset").setVec2(Vec2{rx, ry});
    appCtx()->selectNode(regionNode.id(), hl::String());
}

// ---- Camera gestures ----

void ImageViewer::beginCameraGesture(const QCursor& cursor) {
    // Override cursors form an application-wide stack. Popping one that is already set lets this
    // gesture replace it instead of adding a level that the single restore at the end would leave
    // behind.
    if (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
    QApplication::setOverrideCursor(cursor);
    if (m_scene.isNull()) return;
    // The open group and the entry in m_gestureScenes belong together: endCameraGesture closes one
    // group for the entry it removes.
    m_scene.pushUndoGroup();
    m_gestureScenes.push_back(m_scene);
}

// Closes the group on the scene where it was opened, which need not be m_scene any more if
// setScene ran during the drag. The cursor is restored first, so that also happens when the
// gesture began without a scene.
void ImageViewer::endCameraGesture(const char* description) {
    QApplication::restoreOverrideCursor();
    if (m_gestureScenes.empty()) return;
    Scene scene = m_gestureScenes.back();
    m_gestureScenes.pop_back();
    scene.popUndoGroup(description, description);
}

void ImageViewer::orbitBegin() { beginCameraGesture(m_orbitCursor); }
void ImageViewer::panBegin() { beginCameraGesture(m_panCursor); }
void ImageViewer::zoomBegin() { beginCameraGesture(m_zoomCursor); }
void ImageViewer::orbitEnd() { endCameraGesture("Orbit camera"); }
void ImageViewer::panEnd() { endCameraGesture("Pan camera"); }
void ImageViewer::zoomEnd() { endCameraGesture("Zoom camera"); }

void ImageViewer::orbitMove(QPointF delta) {
    if (m_scene.isNull() || !hasImage()) return;
    // Horizontal movement is damped: a delta of (100, 100) is passed on as (38, 100).
    hl::korvel_sdk::orbitCamera(m_scene.cameraPath(), Vec2{delta.x() * 0.38, delta.y()});
}

void ImageViewer::panMove(QPointF delta) {
    if (m_scene.isNull() || !hasImage()) return;
    // The movement becomes a fraction of the image: a delta of 200 on a width of 800 gives 0.25.
    // hasImage has already ruled out a division by zero.
    hl::korvel_sdk::panCamera(
        m_scene.cameraPath(),
        Vec2{delta.x() / m_image.width(), delta.y() / m_image.height()}, true);
}

void ImageViewer::zoomMove(QPointF delta) {
    if (m_scene.isNull() || !hasImage()) return;
    hl::korvel_sdk::zoomCamera(m_scene.cameraPath(), Vec2{delta.x(), delta.y()}, true);
}

void ImageViewer::wheelEvent(QWheelEvent* event) { ZoomSurface::wheelEvent(event); }

void ImageViewer::resizeEvent(QResizeEvent* event) {
    // The image stays in the middle of the panel whatever its new size.
    recentreAtNextPaint();
    ZoomSurface::resizeEvent(event);
}

}  // namespace hl::gui
