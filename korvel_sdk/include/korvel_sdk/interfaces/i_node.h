#pragma once

#include <cstdint>

#include "hl/bufref.h"
#include "hl/refcounted.h"
#include "hl/string.h"
#include "hl/string_vector.h"
#include "korvel_sdk/interfaces/i_input_container.h"

namespace hl::korvel_sdk {
class NodeObserver;
}

namespace hl::korvel_sdk::interfaces {

class IInput;
class ILibInfo;
class ILayout;
class INodeIterator;
class IOutput;
class IPath;
class IPathIterator;
class IScene;

/// The word a type's Modify fills with what it changed; only the node library's Modify
/// functions and the render scene build interpret its bits.
using ModifyFlags = uint32_t;

/// A node of a scene, or the prototype of a node type. Results are borrowed.
class HL_API INode : public hl::IRefCounted {
public:
    /// The node's observers, held by pointer; false when already (or not) subscribed.
    virtual bool subscribe(NodeObserver* observer) = 0;
    virtual bool unsubscribe(NodeObserver* observer) = 0;
    /// Whether any observer was subscribed.
    virtual bool unsubscribeAll() = 0;
    /// The node's "_meta" object input, created on first use.
    virtual IInput* meta() = 0;
    /// The owning scene; with source set, the scene a render copy came from when recorded.
    virtual IScene* scene(bool source) const = 0;
    /// Makes owner the node's scene and records source as the scene it comes from, so that a
    /// node of a referenced scene answers to the scene that renders it.
    virtual void setScenes(IScene* owner, IScene* source) = 0;
    /// Content hash; 0 when the node is of a type in the ignore list.
    virtual uint64_t hash(hl::StringVector ignore) const = 0;
    virtual bool dirty(bool deep) = 0;
    virtual void setDirty(bool dirty) = 0;
    virtual hl::String type() const = 0;
    virtual hl::String typeDesc() const = 0;
    virtual hl::StringVector bases() const = 0;
    /// The owning scene's conversion of this node to type: the node now in its place, or null
    /// (also without a scene).
    virtual INode* convertTo(hl::String type) = 0;
    virtual bool isAbstract() const = 0;
    virtual bool isInternal() const = 0;
    virtual bool isTypeOf(hl::String type) const = 0;
    virtual bool isTypeOf(hl::StringVector types) const = 0;
    virtual hl::String id() const = 0;
    virtual hl::String name() const = 0;
    virtual hl::String label(hl::String language) const = 0;
    virtual hl::String help(hl::String language) const = 0;
    virtual hl::String displayName() const = 0;
    virtual bool setDisplayName(hl::String name) = 0;
    // Entry points of the node type, bound from its library.
    virtual bool hasNodeInit() const = 0;
    virtual bool hasNodePrep() const = 0;
    virtual bool hasNodeEval() const = 0;
    virtual bool hasNodeModify() const = 0;
    virtual bool hasNodeChanged() const = 0;
    virtual bool hasNodeFree() const = 0;
    /// Runs Prep; true when none is bound.
    virtual bool nodePrep() = 0;
    /// Runs Modify on target with flags; false when none is bound.
    virtual bool nodeModify(ModifyFlags* flags, INode* target) = 0;
    /// Runs Changed for input; true when none is bound or input is null.
    virtual bool nodeChanged(IInput* input) = 0;
    /// The user data that the node type's Init made.
    virtual void* data() const = 0;
    /// The node as scene text; withDependencies adds every node it depends on (in dependency
    /// order, internal types left out), withDefaults also values equal to their defaults.
    virtual hl::String serialize(bool withDependencies, bool withDefaults) = 0;
    /// A numbered copy made by the owning scene (deep: with what it depends on); null without a
    /// scene.
    virtual INode* clone(bool deep) = 0;
    /// Empty when the node is a valid mesh, else the first problem found.
    virtual hl::String checkMesh() = 0;
    /// The size of the last point cloud made.
    virtual uint64_t pointCloudCount() const = 0;
    /// The points of the node's meshes at density, at most maximum (negative: no limit); a view
    /// of the node's cache, valid until the next call.
    virtual hl::BufRef pointCloud(double density, int64_t maximum) = 0;

    // Outputs: null as type matches any type.
    virtual bool hasOutput(hl::String name, AttrType type) const = 0;
    virtual bool hasOutput(uint64_t index, AttrType type) const = 0;
    virtual uint64_t outputCount() const = 0;
    /// Logs and returns null when missing; never creates.
    virtual IOutput* output(hl::String name) const = 0;
    virtual IOutput* output(uint64_t index) const = 0;
    /// Refuses Node, Buffer, Array and Object.
    virtual IOutput* createOutput(hl::String name, AttrType type) = 0;
    virtual bool removeOutput(hl::String name) = 0;
    virtual bool removeOutput(uint64_t index) = 0;
    virtual bool removeLastOutput() = 0;
    virtual bool clearOutputs() = 0;
    /// The type's editor layout, or null.
    virtual ILayout* layout() const = 0;
    // File-path nodes: String inputs "dir", "file" and "ext".
    virtual bool isPath() const = 0;
    virtual hl::String asPath() const = 0;
    virtual bool setPath(hl::String path) = 0;
    virtual bool setPath(hl::String dir, hl::String file, hl::String ext) = 0;
    /// The library that implements the type, or null.
    virtual ILibInfo* libInfo() const = 0;

    // Hierarchy and lookups by path text. Lists and paths come with one reference for the
    // caller.
    /// The nodes below the node's "children": depth 0 the direct children, negative the whole
    /// subtree, parents first, each once.
    virtual INodeIterator* childList(int64_t depth) = 0;
    /// The nodes reached from the inputs (withDependents: also the nodes that use this one);
    /// ordered: in dependency order.
    virtual INodeIterator* dependencyList(bool ordered, bool withDependents) = 0;
    /// The element of parent's "children" that holds this node; -1 when none, below -1 when
    /// parent cannot hold children.
    virtual int64_t childIndexIn(const INode* parent) const = 0;
    /// Appends this node to parent's "children"; false when already there or not possible.
    virtual bool attachTo(INode* parent) = 0;
    /// Clears the element of parent's "children" that holds this node.
    virtual bool detachFrom(INode* parent) = 0;
    /// The paths from this node down to leaves of the types (all types for an empty list).
    virtual IPathIterator* pathList(hl::StringVector types, bool visibleOnly) = 0;
    /// The paths from this node down to target (null for a null target).
    virtual IPathIterator* pathListTo(INode* target, bool visibleOnly) = 0;
    /// The first of those paths, or null.
    virtual IPath* firstPathToNode(INode* target, bool visibleOnly) = 0;
    /// The input or output at a full path (the node's name put in front when missing).
    virtual IInput* inputAt(hl::String path) const = 0;
    virtual IOutput* outputAt(hl::String path) const = 0;
    /// The input of path text that may start with the node's type or a base type.
    virtual IInput* inputOfPathText(hl::String path) = 0;
};

}  // namespace hl::korvel_sdk::interfaces
