/*
 * Prepares one hit on a standard material for shading. Without a coat it fills a single lobe for
 * the active BSDF; with one it fills a layered payload, reading the coat and its medium first and
 * then preparing the coat lobe and the base lobe. Each lobe gets the refractive indices on its two
 * sides, chosen by the base type, by whether the hit counts as opaque below and by whether there
 * is a substrate.
 */
#include <algorithm>

#include "korvel/core/materials/lobe_inputs.h"
#include "korvel/core/materials/material_std.h"
#include "korvel/core/runtime/random_manager.h"

namespace hl::korvel {

bool MaterialStd::setupShading(ShadingPoint& sp, RandomManager& rng, const float3& wo,
                               const float3& faceNormal, const Spectral8* etaFrom,
                               const Spectral8* etaTo, unsigned wavelengthIndex,
                               bool keepNormal) const {
    if (!Material::setupShading(sp, rng, wo, faceNormal, etaFrom, etaTo, wavelengthIndex,
                                keepNormal))
        return false;
    const auto wl = uint8_t(wavelengthIndex);
    // The payload is a bare lobe on this path and a StdLayerPayload below, so code that reads it
    // must make the same hasCoat test first.
    if (!hasCoat()) {
        activeBsdf->prepareLobe(sp.payloadAs<BsdfLobe>(), &sp, etaFrom, etaTo, wl, true);
        return true;
    }

    auto* p = sp.payloadAs<StdLayerPayload>();
    p->pending = 0;  // nothing of an earlier walk waits to be formed
    if (!activeTransmits) sp.flags |= ShadingPoint::kNoEtaTo;
    // Read after the flag may have been set just above: a base that doesn't transmit always counts
    // as opaque, a transmitting one only if the flag was there already.
    const bool opaqueBelow = (sp.flags & ShadingPoint::kNoEtaTo) != 0;

    p->surfaceOpacityValue = readCoatAtHit(p->medium, p->coatSkipped, sp, rng, !activeTransmits);
    p->layerEtaFrom = etaFrom;

    // The indices on each side of coat and base, by base and by the side the path continues on.
    MsaLobe& coat = p->coatLobe;
    const Spectral8* E = etaFrom;
    const Spectral8* T = sp.etaTo;
    // Points into the coat lobe itself, so a base lobe given N sees what prepareCoat left there.
    // That is why the coat is prepared before the base in every case.
    const Spectral8* N = &coat.ior;
    const bool skipped = p->coatSkipped != 0;
    auto prepareCoat = [&](const Spectral8* from, const Spectral8* to, const Spectral8* skipEta,
                           bool clearK) {
        surfaceBsdf.prepareLobe(&coat, &sp, from, to, wl, false);
        if (skipped) hideCoat(coat, *skipEta, clearK);
    };
    switch (base) {
        case Base::kSubsurface: {
            sp.flags |= ShadingPoint::kVolumeBoundary;
            RwLobe* lobe = p->subsurfaceLobe();
            if (opaqueBelow) {
                prepareCoat(E, E, E, true);
                bssdf.prepareLobe(lobe, &sp, N, nullptr, wl, true);
                p->exitEta = lobe->etaTo;
            } else {
                prepareCoat(T, T, T, false);
                bssdf.prepareLobe(lobe, &sp, N, T, wl, true);
            }
            break;
        }
        case Base::kOrenNayar:
            prepareCoat(E, E, E, true);
            orenNayar.prepareLobe(p->baseLobe(), &sp, N, nullptr, wl, true);
            break;
        case Base::kMicrofacet: {
            BsdfLobe* lobe = p->baseLobe();
            // This test must come first: opaqueBelow also holds whenever activeTransmits is false,
            // so such a base would otherwise fall into the next two branches.
            if (!activeTransmits) {
                prepareCoat(E, E, E, true);
                baseBsdf.prepareLobe(lobe, &sp, N, T, wl, true);
                p->exitEta = E;
            } else if (opaqueBelow && hasSubstrate) {
                prepareCoat(E, nullptr, E, false);
                baseBsdf.prepareLobe(lobe, &sp, N, nullptr, wl, true);
                // Taken from the lobe, so it can be read only once prepareLobe has run.
                p->exitEta = lobe->etaTo;
            } else if (opaqueBelow) {
                prepareCoat(E, E, E, false);
                baseBsdf.prepareLobe(lobe, &sp, E, E, wl, true);
                static_cast<MsaLobe*>(lobe)->filmIor = coat.filmIor;
                p->exitEta = lobe->etaTo;
            } else if (hasSubstrate) {
                prepareCoat(N, T, T, false);
                baseBsdf.prepareLobe(lobe, &sp, E, N, wl, true);
                p->exitEta = coat.etaTo;
            } else {
                prepareCoat(T, T, T, false);
                baseBsdf.prepareLobe(lobe, &sp, E, T, wl, true);
                p->exitEta = coat.etaTo;
            }
            break;
        }
    }
    return true;
}

}  // namespace hl::korvel
