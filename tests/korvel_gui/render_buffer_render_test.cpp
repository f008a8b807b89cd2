// The render panel fed by a real engine through the GUI's engine bridge, as the main window
// feeds it: the passes of a final render, each pass's progress, Save As, Re-render, and Resume
// from the pass's ksi on the legacy solver.
#include <gtest/gtest.h>

#include <QAction>
#include <QFileInfo>
#include <QMenu>
#include <QSettings>
#include <map>

#include "korvel_gui/controls/image_viewer.h"
#include "korvel_gui/controls/render_progress.h"
#include "korvel_gui/panels/render_buffer.h"
#include "korvel_gui/windows/observers.h"
#include "tests/korvel_gui/render_buffer_support.h"
#include "tests/korvel_gui/support/gui_test_util.h"
#include "tests/korvel_gui/support/tiny_render.h"

namespace {

using hl::korvel_sdk::Progress;
using korvel_gui_test::waitProcessing;

/// The main window's part: images and progress from the bridge into the panel, and what
/// arrived, per pass.
struct Feed {
    hl::gui::EngineObserver bridge;
    std::map<std::string, int> images;
    std::map<std::string, Progress> progress;

    // The panel is the context object of both connections, so they end with it, and signals
    // emitted on another thread are queued to the panel's thread. Queued ones arrive only while
    // events are processed.
    explicit Feed(hl::gui::RenderBuffer* panel) {
        QObject::connect(&bridge, &hl::gui::EngineObserver::image, panel,
                         [this, panel](QString pass, QImage image) {
                             ++images[pass.toStdString()];
                             panel->addPass(hl::String(pass.toUtf8().constData()), image);
                         });
        QObject::connect(&bridge, &hl::gui::EngineObserver::progress, panel,
                         [this, panel](QString pass, Progress p) {
                             // Overwritten by each record, so after a render the map holds the
                             // last progress of each pass.
                             progress[pass.toStdString()] = p;
                             panel->showProgress(hl::String(pass.toUtf8().constData()), p);
                         });
    }
    // Sums over the passes: two beauty images and one albedo image give 3.
    int total() const {
        int n = 0;
        for (const auto& [pass, count] : images) n += count;
        return n;
    }
};

// Adds an engine subscription to the panel fixture. The feed refers to the current panel, so the
// two have to be replaced together.
struct RenderBufferRender : korvel_gui_test::RenderBufferFixture {
    std::unique_ptr<Feed> feed;

    void SetUp() override {
        // Has to come first: it loads the scene and makes the panel that attach() connects to.
        RenderBufferFixture::SetUp();
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);
        const QString root = QString::fromStdString(dir.path.string());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, root + "/settings");
        attach();
    }
    void TearDown() override {
        // The engine is stopped and unsubscribed before the feed goes, because it was given the
        // address of the feed's bridge. The base class drops the panel last.
        ctx.engineHandle.stop(true, false);
        ctx.engineHandle.unsubscribeAll();
        feed.reset();
        RenderBufferFixture::TearDown();
    }
    // Has to be called again after load(), which makes a new panel and leaves the old feed
    // connected to nothing. Unsubscribing comes first, since the assignment destroys the bridge
    // that the engine was given.
    void attach() {
        ctx.engineHandle.unsubscribeAll();
        feed = std::make_unique<Feed>(panel.get());
        ASSERT_TRUE(ctx.engineHandle.subscribe(&feed->bridge));
    }
    /// Waits for the render's end and for what it sent to arrive.
    bool finished(int imagesBefore) {
        return waitProcessing([&] {
            QCoreApplication::processEvents();
            return ctx.engineHandle.stopped() && feed->total() > imagesBefore &&
                   panel->passView("beauty") && !panel->passView("beauty")->image().isNull();
        }, 60000);
    }
    // Returns null when the pass has no menu or the menu has no such item, so callers check the
    // result before use.
    QAction* menuAction(const char* pass, const QString& text) {
        QMenu* menu = panel->passMenu(pass);
        if (!menu) return nullptr;
        // Stands in for opening the menu, which is when its items are brought up to date with the
        // engine and the scene.
        emit menu->aboutToShow();
        for (QAction* a : menu->actions()) {
            if (a->text() == text) return a;
        }
        return nullptr;
    }
};

