#include "postupgrade/scene_upgrade.h"

#include <functional>
#include <string>
#include <vector>

#include "util/shell_fixture.h"

using namespace hl::korvel_rara;

namespace {

// Stops at the first attribute that fails and returns its status, so a broken registration is not
// hidden by later successes. An empty list succeeds.
MStatus addAll(const std::vector<MObject>& attributes) {
    for (const MObject& a : attributes) {
        const MStatus s = MPxNode::addAttribute(a);
        if (!s) return s;
    }
    return MStatus(MS::kSuccess);
}
// One name serves as both the long and the short name. The value is the attribute's default, which
// some tests below rely on.
MObject number(const char* name, double value = 0) {
    MFnNumericAttribute fn;
    return fn.create(name, name, MFnNumericData::kFloat, value);
}
// The children are reached by adding X or Y to the name, as in repeatX.
MObject pair(const char* name) {
    MFnNumericAttribute fn;
    return fn.create(name, name, MFnNumericData::k2Float);
}
// Its children end in X, Y and Z, which is how set3 addresses them.
MObject triple(const char* name) {
    MFnNumericAttribute fn;
    return fn.create(name, name, MFnNumericData::k3Float);
}
// Its children end in R, G and B, as in transmittanceG.
MObject colour(const char* name) {
    MFnNumericAttribute fn;
    return fn.createColor(name, name);
}
MObject message(const char* name) {
    MFnMessageAttribute fn;
    return fn.create(name, name);
}
MObject text(const char* name) {
    MFnTypedAttribute fn;
    return fn.create(name, name, MFnData::kString);
}

class SceneUpgradeTest : public shell_test::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        // Only the current attributes each upgrade writes into.
        registerType("korvelConductor", [] { return addAll({message("layer")}); });
        // the separate path node of old scenes
        rara_host::ClassAttribute dir, file, ext;
        dir.name = "dir";
        file.name = "file";
        ext.name = "ext";
        dir.kind = file.kind = ext.kind = "string";
        // The path node is a class of the host itself and not one of the registered korvel types,
        // so tests can make it with node() and link its message.
        ASSERT_EQ(rara_host::addHostClass("oldPath", MFn::kDependencyNode, {}, {dir, file, ext}),
                  MS::kSuccess);
        registerType("korvelFileTexture", [] {
            return addAll({text("dir"), text("file"), text("ext")});
        });
        registerType("korvelImageDome", [] {
            return addAll({text("dir"), text("file"), text("ext"), triple("xformScale"),
                           triple("xformRotation")});
        });
        // There is no opacity here, so an old surface_opacity has nowhere to go, while the sheet
        // type below does have one.
        registerType("korvelLayer", [] {
            return addAll({number("roughness"), number("anisotropy"), number("rotation"),
                           number("ior", 1.35), message("thinFilm"), colour("transmittance"),
                           message("scattering")});
        });
        // These defaults equal the values in the second row of the sheet test, which stand for an
        // old file that never changed them.
        registerType("korvelSheet", [] {
            return addAll({number("opacity", 100), number("ior", 1.51)});
        });
        registerType("korvelTexform", [] { return addAll({pair("repeat"), number("rotate")}); });
        registerType("korvelPlastic", [] { return addAll({number("roughness", 25)}); });
    }

    /// A node made while a file opens: the old attributes at creation, the file's values set
    /// by fill, then the upgrade, as the scene events run them.
    static MObject opened(const char* type, const char* name,
                          const std::function<void(const MObject&)>& fill = nullptr) {
        MObject made;
        // All the steps run inside the opening. The fill must stay between the two calls: the old
        // attributes do not exist before the first and are gone after the second.
        rara_host::openScene([&] {
            made = node(type, name);
            MFnDependencyNode fn(made);
            addLegacyAttributes(fn);
            // Without a fill the node goes through the same steps with its default values, like
            // one from a current scene.
            if (fill) fill(made);
            postUpgradeNode(fn);
        });
        return made;
    }
    static bool has(const MObject& n, const char* attribute) {
        return MFnDependencyNode(n).hasAttribute(attribute);
    }
    static std::string sourceOf(const MObject& n, const char* attribute) {
        MPlugArray sources;
        // Asks only for links coming in, not for those going out. Without one the result is an
        // empty string.
        plug(n, attribute).connectedTo(sources, true, false);
        return sources.length() ? sources[0].name().asUTF8() : "";
    }
    static std::string str(const MObject& n, const char* attribute) {
        return plug(n, attribute).asString().asUTF8();
    }
    static float real(const MObject& n, const char* attribute) {
        // If the read fails the value stays -1, which no test expects, so a failed read cannot
        // pass for a real 0.
        float v = -1;
        plug(n, attribute).getValue(v);
        return v;
    }
    static std::vector<float> vec(const MObject& n, const char* attribute) {
        MFnDependencyNode fn(n);
        const hl::math::Vec3d v = getVectorValue(fn, attribute, {-1, -1, -1});
        // Read as doubles and narrowed to float, so that whole numbers can be compared exactly
        // with lists of floats.
        return {float(v.x), float(v.y), float(v.z)};
    }
    static void set3(const MObject& n, const char* attribute, double x, double y, double z) {
        const std::string base(attribute);
        const char* axes[] = {"X", "Y", "Z"};
        const double values[] = {x, y, z};
        // Sets the children one by one, so xformScale becomes xformScaleX, xformScaleY and
        // xformScaleZ. The ASSERT leaves this helper only, not the test that called it.
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(plug(n, (base + axes[i]).c_str()).setValue(float(values[i])), MS::kSuccess);
    }
};

