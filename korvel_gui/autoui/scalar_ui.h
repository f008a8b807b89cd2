#pragma once

#include "korvel_gui/autoui/attr_ui.h"

namespace hl::gui {

class NumericSlider;

/// The row of an Int, UInt or Real input without enumeration: one numeric slider. A drag,
/// wheel burst or typed value is one undo step; a realtime input follows the drag. The
/// decimals the user typed are remembered per node type and input name for the program's run.
/// The "value" of a "temperature" node shows the temperature's colour as the slider's accent.
class ScalarUI : public AttrUI {
    Q_OBJECT

public:
    ScalarUI(INodeEditor* editor, hl::korvel_sdk::Input input, AppCtx* ctx,
             SelectionHistory* history, QWidget* parent);

    void update() override;
    /// Writes a slider value to the input, converted to its type, unless the input holds it.
    void writeValue(double x);

    NumericSlider* slider() const { return m_slider; }

    /// The decimals shown for the input's node type and name, else the input's precision.
    static int shownPrecision(const hl::korvel_sdk::Input& input);
    static void initShownPrecision(const hl::korvel_sdk::Input& input);
    /// Ignores a negative value.
    static void setShownPrecision(const hl::korvel_sdk::Input& input, int precision);

public slots:
    void sliderAboutToChange(double value);
    void sliderChanging(double value);
    void sliderChanged(double value);

private:
    bool m_isTemperature = false;
    NumericSlider* m_slider = nullptr;
    bool m_updating = false;
    bool m_realtime = true;
};

}  // namespace hl::gui
