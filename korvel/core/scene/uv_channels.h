#pragma once

#include <cstdint>
#include <vector>

#include "hl/string.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/scene.h"

namespace hl::korvel {

/// Channel values besides 0 to 15.
constexpr int64_t kNoUvChannel = -1;
constexpr int64_t kNamedUvChannel = -2;  // fed by a "namedUV" node: depends on the transform
constexpr uint32_t kMaxUvChannels = 16;

/// One entry of a transform's "channels" array whose texture has a traceable UV source.
struct UvChannelRequest {
    hl::String channelName;
    korvel_sdk::Node texture;
    korvel_sdk::Node holder;  // the node whose "uvCoord" carries the texture's UV source
    int64_t channel = kNoUvChannel;
};

/// A request matched on one mesh.
struct UvChannelAssignment {
    korvel_sdk::Node xform;
    korvel_sdk::Node texture;
    korvel_sdk::Node holder;
    int64_t index = 0;
};

/// The identity of a transform node in "namedUV" tables: its INode address, as EvalCtx::xform
/// carries it.
uint64_t transformIdentity(const korvel_sdk::Node& xform);

/// The node carrying the UV source of `node`: itself when it has "uvCoord", else followed
/// through its first connected "map", "xAxis", "yAxis", "zAxis", "vec2", "vec3" or "vec4".
korvel_sdk::Node findUvCoordHolder(const korvel_sdk::Node& node);
/// The holder whose UV source ends in a "defaultUVs" output (channel 0 to 15, or -1 without a
/// matching output) or a "namedUV" node (-2); an empty node and -1 otherwise.
korvel_sdk::Node resolveUVChannels(const korvel_sdk::Node& texture, int64_t& channel);
/// The channel a "namedUV" node (the node itself or the one feeding its "uvCoord") gives the
/// transform; -1 when it has none.
int64_t namedUvChannel(const korvel_sdk::Node& node, const korvel_sdk::Node& xform);
/// The requests of a transform's "channels" array.
uint64_t collectUvChannelRequests(const korvel_sdk::Node& xform,
                                  std::vector<UvChannelRequest>& requests);
/// Gives every texture named in a dirty transform's "channels" the channel of that name on
/// each mesh below it, through "namedUV" nodes where the meshes disagree.
void assignUvChannels(korvel_sdk::Scene& scene, const korvel_sdk::NodeVector& nodes);

}  // namespace hl::korvel
