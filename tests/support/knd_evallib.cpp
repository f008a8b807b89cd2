// A knl module for the render core's evaluation tests: a texture whose outputs evaluate to its
// "value" input, a node whose buffer outputs evaluate to fixed buffers of their types,
// measured-index nodes (a texture, a material and a layer) whose outputs give fixed data by
// "type", smart nodes (one of them a material) whose "outNode" names their "target", and a
// modifier that reports its "reports" bits.
#include <cstring>

#include "hl/bufref.h"
#include "hl/export.h"
#include "hl/path.h"
#include "korvel_sdk/eval_ctx.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/output.h"
#include "korvel_sdk/scene.h"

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
        },
        "keProbe": {
            "bases": ["normalTexture"],
            "inputs": {"scale": {"type": "real", "value": 1}},
            "outputs": {"outUv": {"type": "vec3"}}
        },
        "keComplexIor": {"bases": ["complexIor"]},
        "keComplexMaterial": {"bases": ["complexMaterial"]},
        "keComplexLayer": {"bases": ["complexLayer"]},
        "keSmart": {
            "bases": ["smart"],
            "inputs": {"target": {"type": "string", "value": ""}}
        },
        "keSmartMaterial": {
            "bases": ["smart", "material"],
            "inputs": {"target": {"type": "string", "value": ""}}
        },
        "keReference": {"bases": ["reference"]},
        "keModifier": {
            "bases": ["modifier"],
            "inputs": {"reports": {"type": "int", "value": 0}, "seen": {"type": "int", "value": -1}}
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

// keProbe shows what the context carries: "outNormal" is "scale" times the frame's normal,
// "outUv" the first UV pair with 1 as its third component (0 without UVs).
namespace {
struct ProbeRecord {
    double scale = 1;
};
}  // namespace

HL_C_API bool keProbeInit(void*, void** data) {
    *data = new ProbeRecord();
    return true;
}
HL_C_API bool keProbeFree(void*, void** data) {
    delete static_cast<ProbeRecord*>(*data);
    *data = nullptr;
    return true;
}
HL_C_API bool keProbePrep(hl::korvel_sdk::interfaces::INode* node, void* data) {
    static_cast<ProbeRecord*>(data)->scale = hl::korvel_sdk::Node(node).input("scale").asReal();
    return true;
}
HL_C_API bool keProbeEval(hl::korvel_sdk::EvalCtx* ctx, void* result) {
    using namespace hl::korvel_sdk;
    const auto* record = static_cast<const ProbeRecord*>(ctx->data());
    if (!record || !ctx->output()) return false;
    Output out(const_cast<interfaces::IOutput*>(ctx->output()));
    auto& v = *static_cast<Vec3*>(result);
    if (out.name() == "outUv") {
        const auto* uvs = ctx->uvs();
        v = uvs ? Vec3{uvs[0].x, uvs[0].y, 1} : Vec3{0, 0, 0};
        return true;
    }
    const auto& f = ctx->tangentFrameValue;
    v = {record->scale * f(2, 0), record->scale * f(2, 1), record->scale * f(2, 2)};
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

// Measured indices by the node's "data" text: "glass" (n 1.5, no k pairs), "metal" (n 0.2, k 3),
// "sparse" (two pairs inside 380..725 nm); "film" adds tabulated film data with the node's
// "ercCols", "ircCols" and "tcCols" columns over two rows (400 and 700 nm): value
// 0.1 (c + 1) + 0.01 j at column c, row j.
namespace {
const double kGlassN[] = {350, 1.5, 400, 1.5, 500, 1.5, 600, 1.5, 700, 1.5};
const double kMetalN[] = {350, 0.2, 400, 0.2, 500, 0.2, 600, 0.2, 700, 0.2};
const double kMetalK[] = {350, 3, 400, 3, 500, 3, 600, 3, 700, 3};
const double kSparseN[] = {300, 1.4, 500, 1.5, 600, 1.5, 800, 1.6};
thread_local double t_film[3][2 * 8 * 2];

bool complexIorEval(hl::korvel_sdk::EvalCtx* ctx, void* result) {
    using namespace hl::korvel_sdk;
    if (!ctx->output()) return false;
    Output out(const_cast<interfaces::IOutput*>(ctx->output()));
    const Node node = out.node();
    const hl::String type = node.input("data").asString(false);
    const hl::String name = out.name();
    const char* cols[3] = {"ercCols", "ircCols", "tcCols"};
    const char* colOutputs[3] = {"outErcCols", "outIrcCols", "outTCCols"};
    const char* tables[3] = {"outErc", "outIrc", "outTC"};
    if (name == "outHaveTabulatedData") {
        *static_cast<bool*>(result) = type == "film";
        return true;
    }
    for (int t = 0; t < 3; ++t) {
        const uint64_t c = node.input(cols[t]).asUInt(false);
        if (name == colOutputs[t]) {
            *static_cast<uint64_t*>(result) = c;
            return true;
        }
        if (name == tables[t]) {
            if (c == 0 || c > 8) return false;
            for (uint64_t j = 0; j < 2; ++j) {
                for (uint64_t k = 0; k < c; ++k) {
                    double* pair = t_film[t] + 2 * (k + c * j);
                    pair[0] = j == 0 ? 400 : 700;
                    pair[1] = 0.1 * double(k + 1) + 0.01 * double(j);
                }
            }
            auto& buf = *static_cast<hl::BufRef*>(result);
            buf = hl::BufRef();
            buf.type = hl::DataType::Vec2d;
            buf.ptr = t_film[t];
            buf.count = 2 * c;
            return true;
        }
    }
    const double* data = nullptr;
    uint64_t count = 0;
    if (name == "outIorN") {
        if (type == "metal")
            data = kMetalN, count = 5;
        else if (type == "sparse")
            data = kSparseN, count = 4;
        else
            data = kGlassN, count = 5;
    } else if (name == "outIorK") {
        if (type == "metal") data = kMetalK, count = 5;
    } else {
        return false;
    }
    auto& buf = *static_cast<hl::BufRef*>(result);
    buf = hl::BufRef();
    buf.type = hl::DataType::Vec2d;
    buf.ptr = const_cast<double*>(data);
    buf.count = count;
    return true;
}
}  // namespace

HL_C_API bool keComplexIorInit(void*, void** data) {
    *data = nullptr;
    return true;
}
HL_C_API bool keComplexIorFree(void*, void**) { return true; }
HL_C_API bool keComplexIorEval(hl::korvel_sdk::EvalCtx* ctx, void* result) {
    return complexIorEval(ctx, result);
}
HL_C_API bool keComplexMaterialInit(void*, void** data) {
    *data = nullptr;
    return true;
}
HL_C_API bool keComplexMaterialFree(void*, void**) { return true; }
HL_C_API bool keComplexMaterialEval(hl::korvel_sdk::EvalCtx* ctx, void* result) {
    return complexIorEval(ctx, result);
}
HL_C_API bool keComplexLayerInit(void*, void** data) {
    *data = nullptr;
    return true;
}
HL_C_API bool keComplexLayerFree(void*, void**) { return true; }
HL_C_API bool keComplexLayerEval(hl::korvel_sdk::EvalCtx* ctx, void* result) {
    return complexIorEval(ctx, result);
}

// keSmart: "outNode" evaluates to the name held in "target".
HL_C_API bool keSmartInit(void*, void** data) {
    *data = nullptr;
    return true;
}
HL_C_API bool keSmartFree(void*, void**) { return true; }
HL_C_API bool keSmartEval(hl::korvel_sdk::EvalCtx* ctx, void* result) {
    using namespace hl::korvel_sdk;
    if (!ctx->output()) return false;
    Output out(const_cast<interfaces::IOutput*>(ctx->output()));
    if (!out.isString()) return false;
    *static_cast<hl::String*>(result) = out.node().input("target").asString(false);
    return true;
}

// keSmartMaterial: the same, for a smart node that is also a material.
HL_C_API bool keSmartMaterialInit(void* node, void** data) { return keSmartInit(node, data); }
HL_C_API bool keSmartMaterialFree(void* node, void** data) { return keSmartFree(node, data); }
HL_C_API bool keSmartMaterialEval(hl::korvel_sdk::EvalCtx* ctx, void* result) {
    return keSmartEval(ctx, result);
}

// keReference loads its file below itself, as the node library's reference does, and records
// the file's path, time and content hash; a missing file removes the three records.
HL_C_API bool keReferenceInit(void*, void** data) {
    *data = nullptr;
    return true;
}
HL_C_API bool keReferenceFree(void*, void**) { return true; }
HL_C_API bool keReferencePrep(hl::korvel_sdk::interfaces::INode* self, void*) {
    using namespace hl::korvel_sdk;
    Node node(self);
    const hl::String file = node.asPath();
    Node root = hl::Path::isFile(file, true) ? node.scene(false).import(file) : Node();
    if (!root) {
        for (const char* name : {"_path", "_mtime", "_hash"}) node.removeInput(hl::String(name));
        return false;
    }
    root.parentTo(node);
    node.createInput(hl::String("_path"), AttrType::String).set(file);
    node.createInput(hl::String("_mtime"), AttrType::UInt).set(hl::Path::mtime(file));
    node.createInput(hl::String("_hash"), AttrType::UInt).set(root.hash());
    return true;
}

// keModifier: records in "seen" the report word it was handed, then adds its "reports" bits.
HL_C_API bool keModifierModify(hl::korvel_sdk::interfaces::INode* node, unsigned* flags, void*) {
    hl::korvel_sdk::Node n(node);
    n.input("seen").setInt(int64_t(*flags));
    *flags |= unsigned(n.input("reports").asInt(false));
    return true;
}
