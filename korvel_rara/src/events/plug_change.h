#pragma once

#include <cstdint>

#include "hl/string.h"
#include "rara/MObject.h"
#include "rara/MPlug.h"

namespace hl::korvel_rara {

/// One Rara attribute or connection change, queued for interactive renders and handed to the
/// exporter's update operations.
struct PlugChange {
    enum Kind : int32_t { AttributeSet = 0, ConnectionMade = 1, ConnectionBroken = 2 };

    int32_t kind = AttributeSet;
    MPlug plug;
    MPlug otherPlug;  ///< null for a value change
    MObjectHandle attribute;
    MObjectHandle otherAttribute;
    int32_t index = 0;
    int32_t otherIndex = 0;
    MObjectHandle node;
    MObjectHandle otherNode;
    hl::String plugName;
    hl::String otherPlugName;
};

PlugChange makePlugChange(int32_t kind, const MPlug& plug, const MPlug& otherPlug);

}  // namespace hl::korvel_rara
