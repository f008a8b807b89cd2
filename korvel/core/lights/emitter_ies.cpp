/*
 * Evaluates and samples a point light whose intensity comes from a photometric profile. The update
 * method reads the node into the power, colour, profile, direction sampler and profile rotation,
 * and the const methods work from that state. Both radiance methods look the intensity up through
 * profileToward, one for a direction toward the light and the other for one leaving it. For light
 * paths, emissionFrame supplies the light's axes, sampleEmission carries a drawn profile direction
 * out through them, and emissionPdf takes a direction in the same axes back into the profile.
 */
#include "korvel/core/lights/emitter_ies.h"

#include <cmath>

#include "korvel/core/lights/emitter_point.h"
#include "korvel/core/lights/emitter_sampling.h"
#include "korvel/core/lights/light_sample.h"
#include "korvel/core/scene/instance.h"

namespace hl::korvel {

EmitterIES::EmitterIES(const korvel_sdk::Node& lightNode) : Emitter(lightNode) { update(); }

EmitterIES::~EmitterIES() {
    profile.clear();
    sampler.clear();
    colorInput = korvel_sdk::Input();
}

void EmitterIES::update() {
    updateCommon();
    colorInput = node.hasInput(hl::String("color")) ? node.input("color") : korvel_sdk::Input();
    readLimitedColor(colorInput, iesR, iesG, iesB);
    iesPower = float(node.input("multiplier").asReal() * 0.006);
    // A failed load overrides the multiplier with zero power, so the light goes dark instead of
    // shining evenly.
    if (!profile.load(resolvePhotometricPath(node))) iesPower = 0;
    // Built after the load, even a failed one, so that the sampler follows the current profile and
    // not the previous one.
    sampler.build(profile);
    // The node's angles are in degrees: 90 becomes 1.5708 before the matrix is built.
    constexpr double kRad = M_PI / 180.0;
    double r[3][3];
    eulerRotation(r, node.input("rotationX").asReal() * kRad,
                  node.input("rotationY").asReal() * kRad, node.input("rotationZ").asReal() * kRad,
                  "xyz");
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) iesRotation[i][j] = float(r[i][j]);
    }
    setShadingRecordSize(false);
}

float EmitterIES::profileToward(const float3& dirToLight,
                                const math::MatT<4, float>& lightToWorld) const {
    // Into the light's frame by the transposed rotation, then the profile's own rotation.
    const float w[3] = {-dirToLight.x, -dirToLight.y, -dirToLight.z};
    // The transpose undoes a pure rotation without an inversion. A uniform scale lengthens v but
    // cancels in the angles below, which depend on ratios of components.
    float v[3];
    for (int i = 0; i < 3; ++i) {
        v[i] = lightToWorld(0, i) * w[0] + lightToWorld(1, i) * w[1] + lightToWorld(2, i) * w[2];
    }
    float p[3];
    for (int i = 0; i < 3; ++i) {
        p[i] = iesRotation[i][0] * v[0] + iesRotation[i][1] * v[1] + iesRotation[i][2] * v[2];
    }
    const float x = p[0], y = p[1], z = p[2];
    // A direction with almost no z keeps theta at a quarter turn, which avoids a division by zero.
    float theta = 1.5707963f;
    if (std::fabs(z) >= 1e-24f) {
        theta = std::atan(std::sqrt(x * x + y * y) / z);
        if (theta < 0.0f) theta += 3.1415927f;
    }
    // atan2 gives -pi to pi and the negative half is moved up by a full turn: x = 0, y = -1 gives
    // -1.5708, then 4.7124.
    float phi = std::atan2(y, x);
    if (phi < 0.0f) phi += 6.2831855f;
    return profile.lookup(theta, phi);
}

void EmitterIES::sampleRadiance(Spectral8& out, const WavelengthSet& wavelengths,
                                const LightSample& sample) const {
    out = spectralColor(wavelengths, iesR, iesG, iesB) * float(iesPower / whitePower);
    // After a failed load iesPower is 0, so this early return leaves black.
    if (profile.values.empty()) return;
    const math::MatT<4, float> identity = math::MatT<4, float>::identity();
    out *=
        profileToward(sample.direction, sample.instance ? sample.instance->transformF : identity);
}

