/*
 * Supplies the behaviour shared by surface materials and three concrete ones: a diffuse reflector,
 * a straight pass-through and a white diffuse surface with zero opacity. Node inputs are read by
 * updateBase and the derived update, and prepare then caches constant inputs and bindings. At a
 * hit, setupShading must succeed first: it settles indices, opacity and the frame, and the Lambert
 * and boolean versions leave data in the shading point's payload. Sampling and evaluation read
 * that point, with sampled directions given in its local frame. Base versions of the optional
 * queries report nothing, so a subclass overrides just what it supports.
 */
#include "korvel/core/materials/material.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <typeinfo>

#include "hl/string.h"
#include "korvel/core/runtime/random_manager.h"
#include "korvel/core/runtime/rotation.h"
#include "korvel/core/scene/eval_record.h"
#include "korvel/core/scene/uv_channels.h"
#include "korvel/core/util/vector_ops.h"
#include "korvel_sdk/scene.h"

namespace hl::korvel {

namespace {

constexpr double kCosEpsilonD = Material::kCosEpsilon;  // the float 1e-6 widened

// Clamps in 64 bits before narrowing, so an input of 5000000000 becomes 1000000 instead of
// wrapping to an unrelated priority.
int32_t clampPriority(int64_t p) { return int32_t(std::clamp<int64_t>(p, -999999, 1000000)); }

void readIdColor(const korvel_sdk::Node& node, float idColor[4]) {
    const korvel_sdk::Rgba id = node.input("id").asRgba();
    // Colour channels are capped from above only; negative values and alpha pass through as they
    // are.
    idColor[0] = float(std::min(id.r, 1.0));
    idColor[1] = float(std::min(id.g, 1.0));
    idColor[2] = float(std::min(id.b, 1.0));
    idColor[3] = float(id.a);
}

// The unit axis of the largest absolute component, with its sign; ties favour x, then y.
float3 dominantAxis(const float3& v) {
    const float ax = std::fabs(v.x), ay = std::fabs(v.y), az = std::fabs(v.z);
    // A zero vector passes this test and gives +x, so the result is a unit axis even then. For
    // (0.2, -0.5, 0.5) the test fails and the y-z tie goes to y, giving (0, -1, 0).
    if (ax >= ay && ax >= az) return {v.x < 0 ? -1.0f : 1.0f, 0, 0};
    if (ay >= az) return {0, v.y < 0 ? -1.0f : 1.0f, 0};
    return {0, 0, v.z < 0 ? -1.0f : 1.0f};
}

}  // namespace

Material::Material(const korvel_sdk::Node& materialNode) : node(materialNode) {
    // Only the id colour is read here; opacity, bevel and UV state wait for updateBase, which the
    // Lambert and boolean constructors reach and the shadow constructor does not.
    if (node.isTypeOf(hl::String("material"))) readIdColor(node, idColor);
}

Material::~Material() = default;

// Can be run again after an edit: it resets opacity and clears two flags before reading the node.
// A subclass that wants different flags or a fixed priority must set them after this call.
void Material::updateBase(const korvel_sdk::Node& materialNode) {
    dirty = true;
    opacity = 1;
    flags = uint8_t(flags & ~(kPartialCoverage | kSpecularPass));
    if (!materialNode.isTypeOf(hl::String("material"))) {
        // Other node types refresh just the connection state of the opacity input already held;
        // their bevel, normal and UV fields keep earlier values.
        opacityConnected = opacityInput.connected();
        return;
    }

    readIdColor(materialNode, idColor);
    priority = clampPriority(node.input("priority").asInt());

    opacityInput = materialNode.input("opacity");
    opacityConnected = opacityInput.connected();
    if (opacityConnected) {
        // A connected opacity is known only per hit, so the material counts as partly covering
        // even if the input turns out to be 1 everywhere.
        flags |= kPartialCoverage;
    } else {
        // The input is a percentage: 35 gives 0.35, and 250 is clamped to 1 and counts as opaque.
        opacity = std::clamp(float(opacityInput.asReal() * 0.01), 0.0f, 1.0f);
        if (opacity < 1.0f) {
            flags |= kPartialCoverage;
        } else {
            flags = uint8_t(flags & ~kPartialCoverage);
        }
    }

    // Cleared first, so a bevel that was removed or disabled in the settings leaves no samples
    // behind.
    bevelSamples = 0;
    bevelRadius = 0;
    bevelSelfOnly = false;
    const hl::String bevelSetting = materialNode.scene().settings().input("bevel").asString();
    if (bevelSetting.compareNoCase(hl::String("disabled")) != 0) {
        const korvel_sdk::Node bevel = materialNode.hasInput(hl::String("bevel"))
                                           ? materialNode.input("bevel").asNode()
                                           : korvel_sdk::Node();
        if (!bevel.isNull()) {
            // The count is stored in a byte, so it is limited before the cast; 256 would otherwise
            // wrap to 0 and switch the bevel off.
            bevelSamples = uint8_t(std::min<uint64_t>(bevel.input("samples").asUInt(), 255));
            bevelSelfOnly =
                bevel.input("interaction").asString().compareNoCase(hl::String("self")) == 0;
            // Without samples the radius stays 0; otherwise it is scaled, an input of 5 becoming
            // 0.005.
            if (bevelSamples != 0) bevelRadius = float(bevel.input("radius").asReal() * 0.001);
        }
    }

    normalInput = korvel_sdk::Input();
    uvNode = korvel_sdk::Node();
    // -1 stands for "no channel resolved yet" and is turned into 0 at the end. An environment node
    // returns before that and keeps -1.
    uvChannel = -1;
    if (materialNode.isTypeOf(hl::String("environment"))) return;
    const korvel_sdk::Input normal = materialNode.input("normal");
    const korvel_sdk::Input reflectance = materialNode.hasInput(hl::String("reflectance"))
                                              ? materialNode.input("reflectance")
                                              : korvel_sdk::Input();
    if (normal.connected()) {
        normalInput = normal;
        const korvel_sdk::Node upstream = normal.output().node();
        // The normal input decides the channel ahead of reflectance, and only this branch stores
        // uvNode, which applyShadingNormal requires before it evaluates the normal.
        if (!upstream.isNull()) uvNode = resolveUVChannels(upstream, uvChannel);
    } else if (reflectance.connected()) {
        resolveUVChannels(reflectance.output().node(), uvChannel);
    } else {
        uvChannel = 0;
    }
    if (uvChannel == -1) uvChannel = 0;
}

float Material::connectedOpacity(EvalRecord& ctx) const {
    bindEvalInput(ctx, opacityInput);
    // Both flags are set explicitly because the same kind of record also serves the normal input,
    // which sets them the other way round.
    ctx.ctx.setForScalar(true);
    ctx.ctx.setForNormal(false);
    return evalFactor(ctx);
}

bool Material::setupShading(ShadingPoint& sp, RandomManager&, const float3& wo,
                            const float3& faceNormal, const Spectral8* etaFrom,
                            const Spectral8* etaTo, unsigned, bool keepNormal) const {
    // The order matters: opacity and frame come before the final viewer test, which has to see the
    // frame as it stands after any bending.
    setSideIndices(sp, etaFrom, etaTo);
    sp.opacity = opacityAt(sp.evalCtx);
    // Both branches report a bend toward the viewer, not a mere change of normal: a normal input
    // that needs no correction replaces the frame without setting kFrameChanged.
    if (sp.normalMapWeight > 0.0f ? applyShadingNormal(sp, sp.evalCtx, wo, faceNormal, keepNormal)
                                  : bendTowardViewer(sp, wo, faceNormal, keepNormal)) {
        sp.flags |= ShadingPoint::kFrameChanged;
    }
    return viewerInFrame(sp, wo);
}

namespace {

// Bends n toward the geometric normal until the viewer is in the tangent plane, then a tenth of
// a degree further.
float3 bentNormal(const float3& n, const float3& wo, const float3& faceNormal) {
    const float a = dot(faceNormal, wo);
    const float b = dot(n, wo);
    // Solves (1 - t) a + t b = 0, the blend perpendicular to the viewer. With a = 0.6 and b =
    // -0.2, t is 0.75 and 0.25 * 0.6 - 0.75 * 0.2 = 0. When a and b nearly agree the division is
    // skipped and the face normal is used.
    const float t = std::fabs(a - b) >= 1e-9f ? a / (a - b) : 0.0f;
    const float3 m = normalize(faceNormal * (1.0f - t) + n * t);
    // The extra turn leaves a viewer cosine of about sin(0.1 degrees) = 0.0017, well above
    // kCosEpsilon, so rounding cannot push the viewer back under the horizon.
    return rotateAroundAxis(m, normalize(cross(m, wo)), 0.0017453293f);
}

}  // namespace

// Bends without testing whether it is needed, so the caller decides. Tangent and bitangent are
// replaced with the normal, since the old ones would no longer be perpendicular to it.
void Material::bendFrame(ShadingPoint& sp, const float3& wo, const float3& faceNormal) {
    Frame f;
    f.fromNormalDirection(bentNormal(sp.normal, wo, faceNormal), sp.tangent);
    sp.normal = f.normal;
    sp.tangent = f.tangent;
    sp.bitangent = f.bitangent;
}

// Returns whether the normal had to be bent toward the viewer; a frame replaced from the input
// alone still returns false.
bool Material::applyShadingNormal(ShadingPoint& sp, EvalRecord* ctx, const float3& wo,
                                  const float3& faceNormal, bool keepNormal) const {
    float3 n;
    bool fromInput = false;
    if (normalInput.connected() && !uvNode.isNull() && ctx) {
        bindEvalInput(*ctx, normalInput);
        ctx->ctx.setForScalar(false);
        ctx->ctx.setForNormal(true);
        const float3 v = evalVec3(*ctx);
        const float lengthSq = dot(v, v);
        // Below the smallest normal float the squared length is too imprecise to divide by, so an
        // axis is picked instead; a zero vector becomes (1, 0, 0).
        n = lengthSq < 1.1754944e-38f ? dominantAxis(v) : v * (1.0f / std::sqrt(lengthSq));
        fromInput = true;
    } else {
        // keepNormal forbids bending but not the normal input, so only without a usable input is
        // there nothing left to do.
        if (keepNormal) return false;
        n = sp.normal;
    }

    bool corrected = false;
    if (!keepNormal && dot(n, wo) < kCosEpsilon) {
        n = bentNormal(n, wo, faceNormal);
        corrected = true;
    }
    // An unchanged normal skips the rebuild and keeps the tangents exactly as they were.
    if (fromInput || corrected) {
        Frame f;
        f.fromNormalDirection(n, sp.tangent);
        sp.normal = f.normal;
        sp.tangent = f.tangent;
        sp.bitangent = f.bitangent;
    }
    return corrected;
}

// Tells how much light goes straight through the surface and which medium it continues in. On the
// opaque exits after the override test, distance and transmittance are left unwritten, so the
// caller must not read them on a null result.
const MediumEntry* Material::transmit(Spectral8& transmittance, void*, double& distance,
                                      const Instance* instance, const double3&, const HitGeometry&,
                                      const Frame&, const UvSet* uvs, const MediumEntry* inside,
                                      const MediumEntry* outside, const void*,
                                      float opacityOverride) const {
    // Any override from 0 upward blocks the crossing completely; its size is not used.
    if (opacityOverride >= 0.0f) {
        distance = 0;
        transmittance = Spectral8::splat(0.0f);
        return nullptr;
    }
    if (!(flags & kPartialCoverage)) return nullptr;
    float x = opacity;
    // With a connected input but no instance to evaluate it on, x stays at the stored opacity,
    // which updateBase set to 1, so nothing passes.
    if (opacityConnected && instance) {
        EvalRecord record;
        setupEvalCtx(record, *instance, opacityInput, uvs, true);
        x = evalFactor(record);
    }
    if (1.0f - x < 1e-9f) return nullptr;
    distance = 0;
    // An opacity of 0.3 passes 0.7 at each wavelength.
    transmittance = Spectral8::splat(1.0f - x);
    // The path continues in the outside medium, or in the inside one if there is none. With
    // neither, the result is null although transmittance was written.
    return outside ? outside : inside;
}

// False here and in the queries below means the outputs were not touched.
bool Material::interior(Spectral8&, Spectral8&, const ShadingPoint&) const { return false; }

bool Material::interiorCoefficients(Spectral8&, EvalRecord*, const WavelengthSet&) const {
    return false;
}

bool Material::interiorIor(Spectral8&, const Spectral8&, EvalRecord*, const WavelengthSet&,
                           bool) const {
    return false;
}

float Material::shadowTransmission(Spectral8& tint, float, EvalRecord* ctx, const WavelengthSet*,
                                   const Spectral8*, const Spectral8*, unsigned, bool) const {
    // Only element 0 is written, with a value no real tint can have; the others keep what the
    // caller had in them.
    tint.set(0, -1.0f);
    return opacityAt(ctx);
}

void Material::beginSampling(BidirSampleList&, ShadingPoint&) const {}

void Material::completeSetup(ShadingPoint&, void*) const {}

// A density of 0 marks the absence of a sample; no other field is written.
void Material::sample(ScatterSample& out, RandomManager&, ShadingPoint&) const { out.pdf = 0; }

void Material::sampleBidirectional(BidirSampleList&, ShadingPoint&) const {}

void Material::evaluate(MaterialEvaluate&, ShadingPoint&, const float3&, const float3&) const {}

void Material::evaluateBidirectional(BidirEvaluate&, const double3&, const double3&,
                                     ShadingPoint&) const {}

float4 Material::reservedVectorA() const { return {}; }

float4 Material::reservedVectorB() const { return {}; }

bool Material::albedo(Spectral8&, const ShadingPoint&) const { return false; }

float Material::specularPassFraction(EvalRecord*) const { return 0; }

bool Material::isVolumetric() const { return false; }

void Material::describeInterior(MediumEntry&, EvalRecord*, const WavelengthSet&) const {}

bool Material::blocksEveryShadowRay() const { return false; }

// Turns a world direction into the shading frame. `out` is written even when the result is false.
bool Material::localDirection(double3& out, const double3& w, const double3& faceNormal,
                              const ShadingPoint& sp) const {
    const double3 local = {dot(sp.tangent, w), dot(sp.bitangent, w), dot(sp.normal, w)};
    const double len = std::sqrt(dot(local, local));
    // Frame vectors are floats and not exactly orthonormal, so the projection is normalised again
    // before its z serves as a cosine.
    out = {local.x / len, local.y / len, local.z / len};
    const double c = out.z;
    // The product test demands the same side of the face and of the shading normal: a face cosine
    // of -0.1 with a local one of 0.3 gives -0.03 and is rejected, which keeps light from leaking
    // through the surface.
    return scattersToward(sides, c, kCosEpsilonD) && dot(faceNormal, w) * c >= 0.0;
}

bool sampleCosineBidirectional(BidirSample& out, double cosOut, const Spectral8& weight,
                               const double u[2]) {
    // Cosine-weighted draw: u[0] = 0.75 gives a cosine of 0.5 and a density of 0.5 / pi, about
    // 0.159.
    const double cosT = std::sqrt(1.0 - u[0]);
    // Nothing has been written to `out` yet, so a failed draw leaves it as it was. On success the
    // caller still has to set shadingPoint.
    if (cosT < kCosEpsilonD) return false;
    const double sinT = std::sqrt(u[0]);
    const double phi = 2.0 * M_PI * u[1];
    out.pdfForward = cosT / M_PI;
    out.pdfReverse = cosOut / M_PI;
    // The cosine and pi of the diffuse term cancel against the density, so the weight is the plain
    // albedo both ways.
    out.weightForward = weight;
    out.weightReverse = weight;
    out.direction[0] = std::cos(phi) * sinT;
    out.direction[1] = std::sin(phi) * sinT;
    out.direction[2] = cosT;
    out.enteredEta = nullptr;
    out.smoothness = 0;
    out.wavelengthIndex = 255;
    out.lobeFlag = 0;
    return true;
}

void samplePassThrough(ScatterSample& out, ShadingPoint& sp) {
    // A crossing has a single possible direction, so this is a probability of 1, not a density
    // over angles.
    out.pdf = 1;
    out.weight = Spectral8::splat(1.0f);
    out.direction = -sp.woLocal;
    out.enteredEta = sp.etaTo;
    // -1 is the "absent" value of combineOptionalFactors, so a crossing does not blur the path it
    // is merged into.
    out.smoothness = -1;
    out.wavelengthIndex = 255;
    out.shadingPoint = &sp;
}

// ---- Lambert ----

MaterialLambert::MaterialLambert(const korvel_sdk::Node& materialNode) : Material(materialNode) {
    update(0, 0, 0);
}

void MaterialLambert::update(float r, float g, float b) {
    reflectanceInput =
        node.hasInput(hl::String("reflectance")) ? node.input("reflectance") : korvel_sdk::Input();
    // The colour passed in is what setup falls back on when reflectance is missing, or connected
    // but without a record to evaluate; prepare replaces it for a constant input.
    reflectanceColor[0] = r;
    reflectanceColor[1] = g;
    reflectanceColor[2] = b;
    reflectanceConnected = reflectanceInput.connected();
    reflectanceBinding = evalInputOf(reflectanceInput);
    updateBase(node);
    // Read again because updateBase takes the priority only from nodes of type "material".
    priority = clampPriority(node.input("priority").asInt());
    minSmoothness = maxSmoothness = 0;
    sides = kReflects;
    componentCount = 1;
    // The albedo lives directly behind the header, so a shading point allocated with less than
    // this would be overrun by payloadAs.
    shadingPointSize = uint32_t(ShadingPoint::kHeaderSize + sizeof(Payload));
}

void MaterialLambert::prepare() {
    reflectanceConnected = reflectanceInput.connected();
    reflectanceBinding = evalInputOf(reflectanceInput);
    if (!reflectanceInput.isNull() && !reflectanceConnected) {
        const korvel_sdk::Rgba c = reflectanceInput.asRgba();
        reflectanceColor[0] = float(c.r);
        reflectanceColor[1] = float(c.g);
        reflectanceColor[2] = float(c.b);
    }
    // The exact dynamic type is compared, so a subclass gets false and is not mistaken for a plain
    // Lambert.
    plainLambert = typeid(*this) == typeid(MaterialLambert);
    flags |= kPrepared;
}

bool MaterialLambert::setupShading(ShadingPoint& sp, RandomManager& rng, const float3& wo,
                                   const float3& faceNormal, const Spectral8* etaFrom,
                                   const Spectral8* etaTo, unsigned wavelengthIndex,
                                   bool keepNormal) const {
    return setupShadingInline(sp, rng, wo, faceNormal, etaFrom, etaTo, wavelengthIndex, keepNormal);
}

bool MaterialLambert::setupConnected(ShadingPoint& sp, RandomManager& rng, const float3& wo,
                                     const float3& faceNormal, const Spectral8* etaFrom,
                                     const Spectral8* etaTo, unsigned wavelengthIndex,
                                     bool keepNormal) const {
    // On failure the payload stays unset, so the point must not be sampled or evaluated.
    if (!Material::setupShading(sp, rng, wo, faceNormal, etaFrom, etaTo, wavelengthIndex,
                                keepNormal)) {
        return false;
    }
    float3 rgb = {reflectanceColor[0], reflectanceColor[1], reflectanceColor[2]};
    if (reflectanceConnected && sp.evalCtx) {
        bindEvalInput(*sp.evalCtx, reflectanceBinding);
        sp.evalCtx->ctx.setForLinear(false);
        rgb = evalRgb(*sp.evalCtx);
    }
    // The conversion uses the wavelengths of this point, so it is done per hit and cannot be
    // cached with the material.
    sp.payloadAs<Payload>()->albedo = spectralFromRgb8(*sp.wavelengths, rgb.x, rgb.y, rgb.z);
    return true;
}

void MaterialLambert::sample(ScatterSample& out, RandomManager& rng, ShadingPoint& sp) const {
    sampleCosine(out, rng, sp, sp.payloadAs<Payload>()->albedo);
}

void MaterialLambert::sampleBidirectional(BidirSampleList& list, ShadingPoint& sp) const {
    if (list.checkCosine && sp.woLocal.z < kCosEpsilon) return;
    const double u[2] = {list.u1, list.u2};
    if (!sampleCosineBidirectional(list.sample, sp.woLocal.z, sp.payloadAs<Payload>()->albedo, u)) {
        return;
    }
    list.sample.shadingPoint = &sp;
    // The count is set only after success; both early returns leave it alone, so the caller must
    // start with it cleared.
    list.count = 1;
}

void MaterialLambert::evaluate(MaterialEvaluate& list, ShadingPoint& sp, const float3& wi,
                               const float3& faceNormal) const {
    evaluateInline(list, sp, wi, faceNormal);
}

void MaterialLambert::evaluateBidirectional(BidirEvaluate& list, const double3& wi,
                                            const double3& faceNormal, ShadingPoint& sp) const {
    const double cosO = sp.woLocal.z;
    // For radiance a viewer behind the surface is rejected here; otherwise only a grazing one is,
    // and the density test below drops the negative cosine.
    if ((list.radiance ? cosO : std::fabs(cosO)) < kCosEpsilonD) return;
    double3 local;
    if (!localDirection(local, wi, faceNormal, sp)) return;
    const double pdfForward = local.z / M_PI;
    const double pdfReverse = cosO / M_PI;
    // Densities are cosines over pi, so this demands cosines of at least about 3.1e-6, stricter
    // than the cutoff above.
    if (pdfForward < kCosEpsilonD || pdfReverse < kCosEpsilonD) return;
    // Appended only after every rejection, so the list never holds a half-filled entry; a null
    // result drops the contribution.
    BidirContribution* entry = list.append();
    if (!entry) return;
    const Spectral8& albedo = sp.payloadAs<Payload>()->albedo;
    entry->pdfForward = pdfForward;
    entry->pdfReverse = pdfReverse;
    entry->weightForward = albedo;
    entry->weightReverse = albedo;
    entry->shadingPoint = &sp;
    entry->smoothness = 0;
}

bool MaterialLambert::albedo(Spectral8& out, const ShadingPoint& sp) const {
    out = sp.payloadAs<Payload>()->albedo;
    return true;
}

// ---- Boolean ----

MaterialBoolean::MaterialBoolean(const korvel_sdk::Node& materialNode) : Material(materialNode) {
    updateBase(node);
    // Lower than anything clampPriority can return, so no priority set by a user ties with it.
    priority = INT_MIN + 1;
    minSmoothness = maxSmoothness = 1;
    // Has to follow updateBase, which clears both flags and may decide the coverage from the
    // opacity input.
    flags = uint8_t((flags | kPartialCoverage) & ~kSpecularPass);
    componentCount = 1;
    shadingPointSize = uint32_t(ShadingPoint::kHeaderSize + sizeof(Payload));
}

void MaterialBoolean::prepare() { prepareFlagOnly(); }

bool MaterialBoolean::setupShading(ShadingPoint& sp, RandomManager& rng, const float3& wo,
                                   const float3& faceNormal, const Spectral8* etaFrom,
                                   const Spectral8* etaTo, unsigned wavelengthIndex,
                                   bool keepNormal) const {
    if (!Material::setupShading(sp, rng, wo, faceNormal, etaFrom, etaTo, wavelengthIndex,
                                keepNormal)) {
        return false;
    }
    sp.etaFrom = etaFrom;
    if (!etaTo && etaFrom) {
        // Index-matched interior without a medium: the far side keeps the incident index.
        Payload* p = sp.payloadAs<Payload>();
        // Copied into the payload so that etaTo points at storage belonging to the shading point;
        // copying the point elsewhere would leave etaTo aimed at the old one.
        p->eta = *etaFrom;
        sp.interiorA = nullptr;
        sp.interiorB = nullptr;
        sp.etaTo = &p->eta;
    } else {
        sp.etaTo = etaTo;
    }
    return true;
}

float MaterialBoolean::shadowTransmission(Spectral8& tint, float, EvalRecord*, const WavelengthSet*,
                                          const Spectral8*, const Spectral8*, unsigned,
                                          bool) const {
    // Full tint and zero opacity let shadow rays through undimmed, whatever the opacity input
    // says.
    tint = Spectral8::splat(1.0f);
    return 0.0f;
}

void MaterialBoolean::sample(ScatterSample& out, RandomManager&, ShadingPoint& sp) const {
    samplePassThrough(out, sp);
}

void MaterialBoolean::sampleBidirectional(BidirSampleList& list, ShadingPoint& sp) const {
    samplePassThroughBidirectional(list, sp);
}

void samplePassThroughBidirectional(BidirSampleList& list, ShadingPoint& sp) {
    BidirSample& s = list.sample;
    // Going back along the same line is just as certain, so both directions get probability 1.
    s.pdfForward = s.pdfReverse = 1.0;
    s.weightForward = s.weightReverse = Spectral8::splat(1.0f);
    s.direction[0] = -double(sp.woLocal.x);
    s.direction[1] = -double(sp.woLocal.y);
    s.direction[2] = -double(sp.woLocal.z);
    // Relies on setupShading having filled etaTo, including the index-matched case.
    s.enteredEta = sp.etaTo;
    s.smoothness = -1;
    s.wavelengthIndex = 255;
    s.lobeFlag = 0;
    s.shadingPoint = &sp;
    list.count = 1;
}

// ---- Shadow ----

MaterialShadow::MaterialShadow() : Material(korvel_sdk::Node()) {
    // With no node to read, the constructor sets by hand what updateBase would otherwise provide;
    // this priority is the lowest that clampPriority allows.
    priority = -999999;
    // Zero opacity with the coverage flag makes transmit pass everything: 1 - 0 = 1.
    opacity = 0;
    flags = uint8_t((flags | kPartialCoverage) & ~kSpecularPass);
    uvChannel = 0;
    sides = kReflects;
    dirty = true;
}

void MaterialShadow::prepare() { prepareFlagOnly(); }

void MaterialShadow::sample(ScatterSample& out, RandomManager& rng, ShadingPoint& sp) const {
    // The albedo is a constant 1, so unlike the Lambert material no payload is read.
    sampleCosine(out, rng, sp, Spectral8::splat(1.0f));
}

void MaterialShadow::evaluate(MaterialEvaluate& list, ShadingPoint& sp, const float3& wi,
                              const float3& faceNormal) const {
    // Must use the same albedo as sample, or the two would describe different surfaces.
    evaluateCosine(list, sp, wi, faceNormal, Spectral8::splat(1.0f));
}

}  // namespace hl::korvel
