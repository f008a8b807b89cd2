// Transform rewrites for old files: image-dome angles, and the axis system that older scenes
// kept in the world transform.
#include <algorithm>
#include <cmath>
#include <vector>

#include "korvel_sdk/impl/fixups_common.h"
#include "korvel_sdk/impl/fixups_versioned.h"
#include "korvel_sdk/impl/path.h"
#include "korvel_sdk/impl/path_iterator.h"

namespace hl::korvel_sdk::impl {

using namespace fixups;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Fills the nine entries in list order. A shorter list leaves the rest zero, and a longer one
// would write past the array.
Mat3 rows(std::initializer_list<double> v) {
    Mat3 m{};
    int k = 0;
    for (double x : v) m.m[k++] = x;
    return m;
}

// The swap and the three flips are each their own inverse: applying one twice gives the identity.
const Mat3 kYZSwap = rows({1, 0, 0, 0, 0, 1, 0, 1, 0});
const Mat3 kZFlip = rows({1, 0, 0, 0, 1, 0, 0, 0, -1});
const Mat3 kYFlip = rows({1, 0, 0, 0, -1, 0, 0, 0, 1});
const Mat3 kXFlip = rows({-1, 0, 0, 0, 1, 0, 0, 0, 1});
const Mat3 kDomeP = rows({0, -1, 0, 0, 0, 1, 1, 0, 0});
const Mat3 kDomeQ = rows({0, 0, 1, 0, 1, 0, -1, 0, 0});
const Mat3 kGeometryTurn = rows({0, 0, -1, -1, 0, 0, 0, 1, 0});

Mat3 mul(const Mat3& a, const Mat3& b) {
    Mat3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) r(i, j) += a(i, k) * b(k, j);
    return r;
}

Mat4 mul(const Mat4& a, const Mat4& b) {
    Mat4 r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k) r(i, j) += a(i, k) * b(k, j);
    return r;
}

Mat4 lift(const Mat3& m) {
    Mat4 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r(i, j) = m(i, j);
    r(3, 3) = 1;
    return r;
}

Mat3 upperLeft(const Mat4& m) {
    Mat3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r(i, j) = m(i, j);
    return r;
}

// Divides by the length of the longest row, so a uniform unit scale drops out while the
// proportions between rows stay. For example diag(0.01, 0.01, -0.01) becomes diag(1, 1, -1) and
// can then match kZFlip. An all-zero matrix is returned as it is, since there is no length to
// divide by.
Mat3 normalizedByLargestRow(Mat3 m) {
    double largest = 0;
    for (int i = 0; i < 3; ++i)
        largest =
            std::max(largest, std::sqrt(m(i, 0) * m(i, 0) + m(i, 1) * m(i, 1) + m(i, 2) * m(i, 2)));
    if (largest == 0) return m;
    for (double& x : m.m) x /= largest;
    return m;
}

bool near(const Mat3& a, const Mat3& b) {
    // The comparison is negated so that a NaN entry counts as different.
    for (int k = 0; k < 9; ++k)
        if (!(std::fabs(a.m[k] - b.m[k]) < 1e-12)) return false;
    return true;
}

Mat3 readMat3(Input* i) {
    // A null input gives the zero matrix, not the identity.
    Mat3 m{};
    if (i) i->asMat3(m, false, nullptr);
    return m;
}

/// X of a step xform replaced by f(X).
template <class F>
void updateStep(Node* n, F f) {
    Input* x = stepXform(n);
    // A node without a first step, or whose step has no xform, is skipped silently.
    if (!x) return;
    Mat4 m{};
    x->asMat4(m, false, nullptr);
    x->setMat4(f(m));
}

bool contains(const std::vector<Node*>& list, Node* n) {
    for (Node* x : list)
        if (x == n) return true;
    return false;
}

}  // namespace

// Angles are in radians: a turns about x, b about y, c about z, whatever the order. The order
// string gives the product from left to right, so "yzx" returns y * z * x; any unknown string
// falls back to x * y * z. With a = 0, b = pi, c = 0 the result is diag(-1, 1, -1), up to
// rounding.
Mat3 eulerToMat3(double a, double b, double c, const hl::String& order) {
    const double sa = std::sin(a), ka = std::cos(a);
    const double sb = std::sin(b), kb = std::cos(b);
    const double sc = std::sin(c), kc = std::cos(c);
    const Mat3 x = rows({1, 0, 0, 0, ka, sa, 0, -sa, ka});
    const Mat3 y = rows({kb, 0, -sb, 0, 1, 0, sb, 0, kb});
    const Mat3 z = rows({kc, sc, 0, -sc, kc, 0, 0, 0, 1});
    if (order == str("xzy")) return mul(mul(x, z), y);
    if (order == str("yxz")) return mul(mul(y, x), z);
    if (order == str("yzx")) return mul(mul(y, z), x);
    if (order == str("zxy")) return mul(mul(z, x), y);
    if (order == str("zyx")) return mul(mul(z, y), x);
    return mul(mul(x, y), z);
}

