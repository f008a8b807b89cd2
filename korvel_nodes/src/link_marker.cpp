/*
 * Gives other code a symbol whose call always returns true.
 */
#include "korvel_nodes.h"

bool korvelCoreNodesLinked() { return true; }
