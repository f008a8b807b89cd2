// The node editor over every built-in node type, and pictures of it for a reviewer.
#include <gtest/gtest.h>

#include <QPixmap>

#include "tests/korvel_gui/support/error_log.h"
#include "tests/korvel_gui/support/gui_test_util.h"
#include "tests/korvel_gui/support/node_editor_fixture.h"

namespace {

using korvel_gui_test::NodeEditorScene;

using NodeEditorSmoke = NodeEditorScene;

// Makes a node of each type the scene defines, shows it in the editor and expects no error lines;
// a second test saves pictures of three scene nodes. Widgets waiting for deferred deletion are
// deleted explicitly, because no main event loop runs here to do it.
TEST_F(NodeEditorSmoke, ShowsOneNodeOfEveryBuiltInTypeWithoutAnError) {
    std::vector<std::string> shown;
    for (uint64_t i = 0; i < scene.defCount(); ++i) {
        const std::string type = scene.findDef(i).type().buf();
        const std::string name = "smoke" + std::to_string(i);
        hl::korvel_sdk::Node made = scene.createNode(type.c_str(), name.c_str(), "");
        // Some types make no node and are passed over; the count at the end keeps that from hiding
        // a broad failure.
        if (made.isNull()) continue;
        // Starts after createNode, so errors from making the node are not blamed on the editor.
        korvel_gui_test::ErrorLines errors;
        show(name.c_str());
        EXPECT_EQ(editor->node(), made) << type;
        EXPECT_TRUE(errors.lines.empty()) << type << ": " << errors.lines.front();
        shown.push_back(type);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_GT(shown.size(), 100u) << "most built-in types make nodes";
}

TEST_F(NodeEditorSmoke, PicturesOfTheCameraTabsTheRegionRowAndTheGratingPreview) {
    korvel_gui_test::AppStyleScope style;
    for (const char* name : {"cam", "region", "grating"}) {
        show(name);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        editor->resize(420, 900);
        // Lets the layout settle at the new size before the picture is taken.
        QCoreApplication::processEvents();
        const QPixmap picture = editor->grab();
        ASSERT_FALSE(picture.isNull()) << name;
        const QString file =
            korvel_gui_test::artifactPath((std::string("node_editor_") + name + ".png").c_str());
        EXPECT_TRUE(picture.save(file)) << file.toStdString();
    }
}

}  // namespace
