#pragma once

// Synthetic mouse and wheel input with exact buttons and modifiers, delivered straight to a
// widget.

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>

namespace korvel_gui_test {

inline void mouse(QWidget* widget, QEvent::Type type, QPointF pos, Qt::MouseButton button,
                  Qt::MouseButtons buttons, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QMouseEvent event(type, pos, widget->mapToGlobal(pos), button, buttons, mods);
    QApplication::sendEvent(widget, &event);
}

inline void press(QWidget* widget, QPointF pos, Qt::MouseButton button,
                  Qt::KeyboardModifiers mods = Qt::NoModifier) {
    mouse(widget, QEvent::MouseButtonPress, pos, button, button, mods);
}

inline void move(QWidget* widget, QPointF pos, Qt::MouseButtons buttons = Qt::NoButton,
                 Qt::KeyboardModifiers mods = Qt::NoModifier) {
    mouse(widget, QEvent::MouseMove, pos, Qt::NoButton, buttons, mods);
}

inline void release(QWidget* widget, QPointF pos, Qt::MouseButton button,
                    Qt::KeyboardModifiers mods = Qt::NoModifier) {
    mouse(widget, QEvent::MouseButtonRelease, pos, button, Qt::NoButton, mods);
}

/// A press, moves through `path` and a release at its last point, one button throughout.
inline void drag(QWidget* widget, std::initializer_list<QPointF> path, Qt::MouseButton button,
                 Qt::KeyboardModifiers mods = Qt::NoModifier) {
    const QPointF* p = path.begin();
    press(widget, *p, button, mods);
    for (++p; p != path.end(); ++p) move(widget, *p, button, mods);
    release(widget, *(path.end() - 1), button, mods);
}

inline void wheel(QWidget* widget, QPointF pos, int deltaY,
                  Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWheelEvent event(pos, widget->mapToGlobal(pos), QPoint(0, deltaY), QPoint(0, deltaY),
                      Qt::NoButton, mods, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

/// One key press (no separate presses of the modifier keys); answers whether it was accepted.
inline bool key(QWidget* widget, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent event(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(widget, &event);
    return event.isAccepted();
}

}  // namespace korvel_gui_test
