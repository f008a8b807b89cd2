/*
 * Models the scene graph as nodes holding weak links to parents and children, and serves paths,
 * matrices and traversal over it. linkDag writes both ends of a link, and parentsOf and childrenOf
 * skip dead nodes. A node with several parents has several paths; pathsTo, pathCount and pathIndex
 * follow the parent links up to host().world in one shared order. MDagPath holds the nodes from
 * just below the world down to its end, with an empty list standing for the world itself.
 * MFnDagNode, MItDag and the scene building functions rest on these helpers.
 */
#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>

#include "scene_state.h"

using namespace rara_host::detail;

// MMatrix

const MMatrix MMatrix::identity;

// Starts as identity, which the running products in localMatrix and inclusiveMatrix rely on as
// their neutral start.
MMatrix::MMatrix() {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) matrix[r][c] = r == c ? 1.0 : 0.0;
}

MMatrix::MMatrix(const double values[4][4]) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) matrix[r][c] = values[r][c];
}

// With row vectors the left matrix acts first, so child * parent carries a point from the child's
// space outward. The sums go into a separate matrix, so m = m * m reads unchanged operands.
MMatrix MMatrix::operator*(const MMatrix& right) const {
    MMatrix out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            double sum = 0;
            for (int k = 0; k < 4; ++k) sum += matrix[r][k] * right.matrix[k][c];
            out.matrix[r][c] = sum;
        }
    return out;
}

bool MMatrix::operator==(const MMatrix& o) const { return isEquivalent(o, 0.0); }

// A difference equal to the tolerance still passes, which is why operator== can ask for an exact
// match with 0.0.
bool MMatrix::isEquivalent(const MMatrix& o, double tolerance) const {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (std::fabs(matrix[r][c] - o.matrix[r][c]) > tolerance) return false;
    return true;
}

MStatus MMatrix::get(double destination[4][4]) const {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) destination[r][c] = matrix[r][c];
    return MS::kSuccess;
}

// The scene model

