#include "../impl/node.h"
#include "../impl/scene.h"
#include "node_help.h"

namespace hl::korvel_sdk::impl {

hl::String sceneHtmlHelp(Scene* scene) {
    if (!scene) return hl::String();
    const hl::StringVector categories = Scene::defCategories();
    HelpGroups groups;
    for (uint64_t c = 0; c < categories.size(); ++c) {
        NodeVector group;
        for (const auto& def : scene->defs(categories[c]))
            if (!def->isAbstract() && !def->isInternal()) 
                group.push_back(hl::korvel_sdk::Node(const_cast<Node*>(def.impl())));
        groups[categories[c]] = group;
    }
    return htmlHelpDocument(categories, groups);
}

}  // namespace hl::korvel_sdk::impl
