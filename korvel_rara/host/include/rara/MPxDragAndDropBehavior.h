/*
 * Lets a plug-in take over drops between nodes and attributes, with shouldBeUsedFor to claim a
 * pair and one connect method for each combination of attribute and node.
 */
#pragma once

#include "rara/MPlug.h"

/// A plug-in's drop handling; the base claims nothing.
class RARA_API MPxDragAndDropBehavior {
public:
    MPxDragAndDropBehavior() = default;
    virtual ~MPxDragAndDropBehavior() = default;
    virtual bool shouldBeUsedFor(MObject& sourceNode, MObject& destinationNode, MPlug& sourcePlug,
                                 MPlug& destinationPlug);
    // In each connect method the source comes first, whichever end is a node.
    virtual MStatus connectAttrToAttr(MPlug& sourcePlug, MPlug& destinationPlug, bool force);
    virtual MStatus connectAttrToNode(MPlug& sourcePlug, MObject& destinationNode, bool force);
    virtual MStatus connectNodeToAttr(MObject& sourceNode, MPlug& destinationPlug, bool force);
    virtual MStatus connectNodeToNode(MObject& sourceNode, MObject& destinationNode, bool force);
};
