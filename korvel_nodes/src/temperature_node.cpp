// temperature: black-body light of a colour temperature. The spectrum is computed once per Prep;
// the colour per Eval, so a temperature driven by a texture varies across the surface.
#include <cmath>
#include <vector>

#include "korvel_nodes.h"

using namespace hl::korvel_nodes;

namespace {

// Planck's spectral radiance per metre of wavelength without its factor 2, at lambda nm: h c^2
// and the second radiation constant c2 = h c / k. 0 where the exponential overflows.
double planck(double lambda, double kelvin) {
    constexpr double kHc2 = 5.955214861985942e-17;
    constexpr double kC2 = 0.014387768775039337;
    const double e = lambda * 1e-9;
    return kHc2 / ((std::exp(kC2 / (e * kelvin)) - 1) * lambda * lambda * (e * e * (e * 1e-18)));
}

// The colour fit takes 16 bits: limiting first keeps 70,000 K from wrapping to a warm colour.
// A NaN counts as 0.
uint16_t colourKelvin(double kelvin) {
    const double limited = kelvin > 0 ? (kelvin < 65535 ? kelvin : 65535) : 0;
    return uint16_t(int32_t(limited));
}

}  // namespace

bool temperatureInit(interfaces::INode* node, void** userData) {
    return initNodeInfo<TemperatureNodeInfo>(node, userData, textureInit);
}

bool temperaturePrep(interfaces::INode* node, void* userData) {
    if (!getNodeInfo<TemperatureNodeInfo>(node, userData, texturePrep)) return false;
    auto* r = static_cast<TemperatureNodeInfo*>(userData);
    const double t = prepInput(r->value);
    // Limited to the input's range; a NaN takes the lowest temperature.
    const double kelvin = t > 1 ? (t < 20000 ? t : 20000) : 1;
    std::vector<Vec2>().swap(r->spectrum);
    r->spectrum.reserve(401);
    for (int lambda = 380; lambda <= 780; ++lambda) {
        r->spectrum.push_back(Vec2{double(lambda), planck(lambda, kelvin)});
    }
    return true;
}

bool temperatureEval(EvalCtx* ctx, void* out) {
    const TemperatureNodeInfo* r = nodeInfoOf<TemperatureNodeInfo>(ctx);
    if (!r || !out) return false;
    if (r->outSpectrum.is(ctx)) return writeResult(out, spectrumView(r->spectrum));
    const Rgba c = kelvinToRgb(colourKelvin(readInput(r->value, ctx)));
    return writeTextureOutput(r->texture, ctx, c, out);
}

bool temperatureFree(interfaces::INode*, void** userData) { return freeNodeInfo(userData); }
