#pragma once

// The render panel suites' fixture: the tests' context over a real engine whose scene has a
// beauty pass "beauty" and two extra passes "albedo" and "albedoB", and a panel on it.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QGroupBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <memory>
#include <string>

#include "korvel_gui/panels/render_buffer.h"
#include "korvel_sdk/input.h"
#include "tests/korvel_gui/support/modal.h"
#include "tests/korvel_gui/support/test_app_ctx.h"
#include "tests/korvel_sdk/engine/engine_test_support.h"
#include "tests/korvel_sdk/test_files.h"

namespace korvel_gui_test {

inline QImage filledImage(int w, int h, QColor colour) {
    QImage image(w, h, QImage::Format_RGBA8888);
    image.fill(colour);
    return image;
}

/// The tiny ball scene with its extra passes; `solver` and `beautyExtra` shape the beauty pass.
inline std::string passesSceneText(const std::string& dir, const std::string& solver = "vantor",
                                   const std::string& more = std::string()) {
    return korvel_engine_test::sceneText(
        dir, solver,
        "albedoPass albedo:\n  .saveImage = -1;\n"
        "albedoPass albedoB:\n  .saveImage = -1;\n"
        "with settings:\n  .extraPasses[*] = albedo;\n  .extraPasses[*] = albedoB;\n" +
            more);
}

/// What the two dialogs showed.
struct Seen {
    QString title;
    QStringList colorSpaces;
    QString colorSpace;
    QStringList depths;
    QString depth;
    bool group = false;
    QStringList filters;
    QString selectedFilter;
    QString directory;
};

/// Answers the format dialog with `depth` and Save, then the save-file dialog with `fileName`
/// (cancel when empty).
inline void answerSave(const QString& depth, const QString& fileName, Seen* seen) {
    answerNextModal([=](QWidget* w) {
        auto* dialog = qobject_cast<QDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        seen->title = dialog->windowTitle();
        seen->group = dialog->findChild<QGroupBox*>("FormatGroup") != nullptr;
        const QList<QComboBox*> boxes = dialog->findChildren<QComboBox*>();
        ASSERT_EQ(boxes.size(), 2);
        for (int i = 0; i < boxes[0]->count(); ++i) seen->colorSpaces << boxes[0]->itemText(i);
        for (int i = 0; i < boxes[1]->count(); ++i) seen->depths << boxes[1]->itemText(i);
        seen->colorSpace = boxes[0]->currentText();
        seen->depth = boxes[1]->currentText();
        boxes[1]->setCurrentText(depth);
        if (boxes[1]->currentText() != depth) {
            // Not an item: the text the dialog keeps comes from the list's own edit signal.
            boxes[1]->setEditable(true);
            boxes[1]->setEditText(depth);
            emit boxes[1]->currentTextChanged(depth);
        }
        QPushButton* save = nullptr;
        for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
            if (b->text() == "&Save") save = b;
        }
        ASSERT_NE(save, nullptr);
        EXPECT_TRUE(save->isDefault());
        answerNextModal([=](QWidget* f) {
            auto* files = qobject_cast<QFileDialog*>(f);
            ASSERT_NE(files, nullptr);
            seen->filters = files->nameFilters();
            seen->selectedFilter = files->selectedNameFilter();
            seen->directory = files->directory().absolutePath();
            if (fileName.isEmpty()) {
                files->reject();
                return;
            }
            files->findChild<QLineEdit*>("fileNameEdit")->setText(fileName);
            static_cast<QDialog*>(files)->accept();
        });
        save->click();
    });
}

struct RenderBufferFixture : ::testing::Test {
    korvel_test::TempDir dir{"gui_render_buffer"};
    TestAppCtx ctx;
    std::unique_ptr<hl::gui::RenderBuffer> panel;

    void SetUp() override { ASSERT_TRUE(load(passesSceneText(dir.path.string()))); }
    void TearDown() override {
        ctx.engineHandle.stop(true, false);
        panel.reset();
    }

    bool load(const std::string& text) {
        panel.reset();
        const std::string path = (dir.path / "scene.ksa").string();
        if (!korvel_test::writeFile(path, text)) return false;
        if (!ctx.engineHandle.loadScene(hl::String(path.c_str()), nullptr)) return false;
        panel = std::make_unique<hl::gui::RenderBuffer>(&ctx);
        panel->resize(400, 300);
        return true;
    }
    hl::korvel_sdk::Input extraPasses() {
        return ctx.scene().settings(false).input("extraPasses");
    }
};

}  // namespace korvel_gui_test
