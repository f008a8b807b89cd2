/*
 * Reads the camera, lens and sensor settings from the scene and adds bloom to three colour planes.
 * update() stores the scene first, since the getters look their nodes up through it on each call,
 * then derives the aperture polygon and the effect switches. The first applyBloom() builds the
 * glare kernel and its spectrum; each call then weights the planes by brightness, convolves them
 * with that spectrum and adds the result back. The kernel's middle element is its origin, a
 * convention that building, trimming and applying have to share.
 */
#include "korvel/core/image/lens_effects.h"

#include <algorithm>
#include <cmath>

#include "hl/log.h"
#include "hl/time.h"
#include "korvel/core/camera/sensor.h"
#include "korvel/core/tonemap/tonemapping.h"
#include "korvel_sdk/input.h"

namespace hl::korvel {

using korvel_sdk::Node;

namespace {

inline void report(const LensProgress& progress, float value, uint32_t stage, uint32_t count) {
    if (progress) progress(value, stage, count);
}

}  // namespace

// ---- Settings and exposure ----

Node LensEffects::camera() const { return scene ? scene.camera() : Node(); }

// An absent scene or camera gives an empty Node, which the getters below test for before falling
// back to defaults.
Node LensEffects::lens() const {
    const Node cam = camera();
    return cam ? cam.input("lens").asNode() : Node();
}

Node LensEffects::sensorNode() const {
    const Node cam = camera();
    return cam ? cam.input("sensor").asNode() : Node();
}

void LensEffects::update(korvel_sdk::Scene newScene) {
    scene = newScene;
    const Node l = lens();
    if (l) {
        const korvel_sdk::Input aperture = l.input("aperture");
        const hl::String shape = aperture.input("shape").asString();
        if (shape == "curved" || shape == "straight") {
            const int64_t blades = aperture.input("blades").asInt();
            const float theta0 = float(aperture.input("rotation").asReal()) * float(M_PI) / 180.0f;
            // Radius = focal length / f-stop / 2: a focalLen of 50 becomes 0.05, and at an f-stop
            // of 2 the radius is 0.0125. The f-stop is the exposure one, so in "shutter" mode the
            // polygon follows the derived value.
            const float r = float(lensFocalLength() / exposureFStop() * 0.5);
            // The bounds keep a negative blade count from turning into a huge unsigned one and cap
            // the allocation at 65536 corners.
            const uint32_t n = uint32_t(std::clamp<int64_t>(blades, 0, 1 << 16));
            if (polygon.create(n)) {
                for (uint32_t i = 0; i < n; ++i) {
                    const float t = float(i) * 6.2831855f / float(n) + theta0;
                    polygon[i] = {r * std::cos(t), r * std::sin(t)};
                }
            }
        }
    } else {
        polygon.release();
    }
    updateFilters();
}

void LensEffects::updateFilters() {
    const Node l = lens(), s = sensorNode();
    const hl::String diffraction = l ? l.input("aperture").input("diffraction").asString() : "";
    // An empty string, which also stands for a missing lens, counts as off; any other value than
    // "never" switches diffraction on.
    diffractionOn = !diffraction.isEmpty() && diffraction != "never";
    const hl::String apply = s ? s.input("bloom").input("apply").asString() : "";
    bloomOn = !apply.isEmpty() && apply != "never";

    // Starts again from 1, so that repeated updates do not multiply onto the previous product.
    ndTransmittanceValue = 1.0f;
    if (l) {
        const korvel_sdk::Input filters = l.input("filters");
        const uint64_t count = filters.inputCount();
        for (uint64_t i = 0; i < count; ++i) {
            const Node f = filters.input(i).asNode();
            if (f && f.type() == "ndFilter")
                ndTransmittanceValue *= float(f.input("ndNumber").asReal());
        }
    }
    if (s) {
        const korvel_sdk::Input b = s.input("bloom");
        // Overrides the "apply" setting when both strengths are below 0.001, which spares building
        // a kernel with next to no effect.
        if (b.input("uniform").asReal() < 0.001 && b.input("vertical").asReal() < 0.001)
            bloomOn = false;
    }
}

float LensEffects::bloomUniform() const {
    const Node s = sensorNode();
    return s ? std::clamp(float(s.input("bloom").input("uniform").asReal()), 0.0f, 10.0f) : 0.0f;
}

float LensEffects::bloomVertical() const {
    const Node s = sensorNode();
    return s ? std::clamp(float(s.input("bloom").input("vertical").asReal()), 0.0f, 1.0f) : 0.0f;
}

double LensEffects::cameraShutter() const {
    const Node cam = camera();
    return cam ? cam.input("shutter").asReal() : 0.0;
}

double LensEffects::lensFStop() const {
    const Node l = lens();
    const double n = l ? l.input("steps").input(uint64_t(0)).input("fStop").asReal() : 0.0;
    // The floor keeps the f-stop usable as a divisor, also when there is no lens and n is 0.
    return std::max(n, 0.01);
}

double LensEffects::lensFocalLength() const {
    const Node l = lens();
    return l ? l.input("steps").input(uint64_t(0)).input("focalLen").asReal() * 0.001 : 0.0;
}

double LensEffects::exposureShutter() const {
    const Node cam = camera();
    // The three exposure getters each handle one mode and derive the one value that mode leaves
    // open: the shutter for "aperture", the f-stop for "shutter", the ISO for "both". In other
    // modes they return the plain settings. The first two pass a constant 100.0 and do not read
    // the sensor's iso.
    if (cam && cam.input("exposureMode").asString() == "aperture")
        return shutterForExposure(lensFStop(), 100.0, cam.input("ev").asReal());
    return cameraShutter();
}

double LensEffects::exposureFStop() const {
    const Node cam = camera();
    if (cam && cam.input("exposureMode").asString() == "shutter")
        return fStopForExposure(cameraShutter(), 100.0, cam.input("ev").asReal());
    return lensFStop();
}

double LensEffects::exposureIso() const {
    const Node cam = camera();
    if (cam && cam.input("exposureMode").asString() == "both")
        return isoForExposure(cameraShutter(), lensFStop(), cam.input("ev").asReal());
    const Node s = sensorNode();
    return s ? s.input("iso").asReal() : 0.0;
}

// ---- Bloom ----

float bloomHalfAngle(float uniform) {
    constexpr float kFourDegrees = 0.06981317f, kHalfDegree = 0.008726646f;
    constexpr float kWide = 26.17994f;  // 1500 degrees
    // Below 0.5 the angle falls linearly from 1500 degrees towards 4, reaching 752 at 0.5. At 0.75
    // the curved part has d = 0.875, which gives 191 degrees.
    float a0 = kWide, a1 = kFourDegrees, d = uniform;
    if (uniform >= 1.0f) {
        a0 = kFourDegrees;
        a1 = kHalfDegree;
        // Maps 1 to 10 onto 0 to 1, so the angle goes from 4 degrees to half a degree; a uniform
        // of 5.5 gives 2.25.
        d = std::clamp((std::min(uniform, 10.0f) - 1.0f) / 9.0f, 0.0f, 1.0f);
    } else if (uniform >= 0.5f) {
        // 0.5 at u = 0.5 and 1 at u = 1, so the angle is continuous at both ends.
        d = 4.0f * uniform - 1.0f - 2.0f * uniform * uniform;
    }
    return a0 + (a1 - a0) * d;
}

float bloomWeight(float mappedLuminance) {
    // The result is a smooth threshold, 1 / (1 + exp(10 * (1.3 - luminance))): about 0.05 at 1.0,
    // 0.5 at 1.3 and 0.95 at 1.6. Far above the threshold g is set to 0, so the weight is exactly
    // 1.
    const float f = 1.3f - mappedLuminance;
    const float g = f >= -80.0f ? std::exp(f) : 0.0f;
    return 1.0f / (1.0f + std::pow(g, 10.0f));
}

uint32_t bloomKernelSide(uint2 planeSize) {
    // Twice the longer side lets glare from one edge of the plane reach the opposite edge, until
    // the cap of 4096 cuts in: 1920 x 1080 gives 3840.
    return std::min<uint32_t>(2 * std::max(planeSize.x, planeSize.y), 4096);
}

uint2 lensTransformSize(uint2 kernelSize, uint2 planeSize) {
    auto side = [](uint32_t k, uint32_t p) {
        // k + p - 1 is the full length of a linear convolution; a shorter transform would wrap
        // glare round to the opposite edge. A kernel of 3840 on a plane of 1920 needs 5759 and
        // gets 8192.
        const uint64_t need = uint64_t(k) + p - 1;
        // A side of 0 reports a length whose power of two would not fit in 32 bits; buildBloom()
        // refuses it.
        return need >= (1ull << 31) ? 0u : 1u << bitLength(uint32_t(need));
    };
    return {side(kernelSize.x, planeSize.x), side(kernelSize.y, planeSize.y)};
}

bool LensKernels::buildBloom(uint32_t n, uint2 planeSize, float uniform, float vertical,
                             uint32_t workers) {
    bloomUniform = uniform;
    bloomVertical = vertical;
    ImageFloat k;
    if (n == 0 || !k.resizeZeroed({n, n})) return false;

    if (uniform > 0.0f) {
        // The photopic glare point-spread function of Spencer et al. (1995), its three weights
        // folded into the constants; theta in degrees reaches the half angle at the edges.
        const float degrees = bloomHalfAngle(uniform) * 57.29578f;
        const float fn = float(n);
        for (uint32_t j = 0; j < n; ++j) {
            const float dy = float(j) / fn - 0.5f;
            for (uint32_t i = 0; i < n; ++i) {
                const float dx = float(i) / fn - 0.5f;
                const float theta = 2.0f * degrees * std::sqrt(dx * dx + dy * dy);
                // The offset keeps the divisions finite at the centre, where theta is 0.
                const float t = theta + 0.02f;
                k.at(i, j) = 9.99498f / (t * t * t) +
                             1002240.0f * std::exp(-2500.0f * theta * theta) + 9.987061f / (t * t);
            }
        }
        // Normalising comes before the streak is added, so that `vertical` is measured against a
        // glare of sum 1.
        k.normalize();
    }
    if (vertical > 0.0f) {
        // Spread over n rows, the streak adds `vertical` in total. It runs through column n / 2,
        // where dx is 0 for the even sides that bloomKernelSide() gives.
        const float add = vertical / float(n);
        for (uint32_t j = 0; j < n; ++j) k.at(n / 2, j) += add;
    }

    uint2 lo, hi;
    // Dropping near-zero borders allows a smaller transform. Rings come off evenly, so for an even
    // n the origin n / 2 becomes size / 2 of the cropped kernel, the offset applyBloom() uses.
    // When nothing is left, trimBounds() has emptied k, so it is made again as n x n zeros.
    if (k.trimBounds(1e-11f, lo, hi)) {
        k.crop({int32_t(lo.x), int32_t(lo.y)}, {int32_t(hi.x), int32_t(hi.y)});
    } else if (!k.resizeZeroed({n, n})) {
        return false;
    }

    ConvolutionKernel& middle = kernels[1];
    if (!middle.setImage(k, true)) return false;
    kernelSizes[1] = middle.image.size();
    const uint2 p = lensTransformSize(kernelSizes[1], planeSize);
    if (p.x == 0 || p.y == 0 || p.x > kMaxLensTransformSide || p.y > kMaxLensTransformSide) {
        hl::logError("Bloom needs a %ux%u transform; the largest is %ux%u.", p.x, p.y,
                     kMaxLensTransformSide, kMaxLensTransformSide);
        // Releases any spectrum held from an earlier build, so that it cannot be paired with the
        // new kernel size.
        middle.spectrum.release();
        return false;
    }
    return middle.computeSpectrum(p, workers);
}

bool LensEffects::initBloom(uint2 planeSize, uint32_t workers) {
    return bloom.buildBloom(bloomKernelSide(planeSize), planeSize, bloomUniform(), bloomVertical(),
                            workers);
}

void LensEffects::applyBloom(ImageFloat& x, ImageFloat& y, ImageFloat& z,
                             const LensProgress& progress, const Tonemapping* tonemapping,
                             uint32_t workers, uint32_t stage, uint32_t stageCount) {
    report(progress, 0.0f, stage, stageCount);
    if (!bloomInitialised) {
        // Set before the attempt, so a failed build is not repeated on each call; bloomReady then
        // makes later calls return early. The spectrum is sized for the planes of this first call.
        bloomInitialised = true;
        hl::logInfo("Initialize bloom data...");
        const hl::sys::Time start;
        bloomReady = initBloom(x.size(), workers);
        hl::logInfo("  %s", start.elapsedToString().buf());
    }
    if (!bloomReady) return;
    if (!x.data || y.size().x != x.width || y.size().y != x.height || z.width != x.width ||
        z.height != x.height) {
        hl::logError("Bloom needs three planes of one size.");
        return;
    }

    report(progress, 0.25f, stage, stageCount);
    hl::logInfo("Compute bloom...");
    const hl::sys::Time start;
    ImageFloat weight;
    if (!weight.create(x.size()) || !weight.data) return;
    const uint64_t n = x.pixelCount();
    // The weights for the whole image are finished before the loop below adds bloom to x, because
    // they depend on all three planes. Sharing one weight per pixel keeps the colour of the light
    // that spreads.
    for (uint64_t i = 0; i < n; ++i) {
        float3 c{x.data[i], y.data[i], z.data[i]}, mapped = c;
        if (tonemapping) tonemapping->map(mapped, c);
        weight.data[i] = bloomWeight(mapped.y);
    }
    report(progress, 0.4f, stage, stageCount);
    report(progress, 0.5f, stage, stageCount);

    const ConvolutionKernel& k = bloom.kernels[1];
    const uint2 offset{bloom.kernelSizes[1].x / 2, bloom.kernelSizes[1].y / 2};
    ImageFloat* planes[3] = {&x, &y, &z};
    // Progress values reported after each plane; a negative entry means no report, since the last
    // plane is followed by the final 1.0.
    const float after[3][2] = {{0.6f, 0.7f}, {0.8f, 0.9f}, {-1, -1}};
    for (int p = 0; p < 3; ++p) {
        // The weighting is done on a copy, so the plane keeps its own light and gains the glare on
        // top. If the copy or the convolution fails, that plane is left as it was.
        ImageFloat t(*planes[p]), b;
        t.multiplyImage(weight);
        if (t.data && convolveWithKernel(k.spectrum, t, offset, workers, b)) planes[p]->addImage(b);
        for (float v : after[p])
            if (v >= 0) report(progress, v, stage, stageCount);
    }
    hl::logInfo("  %s", start.elapsedToString().buf());
    report(progress, 1.0f, stage, stageCount);
}

}  // namespace hl::korvel