namespace rara_host::detail {

// Scene data is created on first use, so node.scene can be null until then; readers such as
// parentsOf check for that instead of creating it.
SceneData& sceneOf(NodeEntity& node) {
    if (!node.scene) node.scene = std::make_shared<SceneData>();
    return *node.scene;
}

bool isDagNode(const NodeEntity& node) { return node.hasFn(MFn::kDagNode); }

namespace {
// Returns strong references in link order, dropping links whose node is gone or marked not alive.
// The result is a copy, so callers may change the links while looping over it.
std::vector<std::shared_ptr<NodeEntity>> live(const std::vector<std::weak_ptr<NodeEntity>>& links) {
    std::vector<std::shared_ptr<NodeEntity>> out;
    for (auto& w : links)
        if (auto n = w.lock(); n && n->alive) out.push_back(n);
    return out;
}

// Removes every link to node and sweeps out expired ones in the same pass. Links to other nodes
// that still exist but are not alive stay.
void unlink(std::vector<std::weak_ptr<NodeEntity>>& links, const NodeEntity* node) {
    links.erase(std::remove_if(links.begin(), links.end(),
                               [&](const std::weak_ptr<NodeEntity>& w) {
                                   auto n = w.lock();
                                   return !n || n.get() == node;
                               }),
                links.end());
}

// A DAG node that is not a transform counts as a shape.
bool isShape(const NodeEntity& n) { return isDagNode(n) && !n.hasFn(MFn::kTransform); }
}  // namespace

std::vector<std::shared_ptr<NodeEntity>> parentsOf(const NodeEntity& node) {
    return node.scene ? live(node.scene->parents) : std::vector<std::shared_ptr<NodeEntity>>();
}

std::vector<std::shared_ptr<NodeEntity>> childrenOf(const NodeEntity& node) {
    return node.scene ? live(node.scene->children) : std::vector<std::shared_ptr<NodeEntity>>();
}

// Writes both ends and checks nothing. Callers must rule out duplicates and cycles first, as
// addParent does, because a cycle would make pathsTo recurse without end.
void linkDag(const std::shared_ptr<NodeEntity>& child, const std::shared_ptr<NodeEntity>& parent) {
    sceneOf(*child).parents.push_back(parent);
    sceneOf(*parent).children.push_back(child);
}

std::vector<std::vector<std::shared_ptr<NodeEntity>>> pathsTo(
    const std::shared_ptr<NodeEntity>& node) {
    // The world has one path, the empty one, which seeds the recursion; the world itself does not
    // appear in a path.
    if (node == host().world) return {{}};
    std::vector<std::vector<std::shared_ptr<NodeEntity>>> out;
    // One path per route: if node hangs under A, which has two paths, and under B, which has one,
    // the result holds three, A's first. A node with no route to the world gets none.
    for (auto& p : parentsOf(*node))
        for (auto path : pathsTo(p)) {
            path.push_back(node);
            out.push_back(std::move(path));
        }
    return out;
}

namespace {
/// Calls f on each live parent, in link order, without copying the links.
template <typename F>
void forEachParent(const NodeEntity& node, F&& f) {
    if (!node.scene) return;
    for (auto& w : node.scene->parents)
        if (auto n = w.lock(); n && n->alive) f(n);
}

/// Where the path's first `length` nodes stand in pathsTo(path[length - 1]), else -1.
int64_t pathIndex(const std::vector<std::shared_ptr<NodeEntity>>& path, size_t length) {
    const std::shared_ptr<NodeEntity>& node = path[length - 1];
    // For the first node of a path, the parent to look for is the world.
    const std::shared_ptr<NodeEntity>& above = length >= 2 ? path[length - 2] : host().world;
    int64_t before = 0, found = -1;
    bool done = false;
    forEachParent(*node, [&](const std::shared_ptr<NodeEntity>& p) {
        if (done) return;
        if (p == above) {
            // Add the place of the parent's own path among that parent's paths. With parents A
            // (two paths) and B (one path), a path through B gets 2 + 0 = 2.
            const int64_t sub = length >= 2 ? pathIndex(path, length - 1) : 0;
            found = sub >= 0 ? before + sub : -1;
            done = true;
            return;
        }
        // Each earlier parent takes up as many places as it has paths, matching the order pathsTo
        // produces.
        before += static_cast<int64_t>(pathCount(p));
    });
    return found;
}
}  // namespace

// Counts paths without building them and stops adding once enough is reached, so a caller asking
// only whether there is more than one passes 2. A node with no live parents counts 0.
size_t pathCount(const std::shared_ptr<NodeEntity>& node, size_t enough) {
    if (node == host().world) return 1;
    size_t count = 0;
    forEachParent(*node, [&](const std::shared_ptr<NodeEntity>& p) {
        // Passing on only what is still needed keeps the deeper searches short as well.
        if (count < enough) count += pathCount(p, enough - count);
    });
    return count;
}

// Follows names down from the world and returns the whole path, or an empty one if a step fails.
// The leading bar is optional: |a|b and a|b both give a, then b.
std::vector<std::shared_ptr<NodeEntity>> resolveDagPath(const std::string& fullName) {
    std::vector<std::shared_ptr<NodeEntity>> path;
    std::shared_ptr<NodeEntity> at = host().world;
    size_t start = fullName.empty() || fullName[0] != '|' ? 0 : 1;
    // start may equal the size, so an empty name or a trailing bar still leads to a lookup of an
    // empty part.
    while (start <= fullName.size()) {
        const size_t end = std::min(fullName.find('|', start), fullName.size());
        const std::string part = fullName.substr(start, end - start);
        std::shared_ptr<NodeEntity> next;
        // If siblings share a name, the last one linked is taken.
        for (auto& c : childrenOf(*at))
            if (c->name == part) next = c;
        if (!next) return {};
        path.push_back(next);
        at = next;
        start = end + 1;
    }
    return path;
}

// Gives fallback both when the attribute is absent and when its value cannot be read as a number,
// whatever the failed read left in v.
double plugNumber(const std::shared_ptr<NodeEntity>& node, const char* attribute, double fallback) {
    AttrEntity* a = findAttribute(*node, attribute);
    double v = fallback;
    if (!a || !readNumber(MPlug(node, pathTo(a)), v)) return fallback;
    return v;
}

namespace {
// Rotation about one axis for row vectors, with the angle in radians as std::cos takes it. For
// axis 2, i is 0 and j is 1, so a quarter turn sends X to Y.
MMatrix rotation(int axis, double angle) {
    MMatrix m;
    const double c = std::cos(angle), s = std::sin(angle);
    const int i = (axis + 1) % 3, j = (axis + 2) % 3;
    m[i][i] = c;
    m[i][j] = s;
    m[j][i] = -s;
    m[j][j] = c;
    return m;
}
}  // namespace

// Anything but a transform contributes identity, so shapes on a path leave the world matrix
// unchanged.
MMatrix localMatrix(const std::shared_ptr<NodeEntity>& node) {
    if (!node->hasFn(MFn::kTransform)) return MMatrix();
    MMatrix scale, translate;
    const char* axes[] = {"X", "Y", "Z"};
    double angles[3];
    for (int i = 0; i < 3; ++i) {
        scale[i][i] = plugNumber(node, (std::string("scale") + axes[i]).c_str(), 1);
        // Row vectors put the translation in the bottom row.
        translate[3][i] = plugNumber(node, (std::string("translate") + axes[i]).c_str(), 0);
        angles[i] = plugNumber(node, (std::string("rotate") + axes[i]).c_str(), 0);
    }
    // The order names the axes in the order they turn a point (row vectors: left first).
    static const int kOrders[6][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1},
                                      {0, 2, 1}, {1, 0, 2}, {2, 1, 0}};
    // Clamped because the value indexes kOrders; 1, for example, picks {1, 2, 0}, which turns
    // about Y, then Z, then X.
    const int order = std::clamp(static_cast<int>(plugNumber(node, "rotateOrder", 0)), 0, 5);
    MMatrix rotate;
    for (int k = 0; k < 3; ++k) {
        const int axis = kOrders[order][k];
        // Multiplying on the right makes each later axis act after those before it.
        rotate = rotate * rotation(axis, angles[axis]);
    }
    // Scale acts first and translation last, so the node's own scale and rotation do not alter its
    // translate values.
    return scale * rotate * translate;
}

