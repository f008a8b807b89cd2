#include <mutex>

#include "hl/log.h"
#include "hl/path.h"
#include "input.h"
#include "korvel_sdk/scene_progress.h"
#include "node.h"
#include "node_iterator.h"
#include "scene.h"
#include "scene_clone.h"

namespace hl::korvel_sdk::impl {

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;
using S = hl::String;

}  // namespace

Node* Scene::import(hl::String source, SceneProgress* progress, bool numbering) {
    Lock defsLock(m_defsMutex);
    Lock nodeLock(m_nodeMutex);
    if (source.isEmpty()) return nullptr;
    const bool isFile = hl::Path::isFile(source, true);
    hl::RefersTo<Scene> temp(cloneTemplateScene());

    const S text = S::format("Import %s.", isFile ? "file" : "fragment");
    RenamingScope scope(this, text, text);

    // This scene's archive folder is the one the reader uses.
    Node* ownGlobal = global(true);
    Node* tempGlobal = temp->global(true);
    if (ownGlobal && tempGlobal) {
        Input* from = ownGlobal->findInputByName(S("usdzTempDir"));
        Input* to = tempGlobal->findInputByName(S("usdzTempDir"));
        if (from && to) to->set(from);
    }

    Node* root = nullptr;
    if (!isFile) {
        if (!temp->parse(source)) return nullptr;
        root = temp->world(false);
    } else {
        root = temp->read(source, false, progress);
    }

    // Merge everything but the render configuration, which this scene keeps.
    NodeList list = temp->nodes(S());
    hl::ds::Vector<Node*> all;
    for (const auto& n : list) all.push_back(const_cast<Node*>(n.impl()));
    hl::ds::Vector<Node*> ordered = NodeIterator::dependencyOrder(all, hl::StringVector());
    if (ordered.size() != all.size()) ordered = all;
    const uint64_t m = ordered.size();
    const uint64_t step = m / 100;
    if (progress) progress->onProgress(S("Merging nodes"), step == 0 ? -1.0 : 0.0);
    Node* result = nullptr;
    for (uint64_t i = 0; i < m; ++i) {
        Node* n = ordered[i];
        if (n->isTypeOf(S("global")) || n->isTypeOf(S("state"))) continue;
        if (progress && step != 0 && i % step == 0)
            progress->onProgress(S("Merging nodes"), double(i) / double(m));
        Node* copy = cloneNode(n, false, numbering);
        if (n == root) result = copy;
    }
    if (isFile && result) result->setDisplayName(hl::Path::file(source, false, true));
    return result;
}

}  // namespace hl::korvel_sdk::impl
