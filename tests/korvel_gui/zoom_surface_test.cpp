// The zoom surface: wheel zoom and its refusals, camera zoom by wheel, keys, clicks, regions,
// the gestures of the three navigation styles, and the nested region pick and its ways out.
#include "korvel_gui/controls/zoom_surface.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <string>
#include <vector>

#include "korvel_sdk/input.h"
#include "tests/korvel_gui/support/input_events.h"
#include "tests/korvel_gui/support/test_app_ctx.h"
#include "tests/korvel_gui/support/tiny_render.h"

namespace {

using korvel_gui_test::drag;
using korvel_gui_test::move;
using korvel_gui_test::press;
using korvel_gui_test::release;
using korvel_gui_test::wheel;

// Rounds each coordinate with lround, so halves go away from zero. Expected strings can then hold
// whole numbers such as "0,-5" although the points are doubles.
std::string text(QPointF p) {
    return std::to_string(int(std::lround(p.x()))) + "," + std::to_string(int(std::lround(p.y())));
}

/// A surface with 200 x 100 content that writes down every operation it is handed.
class Probe : public hl::gui::ZoomSurface {
public:
    using ZoomSurface::ZoomSurface;
    // Grows in call order across the whole test. The overrides append to it; a test either
    // compares it in place or empties it with take().
    std::vector<std::string> calls;
    // Handed to the surface through contentSize(). Changing it shifts the centring, so the
    // translation of 100, 100 and the widget positions in the tests depend on it.
    QSize content{200, 100};

    // Returns the calls made since the last take() and leaves the log empty, so successive
    // expectations don't have to repeat earlier calls.
    std::vector<std::string> take() {
        std::vector<std::string> out;
        out.swap(calls);
        return out;
    }
    // Counts exact matches without emptying the log, which lets a wait loop poll it while events
    // are still arriving.
    int count(const std::string& call) const {
        int n = 0;
        for (const std::string& c : calls) n += c == call;
        return n;
    }

protected:
    QSize contentSize() const override { return content; }
    void panBegin() override { calls.push_back("panBegin"); }
    void panMove(QPointF d) override { calls.push_back("panMove " + text(d)); }
    void panEnd() override { calls.push_back("panEnd"); }
    void orbitBegin() override { calls.push_back("orbitBegin"); }
    void orbitMove(QPointF d) override { calls.push_back("orbitMove " + text(d)); }
    void orbitEnd() override { calls.push_back("orbitEnd"); }
    void zoomBegin() override { calls.push_back("zoomBegin"); }
    void zoomMove(QPointF d) override { calls.push_back("zoomMove " + text(d)); }
    void zoomEnd() override { calls.push_back("zoomEnd"); }
    // The shift flag becomes part of the logged word, so one string comparison checks both that a
    // click came and how it was reported.
    void clicked(bool shift) override { calls.push_back(shift ? "clicked shift" : "clicked"); }
    void ctrlClicked() override { calls.push_back("ctrlClicked"); }
    // Asks region() from inside the callback, because the band is still set here but reads as
    // unset once the selection is over.
    void regionSelected(bool apply) override {
        int x = 0, y = 0, w = 0, h = 0;
        const bool set = region(x, y, w, h);
        // Logs "regionSelected apply 60 51 30 14" for a band at 60, 51 sized 30 x 14, and the word
        // "unset" in place of the numbers when region() answers false.
        calls.push_back(std::string("regionSelected ") + (apply ? "apply " : "") +
                        (set ? std::to_string(x) + " " + std::to_string(y) + " " +
                                   std::to_string(w) + " " + std::to_string(h)
                             : "unset"));
    }
};

/// A shown 400 x 300 surface (a hidden one never paints, and painting settles the zoom limits),
/// its content centred at zoom 1 (translation 100, 100).
struct ZoomSurfaceTest : ::testing::Test {
    // Declared before the surface that points to it: members are destroyed in reverse order, so
    // the context outlives the surface.
    korvel_gui_test::TestAppCtx ctx;
    Probe surface{&ctx};

