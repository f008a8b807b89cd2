#pragma once

#include "korvel/core/tonemap/camera_response.h"
#include "korvel/core/tonemap/tone_operators.h"
#include "korvel/core/tonemap/vision_tone.h"
#include "korvel_sdk/node.h"

namespace hl::korvel {

/// One instance of every operator, built and destroyed together (the response curves go first,
/// then the vision tone's model). Owned by a sensor, which points at the active one.
struct TonemappingSet {
    TonemappingSet();

    Reinhard reinhard;
    FalseColor falseColor;
    Aces2 aces;
    FilmicHable filmicHable;
    VisionTone visionTone;
    CameraResponseFunctions response;

    /// Configures the operator for a tonemapping node and returns the one to use. Without a node
    /// Reinhard becomes a plain linear mapping; an unchanged node keeps `active` as it is.
    Tonemapping* select(korvel_sdk::Node node, Tonemapping* active);
};

}  // namespace hl::korvel
