#include <algorithm>

#include "../knd/lib_info.h"
#include "attr_info.h"
#include "hl/log.h"
#include "input.h"
#include "node.h"
#include "node_iterator.h"
#include "scene.h"

namespace hl::korvel_sdk::impl {

Node* Scene::findDef(const hl::String& type) const {
    auto* self = const_cast<Scene*>(this);
    std::lock_guard<std::recursive_mutex> lock(self->m_defsMutex);
    const auto* entry = m_defMap.find(type);
    return entry ? entry->value : nullptr;
}

Node* Scene::defineNode(const hl::String& type) {
    std::lock_guard<std::recursive_mutex> lock(m_defsMutex);
    if (!type.isSimpleCID()) {
        hl::logError("Cannot define node with illegal (not valid C identifier) type name: '%s'.",
                     type.buf());
        return nullptr;
    }
    for (Node* def : m_defs)
        if (def->type().compareNoCase(type) == 0) {
            hl::logError("Cannot redefine existing node type '%s'.", type.buf());
            return nullptr;
        }
    auto* def = new Node(this, type, type);
    // Quiet while it is built only: instances copy the flag, and they must notify.
    def->quiet = true;
    hl::StringVector bases;
    bases.push_back(hl::String("node"));
    def->setBases(bases);
    auto* name = static_cast<Input*>(def->createInput(hl::String("name"), AttrType::String));
    if (name) name->setAttrInfo(new AttrInfo());
    def->quiet = false;
    m_defs.push_back(def);
    m_defMap.set(type, def);
    return def;
}

hl::StringVector Scene::nodeTypes() const {
    auto* self = const_cast<Scene*>(this);
    std::lock_guard<std::recursive_mutex> lock(self->m_defsMutex);
    hl::StringVector types;
    for (Node* def : m_defs) types.push_back(def->type());
    return types;
}

std::vector<Node*> Scene::defList() const {
    auto* self = const_cast<Scene*>(this);
    std::lock_guard<std::recursive_mutex> lock(self->m_defsMutex);
    return m_defs;
}

Node* Scene::findDef(uint64_t index) const {
    auto* self = const_cast<Scene*>(this);
    std::lock_guard<std::recursive_mutex> lock(self->m_defsMutex);
    return index < m_defs.size() ? m_defs[index] : nullptr;
}

uint64_t Scene::defCount() const {
    auto* self = const_cast<Scene*>(this);
    std::lock_guard<std::recursive_mutex> lock(self->m_defsMutex);
    return m_defs.size();
}

hl::StringVector Scene::defCategories() {
    hl::StringVector names;
    for (const char* name : {"environment", "camera", "light", "geometry", "material", "texture",
                             "maths", "path", "pass", "misc."})
        names.push_back(hl::String(name));
    return names;
}

NodeList Scene::defs(hl::String category) const {
    auto* self = const_cast<Scene*>(this);
    std::lock_guard<std::recursive_mutex> lock(self->m_defsMutex);
    hl::ds::Vector<Node*> all;
    for (Node* def : m_defs) all.push_back(def);
    auto* it = new NodeIterator(all, category, category.isEmpty());
    NodeList list;
    for (Node* n : it->nodes()) list.emplace_back(n);
    it->decRef();
    return list;
}

NodeList Scene::defs(const LibInfo* lib) const {
    NodeList list;
    if (!lib) return list;
    auto* self = const_cast<Scene*>(this);
    std::lock_guard<std::recursive_mutex> lock(self->m_defsMutex);
    for (Node* def : m_defs)
        if (def->libInfo() == lib) list.emplace_back(def);
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
        return a->type().compareNoCase(b->type()) < 0;
    });
    return list;
}

uint64_t Scene::clearDefs() {
    std::vector<Node*> gone;
    {
        std::lock_guard<std::recursive_mutex> lock(m_defsMutex);
        gone.swap(m_defs);
        m_defMap.clear();
    }
    // Instances copied what they need from their definition, so the definitions can go.
    for (Node* def : gone) {
        def->setScene(nullptr);
        def->setSourceScene(nullptr);
        def->decRef();
    }
    return gone.size();
}

}  // namespace hl::korvel_sdk::impl
