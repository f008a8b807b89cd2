// The navigation iterations that start a render, run through the solver's own threads on an
// empty scene under a uniform environment.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "../geometry/shape_scene.h"
#include "korvel/core/engine/korvel_observer.h"
#include "korvel/core/engine/vantor_cpu_dummy.h"
#include "korvel/core/vantor/cpu/solver.h"
#include "korvel_sdk/image.h"
#include "korvel_sdk/input.h"
#include "render_fixture.h"

namespace hl::korvel::vantor::cpu {
namespace {

using test::CameraNodes;
using test::UniformEnvironment;

// Keeps the posted images; can ask for a stop when the first one arrives.
class ImageRecorder : public KorvelObserver {
public:
    void onStarted(const String&) override {}
    void onStatus(const String&, const String&) override {}
    void onError(const String&, const String&) override {}
    void onProgress(const String&, const korvel_sdk::Progress&) override {}
    // The image is stored before the flag is raised, so the image that triggers the stop is itself
    // counted in the list.
    void onImage(const String&, const korvel_sdk::Image& image) override {
        images.push_back(image);
        if (stopOnImage) *stopOnImage = true;
    }
    void onStopping(const String&) override {}
    void onAbort(const String&) override {}
    void onStopped(const String&) override {}
    void doEvents() override {}

    std::vector<korvel_sdk::Image> images;
    // Points at the owner's stop flag while a test wants the stop; null, the default, leaves that
    // flag alone.
    std::atomic<bool>* stopOnImage = nullptr;
};

class NavigationRun : public ::testing::Test {
protected:
    // 20 by 15 pixels divide into 4 by 3 whole cells of 5 by 5, so no partial cell plays a part in
    // these runs.
    static constexpr uint32_t W = 20, H = 15;

    // gtest runs this once per test. The lower-case setUp below is a separate step that a test
    // calls before each render, several times if need be, on the same owner and scene.
    void SetUp() override {
        rig.setUpRig("thinLens");
        ASSERT_TRUE(rig.camera.input("resolution").setVec2({double(W), double(H)}));
        ASSERT_TRUE(rig.step.input("fStop").setReal(1000));
        rig.camera.input("exposureMode").setString("manual");
        Scene& core = *shapes.scene;
        core.activeCamera = &core.thinLensCamera;
        core.activeCamera->update(rig.path, false, false);
        // The loop variable is a reference to the pointer, so the assignment writes into the array
        // itself. The roles then share the one environment held by the fixture.
        for (Environment*& role : core.environment.roles) role = &environment;
        core.renderScene = rig.scene;
        core.cameraNode = rig.camera;
        core.lighting.sdkScene = rig.scene;

        settings = rig.scene.settings(true);
        korvel_sdk::Node pass = rig.scene.createNode("beautyPass", "beauty");
        ASSERT_TRUE(settings.input("beautyPass").setNode(pass));
        owner = std::make_unique<VantorCpuDummy>(false, settings, pass);
        owner->coreScene = &core;
        owner->camera = core.activeCamera;
        owner->scene = rig.scene;
        owner->threadCount = 3;
        owner->subscribe(&recorder);
        ASSERT_TRUE(imagePool.create(2));
    }
    void TearDown() override {
        // Members are destroyed in reverse order, the recorder before the owner. Unsubscribing
        // here takes the observer off while both still exist.
        owner->unsubscribe(&recorder);
        solver().renderThreadPool.release();
    }
    Solver& solver() { return *owner->cpuSolver; }

    // The render's set-up as the driver makes it before navigation.
    void setUp(uint32_t firstShownLevel) {
        shapes.build();
        Solver& s = solver();
        s.readSettings();
        ASSERT_TRUE(s.setUpDevices());
        ASSERT_TRUE(s.setUpRender());
        ASSERT_TRUE(s.samplingState.create({W, H}, {0, 0}, {W, H}, 0, false, false, false));
        // The mode is reset last and on every call, so a second render in the same test starts
        // navigation afresh with its own first shown level.
        s.productionMode.reset(firstShownLevel);
    }
    // Whether every 8-bit pixel of the image is black.
    static bool black(const korvel_sdk::Image& image) {
        // Alpha is not looked at, and a single nonzero colour channel is enough to return false.
        // An image without pixels would count as black.
        const auto* p = image.rgba8();
        for (uint64_t i = 0; i < image.width() * image.height(); ++i) {
            if (p[i].r || p[i].g || p[i].b) return false;
        }
        return true;
    }

