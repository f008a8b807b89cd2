// invert: one minus a scalar or a four-component vector, optionally taken in a named colour
// space instead of linear values.
#include "korvel_nodes.h"

using namespace hl::korvel_nodes;

namespace {

// One minus each of three values, in the processors' space when there are any.
void invertTriple(const InvertNodeInfo& r, double* v) {
    // With neither processor set the values are already linear, so the subtraction stays in double
    // precision. One processor alone is enough to take the float path below.
    if (!r.fromLinear && !r.toLinear) {
        for (int k = 0; k < 3; ++k) v[k] = 1 - v[k];
        return;
    }
    float f[3] = {float(v[0]), float(v[1]), float(v[2])};
    // An empty handle makes convertPixel do nothing, so a direction that could not be created
    // leaves the values as they are and the other direction still runs.
    convertPixel(r.fromLinear, f);
    for (float& x : f) x = 1 - x;
    convertPixel(r.toLinear, f);
    for (int k = 0; k < 3; ++k) v[k] = f[k];
}

}  // namespace

namespace hl::korvel_nodes {

void convertPixel(const ColorProcessorHandle& processor, float* rgb) {
    // The pixel is passed as a 1 by 1 image of three packed floats, so pixel stride and row stride
    // are the same: 12 bytes with 4-byte floats.
    constexpr std::ptrdiff_t kPixel = 3 * sizeof(float);
    if (processor) processor->apply(rgb, 1, 1, 3, sizeof(float), kPixel, kPixel);
}

// The pair of processors between linear and a colour space of the shared configuration (the
// list the colour-space enumerations offer); empty where a direction cannot be converted.
void makeColorProcessors(const hl::String& space, ColorProcessorHandle& toLinear,
                         ColorProcessorHandle& fromLinear) {
    // Both handles are emptied before the configuration is looked up, so a return without one
    // cannot leave processors of a previously chosen space behind.
    toLinear.reset();
    fromLinear.reset();
    const auto config = hl::korvel_sdk::impl::sharedColorConfig();
    if (!config) return;
    const hl::String linear("linear"), none;
    toLinear = hl::korvel_sdk::impl::createColorProcessor(*config, space, linear, none, none);
    fromLinear = hl::korvel_sdk::impl::createColorProcessor(*config, linear, space, none, none);
}

}  // namespace hl::korvel_nodes

bool invertInit(interfaces::INode* node, void** userData) {
    return initNodeInfo<InvertNodeInfo>(node, userData);
}

bool invertPrep(interfaces::INode* node, void* userData) {
    if (!getNodeInfo<InvertNodeInfo>(node, userData)) return false;
    auto* r = static_cast<InvertNodeInfo*>(userData);
    // The connection states are stored here because invertEval chooses its source from them on
    // every call.
    r->scalarConnected = r->scalar.input->connected();
    r->vectorConnected = r->vector.input->connected();
    const hl::String space = prepInput(r->colorSpace);
    // An empty name and "linear" in any letter case mean no conversion. Resetting both handles
    // sends invertTriple down its linear path.
    if (space.isEmpty() || space.compareNoCase(hl::String("linear")) == 0) {
        r->toLinear.reset();
        r->fromLinear.reset();
    } else {
        makeColorProcessors(space, r->toLinear, r->fromLinear);
    }
    return true;
}

bool invertEval(EvalCtx* ctx, void* out) {
    const InvertNodeInfo* r = nodeInfoOf<InvertNodeInfo>(ctx);
    if (!r) return false;
    if (r->outScalar.is(ctx)) {
        double x = r->scalar.value;
        // A connected scalar wins, then a connected vector, then the scalar's own value. A vector
        // is reduced to the mean of all four components: (0.2, 0.4, 0.6, 0.8) gives 0.5.
        if (r->scalarConnected) {
            x = readInput(r->scalar, ctx);
        } else if (r->vectorConnected) {
            const Vec4 v = readInput(r->vector, ctx);
            x = (v.x + v.y + v.z + v.w) * 0.25;
        }
        // A colour conversion needs three channels, so the scalar goes through as a grey and the
        // first channel is the result.
        double triple[3] = {x, x, x};
        invertTriple(*r, triple);
        return writeResult(out, triple[0]);
    }
    const bool vec2 = r->outVec2.is(ctx), vec3 = r->outVec3.is(ctx), vec4 = r->outVec4.is(ctx);
    if (!vec2 && !vec3 && !vec4) return false;
    Vec4 v = r->vector.value;
    // The precedence is the reverse of the scalar output's: the vector's connection comes first,
    // and a connected scalar is spread over all four components.
    if (r->vectorConnected) {
        v = readInput(r->vector, ctx);
    } else if (r->scalarConnected) {
        const double s = readInput(r->scalar, ctx);
        v = {s, s, s, s};
    }
    double triple[3] = {v.x, v.y, v.z};
    invertTriple(*r, triple);
    if (vec2) return writeResult(out, Vec2{triple[0], triple[1]});
    if (vec3) return writeResult(out, Vec3{triple[0], triple[1], triple[2]});
    // The fourth component never enters invertTriple; it is written as it was read.
    return writeResult(out, Vec4{triple[0], triple[1], triple[2], v.w});
}

bool invertFree(interfaces::INode*, void** userData) { return freeNodeInfo(userData); }
