#pragma once

#include <QColor>

#include "korvel_gui/autoui/attr_ui.h"

class QGridLayout;

namespace hl::gui {

class ColorButton;

/// The row of an Rgba input: a swatch in the display colour space with the components written
/// on it in the chosen input space. A click opens a colour dialog that edits live and cancels
/// as one undo step; a colour dropped from another swatch is taken. A file texture's border
/// colour is kept in the texture's own colour space.
class RgbaUI : public AttrUI {
    Q_OBJECT

public:
    RgbaUI(INodeEditor* editor, hl::korvel_sdk::Input input, AppCtx* ctx,
           SelectionHistory* history, QWidget* parent);

    void update() override;

    /// The swatch colour and its text for the stored value.
    void displayColor(QColor& color, QString& text) const;
    /// The value to store for a colour picked or dropped (always read as a display colour).
    hl::korvel_sdk::Rgba pickedValue(const QColor& color) const;
    /// Whether the colour gives a value other than the stored one; `value` is that value.
    bool acceptColor(const QColor& color, hl::korvel_sdk::Rgba& value) const;
    void setInputSpace(const hl::String& name);
    QString inputSpaceText() const;

    ColorButton* colorButton() const { return m_colorButton; }
    QPushButton* inputSpaceButton() const { return m_inputSpaceButton; }

public slots:
    void clicked();
    void colorDropped(QColor color);
    void showInputSpaceMenu();

private:
    hl::String displaySpace() const;
    /// "<node> : <input> = " and the numbers as the row writes them: the undo list names a
    /// colour edit the way the row shows it.
    hl::String undoText() const;
    hl::String nodeSpace() const;

    QGridLayout* m_innerGrid = nullptr;
    ColorButton* m_colorButton = nullptr;
    bool m_isBorderColor = false;
    QPushButton* m_inputSpaceButton = nullptr;
    hl::String m_inputSpace;
    hl::korvel_sdk::Input m_inputSpaceInput;
};

}  // namespace hl::gui
