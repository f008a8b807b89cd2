#pragma once

#include <array>
#include <cstdint>

#include "hl/bufref.h"

namespace hl::korvel {

/// Most UV channels a mesh carries.
inline constexpr uint64_t kMaxTangentChannels = 16;

/// One channel's view of a mesh step for the tangent generator. Buffers: polygons (Vec4u, a
/// triangle repeats its third index), points (Pos3f), normals (Vec3f; ptr may be null), uvs
/// (Vec2f) and tangents (Vec4f), the last two holding vertex v, channel c at v * K + c.
struct TangentSpaceData {
    hl::BufRef polygons;
    hl::BufRef points;
    hl::BufRef normals;
    hl::BufRef uvs;
    hl::BufRef tangents;
    uint64_t channelCount = 0;  ///< K, the stride of uvs and tangents
    uint64_t channel = 0;       ///< c, the offset of uvs and tangents
};

/// Per-channel results of `computeTangents`: 1 where the generator handled the channel.
using TangentChannelFlags = std::array<uint8_t, kMaxTangentChannels>;

/// Fills one channel's tangents (x, y, z, handedness sign) from per-corner UV derivatives,
/// averaging corners that share position, normal, UV and handedness with angle weights. A
/// vertex takes the value of its last corner that has a tangent. False, writing nothing, when
/// no face of the channel has a usable UV mapping. The buffers must be valid (see below).
bool generateTangentSpace(const TangentSpaceData& data);

/// Fills the tangents of all K channels of a mesh with V vertices; channels the generator cannot
/// handle get a position-and-u accumulation over each vertex's faces instead, with a warning
/// naming `meshName`. Buffers that are too short or indices out of range are refused with an
/// error line and all flags 0, the tangents untouched. Channels run in parallel.
TangentChannelFlags computeTangents(const char* meshName, const hl::BufRef& polygons,
                                    const hl::BufRef& points, const hl::BufRef& normals,
                                    const hl::BufRef& uvs, const hl::BufRef& tangents,
                                    uint64_t vertexCount, uint64_t channelCount);

}  // namespace hl::korvel
