#pragma once

#include <vector>

#include "hl/string.h"
#include "korvel_sdk/engine.h"
#include "korvel_sdk/scene_observer.h"

namespace hl::korvel_gui {

/// One scene node with its selection state.
struct NodeEntry {
    hl::korvel_sdk::Node node;
    bool selected = false;

    /// Same node object and same flag.
    bool operator==(const NodeEntry& other) const {
        return node == other.node && selected == other.selected;
    }
};

using NodeEntries = std::vector<NodeEntry>;

/// The application context of a viewer: its own engine and scene, every node of that scene
/// with a selected flag, the selection history and the status text. Not locked: the scene
/// calls its observer callbacks on the thread that edits it, and the viewers edit the scene
/// only from their own thread.
class AppCtx : public hl::korvel_sdk::SceneObserver {
public:
    /// A new engine whose scene has the built-in definitions, undo and events on, and this
    /// context subscribed.
    AppCtx();
    ~AppCtx() override;
    AppCtx(const AppCtx&) = delete;
    AppCtx& operator=(const AppCtx&) = delete;

    /// Reads the file into a new scene of the engine and lists its nodes in scene order. On
    /// failure false, with both lists empty and the context subscribed to no scene.
    bool loadScene(hl::String path);
    /// A handle sharing `sceneNodes`.
    hl::korvel_sdk::NodeVector nodes() { return sceneNodes; }

    bool canUndo();
    bool canRedo();
    void undo(uint64_t count);
    void redo(uint64_t count);

    /// Selects the entries of `node` alone and records the selection.
    void select(hl::korvel_sdk::Node node);
    /// Clears every selected flag; with `record`, the selection before is recorded first.
    void clearSelection(bool record);
    /// The selected nodes, in entry order.
    hl::korvel_sdk::NodeVector selectedNodes() const;
    /// Records the current selection unless it is the one recorded last.
    void recordSelection() { pushHistory(false); }
    /// Appends a copy of `entries` to `back` and empties `forward`; without `force` nothing
    /// happens when the last recorded selection equals `entries`.
    void pushHistory(bool force);
    bool canGoBack() const { return back.size() > 1; }
    bool canGoForward() const { return !forward.empty(); }
    /// Steps back to the selection recorded before the last one. Always true.
    bool goBack();
    /// Steps forward again to the selection `goBack` left. Always true.
    bool goForward();

    void setStatus(const char* format, ...) __attribute__((format(printf, 2, 3)));

    void onNodeAdded(hl::korvel_sdk::NodeHandle node) override;
    void onNodeRemoved(hl::korvel_sdk::NodeHandle node) override;
    void onInputConnected(hl::korvel_sdk::InputHandle input) override;

    hl::String status;
    hl::korvel_sdk::Engine engine;
    /// Every node of the scene, in the order in which they became known.
    hl::korvel_sdk::NodeVector sceneNodes;
    /// One entry per node of `sceneNodes`, in the same order; panels set the flags directly.
    NodeEntries entries;
    /// Recorded selections, the last recorded one last.
    std::vector<NodeEntries> back;
    /// Selections left by `goBack`, the next one last.
    std::vector<NodeEntries> forward;
};

}  // namespace hl::korvel_gui
