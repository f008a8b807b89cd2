#pragma once

// The node list suites' scene: about thirty nodes of most categories with display names that
// test the natural order ("Mesh 9", "Mesh 10", "[Wood]", "Wood", "node2", "node10"), a node of
// a test type that belongs to no category, the state and global nodes, and a small placed
// hierarchy (a mesh under a translated xform under the world). The suite runs in a temporary
// current folder of its own and keeps its GUI settings in a temporary folder too.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QWidgetAction>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "korvel_gui/panels/node_list.h"
#include "korvel_gui/windows/observers.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/scene.h"
#include "tests/korvel_gui/support/gui_test_util.h"
#include "tests/korvel_gui/support/menu_lines.h"
#include "tests/korvel_gui/support/test_app_ctx.h"

namespace korvel_gui_test {

/// The rows of a list: a heading as "# Title", a node row as its text.
inline std::vector<std::string> rowTexts(const QListWidget& list) {
    std::vector<std::string> rows;
    for (int row = 0; row < list.count(); ++row) {
        QListWidgetItem* item = list.item(row);
        if (item->data(Qt::UserRole).isValid()) {
            rows.push_back(item->text().toStdString());
        } else if (auto* label = qobject_cast<QLabel*>(list.itemWidget(item))) {
            rows.push_back("# " + label->text().toStdString());
        } else {
            rows.push_back("?");
        }
    }
    return rows;
}

/// Calls `answer` with the next popup menu as soon as one is up; the answer must close it.
/// Setting the returned flag to false stops waiting.
inline std::shared_ptr<bool> answerNextPopup(std::function<void(QMenu*)> answer) {
    auto waiting = std::make_shared<bool>(true);
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [poll, answer, waiting]() {
        if (!*waiting) {
            *poll = nullptr;
        } else if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            *waiting = false;
            answer(menu);
            *poll = nullptr;  // break the self-reference
        } else {
            QTimer::singleShot(0, *poll);
        }
    };
    QTimer::singleShot(0, *poll);
    return waiting;
}

/// Right-clicks the list at `pos` (viewport coordinates), as the mouse would. Returns when the
/// menu, if any, has closed.
inline void rightClick(QListWidget& list, QPoint pos) {
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, list.viewport()->mapToGlobal(pos));
    QApplication::sendEvent(list.viewport(), &event);
}

/// Right-clicks at `pos` and reads the menu (closing it); empty when no menu opened.
inline std::vector<std::string> menuAt(QListWidget& list, QPoint pos) {
    std::vector<std::string> lines;
    auto waiting = answerNextPopup([&](QMenu* menu) {
        describeMenu(menu, lines);
        menu->close();
    });
    rightClick(list, pos);
    *waiting = false;
    return lines;
}

/// Right-clicks at `pos` and chooses the entry, as a click on it, or by the keyboard when it
/// lies beyond the screen (an entry of a submenu is triggered, then the menu closes). False when no
/// menu or no such entry came up.
inline bool chooseAt(QListWidget& list, QPoint pos, const QString& entry) {
    bool chosen = false;
    auto waiting = answerNextPopup([&](QMenu* menu) {
        QAction* action = findMenuAction(menu, entry);
        if (!action) {
            menu->close();
            return;
        }
        chosen = true;
        const QPoint at = menu->actionGeometry(action).center();
        if (menu->actions().contains(action) && menu->rect().contains(at)) {
            QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, at);
        } else if (menu->actions().contains(action)) {
            menu->setActiveAction(action);  // beyond the screen: by the keyboard
            QTest::keyClick(menu, Qt::Key_Return);
        } else {
            menu->close();
            action->trigger();
        }
    });
    rightClick(list, pos);
    *waiting = false;
    return chosen;
}

