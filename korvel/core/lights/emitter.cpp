/*
 * Holds what the light-emitting materials share: reading a node into flags, ramp distances, unit
 * factors and a constant colour, setting up a hit, and the sampling mathematics. The common update
 * runs first and fills the members; the const operations afterwards only read them. Unit factors
 * rest on one white reference per process, so that the same colour means the same amount of light
 * for each emitter. The free functions at the end keep no state, and the samplers report failure
 * by a density of 0.
 */
#include "korvel/core/lights/emitter.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "hl/log.h"
#include "korvel/core/color/spectral_tables.h"
#include "korvel/core/geometry/intersector.h"
#include "korvel/core/lights/emitter_sampling.h"
#include "korvel/core/lights/light_sample.h"
#include "korvel/core/scene/eval_record.h"
#include "korvel/core/scene/instance.h"
#include "korvel/core/scene/light_record.h"
#include "korvel/core/util/disk_sampling.h"
#include "korvel/core/util/vector_ops.h"

namespace hl::korvel {

namespace {

// Differs from the double value below from the eighth decimal on; the unit factors use this one,
// the cone density the other.
constexpr double kInvTwoPiF = 0.15915493866300567;  // 1 / float(2 pi)
constexpr double kInvTwoPi = 0.15915494309189535;
constexpr double kMinDensity = 9.999999974752427e-7;  // the float 1e-6 widened

// The white reference: RGB (1, 1, 1) through the emission basis, computed once per process.
struct WhiteReference {
    double power = 0;
    double luminance = 0;
    WhiteReference() {
        Spectrum white;
        if (!rgbToEmissionSpectrum(white, {1, 1, 1})) {
            // On failure both fields stay 0.
            hl::logError("Cannot build the white reference spectrum of the emitters.");
            return;
        }
        power = white.sum();
        luminance = white.luminance();
    }
};

const WhiteReference& whiteReference() {
    // A function-local static is initialised once even when several threads arrive together, so a
    // failure is logged once too.
    static const WhiteReference white;
    return white;
}

double rampUnitScale(const hl::String& unit) {
    // Factors to metres: 5 centimeter becomes 0.05. A string not listed counts as metres.
    if (unit == "nanometer") return 1e-9;
    if (unit == "micrometer") return 1e-6;
    if (unit == "millimeter") return 0.001;
    if (unit == "centimeter") return 0.01;
    return 1.0;
}

int32_t falloffFromString(const hl::String& s) {
    if (s == "linear") return kFalloffLinear;
    if (s == "constant") return kFalloffConstant;
    return kFalloffQuadratic;
}

// A node input's connected node (through its output), or an empty node.
korvel_sdk::Node connectedNode(const korvel_sdk::Input& input) {
    if (!input.connected()) return korvel_sdk::Node();
    return input.output().node();
}

}  // namespace

EmitterUnit emitterUnitFromString(const hl::String& unit) {
    static const char* const kNames[] = {"lumen",    "lux",       "candela",  "luminance", "watts",
                                         "exitance", "intensity", "radiance", "source"};
    // The index is cast straight to `EmitterUnit`, so the order of the names has to match the
    // enum: "candela" at index 2 is `kUnitCandela`.
    for (int i = 0; i < 9; ++i) {
        if (unit.compareNoCase(hl::String(kNames[i])) == 0) return EmitterUnit(i);
    }
    return kUnitLuminance;
}

void readLimitedColor(const korvel_sdk::Input& input, float& r, float& g, float& b) {
    const korvel_sdk::Rgba c = input.asRgba();
    r = float(std::min(c.r, 1.0));
    g = float(std::min(c.g, 1.0));
    b = float(std::min(c.b, 1.0));
}

Emitter::Emitter(const korvel_sdk::Node& lightNode) : Material(lightNode) {}

Emitter::~Emitter() { colorInput = korvel_sdk::Input(); }

bool Emitter::updateCommon() {
    flags |= kEmitter | kNeedsSceneBounds;
    updateBase(node);
    updateFromNode(node);
    // Set last, so that the lowest possible priority stands whatever `updateBase` does with it.
    priority = INT32_MIN;
    return true;
}

// Flags gather in `f` and then replace `emitterFlags` as a whole, so a bit that a subclass sets
// before this call is lost. A node that is neither a light nor an emitter keeps its previous
// `unit`.
void Emitter::updateFromNode(const korvel_sdk::Node& source) {
    const bool isLight = source.isTypeOf(hl::String("light"));
    const bool isEmitterNode = source.isTypeOf(hl::String("emitter"));
    uint16_t f = 0;

    // Caustics.
    if (isEmitterNode) {
        const korvel_sdk::Node caustics = source.input("caustics").asNode();
        // Without a filter node, or with one of another type, both kinds of caustics stay allowed.
        if (!caustics.isNull() && caustics.isTypeOf(hl::String("filterCaustics"))) {
            if (!caustics.input("direct").asBool()) f |= kNoDirectCaustics;
            if (!caustics.input("indirect").asBool()) f |= kNoIndirectCaustics;
        }
    }

    // Radius ramp.
    rampInStart = rampInEnd = 0;
    rampOutStart = rampOutEnd = 1;
    if (isEmitterNode) {
        const korvel_sdk::Node ramp = source.input("radius").asNode();
        if (!ramp.isNull()) {
            if (ramp.isTypeOf(hl::String("rampInOut"))) {
                const double s = rampUnitScale(ramp.input("unit").asString());
                const korvel_sdk::Input in = ramp.input("in");
                const korvel_sdk::Input out = ramp.input("out");
                rampInStart = in.input("start").asReal() * s;
                rampInEnd = in.input("end").asReal() * s;
                rampOutStart = out.input("start").asReal() * s;
                rampOutEnd = out.input("end").asReal() * s;
                // Set only for a valid ramp node; any other node is logged and leaves the default
                // distances without the flag.
                f |= kRamped;
            } else {
                hl::logError(
                    "Unexpected %s node (%s) found at emitter[\"radius\"] (expected "
                    "rampInOut).",
                    ramp.type().buf(), ramp.name().buf());
            }
        }
    }

    if (source.hasInput(hl::String("falloff"))) {
        falloff = falloffFromString(source.input("falloff").asString());
    }

    diffuse = specular = 1;
    if (isEmitterNode) {
        if (source.hasInput(hl::String("diffuse"))) {
            // Percent to fraction: 50 gives 0.5, and 150 is held at 1.
            diffuse = std::clamp(float(source.input("diffuse").asReal() * 0.01), 0.0f, 1.0f);
        }
        if (source.hasInput(hl::String("specular"))) {
            specular = std::clamp(float(source.input("specular").asReal() * 0.01), 0.0f, 1.0f);
        }
        if (diffuse < 1.0f || specular < 1.0f) f |= kPartialFractions;
    }
    emitterFlags = f;

    hl::String unitName;
    if (isEmitterNode) {
        unitName = source.input("unit").asString();
        const korvel_sdk::Node colorNode = connectedNode(source.input("color"));
        // A temperature or spd node counts as a spectrum, not as a texture: connecting one neither
        // sets `kVaryingEmission` nor lets the "source" unit set `kSourceColor`.
        const bool spectral =
            !colorNode.isNull() && (colorNode.isTypeOf(hl::String("temperature")) ||
                                    colorNode.isTypeOf(hl::String("spd")));
        if (unitName == "source" && !spectral) emitterFlags |= kSourceColor;
        if (!source.input("illumination").asBool()) emitterFlags |= kIlluminationOff;
        if (!spectral && source.input("color").connected()) emitterFlags |= kVaryingEmission;
        // A connected opacity marks the emission as varying even when the colour is spectral or
        // constant.
        if (source.input("opacity").connected()) emitterFlags |= kVaryingEmission;
    }

    // White reference and unit.
    const WhiteReference& white = whiteReference();
    whitePower = white.power;
    whiteLuminance = white.luminance;
    unitFactor = 1;
    if (isEmitterNode) {
        unit = emitterUnitFromString(unitName);
        // These four units describe the whole light, so `perLightScale` later divides by its area;
        // the others are already per area or have no unit conversion.
        if (unit == kUnitLumen || unit == kUnitCandela || unit == kUnitWatts ||
            unit == kUnitIntensity) {
            emitterFlags |= kPowerPerLight;
        }
        const float efficacy = float(source.input("efficacy").asReal());
        // An efficacy of 0 or below would divide by zero: keep the radiant integral.
        if (efficacy > 0.0f) whitePower = whiteLuminance / (efficacy * whitePower) * whitePower;
    } else if (isLight) {
        unit = kUnitLuminance;
    }

    // Photometric units divide by the luminance of white, radiant ones by its power. Lumen, lux,
    // watts and exitance carry a further 1 / (2 pi). With a `whitePower` of 5, watts give about
    // 0.0318 and radiance 0.2. The source unit keeps the factor 1.
    switch (unit) {
        case kUnitLumen:
        case kUnitLux:
            unitFactor = float(kInvTwoPiF / whiteLuminance);
            break;
        case kUnitCandela:
        case kUnitLuminance:
            unitFactor = float(1.0 / whiteLuminance);
            break;
        case kUnitWatts:
            // A power near zero keeps the factor at 1 instead of producing a huge or infinite one.
            if (whitePower >= 1e-9) unitFactor = float(kInvTwoPiF / whitePower);
            break;
        case kUnitExitance:
            if (whitePower > 1e-9) unitFactor = float(kInvTwoPiF / whitePower);
            break;
        case kUnitIntensity:
        case kUnitRadiance:
            if (whitePower > 1e-9) unitFactor = float(1.0 / whitePower);
            break;
        default:
            break;
    }

    // Colour.
    colorInput = source.hasInput(hl::String("color")) ? source.input("color") : korvel_sdk::Input();
    // The constant is read even when the input is connected, because `colorAt` falls back on it
    // when it gets no evaluation record. Without a colour input it is white.
    colorR = colorG = colorB = 1;
    if (!colorInput.isNull()) readLimitedColor(colorInput, colorR, colorG, colorB);
}

bool Emitter::setupShading(ShadingPoint& sp, RandomManager&, const float3& wo, const float3&,
                           const Spectral8*, const Spectral8*, unsigned, bool) const {
    sp.opacity = opacityAt(sp.evalCtx);
    const float n = dot(sp.normal, wo);
    const float t = dot(sp.tangent, wo);
    const float b = dot(sp.bitangent, wo);
    const float len = std::sqrt(n * n + t * t + b * b);
    // The negated test also catches a NaN length. Dividing by the length makes the limit a true
    // cosine even when `wo` is not of unit length.
    if (!(len > 0.0f) || n / len < 1e-6f) return false;
    const float inv = 1.0f / len;
    sp.woLocal = {t * inv, b * inv, n * inv};
    // Comes last because an override may rely on the opacity and the local direction set above;
    // after a false return nothing has been stored.
    storeHitEmission(sp, wo);
    return true;
}

void Emitter::storeHitEmission(ShadingPoint&, const float3&) const {}

void Emitter::sampleRadiance(Spectral8& out, const WavelengthSet&, const LightSample&) const {
    out = Spectral8::splat(0.0f);
}

double Emitter::emissionPdf(const double3&, const double3&, const Frame&) const { return 0; }

bool Emitter::prepareLightSample(ConeFootprint& cone, const float3&, const Instance&) const {
    cone.valid = 0;
    return true;
}

void Emitter::setShadingRecordSize(bool keepsEmission) {
    componentCount = 0;
    // A subclass whose `storeHitEmission` writes an `EmissionPayload` has to pass true, or the
    // size leaves no room for it.
    shadingPointSize =
        uint32_t(ShadingPoint::kHeaderSize + (keepsEmission ? sizeof(EmissionPayload) : 0));
}

float Emitter::perLightAreaScale(const Instance* instance) const {
    if (!instance || !instance->lightRecord) return 1.0f;
    const float area = instance->lightRecord->area;
    // An area of 4 gives 0.25; a zero area leaves the power undivided rather than dividing by
    // zero.
    return area > 0.0f ? 1.0f / area : 1.0f;
}

float3 Emitter::connectedColor(EvalRecord& ctx) const {
    bindEvalInput(ctx, colorInput);
    // The context is shared between evaluations, so both modes are switched off explicitly before
    // the colour is read.
    ctx.ctx.setForScalar(false);
    ctx.ctx.setForNormal(false);
    return evalRgb(ctx);
}

double sampleUniformCone(Spectral8& weight, double3& direction, const Frame& frame, double c,
                         double u0, double u1) {
    const double density = kInvTwoPi / (1.0 - c);
    // The cosine runs linearly from 1 at u0 = 0 to `c` at u0 = 1, which spreads directions evenly
    // over solid angle. For c = 0.5 and u0 = 0.5 the density is 0.318, the cosine 0.75 and the
    // weight about 2.36.
    const double cosT = u0 * c + (1.0 - u0);
    // The negated comparison rejects a NaN density as well. Weight and direction are not written
    // on this path, so the caller must test the result first.
    if (!(density >= kMinDensity) || cosT < kMinDensity) return 0;
    const double sinT = std::sqrt(std::max(0.0, 1.0 - cosT * cosT));
    const double phi = 2.0 * M_PI * u1;
    const double sp = sinT * std::sin(phi), cp = sinT * std::cos(phi);
    direction = {frame.normal.x * cosT + frame.tangent.x * sp + frame.bitangent.x * cp,
                 frame.normal.y * cosT + frame.tangent.y * sp + frame.bitangent.y * cp,
                 frame.normal.z * cosT + frame.tangent.z * sp + frame.bitangent.z * cp};
    weight = Spectral8::splat(float(cosT / density));
    return density;
}

double2 concentricDiskD(double u0, double u1) {
    double2 p;
    concentricSampleDisk(u0, u1, p.x, p.y);
    return p;
}

void fillSpectralTable(float table[256], const Spectrum& spectrum) {
    const uint64_t n = spectrum.count();
    if (n == 0) {
        std::fill(table, table + 256, 0.0f);
        return;
    }
    const double step = n > 1 ? (spectrum.end - spectrum.start) / double(n - 1) : 0.0;
    for (int i = 0; i < 256; ++i) {
        // Entry 0 lies at 380 nm and entry 255 at 725 nm, in even steps of about 1.35 nm.
        const double lambda = 380.0 + (725.0 - 380.0) * double(float(i) * 0.003921569f);
        if (n == 1 || lambda <= spectrum.start) {
            table[i] = float(spectrum.values[0]);
        } else if (lambda >= spectrum.end) {
            table[i] = float(spectrum.values[n - 1]);
        } else {
            const double x = (lambda - spectrum.start) / step;
            // Rounding can bring x up to n - 1 just below the end; the limit keeps k + 1 inside
            // the samples. A single sample was handled above, so n - 2 cannot wrap. With samples
            // at 400, 500, 600 and 700 nm, 550 nm gives x = 1.5 and the mean of the second and
            // third.
            const uint64_t k = std::min<uint64_t>(uint64_t(x), n - 2);
            const double f = x - double(k);
            table[i] = float(spectrum.values[k] * (1.0 - f) + spectrum.values[k + 1] * f);
        }
    }
}

namespace emitter_math {

// Picks a uniform point on a disk that faces `x` and returns the solid-angle density of the
// direction towards it. `centre` must differ from `x`, since their distance is a divisor. A return
// of 0 leaves the outputs unwritten.
double sampleTowardDisk(Spectral8& weight, double3& origin, double3& direction, const double3& x,
                        const Frame& f, const double3& centre, double diskRadius, double backOff,
                        double u0, double u1) {
    const double3 toCentre = sub(centre, x);
    const double3 a = scale(toCentre, 1.0 / std::sqrt(dot3(toCentre, toCentre)));
    const FrameD g(a);
    const double2 st = concentricDiskD(u0, u1);
    const double3 y = add(
        centre, add(scale(g.tangent, st.x * diskRadius), scale(g.bitangent, st.y * diskRadius)));
    const double3 toY = sub(y, x);
    const double distSq = dot3(toY, toY);
    const double3 w = scale(toY, 1.0 / std::sqrt(distSq));
    const double cosLight = dot3(f.normal, w);
    if (cosLight < kMinLeavingCosine) return 0;
    direction = w;
    // The ray starts `backOff` before the disk point, on the line from `x`, and so still passes
    // through that point.
    origin = sub(y, scale(w, backOff));
    // A uniform point of the disk seen from x: area density over the projected solid angle.
    const double density = distSq / (dot3(a, w) * M_PI * diskRadius * diskRadius);
    weight = Spectral8::splat(float(cosLight / density));
    return density;
}

// Recovers the density of `sampleTowardDisk` from a direction alone; the two formulas have to
// change together. `w` may have any length, as its square is divided out.
double towardDiskDensity(const double3& w, const double3& x, const double3& centre,
                         double diskRadius) {
    const double3 toCentre = sub(centre, x);
    const double distSq = dot3(toCentre, toCentre);
    const double ww = dot3(w, w);
    if (!(distSq > 0.0) || !(diskRadius > 0.0) || !(ww > 0.0)) return 0;
    const double3 u = scale(toCentre, 1.0 / std::sqrt(distSq));
    const double c = dot3(w, u) / std::sqrt(ww);
    // A direction at right angles to the disk's axis or away from it never meets the disk.
    if (!(c > 0.0)) return 0;
    // w crosses the disk's plane at d tan(theta) from the centre; a disk point drawn at the rim
    // may round a little beyond it. The sine comes from the cross product: from far off, 1 - c^2
    // would lose it to the rounding of a direction given in single precision.
    const double3 n{w.y * u.z - w.z * u.y, w.z * u.x - w.x * u.z, w.x * u.y - w.y * u.x};
    const double sin2 = dot3(n, n) / ww;
    const double r2 = diskRadius * diskRadius;
    // Compares squared distances without dividing by the cosine. At distance 10 and radius 1, a
    // tangent of 0.2 lands 2 from the centre and gives 0.
    if (distSq * sin2 > c * c * r2 * (1.0 + 1e-9)) return 0;
    // The sampler's distance is d / c and its disk cosine is c, which together give the cube.
    // Straight ahead at distance 10 with radius 1 the density is 100 / pi, about 31.8.
    return distSq / (c * c * c * M_PI * r2);
}

}  // namespace emitter_math

}  // namespace hl::korvel