    CameraNodes rig;
    korvel_test::ShapeScene shapes;
    UniformEnvironment environment;
    korvel_sdk::Node settings;
    std::unique_ptr<VantorCpuDummy> owner;
    ImageRecorder recorder;
    ThreadRegionPoolT<ThreadRegion> imagePool;
};

TEST_F(NavigationRun, FiveLevelsThenProduction) {
    struct Case {
        // Levels before the first shown one post no image, so the count is 5 - firstShown:
        // starting at 2 leaves levels 2, 3 and 4, three images.
        uint32_t firstShown, images;
    } cases[] = {{0, 5}, {2, 3}, {4, 1}};
    for (const Case& c : cases) {
        // The recorder keeps adding to its list across cases, so it is emptied before each render.
        recorder.images.clear();
        setUp(c.firstShown);
        ASSERT_TRUE(solver().startNavigation(imagePool)) << c.firstShown;
        EXPECT_EQ(solver().productionMode.mode, ProductionMode::PRODUCTION_WARMUP);
        EXPECT_EQ(recorder.images.size(), c.images) << c.firstShown;
        EXPECT_EQ(owner->currentLevel, 0u);
        // Stays at 5 whichever level is shown first: the hidden levels are still rendered.
        EXPECT_EQ(solver().iprIterations, 5u);
        for (const korvel_sdk::Image& image : recorder.images) {
            ASSERT_TRUE(image.isValid());
            EXPECT_FALSE(black(image));
        }
        // Every pixel shows the environment once the last level is in.
        for (uint32_t p = 0; p < W * H; ++p) ASSERT_GT(solver().xyzImage.data[p].y, 0.0f) << p;
    }
}

TEST_F(NavigationRun, AStopDuringTheFirstLevelStillShowsIt) {
    setUp(0);
    // The flag is up before navigation starts, yet level 0 has to finish and post its image. The
    // call then returns false with no iteration counted.
    owner->stopRequested = true;
    EXPECT_FALSE(solver().startNavigation(imagePool));
    ASSERT_EQ(recorder.images.size(), 1u);
    EXPECT_FALSE(black(recorder.images[0]));
    EXPECT_EQ(solver().productionMode.mode, ProductionMode::NAVIGATION);
    EXPECT_EQ(solver().productionMode.iterations, 0u);

    // An image is posted once the next level renders: a stop that arrives with the first
    // image ends navigation after that level, before its image.
    owner->stopRequested = false;
    // The flag and the images still carry the state of the first half of the test and must be
    // cleared before the second run.
    recorder.images.clear();
    recorder.stopOnImage = &owner->stopRequested;
    setUp(1);
    EXPECT_FALSE(solver().startNavigation(imagePool));
    EXPECT_EQ(recorder.images.size(), 1u);
    // Level 0 is hidden and counted, level 1 is counted, and its image goes out while level 2
    // renders. The stop takes effect after level 2, which is neither counted nor shown, hence 2
    // iterations and 1 image.
    EXPECT_EQ(solver().productionMode.iterations, 2u);
}

TEST_F(NavigationRun, LiveLightGroupsShowTheirSumAtTheirMultipliers) {
    korvel_sdk::Node live = rig.scene.createNode("liveLights", "live");
    ASSERT_TRUE(settings.input("liveLights").setNode(live));
    korvel_sdk::Input group = live.input("groups").appendElement();
    ASSERT_TRUE(group.input("elements").appendElement().setNode(rig.camera));
    shapes.scene->lighting.liveLightGroupCount = 1;
    for (const float multiplier : {0.0f, 1.0f}) {
        // Written before setUp, so that the render's set-up already finds the new multiplier.
        group.input("multiplier").setReal(multiplier);
        recorder.images.clear();
        setUp(0);
        Solver& s = solver();
        ASSERT_EQ(s.lightGroupCount, 1u);
        std::fill_n(s.lightGroups[0].xyz.data, W * H, float3{0.5f, 0.5f, 0.5f});
        owner->stopRequested = true;  // the level-0 image only
        EXPECT_FALSE(s.startNavigation(imagePool));
        // Lowered again so that the next multiplier starts from the same state.
        owner->stopRequested = false;
        ASSERT_EQ(recorder.images.size(), 1u);
        // At level 0 every pixel is a cell centre or on a centre's list.
        EXPECT_EQ(black(recorder.images[0]), multiplier == 0.0f) << multiplier;
        // Exact comparison works because both expected values, 0 and 0.5, are exact floats.
        EXPECT_EQ(s.xyzImage.data[0].y, 0.5f * multiplier);
    }
}

}  // namespace
}  // namespace hl::korvel::vantor::cpu
