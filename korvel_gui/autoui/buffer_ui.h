#pragma once

#include "hl/bufref.h"
#include "korvel_gui/autoui/attr_ui.h"

namespace hl::gui {

/// "<type> Buffer [<count> elems]" of the buffer.
hl::String bufferSummary(const hl::BufRef& buffer);

/// The viewer's text: one line per element, "elem " and the index, then one column per
/// component, signs aligned. Returns the refusal message instead when the buffer cannot be
/// shown (no data, no elements, an element type without a size).
bool bufferText(const hl::BufRef& buffer, hl::String& text, hl::String& refusal);

/// The row of a Buffer input: the element type and count, a link to a viewer of every element
/// when the buffer is not empty. The data cannot be edited.
class BufferUI : public AttrUI {
    Q_OBJECT

public:
    BufferUI(INodeEditor* editor, hl::korvel_sdk::Input input, AppCtx* ctx,
             SelectionHistory* history, QWidget* parent);

    /// The text is set once, at construction.
    void update() override {}

    QLabel* bufferLabel() const { return m_linkLabel; }

public slots:
    /// Opens the modal viewer, or says why the buffer cannot be shown.
    void linkActivated(const QString& link);

private:
    QLabel* m_linkLabel = nullptr;
};

}  // namespace hl::gui
