#pragma once

// The render panel suites' fixture: the tests' context over a real engine whose scene has a
// beauty pass "beauty" and two extra passes "albedo" and "albedoB", and a panel on it.

#include <gtest/gtest.h>

#include <QImage>
#include <memory>
#include <string>

#include "korvel_gui/panels/render_buffer.h"
#include "korvel_sdk/input.h"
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