// The light leaving along `w` follows the profile as a light sample's does: light paths and
// the connections that take their emission from here carry the profile's intensity too.
void EmitterIES::emittedRadiance(Spectral8& out, const WavelengthSet& wavelengths,
                                 const EmitterVertex& vertex, const double3& w) const {
    out = spectralColor(wavelengths, iesR, iesG, iesB) * float(iesPower / whitePower);
    if (profile.values.empty()) return;
    const math::MatT<4, float> identity = math::MatT<4, float>::identity();
    // w leaves the light while profileToward expects a direction toward it and negates its
    // argument, so the sign is flipped here to cancel that.
    out *= profileToward(float3{float(-w.x), float(-w.y), float(-w.z)},
                         vertex.instance ? vertex.instance->transformF : identity);
}

Frame EmitterIES::emissionFrame(const float3& n, const Instance* instance) const {
    // Without an instance the profile is read in world axes, as `profileToward` reads it.
    const math::MatT<4, float> identity = math::MatT<4, float>::identity();
    const math::MatT<4, float>& m = instance ? instance->transformF : identity;
    const auto column = [&](int j) { return float3{m(0, j), m(1, j), m(2, j)}; };
    // A zero vector comes back unchanged, so a collapsed axis does not turn into NaN here.
    const auto unit = [](float3 a) {
        const float l = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
        return l > 0 ? float3{a.x / l, a.y / l, a.z / l} : a;
    };
    const auto minus = [](float3 a, const float3& b) {
        const float d = a.x * b.x + a.y * b.y + a.z * b.z;
        return float3{a.x - d * b.x, a.y - d * b.y, a.z - d * b.z};
    };
    // Gram-Schmidt in the order x, y, z: the x axis keeps its direction and the others give way.
    // The normal comes from the third column and not from a cross product, so a mirrored transform
    // keeps its handedness, as it does in profileToward.
    Frame f;
    f.tangent = unit(column(0));
    f.bitangent = unit(minus(column(1), f.tangent));
    f.normal = unit(minus(minus(column(2), f.tangent), f.bitangent));
    const float l = f.normal.x * f.normal.x + f.normal.y * f.normal.y + f.normal.z * f.normal.z;
    // The squared length is about 1 after normalising and 0 when nothing was left of the third
    // column. The negated comparison also catches NaN.
    if (!(l > 0.5f) || !std::isfinite(l)) return Frame(n);
    return f;
}

// In the light's frame a direction v is the profile's p = R v (`profileToward`), so a drawn p
// leaves along R^T p; the weight is the reciprocal of the density the profile gives it.
double EmitterIES::sampleEmission(Spectral8& weight, double3& origin, const double3& point,
                                  double3& direction, const Frame& frame, double u0,
                                  double u1) const {
    // Without a usable sampler the direction is the frame's normal; emissionPdf tests the same
    // condition, so both report the uniform density.
    if (!sampler.valid()) return samplePointEmission(weight, origin, point, direction, frame);
    double p[3];
    const double density = sampler.sample(u0, u1, p);
    // On a zero or NaN density the outputs stay unwritten, so a caller must check for the 0 before
    // using them.
    if (!(density > 0)) return 0;
    double v[3];
    for (int i = 0; i < 3; ++i) {
        v[i] = double(iesRotation[0][i]) * p[0] + double(iesRotation[1][i]) * p[1] +
               double(iesRotation[2][i]) * p[2];
    }
    direction = emitter_math::worldFromLocal(frame, {v[0], v[1], v[2]});
    origin = point;
    // The weight carries no intensity, which emittedRadiance supplies: a density of 0.5 gives a
    // weight of 2.
    weight = Spectral8::splat(float(1.0 / density));
    return density;
}

// Applies R where sampleEmission applies its transpose, so a direction drawn there maps back to
// the same p. localDir must be expressed in the frame emissionFrame returns, or the density
// belongs to another direction.
double EmitterIES::emissionPdf(const double3& localDir, const double3&, const Frame&) const {
    if (!sampler.valid()) return kPointEmissionPdf;
    const double v[3] = {localDir.x, localDir.y, localDir.z};
    double p[3];
    for (int i = 0; i < 3; ++i) {
        p[i] = double(iesRotation[i][0]) * v[0] + double(iesRotation[i][1]) * v[1] +
               double(iesRotation[i][2]) * v[2];
    }
    return sampler.pdf(p);
}

}  // namespace hl::korvel
