#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "hl/bufref.h"
#include "hl/string_vector.h"
#include "hl/vector.h"
#include "korvel_sdk/interfaces/i_lib_info.h"
#include "korvel_sdk/interfaces/i_node.h"
#include "localized_texts.h"
#include "texture_state.h"
#include "type_bases.h"

namespace hl::korvel_sdk {
struct EvalCtx;
class NodeObserver;
}  // namespace hl::korvel_sdk

namespace hl::korvel_sdk::impl {

class Input;
class InputPath;
class Layout;
class LibInfo;
class Path;
class PathIterator;
struct PointCloudCache;
struct Value;
class Output;
class Scene;
class ScopedUndoGroup;
struct RemovedElement;

/// Entry points of a node type, bound from its library.
using NodeInitFn = bool (*)(interfaces::INode* node, void** userData);
using NodeFreeFn = bool (*)(interfaces::INode* node, void** userData);
using NodeEvalFn = bool (*)(EvalCtx* ctx, void* result);
using NodeChangedFn = bool (*)(interfaces::INode* node, interfaces::IInput* input);
using NodePrepFn = bool (*)(interfaces::INode* node, void* userData);
/// Bits only the node library's Modify functions and the render scene build interpret.
using ModifyFlags = uint32_t;
using NodeModifyFn = bool (*)(interfaces::INode* modifier, ModifyFlags* flags,
                              interfaces::INode* target);

/// A node of a scene, a node-type prototype or a render copy. Starts with one reference, owned by
/// its creator.
class HL_API Node : public interfaces::INode, public interfaces::IInputContainer {
public:
    Node();
    Node(Scene* scene, hl::String type, hl::String name);

    void incRef() override;
    void decRef() override;

    // ---- INode ----
    interfaces::IInput* meta() override;
    interfaces::IScene* scene(bool source) const override;
    void setScenes(interfaces::IScene* owner, interfaces::IScene* source) override;
    uint64_t hash(hl::StringVector ignore) const override;
    /// While one lives on a thread, hash remembers each node's result: a scene hashes every
    /// node, and a node's hash holds those of the nodes it reads, so a chain of nodes costs its
    /// length once instead of its square. Only for one list of ignored names at a time.
    struct HashMemo {
        HashMemo();
        ~HashMemo();
        HashMemo(const HashMemo&) = delete;
        HashMemo& operator=(const HashMemo&) = delete;
        std::unordered_map<const Node*, uint64_t> known;
        HashMemo* outer;
    };
    bool dirty(bool deep) override;
    void setDirty(bool dirty) override;
    hl::String type() const override { return m_type; }
    hl::String typeDesc() const override;
    hl::StringVector bases() const override {
        return m_bases ? m_bases->list() : hl::StringVector();
    }
    interfaces::INode* convertTo(hl::String type) override;
    bool isAbstract() const override { return m_isAbstract; }
    bool isInternal() const override { return m_isInternal; }
    bool isTypeOf(hl::String type) const override;
    bool isTypeOf(hl::StringVector types) const override;
    hl::String id() const override { return m_name; }
    hl::String name() const override { return m_name; }
    hl::String label(hl::String language) const override;
    hl::String help(hl::String language) const override;
    hl::String displayName() const override;
    bool setDisplayName(hl::String name) override;
    void* data() const override { return userData; }
    bool hasOutput(hl::String name, AttrType type) const override;
    bool hasOutput(uint64_t index, AttrType type) const override;
    uint64_t outputCount() const override { return m_outputs.size(); }
    interfaces::IOutput* output(hl::String name) const override;
    interfaces::IOutput* output(uint64_t index) const override;
    interfaces::IOutput* createOutput(hl::String name, AttrType type) override;
    bool removeOutput(hl::String name) override;
    bool removeOutput(uint64_t index) override;
    bool removeLastOutput() override;
    bool clearOutputs() override;
    interfaces::ILayout* layout() const override;

    // ---- IInputContainer ----
    interfaces::IInput* createInput(hl::String name, AttrType type) override;
    interfaces::IInput* createArray(hl::String name, AttrType elementType) override;
    bool hasInput(hl::String name, AttrType type) const override;
    bool hasInput(uint64_t index, AttrType type) const override;
    uint64_t inputCount() const override { return m_inputs.size(); }
    interfaces::IInput* input(hl::String name) override;
    interfaces::IInput* input(uint64_t index) const override;
    bool removeInput(hl::String name) override;
    bool removeInput(uint64_t index) override;
    bool removeLastInput() override;
    bool clearInputs() override;

