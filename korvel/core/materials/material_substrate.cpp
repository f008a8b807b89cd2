/*
 * Implements a material made of one uncoated lobe: subsurface, Oren-Nayar or microfacet. The
 * node's type picks the kind; update reads the parameters into the matching BSDF member, and
 * prepare points activeBsdf at that member and sizes the shading point for its lobe record.
 * setupShading then writes the lobe into the shading point's payload, and sampling, evaluation and
 * albedo read it back. These compare activeBsdf with the members' addresses to know which lobe
 * type the payload holds, so prepare has to run before any of them, and again if the node changes
 * kind.
 */
#include "korvel/core/materials/material_substrate.h"

#include <algorithm>

#include "hl/string.h"
#include "korvel/core/materials/fresnel.h"
#include "korvel/core/runtime/random_manager.h"
#include "korvel/core/util/vector_ops.h"

namespace hl::korvel {

SubstrateKind substrateKindOf(const korvel_sdk::Node& node) {
    const bool conductor = node.isTypeOf(hl::String("conductor"));
    const bool dielectric = node.isTypeOf(hl::String("dielectric"));
    const bool complex = node.isTypeOf(hl::String("complexMaterial"));
    // A node that answers to several types gets the first match, so subsurface wins over
    // orenNayar, and both win over the three microfacet types.
    if (node.isTypeOf(hl::String("subsurface"))) return SubstrateKind::kSubsurface;
    if (node.isTypeOf(hl::String("orenNayar"))) return SubstrateKind::kOrenNayar;
    if (conductor || dielectric || complex) return SubstrateKind::kMicrofacet;
    return SubstrateKind::kNone;
}

void readBareSubstrate(Material& m, SubstrateKind kind, BssdfRW& bssdf, BsdfMSA& bsdf,
                       BsdfOrenNayar& orenNayar) {
    const korvel_sdk::Node& node = m.node;
    switch (kind) {
        case SubstrateKind::kSubsurface:
            bssdf.setup(node);
            m.minSmoothness = m.maxSmoothness = 0;
            m.sides = Material::kTransmits;
            break;
        case SubstrateKind::kOrenNayar:
            orenNayar.setup(node);
            m.minSmoothness = m.maxSmoothness = 0;
            m.sides = Material::kReflects;
            break;
        // Takes kNone as well as kMicrofacet, so a caller has to turn unsupported nodes away
        // beforehand, as MaterialSubstrate::update does.
        default:
            bsdf.setup(node, 3);
            m.minSmoothness = bsdf.minSmoothness();
            m.maxSmoothness = bsdf.maxSmoothness();
            // A conductor only reflects.
            m.sides = node.isTypeOf(hl::String("conductor"))
                          ? Material::kReflects
                          : Material::kReflects | Material::kTransmits | Material::kBothLayered;
            break;
    }
    // Clamped while still 64 bits wide, so the narrowing can't wrap: an input of 5000000000
    // becomes 1000000, where a bare cast would give 705032704.
    m.priority =
        int32_t(std::clamp<int64_t>(node.input("priority").asInt(false), -1000000, 1000000));
    m.componentCount = 1;
}

MaterialSubstrate::MaterialSubstrate(const korvel_sdk::Node& materialNode)
    : Material(materialNode) {
    update();
}

bool MaterialSubstrate::update() {
    const SubstrateKind kind = substrateKindOf(node);
    // Leaves before anything is written, so a node of an unsupported type keeps the settings read
    // earlier.
    if (kind == SubstrateKind::kNone) return false;
    updateBase(node);
    readBareSubstrate(*this, kind, bssdf, bsdf, orenNayar);
    return true;
}

void MaterialSubstrate::prepare() {
    switch (substrateKindOf(node)) {
        case SubstrateKind::kSubsurface:
            activeBsdf = &bssdf;
            break;
        case SubstrateKind::kOrenNayar:
            activeBsdf = &orenNayar;
            break;
        default:
            activeBsdf = &bsdf;
            break;
    }
    // Depends on the lobe type just chosen, so it must follow the switch; a shading point sized
    // for one kind may not hold another's record.
    shadingPointSize = uint32_t(ShadingPoint::kHeaderSize + activeBsdf->lobeRecordSize());
    flags |= kPrepared;
}

namespace {

// Lets the double-precision tests cut at exactly the same value as the float ones; a double
// literal 1e-6 would differ slightly from the widened float.
constexpr double kCosEpsilonD = Material::kCosEpsilon;  // the float 1e-6 widened

double3 widened(const float3& v) { return {v.x, v.y, v.z}; }

}  // namespace

bool MaterialSubstrate::setupShading(ShadingPoint& sp, RandomManager& rng, const float3& wo,
                                     const float3& faceNormal, const Spectral8* etaFrom,
                                     const Spectral8* etaTo, unsigned wavelengthIndex,
                                     bool keepNormal) const {
    if (!Material::setupShading(sp, rng, wo, faceNormal, etaFrom, etaTo, wavelengthIndex,
                                keepNormal)) {
        return false;
    }
    // Runs after the base class has set up the shading point, because the lobe is prepared from
    // it. The payload is written for activeBsdf's type and must be read as that type.
    activeBsdf->prepareLobe(sp.payloadAs<BsdfLobe>(), &sp, etaFrom, etaTo, uint8_t(wavelengthIndex),
                            true);
    return true;
}

void MaterialSubstrate::sample(ScatterSample& out, RandomManager& rng, ShadingPoint& sp) const {
    if (activeBsdf == &bsdf) {
        Spectral8 F;
        bsdf.sampleAtHit(out, F, rng, *sp.payloadAs<MsaLobe>(), sp.woLocal);
    } else if (activeBsdf == &bssdf) {
        float2 u;
        rng.sample2Df(u);
        diffuseTransmissionSample(out, *sp.payloadAs<RwLobe>(), u.x, u.y);
    } else {
        float2 u;
        rng.sample2Df(u);
        if (!orenNayarSample(out, u.x, u.y, sp.woLocal, *sp.payloadAs<OrenNayarLobe>())) {
            // A zero density marks the failed draw. The shading point isn't linked on this path,
            // so callers must check pdf before using the rest.
            out.pdf = 0;
            return;
        }
    }
    out.shadingPoint = &sp;
}

void MaterialSubstrate::sampleBidirectional(BidirSampleList& list, ShadingPoint& sp) const {
    // Only when checkCosine is set is a view from below or along the surface refused here;
    // otherwise the sign of the cosine is left to the lobe's own sampler.
    if (list.checkCosine && sp.woLocal.z < kCosEpsilon) return;
    if (list.unsupported) return;
    BidirSample& entry = list.sample;
    const double3 wo = widened(sp.woLocal);
    bool ok;
    if (activeBsdf == &bsdf) {
        Spectral8 F;
        // A conductor's compensation takes the path's side, as its connections do.
        const bool radiance = bsdf.microfacet.transmissive ? list.checkCosine : !list.lightPath;
        ok = bsdf.sampleBidirectional(entry, F, *list.sampler, *sp.payloadAs<MsaLobe>(), wo,
                                      {list.u1, list.u2}, radiance, list.conductorMode);
    } else if (activeBsdf == &bssdf) {
        // The viewer's side was tested above: entering the medium is refused no further.
        ok = diffuseTransmissionSampleBidir(entry, *sp.payloadAs<RwLobe>(), list.u1, list.u2,
                                            false);
    } else {
        ok = orenNayarSampleBidir(entry, list.u1, list.u2, wo, *sp.payloadAs<OrenNayarLobe>());
    }
    if (!ok) return;
    entry.shadingPoint = &sp;
    // Set only on success. The entry may have been partly written by a failed sampler, so readers
    // must go by count, which a failure leaves as it was.
    list.count = 1;
}

void MaterialSubstrate::evaluate(MaterialEvaluate& list, ShadingPoint& sp, const float3& wi,
                                 const float3& faceNormal) const {
    // The absolute value lets views from either side through and drops only those near grazing.
    if (std::fabs(sp.woLocal.z) < kCosEpsilon) return;
    float3 local;
    if (!localDirection(local, wi, faceNormal, sp)) return;
    // Appending already counts the entry, so it waits until the direction is accepted, and a later
    // rejection has to take the count back.
    Contribution* entry = list.append();
    if (!entry) return;
    float smoothness = 0;
    if (activeBsdf == &bsdf) {
        const MsaLobe& lobe = *sp.payloadAs<MsaLobe>();
        bsdf.connectFloat(*entry, local, sp.woLocal, lobe, -1);
        // The rougher axis decides: roughness 0.2 by 0.5 gives a smoothness of 0.5.
        smoothness = 1 - std::max(lobe.roughness.x, lobe.roughness.y);
    } else if (activeBsdf == &bssdf) {
        diffuseTransmissionEvaluate(*entry, local);
    } else {
        orenNayarEvaluate(*entry, local, sp.woLocal, *sp.payloadAs<OrenNayarLobe>());
    }
    if (entry->pdf < kCosEpsilon) {
        --list.count;
        return;
    }
    entry->shadingPoint = &sp;
    entry->smoothness = smoothness;
}

void MaterialSubstrate::evaluateBidirectional(BidirEvaluate& list, const double3& wi,
                                              const double3& faceNormal, ShadingPoint& sp) const {
    // With radiance set the cosine keeps its sign, so a view at -0.3 is refused; without it the
    // same view counts as 0.3 and goes on.
    const double cosO = list.radiance ? sp.woLocal.z : std::fabs(sp.woLocal.z);
    if (cosO < kCosEpsilonD) return;
    double3 local;
    if (!localDirection(local, wi, faceNormal, sp)) return;
    BidirContribution* entry = list.append();
    if (!entry) return;
    const double3 wo = widened(sp.woLocal);
    bool ok;
    float smoothness = 0;
    if (activeBsdf == &bssdf) {
        ok = diffuseTransmissionEvaluateBidir(*entry, local, wo);
    } else if (activeBsdf == &orenNayar) {
        orenNayarEvaluateBidir(*entry, local, wo, *sp.payloadAs<OrenNayarLobe>());
        ok = entry->pdfForward >= kCosEpsilonD;
    } else {
        const MsaLobe& lobe = *sp.payloadAs<MsaLobe>();
        bsdf.connect(*entry, local, wo, lobe, list.radiance, list.conductorMode, -1);
        ok = entry->pdfForward >= kCosEpsilonD;
        // The factor keeps smoothness above zero at full roughness: 1 gives 0.01 and 0.5 gives
        // 0.505, slightly more than evaluate reports for the same lobe.
        smoothness = 1 - 0.99f * std::max(lobe.roughness.x, lobe.roughness.y);
    }
    if (!ok) {
        // Undoes the append, so the next contribution reuses this slot.
        --list.count;
        return;
    }
    entry->shadingPoint = &sp;
    entry->smoothness = smoothness;
}

bool MaterialSubstrate::albedo(Spectral8& out, const ShadingPoint& sp) const {
    if (activeBsdf == &bsdf) {
        const MsaLobe& lobe = *sp.payloadAs<MsaLobe>();
        // Judged by the rougher axis: 0.001 by 0.01 gets the Fresnel reflectance at normal
        // incidence (cosine 1), while 0.001 by 0.004 counts as a mirror and reports 1 in all eight
        // wavelengths.
        if (std::max(lobe.roughness.x, lobe.roughness.y) > 0.005f) {
            // A conductor's reflectance needs its extinction.
            fresnel8(out, 1.0f, *lobe.etaFrom, *lobe.etaTo, nullptr, lobe.extinction,
                     sp.wavelengths, lobe.filmThickness, lobe.filmIor, bsdf.microfacet.conductor);
        } else {
            out = Spectral8::splat(1);
        }
        return true;
    }
    if (activeBsdf == &bssdf) {
        out = sp.payloadAs<RwLobe>()->albedo;
        return true;
    }
    if (activeBsdf == &orenNayar) {
        out = sp.payloadAs<OrenNayarLobe>()->albedo;
        return true;
    }
    // Reached only when activeBsdf is none of the three members; out is then left unwritten.
    return false;
}

}  // namespace hl::korvel
