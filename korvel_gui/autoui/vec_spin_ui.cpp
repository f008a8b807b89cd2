/*
 * Edits inputs of three or four components with one spin box each. update() loads the input into
 * the boxes and records in m_shown what each box then holds; writeValue() compares against that
 * record to tell a user's edit from a box that merely lost focus. Stepping runs inside an undo
 * group opened by spinAboutToChange() and closed by spinChanged(), while typed text arrives
 * through lineEditingFinished() without one. m_updating keeps values set by code from being
 * written back.
 */
#include "korvel_gui/autoui/vec_spin_ui.h"

#include <QGridLayout>
#include <cmath>

#include "korvel_gui/autoui/to_qstring.h"
#include "korvel_gui/controls/double_spin.h"

namespace hl::gui {

using hl::korvel_sdk::AttrType;
using hl::korvel_sdk::Input;

namespace {

// An input without definition limits leaves the spin boxes nearly unbounded.
constexpr double kNoLimit = 1e11;

double limit(const Input& input, bool (hl::korvel_sdk::interfaces::IInput::*query)(double&) const,
             double fallback) {
    double value = 0.0;
    return input && (input.impl()->*query)(value) ? value : fallback;
}

}  // namespace

// The box arrays have four slots, so components must not exceed 4.
VecSpinUI::VecSpinUI(int components, INodeEditor* editor, Input input, AppCtx* ctx,
                     SelectionHistory* history, QWidget* parent)
    : AttrUI(editor, input, ctx, history, parent), m_count(components) {
    using IInput = hl::korvel_sdk::interfaces::IInput;
    m_updating = true;
    const double lo = limit(input, &IInput::minValue, -kNoLimit);
    const double hi = limit(input, &IInput::maxValue, kNoLimit);
    const hl::String units = input.units();
    for (int i = 0; i < m_count; ++i) {
        auto* s = new DoubleSpin(this);
        m_spins[i] = s;
        s->setMinimumWidth(20);
        // The item count rises with every box added, so the boxes land in successive columns.
        layout()->addWidget(s, 0, layout()->count());
        s->setMinimum(lo);
        s->setMaximum(hi);
        s->setDecimals(static_cast<int>(input.precision()));
        s->setSingleStep(input.step());
        if (!units.isEmpty()) s->setSuffix(QStringLiteral(" ") + toQString(units));
    }
    setMinimumHeight(rowHeight());
    // Connected only after the boxes have their limits, decimals and step, so that setup does not
    // reach the slots.
    for (int i = 0; i < m_count; ++i)
        connect(m_spins[i], SIGNAL(aboutToChange(double)), this, SLOT(spinAboutToChange(double)));
    for (int i = 0; i < m_count; ++i)
        connect(m_spins[i], SIGNAL(changing(double)), this, SLOT(spinChanging(double)));
    for (int i = 0; i < m_count; ++i)
        connect(m_spins[i], SIGNAL(changed(double)), this, SLOT(spinChanged(double)));
    for (int i = 0; i < m_count; ++i)
        connect(m_spins[i], SIGNAL(editingFinished()), this, SLOT(lineEditingFinished()));
    update();
    finish();
    m_updating = false;
}

// Gives four numbers for every type; the last is 0 when the input has three components. The type
// is asked of the input, not derived from m_count.
std::array<double, 4> VecSpinUI::read() const {
    const Input in = input();
    switch (in.type()) {
        case AttrType::Pos3: {
            const auto p = in.asPos3(false, nullptr);
            return {p.x, p.y, p.z, 0};
        }
        case AttrType::Quat: {
            const auto q = in.asQuat(false, nullptr);
            return {q.x, q.y, q.z, q.w};
        }
        case AttrType::Vec4: {
            const auto v = in.asVec4(false, nullptr);
            return {v.x, v.y, v.z, v.w};
        }
        default: {
            const auto v = in.asVec3(false, nullptr);
            return {v.x, v.y, v.z, 0};
        }
    }
}

// Mirrors the cases of read(), so a type added to one needs the other as well. For three-component
// types v[3] is ignored.
void VecSpinUI::write(const std::array<double, 4>& v) {
    Input in = input();
    switch (in.type()) {
        case AttrType::Pos3: in.setPos3({v[0], v[1], v[2]}); break;
        case AttrType::Quat: in.setQuat({v[0], v[1], v[2], v[3]}); break;
        case AttrType::Vec4: in.setVec4({v[0], v[1], v[2], v[3]}); break;
        default: in.setVec3({v[0], v[1], v[2]}); break;
    }
}

void VecSpinUI::update() {
    const bool shown = showsValue();
    for (int i = 0; i < m_count; ++i) m_spins[i]->setVisible(shown);
    if (!shown) return;
    const auto v = read();
    const bool was = m_updating;
    m_updating = true;
    for (int i = 0; i < m_count; ++i) {
        m_spins[i]->setValue(v[i]);
        // Read back because the box may limit the number. With a stored 5 and a maximum of 1, the
        // box and m_shown both hold 1, so leaving the box unchanged does not overwrite the 5.
        m_shown[i] = m_spins[i]->value();
    }
    m_updating = was;
}

void VecSpinUI::writeValue() {
    if (m_updating) return;
    int i = 0;
    while (i < m_count && m_spins[i] != sender()) ++i;
    // No box matches when the call did not come from a spin box's signal; nothing is written then.
    if (i == m_count) return;
    const double x = m_spins[i]->value();
    // Untouched: the spin box still holds what the row put there (perhaps clamped).
    if (std::fabs(x - m_shown[i]) < 1e-12) return;
    // Read afresh so that the other components go back exactly as stored, not as their boxes show
    // them.
    auto v = read();
    if (std::fabs(x - v[i]) < 1e-12) return;
    v[i] = x;
    // Recorded before the write, so that a later signal repeating the number, such as
    // editingFinished after `changed`, stops at the first comparison.
    m_shown[i] = x;
    write(v);
}

void VecSpinUI::spinAboutToChange(double) { beginUndoGroup(); }

void VecSpinUI::spinChanging(double) { writeValue(); }

void VecSpinUI::spinChanged(double) {
    writeValue();
    endUndoGroup("", "");
}

// Qt emits editingFinished on Enter and on loss of focus, even when nothing was typed; the
// comparisons in writeValue() filter out the latter.
void VecSpinUI::lineEditingFinished() {
    if (!m_updating) writeValue();
}

}  // namespace hl::gui
