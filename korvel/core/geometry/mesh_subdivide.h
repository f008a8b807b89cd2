#pragma once

#include <opensubdiv/sdc/options.h>
#include <opensubdiv/sdc/types.h>

#include <cstdint>

#include "hl/string.h"
#include "korvel_sdk/input.h"

namespace hl::korvel {

/// Uniform refinement stops here: OpenSubdiv keeps the level in four bits.
constexpr uint64_t kMaxSubdivisionLevel = 15;

/// Fills `options` from the subdivision settings (the "subdivision" node or an input holding the
/// options as members); values are compared ignoring case, unknown ones are logged and ignored.
/// Creasing is always Chaikin. Returns the scheme ("loop" refines as Catmull-Clark).
OpenSubdiv::Sdc::SchemeType readSubdivisionOptions(OpenSubdiv::Sdc::Options& options,
                                                   const korvel_sdk::Input& settings);

/// The level the memory budget allows: the estimate is 2.9 × `baseBytes` at level 0 and grows
/// fourfold per level (saturating); the first level above `maxMemoryMiB` limits the level to the
/// one before, with an information line naming `mesh`. Levels above 15 are refused as 15.
uint64_t limitSubdivisionLevel(uint64_t requested, uint64_t baseBytes, uint64_t maxMemoryMiB,
                               const hl::String& mesh);

}  // namespace hl::korvel
