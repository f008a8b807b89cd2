/*
 * Exercises the editor rows for a node's 4x4 and 3x3 matrix inputs. A transform is held twice, as
 * the matrix in the input and as "pos", "rot" and "sca" in its meta, and the tests check that
 * typed fields, matrix cells and the identity button keep the two in step. The display mode and
 * the record of paths already split outlive a single row, so the fixture resets both around each
 * test. Undo steps and write counts show which actions edit the scene and which only display it.
 */
#include "korvel_gui/autoui/xform_ui.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <QValidator>

#include "korvel_gui/controls/double_spin.h"
#include "korvel_gui/controls/numeric_slider.h"
#include "tests/korvel_gui/support/vector_row_fixture.h"
#include "tests/korvel_gui/support/write_counter.h"

using hl::gui::DoubleSpin;
using hl::gui::NumericLineEdit;
using hl::gui::Xform3UI;
using hl::gui::Xform4UI;
using hl::korvel_sdk::AttrType;
using hl::korvel_sdk::Node;
using Mat4 = hl::math::MatT<4, double>;
using Vec3 = hl::math::VecT<3, double>;
using Pos3 = hl::math::PosT<3, double>;

namespace {

constexpr double kPi = 3.14159265358979323846;

class XformRow : public korvel_gui_test::VectorRowFixture {
protected:
    Node node;
    void SetUp() override {
        VectorRowFixture::SetUp();
        Xform4UI::clearDecomposedPaths();
        Xform3UI::clearDecomposedPaths();
        node = make("vectorRows", "n");
        // Every test starts in parts mode.
        row<Xform4UI>(node.input("place"))->showParts();
        row<Xform3UI>(node.input("frame3"))->showParts();
        // Cleared a second time because building the two rows above can record their paths again;
        // a test's first row would then read stored parts instead of splitting its matrix.
        Xform4UI::clearDecomposedPaths();
        Xform3UI::clearDecomposedPaths();
    }
    void TearDown() override {
        // The mode carries over to later rows, so it is put back while the scene and node still
        // exist, before the base class tears down.
        row<Xform4UI>(node.input("place"))->showParts();
        row<Xform3UI>(node.input("frame3"))->showParts();
        VectorRowFixture::TearDown();
    }
};

void typeInto(DoubleSpin* s, const QString& text) {
    s->setFocus();
    // Selecting all makes the typed text replace the old value; Return then commits the edit.
    s->selectAll();
    QTest::keyClicks(s, text);
    QTest::keyClick(s, Qt::Key_Return);
}

void typeInto(NumericLineEdit* c, const QString& text) {
    c->setFocus();
    c->selectAll();
    QTest::keyClicks(c, text);
    QTest::keyClick(c, Qt::Key_Return);
}

bool endsWith(const hl::String& s, const char* tail) {
    // The length is checked first, because the unsigned subtraction would wrap for a string
    // shorter than the tail.
    return std::string(s.buf()).size() >= strlen(tail) &&
           std::string(s.buf()).compare(std::string(s.buf()).size() - strlen(tail),
                                        strlen(tail), tail) == 0;
}

}  // namespace

TEST_F(XformRow, FirstShowSplitsQuietlyAndLaterRowsReadThePartsBack) {
    Mat4 m = Mat4::identity();
    m(3, 0) = 4;
    m(0, 0) = 2;
    node.input("place").setMat4(m);
    // Set up after setMat4(), so only writes made by showing the row are counted.
    korvel_gui_test::WriteCounter counter(observer, node.input("place"));
    const size_t steps = scene.undoList().size();
    int metaWrites = 0;
    // Declared after metaWrites and so destroyed before it, which ends the connection while the
    // captured counter is still alive.
    QObject context;
    QObject::connect(&observer, &hl::gui::SceneObserver::inputChanged, &context,
                     [&](hl::korvel_sdk::Input in) { metaWrites += in.isMeta() ? 1 : 0; });
    row<Xform4UI>(node.input("place"));
    EXPECT_EQ(metaWrites, 0);
    EXPECT_EQ(counter.writes, 0);
    EXPECT_EQ(scene.undoList().size(), steps);
    hl::korvel_sdk::Input place = node.input("place");
    // The parts have been stored although no signal or undo step was seen: row 3 gives the
    // position 4, 0, 0 and the doubled row 0 gives the x scale 2.
    EXPECT_EQ(place.meta("pos", AttrType::Pos3).asPos3(false), (Pos3{4, 0, 0}));
    EXPECT_EQ(place.meta("sca", AttrType::Vec3).asVec3(false), (Vec3{2, 1, 1}));

    // A stored 370 degrees stays 370 rather than the 10 the matrix gives.
    place.meta("rot", AttrType::Vec3).setVec3({0, 0, 370 * kPi / 180});
    Xform4UI* second = row<Xform4UI>(place);
    // Field 5 is Rot. Z and shows degrees, while the meta value is in radians.
    EXPECT_NEAR(second->field(5)->value(), 370, 1e-6);
    // With the record gone the third row splits the matrix again. Only the meta value was turned,
    // never the matrix, so the angle is back at 0.
    Xform4UI::clearDecomposedPaths();
    Xform4UI* third = row<Xform4UI>(place);
    EXPECT_NEAR(third->field(5)->value(), 0, 1e-9);
}

