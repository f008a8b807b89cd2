/*
 * Blends several materials into one that answers the solvers by forwarding to its entries.
 * `update` flattens the node graph into leaf entries, and `prepare`, run after it and after the
 * entries' own materials are prepared, fixes the constant weights and the byte layout of the
 * payload. Per hit, `setupShading` sets up one nested shading point per entry inside that payload,
 * stores the combined weights ahead of them and marks an unusable entry with null `wavelengths`.
 * Sampling and evaluation then turn the stored weights into shares, while `transmit` and the
 * queries that take an evaluation context work the weights out again without a shading point.
 */
#include "korvel/core/materials/material_composition.h"

#include <algorithm>

#include "hl/log.h"
#include "hl/string.h"
#include "korvel/core/materials/lobe_inputs.h"
#include "korvel/core/runtime/assertions.h"
#include "korvel/core/runtime/random_manager.h"
#include "korvel/core/scene/eval_record.h"
#include "korvel/core/util/vector_ops.h"
#include "korvel_sdk/output.h"
#include "korvel_sdk/scene.h"

namespace hl::korvel {

namespace {

// Entries with a smaller share are skipped in evaluation, and smaller densities are left unscaled.
constexpr float kMinWeight = 1e-6f;
// The blended weights sit at the start of the payload, so the nested points begin behind them.
constexpr uint32_t kWeightsSize = MaterialComposition::kMaxEntries * sizeof(float);
// The solver's slot: the header and 65,536 bytes of payload.
constexpr uint32_t kSlotSize = ShadingPoint::kHeaderSize + 65536;

// Nested shading points start on their own alignment.
uint32_t alignedOffset(uint32_t offset) {
    // Rounds up to the next multiple of the alignment: were it 16, offset 100 would give 115 / 16
    // * 16 = 112, and 112 would stay 112.
    constexpr uint32_t a = alignof(ShadingPoint);
    return (offset + a - 1) / a * a;
}

// An opacity input joins the factors when it is connected or its constant lies below the
// input's maximum (100 without one).
bool passesFactorRule(const korvel_sdk::Input& input) {
    // A constant at the usual maximum of 100 would multiply the weight by 1, so leaving it out
    // changes nothing, while a constant of 50 stays in and later contributes 0.5. The maximum is
    // set back to 100 when the query fails, whatever the call left in the variable.
    if (input.isNull()) return false;
    if (input.connected()) return true;
    double maximum = 100;
    if (!input->maxValue(maximum)) maximum = 100;
    return input.asReal(false) < maximum;
}

// Opacities of nested blends are collected unfiltered on the way down and meet this rule when
// their leaf is made.
void addFactor(std::vector<korvel_sdk::Input>& factors, const korvel_sdk::Input& input) {
    if (passesFactorRule(input)) factors.push_back(input);
}

}  // namespace

MaterialComposition::MaterialComposition(const korvel_sdk::Node& materialNode)
    : Material(materialNode) {}

// Rebuilds the entries from the node graph. The result is not ready for shading: weights, offsets
// and sides come from `prepare`, which has to run afterwards.
void MaterialComposition::update(const MaterialMap& materials) {
    // Later steps append to an entry's lists and multiply into its constant weight, so leftovers
    // of the previous update have to go first.
    for (CompositionEntry& e : entries) e = CompositionEntry();
    count = 0;
    // `prepare` raises this flag but does not lower it, so it has to be cleared here for a blend
    // whose inputs have become constant.
    varying = false;
    ordered = false;
    updateBase(node);

    std::vector<ResolvedLeaf> kept;
    const korvel_sdk::Input ownOpacity = node.input("opacity");
    for (const korvel_sdk::Input& element : node.input("materials").inputs()) {
        const korvel_sdk::Input elementOpacity = element.input("opacity");
        const korvel_sdk::Node material = element.input("material").asNode();
        if (material.isNull()) continue;
        std::vector<ResolvedLeaf> leaves;
        // The path starts with this blend, so a nested reference back to it is caught as a cycle.
        std::vector<const void*> path{node.impl()};
        // The recursion starts without factors or normals. The element's and the blend's own
        // opacity are added to the finished leaves below, and the blend's own normal input is
        // handled at the hit in `setupShading`.
        resolveBlendEntry(node, material, {}, {}, leaves, path);
        for (ResolvedLeaf& leaf : leaves) {
            addFactor(leaf.factors, elementOpacity);
            addFactor(leaf.factors, ownOpacity);
            kept.push_back(std::move(leaf));
        }
    }
    ordered = node.input("mixing").asString() == hl::String("ordered");

    // The range starts inverted so that the first entry sets both ends. Without entries it stays 1
    // to 0, which is empty.
    minSmoothness = 1;
    maxSmoothness = 0;
    bool warned = false;
    for (const ResolvedLeaf& leaf : kept) {
        const auto* found = materials.find(NodeKey(leaf.node));
        // A leaf without a render material is passed over before the limit is tested, so it does
        // not use up an entry.
        if (!found || !found->value) continue;
        // The first leaves in graph order win. The loop goes on past the limit, but the flag keeps
        // it to one warning per update.
        if (count == kMaxEntries) {
            if (!warned) {
                hl::logWarning("blend '%s': more than 7 materials, the rest are ignored.",
                               node.name().buf());
                warned = true;
            }
            continue;
        }
        CompositionEntry& e = entries[count++];
        e.material = found->value;
        for (const korvel_sdk::Input& f : leaf.factors) {
            // Connected factors have to wait for the hit; the rest are percentages that fold into
            // one number now. Constants of 50 and 40 multiply the weight by 0.5 * 0.4 = 0.2. The
            // clamp keeps an out-of-range constant from making a weight negative or raising it.
            if (f.connected()) {
                e.factorInputs.push_back(f);
            } else {
                e.constantWeight *= std::clamp(float(f.asReal(false) * 0.01), 0.0f, 1.0f);
            }
        }
        e.isConstant = e.factorInputs.empty();
        e.normalInputs = leaf.normals;
        e.hasNormals = !e.normalInputs.empty();
        minSmoothness = std::min(minSmoothness, e.material->minSmoothness);
        maxSmoothness = std::max(maxSmoothness, e.material->maxSmoothness);
        if (e.material->flags & kSpecularPass) flags |= kSpecularPass;
    }
}

// Walks depth first from `n` to the materials that can be shaded and appends one leaf for each.
// Factors and normals gathered on the way are handed down by copy, so siblings do not see each
// other's, while `leaves` and `path` are shared by the whole recursion.
void MaterialComposition::resolveBlendEntry(const korvel_sdk::Node& blend,
                                            const korvel_sdk::Node& n,
                                            const std::vector<korvel_sdk::Input>& factors,
                                            const std::vector<korvel_sdk::Input>& normals,
                                            std::vector<ResolvedLeaf>& leaves,
                                            std::vector<const void*>& path) const {
    if (n.isNull()) return;
    // The blend itself, or any node already being resolved, would close a cycle.
    if (std::find(path.begin(), path.end(), n.impl()) != path.end()) {
        hl::logWarning("cannot assign '%s' to itself.", n.name().buf());
        return;
    }
    // The path holds just the nodes on the way down to this one, since each is popped when done. A
    // material may therefore appear twice in a blend, as long as it is not its own ancestor. Any
    // new exit below this push has to pop as well.
    path.push_back(n.impl());
    if (n.isTypeOf(hl::String("smart"))) {
        // A smart node is replaced by the node its output names, looked up in the same scene. It
        // adds no factor or normal of its own.
        const hl::String outName = n.output("outNode").asString();
        const korvel_sdk::Node found = n.scene().findNode(outName);
        if (!found.isNull()) {
            resolveBlendEntry(blend, found, factors, normals, leaves, path);
        } else {
            hl::logError("internal outNode not found for smart node '%s'.", n.name().buf());
        }
    } else if (n.isTypeOf(hl::String("blendMaterial"))) {
        // A nested blend gets no entry of its own: its materials become leaves of the outer blend,
        // which combines them by the outer mixing mode. Its opacity therefore has to travel with
        // each of them as a factor.
        const korvel_sdk::Input nestedOpacity = n.input("opacity");
        for (const korvel_sdk::Input& element : n.input("materials").inputs()) {
            const korvel_sdk::Node material = element.input("material").asNode();
            if (material.isNull()) continue;
            // Copied afresh for each element, or one element's opacity would also dim the elements
            // after it.
            std::vector<korvel_sdk::Input> f = factors;
            f.push_back(nestedOpacity);
            f.push_back(element.input("opacity"));
            std::vector<korvel_sdk::Input> m = normals;
            m.push_back(n.input("normal"));
            resolveBlendEntry(blend, material, f, m, leaves, path);
        }
    } else if (n.isTypeOf(hl::String("substrate")) || n.isTypeOf(hl::String("sheet"))) {
        ResolvedLeaf leaf;
        leaf.node = n;
        for (const korvel_sdk::Input& f : factors) addFactor(leaf.factors, f);
        // The leaf's own opacity joins the factors too. It is not counted twice, because
        // `setupShading` overwrites the nested point's opacity with the combined weight.
        addFactor(leaf.factors, n.input("opacity"));
        for (const korvel_sdk::Input& m : normals)
            if (m.connected()) leaf.normals.push_back(m);
        // The leaf's own normal goes last, behind those of the blends around it, outermost first.
        const korvel_sdk::Input ownNormal = n.input("normal");
        if (ownNormal.connected()) leaf.normals.push_back(ownNormal);
        leaves.push_back(std::move(leaf));
    } else {
        hl::logWarning("skipping unsupported '%s' in blend '%s'.", n.name().buf(),
                       blend.name().buf());
    }
    path.pop_back();
}

// The entry's weight before mixing with the others. `constantWeight` already holds the unconnected
// factors, so just the connected ones are evaluated in `ctx`.
float MaterialComposition::entryWeight(const CompositionEntry& entry, EvalRecord* ctx) const {
    if (entry.isConstant) return entry.constantWeight;
    float w = entry.constantWeight;
    for (const korvel_sdk::Input& f : entry.factorInputs) w *= evalFactorInput(ctx, f);
    return w;
}

// Turns independent weights into fractions of the surface, in place, and returns the part covered.
// `sum` has to be the sum of `w` on entry; the ordered mode does not read it.
float MaterialComposition::combineWeights(float w[kMaxEntries], float sum) const {
    if (ordered) {
        // Earlier entries lie on top, and `g` is what they leave uncovered. Weights 0.5 and 0.5
        // become 0.5 and 0.25, leaving 0.25 free, so the coverage is 0.75.
        float g = 1;
        for (uint32_t i = 0; i < count; ++i) {
            w[i] *= g;
            g -= w[i];
        }
        return 1 - g;
    }
    // Weights are scaled down but not up: 0.8 and 0.8 become 0.5 each with coverage 1, whereas 0.3
    // and 0.2 stay as they are and leave half of the surface uncovered.
    if (sum > 1) {
        for (uint32_t i = 0; i < count; ++i) w[i] /= sum;
        return 1;
    }
    return sum;
}

// The blended weights for queries that have no shading point. When no entry varies they are the
// ones `prepare` stored and `ctx` is not used. In the unordered varying case the result is the sum
// before scaling, which may exceed 1; the one caller that reads it asks whether it is positive.
float MaterialComposition::mixWeights(float w[kMaxEntries], EvalRecord* ctx) const {
    float sum = 0;
    if (!varying) {
        for (uint32_t i = 0; i < count; ++i) sum += w[i] = entries[i].effectiveWeight;
        return sum;
    }
    for (uint32_t i = 0; i < count; ++i) sum += w[i] = entryWeight(entries[i], ctx);
    const float covered = combineWeights(w, sum);
    return ordered ? covered : sum;
}

// Settles whatever does not depend on the hit. The entries' materials have to be prepared before
// the blend, as their `shadingPointSize`, `sides` and flags are read here.
void MaterialComposition::prepare() {
    float sum = 0;
    float w[kMaxEntries] = {};
    for (uint32_t i = 0; i < count; ++i) {
        CompositionEntry& e = entries[i];
        if (e.isConstant && e.constantWeight >= 0) {
            e.effectiveWeight = e.constantWeight;
            sum += e.effectiveWeight;
        } else {
            // A negative value marks a weight known only at the hit. One such entry makes the
            // whole blend varying, because mixing makes the fractions depend on one another.
            e.effectiveWeight = -1;
            varying = true;
        }
        w[i] = e.effectiveWeight;
    }
    if (varying) {
        // Varying weights may leave a gap at some point, so partial coverage has to be assumed.
        flags |= kPartialCoverage;
    } else {
        coverage = combineWeights(w, sum);
        for (uint32_t i = 0; i < count; ++i) entries[i].effectiveWeight = w[i];
        // The small tolerance keeps a sum that rounds to just under 1 from counting as a gap.
        if (coverage >= 0.999999f) {
            flags = uint8_t(flags & ~kPartialCoverage);
        } else {
            flags |= kPartialCoverage;
        }
    }

    sides = 0;
    // The payload is laid out as the weights followed by the nested points, each on its own
    // alignment. `running` is the end of what has been placed so far, counted from the start of
    // the blend's shading point.
    uint32_t running = ShadingPoint::kHeaderSize + kWeightsSize;
    for (uint32_t i = 0; i < count;) {
        CompositionEntry& e = entries[i];
        if (!e.material->isPrepared()) countAssertion("subMaterial.isPrepared()");
        const uint32_t offset = alignedOffset(running);
        // The sum is taken in 64 bits because a size that was not set is 0xFFFFFFFF: in 32 bits,
        // offset 128 plus that would wrap to 127 and seem to fit.
        if (uint64_t(offset) + e.material->shadingPointSize > kSlotSize) {
            hl::logWarning("blend '%s': '%s' does not fit the shading point and is ignored.",
                           node.name().buf(), e.material->node.name().buf());
            // The later entries move down one place and the freed last one is reset. `i` stays
            // put, so the entry that moved in is tested next.
            std::move(entries + i + 1, entries + count, entries + i);
            entries[--count] = CompositionEntry();
            continue;
        }
        e.offset = offset;
        // A material with gaps of its own makes the blend partial even when the weights add up to
        // 1.
        if (e.material->flags & kPartialCoverage) flags |= kPartialCoverage;
        // A blend has a body where any entry has one.
        sides |= uint8_t(e.material->sides & ~kThin);
        running = offset + e.material->shadingPointSize;
        ++i;
    }
    flags |= kPrepared;
    componentCount = count;
    shadingPointSize = running;
}

bool MaterialComposition::setupShading(ShadingPoint& sp, RandomManager& rng, const float3& wo,
                                       const float3& faceNormal, const Spectral8* etaFrom,
                                       const Spectral8* etaTo, unsigned wavelengthIndex,
                                       bool keepNormal) const {
    // Whether the blend's own normal input applies. It then acts on the nested frames below, and
    // the blend's frame is not bent.
    const bool mapped = normalInput.connected() && !uvNode.isNull();
    setSideIndices(sp, etaFrom, etaTo);
    sp.interiorA = nullptr;
    sp.opacity = 1;
    // The blend's own frame bends as its entries' do: the solvers test a light's side against
    // it, and an unbent one refused light that reaches the entries.
    if (!mapped && bendTowardViewer(sp, wo, faceNormal, keepNormal))
        sp.flags |= ShadingPoint::kFrameChanged;

    float w[kMaxEntries] = {};
    float sum = 0;
    bool any = false;
    const ShadingPoint* shared = nullptr;  // the frame made from the blend's normal input
    for (uint32_t i = 0; i < count; ++i) {
        const CompositionEntry& e = entries[i];
        ShadingPoint& q = nested(sp, e);
        // The entry's `setupShading` reads these fields, so they are filled in before the call. Of
        // the flags just the two that describe the hit and the path are passed on; marks such as
        // `kFrameChanged` have to be earned by the nested point itself.
        q.normal = sp.normal;
        q.tangent = sp.tangent;
        q.bitangent = sp.bitangent;
        q.evalCtx = sp.evalCtx;
        q.instance = sp.instance;
        q.wavelengths = sp.wavelengths;
        q.minRoughness = sp.minRoughness;
        q.normalMapWeight = sp.normalMapWeight;
        q.flags = sp.flags & (ShadingPoint::kFrontFace | ShadingPoint::kGlossyPath);
        // The weight is taken before set-up can fail, so a failing entry still counts toward the
        // coverage. `shares` leaves it out when light is distributed.
        w[i] = entryWeight(e, sp.evalCtx);
        sum += w[i];
        const bool own = w[i] > 0 && e.hasNormals;
        if (!e.material->setupShading(q, rng, wo, faceNormal, etaFrom, etaTo, wavelengthIndex,
                                      keepNormal)) {
            // Null `wavelengths` is the mark of an entry not in use, and the methods that read
            // nested points test it before forwarding. Its payload may be incomplete.
            q.wavelengths = nullptr;
            continue;
        }
        if (!own && !mapped) {
            any = true;
            continue;
        }
        // The frame made from the blend's normal input is computed once and copied by later
        // entries that get here. `woLocal` is copied along with it because it is expressed in that
        // frame.
        if (shared) {
            q.normal = shared->normal;
            q.tangent = shared->tangent;
            q.bitangent = shared->bitangent;
            q.woLocal = shared->woLocal;
            any = true;
            continue;
        }
        if (sp.evalCtx) {
            // The normal input is evaluated through the context, so the context has to hold this
            // entry's frame first.
            Frame f;
            f.normal = q.normal;
            f.tangent = q.tangent;
            f.bitangent = q.bitangent;
            setEvalCtxFrame(*sp.evalCtx, f);
        }
        if (sp.normalMapWeight > 0 ? applyShadingNormal(q, sp.evalCtx, wo, faceNormal, keepNormal)
                                   : bendTowardViewer(q, wo, faceNormal, keepNormal))
            q.flags |= ShadingPoint::kFrameChanged;
        // The entry's set-up measured the viewer in the frame before this change, so `woLocal` is
        // computed again. If the new normal puts the viewer at or below the surface, the entry is
        // dropped.
        const float c = dot(q.normal, wo);
        if (c >= 1e-6f) {
            q.woLocal = {dot(q.tangent, wo), dot(q.bitangent, wo), c};
            if (!own) shared = &q;
            any = true;
        } else {
            q.wavelengths = nullptr;
        }
    }

    // A path that leaves through the surface from inside came in through an entry that
    // transmits; an entry that only reflects is not there for it (it would turn the light back
    // into the medium bounce after bounce).
    if (etaTo) {
        // The test comes first, in a loop of its own: when no usable entry transmits, the
        // reflecting ones are kept, so the point is not left without entries.
        bool transmitting = false;
        for (uint32_t i = 0; i < count; ++i)
            if (nested(sp, entries[i]).wavelengths && (entries[i].material->sides & kTransmits))
                transmitting = true;
        for (uint32_t i = 0; transmitting && i < count; ++i)
            if (!(entries[i].material->sides & kTransmits))
                nested(sp, entries[i]).wavelengths = nullptr;
    }

    float total;
    if (varying) {
        total = combineWeights(w, sum);
    } else {
        // With constant weights the values gathered in the loop are not yet mixed, so the
        // fractions stored by `prepare` replace them.
        for (uint32_t i = 0; i < count; ++i) w[i] = entries[i].effectiveWeight;
        total = coverage;
    }
    float* weights = payloadWeights(sp);
    for (uint32_t i = 0; i < kMaxEntries; ++i) weights[i] = i < count ? w[i] : 0.0f;
    // Written after the entries' set-up, which leaves an opacity of its own there.
    for (uint32_t i = 0; i < count; ++i) nested(sp, entries[i]).opacity = w[i];
    sp.opacity = total;
    return any;
}

// Weights and coverage for a ray that passes without a shading point. When they vary, a temporary
// evaluation record is built from the instance; without an instance the factors are evaluated with
// a null context.
float MaterialComposition::transmitWeights(float w[kMaxEntries], const Instance* instance,
                                           const UvSet* uvs) const {
    if (!varying) {
        for (uint32_t i = 0; i < count; ++i) w[i] = entries[i].effectiveWeight;
        return coverage;
    }
    EvalRecord record;
    EvalRecord* ctx = nullptr;
    if (instance) {
        setupEvalCtx(record, *instance, korvel_sdk::Input(), uvs, true);
        ctx = &record;
    }
    float sum = 0;
    for (uint32_t i = 0; i < count; ++i) sum += w[i] = entryWeight(entries[i], ctx);
    return combineWeights(w, sum);
}

// Adds what the entries let through, by weight, to the uncovered part, which passes unchanged.
// With one blocking entry of weight 0.7 the transmittance is 0.3 and the path goes on in
// `outside`, or in `inside` when that is null. If several entries pass light, the medium of the
// last one is returned.
const MediumEntry* MaterialComposition::transmit(
    Spectral8& transmittance, void* pathState, double& distance, const Instance* instance,
    const double3& direction, const HitGeometry& hit, const Frame& frame, const UvSet* uvs,
    const MediumEntry* inside, const MediumEntry* outside, const void* unused, float) const {
    transmittance = Spectral8::splat(0);
    float w[kMaxEntries] = {};
    const float c = transmitWeights(w, instance, uvs);
    const MediumEntry* medium = nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        Spectral8 t = Spectral8::splat(0);
        double d = 0;
        // The override of 1 makes the base implementation block, since the entry's opacity is
        // already part of `w[i]`.
        const MediumEntry* m = entries[i].material->transmit(
            t, pathState, d, instance, direction, hit, frame, uvs, inside, outside, unused, 1);
        if (m) {
            medium = m;
            transmittance += t * w[i];
        }
    }
    transmittance += Spectral8::splat(1 - c);
    distance = 0;
    if (medium) return medium;
    // A null result tells the caller that the surface blocks, so it is returned just when the
    // coverage is full to within rounding.
    if (c < 0.999999f) return outside ? outside : inside;
    return nullptr;
}

