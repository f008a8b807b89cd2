// The cellular kernels of voronoi: one jittered feature point per unit cell, drawn from the
// cell's stream, and the distance, edge, smoothly weighted ("voronoise") and soft
// ("watercolor") patterns over the cells around a point, in 2-D and 3-D, as values or colours.
// Everything is single precision and recomputed from the hash; nothing is stored.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "korvel_nodes.h"

namespace hl::korvel_nodes {

namespace {

// The smallest normal float. The voronoise kernels do not divide by a weight sum below it, which
// is zero or has lost precision.
constexpr float kSmallestNormal = 1.1754944e-38f;

// Splits a point into its cell and the position inside it: x = -0.25 gives cx = -1 and fx = 0.75.
// The cell is set first because the fraction is measured from it.
struct Cell2 {
    int32_t cx, cy;
    float fx, fy;
    Cell2(float x, float y) : cx(cellFloor(x)), cy(cellFloor(y)) {
        fx = x - float(cx);
        fy = y - float(cy);
    }
};

struct Cell3 {
    int32_t cx, cy, cz;
    float fx, fy, fz;
    Cell3(float x, float y, float z) : cx(cellFloor(x)), cy(cellFloor(y)), cz(cellFloor(z)) {
        fx = x - float(cx);
        fy = y - float(cy);
        fz = z - float(cz);
    }
};

// The feature point of the cell at offset (i, j) from the point's cell, as the vector from the
// point to it; the stream is left after the position's draws, ready for the colour.
struct Feature {
    float dx = 0, dy = 0, dz = 0, d2 = 0;
    CellStream stream;
};

// The first draw moves the point in y and the second in x; swapping them would change the whole
// pattern. With i = 1, jitter 0.5, u2 = 0.4 and fx = 0.25, dx is 1 + 0.2 - 0.25 = 0.95. Jitter 0
// puts the feature on the cell's lower corner. wrapAdd keeps neighbours of the extreme cells
// defined.
Feature feature2(const Cell2& c, int32_t i, int32_t j, float jitter) {
    Feature f;
    f.stream = CellStream(cellSeed2d(wrapAdd(c.cx, i), wrapAdd(c.cy, j)));
    const float u1 = f.stream.next(), u2 = f.stream.next();
    f.dx = float(i) + jitter * u2 - c.fx;
    f.dy = float(j) + jitter * u1 - c.fy;
    f.d2 = f.dx * f.dx + f.dy * f.dy;
    return f;
}

// As in 2-D the draws run backwards over the axes: z, y, then x. The colour draws follow these
// three, so another draw here would recolour the cells.
Feature feature3(const Cell3& c, int32_t i, int32_t j, int32_t k, float jitter) {
    Feature f;
    f.stream = CellStream(cellSeed3d(wrapAdd(c.cx, i), wrapAdd(c.cy, j), wrapAdd(c.cz, k)));
    const float u1 = f.stream.next(), u2 = f.stream.next(), u3 = f.stream.next();
    f.dx = float(i) + jitter * u3 - c.fx;
    f.dy = float(j) + jitter * u2 - c.fy;
    f.dz = float(k) + jitter * u1 - c.fz;
    f.d2 = f.dx * f.dx + f.dy * f.dy + f.dz * f.dz;
    return f;
}

// The cell's colour: its next three draws, taken as blue, green, red.
CellColor colorOf(Feature& f) {
    // The draws advance the stream inside f, so a second call on the same feature would give
    // another colour.
    CellColor c;
    c.b = f.stream.next();
    c.g = f.stream.next();
    c.r = f.stream.next();
    return c;
}

// Scan orders: y outer, x inner in 2-D; z outer, then y, then x in 3-D.
template <class F>
void scan2(int32_t radius, F&& f) {
    for (int32_t j = -radius; j <= radius; ++j)
        for (int32_t i = -radius; i <= radius; ++i) f(i, j);
}
template <class F>
void scan3(int32_t radius, F&& f) {
    for (int32_t k = -radius; k <= radius; ++k)
        for (int32_t j = -radius; j <= radius; ++j)
            for (int32_t i = -radius; i <= radius; ++i) f(i, j, k);
}

// t^2 (3 - 2t) with t = l / e, for e = sqrt 2 and sqrt 3, from the distance and its square.
float smoothstep2(float l, float d2) {
    // The negated test also turns a NaN into 0. In 2-D the polynomial expands to d2 (3/2 - l /
    // sqrt 2): l = 1 gives about 0.793. The 3-D version expands to d2 (1 - 2l / (3 sqrt 3)), about
    // 0.615 at l = 1.
    if (!(l > 0)) return 0;
    if (l > 1.4142135f) return 1;
    return d2 * (1.4999999f - l * 0.7071067f);
}
float smoothstep3(float l, float d2) {
    if (!(l > 0)) return 0;
    if (l > 1.7320508f) return 1;
    return d2 * (0.99999994f - l * 0.38490015f);
}

float voronoiseExponent(float smoothness) {
    // The exponent runs from 64 at smoothness 0, where the nearest features dominate, through
    // 4.9375 at 0.5 to 1 at 1, the plain smoothstep falloff.
    const float a = 1 - smoothness;
    return 1 + 63 * (a * a * a * a);
}

// The watercolor weight of a cell: 1 at the closest distance, falling to 0 at (1 + W) times it.
float watercolorWeight(float d2, float rho, float width) {
    // The excess over the closest squared distance, as a fraction of it. With closest 0.04 (rho =
    // 25), d2 = 0.06 and width 2, e is 0.5, t is 0.25 and the weight is 1 - 2.5 * 0.0625 =
    // 0.84375.
    const float e = d2 * rho - 1;
    if (!(e > 0)) return 1;
    if (e > width) return 0;
    const float t = e / width;
    return 1 - (3 - 2 * t) * t * t;
}

float watercolorWidth(float smoothness, float factor) {
    // The small constant keeps the width above zero at smoothness 0, where only cells practically
    // tied with the closest still blend.
    return factor * smoothness * smoothness + 1e-6f;
}

// Avoids dividing by a vanishing distance. With 0 as the reciprocal, e is -1 in watercolorWeight
// and every scanned cell gets weight 1.
float reciprocalOfClosest(float m) { return m >= 1e-16f ? 1 / m : 0; }

// The smallest squared distance to a feature point of the 3 x 3 (x 3) cells.
float closest2(const Cell2& c, float jitter) {
    float best = FLT_MAX;
    // std::min keeps its first argument when the second is NaN, so a NaN distance leaves best as
    // it was.
    scan2(1, [&](int32_t i, int32_t j) { best = std::min(best, feature2(c, i, j, jitter).d2); });
    return best;
}
float closest3(const Cell3& c, float jitter) {
    float best = FLT_MAX;
    scan3(1, [&](int32_t i, int32_t j, int32_t k) {
        best = std::min(best, feature3(c, i, j, k, jitter).d2);
    });
    return best;
}

}  // namespace

float voronoiCells2d(float x, float y, float jitter) {
    return std::sqrt(closest2(Cell2(x, y), jitter));
}

float voronoiCells3d(float x, float y, float z, float jitter) {
    return std::sqrt(closest3(Cell3(x, y, z), jitter));
}

// Works in two passes: the first finds the closest feature and its cell, the second takes the
// shortest distance from the point to the bisectors between that feature and its neighbours.
float voronoiEdge2d(float x, float y, float jitter) {
    const Cell2 c(x, y);
    float best = FLT_MAX, mx = 0, my = 0;
    int32_t bi = 0, bj = 0;
    scan2(1, [&](int32_t i, int32_t j) {
        const Feature f = feature2(c, i, j, jitter);
        if (f.d2 < best) {
            best = f.d2;
            mx = f.dx;
            my = f.dy;
            bi = i;
            bj = j;
        }
    });
    float edge = FLT_MAX;
    // The search is centred on the closest feature's cell, not on the point's, since the borders
    // belong to that feature; its offsets from the point's cell reach 3.
    scan2(2, [&](int32_t i, int32_t j) {
        const Feature f = feature2(c, bi + i, bj + j, jitter);
        const float ex = f.dx - mx, ey = f.dy - my;
        const float e2 = ex * ex + ey * ey;
        // Skips the closest feature itself, and any that coincides with it: they have no bisector
        // and would divide by about zero.
        if (!(e2 > 1e-24f)) return;
        // The midpoint of the two features projected on the line joining them. With the closest at
        // (0.25, 0) and a neighbour at (-0.75, 0), dot is 0.25 and e2 is 1, so the border lies
        // 0.25 away. Squares are compared, leaving one root for the end.
        const float dot = 0.5f * (mx + f.dx) * ex + 0.5f * (my + f.dy) * ey;
        edge = std::min(edge, dot * dot / e2);
    });
    return edge == FLT_MAX ? edge : std::sqrt(edge);
}

// Unlike the 2-D kernel this measures no bisector: it returns the second closest distance minus
// the closest, which is 0 on a border. Squared distances 0.09 and 0.25 give 0.5 - 0.3 = 0.2.
float voronoiEdge3d(float x, float y, float z, float jitter) {
    const Cell3 c(x, y, z);
    float f1 = FLT_MAX, f2 = FLT_MAX;
    scan3(1, [&](int32_t i, int32_t j, int32_t k) {
        const float d2 = feature3(c, i, j, k, jitter).d2;
        if (d2 <= f1) {
            f2 = f1;
            f1 = d2;
        } else if (d2 < f2) {
            f2 = d2;
        }
    });
    return std::sqrt(f2) - std::sqrt(f1);
}

// The weighted mean of the feature distances. Weights reach out to sqrt 2, so a radius of 1 would
// drop contributing cells and leave seams; with jitter in [0, 1] a feature three cells off is at
// least 2 away, so radius 2 is enough.
float voronoise2d(float x, float y, float jitter, float smoothness) {
    const Cell2 c(x, y);
    const float p = voronoiseExponent(smoothness);
    float sw = 0, swl = 0;
    scan2(2, [&](int32_t i, int32_t j) {
        const float d2 = feature2(c, i, j, jitter).d2;
        const float l = std::sqrt(d2);
        const float w = std::pow(1 - smoothstep2(l, d2), p);
        sw += w;
        swl += w * l;
    });
    if (sw >= kSmallestNormal) return swl / sw;
    // The weights have all but vanished, as the large exponents allow, so the mean is rounded to 1
    // or 0; two zero sums give 1.
    return swl >= sw ? 1.0f : 0.0f;
}

namespace {

// The weight of one cell of the 3-D voronoise kernels: 0 (skipped) from a squared distance of 3.
inline bool voronoise3Weight(float d2, float p, bool linear, float& l, float& w) {
    // From sqrt 3 on the weight would be 0 anyway, so the cut saves the root and the power without
    // changing the sums. l and w are set only when this returns true.
    if (d2 >= 3) return false;
    l = std::sqrt(d2);
    const float a = 1 - smoothstep3(l, d2);
    // At smoothness 1 the exponent is 1 and the power can be left out. Larger values keep this
    // linear weight, although the exponent formula would rise again.
    w = linear ? a : std::pow(a, p);
    return true;
}

}  // namespace

float voronoise3d(float x, float y, float z, float jitter, float smoothness) {
    const Cell3 c(x, y, z);
    const float p = voronoiseExponent(smoothness);
    const bool linear = smoothness >= 1;
    float sw = 0, swl = 0;
    scan3(2, [&](int32_t i, int32_t j, int32_t k) {
        float l, w;
        if (!voronoise3Weight(feature3(c, i, j, k, jitter).d2, p, linear, l, w)) return;
        sw += w;
        swl += w * l;
    });
    if (sw >= kSmallestNormal) return swl / sw;
    return swl >= sw ? 1.0f : 0.0f;
}

// Needs two scans, because the weights are relative to the closest distance. The result is the
// root of the weighted mean of squared distances, and the closest cell's weight of about 1 keeps
// sw from vanishing at ordinary distances.
float voronoiWatercolor2d(float x, float y, float jitter, float smoothness) {
    const Cell2 c(x, y);
    const float m = closest2(c, jitter);
    const float rho = reciprocalOfClosest(m), width = watercolorWidth(smoothness, 1.9999999f);
    float sw = 0, swd = 0;
    scan2(1, [&](int32_t i, int32_t j) {
        const float d2 = feature2(c, i, j, jitter).d2;
        const float w = watercolorWeight(d2, rho, width);
        sw += w;
        swd += w * d2;
    });
    return std::sqrt(swd / sw);
}

float voronoiWatercolor3d(float x, float y, float z, float jitter, float smoothness) {
    const Cell3 c(x, y, z);
    const float m = closest3(c, jitter);
    // The 3-D band is wider than the 2-D one: smoothness 0.5 gives about 0.75 here and 0.5 there.
    const float rho = reciprocalOfClosest(m), width = watercolorWidth(smoothness, 3.0f);
    float sw = 0, swd = 0;
    scan3(1, [&](int32_t i, int32_t j, int32_t k) {
        const float d2 = feature3(c, i, j, k, jitter).d2;
        const float w = watercolorWeight(d2, rho, width);
        sw += w;
        swd += w * d2;
    });
    return std::sqrt(swd / sw);
}

CellColor voronoiCellsColor2d(float x, float y, float jitter) {
    const Cell2 c(x, y);
    float best = FLT_MAX;
    CellColor color;
    scan2(1, [&](int32_t i, int32_t j) {
        Feature f = feature2(c, i, j, jitter);
        // On a tie the later cell in scan order wins. With jitter 0 at the centre of a cell four
        // corners are equally near, and offset (1, 1) gives the colour.
        if (f.d2 <= best) {
            best = f.d2;
            color = colorOf(f);
        }
    });
    return color;
}

CellColor voronoiCellsColor3d(float x, float y, float z, float jitter) {
    const Cell3 c(x, y, z);
    float best = FLT_MAX;
    CellColor color;
    scan3(1, [&](int32_t i, int32_t j, int32_t k) {
        Feature f = feature3(c, i, j, k, jitter);
        if (f.d2 <= best) {
            best = f.d2;
            color = colorOf(f);
        }
    });
    return color;
}

namespace {

void accumulate(CellColor& sum, const CellColor& c, float w) {
    sum.r += w * c.r;
    sum.g += w * c.g;
    sum.b += w * c.b;
}

// Divides without a check: the voronoise kernels test the sum first, and the watercolor one relies
// on the closest cell's weight.
CellColor divided(const CellColor& sum, float w) { return {sum.r / w, sum.g / w, sum.b / w}; }

}  // namespace

CellColor voronoiseColor2d(float x, float y, float jitter, float smoothness) {
    const Cell2 c(x, y);
    const float p = voronoiseExponent(smoothness);
    const bool linear = smoothness >= 1;
    float sw = 0;
    CellColor sum;
    scan2(2, [&](int32_t i, int32_t j) {
        Feature f = feature2(c, i, j, jitter);
        const float l = std::sqrt(f.d2);
        const float a = 1 - smoothstep2(l, f.d2);
        const float w = linear ? a : std::pow(a, p);
        sw += w;
        accumulate(sum, colorOf(f), w);
    });
    // A sum too small to divide by gives white.
    return sw >= kSmallestNormal ? divided(sum, sw) : CellColor{1, 1, 1};
}

CellColor voronoiseColor3d(float x, float y, float z, float jitter, float smoothness) {
    const Cell3 c(x, y, z);
    const float p = voronoiseExponent(smoothness);
    const bool linear = smoothness >= 1;
    float sw = 0;
    CellColor sum;
    scan3(2, [&](int32_t i, int32_t j, int32_t k) {
        Feature f = feature3(c, i, j, k, jitter);
        float l, w;
        // Skipping before colorOf saves three draws and disturbs no other cell, since each has its
        // own stream.
        if (!voronoise3Weight(f.d2, p, linear, l, w)) return;
        sw += w;
        accumulate(sum, colorOf(f), w);
    });
    return sw >= kSmallestNormal ? divided(sum, sw) : CellColor{0, 0, 0};
}

CellColor voronoiWatercolorColor(float x, float y, float z, float jitter, float smoothness) {
    const Cell3 c(x, y, z);
    const float m = closest3(c, jitter);
    // Uses the narrower factor of the 2-D grey kernel for 3-D points too, so at the same
    // smoothness the colours blend over a thinner band than voronoiWatercolor3d.
    const float rho = reciprocalOfClosest(m), width = watercolorWidth(smoothness, 1.9999999f);
    float sw = 0;
    CellColor sum;
    scan3(1, [&](int32_t i, int32_t j, int32_t k) {
        Feature f = feature3(c, i, j, k, jitter);
        const float w = watercolorWeight(f.d2, rho, width);
        sw += w;
        accumulate(sum, colorOf(f), w);
    });
    return divided(sum, sw);
}

}  // namespace hl::korvel_nodes
