/*
 * Turns packed SPIR-V blobs into byte vectors: one name list expands first into declarations of
 * the blobs and then into a getter for each, which inflates its blob on the first call and returns
 * the same vector afterwards.
 */
#include "korvel/core/vantor/cpu/gpu_shaders.h"

#include "hl/compress.h"

// Generated at build time from the .comp files beside this one and those of the image pipeline
// (korvel/core/ksi/shaders).
#define KORVEL_SHADERS(X)                                                                    \
    X(AddSamples) X(AddSamplesAtomic) X(AddSamplesProduction) X(AddSamplesProductionAtomic) \
    X(MergeIlluminances) X(RejectOutliers) X(FillRegion) X(TonemapImage1x1)                 \
    X(TonemapImage2x2) X(TonemapMerge) X(TonemapMergeWeighted) X(TonemapRegion)             \
    X(Downsample2x2) X(CopyRgb)

namespace hl::korvel_sdk::impl {
// AddSamples, for instance, yields kShaderAddSamplesPacked with its packed size and its inflated
// size.
#define KORVEL_SHADER_BLOB(name)                      \
    extern const unsigned char kShader##name##Packed[]; \
    extern const uint64_t kShader##name##PackedSize;    \
    extern const uint64_t kShader##name##Size;
KORVEL_SHADERS(KORVEL_SHADER_BLOB)
#undef KORVEL_SHADER_BLOB
}  // namespace hl::korvel_sdk::impl

namespace hl::korvel {

namespace {

// Returns an empty vector unless the inflated length is exactly the recorded one and a multiple of
// 4, so a truncated blob never reaches program creation as partial code.
std::vector<uint8_t> inflate(const unsigned char* packed, uint64_t packedSize, uint64_t size) {
    const hl::ds::Vector<unsigned char> bytes = hl::decompress(packed, packedSize, false, size);
    // SPIR-V is whole words; anything else is no shader.
    if (bytes.size() != size || size % 4 != 0) return {};
    return std::vector<uint8_t>(bytes.data(), bytes.data() + bytes.size());
}

}  // namespace

// A function-local static is initialised once, even when threads race on the first call. An empty
// result is kept as well, so a failed inflation is not tried again.
#define KORVEL_SHADER_GETTER(name)                                                        \
    const std::vector<uint8_t>& gpuShader##name() {                                       \
        static const std::vector<uint8_t> code =                                          \
            inflate(korvel_sdk::impl::kShader##name##Packed,                              \
                    korvel_sdk::impl::kShader##name##PackedSize,                          \
                    korvel_sdk::impl::kShader##name##Size);                               \
        return code;                                                                      \
    }
KORVEL_SHADERS(KORVEL_SHADER_GETTER)
#undef KORVEL_SHADER_GETTER

}  // namespace hl::korvel
