#include "attr_info.h"
#include "hl/log.h"
#include "input.h"
#include "node.h"
#include "scene.h"

namespace hl::korvel_sdk::impl {

Node* Scene::findDef(const hl::String& type) const {
    auto* self = const_cast<Scene*>(this);
    std::lock_guard<std::recursive_mutex> lock(self->m_defsMutex);
    for (Node* def : m_defs)
        if (def->type() == type) return def;
    return nullptr;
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

}  // namespace hl::korvel_sdk::impl
