#pragma once

// The in-memory model behind the stand-in host's API.

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "rara/MFnAttribute.h"
#include "rara/MFnData.h"
#include "rara/MFnPlugin.h"
#include "rara/MHWRender.h"
#include "rara/MMessage.h"
#include "rara/MPlug.h"
#include "rara/MPxNode.h"
#include "rara/MTypeId.h"
#include "rara/host_control.h"

namespace rara_host::detail {

struct Entity : std::enable_shared_from_this<Entity> {
    explicit Entity(MFn::Type t) : type(t) {}
    virtual ~Entity() = default;
    virtual bool hasFn(MFn::Type t) const { return t == type || t == MFn::kBase; }
    MFn::Type type;
};

enum class AttrKind { Numeric, Typed, Message, Compound, LightData };

struct AttrEntity : Entity {
    AttrEntity(MFn::Type t, AttrKind k) : Entity(t), kind(k) {}
    // A child whose own handle is still held outlives its compound: it must not point at it.
    ~AttrEntity() override {
        for (auto& c : children) c->parent = nullptr;
    }
    bool hasFn(MFn::Type t) const override;

    std::string longName, shortName, niceName;
    AttrKind kind;
    MFnNumericData::Type numericType = MFnNumericData::kInvalid;  // numeric leaves and compounds
    MFnData::Type dataType = MFnData::kInvalid;                   // typed attributes
    double defaults[4] = {0, 0, 0, 0};
    int defaultCount = 0;
    std::string defaultText;
    enum Limit { kMin, kMax, kSoftMin, kSoftMax };
    double limits[4] = {0, 0, 0, 0};
    bool limitSet[4] = {false, false, false, false};

    bool keyable = false, hidden = false, connectable = true, storable = true, writable = true,
         readable = true, usedAsColor = false, affectsAppearance = false, array = false,
         indexMatters = true, internal = false;
    std::string niceNameOverride;
    MFnAttribute::DisconnectBehavior disconnectBehavior = MFnAttribute::kNothing;

    AttrEntity* parent = nullptr;
    std::vector<std::shared_ptr<AttrEntity>> children;
    bool added = false;  // to a node type, a class or a node

    bool isNumericLeaf() const { return kind == AttrKind::Numeric && children.empty(); }
};

struct NumericDataEntity : Entity {
    explicit NumericDataEntity(MFnNumericData::Type t)
        : Entity(MFn::kNumericData), numericType(t) {}
    bool hasFn(MFn::Type t) const override { return t == MFn::kData || Entity::hasFn(t); }
    MFnNumericData::Type numericType;
    double values[4] = {0, 0, 0, 0};
};

struct StringDataEntity : Entity {
    StringDataEntity() : Entity(MFn::kStringData) {}
    bool hasFn(MFn::Type t) const override { return t == MFn::kData || Entity::hasFn(t); }
    std::string text;
};

struct PluginEntity : Entity {
    PluginEntity() : Entity(MFn::kPlugin) {}
    std::string path, loadPath, vendor, version, apiVersion, name;
};

struct NodeType {
    std::string name;
    MTypeId id;
    MFnPlugin::CreatorFunction creator = nullptr;
    std::string classification;
    bool hostClass = false;
    MFn::Type apiType = MFn::kDependencyNode;
    std::vector<MFn::Type> fns;                           // further types the nodes have
    std::vector<std::shared_ptr<AttrEntity>> attributes;  // in add order
    std::vector<std::shared_ptr<AttrEntity>> extensions;
    std::vector<std::pair<AttrEntity*, AttrEntity*>> affects;
    const PluginEntity* plugin = nullptr;
};

struct Value {
    double number = 0;
    std::string text;
};

struct SceneData;

struct NodeEntity : Entity {
    NodeEntity() : Entity(MFn::kDependencyNode) {}
    bool hasFn(MFn::Type t) const override;
    std::shared_ptr<NodeType> nodeType;
    std::string name;
    MUuid uuid;
    std::unique_ptr<MPxNode> user;
    std::vector<std::shared_ptr<AttrEntity>> dynamicAttributes;
    // Plugs hold the node and plain pointers into its attributes: a removed attribute stays
    // alive until the node goes.
    std::vector<std::shared_ptr<AttrEntity>> removedAttributes;
    std::map<std::string, Value> values;            // by plug key
    std::map<std::string, std::set<int>> elements;  // array plug key -> logical indices
    std::set<std::string> dirty;                    // plug keys
    std::string icon;
    unsigned int hashCode = 0;
    bool alive = true;
    std::shared_ptr<SceneData> scene;  // DAG links, geometry, set members (scene nodes only)

