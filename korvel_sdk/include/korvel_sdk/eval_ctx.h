#pragma once

#include <cstdint>

#include "hl/export.h"
#include "hl/math.h"

// The evaluation contexts handed to the node functions. Plain structures shared with knl modules:
// their member order, widths and defaults are part of the SDK's binary interface.
namespace hl::korvel_sdk {

namespace interfaces {
class INode;
class IInput;
class IOutput;
}  // namespace interfaces

/// The camera of the render as the render core describes it to the node functions.
struct HL_API CamCtx {
    /// Projects a world position to screen coordinates for the camera; true when it projects.
    using ProjectFn = bool (*)(void* camera, const math::PosT<3, double>* world,
                               math::PosT<2, double>* uv);

    void* camera = nullptr;
    float distance = 8.0f;
    float cameraValue = 42.0f;
    float frameSize[2] = {0.0f, 0.0f};  ///< frameSize[0] / frameSize[1] is the frame aspect
    uint32_t resolution[2] = {0, 0};    ///< image width and height in pixels
    uint8_t reserved[32] = {};
    math::MatT<4, float> frame = math::MatT<4, float>::identity();  ///< axes, then position
    ProjectFn project = nullptr;

    CamCtx() = default;
    CamCtx(const CamCtx&) = default;
    CamCtx& operator=(const CamCtx&) = default;
    CamCtx& operator=(CamCtx&&) = default;

    /// The screen position of a world position; false (uv untouched) without camera or callback.
    bool getScreenUV(math::PosT<3, double> position, math::PosT<2, double>* uv) const;
};

/// Environment state of the render core; the scene model never sets it.
struct HL_API EnvCtx {
    uint64_t value = 0;
    EnvCtx() = default;
    EnvCtx(const EnvCtx&) = default;
    EnvCtx& operator=(const EnvCtx&) = default;
    EnvCtx& operator=(EnvCtx&&) = default;
};

/// Hit state of the render core; the scene model never sets it.
struct HL_API HitCtx {
    uint64_t value = 0;
    HitCtx() = default;
    HitCtx(const HitCtx&) = default;
    HitCtx& operator=(const HitCtx&) = default;
    HitCtx& operator=(HitCtx&&) = default;
};

/// What an Eval function is asked for: the output, its node's record and the shading point.
/// Copied by value; a copy keeps the source's pointers, its UV pointer included.
struct HL_API EvalCtx {
    static constexpr uint32_t kForScalar = 2;
    static constexpr uint32_t kForNormal = 4;
    static constexpr uint32_t kScratchUVCount = 16;

    uint64_t hashValue = 0;
    const interfaces::INode* xform = nullptr;
    const interfaces::IInput* inputPtr = nullptr;
    const interfaces::IOutput* outputPtr = nullptr;
    const void* dataPtr = nullptr;
    const CamCtx* camCtxPtr = nullptr;
    const EnvCtx* envCtxPtr = nullptr;
    const HitCtx* hitCtxPtr = nullptr;
    math::MatT<4, double> transformValue = math::MatT<4, double>::identity();
    uint32_t flags = 0;
    math::MatT<3, float> tangentFrameValue = math::MatT<3, float>::identity();
    math::AabbT<float> bboxValue;
    math::PosT<3, float> localPositionValue;
    math::PosT<3, float> secondPosition;
    uint8_t further[23] = {};
    uint8_t uvCount = 0;
    const math::VecT<2, float>* uvsPtr = nullptr;
    const math::VecT<2, float>* stashedUvs = nullptr;
    math::VecT<2, float> scratch[kScratchUVCount];

    EvalCtx() = default;
    EvalCtx(const EvalCtx&) = default;
    EvalCtx& operator=(const EvalCtx&) = default;
    EvalCtx& operator=(EvalCtx&&) = default;

    /// A default context for the input: its connected output and that output's node record.
    static EvalCtx make(const interfaces::IInput* input);
    /// A default context for the output and its node's record.
    static EvalCtx make(const interfaces::IOutput* output);

