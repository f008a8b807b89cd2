#pragma once

// The texture bases and UV sources, the UV transforms, the value nodes (string, dir, path,
// color) and the colour operations (blend, ramp, invert, RGB transform) of the built-in node
// library, and the helpers their Evals share. Included by korvel_nodes.h.

#include <cmath>
#include <cstdint>
#include <tuple>

#include "hl/export.h"
#include "hl/log.h"
#include "hl/string.h"
#include "korvel_sdk/color_processing.h"
#include "korvel_sdk/eval_ctx.h"
#include "korvel_sdk/impl/node_info.h"
#include "korvel_sdk/impl/texture_state.h"
#include "korvel_sdk/value_types.h"

namespace hl::korvel_nodes {

using hl::korvel_sdk::EvalCtx;
using hl::korvel_sdk::Mat4;
using hl::korvel_sdk::Rgba;

/// Answers the sixteen standard texture outputs of t from the colour c: false (nothing
/// written) when the context asks for none of them or out is null. Nothing is clamped.
HL_API bool writeTextureOutput(const hl::korvel_sdk::impl::TextureOutputs& t, const EvalCtx* ctx,
                               const Rgba& c, void* out);

/// The record of a node that hands one text on; "string" and "dir" differ only in the names.
struct TextNodeInfo {
    using S = TextNodeInfo;
    hl::korvel_sdk::NodeInfoInput<hl::String> text;
    hl::korvel_sdk::NodeInfoOutput out;

