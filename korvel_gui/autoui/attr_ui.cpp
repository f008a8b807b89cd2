/*
 * Runs the parts that attribute rows share: label, connection controls, scene notifications and
 * undo grouping. The constructor makes the widgets and subscribes to the scene; the subclass then
 * adds its editor and calls finish(), which places the controls and does the first refresh. After
 * that, scene events arrive through m_observer and lead to update() for the value and
 * refreshLink() for the controls. Clicks go the other way: they write to m_input. Inside an event
 * group the row's own refresh waits for the end of the group.
 */
#include "korvel_gui/autoui/attr_ui.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>

#include "korvel_gui/autoui/to_qstring.h"
#include "korvel_gui/panels/selection_contexts.h"
#include "korvel_gui/windows/app_ctx.h"
#include "korvel_gui/windows/selection_history.h"
#include "korvel_gui/windows/widget_helpers.h"

namespace hl::gui {

using hl::korvel_sdk::AttrType;
using hl::korvel_sdk::Input;
using hl::korvel_sdk::Node;
using hl::korvel_sdk::Output;

namespace {

QString outputText(const Output& output) {
    return toQString(output.node().displayName() + " : " + output.label("auto"));
}

void scaleFont(QLabel* label) {
    QFont font = label->font();
    // A font sized in pixels reports a point size of -1 and is left as it is; a 10 pt font becomes
    // 9.25 pt.
    if (font.pointSizeF() > 0) font.setPointSizeF(font.pointSizeF() * 0.925);
    label->setFont(font);
}

void setupButton(QPushButton* button, const char* name) {
    button->setObjectName(QString::fromLatin1(name));
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    // Buttons start hidden; finish() and refreshLink() decide from the connection state which of
    // them appear.
    button->hide();
}

void setTips(QWidget* widget, const QString& text) {
    widget->setToolTip(text);
    widget->setStatusTip(text);
}

}  // namespace

// Both sizes are cut to whole pixels: a base unit of 10 gives a row height of 28 and a label width
// of 110.
int AttrUI::rowHeight() { return static_cast<int>(2.85 * util::baseUnit()); }

int AttrUI::labelWidth() { return static_cast<int>(11.0 * util::baseUnit()); }

AttrUI::AttrUI(INodeEditor* editor, Input input, AppCtx* ctx, SelectionHistory* history,
               QWidget* parent)
    : QWidget(parent), m_input(input), m_node(input.node()), m_scene(m_node.scene(false)) {
    m_mainGrid = new QGridLayout(this);
    m_labelGrid = new QGridLayout();
    m_label = new QLabel(this);
    m_linkLabel = new QLabel(this);
    m_clearButton = new QPushButton(this);
    m_browseButton = new QPushButton(this);
    m_prefsButton = new QPushButton(this);
    m_disableButton = new QPushButton(this);
    m_ctx = ctx;
    m_history = history;
    m_editor = editor;

    m_labelText = toQString(m_input.label("auto"));

    setMinimumHeight(rowHeight());
    m_mainGrid->setSpacing(6);
    m_mainGrid->setContentsMargins(0, 0, 2, 0);
    m_labelGrid->setSpacing(0);
    m_labelGrid->setContentsMargins(0, 0, 0, 0);

    m_labels.append(m_label);
    m_mainGrid->addLayout(m_labelGrid, 0, 0);
    m_labelGrid->addWidget(m_label, 0, 0);

    m_label->setObjectName(QStringLiteral("AttrLabel"));
    scaleFont(m_label);
    m_label->setStatusTip(toQString(m_input.help("auto")));
    m_label->setAlignment(Qt::AlignRight | Qt::AlignTop);

    m_linkLabel->setObjectName(QStringLiteral("LinkLabel"));
    m_linkLabel->setContentsMargins(0, 0, 0, 0);
    m_linkLabel->setContextMenuPolicy(Qt::NoContextMenu);
    m_linkLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse |
                                         Qt::LinksAccessibleByKeyboard);
    m_linkLabel->setFocusPolicy(Qt::NoFocus);
    m_linkLabel->hide();

    setupButton(m_clearButton, "OutputClear");
    setTips(m_clearButton, tr("Disconnect"));
    setupButton(m_browseButton, "OutputBrowse");
    setTips(m_browseButton,
            tr("Browse Outputs (hold CTRL to show node IDs and incompatible types)"));
    setupButton(m_prefsButton, "PrefsButton");
    m_disableButton->setCheckable(true);
    setupButton(m_disableButton, "LinkDisableButton");
    setTips(m_disableButton, tr("Disable the connection."));

