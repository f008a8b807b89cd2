/*
 * Grows one curved blade of four control vertices from each scattered root. Each parameter is
 * either a constant or evaluated at the root, and fixed random streams vary rotation, length and
 * density. Blades that survive are packed into working buffers, then copied into arrays of exactly
 * the right size. Every way out recomputes the bounds, including those that leave the set empty.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "korvel/core/geometry/curve_set.h"
#include "korvel/core/geometry/mesh.h"
#include "korvel/core/runtime/dev_log.h"
#include "korvel/core/runtime/rotation.h"
#include "korvel/core/scene/eval_record.h"
#include "korvel/core/util/numeric.h"
#include "korvel/core/util/vector_ops.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/scene.h"

namespace hl::korvel {

namespace {

using korvel_sdk::Input;
using korvel_sdk::Node;

constexpr float kTwoPi = 6.2831855f;

float clampTo(float x, float lo, float hi) { return x < lo ? lo : (x > hi ? hi : x); }

// One input of the grass node: its constant, or its evaluation at each root when connected.
struct RootInput {
    Input input;
    float constant = 0;
    bool connected = false;
    EvalRecord bound;

    // A missing input reads as 0. Binding happens once here, so that `at` only has to copy the
    // record for each root.
    void read(const Node& grass, const char* name, const korvel_sdk::Path& path) {
        input = grass.hasInput(hl::String(name)) ? grass.input(name) : Input();
        constant = input ? float(input.asReal()) : 0.0f;
        connected = input && input.connected();
        if (connected) bindEvalInputPath(bound, path, input, nullptr, true);
    }
    // `bound` stays untouched: the root's UVs and position go into the copy. All inputs share one
    // `scratch`, so each value is evaluated before the next copy overwrites it.
    float at(EvalRecord& scratch, const UvSet& uvs, const float3& p) const {
        if (!connected) return constant;
        copyEvalRecord(bound, scratch, &uvs, p);
        return evalFloat(scratch);
    }
};

}  // namespace

void Grass::clear() {
    curveStarts.release();
    controlVertices.release();
    flatVertices.release();
    curveUvs.release();
}

// Returns true on every path. Mismatched root arrays or a failed allocation leave an empty set
// instead of reporting an error.
bool Grass::createOrUpdate(const korvel_sdk::Path& meshPath, const Node& grassNode,
                           const ScatterOutput& roots) {
    logDev("---> Grass::createOrUpdate");
    node = grassNode;
    dirty = 1;
    const Input typeIn = grassNode.hasInput(hl::String("type")) ? grassNode.input("type") : Input();
    flat = typeIn && typeIn.asString().compareNoCase(hl::String("flat")) == 0 ? 1 : 0;
    // Dividing 0.03 by the sum equals 0.01 over the mean axis scale: a scale of (1, 1, 4) gives t
    // = 0.005.
    const korvel_sdk::Vec3 s = grassNode.scene().scale();
    // Lengths and radii are in hundredths of a unit at scene scale 1.
    const float t = float(0.03 / (s.x + s.y + s.z));

    // The order must match `kNames`, since one index serves both.
    enum {
        Density,
        Length,
        LengthMultiplier,
        LengthVariation,
        BaseRadius,
        TipRadius,
        Stiffness,
        Bend,
        Roundness,
        Rotation,
        RotationVariation,
        InputCount
    };
    static const char* const kNames[InputCount] = {
        "densityMultiplier", "length",    "lengthMultiplier", "lengthVariation",
        "baseRadius",        "tipRadius", "stiffness",        "bend",
        "roundness",         "rotation",  "rotationVariation"};
    RootInput in[InputCount];
    for (int i = 0; i < InputCount; ++i) in[i].read(grassNode, kNames[i], meshPath);
    // The lower limit keeps the bend above zero, because its sine is a divisor below. Connected
    // inputs get the same clamp at each root.
    for (int i : {Stiffness, Bend, Roundness})
        in[i].constant = clampTo(in[i].constant, 0.001f, 1.0f);
    // Whole turns drop out and the sign stays: -1.25 becomes -0.25.
    in[Rotation].constant = std::fmod(in[Rotation].constant, 1.0f);
    const Input mappingIn =
        grassNode.hasInput(hl::String("mapping")) ? grassNode.input("mapping") : Input();
    const bool areaMapping = mappingIn && mappingIn.asString() == hl::String("area");

    const uint64_t n = roots.positions.size;
    // Positions, frames and UVs are read with one index, so their sizes have to agree.
    if (roots.frames.size != n || roots.uvs.size != n) {
        clear();
        computeBounds();
        return true;
    }

    // Working buffers for one blade per root; the kept blades are copied out at the end.
    Vector<float4> vertices;
    Vector<float2> uvs;
    if (n && (!vertices.create(n * 4) || !uvs.create(n))) {
        hl::logWarning("Insufficient memory for %llu grass blades.", (unsigned long long)n);
        clear();
        computeBounds();
        return true;
    }

    // Fixed seeds make repeated updates with the same roots and inputs give the same blades. Each
    // root takes one number from each stream, even when it is dropped, so a change of density does
    // not reshuffle the rotations and lengths of the others.
    hl::PcgRng rotationRng = pcgStream(0x405fbe4a32603be3ull, 279296467);
    hl::PcgRng lengthRng = pcgStream(0x524b7759fde136f5ull, 279296471);
    hl::PcgRng densityRng = pcgStream(0x49559ad21820b96cull, 279296469);
    EvalRecord scratch;
    uint64_t blades = 0;
    for (uint64_t k = 0; k < n; ++k) {
        const float3& p = roots.positions[k];
        const UvSet& rootUvs = roots.uvs[k];
        auto value = [&](int i) { return in[i].at(scratch, rootUvs, p); };
        const float density = clampTo(value(Density), 0.0f, 1.0f);
        const float stiffness = clampTo(value(Stiffness), 0.001f, 1.0f);
        const float bend = clampTo(value(Bend), 0.001f, 1.0f);
        const float roundness = clampTo(value(Roundness), 0.001f, 1.0f);
        const float rotation =
            in[Rotation].connected ? std::fmod(value(Rotation), 1.0f) : in[Rotation].constant;
        const float rotationVariation = value(RotationVariation);
        const float b = value(BaseRadius) * t;
        const float e = value(TipRadius) * t;

        // The bend's azimuth: the root's tangent turned about its normal.
        const Frame& f = roots.frames[k];
        const float3 N = f.normal;
        // Rotation is in turns: 0.25 without variation is 90 degrees, and a variation of 0.5 adds
        // up to half a turn either way.
        const float phi =
            ((2.0f * rotationRng.uniformFloat() - 1.0f) * rotationVariation + rotation) * kTwoPi;
        const float3 T = rotateAroundAxis(f.tangent, N, phi);

        const float W = value(Length) * t;
        const float X = value(LengthMultiplier);
        const float V = value(LengthVariation);
        const float r = lengthRng.uniformFloat();
        // Blends between the shortest and longest length: W = 10, V = 0.2, r = 0.75 gives 0.25 * 8
        // + 0.75 * 12 = 11, before the multiplier.
        const float len = ((1.0f - r) * (W - V * W) + r * (W + V * W)) * X;
        // The random draw comes first in the condition, so it is made whatever the length. The
        // negated test also drops a NaN length.
        if (densityRng.uniformFloat() >= density || !(len > 1e-6f)) continue;

        // Straight for h, then a circular-ish bend of angle `bend` x 90 degrees towards T.
        const float h = len * stiffness;
        const float m = len - h;
        const float beta = bend * 1.5707963f;
        const float sb = std::sin(beta), cb = std::cos(beta);
        // For a chord of length 1, this is the radius of the circle that leaves along N and meets
        // the tip at (cb, sb); `half` is the angle to the middle of that arc.
        const float rho = (sb * sb + cb * cb) * 0.5f / sb;
        const float half = std::acos(1.0f - sb / rho) * 0.5f;
        const float sh = std::sin(half), ch = std::cos(half);
        // Roundness moves the third vertex from the chord's middle towards the arc's middle. With
        // bend 1, rho is 0.5 and `half` is 90 degrees: roundness 1 gives (a, q) = (0.5, 0.5),
        // while the chord's middle is (0, 0.5).
        const float a = roundness * rho * sh + (1.0f - roundness) * cb * 0.5f;
        const float q = roundness * (1.0f - ch) * rho + (1.0f - roundness) * sb * 0.5f;
        const float3 p1 = p + N * h;
        const float3 p2 = p + N * (m * a + h) + T * (m * q);
        const float3 p3 = p + N * (cb * m + h) + T * (sb * m);
        // Indexed by `blades`, not `k`, so dropped roots leave no gaps.
        float4* cv = vertices.data + blades * 4;
        // The fourth component is the radius, going from base to tip in thirds: 3 and 0 give 3, 2,
        // 1, 0.
        cv[0] = {p.x, p.y, p.z, b};
        cv[1] = {p1.x, p1.y, p1.z, b * 0.6666666f + e * 0.33333334f};
        cv[2] = {p2.x, p2.y, p2.z, b * 0.3333333f + e * 0.6666667f};
        cv[3] = {p3.x, p3.y, p3.z, e};
        uvs[blades] = {rootUvs.uv[0][0], rootUvs.uv[0][1]};
        ++blades;
    }

    clear();
    // The UV array is made only for area mapping and otherwise stays empty.
    if (blades && (!curveStarts.create(blades) || !controlVertices.create(blades * 4) ||
                   (areaMapping && !curveUvs.create(blades)))) {
        hl::logWarning("Insufficient memory for %llu grass blades.", (unsigned long long)blades);
        // Frees whichever arrays were created; the zero count then skips the copies below.
        clear();
        blades = 0;
    }
    for (uint64_t j = 0; j < blades; ++j) curveStarts[j] = uint32_t(j * 4);
    if (blades) {
        std::memcpy(static_cast<void*>(controlVertices.data), vertices.data,
                    blades * 4 * sizeof(float4));
        if (areaMapping)
            std::memcpy(static_cast<void*>(curveUvs.data), uvs.data, blades * sizeof(float2));
    }
    logDev("       nTotalBlades: %d, nCurves: %d, nVertices: %d", int(blades), int(blades),
           int(blades * 4));
    computeBounds();
    return true;
}

}  // namespace hl::korvel
