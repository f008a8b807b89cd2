// Export and import from the node list's context menu, with Qt's file dialog answered as a user
// would, and the written files read back by the SDK.
#include "korvel_gui/panels/node_export.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QSettings>
#include <memory>

#include "korvel_gui/panels/node_list.h"
#include "korvel_gui/windows/observers.h"
#include "korvel_gui/windows/settings.h"
#include "tests/korvel_gui/support/box_answers.h"
#include "tests/korvel_gui/support/file_dialog.h"
#include "tests/korvel_gui/support/node_list_fixture.h"

using hl::gui::NodeList;
using hl::korvel_sdk::Mat4;
using hl::korvel_sdk::Node;
using hl::korvel_sdk::NodeVector;
using hl::korvel_sdk::Scene;

namespace {

using korvel_gui_test::answerFileDialog;
using korvel_gui_test::DialogSeen;

// An absent key gives an invalid QVariant, so isValid() tells a value that was not written from
// one that was stored empty.
QVariant stored(const QString& key) {
    QVariant value;
    hl::gui::util::withSettings([&](QSettings& s) { value = s.value(key); });
    return value;
}

bool isChildOf(const Node& child, const Node& parent) { return parent.children(0).contains(child); }

class NodeExport : public korvel_gui_test::NodeListScene {
protected:
    // Exports through the menu of the node's row into root/<file>; the file read back.
    Scene exportFrom(const char* node, const QString& file, DialogSeen* seen = nullptr) {
        auto list = shown({});
        DialogSeen local;
        // The answer has to be in place before the menu entry is chosen, because choosing it opens
        // the dialog.
        answerFileDialog(root + "/" + file, seen ? seen : &local);
        EXPECT_TRUE(korvel_gui_test::chooseAt(*list, on(*list, node), "Export"));
        // Reading into a fresh scene means that the nodes found in it come from the file and not
        // from the fixture's scene.
        Scene back;
        EXPECT_TRUE(back.loadDefs(hl::String()));
        // EXPECT and not ASSERT: gtest's fatal checks return without a value, which does not
        // compile in a function that returns a Scene. After a failure the callers still get the
        // scene and go on to their own checks.
        EXPECT_FALSE(back.read(hl::String((root + "/" + file).toUtf8().constData()), false, nullptr)
                         .isNull())
            << file.toStdString();
        return back;
    }
};

TEST_F(NodeExport, PlacedMeshGetsAWrappingTransformInEveryFormat) {
    for (const char* file : {"placed.ksx", "placed.ksa", "placed.ksz"}) {
        Scene back = exportFrom("mesh9", file);
        const Node mesh = back.findNode("mesh9");
        ASSERT_FALSE(mesh.isNull()) << file;
        EXPECT_FALSE(back.findNode("lawn").isNull()) << file << ": its dependency";
        // The parent stays behind, but its placement must not be lost. The wrapper takes it over
        // as a matrix.
        EXPECT_TRUE(back.findNode("xf").isNull()) << file << ": not its parent";
        const Node wrapper = back.findNode("mesh9_xform");
        ASSERT_FALSE(wrapper.isNull()) << file;
        EXPECT_EQ(wrapper.type(), "xform");
        EXPECT_EQ(wrapper.displayName(), "Mesh 9 xform");
        // The wrapper's first step holds the matrix of the mesh's path. Elements 12 to 14 are the
        // translation, here (1, 2, 3).
        const Mat4 m = wrapper.input("steps").input(uint64_t(0)).input("xform").asMat4(false);
        EXPECT_DOUBLE_EQ(m[12], 1);
        EXPECT_DOUBLE_EQ(m[13], 2);
        EXPECT_DOUBLE_EQ(m[14], 3);
        // Together with the next line this fixes the chain world, wrapper, mesh. A mesh hung
        // directly under the world would lose its place.
        EXPECT_TRUE(isChildOf(mesh, wrapper)) << file;
        EXPECT_TRUE(isChildOf(wrapper, back.world(false))) << file;
        for (const Node& n : back.nodes(hl::String(), false))
            EXPECT_FALSE(n.hasInput("__tempid__")) << file << ": " << n.id().buf();
    }
}

TEST_F(NodeExport, IdentityPathsAndTransformsGetNoWrapper) {
    // Directly under the world there is no transform left on the path, so a wrapper would only add
    // an identity matrix.
    ASSERT_TRUE(scene.findNode("mesh10").parentTo(scene.world(false)));
    Scene straight = exportFrom("mesh10", "straight.ksa");
    EXPECT_TRUE(straight.findNode("mesh10_xform").isNull());
    EXPECT_TRUE(isChildOf(straight.findNode("mesh10"), straight.world(false)));

    // The transform's own matrix is its whole path: inverse(L) x M is the identity.
    Scene xform = exportFrom("xf", "xform.ksa");
    EXPECT_TRUE(xform.findNode("xf_xform").isNull());
    const Node xf = xform.findNode("xf");
    ASSERT_FALSE(xf.isNull());
    EXPECT_TRUE(isChildOf(xf, xform.world(false)));
    EXPECT_FALSE(xform.findNode("mesh9").isNull()) << "the xform's child goes along";
    // The transform keeps its own matrix in its steps, with 2 as the second translation element,
    // which is why a wrapper would apply it twice.
    EXPECT_DOUBLE_EQ(xf.input("steps").input(uint64_t(0)).input("xform").asMat4(false)[13], 2);

    // An unplaced node is copied as it is.
    Scene loose = exportFrom("glass", "loose.ksa");
    EXPECT_FALSE(loose.findNode("glass").isNull());
    EXPECT_TRUE(loose.findNode("glass_xform").isNull());
}

TEST_F(NodeExport, SelectionPlusClickedNodeLeavesTheSceneAsItWas) {
    // The clicked node, mesh9, is not part of the selection. The file must hold the two selected
    // nodes and the clicked one, and glass serves as the proof that the rest of the scene stays
    // out.
    ctx.selection = {"metal", "noise"};
    // Taken before the export so that the entries themselves can be compared later, not just their
    // number.
    const hl::StringVector undo = scene.undoList();
    hl::gui::SceneObserver observer;
    int events = 0;
    // The three signals have the same signature, so their member pointers share a type and can be
    // looped over. Each one feeds the same counter.
    for (auto signal : {&hl::gui::SceneObserver::inputAdded, &hl::gui::SceneObserver::inputRemoved,
                        &hl::gui::SceneObserver::inputChanged})
        QObject::connect(&observer, signal, &observer, [&](hl::korvel_sdk::Input) { ++events; });
    ASSERT_TRUE(scene.subscribe(&observer));

    DialogSeen seen;
    Scene back = exportFrom("mesh9", "picked.ksx", &seen);
    // The observer is a local object, so it is taken off the scene while it still exists. The
    // counter then covers just the export.
    scene.unsubscribe(&observer);
    for (const char* name : {"metal", "noise", "mesh9", "mesh9_xform"})
        EXPECT_FALSE(back.findNode(name).isNull()) << name;
    EXPECT_TRUE(back.findNode("glass").isNull());

    EXPECT_EQ(seen.title, "Choose File");
    EXPECT_EQ(seen.filters, QStringList({"KSX files (*.ksx)", "KSA files (*.ksa)",
                                         "KSZ files (*.ksz)", "All types (*.ksx *.ksa *.ksz)"}));
    EXPECT_EQ(seen.selectedFilter, "All types (*.ksx *.ksa *.ksz)");
    // The folder alone is remembered: root/picked.ksx is stored as root.
    EXPECT_EQ(stored("exportRecentSaveDir").toString(), root);
    EXPECT_EQ(stored("exportRecentSaveType").toString(), "All types (*.ksx *.ksa *.ksz)");

    for (const Node& n : scene.nodes(hl::String(), false))
        EXPECT_FALSE(n.hasInput("__tempid__")) << n.id().buf();
    EXPECT_TRUE(scene.undoList().equalTo(undo, true, false)) << "no undo step";
    EXPECT_TRUE(scene.undoEnabled());
    EXPECT_EQ(events, 0) << "observers saw nothing";

    // The next dialog starts in the remembered folder.
    DialogSeen again;
    // The returned scene is not needed here, only what the dialog showed on opening.
    exportFrom("metal", "again.ksa", &again);
    EXPECT_EQ(again.directory, root);
}

// An export that cannot be written says so, naming the file and the reason, and its folder is
// not remembered for the next one.
TEST_F(NodeExport, AFailedExportSaysWhyAndIsNotRemembered) {
    auto list = shown({});
    // On Linux /proc is a virtual file system of the kernel in which no ordinary file can be
    // created, so the write fails even for root.
    const QString bad = QStringLiteral("/proc/korvel-export.ksa");
    DialogSeen seen;
    answerFileDialog(bad, &seen);
    korvel_gui_test::BoxSeen box;
    auto answer = korvel_gui_test::answerBox(QStringLiteral("&OK"), &box);
    ASSERT_TRUE(korvel_gui_test::chooseAt(*list, on(*list, "metal"), "Export"));
    EXPECT_TRUE(box.seen);
    EXPECT_EQ(box.title, "Save Error");
    // The details are the path, two newlines and then the reason. The + 2 counts the newlines, so
    // the size check asks for at least one character of reason.
    EXPECT_TRUE(box.details.startsWith(bad + QStringLiteral("\n\n")) &&
                box.details.size() > bad.size() + 2)
        << box.details.toStdString();
    EXPECT_FALSE(stored("exportRecentSaveDir").isValid());
    EXPECT_FALSE(QFile::exists(bad));
}

TEST_F(NodeExport, CancellingStoresNothing) {
    auto list = shown({});
    DialogSeen seen;
    answerFileDialog(QString(), &seen);
    ASSERT_TRUE(korvel_gui_test::chooseAt(*list, on(*list, "metal"), "Export"));
    // Shows that the dialog did open, so the missing keys below are due to the cancelling and not
    // to a menu entry that did nothing.
    EXPECT_TRUE(seen.seen);
    EXPECT_FALSE(stored("exportRecentSaveDir").isValid());
    EXPECT_FALSE(stored("exportRecentSaveType").isValid());

    // The filter matches no material, which leaves (10, 10) as empty space. Import is offered
    // there and not on a node's row.
    auto materials = shown({"material"}, "zz");
    const uint64_t nodes = scene.nodeCount();
    DialogSeen open;
    answerFileDialog(QString(), &open);
    ASSERT_TRUE(korvel_gui_test::chooseAt(*materials, {10, 10}, "Import"));
    EXPECT_TRUE(open.seen);
    EXPECT_EQ(scene.nodeCount(), nodes);
    EXPECT_FALSE(stored("importRecentMaterialSaveDir").isValid());
}

TEST_F(NodeExport, ImportRemembersItsFolderPerListOnlyWhenNodesCame) {
    // A folder of its own keeps the import's remembered path distinct from root.
    ASSERT_TRUE(QDir().mkpath(root + "/library"));
    exportFrom("metal", "library/metal.ksa");

    auto materials = shown({"material"}, "zz");
    const uint64_t nodes = scene.nodeCount();
    DialogSeen seen;
    answerFileDialog(root + "/library/metal.ksa", &seen);
    ASSERT_TRUE(korvel_gui_test::chooseAt(*materials, {10, 10}, "Import"));
    // The scene already has a node called metal, and the count must grow all the same.
    EXPECT_GT(scene.nodeCount(), nodes);
    EXPECT_EQ(stored("importRecentMaterialSaveDir").toString(), root + "/library");
    EXPECT_EQ(stored("importRecentMaterialSaveType").toString(), "All types (*.ksx *.ksa *.ksz)");
    // The key depends on the type of the list, so an import into the materials list leaves the
    // keys of the untyped and the texture list alone.
    EXPECT_FALSE(stored("importRecentSaveDir").isValid());
    EXPECT_FALSE(stored("importRecentTextureSaveDir").isValid());
    EXPECT_TRUE(materials->isVisible());
    // A list left with its updates switched off would no longer repaint.
    EXPECT_TRUE(materials->updatesEnabled());

    // A file that adds nothing leaves the textures' memory empty.
    QFile broken(root + "/broken.ksa");
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("this is { not a scene");
    // Closing flushes the text to disk before the import opens the file.
    broken.close();
    auto textures = shown({"texture"}, "zz");
    DialogSeen again;
    answerFileDialog(root + "/broken.ksa", &again);
    const uint64_t before = scene.nodeCount();
    ASSERT_TRUE(korvel_gui_test::chooseAt(*textures, {10, 10}, "Import"));
    EXPECT_TRUE(again.seen);
    EXPECT_EQ(scene.nodeCount(), before);
    EXPECT_FALSE(stored("importRecentTextureSaveDir").isValid());
}

}  // namespace