    // These connections find their slots by name at run time, so renaming a slot or changing its
    // parameters still compiles but breaks the link.
    connect(m_linkLabel, SIGNAL(linkActivated(QString)), this, SLOT(outputLinkActivated(QString)));
    connect(m_browseButton, SIGNAL(clicked(bool)), this, SLOT(outputBrowseClicked(bool)));
    connect(m_clearButton, SIGNAL(clicked(bool)), this, SLOT(outputClearClicked(bool)));
    connect(m_prefsButton, SIGNAL(clicked(bool)), this, SLOT(prefsButtonClicked(bool)));
    // toggled also fires when code calls setChecked(), so refreshLink() can land in this slot
    // without a click.
    connect(m_disableButton, SIGNAL(toggled(bool)), this, SLOT(linkDisableCheckChanged(bool)));

    m_label->setMinimumWidth(4 + labelWidth());
    m_label->setMaximumWidth(4 + labelWidth());
    m_label->setMinimumHeight(4 + rowHeight());
    setLayout(m_mainGrid);

    m_scene.subscribe(&m_observer);
    connect(&m_observer, &SceneObserver::inputChanged, this, &AttrUI::onInputChanged);
    connect(&m_observer, &SceneObserver::inputConnected, this, &AttrUI::onInputConnected);
    connect(&m_observer, &SceneObserver::endEventGroup, this, &AttrUI::onEndEventGroup);
}

AttrUI::~AttrUI() {
    m_destroying = true;
    // An undo group still open, as when the row dies in the middle of an edit, is closed here so
    // that the scene's push gets its pop.
    if (m_undoGroupOpen) {
        m_undoGroupOpen = false;
        undoScene().popUndoGroup("", "");
    }
    m_scene.unsubscribe(&m_observer);
    // The subclass is gone already: no child may reach its slots while the children die.
    for (QObject* child : children()) child->disconnect(this);
}

void AttrUI::detach() {
    // Both ends are cut: the scene drops the observer, and the observer's signals no longer reach
    // this row while it waits for deletion.
    m_scene.unsubscribe(&m_observer);
    m_observer.disconnect(this);
}

void AttrUI::inputChangedInGroup(Input) {}

void AttrUI::nodeRemoved(Node) {}

// This cannot move into the base constructor: refreshLink() calls update(), which is pure virtual
// until the subclass constructor is running.
void AttrUI::finish() {
    m_label->show();
    m_linkLabel->hide();
    m_clearButton->hide();
    m_browseButton->hide();
    m_prefsButton->hide();
    m_disableButton->hide();

    const bool connected = m_input.connected();
    const bool disabled = m_input.outputDisabled();

    // count() serves as the next free column, so the controls land to the right of whatever the
    // subclass added. With the label and one editor widget the link gets column 2, then disable 3,
    // clear 4 and browse 5; a node input has no disable column.
    m_mainGrid->addWidget(m_linkLabel, 0, m_mainGrid->count());
    if (!m_input.isNode()) m_mainGrid->addWidget(m_disableButton, 0, m_mainGrid->count());
    m_mainGrid->addWidget(m_clearButton, 0, m_mainGrid->count());
    m_mainGrid->addWidget(m_browseButton, 0, m_mainGrid->count());

    refreshLink();

    // The comparison depends on the order of AttrType: a type placed after String gets no browse
    // button here unless it is a Mat4f buffer. This is the one place in the class that shows that
    // button.
    if (m_input.type() <= AttrType::String || m_input.isBuffer(hl::DataType::Mat4f)) {
        m_disableButton->setVisible(connected || disabled);
        m_clearButton->setVisible(connected || disabled);
        m_browseButton->setVisible(true);
    }

    // m_labelWidth records the width the text was last shortened for. The label is fixed at 4 +
    // labelWidth(), so a base unit of 10 gives 114, and the text is cut to fit 106.
    if (!m_destroying && m_label->width() != m_labelWidth) {
        m_labelWidth = m_label->width();
        m_label->setText(fontMetrics().elidedText(m_labelText, Qt::ElideRight, m_labelWidth - 8));
    }
}