// Takes a node out of its neighbours' links, out of set members and out of session().outOfLayer.
// The node's own parent and child lists are left as they are.
void forgetSceneNode(NodeEntity& node) {
    if (node.scene) {
        for (auto& p : live(node.scene->parents))
            if (p->scene) unlink(p->scene->children, &node);
        for (auto& c : live(node.scene->children))
            if (c->scene) unlink(c->scene->parents, &node);
    }
    // Member lists are searched on every node in the host that has scene data; expired members go
    // at the same time.
    for (auto& n : host().nodes)
        if (n->scene)
            n->scene->members.erase(
                std::remove_if(n->scene->members.begin(), n->scene->members.end(),
                               [&](const SetMember& m) {
                                   auto s = m.shape.lock();
                                   return !s || s.get() == &node;
                               }),
                n->scene->members.end());
    // The entry is keyed by address, so one left behind could be mistaken for a later node at the
    // same address.
    session().outOfLayer.erase(&node);
}

}  // namespace rara_host::detail

// MDagPath

namespace {

using Nodes = std::vector<std::shared_ptr<NodeEntity>>;

// An empty list means the world, so path methods can ask for children there without a special
// case.
std::shared_ptr<NodeEntity> endOf(const Nodes& nodes) {
    return nodes.empty() ? host().world : nodes.back();
}

// Intermediate shapes are included; extendToShape filters them out itself.
Nodes shapesBelow(const NodeEntity& n) {
    Nodes out;
    for (auto& c : childrenOf(n))
        if (isShape(*c)) out.push_back(c);
    return out;
}

}  // namespace

