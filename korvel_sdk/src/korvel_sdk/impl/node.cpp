#include "node.h"

#include <thread>
#include <unordered_set>

#include "counters.h"
#include "hl/hashmap.h"
#include "hl/log.h"
#include "hl/path.h"
#include "input.h"
#include "layout.h"
#include "output.h"
#include "scene.h"
#include "shared_texts.h"

namespace hl::korvel_sdk::impl {

Node::Node() { nodeCounter().fetch_add(1); }

Node::Node(Scene* scene, hl::String type, hl::String name)
    : m_scene(scene), m_type(type), m_name(name) {
    nodeCounter().fetch_add(1);
}

Node::Node(const Node& def, Scene* scene, const hl::String& name)
    : quiet(def.quiet),
      modifying(def.modifying),
      labels(def.labels),
      helps(def.helps),
      svgIconText(def.svgIconText),
      m_scene(scene),
      m_type(def.m_type),
      m_bases(def.m_bases),
      m_isAbstract(def.m_isAbstract),
      m_isInternal(def.m_isInternal),
      m_name(name),
      m_dirty(def.m_dirty.load()) {
    nodeCounter().fetch_add(1);
}

Node::~Node() {
    quiet = true;
    // Waits for a delivery still running on another thread. By trying, not by a plain lock:
    // nodes are freed under their scene's locks, and a plain wait here would order this lock
    // after those, the reverse of a delivery whose observer edits the scene. Nothing else is
    // taken while it is held, so the wait orders no lock.
    while (!m_observerLock.try_lock()) std::this_thread::yield();
    m_observerLock.unlock();
    if (freeFn) freeFn(this, &userData);
    if (userData) hl::logError("MEMORY LEAK: user data not freed for node '%s'.", m_name.buf());
    for (Input* in : m_inputs) in->detach();
    for (Output* out : m_outputs) out->detach();
    for (Input* in : m_inputs) in->disconnectQuietly();
    hl::ds::Vector<Input*> inputs;
    inputs.swap(m_inputs);
    hl::ds::Vector<Output*> outputs;
    outputs.swap(m_outputs);
    for (Input* in : inputs) in->decRef();
    for (Output* out : outputs) out->decRef();
    setLayout(nullptr);
    m_scene = nullptr;
    m_sourceScene = nullptr;
    setLibInfo(nullptr);
    nodeCounter().fetch_sub(1);
}

void Node::releaseNodeValues() {
    for (Input* in : m_inputs) in->releaseNodeValues();
    countEdit();
}

void Node::incRef() { m_refs.fetch_add(1); }

void Node::decRef() {
    if (m_refs.fetch_sub(1) == 1) delete this;
}

// ---- Identity and type ----

interfaces::IScene* Node::scene(bool source) const {
    return (source && m_sourceScene) ? m_sourceScene : m_scene;
}

void Node::setScenes(interfaces::IScene* owner, interfaces::IScene* source) {
    m_scene = static_cast<Scene*>(owner);
    m_sourceScene = static_cast<Scene*>(source);
}

bool Node::isTypeOf(hl::String t) const {
    return m_type == t || (m_bases && m_bases->contains(t, true));
}

bool Node::isTypeOf(hl::StringVector types) const {
    for (uint64_t k = 0; k < types.size(); ++k)
        if (isTypeOf(types[k])) return true;
    return false;
}

hl::String Node::typeDesc() const {
    if (!m_bases || m_bases->size() == 0) return m_type;
    return m_type + " [" + m_bases->list().join(hl::String(", ")) + "]";
}

hl::String Node::label(hl::String language) const {
    hl::String text = labels.lookup(language);
    if (text.isEmpty()) text = displayName();
    return text.titleCased(true);
}

hl::String Node::help(hl::String language) const { return helps.lookup(language); }

hl::String Node::displayName() const {
    if (Input* named = findInputByName(hl::String("name"))) {
        if (named->type() == AttrType::String) {
            hl::String text;
            named->asString(text, false, nullptr);
            text = text.trim(true, true);
            if (!text.isEmpty()) return text;
        }
    }
    // "path" itself is abstract: path nodes are of types derived from it.
    if (isTypeOf(hl::String("path")) && isPath()) {
        const hl::String file = hl::Path::file(asPath(), false, true);
        if (!file.isEmpty()) return file;
    }
    return m_name;
}

bool Node::setDisplayName(hl::String text) {
    Input* named = findInputByName(hl::String("name"));
    if (!named) {
        hl::logError("Input '%s' not found in '%s' node '%s'.", "name", m_type.buf(), m_name.buf());
        return false;
    }
    return named->setString(text);
}

// ---- Hash and dirty state ----

namespace {
thread_local Node::HashMemo* t_hashMemo = nullptr;
// Cycles cut on this thread so far: a hash computed across a cut depends on where the walk
// began, and is not remembered.
thread_local uint64_t t_hashCuts = 0;
}  // namespace

Node::HashMemo::HashMemo() : outer(t_hashMemo) { t_hashMemo = this; }

Node::HashMemo::~HashMemo() { t_hashMemo = outer; }

uint64_t Node::hash(hl::StringVector ignore) const {
    if (isTypeOf(ignore)) return 0;
    if (t_hashMemo) {
        const auto known = t_hashMemo->known.find(this);
        if (known != t_hashMemo->known.end()) return known->second;
    }
    // Node values may form a cycle (a broken scene file): a node reached again from its own
    // inputs counts by its name alone, so that the walk ends.
    thread_local std::unordered_set<const Node*> chain;
    if (chain.count(this)) {
        ++t_hashCuts;
        return m_name.hash();
    }
    const uint64_t cutsBefore = t_hashCuts;
    chain.insert(this);
    uint64_t h = ignore.contains(hl::String("name"), true) ? m_type.hash() : m_name.hash();
    const bool isPathNode = isTypeOf(hl::String("path"));
    for (Input* in : m_inputs) {
        if (isPathNode && in->name() == hl::String("dir")) continue;
        const uint64_t v = in->hash(ignore);
        if (v) h = hashCombine(h, v);
    }
    chain.erase(this);
    if (t_hashMemo && t_hashCuts == cutsBefore) t_hashMemo->known.emplace(this, h);
    return h;
}

bool Node::dirty(bool deep) {
    if (m_dirty) return true;
    if (m_scene && m_scene->dirtyStateValid()) return false;
    if (deep) {
        for (Node* up : upstreamNodes()) {
            if (up->dirty(false)) {
                m_dirty = true;
                return true;
            }
        }
    }
    return false;
}

void Node::setDirty(bool dirty) {
    m_dirty = dirty;
    if (dirty && m_scene) m_scene->setDirty();
}

namespace {

// Walk over the dependency graph with an explicit stack (chains may be very deep) and a hash
// set of the nodes seen, so that it stays linear in the size of the graph.
struct DependencyWalk {
    std::unordered_set<const Node*> seen;
    hl::ds::Vector<Node*> found;
    hl::ds::Vector<const Node*> pending;
    bool consumers = false;
    const Node* stopAt = nullptr;  // when set, the walk ends as soon as this node is reached
    bool reached = false;