TEST_F(RenderBufferRender, AFinalRenderFillsThePassesAndTheirMenusWork) {
    panel->clearPasses();
    panel->show();
    ASSERT_TRUE(ctx.engineHandle.start());
    ASSERT_TRUE(finished(0));
    // finished() looks only at the beauty image, and the albedo pass may arrive after it.
    ASSERT_TRUE(waitProcessing([&] { return panel->passView("albedo") != nullptr; }, 60000));
    // A lower bound, because the scene's third pass, albedoB, may or may not be there yet.
    EXPECT_GE(panel->passActions().size(), 2);
    EXPECT_EQ(panel->passNames()[0], "beauty");
    EXPECT_EQ(panel->passNames()[1], "albedo");
    EXPECT_EQ(panel->passView("beauty")->image().size(), QSize(32, 32));

    // Each pass shows its own last progress when it becomes current.
    for (const char* pass : {"albedo", "beauty"}) {
        SCOPED_TRACE(pass);
        panel->findPassAction(pass)->trigger();
        EXPECT_EQ(panel->currentPass(), pass);
        // A second bar of the same size is given the pass's last record and must read the same.
        // This avoids spelling out texts that contain the render's running time.
        hl::gui::RenderProgress probe(&ctx);
        probe.resize(panel->progressBar()->size());
        probe.setProgress(hl::String(pass), feed->progress[pass]);
        EXPECT_EQ(panel->progressBar()->shownText(), probe.shownText());
    }

    // Save As writes what the engine holds.
    const QString file = QString::fromStdString((dir.path / "beauty_saved.png").string());
    korvel_gui_test::Seen seen;
    // Set up before the trigger, because both dialogs run inside it.
    korvel_gui_test::answerSave("8", file, &seen);
    QAction* save = menuAction("beauty", "Save Image &As");
    ASSERT_NE(save, nullptr);
    save->trigger();
    EXPECT_TRUE(QFileInfo::exists(file));

    // Re-render runs again and delivers new images.
    QAction* rerender = menuAction("beauty", "Re-render");
    ASSERT_NE(rerender, nullptr);
    ASSERT_TRUE(rerender->isEnabled());
    // The engine is still stopped from the first render just after the trigger, so only a growing
    // image count shows that a second one ran.
    const int before = feed->images["beauty"];
    rerender->trigger();
    ASSERT_TRUE(waitProcessing([&] {
        return feed->images["beauty"] > before && ctx.engineHandle.stopped();
    }, 60000));
    EXPECT_EQ(panel->currentPass(), "beauty");
    panel->grab().save(korvel_gui_test::artifactPath("render_buffer_after_render.png"));
}

TEST_F(RenderBufferRender, ResumeContinuesFromTheKsiOnTheLegacySolver) {
    std::string text = korvel_gui_test::passesSceneText(dir.path.string(), "corin");
    const auto at = text.find("  .saveKsi = -1;");
    // Guards the replace below, which throws if the text was not found. Its length of 16 is
    // exactly that of the searched text, with the two leading spaces and the semicolon.
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 16, "  .saveKsi = 0;\n  .targetLevel = 3;");
    ASSERT_TRUE(load(text));
    // load() has just replaced the panel, so the feed made in SetUp no longer reaches it.
    attach();
    ASSERT_TRUE(ctx.engineHandle.start());
    ASSERT_TRUE(finished(0));
    hl::korvel_sdk::Node beauty = ctx.scene().findNode("beauty");
    // The end of the render does not yet mean that the ksi can be used, so this is waited for
    // separately.
    ASSERT_TRUE(waitProcessing([&] { return ctx.scene().canResumeKsi(beauty); }, 60000))
        << ctx.scene().ksiPath(beauty).buf();
    QAction* resume = menuAction("beauty", "Resume");
    ASSERT_NE(resume, nullptr) << "the ksi can resume the render";
    ASSERT_TRUE(resume->isEnabled());
    // Two levels more than the saved render reached.
    ASSERT_TRUE(beauty.input("targetLevel").setInt(5));
    korvel_engine_test::LogLines lines;
    // Taken just before Resume, so that the first render's images cannot end the wait.
    const int before = feed->total();
    resume->trigger();
    ASSERT_TRUE(finished(before));
    EXPECT_TRUE(lines.contains("Resume KSI: ")) << "continued from the saved samples";
    EXPECT_EQ(feed->progress["beauty"].level(), 5u) << "and went on to the new target";
}

}  // namespace