// Checked anew on each call, because a node can die after the path was built. The status is
// kSuccess even when the answer is false.
bool MDagPath::isValid(MStatus* status) const {
    RARA_SET(status, MS::kSuccess);
    if (!valid_) return false;
    for (auto& n : nodes_)
        if (!n->alive) return false;
    return true;
}

// Needs a variable named status in the calling method. It sets kSuccess on the way through, so
// later failures must overwrite it.
#define RARA_REQUIRE_VALID(result)                   \
    do {                                             \
        if (!isValid()) {                            \
            RARA_SET(status, MS::kInvalidParameter); \
            return result;                           \
        }                                            \
        RARA_SET(status, MS::kSuccess);              \
    } while (0)

MString MDagPath::fullPathName(MStatus* status) const {
    RARA_REQUIRE_VALID(MString());
    std::string out;
    // Each node adds a bar and its name, as in |a|b; the world path gives an empty string.
    for (auto& n : nodes_) out += "|" + n->name;
    return MString(out);
}

MString MDagPath::partialPathName(MStatus* status) const {
    RARA_REQUIRE_VALID(MString());
    return MString(endOf(nodes_)->name);
}

MObject MDagPath::node(MStatus* status) const {
    RARA_REQUIRE_VALID(MObject());
    return MObject(endOf(nodes_));
}

MObject MDagPath::transform(MStatus* status) const {
    RARA_REQUIRE_VALID(MObject());
    // Searches upward from the end, so a path ending in a shape gives the nearest transform above
    // it. The world path has none and fails.
    for (auto it = nodes_.rbegin(); it != nodes_.rend(); ++it)
        if ((*it)->hasFn(MFn::kTransform)) return MObject(*it);
    RARA_SET(status, MS::kInvalidParameter);
    return MObject();
}

unsigned int MDagPath::length(MStatus* status) const {
    RARA_REQUIRE_VALID(0u);
    return static_cast<unsigned int>(nodes_.size());
}

MStatus MDagPath::pop(unsigned int count) {
    // Popping the full length is allowed and leaves the world path.
    if (!isValid() || count > nodes_.size()) return MS::kInvalidParameter;
    nodes_.resize(nodes_.size() - count);
    return MS::kSuccess;
}

MStatus MDagPath::push(const MObject& child) {
    auto c = nodeOf(child);
    if (!isValid() || !c) return MS::kInvalidParameter;
    // Only a live direct child of the current end may be added, which keeps the path a real chain
    // of links.
    for (auto& k : childrenOf(*endOf(nodes_)))
        if (k == c) {
            nodes_.push_back(c);
            return MS::kSuccess;
        }
    return MS::kInvalidParameter;
}

MStatus MDagPath::extendToShape() {
    // The world path is refused, while a path already ending in a shape succeeds unchanged.
    if (!isValid() || nodes_.empty()) return MS::kInvalidParameter;
    if (isShape(*nodes_.back())) return MS::kSuccess;
    Nodes candidates;
    for (auto& s : shapesBelow(*nodes_.back()))
        if (plugNumber(s, "intermediateObject", 0) == 0) candidates.push_back(s);
    // Anything but exactly one non-intermediate shape is a failure, and the path stays as it was.
    if (candidates.size() != 1) return MS::kFailure;
    nodes_.push_back(candidates[0]);
    return MS::kSuccess;
}

MStatus MDagPath::extendToShapeDirectlyBelow(unsigned int index) {
    if (!isValid()) return MS::kInvalidParameter;
    const Nodes children = childrenOf(*endOf(nodes_));
    // index runs over all live children, not only shapes: with a transform at 0 and a shape at 1,
    // only 1 succeeds.
    if (index >= children.size() || !isShape(*children[index])) return MS::kInvalidParameter;
    nodes_.push_back(children[index]);
    return MS::kSuccess;
}

