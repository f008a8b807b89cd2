// Pass images on request: every pass's image comes from the beauty pass's solver.
#include "hl/log.h"
#include "korvel/core/engine/korvel.h"
#include "korvel/core/engine/solver_old.h"
#include "korvel/core/scene/scene.h"
#include "korvel_sdk/scene.h"

namespace hl::korvel {

bool Korvel::writeImage(const String& passName, const String& path, uint64_t bitDepth,
                        const String& colourSpace) {
    return writeImage(coreScene->renderScene.findNode(passName), path, bitDepth, colourSpace);
}

bool Korvel::writeImage(korvel_sdk::Node pass, const String& path, uint64_t bitDepth,
                        const String& colourSpace) {
    SolverOld* solver = beautyPassSolver();
    if (!solver) {
        logError("Cannot write image for non-existent pass '%s'.", pass.name().buf());
        return false;
    }
    // A run whose end is being told posts no more images, so a write asked for from the
    // onStopped it hears is done here, not queued for a post that never comes.
    if (solver->endBegun())
        return solver->writeImage(pass, path, bitDepth, colourSpace, nullptr);
    solver->requestWriteImage(pass, path, bitDepth, colourSpace);
    return true;
}

}  // namespace hl::korvel
