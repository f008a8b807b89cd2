// The xform hierarchy of a node, its path queries, input lookup by path text and path nodes.
#include <algorithm>

#include "hl/log.h"
#include "hl/path.h"
#include "input.h"
#include "input_path.h"
#include "node.h"
#include "node_iterator.h"
#include "output.h"
#include "path.h"
#include "path_iterator.h"
#include "scene.h"

namespace hl::korvel_sdk::impl {

namespace {

// The element at k of a container input (the const overload: no look-up by name).
inline Input* elementAt(const Input* in, uint64_t k) { return static_cast<Input*>(in->input(k)); }

const hl::String kXform("xform");
const hl::String kChildren("children");
// From this many children on, parentTo keeps an index of them.
constexpr uint64_t kIndexedChildren = 32;

// Null for a node that is not an xform, even if it has an input named "children"; childrenCode
// makes no such type check.
Input* childrenOf(const Node* node) {
    return node->isTypeOf(kXform) ? node->findInputByName(kChildren) : nullptr;
}

// Null stands for a missing element, one that cannot be read as a node, and one that holds no
// node; callers treat the three alike.
Node* elementNode(const Input* element) {
    interfaces::INode* n = nullptr;
    if (!element || !element->asNode(n, false, nullptr)) return nullptr;
    return static_cast<Node*>(n);
}

// Collects the nodes below one "children" input; never descends into a node already on the
// current chain, so a cycle in a file ends the walk.
void walkChildren(const Input* children, int64_t depth, int64_t level, hl::ds::Vector<Node*>& out,
                  std::vector<const Node*>& chain) {
    // A negative depth means no limit. The walk starts at level 0, so depth 0 gives the direct
    // children and depth 1 adds their children.
    if (depth >= 0 && depth < level) return;
    if (!children || children->name().compareNoCase(kChildren) != 0) return;
    for (uint64_t k = 0; k < children->inputCount(); ++k) {
        Node* child = elementNode(elementAt(children, k));
        if (!child) continue;
        // A node reached by several routes is listed once, at its first place, yet its children
        // are walked again on each route: with a depth limit, a later and shorter route can reach
        // further down.
        if (std::find(out.begin(), out.end(), child) == out.end()) out.push_back(child);
        // Tested after the node was listed, so a cycle still shows up in the result: if A holds B
        // and B holds A, the unlimited children of A are B and A.
        if (std::find(chain.begin(), chain.end(), child) != chain.end()) continue;
        if (const Input* below = childrenOf(child)) {
            chain.push_back(child);
            walkChildren(below, depth, level + 1, out, chain);
            chain.pop_back();
        }
    }
}

// The children input of parent, or a negative code: -5 no parent, -6 the node itself, -4 no
// "children", -3 not an array, -2 not an array of nodes.
int64_t childrenCode(const Node* node, const Node* parent, Input*& kids) {
    // On -3 and -2 kids is left pointing at the unsuitable input, so callers must go by the code
    // and not by kids.
    kids = nullptr;
    if (!parent) return -5;
    if (parent == node) return -6;
    kids = parent->findInputByName(kChildren);
    if (!kids) return -4;
    if (kids->type() != AttrType::Array) return -3;
    if (kids->arrayType() != AttrType::Node) return -2;
    return 0;
}

bool readText(const Node* node, const char* name, hl::String& out) {
    const Input* in = node->findInputByName(hl::String(name));
    return in && in->asString(out, true, nullptr);
}

// Compares full paths regardless of case, a parent before its children, and descends into arrays
// and objects only. It creates nothing.
Input* searchSubtree(Input* in, const hl::String& path) {
    if (in->path().compareNoCase(path) == 0) return in;
    if (in->type() != AttrType::Array && in->type() != AttrType::Object) return nullptr;
    for (uint64_t k = 0; k < in->inputCount(); ++k) {
        if (Input* hit = searchSubtree(elementAt(in, k), path)) return hit;
    }
    return nullptr;
}

}  // namespace

hl::ds::Vector<Node*> Node::children(int64_t depth) const {
    hl::ds::Vector<Node*> out;
    if (const Input* kids = childrenOf(this)) {
        // The chain starts with this node, so a descendant that holds it again does not restart
        // the walk.
        std::vector<const Node*> chain{this};
        walkChildren(kids, depth, 0, out, chain);
    }
    return out;
}

// Gives the first position of child, or -1. The cost grows with the list, which is why long lists
// get an index in positionOfChild.
int64_t Node::scanForChild(const Input* kids, const Node* child) const {
    for (uint64_t k = 0; k < kids->inputCount(); ++k) {
        if (elementNode(elementAt(kids, k)) == child) return int64_t(k);
    }
    return -1;
}

// True means that at is the answer, with -1 for a node that is not a child; false means the index
// cannot be used and at must be ignored. The index fits only while the input, its element count
// and the node's edit counter are those it was built for.
bool Node::indexedChild(const Input* kids, const Node* child, int64_t& at) const {
    const ChildIndex* index = m_childIndex.get();
    if (!index || index->kids != kids || index->count != kids->inputCount() ||
        index->edits != m_edits)
        return false;
    const auto found = index->position.find(child);
    at = found == index->position.end() ? -1 : int64_t(found->second);
    // A position found is checked once more against the element itself; an absence rests on the
    // comparisons above alone.
    return at < 0 || elementNode(elementAt(kids, uint64_t(at))) == child;
}

// Unlike indexIn, this may build the index: a list of 31 is scanned, one of 32 is indexed on the
// first call, and later calls are answered from the index until it no longer fits.
int64_t Node::positionOfChild(const Input* kids, const Node* child) {
    int64_t at = -1;
    if (indexedChild(kids, child, at)) return at;
    // A short list is scanned: no index is kept for every small group.
    if (kids->inputCount() < kIndexedChildren) return scanForChild(kids, child);
    if (!m_childIndex) m_childIndex = std::make_unique<ChildIndex>();
    ChildIndex& index = *m_childIndex;
    index.position.clear();
    index.kids = kids;
    index.count = kids->inputCount();
    index.edits = m_edits;
    for (uint64_t k = 0; k < index.count; ++k) {
        // A node held twice is found at its first place, as a scan finds it.
        if (const Node* n = elementNode(elementAt(kids, k))) index.position.emplace(n, k);
    }
    const auto found = index.position.find(child);
    return found == index.position.end() ? -1 : int64_t(found->second);
}

// A result of 0 or more is the position, -1 means not a child, and -2 to -6 are the codes of
// childrenCode. Being const, it uses an index that fits but builds none.
int64_t Node::indexIn(const Node* parent) const {
    Input* kids = nullptr;
    if (const int64_t code = childrenCode(this, parent, kids)) return code;
    int64_t at = -1;
    return parent->indexedChild(kids, this, at) ? at : parent->scanForChild(kids, this);
}

bool Node::parentTo(Node* parent) {
    Input* kids = nullptr;
    // Refuses a node that is already a child, so parentTo does not enter it twice. The look-up may
    // also build the index that the next step asks about.
    if (childrenCode(this, parent, kids) != 0 || parent->positionOfChild(kids, this) != -1)
        return false;
    int64_t unused = -1;
    const bool indexed = parent->indexedChild(kids, this, unused);
    // Taken before the edit, so that a difference afterwards shows that a callback changed
    // something in between.
    const uint64_t callbackEdits = parent->m_callbackEdits;
    // A last element left empty by an unparenting or a removal takes the new child, which so
    // still comes last: adding and removing nodes over and over does not grow the list.
    const uint64_t count = kids->inputCount();
    Input* last = count ? elementAt(kids, count - 1) : nullptr;
    // Only the last element is considered; a gap further up stays, since filling it would put the
    // new child ahead of others.
    const bool reused = last && !last->connected() && !elementNode(last);
    auto* element = reused ? last : static_cast<Input*>(kids->appendElement());
    if (!element || !element->setNode(this)) return false;
    if (!indexed) return true;
    // The index stays valid across this edit of its own, unless an observer or a Changed
    // function edited anything on the way.
    ChildIndex& index = *parent->m_childIndex;
    // index.count is still the count from before the edit. With 40 elements, a reused last one is
    // at 39 and the count stays 40; an appended one is at 40 and the count becomes 41.
    const uint64_t at = reused ? index.count - 1 : index.count;
    if (parent->m_callbackEdits == callbackEdits &&
        kids->inputCount() == (reused ? index.count : index.count + 1) &&
        elementNode(elementAt(kids, at)) == this) {
        // The node is known to be absent from the index, so emplace does insert it. The count and
        // edit stamp are renewed with it, because a stale stamp would force a full rebuild on the
        // next parentTo.
        index.position.emplace(this, at);
        index.count = kids->inputCount();
        index.edits = parent->m_edits;
    } else {
        // After a foreign edit the recorded positions may be wrong, so the index is dropped and
        // built again when next needed.
        parent->m_childIndex.reset();
    }
    return true;
}

// Empties the element instead of removing it, so the positions of the other children hold. A node
// held twice loses its first place only. False means it was no child or the parent is unsuitable.
bool Node::unparentFrom(Node* parent) {
    Input* kids = nullptr;
    if (childrenCode(this, parent, kids) != 0) return false;
    const int64_t at = indexIn(parent);
    if (at < 0) return false;
    auto* element = elementAt(kids, uint64_t(at));
    return element && element->setNode(nullptr);
}

PathIterator* Node::paths(hl::String type, bool visibleOnly) {
    hl::StringVector types;
    if (!type.isEmpty()) types.push_back(type);
    // The caller receives the iterator's reference and has to release it, as firstPathTo does with
    // its own.
    return new PathIterator(this, types, visibleOnly, false);
}

PathIterator* Node::paths(hl::StringVector types, bool visibleOnly) {
    return new PathIterator(this, types, visibleOnly, false);
}

PathIterator* Node::pathsTo(Node* target, bool visibleOnly) {
    // A null target gives a null iterator, not an empty one, so callers must test the result; this
    // also covers a name that is not found.
    return target ? new PathIterator(this, target, visibleOnly, false) : nullptr;
}

PathIterator* Node::pathsTo(hl::String name, bool visibleOnly) {
    if (!m_scene) return nullptr;
    return pathsTo(m_scene->findNodeImpl(name), visibleOnly);
}

Path* Node::firstPathTo(Node* target, bool visibleOnly) {
    if (!target) return nullptr;
    PathIterator* it = new PathIterator(this, target, visibleOnly, true);
    Path* first = it->count() ? static_cast<Path*>(it->first()) : nullptr;
    // The path gets its own reference before the iterator is released, since the iterator may hold
    // the last one. The caller must release the returned path.
    if (first) first->incRef();
    it->decRef();
    return first;
}

Path* Node::firstPathTo(hl::String name, bool visibleOnly) {
    if (!m_scene) return nullptr;
    return firstPathTo(m_scene->findNodeImpl(name), visibleOnly);
}

// Accepts a path with or without the node's name: on node n1, "a.b" is searched as "n1.a.b". It
// finds existing inputs only and, unlike parseInputPath, adds no array element.
Input* Node::findInput(hl::String path) const {
    const hl::String prefix = m_name + ".";
    if (!path.startsWith(prefix, true)) path = prefix + path;
    for (Input* in : m_inputs) {
        if (Input* hit = searchSubtree(in, path)) return hit;
    }
    return nullptr;
}

Output* Node::findOutput(hl::String path) const {
    const hl::String prefix = m_name + ".";
    if (!path.startsWith(prefix, true)) path = prefix + path;
    // Outputs are compared directly, without a descent into nested ones as for inputs.
    for (Output* out : m_outputs) {
        if (out->path() == path) return out;
    }
    return nullptr;
}

Input* Node::parseInputPath(hl::String path) {
    if (path.isEmpty()) return nullptr;
    // A path may start with the node's type or a base type in place of its name.
    const hl::String first = path.toFirst('.');
    const bool byType =
        first.compareNoCase(m_type) == 0 || (m_bases && m_bases->contains(first, true));
    const hl::String prefix = m_name + ".";
    // On a node n1 of type lamp, "lamp.color" becomes "n1.color"; a bare "color" gets the prefix
    // in the next step.
    if (byType) path = path.replace(first + ".", prefix, false, false);
    if (!path.startsWith(prefix, true)) path = prefix + path;
    return resolveInputPath(InputPath(path));
}

// Walks the path one element at a time and returns null at the first that does not fit. A path
// made of nothing but the node's name also gives null, as no input is left to look up.
Input* Node::resolveInputPath(const InputPath& elements) {
    if (elements.isEmpty()) return nullptr;
    Input* current = nullptr;
    uint64_t k = 0;
    if (elements[0].name.compareNoCase(m_name) == 0) {
        k = 1;
    }
    for (; k < elements.count(); ++k) {
        const InputPath::Element& e = elements[k];
        if (!current) {
            current = findInputByName(e.name);
            if (!current) return nullptr;
        } else if (e.index == InputPath::kName) {
            // Asked first, so that an unknown name ends the walk here and input() is called only
            // for a sub-input that exists.
            if (!current->hasInput(e.name, AttrType::Null)) return nullptr;
            current = static_cast<Input*>(current->input(e.name));
        } else {
            // At most one element is appended (an index equal to the count, "*" or a negative
            // index); invalid and further indices fail, so no text read from a file can grow an
            // array at will.
            if (!current->isArray(AttrType::Null) || e.index == InputPath::kInvalid) return nullptr;
            // In an array of 3, indices 0 to 2 pick existing elements, 3 and "*" append one, and 4
            // fails. Resolving a path can therefore change the node.
            const uint64_t at =
                e.index == InputPath::kAll ? current->inputCount() : uint64_t(e.index);
            if (at > current->inputCount()) return nullptr;
            if (at == current->inputCount() && !current->appendElement()) return nullptr;
            current = elementAt(current, at);
        }
        if (!current) return nullptr;
    }
    return current;
}

// Decided by the three String inputs alone, whatever the node's type.
bool Node::isPath() const {
    return hasInput(hl::String("dir"), AttrType::String) &&
           hasInput(hl::String("file"), AttrType::String) &&
           hasInput(hl::String("ext"), AttrType::String);
}

hl::String Node::asPath() const {
    if (!isPath()) {
        hl::logError("Cannot read node '%s' as a path.", m_name.buf());
        return hl::String();
    }
    hl::String dir, file, ext;
    // The directory and extension may be empty but must be readable, while an empty file name
    // makes the whole path empty. For "wood" and "png" the last part becomes "wood.png".
    if (!readText(this, "dir", dir) || !readText(this, "file", file) ||
        !readText(this, "ext", ext) || file.isEmpty()) {
        return hl::String();
    }
    if (!ext.isEmpty() && !ext.startsWith(hl::String("."))) ext = hl::String(".") + ext;
    hl::StringVector parts;
    parts.push_back(dir);
    parts.push_back(file + ext);
    return hl::Path::join(parts);
}

bool Node::setPath(hl::String path) {
    const hl::Path p(path, false);
    return setPath(p.dir(), p.file(false), p.ext(true));
}

bool Node::setPath(hl::String dir, hl::String file, hl::String ext) {
    if (!isPath()) return false;
    // The dot is added before the comparison below, so passing "png" where ".png" is stored counts
    // as no change. An empty file name clears the extension too.
    if (!ext.isEmpty() && !ext.startsWith(hl::String("."))) ext = hl::String(".") + ext;
    if (file.isEmpty()) ext = hl::String();
    hl::String oldDir, oldFile, oldExt;
    readText(this, "dir", oldDir);
    readText(this, "file", oldFile);
    readText(this, "ext", oldExt);
    // Unchanged texts succeed at once, without an undo step or any edit.
    if (oldDir == dir && oldFile == file && oldExt == ext) return true;
    const hl::String oldText = oldFile.isEmpty() ? hl::String() : oldFile + oldExt;
    const hl::String newText = file.isEmpty() ? hl::String() : file + ext;
    if (m_scene) {
        m_scene->pushUndoGroup();
        m_scene->pushEventGroup();
    }
    // isPath has confirmed the three inputs, so they are used without a null test. The first
    // failure skips the remaining ones, but the groups are still closed below.
    bool ok = findInputByName(hl::String("dir"))->setString(dir) &&
              findInputByName(hl::String("file"))->setString(file) &&
              findInputByName(hl::String("ext"))->setString(ext);
    if (m_scene) {
        m_scene->popEventGroup();
        // The event group, opened last, closes first. The redo text shows the new file name and
        // the undo text the old one; the directory appears in neither.
        const hl::String label = this->label(hl::String("auto"));
        m_scene->popUndoGroup(hl::String::format("%s = %s", label.buf(), newText.buf()),
                              hl::String::format("%s = %s", label.buf(), oldText.buf()));
    }
    return ok;
}

// ---- The interface's side: every INode of a scene is one of ours.

interfaces::INodeIterator* Node::childList(int64_t depth) {
    return new NodeIterator(children(depth), false, false);
}

interfaces::INodeIterator* Node::dependencyList(bool ordered, bool withDependents) {
    return new NodeIterator(dependencyNodes(withDependents), ordered, true);
}

int64_t Node::childIndexIn(const interfaces::INode* parent) const {
    // A null parent stays null through the cast and comes back as code -5; attachTo and detachFrom
    // likewise return false for it.
    return indexIn(static_cast<const Node*>(parent));
}

bool Node::attachTo(interfaces::INode* parent) { return parentTo(static_cast<Node*>(parent)); }

bool Node::detachFrom(interfaces::INode* parent) {
    return unparentFrom(static_cast<Node*>(parent));
}

interfaces::IPathIterator* Node::pathList(hl::StringVector types, bool visibleOnly) {
    return paths(types, visibleOnly);
}

interfaces::IPathIterator* Node::pathListTo(interfaces::INode* target, bool visibleOnly) {
    return pathsTo(static_cast<Node*>(target), visibleOnly);
}

interfaces::IPath* Node::firstPathToNode(interfaces::INode* target, bool visibleOnly) {
    return firstPathTo(static_cast<Node*>(target), visibleOnly);
}

interfaces::IInput* Node::inputAt(hl::String path) const { return findInput(path); }

interfaces::IOutput* Node::outputAt(hl::String path) const { return findOutput(path); }

// Goes through resolveInputPath and so may append an array element, which inputAt does not.
interfaces::IInput* Node::inputOfPathText(hl::String path) { return parseInputPath(path); }

}  // namespace hl::korvel_sdk::impl
