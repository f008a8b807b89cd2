/*
 * Keeps a drop-down and an enumerated input in step. populate() fills one row per enumeration
 * item, showValue() selects the row that fits the input's value, and comboBoxIndexChanged() writes
 * the chosen item back in the input's own type. Selecting a row in code fires the same signal as a
 * user's choice, so functions that change the box hold an Updating guard, under which the slot
 * does nothing. The list has to be filled before a value is shown, since items are selected by row
 * number.
 */
#include "korvel_gui/autoui/enum_ui.h"

#include <QGridLayout>
#include <QStyledItemDelegate>
#include <QTimer>
#include <cmath>

#include "korvel_gui/autoui/enum_combo_box.h"
#include "korvel_gui/autoui/to_qstring.h"
#include "korvel_gui/panels/node_editor_iface.h"
#include "korvel_sdk/enum_item.h"

namespace hl::gui {

using hl::korvel_sdk::AttrType;
using hl::korvel_sdk::EnumItem;
using hl::korvel_sdk::Input;

namespace {

const QString kNotFound = QStringLiteral(" (not found)");

// Sets the flag for the guard's lifetime and restores what it was.
class Updating {
public:
    // The old value is saved before the flag is raised, which lets guards nest: populate() called
    // from the constructor puts back true, and only the constructor's own guard puts back false.
    explicit Updating(bool& flag) : m_flag(flag), m_was(flag) { m_flag = true; }
    ~Updating() { m_flag = m_was; }

private:
    bool& m_flag;
    bool m_was;
};

}  // namespace

EnumUI::EnumUI(INodeEditor* editor, Input input, AppCtx* ctx, SelectionHistory* history,
               QWidget* parent)
    : AttrUI(editor, input, ctx, history, parent) {
    m_comboBox = new EnumComboBox(this);
    // Held to the end of the constructor, because the slot is connected before the list is filled
    // and the first index changes would otherwise be written to the input.
    Updating guard(m_updating);
    setObjectName(QStringLiteral("EnumUI"));
    m_comboBox->setItemDelegate(new QStyledItemDelegate(m_comboBox));
    m_comboBox->setMinimumContentsLength(10);
    layout()->addWidget(m_comboBox, 0, layout()->count());
    connect(m_comboBox, SIGNAL(currentIndexChanged(int)), this, SLOT(comboBoxIndexChanged(int)));
    populate(false);
    const bool shown = showsValue();
    m_comboBox->setVisible(shown);
    if (shown) showValue();
    finish();
}

void EnumUI::populate(bool onlyColorSpace) {
    Updating guard(m_updating);
    const Input in = input();
    if (onlyColorSpace && in.name() != "colorSpace") return;

    // Read before clear() empties the box. The suffix is stripped so that refills don't pile it
    // up: "foo (not found)" is remembered as "foo" and gets the suffix once more if no item
    // matches.
    QString shown = m_comboBox->currentText();
    shown.remove(kNotFound);
    const hl::String remembered = toHlString(shown);

    m_comboBox->clear();
    EnumItem match;
    for (uint64_t i = 0; i < in.enumItemCount(); ++i) {
        const EnumItem item = in.enumItem(i);
        if (item.strValue() == remembered) match = item;
        const QString label = toQString(item.label("auto"));
        QString help = toQString(item.help("auto"));
        if (help.isEmpty()) help = label;
        m_comboBox->addItem(QIcon(), label, QVariant());
        const int row = m_comboBox->count() - 1;
        m_comboBox->setItemData(row, static_cast<int>(Qt::AlignCenter), Qt::TextAlignmentRole);
        m_comboBox->setItemData(row, help, Qt::ToolTipRole);
        m_comboBox->setItemData(row, help, Qt::StatusTipRole);
    }
    if (match) {
        // Rows are added in enumeration order from 0, so the item's index serves as the row
        // number.
        m_comboBox->setCurrentIndex(static_cast<int>(match.index()));
    } else {
        // The box is editable, so this replaces the displayed text only; no row is added to the
        // list.
        m_comboBox->setCurrentText(shown + kNotFound);
    }
}

void EnumUI::showValue() {
    Updating guard(m_updating);
    const Input in = input();
    QString text;
    EnumItem item;
    switch (in.type()) {
        case AttrType::Int: {
            const int64_t v = in.asInt(false, nullptr);
            text = QString::number(v);
            item = in.findEnumItem(v);
            break;
        }
        case AttrType::UInt: {
            const uint64_t v = in.asUInt(false, nullptr);
            text = QString::number(v);
            // Values beyond the signed range are listed by no enumeration item.
            if (v <= static_cast<uint64_t>(INT64_MAX)) item = in.findEnumItem(static_cast<int64_t>(v));
            break;
        }
        case AttrType::Real: {
            const double v = in.asReal(false, nullptr);
            // The text drops the fraction, so an unlisted 2.7 reads "2 (not found)", while the
            // lookup below gets the full value.
            text = QString::number(std::trunc(v), 'f', 0);
            item = in.findEnumItem(v);
            break;
        }
        case AttrType::String: {
            const hl::String v = in.asString(false, nullptr);
            text = toQString(v);
            item = in.findEnumItem(v);
            break;
        }
        // Other types leave both the text and the item empty, and the box then shows the suffix
        // alone.
        default:
            break;
    }
    if (item) {
        m_comboBox->setCurrentIndex(static_cast<int>(item.index()));
    } else {
        m_comboBox->setCurrentText(text + kNotFound);
    }
}

void EnumUI::update() {
    const bool shown = showsValue();
    m_comboBox->setVisible(shown);
    // A hidden box isn't refreshed; it catches up in the update() that shows it again.
    if (shown) showValue();
}

void EnumUI::comboBoxIndexChanged(int value) {
    if (m_updating) return;
    Input in = input();
    const int index = m_comboBox->currentIndex();
    if (index >= 0) {  // -1 while the list refills
        // Should the write make the box change again before it returns, the guard keeps that
        // change from being written as a second choice.
        Updating guard(m_updating);
        if (const EnumItem item = in.enumItem(static_cast<uint64_t>(index))) {
            switch (in.type()) {
                case AttrType::Int:
                    in.setInt(item.intValue());
                    break;
                case AttrType::UInt:
                    in.setUInt(static_cast<uint64_t>(item.intValue()));
                    break;
                case AttrType::Real:
                    in.setReal(item.realValue());
                    break;
                case AttrType::String:
                    in.setString(item.strValue());
                    break;
                default:
                    break;
            }
        }
    }
    if (in.name() == "type" && in.node().isTypeOf(hl::String("quickMaterial"))) {
        // The panel is rebuilt after this slot has returned, so the row is not deleted under
        // it. The editor (a widget) is the timer's context; the call touches no row.
        if (INodeEditor* target = editor()) {
            // A queued single shot is dropped when its context object dies, so the refresh doesn't
            // run on a deleted editor. A target that is no QObject leaves this row as the context.
            QObject* context = dynamic_cast<QObject*>(target);
            QTimer::singleShot(0, context ? context : this, [target] { target->refresh(); });
        }
        // Leaves without emitting currentIndexChanged; for this input the refresh stands in for
        // the signal.
        return;
    }
    emit currentIndexChanged(value);
}

}  // namespace hl::gui
