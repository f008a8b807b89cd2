/*
 * Carries nodes out of the open scene into a file and brings files in, both through one dialog
 * helper whose path is empty on cancel. An export builds a scratch scene: it tags a placed node,
 * copies it over as text, finds the copy by its tag and hangs it under the scratch world with a
 * matrix that restores its place. The tag leaves both scenes before the file is written. An import
 * goes straight into the list's scene. Both save the chosen folder and file type only after the
 * work has shown a result.
 */
#include "korvel_gui/panels/node_export.h"

#include <QDir>
#include <QFileDialog>
#include <QSettings>
#include <QStringList>
#include <cmath>

#include "hl/hashmap.h"
#include "hl/path.h"
#include "korvel_gui/panels/node_list.h"
#include "korvel_gui/windows/app_ctx.h"
#include "korvel_gui/windows/message_box.h"
#include "korvel_gui/windows/settings.h"
#include "korvel_gui/windows/widget_helpers.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/matrix.h"
#include "korvel_sdk/path.h"
#include "korvel_sdk/scene.h"

namespace hl::gui {

using hl::korvel_sdk::AttrType;
using hl::korvel_sdk::Input;
using hl::korvel_sdk::Mat4;
using hl::korvel_sdk::Node;
using hl::korvel_sdk::NodeVector;
using hl::korvel_sdk::Scene;

namespace {

QString toQString(const hl::String& s) { return QString::fromUtf8(s.buf()); }

// Name of the temporary string input whose value is the original node's id. The copy is matched on
// that value, so it is found even if its own name differs from the original's.
const char* const kMarker = "__tempid__";

// Built once, on the first call. chooseSceneFile takes the last entry as its default, so the one
// covering all types has to stay last.
const QStringList& sceneFilters() {
    static const QStringList filters = {
        QStringLiteral("KSX files (*.ksx)"), QStringLiteral("KSA files (*.ksa)"),
        QStringLiteral("KSZ files (*.ksz)"), QStringLiteral("All types (*.ksx *.ksa *.ksz)")};
    return filters;
}

struct ChosenFile {
    hl::String path;  // empty: cancelled
    // The filter text as the dialog left it. It is saved whole and offered back as the preselected
    // entry next time.
    QString filter;
};

// The file dialog of both actions, starting where the scene lives unless the remembered folder
// still exists, on the remembered file type when there is one.
ChosenFile chooseSceneFile(NodeList* list, bool save, const QString& dirKey,
                           const QString& typeKey) {
    AppCtx* ctx = list->appCtx();
    QString startDir = toQString(hl::Path::dir(ctx->scene().location(true), true));
    QString filter = sceneFilters().back();
    util::withSettings([&](QSettings& settings) {
        const QString dir = settings.value(dirKey).toString();
        const QString type = settings.value(typeKey).toString();
        if (!dir.isEmpty() && QDir(dir).exists()) startDir = dir;
        if (!type.isEmpty()) filter = type;
    });
    const QString title = QObject::tr("Choose File");
    const QString filters = sceneFilters().join(QStringLiteral(";;"));
    // Qt reads filter to preselect an entry and writes the user's pick back through the same
    // pointer, so it must be set before the call and read after it. A cancelled dialog gives a
    // null string, which becomes the empty path both callers test for.
    const QString chosen =
        save ? QFileDialog::getSaveFileName(ctx->window(), title, startDir, filters, &filter)
             : QFileDialog::getOpenFileName(ctx->window(), title, startDir, filters, &filter);
    return {hl::String(chosen.toUtf8().constData()), filter};
}

void remember(const QString& dirKey, const QString& typeKey, const hl::String& path,
              const QString& filter) {
    util::withSettings([&](QSettings& settings) {
        settings.setValue(dirKey, toQString(hl::Path::dir(path, true)));
        settings.setValue(typeKey, filter);
    });
}

// Compares element by element with an absolute tolerance: an offset of 1e-13 still counts as
// identity, one of 1e-6 does not. The export uses this to decide whether a node needs a wrapper.
bool isIdentity(const Mat4& m) {
    const Mat4 identity = Mat4::identity();
    for (int i = 0; i < 16; ++i)
        if (std::abs(m[i] - identity[i]) >= 1e-12) return false;
    return true;
}

// The matrix input of an xform's first step, made when the node has no step yet.
Input firstStepMatrix(Node xform) {
    Input steps = xform.input("steps");
    // A node without a "steps" input gives a null Input, and so does a step that could not be
    // made.
    if (!steps) return Input();
    Input step = steps.inputCount() > 0 ? steps.input(uint64_t(0)) : steps.appendElement();
    return step ? step.input(hl::String("xform")) : Input();
}

// Walks the scene's nodes until one carries the tag with this value, and gives a null Node when
// none does. Callers have to test the result.
Node findMarked(Scene scene, const hl::String& name) {
    for (const Node& node : scene.nodes(hl::String(), false)) {
        if (!node.hasInput(kMarker)) continue;
        if (node.input(kMarker).asString(false) == name) return node;
    }
    return Node();
}

// Keeps `undoEnabled` as it was, whatever path the export takes.
struct UndoOff {
    Scene scene;
    bool wasEnabled;
    // The old state is read in the initializer list, before disableUndo changes it. A scene whose
    // undo was already off therefore stays off afterwards.
    explicit UndoOff(Scene s) : scene(s), wasEnabled(s.undoEnabled()) { scene.disableUndo(); }
    ~UndoOff() {
        if (wasEnabled) scene.enableUndo();
    }
};

// Only a list of exactly one type gets keys of its own, such as importRecentMaterialSaveDir. A
// list of two types shares importRecentSaveDir with the others, even if one of them is material.
QString importPrefix(const NodeList* list) {
    const hl::StringVector types = list->types();
    QString prefix = QStringLiteral("importRecent");
    if (types.size() == 1 && types[0].compare("material", true) == 0)
        prefix += QStringLiteral("Material");
    else if (types.size() == 1 && types[0].compare("texture", true) == 0)
        prefix += QStringLiteral("Texture");
    return prefix;
}

}  // namespace

void exportNodes(NodeList* list, Node node) {
    const QString dirKey = QStringLiteral("exportRecentSaveDir");
    const QString typeKey = QStringLiteral("exportRecentSaveType");
    const ChosenFile file = chooseSceneFile(list, true, dirKey, typeKey);
    if (file.path.isEmpty()) return;

    const hl::String outFile = hl::Path(file.path, false).normalized();
    bool written = false;
    QStringList reasons;
    {
        // The marker put on the open scene's nodes is neither undoable nor seen by observers.
        Scene source = list->scene();
        const Scene::DisableEvents quiet(source);
        // Destroyed before quiet, as locals go in reverse order, so undo is switched back while
        // events are still held off.
        const UndoOff undoOff(source);

        Scene target;
        target.loadDefs(hl::String());

        hl::StringVector names = list->appCtx()->selectedNodes();
        // The given node joins the selection unless it is already there; a null node exports the
        // selection alone.
        if (!node.isNull() && !names.contains(node.id())) names.push_back(node.id());

        // Where each named node sits in the world, keyed by the node itself.
        hl::ds::HashMap<Node, Mat4> worldOf;
        for (const hl::String& name : names) {
            const hl::korvel_sdk::Path path = source.firstPathTo(name, false);
            // A node without a path gets no entry, and is later copied without tag, wrapper or new
            // parent.
            if (!path.isNull()) worldOf.set(path.leaf(), path.transform(0.0, ~0ULL));
        }

        for (Node original : source.findNodes(names, true, true)) {
            const auto* placed = worldOf.find(original);
            // The tag has to be on before serialize, since the text is what carries it into the
            // target scene.
            if (placed) original.createInput(kMarker, AttrType::String).setString(original.id());
            target.parse(original.serialize(false, false));
            if (!placed) continue;

            if (Node copy = findMarked(target, original.id())) {
                Mat4 world = placed->value;
                // An xform already applies its own first step, so the wrapper may hold only what
                // is left over. With an own shift of 1 in x and a world shift of 5, the wrapper
                // gets 4; using 5 would place the copy at 6.
                if (copy.isTypeOf("xform"))
                    world = hl::math::inverse(firstStepMatrix(copy).asMat4(false)) * world;
                // When nothing is left over the copy hangs directly under the world, without an
                // extra node.
                if (!isIdentity(world)) {
                    Node wrapper = target.createNode("xform", original.id() + "_xform",
                                                     original.displayName() + " xform");
                    firstStepMatrix(wrapper).setMat4(world);
                    copy.parentTo(wrapper);
                    wrapper.parentTo(target.world(true));
                } else {
                    copy.parentTo(target.world(true));
                }
            }
            // Both scenes lose the tag within the same round, so the next search meets no old tag
            // and the written file contains none.
            original.removeInput(kMarker);
            for (Node marked : target.nodes(hl::String(), false))
                if (marked.hasInput(kMarker)) marked.removeInput(kMarker);
        }

        written =
            util::writeWithReasons([&] { return target.write(outFile, nullptr); }, &reasons);
    }
    // Only a folder that took the file is remembered for the next export; the box comes once
    // the open scene is itself again.
    if (written)
        remember(dirKey, typeKey, file.path, file.filter);
    else
        util::showSaveError(toQString(outFile), reasons, list->appCtx()->window());
}

void importFile(NodeList* list) {
    const QString prefix = importPrefix(list);
    const QString dirKey = prefix + QStringLiteral("SaveDir");
    const QString typeKey = prefix + QStringLiteral("SaveType");
    const ChosenFile file = chooseSceneFile(list, false, dirKey, typeKey);
    if (file.path.isEmpty()) return;

    const HideWhileBusy hide(list);
    const SuspendUpdates suspend(list);
    Scene scene = list->scene();
    // Success is judged by the node count alone: 12 nodes before and 12 after leave the remembered
    // folder and type unchanged.
    const uint64_t before = scene.nodeCount();
    scene.import(file.path, nullptr, true);
    if (scene.nodeCount() > before) remember(dirKey, typeKey, file.path, file.filter);
}

}  // namespace hl::gui
