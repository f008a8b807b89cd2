#pragma once

#include <QDoubleValidator>
#include <limits>

namespace hl::gui {

/// The validator of numeric text fields. Its own limits, current value and fallback value start
/// unset; `fixup` turns text into a number of the field (see there).
class DoubleValidator : public QDoubleValidator {
    Q_OBJECT

public:
    explicit DoubleValidator(QObject* parent = nullptr);

    void setMinimum(double value) { m_minimum = value; }
    void setMaximum(double value) { m_maximum = value; }
    void setCurrentValue(double value) { m_current = value; }
    void setFallbackValue(double value) { m_fallback = value; }
    double minimum() const { return m_minimum; }
    double maximum() const { return m_maximum; }

    /// Reads the text in the system locale, else in the "C" locale, else takes the current
    /// value, else the fallback, else 0; clamps into [minimum, maximum] when a maximum is set;
    /// writes the value back in the system locale with the validator's decimals.
    void fixup(QString& input) const override;

private:
    static constexpr double kUnsetLow = std::numeric_limits<double>::lowest();
    static constexpr double kUnset = std::numeric_limits<double>::max();

    double m_minimum = kUnsetLow;
    double m_maximum = kUnset;
    double m_current = kUnset;
    double m_fallback = kUnset;
};

}  // namespace hl::gui
