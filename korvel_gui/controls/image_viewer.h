#pragma once

#include <QColor>
#include <QCursor>
#include <QImage>
#include <QString>
#include <vector>

#include "hl/string.h"
#include "korvel_gui/controls/zoom_surface.h"
#include "korvel_sdk/scene.h"

class QPushButton;

namespace hl::gui {

/// One rendered image on a zoom surface. Its gestures move the scene's camera (each drag one
/// undo step), a click picks object and material, a Ctrl-click the focus distance and a
/// Ctrl-drag writes the camera's render region. An interactive viewer (the render panel's) also
/// has the RGB/RGBA and checker buttons, the status overlay, and takes dropped materials and
/// image files during interactive rendering. GUI thread only.
class ImageViewer : public ZoomSurface {
    Q_OBJECT

public:
    /// `label` names the viewer for its owner; it is not shown.
    ImageViewer(AppCtx* ctx, bool interactive, hl::String label, QWidget* parent = nullptr);

    /// Shows the image. The first image (or the first after an empty one) is centred at zoom
    /// 1; one of the same size keeps the view; one of another size keeps the image centre.
    void setImage(QImage image);
    /// The scene whose camera the gestures move; forgets the image without repainting.
    void setScene(hl::korvel_sdk::Scene scene);

    const QImage& image() const { return m_image; }
    /// The image as painted in RGB mode: `image` without its alpha.
    const QImage& rgbImage() const { return m_rgb; }
    /// The viewer paints `rgbImage` (RGB mode, the default), else `image`.
    bool showsRgb() const { return m_showRgb; }
    hl::String label() const { return m_label; }
    bool interactive() const { return m_interactive; }
    /// The RGB/RGBA and checker buttons; null on a non-interactive viewer.
    QPushButton* rgbButton() const { return m_rgbButton; }
    QPushButton* checkerButton() const { return m_checkerButton; }
    /// The overlay's status line: sampled colour, pixel, zoom and navigation style.
    QString statusLine() const;

    /// The three gesture cursors, made from the icons "pan", "orbit" and "zoom".
    const QCursor& panCursor() const { return m_panCursor; }
    const QCursor& orbitCursor() const { return m_orbitCursor; }
    const QCursor& zoomCursor() const { return m_zoomCursor; }

protected:
    QSize contentSize() const override;
    bool isOverContent() const override { return m_hoverValid; }
    void setOverContent(bool inside) override;
    void paintContent(QPainter* painter) override;
    void paintOverlay(QPainter* painter) override;
    void panBegin() override;
    void panMove(QPointF delta) override;
    void panEnd() override;
    void orbitBegin() override;
    void orbitMove(QPointF delta) override;
    void orbitEnd() override;
    void zoomBegin() override;
    void zoomMove(QPointF delta) override;
    void zoomEnd() override;
    void clicked(bool shift) override;
    void ctrlClicked() override;
    void regionSelected(bool apply) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void refreshSample();
    /// The hover pixel in image pixels.
    QPoint hoverPixel() const;
    bool hasImage() const { return !m_image.isNull() && !m_image.size().isEmpty(); }
    void beginCameraGesture(const QCursor& cursor);
    void endCameraGesture(const char* description);
    /// The image pixel under a drop point; false outside the image.
    bool dropPixel(QPointF position, int& x, int& y) const;
    bool dropMaterial(const hl::String& name, int x, int y);
    bool dropImageFile(const QString& text, int x, int y);

    hl::String m_label;
    QImage m_image;
    QImage m_rgb;
    bool m_showRgb = true;
    bool m_checker = true;
    QColor m_sample;
    int m_hoverX = 0;
    int m_hoverY = 0;
    bool m_hoverValid = false;
    bool m_interactive = false;
    hl::korvel_sdk::Scene m_scene;
    /// The scenes that camera gestures opened undo groups on, innermost last.
    std::vector<hl::korvel_sdk::Scene> m_gestureScenes;
    QCursor m_panCursor;
    QCursor m_orbitCursor;
    QCursor m_zoomCursor;
    QPushButton* m_rgbButton = nullptr;
    QPushButton* m_checkerButton = nullptr;
};

}  // namespace hl::gui
