#pragma once

#include <mutex>

#include "events/plug_change.h"

namespace hl::korvel_rara {

/// What a running material preview takes of Rara's edits.
class PreviewTarget {
public:
    virtual ~PreviewTarget() = default;
    virtual void attributeChanged(const PlugChange& change) = 0;
    virtual void connectionMade(const PlugChange& change) = 0;
    virtual void connectionBroken(const PlugChange& change) = 0;
    virtual void shadingGroupChanged(const MObjectHandle& group) = 0;
};

/// The preview that receives edits at once; null for none. Guarded by a recursive mutex, taken
/// after the pending-changes mutex.
void setActivePreview(PreviewTarget* preview);
/// Clears the slot only when it still holds this preview.
void clearActivePreview(PreviewTarget* preview);
/// Holds the slot's mutex, so that a preview being reset is not handed edits meanwhile.
std::unique_lock<std::recursive_mutex> lockPreviewSlot();
bool previewActive();
/// Forwarded only for the nodes a preview shows: Rara materials, textures, placements and
/// shading groups, and korvel nodes.
void previewAttributeChanged(PlugChange change);
void previewConnectionMade(PlugChange change);
void previewConnectionBroken(PlugChange change);
void previewShadingGroupChanged(MObjectHandle group);

}  // namespace hl::korvel_rara
