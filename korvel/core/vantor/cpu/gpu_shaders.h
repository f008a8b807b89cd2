#pragma once

#include <cstdint>
#include <vector>

// The SPIR-V of the GPU sample context's and the GPU image pipeline's compute programs, inflated
// on first use and kept for the life of the process. Thread-safe; empty when a blob cannot be
// inflated.
namespace hl::korvel {

const std::vector<uint8_t>& gpuShaderAddSamples();
const std::vector<uint8_t>& gpuShaderAddSamplesAtomic();
const std::vector<uint8_t>& gpuShaderAddSamplesProduction();
const std::vector<uint8_t>& gpuShaderAddSamplesProductionAtomic();
const std::vector<uint8_t>& gpuShaderMergeIlluminances();
const std::vector<uint8_t>& gpuShaderRejectOutliers();
const std::vector<uint8_t>& gpuShaderFillRegion();
const std::vector<uint8_t>& gpuShaderTonemapImage1x1();
const std::vector<uint8_t>& gpuShaderTonemapImage2x2();
const std::vector<uint8_t>& gpuShaderTonemapMerge();
const std::vector<uint8_t>& gpuShaderTonemapMergeWeighted();
const std::vector<uint8_t>& gpuShaderTonemapRegion();
const std::vector<uint8_t>& gpuShaderDownsample2x2();
const std::vector<uint8_t>& gpuShaderCopyRgb();

}  // namespace hl::korvel
