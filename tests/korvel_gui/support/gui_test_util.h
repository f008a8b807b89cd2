#pragma once

// Small pieces the GUI suites share: the dark style installed for one test, a form of common
// widgets, and paths in the test process's temporary folder.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyleFactory>
#include <QWidget>
#include <cstdlib>

#include "korvel_gui/windows/dark_style.h"

namespace korvel_gui_test {

/// A file name in the process's own temporary folder.
inline QString tempPath(const char* name) {
    const char* dir = std::getenv("TEST_TMPDIR");
    return QDir(QString::fromUtf8(dir && *dir ? dir : "/tmp")).filePath(QString::fromUtf8(name));
}

/// A file name in the folder of pictures kept after the run for a reviewer (the build's
/// "test_artifacts/korvel_gui"); the folder is made when missing.
inline QString artifactPath(const char* name) {
    const QDir dir(QStringLiteral(KORVEL_GUI_ARTIFACT_DIR));
    dir.mkpath(QStringLiteral("."));
    return dir.filePath(QString::fromUtf8(name));
}

/// DarkStyle as the application style while it lives; the plain Fusion look and no style sheet
/// afterwards.
struct AppStyleScope {
    AppStyleScope() { QApplication::setStyle(new DarkStyle); }
    ~AppStyleScope() {
        qApp->setStyleSheet(QString());
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    }
};

/// A button, a line edit, a combo box and a label named "AttrLabel" whose text is full blocks
/// (every pixel of a glyph's middle is the text colour).
struct StyledForm {
    QWidget widget;
    QFormLayout* layout = nullptr;
    QLabel* label = nullptr;

    StyledForm() {
        layout = new QFormLayout(&widget);
        layout->addRow(QStringLiteral("Button"), new QPushButton(QStringLiteral("Render")));
        layout->addRow(QStringLiteral("Edit"), new QLineEdit(QStringLiteral("text")));
        auto* combo = new QComboBox;
        combo->addItems({QStringLiteral("one"), QStringLiteral("two")});
        layout->addRow(QStringLiteral("Combo"), combo);
        label = new QLabel(QString(8, QChar(0x2588)));
        label->setObjectName(QStringLiteral("AttrLabel"));
        QFont big = label->font();
        big.setPointSize(20);
        label->setFont(big);
        layout->addRow(QStringLiteral("Label"), label);
        widget.resize(320, 200);
        widget.ensurePolished();
        label->ensurePolished();
    }
};

}  // namespace korvel_gui_test
