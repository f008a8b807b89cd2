// Scattering records, the sampling step at a vertex and the two subpath roots.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

#include "../camera/camera_rig.h"
#include "../support/stub_camera.h"
#include "korvel/core/camera/camera_thick_lens.h"
#include "korvel/core/camera/camera_thin_lens.h"
#include "korvel/core/lights/emitter.h"
#include "korvel/core/lights/light_sample.h"
#include "korvel/core/reko/reko.h"
#include "korvel/core/runtime/random_manager.h"

namespace hl::korvel {
namespace {

using reko::kNone;
using LobeSample = Reko::LobeSample;
using SampleList = Reko::SampleList;
using ScatterRecord = Reko::ScatterRecord;
using Vertex = Reko::Vertex;

// A material whose sample the test writes.
class ScriptedMaterial : public Material {
public:
    ScriptedMaterial() : Material(korvel_sdk::Node()) {}
    void prepare() override {}
    // Gives back a copy of the scripted sample on each call and reports one sample even for a lobe
    // the caller must drop. A count of 0 in the tests therefore comes from the sampling step, not
    // from the material.
    void sampleBidirectional(BidirSampleList& list, ShadingPoint& sp) const override {
        list.sample = sample;
        // Set after the copy, because the copy overwrites the whole sample, including its shading
        // point.
        list.sample.shadingPoint = &sp;
        list.count = 1;
    }
    BidirSample sample{};
};

// Builds a lobe with distinct forward and reverse values (0.5 and 0.25, 0.8 and 0.6), so a mix-up
// of the two directions fails the checks. The direction is normalised here, so the arguments need
// not have unit length, but they must not all be zero.
BidirSample lobe(double x, double y, double z, float smoothness) {
    BidirSample s{};
    s.pdfForward = 0.5;
    s.pdfReverse = 0.25;
    s.weightForward = Spectral8::splat(0.8f);
    s.weightReverse = Spectral8::splat(0.6f);
    const double len = std::sqrt(x * x + y * y + z * z);
    s.direction[0] = x / len;
    s.direction[1] = y / len;
    s.direction[2] = z / len;
    s.smoothness = smoothness;
    // Lies outside the indices 0 to 7 of the eight wavelengths, so the lobe names no single one.
    s.wavelengthIndex = 255;
    return s;
}

// A surface vertex facing +z, reached by a segment going down.
struct VertexRig {
    VertexRig() {
        // The frame matches the world axes, so a lobe's z is also its height above the surface.
        // Tests that tilt the normal must change the bitangent with it.
        block.point.normal = {0, 0, 1};
        block.point.tangent = {1, 0, 0};
        block.point.bitangent = {0, 1, 0};
        // The rig points into itself: block to rng, vertex to block and material. A copied rig
        // would still refer to the members of the first, so build it in place.
        block.sampler = &rng;
        vertex.scratch = &block;
        vertex.material = &material;
        vertex.facingNormal = vertex.geometricNormal = {0, 0, 1};
        vertex.incoming.direction = {0, 0, -1};
    }
    StandardRandomManager rng{42, 54};
    Reko::ScratchBlock block;
    ScriptedMaterial material;
    Vertex vertex;
    SampleList list;
};

// The densities and weights are small values that floats hold exactly, which lets the tests
// compare results with EXPECT_EQ. The wavelength keeps its default, and glossiness is the one
// input that varies.
LobeSample plainSample(float g) {
    LobeSample s;
    s.pdfForward = 2;
    s.pdfReverse = 3;
    s.weight = Spectral8::splat(0.5f);
    s.reverseWeight = Spectral8::splat(0.25f);
    s.direction = {0, 0, 1};
    s.glossiness = g;
    return s;
}

TEST(ScatterRecord, DensitiesWeightsAndWavelengths) {
    Vertex v;
    const float bounces[2] = {1.5f, 2};
    ScatterRecord r;
    const struct {
        float g;
        double forward, reverse;
    } cases[] = {{0.999f, 0.5, 1}, {-0.999f, 0.5, 1}, {0.995f, 1.0, 3}, {0.3f, 1.0, 3}};
    // From a magnitude between 0.995 and 0.999 on, the sample's own densities give way to 1. With
    // the factor 0.5, glossiness 0.999 gives 1 * 0.5 = 0.5 forward and 1 in reverse, while 0.995
    // gives 2 * 0.5 = 1 and the sample's 3. The negative case shows that the sign does not matter.
    for (const auto& c : cases) {
        Reko::makeRecord(r, v, bounces, nullptr, plainSample(c.g), 0.7, 0.5, nullptr);
        EXPECT_EQ(r.pdfForward, c.forward) << c.g;
        EXPECT_EQ(r.pdfReverse, c.reverse) << c.g;
        EXPECT_EQ(r.weight[5], 1.0f);  // 0.5 over the continuation factor
        // The continuation factor acts on the forward side alone; the reverse weight passes
        // through unchanged.
        EXPECT_EQ(r.reverseWeight[5], 0.25f);
        EXPECT_EQ(r.scatteringVertex, &v);
        EXPECT_EQ(r.cosine, 0.7);
        EXPECT_EQ(r.bounces[0], 1.5f);
        EXPECT_TRUE(r.flags & ScatterRecord::kNoInteriorChange);
    }

    // A dispersive sample keeps one wavelength at eight times its weight.
    LobeSample s = plainSample(0.3f);
    s.wavelength = 3;
    Reko::makeRecord(r, v, bounces, nullptr, s, 0.7, 1.0, nullptr);
    EXPECT_TRUE(r.flags & ScatterRecord::kSingleWavelength);
    // 8 * 0.5 = 4 in one entry and zero in the other seven keeps the average over the wavelengths
    // at 0.5. The reverse weight is not collapsed.
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(r.weight[i], i == 3 ? 4.0f : 0.0f) << i;
        EXPECT_EQ(r.reverseWeight[i], 0.25f) << i;
    }
    // Once collapsed, a path does not collapse again.
    v.incoming.flags = ScatterRecord::kSingleWavelength;
    // A different index from the first collapse: a second one would zero entry 3, the wavelength
    // the path already kept, and scale entry 5 to 4. Both must stay at 0.5 instead.
    s.wavelength = 5;
    Reko::makeRecord(r, v, bounces, nullptr, s, 0.7, 1.0, nullptr);
    EXPECT_TRUE(r.flags & ScatterRecord::kSingleWavelength);
    EXPECT_EQ(r.weight[5], 0.5f);
    EXPECT_EQ(r.weight[3], 0.5f);

