#pragma once

#include <QList>
#include <QMap>

#include "hl/math.h"
#include "hl/string_vector.h"
#include "korvel_gui/autoui/attr_ui.h"

class QDoubleValidator;
class QGridLayout;

namespace hl::gui {

class DoubleSpin;
class NumericLineEdit;

/// The row of a transform matrix: in parts mode position (4x4 only), rotation in degrees and
/// scale; in matrix mode the cells. The parts are kept in the meta inputs "pos", "rot", "sca"
/// of the matrix input, split from the matrix the first time a path is shown in the run, so
/// that a typed 370 degrees stays 370. Each typed value or spin is one undo step.
class XformUI : public AttrUI {
    Q_OBJECT

public:
    /// Which statics a size uses: each row class has its own mode and split paths.
    struct ClassState {
        int matrixShown = 0;
        hl::StringVector decomposedPaths;
    };

    XformUI(int size, ClassState* state, INodeEditor* editor, hl::korvel_sdk::Input input,
            AppCtx* ctx, SelectionHistory* history, QWidget* parent);

    void update() override;

    void beginEdit();
    void commitEdit();
    void finishEdit();
    /// The new and the old text of the edit the current signal's sender makes.
    std::pair<hl::String, hl::String> describeEdit() const;
    void composeMatrix();
    void showMatrix();
    void showParts();
    void toggleMode(bool checked);
    void resetToIdentity();

    DoubleSpin* field(int i) const { return m_fields[i]; }
    NumericLineEdit* cell(int row, int col) const { return m_cells[row * m_size + col]; }
    QPushButton* modeButton() const { return m_modeButton; }
    QPushButton* resetButton() const { return m_resetButton; }
    bool matrixMode() const { return m_state->matrixShown != 0; }

public slots:
    void spinChanging(double value);
    void spinChanged(double value);
    void lineEditingFinished();

private:
    using Mat4 = math::MatT<4, double>;
    using Vec3 = math::VecT<3, double>;
    using Pos3 = math::PosT<3, double>;

    bool hasPosition() const { return m_size == 4; }
    Mat4 readMatrix() const;
    void writeMatrix(const Mat4& m);
    void split(const Mat4& m);
    void keepPrevious();

    int m_size = 4;
    ClassState* m_state = nullptr;
    QGridLayout* m_partsGrid = nullptr;
    QList<DoubleSpin*> m_fields;  // position (4x4), rotation, scale
    QList<QWidget*> m_partsWidgets;
    QGridLayout* m_matrixGrid = nullptr;
    QList<NumericLineEdit*> m_cells;
    QList<QWidget*> m_matrixWidgets;
    QMap<QWidget*, QString> m_fieldNames;
    QMap<QWidget*, QString> m_cellNames;
    QDoubleValidator* m_validator = nullptr;
    QPushButton* m_resetButton = nullptr;
    QPushButton* m_modeButton = nullptr;
    hl::korvel_sdk::Input m_posInput, m_rotInput, m_scaInput;
    // Held as 4x4 for both sizes; a 3x3 uses the upper-left block.
    Mat4 m_matrix = Mat4::identity();
    Pos3 m_position;
    Vec3 m_rotation;
    Vec3 m_scale{1, 1, 1};
    Mat4 m_previousMatrix = Mat4::identity();
    Pos3 m_previousPosition;
    Vec3 m_previousRotation;
    Vec3 m_previousScale{1, 1, 1};
    bool m_beginning = false;
    bool m_finishing = false;
    bool m_groupOpen = false;
    bool m_updating = true;
};

/// The row of N x N matrices, with the mode and the split paths of its own size: Mat4 inputs
/// show position, rotation, scale and a button that sets the identity, Mat3 inputs rotation
/// and scale.
template <int N>
class XformNUI : public XformUI {
public:
    XformNUI(INodeEditor* editor, hl::korvel_sdk::Input input, AppCtx* ctx,
             SelectionHistory* history, QWidget* parent)
        : XformUI(N, &s_state, editor, input, ctx, history, parent) {}
    /// Makes the next row of every path split its matrix again (a new or opened file).
    static void clearDecomposedPaths() { s_state.decomposedPaths.clear(); }

private:
    inline static ClassState s_state;
};

using Xform4UI = XformNUI<4>;
using Xform3UI = XformNUI<3>;

}  // namespace hl::gui
