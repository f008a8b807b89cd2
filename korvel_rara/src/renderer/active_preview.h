#pragma once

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
bool previewActive();
void previewAttributeChanged(const PlugChange& change);
void previewConnectionMade(const PlugChange& change);
void previewConnectionBroken(const PlugChange& change);
void previewShadingGroupChanged(const MObjectHandle& group);

}  // namespace hl::korvel_rara
