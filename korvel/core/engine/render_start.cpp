// Readying the render scene for a run and starting it: compile, space partition, process
// priority, and the image updates of one pass.
#include <chrono>
#include <cstring>
#include <thread>

#include "hl/log.h"
#include "hl/os.h"
#include "hl/platform/cpu.h"
#include "korvel/core/engine/korvel.h"
#include "korvel/core/engine/solver_old.h"
#include "korvel/core/geometry/ground_surface.h"
#include "korvel/core/runtime/dev_log.h"
#include "korvel/core/runtime/thread.h"
#include "korvel/core/scene/scene.h"
#include "korvel_sdk/scene.h"

namespace hl::korvel {

namespace {

constexpr std::chrono::milliseconds kPartitionPoll(10);
constexpr std::chrono::milliseconds kQuietPoll(1);
const char* const kPartitionLabel = "Space Partition";

// The raster solvers trace nothing, so their scenes get no space partition.
bool rastersOnly(korvel_sdk::Scene scene) {
    const korvel_sdk::NodeVector passes = scene.allPasses();
    for (uint64_t i = 0; i < passes.size(); ++i) {
        if (passes[i].isTypeOf("beautyPass") && isRasterSolver(passes[i].input("solver").asString())) {
            return true;
        }
    }
    return false;
}

bool onlyCameraMoveAndGeometry(const UpdateFlags& flags) {
    UpdateFlags expected;
    expected.cameraXform = true;
    expected.geometry = true;
    return std::memcmp(&flags, &expected, sizeof flags) == 0;
}

// Nice values for the settings' priority texts; anything else runs below normal.
int niceFor(const String& priority) {
    if (priority == "normal") return 0;
    if (priority == "high") return -5;
    return 10;
}

}  // namespace

bool isRasterSolver(const String& solver) {
    return solver == "talzen-production" || solver == "talzen-ipr" || solver == "talzen-rt";
}

bool Korvel::start(UpdateFlags flags, uint64_t sceneHash) {
    Scene& scene = *coreScene;

    bool compileAsksRebuild = false;
    if (!onlySet(flags, &UpdateFlags::xforms)) {
        if (!scene.compile(flags, compileAsksRebuild)) {
            if (compileAsksRebuild) partitionRebuildPending = true;
            logError("The scene cannot be prepared.");
            return false;
        }
    }

    const bool rebuild = flags.geometry || flags.groundPlane || flags.xforms || flags.visibility ||
                         partitionRebuildPending || compileAsksRebuild;
    SpacePartition& partition = scene.spacePartition;

    if (!rastersOnly(scene.renderScene)) {
        if (rebuild) {
            logDev("Create space partition.");
            if (!partition.buildAsync(scene)) return false;

            if (onlyCameraMoveAndGeometry(flags)) {
                // A camera move answers at once: no progress and no events. The render threads
                // still must not query a partition under construction.
                while (partition.waitWhileBuilding(kQuietPoll)) {
                }
                if (partition.isCancelRequested()) return false;
            } else {
                float last = -1.0f;
                while (partition.isBuilding()) {
                    {
                        std::lock_guard<std::recursive_mutex> lock(startMutex);
                        // An observer may change the list from its events.
                        const std::vector<KorvelObserver*> current = observers;
                        for (KorvelObserver* observer : current) observer->doEvents();
                    }
                    // Woken by the build's end, so the render starts as soon as it can.
                    partition.waitWhileBuilding(kPartitionPoll);
                    if (partition.isCancelRequested()) {
                        partition.postProgress(kPartitionLabel, 0.0);
                        return false;
                    }
                    const float fraction = partition.progress.load();
                    if (fraction >= last + 0.005f) {
                        partition.postProgress(kPartitionLabel, fraction);
                        last = fraction;
                    }
                }
            }
        }

        partition.clipPlanes = &scene.clipPlanes;
        Intersector* ground = scene.firstIntersector();
        Instance* groundInstance = scene.firstInstance();
        const bool hasGround = ground && groundInstance;
        partition.groundSurface = hasGround ? static_cast<GroundSurface*>(ground) : nullptr;
        partition.groundInstance = hasGround ? groundInstance : nullptr;
        partitionRebuildPending = false;
    }

    setProcessPriority();
    return runner.start(beautyPassSolver(), extraPassSolvers(), coreScene, sceneHash);
}

void Korvel::setProcessPriority() {
    std::lock_guard<std::mutex> lock(solverMutex);
    if (!hl::os::useHighPriority()) return;
    String priority = "low";
    const korvel_sdk::Node settings = coreScene->renderScene.settings(true);
    if (!settings.isNull()) priority = settings.input("priority").asString().toLower(true);
    if (interactive) priority = "low";
    logDev("Setting process priority to '%s'.", priority.buf());
    // Raising the priority needs privileges; without them the process keeps its own.
    hl::platform::setProcessNice(niceFor(priority));
}

std::thread Korvel::updatePassImages(const String& passName) {
    sceneWorkDone = false;
    const auto work = [this, passName] {
        if (!passName.isEmpty()) {
            std::vector<SolverOld*> named;
            {
                std::lock_guard<std::mutex> lock(solverMutex);
                for (SolverOld* solver : solvers) {
                    if (solver->passName() == passName) named.push_back(solver);
                }
            }
            // Without the lock: the image observers may call back into the engine object.
            for (SolverOld* solver : named) solver->requestImageUpdate();
        }
        sceneWorkDone = true;
    };
    std::thread worker;
    if (!startThread(worker, work)) work();
    return worker;
}

}  // namespace hl::korvel
