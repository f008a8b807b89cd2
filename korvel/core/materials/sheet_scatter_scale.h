#pragma once

// The scale that makes a white scattering sheet lose and gain nothing. Its scatter is
// f(wo, wl) = (1 - r(wo)) (1 - r(wl)) p(wo, wl) s(wo) s(wl): what enters through a face (1 - r)
// leaves through one of them, the faces' inner reflections scattering again, and f stays
// symmetric, so a lamp's light and a dome's light are kept alike. r is a face's Fresnel term F
// (scattered light meets one face at a time; what it turns back scatters again) and p the
// Schlick phase density.
namespace hl::korvel {

/// s at |cos| absCosine against the sheet's normal, for the remapped Schlick parameter k
/// (`SchlickPhase::remapAnisotropy`) and the faces' index ratio eta (inside over outside; 1 for
/// faces that reflect nothing). Read from a table formed on first use.
float sheetScatterScale(float absCosine, float k, float eta);

/// The light end of what the faces keep inside: a lamp at |cos| absCosine sends in that share
/// of it over the share a diffuse light sends in, for faces of index ratio eta (1 where they
/// keep nothing). A scatter turns light back toward the face it entered by, which keeps the
/// more of it the more grazing its way; seen from a lamp the kept light follows that, not the
/// lamp's cosine alone.
float sheetKeptLightEnd(float absCosine, float k, float eta);

/// For faces that reflect nothing (eta 1): the share of the scatter p s(in) s(out) |cos out|
/// from a direction at |cos| absCosine that turns back to the side it came from.
float sheetScatterBackShare(float absCosine, float k);
/// An upper bound of |cos| s(|cos|) over every cosine, for eta 1.
float sheetScatterPeak(float k);

}  // namespace hl::korvel
