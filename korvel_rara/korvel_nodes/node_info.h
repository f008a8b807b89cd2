#pragma once

#include <cstdint>

#include "hl/export.h"
#include "hl/hashmap.h"
#include "hl/string.h"
#include "hl/string_vector.h"
#include "hl/vector.h"
#include "rara/MFnPlugin.h"
#include "rara/MHWRender.h"
#include "rara/MString.h"
#include "rara/MTypeId.h"

namespace hl::korvel_rara::nodes {

/// Per attribute name, a list of texts (accepted Rara type names, enum values or labels).
using StringTable = hl::ds::HashMap<hl::String, hl::StringVector>;

/// The vendor prefix of every type id.
inline constexpr unsigned int kTypeIdPrefix = 0x12F800;

/// What the plug-in knows of one node type: names, engine bases, accepted node types, enum
/// values and labels, and what Rara's node and override registration need.
class NodeInfo {
public:
    NodeInfo() = default;
    /// Deep copy: no text list is shared with the source.
    NodeInfo(const NodeInfo& other);
    NodeInfo& operator=(const NodeInfo& other);
    NodeInfo(NodeInfo&& other) noexcept = default;
    NodeInfo& operator=(NodeInfo&& other) noexcept = default;

    /// Whether this type is `name` or derives from it. A name without the "korvel" prefix is
    /// taken as an engine type name ("texture" means "korvelTexture").
    bool isA(const MString& name) const;

    MString shortName;
    MString typeName;
    bool deprecated = false;
    hl::ds::Vector<MString> baseTypes;
    StringTable acceptedTypes;
    StringTable enumValues;
    StringTable enumLabels;
    MTypeId typeId;
    MFnPlugin::CreatorFunction creator = nullptr;
    MFnPlugin::InitializeFunction initialize = nullptr;
    int32_t nodeType = 0;
    MString classification;
    MString registrantId;
    MHWRender::MDrawRegistry::SurfaceShadingNodeOverrideCreator surfaceOverrideCreator = nullptr;
    MHWRender::MDrawRegistry::ShadingNodeOverrideCreator shadingOverrideCreator = nullptr;
    MString drawClassification;
};

/// The records by Rara type name: 256 buckets chosen by the low byte of the name's 64-bit hash
/// (of its UTF-8 text); entries match on the hash alone and keep their insertion order.
class NodeInfoRegistry {
public:
    struct Entry {
        uint64_t hash = 0;
        MString key;
        NodeInfo record;
    };
    using Bucket = hl::ds::Vector<Entry>;
    static constexpr size_t kBucketCount = 256;

    static uint64_t hashOf(const MString& name);

    Entry* find(const MString& name);
    /// Copies the record over a matching entry's (its key stays) or appends a new entry.
    void insert(const MString& name, const NodeInfo& record);

    uint64_t size() const;
    const Bucket& bucket(size_t index) const { return buckets_[index]; }
    Bucket& bucket(size_t index) { return buckets_[index]; }

private:
    Bucket buckets_[kBucketCount];
};

/// The primary registry, built from every type's builder on the first call.
NodeInfoRegistry& buildNodeInfos();
/// The working registry: a deep copy of the primary one, made on the first call. Enum values and
/// labels are written only here.
NodeInfoRegistry& nodeInfos();
/// The entry whose stored hash equals the name's, or null.
NodeInfoRegistry::Entry* findNodeInfo(NodeInfoRegistry& registry, const MString& name);
/// The record of the name, or one shared empty record when the registry has none.
NodeInfo& nodeInfo(NodeInfoRegistry& registry, const MString& name);
/// The type id of every working-registry entry, in registry order; built once.
hl::ds::Vector<MTypeId>& collectNodeTypeIds();
/// A copy of collectNodeTypeIds' list, made on the first call.
const hl::ds::Vector<MTypeId>& nodeTypeIds();

}  // namespace hl::korvel_rara::nodes

/// The plug-in's build time in seconds since 1970-01-01 00:00 UTC.
HL_C_API uint64_t korvelRaraBuildDate();
