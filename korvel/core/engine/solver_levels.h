#pragma once

#include <cstdint>

// Render levels: a logarithmic measure of samples per pixel. Level 1 is 1 sample per pixel,
// level 100 is 1,000,000.
namespace hl::korvel {

double levelFromSamples(double samples);
double samplesFromLevel(double level);
/// The sample threshold of a level setting: 0xFFFFFFFF (never) for a negative level, 0 for 0,
/// else samplesFromLevel rounded up, levels above 100 counting as 100.
uint32_t samplesAtLevel(int32_t level);

}  // namespace hl::korvel