    void reach(const Node* node) {
        if (!seen.insert(node).second) return;
        found.push_back(const_cast<Node*>(node));
        if (node == stopAt && found.size() > 1) reached = true;
        pending.push_back(node);
    }

    void collect(const Input* in) {
        if (const Output* out = in->connectedOutput())
            if (out->ownerNode()) reach(out->ownerNode());
        const Value* v = in->value();
        if (v->type == AttrType::Node) {
            if (v->node()) reach(static_cast<const Node*>(v->node()));
        } else if (v->type == AttrType::Array || v->type == AttrType::Object) {
            for (uint64_t k = 0; k < v->childCount(); ++k)
                collect(static_cast<const Input*>(v->children()[k]));
        }
    }

    void run(const Node* start) {
        reach(start);
        while (!pending.empty() && !reached) {
            const Node* node = pending.back();
            pending.pop_back();
            for (uint64_t k = 0; k < node->inputCount(); ++k)
                collect(static_cast<const Input*>(node->input(k)));
            if (!consumers) continue;
            for (uint64_t k = 0; k < node->outputCount(); ++k) {
                const Output* out = node->outputAt(k);
                for (uint64_t j = 0; j < out->inputCount(); ++j) {
                    const auto* in = static_cast<const Input*>(out->input(j));
                    if (in->ownerNode()) reach(in->ownerNode());
                }
            }
        }
    }
};

}  // namespace

hl::ds::Vector<Node*> Node::dependencyNodes(bool consumers) const {
    DependencyWalk walk;
    walk.consumers = consumers;
    walk.run(this);
    walk.found.erase_at(0);
    return std::move(walk.found);
}

hl::ds::Vector<Node*> Node::upstreamNodes() const { return dependencyNodes(false); }

bool Node::dependsOn(const Node* other) const {
    if (!other || other == this) return false;
    DependencyWalk walk;
    walk.stopAt = other;
    walk.run(this);
    return walk.reached;
}

// ---- Inputs ----


Input* Node::findInputByName(const hl::String& name) const {
    // Read each input's own name rather than a copy: this runs for every input a file names.
    // ASCII folding keeps lengths, so a length mismatch rules a name out at once.
    const uint64_t n = name.len();
    for (Input* in : m_inputs)
        if (in->m_name.len() == n && in->m_name.compareNoCase(name) == 0) return in;
    return nullptr;
}

Input* Node::newInput(const hl::String& name, AttrType type, AttrType elementType) {
    if (!name.isSimpleCID()) {
        hl::logError("Cannot create illegally-named %s '%s' on node %s.", "Input", name.buf(),
                     m_name.buf());
        return nullptr;
    }
    if (Input* existing = findInputByName(name)) {
        if (type == AttrType::Array && !existing->isArray(elementType)) {
            hl::logWarning("Cannot re-create %s input %s as %s[].", existing->typeString().buf(),
                           existing->path().buf(), attrTypeName(elementType));
        } else if (type == AttrType::Buffer && !existing->isBuffer(hl::DataType::Null)) {
            hl::logWarning("Cannot re-create %s input %s as %s[].", existing->typeString().buf(),
                           existing->path().buf(), hl::dataTypeName(hl::DataType::Null));
        } else if (type != AttrType::Array && type != AttrType::Buffer &&
                   existing->type() != type) {
            hl::logWarning("Cannot re-create %s input %s as %s.", existing->typeString().buf(),
                           existing->path().buf(), attrTypeName(type));
        }
        return existing;
    }
    auto* in = new Input(this, nullptr, name, type, elementType);
    setDirty(true);
    m_inputs.push_back(in);
    notifyInputAdded(in);
    return in;
}

interfaces::IInput* Node::createInput(hl::String name, AttrType type) {
    return newInput(name, type, AttrType::Null);
}

interfaces::IInput* Node::createArray(hl::String name, AttrType elementType) {
    return newInput(name, AttrType::Array, elementType);
}

bool Node::hasInput(hl::String name, AttrType type) const {
    Input* in = findInputByName(name);
    return in && (type == AttrType::Null || in->type() == type);
}

bool Node::hasInput(uint64_t index, AttrType type) const {
    return index < m_inputs.size() && (type == AttrType::Null || m_inputs[index]->type() == type);
}

interfaces::IInput* Node::input(hl::String name) {
    if (Input* in = findInputByName(name)) return in;
    hl::logError("Input '%s' not found in '%s' node '%s'.", name.buf(), m_type.buf(), m_name.buf());
    return createInput(name, AttrType::Null);
}

interfaces::IInput* Node::input(uint64_t index) const {
    if (index < m_inputs.size()) return m_inputs[index];
    hl::logError("Input index %llu out of range (%llu) for '%s' node '%s'.",
                 static_cast<unsigned long long>(index),
                 static_cast<unsigned long long>(m_inputs.size()), m_type.buf(), m_name.buf());
    return nullptr;
}

bool Node::removeInput(uint64_t index) {
    if (!static_cast<const Node*>(this)->input(index)) return false;
    Input* in = m_inputs[index];
    setDirty(true);
    // A removed input must not stay among an output's consumers pointing back at this node. The
    // removal cannot be undone, so the disconnection is not recorded as an edit of its own.
    in->disconnectQuietly();
    m_inputs.erase_at(index);
    notifyInputRemoved(in);
    in->detach();
    in->decRef();
    return true;
}

bool Node::removeInput(hl::String name) {
    for (uint64_t k = 0; k < m_inputs.size(); ++k)
        if (m_inputs[k]->name().compareNoCase(name) == 0) return removeInput(k);
    hl::logError("Input '%s' not found in '%s' node '%s'.", name.buf(), m_type.buf(), m_name.buf());
    return false;
}

bool Node::removeLastInput() { return !m_inputs.empty() && removeInput(m_inputs.size() - 1); }

bool Node::clearInputs() {
    while (!m_inputs.empty())
        if (!removeInput(static_cast<uint64_t>(0))) return false;
    return true;
}

interfaces::IInput* Node::meta() {
    if (Input* m = findMeta()) return m;
    return createInput(hl::String("_meta"), AttrType::Object);
}

Input* Node::findMeta() const {
    Input* m = findInputByName(hl::String("_meta"));
    return (m && m->type() == AttrType::Object) ? m : nullptr;
}

Node* Node::instantiate(Scene* scene, hl::String name) {
    // Type, bases, texts and icon are shared with the definition, not copied.
    auto* node = new Node(*this, scene, name);
    node->initFn = initFn;
    node->freeFn = freeFn;
    node->setLibInfo(m_libInfo);
    node->quiet = true;
    node->evalFn = evalFn;
    node->prepFn = prepFn;
    node->modifyFn = modifyFn;
    node->changedFn = changedFn;
    node->setLayout(m_layout);
    node->m_inputs.reserve(m_inputs.size());
    node->m_outputs.reserve(m_outputs.size());
    for (Input* in : m_inputs) node->m_inputs.push_back(Input::cloneInto(in, node, nullptr));
    for (Output* out : m_outputs) node->m_outputs.push_back(out->copyForNode(node));
    for (Input* in : node->m_inputs) in->rebindNodes();
    node->nodeInit();
    node->quiet = quiet;
    return node;
}

}  // namespace hl::korvel_sdk::impl
