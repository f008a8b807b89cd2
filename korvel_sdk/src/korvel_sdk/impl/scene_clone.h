#pragma once

#include "scene.h"

namespace hl::korvel_sdk::impl {

/// Renaming mode around an import or a clone: one event group, one undo group and one rename
/// map. A scope opened inside another does nothing, so nested clones join the outer one.
class RenamingScope {
public:
    RenamingScope(Scene* scene, hl::String redoText, hl::String undoText)
        : m_scene(scene), m_redo(redoText), m_undo(undoText), m_outer(!scene->renaming) {
        if (!m_outer) return;
        m_scene->pushEventGroup();
        m_scene->pushUndoGroup();
        m_scene->renaming = true;
        m_scene->clearRenameMap();
    }
    ~RenamingScope() {
        if (!m_outer) return;
        m_scene->renaming = false;
        m_scene->clearRenameMap();
        m_scene->popUndoGroup(m_redo, m_undo);
        m_scene->popEventGroup();
    }
    RenamingScope(const RenamingScope&) = delete;
    RenamingScope& operator=(const RenamingScope&) = delete;

private:
    Scene* m_scene;
    hl::String m_redo;
    hl::String m_undo;
    bool m_outer;
};

/// A clone of the process-wide scene that every import and every referenced file starts from:
/// the built-in definitions, loaded once by whichever thread comes first. Any thread.
HL_API Scene* cloneTemplateScene();
/// How many times that scene has loaded its definitions in this process (at most once).
HL_API uint64_t templateSceneLoads();

}  // namespace hl::korvel_sdk::impl