MStatus MDagPath::numberOfShapesDirectlyBelow(unsigned int& count) const {
    if (!isValid()) return MS::kInvalidParameter;
    count = static_cast<unsigned int>(shapesBelow(*endOf(nodes_)).size());
    return MS::kSuccess;
}

unsigned int MDagPath::childCount(MStatus* status) const {
    RARA_REQUIRE_VALID(0u);
    return static_cast<unsigned int>(childrenOf(*endOf(nodes_)).size());
}

MObject MDagPath::child(unsigned int index, MStatus* status) const {
    RARA_REQUIRE_VALID(MObject());
    const Nodes children = childrenOf(*endOf(nodes_));
    if (index >= children.size()) {
        RARA_SET(status, MS::kInvalidParameter);
        return MObject();
    }
    return MObject(children[index]);
}

bool MDagPath::isInstanced(MStatus* status) const {
    RARA_REQUIRE_VALID(false);
    // A node with a single parent still counts as instanced if an ancestor has two paths. Counting
    // ends at 2, as more would not change the answer.
    return !nodes_.empty() && pathCount(nodes_.back(), 2) > 1;
}

unsigned int MDagPath::instanceNumber(MStatus* status) const {
    RARA_REQUIRE_VALID(0u);
    if (nodes_.empty()) return 0;
    // Zero is also the fallback when a link along the path has since been cut and pathIndex finds
    // no place for it.
    const int64_t at = pathIndex(nodes_, nodes_.size());
    return at >= 0 ? static_cast<unsigned int>(at) : 0u;
}

MMatrix MDagPath::inclusiveMatrix(MStatus* status) const {
    RARA_REQUIRE_VALID(MMatrix());
    MMatrix world;
    // Runs from the end up to the top, so each local matrix is followed by its parent's: leaf *
    // parent * grandparent.
    for (auto it = nodes_.rbegin(); it != nodes_.rend(); ++it) world = world * localMatrix(*it);
    return world;
}

MMatrix MDagPath::exclusiveMatrix(MStatus* status) const {
    RARA_REQUIRE_VALID(MMatrix());
    MMatrix world;
    // Skipping the last node gives the space in which its own matrix is expressed; for a path of
    // one node that is identity.
    for (auto it = nodes_.rbegin(); it != nodes_.rend(); ++it)
        if (it != nodes_.rbegin()) world = world * localMatrix(*it);
    return world;
}

bool MDagPath::hasFn(MFn::Type type, MStatus* status) const {
    RARA_REQUIRE_VALID(false);
    return endOf(nodes_)->hasFn(type);
}

MFn::Type MDagPath::apiType(MStatus* status) const {
    RARA_REQUIRE_VALID(MFn::kInvalid);
    return MObject(endOf(nodes_)).apiType();
}

// Compares the whole route, not only the end, so two instances of one node are different paths.
bool MDagPath::operator==(const MDagPath& o) const {
    return valid_ == o.valid_ && nodes_ == o.nodes_;
}

MStatus MDagPath::getAllPathsTo(const MObject& node, MDagPathArray& paths) {
    RARA_INJECT("MDagPath::getAllPathsTo");
    // Emptied before the node is checked, so a refused node leaves no old paths behind.
    paths.clear();
    auto n = nodeOf(node);
    if (!n || !isDagNode(*n)) return MS::kInvalidParameter;
    for (auto& p : pathsTo(n)) paths.append(MDagPath(p));
    return MS::kSuccess;
}

MStatus MDagPath::getAPathTo(const MObject& node, MDagPath& path) {
    MDagPathArray all;
    MStatus s = getAllPathsTo(node, all);
    if (!s) return s;
    // getAllPathsTo succeeds with no paths for a DAG node cut off from the world, so that case is
    // caught here.
    if (all.length() == 0) return MS::kFailure;
    path = all[0];
    return MS::kSuccess;
}

// MSelectionList's paths