bool MaterialComposition::interior(Spectral8& etaInside, Spectral8& coefficients,
                                   const ShadingPoint& sp) const {
    const float* w = payloadWeights(sp);
    float etaTotal = 0, coefTotal = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const ShadingPoint& q = nested(sp, entries[i]);
        if (!q.wavelengths) continue;
        Spectral8 eta, coef;
        coef.set(0, -1);
        if (!entries[i].material->interior(eta, coef, q)) continue;
        // The outputs are cleared when the first entry answers, so they stay untouched if none
        // does. The -1 stands until an entry brings real coefficients.
        if (etaTotal == 0) {
            etaInside = Spectral8::splat(0);
            coefficients.set(0, -1);
        }
        etaInside += eta * w[i];
        etaTotal += w[i];
        if (coef[0] >= 0) {
            coefficients = coefTotal == 0 ? coef * w[i] : coefficients + coef * w[i];
            coefTotal += w[i];
        }
    }
    if (etaTotal > 0) etaInside *= 1 / etaTotal;
    if (coefTotal > 0) coefficients *= 1 / coefTotal;
    return etaTotal > 0;
}

bool MaterialComposition::interiorCoefficients(Spectral8& out, EvalRecord* ctx,
                                               const WavelengthSet& wavelengths) const {
    float w[kMaxEntries] = {};
    float total = 0;
    for (uint32_t i = 0; i < count; ++i) {
        Spectral8 c;
        if (!entries[i].material->interiorCoefficients(c, ctx, wavelengths)) continue;
        total = mixWeights(w, ctx);
        out.set(0, -1);
        if (c[0] >= 0) out = c * w[i];
    }
    return total > 0;
}

