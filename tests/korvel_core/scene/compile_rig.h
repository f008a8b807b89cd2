/*
 * Builds a small render scene by hand on top of an SDK scene, so that a test can compile it and
 * read back the logged errors. A test calls init() first, makes shapes and materials with the
 * helpers, hands them to place(), then calls compile(). Both sides share the same nodes: each
 * placed shape points at the leaf created for it.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../runtime/log_capture.h"
#include "korvel/core/geometry/disk_surface.h"
#include "korvel/core/lights/emitter_area.h"
#include "korvel/core/scene/scene.h"
#include "sdk_scene_util.h"

namespace korvel_test {

using hl::korvel::Aabbf;
using hl::korvel::DiskSurface;
using hl::korvel::EmitterArea;
using hl::korvel::Instance;
using hl::korvel::Intersector;
using hl::korvel::Material;
using hl::korvel::MaterialElementMap;
using hl::korvel::MaterialLambert;
using hl::korvel::Scene;
using hl::korvel::UpdateFlags;

/// The flags of an update that rebuilds the space partition.
constexpr UpdateFlags kRebuild = [] {
    UpdateFlags f;
    f.geometry = true;
    return f;
}();

/// A row-vector matrix that only moves.
inline Mat4 translation(double x, double y, double z) {
    return frameMatrix({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {x, y, z});
}

/// A render scene on an SDK scene, filled directly.
struct CompileRig {
    // Returns void because the ASSERT macros need it. A failed one only leaves init(), so the
    // calling test goes on unless it checks for the fatal failure.
    void init() {
        ASSERT_TRUE(sdk.loadDefs(""));
        ASSERT_TRUE(sdk.settings(true)["sun"].setNode(Node()));
        rs.renderScene = sdk;
    }

    // A new xform (named `parentName`, matrix `m`) holding a new `leafType` leaf placed by
    // `shape` with `material`.
    Instance* place(Intersector* shape, Material* material, const Mat4& m = translation(0, 0, 0),
                    const char* leafType = "disk", const char* parentName = "",
                    const MaterialElementMap* elements = nullptr) {
        Node top = sdk.createNode("xform", parentName);
        Node leaf = sdk.createNode(leafType, "");
        EXPECT_TRUE(leaf.parentTo(top));
        EXPECT_TRUE(stepMember(top, "xform", AttrType::Mat4).setMat4(m));
        // Placing one shape twice leaves its node at the latest leaf.
        shape->node = leaf;
        // The key is incremented before use, so the first instance gets 1001 and no two placements
        // share one.
        Instance* inst =
            rs.addInstance(top.firstPathTo(leaf), ++key, shape, -1, material, elements, true, true);
        EXPECT_NE(inst, nullptr);
        return inst;
    }
    DiskSurface* disk(float radius) {
        DiskSurface* d = rs.newDiskSurface();
        d->setRadius(radius);
        return d;
    }
    // The returned pointer survives later additions: a growing vector moves the unique_ptrs, not
    // the materials they own.
    EmitterArea* emitter(const char* name) {
        auto e = std::make_unique<EmitterArea>(sdk.createNode("emitter", name));
        owned.push_back(std::move(e));
        return static_cast<EmitterArea*>(owned.back().get());
    }
    Material* lambert() {
        owned.push_back(std::make_unique<MaterialLambert>(sdk.createNode("lambert", "")));
        return owned.back().get();
    }
    bool compile(const UpdateFlags& flags = kRebuild) {
        bool changed = false;
        return rs.compile(flags, changed);
    }
    std::vector<std::string> errors(const LogCapture& log) {
        std::vector<std::string> out;
        for (const auto& m : log.messages()) {
            if (m.type == hl::LogType::Error) out.push_back(m.text);
        }
        return out;
    }

    // Declared first, so it is destroyed last, after the materials and the render scene built on
    // its nodes.
    hl::korvel_sdk::Scene sdk;
    std::vector<std::unique_ptr<Material>> owned;  // declared before the scene: outlives it
    Scene rs;
    uint64_t key = 1000;
};

}  // namespace korvel_test
