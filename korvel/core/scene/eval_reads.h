#pragma once

#include <cstdint>

#include "korvel_sdk/input.h"

namespace hl::korvel {

/// What the network behind `input` reads of a shading point (`EvalReads` bits): the union over
/// every node that an evaluation of the input can reach through connections. A node type this
/// render core does not know to read less reads everything. An unconnected input reads only the
/// UV sets (an unconnected texture coordinate); an empty handle reads nothing. Taken when a
/// material binds its inputs before the render, never on the shading path.
uint8_t evalReadsOf(const korvel_sdk::Input& input);

}  // namespace hl::korvel