bool MaterialComposition::interiorIor(Spectral8& eta, const Spectral8& etaOutside, EvalRecord* ctx,
                                      const WavelengthSet& wavelengths, bool flag) const {
    float w[kMaxEntries] = {};
    bool weighed = false;
    Spectral8 sum = Spectral8::splat(0);
    float weightSum = 0;
    for (uint32_t i = 0; i < count; ++i) {
        Spectral8 e;
        if (!entries[i].material->interiorIor(e, etaOutside, ctx, wavelengths, flag)) continue;
        // The weights may need input evaluation, so they are worked out when the first entry
        // reports an index, and just once.
        if (!weighed) {
            mixWeights(w, ctx);
            weighed = true;
        }
        sum += e * w[i];
        weightSum += w[i];
    }
    // Prevents a division by a vanishing weight; `eta` is then left unwritten.
    if (weightSum < 1e-9f) return false;
    eta = sum * (1 / weightSum);
    return true;
}

float MaterialComposition::shadowTransmission(Spectral8& tint, float absCosine, EvalRecord* ctx,
                                              const WavelengthSet* wavelengths,
                                              const Spectral8* etaValues,
                                              const Spectral8* etaOverride, unsigned index,
                                              bool flag) const {
    float w[kMaxEntries] = {};
    // The returned total is not needed, because the coverage is summed from the entries' own
    // answers: two fully blocking entries of weights 0.5 and 0.25 give 0.75.
    mixWeights(w, ctx);
    tint.set(0, -1);
    bool tinted = false;
    float total = 0;
    for (uint32_t i = 0; i < count; ++i) {
        Spectral8 t;
        t.set(0, -1);
        total += entries[i].material->shadowTransmission(t, absCosine, ctx, wavelengths, etaValues,
                                                         etaOverride, index, flag) *
                 w[i];
        if (t[0] < 0) continue;
        if (!tinted) {
            tint = t * w[i];
            tinted = true;
        } else {
            tint = (tint + t * w[i]) * 0.5f;
        }
    }
    return std::clamp(total, 0.0f, 1.0f);
}

