#pragma once

#include <cstdint>

#include "korvel/core/color/spectral8.h"
#include "korvel/core/color/wavelength_set.h"
#include "korvel/core/geometry/disk_surface.h"
#include "korvel/core/geometry/intersector.h"
#include "korvel/core/lights/emitter_directional.h"
#include "korvel/core/lights/sky_model_state.h"
#include "korvel/core/runtime/core_vector.h"
#include "korvel_sdk/node.h"

namespace hl::korvel {

class Instance;
class IblSphericalMap;
class Scene;

/// The roles an environment serves; also the index of the role's environment set.
enum EnumTypeIllumination : int32_t {
    kIlluminationBackground = 0,  // seen directly by the camera
    kIlluminationIllumination = 1,
    kIlluminationReflection = 2,
    kIlluminationRefraction = 3,
};

/// The query `pdf` answers: the importance-map cell `radiance` returned for the hit.
struct EnvironmentPdfQuery {
    int32_t cell = -1;
};

/// What lies beyond the scene for one role (background, illumination, reflection, refraction).
/// Built and prepared on the scene's thread; render threads only read it.
class Environment {
public:
    Environment() = default;
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;
    virtual ~Environment();

    /// True for an environment computed from a formula, false for one showing an image.
    virtual bool isAnalytic() const = 0;
    /// Runs once per role after each compile; builds the sky states.
    virtual void prepare(Scene& scene);
    /// The importance-sampled dome of an image light; false (both null) for the others.
    virtual bool imageLight(IblSphericalMap*& map, Emitter*& emitter) const;
    /// Spectral radiance seen along the unit `direction` by a path of role `role`; returns the
    /// importance-map cell of the direction, -1 when the environment is not importance sampled.
    virtual int32_t radiance(Spectral8& out, const WavelengthSet& wavelengths,
                             const float3& direction, const float2& filmPosition,
                             EnumTypeIllumination role) const = 0;
    /// Density of the queried cell under the importance map; -1 for none.
    virtual float pdf(const EnvironmentPdfQuery& query) const;
    /// Spectral radiance of the solar disc toward `direction`, scaled by `scale`; zero in the
    /// base.
    virtual void sunRadiance(Spectral8& out, const WavelengthSet& wavelengths,
                             const float3& direction, float scale) const;

    /// Attaches the sun of `sunInstanceIn` (its disc, its directional emitter) or, with null,
    /// detaches it; the other sun fields then keep their last values.
    void setSun(const Instance* sunInstanceIn);

    const DiskSurface* sunDisc = nullptr;
    const EmitterDirectional* sunEmitter = nullptr;
    const Instance* sunInstance = nullptr;
    float sunCosZenith = 1;
    float sunSinZenith = 0;
    float sunAzimuthY = 1;
    float sunAzimuthX = 0;
    float sunSizeRatio = 1;
    float sunMultiplier = 1;
    float sunHorizonTerm = 0;
    float sunDirection[3] = {0, 0, 1};
    /// One state per sample of the 256-sample spectral grid, allocated by the sky's `prepare`
    /// (kept on the heap: a scene holds a dozen environments).
    Vector<SkyModelState> skyStates;
    korvel_sdk::Node node;
    int32_t lightGroup = -1;  // written by the compile
};

}  // namespace hl::korvel
