// scalarOp, vectorOp, compare, scalarToVector and vectorToScalar. The operation is chosen from
// its text once per Prep and kept as an index; Eval does one switch.
#include <cmath>

#include "korvel_nodes.h"

using namespace hl::korvel_nodes;

namespace {

// Enumeration values in the order the definitions list them; an index of the table's size
// means none (Init sets it), for which Eval answers nothing.
const char* const kScalarOps[] = {"add", "subtract", "multiply", "divide",    "min",
                                  "max", "average",  "power",    "threshold", "thresholdValue"};
const char* const kVectorOps[] = {"add", "subtract", "multiply", "divide",
                                  "min", "max",      "average",  "power"};
const char* const kRelations[] = {"lesser", "lesserOrEqual", "equal", "greaterOrEqual", "greater"};

// The enumerators follow kScalarOps place by place, because chooseOperation stores a table index
// and Eval switches on it. The first eight also match kVectorOps, which lets vectorOp use the same
// names. An entry added to only one of the lists would shift every operation after it.
enum ScalarOp : int32_t {
    Add,
    Subtract,
    Multiply,
    Divide,
    Min,
    Max,
    Average,
    Power,
    Threshold,
    ThresholdValue
};
// Same pairing with kRelations: "equal" is found at index 2, which is Equal here.
enum Relation : int32_t { Lesser, LesserOrEqual, Equal, GreaterOrEqual, Greater };

template <size_t N>
constexpr int32_t noneOf(const char* const (&)[N]) {
    // One past the last valid index: 10 for kScalarOps, 8 for kVectorOps, 5 for kRelations. For
    // vectorOp the 8 is also the value of Threshold, so its switch must not gain that case while 8
    // stands for no operation.
    return int32_t(N);
}

// The first name that matches sets the index; a text matching none keeps the earlier one.
// Trimmed and without regard to case, or exactly.
template <size_t N>
void chooseOperation(const hl::String& text, const char* const (&names)[N], bool loose,
                     int32_t& index) {
    // In loose mode " Add " finds "add"; in exact mode the same text finds nothing and index is
    // left alone.
    const hl::String key = loose ? text.trim(true, true) : text;
    for (size_t k = 0; k < N; ++k) {
        const hl::String name(names[k]);
        if (loose ? key.compareNoCase(name) == 0 : key == name) {
            index = int32_t(k);
            return;
        }
    }
}

// Init: the generic steps, then no operation until a Prep finds one.
template <class R, size_t N>
bool initOperation(interfaces::INode* node, void** userData, const char* const (&names)[N]) {
    // A failure must return here, before *userData is dereferenced as a record.
    if (!initNodeInfo<R>(node, userData)) return false;
    static_cast<R*>(*userData)->operationIndex = noneOf(names);
    return true;
}

// Prep: the generic steps, then the operation from the text of one entry.
template <class R, size_t N>
bool prepOperation(interfaces::INode* node, void* userData, NodeInfoInput<hl::String> R::*text,
                   const char* const (&names)[N], bool loose) {
    if (!getNodeInfo<R>(node, userData)) return false;
    auto* r = static_cast<R*>(userData);
    // The pointer to member lets three node types with different records share this step. An
    // unknown text is no failure: Prep still returns true and Eval goes on with the operation of
    // the last text that matched, or with none since Init.
    chooseOperation(prepInput(r->*text), names, loose, r->operationIndex);
    return true;
}

// Lexicographic order: x first, y only when the x components are equal, then z.
bool lexLess(const Vec3& a, const Vec3& b) {
    // (1, 2, 9) is less than (1, 5, 0): x ties, so y decides and z is not looked at.
    if (a.x != b.x) return a.x < b.x;
    if (a.y != b.y) return a.y < b.y;
    return a.z < b.z;
}

Vec3 perComponent(const Vec3& a, const Vec3& b, double (*op)(double, double)) {
    return {op(a.x, b.x), op(a.y, b.y), op(a.z, b.z)};
}

}  // namespace

// ---- scalarOp ----

bool scalarOpInit(interfaces::INode* node, void** userData) {
    return initOperation<ScalarOpNodeInfo>(node, userData, kScalarOps);
}

bool scalarOpPrep(interfaces::INode* node, void* userData) {
    return prepOperation(node, userData, &ScalarOpNodeInfo::operation, kScalarOps, true);
}

