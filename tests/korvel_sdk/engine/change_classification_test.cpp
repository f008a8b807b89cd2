// Replaying edits of the engine's scene into the core copy and the update flags they raise.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "korvel/core/scene/update_flags.h"
#include "korvel_sdk/engine/engine_impl.h"
#include "korvel_sdk/korvel_sdk.h"

namespace {

using namespace hl::korvel_sdk;
using hl::korvel::UpdateFlags;
using Change = impl::EngineChange;

// The raised fields by name, in byte order.
std::vector<std::string> raised(const UpdateFlags& f) {
    // Entry k names byte k of UpdateFlags, so this list has to follow the order of the fields
    // there. Inserting or moving a field without changing the list makes the tests report the
    // wrong names.
    static const char* names[16] = {
        "camera",   "cameraXform", "materials",  "environment", "groundPlane", "materialAssignment",
        "geometry", "lights",      "liveLights", "sun",         "passes",      "references",
        "xforms",   "visibility",  "generators", "modifiers"};
    unsigned char bytes[16];
    std::memcpy(bytes, &f, 16);
    std::vector<std::string> out;
    for (int k = 0; k < 16; ++k) {
        // Any nonzero byte counts as raised: with only byte 1 set the result is {"cameraXform"}.
        if (bytes[k]) out.push_back(names[k]);
    }
    return out;
}

using Names = std::vector<std::string>;

// A camera under its own xform, a mesh under another, a quick material, a grass modifier; the
// core copy is a clone taken when the render started.
class Classification : public testing::Test {
protected:
    // Builds the source scene completely before cloning it, so each node made here has a
    // counterpart of the same name in the core copy. Edits made to source afterwards reach core
    // only when a test replays them or clones again.
    void SetUp() override {
        ASSERT_TRUE(source.loadDefs(""));
        Node settings = source.settings(true);
        Node world = source.world(true);
        ASSERT_TRUE(world);
        camera = source.createNode("camera", "cam");
        camXform = source.createNode("xform", "camXform");
        meshXform = source.createNode("xform", "meshXform");
        mesh = source.createNode("mesh", "ball");
        quick = source.createNode("quickMaterial", "quick");
        grass = source.createNode("grass", "lawn");
        ASSERT_TRUE(camXform.parentTo(world));
        ASSERT_TRUE(meshXform.parentTo(world));
        ASSERT_TRUE(camera.parentTo(camXform));
        ASSERT_TRUE(mesh.parentTo(meshXform));
        ASSERT_TRUE(settings.input("camera").setNode(camera));
        // xformOf addresses steps[0].xform, so each xform needs its first step before the clone is
        // taken.
        for (Node xf : {camXform, meshXform}) xf.input("steps").appendElement();
        // The tangents test reads steps[0] of the mesh in the core copy, which gets it through the
        // clone.
        mesh.input("steps").appendElement();
        core = source.clone();
        ASSERT_TRUE(core.findNode("camXform"));
    }

    // Replays an edit already made in the source scene.
    void apply(int32_t kind, Node node, Input input) {
        // The camera's dependencies are read from the core copy before the change is applied, so
        // they describe the state the edit meets. No engine has to run, as applyChange is static.
        // The flags are not cleared here: they gather over several calls until a test resets them.
        const NodeVector deps = core.camera().dependencies(false, false);
        impl::Engine::applyChange(Change{kind, node, input}, NodeVector(), NodeVector(), core, deps,
                                  core.cameraPath(), flags);
    }
    // The source scene must already hold the new value; this only replays it. The node of the
    // record is taken from the input, so the two cannot disagree.
    void changed(Input input) { apply(Change::InputChanged, input.node(), input); }
    // The cast selects the overload taking an index; a plain 0 is also a null pointer constant and
    // could match the one taking a name.
    Input xformOf(Node xf) { return xf.input("steps").input(uint64_t(0)).input("xform"); }

