#pragma once

#include <cstdint>

#include "hl/string.h"
#include "korvel/core/runtime/core_vector.h"
#include "korvel/core/vantor/cpu/adaptive_sampling.h"
#include "korvel/core/vantor/cpu/navigation.h"
#include "korvel/core/vantor/cpu/production_mode.h"
#include "korvel/core/vantor/cpu/radical_inverse.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/vector2d.h"

namespace hl::korvel_sdk {
class Scene;
}

namespace hl::korvel::vantor::cpu {

namespace Passes {
class Pass;
}

/// The CPU solver of one beauty pass.
class Solver {
public:
    /// `settings` is the scene's settings node, `passNode` the beauty pass it renders.
    Solver(bool interactive, korvel_sdk::Node settings, korvel_sdk::Node passNode);
    Solver(const Solver&) = delete;
    Solver& operator=(const Solver&) = delete;
    ~Solver();

    /// Reads the per-render settings of the pass and settings nodes; every stored value is
    /// clamped to its valid range. Driver thread, before the render is set up.
    void readSettings();
    /// Target noise 0 to 10; 8 in interactive mode.
    int32_t targetNoise() const;
    /// Whether every posted image is denoised; `fallback` for a pass that does not say.
    bool denoiseAtEachUpdate(bool fallback) const;

    /// Rebuilds the pass lists from the scene's pass nodes for an image of `resolution`.
    void createPasses(korvel_sdk::Scene& scene, uint2 resolution);
    /// Deletes every pass and empties the lists.
    void destroyPasses();

    bool interactive = false;
    korvel_sdk::Node settings;
    korvel_sdk::Node passNode;

    /// Diffuse, glossy, refraction, scattering and volumetric bounce limits, 0 to 250.
    uint8_t bounces[5] = {};
    float clampGlossyInd = 25.0f;
    float causticSharpness = 0;
    uint8_t devRaster = 0;
    hl::String alpha;
    int32_t iprPreview = 0;

    /// Every pass in scene order; those the render stages feed a sample; the shadow passes,
    /// fed by the direct-light stage.
    Vector<Passes::Pass*> passes;
    Vector<Passes::Pass*> samplePasses;
    Vector<Passes::Pass*> shadowPasses;

    ProductionMode productionMode;
    RadicalInverseTables radicalInverse;
    /// The alive pixels and the noise state of adaptive sampling.
    guiding::SamplingState samplingState;

    // Navigation, image generation and sample recording.
    /// Navigation level of every pixel and the fill lists; built by the render set-up.
    NavigationLevels navigation;
};

}  // namespace hl::korvel::vantor::cpu
