#include "korvel/core/vantor/cpu/solver.h"

namespace hl::korvel::vantor::cpu {

Solver::Solver(bool isInteractive, korvel_sdk::Node settingsNode, korvel_sdk::Node pass)
    : interactive(isInteractive), settings(settingsNode), passNode(pass) {}

Solver::~Solver() { destroyPasses(); }

}  // namespace hl::korvel::vantor::cpu