MStatus MSelectionList::add(const MDagPath& path) {
    RARA_INJECT("MSelectionList::add");
    if (!path.isValid()) return MS::kInvalidParameter;
    // items_, paths_ and isPath_ share one index, so each add must push to all three.
    items_.push_back(path.node());
    paths_.push_back(path.nodes());
    isPath_.push_back(true);
    return MS::kSuccess;
}

MStatus MSelectionList::getDagPath(unsigned int index, MDagPath& path) const {
    RARA_INJECT("MSelectionList::getDagPath");
    if (index >= items_.size() || !isPath_[index]) return MS::kInvalidParameter;
    path = MDagPath(paths_[index]);
    // Validity is checked again, since a node on the stored path may have died after it was added.
    return path.isValid() ? MS::kSuccess : MS::kInvalidParameter;
}

// MFnDagNode

MFnDagNode::MFnDagNode(const MObject& node, MStatus* status) { RARA_SET(status, setObject(node)); }

MFnDagNode::MFnDagNode(const MDagPath& path, MStatus* status) { RARA_SET(status, setObject(path)); }

MStatus MFnDagNode::setObject(const MObject& node) {
    RARA_INJECT("MFnDagNode::setObject");
    // Reset first, so a failed base call leaves no path from the previous node.
    path_ = MDagPath();
    MStatus s = MFnBase::setObject(node);
    if (!s) return s;
    // An object alone does not say which instance is meant, so the first path is taken. The status
    // is not passed on: a node without a path can still be used through object_.
    if (auto n = nodeOf(node); n && isDagNode(*n)) MDagPath::getAPathTo(node, path_);
    return MS::kSuccess;
}

MStatus MFnDagNode::setObject(const MDagPath& path) {
    if (!path.isValid()) {
        object_ = MObject();
        path_ = MDagPath();
        return MS::kInvalidParameter;
    }
    MStatus s = MFnBase::setObject(path.node());
    // Keeps the instance the caller chose rather than the node's first path.
    path_ = s ? path : MDagPath();
    return s;
}

namespace {
std::shared_ptr<NodeEntity> dagOf(const MObject& o) {
    auto n = nodeOf(o);
    return n && isDagNode(*n) ? n : nullptr;
}
}  // namespace

namespace {
/// The index-th of a DAG node's parents or children.
MObject linkAt(const std::shared_ptr<NodeEntity>& n, bool parents, unsigned int index,
               MStatus* status) {
    // A null node gives an empty list, so every index then fails the range test.
    const Nodes links = !n ? Nodes() : parents ? parentsOf(*n) : childrenOf(*n);
    RARA_SET(status, index < links.size() ? MS::kSuccess : MS::kInvalidParameter);
    return index < links.size() ? MObject(links[index]) : MObject();
}
unsigned int linkCount(const std::shared_ptr<NodeEntity>& n, bool parents, MStatus* status) {
    RARA_SET(status, n ? MS::kSuccess : MS::kInvalidParameter);
    return !n ? 0 : static_cast<unsigned int>((parents ? parentsOf(*n) : childrenOf(*n)).size());
}
}  // namespace

unsigned int MFnDagNode::parentCount(MStatus* status) const {
    return linkCount(dagOf(object_), true, status);
}

MObject MFnDagNode::parent(unsigned int index, MStatus* status) const {
    return linkAt(dagOf(object_), true, index, status);
}

unsigned int MFnDagNode::childCount(MStatus* status) const {
    return linkCount(dagOf(object_), false, status);
}

MObject MFnDagNode::child(unsigned int index, MStatus* status) const {
    return linkAt(dagOf(object_), false, index, status);
}

bool MFnDagNode::isIntermediateObject(MStatus* status) const {
    auto n = dagOf(object_);
    RARA_SET(status, n ? MS::kSuccess : MS::kInvalidParameter);
    return n && plugNumber(n, "intermediateObject", 0) != 0;
}

// Answers for the node as a whole, whichever path was set; the bool argument is ignored.
bool MFnDagNode::isInstanced(bool, MStatus* status) const {
    auto n = dagOf(object_);
    RARA_SET(status, n ? MS::kSuccess : MS::kInvalidParameter);
    return n && pathCount(n, 2) > 1;
}