TEST_F(SceneUpgradeTest, OldAttributesAreAddedOnlyToTheirTypes) {
    const struct {
        const char* type;
        std::vector<const char*> attributes;
    } cases[] = {
        {"korvelConductor", {"layers"}},
        {"korvelFileTexture", {"path"}},
        {"korvelImageDome", {"path"}},
        {"korvelLayer",
         {"surface", "surface_opacity", "surface_ior", "surface_coating", "medium",
          "medium_transmittance", "medium_scattering"}},
        {"korvelSheet", {"surface", "medium"}},
        {"korvelTexform", {"repeatUV", "rotateUV"}},
    };
    for (const auto& c : cases) {
        const MObject n = node(c.type, "");
        MFnDependencyNode fn(n);
        // The count is taken first, so the test sees that attributes were added and not only that
        // the names exist.
        const unsigned int before = fn.attributeCount();
        addLegacyAttributes(fn);
        EXPECT_GT(fn.attributeCount(), before) << c.type;
        for (const char* a : c.attributes) EXPECT_TRUE(fn.hasAttribute(a)) << c.type << " " << a;
    }
    // a node made outside an open never gets them
    EXPECT_FALSE(MFnDependencyNode(node("korvelConductor", "c")).hasAttribute("layers"));

    // Called directly here, outside an opening, to look at the attribute before any upgrade
    // removes it.
    MFnDependencyNode conductor(node("korvelConductor", "kept"));
    addLegacyAttributes(conductor);
    const MFnAttribute layers(conductor.attribute("layers"));
    EXPECT_TRUE(layers.isArray());
    EXPECT_TRUE(layers.isHidden());
    EXPECT_TRUE(layers.internal());
    EXPECT_TRUE(layers.isWritable());
    // With kDelete an array element disappears when its link is broken, so no empty layer slots
    // stay behind.
    EXPECT_EQ(layers.disconnectBehavior(), MFnAttribute::kDelete);

    // A type with no old attributes must pass through both calls unchanged, its default roughness
    // of 25 included.
    const MObject other = node("korvelPlastic", "plain");
    MFnDependencyNode fn(other);
    const unsigned int before = fn.attributeCount();
    addLegacyAttributes(fn);
    postUpgradeNode(fn);
    EXPECT_EQ(fn.attributeCount(), before);
    EXPECT_FLOAT_EQ(real(other, "roughness"), 25.0f);
}

TEST_F(SceneUpgradeTest, OldLinksMoveToTheCurrentAttributes) {
    // the last linked layer wins
    const MObject first = node("korvelPlastic", "first");
    const MObject second = node("korvelPlastic", "second");
    const MObject conductor = opened("korvelConductor", "metal", [&](const MObject& n) {
        // Two elements are linked so that the choice between them shows: element 1 must win over
        // element 0.
        ASSERT_EQ(connect(plug(first, "message"), plug(n, "layers").elementByLogicalIndex(0)),
                  MS::kSuccess);
        ASSERT_EQ(connect(plug(second, "message"), plug(n, "layers").elementByLogicalIndex(1)),
                  MS::kSuccess);
    });
    EXPECT_EQ(sourceOf(conductor, "layer"), "second.message");
    // The old array must be gone, not merely emptied, or the node would carry both forms.
    EXPECT_FALSE(has(conductor, "layers"));
    EXPECT_FALSE(plug(first, "message").isConnected());  // its link went with the attribute
    EXPECT_EQ(logged(hl::LogType::Info, "Upgrading metal from using old layers array."), 1);

    // the old path node's set values reach the texture; an empty one leaves the texture's own
    const MObject path = node("oldPath", "oldPath");
    // Only dir is set on the path node. The texture's own file name, oak, must therefore survive,
    // while dir is taken over from the path node.
    ASSERT_EQ(plug(path, "dir").setValue(MString("/maps")), MS::kSuccess);
    const MObject texture = opened("korvelFileTexture", "wood", [&](const MObject& n) {
        ASSERT_EQ(plug(n, "file").setValue(MString("oak")), MS::kSuccess);
        ASSERT_EQ(connect(plug(path, "message"), plug(n, "path")), MS::kSuccess);
    });
    EXPECT_EQ(str(texture, "dir"), "/maps");
    EXPECT_EQ(str(texture, "file"), "oak");
    EXPECT_FALSE(has(texture, "path"));
    EXPECT_FALSE(plug(path, "message").isConnected());
    EXPECT_EQ(logged(hl::LogType::Info, "Upgrading wood from using separate inputPath."), 1);
}

