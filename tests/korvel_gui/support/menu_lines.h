#pragma once

// Menus as a test reads them: one line per entry, and the entry of a given text.

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QString>
#include <QWidgetAction>
#include <string>
#include <vector>

namespace korvel_gui_test {

/// A menu as lines: "[Heading]", "---", "Submenu >" followed by its lines indented, or the text.
inline void describeMenu(const QMenu* menu, std::vector<std::string>& out,
                         const std::string& indent = "") {
    for (QAction* a : menu->actions()) {
        if (auto* w = qobject_cast<QWidgetAction*>(a)) {
            auto* label = qobject_cast<QLabel*>(w->defaultWidget());
            out.push_back(indent + "[" + (label ? label->text().toStdString() : "?") + "]");
        } else if (a->isSeparator()) {
            out.push_back(indent + "---");
        } else if (a->menu()) {
            out.push_back(indent + a->text().toStdString() + " >");
            describeMenu(a->menu(), out, indent + "  ");
        } else {
            out.push_back(indent + a->text().toStdString());
        }
    }
}

inline std::vector<std::string> menuLines(const QMenu& menu) {
    std::vector<std::string> out;
    describeMenu(&menu, out);
    return out;
}

/// The action of that text in the menu or one of its submenus; null when there is none.
inline QAction* findMenuAction(const QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions()) {
        if (a->menu()) {
            if (QAction* found = findMenuAction(a->menu(), text)) return found;
        } else if (a->text() == text) {
            return a;
        }
    }
    return nullptr;
}

}  // namespace korvel_gui_test
