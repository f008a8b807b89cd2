// The numeric fields' validator: unreadable text, the limits, and a decimal-comma locale.
#include "korvel_gui/windows/double_validator.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <cmath>
#include <limits>

#include "tests/korvel_gui/support/child_process.h"

namespace {

constexpr double kUnset = std::numeric_limits<double>::quiet_NaN();

TEST(DoubleValidator, FixupReadsFallsBackClampsAndFormats) {
    struct Row {
        const char* text;
        double current, fallback, minimum, maximum;  // NaN: not set
        double value;
    };
    const Row rows[] = {
        {"abc", 2.5, 7, kUnset, kUnset, 2.5},     // unreadable: the current value
        {"abc", kUnset, 7, kUnset, kUnset, 7},    // else the fallback
        {"", kUnset, kUnset, kUnset, kUnset, 0},  // else 0
        {"12", kUnset, kUnset, kUnset, 10, 10},   // above the maximum
        {"-3", kUnset, kUnset, 0, 10, 0},         // below the minimum, with a maximum
        {"-3", kUnset, kUnset, 0, kUnset, -3},    // a minimum alone clamps nothing
        {"abc", 20, kUnset, 0, 10, 10},           // the current value is clamped too
        {"4", 1, 2, 0, 10, 4},                    // readable text wins
    };
    for (const Row& row : rows) {
        hl::gui::DoubleValidator validator;
        validator.setDecimals(3);
        if (!std::isnan(row.current)) validator.setCurrentValue(row.current);
        if (!std::isnan(row.fallback)) validator.setFallbackValue(row.fallback);
        if (!std::isnan(row.minimum)) validator.setMinimum(row.minimum);
        if (!std::isnan(row.maximum)) validator.setMaximum(row.maximum);
        QString text = QString::fromUtf8(row.text);
        validator.fixup(text);
        EXPECT_EQ(text, QLocale::system().toString(row.value, 'f', 3)) << "'" << row.text << "'";
    }
}

TEST(DoubleValidator, ChildReadsDecimalCommas) {
    if (!korvel_gui_test::isChildRun("DoubleValidator.ChildReadsDecimalCommas"))
        GTEST_SKIP() << "runs in a child process";
    ASSERT_EQ(QLocale::system().decimalPoint(), QStringLiteral(","));
    hl::gui::DoubleValidator validator;
    validator.setDecimals(2);
    QString comma = QStringLiteral("1,5");
    validator.fixup(comma);
    EXPECT_EQ(comma, QStringLiteral("1,50"));
    QString point = QStringLiteral("2.25");  // not German: read in the "C" locale
    validator.fixup(point);
    EXPECT_EQ(point, QStringLiteral("2,25"));
}

TEST(DoubleValidator, ReadsDecimalCommasInSuchALocale) {
    if (QLocale(QStringLiteral("de_DE")).decimalPoint() != QStringLiteral(","))
        GTEST_SKIP() << "no decimal-comma locale";
    EXPECT_EQ(
        korvel_gui_test::runChildTest(
            "DoubleValidator.ChildReadsDecimalCommas",
            {{"LC_ALL", "de_DE.UTF-8"}, {"LC_NUMERIC", "de_DE.UTF-8"}, {"LANG", "de_DE.UTF-8"}}),
        0);
}

}  // namespace
