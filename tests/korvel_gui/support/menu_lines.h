#pragma once

// Menus as text for the GUI suites: one line per entry, "[Section]" for a section header,
// "---" for a separator, "Submenu >" followed by the submenu's lines indented by two spaces.

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QWidgetAction>
#include <string>
#include <vector>

namespace korvel_gui_test {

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

/// The first entry of that text, submenus searched first; null when none.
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
