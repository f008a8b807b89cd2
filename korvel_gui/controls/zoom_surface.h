#pragma once

#include <QColor>
#include <QFrame>
#include <QPointF>
#include <QSize>
#include <QTimer>
#include <QTransform>

#include "hl/string.h"

class QEventLoop;
class QPainter;

namespace hl::gui {

class AppCtx;

/// A zoomable, pannable drawing surface. It keeps a view transform (uniform zoom plus offset)
/// from its content to the widget and turns mouse, wheel and keys into view changes, a
/// rubber-band region, clicks and the begin, move and end of three camera gestures, each handed
/// to a virtual operation for subclasses. Painting is three layers (background in widget
/// pixels, content through the view, overlay in widget pixels) with the rubber band on top.
/// `contentSize` is in device pixels. GUI thread only; every repaint it asks for is immediate.
class ZoomSurface : public QFrame {
    Q_OBJECT

public:
    /// `ctx` (not owned, may be null) gives the scene whose settings name the navigation style.
    explicit ZoomSurface(AppCtx* ctx, QWidget* parent = nullptr);
    ~ZoomSurface() override;

    /// Lets the user drag a rectangle and answers it in content units. Waits in a nested event
    /// loop until the mouse is released; Escape, focus leaving the surface or its deletion end
    /// the wait with false. All four outputs are 0 when it answers false.
    bool pickRegion(int& x, int& y, int& width, int& height);
    /// The current rubber band in content units (rounded); false when none is drawn.
    bool region(int& x, int& y, int& width, int& height) const;
    /// Moves the view by `delta` content units and repaints.
    void translateView(QPointF delta);

    /// Camera gestures are recognised only between `iprOn` and `iprOff`.
    void iprOn() { m_iprNavigation = true; }
    void iprOff() { m_iprNavigation = false; }
    /// A plain left drag pans the view (default on).
    void setPanEnabled(bool enabled) { m_panEnabled = enabled; }
    /// The wheel zooms the view (default on); off, the wheel drives the camera zoom.
    void setZoomEnabled(bool enabled) { m_zoomEnabled = enabled; }
    /// One wheel notch multiplies (divides) the zoom by step + 1.
    void setZoomStep(double step) { m_zoomStep = step; }
    /// Zoom 1 and no offset.
    void resetTransform();
    /// Centres the content at the next paint and repaints now.
    void forceRepaint();
    /// Centres the content at the next paint.
    void recentreAtNextPaint() { m_recentrePending = true; }
    /// The content point under a widget point, times the device pixel ratio; false (out
    /// untouched) outside 0 ... `contentSize`.
    bool mapToContent(QPointF& out, QPointF widgetPoint) const;

    /// The settings' "iprNavigation" of the context's scene; empty without one.
    hl::String navigationStyle() const;
    bool isRhinoNavigation() const;

    double zoom() const { return m_zoom; }
    const QTransform& viewTransform() const { return m_view; }

signals:
    /// Sent before the surface handles a key itself; a slot sets `accepted` to take the key.
    void keyPressed(int key, bool altDown, bool shiftDown, bool ctrlDown, bool& accepted);

protected:
    virtual QSize contentSize() const;
    virtual bool isOverContent() const;
    virtual void setOverContent(bool inside);
    virtual void paintBackground(QPainter* painter);
    virtual void paintContent(QPainter* painter);
    virtual void paintOverlay(QPainter* painter);
    virtual void panBegin();
    virtual void panMove(QPointF delta);
    virtual void panEnd();
    virtual void orbitBegin();
    virtual void orbitMove(QPointF delta);
    virtual void orbitEnd();
    virtual void zoomBegin();
    virtual void zoomMove(QPointF delta);
    virtual void zoomEnd();
    virtual bool translateBegin();
    virtual void translateMove(QPoint position);
    virtual void translateEnd();
    virtual void clicked(bool shift);
    virtual void ctrlClicked();
    virtual void regionSelected(bool apply);

    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    /// Last mouse position in widget pixels.
    QPointF mousePosition() const { return m_mouse; }
    /// Last mouse position over the content, in content units times the device pixel ratio.
    QPointF hoverPosition() const { return m_hover; }
    AppCtx* appCtx() const { return m_ctx; }

private:
    enum class Mode {
        Idle,
        RegionPending,
        RegionDragging,
        ClickPending,
        ViewPanning,
        CameraPan,
        CameraOrbit,
        CameraZoom
    };

    bool regionSet() const;
    void unsetRegion();
    void endPick(bool cancelled);

    AppCtx* m_ctx = nullptr;
    Mode m_mode = Mode::Idle;
    bool m_pickRequested = false;
    bool m_pickCancelled = false;
    QEventLoop* m_pickLoop = nullptr;
    bool m_iprNavigation = false;
    bool m_panEnabled = true;
    bool m_zoomEnabled = true;
    bool m_shiftAtPress = false;
    double m_zoomStep = 1.0;
    QPointF m_anchor;
    QTransform m_view;
    QPointF m_mouse;
    QPointF m_hover;
    double m_zoom = 1.0;
    double m_minZoom = 0.125;
    double m_maxZoom = 50.0;
    bool m_canZoomIn = true;
    bool m_canZoomOut = true;
    double m_wheelAccumulator = 0;
    bool m_recentrePending = true;
    QPointF m_regionStart;
    QPointF m_regionEnd;
    QColor m_regionFill;
    QColor m_regionOutline;
    QTimer m_gestureTimer;
};

}  // namespace hl::gui
