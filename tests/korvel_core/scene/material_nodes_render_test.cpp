// The bundled scene of the six simple material smart nodes through the render preparation: each
// sphere gets the MaterialStd of the network its smart node built, and preparing the loaded
// scene again adds no node.
#include <gtest/gtest.h>

#include <string>

#include "../runtime/log_capture.h"
#include "korvel/core/geometry/ray_kernel.h"
#include "korvel/core/materials/material_std.h"
#include "korvel/core/scene/scene.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/path.h"
#include "korvel_sdk/scene.h"

namespace hl::korvel {
namespace {

const char* const kTypes[] = {"glass", "water", "ceramic", "plastic", "urethane", "polypropylene"};

class MaterialSpheres : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sdk.loadDefs(""));
        const std::string file = std::string(KORVEL_TEST_DATA_DIR) + "/scene/material_spheres.ksa";
        ASSERT_FALSE(sdk.read(hl::String(file.c_str())).isNull());
        ASSERT_TRUE(rs.update(sdk));
    }
    void TearDown() override {
        rs.reset(false);
        if (rs.device) {
            rs.spacePartition.release(rs);
            kernelReleaseDevice(rs.device);
            rs.device = nullptr;
        }
    }
    bool prepareAndCompile() {
        if (!rs.prepareRender(7, true)) return false;
        UpdateFlags flags;
        flags.geometry = true;
        bool changed = false;
        return rs.compile(flags, changed);
    }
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
    const uint64_t count = renderNodeCount();
    ASSERT_TRUE(prepareAndCompile());
    EXPECT_EQ(renderNodeCount(), count);
}

}  // namespace
}  // namespace hl::korvel
