#pragma once

#include <cstdint>

#include "korvel/core/color/spectral8.h"

// The interface every scattering lobe of the layered materials shares. Materials embed their
// lobes by value; evaluation and sampling of a prepared lobe are plain functions on its per-hit
// record.
namespace hl::korvel {

struct ShadingPoint;

/// The per-hit record of one lobe, inside the material's part of the shading point's payload.
/// Every lobe record begins with these four fields; the rest is the class's own.
struct BsdfLobe {
    const Spectral8* etaFrom = nullptr;  ///< index on the incident side
    const Spectral8* etaTo = nullptr;    ///< index on the far side
    ShadingPoint* shadingPoint = nullptr;
    const Spectral8* extinction = nullptr;  ///< extinction coefficient, or null
};

/// A scattering lobe: what it does, and the preparation of its per-hit record.
class Bsdf {
public:
    virtual bool reflects() const = 0;
    virtual bool transmits() const = 0;
    /// Refracts with its own per-wavelength index.
    virtual bool refractsSpectrally() const = 0;
    virtual bool hasFixedIor() const = 0;
    /// 0 diffuse .. 1 mirror, along the roughest and the smoothest direction.
    virtual float minSmoothness() const = 0;
    virtual float maxSmoothness() const = 0;
    /// The colour comes from a connected input and is evaluated per hit.
    virtual bool colorIsConnected() const = 0;
    /// Bytes of the class's lobe record, which the material reserves in its payload.
    virtual unsigned lobeRecordSize() const = 0;
    /// Evaluates the lobe's inputs at a hit and fills its record. Each class reads the arguments
    /// it needs (the indices, the driving wavelength, whether to hand over an interior medium).
    virtual bool prepareLobe(BsdfLobe* lobe, ShadingPoint* shadingPoint, const Spectral8* etaFrom,
                             const Spectral8* etaTo, uint8_t wavelengthIndex,
                             bool setInterior) const = 0;
    virtual float reservedFactorA() const { return 0; }
    virtual float reservedFactorB() const { return 0; }
    virtual void reservedHook() const {}

protected:
    // Lobes live inside their material and are destroyed with it, never through this base.
    ~Bsdf() = default;
};

}  // namespace hl::korvel
