/*
 * Accumulates auxiliary per-pixel data and turns it into display colours. Allocation zeroes a
 * buffer, render threads add samples to it, and the colour methods scale, clamp or remap what was
 * stored. Pixel access goes through `at`, whose null result drops the sample or yields black, so a
 * pass without memory still runs. Z also keeps a depth range per thread: it needs `prepare` before
 * sampling and `finish` before `color`, which scales by the merged range.
 */
#include "korvel/core/vantor/cpu/render_passes.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

#include "korvel/core/runtime/half_float.h"

namespace hl::korvel::vantor::cpu::Passes {

namespace {

// Sums below the smallest normal float count as zero, which keeps them out of the divisions in Z
// and Shadow.
constexpr float kSmallestNormal = 1.1754944e-38f;

float clamp01(float x) { return std::max(std::min(x, 1.0f), 0.0f); }

// Creates a zeroed buffer; an empty one when it cannot be had.
template <class T>
bool allocateZeroed(Vector2d<T>& buffer, uint2 resolution) {
    if (!buffer.create(resolution)) return false;
    if (buffer.data) std::memset(static_cast<void*>(buffer.data), 0, sizeof(T) * buffer.count);
    return true;
}

template <class T>
void zero(Vector2d<T>& buffer) {
    if (buffer.data) {
        std::memset(static_cast<void*>(buffer.data), 0,
                    sizeof(T) * size_t(buffer.width) * buffer.height);
    }
}

// The pixel's element, or null outside the buffer (a pass whose allocation failed has none).
template <class T>
T* at(Vector2d<T>& buffer, uint2 pixel) {
    if (pixel.x >= buffer.width || pixel.y >= buffer.height || !buffer.data) return nullptr;
    // Widening before the multiplication keeps the row offset from wrapping at 32 bits on very
    // large buffers.
    return buffer.data + pixel.x + size_t(pixel.y) * buffer.width;
}
template <class T>
const T* at(const Vector2d<T>& buffer, uint2 pixel) {
    return at(const_cast<Vector2d<T>&>(buffer), pixel);
}

float halfBitsToFloat(uint16_t h) {
    const uint32_t sign = uint32_t(h & 0x8000u) << 16;
    const uint32_t exponent = (h >> 10) & 0x1Fu;
    const uint32_t mantissa = h & 0x3FFu;
    float magnitude;
    if (exponent == 0) {
        // Zero and subnormals have no implicit leading one: the value is the mantissa in units of
        // 2^-24.
        magnitude = float(mantissa) * 0x1p-24f;
    } else if (exponent == 31) {
        magnitude = mantissa ? std::numeric_limits<float>::quiet_NaN()
                             : std::numeric_limits<float>::infinity();
    } else {
        // Rebiases the exponent from 15 to 127 and widens the mantissa from 10 to 23 bits: 0x4000
        // has exponent 16, which becomes 128 and gives 2.0.
        uint32_t bits = ((exponent + 112) << 23) | (mantissa << 13);
        std::memcpy(&magnitude, &bits, 4);
    }
    uint32_t bits;
    std::memcpy(&bits, &magnitude, 4);
    // Setting the sign last, on the bits, also covers negative zero and the infinities.
    bits |= sign;
    std::memcpy(&magnitude, &bits, 4);
    return magnitude;
}

// Every half value as a float, built once.
const float* halfTable() {
    static const std::unique_ptr<float[]> table = [] {
        std::unique_ptr<float[]> t(new float[65536]);
        for (uint32_t i = 0; i < 65536; ++i) t[i] = halfBitsToFloat(uint16_t(i));
        return t;
    }();
    return table.get();
}

float3 normalColor(const float3& c) {
    auto channel = [](float v) { return clamp01((std::max(std::min(v, 1.0f), -1.0f) + 1) * 0.5f); };
    return {channel(c.x), channel(c.y), channel(c.z)};
}

}  // namespace

bool Pass::setUp(korvel_sdk::Node passNode, hl::String outputPath, uint2 resolution) {
    node = passNode;
    path = outputPath;
    return allocate(resolution);
}

bool PassSummatoryF2::allocate(uint2 resolution) { return allocateZeroed(buffer, resolution); }
void PassSummatoryF2::clear() { zero(buffer); }

bool PassSummatoryF3::allocate(uint2 resolution) { return allocateZeroed(buffer, resolution); }
void PassSummatoryF3::clear() { zero(buffer); }

float3 PassSummatoryF3::color(uint2 pixel, uint32_t samples) const {
    const float3* p = at(buffer, pixel);
    if (!p || samples == 0) return {};
    const float r = 1.0f / float(samples);
    return {clamp01(p->x * r), clamp01(p->y * r), clamp01(p->z * r)};
}

void Z::addSample(const PassSample& s) {
    float2* p = at(buffer, s.pixel);
    if (!p) return;
    p->x += s.depth;
    p->y += 1.0f;
    // Depth and hit are already summed here; without an entry for this thread only the range
    // update is lost.
    if (s.threadIndex >= depthRanges.size) return;
    float2& range = depthRanges[s.threadIndex];
    if (!(s.depth >= range.x)) range.x = s.depth;
    if (s.depth > range.y) range.y = s.depth;
}

float3 Z::color(uint2 pixel, uint32_t samples) const {
    const float2* p = at(buffer, pixel);
    if (!p) return {};
    float value = 1.0f;
    const float hits = p->y;
    if (hits >= kSmallestNormal) {
        // Example: depth sum 30 over 3 hits, range 5 to 15 and 4 samples give f = 0.5 and covered
        // = 0.75, so value = 0.25 + 0.375 = 0.625; misses count as white.
        const float f = (p->x / hits - minimum) / (maximum - minimum);
        // When the range has zero width and f is 0 / 0, the comparisons with NaN fail and g
        // becomes 0.
        const float g = f > 0 && f < 1 ? f : f >= 1 ? 1.0f : 0.0f;
        const float covered = hits / float(samples);
        value = 1.0f - covered + covered * g;
    }
    return {value, value, value};
}

void Z::prepare(uint32_t threads) {
    depthRanges.create(threads);  // empty when it cannot be had: no range is then kept
    resetRanges();
}

void Z::finish() {
    // A thread without hits still holds the empty range (largest float, 0), which changes neither
    // bound.
    for (const float2& range : depthRanges) {
        if (!(range.x >= minimum)) minimum = range.x;
        if (range.y > maximum) maximum = range.y;
    }
}

void Z::resetRanges() {
    const float2 empty{std::numeric_limits<float>::max(), 0.0f};
    for (float2& range : depthRanges) range = empty;
    minimum = empty.x;
    maximum = empty.y;
}

void Z::clear() {
    resetRanges();
    PassSummatoryF2::clear();
}

void UV::addSample(const PassSample& s) {
    if (float2* p = at(buffer, s.pixel)) {
        p->x += s.uv.x;
        p->y += s.uv.y;
    }
}

float3 UV::color(uint2 pixel, uint32_t samples) const {
    const float2* p = at(buffer, pixel);
    if (!p || samples == 0) return {};
    const float r = 1.0f / float(samples);
    return {clamp01(p->x * r), clamp01(p->y * r), 0.0f};
}

namespace {
void addTo(Vector2d<float3>& buffer, uint2 pixel, const float3& v) {
    if (float3* p = at(buffer, pixel)) {
        p->x += v.x;
        p->y += v.y;
        p->z += v.z;
    }
}
}  // namespace

void Material::addSample(const PassSample& s) { addTo(buffer, s.pixel, s.materialColor); }
void Object::addSample(const PassSample& s) { addTo(buffer, s.pixel, s.objectColor); }
void Albedo::addSample(const PassSample& s) { addTo(buffer, s.pixel, s.albedo); }

void Shadow::addLightEstimate(uint2 pixel, float light, float visibility) {
    float3* p = at(buffer, pixel);
    if (!p) return;
    p->x += light;
    // Light and count grow even for a blocked estimate; only the visible sum skips it, which
    // darkens the pixel.
    if (visibility >= 1e-9f) p->y += light * visibility;
    p->z += 1.0f;
}

float3 Shadow::color(uint2 pixel, uint32_t samples) const {
    const float3* p = at(buffer, pixel);
    if (!p) return {};
    if (samples < 1) return {0, 0, 1};
    const float light = p->x, visible = p->y;
    if (light >= kSmallestNormal) {
        const float share = p->z / float(samples);
        // Samples without an estimate count as fully lit: light 4, visible 1 and 2 estimates in 4
        // samples give 0.25 * 0.5 + 0.5 = 0.625.
        const float value = visible / light * share + (1.0f - share);
        return {value, value, value};
    }
    // With no usable light the ratio is undefined: equal sums show white, differing ones red.
    return light != visible ? float3{1, 0, 0} : float3{1, 1, 1};
}

void Normal::addSample(const PassSample& s) {
    float3* p = at(buffer, s.pixel);
    if (!p || !s.frame) return;
    const float3 n{s.frame[0], s.frame[1], s.frame[2]};
    const uint32_t k = s.sampleNumber;
    // The first sample overwrites the pixel, so the mean does not depend on what the buffer held.
    if (k == 0) {
        *p = n;
        return;
    }
    // Weights the stored mean by its k samples: at k = 3 the new mean is (3 * mean + n) / 4.
    const float kf = float(k), r = 1.0f / float(k + 1);
    *p = {(kf * p->x + n.x) * r, (kf * p->y + n.y) * r, (kf * p->z + n.z) * r};
}

float3 Normal::color(uint2 pixel, uint32_t samples) const {
    const float3* p = at(buffer, pixel);
    if (!p || samples == 0) return {};
    return normalColor(*p);
}

void Tangent::addSample(const PassSample& s) {
    if (s.frame) addTo(buffer, s.pixel, float3{s.frame[3], s.frame[4], s.frame[5]});
}

bool Alpha::allocate(uint2 resolution) {
    halfTable();  // built here, not on a render thread
    return allocateZeroed(buffer, resolution);
}

void Alpha::addSample(const PassSample& s) {
    if (uint16_t* p = at(buffer, s.pixel)) *p = floatToHalf(halfTable()[*p] + 1.0f);
}

float3 Alpha::color(uint2 pixel, uint32_t samples) const {
    const uint16_t* p = at(buffer, pixel);
    if (!p || samples == 0) return {};
    // Hits over samples: 3 hits in 4 samples give 0.75.
    const float a = clamp01(1.0f / float(samples) * halfTable()[*p]);
    return {a, a, a};
}

void Alpha::clear() { zero(buffer); }

}  // namespace hl::korvel::vantor::cpu::Passes
