#pragma once

#include <cstdint>
#include <vector>

// The SPIR-V of the GPU sample context's compute programs, inflated on first use and kept for
// the life of the process. Thread-safe; empty when a blob cannot be inflated.
namespace hl::korvel {

const std::vector<uint8_t>& gpuShaderAddSamples();
const std::vector<uint8_t>& gpuShaderAddSamplesAtomic();
const std::vector<uint8_t>& gpuShaderAddSamplesProduction();
const std::vector<uint8_t>& gpuShaderAddSamplesProductionAtomic();
const std::vector<uint8_t>& gpuShaderMergeIlluminances();
const std::vector<uint8_t>& gpuShaderRejectOutliers();
const std::vector<uint8_t>& gpuShaderFillRegion();

}  // namespace hl::korvel
