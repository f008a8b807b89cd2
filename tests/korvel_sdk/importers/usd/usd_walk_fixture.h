#pragma once

// The driver's part around the walk, for the walk's and the readers' tests: analysis, the root
// node, prototypes under a hidden node, then the pseudo root.
#include <string>
#include <vector>

#include "korvel_sdk/importers/import_builders.h"
#include "korvel_sdk/importers/usd/usd_context.h"
#include "korvel_sdk/importers/usd/usd_helpers.h"
#include "korvel_sdk/korvel_sdk.h"
#include "usd_import_test_util.h"

namespace korvel_usd_import_test {

using namespace hl::korvel_sdk::importers;

inline std::string str(const hl::String& s) { return s.buf(); }

struct Fractions : SceneProgress {
    void onProgress(hl::String, double fraction) override { values.push_back(fraction); }
    std::vector<double> values;
};

/// The built-in definitions, loaded once: every fixture scene is a copy.
inline Scene& defs() {
    static Scene scene = [] {
        Scene s;
        EXPECT_TRUE(s.loadDefs(""));
        return s;
    }();
    return scene;
}

struct Walk {
    explicit Walk(const std::string& usda, const Scene* target = nullptr, bool mergeRead = false)
        : scene(target ? *target : defs().clone()),
          context("/mem/car.usd", scene, nullptr, &progress, mergeRead) {
        context.stage = stageOf(usda);
        context.rootId = "car_usd";
        context.xformCache = &xformCache;
        context.defsScene = defs().clone();
        // The engine's optimisation welds corners; the readers' own output is what is checked.
        context.optimizeMesh = nullptr;
        context.bindingPurposes.push_back("full");
        context.bindingPurposes.push_back("");
    }
    void run() {
        for (const usd::Prim& p : context.stage->prototypes()) context.analyzePrim(p);
        context.analyzePrim(context.stage->pseudoRoot());
        root = context.findOrCreateNode("xform", "car_usd", "car.usd");
        Node prototypes;
        for (const usd::Prim& p : context.stage->prototypes()) {
            if (!prototypes)
                prototypes = context.findOrCreateNode("xform", "car_usd_prototypes", "");
            Node holder = scene.createNode("xform", primNodeName(p));
            prototypes["children"].appendElement().setNode(holder);
            context.readPrim(Node(), holder, p);
        }
        context.readPrim(Node(), root, context.stage->pseudoRoot());
    }
    std::vector<std::string> childIds(const Node& node) {
        std::vector<std::string> ids;
        Input children = node.input("children");
        for (uint64_t i = 0; children && i < children.inputCount(); ++i)
            ids.push_back(str(children.input(i).asNode().id()));
        return ids;
    }
    std::vector<std::string> childIds(const char* name) { return childIds(scene.findNode(name)); }

    Fractions progress;
    usd::XformCache xformCache;
    Scene scene;
    UsdImportContext context;
    Node root;
};

}  // namespace korvel_usd_import_test