    void SetUp() override {
        surface.resize(400, 300);
        surface.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&surface));
        // Paints at once instead of waiting for a paint event. The limits and the centring are
        // settled before the first wheel or key event of a test.
        surface.forceRepaint();
        // Centring gives (400 - 200) / 2 = 100 across and (300 - 100) / 2 = 100 down. The tests
        // compute their positions from this start, so a different one stops them here.
        ASSERT_EQ(surface.viewTransform().dx(), 100);
        ASSERT_EQ(surface.viewTransform().dy(), 100);
    }
    // Inverts the view: subtract the translation, then divide by the zoom. At the start (150, 120)
    // gives (50, 20).
    QPointF contentAt(QPointF widget) const {
        const QTransform& t = surface.viewTransform();
        return (widget - QPointF(t.dx(), t.dy())) / surface.zoom();
    }
};

TEST_F(ZoomSurfaceTest, WheelNotchesDoubleTheZoomUpToTheLimitAndKeepThePointUnderTheMouse) {
    const QPointF mouse(150, 120);
    const QPointF under = contentAt(mouse);
    // Five doublings from 1 give 32. For content (50, 20) to stay under (150, 120), the
    // translation has to become 150 - 50 * 32 = -1450 and 120 - 20 * 32 = -520.
    for (int i = 0; i < 5; ++i) wheel(&surface, mouse, 120);
    EXPECT_DOUBLE_EQ(surface.zoom(), 32.0);
    EXPECT_NEAR(contentAt(mouse).x(), under.x(), 1e-9);
    EXPECT_NEAR(contentAt(mouse).y(), under.y(), 1e-9);

    // The limit is compared with the zoom before the step, not with its result, so a step that
    // starts just below 50 may end well above it.
    wheel(&surface, mouse, 120);
    EXPECT_DOUBLE_EQ(surface.zoom(), 64.0) << "32 is below the limit: the step goes past it";
    wheel(&surface, mouse, 120);
    EXPECT_DOUBLE_EQ(surface.zoom(), 64.0) << "refused at or above 50";
    // At 64 a step inwards is refused, but one outwards still works; the upper limit doesn't lock
    // the zoom.
    wheel(&surface, mouse, -120);
    EXPECT_DOUBLE_EQ(surface.zoom(), 32.0);
    wheel(&surface, mouse, 120);
    EXPECT_DOUBLE_EQ(surface.zoom(), 64.0) << "below 50 again";
    EXPECT_NEAR(contentAt(mouse).x(), under.x(), 1e-9);

    // Out past the minimum the same way: 0.125 is reached, then refused.
    for (int i = 0; i < 12; ++i) wheel(&surface, mouse, -120);
    // From 64, nine halvings reach 64 / 512 = 0.125. The other three of the twelve events are
    // refused, so the value is exact and doesn't drift lower.
    EXPECT_DOUBLE_EQ(surface.zoom(), 0.125);
    EXPECT_TRUE(surface.take().empty()) << "view zoom drives no camera";
}

TEST_F(ZoomSurfaceTest, SmallWheelDeltasAddUpAndALargeOneIsOneStep) {
    // Two deltas of 40 make 80, short of the 120 that a step takes, so the zoom stays at 1. The
    // third completes 120 and doubles it.
    wheel(&surface, QPointF(200, 150), 40);
    wheel(&surface, QPointF(200, 150), 40);
    EXPECT_DOUBLE_EQ(surface.zoom(), 1.0);
    wheel(&surface, QPointF(200, 150), 40);
    EXPECT_DOUBLE_EQ(surface.zoom(), 2.0);
    // A delta of 360 is three notches in one event, yet it is worth a single step from 2 to 4.
    wheel(&surface, QPointF(200, 150), 360);
    EXPECT_DOUBLE_EQ(surface.zoom(), 4.0) << "one step, not three";
    // The step is the fraction added per notch: 0.5 makes the factor 1.5, and zooming out divides
    // by it, 4 / 1.5. The doubling seen before matches a step of 1.
    surface.setZoomStep(0.5);
    wheel(&surface, QPointF(200, 150), -120);
    EXPECT_DOUBLE_EQ(surface.zoom(), 4.0 / 1.5);
}

