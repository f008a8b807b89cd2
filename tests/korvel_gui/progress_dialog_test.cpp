/*
 * Drives the progress dialog wrapper and reads the results from the QProgressDialog inside it:
 * text and values count only between show and close, and a closed dialog stays closed.
 */
#include "korvel_gui/windows/progress_dialog.h"

#include <gtest/gtest.h>

#include <QProgressDialog>

using hl::gui::util::ProgressDialog;

TEST(ProgressDialog, ChangesOnlyWhileShownAndNeverReopens) {
    ProgressDialog progress(QStringLiteral("Loading"), 0, 10, nullptr);
    QProgressDialog* d = progress.dialog();
    progress.setText(QStringLiteral("Early"));
    progress.setValue(5);
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(d->labelText(), QStringLiteral("Loading"));
    EXPECT_NE(d->value(), 5);
    EXPECT_EQ(d->windowModality(), Qt::ApplicationModal);

    progress.show();
    EXPECT_TRUE(d->isVisible());
    progress.setText(QStringLiteral("Reading"));
    EXPECT_EQ(d->labelText(), QStringLiteral("Reading"));
    // A negative value sets the range to 0..0, which Qt draws as a busy bar. The next ordinary
    // value, 7, brings back the maximum of 10 given at construction.
    progress.setValue(-1);
    EXPECT_EQ(d->minimum(), 0);
    EXPECT_EQ(d->maximum(), 0);
    progress.setValue(7);
    EXPECT_EQ(d->maximum(), 10);
    EXPECT_EQ(d->value(), 7);

    progress.close();
    EXPECT_FALSE(d->isVisible());
    progress.show();
    EXPECT_FALSE(d->isVisible());
}

TEST(ProgressDialog, LabelOnlyIsBusyRange) {
    ProgressDialog progress(QStringLiteral("Busy"), nullptr);
    progress.show();
    progress.setValue(3);
    EXPECT_EQ(progress.dialog()->minimum(), 0);
    EXPECT_EQ(progress.dialog()->maximum(), 0);
}
