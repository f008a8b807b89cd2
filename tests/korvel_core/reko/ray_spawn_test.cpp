// Origin offsets and continuation rays of the legacy solver.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "korvel/core/reko/reko.h"

namespace hl::korvel {
namespace {

using reko::offsetComponent;
using Vertex = Reko::Vertex;

int32_t bitsOf(float f) {
    int32_t i;
    std::memcpy(&i, &f, sizeof i);
    return i;
}

TEST(RaySpawn, OffsetStepsByMagnitude) {
    struct Case {
        double p;
        float n;
    };
    // Within |p| = 32 the step is n / 65536, rounded to single precision.
    for (const Case& c : {Case{31.9, 0.5f}, Case{-31.9, 0.5f}, Case{0.0, -1.0f}, Case{32.0, 1.0f},
                          Case{1e-3, 0.25f}}) {
        const double got = offsetComponent(c.p, c.n);
        EXPECT_EQ(got, double(float(c.p + c.n / 65536.0))) << c.p << " " << c.n;
        EXPECT_EQ(got, double(float(got)));
    }
    // Beyond it: int(256 n) units in the last place, away from zero along a positive n.
    for (const Case& c :
         {Case{32.1, 0.5f}, Case{1000.0, 1.0f}, Case{32.1, 0.003f}, Case{40.0, -0.7f}}) {
        const double got = offsetComponent(c.p, c.n);
        EXPECT_EQ(bitsOf(float(got)) - bitsOf(float(c.p)), int32_t(c.n * 256.0f)) << c.p;
    }
    // A negative component moves by the subtracted form: toward zero along a positive n.
    const double neg = offsetComponent(-32.1, 0.5f);
    EXPECT_EQ(bitsOf(float(neg)), bitsOf(-32.1f) - 128);
    EXPECT_GT(neg, -32.1);
    const double negDown = offsetComponent(-100.0, -1.0f);
    EXPECT_LT(negDown, -100.0);
    // int() truncates: a normal component below 1/256 does not move a far coordinate.
    EXPECT_EQ(offsetComponent(50.0, 0.003f), 50.0);
}

TEST(RaySpawn, ContinuationRayStartsOffTheSideItLeaves) {
    Vertex v;
    v.position = {1, 2, 3};
    v.facingNormal = {0, 0, 1};
    Reko::ScatterRecord r;
    r.direction = {0, 0, -1};  // into the surface: the offset goes against the facing normal
    for (uint8_t type : {Vertex::kSurface, Vertex::kEmitter}) {
        v.type = type;
        RayD ray = reko::spawn(v, r);
        EXPECT_EQ(ray.org[0], 1.0);
        EXPECT_EQ(ray.org[1], 2.0);
        EXPECT_EQ(ray.org[2], double(float(3.0 - 1.0 / 65536)));
        EXPECT_EQ(ray.dir[2], -1.0);
        r.direction = {0, 0, 1};
        ray = reko::spawn(v, r);
        EXPECT_EQ(ray.org[2], double(float(3.0 + 1.0 / 65536)));
        r.direction = {0, 0, -1};
    }
    // An origin of its own (light subpaths) is offset in the same way.
    v.type = Vertex::kSurface;
    const double3 origin = {5, 5, 5};
    const RayD own = reko::spawn(v, r, &origin);
    EXPECT_EQ(own.org[0], 5.0);
    EXPECT_EQ(own.org[2], double(float(5.0 - 1.0 / 65536)));
    // Camera roots and medium vertices start where they are; an origin is ignored.
    for (uint8_t type : {Vertex::kCamera, Vertex::kMedium}) {
        v.type = type;
        const RayD ray = reko::spawn(v, r, &origin);
        EXPECT_EQ(ray.org[0], 1.0);
        EXPECT_EQ(ray.org[2], 3.0);
    }
}

}  // namespace
}  // namespace hl::korvel
