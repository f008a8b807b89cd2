#pragma once

// A main window in a user folder of its own (settings, preview scene and template live there),
// with the command line the test gives, and helpers to wait for its first show.

#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QSettings>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "hl/args.h"
#include "hl/fs.h"
#include "korvel_gui/panels/console.h"
#include "korvel_gui/panels/node_list_editor.h"
#include "korvel_gui/windows/app_main.h"
#include "korvel_gui/windows/render_window.h"
#include "korvel_gui/windows/resources.h"
#include "korvel_sdk/engine.h"
#include "tests/korvel_gui/support/tiny_render.h"
#include "tests/korvel_sdk/test_files.h"

namespace korvel_gui_test {

struct RenderWindowFixture : ::testing::Test {
    korvel_test::TempDir home{"gui_render_window"};
    std::string savedProfile;
    std::vector<std::string> argStrings;
    std::vector<char*> argPointers;
    std::unique_ptr<hl::Args> args;
    std::unique_ptr<hl::gui::RenderWindow> window;

    void SetUp() override {
        if (const char* p = std::getenv("USERPROFILE")) savedProfile = p;
        setenv("USERPROFILE", home.path.c_str(), 1);
        hl::gui::initResources();
        QApplication::setApplicationName(QStringLiteral("Korvel [") +
                                         QString::fromUtf8(hl::korvel_sdk::Engine::version()
                                                               .toString(false)
                                                               .buf()) +
                                         QStringLiteral("]"));
    }

    void TearDown() override {
        window.reset();
        if (savedProfile.empty())
            unsetenv("USERPROFILE");
        else
            setenv("USERPROFILE", savedProfile.c_str(), 1);
    }

    /// The user folder's "korvel" folder, made on demand.
    std::string userDir() const {
        hl::String dir;
        hl::fs::getKorvelUserDir(dir, true);
        return dir.buf();
    }

    /// The SDK's preview scene replaced by a file that cannot be read.
    void breakPreviewScene() {
        hl::String dir;
        ASSERT_TRUE(hl::fs::getKorvelPreviewDir(dir, true));
        const std::string path = std::string(dir.buf()) + "/preview-" +
                                 hl::korvel_sdk::Engine::version().toString(true).buf() + ".ksx";
        std::ofstream(path) << "this is no scene {";
    }

    /// A window of class `Window` (the main window or one of its frameless modes).
    template <class Window = hl::gui::RenderWindow>
    void makeWindow(std::vector<std::string> line = {}) {
        argStrings = {"korvel_gui"};
        argStrings.insert(argStrings.end(), line.begin(), line.end());
        argPointers.clear();
        for (std::string& s : argStrings) argPointers.push_back(s.data());
        args = std::make_unique<hl::Args>(static_cast<int>(argPointers.size()),
                                          argPointers.data());
        hl::gui::declareOptions(*args);
        window = std::make_unique<Window>(args.get());
    }

    /// Shows the window and waits for the first-show work to have opened a scene.
    void showAndOpen() {
        window->resize(900, 600);
        window->show();
        ASSERT_TRUE(waitProcessing([&] { return !window->opensDirectly(); }, 60000));
    }

    /// A material made in the open scene and chosen in the Materials list as a user's click
    /// would.
    void pickNewMaterial(const char* name) {
        ASSERT_FALSE(window->scene().createNode("lambert", name, name).isNull());
        auto* list = window->materialsPanel()->findChild<QListWidget*>();
        ASSERT_NE(list, nullptr);
        const QString text = QString::fromUtf8(name);
        ASSERT_TRUE(
            waitProcessing([&] { return !list->findItems(text, Qt::MatchExactly).isEmpty(); }));
        const QList<QListWidgetItem*> items = list->findItems(text, Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1);
        list->clearSelection();
        items[0]->setSelected(true);
    }

    std::string consoleText() const {
        return window->consolePanel()->toPlainText().toStdString();
    }
};

}  // namespace korvel_gui_test
