#pragma once

#include <cstdint>

#include "korvel/core/camera/camera_math.h"
#include "korvel/core/runtime/core_vector.h"

namespace hl::korvel {

/// The shape of a camera's aperture, centred on the lens axis, in the lens plane's own
/// coordinates (metres; x along the camera's right vector, y along its up vector). Immutable
/// after construction; every operation but the destructor is safe on any number of threads.
class Diaphragm {
public:
    enum Kind : int32_t { Circular = 0, StraightPolygonal = 1 };

    virtual ~Diaphragm() = default;

    float area() const { return float(area_); }
    /// The density of a uniformly sampled point: 1 / area.
    float pdf() const { return float(inverseArea_); }
    /// Maps uv in [0, 1)^2 to a point of the opening in double precision; returns its density
    /// (0, with the point unwritten, for an opening of no area).
    virtual float sampleDouble(double2* point, double2 uv) const = 0;
    virtual float2 sample(float2 uv) const = 0;
    virtual bool inside(float2 point) const = 0;

    int32_t kind() const { return kind_; }
    float radius() const { return radius_; }

protected:
    Diaphragm(int32_t kind, float radius) : kind_(kind), radius_(radius) {}

    int32_t kind_;
    float radius_;
    double area_ = 0;
    double inverseArea_ = 0;
};

/// A disc of the given radius, sampled by the concentric (area-preserving) mapping.
class CircularDiaphragm final : public Diaphragm {
public:
    explicit CircularDiaphragm(float radius);

    float sampleDouble(double2* point, double2 uv) const override;
    float2 sample(float2 uv) const override;
    /// Strictly inside the circle.
    bool inside(float2 point) const override;
};

/// A regular polygon of straight blades inscribed in the circle of the given radius, its first
/// vertex at the rotation angle; sampled triangle by triangle of the fan from vertex 0.
class StraightPolygonalDiaphragm final : public Diaphragm {
public:
    StraightPolygonalDiaphragm(float radius, uint32_t blades, float rotation);

    float sampleDouble(double2* point, double2 uv) const override;
    float2 sample(float2 uv) const override;
    /// Inside or on the edges.
    bool inside(float2 point) const override;

    const Vector<float2>& vertices() const { return vertices_; }

private:
    Vector<float2> vertices_;
    // The fan triangles' areas divided by their sum, and that sum; fixed by the vertices, so
    // they are computed once rather than for every sample.
    Vector<float> fanFractions_;
    float fanArea_ = 0;
};

/// The diaphragm's sample without a virtual call (the hot path of every camera ray).
inline float2 sampleDiaphragm(const Diaphragm& d, float2 uv) {
    if (d.kind() == Diaphragm::Circular) return static_cast<const CircularDiaphragm&>(d).sample(uv);
    return static_cast<const StraightPolygonalDiaphragm&>(d).sample(uv);
}

/// Whether the point lies inside or on every edge of the convex polygon (vertices in order);
/// an empty polygon contains every point.
bool insideConvexPolygon(float2 point, const float2* vertices, size_t count);

}  // namespace hl::korvel