/// Builds the scene in the context's engine scene. Runs in a fresh temporary current folder
/// (no developer marker there) with the GUI settings in a folder of their own.
class NodeListScene : public testing::Test {
protected:
    void SetUp() override {
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);
        root = tempPath(("node_list_" + std::to_string(getpid())).c_str());
        QDir(root).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(root + "/cwd"));
        ASSERT_TRUE(QDir().mkpath(root + "/settings"));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, root + "/settings");
        char here[4096];
        ASSERT_NE(getcwd(here, sizeof here), nullptr);
        previousDir = here;
        ASSERT_EQ(chdir((root + "/cwd").toUtf8().constData()), 0);
        buildScene();
    }
    void TearDown() override {
        EXPECT_EQ(chdir(previousDir.c_str()), 0);
        QDir(root).removeRecursively();
    }

    /// A list of the types on screen, 240 x 600.
    std::unique_ptr<hl::gui::NodeList> shown(hl::StringVector types, const char* filter = "") {
        auto list = std::make_unique<hl::gui::NodeList>(&ctx, types, nullptr);
        list->setFilter(filter);
        list->setScene(scene);
        list->resize(240, 600);
        list->show();
        return list;
    }
    /// The middle of the node's row.
    static QPoint on(hl::gui::NodeList& list, const char* name) {
        for (int r = 0; r < list.count(); ++r)
            if (hl::gui::NodeList::nodeNameOf(list.item(r)) == name)
                return list.visualItemRect(list.item(r)).center();
        ADD_FAILURE() << "no row for " << name;
        return {};
    }

    hl::korvel_sdk::Node make(const char* type, const char* name, const char* shown) {
        hl::korvel_sdk::Node node = scene.createNode(type, name, shown);
        EXPECT_FALSE(node.isNull()) << type;
        return node;
    }

    void buildScene() {
        ASSERT_TRUE(scene.loadDefs(hl::String()));
        ASSERT_TRUE(scene.parseDefs(
            hl::String(R"({"gizmo": {"inputs": {"size": {"type": "real", "value": 1}}}})")));
        make("mesh", "mesh9", "Mesh 9");
        make("mesh", "mesh10", "Mesh 10");
        make("sphere", "ball", "Ball");
        make("box", "crate", "Crate");
        make("lambert", "wood1", "[Wood]");
        make("lambert", "wood2", "Wood");
        make("pbr", "node2", "node2");
        make("pbr", "node10", "node10");
        make("metal", "metal", "Metal");
        make("glass", "glass", "Glass");
        make("checker", "checker", "Checker");
        make("checker", "checker2", "Checker 2");
        make("noise", "noise", "Noise");
        make("fileTexture", "file", "Matte");
        make("normalMap", "bumps", "Bumps");
        make("colorRamp", "ramp", "Ramp");
        make("camera", "cam", "Camera");
        make("sensor", "sensor", "Sensor");
        make("thinLens", "lens", "Lens");
        make("colorDome", "dome", "Dome");
        make("pointLight", "lamp", "Lamp");
        make("areaLight", "panel", "Panel");
        make("number", "count", "Count");
        make("outputImagePath", "out", "Format");
        make("beautyPass", "beauty", "Beauty");
        make("zPass", "depth", "Depth");
        make("gizmo", "gizmo", "Gizmo");
        scene.state(true);
        scene.global(true);

        // The world holds a translated xform with the first mesh under it.
        hl::korvel_sdk::Node world = scene.world(true);
        placed = make("xform", "xf", "Placed");
        hl::korvel_sdk::Input steps = placed.input("steps");
        if (steps.inputCount() == 0) steps.appendElement();
        hl::korvel_sdk::Input matrix = steps.input(uint64_t(0)).input("xform");
        hl::korvel_sdk::Mat4 m = hl::korvel_sdk::Mat4::identity();
        m[12] = 1;
        m[13] = 2;
        m[14] = 3;
        ASSERT_TRUE(matrix.setMat4(m));
        ASSERT_TRUE(placed.parentTo(world));
        ASSERT_TRUE(scene.findNode("mesh9").parentTo(placed));
        ASSERT_TRUE(placed.input("material").setNode(scene.findNode("wood1")));
        ASSERT_TRUE(scene.findNode("mesh9").input("grass").setNode(make("grass", "lawn", "Lawn")));
        scene.enableUndo();
        scene.clearUndo();
    }

    TestAppCtx ctx;
    hl::korvel_sdk::Scene scene = ctx.scene();
    hl::korvel_sdk::Node placed;
    QString root;
    std::string previousDir;
};

}  // namespace korvel_gui_test