    uint64_t hash() const { return hashValue; }
    const interfaces::IInput* input() const { return inputPtr; }
    /// Sets the input, then the output it is connected to and that output's node record.
    void setInput(const interfaces::IInput* input);
    const interfaces::IOutput* output() const { return outputPtr; }
    /// Sets the output and its node's record (null without a node).
    void setOutput(const interfaces::IOutput* output);
    const void* data() const { return dataPtr; }
    void setData(const void* data) { dataPtr = data; }

    /// The referenced camera, else one shared default camera.
    const CamCtx& camCtx() const;
    const EnvCtx& envCtx() const;
    const HitCtx& hitCtx() const;

    void setForScalar(bool on) { flags = on ? (flags | kForScalar) : (flags & ~kForScalar); }
    void setForNormal(bool on) { flags = on ? (flags | kForNormal) : (flags & ~kForNormal); }
    void setForLinear(bool on) {
        const uint32_t both = kForScalar | kForNormal;
        flags = on ? (flags | both) : (flags & ~both);
    }
    unsigned char isForScalar() const { return (flags & kForScalar) ? 1 : 0; }
    unsigned char isForNormal() const { return (flags & kForNormal) ? 1 : 0; }
    unsigned char isForLinear() const { return (flags & (kForScalar | kForNormal)) ? 1 : 0; }

    const math::MatT<4, double>& transform() const { return transformValue; }
    void setTransform(const math::MatT<4, double>& m) { transformValue = m; }
    math::MatT<3, double> tangentFrame() const;
    void setTangentFrame(const math::MatT<3, double>& m);
    math::AabbT<double> bbox() const;
    void setBbox(const math::AabbT<double>& box);
    math::PosT<3, double> localPosition() const;
    void setLocalPosition(const math::PosT<3, double>& p);

    const math::VecT<2, float>* uvs() const { return uvsPtr; }
    void setUVs(const math::VecT<2, float>* uvs) { uvsPtr = uvs; }
    /// 16 while the context uses its own scratch array, else the stored count.
    uint64_t numUVs() const { return uvsPtr == scratch ? kScratchUVCount : uvCount; }
    void setNumUVs(uint8_t count) { uvCount = count; }
    math::VecT<2, float>* scratchUVs() { return scratch; }
    void useScratchUVs() { uvsPtr = scratch; }
    /// Keeps the current UV pointer aside (one level) and makes the scratch array current.
    void stashUVs() {
        stashedUvs = uvsPtr;
        uvsPtr = scratch;
    }
    void unstashUVs() {
        uvsPtr = stashedUvs;
        stashedUvs = nullptr;
    }
    void setUV0(float u, float v) { scratch[0] = {u, v}; }
    void setUV0(double u, double v) { scratch[0] = {float(u), float(v)}; }
    void setUV0(math::VecT<2, float> uv) { scratch[0] = uv; }
    void setUV0(math::VecT<2, double> uv) { scratch[0] = {float(uv.x), float(uv.y)}; }

    /// Switches the context's record for the length of a block.
    struct HL_API DataScope {
        EvalCtx* ctx = nullptr;
        const void* saved = nullptr;
        DataScope(EvalCtx* context, const void* data);
        ~DataScope();
        DataScope(const DataScope&) = delete;
        DataScope& operator=(const DataScope& other) = default;
    };

    /// Switches the context's output, and the record with it, for the length of a block.
    struct HL_API EvalScope {
        EvalCtx* ctx = nullptr;
        const interfaces::IOutput* saved = nullptr;
        EvalScope(EvalCtx* context, const interfaces::IOutput* output);
        ~EvalScope();
        EvalScope(const EvalScope&) = delete;
        EvalScope& operator=(const EvalScope& other) = default;
    };
};

static_assert(sizeof(CamCtx) == 136 && sizeof(EnvCtx) == 8 && sizeof(HitCtx) == 8);

}  // namespace hl::korvel_sdk
