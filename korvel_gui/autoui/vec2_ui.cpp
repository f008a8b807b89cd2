/*
 * Edits a two-component input through a pair of sliders. User edits travel from the slider signals
 * to writeValue(), inside an undo group that sliderAboutToChange() opens and sliderChanged()
 * closes; update() carries the stored value the other way. m_updating separates the two
 * directions, so that values set by code are not written back as edits. The ratio lock and the
 * shown decimals live in static maps keyed by node type and input name, and are therefore shared
 * by rows for the same input on different nodes.
 */
#include "korvel_gui/autoui/vec2_ui.h"

#include <QGridLayout>
#include <QPushButton>
#include <cmath>
#include <exception>

#include "hl/hashmap.h"
#include "hl/log.h"
#include "korvel_gui/autoui/to_qstring.h"
#include "korvel_gui/controls/numeric_slider.h"

namespace hl::gui {

using hl::korvel_sdk::AttrType;
using hl::korvel_sdk::Input;
using Vec2 = hl::math::VecT<2, double>;

namespace {

// GUI thread only, kept for the run.
hl::ds::HashMap<hl::String, bool>& lockMemory() {
    static hl::ds::HashMap<hl::String, bool> memory;
    return memory;
}

hl::ds::HashMap<hl::String, int>& precisionMemory() {
    static hl::ds::HashMap<hl::String, int> memory;
    return memory;
}

// The whole name must match: "offset" stacks the sliders, "uvOffset" does not.
bool isStackedName(const hl::String& name) {
    static const char* const names[] = {"resolution", "size",  "repeat", "offset",
                                        "shift",      "scale", "count",  "thickness"};
    for (const char* n : names)
        if (name == n) return true;
    return false;
}

// The query is one of IInput's limit getters; it returns false when the input defines no such
// limit, and the fallback is used. A null input gets the fallback as well.
double limit(const Input& input, bool (hl::korvel_sdk::interfaces::IInput::*query)(double&) const,
             double fallback) {
    double value = 0.0;
    return input && (input.impl()->*query)(value) ? value : fallback;
}

// Pos2 has its own accessors in the SDK; other types are taken as Vec2. writeVec2() makes the same
// choice and has to stay in step.
Vec2 readVec2(const Input& in) {
    if (in.type() == AttrType::Pos2) {
        const auto p = in.asPos2(false, nullptr);
        return {p.x, p.y};
    }
    return in.asVec2(false, nullptr);
}

void writeVec2(Input in, const Vec2& v) {
    if (in.type() == AttrType::Pos2) in.setPos2({v.x, v.y});
    else in.setVec2(v);
}

}  // namespace

// Holds no node identity: two camera nodes share the entry "camera.resolution".
hl::String Vec2UI::inputKey(const Input& input) { return input.node().type() + "." + input.name(); }

// An input without an entry counts as unlocked.
bool Vec2UI::ratioLocked(const Input& input) {
    const auto* entry = lockMemory().find(inputKey(input));
    return entry && entry->value;
}

void Vec2UI::setRatioLocked(const Input& input, bool locked) {
    lockMemory().set(inputKey(input), locked);
}

int Vec2UI::shownPrecision(const Input& input) {
    if (const auto* entry = precisionMemory().find(inputKey(input))) return entry->value;
    return static_cast<int>(input.precision());
}

void Vec2UI::initShownPrecision(const Input& input) {
    const hl::String key = inputKey(input);
    // An existing entry is kept, so building another row does not reset decimals chosen earlier in
    // the run.
    if (!precisionMemory().contains(key))
        precisionMemory().set(key, static_cast<int>(input.precision()));
}

void Vec2UI::storeShownPrecision(const Input& input, int precision) {
    if (precision >= 0) precisionMemory().set(inputKey(input), precision);
}

Vec2UI::Vec2UI(INodeEditor* editor, Input input, AppCtx* ctx, SelectionHistory* history,
               QWidget* parent)
    : AttrUI(editor, input, ctx, history, parent) {
    using IInput = hl::korvel_sdk::interfaces::IInput;
    static const int registered = qRegisterMetaType<Vec2>("Vec2");
    (void)registered;
    m_innerGrid = new QGridLayout;
    m_sliderX = new NumericSlider(this);
    m_sliderY = new NumericSlider(this);
    m_lockButton = new QPushButton(this);
    m_stacked = isStackedName(input.name());
    // Held until the end of the constructor: the sliders are connected while they are still being
    // set up, and writeValue() must ignore whatever they emit meanwhile.
    m_updating = true;

    layout()->addLayout(m_innerGrid, 0, layout()->count());
    m_innerGrid->setContentsMargins(0, 0, 0, 0);
    m_innerGrid->setSpacing(2);
    if (m_stacked) {
        m_innerGrid->addWidget(m_sliderX, 0, 2);
        m_innerGrid->addWidget(m_sliderY, 1, 2);
        setMinimumHeight(2 * rowHeight());
    } else {
        m_innerGrid->addWidget(m_sliderX, 0, 0);
        m_innerGrid->addWidget(m_sliderY, 0, 1);
        setMinimumHeight(rowHeight());
    }

    const hl::String units = input.units();
    for (NumericSlider* s : {m_sliderX, m_sliderY}) {
        // These string-based connections are matched at run time. Renaming a slot still compiles,
        // but the connection then fails with just a warning.
        connect(s, SIGNAL(aboutToChange(double)), this, SLOT(sliderAboutToChange(double)));
        connect(s, SIGNAL(changed(double)), this, SLOT(sliderChanged(double)));
        connect(s, SIGNAL(changing(double)), this, SLOT(sliderChanging(double)));
        s->setMinimum(limit(input, &IInput::minValue, 0.0));
        s->setMaximum(limit(input, &IInput::maxValue, 1.0));
        s->setSoftMinimum(limit(input, &IInput::softMinValue, 0.0));
        s->setSoftMaximum(limit(input, &IInput::softMaxValue, 1.0));
        s->setStep(input.step());
        // An input with precision 0 stays at zero decimals and gets no entry in precisionMemory().
        if (input.precision() != 0) {
            initShownPrecision(input);
            connect(s, &NumericSlider::precisionChanged, this,
                    [input](int value) { storeShownPrecision(input, value); });
            s->setPrecision(static_cast<int>(input.precision()));
            s->setShownPrecision(shownPrecision(input));
        } else {
            s->setPrecision(0);
            s->setShownPrecision(0);
        }
        if (!units.isEmpty()) s->setText(toQString(units));
        // A wheel burst must end in `changed`, or the row's undo group would stay open.
        s->setCompleteEdits(true);
    }

    m_lockButton->setObjectName(QStringLiteral("LockRatioButton"));
    m_lockButton->setToolTip(QStringLiteral("Lock ratio"));
    m_lockButton->setCheckable(true);
    m_lockButton->setStyleSheet(QStringLiteral("margin-top:1em;"));
    m_lockButton->setFocusPolicy(Qt::NoFocus);

    // Reading the input may throw. The row is then still completed by finish() and the steps after
    // it, with the sliders at whatever they hold.
    try {
        update();
    } catch (const std::exception&) {
        hl::logError("QT error in Vec2UI::update().");
    } catch (...) {
        hl::logError("QT error in Vec2UI::update().");
    }
    finish();

    if (m_stacked) {
        const QString label = toQString(input.label(hl::String("auto")));
        const bool uv = input.node().isTypeOf(hl::String("texform")) ||
                        input.node().isTypeOf(hl::String("grid"));
        setLabel(0, label + (uv ? QStringLiteral(" U") : QStringLiteral(" X")));
        setLabel(1, label + (uv ? QStringLiteral(" V") : QStringLiteral(" Y")));
        // The remembered state is restored before the connection is made, so restoring it does not
        // count as a click.
        m_lockButton->setChecked(ratioLocked(input));
        connect(m_lockButton, &QPushButton::toggled, this,
                [input](bool on) { setRatioLocked(input, on); });
    }
    m_updating = false;
}

void Vec2UI::update() {
    const bool shown = showsValue();
    m_sliderX->setVisible(shown);
    m_sliderY->setVisible(shown);
    m_lockButton->setVisible(m_stacked && shown);
    if (!shown) return;
    // Shown as stored: the sliders' limits bound only what the user drags.
    const Vec2 v = readVec2(input());
    // The earlier state is put back instead of false, because the constructor calls this with the
    // flag already set and still needs it afterwards.
    const bool was = m_updating;
    m_updating = true;
    m_sliderX->setValue(v.x);
    m_sliderY->setValue(v.y);
    m_updating = was;
}

void Vec2UI::writeValue() {
    if (m_updating) return;
    // sender() is meaningful only while a slot runs for a signal. A plain call from elsewhere
    // matches neither slider and writes nothing.
    const bool fromX = sender() == m_sliderX;
    if (!fromX && sender() != m_sliderY) return;
    m_updating = true;
    using IInput = hl::korvel_sdk::interfaces::IInput;
    const Input in = input();
    double x = m_sliderX->value();
    double y = m_sliderY->value();
    // The ratio and the untouched component come from the stored value, not from the sliders,
    // which may show a limited version of it.
    const Vec2 c = readVec2(in);
    const double lo = limit(in, &IInput::minValue, 0.0);
    double hi = limit(in, &IInput::maxValue, 1.0);
    const bool locked = m_stacked && m_lockButton->isChecked();
    // Only the locked branch below uses hi, so this wider bound has no effect on an unlocked
    // camera resolution.
    if (locked && in.name() == "resolution" && in.node().isTypeOf(hl::String("camera")))
        hi = 10000;
    // NaN also compares unequal to itself, so the test below would not filter it out. Equal
    // components give 1 without dividing, which covers 0 / 0.
    const bool comparable = !std::isnan(c.x) && !std::isnan(c.y);
    const double r = comparable && c.x != c.y ? c.x / c.y : 1.0;

    Vec2 out = c;
    if (fromX) out.x = x;
    else out.y = y;
    if (locked) {
        bool moveSliders = true;
        if (fromX) {
            // With 1920 x 1080 stored, r is 16/9, so an x of 2400 gives y = 1350. If the partner
            // would leave [lo, hi], it stops at the bound and the dragged component is recomputed
            // from it, which keeps the ratio.
            const double y2 = x / r;
            if (y2 > hi) {
                y = hi;
                x = r * hi;
            } else if (y2 >= lo) {
                y = y2;
                moveSliders = false;
            } else {
                y = lo;
                x = r * lo;
            }
        } else {
            // The same with the roles swapped. With limits 0 to 1 and (0.8, 0.4) stored, r is 2;
            // dragging y to 0.6 asks for x = 1.2, so the result is (1, 0.5).
            const double x2 = y * r;
            if (x2 > hi) {
                x = hi;
                y = hi / r;
            } else if (x2 >= lo) {
                x = x2;
                moveSliders = false;
            } else {
                x = lo;
                y = lo / r;
            }
        }
        // Needed when a bound was hit, since even the dragged slider then has to move back.
        // Otherwise the partner's slider is left alone here and takes its new value at the next
        // update().
        if (moveSliders) {
            if (m_sliderX->value() != x) m_sliderX->setValue(x);
            if (m_sliderY->value() != y) m_sliderY->setValue(y);
        }
        out = {x, y};
    }
    // Skips the write when the result equals the stored value, as when `changed` repeats the
    // number that `changing` has already written. valueChanged is emitted only along with a write.
    if (std::fabs(out.x - c.x) >= 1e-12 || std::fabs(out.y - c.y) >= 1e-12) {
        writeVec2(in, out);
        emit valueChanged(out);
    }
    m_updating = false;
}

void Vec2UI::sliderAboutToChange(double) { beginUndoGroup(); }

void Vec2UI::sliderChanging(double) { writeValue(); }

void Vec2UI::sliderChanged(double) {
    // The last write comes before the group is closed, so it belongs to the same undo step as the
    // drag.
    writeValue();
    endUndoGroup("", "");
}

}  // namespace hl::gui