TEST_F(ZoomSurfaceTest, WithViewZoomOffEveryWheelEventDrivesOneCameraZoomBurst) {
    surface.setZoomEnabled(false);
    // The same surface serves both passes and IPR stays on once started, so the pass without IPR
    // has to come first.
    for (bool ipr : {false, true}) {
        SCOPED_TRACE(ipr ? "IPR" : "no IPR");
        if (ipr) surface.iprOn();
        // Camera zoom gets a twelfth of the wheel delta: 120, -60 and 240 become 10, -5 and 20.
        // The half notch is passed on at once instead of being saved up as in view zoom.
        wheel(&surface, QPointF(10, 10), 120);
        wheel(&surface, QPointF(10, 10), -60);
        wheel(&surface, QPointF(10, 10), 240);
        // Three events share a single zoomBegin, and no zoomEnd has come yet: the burst is still
        // open right after the last wheel event.
        EXPECT_EQ(surface.calls, (std::vector<std::string>{"zoomBegin", "zoomMove 0,10",
                                                           "zoomMove 0,-5", "zoomMove 0,20"}));
        // The end comes from a timer rather than from an event, so the event loop has to run until
        // it is logged.
        ASSERT_TRUE(korvel_gui_test::waitProcessing([&] { return surface.count("zoomEnd"); }));
        QTest::qWait(150);  // a second end would come within the next timer period
        EXPECT_EQ(surface.count("zoomEnd"), 1);
        EXPECT_DOUBLE_EQ(surface.zoom(), 1.0);
        // Empties the log, because the next pass compares the whole of it with the same four
        // calls.
        surface.take();
    }
}

TEST_F(ZoomSurfaceTest, AltWheelZoomsTheCameraOnlyDuringIpr) {
    // Alt with no IPR running is plain view zoom, which also leaves the zoom at 2, a value the
    // next step can be checked against.
    wheel(&surface, QPointF(10, 10), 120, Qt::AltModifier);
    EXPECT_DOUBLE_EQ(surface.zoom(), 2.0) << "without IPR Alt changes nothing";
    surface.iprOn();
    // The same event during IPR goes to the camera instead: the zoom stays at 2 and the delta of
    // 120 arrives as 10.
    wheel(&surface, QPointF(10, 10), 120, Qt::AltModifier);
    EXPECT_DOUBLE_EQ(surface.zoom(), 2.0);
    EXPECT_EQ(surface.take(), (std::vector<std::string>{"zoomBegin", "zoomMove 0,10"}));
    // take() has already removed the begin and the move, so the awaited zoomEnd is the one that
    // closes this burst.
    ASSERT_TRUE(korvel_gui_test::waitProcessing([&] { return surface.count("zoomEnd") == 1; }));
}