    // The medium: the sample's, or the interior entry's; scattering media mark the path.
    Spectral8 eta = Spectral8::splat(1.5f), sigma = Spectral8::splat(2.0f);
    s = plainSample(0.3f);
    s.interiorChange = &eta;
    s.behind.extinction = &sigma;
    s.behind.scattering = &sigma;
    s.irreversible = 1;
    Reko::makeRecord(r, v, bounces, nullptr, s, 0.7, 1.0, nullptr);
    // Compared by address: the record refers to the spectra without copying them, so they must
    // outlive it.
    EXPECT_EQ(r.medium.interior, &eta);
    EXPECT_EQ(r.medium.extinction, &sigma);
    EXPECT_TRUE(r.flags & ScatterRecord::kScattering);
    EXPECT_TRUE(r.flags & ScatterRecord::kIrreversible);
    EXPECT_FALSE(r.flags & ScatterRecord::kNoInteriorChange);
    Reko::MediumRecord entry;
    // The same sample with an interior entry: the entry wins. Its medium has null spectra, so the
    // record's are null too, although the sample still carries eta and sigma.
    Reko::makeRecord(r, v, bounces, &entry, s, 0.7, 1.0, nullptr);
    EXPECT_EQ(r.medium.interior, nullptr);
    EXPECT_EQ(r.interiorEntry, &entry);
    EXPECT_EQ(r.medium.extinction, nullptr);
}

TEST(ScatterRecord, VisibilityClassDraw) {
    StandardRandomManager rng(7, 11);
    const struct {
        float g;
        bool transmits;
        double indirectShare;
        uint32_t glossyClass;
    } cases[] = {{0.55f, false, 1.0, 2},
                 {0.65f, false, 0.75, 2},
                 {0.65f, true, 0.75, 3},
                 {0.75f, true, 0.0, 3}};
    Spectral8 eta = Spectral8::splat(1.5f);
    for (const auto& c : cases) {
        Vertex v;
        LobeSample s = plainSample(c.g);
        // A sample counts as transmitting when it carries an interior change, which turns the
        // glossy class from 2 into 3.
        if (c.transmits) s.interiorChange = &eta;
        int indirect = 0;
        constexpr int kDraws = 20000;
        for (int i = 0; i < kDraws; ++i) {
            ScatterRecord r;
            Reko::makeRecord(r, v, v.incoming.bounces, nullptr, s, 1, 1, &rng);
            const uint32_t cls = r.visibilityClass();
            ASSERT_TRUE(cls == 1 || cls == c.glossyClass) << c.g << " " << cls;
            indirect += cls == 1;
        }
        // For a share of 0.75 over 20000 draws the standard deviation is about 0.003, so the
        // tolerance is nearly five of them.
        EXPECT_NEAR(double(indirect) / kDraws, c.indirectShare, 0.015) << c.g;
    }
    // Without a random source, or from an indirect parent, the class is the parent's.
    Vertex v;
    v.incoming.flags = 2;
    ScatterRecord r;
    // A glossiness of 0.1 lies below 0.55, which gave class 1 in every draw up to the tolerance;
    // without a random source the parent's 2 stays.
    Reko::makeRecord(r, v, v.incoming.bounces, nullptr, plainSample(0.1f), 1, 1, nullptr);
    EXPECT_EQ(r.visibilityClass(), 2u);
    v.incoming.flags = 1;
    // Here the source is present and the sample is glossier than 0.75, where the draw gave no
    // indirect share. Class 1 still holds: once indirect, a path stays so.
    Reko::makeRecord(r, v, v.incoming.bounces, nullptr, plainSample(0.9f), 1, 1, &rng);
    EXPECT_EQ(r.visibilityClass(), 1u);
}

TEST(ScatterRecord, PassThroughTakesTheParentsClassAndRecord) {
    StandardRandomManager rng(3, 5);
    Vertex parent;
    parent.incoming.flags = 3;
    ScatterRecord r;
    // Glossiness -1 marks a pass-through. Its record takes class 3 from the parent without a draw,
    // and its effective pointer leads to the parent's incoming record, which must stay alive and
    // in place.
    Reko::makeRecord(r, parent, parent.incoming.bounces, nullptr, plainSample(-1), 1, 1, &rng);
    EXPECT_EQ(r.visibilityClass(), 3u);
    EXPECT_EQ(r.effective, &parent.incoming);
    // A pass-through after a pass-through still points at the real record.
    Vertex next;
    // Copying the record keeps its effective pointer, so the next record can take it over. The
    // link then skips next.incoming and reaches the real record in one step, however many
    // pass-throughs lie between.
    next.incoming = r;
    ScatterRecord r2;
    Reko::makeRecord(r2, next, next.incoming.bounces, nullptr, plainSample(-1), 1, 1, &rng);
    EXPECT_EQ(r2.effective, &parent.incoming);
    EXPECT_EQ(r2.visibilityClass(), 3u);
}

TEST(VertexSampling, CutOutOpacity) {
    VertexRig rig;
    rig.block.point.opacity = 0.3f;
    rig.material.sample = lobe(0, 0.6, 0.8, 0.2f);
    constexpr int kDraws = 100000;
    int through = 0;
    // With opacity 0.3 a draw passes straight through with probability 0.7 and otherwise takes the
    // lobe. The choice is part of the densities: 0.7 both ways for a pass-through, 0.5 * 0.3 =
    // 0.15 and 0.25 * 0.3 = 0.075 for the lobe.
    for (int i = 0; i < kDraws; ++i) {
        ASSERT_EQ(Reko::sampleCameraPath(rig.vertex, rig.list), 1u);
        const LobeSample& s = rig.list.sample;
        if (s.glossiness == -1) {
            ++through;
            ASSERT_FLOAT_EQ(float(s.pdfForward), 0.7f);
            ASSERT_FLOAT_EQ(float(s.pdfReverse), 0.7f);
            ASSERT_EQ(s.weight[4], 1.0f);
            ASSERT_EQ(s.reverseWeight[0], 1.0f);
            // The incoming direction goes on unbent.
            ASSERT_EQ(s.direction.z, -1.0);
            ASSERT_EQ(s.wavelength, 255);
        } else {
            ASSERT_NEAR(s.pdfForward, 0.5 * 0.3, 1e-7);  // the opacity is a float
            ASSERT_NEAR(s.pdfReverse, 0.25 * 0.3, 1e-7);
        }
    }
    // The standard deviation of this share is sqrt(0.7 * 0.3 / 100000), about 0.0014, so the
    // tolerance is over three of them.
    EXPECT_NEAR(double(through) / kDraws, 0.7, 0.005);
}

TEST(VertexSampling, BelowTheSurfaceAndDrops) {
    const struct {
        const char* what;
        BidirSample sample;
        uint32_t count;
        float weight;
        bool irreversible;
    } cases[] = {
        {"above", lobe(0.6, 0, 0.8, 0.2f), 1, 0.8f, false},
        {"glossy below, mirrored", lobe(0.99995, 0, -0.01, 0.7f), 1, 0.4f, true},
        {"sharp below, mirrored", lobe(0.99995, 0, -0.01, 0.9f), 1, 0.8f, true},
        {"diffuse below", lobe(0.99995, 0, -0.01, 0.5f), 0, 0, false},
        {"grazing", lobe(1, 0, 1e-8, 0.9f), 0, 0, false},
        {"no density",
         [] {
             // Only the forward density is lowered; the weights stay at 0.8 and 0.6, so the
             // density alone causes the drop.
             BidirSample s = lobe(0, 0, 1, 0.2f);
             s.pdfForward = 1e-7;
             return s;
         }(),
         0, 0, false},
        {"no weight",
         [] {
             // The forward weight is still 0.8: a reverse weight near zero is enough to drop the
             // lobe.
             BidirSample s = lobe(0, 0, 1, 0.2f);
             s.weightReverse = Spectral8::splat(1e-8f);
             return s;
         }(),
         0, 0, false},
    };
    for (const auto& c : cases) {
        // A fresh rig for each case, so a dropped sample cannot leave its list or vertex state to
        // the next.
        VertexRig rig;
        rig.material.sample = c.sample;
        ASSERT_EQ(Reko::sampleCameraPath(rig.vertex, rig.list), c.count) << c.what;
        if (!c.count) continue;
        const LobeSample& s = rig.list.sample;
        EXPECT_NEAR(s.weight[2], c.weight, 1e-6) << c.what;
        // Mirroring a direction from below scales the forward weight alone: at smoothness 0.7 it
        // falls from 0.8 to 0.4, while the reverse weight stays 0.6.
        EXPECT_EQ(s.reverseWeight[2], 0.6f) << c.what;
        EXPECT_EQ(s.irreversible != 0, c.irreversible) << c.what;
        EXPECT_GT(s.direction.z, 0) << c.what;  // in world space, above the surface
        EXPECT_EQ(s.pdfForward, 0.5) << c.what;
    }
}

TEST(VertexSampling, LightPathShadingNormalCorrection) {
    std::mt19937 gen(9);
    std::uniform_real_distribution<double> u(-1, 1);
    auto unit = [&] {
        double3 d{u(gen), u(gen), u(gen)};
        const double l = std::sqrt(dot(d, d));
        return double3{d.x / l, d.y / l, d.z / l};
    };
    // The four directions and the cosine are drawn independently, so many sets fit no real
    // surface. The bounds must hold even then, and a NaN would fail them too, since comparisons
    // with it are false.
    for (int i = 0; i < 20000; ++i) {
        const double3 in = unit(), out = unit(), ln = unit(), gn = unit();
        const float3 lnf{float(ln.x), float(ln.y), float(ln.z)};
        const float3 gnf{float(gn.x), float(gn.y), float(gn.z)};
        const float k = Reko::shadingNormalCorrection(in, out, lnf, gnf, std::fabs(u(gen)));
        ASSERT_GE(k, 1.0f / 64);
        ASSERT_LE(k, 64.0f);
    }
    // A shading normal perpendicular to the way out: the denominator vanishes.
    EXPECT_EQ(Reko::shadingNormalCorrection({0, 0, -1}, {1, 0, 0}, {0, 0, 1}, {0, 0, 1}, 0.5),
              64.0f);
    // Equal normals: the correction is the plain cosine ratio.
    EXPECT_NEAR(Reko::shadingNormalCorrection({0, 0, -1}, {0, 0.6, 0.8}, {0, 0, 1}, {0, 0, 1}, 0.8),
                1.0, 1e-6);

    VertexRig rig;
    rig.material.sample = lobe(0, 0.6, 0.8, 0.2f);
    // The lobe's normal leans away from the geometric one: the weight is corrected.
    rig.block.point.normal = {0, 0.6f, 0.8f};
    // Changed together with the normal to keep the frame orthonormal: 0.6 * 0.8 - 0.8 * 0.6 = 0.
    // The vertex's geometric and facing normals stay at +z, so the two normals now differ.
    rig.block.point.bitangent = {0, 0.8f, -0.6f};
    ASSERT_EQ(Reko::sampleLightPath(rig.vertex, rig.list), 1u);
    const double3 w = rig.list.sample.direction;
    const float k = Reko::shadingNormalCorrection({0, 0, -1}, w, {0, 0.6f, 0.8f}, {0, 0, 1}, w.z);
    EXPECT_NEAR(rig.list.sample.weight[0], 0.8f * k, 1e-5);
    // Guards the check above: with a correction of 1, an uncorrected weight would pass it as well.
    EXPECT_NE(k, 1.0f);
    // A direction into the surface is dropped.
    rig.material.sample = lobe(0, -0.9, -0.1, 0.2f);
    // The upright frame has to come back first. In the tilted one, -0.9 bitangent - 0.1 normal has
    // z = 0.54 - 0.08 = 0.46 and would leave the surface instead of entering it.
    rig.block.point.normal = {0, 0, 1};
    rig.block.point.bitangent = {0, 1, 0};
    EXPECT_EQ(Reko::sampleLightPath(rig.vertex, rig.list), 0u);
}

// The rig's camera through both lens models.
class CameraRoot : public korvel_core_test::CameraRig {
public:
    using CameraRig::path;
    using CameraRig::setUpRig;
    // A failed ASSERT returns from this method only, so the calling test goes on. The rig has to
    // be set up before the camera updates from its path.
    void check(Camera& camera, const char* lensType) {
        setUpRig(lensType);
        camera.update(path, false, false);
        Reko::Subpath subpath;
        WavelengthSet wavelengths{};
        for (int i = 0; i < 8; ++i) wavelengths.wavelengths.set(i, 400.0f + 40 * i);
        Vertex& root = reko::appendRoot(subpath);
        ScatterRecord record;
        ASSERT_TRUE(Reko::startCameraSubpath(root, record, subpath, wavelengths, camera, {160, 120},
                                             {0.5, 0.5}))
            << lensType;
        const double expected =
            camera.lensArea() * 112800.0 / (camera.filmArea() * camera.sensor.regionFraction);
        // The tolerance is relative, because the expected value varies with the camera's lens and
        // film areas.
        EXPECT_NEAR(root.throughput[3], expected, expected * 1e-6) << lensType;
        EXPECT_EQ(root.type, Vertex::kCamera);
        EXPECT_EQ(root.cumulativeDensity.mantissa, 1.0);
        EXPECT_EQ(root.depth, 1u);
        EXPECT_EQ(root.pathGlossiness, -1.0f);
        // The root borrows its scratch block from the subpath and so must not outlive it.
        EXPECT_EQ(root.scratch, &subpath.cameraBlock);
        const float3 f = camera.forward();
        EXPECT_EQ(root.facingNormal.y, f.y);
        EXPECT_EQ(record.scatteringVertex, &root);
        EXPECT_GT(record.pdfForward, 1e-6);
        EXPECT_NEAR(record.cosine, std::fabs(dot(f, record.direction)), 1e-9);
        EXPECT_EQ(record.visibilityClass(), 0u);
    }
    // GoogleTest leaves this method pure virtual; the empty body lets tests create the rig as a
    // plain local object.
    void TestBody() override {}
};

// A camera whose rays come with a density too small to follow.
class DimCamera : public korvel_test::StubCamera {
public:
    double generateRayDouble(double3* origin, double3* direction, float* weight, const float*,
                             float2, const double2*, uint32_t) const override {
        *origin = {0, 0, 0};
        *direction = {0, 1, 0};
        // Full weights leave the density as the reason for the refusal: 0.9e-6 lies just under the
        // 1e-6 that the camera check above expects a started path to exceed.
        for (int i = 0; i < 8; ++i) weight[i] = 1;
        return 0.9e-6;
    }
    double directionPdf(double, double, const double3*) const override { return 0; }
};

TEST(SubpathRoots, CameraRootThroughputForBothLensModels) {
    {
        DimCamera dim;
        Reko::Subpath subpath;
        WavelengthSet wavelengths{};
        ScatterRecord record;
        EXPECT_FALSE(Reko::startCameraSubpath(reko::appendRoot(subpath), record, subpath,
                                              wavelengths, dim, {160, 120}, {0.5, 0.5}));
    }
    {
        CameraRoot rig;
        CameraThinLens thin;
        rig.check(thin, "thinLens");
    }
    {
        CameraRoot rig;
        CameraThickLens thick;
        rig.check(thick, "thickLens");
    }
}

// An emitter whose emission density the test sets.
class ScriptedEmitter : public Emitter {
public:
    ScriptedEmitter() : Emitter(korvel_sdk::Node()) {}
    double sampleEmission(Spectral8& weight, double3& origin, const double3& point,
                          double3& direction, const Frame&, double, double) const override {
        // Differs from the 3 of emittedRadiance, so the test can tell which value went into the
        // root's throughput and which into the sample.
        weight = Spectral8::splat(2.0f);
        origin = point;
        direction = {0, 0.6, 0.8};
        return density;
    }
    void hitRadiance(Spectral8& out, const ShadingPoint&, const float3&) const override {
        out = Spectral8::splat(0);
    }
    void emittedRadiance(Spectral8& out, const WavelengthSet&, const EmitterVertex&,
                         const double3&) const override {
        out = Spectral8::splat(3.0f);
    }
    double density = 0.5;
};

TEST(SubpathRoots, LightRoot) {
    ScriptedEmitter emitter;
    StandardRandomManager rng(1, 3);
    WavelengthSet wavelengths{};
    LightSample light;
    light.emitter = &emitter;
    light.position = {1, 2, 3};
    light.lightNormal = {0, 0, 1};
    light.pdf = 0.25f;
    Reko::Subpath subpath;
    Vertex& root = reko::appendRoot(subpath);
    ScatterRecord record;
    LobeSample sample;
    ASSERT_TRUE(
        Reko::startLightSubpath(root, record, rng, sample, wavelengths, light, {0.5, 0.5}, 0.5));
    EXPECT_EQ(root.type, Vertex::kEmitter);
    EXPECT_EQ(root.cumulativeDensity.mantissa, 0.25);
    // 3 / 0.25 = 12 for the root. The sample gets 0.5 * 0.5 = 0.25 as density and 2 / 0.5 = 4 as
    // weight, and the cosine is the direction's z, 0.8, along the light normal.
    EXPECT_EQ(root.throughput[0], 12.0f);  // emission over the position density
    EXPECT_EQ(sample.pdfForward, 0.25);    // direction density times the factor
    EXPECT_EQ(sample.weight[7], 4.0f);     // sampled value over the factor
    EXPECT_NEAR(record.cosine, 0.8, 1e-12);
    EXPECT_EQ(root.shading.frame.normal.z, 1.0f);

    // A point density below 1e-24 is raised to it; an emission density below 1e-6 ends.
    light.pdf = 0;
    // The root and record are reused, so the call must overwrite the earlier density. The
    // throughput becomes about 3 / 1e-24 = 3e24, still within float range.
    ASSERT_TRUE(
        Reko::startLightSubpath(root, record, rng, sample, wavelengths, light, {0.5, 0.5}, 1));
    EXPECT_EQ(root.cumulativeDensity.mantissa, 1e-24);
    EXPECT_TRUE(std::isfinite(root.throughput[0]));
    // The point density is still 0 and was accepted just before, so the refusal comes from the
    // emission density.
    emitter.density = 0.9e-6;
    EXPECT_FALSE(
        Reko::startLightSubpath(root, record, rng, sample, wavelengths, light, {0.5, 0.5}, 1));
}

}  // namespace
}  // namespace hl::korvel