bool AttrUI::showsValue() const {
    // The name and type tests come before the connection test, so these inputs hide their editor
    // even while their connection is disabled. A "map" input of another type falls through to the
    // last line.
    const hl::String name = m_input.name();
    const AttrType type = m_input.type();
    if (name == "uvCoord" && type == AttrType::Vec2) return false;
    if ((name == "normal" || name == "displacement") && type == AttrType::Vec3) return false;
    if (name == "map" &&
        (type == AttrType::Real || type == AttrType::Vec3 || type == AttrType::Rgba))
        return false;
    if (m_node.isTypeOf(hl::StringVector{"vectorToScalar", "scalarToVector"}) &&
        (type == AttrType::Vec2 || type == AttrType::Vec3 || type == AttrType::Vec4))
        return false;
    return m_input.connected() ? m_input.outputDisabled() : true;
}

void AttrUI::refreshLink() {
    // Guards against re-entry: setChecked() and update() below can both lead back here. The flag
    // is cleared on the last line, so a new early return in between would block later refreshes.
    if (m_refreshing) return;
    m_refreshing = true;

    if (m_input.isNode()) {
        const bool link = !showsValue();
        m_linkLabel->setVisible(link);
        m_clearButton->setVisible(link);
        if (link) updateLinkText();
        m_disableButton->hide();
    } else {
        const bool connected = m_input.connected();
        const bool disabled = m_input.outputDisabled();
        // An ordinary input with a disabled connection shows its editor and no link, but keeps the
        // buttons so that the connection can be enabled or cleared. An input without a value
        // editor shows the link in every state.
        const bool link = (connected && !disabled) || !showsValue();
        const bool buttons = connected || disabled;
        m_linkLabel->setVisible(link);
        m_disableButton->setVisible(buttons);
        m_clearButton->setVisible(buttons);
        setTips(m_disableButton,
                (disabled ? tr("Enable") : tr("Disable")) + QStringLiteral(" the connection."));
        // A changed check mark fires linkDisableCheckChanged(), which writes back the state just
        // read from the input; its own refreshLink() call stops at the guard.
        if (m_disableButton->isChecked() != disabled) m_disableButton->setChecked(disabled);
        const Output kept = disabled ? m_input.disabledOutput() : Output();
        if (kept) {
            const QString text = outputText(kept);
            setTips(m_disableButton, toQString(hl::String::format("Disabled output: %s",
                                                                  text.toUtf8().constData())));
        }
        if (link) updateLinkText();
    }

    update();
    m_refreshing = false;
}

void AttrUI::updateLinkText() {
    if (m_destroying || !m_linkLabel) return;
    const Output output = m_input.output();
    const QString full = output ? outputText(output) : QString();
    const bool connected = m_input.connected() && output;
    // Cutting in the middle keeps the start of the node name and the end of the output label
    // readable.
    const QString shown = connected ? m_linkLabel->fontMetrics().elidedText(
                                          full, Qt::ElideMiddle, m_linkLabel->width() - 8)
                                    : tr("select output");
    if (shown == m_linkText) return;
    m_linkText = shown;

    QString status;
    if (connected) {
        // The two-argument arg() fills both places in one pass, so a "%2" inside the path is not
        // replaced. Escaping keeps "<" or "&" in a node name from being read as markup.
        m_linkLabel->setText(QStringLiteral("<a href=\"%1\">%2</a>")
                                 .arg(toQString(output.path()), m_linkText.toHtmlEscaped()));
        // The id form is added in brackets only when it differs from the display form, as in
        // "Connected to Wood : Color [wood1 : outColor]".
        const hl::String id = output.node().id() + " : " + output.name();
        const QByteArray fullUtf8 = full.toUtf8();
        status = toQString(
            full == toQString(id)
                ? hl::String::format("Connected to %s", fullUtf8.constData())
                : hl::String::format("Connected to %s [%s]", fullUtf8.constData(), id.buf()));
    } else {
        // outputLinkActivated() compares the link with this exact "output-browse" text, so the two
        // must change together.
        m_linkLabel->setText(
            QStringLiteral("<a href=\"output-browse\" style=\"color:goldenrod\">%1</a>")
                .arg(m_linkText));
    }
    m_linkLabel->setToolTip(QString());
    m_linkLabel->setStatusTip(status);
}

void AttrUI::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The shortened link text depends on the label's width, so it is worked out again after a
    // resize.
    updateLinkText();
}

