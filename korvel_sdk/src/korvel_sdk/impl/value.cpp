/*
 * Builds typed values, reads them back as other types and releases the memory their payload words
 * point to. Numeric reads go through readNumber to convertTo, while vector reads follow
 * readVector's own component rules, so a vector read and a convertTo of the same value can give
 * different components. A reader first stores a neutral result in out and replaces it once the
 * stored type proves readable, so out is set even when the return is false. Text lives as a malloc
 * copy in the first payload word, and clear picks the release call from the type, so type and
 * payload must agree when it runs.
 */
#include "value.h"

#include <cmath>
#include <cstdlib>

#include "hl/blocks.h"
#include "korvel_sdk/interfaces/i_input.h"
#include "korvel_sdk/interfaces/i_node.h"

namespace hl::korvel_sdk::impl {

namespace {

// The double closest to 1/255: the factor of colours given as 0-255.
constexpr double kInv255 = 1.0 / 255.0;

// n must not exceed the number of doubles in M; the assertion checks that M's size is a whole
// number of doubles, not that n fits.
template <class M>
void writeDoubles(M& out, const double* src, uint32_t n) {
    static_assert(sizeof(M) % sizeof(double) == 0, "math types are plain doubles");
    std::memcpy(static_cast<void*>(&out), src, n * sizeof(double));
}

void identity(double* m, uint32_t n) {
    for (uint32_t r = 0; r < n; ++r)
        for (uint32_t c = 0; c < n; ++c) m[r * n + c] = r == c ? 1.0 : 0.0;
}

// Reads of numbers: the rows of the Bool, Int, UInt and Real targets.
bool readNumber(const Value& v, AttrType target, Value& out) {
    // convertTo takes the wanted type from its target, so out has to carry that type before the
    // call.
    out = Value(target);
    if (v.type == AttrType::Real && target == AttrType::Bool) return false;
    if (v.type != AttrType::Bool && v.type != AttrType::Int && v.type != AttrType::UInt &&
        v.type != AttrType::Real)
        return false;
    return v.convertTo(out);
}

// Reads as a vector type: fills n components into c; false when the source cannot be read.
bool readVector(const Value& v, AttrType target, double* c) {
    // c needs room for four doubles even for a two-component target, because every readable type
    // fills c[3] as well. An unreadable type leaves c as it was.
    const double* s = v.d;
    switch (v.type) {
        case AttrType::Real:
            // A Real of 0.5 read as Vec4 gives (0.5, 0.5, 0.5, 0) and as Quat (0.5, 0.5, 0.5, 1).
            // convertTo differs here: it puts the number in all four slots.
            c[0] = c[1] = c[2] = s[0];
            c[3] = (target == AttrType::Quat) ? 1.0 : 0.0;
            return true;
        case AttrType::Vec2:
        case AttrType::Pos2:
            c[0] = s[0];
            c[1] = s[1];
            c[2] = 0.0;
            c[3] = (target == AttrType::Quat) ? 1.0 : 0.0;
            return true;
        case AttrType::Vec3:
            c[0] = s[0];
            c[1] = s[1];
            c[2] = s[2];
            c[3] = (target == AttrType::Quat) ? 1.0 : 0.0;
            return true;
        case AttrType::Pos3:
            c[0] = s[0];
            c[1] = s[1];
            c[2] = s[2];
            // A point keeps 1 as its fourth component, so Pos3 (1, 2, 3) reads as Vec4 (1, 2, 3,
            // 1), where a Vec3 of the same numbers gives 0 at the end.
            c[3] = 1.0;
            return true;
        case AttrType::Vec4:
            // A Vec4 read as a point is homogeneous.
            if (target == AttrType::Pos3) {
                // (2, 4, 6, 2) gives the point (1, 2, 3). Other targets take the four components
                // undivided through the fallthrough below.
                c[0] = s[0] / s[3];
                c[1] = s[1] / s[3];
                c[2] = s[2] / s[3];
                c[3] = 1.0;
                return true;
            }
            [[fallthrough]];
        case AttrType::Quat:
            c[0] = s[0];
            c[1] = s[1];
            c[2] = s[2];
            c[3] = s[3];
            return true;
        case AttrType::Rgba:
            c[0] = s[0];
            c[1] = s[1];
            c[2] = s[2];
            // Alpha is not carried into a quaternion; its fourth component becomes 1.
            c[3] = (target == AttrType::Quat) ? 1.0 : s[3];
            return true;
        default:
            return false;
    }
}

}  // namespace

Value Value::fromBool(bool v) {
    Value r(AttrType::Bool);
    r.b = v;
    return r;
}

Value Value::fromInt(int64_t v) {
    Value r(AttrType::Int);
    r.i[0] = v;
    return r;
}

Value Value::fromUInt(uint64_t v) {
    Value r(AttrType::UInt);
    r.w[0] = v;
    return r;
}

Value Value::fromReal(double v) {
    Value r(AttrType::Real);
    r.d[0] = v;
    return r;
}

Value Value::fromDoubles(AttrType t, const double* components) {
    Value r(t);
    // A type without components copies nothing and keeps the zeroed payload. For the others,
    // components must hold at least componentCount(t) doubles, 9 for a Mat3.
    std::memcpy(r.d, components, componentCount(t) * sizeof(double));
    return r;
}

Value Value::fromString(const hl::String& text) {
    Value r(AttrType::String);
    // setString refuses records of other types, so r has to be constructed as a String first.
    r.setString(text);
    return r;
}

uint32_t Value::componentCount(AttrType t) {
    switch (t) {
        case AttrType::Vec2:
        case AttrType::Pos2:
            return 2;
        case AttrType::Vec3:
        case AttrType::Pos3:
            return 3;
        case AttrType::Vec4:
        case AttrType::Quat:
        case AttrType::Rgba:
            return 4;
        case AttrType::Mat3:
            return 9;
        case AttrType::Mat4:
            return 16;
        default:
            return 0;
    }
}

// Int and UInt read as true for anything but zero. A Real is refused, leaving out false.
bool Value::asBool(bool& out) const {
    out = false;
    Value r;
    if (!readNumber(*this, AttrType::Bool, r)) return false;
    out = r.b;
    return true;
}

// A Real is rounded, 2.5 to 3 and -2.5 to -3. One outside the int64 range still returns true, with
// INT64_MIN in out, so the return value tells about the type and not about the range.
bool Value::asInt(int64_t& out) const {
    out = 0;
    Value r;
    if (!readNumber(*this, AttrType::Int, r)) return false;
    out = r.i[0];
    return true;
}

// An Int keeps its bits, so -1 reads as 18446744073709551615.
bool Value::asUInt(uint64_t& out) const {
    out = 0;
    Value r;
    if (!readNumber(*this, AttrType::UInt, r)) return false;
    out = r.w[0];
    return true;
}

bool Value::asReal(double& out) const {
    out = 0.0;
    Value r;
    if (!readNumber(*this, AttrType::Real, r)) return false;
    out = r.d[0];
    return true;
}

// N must equal the number of doubles in the result type. The first writeDoubles stores zeros for
// the failure case; the second stores what readVector filled in, dropping components beyond N, so
// a Vec4 read as Vec2 keeps the first two.
#define HL_KORVEL_READ_VECTOR(Name, N, Target)                  \
    bool Value::as##Name(Name& out) const {                      \
        double c[4] = {0.0, 0.0, 0.0, 0.0};                      \
        writeDoubles(out, c, N);                                 \
        if (!readVector(*this, AttrType::Target, c)) return false; \
        writeDoubles(out, c, N);                                 \
        return true;                                             \
    }
