// Which solver each render pass gets, the settings it receives, and the solver list's rebuilds.
#include <algorithm>

#include "hl/log.h"
#include "korvel/core/engine/korvel.h"
#include "korvel/core/engine/solver_old.h"
#include "korvel/core/engine/vantor_cpu_dummy.h"
#include "korvel/core/reko/reko.h"
#include "korvel/core/runtime/dev_log.h"
#include "korvel/core/scene/scene.h"
#include "korvel_sdk/scene.h"

namespace hl::korvel {

namespace {

using korvel_sdk::Node;

String boolText(bool value) { return value ? String("true") : String("false"); }

bool isBeautyPass(const Node& pass) { return pass.isTypeOf("beautyPass"); }

/// The settings of a beauty pass, in the order they are applied (a later entry wins).
std::vector<SolverSetting> beautyPassSettings(const Node& pass, const String& engineMode,
                                              uint64_t targetLevel, double seconds,
                                              const String& solverName) {
    std::vector<SolverSetting> list;
    // Entries are appended, not replaced, so one name may stand in the list twice; the solver then
    // receives both values in turn and keeps the later one.
    const auto add = [&](const char* name, const String& value) { list.emplace_back(name, value); };
    // The single-precision 0.01 s, compared in double precision.
    add("endingMode", seconds > double(0.01f) ? "timeLimit" : "targetNoiseOrLevel");
    add("renderLevel", String(targetLevel));
    add("renderSeconds", String(seconds));
    add("caustics", pass.input("caustics").asString());
    add("causticsComplexity", String(pass.input("causticsComplexity").asUInt()));
    add("bouncesDiffuse", String(pass.input("bouncesDiffuse").asInt()));
    add("bouncesSpecular", String(pass.input("bouncesSpecular").asInt()));

    // The legacy solver's settings; the CPU solver takes none of them.
    add("rekoMode", "bpt");
    // A pass with the solver name "vosk" carries two rekoMode entries, "bpt" and then "ptmis", and
    // ends with "ptmis".
    if (solverName == "vosk") add("rekoMode", "ptmis");
    add("maxPathDepth", "128");
    add("disableMis", "false");
    add("uniqueUnion", "false");
    add("depthImportanceContribution", "2");
    add("depthRadianceContribution", "1");
    add("includeRenderInfo", "false");
    // These come last so that the pass's own inputs override the fixed values above, including the
    // "ptmis" choice.
    if (pass.isTypeOf("beautyPassDev2")) {
        add("rekoMode", engineMode);
        add("disableMis", boolText(pass.input("disableMis").asBool()));
        add("uniqueUnion", boolText(pass.input("uniqueUnion").asBool()));
        add("depthImportanceContribution", String(pass.input("importanceDepth").asUInt()));
        add("depthRadianceContribution", String(pass.input("radianceDepth").asUInt()));
    }
    return list;
}

}  // namespace

bool Korvel::isInteractive() { return interactive.load(); }

Node Korvel::settingsNode() {
    Node node = coreScene->renderScene.settings(true);
    if (node.isNull()) logError("There is no settings node.");
    return node;
}

// Creates the solver for a pass, or refreshes `existing` in place when one is given. The result is
// not added to the solver list, which is left to the caller. Null means that the pass gets no
// solver.
SolverOld* Korvel::setUpSolver(Node pass, SolverOld* existing) {
    // A solver stays bound to one pass for life. On a mismatch it is returned untouched, with none
    // of the new pass's settings applied.
    if (existing && !(existing->pass == pass)) {
        logError("Attempt to re-initialize solver for pass '%s' with pass '%s'.",
                 existing->passName().buf(), pass.name().buf());
        return existing;
    }
    const Node settings = settingsNode();

    SolverOld* solver = existing;
    std::vector<SolverSetting> list;
    // Only beauty passes get a solver made here. Any other pass keeps the one it came with, or
    // falls through to the null return below.
    if (isBeautyPass(pass)) {
        const String engineMode = pass.hasInput("engineMode", korvel_sdk::AttrType::String)
                                      ? pass.input("engineMode").asString()
                                      : String();
        const uint64_t targetLevel = pass.input("targetLevel").asUInt();
        // The pass input is multiplied by 60 to give seconds: a limit of 5 becomes 300 and selects
        // "timeLimit", while 0 stays under the 0.01 threshold and selects "targetNoiseOrLevel".
        const double seconds = pass.input("timeLimit").asReal() * 60.0;
        const String solverName = pass.input("solver").asString();

        if (existing) {
            // Kept: only its settings and modes are refreshed.
        } else if (isInteractive()) {
            solver = new vantor::cpu::VantorCpuDummy(true, settings, pass);
        } else if (engineMode == "pellam" || solverName == "durnov") {
            // Not counted in refusedPasses, so createSolvers can still succeed with the solvers of
            // the other passes.
            return nullptr;
        } else if (solverName == "vantor") {
            solver = new vantor::cpu::VantorCpuDummy(false, settings, pass);
        } else if (isRasterSolver(solverName)) {
            // The raster solvers are not part of this build; their scenes get no space
            // partition, so no other solver can stand in.
            logError("Pass '%s' asks for the solver '%s', which is not available.",
                     pass.name().buf(), solverName.buf());
            // Counted, so that createSolvers reports failure even when other passes did get a
            // solver.
            ++refusedPasses;
            return nullptr;
        } else {
            // The fallback for every solver name not matched above, "vosk" among them.
            solver = new Reko(pass);
        }
        list = beautyPassSettings(pass, engineMode, targetLevel, seconds, solverName);
    }
    if (!solver) return nullptr;

    for (const SolverSetting& setting : list) solver->applySetting(setting);
    solver->interactive = isInteractive();
    solver->replaceOutputs = replaceOutputs;
    if (displayTransform) solver->sampleBuffer.displayTransform = true;
    {
        // createSolvers already holds startMutex when it calls this, which works only because the
        // mutex is recursive.
        std::lock_guard<std::recursive_mutex> lock(startMutex);
        for (KorvelObserver* observer : observers) solver->subscribe(observer);
    }
    return solver;
}

// Rebuilds the solver list to match the scene's passes, in their order. Solvers of passes still
// present are reused and refreshed, the rest are deleted, and missing ones are created. An
// interactive rebuild ends at the first beauty pass that has its solver.
bool Korvel::createSolvers() {
    std::lock_guard<std::recursive_mutex> lock(startMutex);
    // Must come before the steps below, which delete solvers and change the settings of those that
    // stay.
    stop(true, false);
    {
        std::lock_guard<std::mutex> listLock(solverMutex);
        // A mode switch changes which solver type a pass needs, and setUpSolver never swaps the
        // type of an existing one, so the whole list is dropped.
        if (recreateSolvers) deleteSolversLocked();
        recreateSolvers = false;
    }

    const korvel_sdk::NodeVector passes = coreScene->renderScene.allPasses();
    if (passes.size() == 0) {
        logError("There are no render passes.");
        return false;
    }

    // Keep the solvers of passes that remain; the others go at once.
    std::vector<SolverOld*> kept;
    for (SolverOld* solver : solvers) {
        bool listed = false;
        for (uint64_t i = 0; i < passes.size() && !listed; ++i) listed = passes[i] == solver->pass;
        if (listed) {
            kept.push_back(solver);
        } else {
            delete solver;
        }
    }
    // From here `kept` alone holds the surviving solvers, until each is moved back into the list
    // or deleted at the end.
    solvers.clear();
    refusedPasses = 0;

    const bool ipr = isInteractive();
    uint32_t beautyCount = 0;
    for (uint64_t i = 0; i < passes.size(); ++i) {
        const Node pass = passes[i];
        const bool beauty = isBeautyPass(pass);
        const auto owns = [&](SolverOld* s) { return s->pass == pass; };
        // A pass listed twice gets one solver only.
        if (std::any_of(solvers.begin(), solvers.end(), owns)) {
            if (beauty) ++beautyCount;
            if (beautyCount != 0 && ipr) break;
            continue;
        }
        const auto keptOne = std::find_if(kept.begin(), kept.end(), owns);
        if (keptOne != kept.end()) {
            SolverOld* solver = *keptOne;
            // Taken out of `kept` so that the clean-up after the loop does not delete a solver
            // that is back in use.
            kept.erase(keptOne);
            setUpSolver(pass, solver);
            solvers.push_back(solver);
            if (beauty) ++beautyCount;
            if (beautyCount != 0 && ipr) break;
            continue;
        }
        if (beauty) {
            // Counted before the solver is made, so a beauty pass that gets none still counts
            // towards the messages below.
            ++beautyCount;
        } else if (ipr) {
            continue;
        }
        if (SolverOld* solver = setUpSolver(pass, nullptr)) {
            solvers.push_back(solver);
            if (ipr) break;
        }
    }
    // Solvers are left over when an interactive rebuild stops early, before reaching their passes.
    for (SolverOld* solver : kept) delete solver;

    if (beautyCount >= 2) {
        logWarning("Rendering more than one beauty pass.");
    } else if (beautyCount == 0 && ipr) {
        logError("IPR requires at least one beauty pass.");
    }
    // A pass refused for want of its solver fails the render rather than leaving it out.
    return !solvers.empty() && refusedPasses == 0;
}

// Takes no lock itself; both callers hold startMutex.
void Korvel::deleteSolversLocked() {
    for (SolverOld* solver : solvers) {
        if (!solver->hasEnded()) {
            logDevWarning("Deleting solver '%s' before it has ended.", solver->passName().buf());
        }
        // Needs the solver's scene, pass and hash, so it runs before the delete. With 100
        // iterations in a valid main file and 250 in a valid temporary one, the temporary file
        // becomes the main one.
        solver->recoverKsiTempFile();
        delete solver;
    }
    solvers.clear();
}

void Korvel::deleteSolvers() {
    std::lock_guard<std::recursive_mutex> lock(startMutex);
    deleteSolversLocked();
}

// Replaces the solver of one pass with a fresh one and starts only that.
bool Korvel::reRender(const String& passName, uint64_t sceneHash) {
    stop(true, false);
    const Node pass = coreScene->renderScene.findNode(passName);
    SolverOld* old = pass.isNull() ? nullptr : findSolver(passName);
    if (!old) {
        logError("Cannot find solver for pass '%s'.", passName.buf());
        return false;
    }
    const auto at = std::find(solvers.begin(), solvers.end(), old);
    // Kept as an index because the erase invalidates the iterator. Replacing B in A, B, C leaves
    // A, C, and inserting at 1 restores the order.
    const size_t position = static_cast<size_t>(at - solvers.begin());
    solvers.erase(at);
    // The old solver goes before its successor exists, so if the set-up below fails the pass is
    // left without one.
    delete old;

    SolverOld* solver = setUpSolver(pass, nullptr);
    if (!solver) {
        logError("Cannot create solver for pass '%s'.", passName.buf());
        return false;
    }
    solvers.insert(solvers.begin() + static_cast<std::ptrdiff_t>(position), solver);
    return runner.start(solver, {}, coreScene, sceneHash);
}

void Korvel::enableInteractiveMode() {
    std::lock_guard<std::mutex> lock(solverMutex);
    if (interactive) return;
    interactive = true;
    // Existing solvers stay as they are until the next createSolvers. Calling this when already
    // interactive returns early and forces no rebuild.
    recreateSolvers = true;
    coreScene->interactive = 1;
}

void Korvel::disableInteractiveMode() {
    std::lock_guard<std::mutex> lock(solverMutex);
    if (!interactive) return;
    interactive = false;
    recreateSolvers = true;
    coreScene->interactive = 0;
}

bool Korvel::interactiveModeEnabled() { return isInteractive(); }

void Korvel::enableDisplayTransform() {
    // The flag serves solvers set up later, and the loop updates those that already exist.
    displayTransform = true;
    for (SolverOld* solver : solvers) solver->sampleBuffer.displayTransform = true;
}

void Korvel::disableDisplayTransform() {
    displayTransform = false;
    for (SolverOld* solver : solvers) solver->sampleBuffer.displayTransform = false;
}

SolverOld* Korvel::findSolver(const String& passName) const {
    if (passName.isEmpty()) return nullptr;
    for (SolverOld* solver : solvers) {
        // Matches by the node's current name and returns the first hit, whereas createSolvers
        // compares the nodes themselves.
        if (solver->pass.name() == passName) return solver;
    }
    return nullptr;
}

SolverOld* Korvel::findSolver(Node pass) const { return findSolver(pass.name()); }

SolverOld* Korvel::beautyPassSolver() const {
    if (solvers.empty()) return nullptr;
    return findSolver(coreScene->renderScene.beautyPass());
}

std::vector<SolverOld*> Korvel::extraPassSolvers() const {
    std::vector<SolverOld*> found;
    if (solvers.empty()) return found;
    const korvel_sdk::NodeVector passes = coreScene->renderScene.extraPasses();
    for (uint64_t i = 0; i < passes.size(); ++i) {
        // Extra passes without a solver are left out, so the result can be shorter than the
        // scene's list, though in the same order.
        if (SolverOld* solver = findSolver(passes[i])) found.push_back(solver);
    }
    return found;
}

}  // namespace hl::korvel
