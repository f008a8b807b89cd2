#pragma once

// Reads of shader inputs of a USD material network: the plain value of one input, and the full
// read that also tells whether it is authored, what it is connected to and which engine node
// the connected shader became.

#include "hl/export.h"
#include "hl/string.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/output.h"
#include "korvel_sdk/usd/shading.h"
#include "korvel_sdk/value_types.h"

namespace hl::korvel_sdk::importers {

/// One read shader input.
struct HL_API ShaderInputLink {
    /// What the connected upstream shader became; empty when unconnected or untranslatable.
    Node node;
    /// The upstream attribute's name without its namespace ("rgb"); empty when unconnected.
    hl::String sourceName;
    /// 0 nothing, 1 an input (a node graph's interface or another shader's input), 2 an output.
    int sourceType = 0;
    /// The input's attribute (plain or "inputs:" name) has an authored opinion on the shader.
    bool authored = false;
};

/// The value of the shader's input "inputs:<name>" when it holds the form's USD type, else the
/// fallback; connections are not followed. Vector and colour forms go through single precision
/// both ways (a colour is read as three floats and comes back with alpha 1).
HL_API int inputOr(const usd::Connectable& shader, const hl::String& name, int fallback);
HL_API float inputOr(const usd::Connectable& shader, const hl::String& name, float fallback);
HL_API Rgba inputOr(const usd::Connectable& shader, const hl::String& name, const Rgba& fallback);
HL_API Vec2 inputOr(const usd::Connectable& shader, const hl::String& name, const Vec2& fallback);
HL_API Vec3 inputOr(const usd::Connectable& shader, const hl::String& name, const Vec3& fallback);
HL_API Vec4 inputOr(const usd::Connectable& shader, const hl::String& name, const Vec4& fallback);
HL_API usd::AssetPath inputOr(const usd::Connectable& shader, const hl::String& name,
                              const usd::AssetPath& fallback);
HL_API usd::Token inputOr(const usd::Connectable& shader, const hl::String& name,
                          const usd::Token& fallback);

/// The output of the reading's node that its channel maps to; empty without a node, which
/// leaves an input connected to it unconnected.
HL_API Output channelOutput(const ShaderInputLink& reading, const hl::String& defaultOutput,
                            bool invert = false);

}  // namespace hl::korvel_sdk::importers