TEST_F(ZoomSurfaceTest, KeysGoToTheSignalFirstThenCtrlZoomsAndCtrlZeroRecentres) {
    std::vector<std::string> order;
    // The slot runs inside the key event and answers through the reference `accepted`. The surface
    // can therefore read the answer before it decides whether to handle the key itself.
    QObject::connect(&surface, &hl::gui::ZoomSurface::keyPressed, &surface,
                     [&](int key, bool alt, bool shift, bool ctrl, bool& accepted) {
                         // std::to_string prints a double with six decimals, hence "zoom 1.000000"
                         // in the expected strings.
                         order.push_back("signal " + std::to_string(key) + (alt ? " alt" : "") +
                                         (shift ? " shift" : "") + (ctrl ? " ctrl" : "") +
                                         " zoom " + std::to_string(surface.zoom()));
                         // Claims F alone. The other keys are left to the surface, which is how
                         // the Ctrl shortcuts still work with a slot connected.
                         accepted = key == Qt::Key_F;
                     });
    korvel_gui_test::key(&surface, Qt::Key_Equal, Qt::ControlModifier);
    ASSERT_EQ(order.size(), 1u);
    EXPECT_EQ(order[0], "signal " + std::to_string(Qt::Key_Equal) + " ctrl zoom 1.000000")
        << "the signal sees the zoom before the surface acts";
    EXPECT_DOUBLE_EQ(surface.zoom(), 2.0);
    // Zoomed about the content centre: it stays where it was, in the widget's middle.
    EXPECT_NEAR(contentAt(QPointF(200, 150)).x(), 100, 1e-9);
    // The content centre (100, 50) must still lie at (200, 150). At zoom 2 that takes a
    // translation of 0 across and 150 - 100 = 50 down.
    EXPECT_NEAR(contentAt(QPointF(200, 150)).y(), 50, 1e-9);
    korvel_gui_test::key(&surface, Qt::Key_Minus, Qt::ControlModifier);
    korvel_gui_test::key(&surface, Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(surface.zoom(), 0.5);
    // Moves the view off centre first; otherwise the check of the translation after Ctrl+0 would
    // prove nothing.
    surface.translateView(QPointF(33, 44));

    korvel_gui_test::key(&surface, Qt::Key_0, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(surface.zoom(), 1.0);
    EXPECT_EQ(surface.viewTransform().dx(), 100);
    EXPECT_EQ(surface.viewTransform().dy(), 100);
    // Without Ctrl the key is reported but resets nothing. Both modifiers arrive as separate
    // flags, and the slot writes alt before shift whatever the order given here.
    korvel_gui_test::key(&surface, Qt::Key_0, Qt::ShiftModifier | Qt::AltModifier);
    EXPECT_EQ(order.back(), "signal " + std::to_string(Qt::Key_0) + " alt shift zoom 1.000000");

    EXPECT_TRUE(korvel_gui_test::key(&surface, Qt::Key_F)) << "a key a slot took stays taken";
    // Equal, Minus twice, 0 twice and F: six keys, each signalled once, including those the
    // surface handled itself.
    EXPECT_EQ(order.size(), 6u);
    // Neither the slot nor the surface wants G, so the event is left unaccepted and may travel on
    // to a parent widget.
    EXPECT_FALSE(korvel_gui_test::key(&surface, Qt::Key_G));
    EXPECT_TRUE(surface.take().empty());
}

TEST_F(ZoomSurfaceTest, CtrlClickAndCtrlDragAndTheRegionInContentUnits) {
    // A Ctrl press and release on the same spot has no band, so it is reported as ctrlClicked and
    // no region is selected.
    press(&surface, QPointF(150, 150), Qt::LeftButton, Qt::ControlModifier);
    release(&surface, QPointF(150, 150), Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(surface.take(), (std::vector<std::string>{"ctrlClicked"}));

    // At zoom 2 with the view moved to translation (0, 0), the corners (181.2, 102.9) and
    // (120.6, 130.4) are content (90.6, 51.45) and (60.3, 65.2).
    wheel(&surface, QPointF(100, 100), 120);  // content (0, 0) under the mouse stays put
    ASSERT_DOUBLE_EQ(surface.zoom(), 2.0);
    ASSERT_EQ(surface.viewTransform().dx(), 100);
    // The offset is in content units: at zoom 2, -50 moves the translation by -100, from 100 to 0.
    // Widget positions divided by 2 are then content positions.
    surface.translateView(QPointF(-50, -50));
    ASSERT_EQ(surface.viewTransform().dx(), 0);
    int x = 0, y = 0, w = 0, h = 0;
    // With no band drawn yet, region() answers false.
    EXPECT_FALSE(surface.region(x, y, w, h));
    // The band starts where the button went down, not where the first move finds the mouse.
    drag(&surface, {QPointF(181.2, 102.9), QPointF(170, 90), QPointF(140, 120),
                    QPointF(120.6, 130.4)},
         Qt::LeftButton, Qt::ControlModifier);
    // x = round(60.3) = 60, y = round(51.45) = 51, w = round(30.3) = 30, h = round(13.75) = 14.
    EXPECT_EQ(surface.take(), (std::vector<std::string>{"regionSelected apply 60 51 30 14"}));
    EXPECT_FALSE(surface.region(x, y, w, h)) << "unset after the selection";

    // A band whose rounded corner lands on a half: away from zero.
    drag(&surface, {QPointF(1, 1), QPointF(1, 1), QPointF(6, 5)}, Qt::LeftButton,
         Qt::ControlModifier);
    // At zoom 2 the band runs from (0.5, 0.5) to (3, 2.5). Its corner rounds to 1, 1, its width
    // 2.5 to 3 and its height stays 2.
    EXPECT_EQ(surface.take(), (std::vector<std::string>{"regionSelected apply 1 1 3 2"}));
}

TEST_F(ZoomSurfaceTest, APlainClickReportsShiftAndAMoveMakesItAViewPan) {
    // Shift is held for the press and gone at the release, yet the click reports it: the state at
    // the press counts.
    press(&surface, QPointF(50, 60), Qt::LeftButton, Qt::ShiftModifier);
    release(&surface, QPointF(50, 60), Qt::LeftButton);
    press(&surface, QPointF(50, 60), Qt::LeftButton);
    release(&surface, QPointF(50, 60), Qt::LeftButton);
    EXPECT_EQ(surface.take(), (std::vector<std::string>{"clicked shift", "clicked"}));

    // The pan covers the whole way from the press, 71 - 50 = 21 and 90 - 60 = 30, so the first
    // small move isn't lost: 100 + 21 = 121 and 100 + 30 = 130.
    drag(&surface, {QPointF(50, 60), QPointF(51, 60), QPointF(71, 90)}, Qt::LeftButton);
    EXPECT_TRUE(surface.take().empty()) << "a pan, not a click";
    EXPECT_EQ(surface.viewTransform().dx(), 121);
    EXPECT_EQ(surface.viewTransform().dy(), 130);

    // With panning off, a move no longer turns the press into a pan, so the 40 pixel drag still
    // ends as a click.
    surface.setPanEnabled(false);
    drag(&surface, {QPointF(50, 60), QPointF(90, 90)}, Qt::LeftButton);
    EXPECT_EQ(surface.take(), (std::vector<std::string>{"clicked"}));
    EXPECT_EQ(surface.viewTransform().dx(), 121) << "no pan without panning";
}

TEST_F(ZoomSurfaceTest, MapToContentRefusesPointsOutside) {
    QPointF out(-7, -7);
    EXPECT_TRUE(surface.mapToContent(out, QPointF(150, 120)));
    // 150 - 100 = 50 and 120 - 100 = 20 at zoom 1.
    EXPECT_EQ(out, QPointF(50, 20));
    EXPECT_TRUE(surface.mapToContent(out, QPointF(300, 200))) << "the far edge is inside";
    EXPECT_EQ(out, QPointF(200, 100));
    // The content covers 100 to 300 across and 100 to 200 down. Each point lies one pixel beyond a
    // different edge while its other coordinate is inside.
    for (QPointF outside : {QPointF(99, 150), QPointF(150, 99), QPointF(301, 150),
                            QPointF(150, 201)}) {
        out = QPointF(-7, -7);
        EXPECT_FALSE(surface.mapToContent(out, outside));
        EXPECT_EQ(out, QPointF(-7, -7)) << "left untouched";
    }
}

/// The gestures of each navigation style, read from the scene's settings.
TEST(ZoomSurfaceGestures, EachNavigationStyleHasItsButtonsAndModifiers) {
    korvel_gui_test::TestAppCtx ctx;
    korvel_gui_test::TinyRender render;
    ASSERT_TRUE(render.loaded);
    // Set before ctx.scene() is asked for, so that the settings node belongs to the tiny render's
    // scene.
    ctx.engineHandle = render.engine;
    hl::korvel_sdk::Node settings = ctx.scene().settings(false);
    ASSERT_FALSE(settings.isNull());
    Probe surface(&ctx);
    surface.resize(400, 300);
    surface.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&surface));
    // Camera gestures run only during IPR; without it the drags below would log no camera calls.
    surface.iprOn();

    struct Case {
        const char* style;
        Qt::MouseButton button;
        Qt::KeyboardModifiers mods;
        const char* gesture;  // "pan", "zoom", "orbit" or "" (no gesture)
    };
    const Qt::KeyboardModifiers none = Qt::NoModifier, alt = Qt::AltModifier,
                                shift = Qt::ShiftModifier, ctrl = Qt::ControlModifier;
    // The rows in capitals show that the style is matched without regard to case, and the last row
    // that an empty style acts like "rara". Rows with an empty gesture pin down combinations that
    // must do nothing.
    const Case cases[] = {
        {"rhino", Qt::RightButton, none, "orbit"},
        {"rhino", Qt::RightButton, shift, "pan"},
        {"rhino", Qt::RightButton, alt | ctrl, "pan"},
        {"rhino", Qt::RightButton, alt, "zoom"},
        {"rhino", Qt::RightButton, ctrl, "zoom"},
        {"RHINO", Qt::RightButton, none, "orbit"},
        {"rhino", Qt::MiddleButton, alt, ""},
        {"sketchup", Qt::MiddleButton, none, "orbit"},
        {"sketchup", Qt::MiddleButton, shift, "pan"},
        {"SketchUp", Qt::MiddleButton, alt, "zoom"},
        {"sketchup", Qt::RightButton, none, ""},
        {"rara", Qt::MiddleButton, alt, "pan"},
        {"rara", Qt::RightButton, alt, "zoom"},
        {"rara", Qt::LeftButton, alt, "orbit"},
        {"rara", Qt::RightButton, none, ""},
        {"", Qt::LeftButton, alt, "orbit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.style) + " " + std::to_string(int(c.button)) + " " +
                     std::to_string(int(c.mods)));
        // One surface serves all the rows: it reads the style anew from the scene's settings, so a
        // change takes effect without telling the surface.
        ASSERT_TRUE(settings.input("iprNavigation").setString(c.style));
        EXPECT_STREQ(surface.navigationStyle().buf(), c.style);
        surface.take();
        // From (100, 100) to (110, 80) is a move of 10, -20. The two parts differ in size and
        // sign, so a swapped axis or a flipped sign would show.
        drag(&surface, {QPointF(100, 100), QPointF(110, 80)}, c.button, c.mods);
        const std::string g = c.gesture;
        std::vector<std::string> expected;
        if (!g.empty()) {
            // Rhino zooms along the vertical only, upwards positive.
            const std::string d = g == "zoom" && surface.isRhinoNavigation() ? "0,20" : "10,-20";
            // Builds the three calls from the gesture's name, so "pan" expects panBegin, panMove
            // 10,-20 and panEnd, in that order.
            expected = {g + "Begin", g + "Move " + d, g + "End"};
        }
        EXPECT_EQ(surface.take(), expected);
    }

    surface.iprOff();
    drag(&surface, {QPointF(100, 100), QPointF(110, 80)}, Qt::RightButton);
    EXPECT_TRUE(surface.take().empty()) << "no camera gestures outside IPR";
}

/// The nested region pick: input arrives while the pick waits.
struct RegionPick : ::testing::Test {
    korvel_gui_test::TestAppCtx ctx;
    QWidget window;
    QLineEdit* other = nullptr;
    // Owned by the window once it is in the layout. It is a pointer because one test deletes the
    // surface during a pick and then sets this to null.
    Probe* surface = nullptr;

    void SetUp() override {
        auto* layout = new QVBoxLayout(&window);
        other = new QLineEdit;
        surface = new Probe(&ctx);
        layout->addWidget(other);
        layout->addWidget(surface);
        window.resize(400, 400);
        window.show();
        window.activateWindow();
        // Focus changes are delivered to an active window, and a pick can end on one, so the tests
        // wait for activation.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    /// Runs `input` from the pick's own event loop and answers the pick.
    bool pickWith(std::function<void()> input, int& x, int& y, int& w, int& h) {
        // Queued before the pick starts because pickRegion() doesn't return until the pick is
        // over. The zero timer fires once its nested event loop runs.
        QTimer::singleShot(0, &window, input);
        return surface->pickRegion(x, y, w, h);
    }
};

TEST_F(RegionPick, AnswersTheDraggedRectangleInContentUnits) {
    surface->forceRepaint();
    // Read after the repaint, since the layout decides the surface's size and with it the
    // centring. The zoom is 1, so offsets from this translation are content units.
    const QTransform t = surface->viewTransform();
    // Starts from -1, a value no pick answers, so outputs left unwritten would show.
    int x = -1, y = -1, w = -1, h = -1;
    const bool picked = pickWith(
        [&] {
            move(surface, QPointF(t.dx() + 3, t.dy() + 3));  // before the press: no band yet
            press(surface, QPointF(t.dx() + 10, t.dy() + 20), Qt::LeftButton);
            move(surface, QPointF(t.dx() + 30, t.dy() + 25), Qt::LeftButton);
            move(surface, QPointF(t.dx() + 40, t.dy() + 60), Qt::LeftButton);
            release(surface, QPointF(t.dx() + 40, t.dy() + 60), Qt::LeftButton);
        },
        x, y, w, h);
    EXPECT_TRUE(picked);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 20);
    // From (10, 20) to (40, 60) makes 30 x 40. The position (3, 3) visited before the press plays
    // no part.
    EXPECT_EQ(w, 30);
    EXPECT_EQ(h, 40);
    EXPECT_TRUE(surface->take().empty()) << "a pick is neither a click nor a selection";
    EXPECT_FALSE(surface->region(x, y, w, h)) << "the band is gone afterwards";
}

TEST_F(RegionPick, EscapeFocusLossAndDeletionEndThePickWithFalse) {
    int x = -1, y = -1, w = -1, h = -1;
    EXPECT_FALSE(pickWith(
        [&] {
            press(surface, QPointF(10, 10), Qt::LeftButton);
            move(surface, QPointF(50, 50), Qt::LeftButton);
            // The key goes to the line edit, not to the surface, and must end the pick all the
            // same.
            QTest::keyClick(other, Qt::Key_Escape);
        },
        x, y, w, h));
    // A pick that fails still writes its outputs: they go from -1 to 0.
    EXPECT_EQ(x, 0);
    EXPECT_EQ(w, 0);
    EXPECT_FALSE(surface->region(x, y, w, h));
    // The button is released after the pick has ended. The press belonged to the pick, so this
    // release must not complete a click.
    release(surface, QPointF(50, 50), Qt::LeftButton);
    EXPECT_TRUE(surface->take().empty()) << "the late release is no click";

    x = y = w = h = -1;
    EXPECT_FALSE(pickWith(
        [&] {
            press(surface, QPointF(10, 10), Qt::LeftButton);
            move(surface, QPointF(50, 50), Qt::LeftButton);
            // Moving the focus to another widget ends the pick even though the mouse button is
            // still down.
            other->setFocus(Qt::MouseFocusReason);
        },
        x, y, w, h));
    EXPECT_EQ(h, 0);
    EXPECT_FALSE(surface->region(x, y, w, h));

    x = y = w = h = -1;
    EXPECT_FALSE(pickWith(
        [&] {
            press(surface, QPointF(10, 10), Qt::LeftButton);
            // Deletes the surface while its own pickRegion() is still on the stack. After the
            // nested loop returns, that call may use its locals and the caller's references, but
            // no member of the surface.
            delete surface;
            // The window drops a deleted child by itself; the null keeps the fixture from holding
            // a dangling pointer.
            surface = nullptr;
        },
        x, y, w, h));
    // The outputs are the caller's variables, so they can be zeroed even though the surface is
    // gone.
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
}

}  // namespace
