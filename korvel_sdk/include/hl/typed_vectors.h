#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "hl/bufref.h"
#include "hl/export.h"
#include "hl/math.h"
#include "hl/refcounted.h"
#include "hl/vector.h"

namespace hl::ds {

namespace impl {

/// The shared array behind a typed vector: the storage plus a reference count.
template <class T>
class HL_API Vector : public ::hl::ds::Vector<T>, public ::hl::RefCounted {
public:
    using ::hl::ds::Vector<T>::Vector;
    Vector() = default;

protected:
    ~Vector() override = default;
};

}  // namespace impl

/// Behaviour common to every typed vector: a handle whose copies, moves and assignments share
/// one array, so a change through one handle is seen through all. `Derived` is the named class,
/// `T` the element, `Code` the buffer type. Element equality (find, contains, erase) is the
/// element type's own: exact for numbers and pointers, tolerant for floating math values.
template <class Derived, class T, DataType Code>
class HL_API TypedVector : public RefersTo<RefCounted> {
public:
    using value_type = T;
    static constexpr DataType kDataType = Code;
    static_assert(sizeof(T) == typeSize(Code), "element size must match its DataType");

    TypedVector() : RefersTo(new impl::Vector<T>()) {}
    TypedVector(std::initializer_list<T> list) : RefersTo(new impl::Vector<T>(list)) {}
    /// `count` elements, all `value` when `fill` is true, uninitialised otherwise.
    TypedVector(uint64_t count, bool fill, const T& value = T())
        : RefersTo(new impl::Vector<T>(count, fill, value)) {}

    uint64_t size() const { return store().size(); }
    uint64_t capacity() const { return store().capacity(); }
    bool empty() const { return store().empty(); }

    T* data() { return store().data(); }
    const T* data() const { return store().data(); }
    const T* cdata() const { return store().cdata(); }
    T* begin() { return store().begin(); }
    const T* begin() const { return store().begin(); }
    T* end() { return store().end(); }
    const T* end() const { return store().end(); }
    T& front() { return store().front(); }
    const T& front() const { return store().front(); }
    T& back() { return store().back(); }
    const T& back() const { return store().back(); }
    T& operator[](uint64_t i) { return store()[i]; }
    const T& operator[](uint64_t i) const { return store()[i]; }

    void push_back(const T& v) { store().push_back(v); }
    /// Appends and returns this handle, so appends chain left to right.
    Derived& operator<<(const T& v) {
        store().push_back(v);
        return static_cast<Derived&>(*this);
    }
    void insert(uint64_t index, const T& v) { store().insert(index, v); }
    void pop_back() { store().pop_back(); }
    bool erase_at(uint64_t index) { return store().erase_at(index); }
    T extract(uint64_t index) { return store().extract(index); }
    uint64_t erase(const T& v) { return store().erase(v); }
    int64_t find(const T& v) const { return store().find(v); }
    bool contains(const T& v) const { return store().contains(v); }
    void assign(uint64_t count, const T& v) { store().assign(count, v); }
    void clear() { store().clear(); }
    void reserve(uint64_t n) { store().reserve(n); }
    void resize(uint64_t n, bool fill = false, const T& v = T()) { store().resize(n, fill, v); }

    /// Exchanges the arrays of the two implementations; every sharing handle sees it.
    void swap(Derived& other) { store().swap(other.store()); }

