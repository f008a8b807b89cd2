/*
 * Applies the diffraction of the lens aperture to an image held as three planes. applyDiffraction
 * reads the optional grating mask, initDiffraction draws the aperture on a grid, and
 * buildDiffraction turns the power spectrum of that drawing into three kernels, for X, Y and Z.
 * Each plane is then convolved with its own kernel. The order matters: the mask must be read
 * before the aperture is drawn, and the kernel spectra must exist before the convolution.
 */
#include <algorithm>
#include <cmath>

#include "hl/log.h"
#include "hl/time.h"
#include "korvel/core/camera/diaphragm.h"
#include "korvel/core/color/spectrum.h"
#include "korvel/core/image/grating_image_lock.h"
#include "korvel/core/image/image_complex.h"
#include "korvel/core/image/lens_effects.h"
#include "korvel/core/image/line_bands.h"
#include "korvel/core/runtime/dev_switches.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/output.h"

namespace hl::korvel {

using korvel_sdk::Node;

namespace {

inline void report(const LensProgress& progress, float value, uint32_t stage, uint32_t count) {
    if (progress) progress(value, stage, count);
}

// Mirrors the digits of s behind the point, so the result lies in 0 to 1. For s = 6 in base 2,
// binary 110 becomes 0.011: 0 + 0.25 + 0.125 = 0.375. Zero gives 0.
double radicalInverse(uint32_t s, uint32_t base) {
    double inv = 1.0 / base, f = inv, r = 0.0;
    for (; s; s /= base, f *= inv) r += f * (s % base);
    return r;
}

constexpr float kDiffractionBlur = 0.57735026f;

}  // namespace

// Chooses the grid size and the width of the square it covers, in the unit of focalLength. The
// factor 1.4848 is 4096 * 0.0003625, so the loop repeats the first formula with a doubled n, at
// most once. For 50 mm at f/8 and a 36 mm sensor, q is 0.66, then 1.32 at 8192, and the window is
// 2 * 1.32 * 3.125 = 8.25 mm. The lower limit of 1.01 keeps the aperture inside the window.
void diffractionGrid(float focalLength, float fStop, float sensorSide, uint32_t& n, float& window) {
    const float d = focalLength / fStop;
    const float r = d * 0.5f;
    n = 4096;
    float q = 2.0f / (sensorSide * d) * focalLength * 1.4848f;
    while (q < 1.01f && n < 8192) {
        n *= 2;
        q = 2.0f / (sensorSide * d) * focalLength * (float(n) * 0.0003625f);
    }
    window = 2.0f * std::max(q, 1.01f) * r;
}

// Accepts three-byte elements only. On failure the mask is released, so an earlier grating cannot
// remain in use.
bool gratingMaskFromBuffer(const hl::BufRef& buffer, ImageFloat& mask) {
    const uint64_t stride = buffer.stride ? buffer.stride : buffer.typeSize();
    if (!buffer.ptr || buffer.count == 0 || stride != 3) {
        mask.release();
        return false;
    }
    // The buffer carries no width, so it is read as a square: 10 elements give side 3, and the
    // last one is ignored.
    const uint64_t side = uint64_t(std::sqrt(double(buffer.count)));
    if (side == 0 || side > 0xFFFF || !mask.create({uint32_t(side), uint32_t(side)}) ||
        !mask.data) {
        mask.release();
        return false;
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer.ptr) + buffer.offset;
    for (uint64_t i = 0; i < side * side; ++i) {
        const uint8_t* b = bytes + 3 * i;
        // The factor is 1/765, which maps three bytes of 255 to 1.
        mask.data[i] = float(b[0] + b[1] + b[2]) * 0.0013071897f;
    }
    return true;
}

// 0 is curved, 1 is straight blades, and 2, the round disc, covers everything else, including a
// missing lens.
int32_t LensEffects::apertureShape() const {
    const Node l = lens();
    const hl::String shape = l ? l.input("aperture").input("shape").asString() : "";
    if (shape == "curved") return 0;
    if (shape == "straight") return 1;
    return 2;
}

Node LensEffects::findGratingFilter() const {
    const Node l = lens();
    if (!l) return Node();
    const korvel_sdk::Input filters = l.input("filters");
    const uint64_t count = filters.inputCount();
    for (uint64_t i = 0; i < count; ++i) {
        const Node f = filters.input(i).asNode();
        if (f && f.type() == "gratingFilter") return f;
    }
    return Node();
}

// No grating filter is a valid state: it clears the old mask and returns true. False means that a
// filter exists but its buffer gave no mask. The buffer is read under the shared grating lock.
bool LensEffects::readGratingFilter() {
    const Node g = findGratingFilter();
    if (!g) {
        gratingRotationValue = 0.0f;
        grating.release();
        return true;
    }
    gratingRotationValue = float(g.input("rotation").asReal()) * float(M_PI) / 180.0f;
    std::lock_guard<std::mutex> lock(gratingImageMutex());
    return gratingMaskFromBuffer(g.output("outBuffer").asBuffer(), grating);
}

void LensEffects::rasterizeAperture(ImageFloat& out, const ImageFloat* mask, float amplitude,
                                    float radius, float window, uint32_t n,
                                    uint32_t workers) const {
    if (!out.resizeZeroed({n, n}) || n == 0) return;
    const float fn = float(n);
    auto clampGrid = [&](float v) { return uint32_t(std::clamp(v, 0.0f, fn - 1.0f)); };
    // The cells around the aperture, one extra on each side. With n = 4096, window = 4 and radius
    // = 1, lo is 1024 - 1 = 1023 and hi is 3072 + 1 = 3073. Cells outside stay at zero.
    const uint32_t lo = clampGrid(std::floor(fn * (window / 2 - radius) / window) - 1.0f);
    const uint32_t hi = clampGrid(std::floor(fn * (window / 2 + radius) / window) + 1.0f);
    if (hi <= lo) return;

    ImageFloat g;
    const bool masked = mask && mask->data;
    // Works on a copy, so the caller's mask keeps its size and angle. The copy is scaled to span
    // exactly the cells lo to hi.
    if (masked) {
        g.copy(*mask);
        g.rotate(gratingRotationValue);
        g.resizeToSquare(hi - lo);
    }
    const int32_t shape = apertureShape();
    // The radius is in millimetres, but the sample points below are scaled to metres, hence the
    // 1e-6 on the square.
    const float r2 = radius * radius * 1.0000001e-6f;
    const float span = float(hi - lo);

    // 25 samples per pixel on the (2, 3) Halton points.
    float su[25], sv[25];
    for (uint32_t s = 0; s < 25; ++s) {
        su[s] = float(radicalInverse(s, 2));
        sv[s] = float(radicalInverse(s, 3));
    }
    runLineBands(hi - lo, workers, [&](uint32_t, uint32_t first, uint32_t last) {
        for (uint32_t x = lo + first; x <= lo + last; ++x) {
            for (uint32_t y = lo; y <= hi; ++y) {
                float sum = 0.0f;
                for (uint32_t s = 0; s < 25; ++s) {
                    const float gx = float(x) + su[s], gy = float(y) + sv[s];
                    const float px = (gx * window / fn - window / 2) * 0.001f;
                    const float py = (gy * window / fn - window / 2) * 0.001f;
                    float v = 0.0f;
                    if (shape == 1) {
                        if (insideConvexPolygon({px, py}, polygon.data, polygon.size))
                            v = amplitude;
                    } else if (shape == 2) {
                        if (px * px + py * py < r2) v = amplitude;
                    }
                    if (masked && v != 0.0f)
                        v *= g.sampleBilinear((gx - float(lo)) / span, (gy - float(lo)) / span);
                    if (v > 1e-4f) sum += v;
                }
                // The mean gives soft edges: a cell with 10 of its 25 samples inside gets 0.4 of
                // the amplitude.
                out.at(x, y) = sum / 25.0f;
            }
        }
    });
    out.convolveGaussian({5, 5}, 0.70710677f);
}

bool LensKernels::buildDiffraction(const ImageFloat& aperture, uint32_t kernelSize, uint32_t n,
                                   uint32_t wavelengthCount, float longestWavelength,
                                   float sensorSide, uint32_t workers) {
    const uint32_t m = kernelSize;
    if (n == 0 || m < 2 || wavelengthCount < 2) return false;
    // Rounds n up to a power of two for the transform: 4096 stays, 5000 becomes 8192.
    const uint32_t c = 1u << bitLength(n - 1);

    // Power spectrum of the aperture, zero frequency in the middle.
    ImageFloat p;
    {
        ImageComplex spectrum;
        if (!aperture.toComplexPadded(spectrum, {c, c}, workers)) return false;
        if (!p.create({c, c}) || !p.fromComplexPower(spectrum, float(c) * float(c))) return false;
    }
    p.convolveGaussian({3, 3}, kDiffractionBlur);
    // Takes the middle n cells out of the padded spectrum. With n = 5000 and c = 8192 that is 1596
    // to 6595; with n equal to c nothing is cut.
    const int32_t from = int32_t(c / 2 - n / 2), to = int32_t(c / 2 + n / 2 - 1);
    p.crop({from, from}, {to, to});
    if (m < c)
        p.downsample({m, m});
    else
        p.resize({m, m});
    if (p.width != m || p.height != m) return false;
    p.multiply(1.0f / p.maxValue());

    ImageFloat k[3];
    for (ImageFloat& img : k)
        if (!img.resizeZeroed({m, m})) return false;

    // One quadrant of the spectral pattern; the rest is its mirror image.
    const float pixel = sensorSide / float(m), half = sensorSide / 2;
    const uint32_t quadrant = m / 2;
    runLineBands(quadrant, workers, [&](uint32_t, uint32_t first, uint32_t last) {
        TabulatedSpectrum spectrum;
        if (!Spectrum::setWavelengths(spectrum, wavelengthCount, 380.0, 725.0)) return;
        for (uint32_t y = first; y <= last; ++y) {
            const float py = (float(y) + 0.5f) * pixel - half;
            for (uint32_t x = 0; x < quadrant; ++x) {
                const float px = (float(x) + 0.5f) * pixel - half;
                for (uint32_t i = 0; i < wavelengthCount; ++i) {
                    // Wavelength in mm; shorter wavelengths see the pattern magnified.
                    const float lambda = float(spectrum.wavelengths[i]) * 1e-6f;
                    // At the longest wavelength s is 1 and the pattern is read in place. At 380 nm
                    // with a longest one of 725 nm, s is 1.91, so the sample comes from 1.91 times
                    // as far from the centre.
                    const float s = longestWavelength / lambda;
                    const float tx = (s * px + half) / pixel - 0.5f;
                    const float ty = (s * py + half) / pixel - 0.5f;
                    const int64_t ix = int64_t(tx), iy = int64_t(ty);
                    // The cast rounds toward zero, so -0.5 and -1.5 become 0 and -1; the lower
                    // limits are therefore tested on tx and ty themselves. Points beyond the
                    // pattern add no light.
                    const bool inside =
                        tx > -1.0f && ty > -1.0f && ix < int64_t(m) && iy < int64_t(m);
                    spectrum.values[i] =
                        inside ? p.sampleBilinear(tx / float(m), ty / float(m)) : 0.0f;
                }
                const float3 xyz = Spectrum::toXYZ(spectrum);
                k[0].at(x, y) = xyz.x;
                k[1].at(x, y) = xyz.y;
                k[2].at(x, y) = xyz.z;
            }
        }
    });
    for (ImageFloat& img : k) {
        // The mirror fills the whole image only for an even m, which initDiffraction provides by
        // doubling the resolution.
        for (uint32_t y = 0; y < quadrant; ++y) {
            for (uint32_t x = 0; x < quadrant; ++x) {
                const float v = img.at(x, y);
                img.at(m - 1 - x, y) = v;
                img.at(x, m - 1 - y) = v;
                img.at(m - 1 - x, m - 1 - y) = v;
            }
        }
        img.convolveGaussian({3, 3}, kDiffractionBlur);
    }

    uint2 lo, hi;
    // The bounds come from the Y plane alone and crop all three, so the kernels keep one size and
    // centre. applyDiffraction relies on this when it uses one offset for all planes.
    if (k[1].trimBounds(1e-9f, lo, hi)) {
        for (ImageFloat& img : k)
            img.crop({int32_t(lo.x), int32_t(lo.y)}, {int32_t(hi.x), int32_t(hi.y)});
    }
    for (const ImageFloat& img : k)
        if (!img.data) return false;

    bool ok = true;
    for (int i = 0; i < 3; ++i) {
        if (!kernels[i].setImage(k[i], true)) return false;
        kernelSizes[i] = kernels[i].image.size();
        const uint2 size = lensTransformSize(kernelSizes[i], {m, m});
        if (size.x == 0 || size.y == 0 || size.x > kMaxLensTransformSide ||
            size.y > kMaxLensTransformSide) {
            hl::logError("Diffraction needs a %ux%u transform; the largest is %ux%u.", size.x,
                         size.y, kMaxLensTransformSide, kMaxLensTransformSide);
            return false;
        }
        // computeSpectrum stands before ok so that it still runs for the remaining kernels after
        // one has failed.
        ok = kernels[i].computeSpectrum(size, workers) && ok;
    }
    return ok;
}

bool LensEffects::initDiffraction(const LensProgress& progress, uint32_t workers, uint32_t stage,
                                  uint32_t stageCount) {
    if (isDevMode() && grating.data) grating.saveDebugImage("dif.png", 255.0f, true);
    report(progress, 0.0f, stage, stageCount);

    const float f = float(lensFocalLength() * 1000.0);
    const float fStop = float(exposureFStop());
    const float radius = f / fStop * 0.5f;
    const Node s = sensorNode(), cam = camera();
    const korvel_sdk::Vec2 sensorMm = s ? s.input("size").asVec2() : korvel_sdk::Vec2{};
    // The size input is in millimetres already: metres x 1000.
    const float sensorSide = float(std::max(sensorMm.x, sensorMm.y));
    const korvel_sdk::Vec2 res = cam ? cam.input("resolution").asVec2() : korvel_sdk::Vec2{};
    const double longest = std::max(std::round(res.x), std::round(res.y));
    // Written as negated comparisons so that NaN is refused too. The upper limit keeps the doubled
    // resolution within 32 bits.
    if (!(f > 0.0f) || !(sensorSide > 0.0f) || !(longest >= 1.0) || longest > 1e6) {
        hl::logError("Diffraction needs a focal length, a sensor size and a resolution.");
        return false;
    }
    const uint32_t m = 2 * uint32_t(longest);

    uint32_t n = 0;
    float window = 0.0f;
    diffractionGrid(f, fStop, sensorSide, n, window);
    ImageFloat a;
    rasterizeAperture(a, grating.data ? &grating : nullptr, 1.0f, radius, window, n, workers);
    // An aperture that came out black stops here, before its spectrum is divided by its peak
    // value.
    if (!a.data || a.maxValue() < 1e-8f) return false;
    if (isDevMode()) a.saveDebugImage("apMap.png", 255.0f, true);
    report(progress, 0.15f, stage, stageCount);
    report(progress, 0.2f, stage, stageCount);
    return diffraction.buildDiffraction(a, m, n, 32, 0.000725f, sensorSide, workers);
}

void LensEffects::applyDiffraction(ImageFloat& x, ImageFloat& y, ImageFloat& z,
                                   const LensProgress& progress, uint32_t workers, uint32_t stage,
                                   uint32_t stageCount) {
    report(progress, 0.0f, stage, stageCount);
    if (apertureShape() == 0) {
        hl::logWarning("Curved-blade aperture does not currently support diffraction.");
        return;
    }
    hl::logInfo("Initialize diffraction data...");
    hl::sys::Time start;
    // The result can be ignored: after a failed read the mask is released, and the aperture is
    // drawn without a grating.
    readGratingFilter();
    const bool ready = initDiffraction(progress, workers, stage, stageCount);
    hl::logInfo("  %s", start.elapsedToString().buf());
    if (!ready) return;

    report(progress, 0.9f, stage, stageCount);
    hl::logInfo("Compute diffraction...");
    start = hl::sys::Time();
    const uint2 offset{diffraction.kernelSizes[0].x / 2, diffraction.kernelSizes[0].y / 2};
    ImageFloat* planes[3] = {&x, &y, &z};
    const float after[3] = {0.93f, 0.96f, 0.99f};
    for (int i = 0; i < 3; ++i) {
        // The convolution reads from a copy and writes to a separate result, so a plane whose
        // convolution fails keeps its old pixels.
        const ImageFloat copy(*planes[i]);
        ImageFloat result;
        if (copy.data &&
            convolveWithKernel(diffraction.kernels[i].spectrum, copy, offset, workers, result))
            *planes[i] = std::move(result);
        report(progress, after[i], stage, stageCount);
    }
    hl::logInfo("  %s", start.elapsedToString().buf());
}

}  // namespace hl::korvel
