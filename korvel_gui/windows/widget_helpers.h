#pragma once

#include <QColor>
#include <QString>

class QLayout;
class QWidget;

namespace hl::gui {

/// Switches painting off on a widget's top-level window (or, when that one already paints
/// nothing, on the widget itself) for the guard's lifetime.
class SuspendUpdates {
public:
    explicit SuspendUpdates(QWidget* widget);
    ~SuspendUpdates();
    SuspendUpdates(const SuspendUpdates&) = delete;
    SuspendUpdates& operator=(const SuspendUpdates&) = delete;

private:
    QWidget* m_target = nullptr;
};

/// Hides a visible widget for the guard's lifetime; nothing for a null or hidden one.
class HideWhileBusy {
public:
    explicit HideWhileBusy(QWidget* widget);
    ~HideWhileBusy();
    HideWhileBusy(const HideWhileBusy&) = delete;
    HideWhileBusy& operator=(const HideWhileBusy&) = delete;

private:
    QWidget* m_hidden = nullptr;
};

namespace util {

/// The GUI's unit of length in pixels: 0.625 x the application font's line height, measured on
/// the first call after the application font is set and kept.
double baseUnit();

/// Deletes the layout with every item, nested layout and widget in it. Nothing for null.
void clearLayout(QLayout* layout);

/// Black or white, whichever reads better on the background.
QColor contrastColor(const QColor& background);

/// The number in the default locale without group separators: with `fixed` that many
/// decimals, else rounded to a whole number (halves away from zero). Magnitudes below 1e-12
/// count as 0.
QString formatNumber(double x, bool fixed, int decimals);

}  // namespace util
}  // namespace hl::gui
