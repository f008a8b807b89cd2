#pragma once

#include <cstdint>

#include "korvel/core/color/spectral8.h"
#include "korvel/core/color/wavelength_set.h"

// Unpolarised Fresnel reflectance at the eight wavelengths of a sample. "Outer" is the side of
// the incident direction; the cosine is taken against the (micro)surface normal.
namespace hl::korvel {

/// Reflectance at each wavelength, clamped to [0, 1]. The formula follows from the arguments:
/// a film (thickness != 0, nm) over innerN + i innerK; a conductor against index 1
/// (innerK, conductorMode); a conductor below a dielectric (innerK only); absorbing media
/// (both k, or outerK only); else dielectrics on both sides. `wavelengths` is read by the film
/// only and may be null otherwise.
void fresnel8(Spectral8& out, float cosine, const Spectral8& outerN, const Spectral8& innerN,
              const Spectral8* outerK, const Spectral8* innerK, const WavelengthSet* wavelengths,
              float filmThickness, float filmIor, uint8_t conductorMode);

void fresnelDielectric8(Spectral8& out, float cosine, const Spectral8& eta1, const Spectral8& eta2);
void fresnelConductor8(Spectral8& out, float cosine, const Spectral8& n, const Spectral8& k);
void fresnelConductorIn8(Spectral8& out, float cosine, const Spectral8& eta1, const Spectral8& n,
                         const Spectral8& k);
void fresnelAbsorbing8(Spectral8& out, float cosine, const Spectral8& eta1, const Spectral8& kappa1,
                       const Spectral8& eta2, const Spectral8& kappa2);
void fresnelAbsorbingOuter8(Spectral8& out, float cosine, const Spectral8& eta1,
                            const Spectral8& kappa1, const Spectral8& eta2);
/// Outer eta1, a film of index filmIor and thickness (nm), base eta3 + i kappa3.
void fresnelThinFilm8(Spectral8& out, float cosine, const Spectral8& eta1, float filmIor,
                      float thickness, const Spectral8& eta3, const Spectral8& kappa3,
                      const Spectral8& lambda);

/// Dielectric reflectance from eta1 into eta2; 0 for equal indices, 1 beyond the critical angle.
float fresnelDielectric(float cosine, float eta1, float eta2);
/// The same, also writing the refracted cosine (0 on total reflection; left alone for equal
/// indices).
float fresnelDielectricCos(float& cosT, float cosine, float eta1, float eta2);

/// Reflectance of n + ik at normal incidence.
void conductorF0(Spectral8& out, const Spectral8& n, const Spectral8& k);

/// The complex index of a conductor that reflects the colour `rgb` at normal incidence, with the
/// sample's white as edge tint.
void artistConductorIor(const WavelengthSet& set, Spectral8& n, Spectral8& k, const float rgb[3]);

}  // namespace hl::korvel
