// The scene's camera step: which camera renders, the refusals with their limits, the choice of
// lens model and the shortcut for a moved camera.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "../camera/camera_rig.h"
#include "../runtime/log_capture.h"
#include "korvel/core/scene/scene.h"
#include "korvel_sdk/impl/node.h"
#include "korvel_sdk/impl/path.h"

namespace hl::korvel {
namespace {

using korvel_sdk::Node;
using korvel_sdk::Vec2;

// A path made of exactly these nodes, root first.
korvel_sdk::Path pathOf(std::initializer_list<Node> nodes) {
    // The handle is made before decRef gives up the creator's reference, so the path is never
    // without an owner. In the opposite order the handle could be built on a deleted path.
    auto* raw = new korvel_sdk::impl::Path();
    for (const Node& n : nodes) {
        // Elements of an initializer_list are const, hence the const_cast to reach the node's
        // implementation.
        raw->append(static_cast<korvel_sdk::impl::Node*>(const_cast<Node&>(n).impl()));
    }
    korvel_sdk::Path path(raw);
    raw->decRef();
    return path;
}

// The rig's camera under the world, named by the settings, bound to a core scene.
class CameraStep : public korvel_core_test::CameraRig {
protected:
    // Kept apart from SetUp so that a table of cases can start over from a valid camera before
    // each edit.
    void SetUp() override { build(); }
    void build() {
        // A new scene drops the edits of the previous case. `rs` itself is not replaced, so it
        // still holds the camera state of the last step until the next one runs.
        scene = korvel_sdk::Scene();
        setUpRig("thinLens");
        ASSERT_TRUE(top.parentTo(scene.world(true)));
        // Together with the parenting above, this is what makes the rig's camera renderable: the
        // world gives it a path and the settings name it. The table below undoes one of the two at
        // a time.
        ASSERT_TRUE(scene.settings(true).input("camera").setNode(camera));
        rs.renderScene = scene;
    }
    // The step's result, with its error lines appended to `errors`.
    bool run(const UpdateFlags& flags, std::string& errors) {
        // The capture lives for one call, so `errors` gets only what this step logged. Each error
        // ends in a newline, which makes a second, unexpected error show up in a comparison of the
        // whole text.
        korvel_test::LogCapture log;
        const bool ok = rs.updateCamera(flags);
        for (const auto& m : log.messages()) {
            if (m.type == hl::LogType::Error) errors += m.text + "\n";
        }
        return ok;
    }
    // For steps that should log no error. The result is still returned, so the caller decides
    // whether a refusal is a failure.
    bool run(const UpdateFlags& flags) {
        std::string errors;
        const bool ok = run(flags, errors);
        EXPECT_EQ(errors, "");
        return ok;
    }
    void setResolution(Vec2 v) { ASSERT_TRUE(camera.input("resolution").setVec2(v)); }
    void setSize(Vec2 v) { ASSERT_TRUE(sensorNode.input("size").setVec2(v)); }

    // A full step: camera, lens, resolution and sensor are read and checked. xformFlags() below
    // sets only cameraXform, which selects the shortcut for a moved camera.
    static UpdateFlags cameraFlags() {
        UpdateFlags f;
        f.camera = true;
        return f;
    }
    static UpdateFlags xformFlags() {
        UpdateFlags f;
        f.cameraXform = true;
        return f;
    }

