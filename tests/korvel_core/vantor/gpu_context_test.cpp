/*
 * Checks the compute passes of `GpuContext` against double-precision versions of the same formulas
 * written out here. Input goes into mapped staging memory, is uploaded and dispatched, and the
 * result is downloaded before it is compared. The passes build on one another: samples are
 * accumulated into a colour per pixel and eight partitions on a grid of twice the resolution, the
 * partitions are merged and measured, and outlying cells are then trimmed. The navigation fill is
 * checked apart from that chain. The last tests cover render threads that fill batches while one
 * thread dispatches them, and the release of resources after repeated and failed creation.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "../gpu/gpu_child.h"
#include "korvel/core/vantor/cpu/gpu_context.h"

namespace {

using hl::korvel::GpuBufferMirror;
using hl::korvel::VulkanContext;
using hl::korvel::vantor::cpu::GpuContext;

// Coordinate word of a record to be skipped. As a position it would mean x = y = 65535, far
// outside the grids used here.
constexpr uint32_t kEmpty = 0xFFFFFFFFu;

// One sample as it is laid out in a mapped batch: three colour values, then the position with y in
// the upper and x in the lower 16 bits. Pixel (2, 3) is stored as 3 * 65536 + 2 = 196610.
struct Record {
    float x, y, z;
    uint32_t coord;
};
// Batches are filled through a cast raw pointer, so padding or an extra field would shift every
// record after the first.
static_assert(sizeof(Record) == 16);

// A view of the staging copy, not of device memory: call `download` before reading results through
// it and `upload` after writing input.
float* floats(GpuBufferMirror& m) { return static_cast<float*>(m.staging.mapped); }
uint32_t* words(GpuBufferMirror& m) { return static_cast<uint32_t*>(m.staging.mapped); }

// The tolerance is relative above 1 and absolute below: 500 may be off by 0.005, while 0.01 may be
// off by 0.00001. The length comes from `want`, so `got` must hold at least that many values.
void expectClose(const float* got, const std::vector<double>& want, const char* what) {
    uint32_t wrong = 0;
    for (size_t i = 0; i < want.size(); ++i) {
        const double tolerance = 1e-5 * std::max(1.0, std::fabs(want[i]));
        // The negated comparison makes a NaN count as wrong. Every mismatch is counted, but only
        // the first five are printed.
        if (!(std::fabs(got[i] - want[i]) <= tolerance) && wrong++ < 5) {
            ADD_FAILURE() << what << "[" << i << "] = " << got[i] << ", expected " << want[i];
        }
    }
    EXPECT_EQ(wrong, 0u) << what;
}

// ---- The formulas, on the CPU ----

double gini(std::vector<double> v) {
    // The formula weights each value by its rank, so the order must be ascending. `v` is a copy,
    // and the caller's order stays as it was.
    std::sort(v.begin(), v.end());
    double sum = 0, weighted = 0;
    for (size_t k = 0; k < v.size(); ++k) {
        sum += v[k];
        weighted += double(k + 1) * v[k];
    }
    const double m = double(v.size());
    // Keeps an empty or all-zero list from dividing by zero; both count as perfectly even.
    if (sum < 1.17549435e-38) return 0;
    // Eight ones give 2 * 36 / (8 * 8) - 9 / 8 = 0. Seven zeros and a one give 2 * 8 / 8 - 9 / 8 =
    // 0.875, the largest result eight non-negative values can reach.
    return 2 * weighted / (m * sum) - (m + 1) / m;
}

// The Gini value of a cell's eight partitions, weighted by the brightest one so that dark cells
// are not reported. Below 0.75 the result is 0, up to 1.5 a squared ramp applies, and from there
// on the weight is 1. A highest value of 1.2 gives (0.45 / 0.75)^2 * 1.2 = 0.432.
double gini8(const std::vector<double>& v) {
    const double highest = *std::max_element(v.begin(), v.end());
    double sum = 0;
    for (const double x : v) sum += x;
    if (sum < 1.17549435e-38 || highest < 0.75) return 0;
    double e = 1;
    if (highest < 1.5) e *= std::pow((highest - 0.75) / 0.75, 2);
    return std::clamp(gini(v) * std::min(highest * e, 1.0), 0.0, 1.0);
}

// The CPU's copy of the accumulated state. `part`, `merged` and `outliers` have 2w x 2h cells,
// while `done` counts samples for the w x h pixels, so four cells share one count.
struct Grids {
    uint32_t w, h;
    std::vector<double> part[8], merged, outliers;
    std::vector<uint32_t> done;
    // Takes cell coordinates, not pixel coordinates: with w = 13, cell (3, 5) belongs to pixel (1,
    // 2), index 27.
    uint32_t pixel(uint32_t x, uint32_t y) const { return (y / 2) * w + x / 2; }
    std::vector<double> values(uint32_t cell) const {
        const uint32_t x = cell % (2 * w), y = cell / (2 * w);
        // A pixel's samples spread over 4 cells times 8 partitions, 32 slots, so 32 / count turns
        // a slot's sum into an estimate of the mean. The count must not be 0; both callers test
        // that first.
        const double f = 32.0 / done[pixel(x, y)];
        std::vector<double> v(8);
        for (int k = 0; k < 8; ++k) v[k] = part[k][cell] * f;
        return v;
    }
};

// Reference for `mergeIlluminances`: `measure` stands for a factor of 1, and without it `outliers`
// keeps its old content.
void referenceMerge(Grids& g, bool measure) {
    for (uint32_t cell = 0; cell < 4 * g.w * g.h; ++cell) {
        const uint32_t x = cell % (2 * g.w), y = cell / (2 * g.w);
        if (g.done[g.pixel(x, y)] == 0) {
            g.merged[cell] = 0;
            if (measure) g.outliers[cell] = 0;
            continue;
        }
        const std::vector<double> v = g.values(cell);
        double sum = 0;
        bool zero = false;
        for (const double x : v) {
            sum += x;
            zero = zero || x == 0;
        }
        g.merged[cell] = sum * 0.125;
        // The sign carries a second fact: a negative measure says that at least one partition is
        // exactly 0. `referenceReject` chooses its test by that sign.
        if (measure) g.outliers[cell] = zero ? -gini8(v) : gini8(v);
    }
}

void referenceReject(Grids& g, double level) {
    // Neighbours are read from this copy, so a cell trimmed earlier in the scan cannot change the
    // decision for a later one.
    const std::vector<double> before = g.merged;
    const int w2 = int(2 * g.w), h2 = int(2 * g.h);
    for (int y = 0; y < h2; ++y) {
        for (int x = 0; x < w2; ++x) {
            const int cell = y * w2 + x;
            if (g.done[g.pixel(x, y)] == 0) continue;
            double r = g.outliers[cell];
            // Even cells end here. Without this test, flat areas would be trimmed too, since equal
            // values also pass the `>=` comparison further down.
            if (!(std::fabs(r) > 0.25)) continue;
            std::vector<double> near;
            int empty = 0;
            for (int dy = -2; dy <= 2; ++dy) {
                for (int dx = -2; dx <= 2; ++dx) {
                    // Drops just the four corners of the 5 x 5 window, where 4 + 4 = 8. That
                    // leaves 21 cells including the centre, and fewer at the image border.
                    if (dx * dx + dy * dy >= 8) continue;
                    const int qx = x + dx, qy = y + dy;
                    if (qx < 0 || qy < 0 || qx >= w2 || qy >= h2) continue;
                    near.push_back(before[qy * w2 + qx]);
                    empty += near.back() == 0;
                }
            }
            const int count = int(near.size());
            bool outlier = false;
            if (r < 0) {
                r = -r;
                // A cell with an empty partition is judged by how empty its surroundings are. With
                // 21 cells, level 0 needs more than 18.9 empty ones, and level 30 more than 5.25,
                // because the share never drops below 0.25.
                outlier = empty > count * std::max(0.25, 0.9 - level * 0.025);
            } else {
                const double gn = std::clamp(gini(near), 0.0, 1.0);
                if (gn > 0.25) {
                    std::sort(near.begin(), near.end());
                    // The more uneven the window, the further down the sorted list the threshold
                    // moves. With 21 cells and gn = 0.5, c is 5 and the cell must reach near[15],
                    // which puts it among the six highest.
                    const int c = int(std::floor(gn * (count >> 1)));
                    outlier = before[cell] >= near[count - 1 - c];
                }
            }
            if (!outlier) continue;
            std::vector<double> v = g.values(cell);
            std::sort(v.begin(), v.end());
            // Cuts t values from each end. `r` lies above 0.25 and is at most 0.875, so t is 1 to
            // 3 and at least two values remain to average. For seven ones and a 500, r is about
            // 0.861, t is 3, and the mean of the middle two is 1.
            const int t = int(std::floor(r * 4));
            double sum = 0;
            for (int k = t; k <= 7 - t; ++k) sum += v[k];
            g.merged[cell] = sum / (8 - 2 * t);
        }
    }
}

// The cubic B-spline: 2/3 at the centre, 1/6 at distance 1 from either branch, and 0 from distance
// 2 on.
double bSpline(double r) {
    const double a = std::fabs(r);
    if (a < 1) return 2.0 / 3.0 + r * r * (a / 2 - 1);
    if (a < 2) return std::pow(2 - a, 3) / 6;
    return 0;
}

std::vector<double> referenceFill(const std::vector<float>& rgb, const std::vector<uint32_t>& its,
                                  uint32_t w, uint32_t bx, uint32_t by, uint32_t ex, uint32_t ey,
                                  uint32_t iteration) {
    // Results go into a copy while sources are read from `rgb`, so filled pixels never feed other
    // pixels. Pixels that are already rendered, lie outside the region or find no source keep
    // their colour.
    std::vector<double> out(rgb.begin(), rgb.end());
    // Radius 6, 5, 4 for the first three iterations and 2 after that, as rendered pixels become
    // denser.
    const int radius = iteration < 3 ? 6 - int(iteration) : 2;
    // Scales offsets so that the spline reaches 0 one pixel beyond the radius; the outermost
    // pixels inside it still have a small positive weight. With radius 2, offset 2 maps to 4/3.
    const double rf = 2.0 / (radius + 1);
    for (int y = int(by); y < int(ey); ++y) {
        for (int x = int(bx); x < int(ex); ++x) {
            const int o = y * int(w) + x;
            if (its[o] <= iteration) continue;
            double sum[3] = {0, 0, 0}, weights = 0;
            for (int dy = -radius; dy <= radius; ++dy) {
                for (int dx = -radius; dx <= radius; ++dx) {
                    const int qx = x + dx, qy = y + dy;
                    if (qx < int(bx) || qy < int(by) || qx >= int(ex) || qy >= int(ey)) continue;
                    const int q = qy * int(w) + qx;
                    // A pixel is a source once its iteration number is no greater than the current
                    // one, the exact opposite of the test for pixels to fill.
                    if (its[q] > iteration) continue;
                    double wt = bSpline(rf * dx) * bSpline(rf * dy);
                    if (rgb[3 * q] == 0 && rgb[3 * q + 1] == 0 && rgb[3 * q + 2] == 0) wt *= 0.5;
                    for (int c = 0; c < 3; ++c) sum[c] += wt * rgb[3 * q + c];
                    weights += wt;
                }
            }
            // Without any source in reach the weights add up to 0, and dividing would write NaN.
            if (weights > 0) {
                for (int c = 0; c < 3; ++c) out[3 * o + c] = sum[c] / weights;
            }
        }
    }
    return out;
}

// ---- Accumulation ----

void checkAccumulation(VulkanContext& vk, uint32_t w, uint32_t h, bool atomics) {
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h) + (atomics ? " atomic" : " cas"));
    vk.atomicFloatSupported = atomics;
    GpuContext g(&vk);
    ASSERT_TRUE(g.create(4096, w, h));
    ASSERT_FALSE(g.failed);
    g.clear();
    // A fixed seed for each width keeps the data the same in every run, with and without atomics.
    std::mt19937 rng(1234 + w);
    std::uniform_real_distribution<float> value(0.0f, 2.0f);

    // At output resolution: empty records skipped, two samples of one pixel both counted.
    const uint32_t n = 3000;
    // The slot number must match the second argument of the dispatch below. Batches are written
    // straight through their mapped pointer, without an upload.
    Record* batch = static_cast<Record*>(g.sampleBatchPointers[2]);
    std::vector<double> xyz(3 * w * h, 0.0);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t x = uint32_t(rng() % w), y = uint32_t(rng() % h);
        Record r{value(rng), value(rng), value(rng), (y << 16) | x};
        if (i < 2) r.coord = (3u << 16) | 2u;  // the same pixel twice
        if (i % 10 == 9) r.coord = kEmpty;
        batch[i] = r;
        if (r.coord == kEmpty) continue;
        const uint32_t p = (r.coord >> 16) * w + (r.coord & 0xFFFF);
        xyz[3 * p] += r.x, xyz[3 * p + 1] += r.y, xyz[3 * p + 2] += r.z;
    }
    batch[n].coord = (0u << 16) | 1u;  // beyond the count: never read
    batch[n].x = 1e6f;
    g.dispatchNavigationStep(n, 2);
    g.xyz.download();
    expectClose(floats(g.xyz), xyz, "navigation xyz");

    // With partitions on the double-resolution grid.
    g.clear();
    Grids ref{w, h, {}, {}, {}, std::vector<uint32_t>(w * h, 0)};
    for (auto& p : ref.part) p.assign(4 * w * h, 0.0);
    std::fill(xyz.begin(), xyz.end(), 0.0);
    batch = static_cast<Record*>(g.sampleBatchPointers[5]);
    uint8_t* index = static_cast<uint8_t*>(g.indexBatchPointers[5]);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t x = uint32_t(rng() % (2 * w)), y = uint32_t(rng() % (2 * h));
        Record r{value(rng), value(rng), value(rng), (y << 16) | x};
        // Both records hit cell (3, 5), thus pixel (1, 2), which tests that two additions to the
        // same pixel are both kept.
        if (i < 2) r.coord = (5u << 16) | 3u;
        uint8_t k = uint8_t(rng() % 8);
        if (i % 17 == 3) k = 8;
        if (i % 19 == 4) k = 255;
        batch[i] = r;
        index[i] = k;
        // A partition index of 8 or more drops the whole sample: no colour, no count, no
        // partition. The data covers both ends of that range, 8 and 255.
        if (k >= 8) continue;
        const uint32_t cx = r.coord & 0xFFFF, cy = r.coord >> 16;
        const uint32_t cell = cy * 2 * w + cx, p = (cy / 2) * w + cx / 2;
        xyz[3 * p] += r.x, xyz[3 * p + 1] += r.y, xyz[3 * p + 2] += r.z;
        ref.done[p] += 1;
        // Partitions collect only the y value, at cell resolution, while the full colour goes to
        // the pixel.
        ref.part[k][cell] += r.y;
    }
    g.dispatchUpdate(n, 5);
    g.xyz.download();
    g.samplesDone.download();
    expectClose(floats(g.xyz), xyz, "production xyz");
    // Counts are integers and must match exactly, unlike the float sums.
    EXPECT_TRUE(std::equal(ref.done.begin(), ref.done.end(), words(g.samplesDone)));
    for (int k = 0; k < 8; ++k) {
        g.partitions[k].download();
        expectClose(floats(g.partitions[k]), ref.part[k], "partition");
    }

    // Merge with factor 0 leaves the measure alone; with 1 it writes it.
    ref.merged.assign(4 * w * h, 0.0);
    // 777 is a value the measure cannot produce, so any cell the pass writes with factor 0 would
    // show up.
    ref.outliers.assign(4 * w * h, 777.0);
    std::fill(floats(g.outliers), floats(g.outliers) + 4 * w * h, 777.0f);
    g.outliers.upload();
    g.mergeIlluminances(0.0f);
    referenceMerge(ref, false);
    g.merged.download();
    g.outliers.download();
    expectClose(floats(g.merged), ref.merged, "merged, factor 0");
    expectClose(floats(g.outliers), ref.outliers, "outliers kept");
    g.mergeIlluminances(1.0f);
    referenceMerge(ref, true);
    g.merged.download();
    g.outliers.download();
    expectClose(floats(g.merged), ref.merged, "merged");
    expectClose(floats(g.outliers), ref.outliers, "outliers");
    for (uint32_t i = 0; i < 4 * w * h; ++i) {
        ASSERT_TRUE(std::isfinite(floats(g.merged)[i])) << i;  // pixels without samples give 0
    }
    g.release();
}

TEST(GpuContextCpu, AccumulationAndMergeMatchTheFormulas) {
    korvel_test::runOnCpuVulkan([] {
        VulkanContext vk;
        ASSERT_TRUE(vk.create());
        // Without this the loop's first round would not exercise the atomic path, and both rounds
        // could test the same one.
        ASSERT_TRUE(vk.atomicFloatSupported);
        for (const bool atomics : {true, false}) {
            checkAccumulation(vk, 13, 7, atomics);
            checkAccumulation(vk, 64, 48, atomics);
        }
    });
}

// ---- The Gini measure and the outlier trimming on designed cells ----

TEST(GpuContextCpu, MeasureAndTrimming) {
    korvel_test::runOnCpuVulkan([] {
        VulkanContext vk;
        ASSERT_TRUE(vk.create());
        const uint32_t w = 16, h = 8, w2 = 32, h2 = 16;
        GpuContext g(&vk);
        ASSERT_TRUE(g.create(64, w, h));
        // 32 samples in each pixel make the factor in `values` exactly 1, so the partition values
        // set below are used as they are.
        Grids ref{w, h, {}, std::vector<double>(w2 * h2), std::vector<double>(w2 * h2),
                  std::vector<uint32_t>(w * h, 32)};
        ref.done[7 * w + 15] = 0;  // a pixel without samples: cells (30..31, 14..15)
        for (auto& p : ref.part) p.assign(w2 * h2, 1.0);  // background: merged 1, measure 0
        const auto set = [&](uint32_t x, uint32_t y, std::vector<double> v) {
            for (int k = 0; k < 8; ++k) ref.part[k][y * w2 + x] = v[k];
        };
        // The centre must lie at least two cells from the left and top edges, as the unsigned
        // subtraction would wrap.
        const auto zeroBlock = [&](uint32_t cx, uint32_t cy) {
            for (uint32_t y = cy - 2; y <= cy + 2; ++y)
                for (uint32_t x = cx - 2; x <= cx + 2; ++x) set(x, y, std::vector<double>(8, 0.0));
        };
        // A firefly among even neighbours: positive measure, trimmed to the middle values.
        set(4, 4, {1, 1, 1, 1, 1, 1, 1, 500});
        // An isolated cell in an empty neighbourhood: negative measure, trimmed.
        zeroBlock(12, 8);
        set(12, 8, {0, 0, 0, 0, 0, 0, 1, 9});
        // 19 of its 20 window neighbours empty, the four corners not: an outlier only because
        // the corners do not count.
        zeroBlock(22, 8);
        set(22, 8, {0, 0, 0, 0, 0, 0, 1, 9});
        set(23, 8, {1, 1, 1, 1, 1, 1, 1, 1});
        for (const int dx : {-2, 2})
            for (const int dy : {-2, 2}) set(22 + dx, 8 + dy, {1, 1, 1, 1, 1, 1, 1, 1});
        // 12 of 20 window neighbours empty: an outlier only once the empty share may be lower
        // (0.9 at level 0, 0.25 from level 26 on).
        zeroBlock(4, 12);
        set(4, 12, {0, 0, 0, 0, 0, 0, 1, 9});
        for (uint32_t x = 2; x <= 6; ++x)
            for (uint32_t y = 10; y <= 11; ++y) set(x, y, {1, 1, 1, 1, 1, 1, 1, 1});
        // Ramp and threshold of gini8: highest below 0.75, on the ramp, and a zero partition.
        set(28, 2, {0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.7});
        set(28, 6, {0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 1.2});
        set(28, 10, {0, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 8});

        for (int k = 0; k < 8; ++k) {
            for (uint32_t i = 0; i < w2 * h2; ++i) floats(g.partitions[k])[i] = float(ref.part[k][i]);
            g.partitions[k].upload();
        }
        std::copy(ref.done.begin(), ref.done.end(), words(g.samplesDone));
        g.samplesDone.upload();

        g.mergeIlluminances(1.0f);
        referenceMerge(ref, true);
        g.merged.download();
        g.outliers.download();
        expectClose(floats(g.merged), ref.merged, "merged");
        expectClose(floats(g.outliers), ref.outliers, "outliers");
        EXPECT_EQ(floats(g.outliers)[2 * w2 + 28], 0.0f);                  // below 0.75
        const double ramp = std::pow((1.2 - 0.75) / 0.75, 2) * 1.2;          // on the ramp
        std::vector<double> v6 = {0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 1.2};
        EXPECT_NEAR(floats(g.outliers)[6 * w2 + 28], gini(v6) * ramp, 1e-6);
        // One partition is 0, and the measure of about 0.636 is stored with a minus sign.
        EXPECT_LT(floats(g.outliers)[10 * w2 + 28], -0.25f);                // negated
        EXPECT_EQ(floats(g.merged)[15 * w2 + 31], 0.0f);                    // no samples

        for (const uint32_t level : {0u, 30u}) {
            SCOPED_TRACE(level);
            Grids at = ref;
            // Trimming changes `merged` in place, so each level starts from a fresh merge, just as
            // the reference starts from a fresh copy.
            g.mergeIlluminances(1.0f);
            g.mergeIlluminancesLevel(level);
            referenceReject(at, level);
            g.merged.download();
            expectClose(floats(g.merged), at.merged, "trimmed");
            EXPECT_FLOAT_EQ(floats(g.merged)[4 * w2 + 4], 1.0f);   // mean of the middle two
            EXPECT_FLOAT_EQ(floats(g.merged)[8 * w2 + 12], 0.0f);  // mostly empty around
            EXPECT_FLOAT_EQ(floats(g.merged)[8 * w2 + 22], 0.0f);  // corners left out
            // The merged value is (1 + 9) / 8 = 1.25. The 12 empty cells do not exceed 18.9 at
            // level 0 but do exceed 5.25 at level 30, where the middle two values, both 0, replace
            // it.
            EXPECT_FLOAT_EQ(floats(g.merged)[12 * w2 + 4], level == 0 ? 1.25f : 0.0f);
            for (uint32_t i = 0; i < w2 * h2; ++i) ASSERT_TRUE(std::isfinite(floats(g.merged)[i]));
        }
        // Without the corner exclusion the cell would keep its merged value 1.25.
        EXPECT_DOUBLE_EQ(ref.merged[8 * w2 + 22], 1.25);
    });
}

// ---- Navigation fill ----

TEST(GpuContextCpu, FillRegion) {
    korvel_test::runOnCpuVulkan([] {
        VulkanContext vk;
        ASSERT_TRUE(vk.create());
        for (const auto& size : {std::pair<uint32_t, uint32_t>{13, 7}, {64, 48}}) {
            const uint32_t w = size.first, h = size.second;
            GpuContext g(&vk);
            ASSERT_TRUE(g.create(64, w, h));
            GpuBufferMirror rgb;
            ASSERT_TRUE(GpuBufferMirror::create(rgb, &vk, 3 * w * h, 4));
            std::mt19937 rng(99 + w);
            std::vector<float> image(3 * w * h);
            std::vector<uint32_t> its(w * h);
            for (uint32_t p = 0; p < w * h; ++p) {
                // Values 0 to 4 against iterations 0 to 3: each round has more sources than the
                // last, and pixels with 4 are never rendered.
                its[p] = rng() % 5;
                const bool black = rng() % 4 == 0;
                for (int c = 0; c < 3; ++c) image[3 * p + c] = black ? 0.0f : float(rng() % 1000) / 100;
            }
            for (uint32_t iteration = 0; iteration < 4; ++iteration) {
                for (const bool sub : {false, true}) {
                    // `outRegion` is the exclusive end. For 13 x 7 the smaller region covers x 2
                    // to 10 and y 1 to 5, so sources outside it must be ignored and pixels outside
                    // it left alone.
                    g.beginRegion = sub ? hl::korvel::vantor::cpu::GpuSize{2, 1}
                                        : hl::korvel::vantor::cpu::GpuSize{0, 0};
                    g.outRegion = sub ? hl::korvel::vantor::cpu::GpuSize{w - 2, h - 1}
                                      : hl::korvel::vantor::cpu::GpuSize{w, h};
                    g.sizeRegion = {g.outRegion.x - g.beginRegion.x, g.outRegion.y - g.beginRegion.y};
                    // The dispatch fills `rgb` in place, so the original image has to be restored
                    // before each case.
                    std::copy(image.begin(), image.end(), floats(rgb));
                    rgb.upload();
                    std::copy(its.begin(), its.end(), words(g.iterations));
                    g.iterations.upload();
                    g.dispatchNavigation(rgb, iteration);
                    rgb.download();
                    expectClose(floats(rgb),
                                referenceFill(image, its, w, g.beginRegion.x, g.beginRegion.y,
                                              g.outRegion.x, g.outRegion.y, iteration),
                                "fill");
                }
            }

            // The radius: one rendered pixel reaches exactly `radius` pixels along the row.
            g.beginRegion = {0, 0};
            g.outRegion = g.sizeRegion = {w, h};
            const uint32_t radius[] = {6, 5, 4, 2};
            for (uint32_t iteration = 0; iteration < 4; ++iteration) {
                // 100 lies above every iteration used, which leaves pixel 0 as the only source.
                // The -1 background shows which pixels were not reached.
                std::fill(words(g.iterations), words(g.iterations) + w * h, 100u);
                words(g.iterations)[0] = 0;
                g.iterations.upload();
                std::fill(floats(rgb), floats(rgb) + 3 * w * h, -1.0f);
                floats(rgb)[0] = 1, floats(rgb)[1] = 2, floats(rgb)[2] = 3;
                rgb.upload();
                g.dispatchNavigation(rgb, iteration);
                rgb.download();
                const uint32_t r = radius[iteration];
                // With a single source the weights cancel out, so even the farthest pixel gets its
                // exact colour. The check down the column needs row 6, the last row of the 13 x 7
                // image.
                EXPECT_FLOAT_EQ(floats(rgb)[3 * r + 2], 3.0f) << iteration;
                EXPECT_EQ(floats(rgb)[3 * (r + 1)], -1.0f) << iteration;
                EXPECT_FLOAT_EQ(floats(rgb)[3 * (r * w) + 1], 2.0f) << iteration;
            }
            // A black neighbour counts half: (0 x 0.5 + 1 x 1) / 1.5.
            std::fill(words(g.iterations), words(g.iterations) + w * h, 100u);
            // Pixel 1 lies between a black source and a white one at equal distance. All other
            // pixels are black too but not rendered, so they do not count.
            words(g.iterations)[0] = words(g.iterations)[2] = 0;
            g.iterations.upload();
            std::fill(floats(rgb), floats(rgb) + 3 * w * h, 0.0f);
            floats(rgb)[6] = floats(rgb)[7] = floats(rgb)[8] = 1.0f;
            rgb.upload();
            g.dispatchNavigation(rgb, 3);
            rgb.download();
            EXPECT_NEAR(floats(rgb)[3], 2.0 / 3.0, 1e-6);
            rgb.release();
        }
    });
}

// ---- Render threads and the driver thread ----

TEST(GpuContextCpu, WorkersFillBatchesWhileTheDriverDispatches) {
    korvel_test::runOnCpuVulkan([] {
        VulkanContext vk;
        ASSERT_TRUE(vk.create());
        const uint32_t capacity = 0x40000, w = 128, h = 96, batches = 24;
        GpuContext g(&vk);
        ASSERT_TRUE(g.create(capacity, w, h));
        g.clear();
        // 0 free, 1 being filled, 2 complete.
        std::atomic<int> state[GpuContext::kBatches] = {};
        std::atomic<uint32_t> claimed{0};
        uint32_t counts[GpuContext::kBatches] = {};
        std::atomic<uint64_t> written{0};
        std::vector<std::thread> workers;
        for (int t = 0; t < 16; ++t) {
            workers.emplace_back([&, t] {
                std::mt19937 rng(t);
                while (claimed.load() < batches) {
                    for (uint32_t b = 0; b < GpuContext::kBatches; ++b) {
                        int expected = 0;
                        // The exchange from 0 to 1 gives one worker sole use of the slot until it
                        // stores 2.
                        if (!state[b].compare_exchange_strong(expected, 1)) continue;
                        // The claim follows the slot, so a worker that comes too late must free
                        // the slot again before it leaves. Exactly `batches` claims succeed, which
                        // is the number the driver loop waits for.
                        if (claimed.fetch_add(1) >= batches) {
                            state[b] = 0;
                            return;
                        }
                        Record* records = static_cast<Record*>(g.sampleBatchPointers[b]);
                        uint8_t* index = static_cast<uint8_t*>(g.indexBatchPointers[b]);
                        const uint32_t n = capacity - rng() % 1000;
                        for (uint32_t i = 0; i < n; ++i) {
                            records[i] = {0.5f, 1.0f, 0.25f,
                                          uint32_t(((rng() % (2 * h)) << 16) | (rng() % (2 * w)))};
                            index[i] = uint8_t(i % 8);
                        }
                        // `counts` is not atomic. It must be written before the state becomes 2,
                        // as the driver reads it only after seeing that value.
                        counts[b] = n;
                        written += n;
                        state[b].store(2);
                    }
                }
            });
        }
        uint32_t dispatched = 0;
        while (dispatched < batches) {
            for (uint32_t b = 0; b < GpuContext::kBatches; ++b) {
                if (state[b].load() != 2) continue;
                g.dispatchUpdate(counts[b], b);
                ++dispatched;
                // Freed only after the dispatch call has returned; any earlier and a worker could
                // overwrite records still to be consumed.
                state[b].store(0);
            }
        }
        for (std::thread& t : workers) t.join();
        g.samplesDone.download();
        uint64_t sum = 0;
        for (uint32_t p = 0; p < w * h; ++p) sum += words(g.samplesDone)[p];
        // Every index is below 8, so each record written must be counted once; a lost or repeated
        // batch would change the sum.
        EXPECT_EQ(sum, written.load());
        EXPECT_GT(sum, uint64_t(batches) * (capacity - 1000));
    }, 300);
}

// ---- Lifecycle ----

TEST(GpuContextCpu, CreateReleaseCyclesAndFailedCreation) {
    korvel_test::runOnCpuVulkan([] {
        for (int cycle = 0; cycle < 200; ++cycle) {
            VulkanContext vk;
            ASSERT_TRUE(vk.create()) << cycle;
            GpuContext g(&vk);
            ASSERT_TRUE(g.create(0x40000, 256, 256)) << cycle;
            g.release();
            ASSERT_EQ(g.mergeProgram, nullptr);
        }
        VulkanContext vk;
        ASSERT_TRUE(vk.create());
        GpuContext g(&vk);
        // Succeeds first, so that the failing call below also has to clear pointers, buffers and
        // programs left from a working context.
        ASSERT_TRUE(g.create(1024, 32, 32));
        // No host-cached memory any more: the first staging buffer fails, and with it `create`.
        for (uint32_t t = 0; t < vk.device.memoryProperties.memoryTypeCount; ++t) {
            vk.device.memoryProperties.memoryTypes[t].propertyFlags &=
                ~VkMemoryPropertyFlags(VK_MEMORY_PROPERTY_HOST_CACHED_BIT);
        }
        EXPECT_FALSE(g.create(1024, 32, 32));
        EXPECT_TRUE(g.failed);
        EXPECT_EQ(g.sampleBatchPointers[0], nullptr);
        EXPECT_EQ(g.sampleBatches[0].device.buffer, VK_NULL_HANDLE);
        EXPECT_EQ(g.mergeProgram, nullptr);
        g.dispatchUpdate(10, 0);  // a failed context does nothing
    }, 1200);
}

}  // namespace
