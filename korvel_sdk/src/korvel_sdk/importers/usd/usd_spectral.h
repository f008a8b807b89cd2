#pragma once

// Measured spectral data of USD materials ("sg:" attributes): sampled values over a wavelength
// range in metres turned into (wavelength in nanometres, value) pairs.

#include <vector>

#include "hl/bufref.h"
#include "hl/export.h"
#include "hl/string.h"
#include "korvel_sdk/usd/usd_value.h"
#include "korvel_sdk/value_types.h"

namespace hl::korvel_sdk::importers {

/// (wavelength in nm, value) pairs.
using SpectralPairs = std::vector<Vec2>;

/// The values spread evenly from start to end (both included); false, logged, below 5 values.
HL_API bool readUsSpectrum(float start, float end, const usd::Array<float>& values,
                           SpectralPairs& out);
/// The refractive (n) and extinction (k) indices from refraction and absorption coefficients
/// per metre over the acs range; without rcs values every n is `ior`. False, logged, when
/// either list has fewer than 5 values.
HL_API bool readNkSpectra(float start, float end, float ior, const usd::Array<float>& rcs,
                          const usd::Array<float>& acs, SpectralPairs& n, SpectralPairs& k);
/// A table of rows (one wavelength each, spread from start to end) by columns; a single row
/// lies at the start. False, logged, below 5 values or when the count is not rows x columns.
HL_API bool readSpectralTable(int rows, int columns, float start, float end,
                              const usd::Array<float>& values, SpectralPairs& out);

/// The pairs described in place for a node input; null and empty for no pairs.
HL_API hl::BufRef pairsBuffer(const SpectralPairs& pairs);
/// The text a complex IOR node keeps beside embedded N/K tables.
HL_API hl::String nkText(const char* firstLine, const SpectralPairs& n, const SpectralPairs& k);

}  // namespace hl::korvel_sdk::importers