TEST_F(XformRow, TypedRotationIsOneDescribedUndoStep) {
    Xform4UI* r = row<Xform4UI>(node.input("place"));
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    const size_t steps = scene.undoList().size();
    typeInto(r->field(5), QStringLiteral("90"));
    const Mat4 m = node.input("place").asMat4(false);
    // A 90 degree turn about z: row 0 becomes 0, 1, 0 and row 1 becomes -1, 0, 0.
    const double want[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(m[i], want[i], 1e-12) << i;
    const Vec3 rot = node.input("place").meta("rot", AttrType::Vec3).asVec3(false);
    EXPECT_NEAR(rot.z, kPi / 2, 1e-12);
    // The matrix and the "rot" value both changed, yet they share one step.
    EXPECT_EQ(scene.undoList().size(), steps + 1);
    EXPECT_FALSE(scene.inUndoGroup());
    // A step's text carries the value it leads to: undoing restores 0, and after the undo the redo
    // entry names 90.
    EXPECT_TRUE(endsWith(scene.undoList().front(), "Rot. Z = 0")) << scene.undoList().front().buf();
    ASSERT_TRUE(scene.undo());
    EXPECT_TRUE(endsWith(scene.redoList().front(), "Rot. Z = 90")) << scene.redoList().front().buf();
    EXPECT_NEAR(node.input("place").asMat4(false)(0, 0), 1, 1e-12);

    // A change below 1e-6 writes nothing and closes the group all the same.
    korvel_gui_test::WriteCounter counter(observer, node.input("place"));
    r->field(0)->setValue(1e-8);
    // setValue() alone does not finish an edit, so the signal is raised by hand.
    emit r->field(0)->editingFinished();
    EXPECT_EQ(counter.writes, 0);
    EXPECT_FALSE(scene.inUndoGroup());
}

TEST_F(XformRow, MatrixModeCells) {
    Xform4UI* r = row<Xform4UI>(node.input("place"));
    r->modeButton()->setChecked(true);
    ASSERT_TRUE(r->matrixMode());
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    EXPECT_EQ(r->cell(0, 0)->text(), QStringLiteral("1"));
    typeInto(r->cell(3, 0), QStringLiteral("5"));
    EXPECT_EQ(node.input("place").meta("pos", AttrType::Pos3).asPos3(false), (Pos3{5, 0, 0}));
    EXPECT_DOUBLE_EQ(node.input("place").asMat4(false)(3, 0), 5);
    typeInto(r->cell(1, 1), QStringLiteral("0.5"));
    EXPECT_EQ(r->cell(1, 1)->text(), QStringLiteral("0.5"));
    typeInto(r->cell(3, 3), QStringLiteral("2"));
    EXPECT_DOUBLE_EQ(node.input("place").asMat4(false)(3, 3), 2);
    // The scales are 1, 0.5, 1 after the earlier cell edit, and the weight of 2 doubles them to 2,
    // 1, 2.
    EXPECT_EQ(node.input("place").meta("sca", AttrType::Vec3).asVec3(false), (Vec3{2, 1, 2}));

    const QValidator* v = r->cell(0, 1)->validator();
    ASSERT_NE(v, nullptr);
    QString text = QStringLiteral("-1000");
    int at = 0;
    // The lower bound of -1000 is itself accepted; 1001 lies beyond the upper end.
    EXPECT_EQ(v->validate(text, at), QValidator::Acceptable);
    text = QStringLiteral("1001");
    EXPECT_NE(v->validate(text, at), QValidator::Acceptable);

    // The mode reaches later 4x4 rows, not 3x3 ones.
    EXPECT_TRUE(row<Xform4UI>(node.input("place"))->matrixMode());
    EXPECT_FALSE(row<Xform3UI>(node.input("frame3"))->matrixMode());
}

TEST_F(XformRow, IdentityButtonAndHiddenValues) {
    Mat4 m = Mat4::identity();
    m(3, 1) = 3;
    m(2, 2) = 4;
    node.input("place").setMat4(m);
    Xform4UI* r = row<Xform4UI>(node.input("place"));
    // Taken after the row is built, so that only the button's own step is counted.
    const size_t steps = scene.undoList().size();
    r->resetButton()->click();
    EXPECT_EQ(node.input("place").asMat4(false), Mat4::identity());
    EXPECT_EQ(node.input("place").meta("pos", AttrType::Pos3).asPos3(false), (Pos3{0, 0, 0}));
    EXPECT_EQ(node.input("place").meta("rot", AttrType::Vec3).asVec3(false), (Vec3{0, 0, 0}));
    EXPECT_EQ(node.input("place").meta("sca", AttrType::Vec3).asVec3(false), (Vec3{1, 1, 1}));
    // Resetting the matrix and all three parts is a single undo step.
    EXPECT_EQ(scene.undoList().size(), steps + 1);
    EXPECT_EQ(std::string(scene.undoList().front().buf()), "Set transform to identity");
    EXPECT_EQ(row<Xform3UI>(node.input("frame3"))->resetButton(), nullptr);

    Node source = make("rowOutputs", "src");
    ASSERT_TRUE(node.input("place").connect(source.output("outMat4")));
    Xform4UI* connected = row<Xform4UI>(node.input("place"));
    // A connected input hides its value fields but keeps the mode and identity buttons.
    EXPECT_FALSE(shown(connected->field(0)));
    EXPECT_TRUE(shown(connected->modeButton()));
    EXPECT_TRUE(shown(connected->resetButton()));
}

// Where the decimal mark is a comma the validator accepts "1,5"; the cell must read it so.
TEST_F(XformRow, CellsReadTheValidatorsLocale) {
    const QLocale before;
    // Set before the row is built, because widgets and validators take the default locale when
    // they are created.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    Xform4UI* r = row<Xform4UI>(node.input("place"));
    r->modeButton()->setChecked(true);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    typeInto(r->cell(3, 2), QStringLiteral("1,5"));
    QLocale::setDefault(before);
    EXPECT_DOUBLE_EQ(node.input("place").asMat4(false)(3, 2), 1.5);
}