void MaterialComposition::beginSampling(BidirSampleList& list, ShadingPoint& sp) const {
    for (uint32_t i = 0; i < count; ++i) {
        ShadingPoint& q = nested(sp, entries[i]);
        // An entry not in use was not fully set up, so its material must not see the point.
        if (q.wavelengths) entries[i].material->beginSampling(list, q);
    }
}

void MaterialComposition::completeSetup(ShadingPoint& sp, void* pathVertex) const {
    for (uint32_t i = 0; i < count; ++i) {
        ShadingPoint& q = nested(sp, entries[i]);
        if (q.wavelengths) entries[i].material->completeSetup(q, pathVertex);
    }
}

bool MaterialComposition::shares(float out[kMaxEntries], const ShadingPoint& sp) const {
    // Coverage below 1 is the solvers' pass-through, and an entry that cannot be set up here
    // (an opaque one met from inside another entry's medium) takes no light: the choice runs
    // over the entries in use alone, or their light would be lost.
    const float* w = payloadWeights(sp);
    // For stored weights 0.5, 0.25 and 0.25 with the second entry not in use, the shares become
    // 2/3, 0 and 1/3.
    float sum = 0;
    for (uint32_t i = 0; i < count; ++i) {
        out[i] = nested(sp, entries[i]).wavelengths && w[i] > 0 ? w[i] : 0.0f;
        sum += out[i];
    }
    if (!(sum > 0)) return false;
    for (uint32_t i = 0; i < count; ++i) out[i] /= sum;
    return true;
}