MMatrix MFnDagNode::transformationMatrix(MStatus* status) const {
    RARA_INJECT_OUT("MFnDagNode::transformationMatrix", status, MMatrix());
    auto n = dagOf(object_);
    RARA_SET(status, n ? MS::kSuccess : MS::kInvalidParameter);
    return n ? localMatrix(n) : MMatrix();
}

MString MFnDagNode::fullPathName(MStatus* status) const {
    RARA_SET(status, path_.isValid() ? MS::kSuccess : MS::kInvalidParameter);
    return path_.isValid() ? path_.fullPathName() : MString();
}

MStatus MFnDagNode::getPath(MDagPath& path) const {
    if (!path_.isValid()) return MS::kInvalidParameter;
    path = path_;
    return MS::kSuccess;
}

MDagPath MFnDagNode::dagPath(MStatus* status) const {
    RARA_SET(status, path_.isValid() ? MS::kSuccess : MS::kInvalidParameter);
    return path_;
}

// MFnTransform

MFnTransform::MFnTransform(const MObject& node, MStatus* status) {
    RARA_SET(status, setObject(node));
}

MFnTransform::MFnTransform(const MDagPath& path, MStatus* status) {
    RARA_SET(status, setObject(path));
}

// MItDag

MItDag::MItDag(TraversalType traversal, MFn::Type filter, MStatus* status)
    : traversal_(traversal), filter_(filter) {
    // With kInvalidType reset gathers nothing, so the iterator is done from the start.
    RARA_SET(status, traversal == kInvalidType ? MS::kInvalidParameter : MS::kSuccess);
    reset();
}

// Takes a snapshot of the paths, so nodes added later are seen only after another reset. An
// instanced node turns up once for each of its paths.
MStatus MItDag::reset() {
    paths_.clear();
    position_ = 0;
    std::vector<Nodes> order;
    if (traversal_ == kBreadthFirst) {
        std::deque<Nodes> queue{Nodes()};
        while (!queue.empty()) {
            Nodes path = queue.front();
            queue.pop_front();
            // The empty starting path stands for the world, which is walked from but not reported.
            if (!path.empty()) order.push_back(path);
            for (auto& c : childrenOf(*endOf(path))) {
                Nodes next = path;
                next.push_back(c);
                queue.push_back(next);
            }
        }
    } else if (traversal_ == kDepthFirst) {
        // One path is extended and cut back during the descent, while order keeps a copy at each
        // step. A parent comes before its children.
        std::function<void(Nodes&)> visit = [&](Nodes& path) {
            for (auto& c : childrenOf(*endOf(path))) {
                path.push_back(c);
                order.push_back(path);
                visit(path);
                path.pop_back();
            }
        };
        Nodes root;
        visit(root);
    }
    // The filter applies only after the walk, so a matching shape is found even when the transform
    // above it does not match.
    for (auto& p : order)
        if (filter_ == MFn::kInvalid || p.back()->hasFn(filter_)) paths_.push_back(MDagPath(p));
    return MS::kSuccess;
}

bool MItDag::isDone(MStatus* status) const {
    RARA_SET(status, MS::kSuccess);
    return position_ >= paths_.size();
}

// Stepping off the last item succeeds; only a call made when already done fails.
MStatus MItDag::next() {
    if (isDone()) return MS::kFailure;
    ++position_;
    return MS::kSuccess;
}

MStatus MItDag::getPath(MDagPath& path) const {
    if (isDone()) return MS::kFailure;
    path = paths_[position_];
    return MS::kSuccess;
}

MString MItDag::fullPathName(MStatus* status) const {
    if (isDone()) {
        RARA_SET(status, MS::kFailure);
        return MString();
    }
    return paths_[position_].fullPathName(status);
}

MObject MItDag::currentItem(MStatus* status) const {
    if (isDone()) {
        RARA_SET(status, MS::kFailure);
        return MObject();
    }
    return paths_[position_].node(status);
}

