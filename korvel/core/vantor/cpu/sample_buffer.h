#pragma once

#include "korvel/core/ksi/ksi.h"

namespace hl::korvel::vantor::cpu {

/// The CPU solver's sample buffer: the shared buffer that also hands the denoiser the albedo
/// and normal it gathered from the first hits.
class Ksi : public ksi::Ksi {
public:
    /// Double-resolution denoiser features; false when the current image is not denoised or no
    /// feature sums exist.
    bool buildDenoiseAuxiliaries2x2() override;
    /// The same at output resolution.
    bool buildDenoiseAuxiliaries1x1() override;

    /// The owner's denoise request of the image being made; null: never denoise.
    const bool* denoiseRequested = nullptr;

private:
    bool hasFeatures() const;
};

}  // namespace hl::korvel::vantor::cpu