    Scene rs;
};

TEST_F(CameraStep, RefusesWhatCannotRenderNamingTheLimit) {
    using Edit = std::function<void()>;
    struct Case {
        const char* what;
        Edit edit;
        const char* error;  // empty: accepted
    };
    const Case cases[] = {
        {"valid", [] {}, ""},
        {"no camera", [this] { ASSERT_TRUE(scene.settings().input("camera").setNode(Node())); },
         "No active camera found in the scene.\n"},
        {"not placed", [this] { ASSERT_TRUE(top.unparentFrom(scene.world())); },
         "No parent xform found for the current camera 'cam'.\n"},
        {"no lens", [this] { ASSERT_TRUE(camera.input("lens").setNode(Node())); },
         "Cannot render with camera 'cam' as it has no lens.\n"},
        {"no sensor", [this] { ASSERT_TRUE(camera.input("sensor").setNode(Node())); },
         "Cannot render with camera 'cam' as it has no sensor.\n"},
        {"31.5 rounds up",
         [this] {
             // The resolution is rounded before it is compared: 31.5 becomes 32, which meets the
             // limit, while 31.4 in the next case becomes 31 and is refused. The error prints the
             // rounded number.
             setResolution({31.5, 32});
         },
         ""},
        {"31.4 rounds down",
         [this] {
             setResolution({31.4, 32});
         },
         "Cannot render camera 'cam' as has resolution 31 x 32 (minimum: 32 x 32).\n"},
        {"short height",
         [this] {
             setResolution({640, 20});
         },
         "Cannot render camera 'cam' as has resolution 640 x 20 (minimum: 32 x 32).\n"},
        {"smallest sensor",
         [this] {
             // The limit itself is accepted. The two cases after this one go below it on one axis
             // each, so both axes are seen to be checked.
             setSize({0.001, 0.001});
         },
         ""},
        {"narrow sensor",
         [this] {
             setSize({0.0009, 0.001});
         },
         "Cannot render sensor 'sensor' as it has size 0.000900 x 0.001000 (minimum: 0.001 x "
         "0.001).\n"},
        {"low sensor",
         [this] {
             setSize({0.001, 0.0009});
         },
         "Cannot render sensor 'sensor' as it has size 0.001000 x 0.000900 (minimum: 0.001 x "
         "0.001).\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        build();
        c.edit();
        std::string errors;
        // The first character is zero only for an empty text, so success is expected exactly when
        // no error is.
        EXPECT_EQ(run(cameraFlags(), errors), *c.error == 0);
        EXPECT_EQ(errors, c.error);
        // What the step read stays stored even when it refuses.
        EXPECT_EQ(rs.cameraNode, scene.camera());
        // The case without a camera has no camera path to compare.
        if (scene.camera()) {
            EXPECT_EQ(rs.cameraPath.path(), scene.cameraPath().path());
        }
    }
}

TEST_F(CameraStep, RefusesAPathThatEndsAtAnotherCamera) {
    // Both cameras could render; the path to the second one does not belong to the first.
    Node other = scene.createNode("camera", "other");
    // The second camera gets a lens, a sensor and a valid resolution, so that nothing but the
    // mismatch of path and camera can cause the refusal.
    ASSERT_TRUE(other.input("lens").setNode(lens));
    ASSERT_TRUE(other.input("sensor").setNode(sensorNode));
    ASSERT_TRUE(other.input("resolution").setVec2(Vec2{320, 240}));
    ASSERT_TRUE(other.parentTo(top));
    ASSERT_TRUE(run(cameraFlags()));

    // Only the stored path is replaced; rs.cameraNode is still 'cam' from the step above.
    // selectCamera is called directly because updateCamera would store the scene's own path again.
    rs.cameraPath = pathOf({scene.world(), top, other});
    korvel_test::LogCapture log;
    EXPECT_FALSE(rs.selectCamera(cameraFlags()));
    ASSERT_EQ(log.messages().size(), 1u);
    EXPECT_EQ(log.messages()[0].type, hl::LogType::Error);
    // The name at the end of the path is printed as the expected one, and the stored camera as the
    // one found.
    EXPECT_EQ(log.messages()[0].text,
              "Camera path refers to the wrong camera (expected 'other', found 'cam')");
    // Not even the moved-camera shortcut passes it.
    EXPECT_FALSE(rs.selectCamera(xformFlags()));
}

TEST_F(CameraStep, LensTypeChoosesTheCameraObjectOnAFullStep) {
    ASSERT_TRUE(run(cameraFlags()));
    // The camera objects are members of `rs`, one for each lens type, and activeCamera points at
    // one of them. Comparing addresses therefore tells which model was chosen.
    EXPECT_EQ(rs.activeCamera, &rs.thinLensCamera);
    EXPECT_EQ(rs.thinLensCamera.cameraPath.path(), scene.cameraPath().path());

    Node thick = scene.createNode("thickLens", "thick");
    ASSERT_TRUE(camera.input("lens").setNode(thick));
    UpdateFlags geometry;
    geometry.geometry = true;  // any step other than the camera-only shortcut rereads the lens
    ASSERT_TRUE(run(geometry));
    EXPECT_EQ(rs.activeCamera, &rs.thickLensCamera);
    EXPECT_EQ(rs.thickLensCamera.cameraPath.path(), scene.cameraPath().path());

    // Going back to the first lens shows that the choice is made again on each full step and does
    // not stick to the last model.
    ASSERT_TRUE(camera.input("lens").setNode(lens));
    ASSERT_TRUE(run(cameraFlags()));
    EXPECT_EQ(rs.activeCamera, &rs.thinLensCamera);
}

TEST_F(CameraStep, AMovedCameraOnlyRereadsItsPlacement) {
    ASSERT_TRUE(run(cameraFlags()));
    const float3 before = rs.activeCamera->position();

    // A thick lens and a resolution below the limit: the shortcut neither checks nor switches.
    ASSERT_TRUE(camera.input("lens").setNode(scene.createNode("thickLens", "thick")));
    setResolution({8, 8});
    // Row 3 holds the translation, so the camera should end up at (4, 5, 6).
    korvel_sdk::Mat4 moved = korvel_sdk::Mat4::identity();
    moved(0, 0) = 1;
    moved(1, 2) = -1;
    moved(2, 1) = 1;
    moved(3, 0) = 4;
    moved(3, 1) = 5;
    moved(3, 2) = 6;
    ASSERT_TRUE(xform.setMat4(moved));
    ASSERT_TRUE(run(xformFlags()));
    EXPECT_EQ(rs.activeCamera, &rs.thinLensCamera);
    const float3 after = rs.activeCamera->position();
    // Shows that the position really changed, so the checks after it cannot pass on a placement
    // left from the first step.
    EXPECT_NE(after.x, before.x);
    EXPECT_NEAR(after.x, 4, 1e-4);
    EXPECT_NEAR(after.y, 5, 1e-4);
    EXPECT_NEAR(after.z, 6, 1e-4);

    // With another flag beside it the step checks again.
    UpdateFlags both = xformFlags();
    // The thick lens and the 8 x 8 resolution are still set from above. The shortcut let them
    // through; a full step has to refuse them.
    both.camera = true;
    std::string errors;
    EXPECT_FALSE(run(both, errors));
    EXPECT_EQ(errors, "Cannot render camera 'cam' as has resolution 8 x 8 (minimum: 32 x 32).\n");
}

}  // namespace
}  // namespace hl::korvel
