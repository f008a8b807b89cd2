#include "korvel_gui/windows/dev_switches.h"

#include "korvel_sdk/dev_switches.h"

namespace hl::gui::util {

// One reader of the variables for the whole program: the engine's.
bool isDevMode() { return hl::korvel::isDevMode(); }

bool isDevA() { return hl::korvel::isDevA(); }

}  // namespace hl::gui::util