HL_KORVEL_READ_VECTOR(Vec2, 2, Vec2)
HL_KORVEL_READ_VECTOR(Vec3, 3, Vec3)
HL_KORVEL_READ_VECTOR(Vec4, 4, Vec4)
HL_KORVEL_READ_VECTOR(Pos2, 2, Pos2)
HL_KORVEL_READ_VECTOR(Pos3, 3, Pos3)
#undef HL_KORVEL_READ_VECTOR

bool Value::asQuat(Quat& out) const {
    // The neutral quaternion is the identity, with the scalar part last, rather than all zeros.
    double c[4] = {0.0, 0.0, 0.0, 1.0};
    writeDoubles(out, c, 4);
    if (!readVector(*this, AttrType::Quat, c)) return false;
    writeDoubles(out, c, 4);
    return true;
}

bool Value::asRgba(Rgba& out) const {
    double c[4] = {0.0, 0.0, 0.0, 1.0};
    writeDoubles(out, c, 4);
    // A stored Rgba is copied as it is, so components above 1 survive here and are not taken for a
    // 0-255 colour.
    if (type == AttrType::Rgba) {
        writeDoubles(out, d, 4);
        return true;
    }
    uint32_t given;  // components the source has; a source without alpha keeps alpha 1
    switch (type) {
        case AttrType::Real:
            c[0] = c[1] = c[2] = d[0];
            given = 1;
            break;
        case AttrType::Vec2:
        case AttrType::Pos2:
            c[0] = d[0];
            c[1] = d[1];
            c[2] = 0.0;
            given = 2;
            break;
        case AttrType::Vec3:
        case AttrType::Pos3:
            c[0] = d[0];
            c[1] = d[1];
            c[2] = d[2];
            given = 3;
            break;
        case AttrType::Vec4:
        case AttrType::Quat:
            c[0] = d[0];
            c[1] = d[1];
            c[2] = d[2];
            c[3] = d[3];
            given = 4;
            break;
        default:
            return false;
    }
    // Any given component above 1 marks a 0-255 colour.
    bool bytes = false;
    // The range is judged for the colour as a whole: in (200, 1, 0) the 1 is divided too and
    // becomes 1/255.
    for (uint32_t k = 0; k < given; ++k) bytes = bytes || c[k] > 1.0;
    if (bytes) {
        c[0] *= kInv255;
        c[1] *= kInv255;
        c[2] *= kInv255;
        // Alpha is scaled only if it is above 1 itself: (255, 0, 0, 1) becomes (1, 0, 0, 1) and
        // stays opaque, and (255, 0, 0, 255) gives the same colour.
        if (given == 4 && c[3] > 1.0) c[3] *= kInv255;
    }
    writeDoubles(out, c, 4);
    return true;
}

