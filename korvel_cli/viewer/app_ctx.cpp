#include "korvel_cli/viewer/app_ctx.h"

#include <cstdarg>

#include "hl/log.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/output.h"

namespace hl::korvel_gui {

namespace ks = hl::korvel_sdk;

namespace {

// Removes every entry of `node`, from the last entry to the first.
void eraseNode(NodeEntries& list, const ks::Node& node) {
    for (size_t i = list.size(); i-- > 0;)
        if (list[i].node == node) list.erase(list.begin() + ptrdiff_t(i));
}

}  // namespace

AppCtx::AppCtx() : status("Here is the status.") {
    ks::Scene scene = engine.scene();
    scene.loadDefs("");
    scene.enableUndo();
    scene.enableEvents();
    scene.subscribe(this);
}

AppCtx::~AppCtx() {
    ks::Scene scene = engine.scene();
    scene.unsubscribe(this);
    scene.disableEvents();
    scene.disableUndo();
    scene.clearNodes(false, hl::StringVector());
}

bool AppCtx::loadScene(hl::String path) {
    entries.clear();
    sceneNodes.clear();
    // The load itself sends no node events here: the list is taken whole afterwards.
    engine.scene().unsubscribe(this);
    if (!engine.loadScene(path, nullptr)) return false;
    ks::Scene scene = engine.scene();
    sceneNodes = scene.nodes(hl::String(), false);
    for (const ks::Node& node : sceneNodes) entries.push_back({node, false});
    scene.subscribe(this);
    scene.enableEvents();
    scene.enableUndo();
    return true;
}

bool AppCtx::canUndo() { return engine.scene().canUndo(); }
bool AppCtx::canRedo() { return engine.scene().canRedo(); }
void AppCtx::undo(uint64_t count) { engine.scene().undo(count); }
void AppCtx::redo(uint64_t count) { engine.scene().redo(count); }

void AppCtx::select(ks::Node node) {
    for (NodeEntry& entry : entries) entry.selected = entry.node == node;
    pushHistory(false);
}

void AppCtx::clearSelection(bool record) {
    if (record) pushHistory(false);
    for (NodeEntry& entry : entries) entry.selected = false;
}

ks::NodeVector AppCtx::selectedNodes() const {
    ks::NodeVector nodes;
    for (const NodeEntry& entry : entries)
        if (entry.selected) nodes.push_back(entry.node);
    return nodes;
}

void AppCtx::pushHistory(bool force) {
    if (!force && !back.empty() && back.back() == entries) return;
    forward.clear();
    back.push_back(entries);
}

bool AppCtx::goBack() {
    if (!back.empty()) {
        forward.push_back(std::move(back.back()));
        back.pop_back();
    }
    if (!back.empty()) entries = back.back();
    return true;
}

bool AppCtx::goForward() {
    if (!forward.empty()) {
        entries = forward.back();
        back.push_back(std::move(forward.back()));
        forward.pop_back();
    }
    return true;
}

void AppCtx::setStatus(const char* format, ...) {
    va_list args;
    va_start(args, format);
    status = hl::String::formatv(format, args);
    va_end(args);
}

void AppCtx::onNodeAdded(ks::NodeHandle node) {
    sceneNodes.push_back(node);
    entries.push_back({node, false});
}

void AppCtx::onNodeRemoved(ks::NodeHandle node) {
    sceneNodes.erase(node);
    eraseNode(entries, node);
    for (NodeEntries& selection : back) eraseNode(selection, node);
    for (NodeEntries& selection : forward) eraseNode(selection, node);
}

void AppCtx::onInputConnected(ks::InputHandle input) {
    if (input.connected())
        hl::logInfo("connected %s -> %s", input.path().buf(), input.output().path().buf());
    else
        hl::logInfo("disconnected %s", input.path().buf());
}

}  // namespace hl::korvel_gui
