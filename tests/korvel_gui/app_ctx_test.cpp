// The context interface's own operation, and the test context that later suites build on.
#include <gtest/gtest.h>

#include "korvel_sdk/input.h"
#include "tests/korvel_gui/support/test_app_ctx.h"
#include "tests/korvel_gui/support/tiny_render.h"

namespace {

using korvel_gui_test::TestAppCtx;

TEST(AppCtx, DisplayColorSpaceIsTheScenesOrSrgb) {
    TestAppCtx ctx;
    EXPECT_STREQ(ctx.displayColorSpace().buf(), "sRGB") << "a scene without settings";
    korvel_gui_test::TinyRender render;
    ASSERT_TRUE(render.loaded);
    // Until this assignment the context answers from a scene without settings. Afterwards
    // ctx.scene() reaches the loaded render, whose settings node decides the result.
    ctx.engineHandle = render.engine;
    hl::korvel_sdk::Node settings = ctx.scene().settings(false);
    ASSERT_FALSE(settings.isNull());
    ASSERT_TRUE(settings.input("colorSpace").setString("ACEScg"));
    EXPECT_STREQ(ctx.displayColorSpace().buf(), "ACEScg");
    ASSERT_TRUE(settings.input("colorSpace").setString(""));
    EXPECT_STREQ(ctx.displayColorSpace().buf(), "sRGB") << "a scene that names none";
}

TEST(AppCtx, TestContextPicksOnlyWhileRenderingAndCopiesItsSelection) {
    TestAppCtx ctx;
    korvel_gui_test::TinyRender render;
    ASSERT_TRUE(render.loaded);
    ctx.engineHandle = render.engine;
    hl::gui::AppCtx& app = ctx;
    EXPECT_EQ(app.window(), &ctx.mainWindow);
    EXPECT_EQ(app.engine().impl(), render.engine.impl());

    app.pickAt(16, 16, false);
    EXPECT_TRUE(ctx.calls.empty()) << "no render: nothing picked, nobody called";

    app.selectNode("ball", "");
    const hl::StringVector before = app.selectedNodes();
    app.selectNode("grey", "nodelist");
    EXPECT_EQ(before.join(",").buf(), std::string("ball")) << "a copy, not the live list";
    // The second argument of selectNode ends up as the selection context. The pick further down
    // replaces it with "viewport".
    EXPECT_EQ(ctx.selectionContext, "nodelist");

    app.exitFullScreen();
    EXPECT_TRUE(ctx.calls.empty()) << "not full screen: nothing happens";

    app.toggleIpr();
    ASSERT_TRUE(ctx.engineHandle.running());
    // A running engine can't necessarily answer picks yet: pickInstance gives a null instance
    // until there is something to hit. Waiting on the same pixel that is picked next keeps pickAt
    // from finding nothing and leaving calls empty.
    ASSERT_TRUE(korvel_gui_test::waitProcessing(
        [&] { return !ctx.engineHandle.pickInstance(16, 16).isNull(); }));
    app.pickAt(16, 16, true);
    ASSERT_EQ(ctx.calls.size(), 2u);
    EXPECT_EQ(ctx.selectionContext, "viewport");
    // One pick puts two names in the selection, and the joined string fixes their order as well:
    // ballXform before grey.
    EXPECT_EQ(app.selectedNodes().join(",").buf(), std::string("ballXform,grey"));
    app.toggleIpr();
    EXPECT_FALSE(ctx.engineHandle.running());
}

}  // namespace