    /// Describes the array; valid while the array is neither reallocated nor released.
    operator BufRef() const {
        BufRef ref;
        ref.ptr = const_cast<T*>(store().data());
        ref.type = Code;
        ref.count = store().size();
        ref.stride = sizeof(T);
        return ref;
    }

private:
    // Every constructor creates or shares an implementation, so the pointer is never null.
    impl::Vector<T>& store() { return *static_cast<impl::Vector<T>*>(m_ptr); }
    const impl::Vector<T>& store() const { return *static_cast<const impl::Vector<T>*>(m_ptr); }
};

/// The typed vector family: class name, element type, buffer DataType.
#define HL_DS_TYPED_VECTORS(X)                  \
    X(NullVector, std::nullptr_t, Null)         \
    X(BoolVector, bool, Bool)                   \
    X(CharVector, signed char, Char)            \
    X(ByteVector, unsigned char, Byte)          \
    X(Int16Vector, int16_t, Int16)              \
    X(Int32Vector, int32_t, Int32)              \
    X(Int64Vector, int64_t, Int64)              \
    X(UInt16Vector, uint16_t, UInt16)           \
    X(UInt32Vector, uint32_t, UInt32)           \
    X(UInt64Vector, uint64_t, UInt64)           \
    X(FloatVector, float, Float)                \
    X(DoubleVector, double, Double)             \
    X(PtrVector, void*, Ptr)                    \
    X(Vec2Vector, ::hl::math::Vec2, Vec2d)      \
    X(Vec2dVector, ::hl::math::Vec2d, Vec2d)    \
    X(Vec2fVector, ::hl::math::Vec2f, Vec2f)    \
    X(Vec2iVector, ::hl::math::Vec2i, Vec2i)    \
    X(Vec2uVector, ::hl::math::Vec2u, Vec2u)    \
    X(Vec3Vector, ::hl::math::Vec3, Vec3d)      \
    X(Vec3dVector, ::hl::math::Vec3d, Vec3d)    \
    X(Vec3fVector, ::hl::math::Vec3f, Vec3f)    \
    X(Vec3iVector, ::hl::math::Vec3i, Vec3i)    \
    X(Vec3uVector, ::hl::math::Vec3u, Vec3u)    \
    X(Vec4Vector, ::hl::math::Vec4, Vec4d)      \
    X(Vec4dVector, ::hl::math::Vec4d, Vec4d)    \
    X(Vec4fVector, ::hl::math::Vec4f, Vec4f)    \
    X(Vec4iVector, ::hl::math::Vec4i, Vec4i)    \
    X(Vec4uVector, ::hl::math::Vec4u, Vec4u)    \
    X(Pos2Vector, ::hl::math::Pos2, Pos2d)      \
    X(Pos2dVector, ::hl::math::Pos2d, Pos2d)    \
    X(Pos2fVector, ::hl::math::Pos2f, Pos2f)    \
    X(Pos2iVector, ::hl::math::Pos2i, Pos2i)    \
    X(Pos3Vector, ::hl::math::Pos3, Pos3d)      \
    X(Pos3dVector, ::hl::math::Pos3d, Pos3d)    \
    X(Pos3fVector, ::hl::math::Pos3f, Pos3f)    \
    X(Pos3iVector, ::hl::math::Pos3i, Pos3i)    \
    X(QuatVector, ::hl::math::Quat, Quatd)      \
    X(QuatdVector, ::hl::math::Quatd, Quatd)    \
    X(QuatfVector, ::hl::math::Quatf, Quatf)    \
    X(RgbVector, ::hl::math::Rgb, Rgbd)         \
    X(RgbdVector, ::hl::math::Rgbd, Rgbd)       \
    X(RgbfVector, ::hl::math::Rgbf, Rgbf)       \
    X(Rgb8Vector, ::hl::math::Rgb8, Rgb8)       \
    X(RgbaVector, ::hl::math::Rgba, Rgbad)      \
    X(RgbadVector, ::hl::math::Rgbad, Rgbad)    \
    X(RgbafVector, ::hl::math::Rgbaf, Rgbaf)    \
    X(Rgba8Vector, ::hl::math::Rgba8, Rgba8)    \
    X(Mat3Vector, ::hl::math::Mat3, Mat3d)      \
    X(Mat3dVector, ::hl::math::Mat3d, Mat3d)    \
    X(Mat3fVector, ::hl::math::Mat3f, Mat3f)    \
    X(Mat3iVector, ::hl::math::Mat3i, Mat3i)    \
    X(Mat4Vector, ::hl::math::Mat4, Mat4d)      \
    X(Mat4dVector, ::hl::math::Mat4d, Mat4d)    \
    X(Mat4fVector, ::hl::math::Mat4f, Mat4f)    \
    X(Mat4iVector, ::hl::math::Mat4i, Mat4i)    \
    X(XformVector, ::hl::math::Xform, Xformd)   \
    X(XformdVector, ::hl::math::Xformd, Xformd) \
    X(XformfVector, ::hl::math::Xformf, Xformf) \
    X(XformiVector, ::hl::math::Xformi, Xformi) \
    X(AabbVector, ::hl::math::Aabb, Aabbd)      \
    X(AabbdVector, ::hl::math::Aabbd, Aabbd)    \
    X(AabbfVector, ::hl::math::Aabbf, Aabbf)    \
    X(AabbiVector, ::hl::math::Aabbi, Aabbi)    \
    X(ObbVector, ::hl::math::Obb, Obbd)         \
    X(ObbdVector, ::hl::math::Obbd, Obbd)       \
    X(ObbfVector, ::hl::math::Obbf, Obbf)       \
    X(ObbiVector, ::hl::math::Obbi, Obbi)       \
    X(HsvdVector, ::hl::math::Hsvd, Hsvd)       \
    X(HsvfVector, ::hl::math::Hsvf, Hsvf)       \
    X(HsldVector, ::hl::math::Hsld, Hsld)       \
    X(HslfVector, ::hl::math::Hslf, Hslf)       \
    X(Argb8Vector, ::hl::math::Argb8, Argb8)    \
    X(ColorRefVector, ::hl::math::ColorRef, ColorRef)

#define HL_DS_DECLARE_TYPED_VECTOR(Name, Elem, Code)                     \
    class HL_API Name : public TypedVector<Name, Elem, DataType::Code> { \
    public:                                                              \
        using TypedVector::TypedVector;                                  \
    };
HL_DS_TYPED_VECTORS(HL_DS_DECLARE_TYPED_VECTOR)
#undef HL_DS_DECLARE_TYPED_VECTOR

}  // namespace hl::ds
