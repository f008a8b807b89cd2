#pragma once

#include "hl/string.h"

// The built-in camera and film response curves: one shared irradiance axis of 1024 samples
// (i / 1023) and three curves (red, green, blue) per model, each mapping normalised irradiance
// to normalised brightness. Built once, read-only afterwards, safe on any thread.
namespace hl::korvel::response_curves {

inline constexpr int kSamples = 1024;
inline constexpr int kModelCount = 90;

/// The model names in the order of their blocks.
extern const char* const kModelNames[kModelCount];

/// The irradiance axis.
const float* axis();
/// The model's curve for channel 0 (red), 1 (green) or 2 (blue); null when the table holds no
/// samples for that model.
const float* curve(int model, int channel);
/// The model's index for an exact name, or -1.
int findModel(const hl::String& name);

}  // namespace hl::korvel::response_curves
