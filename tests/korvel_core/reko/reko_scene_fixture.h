#pragma once

// A render scene read from a scene file through the render-scene build, with its space
// partition built, for the legacy solver's path tests and benchmarks.
#include <chrono>
#include <memory>
#include <string>
#include <thread>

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
    explicit RenderScene(const char* file) : RenderScene(dataFile(file), 7) {}
    /// The scene file at `path`, prepared for `threads` render threads.
    RenderScene(const std::string& path, uint32_t threads) {
        if (path.empty() || !sdk.loadDefs("") || sdk.read(hl::String(path.c_str())).isNull())
            return;
        if (!rs.update(sdk) || !rs.prepareRender(threads, false)) return;
        UpdateFlags flags;
        flags.geometry = true;
        bool changed = false;
        if (!rs.compile(flags, changed)) return;
        rs.spacePartition.clipPlanes = &rs.clipPlanes;
        if (!rs.spacePartition.buildAsync(rs)) return;
        while (rs.spacePartition.isBuilding())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ok = rs.spacePartition.topScene != nullptr && rs.activeCamera != nullptr;
    }
    ~RenderScene() {
        rs.reset(false);
        if (rs.device) {
            rs.spacePartition.release(rs);
            kernelReleaseDevice(rs.device);
            rs.device = nullptr;
        }
    }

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
