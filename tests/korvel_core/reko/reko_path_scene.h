#pragma once

// A render scene read from a scene file through the render-scene build, with its space
// partition built, for the legacy solver's path tests and benchmarks.
#include <string>

#include "render_scene_build.h"
#include "korvel/core/color/spectral_tables.h"
#include "korvel/core/materials/material.h"
#include "korvel/core/scene/scene.h"
#include "korvel_sdk/scene.h"

namespace hl::korvel::reko_test {

struct RenderScene {
    korvel_sdk::Scene sdk;
    Scene rs;
    bool ok = false;

    /// `file` of tests/data/scene.
    explicit RenderScene(const char* file) : RenderScene(dataFile(file)) {}
    /// The scene file at `path`.
    explicit RenderScene(const std::string& path) {
        ok = !path.empty() && hl::korvel::testing::buildRenderScene(sdk, rs, path) && rs.activeCamera;
    }
    ~RenderScene() { hl::korvel::testing::releaseRenderScene(rs); }
    RenderScene(const RenderScene&) = delete;
    RenderScene& operator=(const RenderScene&) = delete;

    static std::string dataFile(const char* file) {
#ifdef KORVEL_TEST_DATA_DIR
        return std::string(KORVEL_TEST_DATA_DIR) + "/scene/" + file;
#else
        return file;
#endif
    }

    Instance* placed(const char* leaf) {
        for (uint64_t i = 10; i < rs.instances.size; ++i) {
            Instance* inst = rs.instances[i];
            if (inst && inst->path.leaf().name() == leaf) return inst;
        }
        return nullptr;
    }
};

/// One wavelength record of the real table (materials read its reflectance rows).
inline const WavelengthSet& wavelengthRecord() {
    static const WavelengthSampler table = [] {
        WavelengthSampler t;
        ColorMatchingTable matching(2);
        t.build(matching.entries.data, 0);
        return t;
    }();
    return table.sets[1234];
}

/// A perfect mirror: every sample reflects about the shading normal with weight 1.
class MirrorMaterial : public Material {
public:
    MirrorMaterial() : Material(korvel_sdk::Node()) {
        sides = kReflects;
        minSmoothness = maxSmoothness = 1;
        flags |= kNotOwnedByList;
    }
    void prepare() override { prepareFlagOnly(); }
    void sampleBidirectional(BidirSampleList& list, ShadingPoint& sp) const override {
        BidirSample& s = list.sample;
        s.pdfForward = s.pdfReverse = 1.0;
        s.weightForward = s.weightReverse = Spectral8::splat(1.0f);
        s.direction[0] = -double(sp.woLocal.x);
        s.direction[1] = -double(sp.woLocal.y);
        s.direction[2] = double(sp.woLocal.z);
        s.enteredEta = nullptr;
        s.smoothness = 1;
        s.wavelengthIndex = 255;
        s.lobeFlag = 0;
        s.shadingPoint = &sp;
        list.count = 1;
    }
};

/// Shades `instance` with `material` while it lives.
class MaterialSwap {
public:
    MaterialSwap(Instance* instance, Material* material)
        : m_instance(instance), m_previous(instance->material) {
        instance->material = material;
    }
    ~MaterialSwap() { m_instance->material = m_previous; }
    MaterialSwap(const MaterialSwap&) = delete;
    MaterialSwap& operator=(const MaterialSwap&) = delete;

private:
    Instance* m_instance;
    Material* m_previous;
};

}  // namespace hl::korvel::reko_test