    Scene source;
    Scene core;
    Node camera, camXform, meshXform, mesh, quick, grass;
    UpdateFlags flags;
};

TEST_F(Classification, MovingTheCameraXform) {
    Input move = xformOf(camXform);
    // A shift of 1 along z ends up in element 14 of the matrix, which is the value checked in the
    // core copy below.
    move.setMat4(hl::math::translationMatrix(0.0, 0.0, 1.0));
    changed(move);
    EXPECT_EQ(raised(flags), (Names{"cameraXform"})) << "an xform holding only the camera";
    EXPECT_EQ(xformOf(core.findNode("camXform")).asMat4(false).m[14], 1.0)
        << "the new placement reached the core copy";

    // With a visible mesh beside the camera the geometry moves too and the other tests run.
    UpdateFlags fresh;
    // Without fresh flags the cameraXform raised by the first move would still be set and hide a
    // missing one.
    flags = fresh;
    ASSERT_TRUE(mesh.parentTo(camXform));
    // The new parent of the mesh was not replayed, so the core copy is cloned again to contain it.
    // The clone also holds the moved matrix already, which means the flags below are raised
    // although the replayed value is the same.
    core = source.clone();
    changed(move);
    EXPECT_EQ(raised(flags), (Names{"camera", "cameraXform", "geometry", "xforms"}))
        << "the xform is on the camera's path";
}

TEST_F(Classification, ModifiersEndOnlyTheFirstChangeOfTheirKind) {
    Input density = grass.input("density");
    density.setReal(3.0);
    changed(density);
    EXPECT_EQ(raised(flags), (Names{"modifiers"}));

    Node lambert = source.createNode("orenNayar", "turf");
    // The flags are not reset after the density edit, so this call meets modifiers already raised.
    // That makes it the second change of its kind, and the list below includes the flag from the
    // first.
    grass.input("material").setNode(lambert);
    changed(grass.input("material"));
    EXPECT_EQ(raised(flags), (Names{"materials", "materialAssignment", "geometry", "modifiers"}))
        << "the second modifier change runs the remaining tests (the new material node is "
           "classified too)";
    EXPECT_TRUE(core.findNode("turf")) << "the referred node was created in the core copy";
}

TEST_F(Classification, QuickMaterialTypeChanges) {
    struct Case {
        const char* from;
        const char* to;
        Names expected;
    };
    // A change between two types that do not emit leaves the geometry alone; with "emitter" on
    // either side, geometry is raised as well.
    const Case cases[] = {
        {"diffuse", "glass", {"materials", "materialAssignment"}},
        {"emitter", "glass", {"materials", "materialAssignment", "geometry"}},
        {"glass", "emitter", {"materials", "materialAssignment", "geometry"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        ASSERT_TRUE(quick.input("type").setString(c.from));
        // Cloned between the two edits, so the core copy still holds the old type while the source
        // holds the new one. Cloning after the second edit would leave no type change to classify,
        // and not cloning would keep the type of the previous case.
        core = source.clone();
        flags = UpdateFlags();
        ASSERT_TRUE(quick.input("type").setString(c.to));
        changed(quick.input("type"));
        EXPECT_EQ(raised(flags), c.expected);
        EXPECT_EQ(core.findNode("quick").input("type").asString(false), hl::String(c.to));
    }
}

TEST_F(Classification, SettingsRows) {
    Node settings = source.settings(false);
    NodeVector meshes = core.nodes("mesh", false);
    ASSERT_EQ(meshes.size(), 1u);
    // Cleared first, so a dirty mesh later on can only come from a replayed edit.
    meshes[0].setDirty(false);

    settings.input("iprScale").setReal(0.5);
    changed(settings.input("iprScale"));
    EXPECT_EQ(raised(flags), (Names{"camera"}));
    EXPECT_FALSE(meshes[0].dirty());

    // Drops the camera flag of the iprScale edit, which would otherwise show up in the geometry
    // check.
    flags = UpdateFlags();
    settings.input("subdivLevel").setInt(3);
    changed(settings.input("subdivLevel"));
    EXPECT_TRUE(meshes[0].dirty()) << "every mesh of the core copy rebuilds";
    EXPECT_EQ(raised(flags), (Names{"geometry"}));
}

TEST_F(Classification, NodesAddedAndRemovedCarryAnEmptyInput) {
    Node dome = source.createNode("colorDome", "dome");
    apply(Change::NodeAdded, dome, Input());
    ASSERT_TRUE(core.findNode("dome"));
    // The empty input's node equals the camera's missing sensor and the missing environment.
    EXPECT_EQ(raised(flags), (Names{"camera", "environment"}));

    flags = UpdateFlags();
    // The dome still exists in the source scene. The kind of the record alone is enough to remove
    // its counterpart.
    apply(Change::NodeRemoved, dome, Input());
    EXPECT_FALSE(core.findNode("dome"));
    EXPECT_EQ(raised(flags), (Names{"camera", "environment"}));
}

TEST_F(Classification, ATypeMismatchCopiesAndRaisesNothing) {
    Input extra = mesh.createInput("note", AttrType::Real);
    // The same input name gets a different type on each side, Real in the source and String in the
    // core copy, so the value 2.0 has no matching place to go.
    ASSERT_TRUE(core.findNode("ball").createInput("note", AttrType::String));
    extra.setReal(2.0);
    changed(extra);
    EXPECT_TRUE(raised(flags).empty());
    EXPECT_EQ(core.findNode("ball").input("note").asString(false), hl::String(""));
}

TEST_F(Classification, NewPolygonsEmptyTheCoreTangentsFirst) {
    float tangent[4] = {1, 0, 0, 1};
    Input coreTangents = core.findNode("ball").input("steps").input(uint64_t(0)).input("tangents");
    ASSERT_TRUE(coreTangents.setBuffer(hl::BufRef{tangent, hl::DataType::Vec4f, 1}));
    // Proves that the core copy holds one tangent before the replay; otherwise the count of 0
    // afterwards would show nothing.
    ASSERT_EQ(coreTangents.asBuffer(false).count, 1u);

    uint32_t quad[4] = {0, 1, 2, 3};
    Input polygons = mesh.input("polygons");
    ASSERT_TRUE(polygons.setBuffer(hl::BufRef{quad, hl::DataType::Vec4u, 1}));
    changed(polygons);
    // The handle was fetched before the replay and still refers to the mesh's input in the core
    // copy, so it sees the buffer emptied.
    EXPECT_EQ(coreTangents.asBuffer(false).count, 0u);
    EXPECT_EQ(core.findNode("ball").input("polygons").asBuffer(false).count, 1u);
}

TEST_F(Classification, CounterpartsAreFoundRestoredOrCreated) {
    Scene empty;
    ASSERT_TRUE(empty.loadDefs(""));
    // An empty node has no counterpart, and the create flag does not change that.
    EXPECT_FALSE(impl::Engine::coreNode(core, Node(), true));
    EXPECT_EQ(impl::Engine::coreNode(core, mesh, false), core.findNode("ball"));

    Node later = source.createNode("orenNayar", "later");
    // An input added by hand shows that creating the counterpart copies such inputs with their
    // values, not just the type and name.
    later.createInput("tag", AttrType::String).setString("copied");
    EXPECT_FALSE(impl::Engine::coreNode(core, later, false)) << "not created without the flag";
    Node made = impl::Engine::coreNode(core, later, true);
    ASSERT_TRUE(made);
    EXPECT_EQ(made.id(), hl::String("later"));
    EXPECT_EQ(made.input("tag").asString(false), hl::String("copied"));

    Input path = impl::Engine::coreInput(core, xformOf(meshXform), false);
    EXPECT_EQ(path, core.findNode("meshXform").input("steps").input(uint64_t(0)).input("xform"));
    // Asked without the create flag first: once the call below has made meshXform in this scene,
    // the lookup would succeed and this check would mean nothing.
    EXPECT_FALSE(impl::Engine::coreInput(empty, xformOf(meshXform), false));
    EXPECT_TRUE(impl::Engine::coreInput(empty, xformOf(meshXform), true))
        << "the owner is made in the target scene";
}

}  // namespace
