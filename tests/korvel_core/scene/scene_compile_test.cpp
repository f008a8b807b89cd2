// The scene compile on render scenes filled directly: light lists and records, clip planes,
// bounds and bounding sphere, directional placement, object colours and the instance errors.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../runtime/log_capture.h"
#include "../support/allocation_counter.h"
#include "compile_rig.h"
#include "korvel/core/geometry/clip_plane.h"
#include "korvel/core/geometry/disk_surface.h"
#include "korvel/core/geometry/point_surface.h"
#include "korvel/core/lights/emitter_area.h"
#include "korvel/core/lights/emitter_directional.h"
#include "korvel/core/materials/internal_bsdf_data.h"
#include "korvel/core/scene/scene.h"
#include "placed_camera.h"
#include "tests/support/process_memory.h"

namespace hl::korvel {
namespace {

using korvel_sdk::AttrType;
using korvel_sdk::Mat4;
using korvel_sdk::Node;
using korvel_test::CompileRig;
using korvel_test::frameMatrix;
using korvel_test::kRebuild;
using korvel_test::translation;

// The rig's init() is called from SetUp and not from a constructor, so tests that need several
// scenes can also create a CompileRig of their own and initialise it the same way.
class Compile : public ::testing::Test, public CompileRig {
protected:
    void SetUp() override { init(); }
};

// Compares exactly on purpose: a tolerance would hide the widening of flat boxes by 1e-16 that
// several tests look for.
void expectBox(const Aabbf& b, float3 lo, float3 hi) {
    EXPECT_EQ(b.min.x, lo.x);
    EXPECT_EQ(b.min.y, lo.y);
    EXPECT_EQ(b.min.z, lo.z);
    EXPECT_EQ(b.max.x, hi.x);
    EXPECT_EQ(b.max.y, hi.y);
    EXPECT_EQ(b.max.z, hi.z);
}

TEST_F(Compile, EmptySceneGetsTheUnitBoxAroundTheOrigin) {
    ASSERT_TRUE(compile());
    expectBox(rs.lighting.geometryBounds, {-1, -1, -1}, {1, 1, 1});
    expectBox(rs.lighting.bounds, {-1, -1, -1}, {1, 1, 1});
    for (double c : rs.lighting.sphereCenter) EXPECT_EQ(c, 0.0);
    // Half the diagonal of a box from -1 to 1 is sqrt(3), about 1.7321; the sphere adds a
    // thousandth, giving about 1.7338.
    EXPECT_NEAR(rs.lighting.sphereRadius, std::sqrt(3.0) * 1.001, 1e-6);
    EXPECT_DOUBLE_EQ(rs.lighting.inverseSphereRadius, 1.0 / rs.lighting.sphereRadius);
    EXPECT_EQ(rs.lighting.lights.size, 0u);
    EXPECT_EQ(rs.lighting.liveLightGroupCount, 0u);
    EXPECT_EQ(rs.lighting.sdkScene, sdk);
    EXPECT_EQ(rs.clipPlanes.size, 0u);
}

TEST_F(Compile, FlatGeometryIsWidenedAndInvalidShapesAreReported) {
    place(disk(1), lambert());
    // The invalid disk stands at z = 5. Had it been counted, the box below would reach up to there
    // instead of staying around z = 0.
    DiskSurface* broken = disk(1);
    broken->valid = 0;
    place(broken, lambert(), translation(0, 0, 5));
    bool changed = false;
    ASSERT_TRUE(rs.compile(kRebuild, changed));
    EXPECT_TRUE(changed);  // the invalid shape was purged
    // A disk in the xy plane has no extent in z, so its box is opened by 1e-16 on both sides. That
    // is far too little to show in the radius, which stays at sqrt(2) times 1.001.
    expectBox(rs.lighting.geometryBounds, {-1, -1, -1e-16f}, {1, 1, 1e-16f});
    EXPECT_NEAR(rs.lighting.sphereRadius, std::sqrt(2.0) * 1.001, 1e-6);

    // Away from the origin the step keeps doubling until the floats part.
    rs.instances[10]->setTransform(coreTransform(translation(0, 0, 3)), true);
    // Floats near 3 are about 2.4e-7 apart, so adding 1e-16 to 3 gives 3 again and the box would
    // stay flat. The checks ask only that the two sides differ and enclose 3, not for a certain
    // width.
    ASSERT_TRUE(compile());
    const Aabbf& b = rs.lighting.geometryBounds;
    EXPECT_LT(b.min.z, b.max.z);
    EXPECT_LE(b.min.z, 3.0f);
    EXPECT_GE(b.max.z, 3.0f);
    // The centre is computed in float and then widened to double; the expected value has to round
    // the same way to compare equal.
    EXPECT_EQ(rs.lighting.sphereCenter[2], double((b.min.z + b.max.z) * 0.5f));
}

TEST_F(Compile, LightListsRecordsAndBounds) {
    korvel_test::PlacedCamera camera;
    camera.place(rs.thinLensCamera);  // 5 from its focus point
    Instance* ground = place(disk(2), lambert());
    EmitterArea* glow = emitter("glow");
    glow->emitterFlags |= Emitter::kSourceColor;
    // A radius of 1 at x = 10 reaches x = 11, which is the only side of the wider box that moves.
    Instance* lamp = place(disk(1), glow, translation(10, 0, 0));
    EmitterArea* off = emitter("off");
    off->emitterFlags |= Emitter::kIlluminationOff;
    // Counted by mistake, this disk would pull the lower x bound of a box to -51.
    Instance* passive = place(disk(1), off, translation(-50, 0, 0));
    Node sunNode = sdk.createNode("directionalLight", "far");
    ASSERT_TRUE(sunNode.input("size").setReal(2));
    // `owned` keeps the emitter alive, since the instance is handed only a plain pointer to it.
    owned.push_back(std::make_unique<EmitterDirectional>(sunNode));
    DiskSurface* sunDisk = rs.newDiskSurface();
    // Its axes: x, then z up as y, then -y as the light's own z.
    const Mat4 sunFrame = frameMatrix({1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {3, 3, 3});
    Node sunXform = sdk.createNode("xform", "sunXform");
    ASSERT_TRUE(sunNode.parentTo(sunXform));
    ASSERT_TRUE(korvel_test::stepMember(sunXform, "xform", AttrType::Mat4).setMat4(sunFrame));
    sunDisk->node = sunNode;
    // The path is taken after the light has been parented and the matrix set, so the instance
    // starts from the finished placement.
    Instance* far = rs.addInstance(sunXform.firstPathTo(sunNode), ++key, sunDisk, -1,
                                   owned.back().get(), nullptr, true, true);
    ASSERT_NE(far, nullptr);

    ASSERT_TRUE(compile());
    // After a compile each placed instance's id equals its index in the list.
    for (uint64_t i = 10; i < rs.instances.size; ++i) EXPECT_EQ(rs.instances[i]->id, i);

    // Illuminating lights in list order; the passive one apart.
    ASSERT_EQ(rs.lighting.lights.size, 2u);
    ASSERT_EQ(rs.lighting.passiveLights.size, 1u);
    // The instances must point at these very elements, so addresses are compared. The lists must
    // therefore not reallocate once the instances have been linked to them.
    const LightRecord& lampRecord = rs.lighting.lights[0];
    const LightRecord& farRecord = rs.lighting.lights[1];
    EXPECT_EQ(lamp->lightRecord, &lampRecord);
    EXPECT_EQ(lampRecord.material, glow);
    EXPECT_EQ(lampRecord.index, 0);
    EXPECT_EQ(lampRecord.isDirectional, 0u);
    EXPECT_EQ(lampRecord.directionalIndex, -1);
    EXPECT_EQ(far->lightRecord, &farRecord);
    EXPECT_EQ(farRecord.index, 1);
    EXPECT_EQ(farRecord.isDirectional, 1u);
    // Directional lights have a numbering of their own: this one is the second light, index 1, but
    // the first directional one, index 0.
    EXPECT_EQ(farRecord.directionalIndex, 0);
    const LightRecord& passiveRecord = rs.lighting.passiveLights[0];
    EXPECT_EQ(passive->lightRecord, &passiveRecord);
    // A light that does not illuminate has no place in the main list, so its indices are -1, yet
    // its instance still gets a record.
    EXPECT_EQ(passiveRecord.index, -1);
    EXPECT_EQ(passiveRecord.directionalIndex, -1);
    EXPECT_EQ(passiveRecord.liveLightGroup, -1);
    EXPECT_EQ(ground->lightRecord, nullptr);
    EXPECT_EQ(rs.lighting.hasRampedEmitters, 1);

    // The lamp widens only the box with emitters; the passive light and the far light neither.
    expectBox(rs.lighting.geometryBounds, {-2, -2, -1e-16f}, {2, 2, 1e-16f});
    // The ground disk spans -2 to 2 in x and y and the lamp 9 to 11 in x, so only the upper x
    // bound differs from the box without emitters.
    expectBox(rs.lighting.bounds, {-2, -2, -1e-16f}, {11, 2, 1e-16f});
    EXPECT_EQ(sunDisk->excluded, 1);
    EXPECT_FLOAT_EQ(lampRecord.sceneRadius, float(rs.lighting.sphereRadius));
    // The area of a disk of radius 1 is pi; the lamp's transform only moves it.
    EXPECT_NEAR(lampRecord.area, M_PI, 1e-5);

    // The far light: 100000 times the camera distance (5 > the scene's half diagonal) back
    // along its own z axis, its disk sized for its angle; its base placement stays.
    const float g = 0.5f * std::sqrt(4 * 4 + 4 * 4 + 2e-16f * 2e-16f);
    // Guards the expected distance: g is about 2.83, below the camera's 5, so the camera decides.
    // The box with the lamp, 13 by 4, would have a half diagonal of about 6.8 and win instead, so
    // the result also shows that emitters are left out.
    ASSERT_LT(g, 5.0f);
    const double D = 100000.0 * 5.0;
    // Here the translation is in column 3, unlike the scene matrices, which keep it in row 3. The
    // light's z axis is world -y, so moving back along it gives +500000 in y and nothing in x or
    // z.
    EXPECT_NEAR(far->transform(0, 3), 0, 1e-6);
    EXPECT_NEAR(far->transform(1, 3), D, 1e-3);
    EXPECT_NEAR(far->transform(2, 3), 0, 1e-6);
    EXPECT_EQ(far->baseTransform(0, 3), 3.0);
    // The size of 2 is a full angle in degrees, so half of it, 1 degree, gives the radius: 500000
    // times tan(1 degree) is about 8727.5.
    const float r = float(D * std::tan(0.5 * 2.0 * M_PI / 180.0));
    EXPECT_FLOAT_EQ(sunDisk->radius, r);
    expectBox(sunDisk->bounds, {-sunDisk->radius, -sunDisk->radius, 0},
              {sunDisk->radius, sunDisk->radius, 0});
}

TEST_F(Compile, EachClipPlaneGivesOneRecordAndNoGeometry) {
    ClipPlane* clip = rs.newClipPlane();
    clip->opaque = 1;
    // The z axis has length 2, and the expected normal (0, 0, 2) keeps it: the record holds the
    // transformed axis without normalising it.
    Instance* inst = place(clip, lambert(), frameMatrix({1, 0, 0}, {0, 1, 0}, {0, 0, 2}, {1, 2, 3}),
                           "clipPlane");
    // The second pass shows that the list is rebuilt by each compile; appending to it would give
    // two records.
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_TRUE(compile());
        ASSERT_EQ(rs.clipPlanes.size, 1u) << pass;
        const ClipPlaneRecord& record = rs.clipPlanes[0];
        EXPECT_EQ(record.opaque, 1);
        EXPECT_EQ(std::vector<float>(record.origin, record.origin + 3),
                  (std::vector<float>{1, 2, 3}));
        EXPECT_EQ(std::vector<float>(record.normal, record.normal + 3),
                  (std::vector<float>{0, 0, 2}));
        EXPECT_EQ(inst->renderFlags & kPathVisible, 0u);
        // The plane stands at (1, 2, 3), yet the box is the one of an empty scene.
        expectBox(rs.lighting.bounds, {-1, -1, -1}, {1, 1, 1});
    }
}

TEST_F(Compile, BlackObjectColoursAreStableAndFollowTheObjectId) {
    // Sets the id on the xform directly above the shape. A failed assertion inside the lambda
    // leaves only the lambda, not the test.
    auto objectId = [](Instance* inst, const char* text) {
        Node parent = inst->path.parent(0);
        ASSERT_TRUE(parent.createInput("_objectID", AttrType::String).setString(text));
    };
    Instance* a = place(disk(1), lambert());
    Instance* b = place(disk(1), lambert());
    Instance* c = place(disk(1), lambert());
    Instance* plain = place(disk(1), lambert());
    Instance* keep = place(disk(1), lambert());
    objectId(a, "chair");
    objectId(b, "chair");
    objectId(c, "table");
    keep->color[3] = 0;  // no alpha: left alone
    ASSERT_TRUE(compile());
    // Returns a copy, so a colour can be kept and compared after a later compile has written to
    // the instance.
    auto colour = [](const Instance* inst) {
        return std::vector<float>(inst->color, inst->color + 4);
    };
    const std::vector<float> chair = colour(a);
    EXPECT_NE(chair, (std::vector<float>{0, 0, 0, 1}));
    EXPECT_EQ(colour(b), chair);
    EXPECT_NE(colour(c), chair);
    EXPECT_NE(colour(plain), colour(c));
    EXPECT_EQ(colour(keep), (std::vector<float>{0, 0, 0, 0}));

    const std::vector<float> plainColour = colour(plain);
    // Black again with alpha untouched, so the next compile has to choose these colours anew.
    // Getting the same ones back shows that they are not drawn at random on each compile.
    for (Instance* inst : {a, plain}) inst->color[0] = inst->color[1] = inst->color[2] = 0;
    ASSERT_TRUE(compile());
    EXPECT_EQ(colour(a), chair);
    EXPECT_EQ(colour(plain), plainColour);
}

TEST_F(Compile, InstanceErrorsFailTheCompileButEveryStepStillRuns) {
    struct Case {
        const char* what;
        // Puts the case's shape into the rig it is given and returns the error that compiling it
        // should log.
        std::function<std::string(CompileRig&)> build;  // the expected error, or ""
    };
    const Case cases[] = {
        {"emitter on a multi-material xform",
         [](CompileRig& t) {
             EmitterArea* glow = t.emitter("glow");
             MaterialElementMap elements;
             elements.set(glow, hl::ds::Vector<uint32_t>{0});
             t.place(t.disk(1), t.lambert(), translation(0, 0, 0), "disk", "multi", &elements);
             return "Emitter '" + std::string(glow->node.displayName().buf()) +
                    "' not supported on multi-material xform 'multi'.";
         }},
        {"null material on an element",
         [](CompileRig& t) {
             // Element 0 has no material of its own and the instance has none.
             MaterialElementMap elements;
             // Only element 1 is mapped, which leaves element 0 to fall back on the instance's own
             // material.
             elements.set(t.lambert(), hl::ds::Vector<uint32_t>{1});
             t.place(t.disk(1), nullptr, translation(0, 0, 0), "disk", "holey", &elements);
             return std::string("Instance 'holey' contains a null material.");
         }},
        {"emitter on a shape that cannot emit",
         [](CompileRig& t) {
             DiskSurface* d = t.disk(1);
             d->cannotEmit = 1;
             t.place(d, t.emitter("glow"), translation(0, 0, 0), "disk", "lamp");
             return "Emitter 'glow' not supported on '" + std::string(d->node.displayName().buf()) +
                    "'.";
         }},
        {"emitter on an unevenly scaled disk",
         [](CompileRig& t) {
             t.place(t.disk(1), t.emitter("glow"),
                     frameMatrix({2, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}), "disk", "stretched");
             return std::string(
                 "Emitter 'glow' not supported on non-uniformly scaled xform 'stretched'.");
         }},
        {"emitter on an evenly scaled disk",
         [](CompileRig& t) {
             // The axes are turned a quarter about z and each has length 2. The diagonal is 0, 0,
             // 2, so a check that read scales from the diagonal would wrongly refuse this disk.
             t.place(t.disk(1), t.emitter("glow"),
                     frameMatrix({0, 2, 0}, {-2, 0, 0}, {0, 0, 2}, {0, 0, 0}), "disk", "big");
             return std::string();
         }},
        {"emitter on an unevenly scaled point",
         [](CompileRig& t) {
             // The matrix is the one refused for the disk above, so whether uneven scale matters
             // depends on the shape.
             t.place(t.rs.newPointSurface(), t.emitter("glow"),
                     frameMatrix({2, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}), "disk", "dot");
             return std::string();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a rig of its own, so a faulty instance cannot add its error to the next
        // case. The fixture's own scene is not used here.
        auto fresh = std::make_unique<CompileRig>();
        fresh->init();
        CompileRig& t = *fresh;
        const std::string expected = c.build(t);
        // A valid lamp placed after the faulty instance; its record shows that the lights were
        // still processed once the error had been logged.
        EmitterArea* other = t.emitter("other");
        Instance* otherLamp = t.place(t.disk(1), other, translation(5, 0, 0));

        korvel_test::LogCapture log;
        EXPECT_EQ(t.compile(), expected.empty());
        if (expected.empty()) {
            EXPECT_TRUE(t.errors(log).empty());
        } else {
            // Comparing the whole list requires exactly one error: neither a repeat nor a
            // follow-up is accepted.
            EXPECT_EQ(t.errors(log), std::vector<std::string>{expected});
        }
        // The later steps ran: the other light has its record, the materials were prepared.
        EXPECT_NE(otherLamp->lightRecord, nullptr);
        EXPECT_EQ(t.rs.lighting.sdkScene, t.sdk);
        EXPECT_TRUE(t.rs.defaultMaterial.isPrepared());
        EXPECT_FALSE(t.rs.defaultMaterial.dirty);
    }
}

// In a fresh process whose address space cannot take the BSDF tables: the compile of a scene
// with a layered material logs one line and touches nothing.
bool compileStopsWithoutBsdfTables() {
    // Problems are reported through the result and not by assertions, because this runs in a child
    // process whose exit code is all that the parent checks.
    korvel_sdk::Scene sdk;
    if (!sdk.loadDefs("")) return false;
    Scene rs;
    rs.renderScene = sdk;
    DiskSurface* d = rs.newDiskSurface();
    Node top = sdk.createNode("xform", "");
    Node leaf = sdk.createNode("disk", "");
    if (!leaf.parentTo(top)) return false;
    Instance* inst =
        rs.addInstance(top.firstPathTo(leaf), 1, d, -1, &rs.defaultMaterial, nullptr, true, true);
    // A marker: a compile that got as far as numbering the instances would overwrite 77 with the
    // instance's index.
    inst->id = 77;
    if (!rs.createMaterial(sdk.createNode("conductor", ""))) return false;
    korvel_test::LogCapture log;
    // Measured after the scene is built, so the limit leaves 4 MiB (4 << 20 bytes) beyond what is
    // already mapped. Small allocations can go on while the large tables do not fit. A measurement
    // of 0 counts as a failure.
    const uint64_t now = korvel_test::mappedBytes();
    const rlimit limit{now + (4u << 20), now + (4u << 20)};
    // The hard limit is lowered too, and an ordinary process cannot raise it again, so this must
    // not run in the process of the other tests.
    if (now == 0 || setrlimit(RLIMIT_AS, &limit) != 0) return false;
    bool changed = false;
    const bool ok = rs.compile(kRebuild, changed);
    bool logged = false;
    for (const auto& m : log.messages()) {
        logged |=
            m.type == hl::LogType::Error && m.text == "Failed to initialize internal BSDF data.";
    }
    // Beyond the failure and its message, the marker, the unprepared default material and the
    // unset lighting scene show that the compile stopped before any of those steps.
    return !ok && logged && inst->id == 77 && !rs.defaultMaterial.isPrepared() &&
           rs.lighting.sdkScene != sdk;
}

// In a fresh process: a scene of lamberts and emitters compiles without the tables; the first
// layered or blend material has them loaded by its compile.
bool tablesLoadOnlyForMaterialsThatReadThem() {
    korvel_test::CompileRig rig;
    if (!rig.sdk.loadDefs("")) return false;
    rig.rs.renderScene = rig.sdk;
    rig.place(rig.disk(1), rig.lambert());
    rig.place(rig.disk(1), rig.emitter("lamp"), translation(0, 0, 2));
    if (!rig.rs.createMaterial(rig.sdk.createNode("volumetricMaterial", ""))) return false;
    // The compile has to succeed and still leave the table pointer null; a load at this point
    // would make the later check meaningless.
    if (!rig.compile() || g_internalBsdfTables.energyTableA) return false;
    for (const char* type : {"blendMaterial", "conductor"}) {
        if (!rig.rs.createMaterial(rig.sdk.createNode(type, ""))) return false;
    }
    // Asked before the compile, so the answer comes from the materials in the scene and not from
    // tables that are already loaded.
    if (!rig.rs.materialsReadBsdfTables()) return false;
    return rig.compile() && g_internalBsdfTables.energyTableA != nullptr;
}

TEST(CompileChild, OnlyMaterialsThatReadTheBsdfTablesLoadThem) {
    // The threadsafe style runs the test binary again for the child, so tables loaded by earlier
    // tests in this process are not there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(tablesLoadOnlyForMaterialsThatReadThem() ? 0 : 1),
                testing::ExitedWithCode(0), "");
}

TEST_F(Compile, LayeredBlendAndSmartNodesMayReadTheBsdfTables) {
    EXPECT_FALSE(Scene::nodesMayReadBsdfTables(sdk));
    sdk.createNode("lambert", "");
    sdk.createNode("emitter", "");
    // The lambert and the emitter are both in the scene by now, so neither of them may turn the
    // answer to true.
    EXPECT_FALSE(Scene::nodesMayReadBsdfTables(sdk));
    for (const char* type : {"dielectric", "blendMaterial", "uber"}) {
        // A new scene for each type, so that each one has to give the answer by itself.
        korvel_sdk::Scene other;
        ASSERT_TRUE(other.loadDefs(""));
        other.createNode(type, "");
        EXPECT_TRUE(Scene::nodesMayReadBsdfTables(other)) << type;
    }
}

TEST(CompileChild, MissingBsdfTablesStopTheCompileAtOnce) {
    // The child's limit is an amount of address space, and a sanitizer maps a great deal of it for
    // itself, so the 4 MiB margin would not be a fair measure there.
    if (!korvel_test::AllocationCounter::enabled()) GTEST_SKIP() << "sanitizer allocator";
    // A fresh process: the tables are loaded at most once per process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // std::_Exit turns the result into an exit code and skips static destructors, which would
    // otherwise run under the lowered memory limit.
    EXPECT_EXIT(std::_Exit(compileStopsWithoutBsdfTables() ? 0 : 1), testing::ExitedWithCode(0),
                "");
}

}  // namespace
}  // namespace hl::korvel
