/*
 * Works out which UV channel each texture reads and, where one fixed channel will not do, routes
 * it through a "namedUV" node holding a table of channels per transform. The tracing functions
 * walk from a texture along its connections to the node whose "uvCoord" carries the UV source.
 * assignUvChannels uses them in stages: it clears the old table entries of dirty transforms,
 * matches requested names against the channel names of child meshes, rewires the holders that need
 * it, and only then fills the tables. The wiring must be complete before the tables are written,
 * because a holder may get its "namedUV" node late.
 */
#include "korvel/core/scene/uv_channels.h"

#include "hl/log.h"
#include "korvel_nodes/korvel_nodes.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/output.h"

namespace hl::korvel {

using korvel_sdk::Input;
using korvel_sdk::Node;

namespace {

// The node that feeds a connected input, or an empty node.
Node feedingNode(const Input& input) {
    if (!input || !input.connected()) return Node();
    return input.output().node();
}

using korvel_nodes::NamedUVNodeInfo;

const NamedUVNodeInfo* recordOf(const Node& namedUv) {
    return static_cast<const NamedUVNodeInfo*>(namedUv.data());
}

bool isType(const Node& node, const char* type) { return node && node.isTypeOf(hl::String(type)); }

}  // namespace

uint64_t transformIdentity(const Node& xform) {
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(xform.impl()));
}

Node findUvCoordHolder(const Node& node) {
    // The order is the priority: with both "map" and "vec2" connected, "map" is followed.
    // Unconnected inputs are passed over.
    static const char* const kFollow[] = {"map", "xAxis", "yAxis", "zAxis", "vec2", "vec3", "vec4"};
    Node current = node;
    // A connection cycle would never reach a holder; a chain longer than any real graph stops.
    for (int depth = 0; current && depth < 1024; ++depth) {
        if (current.hasInput(hl::String("uvCoord"))) return current;
        Node next;
        for (const char* name : kFollow) {
            if (!current.hasInput(hl::String(name))) continue;
            const Input in = current.input(name);
            if (in.connected()) {
                next = feedingNode(in);
                break;
            }
        }
        // The end of the chain is returned even though it has no "uvCoord", so callers must test
        // for that input themselves, as resolveUVChannels does.
        if (!next) return current;
        current = next;
    }
    return current;
}

Node resolveUVChannels(const Node& texture, int64_t& channel) {
    channel = kNoUvChannel;
    Node holder = findUvCoordHolder(texture);
    for (int depth = 0; holder && depth < 1024; ++depth) {
        if (!holder.hasInput(hl::String("uvCoord"))) break;
        const Input uvCoord = holder.input("uvCoord");
        if (!uvCoord.connected()) break;
        const Node source = feedingNode(uvCoord);
        if (isType(source, "defaultUVs")) {
            // The name of the connected output selects the channel: "uv3" gives 3. Any other name
            // leaves -1, yet the holder is still returned.
            const hl::String output = uvCoord.output().name();
            for (int k = 0; k < static_cast<int>(kMaxUvChannels); ++k) {
                if (output == hl::String::format("uv%d", k)) {
                    channel = k;
                    break;
                }
            }
            return holder;
        }
        if (isType(source, "namedUV")) {
            channel = kNamedUvChannel;
            return holder;
        }
        // Some other node sits in between, so it becomes the holder. If a texture is fed by node A
        // and A by "defaultUVs", the result is A, the last node before the source, and that is the
        // one assignUvChannels rewires.
        holder = source;
    }
    return Node();
}

int64_t namedUvChannel(const Node& node, const Node& xform) {
    Node named = node;
    // A "namedUV" node without a record is treated like any other node: the search moves on to
    // what feeds its "uvCoord".
    if (!isType(named, "namedUV") || !recordOf(named)) {
        named = node ? feedingNode(node.input("uvCoord")) : Node();
        if (!isType(named, "namedUV")) return kNoUvChannel;
    }
    const NamedUVNodeInfo* record = recordOf(named);
    if (!record) return kNoUvChannel;
    const auto* entry = record->uvChannels.find(transformIdentity(xform));
    return entry ? entry->value : kNoUvChannel;
}