unsigned int MItDag::depth(MStatus* status) const {
    if (isDone()) {
        RARA_SET(status, MS::kFailure);
        return 0;
    }
    // The path length is the depth, so nodes directly under the world have depth 1.
    return paths_[position_].length(status);
}

// Scene building controls

namespace rara_host {

// Places the node under one more parent, which makes it an instance if it already had one. A null
// parent object means the world.
MStatus addParent(const MObject& nodeObject, const MObject& parentObject) {
    requireMainThread("rara_host::addParent");
    auto node = dagOf(nodeObject);
    auto parent = parentObject.isNull() ? host().world : dagOf(parentObject);
    if (!node || !parent) return MS::kInvalidParameter;
    // A second link to the same parent would make pathsTo list the same route twice.
    for (auto& p : parentsOf(*node))
        if (p == parent) return MS::kInvalidParameter;
    // The parent may not lie below the node (or be the node).
    for (auto& path : pathsTo(parent))
        for (auto& n : path)
            if (n == node) return MS::kInvalidParameter;
    // The loop above sees nothing when the parent has no path to the world, so parenting a node to
    // itself is ruled out separately.
    if (parent == node) return MS::kInvalidParameter;
    linkDag(node, parent);
    return MS::kSuccess;
}

MStatus removeParent(const MObject& nodeObject, const MObject& parentObject) {
    requireMainThread("rara_host::removeParent");
    auto node = dagOf(nodeObject);
    auto parent = parentObject.isNull() ? host().world : dagOf(parentObject);
    // At least one live parent must remain, so the last one cannot be removed. The test also
    // ensures node->scene is set, as parentsOf is empty without it.
    if (!node || !parent || parentsOf(*node).size() < 2) return MS::kInvalidParameter;
    const size_t before = node->scene->parents.size();
    unlink(node->scene->parents, parent.get());
    if (node->scene->parents.size() == before) return MS::kInvalidParameter;
    // The other end has to go too, or parent would still list the node as a child.
    unlink(parent->scene->children, node.get());
    return MS::kSuccess;
}

namespace {
// Writes the X, Y and Z attributes in turn, so translate with 1, 2, 3 sets translateX to 1,
// translateY to 2 and translateZ to 3. It stops at the first failure, with earlier axes already
// changed.
MStatus setNumbers(const MObject& object, const char* attribute, const double (&values)[3]) {
    auto n = dagOf(object);
    if (!n || !n->hasFn(MFn::kTransform)) return MS::kInvalidParameter;
    const char* axes[] = {"X", "Y", "Z"};
    for (int i = 0; i < 3; ++i) {
        AttrEntity* a = findAttribute(*n, std::string(attribute) + axes[i]);
        if (!a) return MS::kInvalidParameter;
        MStatus s = MPlug(n, pathTo(a)).setValue(values[i]);
        if (!s) return s;
    }
    return MS::kSuccess;
}
}  // namespace

MStatus setTranslate(const MObject& transform, double x, double y, double z) {
    return setNumbers(transform, "translate", {x, y, z});
}

MStatus setRotate(const MObject& transform, double x, double y, double z, RotateOrder order) {
    MStatus s = setNumbers(transform, "rotate", {x, y, z});
    if (!s) return s;
    // Stored as the integer that localMatrix uses to pick a row of kOrders.
    return MFnDependencyNode(transform)
        .findPlug("rotateOrder", true)
        .setValue(static_cast<int>(order));
}

MStatus setScale(const MObject& transform, double x, double y, double z) {
    return setNumbers(transform, "scale", {x, y, z});
}

// Sets the value that makes extendToShape pass over a shape; any DAG node is accepted.
MStatus setIntermediate(const MObject& shape, bool intermediate) {
    if (!dagOf(shape)) return MS::kInvalidParameter;
    return MFnDependencyNode(shape).findPlug("intermediateObject", true).setValue(intermediate);
}

}  // namespace rara_host
