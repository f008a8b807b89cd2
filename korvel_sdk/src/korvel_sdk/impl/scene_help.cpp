// The help page of every node type a scene knows.
#include <algorithm>
#include <mutex>
#include <unordered_set>

#include "hl/file.h"
#include "hl/fs.h"
#include "hl/os.h"
#include "korvel_sdk/help/node_help.h"
#include "korvel_sdk/impl/node.h"
#include "korvel_sdk/impl/scene.h"

namespace hl::korvel_sdk::impl {

hl::String Scene::htmlHelp(hl::String) {
    const hl::StringVector categories = defCategories();
    HelpGroups groups;
    NodeVector abstracts, internals;
    std::unordered_set<const Node*> placed;
    const auto sortOut = [&](const NodeList& list, NodeVector& shown) {
        for (auto& def : list) {
            Node* d = const_cast<Node*>(def.impl());
            placed.insert(d);
            if (d->isAbstract())
                abstracts.push_back(hl::korvel_sdk::Node(d));
            else if (d->isInternal())
                internals.push_back(hl::korvel_sdk::Node(d));
            else
                shown.push_back(hl::korvel_sdk::Node(d));
        }
    };
    for (uint64_t c = 0; c < categories.size(); ++c) {
        NodeVector shown;
        sortOut(defs(categories[c]), shown);
        groups[categories[c]] = shown;
    }
    // A type of none of the categories goes under the last one, "misc.", sorted by name as a
    // category's own types are.
    NodeList uncategorised;
    for (auto& def : defs(hl::String())) {
        if (!placed.count(def.impl())) uncategorised.push_back(def);
    }
    std::sort(uncategorised.begin(), uncategorised.end(),
              [](const auto& a, const auto& b) { return a->name() < b->name(); });
    NodeVector& misc = groups[categories[categories.size() - 1]];
    sortOut(uncategorised, misc);
    // Kept in the table for completeness; the page lists only the fixed categories.
    groups[hl::String("abstract nodes")] = abstracts;
    if (hl::os::getEnv(hl::String("KORVEL_DEV")) == hl::String("1"))
        groups[hl::String("internal nodes")] = internals;
    return htmlHelpDocument(categories, groups);
}

hl::String Scene::writeHtmlHelp(hl::String& error, hl::String) {
    std::lock_guard<std::recursive_mutex> lock(m_defsMutex);
    if (defCount() == 0 && !loadDefs(hl::String())) {
        error = hl::String("Failed to load node definitions.");
        return hl::String();
    }
    const hl::String path = hl::fs::korvelNodeHelpPath(false);
    hl::File file;
    if (!file.open(path, hl::File::Write, hl::File::Text)) {
        error = hl::String::format("Failed to open help file [%s] for writing.", path.buf());
        return hl::String();
    }
    const hl::String page = htmlHelp(hl::String("auto"));
    file.write(page);
    if (!file.close()) {
        error = hl::String::format("Failed to write help file [%s].", path.buf());
        return hl::String();
    }
    return path;
}

bool Scene::showHtmlHelp(hl::String& error, hl::String argument) {
    const hl::String path = writeHtmlHelp(error, argument);
    if (path.isEmpty()) return false;
    hl::String osError;
    if (hl::os::openPath(path, osError)) return true;
    error =
        hl::String::format("Failed to open help file [%s] in default application. [os error: %s]",
                           path.buf(), osError.buf());
    return false;
}

}  // namespace hl::korvel_sdk::impl
