/*
 * Walks the node graph from a root along connections, upstream or downstream, and lists the nodes
 * reached. reset() does the whole walk at once and stores the filtered result; next() and
 * currentItem() only step through that list, so later graph changes show up after another reset().
 */
#include <algorithm>
#include <deque>
#include <functional>
#include <set>

#include "host_state.h"
#include "rara/MItDependencyGraph.h"

using namespace rara_host::detail;

namespace {

/// The nodes one connection away, in connection order.
std::vector<std::shared_ptr<NodeEntity>> neighbours(const std::shared_ptr<NodeEntity>& n,
                                                    MItDependencyGraph::Direction direction) {
    std::vector<std::shared_ptr<NodeEntity>> out;
    for (const Connection& c : host().connections) {
        const bool down = direction == MItDependencyGraph::kDownstream;
        const auto& from = down ? c.source.nodeEntity() : c.destination.nodeEntity();
        const auto& to = down ? c.destination.nodeEntity() : c.source.nodeEntity();
        // Two nodes joined by several connections count as one neighbour, and deleted nodes are
        // left out.
        if (from == n && to && to->alive && std::find(out.begin(), out.end(), to) == out.end())
            out.push_back(to);
    }
    return out;
}

}  // namespace

MItDependencyGraph::MItDependencyGraph(const MObject& root, MFn::Type filter, Direction direction,
                                       Traversal traversal, Level level, MStatus* status)
    : root_(root), filter_(filter), direction_(direction), traversal_(traversal) {
    RARA_INJECT_OUT("MItDependencyGraph::MItDependencyGraph", status, );
    RARA_SET(status, nodeOf(root) && level == kNodeLevel ? MS::kSuccess : MS::kInvalidParameter);
    // Other levels are not walked; the list stays empty and isDone() is true at once.
    if (level == kNodeLevel) reset();
}

MStatus MItDependencyGraph::reset() {
    nodes_.clear();
    position_ = 0;
    auto root = nodeOf(root_);
    if (!root) return MS::kInvalidParameter;
    std::vector<std::shared_ptr<NodeEntity>> order;
    // Nodes are marked when first found, not when visited, so cycles end and a node is listed
    // once.
    std::set<NodeEntity*> seen{root.get()};
    // Where root feeds left and right and both feed tip, breadth first gives root, left, right,
    // tip; depth first gives root, left, tip, right.
    if (traversal_ == kBreadthFirst) {
        std::deque<std::shared_ptr<NodeEntity>> queue{root};
        while (!queue.empty()) {
            auto n = queue.front();
            queue.pop_front();
            order.push_back(n);
            for (auto& next : neighbours(n, direction_))
                if (seen.insert(next.get()).second) queue.push_back(next);
        }
    } else {
        // The lambda is held in a std::function so that it can call itself; recursion goes as deep
        // as the longest chain followed.
        std::function<void(const std::shared_ptr<NodeEntity>&)> visit = [&](const auto& n) {
            order.push_back(n);
            for (auto& next : neighbours(n, direction_))
                if (seen.insert(next.get()).second) visit(next);
        };
        visit(root);
    }
    // Filtering after the walk means a node of the wrong type is hidden but the nodes beyond it
    // are still reached.
    for (auto& n : order)
        if (filter_ == MFn::kInvalid || n->hasFn(filter_)) nodes_.push_back(MObject(n));
    return MS::kSuccess;
}

bool MItDependencyGraph::isDone(MStatus* status) const {
    RARA_SET(status, MS::kSuccess);
    return position_ >= nodes_.size();
}

MStatus MItDependencyGraph::next() {
    if (isDone()) return MS::kFailure;
    ++position_;
    return MS::kSuccess;
}

MObject MItDependencyGraph::currentItem(MStatus* status) const {
    if (isDone()) {
        RARA_SET(status, MS::kFailure);
        return MObject();
    }
    RARA_SET(status, MS::kSuccess);
    return nodes_[position_];
}
