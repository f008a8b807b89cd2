#pragma once

#include "korvel_sdk/vector2d.h"

namespace hl::korvel {

/// One tonemapping operator: maps a scene-referred colour of the rendered image to the colour
/// shown or written. Colours in and out are CIE XYZ (Y is luminance). `map` is called
/// concurrently from render and image threads, so implementations only read their fields;
/// each concrete class configures itself outside this interface.
class Tonemapping {
public:
    virtual ~Tonemapping() = default;
    /// Writes the tonemapped colour into out and returns it; in is not modified.
    virtual float3 map(float3& out, const float3& in) const = 0;
};

}  // namespace hl::korvel
