/*
 * Turns the inputs of a material node into the parameters of one interface and of the medium
 * behind it. The node type and the mode select a conductor, an absorbing complex index, a complex
 * dielectric or a plain dielectric; each route first sets up the microfacet part, then the medium,
 * and last the smoothness bounds, which read the roughness just stored. The medium is written as
 * tables of 256 spectral samples, unless a connected transmittance input leaves its extinction to
 * be filled elsewhere. The medium's inverse depth also steers the transport code: exactly zero
 * means that a crossing is tinted by a colour.
 */
#include <algorithm>
#include <cmath>

#include "korvel/core/color/spectral_tables.h"
#include "korvel/core/materials/bsdf_msa.h"
#include "korvel_sdk/output.h"
#include "korvel_sdk/scene.h"

namespace hl::korvel {

namespace {

constexpr float kLargestFloat = 3.4028235e38f;
constexpr double kPi = 3.14159265358979323846;

// The complex index of a "complexIor" node's outputs; `lowK` tells whether some extinction
// sample is below 0.01 (a glass rather than a metal).
bool readComplexIor(const korvel_sdk::Node& node, SpectralIor& ior, bool* lowK) {
    Vector<math::Vec2d> nStorage, kStorage;
    uint64_t nCount = 0, kCount = 0;
    // The returned pointers may refer to the storage vectors, so both vectors have to stay in
    // scope until ior.set has read the samples.
    const math::Vec2d* n = outputPairs(node.output("outIorN"), nStorage, nCount);
    const math::Vec2d* k = outputPairs(node.output("outIorK"), kStorage, kCount);
    // Filled whether or not the samples make a usable index, so the flag and the return value are
    // independent.
    if (lowK) *lowK = hasLowExtinction(n, nCount, k, kCount);
    return ior.set(n, nCount, k, kCount);
}

bool dispersionOf(const korvel_sdk::Node& node) {
    // Asks for the input's existence first, so node types without a dispersion input count as not
    // dispersing.
    return node.hasInput(hl::String("dispersion")) && node.input("dispersion").asBool(false);
}

float3 cappedRgb(const korvel_sdk::Input& input) {
    const korvel_sdk::Rgba c = input.asRgba(false);
    // Caps from above and leaves negative channels as they are: (3, 0.5, -1) becomes (1, 0.5, -1).
    return {std::min(float(c.r), 1.0f), std::min(float(c.g), 1.0f), std::min(float(c.b), 1.0f)};
}

}  // namespace

// fillSpectra reads the stored transmittance input and depth, so both must be assigned before the
// call.
void InteriorMedium::setup(const korvel_sdk::Input& transmittance, float depthMetres,
                           const korvel_sdk::Node& scattering) {
    transmittanceBaked = 0;
    transmittanceInput = transmittance;
    depth = depthMetres;
    fillSpectra(scattering, nullptr);
}

// With an index, extinction comes from its k samples and scattering is left alone; without one, it
// comes from the transmittance colour and the optional scattering node.
void InteriorMedium::fillSpectra(const korvel_sdk::Node& source, const SpectralIor* ior) {
    if (ior) {
        // Absorption coefficient 4 pi k / lambda, lambda in metres.
        for (int i = 0; i < 256; ++i) {
            // The samples run evenly from 380 nm at i = 0 to 725 nm at i = 255. A k of 1e-6 at 380
            // nm gives 4 pi * 1e-6 / 3.8e-7, about 33 per metre.
            const double t = i / 255.0;
            const double lambda = (1 - t) * 3.8e-7 + t * 7.25e-7;
            const double k = ior->k.count() == 256 ? ior->k.values[i] : ior->kValues[i];
            extinction[i] = float(4 * kPi * k / lambda);
        }
        // Any nonzero value keeps the crossing tint away, since that test is for exactly 0.
        invDepth = -1;
        transmittanceBaked = 1;
        active = 1;
        return;
    }
    // Set before the early return below, because the lobes read it even when the medium is
    // inactive. For the largest float the quotient is about 2.9e-39, which a float holds as a
    // subnormal.
    invDepth = depth > 1e-24f ? 1 / depth : 0;
    scatteringNode = source;
    const float3 c = cappedRgb(transmittanceInput);
    const bool connected = transmittanceInput.connected();
    // A white, unconnected transmittance without scattering changes nothing along a path, so the
    // medium is switched off. A connected input may vary, so its present value does not count.
    if (!transmittanceInput || (c.x == 1 && c.y == 1 && c.z == 1 && !connected && !source)) {
        active = 0;
        return;
    }
    active = 1;
    color[0] = c.x;
    color[1] = c.y;
    color[2] = c.z;
    unitScale = 1;
    if (source) {
        const korvel_sdk::Vec3 s = source.scene().scale();
        // Ten over the mean absolute scene scale: a mean of 1 gives 10 and 0.1 gives 100. The
        // floor of 1e-8 prevents a division by zero.
        unitScale = 10 / std::max(1e-8, (std::fabs(s.x) + std::fabs(s.y) + std::fabs(s.z)) / 3);
    }
    if (!connected) {
        float t[kSpectralSamples];
        rgbToSpectrum(t, c);
        for (int i = 0; i < 256; ++i) {
            // Without a depth the table holds the transmittance itself. Otherwise it holds a
            // coefficient, -ln(t) / depth: t = 0.5 over 0.01 m gives about 69.3 per metre.
            // Near-zero t maps to 1e24 instead of infinity, and t is held below 1 so that the
            // coefficient stays positive.
            if (invDepth == 0) {
                extinction[i] = t[i];
            } else {
                extinction[i] =
                    t[i] < 1e-24f ? 1e24f
                                  : std::max(0.0f, -std::log(std::min(t[i], 0.999999f)) * invDepth);
            }
        }
    }
    if (source) {
        const float3 sc = cappedRgb(source.input("color"));
        const double a = std::max(0.0, source.input("albedo").asReal(false) * unitScale);
        anisotropy = std::clamp(float(source.input("anisotropy").asReal(false)), -1.0f, 1.0f);
        float s[kSpectralSamples];
        rgbToSpectrum(s, sc);
        for (int i = 0; i < 256; ++i) {
            scattering[i] = float(a * s[i]);
            // Extinction is absorption plus scattering, so this must follow the loop that wrote
            // the absorption. It is skipped where the table holds a colour, to which a coefficient
            // cannot be added.
            if (!connected && invDepth != 0)
                extinction[i] = std::min(extinction[i] + scattering[i], 1e24f);
        }
    }
}

// A complexIor node is handled ahead of the modes. Mode 3 goes on to the full node description,
// modes 0, 1, 2 and 4 set up a plain dielectric, and any other mode returns with little more than
// fixedIor cleared.
void BsdfMSA::setup(const korvel_sdk::Node& node, unsigned mode) {
    fixedIor = 0;
    const korvel_sdk::Input rough = node.input("roughness");
    const korvel_sdk::Input aniso = node.input("anisotropy");
    const korvel_sdk::Input rot = node.input("rotation");
    const korvel_sdk::Node film = node.input("thinFilm").asNode();
    if (node.isTypeOf(hl::String("complexIor"))) {
        SpectralIor ior;
        bool lowK = false;
        readComplexIor(node, ior, &lowK);
        if (lowK) {
            setupComplexDielectric(ior, rough, aniso, rot, film, mode == 3 && dispersionOf(node));
        } else {
            setupComplexAbsorbing(ior, rough, aniso, rot, film, mode != 3);
        }
        return;
    }
    const bool multi = mode != 3 && node.input("multiScattering").asBool(false);
    switch (mode) {
        case 0:
            // Depth 0 gives an inverse depth of 0, whereas modes 1, 2 and 4 pass the largest
            // float.
            setupDielectric(nullptr, rough, aniso, rot, node.input("ior"), {}, film, {}, 0, {}, {},
                            false, multi);
            return;
        case 1:
        case 2:
        case 4:
            setupDielectric(nullptr, rough, aniso, rot, node.input("ior"), {}, film, {},
                            kLargestFloat, {}, {}, false, multi);
            // A nonzero fixedIor makes connectTransmission and refractThrough refuse, and replaces
            // the inner index in the Fresnel evaluation.
            fixedIor = float(node.input("ior").asReal(false));
            return;
        case 3:
            break;
        default:
            return;
    }
    if (node.isTypeOf(hl::String("conductor"))) {
        const korvel_sdk::Input reflectance = node.input("reflectance");
        const korvel_sdk::Node source = reflectance.output().node();
        SpectralIor ior;
        // Measured data that does not make a usable index falls back to the colour.
        if (source.isTypeOf(hl::String("complexIor")) && readComplexIor(source, ior, nullptr)) {
            setupComplexAbsorbing(ior, rough, aniso, rot, film, false);
        } else {
            setupConductor(reflectance, rough, aniso, rot, film);
        }
        return;
    }
    const bool disperses = dispersionOf(node);
    const korvel_sdk::Input iorIn = node.input("ior");
    const korvel_sdk::Node source = iorIn.output().node();
    // The factor 0.01 takes centimetres to metres: an input of 25 becomes 0.25.
    const float depthMetres = float(node.input("depth").asReal(false) * 0.01);
    SpectralIor ior;
    const SpectralIor* complex = nullptr;
    bool ignoreK = true;
    if (source.isTypeOf(hl::String("complexIor"))) {
        ignoreK = source.input("ignoreK").asBool(false);
        if (readComplexIor(source, ior, nullptr)) {
            complex = &ior;
        } else {
            // An unusable index must not reach setupComplexDielectric, so this forces the plain
            // route, where complex is still null and the ior input is read instead.
            ignoreK = true;
        }
    }
    if (ignoreK) {
        setupDielectric(complex, rough, aniso, rot, iorIn, node.input("abbe"), film,
                        node.input("transmittance"), depthMetres, node.input("scattering").asNode(),
                        node.input("scatteringRadius").asNode(), disperses, true);
    } else {
        setupComplexDielectric(ior, rough, aniso, rot, film, disperses);
    }
}

void BsdfMSA::setupConductor(const korvel_sdk::Input& reflectance, const korvel_sdk::Input& rough,
                             const korvel_sdk::Input& aniso, const korvel_sdk::Input& rot,
                             const korvel_sdk::Node& film) {
    microfacet.setupConductor(reflectance, rough, aniso, rot, film);
    medium.setup({}, 0, {});
    updateSmoothness();
}

void BsdfMSA::setupComplexAbsorbing(const SpectralIor& ior, const korvel_sdk::Input& rough,
                                    const korvel_sdk::Input& aniso, const korvel_sdk::Input& rot,
                                    const korvel_sdk::Node& film, bool transmits) {
    microfacet.setupComplexAbsorbing(ior, rough, aniso, rot, film, transmits);
    // Resets whatever an earlier setup left in the medium; with no transmittance input it becomes
    // inactive and just the depth matters.
    medium.setup({}, transmits ? kLargestFloat : 0, {});
    updateSmoothness();
}

void BsdfMSA::setupComplexDielectric(const SpectralIor& ior, const korvel_sdk::Input& rough,
                                     const korvel_sdk::Input& aniso, const korvel_sdk::Input& rot,
                                     const korvel_sdk::Node& film, bool disperses) {
    microfacet.setupComplexDielectric(ior, rough, aniso, rot, film, disperses);
    // Fills the medium directly, because medium.setup passes no index and would derive extinction
    // from a colour instead of from k.
    medium.transmittanceInput = korvel_sdk::Input();
    medium.depth = kLargestFloat;
    medium.fillSpectra({}, &ior);
    updateSmoothness();
}

void BsdfMSA::setupDielectric(const SpectralIor* ior, const korvel_sdk::Input& rough,
                              const korvel_sdk::Input& aniso, const korvel_sdk::Input& rot,
                              const korvel_sdk::Input& iorIn, const korvel_sdk::Input& abbeIn,
                              const korvel_sdk::Node& film, const korvel_sdk::Input& transmittance,
                              float depthMetres, const korvel_sdk::Node& scattering,
                              const korvel_sdk::Node&, bool disperses, bool multi) {
    multiScattering = multi;
    if (ior) {
        microfacet.setupComplexDielectric(*ior, rough, aniso, rot, film, disperses);
    } else {
        microfacet.setupDielectric(rough, aniso, rot, iorIn, abbeIn, film, disperses);
    }
    medium.setup(transmittance, depthMetres, scattering);
    updateSmoothness();
}

// Bounds for the whole surface: roughness (0.2, 0.5) gives 0.5 to 0.8. A connected roughness can
// take different values from point to point, so the full range 0 to 1 stays.
void BsdfMSA::updateSmoothness() {
    minSmoothnessValue = 0;
    maxSmoothnessValue = 1;
    if (!microfacet.roughnessInput.connected()) {
        const float2 r = microfacet.roughness;
        minSmoothnessValue = 1 - std::max(r.x, r.y);
        maxSmoothnessValue = 1 - std::min(r.x, r.y);
    }
}

}  // namespace hl::korvel
