#pragma once

// A USD import context over a stage made from text in memory, for the material tests.
#include <gtest/gtest.h>

#include <string>

#include "korvel_sdk/importers/usd/usd_context.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/korvel_sdk.h"
#include "usd_import_test_util.h"

namespace korvel_usd_import_test {

using namespace hl::korvel_sdk::importers;

struct MaterialImport {
    explicit MaterialImport(const std::string& usda, bool merge = false,
                            const char* file = "/mem/test.usda")
        : context(file, scene, nullptr, nullptr, merge) {
        EXPECT_TRUE(scene.loadDefs(""));
        context.stage = stageOf(usda);
        context.rootId = "t";
        if (merge) {
            EXPECT_TRUE(context.scratchScene.loadDefs(""));
        }
    }
    usd::Prim prim(const char* path) { return primAt(*context.stage, path); }
    Node material(const char* path, bool* handled = nullptr) {
        return context.readMaterial(prim(path), handled);
    }
    Node node(const char* name) { return scene.findNode(name); }

    Scene scene;
    UsdImportContext context;
};

/// One import of `Text` shared by the tests of a suite, which read different materials of it.
template <const std::string& Text>
struct SharedMaterialImport : ::testing::Test {
    static void SetUpTestSuite() { in = new MaterialImport(Text); }
    static void TearDownTestSuite() {
        delete in;
        in = nullptr;
    }
    static inline MaterialImport* in = nullptr;
};

/// A Material /M holding the shader /M/S of the given id and body.
inline std::string shaderMaterial(const std::string& body, const char* id = "UsdPreviewSurface",
                                  const char* name = "M") {
    return "#usda 1.0\ndef Material \"" + std::string(name) + "\" {\n  def Shader \"S\" {\n" +
           "    uniform token info:id = \"" + id + "\"\n" + body + "\n  }\n}\n";
}

inline std::string text(const hl::String& s) { return s.buf(); }

/// The id of the node an input is connected to and the output's name ("" when unconnected).
inline std::string source(const Input& input) {
    const Output out = input.output();
    return out ? text(out.node().id()) + "." + text(out.name()) : std::string();
}

}  // namespace korvel_usd_import_test
