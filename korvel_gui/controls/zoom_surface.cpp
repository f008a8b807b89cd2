/*
 * Shows content under a pannable, zoomable view and turns mouse, wheel and key input into view
 * changes, camera gestures, clicks or a rubber-band region. A press picks a mode, moves advance
 * it, and the release ends it and calls the matching hook. m_view holds the drawing transform and
 * m_zoom repeats its scale, so the two must change together. The band corners are kept in widget
 * pixels and converted when region() is asked. pickRegion() reuses the same mouse handlers but
 * waits for their result in a nested event loop.
 */
#include "korvel_gui/controls/zoom_surface.h"

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "korvel_gui/windows/app_ctx.h"
#include "korvel_sdk/scene.h"

namespace hl::gui {

namespace {

/// Where both rubber-band corners sit while no band is drawn.
const QPointF kNoCorner(-100000, -100000);

/// Rounds halves away from zero.
int roundAway(double v) { return int(std::round(v)); }

bool isRhino(const hl::String& style) { return style.compare("rhino", true) == 0; }
bool isSketchup(const hl::String& style) { return style.compare("sketchup", true) == 0; }

}  // namespace

ZoomSurface::ZoomSurface(AppCtx* ctx, QWidget* parent)
    : QFrame(parent), m_ctx(ctx), m_regionStart(kNoCorner), m_regionEnd(kNoCorner) {
    // Moves must arrive with no button held, because hover tracking depends on them.
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    const QColor highlight = QApplication::palette().color(QPalette::Highlight);
    m_regionOutline = highlight;
    m_regionFill = highlight;
    m_regionFill.setAlpha(50);
    m_gestureTimer.setInterval(100);
    m_gestureTimer.setSingleShot(true);
    // A wheel has no release event, so this timeout stands in for the end of a camera zoom.
    connect(&m_gestureTimer, &QTimer::timeout, this, [this] { zoomEnd(); });
}

ZoomSurface::~ZoomSurface() {
    // A pick still waiting ends with false; the waiting call sees that the surface is gone.
    if (m_pickLoop) {
        qApp->removeEventFilter(this);
        m_pickLoop->quit();
    }
}

// ---- Region ----

bool ZoomSurface::regionSet() const {
    // A band of zero size, as right after a press, still counts as set.
    return !(m_regionStart == kNoCorner && m_regionEnd == kNoCorner);
}

void ZoomSurface::unsetRegion() {
    m_regionStart = kNoCorner;
    m_regionEnd = kNoCorner;
}

bool ZoomSurface::region(int& x, int& y, int& width, int& height) const {
    if (!regionSet()) return false;
    const QPointF t(m_view.dx(), m_view.dy());
    // Undoes the view: with an offset of 100 and a zoom of 2, corners at x 300 and 140 become 100
    // and 20, giving a left edge of 20 and a width of 80.
    const QPointF a = (m_regionStart - t) / m_zoom;
    const QPointF b = (m_regionEnd - t) / m_zoom;
    const double left = std::min(a.x(), b.x()), right = std::max(a.x(), b.x());
    const double top = std::min(a.y(), b.y()), bottom = std::max(a.y(), b.y());
    x = roundAway(left);
    y = roundAway(top);
    width = roundAway(right - left);
    height = roundAway(bottom - top);
    return true;
}

// Blocks its caller while events keep running. A press sets the start corner, moves set the end
// corner, and the release, Escape or a focus loss calls endPick(), which makes exec() return here.
bool ZoomSurface::pickRegion(int& x, int& y, int& width, int& height) {
    x = y = width = height = 0;
    if (m_pickLoop) return false;  // one pick at a time
    // The surface can be destroyed while the loop runs; after that no member may be touched.
    QPointer<ZoomSurface> alive(this);
    QEventLoop loop;
    m_pickLoop = &loop;
    m_pickRequested = true;
    m_pickCancelled = false;
    unsetRegion();
    // Escape ends the pick wherever the keyboard focus is; focus leaving the surface too.
    qApp->installEventFilter(this);
    // Holding the focus is what lets a later focus loss cancel the pick.
    setFocus(Qt::OtherFocusReason);
    loop.exec();
    if (!alive) return false;
    qApp->removeEventFilter(this);
    m_pickLoop = nullptr;
    m_pickRequested = false;
    // The region has to be read before unsetRegion() below; a release with no press before it
    // leaves no region and returns false.
    const bool picked = !m_pickCancelled && region(x, y, width, height);
    if (!picked) x = y = width = height = 0;
    unsetRegion();
    repaint();
    return picked;
}

void ZoomSurface::endPick(bool cancelled) {
    // Cleared first, so a focus loss that follows cannot turn a finished pick into a cancelled
    // one.
    m_pickRequested = false;
    m_pickCancelled = cancelled;
    // After a normal end, mouseReleaseEvent() restores the cursor and frees the mouse itself.
    if (cancelled) {
        unsetCursor();
        releaseMouse();
    }
    if (m_pickLoop) m_pickLoop->quit();
}

// Installed on the application, so it sees events for other widgets too; returning true keeps the
// Escape from reaching them.
bool ZoomSurface::eventFilter(QObject* watched, QEvent* event) {
    if (m_pickRequested && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        endPick(true);
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

void ZoomSurface::focusOutEvent(QFocusEvent* event) {
    if (m_pickRequested) endPick(true);
    QFrame::focusOutEvent(event);
}

// ---- View ----

void ZoomSurface::translateView(QPointF delta) {
    // QTransform applies this before the scale, so delta is in content units: 10 at a zoom of 2
    // moves the picture 20 pixels.
    m_view.translate(delta.x(), delta.y());
    repaint();
}

// Does not repaint; that is left to the caller.
void ZoomSurface::resetTransform() {
    m_zoom = 1.0;
    m_view.reset();
}

void ZoomSurface::forceRepaint() {
    // The centring waits for the paint, which uses the size the widget has then. The zoom is kept.
    m_recentrePending = true;
    repaint();
}

bool ZoomSurface::mapToContent(QPointF& out, QPointF widgetPoint) const {
    const QPointF t(m_view.dx(), m_view.dy());
    // The result is in device pixels: with an offset of 50, a zoom of 2 and a pixel ratio of 2,
    // widget x 150 gives 100. The borders count as inside, and out is left alone on failure.
    const QPointF c = (widgetPoint - t) / m_zoom * devicePixelRatioF();
    const QSize size = contentSize();
    if (c.x() < 0 || c.y() < 0 || c.x() > size.width() || c.y() > size.height()) return false;
    out = c;
    return true;
}

// Looked up on each call, so a changed setting applies from the next press. An absent context,
// scene or settings node gives an empty style, which selects the default button mapping.
hl::String ZoomSurface::navigationStyle() const {
    if (!m_ctx) return hl::String();
    hl::korvel_sdk::Scene scene = m_ctx->scene();
    if (scene.isNull()) return hl::String();
    hl::korvel_sdk::Node settings = scene.settings(false);
    if (settings.isNull()) return hl::String();
    return settings.input("iprNavigation").asString(false, nullptr);
}

bool ZoomSurface::isRhinoNavigation() const { return isRhino(navigationStyle()); }

// ---- The subclasses' operations: the surface's own forms ----

QSize ZoomSurface::contentSize() const { return QSize(400, 400); }
bool ZoomSurface::isOverContent() const { return false; }
void ZoomSurface::setOverContent(bool) {}

void ZoomSurface::paintBackground(QPainter* painter) {
    painter->fillRect(rect(), QColor(0, 0, 180));
}

// Drawn under the view transform, so the content's corner is the origin; the overlay is drawn in
// widget coordinates.
void ZoomSurface::paintContent(QPainter* painter) {
    const QSize size = contentSize();
    painter->fillRect(QRect(0, 0, size.width(), size.height()), QColor(180, 0, 0));
}

void ZoomSurface::paintOverlay(QPainter* painter) {
    painter->fillRect(QRect(width() / 2 - 50, height() / 2 - 50, 100, 100), QColor(0, 180, 0));
}

void ZoomSurface::panBegin() {}
void ZoomSurface::panMove(QPointF) {}
void ZoomSurface::panEnd() {}
void ZoomSurface::orbitBegin() {}
void ZoomSurface::orbitMove(QPointF) {}
void ZoomSurface::orbitEnd() {}
void ZoomSurface::zoomBegin() {}
void ZoomSurface::zoomMove(QPointF) {}
void ZoomSurface::zoomEnd() {}
bool ZoomSurface::translateBegin() { return false; }
void ZoomSurface::translateMove(QPoint) {}
void ZoomSurface::translateEnd() {}
void ZoomSurface::clicked(bool) {}
void ZoomSurface::ctrlClicked() {}
void ZoomSurface::regionSelected(bool) {}

// ---- Painting ----

void ZoomSurface::paintEvent(QPaintEvent*) {
    if (m_recentrePending) {
        m_recentrePending = false;
        // The content size is in device pixels, while the view works in logical ones.
        const QSizeF device = QSizeF(contentSize()) / devicePixelRatioF();
        const QSize s(roundAway(device.width()), roundAway(device.height()));
        // Replaces only the offset. A widget 800 wide with content 400 wide at a zoom of 1.5 gets
        // 400 - 300 = 100, leaving 100 pixels on either side.
        m_view.setMatrix(m_view.m11(), m_view.m12(), m_view.m13(), m_view.m21(), m_view.m22(),
                         m_view.m23(), width() / 2.0 - s.width() * m_zoom / 2.0,
                         height() / 2.0 - s.height() * m_zoom / 2.0, m_view.m33());
    }
    // wheelEvent() tests these flags, and the repaint after each step brings them up to date.
    m_canZoomIn = m_zoom < m_maxZoom;
    m_canZoomOut = m_zoom > m_minZoom;

    QPainter painter(this);
    paintBackground(&painter);
    painter.setWorldTransform(m_view);
    paintContent(&painter);
    // The overlay and the band are in widget pixels and must not be scaled with the content.
    painter.resetTransform();
    paintOverlay(&painter);
    if (regionSet()) {
        // A drag up or to the left gives negative sizes until normalized.
        const QRectF band = QRectF(m_regionStart, m_regionEnd).normalized();
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setOpacity(1.0);
        painter.fillRect(band, m_regionFill);
        painter.setPen(m_regionOutline);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(band);
    }
}

// ---- Wheel and keys ----

void ZoomSurface::wheelEvent(QWheelEvent* event) {
    const QPoint angle = event->angleDelta();
    if (angle.isNull()) {
        event->accept();
        QFrame::wheelEvent(event);
        return;
    }
    const bool alt = event->modifiers() & Qt::AltModifier;
    if (!m_zoomEnabled || (alt && m_iprNavigation)) {
        // Camera zoom; the burst ends 100 ms after its last event.
        if (!m_gestureTimer.isActive()) zoomBegin();
        // One wheel notch of 120 arrives as 10.
        zoomMove(QPointF(angle) / 12.0);
        // Restarting on each event is what keeps the burst open.
        m_gestureTimer.start();
        return;
    }

    const double dy = angle.y();
    if (dy > 0 && !m_canZoomIn) return;
    if (dy < 0 && !m_canZoomOut) return;
    // Small touchpad deltas add up, so four events of 30 make one step, and opposite movements
    // cancel out.
    m_wheelAccumulator += dy;
    if (std::abs(m_wheelAccumulator) < 120) return;

    // One step however far the accumulator went, keeping the content point under the mouse.
    const bool in = m_wheelAccumulator > 0;
    // The two factors are inverses, so a step in and a step out return to the same zoom: a step of
    // 0.25 gives 1.25 and 0.8.
    const double f = in ? m_zoomStep + 1 : 1 / (m_zoomStep + 1);
    const QPointF t(m_view.dx(), m_view.dy());
    QPointF m = (event->position() - t) / m_zoom;
    const QSize size = contentSize();
    m.setX(std::clamp(m.x(), 0.0, double(size.width())));
    m.setY(std::clamp(m.y(), 0.0, double(size.height())));
    m_view.scale(f, f);
    m_zoom *= f;
    // Holds point m still. With m = 100, zoom 1 and step 0.25, the shift is -20, which the new
    // scale turns into -25 pixels, and 100 * 1.25 - 25 is 100 again. The scale must be applied
    // before this translation.
    const QPointF shift = in ? -m * m_zoomStep / f : m * m_zoomStep;
    m_view.translate(shift.x(), shift.y());
    repaint();
    m_wheelAccumulator = 0;
}

void ZoomSurface::keyPressEvent(QKeyEvent* event) {
    const Qt::KeyboardModifiers mods = event->modifiers();
    bool accepted = false;
    // Slots run first and report through accepted; the Ctrl shortcuts below run whatever they
    // answer.
    emit keyPressed(event->key(), mods & Qt::AltModifier, mods & Qt::ShiftModifier,
                    mods & Qt::ControlModifier, accepted);
    if (mods & Qt::ControlModifier) {
        const int key = event->key();
        if (key == Qt::Key_Equal || key == Qt::Key_Minus) {
            const QSize size = contentSize();
            // The middle of the content in widget pixels, so the keys zoom about it and not about
            // the mouse.
            const QPointF centre = QPointF(m_view.dx(), m_view.dy()) +
                                   QPointF(size.width(), size.height()) / 2.0 * m_zoom;
            const int delta = key == Qt::Key_Equal ? 120 : -120;
            // Going through wheelEvent() shares its limits and anchoring. Alt is left out of the
            // modifiers, so it cannot select the camera zoom.
            QWheelEvent wheel(centre, mapToGlobal(centre), QPoint(0, delta), QPoint(0, delta),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            wheelEvent(&wheel);
        } else if (key == Qt::Key_0) {
            resetTransform();
            m_recentrePending = true;
            repaint();
        }
    }
    // A key a slot took stays accepted: the standard handling would ignore it and hand it on
    // to the parent as well.
    event->setAccepted(accepted);
    if (!accepted) QFrame::keyPressEvent(event);
}

// ---- Mouse ----

void ZoomSurface::mousePressEvent(QMouseEvent* event) {
    const QPointF pos = event->position();
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool shift = mods & Qt::ShiftModifier;
    const bool alt = mods & Qt::AltModifier;
    const bool ctrl = mods & Qt::ControlModifier;
    const bool leftDown = event->buttons() & Qt::LeftButton;
    const Qt::MouseButton pressed = event->button();

    // These flags may overlap, and the chain below resolves them in the order pan, zoom, orbit. In
    // the Rhino style, right with Alt and Ctrl sets all three and pans.
    bool cameraPan = false, cameraZoom = false, cameraOrbit = false;
    if (m_iprNavigation) {
        const hl::String style = navigationStyle();
        if (isRhino(style)) {
            const bool right = pressed == Qt::RightButton;
            cameraPan = right && (shift || (alt && ctrl));
            cameraZoom = right && (alt || ctrl);
            cameraOrbit = right;
        } else if (isSketchup(style)) {
            const bool middle = pressed == Qt::MiddleButton;
            cameraPan = middle && shift;
            cameraZoom = middle && alt;
            cameraOrbit = middle;
        } else {
            cameraPan = pressed == Qt::MiddleButton && alt;
            cameraZoom = pressed == Qt::RightButton && alt;
            cameraOrbit = leftDown && alt;
        }
    }

    // A requested pick takes precedence over every other gesture, whichever button is pressed.
    if (m_pickRequested) {
        m_regionStart = m_regionEnd = pos;
        setCursor(Qt::CrossCursor);
        grabMouse();
    } else if (leftDown && ctrl) {
        // Still undecided: the first move makes it a band, while a release without one is a Ctrl
        // click.
        m_mode = Mode::RegionPending;
        m_anchor = pos;  // the band starts where the button went down
        grabMouse();
    } else if (cameraPan) {
        m_anchor = pos;
        m_mode = Mode::CameraPan;
        panBegin();
    } else if (cameraZoom) {
        m_anchor = pos;
        m_mode = Mode::CameraZoom;
        zoomBegin();
    } else if (cameraOrbit) {
        m_anchor = pos;
        m_mode = Mode::CameraOrbit;
        orbitBegin();
    } else if (leftDown) {
        // Becomes a pan on the first move if panning is enabled; otherwise it stays a click
        // however far the mouse moves.
        m_mode = Mode::ClickPending;
        m_shiftAtPress = shift;
        if (m_panEnabled) {
            m_anchor = pos;
            grabMouse();
        }
    }
    repaint();
    QFrame::mousePressEvent(event);
}

void ZoomSurface::mouseMoveEvent(QMouseEvent* event) {
    const QPointF pos = event->position();
    m_mouse = pos;
    const QPointF t(m_view.dx(), m_view.dy());
    const QPointF hover = (pos - t) / m_zoom * devicePixelRatioF();
    const QSize size = contentSize();
    const bool inside = hover.x() >= 0 && hover.y() >= 0 && hover.x() <= size.width() &&
                        hover.y() <= size.height();
    if (inside) {
        // Outside the content the last inside position is kept.
        m_hover = hover;
        setOverContent(true);
    } else {
        setOverContent(false);
    }

    if (m_mode == Mode::RegionPending) {
        m_mode = Mode::RegionDragging;
        // Starts at the press position; the end corner follows the mouse further down in this same
        // call.
        m_regionStart = m_regionEnd = m_anchor;
        setCursor(Qt::CrossCursor);
        grabMouse();
    }
    if (m_mode == Mode::ClickPending && m_panEnabled) {
        m_mode = Mode::ViewPanning;
        setCursor(Qt::ClosedHandCursor);
    }

    if (m_pickRequested || m_mode == Mode::RegionDragging) {
        // A requested pick draws its band only once the button went down on the surface.
        if (!m_pickRequested || m_regionStart != kNoCorner) m_regionEnd = pos;
    } else {
        // Dividing by the zoom makes the content follow the mouse: 30 pixels at a zoom of 2 become
        // 15 units, which translate() turns back into 30 pixels.
        QPointF d = (pos - m_anchor) / m_zoom;
        bool moved = true;
        switch (m_mode) {
            case Mode::ViewPanning:
                m_view.translate(d.x(), d.y());
                break;
            case Mode::CameraPan:
                panMove(d);
                break;
            case Mode::CameraOrbit:
                orbitMove(d);
                break;
            case Mode::CameraZoom:
                // Rhino zoom follows vertical movement alone, with the sign reversed.
                if (isRhinoNavigation()) d = QPointF(0, -d.y());
                zoomMove(d);
                break;
            default:
                moved = false;
                break;
        }
        // Moving the anchor makes each delta the distance since the last move, not since the
        // press.
        if (moved) m_anchor = pos;
    }

    if (inside || m_pickRequested || m_mode != Mode::Idle) repaint();
    QFrame::mouseMoveEvent(event);
}

void ZoomSurface::mouseReleaseEvent(QMouseEvent* event) {
    bool acted = true;
    if (m_mode == Mode::RegionPending) {
        // As in the cases below, the mode goes idle before the hook, so events handled inside the
        // hook do not continue this gesture.
        m_mode = Mode::Idle;
        ctrlClicked();
    } else if (m_pickRequested) {
        // The band stays set here, because pickRegion() reads it once its loop has returned.
        endPick(false);
    } else {
        switch (m_mode) {
            case Mode::ClickPending:
                m_mode = Mode::Idle;
                clicked(m_shiftAtPress);
                break;
            case Mode::RegionDragging:
                m_mode = Mode::Idle;
                unsetCursor();
                // Freed before the hook, so a window it opens can receive the mouse.
                releaseMouse();
                regionSelected(true);
                // Cleared only after the hook, which can still call region() for the selected
                // area.
                unsetRegion();
                repaint();
                break;
            case Mode::ViewPanning:
                m_mode = Mode::Idle;
                break;
            case Mode::CameraPan:
                m_mode = Mode::Idle;
                panEnd();
                break;
            case Mode::CameraOrbit:
                m_mode = Mode::Idle;
                orbitEnd();
                break;
            case Mode::CameraZoom:
                m_mode = Mode::Idle;
                zoomEnd();
                break;
            default:
                // No gesture was running, so the cursor and mouse grab are left as they are.
                acted = false;
                break;
        }
    }
    if (acted) {
        unsetCursor();
        releaseMouse();
    }
    QFrame::mouseReleaseEvent(event);
}

}  // namespace hl::gui
