#pragma once

#include <cstdint>

#include "hl/bufref.h"
#include "hl/export.h"
#include "hl/string.h"
#include "hl/string_vector.h"
#include "korvel_sdk/attr_type.h"
#include "korvel_sdk/handle.h"
#include "korvel_sdk/handle_vectors.h"
#include "korvel_sdk/interfaces/i_node.h"
#include "korvel_sdk/svg.h"

namespace hl::korvel_sdk {

class Input;
class Output;
class Layout;
class Scene;
class LibInfo;
class NodeObserver;
class Path;

namespace interfaces {
class INodeIterator;
}

/// A node of a scene (or a node-type definition). A null handle answers the empty value of each
/// result type and calls nothing. The handle keeps the node object alive, not its place in the
/// scene.
class HL_API Node : public hl::RefersTo<interfaces::INode> {
public:
    Node() = default;
    HL_KORVEL_HANDLE_BASICS(Node, interfaces::INode)

    /// Number of live node objects.
    static int64_t instanceCount();

    // ---- Identity, type and documentation ----
    hl::String id() const;
    hl::String name() const;
    hl::String type() const;
    hl::String typeDesc() const;
    hl::StringVector bases() const;
    bool isTypeOf(hl::String type) const;
    bool isTypeOf(hl::StringVector types) const;
    bool isAbstract() const;
    bool isInternal() const;
    hl::String displayName() const;
    bool setDisplayName(hl::String name);
    hl::String label(hl::String language = "auto") const;
    hl::String help(hl::String language = "auto") const;
    Layout layout() const;
    /// The node library that implements the type, its file path and id.
    LibInfo libInfo() const;
    hl::String libPath() const;
    hl::String libID() const;
    /// The type's icon; when it has none, "" with noFallback, else the first icon of its base
    /// types, else the default icon (also on a null handle unless noFallback).
    hl::String svgIcon(bool noFallback = false) const;
    /// The node's icon rendered; a null Svg on a null handle.
    Svg renderSvg(int width, int height, unsigned int bg = 0, bool bgr = false) const;
    /// The type's help page section as HTML, a whole page when standalone; language is unused.
    hl::String htmlHelp(bool standalone = false, hl::String language = "auto") const;

    // ---- Inputs ----
    Input input(hl::String name) const;
    Input input(const char* name) const;
    Input input(uint64_t index) const;
    Input operator[](hl::String name) const;
    Input operator[](const char* name) const;
    Input operator[](uint64_t index) const;
    uint64_t inputCount() const;
    /// Every input in index order (the count asked again before each element).
    InputVector inputs() const;
    bool hasInput(hl::String name, AttrType type = AttrType::Null) const;
    bool hasInput(uint64_t index, AttrType type = AttrType::Null) const;
    Input createInput(hl::String name, AttrType type);
    Input createArray(hl::String name, AttrType elementType);
    bool removeInput(hl::String name);
    bool removeInput(uint64_t index);
    bool removeLastInput();
    bool clearInputs();
    /// The node's "_meta" object input.
    Input meta();

    // ---- Outputs ----
    Output output(hl::String name) const;
    Output output(const char* name) const;
    Output output(uint64_t index) const;
    uint64_t outputCount() const;
    OutputVector outputs() const;
    bool hasOutput(hl::String name, AttrType type = AttrType::Null) const;
    bool hasOutput(uint64_t index, AttrType type = AttrType::Null) const;
    Output createOutput(hl::String name, AttrType type);
    bool removeOutput(hl::String name);
    bool removeOutput(uint64_t index);
    bool removeLastOutput();
    bool clearOutputs();

    // ---- Hierarchy, paths and input paths ----
    /// The nodes below this xform's "children": depth 0 the direct children, negative all.
    NodeVector children(int64_t depth = 0) const;
    /// What the node depends on (and, with withDependents, what depends on it); with ordered,
    /// in dependency order.
    NodeVector dependencies(bool ordered = false, bool withDependents = false) const;
    /// The element of parent's "children" holding this node; -1 on a null handle or none.
    int64_t indexIn(const Node& parent) const;
    bool parentTo(const Node& parent);
    bool unparentFrom(const Node& parent);
    PathVector paths(hl::String type, bool visibleOnly = false) const;
    PathVector paths(hl::StringVector types, bool visibleOnly = false) const;
    PathVector pathsTo(const Node& target, bool visibleOnly = false) const;
    PathVector pathsTo(hl::String name, bool visibleOnly = false) const;
    Path firstPathTo(const Node& target, bool visibleOnly = false) const;
    Path firstPathTo(hl::String name, bool visibleOnly = false) const;
    /// The input or output whose full path matches (the node's name put in front when missing).
    Input findInput(hl::String path) const;
    Output findOutput(hl::String path) const;
    /// A dotted input path with bracketed indices to its input.
    Input parseInputPath(hl::String path);
    /// File-path nodes: String inputs "dir", "file" and "ext".
    bool isPath() const;
    hl::String asPath() const;
    bool setPath(hl::String path);
    bool setPath(hl::String dir, hl::String file, hl::String ext);

    // ---- State ----
    bool dirty(bool deep = false);
    void setDirty(bool dirty);
    uint64_t hash(hl::StringVector ignore = hl::StringVector()) const;
    Scene scene(bool source = false) const;
    /// Makes owner the node's scene and source the scene it comes from (a referenced scene's
    /// nodes answer to the scene that renders them).
    void setScenes(const Scene& owner, const Scene& source);
    /// User data of the node type's implementation.
    void* data() const;

    // ---- Scene services ----
    /// A numbered copy in the same scene (deep: with copies of what it depends on, re-pointed at
    /// each other); null without a scene.
    Node clone(bool deep = false);
    /// The node that replaces this one, converted to type in one undo step; null on failure.
    Node convertTo(hl::String type);
    /// The node as scene text; withDependencies adds the nodes it depends on, withDefaults also
    /// values equal to their defaults.
    hl::String serialize(bool withDependencies = false, bool withDefaults = false) const;
    /// Empty when the node is a valid mesh, else the first problem found.
    hl::String checkMesh() const;
    /// The points of the node's meshes (an xform's or its own) at density, at most maximum
    /// (negative: no limit), placed by their paths; a view of the node's cache, kept until the
    /// next call. All zero on a null handle.
    hl::BufRef pointCloud(double density, int64_t maximum = -1);
    uint64_t pointCloudCount() const;

    // ---- Entry points of the node type ----
    bool hasNodeInit() const;
    bool hasNodePrep() const;
    bool hasNodeEval() const;
    bool hasNodeModify() const;
    bool hasNodeChanged() const;
    bool hasNodeFree() const;
    /// Runs Prep; true when the type has none.
    bool nodePrep();
    /// Runs this modifier's Modify on target; false when the type has none.
    bool nodeModify(interfaces::ModifyFlags* flags, const Node& target);
    /// Runs Changed for input; true when the type has none or input is null.
    bool nodeChanged(const Input& input);

    // ---- Observers of this node (held by pointer: unsubscribe before destroying) ----
    bool subscribe(NodeObserver* observer);
    bool unsubscribe(NodeObserver* observer);
    bool unsubscribeAll();
};

/// Collects a node iterator into a new vector and releases the reference the caller handed over
/// with it; a null iterator gives an empty vector.
HL_API NodeVector toNodeVector(interfaces::INodeIterator* it);

}  // namespace hl::korvel_sdk
