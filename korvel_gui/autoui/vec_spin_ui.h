#pragma once

#include <array>

#include "korvel_gui/autoui/attr_ui.h"

namespace hl::gui {

class DoubleSpin;

/// The rows of Vec3/Pos3 and Vec4/Quat inputs: one spin box per component. An arrow press or
/// wheel burst is one undo step, a typed value one more. Only the component the user changed
/// is written, so a stored value outside the spin box range survives focus passing through.
class VecSpinUI : public AttrUI {
    Q_OBJECT

public:
    VecSpinUI(int components, INodeEditor* editor, hl::korvel_sdk::Input input, AppCtx* ctx,
              SelectionHistory* history, QWidget* parent);

    void update() override;
    /// Writes the component of the spin box that sent the signal when the user changed it.
    void writeValue();

    DoubleSpin* spin(int i) const { return m_spins[i]; }
    int components() const { return m_count; }

public slots:
    void spinAboutToChange(double value);
    void spinChanging(double value);
    void spinChanged(double value);
    void lineEditingFinished();

private:
    std::array<double, 4> read() const;
    void write(const std::array<double, 4>& v);

    int m_count = 3;
    std::array<DoubleSpin*, 4> m_spins{};
    /// What the row last put into each spin box.
    std::array<double, 4> m_shown{};
    bool m_updating = false;
};

/// The row of N components.
template <int N>
class VecNUI : public VecSpinUI {
public:
    VecNUI(INodeEditor* editor, hl::korvel_sdk::Input input, AppCtx* ctx,
           SelectionHistory* history, QWidget* parent)
        : VecSpinUI(N, editor, input, ctx, history, parent) {}
};

using Vec3UI = VecNUI<3>;
using Vec4UI = VecNUI<4>;

}  // namespace hl::gui
