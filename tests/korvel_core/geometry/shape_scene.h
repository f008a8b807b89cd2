/*
 * Lets shape tests trace rays through the renderer's own space partition without a full compile.
 * `ShapeScene` owns the device, the scene and the light records; a test places its shapes, calls
 * `build` once they are in, and only then traces in single or double precision. The free functions
 * make placement matrices and read a hit's status and world point.
 */
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "korvel/core/geometry/intersector.h"
#include "korvel/core/lights/emitter_hit.h"
#include "korvel/core/scene/instance.h"
#include "korvel/core/scene/light_record.h"
#include "korvel/core/scene/scene.h"
#include "korvel/core/scene/space_partition.h"

namespace korvel_test {

using hl::korvel::float3;
using hl::korvel::Mat4d;

/// A render scene on a real kernel device: shapes placed by instances, traced through the
/// space partition.
class ShapeScene {
public:
    ShapeScene() {
        device = hl::korvel::kernelNewDevice();
        scene = new hl::korvel::Scene();
        scene->device = device;
        scene->spacePartition.create(device);
    }
    // The scene goes before the device its partition was created on. `records` is a member, so the
    // light records are freed after this body, when the scene is already gone.
    ~ShapeScene() {
        delete scene;
        hl::korvel::kernelReleaseDevice(device);
    }
    ShapeScene(const ShapeScene&) = delete;
    ShapeScene& operator=(const ShapeScene&) = delete;

    /// Places `shape` (made by the scene's allocator) with `m`; the instance gets a light
    /// record prepared as the compile would.
    hl::korvel::Instance* place(hl::korvel::Intersector* shape, const Mat4d& m) {
        auto* inst = new hl::korvel::Instance();
        // The id is the instance's index in `scene->instances`, taken before the push: 0 for the
        // first one. `instanceOf` depends on the two staying equal.
        inst->update(static_cast<uint32_t>(scene->instances.size), hl::korvel_sdk::Path(), 0, shape,
                     m, nullptr, nullptr, 0);
        scene->instances.push_back(inst);
        auto* record = new hl::korvel::LightRecord();
        records.push_back(record);
        // Set before the two calls below, which are given only the instance and reach the record
        // through it.
        inst->lightRecord = record;
        shape->prepareLightRecord(*inst);
        shape->computeAreas(*inst);
        return inst;
    }
    // The build runs in the background, so this polls until it ends; rays traced earlier could
    // meet an unfinished partition.
    void build() {
        ASSERT_TRUE(scene->spacePartition.buildAsync(*scene));
        while (scene->spacePartition.isBuilding())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    hl::korvel::RayHit trace(const float3& o, const float3& d, float tnear = 0,
                             float tfar = std::numeric_limits<float>::max()) const {
        hl::korvel::RayHit rh{};
        const float org[3] = {o.x, o.y, o.z}, dir[3] = {d.x, d.y, d.z};
        scene->spacePartition.intersect(rh, org, dir, tnear, tfar);
        return rh;
    }
    hl::korvel::RayHitD traceD(const float3& o, const float3& d) const {
        hl::korvel::RayHitD hit;
        hit.t = 1e30;
        const hl::korvel::RayD ray{{o.x, o.y, o.z}, {d.x, d.y, d.z}};
        scene->spacePartition.intersectD(hit, ray, 0, false);
        return hit;
    }
    // Valid for hits only: a miss carries no usable instance index.
    hl::korvel::Instance& instanceOf(const hl::korvel::RayHit& rh) const {
        return *scene->instances[rh.hit.instId[0]];
    }

    hl::korvel::KernelDevice* device = nullptr;
    hl::korvel::Scene* scene = nullptr;

private:
    struct Records {
        std::vector<std::unique_ptr<hl::korvel::LightRecord>> list;
        void push_back(hl::korvel::LightRecord* r) { list.emplace_back(r); }
    } records;
};

/// Scale, then rotate about z by `degrees`, then translate.
inline Mat4d placement(double sx, double sy, double sz, double degrees, double tx, double ty,
                       double tz) {
    // Example: `placement(2, 1, 1, 90, 5, 0, 0)` takes (1, 0, 0) to (2, 0, 0) by the scale, to (0,
    // 2, 0) by the rotation and to (5, 2, 0) by the translation.
    const double a = degrees * 3.141592653589793 / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    Mat4d m = Mat4d::identity();
    m(0, 0) = c * sx;
    m(0, 1) = -s * sy;
    m(1, 0) = s * sx;
    m(1, 1) = c * sy;
    m(2, 2) = sz;
    m(0, 3) = tx;
    m(1, 3) = ty;
    m(2, 3) = tz;
    return m;
}

inline bool hitSomething(const hl::korvel::RayHit& rh) {
    return rh.hit.geomId != hl::korvel::kInvalidId;
}

inline float3 pointOf(const hl::korvel::RayHit& rh) {
    const auto& r = rh.ray;
    return {r.org[0] + r.tfar * r.dir[0], r.org[1] + r.tfar * r.dir[1],
            r.org[2] + r.tfar * r.dir[2]};
}

}  // namespace korvel_test
