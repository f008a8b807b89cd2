#pragma once

// Answering Qt's own file dialog as a user would: the name typed into its field and Enter, or
// Cancel. Needs Qt::AA_DontUseNativeDialogs.

#include <gtest/gtest.h>

#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QString>
#include <QStringList>

#include "tests/korvel_gui/support/modal.h"

namespace korvel_gui_test {

/// What the dialog offered.
struct DialogSeen {
    bool seen = false;
    QStringList filters;
    QString selectedFilter;
    QString directory;
    QString title;
    QFileDialog::AcceptMode mode = QFileDialog::AcceptOpen;
};

/// Answers the next file dialog with the file name, or cancels it when the name is empty.
inline void answerFileDialog(const QString& fileName, DialogSeen* seen) {
    answerNextModal([=](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        seen->seen = true;
        seen->filters = dialog->nameFilters();
        seen->selectedFilter = dialog->selectedNameFilter();
        seen->directory = dialog->directory().absolutePath();
        seen->title = dialog->windowTitle();
        seen->mode = dialog->acceptMode();
        if (fileName.isEmpty()) {
            dialog->reject();
            return;
        }
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(edit, nullptr);
        edit->setText(fileName);
        static_cast<QDialog*>(dialog)->accept();  // as pressing Enter does
    });
}

}  // namespace korvel_gui_test
