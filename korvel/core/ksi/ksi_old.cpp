/*
 * Keeps the sample sums of a render and turns the plain XYZ image into linear sRGB output on a
 * pool of threads. `create` sets up the sums, or keeps loaded ones that fit, while the `resize`
 * calls set up `resolved` and the output images. In the pool, `run` cuts the output into bands of
 * rows, each worker walks its band in `generateImageRows`, and an idle worker splits a busy one's
 * remaining pixels in `stealWork`. While a job runs, a worker's cursor and range may change only
 * under its atomic `claim`.
 */
#include "korvel/core/ksi/ksi_old.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#include "hl/log.h"
#include "korvel/core/color/color_conversions.h"
#include "korvel/core/runtime/assertions.h"

namespace hl::korvel {

namespace {

// An image without data is skipped, so callers may zero buffers that the current mode never
// allocated.
template <class T>
void zero(Vector2d<T>& image) {
    if (image.data) std::fill(image.data, image.data + size_t(image.width) * image.height, T{});
}

template <class T>
bool make(Vector2d<T>& image, uint64_t width, uint64_t height) {
    // Sizes arrive in 64 bits and are checked before narrowing: a width of 2^31 makes 2w + 1 =
    // 2^32 + 1, which would otherwise wrap to 1. An empty image counts as made even with a null
    // pointer.
    if (width > UINT32_MAX || height > UINT32_MAX) return false;
    return image.create({uint32_t(width), uint32_t(height)}) && (width * height == 0 || image.data);
}

uint32_t saturate32(uint64_t v) { return v > UINT32_MAX ? UINT32_MAX : uint32_t(v); }

}  // namespace

KsiOld::KsiOld() {
    imagePool.setTimeout(1000);
    computeReconstructionKernel(m_filter, m_sharpness);
}

// The workers reach this buffer through a raw pointer, so they must be gone before its members are
// destroyed.
KsiOld::~KsiOld() { imagePool.stopAndJoin(); }

void KsiOld::setSharpness(float value) {
    m_sharpness = value;
    computeReconstructionKernel(m_filter, value);
}

// Leaves `output`, `displayRgba8`, the tiles and the host lists alone.
void KsiOld::releaseBuffers() {
    radiance.release();
    intensity2x.release();
    counts.release();
    normal2x.release();
    albedo2x.release();
    resolved.release();
    releaseLensPlanes();
}

void KsiOld::releaseLensPlanes() {
    for (ImageFloat& p : lensPlanes) p.release();
}

// All three planes or none: a failed allocation frees those already made. A 1920 x 1080 render
// gets 3840 x 2160 planes with diffraction on.
bool KsiOld::createLensPlanes() {
    // Diffraction needs the subpixel detail; bloom alone works at output resolution.
    const uint64_t f = lensEffects.diffractionEnabled() ? 2 : 1;
    for (ImageFloat& p : lensPlanes) {
        if (!make(p, f * resolution.x, f * resolution.y)) {
            releaseLensPlanes();
            return false;
        }
    }
    return true;
}

bool KsiOld::create(uint2 res, float sharpness, SolverOld* solver) {
    // Loaded sums of another resolution cannot serve this render.
    if (loaded &&
        (radiance.width != uint64_t(res.x) + 1 || radiance.height != uint64_t(res.y) + 1 ||
         !counts.data || counts.width != res.x || counts.height != res.y)) {
        loaded = false;
    }
    if (!loaded) releaseBuffers();
    owner = solver;
    resolution = res;
    const uint64_t w = res.x, h = res.y;
    if (lensEffects.isEnabled() && !createLensPlanes()) return false;
    bool ok = true;
    if (!loaded) {
        // A 4 x 3 render gets 5 x 4 radiance, 9 x 7 intensity, 8 x 6 normals and albedo, and 4 x 3
        // counts.
        ok = make(radiance, w + 1, h + 1) && make(intensity2x, 2 * w + 1, 2 * h + 1) &&
             make(normal2x, 2 * w, 2 * h) && make(albedo2x, 2 * w, 2 * h) && make(counts, w, h);
    }
    ok = ok && make(output, w, h) && make(displayRgba8, w, h);
    if (!ok) {
        releaseBuffers();
        return false;
    }
    // Tile size does not depend on the resolution, so tiles from an earlier call are reused.
    for (ImageFloat3& t : tiles) {
        if (t.width != kTileWidth || t.height != kTileHeight) {
            if (!make(t, kTileWidth, kTileHeight)) {
                releaseBuffers();
                return false;
            }
        }
    }
    setSharpness(sharpness);
    if (owner) {
        // A loaded buffer keeps its hosts: dropping them would let a later merge count the
        // file's samples twice.
        const uint64_t id = ownerHostId();
        if (!loaded) {
            hostIds.release();
            hostSeconds.release();
        }
        uint64_t i = 0;
        while (i < hostIds.size && hostIds[i] < id) ++i;
        // Sorted insert into two parallel lists: with hosts 5 and 9, id 7 stops at i = 1, 9 moves
        // to index 2 along with its seconds, and 7 starts at 0 seconds. A host already listed
        // keeps its time.
        if (i == hostIds.size || hostIds[i] != id) {
            if (!hostIds.push_back(uint64_t(0)) || !hostSeconds.push_back(uint64_t(0))) {
                releaseBuffers();
                return false;
            }
            for (uint64_t k = hostIds.size - 1; k > i; --k) {
                hostIds[k] = hostIds[k - 1];
                hostSeconds[k] = hostSeconds[k - 1];
            }
            hostIds[i] = id;
            hostSeconds[i] = 0;
        }
    }
    // Zeroing past this point would erase the samples that the loaded file brought in.
    if (loaded) return true;
    zero(radiance);
    zero(intensity2x);
    zero(counts);
    zero(normal2x);
    zero(albedo2x);
    return true;
}

bool KsiOld::resizeXyz(uint2 res, bool border) {
    // With an unchanged resolution and an existing `resolved`, the old pixels stay; only a new
    // allocation is zeroed.
    if (res.x != resolution.x || res.y != resolution.y || !resolved.data) {
        resolution = res;
        releaseBuffers();
        const uint64_t b = border ? 2 : 0;
        if (!make(resolved, uint64_t(res.x) + b, uint64_t(res.y) + b) ||
            !make(output, res.x, res.y) || !make(displayRgba8, res.x, res.y)) {
            releaseBuffers();
            owner = nullptr;
            return false;
        }
        zero(resolved);
    }
    owner = nullptr;
    return true;
}

bool KsiOld::resize(uint2 res) { return resizeXyz(res, false); }

bool KsiOld::resizeWithBorder(uint2 res) { return resizeXyz(res, true); }

void KsiOld::clear() {
    if (!loaded) {
        zero(counts);
        zero(radiance);
        zero(intensity2x);
    }
    for (ImageFloat& p : lensPlanes) zero(p);
    zero(resolved);
    lensEffects.clearBloom();
}

// Existing counts are left untouched. A failed allocation is not reported, so a caller that needs
// counts has to test `hasCounts()` afterwards.
void KsiOld::ensureCounts(uint2 res) {
    if (counts.data) return;
    if (!make(counts, res.x, res.y)) return;
    // Past 2^32 - 1 iterations the count saturates rather than wraps.
    const uint32_t n = saturate32(header.iterations);
    std::fill(counts.data, counts.data + size_t(counts.width) * counts.height, n);
}

// The sum needs 64 bits: 1920 x 1080 pixels at 4096 samples already make 8,493,465,600. Without
// counts the result is 0.
uint64_t KsiOld::totalSamples() const {
    uint64_t sum = 0;
    const size_t n = size_t(counts.width) * counts.height;
    for (size_t i = 0; counts.data && i < n; ++i) sum += counts.data[i];
    return sum;
}

uint64_t KsiOld::totalHostSeconds(uint64_t& ownSeconds) const {
    ownSeconds = 0;
    const uint64_t id = ownerHostId();
    uint64_t sum = 0;
    for (uint64_t i = 0; i < hostSeconds.size; ++i) {
        sum += hostSeconds[i];
        // The owner's time is also part of the total: seconds 30 and 12 with the owner second
        // return 42 and set `ownSeconds` to 12.
        if (owner && i < hostIds.size && hostIds[i] == id) ownSeconds = hostSeconds[i];
    }
    return sum;
}

uint32_t KsiOld::imageCount(bool denoise) const {
    if (!counts.data) return 1;
    uint32_t n =
        1 + (lensEffects.diffractionEnabled() ? 1 : 0) + (lensEffects.bloomEnabled() ? 1 : 0);
    // Denoising adds a step only next to a lens effect: diffraction, bloom and denoising make 4,
    // denoising alone stays at 1.
    if (n > 1 && denoise) ++n;
    return n;
}

korvel_sdk::Image KsiOld::toImage(const hl::String& name) const {
    (void)name;  // the SDK image carries no name
    // Both pointers go out with the size of `output`, so `displayRgba8` must have the same
    // dimensions.
    return korvel_sdk::Image(output.width, output.height,
                             reinterpret_cast<hl::math::RgbaT<unsigned char>*>(displayRgba8.data),
                             reinterpret_cast<hl::math::RgbT<float>*>(output.data));
}

void KsiOld::updateSharpness(korvel_sdk::Scene scene) {
    // Must come first: the sensor node, effect switches and exposure values read below all come
    // from this update.
    lensEffects.update(scene);
    const korvel_sdk::Node sensor = lensEffects.sensorNode();
    const float s =
        sensor ? std::clamp(float(sensor.input("sharpness").asReal()), 0.0f, 100.0f) : 0.0f;
    if (s != m_sharpness) setSharpness(s);
    if (lensEffects.isEnabled()) {
        const bool wanted2x = lensEffects.diffractionEnabled();
        // The plane width tells which scale the planes were made for; switching diffraction on or
        // off therefore remakes them, once an output image exists.
        const bool have2x = lensPlanes[0].width == 2 * resolution.x;
        if ((!lensPlanes[0].data || wanted2x != have2x) && output.data) createLensPlanes();
        const LensKernels& k = lensEffects.bloomKernels();
        if (k.bloomUniform != lensEffects.bloomUniform() ||
            k.bloomVertical != lensEffects.bloomVertical()) {
            lensEffects.clearBloom();
        }
    } else {
        releaseLensPlanes();
    }
    const double shutter = lensEffects.exposureShutter();
    // ISO 200, shutter value 4 and transmittance 0.5 give 2 / 4 * 0.5 = 0.25. A shutter of zero or
    // less keeps the previous exposure and avoids the division.
    if (shutter > 0.0) {
        exposure =
            float(lensEffects.exposureIso() * 0.01 / shutter * lensEffects.ndTransmittance());
    }
}

void KsiOld::generateImageRows(GenerateImageWorker& w, const Tonemapping* tonemapping, float scale,
                               ThreadPoolGenerateImage1x1& pool) {
    if (!resolved.data || !output.data) {
        ThreadPoolGenerateImage1x1::lockWorker(w);
        w.passesLeft = 0;
        ThreadPoolGenerateImage1x1::unlockWorker(w);
        return;
    }
    // A bordered image keeps its pixels one in from the edge.
    const uint32_t border = resolved.width == output.width + 2 ? 1 : 0;
    for (;;) {
        pool.shareWork(w);
        ThreadPoolGenerateImage1x1::lockWorker(w);
        if (w.cursorX >= w.endX) {
            w.cursorX = w.startX;
            ++w.cursorY;
        }
        if (w.cursorY >= w.endY) {
            w.passesLeft = 0;
            ThreadPoolGenerateImage1x1::unlockWorker(w);
            return;
        }
        // The pixel is taken and the cursor advanced under the claim, then computed outside it. A
        // thief can thus split only pixels not yet taken, and is not held up by the tone mapping.
        const uint32_t x = w.cursorX++, y = w.cursorY;
        ThreadPoolGenerateImage1x1::unlockWorker(w);
        const float3 in = resolved.data[(x + border) + size_t(y + border) * resolved.width];
        float3 c{in.x * scale, in.y * scale, in.z * scale};
        if (tonemapping) {
            float3 mapped;
            c = tonemapping->map(mapped, c);
        }
        float3 v = xyzToLinearSrgb(c);
        const float m = std::min({v.x, v.y, v.z});
        // Adding the same amount to all channels keeps their differences: (-0.25, 0.5, 1) becomes
        // (0, 0.75, 1.25), and the cap below makes the last one 1.
        if (m < 0.0f || std::isnan(m)) {
            v.x -= m;
            v.y -= m;
            v.z -= m;
        }
        output.data[x + size_t(y) * output.width] = {std::min(v.x, 1.0f), std::min(v.y, 1.0f),
                                                     std::min(v.z, 1.0f)};
    }
}

// The image pool.

KsiOld::ThreadPoolGenerateImage1x1::ThreadPoolGenerateImage1x1() = default;

// Joining here matters because `work` and `stealWork` are virtual: by the time the base destructor
// runs, these overrides can no longer be called.
KsiOld::ThreadPoolGenerateImage1x1::~ThreadPoolGenerateImage1x1() { stopAndJoin(); }

bool KsiOld::ThreadPoolGenerateImage1x1::run(KsiOld* target, const Tonemapping* mapping,
                                             float value) {
    // Workers read the three fields below without a lock, so the old ones have to end before the
    // fields change.
    stopAndJoin();
    buffer = target;
    tonemapping = mapping;
    scale = value;
    const uint32_t h = target->output.height, w = target->output.width;
    if (h == 0 || w == 0) return true;
    const uint32_t n = std::min(h, target->workerCount());
    if (!start(n)) return false;
    // Bands of ceil(H / n) rows, one fewer as soon as the rest divides evenly.
    uint32_t y = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t left = n - i, rowsLeft = h - y;
        // 10 rows on 4 workers give bands of 3, 3, 2 and 2. Since n is at most h, no band is
        // empty.
        const uint32_t rows = (rowsLeft + left - 1) / left;
        GenerateImageWorker& t = worker(i);
        t.bandIndex = int32_t(i);
        t.passesLeft = 1;
        t.startX = t.cursorX = 0;
        t.endX = w;
        t.startY = t.cursorY = y;
        t.endY = y + rows;
        t.bandWidth = w;
        t.bandHeight = rows;
        y += rows;
    }
    return dispatch(true);
}