bool scalarOpEval(EvalCtx* ctx, void* out) {
    const ScalarOpNodeInfo* r = nodeInfoOf<ScalarOpNodeInfo>(ctx);
    // The output is checked before the inputs are read, so a request for another output evaluates
    // neither of them.
    if (!r || !r->outValue.is(ctx)) return false;
    const double a = readInput(r->valueA, ctx);
    const double b = readInput(r->valueB, ctx);
    double v;
    switch (r->operationIndex) {
        case Add:
            v = a + b;
            break;
        case Subtract:
            v = a - b;
            break;
        case Multiply:
            v = a * b;
            break;
        case Divide:
            // A zero divisor gets no special case: 1 / 0 gives infinity and 0 / 0 gives NaN, and
            // either is written as the result.
            v = a / b;
            break;
        case Min:
            // A tie or a NaN makes the comparison false and yields a, so a NaN in b is dropped
            // while a NaN in a is passed on. Max behaves the same way.
            v = b < a ? b : a;
            break;
        case Max:
            v = b > a ? b : a;
            break;
        case Average:
            v = (a + b) * 0.5;
            break;
        case Power:
            v = std::pow(a, b);
            break;
        case Threshold:
            // Strictly greater: a = 0.5 against b = 0.5 gives 0.
            v = a > b ? 1.0 : 0.0;
            break;
        case ThresholdValue:
            // Passes a itself instead of 1: a = 0.7 and b = 0.5 give 0.7, while a = 0.4 gives 0.
            v = a > b ? a : 0.0;
            break;
        default:
            // Reached while the index is still the one Init set; nothing is written to out.
            return false;
    }
    return writeResult(out, v);
}

bool scalarOpFree(interfaces::INode*, void** userData) { return freeNodeInfo(userData); }

// ---- compare: the record has scalarOp's shape, so the two share their Free ----

bool compareInit(interfaces::INode* node, void** userData) {
    return initOperation<CompareNodeInfo>(node, userData, kRelations);
}

bool comparePrep(interfaces::INode* node, void* userData) {
    // The relation text is matched loosely, like scalarOp's operation.
    return prepOperation(node, userData, &CompareNodeInfo::relation, kRelations, true);
}

bool compareEval(EvalCtx* ctx, void* out) {
    const CompareNodeInfo* r = nodeInfoOf<CompareNodeInfo>(ctx);
    if (!r || !r->outValue.is(ctx)) return false;
    const double a = readInput(r->a, ctx);
    const double b = readInput(r->b, ctx);
    bool holds;
    switch (r->operationIndex) {
        case Lesser:
            holds = a < b;
            break;
        case LesserOrEqual:
            holds = a <= b;
            break;
        case Equal:
            // Exact equality without a tolerance: 0.1 + 0.2 compared with 0.3 does not hold in
            // double precision.
            holds = a == b;
            break;
        case GreaterOrEqual:
            holds = a >= b;
            break;
        case Greater:
            holds = a > b;
            break;
        default:
            return false;
    }
    // The answer leaves as a number, 1 or 0, so it can be used directly as a factor in further
    // arithmetic.
    return writeResult(out, holds ? 1.0 : 0.0);
}

bool compareFree(interfaces::INode* node, void** userData) { return scalarOpFree(node, userData); }

// ---- vectorOp ----

bool vectorOpInit(interfaces::INode* node, void** userData) {
    return initOperation<VectorOpNodeInfo>(node, userData, kVectorOps);
}

bool vectorOpPrep(interfaces::INode* node, void* userData) {
    // Exact matching, unlike scalarOp and compare: "Add" or " add" matches nothing here and keeps
    // the earlier operation.
    return prepOperation(node, userData, &VectorOpNodeInfo::operation, kVectorOps, false);
}

bool vectorOpEval(EvalCtx* ctx, void* out) {
    const VectorOpNodeInfo* r = nodeInfoOf<VectorOpNodeInfo>(ctx);
    if (!r || !r->outVec3.is(ctx)) return false;
    const Vec3 a = readInput(r->valueA, ctx);
    const Vec3 b = readInput(r->valueB, ctx);
    Vec3 v;
    switch (r->operationIndex) {
        case Add:
            v = {a.x + b.x, a.y + b.y, a.z + b.z};
            break;
        case Subtract:
            v = {a.x - b.x, a.y - b.y, a.z - b.z};
            break;
        case Multiply:
            v = {a.x * b.x, a.y * b.y, a.z * b.z};
            break;
        case Divide:
            v = {a.x / b.x, a.y / b.y, a.z / b.z};
            break;
        // min and max pick one whole vector.
        case Min:
            // The minimum of (1, 9, 9) and (2, 0, 0) is (1, 9, 9), not (1, 0, 0), because x alone
            // settles the order.
            v = lexLess(a, b) ? a : b;
            break;
        case Max:
            // The arguments are swapped so that a wins only when b is strictly less; equal vectors
            // give b, which has the same components.
            v = lexLess(b, a) ? a : b;
            break;
        case Average:
            v = {(a.x + b.x) * 0.5, (a.y + b.y) * 0.5, (a.z + b.z) * 0.5};
            break;
        case Power:
            // std::pow is overloaded, so the lambda fixes the double version; having no captures,
            // it converts to the plain function pointer perComponent takes. A negative base with a
            // fractional exponent gives NaN in that component only.
            v = perComponent(a, b, [](double x, double y) { return std::pow(x, y); });
            break;
        default:
            return false;
    }
    return writeResult(out, v);
}

bool vectorOpFree(interfaces::INode*, void** userData) { return freeNodeInfo(userData); }

// ---- scalarToVector ----

bool scalarToVectorInit(interfaces::INode* node, void** userData) {
    return initNodeInfo<ScalarToVectorNodeInfo>(node, userData);
}

