#pragma once

#include "hl/math.h"
#include "korvel_gui/autoui/attr_ui.h"

class QGridLayout;

namespace hl::gui {

class NumericSlider;

/// The row of a Vec2 or Pos2 input: two sliders. Inputs of the sizes and offsets kinds stack
/// them on two lines with component labels and a button that locks their ratio. The lock and
/// the decimals the user chose are remembered per node type and input name for the run.
class Vec2UI : public AttrUI {
    Q_OBJECT

public:
    Vec2UI(INodeEditor* editor, hl::korvel_sdk::Input input, AppCtx* ctx,
           SelectionHistory* history, QWidget* parent);

    void update() override;
    /// Writes the component whose slider sent the signal, and its partner when the ratio is
    /// locked, unless neither changed.
    void writeValue();

    NumericSlider* sliderX() const { return m_sliderX; }
    NumericSlider* sliderY() const { return m_sliderY; }
    QPushButton* lockButton() const { return m_lockButton; }
    bool stacked() const { return m_stacked; }

    /// "nodeType.inputName".
    static hl::String inputKey(const hl::korvel_sdk::Input& input);
    static bool ratioLocked(const hl::korvel_sdk::Input& input);
    static void setRatioLocked(const hl::korvel_sdk::Input& input, bool locked);
    static int shownPrecision(const hl::korvel_sdk::Input& input);
    static void initShownPrecision(const hl::korvel_sdk::Input& input);
    /// Ignores a negative value.
    static void storeShownPrecision(const hl::korvel_sdk::Input& input, int precision);

signals:
    void valueChanged(hl::math::VecT<2, double> value);

public slots:
    void sliderAboutToChange(double value);
    void sliderChanging(double value);
    void sliderChanged(double value);

private:
    QGridLayout* m_innerGrid = nullptr;
    NumericSlider* m_sliderX = nullptr;
    NumericSlider* m_sliderY = nullptr;
    QPushButton* m_lockButton = nullptr;
    bool m_stacked = false;
    bool m_updating = false;
};

}  // namespace hl::gui
