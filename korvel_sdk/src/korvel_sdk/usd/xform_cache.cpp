/*
 * Evaluates a prim's ordered transform ops to one local matrix and chains those matrices up the
 * parents to world space. Op names are parsed and values read here, while the matrix work is left
 * to composeXformOps. World matrices are memoised by prim data pointer, and nothing here removes
 * an entry, so a cache keeps answering with the first result even if ops change later.
 */
#include "korvel_sdk/usd/xform_cache.h"

#include "korvel_sdk/usd/xform_ops.h"

namespace hl::korvel_sdk::usd {

using hl::math::Mat4;

namespace {

// Succeeds only when the value holds exactly T; otherwise out is untouched, which lets the caller
// try one precision after another.
template <class T>
bool readVec3(const Value& v, hl::math::Vec3& out) {
    const T* t = v.get<T>();
    if (!t) return false;
    for (int i = 0; i < 3; ++i) {
        if constexpr (std::is_same_v<T, Vec3h>) {
            out[i] = (*t)[i].toFloat();
        } else {
            out[i] = double((*t)[i]);
        }
    }
    return true;
}

template <class T>
bool readQuat(const Value& v, hl::math::Quat& out) {
    const T* q = v.get<T>();
    if (!q) return false;
    auto d = [](auto c) {
        if constexpr (std::is_same_v<decltype(c), Half>) {
            return double(c.toFloat());
        } else {
            return double(c);
        }
    };
    // The real part goes last, matching the identity {0, 0, 0, 1} that XformOpValue starts with.
    out = {d(q->imaginary[0]), d(q->imaginary[1]), d(q->imaginary[2]), d(q->real)};
    return true;
}

// The op's value in the form its kind needs, from any precision it may be written in.
bool readOpValue(XformOpKind kind, const Value& v, XformOpValue& out) {
    switch (kind) {
        case XformOpKind::RotateX:
        case XformOpKind::RotateY:
        case XformOpKind::RotateZ:
            if (const double* d = v.get<double>()) {
                out.v.x = *d;
            } else if (const float* f = v.get<float>()) {
                out.v.x = *f;
            } else if (const Half* h = v.get<Half>()) {
                out.v.x = h->toFloat();
            } else {
                return false;
            }
            return true;
        case XformOpKind::Orient:
            return readQuat<Quatd>(v, out.q) || readQuat<Quatf>(v, out.q) ||
                   readQuat<Quath>(v, out.q);
        case XformOpKind::Transform:
            if (const Matrix4d* m = v.get<Matrix4d>()) {
                for (int i = 0; i < 16; ++i) out.m[i] = m->m[i];
                return true;
            }
            return false;
        case XformOpKind::Invalid:
            return false;
        // Translate, scale and the six three-axis rotations come here; all of them carry three
        // components.
        default:
            return readVec3<Vec3d>(v, out.v) || readVec3<Vec3f>(v, out.v) ||
                   readVec3<Vec3h>(v, out.v);
    }
}

}  // namespace

Mat4 localTransformation(const Prim& prim, bool* resetsXformStack) {
    if (resetsXformStack) *resetsXformStack = false;
    if (!prim.isA("Xformable")) return Mat4::identity();
    Array<Token> order;
    if (!prim.attribute("xformOpOrder").get(order)) return Mat4::identity();
    // The last reset entry wins, since each one moves the start past itself. For [a, reset, b]
    // first becomes 2 and only b is composed.
    size_t first = 0;
    for (size_t i = 0; i < order.size(); ++i) {
        if (order[i].text == kResetXformStack) {
            first = i + 1;
            if (resetsXformStack) *resetsXformStack = true;
        }
    }
    std::vector<XformOp> ops;
    for (size_t i = first; i < order.size(); ++i) {
        const XformOpName name = parseXformOpName(order[i].text);
        if (name.kind == XformOpKind::Invalid) continue;
        // The attribute name has no "!invert!" prefix, so an op and its inverse, such as the two
        // halves of a pivot, read the same value.
        const Value* v = prim.attribute(name.attribute).value();
        XformOp op{name.kind, name.inverse, {}};
        if (v && readOpValue(name.kind, *v, op.value)) ops.push_back(op);
    }
    return composeXformOps(ops);
}

Mat4 XformCache::localTransformation(const Prim& prim, bool* resetsXformStack) const {
    return usd::localTransformation(prim, resetsXformStack);
}

Mat4 XformCache::parentToWorldTransform(const Prim& prim) {
    const Prim parent = prim.parent();
    if (!parent.isValid() || parent.isPseudoRoot()) return Mat4::identity();
    return localToWorldTransform(parent);
}

// Recurses through parentToWorldTransform until the pseudo-root, a resetting prim or a cached
// ancestor stops it. Every prim passed on the way is stored too, so siblings asked for later reuse
// their parent's matrix.
Mat4 XformCache::localToWorldTransform(const Prim& prim) {
    if (!prim.isValid() || prim.isPseudoRoot()) return Mat4::identity();
    if (auto it = world_.find(prim.data()); it != world_.end()) return it->second;
    bool resets = false;
    Mat4 world = usd::localTransformation(prim, &resets);
    // The local matrix stands on the left because points are row vectors and meet it first. A
    // reset leaves the parents out, so the local matrix is already the world matrix.
    if (!resets) world = world * parentToWorldTransform(prim);
    world_.emplace(prim.data(), world);
    return world;
}

}  // namespace hl::korvel_sdk::usd
