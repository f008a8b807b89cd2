#include "node_info.h"

#include <cstring>
#include <utility>

#include "hl/build_date.h"
#include "hl/hash.h"
#include "rara_node_types.h"

namespace hl::korvel_rara::nodes {

namespace {

// The map's own copy shares each list handle; give the copy lists of its own.
StringTable deepCopy(const StringTable& source) {
    StringTable copy(source);
    for (auto& entry : copy) entry.value = entry.value.dup();
    return copy;
}

}  // namespace

NodeInfo::NodeInfo(const NodeInfo& other)
    : shortName(other.shortName),
      typeName(other.typeName),
      deprecated(other.deprecated),
      baseTypes(other.baseTypes),
      acceptedTypes(deepCopy(other.acceptedTypes)),
      enumValues(deepCopy(other.enumValues)),
      enumLabels(deepCopy(other.enumLabels)),
      typeId(other.typeId),
      creator(other.creator),
      initialize(other.initialize),
      nodeType(other.nodeType),
      classification(other.classification),
      registrantId(other.registrantId),
      surfaceOverrideCreator(other.surfaceOverrideCreator),
      shadingOverrideCreator(other.shadingOverrideCreator),
      drawClassification(other.drawClassification) {}

NodeInfo& NodeInfo::operator=(const NodeInfo& other) {
    if (this != &other) {
        NodeInfo copy(other);
        *this = std::move(copy);
    }
    return *this;
}

bool NodeInfo::isA(const MString& name) const {
    MString full = name;
    const char* text = name.asUTF8();
    if (std::strncmp(text, "korvel", 6) != 0) {
        std::string engine(text);
        if (!engine.empty() && engine[0] >= 'a' && engine[0] <= 'z') engine[0] -= 'a' - 'A';
        full = MString("korvel" + engine);
    }
    return full == typeName || baseTypes.contains(full);
}

uint64_t NodeInfoRegistry::hashOf(const MString& name) {
    return hl::hash(name.asUTF8(), UINT64_MAX);
}

NodeInfoRegistry::Entry* NodeInfoRegistry::find(const MString& name) {
    const uint64_t h = hashOf(name);
    for (Entry& e : buckets_[h & 0xffu]) {
        if (e.hash == h) return &e;
    }
    return nullptr;
}

void NodeInfoRegistry::insert(const MString& name, const NodeInfo& record) {
    if (Entry* e = find(name)) {
        e->record = record;
        return;
    }
    const uint64_t h = hashOf(name);
    buckets_[h & 0xffu].push_back(Entry{h, name, record});
}

uint64_t NodeInfoRegistry::size() const {
    uint64_t n = 0;
    for (const Bucket& b : buckets_) n += b.size();
    return n;
}

NodeInfoRegistry& buildNodeInfos() {
    static NodeInfoRegistry registry = [] {
        NodeInfoRegistry r;
        for (NodeInfoBuilder builder : kNodeInfoBuilders) {
            const NodeInfo& record = builder();
            r.insert(record.typeName, record);
        }
        return r;
    }();
    return registry;
}

NodeInfoRegistry& nodeInfos() {
    static NodeInfoRegistry registry(buildNodeInfos());
    return registry;
}

NodeInfoRegistry::Entry* findNodeInfo(NodeInfoRegistry& registry, const MString& name) {
    return registry.find(name);
}

NodeInfo& nodeInfo(NodeInfoRegistry& registry, const MString& name) {
    if (NodeInfoRegistry::Entry* e = findNodeInfo(registry, name)) return e->record;
    static NodeInfo empty;
    return empty;
}

hl::ds::Vector<MTypeId>& collectNodeTypeIds() {
    // Filled as part of the static's one-time initialisation, so racing first calls are safe.
    static hl::ds::Vector<MTypeId> ids = [] {
        NodeInfoRegistry& registry = nodeInfos();
        hl::ds::Vector<MString> names;
        for (size_t b = 0; b < NodeInfoRegistry::kBucketCount; ++b) {
            for (const NodeInfoRegistry::Entry& e : registry.bucket(b)) names.push_back(e.key);
        }
        hl::ds::Vector<MTypeId> list;
        for (const MString& name : names) list.push_back(nodeInfo(registry, name).typeId);
        return list;
    }();
    return ids;
}

const hl::ds::Vector<MTypeId>& nodeTypeIds() {
    static const hl::ds::Vector<MTypeId> ids(collectNodeTypeIds());
    return ids;
}

}  // namespace hl::korvel_rara::nodes

uint64_t korvelRaraBuildDate() {
    return static_cast<uint64_t>(hl::buildSeconds(__DATE__, __TIME__));
}
