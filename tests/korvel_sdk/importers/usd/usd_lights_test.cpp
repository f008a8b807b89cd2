/*
 * Checks what USD light prims turn into: the light or sphere node, the transform above it, the
 * emitter material and render flags on that transform, and the multiplier node that lights share.
 * Most tests write a stage with one prim L, walk it with Walk and look at the outcome through
 * Light, which finds the nodes by the ids car_usd_L and car_usd_L_xf. Anything set on the walk's
 * context has to be set before run(), and a Light has to be made after it, since it looks its
 * nodes up once, on construction.
 */
#include "korvel_sdk/importers/usd/usd_lights.h"

#include <string>
#include <vector>

#include "usd_walk_fixture.h"

namespace korvel_usd_import_test {
namespace {

constexpr double kPi = 3.141592653589793;

// Each line of the body brings its own newline. An empty body gives a light with nothing authored,
// which tests the defaults.
std::string lightUsda(const std::string& type, const std::string& body) {
    return "#usda 1.0\ndef " + type + " \"L\" {\n" + body + "}\n";
}

// A node that was not made leaves its member empty, so tests assert `node` before they read from
// it.
struct Light {
    explicit Light(Walk& w)
        : node(w.scene.findNode("car_usd_L")), xf(w.scene.findNode("car_usd_L_xf")) {}
    Node node, xf;
    // The emitter is assigned to the transform, not to the light node, so it is read from there.
    Node material() const { return xf["material"].asNode(); }
};

TEST(UsdLights, AreaLightsTakeTheirSizeAndAnEmitter) {
    struct Case {
        const char* type;
        const char* body;
        const char* shape;
        double sizeX, sizeY;
    } cases[] = {
        {"DiskLight", "float inputs:radius = 0.5\n", "disk", 1, 1},
        {"RectLight", "float inputs:width = 2\n float inputs:height = 3\n", "rectangle", 2, 3},
    };
    // The disk's size is its diameter: radius 0.5 gives 1 by 1. The rectangle's width and height
    // are taken as they are.
    for (const Case& c : cases) {
        Walk w(lightUsda(c.type, std::string(c.body) + " float inputs:intensity = 7\n"));
        w.run();
        Light l(w);
        ASSERT_TRUE(l.node) << c.type;
        EXPECT_EQ(str(l.node.type()), "areaLight");
        EXPECT_EQ(str(l.node["shape"].asString()), c.shape);
        EXPECT_EQ(l.node["sizeX"].asReal(), c.sizeX);
        EXPECT_EQ(l.node["sizeY"].asReal(), c.sizeY);
        EXPECT_EQ(l.node["intensity"].asReal(), 7.0);
        // The input is connected to a shared node, so the unit factor stays out of the light's own
        // intensity, which remains the authored 7.
        EXPECT_EQ(str(l.node["multiplier"].output().node().name()), "lightsMultiplier");
        EXPECT_EQ(w.childIds("car_usd_L_xf"), std::vector<std::string>{"car_usd_L"});
        ASSERT_TRUE(l.material());
        EXPECT_EQ(str(l.material().name()), "car_usd_L_mat");
        EXPECT_EQ(l.material()["energy"].asReal(), 7.0);
        EXPECT_EQ(str(l.material()["unit"].asString()), "watts");
        Node flags = l.xf["renderFlags"].asNode();
        ASSERT_TRUE(flags);
        EXPECT_EQ(str(flags.name()), "hiddenLightFlags");
        // Differs from the flags of sphere lights, which stay visible to indirect rays.
        EXPECT_FALSE(flags["visibleToIndirect"].asBool());
    }
}

// The exposure scales the intensity by 2^exposure, on the light and on its emitter alike; a
// non-finite one counts as 0.
TEST(UsdLights, ExposureScalesLightAndEmitter) {
    struct Case {
        // With intensity 10, exposure 2 gives 10 * 4 = 40 and -1 gives 10 * 0.5 = 5. For nan and
        // inf the factor is 1, so the result is the plain 10.
        const char* exposure;
        double factor;
    } cases[] = {{"0", 1}, {"2", 4}, {"-1", 0.5}, {"nan", 1}, {"inf", 1}};
    for (const Case& c : cases) {
        Walk w(lightUsda("RectLight", std::string("float inputs:intensity = 10\n") +
                                          " float inputs:exposure = " + c.exposure + "\n"));
        w.run();
        Light l(w);
        ASSERT_TRUE(l.node) << c.exposure;
        EXPECT_EQ(l.node["intensity"].asReal(), 10.0 * c.factor) << c.exposure;
        EXPECT_EQ(l.material()["energy"].asReal(), 10.0 * c.factor) << c.exposure;
    }
    // No intensity is authored, so USD's default of 1 is scaled: 1 * 2^1 = 2. It is read from the
    // emitter, because a sphere light becomes a sphere, not a light node.
    Walk sphere(lightUsda("SphereLight", "float inputs:exposure = 1\n"));
    sphere.run();
    EXPECT_EQ(Light(sphere).material()["energy"].asReal(), 2.0);
    // A point has no emitter, so the value is read from the light node: 1 * 2^3 = 8.
    Walk point(lightUsda("SphereLight", "bool treatAsPoint = 1\n float inputs:exposure = 3\n"));
    point.run();
    EXPECT_EQ(Light(point).node["intensity"].asReal(), 8.0);
}

TEST(UsdLights, LightTurnsHalfAboutItsXAxis) {
    Walk w(lightUsda("RectLight",
                     " double3 xformOp:translate = (1, 2, 3)\n"
                     " uniform token[] xformOpOrder = [\"xformOp:translate\"]\n"));
    w.run();
    // The half turn negates the second and third rows. The translation in the last row keeps its
    // signs, which shows that the turn comes before the prim's own transform; applied after it,
    // the light would land at (1, -2, -3).
    EXPECT_EQ(firstStep(Light(w).xf, "xform").asMat4(),
              (Mat4{{1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 1, 2, 3, 1}}));
}

// The value is divided by ten for as long as it is 100 or more: 99 stays and 100 becomes 10. With
// nothing authored, USD's default of 50000 takes three divisions to reach 50.
TEST(UsdLights, DistantIntensitiesComeDownByTens) {
    struct Case {
        const char* intensity;
        double expected;
    } cases[] = {
        {"", 50}, {"float inputs:intensity = 99\n", 99}, {"float inputs:intensity = 100\n", 10}};
    for (const Case& c : cases) {
        Walk w(lightUsda("DistantLight", c.intensity));
        w.run();
        Light l(w);
        ASSERT_TRUE(l.node);
        EXPECT_EQ(str(l.node.type()), "directionalLight");
        EXPECT_NEAR(l.node["intensity"].asReal(), c.expected, 1e-4) << c.intensity;
        // USD's default angle for a distant light, in degrees.
        EXPECT_NEAR(l.node["size"].asReal(), 0.53, 1e-6);
        EXPECT_EQ(str(l.node["multiplier"].output().node().name()), "directionalLightsMultiplier");
        EXPECT_FALSE(l.material());
    }
}

// The multiplier is 100 times metersPerUnit: 0.01 gives 1 and 1 gives 100. For a stage from
// Blender it is 200 times larger, so 0.01 gives 200, and the intensity of light and emitter gains
// a factor of pi, 10 becoming about 31.4. The maximum is 1000 times the value in each case.
TEST(UsdLights, MultiplierFollowsTheStageUnitAndBlender) {
    struct Case {
        double metersPerUnit;
        bool blender;
        double value, max, intensity;
    } cases[] = {{0.01, false, 1, 1000, 10},
                 {1, false, 100, 100000, 10},
                 {0.01, true, 200, 200000, 10 * kPi}};
    for (const Case& c : cases) {
        Walk w(lightUsda("RectLight", "float inputs:intensity = 10\n"));
        // The context is changed between construction and run(), because the walk makes the
        // multiplier from it.
        w.context.metersPerUnit = c.metersPerUnit;
        w.context.blenderGenerated = c.blender;
        w.run();
        Node multiplier = w.scene.findNode("lightsMultiplier");
        ASSERT_TRUE(multiplier);
        EXPECT_NEAR(multiplier["value"].asReal(), c.value, 1e-9);
        EXPECT_NEAR(multiplier["max"].asReal(), c.max, 1e-6);
        Light l(w);
        EXPECT_NEAR(l.node["intensity"].asReal(), c.intensity, 1e-5);
        EXPECT_NEAR(l.material()["energy"].asReal(), c.intensity, 1e-5);
    }
}

// treatAsPoint makes a point light and a cone makes a spot. USD's cone angle is measured from the
// axis, so 30 becomes an aperture of 60; softness 0.2 comes out as a penumbra of -3. A cone of 180
// degrees shuts nothing out, so that light is a point again.
TEST(UsdLights, SphereLightsBecomeSpheresSpotsOrPoints) {
    struct Case {
        const char* body;
        const char* type;
        double aperture, penumbra;
    } cases[] = {
        {"float inputs:radius = 2\n", "sphere", 0, 0},
        {"bool treatAsPoint = 1\n", "pointLight", 0, 0},
        {"float inputs:shaping:cone:angle = 30\n float inputs:shaping:cone:softness = 0.2\n",
         "spotLight", 60, -3},
        {"float inputs:shaping:cone:angle = 180\n", "pointLight", 0, 0},
    };
    for (const Case& c : cases) {
        // The shaping attributes belong to an applied schema, so the prim lists ShapingAPI just
        // for the bodies that use them.
        const bool shaped = std::string(c.body).find("shaping") != std::string::npos;
        Walk w("#usda 1.0\ndef SphereLight \"L\" (" +
               std::string(shaped ? "prepend apiSchemas = [\"ShapingAPI\"]" : "") + ") {\n" +
               c.body + "}\n");
        w.run();
        Light l(w);
        ASSERT_TRUE(l.node) << c.body;
        EXPECT_EQ(str(l.node.type()), c.type) << c.body;
        Node flags = l.xf["renderFlags"].asNode();
        ASSERT_TRUE(flags);
        // The sphere is geometry lit by its emitter, so it has a radius, a material and flags of
        // its own: hidden from the camera, visible to indirect rays.
        if (std::string(c.type) == "sphere") {
            EXPECT_EQ(l.node["radius"].asReal(), 2.0);
            EXPECT_EQ(str(l.material().name()), "car_usd_L_mat");
            EXPECT_EQ(str(flags.name()), "hiddenSphereLightFlags");
            EXPECT_TRUE(flags["visibleToIndirect"].asBool());
            EXPECT_FALSE(flags["visibleToCamera"].asBool());
        } else {
            EXPECT_FALSE(l.material()) << c.body;
            EXPECT_EQ(str(flags.name()), "hiddenLightFlags");
        }
        if (std::string(c.type) == "spotLight") {
            EXPECT_NEAR(l.node["aperture"].asReal(), c.aperture, 1e-5);
            EXPECT_NEAR(l.node["penumbra"].asReal(), c.penumbra, 1e-5);
            // Zero although USD's default radius of 0.5 applies to the prim.
            EXPECT_EQ(l.node["radius"].asReal(), 0.0);
        }
    }
}

TEST(UsdLights, TemperatureDrivesTheLightAndItsEmitter) {
    Walk w(lightUsda("RectLight",
                     "bool inputs:enableColorTemperature = 1\n"
                     " float inputs:colorTemperature = 3000\n"));
    w.run();
    Light l(w);
    Node t = w.scene.findNode("car_usd_L_t");
    ASSERT_TRUE(t);
    EXPECT_EQ(t["value"].asReal(), 3000.0);
    // Light and emitter are connected to the same temperature node, so a change to its value
    // reaches both.
    EXPECT_EQ(l.node["color"].output().node(), t);
    EXPECT_EQ(l.material()["color"].output().node(), t);
}

// L inherits the binding of its parent G and so gets no emitter of its own. T is defined by scene
// text, which replaces the translation of the prim.
TEST(UsdLights, InheritedEmitterAndTextDefinedLightAreLeftAlone) {
    // The backslashes pass through two readers: four in this source are two in the USD text and
    // one in the attribute, followed by the letter n.
    Walk w(
        "#usda 1.0\n"
        "def Scope \"Looks\" { def Material \"Glow\" {} }\n"
        "def Xform \"G\" { rel material:binding = </Looks/Glow>\n"
        "  def RectLight \"L\" {}\n"
        "  def RectLight \"T\" { string korvel_ksa = \"areaLight al:\\\\n  .sizeX = 4;\\\\n\" }\n"
        "}\n");
    Node glow = w.scene.createNode("emitter", "Glow");
    // Registered before the walk under the root id and prim path, the key that the binding is
    // looked up by, so that L resolves to this node.
    w.context.materials.set(hl::String("car_usd/Looks/Glow"), glow);
    w.run();
    ASSERT_TRUE(w.scene.findNode("car_usd_G_L"));
    EXPECT_FALSE(w.scene.findNode("car_usd_G_L_mat"));
    EXPECT_FALSE(w.scene.findNode("car_usd_G_L_xf")["material"].asNode());

    // The text's light, without render flags: no flip, no flags, no material.
    EXPECT_EQ(w.childIds("car_usd_G_T_xf"), std::vector<std::string>{"al"});
    Node xf = w.scene.findNode("car_usd_G_T_xf");
    EXPECT_EQ(firstStep(xf, "xform").asMat4(), Mat4::identity());
    EXPECT_FALSE(xf["renderFlags"].asNode());
    EXPECT_FALSE(xf["material"].asNode());
}

}  // namespace
}  // namespace korvel_usd_import_test
