#pragma once

#include <memory>
#include <vector>

#include "rara/MObject.h"
#include "rara/MStatus.h"

/// Walks the nodes connected to a root, upstream (through what feeds a node) or downstream
/// (through what it feeds), each node once, so a cycle ends. The root comes first; a filter
/// chooses which nodes are yielded, the walk still goes through the others.
class RARA_API MItDependencyGraph {
public:
    enum Direction { kDownstream = 0, kUpstream = 1 };
    enum Traversal { kDepthFirst = 0, kBreadthFirst = 1 };
    enum Level { kNodeLevel = 0, kPlugLevel = 1 };
    MItDependencyGraph(const MObject& root, MFn::Type filter = MFn::kInvalid,
                       Direction direction = kDownstream, Traversal traversal = kDepthFirst,
                       Level level = kNodeLevel, MStatus* status = nullptr);
    bool isDone(MStatus* status = nullptr) const;
    MStatus next();
    MStatus reset();
    MObject currentItem(MStatus* status = nullptr) const;
    MObject thisNode(MStatus* status = nullptr) const { return currentItem(status); }

private:
    MObject root_;
    MFn::Type filter_;
    Direction direction_;
    Traversal traversal_;
    std::vector<MObject> nodes_;
    size_t position_ = 0;
};
