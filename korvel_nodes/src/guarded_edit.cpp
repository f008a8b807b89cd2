#include "guarded_edit.h"

namespace hl::korvel_nodes {

namespace {

// The node whose edit this thread is making; empty when none.
thread_local hl::String changedGuardNodeId;

}  // namespace

bool editingFromChanged(const interfaces::INode* node) {
    return !changedGuardNodeId.isEmpty() && changedGuardNodeId == node->id();
}

ChangedGuard::ChangedGuard(const interfaces::INode* node) { changedGuardNodeId = node->id(); }

ChangedGuard::~ChangedGuard() { changedGuardNodeId = hl::String(); }

}  // namespace hl::korvel_nodes
