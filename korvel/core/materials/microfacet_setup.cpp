/*
 * Reads an interface's inputs into the constants and tables that rendering uses, and evaluates its
 * roughness at a hit. Each setup method stores its input handles and the two type flags first,
 * then calls one of two readers, which fill in film, roughness and index. updateRoughness decides
 * whether the roughness is constant, and evalRoughness relies on that decision to evaluate only
 * what is connected.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "hl/log.h"
#include "korvel/core/color/spectral_tables.h"
#include "korvel/core/materials/lobe_inputs.h"
#include "korvel/core/materials/microfacet.h"
#include "korvel/core/util/output_buffer.h"
#include "korvel_sdk/output.h"

namespace hl::korvel {

namespace {

constexpr float kPi = 3.14159265358979323846f;
constexpr float kNoIor = -3.4028235e38f;

// The lower bound keeps the squared width above zero, since the distribution divides by it; a NaN
// fails the comparison and also becomes 0.001.
float clampRoughness(float r) { return r > 0.001f ? std::min(r, 1.0f) : 0.001f; }

// The film's thickness input, its value and the range a thickness map gives it.
void readFilmThickness(MicrofacetGGX& m, const korvel_sdk::Node& film, float& t, float& lo,
                       float& hi) {
    m.filmThicknessInput = film.input("thickness");
    t = float(m.filmThicknessInput.asReal(false));
    const korvel_sdk::Node map = m.filmThicknessInput.output().node();
    if (map.isTypeOf(hl::String("thicknessMap"))) {
        lo = float(map.input("min").asReal(false));
        hi = float(map.input("max").asReal(false));
    } else {
        lo = 0;
        hi = 1;
    }
}

void keepShapeInputs(MicrofacetGGX& m, const korvel_sdk::Input& rough,
                     const korvel_sdk::Input& aniso, const korvel_sdk::Input& rot) {
    m.roughnessInput = rough;
    m.anisotropyInput = aniso;
    m.rotationInput = rot;
}

// One table of tabulated film data: `columns` rows (and a spare one) of 256 grid samples.
// Pair (column c, row j) of the data is pair c + columns * j; its rows lie evenly over
// [start, end] nm.
void fillFilmTable(Vector<float>& table, const math::Vec2d* pairs, uint64_t count, uint64_t columns,
                   double start, double end) {
    table.release();
    // The extra row stays zero, so blending row c with row c + 1 remains inside the table at the
    // last column. Three columns take 4 * 256 = 1024 values; with no columns or no memory the
    // table stays empty.
    if (columns == 0 || !table.create((columns + 1) * 256)) return;
    std::fill(table.data, table.data + table.size, 0.0f);
    const uint64_t rows = count / columns;
    if (rows == 0) return;
    for (uint64_t c = 0; c < columns; ++c) {
        float* out = table.data + c * 256;
        for (int i = 0; i < 256; ++i) {
            const double lambda = kSpectralStart + (kSpectralEnd - kSpectralStart) * i / 255.0;
            // x is the position among the data rows. With 4 rows over 400 to 700 nm, 450 nm gives
            // x = 0.5, the mean of rows 0 and 1; outside the data the clamp holds the end value.
            // An empty range reads row 0 throughout.
            double x = end > start ? (lambda - start) / (end - start) * double(rows - 1) : 0;
            x = std::clamp(x, 0.0, double(rows - 1));
            // The last interval is reused at the far end so that j + 1 stays a valid row: x = 3
            // with 4 rows gives j = 2 and f = 1.
            const uint64_t j = std::min(uint64_t(x), rows > 1 ? rows - 2 : 0);
            const double f = rows > 1 ? x - double(j) : 0;
            const double v0 = pairs[c + columns * j].y;
            const double v1 = rows > 1 ? pairs[c + columns * (j + 1)].y : v0;
            out[i] = float((1 - f) * v0 + f * v1);
        }
    }
}

}  // namespace

// Copies an output's pairs into storage and returns a pointer into it, so the result lives as long
// as the caller's vector and does not depend on the local one. An empty output or a failed
// allocation gives null with a count of 0.
const math::Vec2d* outputPairs(const korvel_sdk::Output& output, Vector<math::Vec2d>& storage,
                               uint64_t& count) {
    Vector<math::Vec2d> converted;
    const hl::BufRef buf = outputAsVec2dBuffer(output, nullptr, converted);
    count = 0;
    if (!buf.ptr || buf.count == 0) return nullptr;
    // A stride of 0 is read as packed pairs, 16 bytes apart.
    const uint64_t stride = buf.stride ? buf.stride : 16;
    const auto* base = static_cast<const unsigned char*>(buf.ptr) + buf.offset;
    if (!storage.create(buf.count)) return nullptr;
    for (uint64_t i = 0; i < buf.count; ++i)
        std::memcpy(&storage[i], base + i * stride, sizeof(math::Vec2d));
    count = buf.count;
    return storage.data;
}

void MicrofacetGGX::setupConductor(const korvel_sdk::Input& reflectance,
                                   const korvel_sdk::Input& rough, const korvel_sdk::Input& aniso,
                                   const korvel_sdk::Input& rot, const korvel_sdk::Node& film) {
    complexIor = SpectralIor();
    reflectanceInput = reflectance;
    keepShapeInputs(*this, rough, aniso, rot);
    transmissive = 0;
    conductor = 1;
    readReflectanceAndFilm(film);
}

void MicrofacetGGX::setupComplexAbsorbing(const SpectralIor& ior, const korvel_sdk::Input& rough,
                                          const korvel_sdk::Input& aniso,
                                          const korvel_sdk::Input& rot,
                                          const korvel_sdk::Node& film, bool transmits) {
    complexIor = ior;
    keepShapeInputs(*this, rough, aniso, rot);
    reflectanceInput = korvel_sdk::Input();
    transmissive = transmits;
    conductor = 0;
    readReflectanceAndFilm(film);
}

void MicrofacetGGX::setupComplexDielectric(const SpectralIor& ior, const korvel_sdk::Input& rough,
                                           const korvel_sdk::Input& aniso,
                                           const korvel_sdk::Input& rot,
                                           const korvel_sdk::Node& film, bool disperses) {
    complexIor = ior;
    keepShapeInputs(*this, rough, aniso, rot);
    // The empty handle makes readFilmAndIor fill the index table with kNoIor instead of computing
    // it, and the empty Abbe input gives 100.
    iorInput = korvel_sdk::Input();
    transmissive = 1;
    conductor = 0;
    readFilmAndIor(film, korvel_sdk::Input(), disperses);
}

void MicrofacetGGX::setupDielectric(const korvel_sdk::Input& rough, const korvel_sdk::Input& aniso,
                                    const korvel_sdk::Input& rot, const korvel_sdk::Input& ior,
                                    const korvel_sdk::Input& abbeIn, const korvel_sdk::Node& film,
                                    bool disperses) {
    complexIor = SpectralIor();
    keepShapeInputs(*this, rough, aniso, rot);
    iorInput = ior;
    transmissive = 1;
    conductor = 0;
    readFilmAndIor(film, abbeIn, disperses);
}

void MicrofacetGGX::readReflectanceAndFilm(const korvel_sdk::Node& film) {
    // With a connected reflectance there is no single colour to convert, so the n and k tables
    // keep their contents here.
    if (!reflectanceInput.connected()) {
        const korvel_sdk::Rgba c = reflectanceInput.asRgba(false);
        const float3 rgb{std::min(float(c.r), 1.0f), std::min(float(c.g), 1.0f),
                         std::min(float(c.b), 1.0f)};
        float reflectivity[kSpectralSamples];
        rgbToSpectrum(reflectivity, rgb);
        metalIorFromReflectivity(iorN, iorK, reflectivity);
    }
    if (film) {
        float t, lo, hi;
        readFilmThickness(*this, film, t, lo, hi);
        setThinFilm(float(film.input("ior").asReal(false)), t, lo, hi);
    } else {
        filmThicknessInput = korvel_sdk::Input();
        clearThinFilm();
    }
    updateRoughness();
    dispersion = 0;
}

void MicrofacetGGX::readFilmAndIor(const korvel_sdk::Node& film, const korvel_sdk::Input& abbeIn,
                                   bool disperses) {
    if (film) {
        float t, lo, hi;
        readFilmThickness(*this, film, t, lo, hi);
        const korvel_sdk::Input filmIorInput = film.input("ior");
        // A constant index goes with the computed film; a connected one is used only if it comes
        // from a complexIor node that has tabulated data.
        if (!filmIorInput.connected()) {
            setThinFilm(float(filmIorInput.asReal(false)), t, lo, hi);
        } else {
            // A film index given by measured data: its tabulated coefficients replace the
            // computed interference.
            const korvel_sdk::Node source = filmIorInput.output().node();
            if (!source.isTypeOf(hl::String("complexIor"))) {
                hl::logWarning("expected complexIor node at %s, found %s",
                               filmIorInput.path().buf(), source.name().buf());
            } else if (source.output("outHaveTabulatedData").asBool()) {
                readTabulatedFilm(source);
            }
        }
    } else {
        filmThicknessInput = korvel_sdk::Input();
        clearThinFilm();
    }
    updateRoughness();
    // setIor depends on both the Abbe number and the dispersion flag, so they are set before it.
    // Without an Abbe input the value is 100, at which no dispersion fit is made.
    abbe = abbeIn ? abbeOf(float(abbeIn.asReal(false))) : 100.0f;
    dispersion = disperses;
    if (iorInput) {
        setIor(float(iorInput.asReal(false)));
    } else {
        std::fill(iorN, iorN + 256, kNoIor);
    }
    reflectanceInput = korvel_sdk::Input();
}

void MicrofacetGGX::updateRoughness() {
    const float percent = float(roughnessInput.asReal(false));
    const float r = MicrofacetGGX::roughnessPair(percent, 0).x;
    // The isotropic pair is the result without anisotropy, and the base that evalRoughness
    // stretches when anisotropy is connected.
    roughness = {r, r};
    rotation = 0;
    const float toRadians = kPi / 180;
    if (anisotropyInput.connected()) {
        constantRoughness = 0;
        rotation = float(rotationInput.asReal(false)) * toRadians;
        return;
    }
    // Turning an isotropic pair changes nothing, so rotation is not considered until the
    // anisotropy proves positive; only then does a connected rotation make the roughness
    // non-constant.
    constantRoughness = !roughnessInput.connected();
    const float a = std::clamp(float(anisotropyInput.asReal(false)) * 0.01f, 0.0f, 1.0f);
    anisotropy = a;
    if (a <= 0) return;
    rotation = float(rotationInput.asReal(false)) * toRadians;
    constantRoughness = constantRoughness && !rotationInput.connected();
    roughness = roughnessPair(percent, a);
}

void MicrofacetGGX::readTabulatedFilm(const korvel_sdk::Node& node) {
    const uint64_t ce = node.output("outErcCols").asUInt();
    const uint64_t ci = node.output("outIrcCols").asUInt();
    const uint64_t ct = node.output("outTCCols").asUInt();
    // One column count serves all three tables, so differing counts set it to 0.
    filmColumns = ce == ci && ci == ct ? uint32_t(ce) : 0;
    Vector<math::Vec2d> erc, irc, tc;
    uint64_t ne = 0, ni = 0, nt = 0;
    const math::Vec2d* pe = outputPairs(node.output("outErc"), erc, ne);
    const math::Vec2d* pi = outputPairs(node.output("outIrc"), irc, ni);
    const math::Vec2d* pt = outputPairs(node.output("outTC"), tc, nt);
    // The first and last pairs of the first table set the wavelength range for all three, which
    // therefore have to span the same one. Without pairs the null pointer is not read, here or in
    // fillFilmTable, which stops at zero rows.
    const double start = ne ? double(float(pe[0].x)) : 0;
    const double end = ne ? double(float(pe[ne - 1].x)) : 0;
    fillFilmTable(filmErc, pe, ne, ce, start, end);
    fillFilmTable(filmIrc, pi, ni, ci, start, end);
    fillFilmTable(filmTc, pt, nt, ct, start, end);
}

float MicrofacetGGX::evalRoughness(float2& out, EvalRecord* record) const {
    if (constantRoughness) {
        out = roughness;
        return rotation;
    }
    const bool roughConnected = roughnessInput.connected();
    if (roughConnected) {
        const float v = clampRoughness(evalScalarInput(record, roughnessInput));
        out = {v, v};
    } else {
        out = roughness;
    }
    if (anisotropyInput.connected()) {
        const float a = evalFactorInput(record, anisotropyInput);
        if (a <= 0) return rotation;
        // Width is roughness squared, so scaling by s and 1 / s makes the width ratio s^4 = 1 -
        // 0.9a. With a = 1 and roughness 0.4, s is 0.562, the pair is 0.225 and 0.711, and the
        // widths stand 1 to 10.
        const float s = std::sqrt(std::sqrt(1 - 0.9f * a));
        out = {clampRoughness(s * out.x), clampRoughness(out.y / s)};
        if (!rotationInput.connected()) return rotation;
    } else {
        if (anisotropy <= 0) return rotation;
        // A constant roughness already carries the anisotropy.
        if (roughConnected) {
            const float s = std::sqrt(std::sqrt(1 - 0.9f * anisotropy));
            out = {clampRoughness(s * out.x), clampRoughness(out.y / s)};
            if (!rotationInput.connected()) return rotation;
        }
    }
    // With neither roughness nor anisotropy connected, this line is reached only when the rotation
    // is, because updateRoughness would otherwise have set constantRoughness. The evaluated input
    // counts in turns: 0.25 gives pi / 2, as a constant of 90 degrees does.
    return 2 * kPi * evalFactorInput(record, rotationInput);
}

}  // namespace hl::korvel
