// The file watcher's side of the engine: which files the render reads, and those that changed.

#include "hl/log.h"
#include "korvel_sdk/engine/engine_impl.h"

namespace hl::korvel_sdk::impl {

// Walks a copy of the node list, so marking nodes dirty and logging happen after this function has
// let go of the watcher's mutex. Each hit uses up the queue entries of that path.
uint32_t Engine::checkChangedFiles(hl::korvel::UpdateFlags& flags) {
    NodeVector nodes;
    {
        std::lock_guard<std::recursive_mutex> lock(watcher.mutex());
        nodes = inputPathNodes.dup();
    }
    for (uint64_t k = 0; k < nodes.size(); ++k) {
        korvel_sdk::Node node = nodes[k];
        const hl::String path = node.asPath();
        if (!fileChanged(path)) continue;
        node.setDirty(true);
        if (node.isTypeOf("reference")) {
            flags.references = true;
            flags.geometry = true;
        }
        hl::logInfo("File changed: %s", path.buf());
    }
    // This counts checks that found modified files, not files: two files modified in one check add
    // 1, and a file that appeared adds nothing although its node was marked dirty above.
    return static_cast<uint32_t>(watcher.takeChangeCount());
}

bool Engine::fileWatchActive() {
    return running.load() && !paused.load() && fileWatcherState.load() > 0 &&
           interactiveModeEnabled();
}

void Engine::checkWatchedFiles(bool force) {
    if (!force && !fileWatchActive()) return;
    watcher.check();
}

// The lock spans both the reading of the nodes and the handover, so the node list and the watch
// list cannot drift apart in between.
void Engine::watchInputPaths() {
    std::lock_guard<std::recursive_mutex> lock(watcher.mutex());
    std::vector<hl::String> paths;
    paths.reserve(inputPathNodes.size());
    for (uint64_t k = 0; k < inputPathNodes.size(); ++k)
        paths.push_back(inputPathNodes[k].asPath());
    watcher.watch(paths, interactiveModeEnabled());
}

bool Engine::fileChanged(const hl::String& path) {
    // Returning before the watcher is asked leaves its queue untouched, so changes found earlier
    // wait until watching is active again.
    if (!fileWatchActive()) return false;
    return watcher.fileChanged(path);
}

void Engine::clearInputPathNodes() {
    std::lock_guard<std::recursive_mutex> lock(watcher.mutex());
    inputPathNodes = NodeVector();
    watcher.clear();
}

void Engine::addInputPathNodes(const NodeVector& nodes) {
    std::lock_guard<std::recursive_mutex> lock(watcher.mutex());
    for (uint64_t k = 0; k < nodes.size(); ++k) {
        // A node enters once, but two different nodes may still hold the same path, which then
        // gives two entries in the watch list.
        if (nodes[k].isTypeOf("inputPath") && !inputPathNodes.contains(nodes[k])) {
            inputPathNodes.push_back(nodes[k]);
        }
    }
    watchInputPaths();
}

}  // namespace hl::korvel_sdk::impl