    TextNodeInfo(const char* input, const char* output) : text(input), out(output) {}
    static constexpr auto entries() { return std::tuple{&S::text, &S::out}; }
};
struct StringNodeInfo : TextNodeInfo {
    StringNodeInfo() : TextNodeInfo("value", "outValue") {}
};
struct DirNodeInfo : TextNodeInfo {
    DirNodeInfo() : TextNodeInfo("dir", "outDir") {}
};

/// Limited to [0, 1]; a NaN gives 0.
inline double clamp01(double x) { return x > 1 ? 1 : (x > 0 ? x : 0); }
/// Whether a tile index (a whole number) is odd, negative ones included.
inline bool oddTile(double tile) { return std::fmod(tile, 2.0) != 0; }

/// Binds and refreshes an entry for an element input of an object array, found by its path:
/// the not-found and wrong-type errors of Init, "Cannot prep" for an entry left unbound (which
/// keeps a zero value), none followed by a warning.
template <class T>
void bindElementInput(hl::korvel_sdk::interfaces::INode* node, hl::korvel_sdk::NodeInfoInput<T>& e,
                      const hl::String& path) {
    using Entry = hl::korvel_sdk::NodeInfoInput<T>;
    e.name = path;
    e.value = T{};
    e.isConstant = false;
    e.input = hl::korvel_sdk::node_info::findInputEntry(node, path, Entry::kType, e.isUvCoord);
    if (!e.input) {
        hl::logError("Cannot prep '%s' due to null input.", path.buf());
        return;
    }
    e.isConstant = !e.isUvCoord && !e.input->connected();
    hl::korvel_sdk::NodeInfoValue<T>::read(e.input, e.value, false, nullptr);
}

// ---- Colour blend ----

/// The blend-mode codes; 26 stands for any name that is none of these.
enum BlendMode : int32_t {
    kBlendAdd,
    kBlendAverage,
    kBlendColorBurn,
    kBlendColorDodge,
    kBlendDarken,
    kBlendDifference,
    kBlendExclusion,
    kBlendGlow,
    kBlendHardLight,
    kBlendHardMix,
    kBlendIgnore,
    kBlendLighten,
    kBlendLinearBurn,
    kBlendLinearDodge,
    kBlendLinearLight,
    kBlendMultiply,
    kBlendNegation,
    kBlendNormal,
    kBlendOverlay,
    kBlendPhoenix,
    kBlendPinLight,
    kBlendReflect,
    kBlendScreen,
    kBlendSoftLight,
    kBlendSubtract,
    kBlendVividLight,
    kBlendUnknown
};

/// The code of a blend-mode name, letters compared without regard to case.
HL_API int32_t parseBlendMode(const hl::String& name);
/// One channel of a layer b over the value a below it.
HL_API double blendLinearLight(double a, double b);
HL_API double blendSoftLight(double a, double b);
HL_API double blendVividLight(double a, double b);
/// The overlay of three channels of layer over base, written to out.
HL_API void blendOverlay(double* out, const double* base, const double* layer);
/// f(B, L) of one mode for one channel; code 26 (unknown) leaves B.
HL_API double blendChannel(int32_t mode, double below, double layer);

// ---- RGB transform ----

/// The affine colour matrix of the RGB transform (stored column by column, last row
/// 0, 0, 0, 1): saturation, then contrast and brightness, then the hue rotation.
HL_API Mat4 rgbXformMatrix(double hue, double saturation, double contrast, double brightness,
                           bool alternativeWeights);

/// The processors between linear and a colour space of the shared colour configuration (the
/// spaces the colour-space enumerations offer); a direction that cannot be converted is empty.
HL_API void makeColorProcessors(const hl::String& space,
                                hl::korvel_sdk::impl::ColorProcessorHandle& toLinear,
                                hl::korvel_sdk::impl::ColorProcessorHandle& fromLinear);
/// Converts one pixel of three floats in place; an empty processor converts nothing.
HL_API void convertPixel(const hl::korvel_sdk::impl::ColorProcessorHandle& processor, float* rgb);

// ---- raraTexform ----

/// Whether a frame coordinate s (coverage c, translation t) lies in one of the frame's
/// repetitions when wrapping: s > 1/c, or -k/c < s < 1 - k/c for a whole k, 1 <= k <
/// trunc(|t|) + 3. Found without walking k, so a large translation costs nothing more.
HL_API bool raraFrameRepeatInside(double s, double c, double t);

// ---- Procedural patterns ----

/// A shading point in a 3-D texture's space: the local position taken to the state's space,
/// then through the "xform" input with its scale inverted (a larger scale, larger features).
HL_API hl::math::Vec3 textureSpacePoint(EvalCtx* ctx, const hl::korvel_sdk::impl::TextureState& t);
/// The byte permutation the simplex noise hashes lattice corners with.
extern HL_API const uint8_t kSimplexPermutation[256];
/// Single-precision 3-D simplex noise, about -1 to 1, 0 at the corners of its simplices.
HL_API float simplexNoise3(float x, float y, float z);

/// The frame's rows weighted by a local vector: x T + y B + z N, not normalised.
inline hl::math::Vec3 frameVector(const hl::korvel_sdk::Mat3& f, double x, double y, double z) {
    return {x * f(0, 0) + y * f(1, 0) + z * f(2, 0), x * f(0, 1) + y * f(1, 1) + z * f(2, 1),
            x * f(0, 2) + y * f(1, 2) + z * f(2, 2)};
}

// Cell hashing of the cellular patterns: unsigned 32-bit arithmetic throughout, so that it
// wraps; cell coordinates enter by their bit patterns.
inline uint32_t cellSeed2d(int32_t cx, int32_t cy) {
    return ((uint32_t(cy) * 19349669u) ^ (uint32_t(cx) * 73856093u)) + 1u;
}
inline uint32_t cellSeed3d(int32_t cx, int32_t cy, int32_t cz) {
    return ((uint32_t(cy) * 19349669u + uint32_t(cz)) ^ (uint32_t(cx) * 73856093u) ^ 83492791u) +
           1u;
}
inline uint32_t wangHash(uint32_t x) {
    x = (x ^ 61u) ^ (x >> 16);
    x *= 9u;
    x ^= x >> 4;
    x *= 668265261u;
    return x ^ (x >> 15);
}
inline uint32_t xorshift32(uint32_t x) {
    x ^= x << 13;
    x ^= x >> 17;
    return x ^ (x << 5);
}
/// floor of a float as a cell coordinate (truncated, one less when that is above x). A value
/// outside the 32-bit range, or not a number, gives the lowest cell, the processor's own answer
/// to such a conversion, without converting it.
inline int32_t cellFloor(float x) {
    if (!(x > -2147483648.0f && x < 2147483648.0f)) return INT32_MIN;
    const int32_t t = int32_t(x);
    return float(t) > x ? t - 1 : t;
}
/// a + b on the bit patterns, wrapping where signed addition would overflow.
inline int32_t wrapAdd(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }

/// A stream state as a number in [0, 1): the factor is the largest float below 2^-32, so a
/// state that rounds up to 2^32 as a float still gives less than 1.
inline float cellUnit(uint32_t state) { return float(state) * 2.3283063e-10f; }

/// The random numbers of one cell: a stream seeded by the cell's hash.
struct CellStream {
    uint32_t state = 0;
    CellStream() = default;
    explicit CellStream(uint32_t seed) : state(wangHash(wangHash(seed))) {}
    /// The next raw state.
    uint32_t nextState() { return state = xorshift32(state); }
    float next() { return cellUnit(nextState()); }
};

/// The unit vector of (x, y, z) tilted from (0, 0, 1) by the deviation: (d x, d y, d z + 1 - d)
/// over the length. A zero vector has no direction and gives (0, 0, 1).
inline hl::math::Vec3 deviatedNormal(double x, double y, double z, double deviation) {
    const double l = std::sqrt(x * x + y * y + z * z);
    if (!(l > 0)) return {0, 0, 1};
    return {deviation * x / l, deviation * y / l, deviation * z / l + 1 - deviation};
}

/// The cell of the flake that covers a point (in cell units), if any: of the covering flakes
/// of the 3 x 3 (x 3) cells around it, the one of lowest priority. radius2 is the squared
/// radius of a flake before its random reduction by the variation.
struct FlakeCell {
    bool covered = false;
    int32_t x = 0, y = 0, z = 0;
};
HL_API FlakeCell findFlake2d(float x, float y, float radius2, double variation);
HL_API FlakeCell findFlake3d(float x, float y, float z, float radius2, double variation);
/// The von Mises-Fisher concentration of the flake normals: 500000.25 at deviation 0, falling
/// to about 0.465 at 1.
HL_API float flakeConcentration(double deviation);

/// A colour of three floats from the colour kernels.
struct CellColor {
    float r = 0, g = 0, b = 0;
};

// The cellular kernels: the point in cell units, the feature points' jitter and, for the
// blending kernels, the smoothness. Pure functions, single precision.
HL_API float voronoiCells2d(float x, float y, float jitter);
HL_API float voronoiCells3d(float x, float y, float z, float jitter);
HL_API float voronoiEdge2d(float x, float y, float jitter);
HL_API float voronoiEdge3d(float x, float y, float z, float jitter);
HL_API float voronoise2d(float x, float y, float jitter, float smoothness);
HL_API float voronoise3d(float x, float y, float z, float jitter, float smoothness);
HL_API float voronoiWatercolor2d(float x, float y, float jitter, float smoothness);
HL_API float voronoiWatercolor3d(float x, float y, float z, float jitter, float smoothness);
HL_API CellColor voronoiCellsColor2d(float x, float y, float jitter);
HL_API CellColor voronoiCellsColor3d(float x, float y, float z, float jitter);
HL_API CellColor voronoiseColor2d(float x, float y, float jitter, float smoothness);
HL_API CellColor voronoiseColor3d(float x, float y, float z, float jitter, float smoothness);
HL_API CellColor voronoiWatercolorColor(float x, float y, float z, float jitter, float smoothness);

}  // namespace hl::korvel_nodes

