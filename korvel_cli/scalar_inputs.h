#pragma once

#include "korvel_sdk/input.h"

namespace hl::korvel_cli {

/// One line on standard output for an Int, UInt or Real input (nothing for other types), then
/// the same for each child input, depth first. An empty handle prints nothing.
void printScalarInputs(const korvel_sdk::Input& input);

/// The one-line forms of the three scalar types. `realEnum` takes the enumeration items' real
/// values instead of their integer values.
void printRealInput(const korvel_sdk::Input& input, bool realEnum);
void printIntInput(const korvel_sdk::Input& input, bool realEnum);
void printUIntInput(const korvel_sdk::Input& input, bool realEnum);

/// Prints the scalar inputs of every built-in node definition that is neither internal nor
/// abstract, the types sorted without regard to case. 0.
int listScalarInputs();

}  // namespace hl::korvel_cli