    /// Every attribute of the node, top level only, in order: the type's, the class's
    /// extensions, the node's own.
    std::vector<AttrEntity*> topAttributes() const;
};

struct Connection {
    MPlug source, destination;
};

struct Callback {
    enum Kind {
        NameChanged,
        AttributeChanged,
        NodeAdded,
        NodeRemoved,
        TimeChange,
        Scene,
        Event,
        Timer
    };
    Kind kind;
    std::weak_ptr<NodeEntity> node;
    void* fn = nullptr;
    void* clientData = nullptr;
    int message = 0;
    std::string name;  // node type or event
    double period = 0, nextDue = 0, lastFire = 0;
};

struct Failure {
    int remaining = 0;
    MStatus::MStatusCode code = MS::kFailure;
};

struct Host {
    std::thread::id mainThread;
    std::map<std::string, std::shared_ptr<NodeType>> types;  // by name
    NodeType* currentType = nullptr;
    std::vector<std::shared_ptr<NodeEntity>> nodes;  // live, creation order
    std::vector<Connection> connections;
    std::map<MCallbackId, Callback> callbacks;
    MCallbackId nextCallbackId = 1;
    std::map<std::string, MFnPlugin::BehaviorCreator> behaviors;
    std::map<std::string, MFnPlugin::RendererCreator> renderers;
    std::map<std::string, std::pair<MFnPlugin::CommandCreator, MFnPlugin::SyntaxCreator>>
        commands;
    CommandAnswer commandResult;  // of the running command
    std::map<std::pair<std::string, std::string>, void*> drawOverrides;
    std::map<std::string, Failure> failures;
    std::vector<std::string> idleQueue;
    std::map<void*, std::shared_ptr<PluginEntity>> plugins;  // by module handle
    MGlobal::RaraState state = MGlobal::kInteractive;
    bool sourceReportsFirst = false;  // the order of a connection's two messages
    double clock = 0, time = 0;
    std::shared_ptr<NodeEntity> world, renderLayer;  // not in nodes: no iterator yields them
    unsigned int nextHash = 0x9e3779b9u;

    std::mutex journalLock;  // guards journal and violations
    std::vector<JournalEntry> journal;
    std::vector<std::string> violations;
};

Host& host();
void seedHostClasses();
void seedClass(const std::string& name, MFn::Type apiType, std::vector<MFn::Type> fns);

/// Records a call in the journal.
void record(const std::string& call, const std::string& text);
/// Journals a violation when the caller is not on the host's main thread.
void requireMainThread(const char* call);
/// Journals a violation of the host's rules.
void violation(const std::string& text);
/// Whether an injected failure applies to this call now (consumes one).
bool injected(const char* call, MStatus& status);

std::shared_ptr<AttrEntity> attrOf(const MObject& o);
std::shared_ptr<NodeEntity> nodeOf(const MObject& o);
/// The key under which a plug's value, elements and dirtiness are kept.
std::string plugKey(const std::vector<PlugStep>& path);
/// Finds an attribute of the node by long or short name, children included.
AttrEntity* findAttribute(const NodeEntity& node, const std::string& name);
/// Whether the attribute (top level) belongs to the node.
bool nodeHasAttribute(const NodeEntity& node, const AttrEntity* attr);
/// The path from the top-level attribute down to attr, all indices -1.
std::vector<PlugStep> pathTo(AttrEntity* attr);

/// Fires the attribute-changed callbacks of the plug's node.
void fireAttributeChanged(int message, const MPlug& plug, const MPlug& other);
void fireNameChanged(const std::shared_ptr<NodeEntity>& node, const std::string& previous);
/// Marks what a change of the plug affects as dirty, downstream included.
void dirtyFrom(const MPlug& plug);
/// Removes every stored value, element and dirty mark of the node under the plug's key.
void forgetPlug(NodeEntity& node, const std::string& key);
/// Connects or disconnects two plugs with every check, callback and message.
MStatus connectPlugs(const MPlug& source, const MPlug& destination);
MStatus disconnectPlugs(const MPlug& source, const MPlug& destination);
/// Reads a numeric leaf or string plug: upstream when connected, computed when dirty.
MStatus readNumber(const MPlug& plug, double& value);
MStatus readText(const MPlug& plug, std::string& value);
/// Writes a value without messages or dirtying (compute outputs, data handles).
void storeNumber(const MPlug& plug, double value);
void storeText(const MPlug& plug, const std::string& value);
void cleanPlug(const MPlug& plug);
/// The logical indices of an array plug's elements.
std::vector<int> elementIndices(const MPlug& arrayPlug);
/// Fires the node added or removed callbacks.
void fireNodeCallbacks(Callback::Kind kind, const std::shared_ptr<NodeEntity>& node);

std::string statusText(MStatus::MStatusCode code);

/// A numeric attribute of one number, and the link of a child attribute to its compound.
std::shared_ptr<AttrEntity> numericLeaf(const std::string& longName, const std::string& shortName,
                                        MFnNumericData::Type type, double defaultValue);
void adopt(AttrEntity& parent, std::shared_ptr<AttrEntity> child);

}  // namespace rara_host::detail

#define RARA_INJECT(name)                                                     \
    do {                                                                      \
        MStatus injected_;                                                    \
        if (::rara_host::detail::injected(name, injected_)) return injected_; \
    } while (0)

#define RARA_INJECT_OUT(name, statusPtr, result)              \
    do {                                                      \
        MStatus injected_;                                    \
        if (::rara_host::detail::injected(name, injected_)) { \
            if (statusPtr) *(statusPtr) = injected_;          \
            return result;                                    \
        }                                                     \
    } while (0)

// Evaluates the value even when the caller wants no status.
#define RARA_SET(statusPtr, value)          \
    do {                                    \
        const MStatus set_ = (value);       \
        if (statusPtr) *(statusPtr) = set_; \
    } while (0)