// Picks an entry with probability equal to its share, for `u` in [0, 1) and shares that sum to 1.
// With shares 0.25 and 0.75, a draw of 0.2 picks the first and 0.25 the second. Entries with share
// 0 are stepped over.
uint32_t MaterialComposition::chosen(const float shares[kMaxEntries], double u) const {
    double cumulative = 0;
    uint32_t last = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (shares[i] <= 0) continue;
        last = i;
        cumulative += double(shares[i]);
        if (u < cumulative) return i;
    }
    return last;  // the shares' rounding left u above their sum
}

void MaterialComposition::sample(ScatterSample& out, RandomManager& rng, ShadingPoint& sp) const {
    const float u = rng.sample1Df();
    // Set before the early return, since density 0 means that there is no sample.
    out.pdf = 0;
    float w[kMaxEntries];
    if (!shares(w, sp)) return;
    const uint32_t i = chosen(w, u);
    entries[i].material->sample(out, rng, nested(sp, entries[i]));
    // The density includes the chance of having picked this entry: 0.3 at a share of 0.5 becomes
    // 0.15. The sample's weight is not touched, because the share would appear in both value and
    // density and cancels.
    if (out.pdf >= kMinWeight) out.pdf *= w[i];
}

void MaterialComposition::sampleBidirectional(BidirSampleList& list, ShadingPoint& sp) const {
    if (list.unsupported) {
        countAssertion("unknown error");
        return;
    }
    if (!list.sampler) return;
    const double u = list.sampler->sample1D();
    float w[kMaxEntries];
    if (!shares(w, sp)) return;
    const uint32_t i = chosen(w, u);
    const uint32_t before = list.count;
    entries[i].material->sampleBidirectional(list, nested(sp, entries[i]));
    // The entry may append nothing, and then the sample in the list is not its own and must not be
    // scaled.
    if (list.count > before) {
        list.sample.pdfForward *= w[i];
        list.sample.pdfReverse *= w[i];
    }
}