void KsiOld::ThreadPoolGenerateImage1x1::work(GenerateImageWorker& w) {
    buffer->generateImageRows(w, tonemapping, scale, *this);
}

// A claim is -1 when free, -2 while its worker looks for work, and otherwise the index of the
// holder. A worker that already holds its own claim returns at once, but nesting is not counted:
// one unlock frees it.
void KsiOld::ThreadPoolGenerateImage1x1::lockWorker(ThreadImageOld& w) {
    const int32_t self = int32_t(w.threadIndex);
    SpinWait spin;
    int32_t expected = -1;
    while (!w.claim.compare_exchange_weak(expected, self)) {
        if (expected == self) return;
        // The failed exchange stored the value it saw in `expected`; without the reset the next
        // try could take over another worker's claim.
        expected = -1;
        spin.pause();
    }
}

void KsiOld::ThreadPoolGenerateImage1x1::unlockWorker(ThreadImageOld& w) { w.claim.store(-1); }

void KsiOld::ThreadPoolGenerateImage1x1::shareWork(GenerateImageWorker& w) {
    // A thief that holds this worker's claim splits the work itself; the worker only waits for
    // it to let go.
    lockWorker(w);
    unlockWorker(w);
}

bool KsiOld::ThreadPoolGenerateImage1x1::stealWork(uint32_t index) {
    GenerateImageWorker& thief = worker(index);
    // -2 while looking: no other thief reads this worker's range as it changes, and none waits
    // for it either.
    int32_t free = -1;
    SpinWait spin;
    while (!thief.claim.compare_exchange_weak(free, -2)) {
        free = -1;
        spin.pause();
    }
    bool given = false;
    // Only a worker whose own job is done looks for more. The search repeats while some worker has
    // enough left or is busy under another claim, and ends once a scan finds neither.
    for (bool again = thief.passesLeft == 0; again && !given;) {
        again = false;
        // The last worker that has enough left gives half of it.
        for (uint32_t k = workerCount(); k-- > 0 && !given;) {
            if (k == index) continue;
            GenerateImageWorker& victim = worker(k);
            if (victim.stopWorker.load()) continue;
            int32_t expected = -1;
            // One try, no waiting: this worker holds its own claim here, so two thieves waiting
            // for each other would never finish.
            if (!victim.claim.compare_exchange_strong(expected, int32_t(index))) {
                again = again || expected != -2;  // busy right now, unless looking too
                continue;
            }
            // The victim cannot move its cursor while this worker holds its claim.
            const bool enough = victim.remaining() >= 8;
            given = enough && victim.split(thief);
            victim.claim.store(-1);
            again = again || enough;
        }
        if (again && !given) std::this_thread::yield();
    }
    thief.claim.store(-1);
    return given;
}

}  // namespace hl::korvel