    // ---- Used by the scene, inputs and the definition reader ----
    /// A new instance of this definition in scene under name (count 1, owned by the caller).
    Node* instantiate(Scene* scene, hl::String name);
    /// The "_meta" object input when it exists, else null.
    Input* findMeta() const;
    /// The input of that name (case ignored) without creating or logging; null when missing.
    Input* findInputByName(const hl::String& name) const;
    void setScene(Scene* scene) { m_scene = scene; }
    /// Drops every node reference the inputs' Node values hold, quietly (scene teardown).
    void releaseNodeValues();
    void setSourceScene(Scene* scene) { m_sourceScene = scene; }
    /// Gives the node a new name and re-paths its inputs (the scene settles the name).
    void rename(hl::String name);
    Scene* ownerScene() const { return m_scene; }
    /// Every node reached from this node's inputs (Node values, children), each once, this node
    /// excluded, in the order reached.
    hl::ds::Vector<Node*> upstreamNodes() const;
    /// Every node reached from this node's inputs through Node values, children and connected
    /// outputs, each once, this node excluded; with consumers, also the nodes reading this
    /// node's outputs (and theirs).
    hl::ds::Vector<Node*> dependencyNodes(bool consumers) const;
    /// Whether other is among dependencyNodes(false), without building the list.
    bool dependsOn(const Node* other) const;
    /// A Buffer output with that element type (the definition reader's way to make one).
    Output* createBufferOutput(hl::String name, hl::DataType type);
    /// The output at index without logging; null beyond the count.
    Output* outputAt(uint64_t index) const;
    /// The output of that name (case ignored) without logging; null when missing.
    Output* findOutputByName(const hl::String& name) const;
    /// Takes a reference on the new layout (null allowed) and releases the old one.
    void setLayout(Layout* layout);
    /// Sorts the inputs, then the outputs, by name without regard to case (types with an editor
    /// layout list them alphabetically).
    void sortInputsAndOutputs();
    /// Runs the type's Eval for output into result; false without Eval or pointers.
    bool nodeEval(EvalCtx* ctx, void* result, const Output* output) const;
    // ---- Observers and notifications: each marks the node dirty; unless quiet, tells the
    // observers, then the scene ----
    bool subscribe(NodeObserver* observer) override;
    bool unsubscribe(NodeObserver* observer) override;
    bool unsubscribeAll() override;
    void notifyConverted(Node* replacement);
    void notifyRemoved();
    void notifyInputAdded(Input* input);
    /// removed tells where an array element was, for the undo store.
    void notifyInputRemoved(Input* input, const RemovedElement* removed = nullptr);
    /// previous is the value record before the change (null when not kept).
    void notifyInputChanged(Input* input, const Value* previous = nullptr);
    /// An input was connected to output (null: disconnected); previous is the output it left.
    void notifyInputConnected(Input* input, Output* output, Output* previous);
    void notifyOutputsChanged(Output* output);
    /// Counts an edit of an input's value or of an array's elements; one made while this node's
    /// observers or Changed function run is also counted as theirs.
    void countEdit() {
        ++m_edits;
        if (m_notifying != 0) ++m_callbackEdits;
    }
    void setType(hl::String type) { m_type = type; }
    void setBases(hl::StringVector bases) { m_bases = TypeBases::flat(bases); }
    void setBases(TypeBases::Ptr bases) { m_bases = std::move(bases); }
    /// The bases as the type's shared record (null when it has none).
    const TypeBases::Ptr& basesRecord() const { return m_bases; }
    void setAbstract(bool v) { m_isAbstract = v; }
    /// Appends an input made for this node (Input::cloneInto with this node as target).
    void appendInput(Input* input) { m_inputs.push_back(input); }
    /// The library the type comes from (borrowed), or null; the node holds one reference.
    interfaces::ILibInfo* libInfo() const override { return m_libInfo; }
    void setLibInfo(interfaces::ILibInfo* lib) {
        if (lib) lib->incRef();
        if (m_libInfo) m_libInfo->decRef();
        m_libInfo = lib;
    }
    void setInternal(bool v) { m_isInternal = v; }

