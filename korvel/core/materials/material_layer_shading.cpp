// The legacy layered material at a hit: set-up of the coat, the medium and the base, the
// denoiser albedo, the straight crossing of a continuing ray, and the dispatch of every other
// operation to the bare substrate or to the stack.
#include <algorithm>
#include <cmath>

#include "korvel/core/materials/fresnel.h"
#include "korvel/core/materials/lobe_inputs.h"
#include "korvel/core/materials/material_layer.h"
#include "korvel/core/runtime/random_manager.h"
#include "korvel/core/util/vector_ops.h"

namespace hl::korvel {

namespace {

float largest(const float2& r) { return std::max(r.x, r.y); }

// An index of 8 or more falls back to entry 0, so the lookup stays within the eight wavelengths: 3
// stays 3, 9 becomes 0.
int etaIndex(const MsaLobe& lobe) { return lobe.wavelengthIndex < 8 ? lobe.wavelengthIndex : 0; }

// A constant input, or a connected one evaluated for this instance in a fresh record.
float factorAt(EvalRecord& record, const Instance* instance, const korvel_sdk::Input& input,
               const UvSet* uvs, float constant) {
    // The instance is dereferenced below, so a null one takes the constant even when the input is
    // connected.
    if (!input.connected() || !instance) return constant;
    setupEvalCtx(record, *instance, input, uvs, true);
    return evalFactor(record);
}

}  // namespace

// Leaves the coat lobe, the base lobe and the medium in the hit's payload, where albedo and the
// walk read them, so it has to run before either. False means the base class rejected the hit and
// none of this was filled in.
bool MaterialLayer::setupShading(ShadingPoint& sp, RandomManager& rng, const float3& wo,
                                 const float3& faceNormal, const Spectral8* etaFrom,
                                 const Spectral8* etaTo, unsigned wavelengthIndex,
                                 bool keepNormal) const {
    if (!layerNode) {
        return substrate.setupShading(sp, rng, wo, faceNormal, etaFrom, etaTo, wavelengthIndex,
                                      keepNormal);
    }
    if (!Material::setupShading(sp, rng, wo, faceNormal, etaFrom, etaTo, wavelengthIndex,
                                keepNormal)) {
        return false;
    }
    auto& st = *sp.payloadAs<LayerShadingState>();
    const bool opaqueBase = !activeBsdf->transmits();
    // Nothing continues behind an opaque base, so the hit is handled as one without a far index.
    // The flag must be set before noEtaTo is read, and the walk later takes it as the mark of a
    // path from outside.
    if (opaqueBase) sp.flags |= ShadingPoint::kNoEtaTo;
    const bool noEtaTo = (sp.flags & ShadingPoint::kNoEtaTo) != 0;
    st.layerOpacity = readCoatAtHit(st.medium, st.layerSkipped, sp, rng, opaqueBase);
    st.medium.scattered = 0;
    st.trapped.found = 0;

    // The indices on each side of coat and base, by base and by the side the path continues on.
    const auto wl = uint8_t(wavelengthIndex);
    const Spectral8* E = etaFrom;
    const Spectral8* T = etaTo;
    MsaLobe& coat = st.coatLobe;
    // This is the address of the coat's own index in the hit's state, not a copy. Each branch
    // below prepares the coat before it hands N to the base.
    const Spectral8* N = &coat.ior;
    BsdfLobe* base = st.baseLobe();
    const bool skipped = st.layerSkipped != 0;
    // A skipped coat takes the incident side's index on both sides (and loses its extinction
    // where it faces the incident medium on both).
    auto prepareCoat = [&](const Spectral8* from, const Spectral8* to, bool setInterior,
                           bool clearK) {
        surfaceBsdf.prepareLobe(&coat, &sp, from, to, wl, setInterior);
        // T is dereferenced only without kNoEtaTo, so hiding the coat of an outside path needs no
        // far index.
        if (skipped) hideCoat(coat, noEtaTo ? *E : *T, clearK);
    };
    const bool sheet = !hasSubstrate;
    if (activeBsdf == &bssdf) {
        sp.etaFrom = E;
        if (noEtaTo) {
            prepareCoat(E, E, false, true);
            bssdf.prepareLobe(base, &sp, N, nullptr, wl, true);
            // The base was given null as its far index, so the value is taken from the lobe once
            // it has been prepared.
            sp.etaTo = base->etaTo;
        } else {
            prepareCoat(T, T, true, false);
            bssdf.prepareLobe(base, &sp, N, T, wl, true);
        }
        return true;
    }
    if (activeBsdf == &orenNayar) {
        // The incident index on both sides of the coat matches the opaque walk, which hands the
        // base the viewing direction unbent. This branch returns before the writes to sp.etaFrom,
        // sp.etaTo and the interiors at the end.
        prepareCoat(E, E, false, true);
        orenNayar.prepareLobe(base, &sp, N, nullptr, wl, true);
        return true;
    }
    if (!opaqueBase) {
        if (noEtaTo) {
            // From outside, a sheet begins and ends in the incident medium, so both faces get E on
            // both sides. Above a substrate the path goes from E into the coat and then from the
            // coat's index into the base.
            prepareCoat(E, sheet ? E : nullptr, false, sheet);
            if (sheet) {
                baseBsdf.prepareLobe(base, &sp, E, E, wl, true);
                static_cast<MsaLobe*>(base)->filmIor = coat.filmIor;
            } else {
                baseBsdf.prepareLobe(base, &sp, N, dielectricBase ? E : nullptr, wl, true);
            }
        } else if (sheet) {
            prepareCoat(T, T, false, false);
            baseBsdf.prepareLobe(base, &sp, E, T, wl, false);
        } else {
            // From the far side the order is reversed: the path meets the base first, from E into
            // the coat's index, and then the coat, from that index to E or T.
            prepareCoat(N, dielectricBase ? E : T, false, false);
            baseBsdf.prepareLobe(base, &sp, E, N, wl, false);
        }
    } else if (dielectricBase) {
        prepareCoat(E, nullptr, false, false);
        baseBsdf.prepareLobe(base, &sp, N, nullptr, wl, false);
    } else {
        prepareCoat(E, E, false, true);
        baseBsdf.prepareLobe(base, &sp, N, T, wl, true);
    }
    sp.etaFrom = E;
    if (opaqueBase) {
        sp.interiorA = nullptr;
        sp.etaTo = E;
    } else {
        // The last interface crossed tells which index the path ends in: the base for a path from
        // outside, the coat for one from the far side.
        sp.etaTo = noEtaTo ? base->etaTo : coat.etaTo;
    }
    sp.interiorB = nullptr;
    return true;
}

// False means there is no albedo to report; on the layered paths out is then left unwritten.
bool MaterialLayer::albedo(Spectral8& out, const ShadingPoint& sp) const {
    if (!layerNode) return substrate.albedo(out, sp);
    // The walk nulls the wavelengths when it drops a hit, and the Fresnel evaluation below needs
    // them.
    if (!sp.wavelengths) return false;
    const auto& st = *sp.payloadAs<LayerShadingState>();
    switch (stack()) {
        case Stack::kSubsurface:
            return false;
        case Stack::kRefractive:
            out = Spectral8::splat(1);
            return true;
        case Stack::kOpaque: {
            if (activeBsdf != &baseBsdf) return false;
            const auto& lobe = *static_cast<const MsaLobe*>(st.baseLobe());
            // The rougher axis decides: (0.001, 0.3) gets its Fresnel reflectance at normal
            // incidence, while (0.004, 0.002) counts as a mirror and reports white.
            if (largest(lobe.roughness) > 0.005f) {
                // A conductor's reflectance needs its extinction.
                fresnel8(out, 1.0f, *lobe.etaFrom, *lobe.etaTo, nullptr, lobe.extinction,
                         sp.wavelengths, lobe.filmThickness, lobe.filmIor,
                         baseBsdf.microfacet.conductor);
            } else {
                out = Spectral8::splat(1);
            }
            return true;
        }
        case Stack::kSheet:
            // A skipped coat takes the medium with it unless the medium has an opacity of its own,
            // and without the medium there is no scatter color to show.
            if ((st.layerSkipped && mediumOpacity == kInherit) || !hasScattering) return false;
            out = st.medium.scatterColor;
            return true;
    }
    return false;
}

// Gives the share of light per wavelength that crosses the stack unbent. The direction must have
// unit length in the local frame, since its z is used as the cosine. False means there is no
// straight crossing; true with a zero result is also possible, as over a substrate.
bool MaterialLayer::stackTransmittance(Spectral8& out, const LayerMedium& medium,
                                       const MsaLobe& entryLobe, const MsaLobe& farLobe,
                                       const double3& direction, float coatOpacity) const {
    const double c = direction.z;
    // This also rejects directions that point to the other side, and it keeps the division by c
    // below bounded.
    if (c < double(kCosEpsilon)) return false;
    // The path must leave in the medium it came from.
    const int i = etaIndex(entryLobe);
    if (hasSubstrate && std::fabs((*entryLobe.etaFrom)[i] - (*farLobe.etaTo)[i]) > 1e-6f)
        return false;
    // At albedo 1 the medium keeps nothing of the straight light. An inherited opacity can still
    // leave some: a coat opacity of 0.6 passes the uncovered 0.4, so that case goes on.
    if (hasScattering && medium.albedo == 1 && mediumOpacity != kInherit) return false;
    const float f = mediumOpacity != kInherit ? 1 : coatOpacity;
    out = Spectral8::splat(1);
    if (hasMedium) {
        // The path through the slab is thickness over cosine, so thickness 1 at cosine 0.25 gives
        // 4; maxLength caps it towards grazing angles.
        const double length = std::min(double(medium.thickness) / c, double(medium.maxLength));
        Spectral8 t = Spectral8::splat(1);
        if (std::fabs(length) >= 1e-12) transmittance8(t, medium.absorption, float(length));
        if (hasScattering) {
            const double a = medium.albedo;
            // A sheet's walk crosses it unscattered with the share 1 - a, and carries that light
            // on as a pass-through: a shadow segment that passed more counted it twice.
            const double share = stack() == Stack::kSheet ? 1 - a : (a >= 0.5 ? 2 - 2 * a : 1);
            // With a = 0.75 and an exponential of 0.5 the bracket is 0.625; a sheet's share of
            // 0.25 makes that 0.156, the other stacks' share of 0.5 makes it 0.3125. The other
            // stacks' formula meets its constant branch at a = 0.5, where both give 1.
            const double kept =
                (a * std::exp(-double(medium.meanAbsorption) * length) + 1 - a) * share;
            t *= float(kept);
        }
        out = t * f + Spectral8::splat(1 - f);
    }
    if (hasSubstrate) {
        out = Spectral8::splat(0);  // nothing crosses an opaque or refracting base
    } else if (coatOpacity > 1e-6f) {
        // A pane: each face reflects at the crossing's own angle, and light reflected between
        // the faces leaves through the far one in part, (1 - f1)(1 - f2) t / (1 - f1 f2 t^2) for
        // a crossing that passes t, as the shadow rays of the other solver take it. Both faces
        // taken at 60 degrees passed 0.83 of the light a clear pane passes at 0.92.
        const float m = coatOpacity >= 1 ? 1 : coatOpacity;
        // A sheet's lobes can carry the same index on both sides, which alone would reflect
        // nothing, so both faces take the surface's fixed index as the inside of the pane.
        const Spectral8 inner = Spectral8::splat(surfaceBsdf.fixedIor);
        const WavelengthSet* set = entryLobe.shadingPoint->wavelengths;
        Spectral8 f1, f2;
        fresnel8(f1, float(c), *entryLobe.etaFrom, inner, nullptr, nullptr, set,
                 entryLobe.filmThickness, entryLobe.filmIor, 0);
        fresnel8(f2, float(c), *entryLobe.etaFrom, inner, nullptr, nullptr, set,
                 farLobe.filmThickness, farLobe.filmIor, 0);
        for (int i = 0; i < 8; ++i) {
            const float a = f1[i] * m, b = f2[i] * m, t = out[i];
            // Two faces reflecting 0.04 with m and t at 1 give 0.96 * 0.96 / (1 - 0.0016) = 0.923.
            // If both reflect everything and t is 1, d is 0 and the result is set to 0 instead of
            // being divided.
            const float d = 1 - a * b * t * t;
            out.set(i, d > 0 ? (1 - a) * (1 - b) * t / d : 0.0f);
        }
    }
    return true;
}

// Returns the medium entry the straight ray continues in; a hit that blocks returns null with
// transmittance unwritten. The result adds the stack's crossing, weighted by the opacity l, to the
// cutout's share 1 - l.
const MediumEntry* MaterialLayer::transmit(Spectral8& transmittance, void* pathState,
                                           double& distance, const Instance* instance,
                                           const double3& direction, const HitGeometry& hit,
                                           const Frame& frame, const UvSet* uvs,
                                           const MediumEntry* inside, const MediumEntry* outside,
                                           const void* unused, float opacityOverride) const {
    if (!layerNode) {
        return Material::transmit(transmittance, pathState, distance, instance, direction, hit,
                                  frame, uvs, inside, outside, unused, opacityOverride);
    }
    if (activeBsdf != &baseBsdf) return nullptr;  // subsurface and diffuse bases block

    EvalRecord record;
    initEvalRecord(record);
    // A negative override means that none was given, while 0 is a valid one and lets all light
    // through.
    const float l = opacityOverride >= 0 ? opacityOverride
                                         : factorAt(record, instance, opacityInput, uvs, opacity);
    const float m = factorAt(record, instance, surfaceOpacityInput, uvs, surfaceOpacity);
    const auto* set = static_cast<const WavelengthSet*>(pathState);

    // The stack's own crossing, in a scratch record of the hit.
    Spectral8 crossing;
    bool crosses = false;
    // Without wavelengths or an entry for the near medium no crossing is worked out, and only the
    // cutout's 1 - l can pass.
    if (set && inside) {
        ShadingPoint sp;
        sp.wavelengths = set;
        sp.evalCtx = &record;
        LayerMedium medium;
        const bool transmissive = baseBsdf.transmits();
        if (hasMedium) {
            if (transmittanceInput.connected() && instance)
                setupEvalCtx(record, *instance, transmittanceInput, uvs, false);
            setAbsorption(medium, &record, *set, !transmissive || baseBsdf.fixedIor != 0);
            medium.albedo = LayeredMaterial::albedo;
            // Lengths are counted in thicknesses here, so the cap is the per-thickness limit
            // itself.
            medium.thickness = 1;
            medium.maxLength = kMaxLengthPerThickness;
        }
        // Index pointers such as &coat.ior refer into these scratch lobes, so nothing prepared
        // from them may outlive this block.
        MsaLobe coat{}, base{};
        const Spectral8* in = &inside->eta;
        const Spectral8* out = outside ? &outside->eta : nullptr;
        if (transmissive) {
            // With an outside entry the ray meets the base first and leaves through the coat;
            // without one it enters through the coat. The choice of entry and far lobe below
            // depends on the same test.
            if (out) {
                surfaceBsdf.prepareLobe(&coat, &sp, hasSubstrate ? &coat.ior : out, out, 3, true);
                baseBsdf.prepareLobe(&base, &sp, in,
                                     hasSubstrate || dielectricBase ? &coat.ior : out, 3, true);
            } else {
                surfaceBsdf.prepareLobe(&coat, &sp, in, hasSubstrate ? nullptr : in, 3,
                                        !hasSubstrate);
                if (dielectricBase) {
                    baseBsdf.prepareLobe(&base, &sp, &coat.ior, in, 3, true);
                } else if (hasSubstrate) {
                    baseBsdf.prepareLobe(&base, &sp, &coat.ior, nullptr, 3, true);
                } else {
                    baseBsdf.prepareLobe(&base, &sp, in, in, 3, true);
                    base.filmIor = coat.filmIor;
                }
            }
        } else if (out) {
            baseBsdf.prepareLobe(&base, &sp, &base.ior, nullptr, 3, false);
            // The coat is not prepared in this branch, but as the far lobe its etaTo is
            // dereferenced by the index comparison in stackTransmittance.
            coat.etaTo = in;
        } else {
            surfaceBsdf.prepareLobe(&coat, &sp, in, nullptr, 3, false);
            baseBsdf.prepareLobe(&base, &sp, &coat.ior, nullptr, 3, false);
        }
        const double3 local = {dot(frame.tangent, direction), dot(frame.bitangent, direction),
                               dot(frame.normal, direction)};
        const double len = std::sqrt(dot(local, local));
        const double3 d = {local.x / len, local.y / len, local.z / len};
        const MsaLobe& entry = out ? base : coat;
        const MsaLobe& far = out ? coat : base;
        crosses = stackTransmittance(crossing, medium, entry, far, d, m);
    }

    distance = 0;
    if (crosses) {
        // An opacity of 0.8 and a crossing of 0.9 give 0.72 + 0.2 = 0.92.
        transmittance = l >= 1 ? crossing : crossing * l + Spectral8::splat(1 - l);
    } else {
        if (l >= 1) return nullptr;
        transmittance = Spectral8::splat(1 - l);
    }
    return outside ? outside : inside;
}

// Needs the lobes and the medium from setupShading in the payload, and comes before
// sampleBidirectional, which dispatches on the same stack().
void MaterialLayer::beginSampling(BidirSampleList& list, ShadingPoint& sp) const {
    if (!layerNode) return substrate.beginSampling(list, sp);
    switch (stack()) {
        case Stack::kSubsurface:
            return beginSamplingSubsurface(list, sp);
        case Stack::kRefractive:
            return beginSamplingRefractive(list, sp);
        case Stack::kOpaque:
            // The trailing 0 goes to a parameter that beginSamplingOpaque leaves unnamed and does
            // not read.
            return beginSamplingOpaque(list, sp, 0);
        case Stack::kSheet:
            return beginSamplingSheet(list, sp);
    }
}

void MaterialLayer::sample(ScatterSample& out, RandomManager& rng, ShadingPoint& sp) const {
    // The CPU solver does not drive layered materials of the legacy solver.
    if (layerNode) {
        // A zero pdf marks the sample as unusable; no other field is written.
        out.pdf = 0;
        return;
    }
    substrate.sample(out, rng, sp);
}

void MaterialLayer::sampleBidirectional(BidirSampleList& list, ShadingPoint& sp) const {
    if (!layerNode) return substrate.sampleBidirectional(list, sp);
    switch (stack()) {
        case Stack::kSubsurface:
            return sampleSubsurface(list, sp);
        case Stack::kRefractive:
            return sampleRefractive(list, sp);
        case Stack::kOpaque:
            return sampleOpaque(list, sp, 0);
        case Stack::kSheet:
            return sampleSheet(list, sp);
    }
}

// With a layer node the list stays untouched, so the stack contributes nothing through this call.
void MaterialLayer::evaluate(MaterialEvaluate& list, ShadingPoint& sp, const float3& wi,
                             const float3& faceNormal) const {
    if (!layerNode) substrate.evaluate(list, sp, wi, faceNormal);
}

}  // namespace hl::korvel
