// Light paths: the start on a light, the extension with its photon, the splats to the camera;
// and the additions to the shared sample buffer.
#include <atomic>
#include <cmath>

#include "korvel/core/reko/reko.h"

namespace hl::korvel {

bool Reko::startLightPath(RekoThread&) { return false; }

void Reko::traceLightPath(RekoThread&, Vertex&) {}

void Reko::connectLightPathToCamera(RekoThread&, const WavelengthSet&, const double3&) {}

void Reko::splatSample(const float3& xyz, float2 raster) {
    const float x = std::floor(raster.x);
    const float y = std::floor(raster.y);
    splatSampleAt(xyz, uint2{uint32_t(x), uint32_t(y)}, float2{raster.x - x, raster.y - y});
}

void Reko::splatSampleAt(const float3& xyz, uint2 pixel, float2 offset) {
    KsiOld& b = sampleBuffer;
    // Light splats reach any pixel while its owner adds its own sample.
    const uint64_t cell = uint64_t(2 * pixel.x + uint32_t(2 * offset.x)) +
                          uint64_t(2 * pixel.y + uint32_t(2 * offset.y)) * b.intensity2x.width;
    std::atomic_ref<float>(b.intensity2x.data[cell])
        .fetch_add(xyz.x + xyz.y + xyz.z, std::memory_order_relaxed);
    float3& sum = b.radiance.data[uint64_t(pixel.x) + uint64_t(pixel.y) * b.radiance.width];
    std::atomic_ref<float>(sum.x).fetch_add(xyz.x, std::memory_order_relaxed);
    std::atomic_ref<float>(sum.y).fetch_add(xyz.y, std::memory_order_relaxed);
    std::atomic_ref<float>(sum.z).fetch_add(xyz.z, std::memory_order_relaxed);
}

}  // namespace hl::korvel
