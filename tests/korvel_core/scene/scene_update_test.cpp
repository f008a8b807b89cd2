// The scene update driver and render preparation: binding to the caller's scene or a copy, the
// shortcuts, the modifier pass, the combined failure line and the preparation's device and
// messages.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "../camera/camera_rig.h"
#include "../runtime/log_capture.h"
#include "hl/os.h"
#include "korvel/core/geometry/cylinder_surface.h"
#include "korvel/core/scene/scene.h"

namespace hl::korvel {
namespace {

using korvel_sdk::Node;

// The rig's camera under the world with a sphere beside it and a ground plane, named by the
// settings; the evaluation test module adds a modifier that reports chosen bits.
class Driver : public korvel_core_test::CameraRig {
protected:
    // The evaluation library has to be loaded before a test creates a keModifier. The sphere hangs
    // under the same top node as the camera, and the ground plane is reached through the settings
    // input instead of a parent.
    void SetUp() override {
        setUpRig("thinLens");
        setenv("KORVEL_NODES_DIR", KORVEL_TEST_KNL_DIR, 1);
        const std::string lib = std::string(KORVEL_TEST_KNL_DIR) + "/knd_evallib.knl";
        ASSERT_TRUE(scene.loadDefs(hl::String(lib.c_str())));
        // The environment belongs to the whole process, so the variable is dropped once the
        // definitions are loaded and does not carry over into later tests.
        unsetenv("KORVEL_NODES_DIR");
        settings = scene.settings(true);
        ASSERT_TRUE(top.parentTo(scene.world(true)));
        ASSERT_TRUE(settings.input("camera").setNode(camera));
        ball = scene.createNode("sphere", "ball");
        ASSERT_TRUE(ball.parentTo(top));
        ASSERT_TRUE(settings.input("groundPlane").setNode(scene.createNode("groundPlane", "")));
        // Binding the scene directly, without update(), lets applyUpdates see the edits a test
        // makes to its nodes afterwards.
        rs.renderScene = scene;
    }
    // The modifier is not parented anywhere; the driver has to find it without a path from the
    // world. After a run its "seen" input holds the report word as it stood when its turn came.
    Node modifier(const char* name, int64_t priority, int64_t reports) {
        Node m = scene.createNode("keModifier", name);
        EXPECT_TRUE(m.input("priority").setInt(priority));
        EXPECT_TRUE(m.input("reports").setInt(reports));
        return m;
    }
    // The driver's result with its error lines.
    bool apply(UpdateFlags& flags, std::string& errors, bool force = false) {
        // The capture lives for this one call, so it holds the messages of a single update. Flags
        // are both input and output: the driver sets and clears fields. Error lines are appended
        // to the string, so a test that passes the same string twice also sees the lines of the
        // earlier call.
        korvel_test::LogCapture log;
        const bool ok = rs.applyUpdates(flags, force);
        for (const auto& m : log.messages()) {
            if (m.type == hl::LogType::Error) errors += m.text + "\n";
        }
        return ok;
    }
    // The ground plane's shape sits in slot 0. The size is tested first because the list may still
    // be empty before any update has run. Once filled, the slot stays filled between updates, so a
    // true result tells nothing about which update built it.
    bool groundBuilt() const { return rs.intersectors.size && rs.intersectors[0]; }
    // The instance placing the sphere; null when the geometry pass has not placed it.
    const Instance* ballInstance() const {
        // Scene placements start at index 10; the slots below are reserved. Entries may be null,
        // so each is checked before its path is read.
        for (uint64_t i = 10; i < rs.instances.size; ++i) {
            const Instance* inst = rs.instances[i];
            if (inst && inst->path.leaf() == ball) return inst;
        }
        return nullptr;
    }

