// The bundled scenes of the material smart nodes through the render preparation: each sphere of
// a simple material gets the MaterialStd of the network its smart node built, each layered one
// the composition of its blend, and preparing the loaded scene again adds no node.
#include <gtest/gtest.h>

#include <string>

#include "../runtime/log_capture.h"
#include "korvel/core/geometry/ray_kernel.h"
#include "korvel/core/materials/material_composition.h"
#include "korvel/core/materials/material_std.h"
#include "korvel/core/scene/scene.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/path.h"
#include "korvel_sdk/scene.h"

namespace hl::korvel {
namespace {

const char* const kTypes[] = {"glass", "water", "ceramic", "plastic", "urethane", "polypropylene"};

// Loads one bundled scene file into `sdk` and updates `rs` from it. gtest builds a new fixture for
// each test, so node counts start afresh. A derived fixture only has to name another file: SetUp
// calls sceneFile() after construction is complete, so the override is the one that runs.
class MaterialSpheres : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sdk.loadDefs(""));
        const std::string file = std::string(KORVEL_TEST_DATA_DIR) + "/scene/" + sceneFile();
        ASSERT_FALSE(sdk.read(hl::String(file.c_str())).isNull());
        ASSERT_TRUE(rs.update(sdk));
    }
    virtual const char* sceneFile() const { return "material_spheres.ksa"; }
    // The partition is released while rs.device is still set, and the device only after it.
    // Clearing the pointer then leaves `rs` without a reference to a released device when its
    // destructor runs later.
    void TearDown() override {
        rs.reset(false);
        if (rs.device) {
            rs.spacePartition.release(rs);
            kernelReleaseDevice(rs.device);
            rs.device = nullptr;
        }
    }
    // Stops at the first step that fails, so a compile never follows a failed preparation.
    // `changed` is required by compile() but ignored here.
    bool prepareAndCompile() {
        if (!rs.prepareRender(7, true)) return false;
        UpdateFlags flags;
        flags.geometry = true;
        bool changed = false;
        return rs.compile(flags, changed);
    }
    // Matches the last two names of an instance's path, for example "glassXform" above
    // "glassBall". Null slots are skipped, the first match wins, and a sphere that was not placed
    // gives null, which callers must check.
    Instance* placed(const std::string& parent, const std::string& leaf) {
        for (uint64_t i = 10; i < rs.instances.size; ++i) {
            Instance* inst = rs.instances[i];
            if (inst && std::string(inst->path.leaf().name().buf()) == leaf &&
                std::string(inst->path.parent(0).name().buf()) == parent)
                return inst;
        }
        return nullptr;
    }
    uint64_t renderNodeCount() { return rs.renderScene.nodes(hl::String(), false).size(); }

    // Declared before `rs`, so this handle is destroyed after it.
    korvel_sdk::Scene sdk;
    Scene rs;
};

TEST_F(MaterialSpheres, EverySphereRendersItsNetworkAsMaterialStd) {
    korvel_test::LogCapture log;
    ASSERT_TRUE(prepareAndCompile());
    for (const char* type : kTypes) {
        SCOPED_TRACE(type);
        Instance* inst = placed(std::string(type) + "Xform", std::string(type) + "Ball");
        ASSERT_NE(inst, nullptr);
        // The cast gives null for a material of another class, so the assertion below checks the
        // kind of material as well as its presence.
        auto* material = dynamic_cast<MaterialStd*>(inst->material);
        ASSERT_NE(material, nullptr);
        EXPECT_STREQ(material->smartNode.name().buf(), type);
        EXPECT_EQ(std::string(material->node.name().buf()), std::string(type) + "_base");
    }
    for (const auto& m : log.messages()) {
        EXPECT_EQ(m.text.find("failed to produce an output node"), std::string::npos) << m.text;
        EXPECT_EQ(m.text.find("Unrecognized material type"), std::string::npos) << m.text;
    }

    // A second render of the same loaded scene finds every hidden node again.
    ASSERT_FALSE(rs.renderScene.findNode("urethane_sss").isNull());
    // The baseline is taken after the first preparation and so includes the nodes that one added;
    // a second set of them would raise the count. Finding "urethane_sss" first shows that the
    // comparison is not made on a scene without hidden nodes.
    const uint64_t count = renderNodeCount();
    ASSERT_TRUE(prepareAndCompile());
    EXPECT_EQ(renderNodeCount(), count);
}

class LayeredSpheres : public MaterialSpheres {
protected:
    const char* sceneFile() const override { return "layered_spheres.ksa"; }
};

TEST_F(LayeredSpheres, EverySphereRendersItsBlendAsAComposition) {
    korvel_test::LogCapture log;
    ASSERT_TRUE(prepareAndCompile());
    struct Sphere {
        const char* name;
        // Name of the node the composition must come from. It follows no common pattern, as
        // "principled_blend" and "carPaint__blend__" show, so each sphere spells it out.
        const char* top;
    };
    const Sphere spheres[] = {{"principled", "principled_blend"},
                              {"bright", "bright_blend"},
                              {"uber", "ubert1gy2fk_w4"},
                              {"carPaint", "carPaint__blend__"}};
    for (const Sphere& s : spheres) {
        SCOPED_TRACE(s.name);
        Instance* inst = placed(std::string(s.name) + "Xform", std::string(s.name) + "Ball");
        ASSERT_NE(inst, nullptr);
        auto* material = dynamic_cast<MaterialComposition*>(inst->material);
        ASSERT_NE(material, nullptr);
        EXPECT_STREQ(material->smartNode.name().buf(), s.name);
        EXPECT_STREQ(material->node.name().buf(), s.top);
    }
    for (const auto& m : log.messages()) {
        EXPECT_EQ(m.text.find("failed to produce an output node"), std::string::npos) << m.text;
        EXPECT_EQ(m.text.find("Unrecognized material type"), std::string::npos) << m.text;
    }

    // Both nodes must exist before the count is taken, otherwise equal counts would say nothing
    // about reusing them.
    ASSERT_FALSE(rs.renderScene.findNode("uber_tcb").isNull());
    ASSERT_FALSE(rs.renderScene.findNode("carPaint__orangePeelTex__").isNull());
    const uint64_t count = renderNodeCount();
    ASSERT_TRUE(prepareAndCompile());
    EXPECT_EQ(renderNodeCount(), count);
}

}  // namespace
}  // namespace hl::korvel
