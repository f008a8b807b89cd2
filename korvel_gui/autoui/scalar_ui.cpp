/*
 * Binds a numeric slider to an Int, UInt or Real input, with values crossing between the two as
 * doubles. update() carries the input's value to the slider, and writeValue() carries the slider's
 * value back. m_updating separates the directions: while it is set, the changing and changed slots
 * ignore the slider. An edit runs from sliderAboutToChange(), which opens an undo group, through
 * sliderChanging() to sliderChanged(), which writes the final value and closes the group. The
 * shown decimals live in a map shared by all rows of the same node type and input name.
 */
#include "korvel_gui/autoui/scalar_ui.h"

#include <QGridLayout>
#include <algorithm>
#include <cmath>
#include <limits>

#include "hl/hashmap.h"
#include "korvel_gui/autoui/to_qstring.h"
#include "korvel_gui/controls/numeric_slider.h"

namespace hl::gui {

using hl::korvel_sdk::AttrType;
using hl::korvel_sdk::Input;

namespace {

// Decimals last asked for per "nodeType.inputName"; GUI thread only, kept for the run.
hl::ds::HashMap<hl::String, int>& precisionMemory() {
    // A function-local static, built on first use and shared by every row, so decimals outlast the
    // row that set them.
    static hl::ds::HashMap<hl::String, int> memory;
    return memory;
}

hl::String inputKey(const Input& input) { return input.node().type() + "." + input.name(); }

// A double outside the 64-bit range (or NaN) has no integer value; casting it is undefined.
int64_t toInt64(double x) {
    // The upper bound is excluded because 2^63 itself does not fit, while -2^63 does. The negated
    // test also catches NaN, which fails both comparisons. In range, the fraction is dropped
    // toward zero: 3.9 gives 3 and -3.9 gives -3.
    constexpr double limit = 9223372036854775808.0;  // 2^63
    if (!(x >= -limit && x < limit)) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(std::trunc(x));
}

uint64_t toUInt64(double x) {
    // Unlike the signed version this saturates: -5 and NaN give 0, and 2^64 or more gives the
    // largest value.
    constexpr double limit = 18446744073709551616.0;  // 2^64
    if (std::isnan(x) || x <= 0.0) return 0;
    if (x >= limit) return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(std::trunc(x));
}

// Calls the given query on the input and uses its result only if the query reports true. An empty
// input gives the fallback without impl() being reached.
double limit(const Input& input, bool (hl::korvel_sdk::interfaces::IInput::*query)(double&) const,
             double fallback) {
    double value = 0.0;
    return input && (input.impl()->*query)(value) ? value : fallback;
}

}  // namespace

int ScalarUI::shownPrecision(const Input& input) {
    if (const auto* entry = precisionMemory().find(inputKey(input))) return entry->value;
    return static_cast<int>(input.precision());
}

// Only the first row for a key seeds the map; later rows leave decimals already remembered as they
// are.
void ScalarUI::initShownPrecision(const Input& input) {
    const hl::String key = inputKey(input);
    if (!precisionMemory().contains(key))
        precisionMemory().set(key, static_cast<int>(input.precision()));
}

void ScalarUI::setShownPrecision(const Input& input, int precision) {
    if (precision < 0) return;
    precisionMemory().set(inputKey(input), precision);
}

ScalarUI::ScalarUI(INodeEditor* editor, Input input, AppCtx* ctx, SelectionHistory* history,
                   QWidget* parent)
    : AttrUI(editor, input, ctx, history, parent) {
    using IInput = hl::korvel_sdk::interfaces::IInput;
    m_isTemperature = input.name() == "value" && input.node().isTypeOf(hl::String("temperature"));
    m_slider = new NumericSlider(this);
    // The slots are connected before the slider is filled, so the flag keeps the initial values
    // from being written back to the input.
    m_updating = true;
    m_realtime = input.realtime();

    m_slider->setMinimumWidth(20);
    layout()->addWidget(m_slider, 0, layout()->count());
    connect(m_slider, SIGNAL(aboutToChange(double)), this, SLOT(sliderAboutToChange(double)));
    connect(m_slider, SIGNAL(changing(double)), this, SLOT(sliderChanging(double)));
    connect(m_slider, SIGNAL(changed(double)), this, SLOT(sliderChanged(double)));

    initShownPrecision(input);
    // The input is captured by value, and `this` as context ends the connection together with the
    // row.
    connect(m_slider, &NumericSlider::precisionChanged, this,
            [input](int value) { setShownPrecision(input, value); }, Qt::DirectConnection);

    bool known = true;
    double v = 0.0;
    switch (input.type()) {
        case AttrType::Int:
        case AttrType::UInt: {
            const bool isInt = input.type() == AttrType::Int;
            v = isInt ? static_cast<double>(input.asInt(false, nullptr))
                      : static_cast<double>(input.asUInt(false, nullptr));
            m_slider->setPrecision(0);
            m_slider->setShownPrecision(0);
            // Integer inputs move in whole steps, so a step of 2.5 becomes 3.
            m_slider->setStep(std::round(input.step()));
            m_slider->setDefaultValue(v);
            break;
        }
        case AttrType::Real:
            v = input.asReal(false, nullptr);
            m_slider->setPrecision(static_cast<int>(input.precision()));
            m_slider->setShownPrecision(shownPrecision(input));
            m_slider->setStep(input.step());
            // The default is the value the input holds when the row is built.
            m_slider->setDefaultValue(v);
            break;
        default:
            known = false;
            break;
    }
    if (known) m_slider->setValue(v);
    m_updating = false;

    // Limits the input does not report fall back to 0 and 1, for the hard and the soft range
    // alike.
    m_slider->setMinimum(limit(input, &IInput::minValue, 0.0));
    m_slider->setMaximum(limit(input, &IInput::maxValue, 1.0));
    m_slider->setSoftMinimum(limit(input, &IInput::softMinValue, 0.0));
    m_slider->setSoftMaximum(limit(input, &IInput::softMaxValue, 1.0));
    const hl::String units = input.units();
    if (!units.isEmpty()) m_slider->setText(toQString(units));

    m_slider->setCompleteEdits(true);
    // Sets the value again now that the limits are in place, and gives a temperature row its
    // colour.
    update();
    finish();
    m_updating = false;
}

void ScalarUI::update() {
    const Input in = input();
    const bool shown = showsValue();
    m_slider->setVisible(shown);
    if (shown) {
        m_updating = true;
        switch (in.type()) {
            case AttrType::Int:
                m_slider->setValue(static_cast<double>(in.asInt(false, nullptr)));
                break;
            case AttrType::UInt:
                m_slider->setValue(static_cast<double>(in.asUInt(false, nullptr)));
                break;
            case AttrType::Real:
                m_slider->setValue(in.asReal(false, nullptr));
                break;
            default:
                break;
        }
        m_updating = false;
    }
    // Read from the node's output on each refresh, because the colour depends on the value just
    // shown.
    if (m_isTemperature) {
        const auto c = in.node().output("outColor").asRgba(nullptr);
        const auto channel = [](double x) {
            // NaN is turned into 0 before the cast to int, which would be undefined for it; 1.5
            // rounds to 383 and is limited to 255.
            const double v = std::round(x * 255.0);
            return std::isnan(v) ? 0 : static_cast<int>(std::clamp(v, 0.0, 255.0));
        };
        m_slider->setColor(QColor(channel(c.r), channel(c.g), channel(c.b), channel(c.a)));
    }
}

// Compares after converting, so a slider at 2.7 over an Int holding 2 writes nothing.
void ScalarUI::writeValue(double x) {
    Input in = input();
    switch (in.type()) {
        case AttrType::Int: {
            const int64_t n = toInt64(x);
            if (n != in.asInt(false, nullptr)) in.setInt(n);
            break;
        }
        case AttrType::UInt: {
            const uint64_t n = toUInt64(x);
            if (n != in.asUInt(false, nullptr)) in.setUInt(n);
            break;
        }
        case AttrType::Real:
            if (x != in.asReal(false, nullptr)) in.setReal(x);
            break;
        default:
            break;
    }
}

void ScalarUI::sliderAboutToChange(double) { beginUndoGroup(); }

// Without realtime the input keeps its old value during the drag and gets only the final one from
// sliderChanged().
void ScalarUI::sliderChanging(double value) {
    if (!m_updating && m_realtime) writeValue(value);
}

void ScalarUI::sliderChanged(double value) {
    if (m_updating) return;
    // Written before the group is closed, so the final value belongs to the same undo step; the
    // group is closed even when the value was unchanged.
    writeValue(value);
    endUndoGroup("", "");
}

}  // namespace hl::gui
