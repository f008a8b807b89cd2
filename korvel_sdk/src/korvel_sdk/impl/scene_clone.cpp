#include "scene_clone.h"

#include <atomic>
#include <mutex>
#include <unordered_set>

#include "../knd/lib_info.h"
#include "hl/log.h"
#include "input.h"
#include "node.h"
#include "node_iterator.h"
#include "output.h"

namespace hl::korvel_sdk::impl {

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

std::atomic<uint64_t> g_templateLoads{0};

Input* childOf(const interfaces::IInputContainer* container, uint64_t k) {
    return static_cast<Input*>(container->input(k));
}

/// Gives target the connection of source: the same output when it belongs to this scene and
/// deep is off, otherwise the same-named output of the node that findNode gives for its node's
/// name (the clone while renaming). Recurses through members and elements.
void copyConnection(Scene* scene, const Input* source, Input* target, bool deep) {
    if (Output* o = source->connectedOutput()) {
        Node* from = o->ownerNode();
        Output* to = nullptr;
        if (from && from->ownerScene() == scene && !deep) {
            to = o;
        } else if (from) {
            auto* m = static_cast<Node*>(scene->findNode(from->id()));
            to = m ? m->findOutputByName(o->name()) : nullptr;
            if (!to && from->ownerScene() == scene) to = o;
        }
        if (to) target->connect(to);
    }
    const uint64_t n = source->inputCount();
    for (uint64_t k = 0; k < n && k < target->inputCount(); ++k)
        copyConnection(scene, childOf(source, k), childOf(target, k), deep);
}

/// Points a deep clone's Node values at the clones of the nodes they named. A value that names
/// one of the clones already stays: while renaming, its new name may be the old name of another
/// source and would be mapped once more.
void repointNodes(Scene* scene, Input* input, const std::unordered_set<const void*>& clones) {
    if (input->type() == AttrType::Node) {
        interfaces::INode* v = nullptr;
        input->asNode(v, false, nullptr);
        if (v && !clones.count(v)) {
            interfaces::INode* m = scene->findNode(v->id());
            if (m && m != v) input->setNode(m);
        }
        return;
    }
    const uint64_t n = input->inputCount();
    for (uint64_t k = 0; k < n; ++k) repointNodes(scene, childOf(input, k), clones);
}

/// The display name's base and trailing number; without a number, the whole name and `none`.
void splitDisplay(const hl::String& name, hl::String& base, uint64_t& seq, uint64_t none) {
    if (!name.splitSeq(base, seq)) {
        base = name;
        seq = none;
    }
}

}  // namespace

Node* Scene::cloneNode(Node* node, bool deep, bool numbering) {
    Lock defsLock(m_defsMutex);
    Lock nodeLock(m_nodeMutex);
    if (!node) return nullptr;

    // What to copy: the node, or the node after everything it depends on.
    hl::ds::Vector<Node*> sources;
    if (deep) {
        hl::ds::Vector<Node*> start;
        start.push_back(node);
        sources = NodeIterator::dependencyOrder(start, hl::StringVector());
    }
    if (sources.empty()) sources.push_back(node);
    registerNodeNames();

    RenamingScope scope(this, hl::String::format("Clone %s.", node->name().buf()),
                        hl::String::format("Remove cloned %s.", node->name().buf()));

    // Every name is settled before copying, so that old names already lead to the new ones.
    struct Settled {
        hl::String name;
        bool autoNamed = false;
    };
    std::vector<Settled> settled(sources.size());
    for (uint64_t k = 0; k < sources.size(); ++k) {
        Node* n = sources[k];
        settled[k].name = settleNodeName(n->name(), n->type(), settled[k].autoNamed);
        m_renameMap.set(n->name(), settled[k].name);
    }

    hl::LogProgress progress(hl::String("Merge nodes"), sources.size());
    std::vector<Node*> clones;
    std::unordered_set<const void*> cloned;
    Node* result = nullptr;
    for (uint64_t k = 0; k < sources.size(); ++k) {
        Node* n = sources[k];
        bool number = numbering;
        if (n->isTypeOf(hl::String("path"))) {
            Input* named = n->findInputByName(hl::String("name"));
            hl::String text;
            if (named) named->asString(text, false, nullptr);
            if (text.isEmpty()) number = false;
        }
        hl::String dn = n->displayName();
        Node* copy = n->instantiate(this, settled[k].name);
        // Not announced until every copy is wired; its edits until then are part of its creation.
        const bool wasQuiet = copy->quiet;
        copy->quiet = true;
        clones.push_back(copy);
        cloned.insert(static_cast<interfaces::INode*>(copy));
        m_nodes.push_back(copy);
        m_nodeMap.set(settled[k].name, copy);

        if (settled[k].autoNamed && !n->name().isEmpty() && dn.isEmpty()) dn = n->name();
        if (number) {
            if (!dn.isEmpty() && dn != copy->name()) copy->setDisplayName(dn);
            hl::String base;
            uint64_t seq = 0;
            splitDisplay(copy->displayName(), base, seq, 0);
            bool matched = false;
            for (Node* other : m_nodes) {
                if (other == copy || other->type() != copy->type()) continue;
                hl::String base2;
                uint64_t seq2 = 0;
                splitDisplay(other->displayName(), base2, seq2, ~0ULL);
                if (base2 != base) continue;
                matched = true;
                if (seq <= seq2) seq = seq2 + 1;
            }
            if (matched) copy->setDisplayName(base + hl::String::format(seq));
        }
        if (n == node || n->name() == node->name()) result = copy;

        const uint64_t count = n->inputCount();
        for (uint64_t i = 0; i < count && i < copy->inputCount(); ++i) {
            Input* target = childOf(copy, i);
            if (deep) repointNodes(this, target, cloned);
            copyConnection(this, childOf(n, i), target, deep);
        }
        copy->quiet = wasQuiet;
        progress.step();
    }
    progress.end();
    registerNodeNames();
    for (Node* copy : clones) notifyNodeAdded(copy);
    return result;
}