// Adjugate divided by the determinant, which is expanded along the first column.
Mat3 inverse3(const Mat3& m) {
    const double c00 = m(1, 1) * m(2, 2) - m(1, 2) * m(2, 1);
    const double c10 = m(0, 2) * m(2, 1) - m(0, 1) * m(2, 2);
    const double c20 = m(0, 1) * m(1, 2) - m(0, 2) * m(1, 1);
    double det = m(0, 0) * c00 + m(1, 0) * c10 + m(2, 0) * c20;
    // A determinant this close to zero is replaced by 1e-12, which keeps the division finite, but
    // the result is then no true inverse. The two matrices inverted in this file both have
    // determinant -1, so they never get here.
    if (std::fabs(det) < 1e-12) det = 1e-12;
    Mat3 adj{};
    adj(0, 0) = c00;
    adj(0, 1) = c10;
    adj(0, 2) = c20;
    adj(1, 0) = m(1, 2) * m(2, 0) - m(1, 0) * m(2, 2);
    adj(1, 1) = m(0, 0) * m(2, 2) - m(0, 2) * m(2, 0);
    adj(1, 2) = m(0, 2) * m(1, 0) - m(0, 0) * m(1, 2);
    adj(2, 0) = m(1, 0) * m(2, 1) - m(1, 1) * m(2, 0);
    adj(2, 1) = m(0, 1) * m(2, 0) - m(0, 0) * m(2, 1);
    adj(2, 2) = m(0, 0) * m(1, 1) - m(0, 1) * m(1, 0);
    for (double& x : adj.m) x /= det;
    return adj;
}

void fixImageDomeAngles(Scene* scene, const std::set<const Node*>& kept) {
    for (Node* dome : nodesOf(scene, {"imageDome"}, &kept)) {
        bool rotated = false;
        // These are the angles of a dome with no angle inputs: half a turn about y and nothing
        // else. The heading is offset by the same 180 degrees, so heading 0 gives y = pi and does
        // not count as rotated, while heading 90 gives 1.5 pi and does.
        double y = kPi, z = 0, x = 0;
        if (has(dome, "heading", AttrType::Real)) {
            y = (real(in(dome, "heading")) + 180) * kPi / 180;
            dome->removeInput(str("heading"));
            if (std::fabs(kPi - y) >= 1e-12) rotated = true;
        }
        if (has(dome, "elevation", AttrType::Real)) {
            z = real(in(dome, "elevation")) * kPi / 180;
            dome->removeInput(str("elevation"));
            if (std::fabs(z) >= 1e-12) rotated = true;
        }
        if (has(dome, "bank", AttrType::Real)) {
            x = real(in(dome, "bank")) * kPi / 180;
            dome->removeInput(str("bank"));
            if (std::fabs(x) >= 1e-12) rotated = true;
        }
        // Scale is removed first, because the comparisons below use a tolerance of 1e-12 and a
        // scene in other units would match neither case.
        const Mat3 axes = normalizedByLargestRow(upperLeft(scene->axisSystem()));
        Input* xform = in(dome, "xform");
        const Mat3 current = readMat3(xform);
        // With Y and Z swapped the stored matrix is re-expressed and the angles read above are not
        // used.
        if (near(axes, kYZSwap)) {
            Input* scale = in(dome, "scale");
            Vec2 s{};
            scale->asVec2(s, false, nullptr);
            // A zero height cannot be inverted; the scale is then left as it was.
            if (s.y != 0) scale->setVec2(Vec2{s.x, -10000 / s.y});
            xform->setMat3(mul(mul(kDomeQ, current), inverse3(kDomeP)));
        } else if (near(axes, kZFlip)) {
            // With Z flipped, a dome that still holds the plain Y flip is converted as a matrix,
            // and kYFlip itself becomes kXFlip. Any other matrix is replaced by one built from the
            // angles, even when none of them was set.
            if (near(normalizedByLargestRow(current), kYFlip))
                xform->setMat3(mul(mul(kXFlip, current), inverse3(kYFlip)));
            else
                xform->setMat3(eulerToMat3(x, y, z, str("yzx")));
        } else if (rotated) {
            // Under other axis systems the matrix is replaced only if an angle differed from its
            // default; otherwise it stays as stored.
            xform->setMat3(eulerToMat3(x, y, z, str("yzx")));
        }
    }
}

