/*
 * Starts the viewer by loading the scene's definitions, then creates a node of each known checker
 * type and logs its inputs and outputs.
 */
#include "korvel_cli/viewer/korvel_em.h"

#include "hl/log.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/output.h"

namespace hl::korvel_gui::em {

namespace ks = hl::korvel_sdk;

KorvelEM::KorvelEM(hl::Args* a) : FivePanelApp(a) {
    printStartBanner(*this);
    ks::Scene scene = ctx.engine.scene();
    // Comes before the loop because `findDef` searches the loaded definitions; nothing here
    // removes the created nodes, so they stay in the scene.
    scene.loadDefs("");
    for (const char* type : {"kemChecker", "kemChecker3d", "koptChecker", "koptChecker3d"}) {
        // For a type the loaded definitions do not know only the name is logged.
        const ks::Node node =
            scene.findDef(type).isNull() ? ks::Node() : scene.createNode(type, "", "");
        hl::logInfo("%s", type);
        if (node.isNull()) continue;
        for (const ks::Input& in : node.inputs()) hl::logInfo("  input: %s", in.name().buf());
        for (const ks::Output& out : node.outputs()) hl::logInfo("  output: %s", out.name().buf());
    }
}

}  // namespace hl::korvel_gui::em
