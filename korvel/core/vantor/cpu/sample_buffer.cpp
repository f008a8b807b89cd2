/*
 * Builds the denoiser's auxiliary images from the accumulated sums, but only when `hasFeatures`
 * finds them requested and complete; otherwise it returns false and builds nothing.
 */
#include "korvel/core/vantor/cpu/sample_buffer.h"

namespace hl::korvel::vantor::cpu {

bool Ksi::hasFeatures() const {
    if (!denoiseRequested || !*denoiseRequested) return false;
    // The sums must be exactly twice the counts' size: 960 x 540 counts need 1920 x 1080 sums.
    return albedoSums.data && normalSums.data && sampleCounts.data &&
           albedoSums.width == 2 * sampleCounts.width &&
           albedoSums.height == 2 * sampleCounts.height;
}

bool Ksi::buildDenoiseAuxiliaries2x2() {
    if (!hasFeatures()) return false;
    buildDenoiseAux2x2(albedo2x, normal2x, albedoSums, normalSums, sampleCounts);
    return true;
}

bool Ksi::buildDenoiseAuxiliaries1x1() {
    if (!hasFeatures()) return false;
    buildDenoiseAux1x1(albedo2x, normal2x, albedoSums, normalSums, sampleCounts);
    return true;
}

}  // namespace hl::korvel::vantor::cpu