    /// While set, changes only mark the node dirty.
    bool quiet = false;
    bool modifying = false;
    LocalizedTexts labels;
    LocalizedTexts helps;
    /// The type's own SVG icon text (definitions), empty when it has none.
    hl::String svgIconText;
    NodeInitFn initFn = nullptr;
    NodeFreeFn freeFn = nullptr;
    NodeEvalFn evalFn = nullptr;
    NodeChangedFn changedFn = nullptr;
    /// Record made by the type's Init, released by its Free.
    void* userData = nullptr;
    NodePrepFn prepFn = nullptr;
    NodeModifyFn modifyFn = nullptr;
    /// What a definition's binding found from its own type and its bases before the root
    /// "node", and in which library: a type derived from it in the same library starts from
    /// there instead of looking up each of its thousands of bases again.
    struct BoundEntries {
        LibInfo* lib = nullptr;
        NodeInitFn init = nullptr;
        NodeFreeFn free = nullptr;
        NodePrepFn prep = nullptr;
        NodeEvalFn eval = nullptr;
        NodeChangedFn changed = nullptr;
        NodeModifyFn modify = nullptr;
    };
    std::unique_ptr<BoundEntries> boundBeforeRoot;
    /// Set at each Init for nodes of type "texture3d", which then hold a texture state.
    bool texture3d = false;
    const TextureState* textureState() const { return m_textureState.get(); }

    // ---- Entry points ----
    /// Binds the six entry points from lib: Init, Free, Prep and Eval as one set from the first
    /// of the own type and the bases (last base first) that has both Init and Free; Changed and
    /// Modify each from the first that has it. True when anything useful was bound.
    bool bindFunctions(LibInfo* lib);
    bool hasNodeInit() const override { return initFn != nullptr; }
    bool hasNodePrep() const override { return prepFn != nullptr; }
    bool hasNodeEval() const override { return evalFn != nullptr; }
    bool hasNodeModify() const override { return modifyFn != nullptr; }
    bool hasNodeChanged() const override { return changedFn != nullptr; }
    bool hasNodeFree() const override { return freeFn != nullptr; }
    /// Binds a texture3d node's texture state, then runs Init on userData; true without Init.
    bool nodeInit();
    /// Refreshes a bound texture state, runs Prep with userData (true without Prep), then
    /// caches the texture outputs.
    bool nodePrep() override;
    /// True only when Modify is bound and succeeds for (this, flags, target).
    bool nodeModify(ModifyFlags* flags, interfaces::INode* target) override;
    /// True without Changed or input; else Changed's result.
    bool nodeChanged(interfaces::IInput* input) override;
    /// Runs Free on userData; true without Free.
    bool nodeFree();
    void beginModify() { modifying = true; }
    void endModify() { modifying = false; }
    /// Stashes (first pass) or restores (later passes) every input that the node's modifiers
    /// name in their "modifies" lists, so each pass starts from the original values.
    void collectModifiers();

    // ---- Hierarchy, input paths and path nodes (node_hierarchy.cpp) ----
    /// The nodes below this xform's "children": depth 0 the direct children, negative the whole
    /// subtree, parents first, each once (borrowed).
    hl::ds::Vector<Node*> children(int64_t depth) const;
    /// The element of parent's "children" holding this node, -1 when none; -2 to -6 when
    /// parent cannot hold children (see node_hierarchy.cpp).
    int64_t indexIn(const Node* parent) const;
    bool parentTo(Node* parent);
    bool unparentFrom(Node* parent);
    /// Path iterators (one reference for the caller); null for a null target or no scene.
    PathIterator* paths(hl::String type, bool visibleOnly);
    PathIterator* paths(hl::StringVector types, bool visibleOnly);
    PathIterator* pathsTo(Node* target, bool visibleOnly);
    PathIterator* pathsTo(hl::String name, bool visibleOnly);
    /// The first path (one reference for the caller), or null.
    Path* firstPathTo(Node* target, bool visibleOnly);
    Path* firstPathTo(hl::String name, bool visibleOnly);
    /// The input or output whose full path matches, the node's name put in front when missing.
    Input* findInput(hl::String path) const;
    Output* findOutput(hl::String path) const;
    /// Resolves path text (which may start with the type or a base type) to an input.
    Input* parseInputPath(hl::String path);
    Input* resolveInputPath(const InputPath& elements);
    // The interface's side of the above.
    interfaces::INodeIterator* childList(int64_t depth) override;
    interfaces::INodeIterator* dependencyList(bool ordered, bool withDependents) override;
    int64_t childIndexIn(const interfaces::INode* parent) const override;
    bool attachTo(interfaces::INode* parent) override;
    bool detachFrom(interfaces::INode* parent) override;
    interfaces::IPathIterator* pathList(hl::StringVector types, bool visibleOnly) override;
    interfaces::IPathIterator* pathListTo(interfaces::INode* target, bool visibleOnly) override;
    interfaces::IPath* firstPathToNode(interfaces::INode* target, bool visibleOnly) override;
    interfaces::IInput* inputAt(hl::String path) const override;
    interfaces::IOutput* outputAt(hl::String path) const override;
    interfaces::IInput* inputOfPathText(hl::String path) override;
    /// Whether the node has String inputs "dir", "file" and "ext".
    bool isPath() const override;
    hl::String asPath() const override;
    bool setPath(hl::String path) override;
    bool setPath(hl::String dir, hl::String file, hl::String ext) override;

