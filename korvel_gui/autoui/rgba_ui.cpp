/*
 * Shows and edits one colour input whose value is stored in linear space, or in the node's own
 * space for a fileTexture's borderColor. For showing, displayColor() converts the stored value
 * once for the swatch and separately for the numbers. For editing, a picked or dropped colour goes
 * through acceptColor() and pickedValue(), which take it back from the display space, and is then
 * written inside an undo group. The input space read from the input's metadata changes the numbers
 * and tips, not the stored colour.
 */
#include "korvel_gui/autoui/rgba_ui.h"

#include <QColorDialog>
#include <QGridLayout>
#include <QMenu>
#include <QPushButton>
#include <algorithm>
#include <cmath>

#include "korvel_gui/autoui/to_qstring.h"
#include "korvel_gui/controls/color_button.h"
#include "korvel_gui/windows/app_ctx.h"
#include "korvel_gui/windows/color_space_guess.h"
#include "korvel_sdk/color_config.h"

namespace hl::gui {

using hl::korvel_sdk::AttrType;
using hl::korvel_sdk::ColorConfig;
using hl::korvel_sdk::Input;
using hl::korvel_sdk::Rgba;
using hl::korvel_sdk::Scene;

namespace {

// Where the colour dialog was last closed, for the run.
QPoint& dialogPosition() {
    // Starts at (0, 0), which clicked() takes to mean that no position is remembered yet.
    static QPoint at;
    return at;
}

// Works on its own copy and limits alpha along with the three colour channels.
Rgba clamped(Rgba c) {
    for (int i = 0; i < 4; ++i) c[i] = std::clamp(c[i], 0.0, 1.0);
    return c;
}

Rgba convert(const Rgba& c, const hl::String& from, const hl::String& to) {
    return ColorConfig::transform(c, from, to);
}

// Rounds first and limits afterwards: 0.5 * 255 = 127.5 gives 128, while 1.2 gives 306 and so 255.
int channel(double c) { return std::clamp(static_cast<int>(std::lround(c * 255)), 0, 255); }

}  // namespace

RgbaUI::RgbaUI(INodeEditor* editor, hl::korvel_sdk::Input input, AppCtx* ctx,
               SelectionHistory* history, QWidget* parent)
    : AttrUI(editor, input, ctx, history, parent) {
    m_innerGrid = new QGridLayout;
    m_colorButton = new ColorButton(this);
    m_isBorderColor = input.node().isTypeOf(hl::String("fileTexture")) &&
                      input.name().compareNoCase(hl::String("borderColor")) == 0;
    // Created after the colour button, so this later sibling is stacked above it; the two overlap
    // in column 1 of the inner grid, where the colour button spans both columns.
    m_inputSpaceButton = new QPushButton(this);
    m_innerGrid->setContentsMargins(0, 0, 0, 0);
    m_innerGrid->setSpacing(0);
    layout()->addLayout(m_innerGrid, 0, layout()->count());
    m_innerGrid->addWidget(m_colorButton, 0, 0, 1, 2);
    m_innerGrid->addWidget(m_inputSpaceButton, 0, 1, 1, 1, Qt::AlignRight | Qt::AlignVCenter);
    m_inputSpaceButton->setObjectName(QStringLiteral("InputSpaceButton"));
    if (!m_isBorderColor) {
        // The guard lives to the end of the block, so both the metadata lookup and the read of its
        // string run under it.
        const Scene::DisableEvents quiet(input.node().scene(false));
        m_inputSpaceInput = input.meta("inputSpace", AttrType::String);
        m_inputSpace = m_inputSpaceInput.asString(false, nullptr);
        connect(m_inputSpaceButton, &QPushButton::clicked, this, &RgbaUI::showInputSpaceMenu);
    }
    connect(m_colorButton, &QPushButton::clicked, this, &RgbaUI::clicked);
    connect(m_colorButton, &ColorButton::colorDrop, this, &RgbaUI::colorDropped);
    if (input.connected()) {
        m_colorButton->hide();
        m_inputSpaceButton->hide();
    }
    // The input space has to be read before this call, since update() converts the numbers through
    // it and names it in the tips.
    update();
    finish();
}

hl::String RgbaUI::displaySpace() const {
    return appCtx() ? appCtx()->displayColorSpace() : hl::String("sRGB");
}

hl::String RgbaUI::nodeSpace() const { return util::guessColorSpace(input().node()); }

// An empty m_inputSpace means "follow the display space", the same rule displayColor() applies;
// with an sRGB display the text is then "sRGB (display)".
QString RgbaUI::inputSpaceText() const {
    return m_inputSpace.isEmpty() ? toQString(displaySpace()) + QStringLiteral(" (display)")
                                  : toQString(m_inputSpace);
}

// Visibility and tips are refreshed even when the row shows no value; the colour conversion is
// skipped in that case.
void RgbaUI::update() {
    const bool shown = showsValue();
    m_colorButton->setVisible(shown);
    m_inputSpaceButton->setVisible(shown && !m_isBorderColor);
    if (!m_isBorderColor) {
        const QString tip = QStringLiteral("Input space: ") + inputSpaceText();
        for (QWidget* w : {static_cast<QWidget*>(m_inputSpaceButton),
                           static_cast<QWidget*>(m_colorButton)}) {
            w->setToolTip(tip);
            w->setStatusTip(tip);
        }
    }
    if (!shown) return;
    QColor color;
    QString text;
    displayColor(color, text);
    m_colorButton->setLabel(text);
    m_colorButton->setColor(color);
}

// The numbers are written as floats when their space is "linear" and as 0 to 255 otherwise: a
// component of 0.25 reads "0.2500" or 64 (63.75 rounded). Both the numbers and the swatch are
// limited to 0..1, so a stored 1.5 that needs no conversion reads "1.0000" though the input still
// holds 1.5.
void RgbaUI::displayColor(QColor& color, QString& text) const {
    const Rgba v = input().asRgba(false, nullptr);
    const hl::String display = displaySpace();
    Rgba numbers, swatch;
    bool floats = false;
    if (m_isBorderColor) {
        const hl::String node = nodeSpace();
        numbers = clamped(v);
        floats = node == "linear";
        // A border colour goes from the node's space to linear and then to the display space; its
        // numbers above stay unconverted, as they are already in the node's space.
        swatch = convert(convert(v, node, "linear"), "linear", display);
    } else {
        const hl::String space = m_inputSpace.isEmpty() ? display : m_inputSpace;
        numbers = clamped(convert(v, "linear", space));
        floats = space == "linear";
        swatch = convert(v, "linear", display);
    }
    if (floats) {
        text = toQString(hl::String::format("%.4f %.4f %.4f %.4f", numbers.r, numbers.g,
                                            numbers.b, numbers.a));
    } else {
        text = QStringLiteral("%1 %2 %3 %4")
                   .arg(channel(numbers.r))
                   .arg(channel(numbers.g))
                   .arg(channel(numbers.b))
                   .arg(channel(numbers.a));
    }
    swatch = clamped(swatch);
    color = QColor(channel(swatch.r), channel(swatch.g), channel(swatch.b), channel(swatch.a));
}

// The inverse of the swatch half of displayColor(). The channels have 8-bit steps and the result
// is limited to 0..1, so a value picked here cannot keep a component above 1. An invalid colour
// gives opaque black.
Rgba RgbaUI::pickedValue(const QColor& color) const {
    if (!color.isValid()) return {0, 0, 0, 1};
    const Rgba q{color.red() / 255.0, color.green() / 255.0, color.blue() / 255.0,
                 color.alpha() / 255.0};
    const hl::String display = displaySpace();
    const Rgba linear = convert(q, display, "linear");
    return clamped(m_isBorderColor ? convert(linear, "linear", nodeSpace()) : linear);
}

// Leaves `value` untouched for an invalid colour, but fills it even when the answer is false
// because nothing changed. One component differing by 1e-12 or more is enough to count as a
// change.
bool RgbaUI::acceptColor(const QColor& color, Rgba& value) const {
    if (!color.isValid()) return false;
    value = pickedValue(color);
    const Rgba now = input().asRgba(false, nullptr);
    for (int i = 0; i < 4; ++i)
        if (std::fabs(value[i] - now[i]) >= 1e-12) return true;
    return false;
}

// Runs the dialog inside one undo group, so the many live writes made while it is open can be
// taken back together.
void RgbaUI::clicked() {
    QColor start;
    QString text;
    displayColor(start, text);
    QColorDialog dialog(m_colorButton);
    dialog.setWindowTitle(QStringLiteral("Choose Color"));
    dialog.setOption(QColorDialog::ShowAlphaChannel, true);
    dialog.setCurrentColor(start);
    bool changed = false;
    // Connected after the starting colour is set, so that setting does not reach the handler and
    // replace the stored value with its 8-bit rounding. `changed` can be captured by reference
    // because the dialog does not outlive this call.
    connect(&dialog, &QColorDialog::currentColorChanged, this, [this, &changed](QColor c) {
        Rgba value;
        if (!acceptColor(c, value)) return;
        changed = true;
        input().setRgba(value);
        update();
    });
    if (dialogPosition() != QPoint(0, 0)) dialog.move(dialogPosition());
    Scene scene = appCtx() ? appCtx()->scene() : input().node().scene(false);
    // Taken before the first write, so it describes the old value; the call to undoText() after
    // the dialog describes the new one.
    const hl::String before = undoText();
    scene.pushUndoGroup();
    const int result = dialog.exec();
    scene.popUndoGroup(undoText(), before);
    dialogPosition() = dialog.pos();
    // The group must be closed before this, as undo(1) is meant to take back the group as a whole.
    // Without a write there is nothing of this dialog to undo, and undoing would hit an earlier
    // step.
    if (changed && result == QDialog::Rejected) scene.undo(1);
}

// The check comes before the group is opened, so dropping the colour the input already holds adds
// no undo group.
void RgbaUI::colorDropped(QColor color) {
    Rgba value;
    if (!acceptColor(color, value)) return;
    Scene scene = input().node().scene(false);
    const hl::String before = undoText();
    scene.pushUndoGroup();
    input().setRgba(value);
    scene.popUndoGroup(undoText(), before);
    update();
}

hl::String RgbaUI::undoText() const {
    QColor color;
    QString numbers;
    displayColor(color, numbers);
    const Input in = input();
    return in.node().label() + " : " + in.label() + " = " + toHlString(numbers);
}

// The first entry stands for the empty name and is ticked when no space is chosen; the others come
// from the colour configuration. A choice runs setInputSpace() while the menu is executing, and
// the closing update() then redraws the numbers and tips.
void RgbaUI::showInputSpaceMenu() {
    QMenu menu;
    const hl::String sceneSpace = input().node().scene(false).colorSpace();
    QAction* display = menu.addAction(QStringLiteral("display (") + toQString(sceneSpace) +
                                      QStringLiteral(")"));
    display->setCheckable(true);
    display->setChecked(m_inputSpace.isEmpty());
    display->setShortcut(QKeySequence());
    connect(display, &QAction::triggered, this, [this] { setInputSpace(hl::String()); });
    menu.addSeparator();
    const hl::StringVector spaces = ColorConfig::colorSpaces();
    for (uint64_t i = 0; i < spaces.size(); ++i) {
        // A copy for each entry, captured by value, because the handler runs after this loop has
        // ended.
        const hl::String name = spaces[i];
        QAction* a = menu.addAction(toQString(name));
        a->setCheckable(true);
        a->setChecked(name == m_inputSpace);
        a->setShortcut(QKeySequence());
        connect(a, &QAction::triggered, this, [this, name] { setInputSpace(name); });
    }
    // The button is a child of this row, so its position is already in the coordinates
    // mapToGlobal() expects.
    menu.move(mapToGlobal(m_inputSpaceButton->pos()));
    menu.exec();
    update();
}

// Stores the choice in the member and in the metadata under one guard, leaving the colour value
// alone. It does not recompute the numbers; that takes an update().
void RgbaUI::setInputSpace(const hl::String& name) {
    {
        const Scene::DisableEvents quiet(input().node().scene(false));
        m_inputSpace = name;
        m_inputSpaceInput.setString(name);
    }
    // The tips follow at the refresh that ends the menu.
    m_colorButton->setToolTip(m_inputSpaceButton->toolTip());
    m_colorButton->setStatusTip(m_inputSpaceButton->toolTip());
}

}  // namespace hl::gui
