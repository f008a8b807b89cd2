/*
 * Adds random noise to an RGB image, either with one fixed deviation or with a deviation that
 * grows with the pixel's value. ImageNoise::apply stores the parameters in the object and picks
 * the method, which gives forEachPixel a function for a single pixel. Each pixel has its own
 * random stream, so the result does not depend on how the pool divides the image. Because apply
 * overwrites the object's fields, one object must not serve two calls at the same time.
 */
#include "korvel/core/ksi/image_noise.h"

#include <algorithm>
#include <cmath>

#include "hl/log.h"
#include "korvel/core/ksi/film_grain.h"
#include "korvel/core/runtime/region_pool.h"
#include "korvel/core/util/numeric.h"

namespace hl::korvel {

namespace {

inline float unitClamp(float v) { return std::max(std::min(v, 1.0f), 0.0f); }

// Runs pixel(base, noisy, rng) for every pixel on a pool made for the call; the pixel's
// stream is the seed's, offset by the pixel index.
template <class Pixel>
bool forEachPixel(ImageFloat3& output, const ImageFloat3& input, uint32_t seed, float chromaticity,
                  const Pixel& pixel) {
    if (output.width != input.width || output.height != input.height || !input.data) {
        logError("Image noise: the output image is not the input's size.");
        return false;
    }
    ThreadRegionPoolT<ThreadRegion> pool;
    if (!pool.create(0)) return false;
    const uint32_t width = input.width;
    return pool.run({0, 0}, {input.width, input.height}, false, [&](ThreadRegion& w) {
        do {
            const uint32_t n = w.pixel.x + width * w.pixel.y;
            // The shift gives each seed 2^26 = 67,108,864 stream numbers: seed 1 and pixel 3845
            // give 67,112,709. Streams of neighbouring seeds stay apart as long as the image has
            // no more pixels than that. The cast comes first so that the seed's high bits survive
            // the shift.
            hl::PcgRng rng((uint64_t(seed) << 26) + n, 0);
            // A copy, so the pixel function may change base; the mix below then uses the changed
            // value.
            float3 base = input.data[n], noisy;
            pixel(base, noisy, rng);
            output.data[n] = mixChromaticity(base, noisy, chromaticity);
        } while (w.advance());
    });
}

}  // namespace

bool ImageNoise::apply(ImageFloat3& output, const ImageFloat3& input, uint32_t seed,
                       const ImageNoiseParams& params) {
    sigma = params.sigma;
    poissonScale = params.poissonScale;
    chromaticity = params.chromaticity;
    type = params.type;
    // Any type other than 1 and 2 returns true and leaves output as it was; the input is not
    // copied into it.
    if (type == 1) return gaussian(output, input, seed);
    if (type == 2) return poisson(output, input, seed);
    return true;
}

bool ImageNoise::gaussian(ImageFloat3& output, const ImageFloat3& input, uint32_t seed) {
    const float s = sigma;
    return forEachPixel(output, input, seed, chromaticity,
                        [s](float3& base, float3& noisy, hl::PcgRng& rng) {
                            // The three channels draw from one stream in turn, so changing their
                            // order changes the image a seed gives.
                            noisy.x = unitClamp(Rng::nextGaussian(rng, base.x, s));
                            noisy.y = unitClamp(Rng::nextGaussian(rng, base.y, s));
                            noisy.z = unitClamp(Rng::nextGaussian(rng, base.z, s));
                        });
}

bool ImageNoise::poisson(ImageFloat3& output, const ImageFloat3& input, uint32_t seed) {
    const float k = poissonScale;
    return forEachPixel(output, input, seed, chromaticity,
                        [k](float3& base, float3& noisy, hl::PcgRng& rng) {
                            // Values of 1 or more count as 0.9999; the change is measured
                            // from there.
                            base = {std::min(base.x, 0.9999f), std::min(base.y, 0.9999f),
                                    std::min(base.z, 0.9999f)};
                            auto draw = [&](float m) {
                                // The variance is proportional to the value: with k = 0.1, m =
                                // 0.25 gives a deviation of 0.05 and m = 0.81 gives 0.09. The test
                                // keeps negative values away from the square root.
                                const float dev = m > 0.0f ? std::sqrt(m) * k : 0.0f;
                                return unitClamp(Rng::nextGaussian(rng, m, dev));
                            };
                            noisy.x = draw(base.x);
                            noisy.y = draw(base.y);
                            noisy.z = draw(base.z);
                        });
}

}  // namespace hl::korvel