void MaterialComposition::evaluate(MaterialEvaluate& list, ShadingPoint& sp, const float3& wi,
                                   const float3& faceNormal) const {
    float w[kMaxEntries];
    if (!shares(w, sp)) return;
    for (uint32_t i = 0; i < count; ++i) {
        ShadingPoint& q = nested(sp, entries[i]);
        if (w[i] < kMinWeight) continue;
        const uint32_t before = list.count;
        // The solver marks the point around each light's evaluation, after set-up.
        constexpr uint32_t kLightMarks =
            ShadingPoint::kPointLightSample | ShadingPoint::kDistantLightSample;
        q.flags = (q.flags & ~kLightMarks) | (sp.flags & kLightMarks);
        entries[i].material->evaluate(list, q, float3(wi), float3(faceNormal));
        // An entry may append but not remove. With a smaller count there is nothing of its own to
        // scale.
        if (list.count < before) {
            countAssertion("nContributionsAdded == materialEvaluate.numContributions()");
            continue;
        }
        // The entry's light is its share of the blend's: the density takes the share, as
        // sampling does, and the weight (value over density) stays the entry's own.
        for (uint32_t k = before; k < list.count; ++k) {
            // Starting at `before` leaves contributions of earlier entries alone, as they already
            // carry their own share.
            Contribution& c = list.contributions[k];
            if (c.pdf >= kMinWeight) c.pdf *= w[i];
        }
    }
}