    // ---- Point clouds (mesh_check.cpp) ----
    /// The points of the node's meshes sampled at density, at most maximum (negative: no
    /// limit); a view of the node's cache, recomputed only when a key changed.
    hl::BufRef pointCloud(double density, int64_t maximum) override;
    uint64_t pointCloudCount() const override;
    /// The mesh check's report (empty when the node is a valid mesh).
    hl::String checkMesh() override;

    // ---- Scene services on one node (node_services.cpp) ----
    hl::String serialize(bool withDependencies, bool withDefaults) override;
    interfaces::INode* clone(bool deep) override;

protected:
    ~Node() override;

private:
    /// An instance of def (see instantiate): type, bases, flags and texts taken from def.
    Node(const Node& def, Scene* scene, const hl::String& name);
    Input* newInput(const hl::String& name, AttrType type, AttrType elementType);
    Output* newOutput(const hl::String& name, AttrType type, hl::DataType bufferType);
    /// Opens an undo group in scope when the node's scene records undo and no group is open.
    void openImplicitUndo(std::optional<ScopedUndoGroup>& scope);
    /// Calls each observer still subscribed, in subscription order.
    template <class Call>
    void tellObservers(Call call);
    void runChanged(Input* input);
    /// Where child sits in kids (this node's "children"), or -1: from the index of the
    /// children, taken anew when it is out of date.
    int64_t positionOfChild(const Input* kids, const Node* child);
    /// The same from a valid index only; false when there is none.
    bool indexedChild(const Input* kids, const Node* child, int64_t& at) const;
    int64_t scanForChild(const Input* kids, const Node* child) const;
    friend struct NotifyingScope;

    std::atomic<int32_t> m_refs{1};
    std::recursive_mutex m_observerLock;
    hl::ds::Vector<NodeObserver*> m_observers;
    /// m_observers' size, kept under m_observerLock: an unwatched node skips the lock.
    std::atomic<uint64_t> m_observerCount{0};
    std::atomic<int32_t> m_changedGuard{0};
    Scene* m_scene = nullptr;
    Scene* m_sourceScene = nullptr;
    hl::String m_type;
    TypeBases::Ptr m_bases;
    bool m_isAbstract = false;
    bool m_isInternal = false;
    hl::String m_name;
    /// Set by edits on the editing thread while the engine's threads mark and clear the core
    /// copy's nodes: atomic, as it guards nothing else.
    std::atomic<bool> m_dirty{false};
    hl::ds::Vector<Input*> m_inputs;
    hl::ds::Vector<Output*> m_outputs;
    Layout* m_layout = nullptr;
    interfaces::ILibInfo* m_libInfo = nullptr;
    mutable std::mutex m_pointCloudLock;
    std::shared_ptr<PointCloudCache> m_pointCloud;
    /// Only texture3d nodes need one, so the others do not carry its size.
    std::unique_ptr<TextureState> m_textureState;
    /// Parenting many nodes under one (an import under the world) tests each for being a child
    /// already; the index answers that without a scan of the children. Valid while the
    /// children input, its length and the edit count are the ones it was taken with.
    struct ChildIndex {
        const Input* kids = nullptr;
        uint64_t count = 0;
        uint64_t edits = 0;
        std::unordered_map<const Node*, uint64_t> position;
    };
    std::unique_ptr<ChildIndex> m_childIndex;
    uint64_t m_edits = 0;
    uint64_t m_callbackEdits = 0;
    uint32_t m_notifying = 0;
};

}  // namespace hl::korvel_sdk::impl