Node* Scene::cloneNode(const hl::String& name, bool deep, bool numbering) {
    Lock defsLock(m_defsMutex);
    Lock nodeLock(m_nodeMutex);
    Node* node = findNodeImpl(name);
    return node ? cloneNode(node, deep, numbering) : nullptr;
}

NodeIterator* Scene::cloneNodes(hl::StringVector names, bool deep, bool numbering) {
    Lock defsLock(m_defsMutex);
    Lock nodeLock(m_nodeMutex);
    if (names.empty()) return nullptr;
    const uint64_t count = names.size();
    const hl::String word = hl::String::pluralize("node", count);
    RenamingScope scope(
        this, hl::String::format("Clone %llu %s.", (unsigned long long)count, word.buf()),
        hl::String::format("Remove %llu cloned %s.", (unsigned long long)count, word.buf()));
    hl::ds::Vector<Node*> clones;
    for (uint64_t k = 0; k < count; ++k) {
        // Names are looked up as given: the rename map of this scope must not redirect them.
        Node* source = nullptr;
        if (const auto* entry = m_nodeMap.find(names[k])) source = entry->value;
        if (Node* copy = source ? cloneNode(source, deep, numbering) : nullptr)
            clones.push_back(copy);
    }
    return new NodeIterator(clones, true, false);
}

Scene* Scene::clone() {
    Lock defsLock(m_defsMutex);
    Lock nodeLock(m_nodeMutex);
    auto* copy = new Scene();
    copy->m_fileTime = m_fileTime;
    copy->m_fileVersion = m_fileVersion;
    for (uint64_t k = 0; k < m_fileComments.size(); ++k)
        copy->m_fileComments.push_back(m_fileComments[k]);
    copy->m_location = m_location;
    for (const auto& entry : m_naming) copy->m_naming.set(entry.key, entry.value);
    copy->setDirty();
    copy->copyDefinitionsFrom(*this, false);
    for (const auto& entry : m_removedNodes) {
        std::vector<Node*> kept;
        for (Node* n : entry.value) kept.push_back(n->instantiate(copy, n->name()));
        copy->m_removedNodes.set(entry.key, kept);
    }
    // Dependency order, so that copied Node values find the copies of what they name.
    hl::ds::Vector<Node*> all;
    for (Node* n : m_nodes) all.push_back(n);
    hl::ds::Vector<Node*> ordered = NodeIterator::dependencyOrder(all, hl::StringVector());
    if (ordered.size() != all.size()) ordered = all;
    for (Node* n : ordered) {
        Node* c = n->instantiate(copy, n->name());
        copy->m_nodes.push_back(c);
        copy->m_nodeMap.set(c->name(), c);
    }
    for (Node* n : ordered) {
        Node* c = copy->m_nodeMap.find(n->name())->value;
        c->quiet = true;
        for (uint64_t i = 0; i < n->inputCount() && i < c->inputCount(); ++i)
            copyConnection(copy, childOf(n, i), childOf(c, i), true);
        c->quiet = false;
    }
    // The copy's paths name the same extracted files.
    for (const hl::String& folder : m_heldTempFolders) copy->holdTempFolder(folder);
    copy->kszArchive = kszArchive;
    copy->kszFolder = kszFolder;
    return copy;
}

void Scene::copyDefinitionsFrom(const Scene& source, bool withIcons) {
    for (Node* def : source.m_defs) {
        Node* copy = def->instantiate(this, def->type());
        if (withIcons) copy->svgIconText = def->svgIconText;
        m_defs.push_back(copy);
        m_defMap.set(copy->type(), copy);
    }
    for (const auto& entry : source.m_libs) {
        entry.value->incRef();
        m_libs.set(entry.key, entry.value);
    }
}

hl::String Scene::applyMacros(hl::String text) {
    Node* cam = camera();
    if (!cam) return text;
    const hl::String name = cam->displayName();
    return text.replace(hl::String("$camera"), name, false, false)
        .replace(hl::String("$cam"), name, false, false);
}

Scene* cloneTemplateScene() {
    // Never deleted: clones made while the process ends still find it and its definitions.
    static Scene* templ = [] {
        auto* s = new Scene();
        s->incRef();
        return s;
    }();
    static std::mutex mutex;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (templ->defCount() == 0) {
            templ->disableEvents();
            templ->disableUndo();
            templ->loadDefs(hl::String());
            g_templateLoads.fetch_add(1);
        }
    }
    return templ->clone();
}

uint64_t templateSceneLoads() { return g_templateLoads.load(); }

}  // namespace hl::korvel_sdk::impl
