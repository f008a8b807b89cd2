#include "korvel/core/vantor/cpu/solver.h"

namespace hl::korvel::vantor::cpu {

Solver::Solver(bool isInteractive, korvel_sdk::Node settingsNode, korvel_sdk::Node pass)
    : interactive(isInteractive), settings(settingsNode), passNode(pass) {
    ksi.denoiseRequested = &denoiseImage;
    // The scene preparation and the space partition come before the first set-up.
    prepareRadicalInverseTables();
}

Solver::~Solver() {
    // The render threads leave their body before anything they may read goes.
    renderThreadPool.release();
    destroyPasses();
}

}  // namespace hl::korvel::vantor::cpu
