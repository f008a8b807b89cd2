#pragma once

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QPen>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

#include "hl/string.h"
#include "korvel_sdk/progress.h"

namespace hl::gui {

class AppCtx;

/// The render panel's thin progress bar: the completed fraction as a tinted bar over the
/// palette's dark colour, and one centred line of text: the progress's own text, else the text
/// the panel gave, or "Starting..." while a render starts. GUI thread only.
class RenderProgress : public QWidget {
    Q_OBJECT

public:
    /// `ctx` is kept for the owner; the bar does not use it.
    explicit RenderProgress(AppCtx* ctx, QWidget* parent = nullptr);

    /// Shows the progress with no text of the panel's.
    void setProgress(hl::korvel_sdk::Progress progress);
    /// Shows the progress; `text` stands in while the progress has none of its own. The text of
    /// a `stopped` render says so, and its bar stands at `reached` rather than at the record's
    /// fraction.
    void setProgress(hl::String text, hl::korvel_sdk::Progress progress, bool stopped = false,
                     double reached = 0);
    /// An empty bar reading "Starting..." until the next progress or `clearStarting`.
    void reset();
    void clearStarting();

    /// The text the bar paints.
    QString shownText() const;
    /// The completed width in pixels.
    double completedWidth() const { return m_completed; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    AppCtx* m_ctx = nullptr;
    hl::korvel_sdk::Progress m_progress;
    hl::String m_text;
    bool m_starting = false;
    bool m_stopped = false;
    double m_reached = 0;
    bool m_hasProgress = false;
    QString m_displayText;
    QRect m_textRect;
    QFont m_font;
    QPen m_textPen;
    double m_completed = 0;
    QColor m_backgroundColor;
    QPainterPath m_backgroundPath;
    QColor m_barColor;
    QPainterPath m_barPath;
    QBrush m_highlightBrush;
    QPainterPath m_highlightPath;
    QPen m_highlightPen;
    // What the last refresh showed.
    bool m_refreshed = false;
    QSize m_refreshedSize;
    bool m_refreshedStarting = false;
};

}  // namespace hl::gui
