#pragma once

// The world tree suites' scene: groups of 16, 30, 31 and 40 meshes, an xform holding one mesh
// (with a lambert material and render flags), one holding an xform, a reference, two xforms
// that share a mesh and an xform (the pbr material sits on the shared xform's first parent),
// and an xform whose only child slot is empty. GUI settings live in a temporary folder.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <string>

#include "korvel_gui/panels/world_tree_model.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/scene.h"
#include "tests/korvel_gui/support/gui_test_util.h"
#include "tests/korvel_gui/support/test_app_ctx.h"

namespace korvel_gui_test {

class WorldTreeScene : public testing::Test {
protected:
    void SetUp() override {
        root = tempPath(("world_tree_" + std::to_string(getpid())).c_str());
        QDir(root).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(root + "/settings"));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, root + "/settings");
        buildScene();
    }
    void TearDown() override { QDir(root).removeRecursively(); }

    hl::korvel_sdk::Node make(const char* type, const std::string& name) {
        hl::korvel_sdk::Node node = scene.createNode(type, name.c_str(), name.c_str());
        EXPECT_FALSE(node.isNull()) << type;
        return node;
    }
    hl::korvel_sdk::Node group(const std::string& name, hl::korvel_sdk::Node parent) {
        hl::korvel_sdk::Node node = make("xform", name);
        EXPECT_TRUE(node.parentTo(parent));
        return node;
    }
    hl::korvel_sdk::Node node(const char* name) { return scene.findNode(name); }

    void buildScene() {
        ASSERT_TRUE(scene.loadDefs(hl::String()));
        world = scene.world(true);
        for (int n : {16, 30, 31, 40}) {
            const std::string name = "g" + std::to_string(n);
            hl::korvel_sdk::Node g = group(name, world);
            for (int i = 1; i <= n; ++i)
                ASSERT_TRUE(make("mesh", name + "_" + std::to_string(i)).parentTo(g));
        }
        hl::korvel_sdk::Node one = group("one", world);
        ASSERT_TRUE(make("mesh", "solo").parentTo(one));
        ASSERT_TRUE(one.input("material").setNode(make("lambert", "wood")));
        ASSERT_TRUE(one.input("renderFlags").setNode(make("renderFlags", "flags")));
        hl::korvel_sdk::Node nest = group("nest", world);
        hl::korvel_sdk::Node inner = group("inner", nest);
        ASSERT_TRUE(make("mesh", "deep").parentTo(inner));
        ASSERT_TRUE(make("reference", "ref").parentTo(world));
        hl::korvel_sdk::Node pa = group("pA", world);
        hl::korvel_sdk::Node pb = group("pB", world);
        hl::korvel_sdk::Node twice = make("mesh", "twice");
        hl::korvel_sdk::Node shared = make("xform", "shared");
        ASSERT_TRUE(make("mesh", "sharedMesh").parentTo(shared));
        for (hl::korvel_sdk::Node p : {pa, pb}) {
            ASSERT_TRUE(twice.parentTo(p));
            ASSERT_TRUE(shared.parentTo(p));
        }
        ASSERT_TRUE(pa.input("material").setNode(make("pbr", "chrome")));
        hl::korvel_sdk::Node hole = group("hole", world);
        hole.input("children").appendElement();
        scene.enableUndo();
        scene.clearUndo();
    }

    TestAppCtx ctx;
    hl::korvel_sdk::Scene scene = ctx.scene();
    hl::korvel_sdk::Node world;
    QString root;
};

/// The index of the row with that key ("world|g16|g16_3"), searched from the top.
inline QModelIndex rowByPath(const hl::gui::TreeModel& model, const QString& path,
                             const QModelIndex& parent = {}) {
    for (int r = 0; r < model.rowCount(parent); ++r) {
        const QModelIndex index = model.index(r, 0, parent);
        if (model.itemFor(index)->path() == path) return index;
        if (path.startsWith(model.itemFor(index)->path() + "|")) {
            const QModelIndex found = rowByPath(model, path, index);
            if (found.isValid()) return found;
        }
    }
    return {};
}

/// A row's cells as "shown|G tip|M tip|R tip|V tip".
inline std::string cells(const hl::gui::TreeModel& model, const QModelIndex& row) {
    std::string text = model.data(row, Qt::DisplayRole).toString().toStdString();
    for (int c = 1; c < 5; ++c)
        text += "|" + model.data(row.siblingAtColumn(c), Qt::ToolTipRole).toString().toStdString();
    return text;
}

/// The display texts of a row's children.
inline std::vector<std::string> childTexts(const hl::gui::TreeModel& model,
                                           const QModelIndex& row) {
    std::vector<std::string> texts;
    for (int r = 0; r < model.rowCount(row); ++r)
        texts.push_back(model.data(model.index(r, 0, row), Qt::DisplayRole).toString().toStdString());
    return texts;
}

}  // namespace korvel_gui_test