void MaterialComposition::evaluateBidirectional(BidirEvaluate& list, const double3& wi,
                                                const double3& faceNormal, ShadingPoint& sp) const {
    if (list.unsupported) {
        countAssertion("unknown error");
        if (list.count != 0)
            countAssertion("nContributionsAdded == materialEvaluate.numContributions()");
        return;
    }
    float w[kMaxEntries];
    if (!shares(w, sp)) return;
    for (uint32_t i = 0; i < count; ++i) {
        ShadingPoint& q = nested(sp, entries[i]);
        if (w[i] < kMinWeight) continue;
        const uint32_t before = list.count;
        entries[i].material->evaluateBidirectional(list, double3(wi), double3(faceNormal), q);
        if (list.count < before) {
            countAssertion("nContributionsAdded == materialEvaluate.numContributions()");
            continue;
        }
        for (uint32_t k = before; k < list.count; ++k) {
            BidirContribution& c = list.contributions[k];
            // The forward density decides for both, so a pair is either scaled together or left as
            // it was.
            if (c.pdfForward < kMinWeight) continue;
            c.pdfForward *= w[i];
            c.pdfReverse *= w[i];
        }
    }
}

bool MaterialComposition::albedo(Spectral8& out, const ShadingPoint& sp) const {
    if (!sp.wavelengths) return false;
    const float* w = payloadWeights(sp);
    bool any = false;
    out = Spectral8::splat(0);
    for (uint32_t i = 0; i < count; ++i) {
        const ShadingPoint& q = nested(sp, entries[i]);
        Spectral8 a;
        if (!q.wavelengths || !entries[i].material->albedo(a, q)) continue;
        // Uses the stored weights and not the shares, so the result includes the coverage: an
        // albedo of 0.5 at weight 0.6 adds 0.3, and uncovered surface adds nothing.
        out += a * w[i];
        any = true;
    }
    return any;
}

// Sums the weights of the entries that take part in the specular pass. An entry with a nonzero
// fraction counts with its full weight.
float MaterialComposition::specularPassFraction(EvalRecord* ctx) const {
    float w[kMaxEntries] = {};
    mixWeights(w, ctx);
    float sum = 0;
    for (uint32_t i = 0; i < count; ++i)
        if (entries[i].material->specularPassFraction(ctx) != 0) sum += w[i];
    return sum;
}

}  // namespace hl::korvel