TEST_F(SceneUpgradeTest, ALinkedImageDomeTurnsItsTransformIntoTheCurrentAxes) {
    const struct {
        double rx, ry, rz;
        // Each case turns about a single axis, so the order of rotations cannot affect the input.
        // A turn of 30 about y becomes -30 about z, one about z becomes -30 about y, and one about
        // x stays.
        float ex, ey, ez;
    } cases[] = {{30, 0, 0, 30, 0, 0}, {0, 30, 0, 0, 0, -30}, {0, 0, 30, 0, -30, 0}};
    int i = 0;
    for (const auto& c : cases) {
        // Gives every case its own node names, dome0, dome1 and dome2, so that the cases do not
        // share nodes.
        const std::string suffix = std::to_string(i++);
        const MObject path = node("oldPath", ("domePath" + suffix).c_str());
        const MObject dome =
            opened("korvelImageDome", ("dome" + suffix).c_str(), [&](const MObject& n) {
                set3(n, "xformScale", 1, 2, 3);
                set3(n, "xformRotation", c.rx, c.ry, c.rz);
                ASSERT_EQ(connect(plug(path, "message"), plug(n, "path")), MS::kSuccess);
            });
        const std::vector<float> scale = vec(dome, "xformScale");
        // Scale has no sign to change: y and z just swap, so 1, 2, 3 becomes 1, 3, 2. It is
        // compared exactly, while the angles below get a small tolerance.
        EXPECT_EQ(scale, (std::vector<float>{1, 3, 2})) << suffix;
        const std::vector<float> r = vec(dome, "xformRotation");
        EXPECT_NEAR(r[0], c.ex, 1e-4) << suffix;
        EXPECT_NEAR(r[1], c.ey, 1e-4) << suffix;
        EXPECT_NEAR(r[2], c.ez, 1e-4) << suffix;
        EXPECT_FALSE(has(dome, "path"));
    }
    // without a linked path the transform stays
    const MObject plain = opened("korvelImageDome", "plainDome", [&](const MObject& n) {
        set3(n, "xformScale", 1, 2, 3);
        set3(n, "xformRotation", 0, 30, 0);
    });
    EXPECT_EQ(vec(plain, "xformScale"), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(vec(plain, "xformRotation"), (std::vector<float>{0, 30, 0}));
    // The unused old attribute is still removed, but the line below expects no message, since
    // nothing was converted.
    EXPECT_FALSE(has(plain, "path"));
    EXPECT_EQ(logged(hl::LogType::Info, "Upgrading plainDome"), 0);
}

TEST_F(SceneUpgradeTest, SurfaceAndMediumValuesMoveWhereTheTypeHasThem) {
    const MObject film = node("korvelPlastic", "film");
    const MObject layer = opened("korvelLayer", "coat", [&](const MObject& n) {
        // The layer type has no current opacity, so this value must be dropped without stopping
        // the values after it.
        ASSERT_EQ(plug(n, "surface_opacity").setValue(40.0f), MS::kSuccess);
        ASSERT_EQ(plug(n, "surface_roughness").setValue(12.0f), MS::kSuccess);
        ASSERT_EQ(plug(n, "surface_ior").setValue(1.35f), MS::kSuccess);
        ASSERT_EQ(plug(n, "medium_transmittanceG").setValue(0.5f), MS::kSuccess);
        ASSERT_EQ(connect(plug(film, "message"), plug(n, "surface_coating")), MS::kSuccess);
    });
    EXPECT_FLOAT_EQ(real(layer, "roughness"), 12.0f);
    EXPECT_FLOAT_EQ(real(layer, "ior"), 1.35f);
    // Only the green child was set by the fill; red must read 1 and not take over green's 0.5.
    EXPECT_FLOAT_EQ(real(layer, "transmittanceG"), 0.5f);
    EXPECT_FLOAT_EQ(real(layer, "transmittanceR"), 1.0f);
    EXPECT_EQ(sourceOf(layer, "thinFilm"), "film.message");
    for (const char* old : {"surface", "surface_opacity", "medium"}) EXPECT_FALSE(has(layer, old));
    EXPECT_EQ(
        logged(hl::LogType::Info, "Upgrading coat from using old surface/medium sub-objects."), 1);

    // The first row differs from the old defaults and must be moved. The second equals them, 100
    // and 1.51, so the node keeps the current values of 70 and 1.2 set in the fill.
    const struct {
        float opacity, ior;
        float expectedOpacity, expectedIor;
    } sheets[] = {{40, 1.8f, 40, 1.8f}, {100, 1.51f, 70, 1.2f}};
    int i = 0;
    for (const auto& c : sheets) {
        const std::string name = "veil" + std::to_string(i++);
        const MObject sheet = opened("korvelSheet", name.c_str(), [&](const MObject& n) {
            // a value equal to the old default is not written over the current one
            ASSERT_EQ(plug(n, "opacity").setValue(70.0f), MS::kSuccess);
            ASSERT_EQ(plug(n, "ior").setValue(1.2f), MS::kSuccess);
            ASSERT_EQ(plug(n, "surface_opacity").setValue(c.opacity), MS::kSuccess);
            ASSERT_EQ(plug(n, "surface_ior").setValue(c.ior), MS::kSuccess);
        });
        EXPECT_FLOAT_EQ(real(sheet, "opacity"), c.expectedOpacity) << name;
        EXPECT_FLOAT_EQ(real(sheet, "ior"), c.expectedIor) << name;
    }

    // a current scene: the message, nothing else changes
    lines.clear();
    const MObject current = opened("korvelLayer", "fresh");
    // This is the default given at registration; the old index of refraction, never set, must not
    // disturb it.
    EXPECT_FLOAT_EQ(real(current, "ior"), 1.35f);
    EXPECT_FLOAT_EQ(real(current, "roughness"), 0.0f);
    EXPECT_EQ(
        logged(hl::LogType::Info, "Upgrading fresh from using old surface/medium sub-objects."), 1);
    // The upgrade message must be the only information line, which rules out any other upgrade
    // reporting on this node.
    EXPECT_EQ(countOf(hl::LogType::Info), 1);
    EXPECT_FALSE(has(current, "surface"));
}

TEST_F(SceneUpgradeTest, OldTextureTransformValuesReachRepeatAndRotate) {
    // The pair moves child by child, repeatUVX of 2 to repeatX and repeatUVY of 3 to repeatY, with
    // the angle going over unchanged.
    const MObject texform = opened("korvelTexform", "placement", [](const MObject& n) {
        ASSERT_EQ(plug(n, "repeatUVX").setValue(2.0f), MS::kSuccess);
        ASSERT_EQ(plug(n, "repeatUVY").setValue(3.0f), MS::kSuccess);
        ASSERT_EQ(plug(n, "rotateUV").setValue(30.0f), MS::kSuccess);
    });
    EXPECT_FLOAT_EQ(real(texform, "repeatX"), 2.0f);
    EXPECT_FLOAT_EQ(real(texform, "repeatY"), 3.0f);
    EXPECT_FLOAT_EQ(real(texform, "rotate"), 30.0f);
    EXPECT_FALSE(has(texform, "repeatUV"));
    EXPECT_FALSE(has(texform, "rotateUV"));
}

TEST_F(SceneUpgradeTest, AFailedGraphEditIsPrintedAndTheUpgradeGoesOn) {
    const MObject first = node("korvelPlastic", "only");
    // Starts this test with an empty journal, ahead of the failure it provokes.
    rara_host::clearJournal();
    const MObject conductor = opened("korvelConductor", "metal", [&](const MObject& n) {
        ASSERT_EQ(connect(plug(first, "message"), plug(n, "layers").elementByLogicalIndex(0)),
                  MS::kSuccess);
        // Armed last in the fill, after the test's own link is made, so the call that fails is one
        // made by the upgrade.
        rara_host::failNext("MDGModifier::doIt", 1);
    });
    // The new link was never made, yet the error is reported and the old array is removed all the
    // same: one failed edit does not end the upgrade.
    EXPECT_EQ(sourceOf(conductor, "layer"), "");
    EXPECT_GE(apiErrors(), 1);
    EXPECT_FALSE(has(conductor, "layers"));
}

}  // namespace
