#pragma once

// A camera that answers every query with nothing: no ray, no projection, unit densities and
// scales. Tests derive from it and give the few answers they need.
#include "korvel/core/camera/camera.h"

namespace korvel_test {

class StubCamera : public hl::korvel::Camera {
public:
    using float2 = hl::korvel::float2;
    using float3 = hl::korvel::float3;
    using float4 = hl::korvel::float4;
    using double2 = hl::korvel::double2;
    using double3 = hl::korvel::double3;

    void update(const hl::korvel_sdk::Path&, bool, bool) override {}
    double3 rasterToSensorPoint(float2) const override { return {}; }
    double generateRayDouble(double3*, double3*, float*, const float*, float2, const double2*,
                             uint32_t) const override {
        return 0;
    }
    float generateRay(float3*, float3*, float*, const float*, float2, float2,
                      uint32_t) const override {
        return 0;
    }
    float4 rayWeight(float*, const float3*, uint32_t) const override { return {}; }
    double lensPdf() const override { return 1; }
    double directionPdf(double, double, const double3*) const override { return 1; }
    double filmDistance() const override { return 1; }
    float lensFocalLength() const override { return 1; }
    float magnification() const override { return 1; }
    bool projectToFilm(double*, float2*, const double3*, const double3*) const override {
        return false;
    }
    bool projectToRaster(double*, float2*, const double3*, const double3*) const override {
        return false;
    }
    bool projectCenterToFilm(double*, float2*, const double3*) const override { return false; }
    bool projectCenterToRaster(double*, float2*, const double3*) const override { return false; }
};

}  // namespace korvel_test
