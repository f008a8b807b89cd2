/*
 * Builds a patch of hairs as chains of seven spheres, rooted at random in a rectangle centred on
 * the origin at z = 0. Inputs are clamped first, and the radii and arc angles, which all hairs
 * share, are computed once. Each hair then draws its azimuth, length and position and is laid out
 * as a straight part, an arc and a straight end. The bounds are updated last, from the finished
 * list.
 */
#include <cmath>
#include <cstring>

#include "hl/log.h"
#include "korvel/core/geometry/spheres.h"
#include "korvel/core/runtime/rotation.h"
#include "korvel/core/util/numeric.h"
#include "korvel/core/util/vector_ops.h"
#include "korvel_sdk/input.h"

namespace hl::korvel {

namespace {

using korvel_sdk::Input;
using korvel_sdk::Node;

// The root, the end of the straight part, four points along the arc, and the tip.
constexpr uint32_t kSpheresPerHair = 7;
// The kernel counts primitives in 32 bits; the list keeps two spare entries.
constexpr uint64_t kMaxHairs = (UINT32_MAX - 2) / kSpheresPerHair;

double clampTo(double x, double lo, double hi) { return x < lo ? lo : (x > hi ? hi : x); }

double realOf(const Node& node, const char* name, double fallback) {
    return node.hasInput(hl::String(name)) ? node.input(name).asReal() : fallback;
}

}  // namespace

// The old list goes first, so a failure leaves no spheres. The two spare entries are zeroed and
// then hidden by setting the size back to `count`; the first test stops `count + 2` from wrapping.
bool Spheres::resizeSpheres(uint64_t count) {
    spheres.release();
    if (count > UINT64_MAX - 2 || !spheres.create(count + 2)) return false;
    std::memset(static_cast<void*>(spheres.data + count), 0, 2 * sizeof(SphereRecord));
    spheres.size = count;
    return true;
}

// Returns true even when memory runs out; the patch is then empty, with its bounds updated.
bool Spheres::update(const Node& patch) {
    node = patch;
    const float sizeX = float(clampTo(realOf(patch, "sizeX", 1), 1e-6, 1e6));
    const float sizeY = float(clampTo(realOf(patch, "sizeY", 1), 1e-6, 1e6));
    // Read as a signed count, so that a negative one clamps to a single hair.
    const int64_t hairsIn = patch.hasInput(hl::String("hairs")) ? patch.input("hairs").asInt() : 1;
    uint64_t hairs = uint64_t(hairsIn < 1 ? 1 : (hairsIn > 4000000000 ? 4000000000 : hairsIn));
    // The limit works out at 613566756 hairs, or 4294967292 spheres.
    if (hairs > kMaxHairs) {
        hl::logWarning("Hair patch '%s': limited to %llu hairs.", patch.name().buf(),
                       (unsigned long long)kMaxHairs);
        hairs = kMaxHairs;
    }
    const float lengthMean = float(clampTo(realOf(patch, "lengthMax", 30), 0.001, 1e6) * 0.001);
    const float deviation = float(clampTo(realOf(patch, "lengthDeviation", 0), 0, 1));
    // Thickness is a diameter in thousandths, so the radius takes half: 100 becomes 0.05.
    const float base = float(clampTo(realOf(patch, "thicknessBase", 0), 0, 1000) * 0.0005);
    const float tip = float(clampTo(realOf(patch, "thicknessTip", 0), 0, 1000) * 0.0005);
    const float inclination = float(clampTo(realOf(patch, "inclinationBase", 0), 0, 0.99));
    const float curveBegin = float(clampTo(realOf(patch, "curveBegin", 0), 0, 1));
    const float curveDuration = float(clampTo(realOf(patch, "curveDuration", 0), 0, 1));
    const float curveRotation =
        float(clampTo(realOf(patch, "curveRotation", 0), 0, 1.0 - double(inclination)));

    if (!resizeSpheres(hairs * kSpheresPerHair)) {
        hl::logError("Hair patch '%s': no memory for %llu hairs.", patch.name().buf(),
                     (unsigned long long)hairs);
        updateBounds();
        return true;
    }

    // Radii from root to tip.
    const float e = tip, b = base;
    // Equal steps of a sixth: base 6 and tip 0 give 6, 5, 4, 3, 2, 1, 0.
    const float radii[kSpheresPerHair] = {b,
                                          e * 0.16666667f + b * 0.8333333f,
                                          e * 0.33333334f + b * 0.6666666f,
                                          (e + b) * 0.5f,
                                          e * 0.6666667f + b * 0.3333333f,
                                          e * 0.8333333f + b * 0.16666669f,
                                          e};
    // The arc's four angles: pi - k * curveRotation * pi / 4.
    const float G = 1.0f - curveRotation;
    const float pi = 3.1415927f;
    // With curveRotation 0.5 the angles are 157.5, 135, 112.5 and 90 degrees.
    const float theta[4] = {G * pi / 4 + 3 * pi / 4, (G + 1) * pi / 2, G * 3 * pi / 4 + pi / 4,
                            G * pi};
    float sinT[4], cosT[4];
    for (int k = 0; k < 4; ++k) {
        sinT[k] = std::sin(theta[k]);
        cosT[k] = std::cos(theta[k]);
    }

    hl::PcgRng rng = pcgStream(0xea1b84321029ee21ull, 0xb47c73972972b7b7ull);
    const float3 N{0, 0, 1};
    for (uint64_t h = 0; h < hairs; ++h) {
        // Four draws per hair in a fixed order, whatever the inputs, so raising the count keeps
        // the random values of the earlier hairs. Reordering them would change every patch.
        const uint32_t r0 = rng.uniformUInt();
        const float r1 = rng.uniformFloat();
        const float r2 = rng.uniformFloat();
        const float r3 = rng.uniformFloat();

        // Lean from +z towards a random azimuth by inclination x 90 degrees.
        const float3 T = rotateAroundAxis({1, 0, 0}, N, float(r0) * (6.2831855f / 4294967296.0f));
        const float x = clampTo(dot(N, T), -1.0f, 1.0f);
        const float3 w = T - N * x;
        const float wl = length(w);
        const float3 W = wl > 0 ? w * (1.0f / wl) : float3{1, 0, 0};
        const float delta = std::acos(x) * inclination;
        const float3 D = W * std::sin(delta) + N * std::cos(delta);
        Frame frame;
        // The tangent is the part of T perpendicular to D, so the hair bends on in the direction
        // it leans. The inclination limit of 0.99 keeps D at least 0.9 degrees from T, clear of
        // the parallel fallback.
        frame.fromNormalDirection(D, T);
        const float3 n = frame.normal, t = frame.tangent;

        // A deviation of 0.2 around a mean of 0.03 gives lengths from 0.024 to 0.036.
        const float L = ((2.0f * r1 - 1.0f) * deviation + 1.0f) * lengthMean;
        const float a = L * curveBegin;
        // The duration is a share of what the straight part leaves: L = 10, begin 0.2 and duration
        // 0.5 give a = 2, c = 4, rest = 4.
        const float c = (L - a) * curveDuration;
        const float rest = L - (a + c);
        const float3 p{(r3 - 0.5f) * sizeX, (r2 - 0.5f) * sizeY, 0};

        float3 centres[kSpheresPerHair];
        centres[0] = p;
        centres[1] = p + n * a;
        // Without rotation the radius would divide by zero. The arc is 2c long, so the straight
        // branch steps by c / 2 to match it.
        if (curveRotation > 0) {
            // A circular arc of radius R tangent to n at the end of the straight part.
            const float R = c * 0.63661975f / curveRotation;
            for (int k = 0; k < 4; ++k)
                centres[2 + k] =
                    p + n * (sinT[k] * R + a + 8.742278e-8f * R) + t * (cosT[k] * R + R);
            // The end continues along the arc's final tangent: at curveRotation 0.5 the last angle
            // is 90 degrees, and `rest` runs purely along t.
            centres[6] = p + n * (sinT[3] * R - cosT[3] * rest + a + 8.742278e-8f * R) +
                         t * (sinT[3] * rest + cosT[3] * R + R);
        } else {
            // No bend: the arc's limit, a straight hair.
            for (int k = 0; k < 4; ++k) centres[2 + k] = p + n * (a + c * 0.5f * float(k + 1));
            centres[6] = p + n * (a + 2 * c + rest);
        }
        // Hair h owns the entries from 7h to 7h + 6, root first.
        SphereRecord* out = spheres.data + h * kSpheresPerHair;
        for (uint32_t k = 0; k < kSpheresPerHair; ++k) {
            out[k].centre[0] = centres[k].x;
            out[k].centre[1] = centres[k].y;
            out[k].centre[2] = centres[k].z;
            out[k].radius = radii[k];
        }
    }
    updateBounds();
    return true;
}

}  // namespace hl::korvel
