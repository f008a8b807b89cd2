/*
 * Turns a render progress record into a painted bar with one line of text. Setters only store the
 * raw state and call refresh(), which derives the bar width, colours, paths and text from it and
 * keeps them in members. paintEvent draws those members and computes nothing but the choice of
 * text, so state that skips refresh() does not reach the screen. refresh() also compares its
 * results with the previous ones and returns early when nothing visible differs.
 */
#include "korvel_gui/controls/render_progress.h"

#include <QPainter>
#include <QPalette>
#include <algorithm>

namespace hl::gui {

RenderProgress::RenderProgress(AppCtx* ctx, QWidget* parent) : QWidget(parent), m_ctx(ctx) {
    setObjectName(QStringLiteral("RenderProgress"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_font = font();
    // A font sized in pixels reports a point size of -1, which must not be scaled and set.
    if (font().pointSizeF() > 0) m_font.setPointSizeF(font().pointSizeF() * 0.9);
    m_textPen = QPen(palette().color(QPalette::WindowText));
    refresh();
}

void RenderProgress::setProgress(hl::korvel_sdk::Progress progress) {
    // The defaulted arguments also clear an earlier stopped state.
    setProgress(hl::String(), progress);
}

void RenderProgress::setProgress(hl::String text, hl::korvel_sdk::Progress progress, bool stopped,
                                 double reached) {
    m_text = text;
    m_progress = progress;
    m_starting = false;
    m_stopped = stopped;
    m_reached = reached;
    refresh();
}

void RenderProgress::reset() {
    m_text = hl::String();
    m_progress = hl::korvel_sdk::Progress();
    m_starting = true;
    // m_reached can keep its old value, because refresh() reads it only while m_stopped is set.
    m_stopped = false;
    refresh();
}

void RenderProgress::clearStarting() {
    m_starting = false;
    refresh();
}

QString RenderProgress::shownText() const {
    return m_starting ? QStringLiteral("Starting...") : m_displayText;
}

void RenderProgress::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    refresh();
}

void RenderProgress::refresh() {
    const double fraction = m_stopped             ? m_reached
                            : m_progress.isNull() ? 0.0
                                                  : m_progress.progress();
    // A width of 200 and a fraction of 0.25 give 50 pixels; the clamp holds a fraction above 1 at
    // the full width.
    const double completed = std::clamp(width() * fraction, 0.0, double(width()));
    const bool hasProgress = fraction > 0;
    const QPalette colours = palette();
    const QColor background = colours.color(QPalette::Dark);
    const QColor bar = colours.color(QPalette::Base);
    const QColor highlight = colours.color(QPalette::Highlight);
    const hl::String own = m_progress.isNull() ? hl::String() : m_progress.info();
    // The record's info only decides which source is used; the text shown is then the whole record
    // as a string.
    QString text = QString::fromUtf8(own.isEmpty() ? m_text.buf() : m_progress.toString().buf());
    if (m_stopped)
        text = text.isEmpty() ? QStringLiteral("Stopped") : text + QStringLiteral(" | Stopped");

    // A record that changes nothing shown (the engine repeats them) would repaint the same
    // pixels.
    if (m_refreshed && completed == m_completed && hasProgress == m_hasProgress &&
        size() == m_refreshedSize && m_starting == m_refreshedStarting && text == m_displayText &&
        background == m_backgroundColor && bar == m_barColor &&
        highlight == m_highlightBrush.color())
        return;
    m_refreshed = true;
    m_refreshedSize = size();
    // Compared separately because the display text never contains "Starting...", which shownText()
    // substitutes at paint time.
    m_refreshedStarting = m_starting;

    m_completed = completed;
    m_backgroundColor = background;
    m_barColor = bar;
    m_highlightBrush = QBrush(highlight, Qt::SolidPattern);
    m_highlightPen = QPen(highlight, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);

    m_backgroundPath = QPainterPath();
    m_backgroundPath.addRect(QRectF(0, 0, width(), height()));
    m_barPath = QPainterPath();
    m_barPath.addRect(QRectF(0, 0, std::max(m_completed, 0.0), height()));
    m_highlightPath = QPainterPath();
    // One pixel less each way keeps the right and bottom outline inside the bar; the max covers
    // bars narrower than a pixel.
    m_highlightPath.addRect(QRectF(0, 0, std::max(m_completed - 1, 0.0), height() - 1));

    // Only the left edge moves, so centred text sits 5 pixels right of the middle.
    m_textRect = rect().adjusted(10, 0, 0, 0);
    m_displayText = text;
    m_hasProgress = hasProgress;
    // Paints at once instead of queueing, so a visible bar is current when the setter returns.
    repaint();
}

void RenderProgress::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setOpacity(1.0);
    painter.fillPath(m_backgroundPath, m_backgroundColor);
    painter.fillPath(m_barPath, m_barColor);
    if (m_hasProgress) {
        painter.setOpacity(0.35);
        painter.fillPath(m_highlightPath, m_highlightBrush);
        painter.setOpacity(0.25);
        painter.strokePath(m_highlightPath, m_highlightPen);
    }
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setPen(m_textPen);
    painter.setFont(m_font);
    painter.setOpacity(0.75);
    painter.drawText(m_textRect, Qt::AlignHCenter | Qt::AlignVCenter, shownText());
}

}  // namespace hl::gui
