#pragma once

// Edits that a Changed entry makes to its own node. While one runs on a thread, a Changed call
// for the same node on that thread (the edit's own notification, or a front end calling
// nodeChanged from an input observer) is told to leave the node be.
#include "../korvel_nodes.h"

namespace hl::korvel_nodes {

/// True while this thread edits node from its Changed entry.
HL_API bool editingFromChanged(const interfaces::INode* node);

/// Marks this thread as editing node from its Changed entry for the guard's life.
struct HL_API ChangedGuard {
    explicit ChangedGuard(const interfaces::INode* node);
    ~ChangedGuard();
    ChangedGuard(const ChangedGuard&) = delete;
    ChangedGuard& operator=(const ChangedGuard&) = delete;
};

/// Runs edit with the guard up, as one undo step; nothing when the guard is already up.
template <class Edit>
void guardedEdit(interfaces::INode* node, Edit edit) {
    if (editingFromChanged(node)) return;
    ChangedGuard guard(node);
    Scene::UndoScope undo(Scene(node->scene(false)), hl::String(), hl::String());
    edit();
}

}  // namespace hl::korvel_nodes