    Node settings, ball;
    Scene rs;
};

// An unmarked scene is copied: the copy has undo and events off while the caller's scene keeps its
// events. Once the marker node type is defined, the same call binds the caller's scene itself.
TEST_F(Driver, BindsTheCallersSceneOnlyWhenItIsMarkedShared) {
    ASSERT_TRUE(rs.update(scene));
    EXPECT_NE(rs.renderScene, scene);
    // The copy holds nodes of its own, so the cameras are compared by name and not by handle.
    EXPECT_EQ(rs.renderScene.camera().name(), camera.name());
    EXPECT_FALSE(rs.renderScene.undoEnabled());
    EXPECT_FALSE(rs.renderScene.eventsEnabled());
    EXPECT_TRUE(scene.eventsEnabled());
    // Later edits of the caller's scene do not reach the copy.
    ASSERT_TRUE(scene.createNode("xform", "late").parentTo(scene.world()));
    EXPECT_FALSE(scene.firstPathTo(hl::String("late")).isNull());
    EXPECT_TRUE(rs.renderScene.firstPathTo(hl::String("late")).isNull());

    ASSERT_FALSE(scene.defineNode("__cli__shared__scene__").isNull());
    ASSERT_TRUE(rs.update(scene));
    EXPECT_EQ(rs.renderScene, scene);
    // Now that both handles mean one scene, the switches turned off for rendering are off for the
    // caller as well.
    EXPECT_FALSE(scene.undoEnabled());
    EXPECT_FALSE(scene.eventsEnabled());
}

TEST_F(Driver, CameraAndLiveLightShortcutsRunNothingElse) {
    struct Case {
        const char* what;
        bool camera, cameraXform, liveLights;
    };
    const Case cases[] = {
        {"camera", true, false, false},
        {"camera transform", false, true, false},
        {"both", true, true, false},
        {"live lights", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One render scene serves all the cases, so the camera is cleared first; otherwise a
        // camera found by an earlier case would hide a step that did not run.
        rs.cameraNode = Node();
        UpdateFlags flags;
        flags.camera = c.camera;
        flags.cameraXform = c.cameraXform;
        flags.liveLights = c.liveLights;
        std::string errors;
        EXPECT_TRUE(apply(flags, errors));
        EXPECT_EQ(errors, "");
        // The three camera cases must find the camera and the live-light case must leave it null,
        // so a single comparison covers both outcomes.
        EXPECT_EQ(rs.cameraNode.isNull(), c.liveLights);
        // The settings do name a ground plane, so an empty slot 0 shows that the shortcut ended
        // before the ground step.
        EXPECT_FALSE(groundBuilt());
    }
}

TEST_F(Driver, ACameraShortcutFailureHasItsOwnLineOutsideInteractiveMode) {
    // Setting a null node disconnects the camera, which makes the camera lookup fail.
    ASSERT_TRUE(settings.input("camera").setNode(Node()));
    for (const bool interactive : {false, true}) {
        SCOPED_TRACE(interactive);
        rs.interactive = interactive;
        UpdateFlags flags;
        flags.cameraXform = true;
        std::string errors;
        EXPECT_FALSE(apply(flags, errors));
        // Interactive mode drops just the summary line. The lookup's own message and the false
        // result stay the same in both modes.
        EXPECT_EQ(errors, interactive ? "No active camera found in the scene.\n"
                                      : "No active camera found in the scene.\n"
                                        "Scene-update failure(s): camera xform\n");
    }
    // Live lights alone need no camera.
    UpdateFlags live;
    live.liveLights = true;
    std::string errors;
    EXPECT_TRUE(apply(live, errors));
    EXPECT_EQ(errors, "");
}

// The flags start out all clear, so whatever runs here runs because of the force argument. Each
// step gets something to work on, and leaves a trace that is checked below.
TEST_F(Driver, ForceRunsEveryStep) {
    Node quiet = modifier("quiet", 0, 0);
    Node paint = scene.createNode("lambert", "paint");
    ASSERT_TRUE(top.input("material").setNode(paint));
    // A reference to a file holding one sphere.
    korvel_sdk::Scene content;
    ASSERT_TRUE(content.loadDefs("load-core-nodes-only"));
    ASSERT_TRUE(content.createNode("sphere", "inside").parentTo(content.world(true)));
    const std::string file = testing::TempDir() + "/driver_force_reference.ksa";
    ASSERT_TRUE(content.write(hl::String(file.c_str())));
    Node reference = scene.createNode("keReference", "ref");
    ASSERT_TRUE(reference.setPath(hl::String(file.c_str())));
    ASSERT_TRUE(reference.parentTo(top));
    UpdateFlags flags;
    std::string errors;
    ASSERT_TRUE(apply(flags, errors, true));
    EXPECT_EQ(errors, "");
    EXPECT_EQ(rs.cameraNode, camera);                        // camera
    EXPECT_NE(rs.materialsByNode.find(paint), nullptr);      // materials
    EXPECT_TRUE(groundBuilt());                              // ground plane
    EXPECT_NE(ballInstance(), nullptr);                      // geometry pass
    EXPECT_EQ(quiet.input("seen").asInt(false), 0);          // modifier pass
    EXPECT_NE(rs.referenceScenes.find(reference), nullptr);  // references
    // The referenced sphere is placed through the reference's combined path.
    bool referencedPlaced = false;
    for (uint64_t i = 10; i < rs.instances.size; ++i) {
        const Instance* inst = rs.instances[i];
        // The leaf comes from the referenced file and the reference node from the main scene, so a
        // match needs one path that spans both.
        if (inst && inst->path.leaf().name() == "inside" && inst->path.contains(reference)) {
            referencedPlaced = true;
        }
    }
    EXPECT_TRUE(referencedPlaced);
    // Every field stays set but the modifiers', which reported nothing.
    UpdateFlags expected;
    // Writing 1 to every byte sets all fields without naming them, so a field added later is
    // covered too. This and the memcmp rely on the struct holding nothing but one-byte flags.
    std::memset(static_cast<void*>(&expected), 1, sizeof expected);
    expected.modifiers = false;
    EXPECT_EQ(std::memcmp(&flags, &expected, sizeof flags), 0);
}

TEST_F(Driver, ModifiersRunByPriorityAndTheirReportsSetFields) {
    // Without a report the field is cleared and nothing else runs.
    Node quiet = modifier("quiet", 3, 0);
    UpdateFlags flags;
    flags.modifiers = true;
    std::string errors;
    ASSERT_TRUE(apply(flags, errors));
    EXPECT_FALSE(flags.modifiers);
    EXPECT_FALSE(flags.geometry);
    EXPECT_EQ(quiet.input("seen").asInt(false), 0);
    EXPECT_TRUE(rs.cameraNode.isNull());
    EXPECT_EQ(ballInstance(), nullptr);

    // The higher priority runs first and the word carries on; 0x40 runs the geometry steps.
    Node low = modifier("low", 1, 0x2);
    // The creation order is quiet, low, high, but the priorities 3, 1 and 5 give high, quiet, low.
    // High sees 0 and reports 0x60; quiet sees 0x60 and adds nothing; low therefore also sees
    // 0x60, and its own 0x2 makes the final word 0x62.
    Node high = modifier("high", 5, 0x40 | 0x20);
    flags = UpdateFlags();
    flags.modifiers = true;
    ASSERT_TRUE(apply(flags, errors));
    EXPECT_EQ(errors, "");
    EXPECT_EQ(high.input("seen").asInt(false), 0);
    EXPECT_EQ(quiet.input("seen").asInt(false), 0x60);
    EXPECT_EQ(low.input("seen").asInt(false), 0x60);
    EXPECT_TRUE(flags.modifiers);
    EXPECT_TRUE(flags.geometry);
    EXPECT_TRUE(flags.groundPlane);
    EXPECT_TRUE(flags.materials);
    // A report raises the fields its bits stand for and leaves the others alone.
    EXPECT_FALSE(flags.sun);
    EXPECT_EQ(rs.cameraNode, camera);  // the geometry field runs the camera step
    EXPECT_TRUE(groundBuilt());
    EXPECT_NE(ballInstance(), nullptr);
}

TEST_F(Driver, MovedTransformsRefreshTheInstancesInPlace) {
    UpdateFlags flags;
    std::string errors;
    ASSERT_TRUE(apply(flags, errors, true));
    const Instance* before = ballInstance();
    ASSERT_NE(before, nullptr);
    const uint64_t count = rs.instances.size;

    korvel_sdk::Mat4 moved = korvel_sdk::Mat4::identity();
    // The SDK matrix uses row vectors, so the x translation is in row 3, column 0. The instance
    // stores the transpose, which is why the 7 is read back at (0, 3).
    moved(3, 0) = 7;
    ASSERT_TRUE(xform.setMat4(moved));
    ASSERT_TRUE(settings.input("groundPlane").setNode(Node()));  // no step reads it
    flags = UpdateFlags();
    flags.xforms = true;
    ASSERT_TRUE(apply(flags, errors));
    EXPECT_EQ(errors, "");
    // The same pointer and the same count show that the instance was updated where it stood, not
    // removed and placed again.
    EXPECT_EQ(ballInstance(), before);
    EXPECT_EQ(rs.instances.size, count);
    EXPECT_EQ(before->transform(0, 3), 7);
    // This is still the ground from the forced update, kept although the settings no longer name
    // one.
    EXPECT_TRUE(groundBuilt());
    EXPECT_FALSE(flags.geometry);
}

TEST_F(Driver, FailingStepsShareOneLineInStepOrder) {
    // No camera, and a material that gives no core object.
    ASSERT_TRUE(settings.input("camera").setNode(Node()));
    scene.createNode("keSmartMaterial", "hollow");
    for (const bool interactive : {false, true}) {
        SCOPED_TRACE(interactive);
        rs.interactive = interactive;
        UpdateFlags flags;
        // The camera field is left clear on purpose: the geometry field brings in the camera step,
        // which is why "camera" leads the failure line.
        flags.materials = flags.geometry = flags.groundPlane = true;
        std::string errors;
        EXPECT_FALSE(apply(flags, errors));
        const bool reported =
            errors.find("Scene-update failure(s): camera, materials\n") != std::string::npos;
        EXPECT_EQ(reported, !interactive) << errors;
        // The second search starts just past the first match, so it finds only a repeated line. In
        // interactive mode the inner find gives npos, and npos + 1 wraps to 0, so the whole text
        // is searched and must hold no such line.
        EXPECT_EQ(errors.find("Scene-update failure(s)", errors.find("failure(s)") + 1),
                  std::string::npos);
        // The later steps still ran.
        EXPECT_TRUE(groundBuilt());
    }
}

TEST_F(Driver, GeometryKeepsTheMarkerShapeOnlyWhileDebugDrawing) {
    // The switch is read once per process: each case runs in a child of its own and reports
    // through its exit code.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The return value becomes the child's exit code: 0 is a pass, 2 a failed update, 3 a marker
    // left over with drawing off, 4 a marker with wrong values or no materials field raised, and 5
    // a shape replaced by the second update.
    auto markerAfterGeometry = [this](bool drawing) {
        unsetenv("KORVEL_DRAW_TANGENT_FRAMES");
        if (drawing) {
            setenv("KORVEL_DRAW_NORMALS", "1", 1);
        } else {
            unsetenv("KORVEL_DRAW_NORMALS");
        }
        rs.initReservedSlots();
        // A shape is planted in the slot so that the update has something to remove; an empty slot
        // would pass without any work being done.
        if (!drawing) rs.intersectors[1] = new CylinderSurface();
        UpdateFlags flags;
        flags.geometry = true;
        if (!rs.applyUpdates(flags, false)) return 2;
        auto* marker = dynamic_cast<CylinderSurface*>(rs.intersectors[1]);
        if (!drawing) return marker ? 3 : 0;
        if (!marker || marker->index != 1 || marker->radius != 0.03f || marker->height != 1.0f ||
            !marker->dirty || !flags.materials) {
            return 4;
        }
        // The next geometry update keeps the same shape.
        flags = UpdateFlags();
        flags.geometry = true;
        return rs.applyUpdates(flags, false) && rs.intersectors[1] == marker ? 0 : 5;
    };
    // _Exit ends the child at once with the code, running no destructors or exit handlers on the
    // way.
    EXPECT_EXIT(std::_Exit(markerAfterGeometry(true)), testing::ExitedWithCode(0), "");
    EXPECT_EXIT(std::_Exit(markerAfterGeometry(false)), testing::ExitedWithCode(0), "");
}

// The cases share one render scene, so the device made by the first must come back in the others.
// The line with the scene number needs high priority, and interactive mode silences both lines
// even when high priority is on.
TEST_F(Driver, PreparationMakesTheDeviceOnceAndLogsOutsideInteractiveMode) {
    Node override = scene.createNode("lambert", "chalk");
    ASSERT_TRUE(settings.input("overrideMaterial").setNode(override));
    struct Case {
        bool interactive, highPriority;
        const char* infos;
    };
    const Case cases[] = {
        {false, true, "Preparing to render scene [77].\nUsing override material 'chalk'.\n"},
        {false, false, "Using override material 'chalk'.\n"},
        {true, true, ""},
    };
    KernelDevice* device = nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.infos);
        rs.interactive = c.interactive;
        if (c.highPriority) hl::os::enableHighPriority();
        cpu_set_t before, after;
        ASSERT_EQ(pthread_getaffinity_np(pthread_self(), sizeof(before), &before), 0);
        korvel_test::LogCapture log;
        // The result is kept and asserted after high priority is switched off, because a failing
        // ASSERT returns at once and would leave the mode on for later tests.
        const bool ok = rs.prepareRender(77, true);
        hl::os::disableHighPriority();
        ASSERT_TRUE(ok);
        // Render threads started from this thread inherit its processors: it must keep them all.
        ASSERT_EQ(pthread_getaffinity_np(pthread_self(), sizeof(after), &after), 0);
        EXPECT_TRUE(CPU_EQUAL(&before, &after));
        std::string infos;
        for (const auto& m : log.messages()) {
            if (m.type == hl::LogType::Info) infos += m.text + "\n";
        }
        EXPECT_EQ(infos, c.infos);
        ASSERT_NE(rs.device, nullptr);
        if (!device) device = rs.device;
        EXPECT_EQ(rs.device, device);
        EXPECT_EQ(rs.vantorSolver, 1);
        EXPECT_NE(ballInstance(), nullptr);  // placed again after the reset
        EXPECT_EQ(rs.worldNode, scene.world());
        EXPECT_EQ(rs.settingsNode, settings);
        EXPECT_EQ(rs.overrideMaterialNode, override);
        EXPECT_EQ(rs.cameraNode, camera);
    }
}

TEST_F(Driver, PreparationReportsAFailedUpdate) {
    ASSERT_TRUE(settings.input("camera").setNode(Node()));
    std::string errors;
    korvel_test::LogCapture log;
    EXPECT_FALSE(rs.prepareRender(1, false));
    for (const auto& m : log.messages()) {
        if (m.type == hl::LogType::Error) errors += m.text + "\n";
    }
    // Three levels report in turn: the camera lookup, the update driver's summary, and the
    // preparation itself.
    EXPECT_EQ(errors,
              "No active camera found in the scene.\n"
              "Scene-update failure(s): camera\n"
              "Errors occurred during scene update.\n");
    // A successful preparation leaves 1 here, so 0 shows that the failure ended it before that
    // value was set.
    EXPECT_EQ(rs.vantorSolver, 0);
}

}  // namespace
}  // namespace hl::korvel
