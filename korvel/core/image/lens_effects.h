#pragma once

#include <cstdint>
#include <functional>

#include "korvel/core/image/convolution_kernel.h"
#include "korvel/core/image/image_float.h"
#include "korvel/core/runtime/core_vector.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/scene.h"

namespace hl::korvel {

class Tonemapping;

/// Progress of a lens effect: (fraction of the current stage, stage index, stage count). May be
/// empty.
using LensProgress = std::function<void(float value, uint32_t stage, uint32_t stageCount)>;

/// The largest transform side of a lens-effect convolution (8192^2 complex values: 512 MiB).
inline constexpr uint32_t kMaxLensTransformSide = 8192;

/// Three convolution kernels with their spectra: X, Y and Z for diffraction; bloom uses only
/// the middle one for every plane.
struct LensKernels {
    ConvolutionKernel kernels[3];
    uint2 kernelSizes[3];
    /// The bloom parameters the kernel was built with; -1 before the first build.
    float bloomUniform = -1.0f;
    float bloomVertical = -1.0f;

    /// Builds the n x n glare kernel (plus the vertical streak), trims it and takes its spectrum
    /// at a size where planes of `planeSize` do not wrap around. False when that transform would
    /// exceed kMaxLensTransformSide or fails.
    bool buildBloom(uint32_t n, uint2 planeSize, float uniform, float vertical, uint32_t workers);
    /// Builds the X, Y and Z diffraction kernels (kernelSize square) from the aperture image
    /// on its grid of n samples: its power spectrum, scaled per wavelength over
    /// `wavelengthCount` wavelengths from 380 nm to `longestWavelength` (mm) across a sensor
    /// side of `sensorSide` mm, integrated to XYZ.
    bool buildDiffraction(const ImageFloat& aperture, uint32_t kernelSize, uint32_t n,
                          uint32_t wavelengthCount, float longestWavelength, float sensorSide,
                          uint32_t workers);
};

/// The half angle of the bloom kernel (radians) for the sensor's bloom.uniform.
float bloomHalfAngle(float uniform);
/// The share of a pixel's colour that blooms, by its tonemapped luminance: a logistic step,
/// 1/2 at 1.3.
float bloomWeight(float mappedLuminance);
/// The kernel side for planes of `planeSize`: twice the longer side, at most 4096.
uint32_t bloomKernelSide(uint2 planeSize);
/// The transform size for a kernel of `kernelSize` over planes of `planeSize`: each side the
/// power of two 2^bitLength(kernel + plane - 1), so the linear convolution never wraps.
uint2 lensTransformSize(uint2 kernelSize, uint2 planeSize);

/// The grid n and window width W (mm) of the aperture image for focal length f (mm), f-number
/// N and sensor side S (mm): the window whose transform spans S at 725 nm, never narrower than
/// 1.01 aperture diameters.
void diffractionGrid(float focalLength, float fStop, float sensorSide, uint32_t& n, float& window);

/// A grating filter's output buffer as a square transmission mask (mean of three bytes / 255).
/// False, with the mask empty, unless the buffer holds data with a 3-byte stride.
bool gratingMaskFromBuffer(const hl::BufRef& buffer, ImageFloat& mask);

/// What the image pipelines need from the scene's camera beyond the camera itself: the ND
/// transmittance, the exposure in effect, and the lens effects (bloom and aperture
/// diffraction) with the kernels they reuse. Updated on the render-update thread; the effects
/// run on the post-process thread. Not thread-safe.
class LensEffects {
public:
    LensEffects() = default;
    LensEffects(const LensEffects&) = delete;
    LensEffects& operator=(const LensEffects&) = delete;

    /// Stores the scene, rebuilds the aperture polygon and the switches.
    void update(korvel_sdk::Scene scene);
    /// Recomputes the two switches and the ND transmittance.
    void updateFilters();

    bool isEnabled() const { return diffractionOn || bloomOn; }
    bool diffractionEnabled() const { return diffractionOn; }
    bool bloomEnabled() const { return bloomOn; }
    float ndTransmittance() const { return ndTransmittanceValue; }
    /// The sensor's bloom.uniform in [0, 10] and bloom.vertical in [0, 1].
    float bloomUniform() const;
    float bloomVertical() const;
    korvel_sdk::Node sensorNode() const;

    // Exposure in effect (ISO 100 exposure values).
    double exposureShutter() const;
    double exposureFStop() const;
    double exposureIso() const;
    double cameraShutter() const;
    /// f-number of lens step 0, at least 0.01.
    double lensFStop() const;
    /// Focal length of lens step 0 in metres.
    double lensFocalLength() const;

    /// Adds bloom to the three XYZ planes (equal sizes). The kernel is built on first use and
    /// kept until `clearBloom`. Planes are left unchanged when the kernel cannot be built.
    void applyBloom(ImageFloat& x, ImageFloat& y, ImageFloat& z, const LensProgress& progress,
                    const Tonemapping* tonemapping, uint32_t workers, uint32_t stage,
                    uint32_t stageCount);
    /// Makes the next bloom rebuild its kernel (the bloom parameters changed).
    void clearBloom() { bloomInitialised = false; }
    bool initBloom(uint2 planeSize, uint32_t workers);

    /// Replaces each plane by its convolution with the aperture's diffraction kernel, rebuilt at
    /// every call. A curved-blade aperture is refused with a warning.
    void applyDiffraction(ImageFloat& x, ImageFloat& y, ImageFloat& z, const LensProgress& progress,
                          uint32_t workers, uint32_t stage, uint32_t stageCount);
    /// 0 curved blades, 1 straight blades, 2 circular.
    int32_t apertureShape() const;
    /// The first "gratingFilter" of the lens filters, or a null node.
    korvel_sdk::Node findGratingFilter() const;
    /// Sets the grating rotation and mask; false when a grating filter's buffer is unusable.
    bool readGratingFilter();
    bool initDiffraction(const LensProgress& progress, uint32_t workers, uint32_t stage,
                         uint32_t stageCount);
    /// The aperture on an n x n grid of window W (mm) around the axis, radius R (mm), times the
    /// grating mask when given: 25 samples per pixel, then a small Gaussian blur.
    void rasterizeAperture(ImageFloat& out, const ImageFloat* mask, float amplitude, float radius,
                           float window, uint32_t n, uint32_t workers) const;

    const Vector<float2>& aperturePolygon() const { return polygon; }
    const LensKernels& bloomKernels() const { return bloom; }
    const LensKernels& diffractionKernels() const { return diffraction; }
    float gratingRotation() const { return gratingRotationValue; }
    const ImageFloat& gratingMask() const { return grating; }

private:
    korvel_sdk::Node camera() const;
    korvel_sdk::Node lens() const;

    mutable korvel_sdk::Scene scene;
    Vector<float2> polygon;
    float gratingRotationValue = 0.0f;
    float ndTransmittanceValue = 1.0f;
    bool diffractionOn = false;
    bool bloomOn = false;
    LensKernels diffraction;
    ImageFloat grating;
    LensKernels bloom;
    bool bloomInitialised = false;
    bool bloomReady = false;
};

}  // namespace hl::korvel