void AttrUI::outputLinkActivated(QString link) {
    if (!m_history) return;
    const bool ctrl = QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier);
    if (ctrl || link == QLatin1String("output-browse")) {
        openOutputMenu();
        return;
    }
    // The node comes from the input's present output, not from the path inside the link.
    const Output output = m_input.output();
    if (output) m_history->push(output.node().id(), selection_ctx::OutputLink);
}

void AttrUI::outputBrowseClicked(bool) { openOutputMenu(); }

void AttrUI::outputClearClicked(bool) {
    SuspendUpdates suspend(m_ctx ? m_ctx->window() : nullptr);
    if (m_input.isNode()) {
        m_input.set(Node());
    } else {
        // This is the SDK's overloaded operator taking an Output, not a bitwise or; an empty
        // Output disconnects.
        m_input |= Output();
    }
}

void AttrUI::prefsButtonClicked(bool) {}

void AttrUI::linkDisableCheckChanged(bool checked) {
    SuspendUpdates suspend(m_ctx ? m_ctx->window() : nullptr);
    m_input.disableOutput(checked);
    refreshLink();
}

void AttrUI::setLabelText(const QString& text) {
    m_labelText = text;
    // Before finish() has measured the label m_labelWidth is 0, so the full text is set and
    // finish() shortens it from m_labelText.
    m_label->setText(
        m_labelWidth > 8 ? fontMetrics().elidedText(text, Qt::ElideRight, m_labelWidth - 8) : text);
}

void AttrUI::setLabel(int index, const QString& text) {
    // With one label present, index 1 adds a second and index 2 is ignored. Index 0 is the input's
    // own label.
    if (index < 0 || index > m_labels.size()) return;  // labels are filled in order
    while (index >= m_labels.size()) {
        auto* label = new QLabel(this);
        scaleFont(label);
        m_labels.append(label);
        m_labelGrid->addWidget(label, m_labelGrid->rowCount(), 0, Qt::AlignRight);
    }
    QLabel* label = m_labels[index];
    label->setText(text);
    label->setObjectName(QStringLiteral("AttrLabel"));
    label->setAlignment(Qt::AlignRight | Qt::AlignHCenter | Qt::AlignVCenter);
}

void AttrUI::removeLabel(int index) {
    if (index < 0 || index >= m_labels.size()) return;
    // Later labels move down by one index. The removed label is not deleted: it stays a child of
    // the row, so m_label remains valid even after index 0 is removed.
    QLabel* label = m_labels.takeAt(index);
    m_labelGrid->removeWidget(label);
    label->hide();
}

hl::korvel_sdk::Scene AttrUI::undoScene() const { return m_ctx ? m_ctx->scene() : m_scene; }

void AttrUI::beginUndoGroup() {
    // Repeated calls during one drag push a single group, which matches the single pop in
    // endUndoGroup().
    if (m_undoGroupOpen) return;
    m_undoGroupOpen = true;
    undoScene().pushUndoGroup();
}

void AttrUI::endUndoGroup(hl::String first, hl::String second) {
    if (!m_undoGroupOpen) return;
    // The flag is cleared before the pop, so an end of an event group raised by the pop is not
    // skipped by onEndEventGroup().
    m_undoGroupOpen = false;
    undoScene().popUndoGroup(first, second);
}

void AttrUI::onInputChanged(Input changed) {
    if (m_scene.inEventGroup()) {
        inputChangedInGroup(changed);
        return;
    }
    const Node changedNode = changed.node();
    const Output output = m_input.output();
    // A change on the connected node may alter the name shown in the link, so the controls are
    // refreshed as well as the value.
    if (output && output.node() == changedNode) {
        refreshLink();
        return;
    }
    if (changed == m_input) {
        update();
    } else if (m_input.isNode() && m_input.asNode(false, nullptr) == changedNode) {
        // The node is not checked: a "colorSpace" change on any node makes an RGBA row read its
        // value again.
        update();
    } else if (m_input.isRgba() && changed.name() == "colorSpace") {
        update();
    }
}

void AttrUI::onInputConnected(Input changed) {
    if (m_scene.inEventGroup() || changed != m_input) return;
    update();
    refreshLink();
}

void AttrUI::onEndEventGroup() {
    // While this row's own edit is open its editor is not read back from the scene.
    if (m_undoGroupOpen) return;
    update();
    refreshLink();
}

}  // namespace hl::gui