bool Value::asMat3(Mat3& out) const {
    double m[9];
    identity(m, 3);
    writeDoubles(out, m, 9);
    if (type == AttrType::Mat3) {
        writeDoubles(out, d, 9);
        return true;
    }
    if (type != AttrType::Mat4) return false;
    // Keeps the upper left 3x3 block of the row-by-row storage and drops the fourth row and
    // column; row 2, column 1 moves from d[9] to m[7].
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m[r * 3 + c] = d[r * 4 + c];
    writeDoubles(out, m, 9);
    return true;
}

bool Value::asMat4(Mat4& out) const {
    double m[16];
    identity(m, 4);
    writeDoubles(out, m, 16);
    if (type == AttrType::Mat4) {
        writeDoubles(out, d, 16);
        return true;
    }
    if (type != AttrType::Mat3) return false;
    // Only the upper left block is overwritten, so the fourth row and column stay those of the
    // identity set above.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m[r * 4 + c] = d[r * 3 + c];
    writeDoubles(out, m, 16);
    return true;
}

bool Value::asString(hl::String& out) const {
    out = hl::String();
    if (type != AttrType::String) return false;
    out = hl::String(str());
    return true;
}

bool Value::asNode(interfaces::INode*& out) const {
    out = nullptr;
    if (type != AttrType::Node) return false;
    out = node();
    return true;
}

bool Value::asBuffer(hl::BufRef& out) const {
    out = hl::BufRef();
    if (type != AttrType::Buffer) return false;
    // The description borrows the stored data, so it must not be used after clear has released
    // this value's payload.
    out.ptr = bufData();
    out.type = bufType();
    out.count = bufCount();
    out.stride = hl::typeSize(bufType());
    out.offset = 0;
    out.takeOwnership = false;
    return true;
}

bool Value::setString(const hl::String& text) {
    if (type != AttrType::String) return false;
    // Freeing first also zeroes the pointer, so empty text or a failed allocation leaves null and
    // not a dangling address.
    freeString();
    if (!text.isEmpty()) {
        const uint64_t n = text.len();
        char* copy = static_cast<char*>(std::malloc(n + 1));
        if (copy) {
            // The extra byte is the terminator, which str() relies on because no length is stored.
            std::memcpy(copy, text.buf(), n + 1);
            w[0] = reinterpret_cast<uint64_t>(copy);
        }
    }
    return true;
}

bool Value::freeString() {
    if (type != AttrType::String) return false;
    std::free(reinterpret_cast<void*>(w[0]));
    w[0] = 0;
    return true;
}

void Value::clear() {
    switch (type) {
        case AttrType::String:
            std::free(reinterpret_cast<void*>(w[0]));
            break;
        case AttrType::Buffer:
            // Buffer data goes back through hl's block allocator, while text and the child table
            // go to std::free; mixing the two would corrupt the heap.
            hl::blockFree(reinterpret_cast<void*>(w[0]));
            break;
        case AttrType::Node:
            if (node()) node()->decRef();
            break;
        case AttrType::Array:
        case AttrType::Object: {
            interfaces::IInput** kids = children();
            // The references are dropped before the table that lists them is freed.
            for (uint64_t k = 0; k < childCount(); ++k)
                if (kids[k]) kids[k]->decRef();
            std::free(kids);
            break;
        }
        default:
            break;
    }
    // Zeroing the words leaves null pointers and zero counts, so a later clear does not release
    // the same payload again.
    std::memset(w, 0, sizeof(w));
}

Value Value::keepCopy() const {
    Value copy = *this;
    if (type == AttrType::String) {
        // copy still holds this value's text pointer, and setString frees what it finds there.
        // Without the reset it would free the original's text.
        copy.w[0] = 0;
        copy.setString(hl::String(str()));
    }
    return copy;
}

}  // namespace hl::korvel_sdk::impl
