/*
 * Captures both ends of a plug change as handles, indices and names, so that a queued change can
 * be applied later without asking the plugs again.
 */
#include "events/plug_change.h"

namespace hl::korvel_rara {

PlugChange makePlugChange(int32_t kind, const MPlug& plug, const MPlug& otherPlug) {
    PlugChange change;
    change.kind = kind;
    change.plug = plug;
    change.otherPlug = otherPlug;
    // A null plug leaves its fields at their defaults; index 0 is therefore ambiguous, and
    // plug.isNull() tells the cases apart.
    if (!plug.isNull()) {
        change.attribute = MObjectHandle(plug.attribute());
        change.index = static_cast<int32_t>(plug.logicalIndex());
        change.node = MObjectHandle(plug.node());
        change.plugName = hl::String(plug.name().asUTF8());
    }
    if (!otherPlug.isNull()) {
        change.otherAttribute = MObjectHandle(otherPlug.attribute());
        change.otherIndex = static_cast<int32_t>(otherPlug.logicalIndex());
        change.otherNode = MObjectHandle(otherPlug.node());
        change.otherPlugName = hl::String(otherPlug.name().asUTF8());
    }
    return change;
}

}  // namespace hl::korvel_rara
