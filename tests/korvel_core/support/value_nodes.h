#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "korvel_sdk/korvel_sdk.h"

namespace korvel_test {

/// Loads the built-in definitions and the test module's into `scene` (modules load only from
/// the nodes folder).
inline bool loadTestNodes(hl::korvel_sdk::Scene& scene) {
    setenv("KORVEL_NODES_DIR", KORVEL_TEST_KNL_DIR, 1);
    const std::string path = std::string(KORVEL_TEST_KNL_DIR) + "/knd_evallib.knl";
    const bool loaded = scene.loadDefs(hl::String(path.c_str()));
    unsetenv("KORVEL_NODES_DIR");
    return loaded;
}

/// A scene with the built-in nodes and the test module, whose "keValue" texture evaluates its
/// outputs to its "value" input as its Prep read it (checking that its record was bound). One scene
/// per suite: loading the definitions is the slow part.
class ValueNodes : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_scene = std::make_unique<hl::korvel_sdk::Scene>();
        s_loaded = loadTestNodes(*s_scene);
    }
    static void TearDownTestSuite() { s_scene.reset(); }

    void SetUp() override { ASSERT_TRUE(s_loaded); }

    hl::korvel_sdk::Scene& scene() { return *s_scene; }

    /// A "keValue" node giving `value`, connected to `input` through `output`.
    hl::korvel_sdk::Node connectValue(hl::korvel_sdk::Input input, hl::korvel_sdk::Rgba value,
                                      const char* output = "outColor") {
        hl::korvel_sdk::Node v = scene().createNode("keValue", "");
        EXPECT_FALSE(v.isNull());
        // The input keeps a value within 1e-12 of the one it holds (0) as unchanged: set a
        // distinct one first so that tiny values arrive exactly.
        EXPECT_TRUE(v.input("value").setRgba({-7, -7, -7, -7}));
        EXPECT_TRUE(v.input("value").setRgba(value));
        EXPECT_TRUE(v.nodePrep());
        EXPECT_TRUE(v.output(output).connect(input)) << output;
        return v;
    }

private:
    static inline std::unique_ptr<hl::korvel_sdk::Scene> s_scene;
    static inline bool s_loaded = false;
};

}  // namespace korvel_test