void fixAxisSystem(Scene* scene, const std::set<const Node*>& kept) {
    // Read before the world's first step is reset below, since older scenes keep the axis system
    // in that transform. If it equals the Y/Z swap, the product is the identity and the world
    // children keep their transforms.
    const Mat4 axes = mul(scene->axisSystem(), lift(kYZSwap));
    Node* world = scene->world(true);
    if (Input* x = stepXform(world)) x->setMat4(Mat4::identity());

    // World children.
    std::vector<Node*> handled;
    if (world && has(world, "children")) {
        Input* children = in(world, "children");
        for (uint64_t k = 0; k < children->inputCount(); ++k) {
            Node* child = node(element(children, k));
            // A child listed twice must be changed once only, or the axes would be multiplied in
            // twice.
            if (!child || kept.count(child) || !child->isTypeOf(str("xform")) ||
                contains(handled, child))
                continue;
            handled.push_back(child);
            updateStep(child, [&](const Mat4& m) { return mul(m, axes); });
        }
    }

    // Parents of cameras and geometry.
    handled.clear();
    // The iterator comes with the one reference this walk gives back.
    if (PathIterator* it = scene->paths(hl::StringVector{str("camera"), str("geometry")}, false)) {
        // The pairs are gathered first, so the iterator is released before any transform changes.
        std::vector<std::pair<Node*, Node*>> leaves;  // leaf, parent
        for (interfaces::IPath* p = it->first(); p; p = it->next())
            leaves.emplace_back(static_cast<Node*>(p->leaf()), static_cast<Node*>(p->parent(0)));
        it->decRef();
        for (auto [leaf, parent] : leaves) {
            if (!leaf || kept.count(leaf) || leaf->isTypeOf(str("mesh"))) continue;
            // A parent is turned once, by the first leaf found under it; if cameras and geometry
            // share a parent, that leaf decides which turn is used.
            if (!parent || contains(handled, parent)) continue;
            handled.push_back(parent);
            const Mat4 turn = lift(leaf->isTypeOf(str("camera")) ? kYFlip : kGeometryTurn);
            // The turn goes on the left here, whereas the axes went on the right for world
            // children.
            updateStep(parent, [&](const Mat4& m) { return mul(turn, m); });
        }
    }

    // Sun directions.
    handled.clear();
    for (Node* sun : nodesOf(scene, {"solarContext"}, &kept)) {
        Node* direction = has(sun, "direction") ? node(in(sun, "direction")) : nullptr;
        // Suns may share a direction node, which must be turned only once.
        if (!direction || contains(handled, direction)) continue;
        handled.push_back(direction);
        updateStep(direction, [&](const Mat4& m) { return mul(lift(kGeometryTurn), m); });
    }

    // Image domes.
    for (Node* dome : nodesOf(scene, {"imageDome"}, &kept)) {
        Input* xform = in(dome, "xform");
        const Mat3 x = readMat3(xform);
        // Splits the matrix into three angles. This entry is the sine of beta; near plus or minus
        // 1 the other two angles turn about the same axis, so alpha is fixed at 0 and gamma takes
        // the whole turn.
        const double g = x(0, 2);
        double p, q, alpha, beta;
        if (g < -0.999) {
            p = x(1, 0);
            q = x(2, 0);
            beta = -kPi / 2;
            alpha = 0;
        } else if (g > 0.999) {
            p = -x(1, 0);
            q = -x(2, 0);
            beta = kPi / 2;
            alpha = 0;
        } else {
            // The cases above took the values beyond 0.999, so 1 - g * g is at least about 0.002
            // here and asin stays in its domain.
            const double f = 1 / std::sqrt(1 - g * g);
            alpha = std::atan2(f * x(0, 1), f * x(0, 0));
            beta = std::asin(g);
            p = f * x(1, 2);
            q = f * x(2, 2);
        }
        const double gamma = std::atan2(p, q);
        // Rebuilt from angles alone, so the result is a pure rotation with any scale or mirroring
        // dropped. The identity gives g = 0, p = 0 and q = 1, hence three zero angles and the
        // identity again.
        xform->setMat3(eulerToMat3(gamma, -alpha, beta, str("yzx")));
    }
}

}  // namespace hl::korvel_sdk::impl
