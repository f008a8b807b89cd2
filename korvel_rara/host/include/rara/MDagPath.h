#pragma once

#include <memory>
#include <vector>

#include "rara/MFnDependencyNode.h"
#include "rara/MMatrix.h"
#include "rara/MValues.h"

/// One path from the world down to a DAG node; an instanced node has one path per instance.
/// A default path is invalid; a path popped to length 0 is the world.
class RARA_API MDagPath {
public:
    MDagPath() = default;
    /// "|group1|cube1|cubeShape1"; "" for the world.
    MString fullPathName(MStatus* status = nullptr) const;
    /// The node's own name (names are unique).
    MString partialPathName(MStatus* status = nullptr) const;
    /// The node at the end of the path (the world for length 0).
    MObject node(MStatus* status = nullptr) const;
    /// The nearest transform at or above the end of the path.
    MObject transform(MStatus* status = nullptr) const;
    unsigned int length(MStatus* status = nullptr) const;
    /// Removes count levels from the end; fails when the path is shorter.
    MStatus pop(unsigned int count = 1);
    /// Extends the path by a child of its end node.
    MStatus push(const MObject& child);
    /// A shape path stays; a transform extends to its one non-intermediate shape and fails
    /// with none or several.
    MStatus extendToShape();
    /// Extends to the end node's child at that index, which must be a shape (intermediate or
    /// not): callers walk a transform's children by index and extend at a shape child.
    MStatus extendToShapeDirectlyBelow(unsigned int index);
    MStatus numberOfShapesDirectlyBelow(unsigned int& count) const;
    unsigned int childCount(MStatus* status = nullptr) const;
    MObject child(unsigned int index, MStatus* status = nullptr) const;
    /// Whether the end node has more than one path.
    bool isInstanced(MStatus* status = nullptr) const;
    /// This path's position among getAllPathsTo of its end node.
    unsigned int instanceNumber(MStatus* status = nullptr) const;
    /// The world matrix of the end node, and that of its parent (the node's own left out).
    MMatrix inclusiveMatrix(MStatus* status = nullptr) const;
    MMatrix exclusiveMatrix(MStatus* status = nullptr) const;
    bool hasFn(MFn::Type type, MStatus* status = nullptr) const;
    MFn::Type apiType(MStatus* status = nullptr) const;
    /// False for a default path and once a node on the path has been deleted.
    bool isValid(MStatus* status = nullptr) const;
    bool operator==(const MDagPath& o) const;
    bool operator!=(const MDagPath& o) const { return !(*this == o); }

    /// Every path to a DAG node, in instance order (parents in the order they were added).
    static MStatus getAllPathsTo(const MObject& node, MValueArray<MDagPath>& paths);
    static MStatus getAPathTo(const MObject& node, MDagPath& path);

    // Layer internals: the nodes below the world, top first.
    MDagPath(std::vector<std::shared_ptr<rara_host::detail::NodeEntity>> nodes)
        : nodes_(std::move(nodes)), valid_(true) {}
    const std::vector<std::shared_ptr<rara_host::detail::NodeEntity>>& nodes() const {
        return nodes_;
    }

private:
    std::vector<std::shared_ptr<rara_host::detail::NodeEntity>> nodes_;
    bool valid_ = false;
};

using MDagPathArray = MValueArray<MDagPath>;

/// Access to a DAG node: its parents (one per instance level), children and flags.
class RARA_API MFnDagNode : public MFnDependencyNode {
public:
    MFnDagNode() = default;
    explicit MFnDagNode(const MObject& node, MStatus* status = nullptr);
    explicit MFnDagNode(const MDagPath& path, MStatus* status = nullptr);
    MFn::Type type() const override { return MFn::kDagNode; }
    /// Attaches to a node, with its first path.
    MStatus setObject(const MObject& node) override;
    MStatus setObject(const MDagPath& path);

    unsigned int parentCount(MStatus* status = nullptr) const;
    /// The world object for a top-level node.
    MObject parent(unsigned int index, MStatus* status = nullptr) const;
    unsigned int childCount(MStatus* status = nullptr) const;
    MObject child(unsigned int index, MStatus* status = nullptr) const;
    bool isIntermediateObject(MStatus* status = nullptr) const;
    bool isInstanced(bool indirect = true, MStatus* status = nullptr) const;
    /// The local matrix of a transform; identity for other nodes.
    MMatrix transformationMatrix(MStatus* status = nullptr) const;
    /// The first path to the node (or the path the set was attached with).
    MString fullPathName(MStatus* status = nullptr) const;
    MStatus getPath(MDagPath& path) const;
    MDagPath dagPath(MStatus* status = nullptr) const;

protected:
    MDagPath path_;
};

/// A transform: translate, rotate (with its rotate order) and scale, read from its plugs.
class RARA_API MFnTransform : public MFnDagNode {
public:
    MFnTransform() = default;
    explicit MFnTransform(const MObject& node, MStatus* status = nullptr);
    explicit MFnTransform(const MDagPath& path, MStatus* status = nullptr);
    MFn::Type type() const override { return MFn::kTransform; }
};

/// Walks the DAG below the world, depth or breadth first; a filter keeps only the paths whose
/// node has that type, while the walk still goes through every node.
class RARA_API MItDag {
public:
    enum TraversalType { kInvalidType = 0, kDepthFirst = 1, kBreadthFirst = 2 };
    explicit MItDag(TraversalType traversal = kDepthFirst, MFn::Type filter = MFn::kInvalid,
                    MStatus* status = nullptr);
    bool isDone(MStatus* status = nullptr) const;
    MStatus next();
    MStatus reset();
    MStatus getPath(MDagPath& path) const;
    MString fullPathName(MStatus* status = nullptr) const;
    MObject currentItem(MStatus* status = nullptr) const;
    MObject item(MStatus* status = nullptr) const { return currentItem(status); }
    /// Levels below the world of the current path (1 for a top-level node).
    unsigned int depth(MStatus* status = nullptr) const;

private:
    TraversalType traversal_;
    MFn::Type filter_;
    std::vector<MDagPath> paths_;
    size_t position_ = 0;
};
