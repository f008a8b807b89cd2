#include "korvel/core/vantor/cpu/solver.h"

// How a render thread's finished path reaches the solver's images.
namespace hl::korvel::vantor::cpu {

void Solver::accumulateSample(const PathState& path) {
    float3* pixel = reinterpret_cast<float3*>(path.pixelTarget);
    if (productionMode.mode == ProductionMode::NAVIGATION) {
        // The pixel shows its own sample; the pixels on its list show it until they are
        // rendered themselves.
        const uint32_t level = productionMode.iterations;
        *pixel = path.xyz;
        if (level >= kNavigationLevels) return;
        const uint32_t column = (path.packedPosition & 0xFFFFu) >> 1;
        const uint32_t row = path.packedPosition >> 17;
        const uint32_t index = column + row * xyzImage.width;
        float3* image = pixel - index;
        navigation.fillLists[level].forEach(index, [&](uint32_t p) { image[p] = path.xyz; });
        return;
    }
    pixel->x += path.xyz.x;
    pixel->y += path.xyz.y;
    pixel->z += path.xyz.z;
    *path.bucketTarget += path.xyz.y;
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
