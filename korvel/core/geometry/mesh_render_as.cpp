/*
 * Replaces a mesh by a simple shape such as a box, sphere or disk when its settings name one.
 * `fitRenderAsBox` derives a frame and half sizes from the mesh's points and stores them in
 * `settings`. `updateRenderAsSurface` reads those half sizes, keeps a matching `delegate` surface
 * alive and copies its bounds to the mesh. New sizes therefore reach the delegate only when the
 * update runs after the fit.
 */
#include <algorithm>
#include <cmath>
#include <new>

#include "hl/log.h"
#include "korvel/core/geometry/bevel_box_surface.h"
#include "korvel/core/geometry/cylinder_surface.h"
#include "korvel/core/geometry/disk_surface.h"
#include "korvel/core/geometry/frame.h"
#include "korvel/core/geometry/mesh.h"
#include "korvel/core/geometry/mesh_math.h"
#include "korvel/core/geometry/quad_surface.h"
#include "korvel/core/geometry/sphere_surface.h"
#include "korvel/core/util/vector_ops.h"

namespace hl::korvel {

namespace {

enum class Shape { None, Box, Cove, Sphere, Cylinder, Plane, Disk };

// The comparison ignores case, so "Sphere" and "sphere" select the same shape; a name outside the
// table gives `None`.
Shape shapeOf(const hl::String& renderAs) {
    struct Name {
        const char* text;
        Shape shape;
    } names[] = {{"box", Shape::Box},       {"infinityCove", Shape::Cove},
                 {"sphere", Shape::Sphere}, {"cylinder", Shape::Cylinder},
                 {"plane", Shape::Plane},   {"disk", Shape::Disk}};
    for (const Name& n : names) {
        if (renderAs.compareNoCase(hl::String(n.text)) == 0) return n.shape;
    }
    return Shape::None;
}

// Rows (tangent, 0), (bitangent, 0), (normal, 0), (centre, 1).
void setFrameRows(math::Mat4& m, const Frame& f, const float3& normal, const float3& centre) {
    const float3 rows[4] = {f.tangent, f.bitangent, normal, centre};
    for (int r = 0; r < 4; ++r) {
        m(r, 0) = rows[r].x;
        m(r, 1) = rows[r].y;
        m(r, 2) = rows[r].z;
        m(r, 3) = r == 3 ? 1 : 0;
    }
}

}  // namespace

void Mesh::fitRenderAsBox() {
    MeshSettings& s = settings;
    // Disks and planes are flat and need a normal, so they are fitted from the triangles further
    // down. The other cases take an oriented box around the points, passed as a view of the mesh's
    // own array without a copy.
    if (!s.rendersAsDisk() && !s.rendersAsPlane()) {
        hl::BufRef view;
        view.ptr = points.data;
        view.type = hl::DataType::Pos3f;
        view.count = points.size;
        view.stride = sizeof(float3);
        fitOrientedBox(view, s.boxFrame, s.boxSize);
        return;
    }
    Vector<math::Vec3u> tris;
    if (!triangleList(tris)) return;
    // The unweighted sum of the unit triangle normals; degenerate triangles add +z.
    float3 sum;
    for (const math::Vec3u& t : tris) {
        const float3 n = cross(points[t.y] - points[t.x], points[t.z] - points[t.x]);
        const float len = length(n);
        sum = sum + (len >= 1e-24f ? n * (1.0f / len) : float3{0, 0, 1});
    }
    const float3 normal = normalizeSafe(sum);
    float3 centre;
    for (const float3& p : points) centre = centre + p;
    centre = centre * (1.0f / float(points.size));
    Frame frame;
    if (s.rendersAsDisk()) {
        float r = 0;
        for (const float3& p : points) r = std::max(r, length(p - centre));
        frame.setFromNormal(normal);
        setFrameRows(s.boxFrame, frame, normal, centre);
        // Half sides of the square inscribed in a circle of radius r: r = 2 gives about 1.414 for
        // both. The z size is 0 because the shape is flat.
        s.boxSize = {0.70710677 * r, 0.70710677 * r, 0};
        return;
    }
    // The plane's axes follow the first triangle's edges, from its most nearly right corner.
    float3 corner, e1, e2;
    if (tris.size) {
        const float3 &p0 = points[tris[0].x], &p1 = points[tris[0].y], &p2 = points[tris[0].z];
        const float3 a = normalizeSafe(p1 - p0), b = normalizeSafe(p2 - p0);
        const float3 e = normalizeSafe(p2 - p1);
        const float dAB = std::fabs(dot(a, b)), dEA = std::fabs(dot(e, a));
        const float dEB = std::fabs(dot(e, b));
        // The smaller the absolute dot product of two unit edges, the closer their corner is to a
        // right angle: dAB belongs to p0, dEA to p1 and dEB to p2. For (0,0,0), (1,0,0), (1,1,0)
        // they are about 0.71, 0 and 0.71, so p1 is chosen with e1 = (0,1,0) and e2 = (-1,0,0). A
        // tie for the smallest value that includes p0 goes to p0.
        if (!(dAB > dEA) && !(dAB > dEB)) {
            corner = p0, e1 = a, e2 = b;
        } else if (dAB > dEA && !(dEA > dEB)) {
            corner = p1, e1 = e, e2 = -a;
        } else {
            corner = p2, e1 = -b, e2 = -e;
        }
    } else {
        corner = points[0], e1 = {1, 0, 0}, e2 = {0, 1, 0};
    }
    // The ranges start reversed, so the first point sets both ends.
    float uMin = kFloatMax, uMax = -kFloatMax, vMin = kFloatMax, vMax = -kFloatMax;
    for (const float3& p : points) {
        const float u = dot(p - corner, e1), v = dot(p - corner, e2);
        uMin = std::min(uMin, u), uMax = std::max(uMax, u);
        vMin = std::min(vMin, v), vMax = std::max(vMax, v);
    }
    frame.fromNormalDirection(normal, e1);
    setFrameRows(s.boxFrame, frame, normal, centre);
    // Half the extent along each axis: u from -1 to 3 gives 2. The choice of corner shifts both
    // ends equally and cancels out in the difference.
    s.boxSize = {(double(uMax) - uMin) / 2, (double(vMax) - vMin) / 2, 0};
}

void Mesh::updateRenderAsSurface() {
    // Both flags are cleared first and set again only by the shapes that need them, so nothing
    // remains from a previous shape.
    cannotEmit = 0;
    hasSpreadTest = 0;
    const MeshSettings& s = settings;
    const Shape shape = shapeOf(s.renderAs);
    const bool changed = !(s.renderAs == previous.renderAs);
    if (shape == Shape::None) {
        if (changed) {
            delete delegate;
            delegate = nullptr;
        }
        return;
    }
    // A new surface is built only for a changed name or when there is none; otherwise the old one
    // stays and just receives new sizes. The casts below rely on this, as the delegate's class has
    // to match `shape`.
    if (changed || !delegate) {
        delete delegate;
        switch (shape) {
            case Shape::Box:
            case Shape::Cove:
                delegate = new (std::nothrow) BevelBoxSurface();
                break;
            case Shape::Sphere:
                delegate = new (std::nothrow) SphereSurface();
                break;
            case Shape::Cylinder:
                delegate = new (std::nothrow) CylinderSurface();
                break;
            case Shape::Plane:
                delegate = new (std::nothrow) QuadSurface();
                break;
            default:
                delegate = new (std::nothrow) DiskSurface();
                break;
        }
        // The failed `new` has left `delegate` null, not pointing at the deleted surface, so the
        // next call tries again. The bounds keep their old values.
        if (!delegate) {
            hl::logError("Mesh '%s': no memory for its '%s' shape.", name.buf(), s.renderAs.buf());
            return;
        }
    }
    // Sizes in doubles, stored as floats; the setters mark the delegate dirty on a change.
    const double across = (s.boxSize.x + s.boxSize.y) / 2;
    // `boxSize` holds half extents, so full sizes and the cylinder's height are doubled. Radii use
    // the mean of the x and y halves: 2 and 4 give 3.
    switch (shape) {
        case Shape::Box:
        case Shape::Cove: {
            auto* box = static_cast<BevelBoxSurface*>(delegate);
            const float size[3] = {float(2 * s.boxSize.x), float(2 * s.boxSize.y),
                                   float(2 * s.boxSize.z)};
            box->cove = shape == Shape::Cove ? 1 : 0;
            box->setShape(size, float(s.radius), s.rounding.compareNoCase("relative") == 0, 0);
            cannotEmit = 1;
            break;
        }
        case Shape::Sphere:
            static_cast<SphereSurface*>(delegate)->set(float3{}, float(across));
            break;
        case Shape::Cylinder:
            static_cast<CylinderSurface*>(delegate)->set(float(across), float(2 * s.boxSize.z));
            break;
        case Shape::Plane:
            static_cast<QuadSurface*>(delegate)->setSize(float(2 * s.boxSize.x),
                                                         float(2 * s.boxSize.y));
            hasSpreadTest = 1;
            break;
        default:
            static_cast<DiskSurface*>(delegate)->setRadius(float(across));
            hasSpreadTest = 1;
            break;
    }
    // Copied last, after the setter has given the delegate its current size.
    bounds = delegate->bounds;
}

}  // namespace hl::korvel