uint64_t collectUvChannelRequests(const Node& xform, std::vector<UvChannelRequest>& requests) {
    requests.clear();
    if (!xform.hasInput(hl::String("channels"))) return 0;
    const Input channels = xform.input("channels");
    const uint64_t n = channels.inputCount();
    for (uint64_t i = 0; i < n; ++i) {
        const Input element = channels.input(i);
        const Node texture = element.input("texture").asNode();
        int64_t channel = kNoUvChannel;
        const Node holder = resolveUVChannels(texture, channel);
        // Textures without a traceable source are left out, so positions in `requests` need not
        // match positions in the array.
        if (!holder) continue;
        requests.push_back({element.input("channel").asString(), texture, holder, channel});
    }
    return requests.size();
}

void assignUvChannels(korvel_sdk::Scene& scene, const korvel_sdk::NodeVector& nodes) {
    if (!scene.findNode(hl::String("defaultUVs"))) return;

    std::vector<Node> xforms;
    for (Node node : nodes) {
        if (node.dirty(true) && node.isTypeOf(hl::String("xform"))) xforms.push_back(node);
    }

    // Forget the entries of the transforms about to be redone; drop tables left empty.
    for (Node named : scene.nodes(hl::String("namedUV"), false)) {
        auto* record = static_cast<NamedUVNodeInfo*>(named.data());
        if (!record) continue;
        // Entries of transforms that are not dirty stay, and they keep the node alive.
        for (const Node& xf : xforms) record->uvChannels.erase(transformIdentity(xf));
        if (record->uvChannels.empty()) scene.removeNode(named);
    }

    std::vector<UvChannelAssignment> assignments;
    std::vector<UvChannelRequest> requests;
    for (const Node& xf : xforms) {
        const Input children = xf.input("children");
        if (children.inputCount() == 0) continue;
        // Collected afresh for each transform, so a holder rewired for an earlier one now resolves
        // to kNamedUvChannel and gets no second node.
        if (collectUvChannelRequests(xf, requests) == 0) continue;
        for (uint64_t c = 0; c < children.inputCount(); ++c) {
            const Node child = children.input(c).asNode();
            if (!child || !child.hasInput(hl::String("channels"), korvel_sdk::AttrType::Array))
                continue;
            const Input names = child.input("channels");
            if (names.arrayType() != korvel_sdk::AttrType::String) continue;
            uint64_t count = names.inputCount();
            if (count > kMaxUvChannels) {
                hl::logWarning("Too many UV channels on '%s', clamping to maximum of 16.",
                               child.name().buf());
                count = kMaxUvChannels;
            }
            for (UvChannelRequest& request : requests) {
                int64_t match = -1;
                // Stops at the first match, so of two equal names the lower index counts; names
                // beyond the clamped count are never compared.
                for (uint64_t j = 0; j < count && match < 0; ++j) {
                    if (names.input(j).asString() == request.channelName)
                        match = static_cast<int64_t>(j);
                }
                if (match < 0) continue;
                // Recorded even when no rewiring follows, because a later mesh or transform may
                // still put a "namedUV" node on this holder, and its table then needs this entry.
                assignments.push_back({xf, request.texture, request.holder, match});
                // Nothing to rewire when the holder already reads per transform or its fixed
                // channel equals the match. A texture on "uv0" whose name is second on the mesh
                // has 0 against 1 and gets a node.
                if (request.channel == kNamedUvChannel || request.channel == match) continue;
                const Node named =
                    scene.createNode(hl::String("namedUV"), hl::String(""), hl::String(""));
                request.holder.input("uvCoord").connect(named.output("uv"));
                request.channel = match;
            }
        }
    }

    for (const UvChannelAssignment& a : assignments) {
        const Node source = feedingNode(a.holder.input("uvCoord"));
        // The holder still has its fixed source, which already gives the matched channel, so no
        // table entry is needed.
        if (!isType(source, "namedUV")) continue;
        auto* record = static_cast<NamedUVNodeInfo*>(source.data());
        if (!record) {
            hl::logError("Null data on named UV for assignment %s -> %s (index %llu).",
                         a.xform.name().buf(), a.holder.name().buf(),
                         static_cast<unsigned long long>(a.index));
            continue;
        }
        record->uvChannels.set(transformIdentity(a.xform), a.index);
    }
}

}  // namespace hl::korvel
