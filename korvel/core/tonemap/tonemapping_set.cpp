/*
 * Turns a tonemapping node into a ready operator: select tests the node's type, copies its inputs
 * into the matching member and returns that member's address. The pointer refers to storage inside
 * the set, so it dies with the set and the caller must not free it. Selecting again rewrites the
 * same members, so select must not run while another thread is mapping through them.
 */
#include "korvel/core/tonemap/tonemapping_set.h"

#include <algorithm>

#include "korvel_sdk/input.h"

namespace hl::korvel {

namespace {

float real(const korvel_sdk::Node& node, const char* name) {
    return float(node.input(name).asReal());
}

float real(const korvel_sdk::Node& node, const char* object, const char* name) {
    return float(node.input(object).input(name).asReal());
}

// The node gives a percentage: 75 becomes 0.75 and 150 is held at 1.
float burnFraction(const korvel_sdk::Node& node) {
    return std::clamp(real(node, "burn") * 0.01f, 0.0f, 1.0f);
}

}  // namespace

TonemappingSet::TonemappingSet() { filmicHable.exposureBias = 1.0f; }

Tonemapping* TonemappingSet::select(korvel_sdk::Node node, Tonemapping* active) {
    if (!node) {
        reinhard.exposure = 1.0f;
        reinhard.burn = 1.0f;
        return &reinhard;
    }
    // Without an active operator the node is configured even when it is unchanged, so a first call
    // never returns null.
    if (active && !node.dirty(true)) return active;

    if (node.isTypeOf("linear")) {
        reinhard.exposure = real(node, "exposureBias");
        reinhard.burn = 1.0f;
        return &reinhard;
    }
    if (node.isTypeOf("falseColor")) {
        falseColor.exposureBias = real(node, "exposureBias");
        falseColor.gamma = real(node, "gamma");
        return &falseColor;
    }
    if (node.isTypeOf("reinhard")) {
        reinhard.exposure = real(node, "exposureBias");
        reinhard.burn = burnFraction(node);
        return &reinhard;
    }
    if (node.isTypeOf("aces")) {
        aces.exposureBias = real(node, "exposureBias");
        return &aces;
    }
    if (node.isTypeOf("filmicHable")) {
        if (node.input("type").asString() == "uncharted2") {
            filmicHable.setCurve(0.15f, 0.5f, 0.1f, 0.2f, 0.02f, 0.3f, 11.2f, 2.0f);
            // Must follow setCurve, which stores a scale of its own computed from the white point
            // 11.2.
            filmicHable.whiteScale = 1.3790643f;
        } else {
            filmicHable.setCurve(real(node, "shoulder", "strength"),
                                 real(node, "linear", "strength"), real(node, "linear", "angle"),
                                 real(node, "toe", "strength"), real(node, "toe", "numerator"),
                                 real(node, "toe", "denominator"), real(node, "whitePoint"),
                                 real(node, "exposureBias"));
        }
        return &filmicHable;
    }
    if (node.isTypeOf("visionTone")) {
        visionTone.configure(real(node, "exposureBias") * 5.0f, real(node, "contrast"),
                             real(node, "vibrance"));
        return &visionTone;
    }
    if (node.isTypeOf("cameraResponse")) {
        // The operator stays usable with its previous curves when the model is unknown.
        // The importers mark the response they choose; a missing curve is only the
        // user's to hear about when the scene names it.
        const bool named = !node.meta().hasInput("importDefault", korvel_sdk::AttrType::Bool);
        response.setModel(node.input("model").asString(), real(node, "exposureBias"),
                          burnFraction(node), named);
        return &response;
    }
    // An unrecognised type gets the same mapping as no node: with burn 1 the compression (L + 1) /
    // (L + 1) is 1, so colours pass unscaled.
    reinhard.exposure = 1.0f;
    reinhard.burn = 1.0f;
    return &reinhard;
}

}  // namespace hl::korvel
