/*
 * Turns accumulated samples into the displayed image and measures its energy. mergeIlluminances
 * scales the sums by the sample counts into luminanceImage, and with light groups also into
 * lightGroupXyz; generateImage then reads those, so the merge has to come first. generateImage
 * collects exposure, tone mapping, sharpness and noise settings under the mirrored-inputs lock and
 * hands the work to ksi. checkIterationEnergy reads ksi.display and therefore belongs after an
 * image has been made.
 */
#include "korvel/core/vantor/cpu/image_generation.h"

#include <algorithm>

#include "hl/log.h"
#include "korvel/core/engine/vantor_cpu_dummy.h"
#include "korvel/core/scene/scene.h"
#include "korvel/core/vantor/cpu/solver.h"
#include "korvel_sdk/input.h"

// From the accumulated samples to the image the observers see.
namespace hl::korvel::vantor::cpu {

float meanEnergy(ThreadRegionPoolT<ThreadRegion>& pool, const ImageFloat3& image, uint2 origin,
                 uint2 size, float* rowSums) {
    // Also keeps the division at the end away from a zero pixel count.
    if (size.x == 0 || size.y == 0 || !image.data) return 0.0f;
    // One worker sums a whole row and the rows are added in order: the total, and the mode
    // change it decides, do not depend on how the workers shared the image.
    pool.run({0, 0}, {1, size.y}, false, [&](ThreadRegion& w) {
        do {
            // The pool runs over a 1 x size.y strip, so w.pixel.y counts rows from the region's
            // top and the origin is added here. Each row writes its own rowSums slot, which needs
            // no locking.
            const float3* row = image.data + origin.x + size_t(origin.y + w.pixel.y) * image.width;
            float sum = 0.0f;
            for (uint32_t x = 0; x < size.x; ++x) sum += row[x].x + row[x].y + row[x].z;
            rowSums[w.pixel.y] = sum;
        } while (w.advance());
    });
    float total = 0.0f;
    for (uint32_t y = 0; y < size.y; ++y) total += rowSums[y];
    // The channels are summed, not averaged: a region filled with (0.5, 0.5, 0.5) gives 1.5.
    return total / (float(size.x) * float(size.y));
}

// Without a scene the multipliers keep their last values. The lock is held while the live groups
// are read, so an edit cannot land between two of them.
void Solver::refreshLightGroupMultipliers() {
    const Scene* core = owner ? owner->coreScene : nullptr;
    if (!core) return;
    const auto lock = lockMirroredInputs();
    const korvel_sdk::InputVector groups = core->lighting.liveLightGroups();
    for (uint32_t g = 0; g < lightGroupCount; ++g)
        lightGroups[g].multiplier = liveLightGroupMultiplier(groups, g);
}

// The returned object holds the lock, so the caller must keep it in a variable for as long as it
// reads. Without an owner it is an empty lock. The mutex is recursive, which lets generateImage
// call imageExposure while already holding it.
std::unique_lock<std::recursive_mutex> Solver::lockMirroredInputs() const {
    return owner ? owner->lockMirroredInputs() : std::unique_lock<std::recursive_mutex>();
}

// ISO 200, a shutter value of 100 and a transmittance of 0.5 give 200 x 0.01 / 100 x 0.5 = 0.01.
float Solver::imageExposure() {
    const auto lock = lockMirroredInputs();
    // Binding re-reads the filters too.
    if (owner) lensEffects.update(owner->scene);
    const double shutter = lensEffects.exposureShutter();
    // Written as a negated comparison so that NaN, like zero and negatives, falls back to a
    // neutral exposure of 1.
    if (!(shutter > 0.0)) return 1.0f;
    return float(lensEffects.exposureIso() * 0.01 / shutter * lensEffects.ndTransmittance());
}

void Solver::mergeIlluminances(ThreadRegionPoolT<ThreadRegion>& pool) {
    const uint32_t width = xyzImage.width, height = xyzImage.height;
    const uint32_t* counts = ksi.sampleCounts.data;
    // The counts are indexed with xyzImage's width, so a count image of another width would pair
    // sums with the wrong pixels.
    if (!counts || !luminanceImage.data || ksi.sampleCounts.width != width) return;
    const uint32_t width2 = luminanceImage.width;
    if (lightGroupCount > 0) {
        // Multipliers are applied here, not during accumulation, so a changed light group shows at
        // the next merge without new samples.
        refreshLightGroupMultipliers();
        pool.run({0, 0}, {2 * width, 2 * height}, false, [&](ThreadRegion& w) {
            do {
                const uint32_t s = w.pixel.x, t = w.pixel.y;
                const size_t pixel = s / 2 + size_t(t / 2) * width;
                const size_t sub = s + size_t(t) * width2;
                // The count belongs to the whole pixel, while a sub-pixel receives about a quarter
                // of its samples, hence the 4. With 16 samples, d is 0.25, and a sub-pixel sum of
                // 2 becomes 0.5.
                const float d = 4.0f / float(counts[pixel]);
                float luminance = 0.0f;
                for (uint32_t g = 0; g < lightGroupCount; ++g)
                    luminance += d * lightGroups[g].multiplier * lightGroups[g].luminance.data[sub];
                luminanceImage.data[sub] = luminance;
                // The four sub-pixels share one XYZ: the first writes it.
                if ((s | t) & 1) continue;
                // Only even s and even t get here: sub-pixel (6, 4) writes pixel (3, 2), and (7,
                // 4) does not, so no two workers write one entry. The continue above still
                // evaluates w.advance().
                float3 c{};
                for (uint32_t g = 0; g < lightGroupCount; ++g) {
                    const float m = d * lightGroups[g].multiplier;
                    const float3& v = lightGroups[g].xyz.data[pixel];
                    c = {c.x + m * v.x, c.y + m * v.y, c.z + m * v.z};
                }
                lightGroupXyz.data[pixel] = c;
            } while (w.advance());
        });
        return;
    }
    // Whole rows, one bucket at a time: the row stays in cache and the loops vectorise, with
    // each sub-pixel's sum taken in the same bucket order as before.
    pool.run({0, 0}, {2 * width, 2 * height}, true, [&](ThreadRegion& w) {
        // Loops over the region's rows itself and writes their full width, so regions must not
        // split a row between workers.
        for (uint32_t t = w.regionOrigin.y; t < w.regionEnd.y; ++t) {
            float* out = luminanceImage.data + size_t(t) * width2;
            // The buckets are added on top of this, so without the reset the previous merge would
            // be counted again.
            std::fill_n(out, 2 * width, 0.0f);
            for (const ImageFloat& bucket : bucketLuminance) {
                const float* in = bucket.data + size_t(t) * width2;
                for (uint32_t s = 0; s < 2 * width; ++s) out[s] += in[s];
            }
            const uint32_t* rowCounts = counts + size_t(t / 2) * width;
            // The factors amount to 4 / count, as in the light-group route: 16 samples give 32 /
            // 16 x 0.125 = 0.25.
            for (uint32_t s = 0; s < 2 * width; ++s)
                out[s] = out[s] * (32.0f / float(rowCounts[s / 2])) * 0.125f;
        }
    });
}

void Solver::generateImage(ThreadRegionPoolT<ThreadRegion>& pool, EnumGenerateMode mode,
                           bool denoise, bool shown, bool posted) {
    // A null luminance selects luminanceImage. With light groups the XYZ must be their weighted
    // mix, to agree with the luminance merged from the same multipliers.
    generateImage(pool, nullptr, lightGroupCount > 0 ? &lightGroupXyz : nullptr, mode, denoise,
                  shown, posted);
}

void Solver::postImage() {
    if (!imagePending) return;
    // Cleared before notifying, so an observer that leads back here does not announce the same
    // image twice.
    imagePending = false;
    ksi.completeShownImages();
    if (owner) owner->notify(ksi, hl::String());
}

void Solver::checkIterationEnergy(ThreadRegionPoolT<ThreadRegion>& pool) {
    // The rows are sized by the set-up: an image of a set-up that failed is not measured.
    if (productionMode.measuresEnergy() && energyRows.size >= regionSize.y)
        productionMode.checkEnergy(
            meanEnergy(pool, ksi.display, regionOrigin, regionSize, energyRows.data));
}

void Solver::generateImage(ThreadRegionPoolT<ThreadRegion>& /*pool*/, const ImageFloat* luminance,
                           const ImageFloat3* xyz, EnumGenerateMode mode, bool denoise, bool shown,
                           bool posted) {
    // An image still pending is announced before its successor is made, and before this call takes
    // the lock, so observers do not run under it.
    postImage();
    Scene* core = owner ? owner->coreScene : nullptr;
    Camera* camera = core ? core->activeCamera : nullptr;
    // A camera implies a scene and an owner, which is why owner is used below without further
    // tests.
    if (!camera) {
        hl::logError("No camera to make the render's image with.");
        return;
    }
    if (!luminance) luminance = &luminanceImage;
    if (!xyz) xyz = &xyzImage;
    // Nothing below tells an observer anything: the edits wait until the image is made.
    const auto lock = lockMirroredInputs();
    const float exposure = imageExposure();

    // Sensor: tone mapping, sharpness, then sensor noise or film grain.
    const korvel_sdk::Node sensor = core->cameraNode.input("sensor").asNode();
    // Has to precede the read of activeTonemapping further down, which would otherwise reflect
    // older sensor settings.
    camera->sensor.updateTonemapping(sensor);
    const float sharpness = sensor ? float(sensor.input("sharpness").asReal()) : 0.0f;
    // Limits sharpness to 0 to 100: 250 becomes 100, while a negative or NaN value becomes 0.
    ksi.setSharpness(sharpness > 0.0f ? std::min(sharpness, 100.0f) : 0.0f);
    // Both effects are switched off first and at most one is enabled below, so changing from grain
    // to noise leaves no grain behind.
    ksi.setImageNoise(false, hl::String(), 0.0f, 0.0f);
    ksi.setFilmGrain(false, 0.0f, 0.0f, 0.0f);
    const korvel_sdk::Node noise = settings.input("noiseAndGrain").asNode();
    if (noise && noise.isTypeOf(hl::String("sensorNoise"))) {
        ksi.setImageNoise(true, noise.input("type").asString(),
                          float(noise.input("weight").asReal()),
                          float(noise.input("chromaticity").asReal()));
    } else if (noise && noise.isTypeOf(hl::String("filmGrain"))) {
        ksi.setFilmGrain(true, float(noise.input("averageRadius").asReal()) * 0.125f,
                         float(noise.input("deviation").asReal()) * 0.25f,
                         float(noise.input("chromaticity").asReal()));
    }
    denoiseImage = denoise;
    const bool useGpu = settings.input("useGpu").asBool();

    const Tonemapping* tonemapping = camera->sensor.activeTonemapping;
    if (!tonemapping) {
        hl::logError("The camera has no tone mapping to make the render's image with.");
        return;
    }
    // This route returns before applyNoiseAndGrain and finishDisplayImage. A draft that is not
    // shown takes the general route below, with its last argument true.
    if (mode == EnumGenerateMode::draft && shown) {
        // The shown draft converts its rows for display as it makes them.
        ksi.generateShownPreview(useGpu, *tonemapping, *xyz, *luminance, regionOrigin, regionSize,
                                 exposure, owner->pass, owner->colorSpace(), true, posted);
        return;
    }
    ksi.generateImageFromPRO_CPU(
        useGpu, *tonemapping, *xyz, *luminance, regionOrigin, regionSize, exposure,
        mode == EnumGenerateMode::final32 ? ksi::EnumTonemappingMode::keepAboveOne
                                          : ksi::EnumTonemappingMode::limitToOne,
        mode == EnumGenerateMode::draft);

    if (!shown) return;
    // Interim images skip noise and grain. For final ones the effect goes in before
    // finishDisplayImage, so the displayed result contains it.
    if (mode == EnumGenerateMode::final || mode == EnumGenerateMode::final32)
        ksi.applyNoiseAndGrain();
    ksi.finishDisplayImage(owner->pass, owner->colorSpace(), true, posted);
}

}  // namespace hl::korvel::vantor::cpu
