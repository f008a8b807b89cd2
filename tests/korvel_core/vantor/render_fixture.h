#pragma once

// Pieces the tests share that render small scenes through the CPU solver's threads.
#include "../camera/camera_rig.h"
#include "korvel/core/lights/environment.h"

namespace hl::korvel::vantor::cpu::test {

/// The same radiance in every direction, for every role.
class UniformEnvironment : public Environment {
public:
    bool isAnalytic() const override { return true; }
    int32_t radiance(Spectral8& out, const WavelengthSet&, const float3&, const float2&,
                     EnumTypeIllumination) const override {
        out = Spectral8::splat(value);
        return -1;
    }
    float value = 1;
};

/// A scene with a camera node, its lens and sensor, usable outside a test body.
struct CameraNodes : korvel_core_test::CameraRig {
    void TestBody() override {}
    using CameraRig::camera;
    using CameraRig::lens;
    using CameraRig::path;
    using CameraRig::scene;
    using CameraRig::setUpRig;
    using CameraRig::step;
};

}  // namespace hl::korvel::vantor::cpu::test
