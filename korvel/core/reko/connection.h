#pragma once

#include <cstdint>

#include "korvel/core/color/spectral8.h"
#include "korvel/core/color/wavelength_set.h"
#include "korvel/core/geometry/intersector.h"
#include "korvel/core/materials/shading_records.h"
#include "korvel/core/reko/connection_state.h"
#include "korvel/core/reko/path_records.h"
#include "korvel_sdk/vector2d.h"

namespace hl::korvel {
class Camera;
struct LightSample;
}  // namespace hl::korvel

namespace hl::korvel::reko {

/// One end of a connection: its cosine with the connection, its vertex and the lobes its
/// material evaluates toward the other end.
struct ConnectionEnd {
    /// The cosine between the end's facing normal and the connection (at a camera end: the
    /// viewing direction's; at a light end: the absolute cosine of the light normal).
    double cosine = 0;
    Vertex* vertex = nullptr;  ///< null at the camera end
    BidirEvaluate lobes;
    /// Handed to the end's evaluation: the vertex's connection bit, whether this is the light
    /// end of the connection, whether its path glossiness is at least 0.93 in magnitude.
    uint8_t connectionBit = 0;
    uint8_t lightEnd = 0;
    uint8_t glossyPath = 0;
    /// Set when a light end's shading normal faced away from the connection, which the end was
    /// then evaluated with bent toward it (`bentNormal`), as a camera vertex there would be.
    uint8_t bent = 0;
    float3 bentNormal;
};

/// A connection between two ends: the shadow segment, the geometry between the un-offset end
/// points, both ends' lobes and what the last shadow test found. One per render thread, reused
/// for every connection; nothing in it allocates after the first segment.
struct Connection {
    /// `kind` values.
    enum : uint8_t { kLight = 0, kCamera = 1, kVertices = 2 };

    /// The shadow ray between the offset end points, over (near, far).
    RayD ray{};
    double nearDistance = 0;
    double farDistance = 0;
    /// Unit direction from the first end to the second, their distance and its inverse square.
    double3 direction;
    double distance = 0;
    double inverseSquaredDistance = 0;
    /// First end: the camera-subpath vertex (or the camera); second end: the light-subpath
    /// vertex or the light sample.
    ConnectionEnd first;
    ConnectionEnd second;
    const LightSample* light = nullptr;  ///< light connections only
    /// Camera connections: the raster position the vertex projects to and the camera.
    float2 raster;
    const Camera* camera = nullptr;
    /// The medium the camera sits in; null for none.
    const MediumRecord* cameraMedium = nullptr;
    /// The interior list at the camera when it sits in a volume; null for none.
    const VisitedList* cameraInterior = nullptr;
    /// The sample's wavelengths, handed to the materials of the crossed boundaries.
    const WavelengthSet* wavelengths = nullptr;
    uint8_t kind = kLight;
    /// The product of every attenuation along the segment after `transmittance`.
    Spectral8 transmittance = Spectral8::splat(1.0f);
    /// The part of it that the media a camera path draws free flights in take: such a path
    /// reaches the far end only with this share.
    Spectral8 freeFlight = Spectral8::splat(1.0f);
    /// The same for a light path from the far end: it starts in the far end's medium, where it
    /// draws free flights only when that medium scatters.
    Spectral8 lightFreeFlight = Spectral8::splat(1.0f);
    /// Set by `transmittance` when a light at the far end lies in a medium through which camera
    /// paths drop their hits on it (`dropsLightHits`).
    uint8_t farDropsHits = 0;
    /// Set by `transmittance` when a vertex connection from the front of its camera end met
    /// surfaces on the way: its media then attenuate it stretch by stretch, the last one too.
    uint8_t crossed = 0;
    /// The medium behind the first end's surface, for a segment that starts through it into a
    /// random-walk subsurface.
    MediumRecord behind;
    /// The crossed boundaries' media and the segment's private interior list.
    ConnectionState state;
};

}  // namespace hl::korvel::reko
