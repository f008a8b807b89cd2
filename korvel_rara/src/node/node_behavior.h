#pragma once

#include "rara/MPxDragAndDropBehavior.h"

namespace hl::korvel_rara {

/// The plug-in's drag-and-drop behaviour ("korvelNodeBehavior"). It claims no drop, so Rara's
/// own drop handling always applies.
class NodeBehavior : public MPxDragAndDropBehavior {
public:
    /// A new behaviour; Rara owns and deletes it.
    static void* creator();
    bool shouldBeUsedFor(MObject& sourceNode, MObject& destinationNode, MPlug& sourcePlug,
                         MPlug& destinationPlug) override;
};

}  // namespace hl::korvel_rara