#define KORVEL_TEXTURE_NODE_FUNCTIONS(type)                                             \
    HL_C_API bool type##Init(hl::korvel_sdk::interfaces::INode* node, void** userData); \
    HL_C_API bool type##Prep(hl::korvel_sdk::interfaces::INode* node, void* userData);  \
    HL_C_API bool type##Eval(hl::korvel_sdk::EvalCtx* ctx, void* out);                  \
    HL_C_API bool type##Free(hl::korvel_sdk::interfaces::INode* node, void** userData);

KORVEL_TEXTURE_NODE_FUNCTIONS(texture)
KORVEL_TEXTURE_NODE_FUNCTIONS(texture3d)
KORVEL_TEXTURE_NODE_FUNCTIONS(defaultUVs)
KORVEL_TEXTURE_NODE_FUNCTIONS(namedUV)
KORVEL_TEXTURE_NODE_FUNCTIONS(randomColor)
KORVEL_TEXTURE_NODE_FUNCTIONS(texform)
KORVEL_TEXTURE_NODE_FUNCTIONS(raraTexform)
KORVEL_TEXTURE_NODE_FUNCTIONS(string)
KORVEL_TEXTURE_NODE_FUNCTIONS(dir)
KORVEL_TEXTURE_NODE_FUNCTIONS(path)
KORVEL_TEXTURE_NODE_FUNCTIONS(color)
KORVEL_TEXTURE_NODE_FUNCTIONS(colorBlend)
KORVEL_TEXTURE_NODE_FUNCTIONS(colorRamp)
KORVEL_TEXTURE_NODE_FUNCTIONS(invert)
KORVEL_TEXTURE_NODE_FUNCTIONS(rgbXform)
KORVEL_TEXTURE_NODE_FUNCTIONS(checker)
KORVEL_TEXTURE_NODE_FUNCTIONS(grid)
KORVEL_TEXTURE_NODE_FUNCTIONS(triplanar)
KORVEL_TEXTURE_NODE_FUNCTIONS(noise)
KORVEL_TEXTURE_NODE_FUNCTIONS(voronoi)
KORVEL_TEXTURE_NODE_FUNCTIONS(flakes)
KORVEL_TEXTURE_NODE_FUNCTIONS(scratches)
#undef KORVEL_TEXTURE_NODE_FUNCTIONS
