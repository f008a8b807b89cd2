#pragma once

// The built-in optical constants behind the complexIor presets, as the generator writes them.
#include <cstdint>

namespace hl::korvel_nodes {

/// One preset: its name and its n and k rows as flattened (wavelength nm, value) pairs; a
/// preset without a k table has a null k and a k count of 0. Counts are in pairs.
struct ComplexIorPresetData {
    const char* name;
    const double* n;
    uint64_t nCount;
    const double* k;
    uint64_t kCount;
};

extern const ComplexIorPresetData kComplexIorPresetData[];
extern const uint64_t kComplexIorPresetCount;

}  // namespace hl::korvel_nodes
