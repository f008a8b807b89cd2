#pragma once

// The material editor suites' scene: the settings, a red and a blue lambert (the red one with a
// texture on its reflectance), a reference material and a mesh. One MaterialEditor bound to it
// with the SDK's preview scene, unpacked into a user folder of the test run's own.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <cstdlib>
#include <memory>
#include <string>

#include "korvel_gui/controls/image_viewer.h"
#include "korvel_gui/panels/material_editor.h"
#include "korvel_sdk/output.h"
#include "korvel_sdk/preview.h"
#include "korvel_sdk/scene.h"
#include "tests/korvel_gui/support/test_app_ctx.h"

namespace korvel_gui_test {

class MaterialEditorScene : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // A preview folder left by another build keeps its old scene: use a fresh one.
        userDir = new QTemporaryDir();
        const char* previous = std::getenv("KORVEL_USER_DIR");
        previousUserDir = previous ? new std::string(previous) : nullptr;
        setenv("KORVEL_USER_DIR", userDir->path().toUtf8().constData(), 1);
        previewPath = new hl::String(hl::korvel_sdk::previewPath());
    }
    static void TearDownTestSuite() {
        delete previewPath;
        delete userDir;
        if (previousUserDir) {
            setenv("KORVEL_USER_DIR", previousUserDir->c_str(), 1);
        } else {
            unsetenv("KORVEL_USER_DIR");
        }
        delete previousUserDir;
        previousUserDir = nullptr;
    }

    void SetUp() override {
        ASSERT_FALSE(previewPath->isEmpty());
        scene = ctx.engineHandle.scene();
        ASSERT_TRUE(scene.loadDefs(hl::String()));
        scene.settings(true);
        red = make("lambert", "red");
        red.input("reflectance") = hl::korvel_sdk::Rgba(0.9, 0.05, 0.05, 1);
        texture = make("fileTexture", "redTexture");
        ASSERT_TRUE(red.input("reflectance").connect(texture.output(uint64_t(0))));
        blue = make("lambert", "blue");
        blue.input("reflectance") = hl::korvel_sdk::Rgba(0.05, 0.05, 0.9, 1);
        ref = make("refMaterial", "ref");
        mesh = make("mesh", "mesh");
        scene.enableUndo();
        scene.clearUndo();
        editor = std::make_unique<hl::gui::MaterialEditor>(&ctx, nullptr);
        editor->resize(360, 700);
        editor->setPreviewPath(*previewPath);
        editor->setScene(scene);
        editor->show();
    }
    void TearDown() override {
        editor.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    hl::korvel_sdk::Node make(const char* type, const char* name) {
        hl::korvel_sdk::Node node = scene.createNode(type, name, name);
        EXPECT_FALSE(node.isNull()) << type;
        return node;
    }

    void show(const char* name) {
        editor->nodesSelected(hl::StringVector{hl::String(name)}, hl::String("nodelist"));
    }

    /// Serves events until `done` holds or a generous limit passes; the result is `done`.
    template <class Done>
    static bool waitUntil(Done done, int limitMs = 60000) {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < limitMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    }

    /// Presses the IPR button and waits for the viewer's first image.
    bool renderPreview() {
        QSignalSpy images(editor->engineObserver(), &hl::gui::EngineObserver::image);
        if (!editor->iprSwitch()) emit editor->iprButton()->pressed();
        return waitUntil([&] { return images.count() > 0 && !editor->previewViewer()->image().isNull(); });
    }

    hl::korvel_sdk::Input previewOf(hl::korvel_sdk::Node material) {
        return material.input("preview");
    }

    static inline QTemporaryDir* userDir = nullptr;
    static inline std::string* previousUserDir = nullptr;
    static inline hl::String* previewPath = nullptr;
    TestAppCtx ctx;
    hl::korvel_sdk::Scene scene;
    hl::korvel_sdk::Node red, texture, blue, ref, mesh;
    std::unique_ptr<hl::gui::MaterialEditor> editor;
};

}  // namespace korvel_gui_test
