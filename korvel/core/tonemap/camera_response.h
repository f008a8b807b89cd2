#pragma once

#include "hl/string.h"
#include "korvel/core/runtime/core_vector.h"
#include "korvel/core/tonemap/tonemapping.h"

namespace hl::korvel {

/// Imitates the tone response of a named film or camera with its three measured response
/// curves. The curves are borrowed views of the built-in table; nothing is owned.
class CameraResponseFunctions final : public Tonemapping {
public:
    /// Starts as "ADVANTIX_100CD" without curves, then selects "KODACHROME_64CD" (bias 100,
    /// burn 1).
    CameraResponseFunctions();

    float3 map(float3& out, const float3& in) const override;

    /// Selects a model by name (blanks trimmed, case ignored). False, with one logged error and
    /// the previous curves kept, when the name is unknown; false with the neutral (identity)
    /// response, warned about once per process and model, when the table has no curves for it.
    /// With report false nothing is logged.
    bool setModel(const hl::String& name, float exposureBias, float burn, bool report = true);

    const hl::String& modelName() const { return modelName_; }
    float exposureBias() const { return exposureBias_; }
    float burn() const { return burn_; }

private:
    bool select(const hl::String& name, float exposureBias, float burn, bool report);

    hl::String modelName_;
    // Views of the built-in table; never owned.
    Vector<float> axis_;
    Vector<float> red_;
    Vector<float> green_;
    Vector<float> blue_;
    float exposureBias_ = 0;
    float burn_ = 0;
};

}  // namespace hl::korvel
