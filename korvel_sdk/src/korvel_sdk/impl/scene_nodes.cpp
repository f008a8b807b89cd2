/*
 * Creates a scene's nodes under unique names and finds them by name or type. createNode settles
 * the name, instantiates the definition and enters the node in the list and the name map, all
 * inside one edit. Uniqueness rests on m_naming, which holds the taken numbers of each base name
 * and has to stay in step with the nodes. The node mutex must be recursive, because methods here
 * call one another while holding it.
 */
#include <cstdlib>

#include "hl/log.h"
#include "hl/os.h"
#include "dev_mode.h"
#include "node.h"
#include "scene.h"
#include "shared_texts.h"

namespace hl::korvel_sdk::impl {

// KORVEL_DEV=1 turns on the developer warnings; read once.
bool devMode() {
    static const bool on = hl::os::getEnv(hl::String("KORVEL_DEV")) == hl::String("1");
    return on;
}

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

}  // namespace

// Locks definitions before nodes, as the library query Scene::nodes does; the reverse order
// elsewhere could deadlock. Returns null, with no edit opened, when the type can be neither found
// nor defined.
Node* Scene::createNode(hl::String type, hl::String name, hl::String displayName) {
    Lock defsLock(m_defsMutex);
    Lock nodeLock(m_nodeMutex);
    Node* def = findDef(type);
    if (!def) {
        def = defineNode(type);
        // Kept so that warnMissingDefinitions can report the type once the read is over.
        if (def && reading) unknownTypes.push_back(type);
    }
    if (!def) return nullptr;
    beginEdit();
    bool autoNamed = false;
    const hl::String settled = settleNodeName(name, type, autoNamed);
    Node* node = def->instantiate(this, settled);
    m_nodes.push_back(node);
    m_nodeMap.set(settled, node);
    // An illegal name lives on as the display name unless the caller gave one. A changed number
    // alone does not set autoNamed.
    if (autoNamed && !name.isEmpty() && displayName.isEmpty()) displayName = name;
    if (!displayName.isEmpty()) node->setDisplayName(displayName);
    notifyNodeAdded(node);
    endEdit(sharedTexts().empty, sharedTexts().empty);
    return node;
}

hl::String Scene::settleNodeName(hl::String name, const hl::String& type, bool& autoNamed) {
    Lock lock(m_nodeMutex);
    if (name.isEmpty()) name = type;
    // Names read from a file are kept as they are and registered afterwards.
    if (reading && !renaming) return name;
    if (!name.isSimpleCID()) {
        const hl::String legal = name.toSimpleCID(hl::String("unnamed"));
        autoNamed = true;
        hl::logWarning("Cannot create node with illegal name '%s', using '%s' instead.",
                       name.buf(), legal.buf());
        name = legal;
    }
    const hl::String requested = name;
    hl::String base;
    uint64_t seq = 0;
    name.splitSeq(base, seq);
    // A clash changes only the number: if "light3" splits into "light" and 3, and 3 is taken but 4
    // is free, the node becomes "light4" and 4 is marked as taken.
    NameNumbers& taken = m_naming[base];
    if (!taken.contains(seq)) {
        taken.insert(seq);
    } else {
        const uint64_t s = taken.firstFreeAfter(seq);
        if (s != ~0ULL) name = base + hl::String::format(s);
        taken.insert(s);
    }
    if (devMode() && name != requested && type != hl::String("impactInfo") &&
        type != hl::String("defaultUVs") && type != hl::String("namedUV"))
        hl::logWarning("Scene %llu: create '%s' (auto-named from '%s').",
                       static_cast<unsigned long long>(m_id), name.buf(), requested.buf());
    // Lets findNodeImpl lead later references in a merged file to the renamed node, not to the one
    // that already had the name.
    if (renaming && name != requested) m_renameMap.set(requested, name);
    return name;
}

void Scene::registerNodeName(const hl::String& name) {
    Lock lock(m_nodeMutex);
    hl::String base;
    uint64_t seq = 0;
    name.splitSeq(base, seq);
    m_naming[base].insert(seq);
}

void Scene::releaseNodeName(const hl::String& name) {
    Lock lock(m_nodeMutex);
    hl::String base;
    uint64_t seq = 0;
    name.splitSeq(base, seq);
    // Looks the base up with find, so that releasing a name with an unknown base adds no entry.
    if (auto* entry = m_naming.find(base)) entry->value.erase(seq);
}

hl::String Scene::mapImportedName(const hl::String& name) const {
    Lock lock(m_nodeMutex);
    if (const auto* entry = m_renameMap.find(name)) return entry->value;
    return name;
}

void Scene::clearRenameMap() {
    Lock lock(m_nodeMutex);
    m_renameMap.clear();
}

Node* Scene::findNodeImpl(const hl::String& name) const {
    if (name.isEmpty()) return nullptr;
    Lock lock(m_nodeMutex);
    const hl::String key = renaming ? mapImportedName(name) : name;
    const auto* entry = m_nodeMap.find(key);
    return entry ? entry->value : nullptr;
}

NodeList Scene::findNodes(hl::StringVector names) const {
    NodeList found;
    Lock lock(m_nodeMutex);
    for (uint64_t k = 0; k < names.size(); ++k)
        if (Node* n = findNodeImpl(names[k])) found.emplace_back(n);
    return found;
}

uint64_t Scene::nodeCount() const {
    Lock lock(m_nodeMutex);
    return m_nodes.size();
}

hl::StringVector Scene::nodeNames(hl::String type) const {
    hl::StringVector types;
    // An empty type leaves the list empty, which matches every node.
    if (!type.isEmpty()) types.push_back(type);
    return nodeNames(types);
}

hl::StringVector Scene::nodeNames(hl::StringVector types) const {
    hl::StringVector names;
    Lock lock(m_nodeMutex);
    for (Node* n : m_nodes)
        if (types.empty() || n->isTypeOf(types)) names.push_back(n->name());
    return names;
}

NodeList Scene::nodes(hl::String type) const {
    hl::StringVector types;
    if (!type.isEmpty()) types.push_back(type);
    return nodes(types);
}

NodeList Scene::nodes(hl::StringVector types) const {
    NodeList list;
    Lock lock(m_nodeMutex);
    for (Node* n : m_nodes)
        if (types.empty() || n->isTypeOf(types)) list.emplace_back(n);
    return list;
}

void Scene::beginEdit() {
    pushEventGroup();
    if (undoEnabled()) pushUndoGroup();
}

// Closes the groups in the reverse order of beginEdit. Undo must not be switched on or off between
// the two calls, or its pushes and pops no longer match.
void Scene::endEdit(const hl::String& redoText, const hl::String& undoText) {
    if (undoEnabled()) popUndoGroup(redoText, undoText);
    popEventGroup();
}

}  // namespace hl::korvel_sdk::impl
