// The numeric tables of the Hosek-Wilkie daylight model: the spectral sky-dome coefficients and
// zenith radiances (L. Hosek, A. Wilkie, "An Analytic Model for Full Spectral Sky-Dome
// Radiance", ACM TOG 31(4), 2012) and the solar-radiance and limb-darkening fits
// (L. Hosek, A. Wilkie, "Adding a Solar-Radiance Function to the Hosek-Wilkie Skylight Model",
// IEEE CG&A 33(3), 2013), 11 channels from 320 nm to 720 nm in steps of 40 nm. The values are
// the authors' published reference data, taken as data only (transcribed from the copy in the
// public repository github.com/mambastudio/Ray-Tracing-Core). They carry this licence:
//
// Copyright (c) 2012 - 2013, Lukas Hosek and Alexander Wilkie
// All rights reserved.
//
// Redistribution and use in source and binary forms, with or without modification, are permitted
// provided that the following conditions are met:
//
//   * Redistributions of source code must retain the above copyright notice, this list of
//     conditions and the following disclaimer.
//   * Redistributions in binary form must reproduce the above copyright notice, this list of
//     conditions and the following disclaimer in the documentation and/or other materials
//     provided with the distribution.
//   * The name of the copyright holders may not be used to endorse or promote products derived
//     from this software without specific prior written permission.
//
// THIS SOFTWARE IS PROVIDED BY THE COPYRIGHT HOLDERS AND CONTRIBUTORS "AS IS" AND ANY EXPRESS OR
// IMPLIED WARRANTIES, INCLUDING, BUT NOT LIMITED TO, THE IMPLIED WARRANTIES OF MERCHANTABILITY AND
// FITNESS FOR A PARTICULAR PURPOSE ARE DISCLAIMED. IN NO EVENT SHALL THE COPYRIGHT HOLDERS OR
// CONTRIBUTORS BE LIABLE FOR ANY DIRECT, INDIRECT, INCIDENTAL, SPECIAL, EXEMPLARY, OR
// CONSEQUENTIAL DAMAGES (INCLUDING, BUT NOT LIMITED TO, PROCUREMENT OF SUBSTITUTE GOODS OR
// SERVICES; LOSS OF USE, DATA, OR PROFITS; OR BUSINESS INTERRUPTION) HOWEVER CAUSED AND ON ANY
// THEORY OF LIABILITY, WHETHER IN CONTRACT, STRICT LIABILITY, OR TORT (INCLUDING NEGLIGENCE OR
// OTHERWISE) ARISING IN ANY WAY OUT OF THE USE OF THIS SOFTWARE, EVEN IF ADVISED OF THE
// POSSIBILITY OF SUCH DAMAGE.

#include <iterator>

#include "korvel/core/lights/sky_model_state.h"

namespace hl::korvel {

namespace {

using Data = SkyModelData;

// Per channel: 2 albedos x 10 turbidities x 6 elevation control points x 9 coefficients.
const double kConfigs[] = {
#include "korvel/core/lights/data/sky_configs.inc"
};
// Per channel: 2 albedos x 10 turbidities x 6 elevation control points.
const double kRadiances[] = {
#include "korvel/core/lights/data/sky_radiances.inc"
};
// Per channel: 10 turbidities x 45 elevation segments x 4 cubic coefficients.
const double kSolar[] = {
#include "korvel/core/lights/data/sky_solar.inc"
};
// Per channel: 6 polynomial coefficients in the cosine across the disc.
const double kLimbDarkening[] = {
#include "korvel/core/lights/data/sky_limb_darkening.inc"
};

static_assert(std::size(kConfigs) == Data::kChannels * Data::kConfigCount);
static_assert(std::size(kRadiances) == Data::kChannels * Data::kRadianceCount);
static_assert(std::size(kSolar) == Data::kChannels * Data::kSolarCount);
static_assert(std::size(kLimbDarkening) == Data::kChannels * Data::kLimbCount);

Data makeData() {
    Data d{};
    for (int c = 0; c < Data::kChannels; ++c) {
        d.configs[c] = kConfigs + c * Data::kConfigCount;
        d.radiances[c] = kRadiances + c * Data::kRadianceCount;
        d.solar[c] = kSolar + c * Data::kSolarCount;
        d.limbDarkening[c] = kLimbDarkening + c * Data::kLimbCount;
    }
    return d;
}

}  // namespace

const SkyModelData* builtInSkyModelData() {
    static const Data data = makeData();
    return &data;
}

}  // namespace hl::korvel