bool scalarToVectorPrep(interfaces::INode* node, void* userData) {
    if (!getNodeInfo<ScalarToVectorNodeInfo>(node, userData)) return false;
    auto* r = static_cast<ScalarToVectorNodeInfo*>(userData);
    // The connection decides, not the value: a number merely set on `all` is ignored while nothing
    // is connected to it. Eval relies on this flag, so a change of connection takes effect with
    // the next Prep.
    r->useAll = r->all.input->connected();
    return true;
}

bool scalarToVectorEval(EvalCtx* ctx, void* out) {
    const ScalarToVectorNodeInfo* r = nodeInfoOf<ScalarToVectorNodeInfo>(ctx);
    if (!r) return false;
    // One record serves three outputs of different width, and the type written to out must match
    // the one requested.
    const bool vec2 = r->outVec2.is(ctx), vec3 = r->outVec3.is(ctx), vec4 = r->outVec4.is(ctx);
    if (!vec2 && !vec3 && !vec4) return false;
    double x, y, z, w;
    if (r->useAll) {
        x = y = z = w = readInput(r->all, ctx);
    } else {
        x = readInput(r->x, ctx);
        y = readInput(r->y, ctx);
        z = readInput(r->z, ctx);
        // The four components are read whatever the width; a vec2 request then drops z and w.
        w = readInput(r->w, ctx);
    }
    if (vec2) return writeResult(out, Vec2{x, y});
    if (vec3) return writeResult(out, Vec3{x, y, z});
    // Only vec4 is left, since the test at the top rejected a request for none of the three.
    return writeResult(out, Vec4{x, y, z, w});
}

bool scalarToVectorFree(interfaces::INode*, void** userData) { return freeNodeInfo(userData); }

// ---- vectorToScalar ----

bool vectorToScalarInit(interfaces::INode* node, void** userData) {
    return initNodeInfo<VectorToScalarNodeInfo>(node, userData);
}

bool vectorToScalarPrep(interfaces::INode* node, void* userData) {
    if (!getNodeInfo<VectorToScalarNodeInfo>(node, userData)) return false;
    // source is 0 for vec2, 1 for vec3 and 2 for vec4, the numbers vectorToScalarEval tests. With
    // vec2 and vec4 both connected, vec4 is read and vec2 ignored.
    auto* r = static_cast<VectorToScalarNodeInfo*>(userData);
    // The widest connected input; vec4 when nothing is connected.
    if (r->vec4.input->connected())
        r->source = 2;
    else if (r->vec3.input->connected())
        r->source = 1;
    else if (r->vec2.input->connected())
        r->source = 0;
    else
        r->source = 2;
    return true;
}

bool vectorToScalarEval(EvalCtx* ctx, void* out) {
    const VectorToScalarNodeInfo* r = nodeInfoOf<VectorToScalarNodeInfo>(ctx);
    if (!r) return false;
    // Components the source lacks stay 0, so outZ of a vec2 and outW of a vec3 answer 0.
    double c[4] = {0, 0, 0, 0};
    // n counts the components really present and keeps the padding zeros out of the statistics:
    // the minimum of the vec2 (3, 5) is 3, not 0.
    int n;
    if (r->source == 0) {
        const Vec2 v = readInput(r->vec2, ctx);
        c[0] = v.x, c[1] = v.y, n = 2;
    } else if (r->source == 1) {
        const Vec3 v = readInput(r->vec3, ctx);
        c[0] = v.x, c[1] = v.y, c[2] = v.z, n = 3;
    } else {
        const Vec4 v = readInput(r->vec4, ctx);
        c[0] = v.x, c[1] = v.y, c[2] = v.z, c[3] = v.w, n = 4;
    }
    if (r->outX.is(ctx)) return writeResult(out, c[0]);
    if (r->outY.is(ctx)) return writeResult(out, c[1]);
    if (r->outZ.is(ctx)) return writeResult(out, c[2]);
    if (r->outW.is(ctx)) return writeResult(out, c[3]);
    double lo = c[0], hi = c[0], sum = c[0];
    for (int k = 1; k < n; ++k) {
        // fmin and fmax skip a NaN when the other operand is a number, whereas the sum, and with
        // it the average, becomes NaN.
        lo = std::fmin(lo, c[k]);
        hi = std::fmax(hi, c[k]);
        sum += c[k];
    }
    if (r->outMin.is(ctx)) return writeResult(out, lo);
    if (r->outMax.is(ctx)) return writeResult(out, hi);
    // Reciprocals indexed by n, which is 2, 3 or 4 here; the first two entries only fill the
    // places below. For (3, 5) the sum 8 times 0.5 gives 4.
    static constexpr double kMean[5] = {0, 0, 0.5, 1.0 / 3.0, 0.25};
    if (r->outAverage.is(ctx)) return writeResult(out, sum * kMean[n]);
    return false;
}

bool vectorToScalarFree(interfaces::INode*, void** userData) { return freeNodeInfo(userData); }
