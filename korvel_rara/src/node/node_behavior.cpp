/*
 * Allocates a behaviour on request and answers false for any drop.
 */
#include "node/node_behavior.h"

namespace hl::korvel_rara {

void* NodeBehavior::creator() { return new NodeBehavior; }

bool NodeBehavior::shouldBeUsedFor(MObject&, MObject&, MPlug&, MPlug&) { return false; }

}  // namespace hl::korvel_rara
