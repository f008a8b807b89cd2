#include <cmath>

#include "hl/log.h"
#include "korvel/core/vantor/cpu/solver.h"

// How a render thread's finished path reaches the solver's images.
namespace hl::korvel::vantor::cpu {

namespace {

// Far above what any light brings through any path: a sample beyond it is a fault of its own.
constexpr float kRunawaySample = 1e16f;

bool carriesLight(const float3& xyz) {
    return std::fabs(xyz.x) < kRunawaySample && std::fabs(xyz.y) < kRunawaySample &&
           std::fabs(xyz.z) < kRunawaySample;  // false for NaN too
}

}  // namespace

void Solver::accumulateSample(const PathState& path) {
    float3* pixel = reinterpret_cast<float3*>(path.pixelTarget);
    float3 xyz = path.xyz;
    if (!carriesLight(xyz)) [[unlikely]] {
        // Kept as a sample that brought nothing: one fault cannot take the pixel over.
        if (!runawayLogged.exchange(true, std::memory_order_relaxed))
            hl::logWarning(
                "A path sample of %g %g %g was dropped (not finite or beyond any light).",
                double(xyz.x), double(xyz.y), double(xyz.z));
        xyz = float3{0, 0, 0};
    }
    if (productionMode.mode == ProductionMode::NAVIGATION) {
        // The pixel shows its own sample; the pixels on its list show it until they are
        // rendered themselves.
        const uint32_t level = productionMode.iterations;
        *pixel = xyz;
        if (level >= kNavigationLevels) return;
        const uint32_t column = (path.packedPosition & 0xFFFFu) >> 1;
        const uint32_t row = path.packedPosition >> 17;
        const uint32_t index = column + row * xyzImage.width;
        float3* image = pixel - index;
        navigation.fillLists[level].forEach(index, [&](uint32_t p) { image[p] = xyz; });
        return;
    }
    pixel->x += xyz.x;
    pixel->y += xyz.y;
    pixel->z += xyz.z;
    *path.bucketTarget += xyz.y;
    ksi.addFeatures(&path.albedo.x, &path.normal.x, path.packedPosition);
}

void Solver::clearPixel(uint64_t pixel) {
    const uint32_t index = uint32_t(pixel) + uint32_t(pixel >> 32) * xyzImage.width;
    xyzImage.data[index] = {};
    const uint32_t level = productionMode.iterations;
    if (level >= kNavigationLevels) return;
    navigation.fillLists[level].forEach(index, [&](uint32_t p) { xyzImage.data[p] = {}; });
}

}  // namespace hl::korvel::vantor::cpu
