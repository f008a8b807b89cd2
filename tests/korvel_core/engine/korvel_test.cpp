// The engine object: which passes get which solver, the list's rebuilds, the runner's runs
// and stops, and pass image requests.
#include "korvel/core/engine/korvel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "engine_test_support.h"
#include "korvel/core/engine/vantor_cpu_dummy.h"
#include "korvel/core/reko/reko.h"
#include "korvel/core/runtime/thread.h"
#include "korvel/core/scene/scene.h"
#include "korvel/core/vantor/cpu/solver.h"
#include "korvel_sdk/korvel_sdk.h"
#include "tests/support/slowdown.h"
#include "../runtime/log_capture.h"

namespace korvel_engine_test {
namespace {

using hl::korvel::Korvel;
using hl::korvel::SolverOld;
using hl::korvel::vantor::cpu::VantorCpuDummy;
using hl::korvel_sdk::Node;

// Holds a scene with one linked beauty pass and an engine object that renders from it. Tests
// needing a fresh engine object make their own and give it the same scene, so edits through
// `beauty` and `settings` reach whichever object next runs createSolvers().
class KorvelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sdk.loadDefs(""));
        settings = sdk.settings(true);
        beauty = addPass("beautyPass", "beauty");
        ASSERT_TRUE(settings.input("beautyPass").setNode(beauty));
        // This shares the scene's nodes: tests change `beauty` afterwards and the next
        // createSolvers() sees the new value.
        korvel.coreScene->renderScene = sdk;
    }

    // Creates the node only. It is not in the pass list until it is linked as the beauty pass or
    // given to addExtra(). The check is an EXPECT because ASSERT cannot be used in a function that
    // returns a value.
    Node addPass(const char* type, const char* name) {
        Node pass = sdk.createNode(type, name);
        EXPECT_FALSE(pass.isNull()) << type;
        return pass;
    }
    void addExtra(const Node& pass) {
        EXPECT_TRUE(settings.input("extraPasses").appendElement().setNode(pass));
    }
    std::vector<std::string> solverPasses() const {
        std::vector<std::string> names;
        for (SolverOld* s : korvel.solvers) names.push_back(s->passName().buf());
        return names;
    }
    // Polls about once a millisecond, for at least 5000 rounds scaled by the slowdown. The
    // condition is evaluated once more at the end, so it must stay true once reached. A failure
    // leaves this helper but not the calling test.
    static void waitFor(const std::function<bool()>& done) {
        for (int i = 0; i < 5000 * korvel_test::kSlowdown && !done(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(done());
    }

    hl::korvel_sdk::Scene sdk;
    Node settings, beauty;
    // Declared last so that it is destroyed first, while the scene and the nodes its solvers refer
    // to still exist.
    Korvel korvel;
};

TEST_F(KorvelTest, ConstructionAndEmptyQueries) {
    // SetUp() depends on this: it writes to coreScene straight after construction.
    EXPECT_NE(korvel.coreScene, nullptr);
    EXPECT_EQ(korvel.runner.state, Korvel::Runner::Finished);
    EXPECT_EQ(korvel.solverCount(), 0u);
    EXPECT_EQ(korvel.beautyPassSolver(), nullptr);
    EXPECT_TRUE(korvel.extraPassSolvers().empty());
    EXPECT_FALSE(korvel.interactiveModeEnabled());
    // A runner that never ran: a waiting stop returns at once.
    korvel.stop(true, true);
    EXPECT_EQ(korvel.runner.state, Korvel::Runner::Finished);
}

TEST_F(KorvelTest, SolverChoiceBySolverNameAndMode) {
    struct Case {
        const char* solver;
        bool interactive;
        bool created;
        const char* error;  // a logged error, or null
    };
    // "corin" appears twice to show that the mode outweighs the name: it makes the legacy solver
    // normally and the CPU one in interactive mode.
    const Case cases[] = {
        {"vantor", false, true, nullptr},
        {"durnov", false, false, nullptr},
        {"corin", false, true, nullptr},
        {"anything", false, true, nullptr},
        {"talzen-rt", false, false, "Pass 'beauty' asks for the solver 'talzen-rt'"},
        {"corin", true, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.solver);
        // A new object for each case, since a rebuild in the same mode would keep the solver
        // chosen for the case before.
        Korvel k;
        k.coreScene->renderScene = sdk;
        ASSERT_TRUE(beauty.input("solver").setString(c.solver));
        if (c.interactive) k.enableInteractiveMode();
        korvel_test::LogCapture log;
        EXPECT_EQ(k.createSolvers(), c.created);
        // An ASSERT, because the code below indexes solvers[0] whenever a solver was expected.
        ASSERT_EQ(k.solverCount(), c.created ? 1u : 0u);
        // Outside interactive mode every name but the CPU core's and the refused ones makes
        // the legacy solver.
        const bool legacy = c.created && !c.interactive && std::string(c.solver) != "vantor";
        if (legacy) {
            EXPECT_NE(dynamic_cast<hl::korvel::Reko*>(k.solvers[0]), nullptr);
            EXPECT_EQ(k.beautyPassSolver(), k.solvers[0]);
        } else if (c.created) {
            auto* cpu = dynamic_cast<VantorCpuDummy*>(k.solvers[0]);
            ASSERT_NE(cpu, nullptr);
            EXPECT_EQ(cpu->interactive, c.interactive);
            // The wrapper and the CPU solver inside it each carry the flag, and the two have to
            // agree.
            EXPECT_EQ(cpu->cpuSolver->interactive, c.interactive);
            EXPECT_EQ(k.beautyPassSolver(), cpu);
        }
        // For "durnov" the refusal alone is checked, not whether anything was logged.
        if (c.error) {
            EXPECT_TRUE(logged(log, c.error));
        }
    }
}

TEST_F(KorvelTest, BeautyPassSettingsReachTheSolver) {
    struct Case {
        double minutes;
        uint32_t endingMode;  // 1 level or noise, 2 time
        float seconds;
    };
    // The limit is given in minutes and kept in seconds: 0.5 / 60 becomes 0.5 and selects ending
    // by time. 0.0001 becomes 0.006, which is still stored but is too short to count as a limit,
    // so the mode stays 1.
    const Case cases[] = {{0.5 / 60.0, 2, 0.5f}, {0.0, 1, 0.0f}, {0.0001, 1, 0.006f}};
    ASSERT_TRUE(beauty.input("bouncesDiffuse").setInt(7));
    ASSERT_TRUE(beauty.input("caustics").setString("none"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.minutes);
        ASSERT_TRUE(beauty.input("timeLimit").setReal(c.minutes));
        Korvel k;
        k.coreScene->renderScene = sdk;
        ASSERT_TRUE(k.createSolvers());
        const SolverOld::Settings& s = k.solvers[0]->settings;
        EXPECT_EQ(s.endingMode, c.endingMode);
        EXPECT_NEAR(s.renderSeconds, c.seconds, 1e-4);
        EXPECT_EQ(s.bouncesDiffuse, 7);
        // The text "none" is stored as the number 4.
        EXPECT_EQ(s.caustics, 4u);
    }
}

TEST_F(KorvelTest, PassListWalk) {
    const Node second = addPass("beautyPass", "second");
    const Node albedo = addPass("albedoPass", "albedo");
    // Listed ahead of the second beauty pass, yet it gets no solver, so solver positions do not
    // match positions in the pass list.
    addExtra(albedo);
    addExtra(second);
    addExtra(second);  // listed twice

    korvel_test::LogCapture log;
    ASSERT_TRUE(korvel.createSolvers());
    // The linked beauty pass comes first, then the extras; the pass listed twice has one solver.
    EXPECT_EQ(solverPasses(), (std::vector<std::string>{"beauty", "second"}));
    EXPECT_TRUE(logged(log, "Rendering more than one beauty pass."));
    EXPECT_EQ(korvel.findSolver("second"), korvel.solvers[1]);
    EXPECT_EQ(korvel.findSolver(second), korvel.solvers[1]);
    EXPECT_EQ(korvel.findSolver(""), nullptr);
    EXPECT_EQ(korvel.findSolver("albedo"), nullptr);
    // This query follows the list entries rather than the solvers, so the repeated pass gives its
    // solver twice and the albedo pass gives nothing.
    EXPECT_EQ(korvel.extraPassSolvers(),
              (std::vector<SolverOld*>{korvel.solvers[1], korvel.solvers[1]}));

    // Interactive: only the first beauty pass.
    korvel.enableInteractiveMode();
    EXPECT_TRUE(korvel.coreScene->interactive);
    ASSERT_TRUE(korvel.createSolvers());
    // The solver of "second" left the list in this rebuild.
    EXPECT_EQ(solverPasses(), std::vector<std::string>{"beauty"});

    // Without passes the list stays as it was.
    ASSERT_TRUE(settings.input("beautyPass").setNode(Node()));
    // Passes come from both the beauty link and the extras, so both have to be emptied to reach
    // the error.
    ASSERT_TRUE(settings.input("extraPasses").clearInputs());
    korvel_test::LogCapture log2;
    EXPECT_FALSE(korvel.createSolvers());
    EXPECT_TRUE(logged(log2, "There are no render passes."));
    EXPECT_EQ(korvel.solverCount(), 1u);
}

TEST_F(KorvelTest, RebuildsKeepSolversUnlessTheModeChanged) {
    ASSERT_TRUE(korvel.createSolvers());
    // Accumulated state marks the object: a kept solver keeps it.
    korvel.solvers[0]->totalSamples = 42;
    ASSERT_TRUE(beauty.input("bouncesDiffuse").setInt(3));
    ASSERT_TRUE(korvel.createSolvers());
    ASSERT_EQ(korvel.solverCount(), 1u);
    // The surviving 42 shows that the object was kept, and the bounce count of 3 below that its
    // settings were read again.
    EXPECT_EQ(korvel.solvers[0]->totalSamples, 42u);
    EXPECT_EQ(korvel.solvers[0]->settings.bouncesDiffuse, 3);

    korvel.enableInteractiveMode();
    korvel.enableInteractiveMode();  // no second switch
    ASSERT_TRUE(korvel.createSolvers());
    // Zero samples means a new object: a solver is made for one mode and is replaced when the mode
    // changes.
    EXPECT_EQ(korvel.solvers[0]->totalSamples, 0u);
    EXPECT_TRUE(korvel.solvers[0]->interactive);
    // Marks the new solver to check that one rebuild uses up the mode change. If it stayed
    // pending, the next createSolvers() would throw away the samples again.
    korvel.solvers[0]->totalSamples = 5;
    ASSERT_TRUE(korvel.createSolvers());
    EXPECT_EQ(korvel.solvers[0]->totalSamples, 5u);

    korvel.disableInteractiveMode();
    ASSERT_TRUE(korvel.createSolvers());
    // Leaving interactive mode replaces the solver just as entering it did.
    EXPECT_EQ(korvel.solvers[0]->totalSamples, 0u);
    EXPECT_FALSE(korvel.solvers[0]->interactive);

    korvel.deleteSolvers();
    EXPECT_EQ(korvel.solverCount(), 0u);
}

TEST_F(KorvelTest, DisplayTransformAndObserversReachEverySolver) {
    Recorder recorder, late;
    korvel.subscribe(&recorder);
    korvel.subscribe(&recorder);
    korvel.subscribe(nullptr);
    // The repeated subscription and the null one leave no trace; a second entry would deliver each
    // event twice.
    EXPECT_EQ(korvel.observers, std::vector<KorvelObserver*>{&recorder});
    ASSERT_TRUE(korvel.createSolvers());
    SolverOld* solver = korvel.solvers[0];
    // The recorder subscribed before any solver existed, so createSolvers() has to hand existing
    // observers to new solvers. The late one below tests the other order.
    EXPECT_EQ(solver->observerCount(), 1u);
    korvel.subscribe(&late);
    EXPECT_EQ(solver->observerCount(), 2u);
    korvel.unsubscribe(&late);
    EXPECT_EQ(solver->observerCount(), 1u);
    EXPECT_EQ(korvel.observers, std::vector<KorvelObserver*>{&recorder});
    korvel.disableDisplayTransform();
    EXPECT_FALSE(solver->sampleBuffer.displayTransform);
    korvel.enableDisplayTransform();
    EXPECT_TRUE(solver->sampleBuffer.displayTransform);

    // The list takes over the raw pointer, so the test does not delete the solver.
    korvel.solvers.push_back(new TestSolver(addPass("beautyPass", "other")));
    // Gives a solver added by hand what createSolvers() gives its own, here the recorder as its
    // single observer.
    korvel.setUpSolver(korvel.solvers[1]->pass, korvel.solvers[1]);
    EXPECT_TRUE(korvel.solvers[1]->sampleBuffer.displayTransform);
    EXPECT_EQ(korvel.solvers[1]->observerCount(), 1u);

    // A solver handed another pass is left as it was.
    korvel_test::LogCapture log;
    // The solver comes back even though it was refused the new pass, so the return value does not
    // tell success from refusal; the log does.
    EXPECT_EQ(korvel.setUpSolver(beauty, korvel.solvers[1]), korvel.solvers[1]);
    EXPECT_TRUE(logged(log, "Attempt to re-initialize solver for pass 'other' with pass 'beauty'."));
    // The recorder is a local and goes before the fixture's engine object, which must not be left
    // holding a pointer to it.
    korvel.unsubscribe(&recorder);
    EXPECT_TRUE(korvel.observers.empty());
    EXPECT_EQ(korvel.solvers[1]->observerCount(), 0u);
}

TEST_F(KorvelTest, RunnerRunsFirstSolverFirstAndStopsAfterAFailure) {
    auto* a = new RunSolver(beauty, RunSolver::Ends::AtOnce);
    auto* failing = new RunSolver(addPass("beautyPass", "b"), RunSolver::Ends::Failing);
    auto* c = new RunSolver(addPass("beautyPass", "c"), RunSolver::Ends::AtOnce);
    // The list only gives the solvers an owner; what runs, and in which order, is decided by the
    // arguments of runner.start().
    korvel.solvers = {a, failing, c};

    // Without a first solver there is nothing to run, and the call is refused.
    EXPECT_FALSE(korvel.runner.start(nullptr, {}, korvel.coreScene, 0));
    EXPECT_TRUE(korvel.runner.start(a, {failing, c}, korvel.coreScene, 7));
    waitFor([&] { return korvel.runner.state == Korvel::Runner::Finished; });
    EXPECT_EQ(a->starts, 1);
    EXPECT_EQ(failing->starts, 1);
    // The failure of the second solver ended the run before this one's turn.
    EXPECT_EQ(c->starts, 0);
    EXPECT_TRUE(korvel.runner.runFailed);

    // A new run clears the failure; the first solver keeps its place when listed.
    failing->ends = RunSolver::Ends::AtOnce;
    // The order is now a, failing, c, although c is passed as the first solver.
    EXPECT_TRUE(korvel.runner.start(c, {a, failing, c}, korvel.coreScene, 7));
    // Finished could still be the state left by the previous run. The start of c, which had not
    // run before, ties the wait to this one.
    waitFor([&] { return korvel.runner.state == Korvel::Runner::Finished && c->starts == 1; });
    EXPECT_EQ(a->starts, 2);
    EXPECT_EQ(failing->starts, 2);
}

TEST_F(KorvelTest, StopAndAbortForwardOnceAndStartNoFurtherSolver) {
    for (const bool abort : {false, true}) {
        SCOPED_TRACE(abort);
        Korvel k;
        k.coreScene->renderScene = sdk;
        auto* first = new RunSolver(beauty, RunSolver::Ends::OnStop);
        // This one would end at once if started, so its start count shows whether the runner went
        // on after the stop.
        auto* next = new RunSolver(addPass("beautyPass", "next"), RunSolver::Ends::AtOnce);
        k.solvers = {first, next};
        Recorder recorder;
        first->subscribe(&recorder);
        ASSERT_TRUE(k.runner.start(first, {next}, k.coreScene, 0));
        // The run is marked started after the start call returns; a stop before that is told
        // only then, and this solver ends at the stop, perhaps before.
        waitFor([&] { return first->started.load(); });
        EXPECT_EQ(k.runner.state, Korvel::Runner::Running);
        // The first argument makes the call wait for the run to end, which is why the state and
        // events can be checked right after it.
        k.stop(true, abort);
        EXPECT_EQ(k.runner.state, Korvel::Runner::Finished);
        EXPECT_TRUE(first->hasEnded());
        EXPECT_EQ(next->starts, 0);
        const std::vector<std::string> events = recorder.take();
        // An abort is told in addition to the stop, not in its place: "stopping" comes once in
        // both rounds, "abort" only in the second.
        EXPECT_EQ(std::count(events.begin(), events.end(), "stopping beauty"), 1);
        EXPECT_EQ(std::count(events.begin(), events.end(), "abort beauty"), abort ? 1 : 0);
        // The recorder is declared after k and so is destroyed before it; the solver must let go
        // of it first.
        first->unsubscribe(&recorder);
    }
}

TEST_F(KorvelTest, DestructionStopsARunningRenderFirst) {
    // Held by pointer so that the test can destroy it while the recorder is still alive to receive
    // the last events.
    auto k = std::make_unique<Korvel>();
    k->coreScene->renderScene = sdk;
    auto* solver = new RunSolver(beauty, RunSolver::Ends::OnStop);
    Recorder recorder;
    solver->subscribe(&recorder);
    k->solvers = {solver};
    ASSERT_TRUE(k->runner.start(solver, {}, k->coreScene, 0));
    // Without this wait the object could be destroyed before the run is marked started, and the
    // test would not cover a running render.
    waitFor([&] { return solver->started.load(); });
    k.reset();
    // The run was asked to stop and ended before its solver went.
    const std::vector<std::string> events = recorder.take();
    EXPECT_NE(std::find(events.begin(), events.end(), "stopping beauty"), events.end());
    // Nothing may follow the end of the run, since the solver is deleted after it.
    EXPECT_EQ(events.back(), "stopped beauty");
}

TEST_F(KorvelTest, ReRenderReplacesOnePassSolver) {
    korvel_test::LogCapture log;
    EXPECT_FALSE(korvel.reRender("nowhere", 0));
    EXPECT_TRUE(logged(log, "Cannot find solver for pass 'nowhere'."));

    auto* old = new RunSolver(beauty, RunSolver::Ends::AtOnce);
    korvel.solvers = {old};
    // A solver name that is refused, so the old solver can be removed but no new one made.
    ASSERT_TRUE(beauty.input("solver").setString("durnov"));
    EXPECT_FALSE(korvel.reRender("beauty", 0));
    EXPECT_TRUE(logged(log, "Cannot create solver for pass 'beauty'."));
    // The old solver goes before its replacement is attempted, so a failed call leaves the pass
    // with none, and `old` must not be used from here on.
    EXPECT_EQ(korvel.solverCount(), 0u);
}

TEST_F(KorvelTest, WriteImageNowOrWithTheNextImage) {
    korvel_test::LogCapture log;
    // The scene has this pass, but no solver exists yet, and that is what makes it count as
    // non-existent here.
    EXPECT_FALSE(korvel.writeImage("beauty", "/tmp/x.png", 8, "sRGB"));
    EXPECT_TRUE(logged(log, "Cannot write image for non-existent pass 'beauty'."));

    auto* solver = new RunSolver(beauty, RunSolver::Ends::AtOnce);
    korvel.solvers = {solver};
    // Not run yet: stored for the next posted image.
    EXPECT_TRUE(korvel.writeImage("beauty", "/tmp/x.png", 16, "sRGB"));
    // Nothing was written during the call; the request waits in pendingWrite with its pass, path
    // and bit depth.
    EXPECT_TRUE(solver->written.empty());
    EXPECT_TRUE(solver->pendingWrite.pass == beauty);
    EXPECT_EQ(std::string(solver->pendingWrite.path.buf()), "/tmp/x.png");
    EXPECT_EQ(solver->pendingWrite.bitDepth, 16u);

    // Ended: written at once; an unknown name reaches the writer as an empty node.
    solver->markEnded();
    EXPECT_TRUE(korvel.writeImage("beauty", "/tmp/y.png", 8, "sRGB"));
    EXPECT_EQ(solver->written, "beauty /tmp/y.png");
    // Once a solver exists an unknown name is no longer refused: the call goes to the beauty
    // pass's solver and returns true, with only the node left empty.
    EXPECT_TRUE(korvel.writeImage("unknown", "/tmp/z.png", 8, "sRGB"));
    EXPECT_EQ(solver->written, " /tmp/z.png");
}

}  // namespace
}  // namespace korvel_engine_test
