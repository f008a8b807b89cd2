// A knl module for the render core's evaluation tests: a texture whose outputs evaluate to its
// "value" input, and a node whose buffer outputs evaluate to fixed buffers of their types.
#include "hl/bufref.h"
#include "hl/export.h"
#include "korvel_sdk/eval_ctx.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/output.h"

HL_C_API const char* kndText() {
    return R"({
        "libInfo": {"name": "Evaluation Test Nodes", "prefix": "ke", "version": "1.0.0.0",
                    "sdkVersion": "26.4.0.0"},
        "keValue": {
            "bases": ["normalTexture"],
            "inputs": {"value": {"type": "rgba", "value": 0}}
        },
        "keBuffers": {
            "outputs": {
                "floats": {"type": "float[]"},
                "floatPairs": {"type": "vec2f[]"},
                "doublePairs": {"type": "vec2d[]"},
                "points": {"type": "pos3f[]"}
            }
        }
    })";
}

HL_C_API int libInit() { return 0; }
HL_C_API int libFree() { return 0; }

// keValue keeps a record that its Prep fills and its Eval checks and reads, so a test sees
// whether the record was bound, and evaluating allocates nothing.
namespace {
constexpr double kValueMark = 42.0;
struct ValueRecord {
    double mark = kValueMark;
    hl::korvel_sdk::Rgba value;
};
}  // namespace

HL_C_API bool keValueInit(void*, void** data) {
    *data = new ValueRecord();
    return true;
}
HL_C_API bool keValueFree(void*, void** data) {
    delete static_cast<ValueRecord*>(*data);
    *data = nullptr;
    return true;
}
HL_C_API bool keValuePrep(hl::korvel_sdk::interfaces::INode* node, void* data) {
    hl::korvel_sdk::Node n(node);
    static_cast<ValueRecord*>(data)->value = n.input("value").asRgba(false);
    return true;
}
// "outNormal" gives the value's red, green and blue as a vector, "outColor" the value, and the
// other (real) outputs its red.
HL_C_API bool keValueEval(hl::korvel_sdk::EvalCtx* ctx, void* result) {
    using namespace hl::korvel_sdk;
    const auto* record = static_cast<const ValueRecord*>(ctx->data());
    if (!record || record->mark != kValueMark || !ctx->output()) return false;
    const Rgba& v = record->value;
    Output out(const_cast<interfaces::IOutput*>(ctx->output()));
    if (out.isVec3()) {
        *static_cast<Vec3*>(result) = {v.r, v.g, v.b};
    } else if (out.isRgba()) {
        *static_cast<Rgba*>(result) = v;
    } else if (out.isReal()) {
        *static_cast<double*>(result) = v.r;
    } else {
        return false;
    }
    return true;
}

// keBuffers: each output evaluates to a fixed buffer of its element type.
namespace {
const float kFloats[8] = {1, 2, 3, 4, 5, 6, 7, 8};
const double kDoubles[4] = {0.5, 1.5, 2.5, 3.5};
}  // namespace

HL_C_API bool keBuffersInit(void*, void** data) {
    *data = nullptr;
    return true;
}
HL_C_API bool keBuffersFree(void*, void**) { return true; }
HL_C_API bool keBuffersEval(hl::korvel_sdk::EvalCtx* ctx, void* result) {
    using namespace hl::korvel_sdk;
    if (!ctx->output()) return false;
    Output out(const_cast<interfaces::IOutput*>(ctx->output()));
    hl::BufRef& buf = *static_cast<hl::BufRef*>(result);
    buf = hl::BufRef();
    buf.type = out.bufferType();
    switch (buf.type) {
        case hl::DataType::Float:
            buf.ptr = const_cast<float*>(kFloats);
            buf.count = 8;
            break;
        case hl::DataType::Vec2f:
            buf.ptr = const_cast<float*>(kFloats);
            buf.count = 4;
            break;
        case hl::DataType::Vec2d:
            buf.ptr = const_cast<double*>(kDoubles);
            buf.count = 2;
            break;
        case hl::DataType::Pos3f:
            buf.ptr = const_cast<float*>(kFloats);
            buf.count = 2;
            break;
        default:
            return false;
    }
    return true;
}
