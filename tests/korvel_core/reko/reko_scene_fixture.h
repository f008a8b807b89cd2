#pragma once

// A small render scene for the legacy solver's tests, made from scene text through the
// render-scene build: loaded, compiled and with its space partition built.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/korvel_core/reko/render_scene_build.h"

namespace hl::korvel::testing {

class RekoScene {
public:
    RekoScene() = default;
    RekoScene(const RekoScene&) = delete;
    RekoScene& operator=(const RekoScene&) = delete;
    ~RekoScene() {
        if (rs) releaseRenderScene(*rs);
        delete rs;
        delete sdk;
    }

    /// Writes `text` to a file named `name` in the test folder and builds it; false (with a
    /// test failure) when any step fails.
    bool build(const std::string& text, const std::string& name) {
        const std::string file = ::testing::TempDir() + "/" + name;
        {
            std::ofstream out(file);
            out << text;
        }
        sdk = new korvel_sdk::Scene();
        rs = new Scene();
        if (!buildRenderScene(*sdk, *rs, file)) {
            ADD_FAILURE() << "cannot build " << file;
            return false;
        }
        return true;
    }

    /// The instance of the shape node named `leaf`.
    const Instance* placed(const char* leaf) const {
        for (uint64_t i = 0; i < rs->instances.size; ++i) {
            const Instance* inst = rs->instances[i];
            if (inst && inst->path.leaf().name() == leaf) return inst;
        }
        return nullptr;
    }

    /// The scene text's header and a camera at the origin looking along +Y.
    static std::string header() {
        return "# korvel scene\n# version: 20260424\n"
               "thinLens lens:\n  .steps[0].focalLen = 35f;\n  .steps[0].focusDist = 10f;\n"
               "  .steps[0].fStop = 8f;\n"
               "sensor sensor:\n  .size = vec2(36 24);\n"
               "camera cam:\n  .lens = lens;\n  .sensor = sensor;\n  .resolution = vec2(32 32);\n"
               "xform camXform:\n  .steps[0].xform = mat4(1 0 0 0 0 0 -1 0 0 1 0 0 0 0 0 1);\n"
               "  .children[*] = cam;\n";
    }
    /// A placed shape: `shape` is the node text without its name line's type, e.g.
    /// "sphere ball:\n  .radius = 1f;\n".
    static std::string placedShape(const std::string& name, const std::string& shapeText,
                                   const std::string& material, double x, double y, double z,
                                   const std::string& extra = "") {
        return shapeText + "xform " + name + "Xform:\n  .material = " + material + ";\n" + extra +
               "  .steps[0].xform = mat4(1 0 0 0 0 1 0 0 0 0 1 0 " + number(x) + " " + number(y) +
               " " + number(z) + " 1);\n  .children[*] = " + name + ";\n";
    }
    static std::string number(double v) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.9g", v);
        return buf;
    }

    korvel_sdk::Scene* sdk = nullptr;
    Scene* rs = nullptr;
};

}  // namespace hl::korvel::testing
