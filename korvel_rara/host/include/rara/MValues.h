/*
 * Holds the small float values and the array template that carry numbers between host and plug-in.
 * The array owns its elements in a std::vector, and its changing calls return MStatus but report
 * success whenever they return.
 */
#pragma once

#include <vector>

#include "rara/MStatus.h"

/// Three floats.
class RARA_API MFloatVector {
public:
    MFloatVector() = default;
    MFloatVector(float x, float y, float z = 0.0f) : x(x), y(y), z(z) {}
    // An index above 1 reads z, so 2 and 7 give the same component.
    float operator[](unsigned i) const { return i == 0 ? x : i == 1 ? y : z; }
    bool operator==(const MFloatVector& o) const { return x == o.x && y == o.y && z == o.z; }
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

/// Four floats: red, green, blue, alpha.
class RARA_API MColor {
public:
    MColor() = default;
    MColor(float r, float g, float b, float a = 1.0f) : r(r), g(g), b(b), a(a) {}
    bool operator==(const MColor& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
    bool operator!=(const MColor& o) const { return !(*this == o); }
    /// Scales all four components, alpha included.
    MColor operator*(float s) const { return MColor(r * s, g * s, b * s, a * s); }
    // Alpha starts at 1, so a default colour is opaque black.
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 1.0f;
};

/// A growable array of host values.
template <typename T>
class MValueArray {
public:
    MValueArray() = default;
    MValueArray(unsigned int n, const T& v = T()) : items_(n, v) {}
    // Copies count elements, so src may go away afterwards.
    MValueArray(const T src[], unsigned int count) : items_(src, src + count) {}
    unsigned int length() const { return static_cast<unsigned int>(items_.size()); }
    MStatus append(const T& v) {
        items_.push_back(v);
        return MS::kSuccess;
    }
    // Shrinking drops the tail; growing adds value-initialised elements, so an int array {4, 5}
    // set to length 3 becomes {4, 5, 0}.
    MStatus setLength(unsigned int n) {
        items_.resize(n);
        return MS::kSuccess;
    }
    MStatus clear() {
        items_.clear();
        return MS::kSuccess;
    }
    const T& operator[](unsigned int i) const { return items_[i]; }
    // Unchecked, and the reference can dangle after append or setLength moves the storage.
    T& operator[](unsigned int i) { return items_[i]; }

private:
    std::vector<T> items_;
};

using MIntArray = MValueArray<int>;
using MFloatArray = MValueArray<float>;
using MFloatVectorArray = MValueArray<MFloatVector>;
