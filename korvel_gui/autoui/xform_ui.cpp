/*
 * Edits a 4x4 or 3x3 matrix input either as position, rotation and scale fields or as raw matrix
 * cells. A field edit goes to its meta input, then the meta inputs are composed into the matrix
 * that is written; a cell edit goes the other way and splits the matrix into parts. Widget signals
 * run beginEdit, commitEdit and finishEdit in that order, so that one gesture is one undo group.
 * The m_updating, m_beginning and m_finishing flags turn away signals raised while the row itself
 * is at work.
 */
#include "korvel_gui/autoui/xform_ui.h"

#include <QDoubleValidator>
#include <QGridLayout>
#include <QPushButton>
#include <cmath>

#include "korvel_gui/autoui/to_qstring.h"
#include "korvel_gui/autoui/xform_math.h"
#include "korvel_gui/controls/double_spin.h"
#include "korvel_gui/controls/numeric_slider.h"
#include "korvel_gui/windows/widget_helpers.h"

namespace hl::gui {

using hl::korvel_sdk::AttrType;
using hl::korvel_sdk::Input;
using hl::korvel_sdk::Scene;

namespace {

// Angles are radians in the members, the meta inputs and the matrix functions; only the rotation
// fields hold degrees, so a value is converted whenever it crosses (90 degrees is 1.5708).
constexpr double kToDegrees = 57.29577951308232;
constexpr double kToRadians = 0.017453292519943295;

math::MatT<3, double> block(const math::MatT<4, double>& m) {
    math::MatT<3, double> r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r(i, j) = m(i, j);
    return r;
}

// Absolute tolerance per component, so that rounding noise doesn't count as an edit. For rotations
// it applies to radians, about 0.00006 degrees.
bool differs(const math::VecT<3, double>& a, const math::VecT<3, double>& b) {
    return std::fabs(a.x - b.x) > 1e-6 || std::fabs(a.y - b.y) > 1e-6 ||
           std::fabs(a.z - b.z) > 1e-6;
}

math::VecT<3, double> asVec(const math::PosT<3, double>& p) { return {p.x, p.y, p.z}; }

// Takes the query as a member pointer so that one helper serves both the minimum and the maximum;
// a null input or a query that returns false gives the fallback.
double limit(const Input& input, bool (hl::korvel_sdk::interfaces::IInput::*query)(double&) const,
             double fallback) {
    double value = 0.0;
    return input && (input.impl()->*query)(value) ? value : fallback;
}

// The place of the widget that sent a signal, or -1; compares as QObject without a cast.
template <class T>
int indexOf(const QList<T*>& list, const QObject* sender) {
    for (int i = 0; i < list.size(); ++i)
        if (static_cast<const QObject*>(list[i]) == sender) return i;
    return -1;
}

}  // namespace

XformUI::XformUI(int size, ClassState* state, INodeEditor* editor, Input input, AppCtx* ctx,
                 SelectionHistory* history, QWidget* parent)
    : AttrUI(editor, input, ctx, history, parent), m_size(size), m_state(state) {
    using IInput = hl::korvel_sdk::interfaces::IInput;
    // Stays true to the end of the constructor: showMatrix and showParts run update, which fills
    // the widgets, and the slots connected by then must ignore the signals this raises.
    m_updating = true;
    m_partsGrid = new QGridLayout;
    m_matrixGrid = new QGridLayout;
    const int fields = hasPosition() ? 9 : 6;
    for (int i = 0; i < fields; ++i) m_fields.append(new DoubleSpin(this));
    for (int i = 0; i < m_size * m_size; ++i) m_cells.append(new NumericLineEdit(this));
    if (hasPosition()) m_resetButton = new QPushButton(this);
    m_modeButton = new QPushButton(this);
    m_matrix = readMatrix();

    {
        // The parts are bookkeeping of the row: no notification and no undo step.
        const Scene::DisableEvents quiet(input.node().scene(false));
        if (hasPosition()) m_posInput = input.meta("pos", AttrType::Pos3);
        m_rotInput = input.meta("rot", AttrType::Vec3);
        m_scaInput = input.meta("sca", AttrType::Vec3);
        const hl::String path = input.path();
        // A known path reads back its stored parts, because the matrix can't give them again: 370
        // and 10 degrees build the same matrix. A new path splits the matrix and stores the
        // result.
        if (m_state->decomposedPaths.contains(path)) {
            if (hasPosition()) m_position = m_posInput.asPos3(false, nullptr);
            m_rotation = m_rotInput.asVec3(false, nullptr);
            m_scale = m_scaInput.asVec3(false, nullptr);
        } else {
            m_state->decomposedPaths.push_back(path);
            split(m_matrix);
            if (hasPosition()) m_posInput.setPos3(m_position);
            m_rotInput.setVec3(m_rotation);
            m_scaInput.setVec3(m_scale);
        }
    }
    // Reads the parts from the meta inputs, so it has to follow the block that assigns and fills
    // them.
    composeMatrix();
    keepPrevious();

    static const char* const names4[] = {"Pos. X", "Pos. Y",  "Pos. Z",  "Rot. X",  "Rot. Y",
                                         "Rot. Z", "Scale X", "Scale Y", "Scale Z"};
    const char* const* names = hasPosition() ? names4 : names4 + 3;
    for (int i = 0; i < fields; ++i) m_fieldNames.insert(m_fields[i], QString::fromUtf8(names[i]));
    for (int i = 0; i < m_size; ++i)
        for (int j = 0; j < m_size; ++j)
            m_cellNames.insert(cell(i, j), QStringLiteral("M%1%2").arg(i).arg(j));

    layout()->addLayout(m_partsGrid, 0, 1);
    layout()->addLayout(m_matrixGrid, 0, 1);

    m_modeButton->setObjectName(QStringLiteral("TransformButton"));
    m_modeButton->setToolTip(hasPosition()
                                 ? QStringLiteral("Switch between PRS and matrix representation.")
                                 : QStringLiteral(
                                       "Switch between rotation/scale and matrix representation."));
    m_modeButton->setCheckable(true);
    // Set before the connection below, so that restoring the mode doesn't call toggleMode while
    // the row is still being built.
    m_modeButton->setChecked(m_state->matrixShown == 1);
    connect(m_modeButton, &QPushButton::toggled, this, &XformUI::toggleMode);
    if (m_resetButton) {
        m_resetButton->setObjectName(QStringLiteral("ResetTransformButton"));
        m_resetButton->setToolTip(QStringLiteral("Set this transform to the identity."));
        connect(m_resetButton, &QPushButton::clicked, this, &XformUI::resetToIdentity);
    }

    m_partsGrid->setContentsMargins(0, 0, 0, 0);
    m_partsGrid->setSpacing(2);
    const int rotAt = hasPosition() ? 3 : 0;
    for (int i = 0; i < fields; ++i) {
        DoubleSpin* f = m_fields[i];
        const bool rotation = i >= rotAt && i < rotAt + 3;
        m_partsGrid->addWidget(f, i / 3 + 1, i % 3 + 1);
        connect(f, SIGNAL(changing(double)), this, SLOT(spinChanging(double)));
        connect(f, SIGNAL(changed(double)), this, SLOT(spinChanged(double)));
        connect(f, SIGNAL(editingFinished()), this, SLOT(lineEditingFinished()));
        f->setMinimumWidth(20);
        f->setRange(rotation ? -1000000 : -1e11, rotation ? 1000000 : 1e11);
        f->setDecimals(9);
        f->setSingleStep(rotation ? 1 : 0.1);
        m_partsWidgets.append(f);
    }

    m_matrixGrid->setContentsMargins(0, 0, 0, 0);
    m_matrixGrid->setSpacing(2);
    double lo = limit(input, &IInput::minValue, -1000);
    double hi = limit(input, &IInput::maxValue, 1000);
    // A definition without limits reads back as [0, 1]; no transform means that.
    if (lo == 0 && hi == 1) {
        lo = -1000;
        hi = 1000;
    }
    m_validator = new QDoubleValidator(lo, hi, 12, this);
    for (int i = 0; i < m_size; ++i) {
        for (int j = 0; j < m_size; ++j) {
            NumericLineEdit* c = cell(i, j);
            m_matrixGrid->addWidget(c, i + 1, j);
            connect(c, SIGNAL(editingFinished()), this, SLOT(lineEditingFinished()));
            c->setValidator(m_validator);
            c->setAlignment(Qt::AlignLeft);
            m_matrixWidgets.append(c);
        }
    }

    finish();
    if (m_state->matrixShown != 0) showMatrix();
    else showParts();
    m_updating = false;
}

// A 3x3 input is padded with the identity, so commitEdit can compare all 16 elements for both
// sizes.
XformUI::Mat4 XformUI::readMatrix() const {
    if (m_size == 4) return input().asMat4(false, nullptr);
    const auto m3 = input().asMat3(false, nullptr);
    Mat4 m = Mat4::identity();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m(i, j) = m3(i, j);
    return m;
}

void XformUI::writeMatrix(const Mat4& m) {
    Input in = input();
    if (m_size == 4) in.setMat4(m);
    else in.setMat3(block(m));
}

// Sets the members only; storing the parts in the meta inputs is left to the caller.
void XformUI::split(const Mat4& m) {
    if (m_size == 4) {
        decomposeXform(m, m_position, m_rotation, m_scale);
    } else {
        decomposeXform(block(m), m_rotation, m_scale);
        m_position = {};
    }
}

// Builds from the meta inputs, not from m_position, m_rotation and m_scale, so a changed part has
// to be stored before this is called.
void XformUI::composeMatrix() {
    const Vec3 rot = m_rotInput.asVec3(false, nullptr);
    const Vec3 sca = m_scaInput.asVec3(false, nullptr);
    if (m_size == 4) {
        m_matrix = composeXform(m_posInput.asPos3(false, nullptr), rot, sca);
        return;
    }
    const auto m3 = composeXform(rot, sca);
    m_matrix = Mat4::identity();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m_matrix(i, j) = m3(i, j);
}

void XformUI::keepPrevious() {
    m_previousMatrix = m_matrix;
    m_previousPosition = m_position;
    m_previousRotation = m_rotation;
    m_previousScale = m_scale;
}

void XformUI::showMatrix() {
    const SuspendUpdates suspend(window());
    // The old flag is restored rather than cleared, because the constructor calls this with
    // m_updating already true and needs it to stay so.
    const bool was = m_updating;
    m_updating = true;
    // Set before update, which picks the widgets and the source of the values by it. The state is
    // shared by the rows of one size, so a row built later opens in the same mode.
    m_state->matrixShown = 1;
    for (QWidget* w : m_partsWidgets) w->hide();
    update();
    for (QWidget* w : m_matrixWidgets) w->setVisible(showsValue());
    setLabel(0, QStringLiteral("Transform"));
    for (int i = 1; i < m_size; ++i) setLabel(i, QString());
    setMinimumHeight(m_size * rowHeight() + 2 * m_size);
    m_updating = was;
}

void XformUI::showParts() {
    const SuspendUpdates suspend(window());
    const bool was = m_updating;
    m_updating = true;
    m_state->matrixShown = 0;
    for (QWidget* w : m_matrixWidgets) w->hide();
    update();
    for (QWidget* w : m_partsWidgets) w->setVisible(showsValue());
    int at = 0;
    if (hasPosition()) setLabel(at++, QStringLiteral("Position"));
    setLabel(at++, QStringLiteral("Rotation"));
    setLabel(at++, QStringLiteral("Scale"));
    // Matrix mode labels one line more than the parts need: a 4x4 row uses labels 0 to 2 here and
    // drops label 3, a 3x3 row uses 0 and 1 and drops 2.
    removeLabel(at);
    const int lines = hasPosition() ? 3 : 2;
    setMinimumHeight(lines * rowHeight() + 2 * lines);
    m_updating = was;
}

void XformUI::toggleMode(bool checked) {
    if (checked) showMatrix();
    else showParts();
}

// Reloads whichever representation is showing: cells come from the matrix input, fields from the
// meta inputs. When showsValue is false nothing is read and the widgets are just hidden.
void XformUI::update() {
    const bool wasUpdating = m_updating;
    const SuspendUpdates suspend(window());
    m_updating = true;
    const bool shown = showsValue();
    const bool matrix = m_state->matrixShown != 0;
    for (QWidget* w : matrix ? m_matrixWidgets : m_partsWidgets) w->setVisible(shown);
    // A nested call, made while another step holds m_updating, must not replace the snapshot, or
    // an edit in progress would lose the old values for its undo text.
    if (!wasUpdating) keepPrevious();
    if (shown && matrix) {
        m_matrix = readMatrix();
        // Refreshes the members alone. The meta inputs keep what was typed, so merely looking at
        // the matrix doesn't lose a stored 370 degrees.
        split(m_matrix);
        for (int i = 0; i < m_size; ++i)
            for (int j = 0; j < m_size; ++j)
                cell(i, j)->setText(toQString(hl::String::format(m_matrix(i, j), 12)));
    } else if (shown) {
        if (hasPosition()) m_position = m_posInput.asPos3(false, nullptr);
        m_rotation = m_rotInput.asVec3(false, nullptr);
        m_scale = m_scaInput.asVec3(false, nullptr);
        composeMatrix();
        const double zeroBelow = hasPosition() ? 1e-10 : 1e-12;
        // Shows rounding residue such as 1e-17, and a negative zero, as plain 0; the inputs keep
        // their own value.
        auto put = [zeroBelow](DoubleSpin* f, double v) {
            f->setValue(std::fabs(v) < zeroBelow ? 0.0 : v);
        };
        int at = 0;
        if (hasPosition())
            for (int i = 0; i < 3; ++i) put(m_fields[at++], m_position[i]);
        for (int i = 0; i < 3; ++i) put(m_fields[at++], m_rotation[i] * kToDegrees);
        for (int i = 0; i < 3; ++i) put(m_fields[at++], m_scale[i]);
    }
    m_updating = wasUpdating;
}

// Runs for the steps of a held arrow or a turning wheel: the first opens the undo group, later
// ones find it open and only commit. The group stays open until spinChanged.
void XformUI::spinChanging(double) {
    if (m_updating || m_beginning || m_finishing) return;
    beginEdit();
    commitEdit();
}

void XformUI::spinChanged(double) { lineEditingFinished(); }

// Ends the spin gestures as well as typed edits. Leaving an untouched field also comes here, and
// commitEdit's comparisons then find nothing to write.
void XformUI::lineEditingFinished() {
    if (m_updating || m_beginning || m_finishing) return;
    beginEdit();
    commitEdit();
    finishEdit();
}

void XformUI::beginEdit() {
    if (m_groupOpen || m_beginning) return;
    m_beginning = true;
    beginUndoGroup();
    m_groupOpen = true;
    m_beginning = false;
}

void XformUI::finishEdit() {
    if (!m_groupOpen || m_finishing) return;
    m_finishing = true;
    // Must come before keepPrevious, since the old text is read from the snapshot, and while the
    // signal is still being delivered, since describeEdit asks for the sender.
    const auto [newText, oldText] = describeEdit();
    endUndoGroup(newText, oldText);
    keepPrevious();
    m_groupOpen = false;
    m_finishing = false;
}

void XformUI::commitEdit() {
    if (m_updating || m_beginning || m_finishing) return;
    QObject* from = sender();
    if (!from) return;
    m_updating = true;
    const int f = indexOf(m_fields, from);
    const int c = indexOf(m_cells, from);
    if (f >= 0) {
        // A 3x3 row has no position fields, so adding 3 lines its indices up: field 4 gives (4 +
        // 3) / 3 = 2, scale, while in a 4x4 row 4 / 3 = 1 is rotation.
        const int part = (hasPosition() ? f : f + 3) / 3;  // 0 position, 1 rotation, 2 scale
        const int first = f - f % 3;
        const Vec3 v{m_fields[first]->value(), m_fields[first + 1]->value(),
                     m_fields[first + 2]->value()};
        bool changed = false;
        if (part == 0) {
            m_position = {v.x, v.y, v.z};
            if ((changed = differs(v, asVec(m_posInput.asPos3(false, nullptr)))))
                m_posInput.setPos3(m_position);
        } else if (part == 1) {
            // Kept as typed, without wrapping: 370 degrees is stored as 6.4577 radians.
            m_rotation = {v.x * kToRadians, v.y * kToRadians, v.z * kToRadians};
            if ((changed = differs(m_rotation, m_rotInput.asVec3(false, nullptr))))
                m_rotInput.setVec3(m_rotation);
        } else {
            m_scale = v;
            if ((changed = differs(v, m_scaInput.asVec3(false, nullptr)))) m_scaInput.setVec3(v);
        }
        if (changed) {
            // The order matters, as composeMatrix reads the part just stored above. An unchanged
            // part leaves both its meta input and the matrix alone.
            composeMatrix();
            writeMatrix(m_matrix);
        }
    } else if (c >= 0) {
        // The validator's locale: "1,5" is accepted where the decimal mark is a comma.
        bool ok = false;
        double x = m_validator->locale().toDouble(m_cells[c]->text(), &ok);
        if (!ok) x = m_cells[c]->text().toDouble();
        // Row by row, as in cell: index 6 is row 1, column 2 of a 4x4 and row 2, column 0 of a
        // 3x3.
        m_matrix(c / m_size, c % m_size) = x;
        // The parts are stored to match, so a later switch to the fields agrees with the cells. An
        // angle beyond a full turn is replaced here, as the matrix holds no turn count.
        split(m_matrix);
        if (hasPosition() && differs(asVec(m_position), asVec(m_posInput.asPos3(false, nullptr))))
            m_posInput.setPos3(m_position);
        if (differs(m_rotation, m_rotInput.asVec3(false, nullptr))) m_rotInput.setVec3(m_rotation);
        if (differs(m_scale, m_scaInput.asVec3(false, nullptr))) m_scaInput.setVec3(m_scale);
        const Mat4 stored = readMatrix();
        bool changed = false;
        for (int i = 0; i < 16; ++i) changed |= std::fabs(stored[i] - m_matrix[i]) > 1e-6;
        // Writes the cells as they stand, not a matrix recomposed from the parts. Shear has no
        // place in the parts, so it lasts only until a field edit composes the matrix anew.
        if (changed) writeMatrix(m_matrix);
    }
    m_updating = false;
}

// Has to run inside the slot that the widget's signal called, as the sender is null elsewhere;
// with no known sender both texts are empty.
std::pair<hl::String, hl::String> XformUI::describeEdit() const {
    QObject* from = sender();
    double now = 0, before = 0;
    QString name;
    const int f = indexOf(m_fields, from);
    const int c = indexOf(m_cells, from);
    if (f >= 0) {
        const int part = (hasPosition() ? f : f + 3) / 3;
        now = m_fields[f]->value();
        before = part == 0   ? m_previousPosition[f % 3]
                 : part == 1 ? m_previousRotation[f % 3] * kToDegrees
                             : m_previousScale[f % 3];
        name = m_fieldNames.value(m_fields[f]);
    } else if (c >= 0) {
        bool ok = false;
        now = m_validator->locale().toDouble(m_cells[c]->text(), &ok);
        if (!ok) now = m_cells[c]->text().toDouble();
        before = m_previousMatrix(c / m_size, c % m_size);
        name = m_cellNames.value(m_cells[c]);
    } else {
        return {hl::String(), hl::String()};
    }
    const hl::String head =
        input().label(hl::String("auto")) + " : " + hl::String(name.toUtf8().constData()) + " = ";
    return {head + hl::String::format(now), head + hl::String::format(before)};
}

void XformUI::resetToIdentity() {
    const Input kept = input();
    {
        // One undo step for the matrix and its parts together. The parts need writing too, since
        // parts mode shows the meta inputs and not the matrix.
        const Scene::UndoScope scope(kept.node().scene(false), "Set transform to identity",
                                     "Set transform to identity");
        Input target = kept;
        if (m_size == 4) target.setMat4(Mat4::identity());
        else target.setMat3(math::MatT<3, double>::identity());
        m_matrix = Mat4::identity();
        m_position = {};
        m_rotation = {};
        m_scale = {1, 1, 1};
        if (hasPosition()) m_posInput.setPos3(m_position);
        m_rotInput.setVec3(m_rotation);
        m_scaInput.setVec3(m_scale);
    }
    update();
}

}  // namespace hl::gui
