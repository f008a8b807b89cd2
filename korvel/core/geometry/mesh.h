#pragma once

#include <cstdint>

#include "hl/bufref.h"
#include "hl/math.h"
#include "hl/string.h"
#include "korvel/core/geometry/intersector.h"
#include "korvel/core/runtime/core_vector.h"
#include "korvel_sdk/input.h"

namespace hl::korvel {

class Instance;
struct LightRecord;

/// One emitting triangle of a small mesh light, in world space (16 floats).
struct MeshLightTriangle {
    float3 v0, v1, v2;
    float3 normal;  // unit, the side the triangle emits to
    float3 centroid;
    float d;  // normal · v0
};
static_assert(sizeof(MeshLightTriangle) == 64);

/// Random points on a mesh, in its object space: position, a frame about the surface normal and
/// every UV channel (channels the mesh does not have are 0).
struct ScatterOutput {
    Vector<float3> positions;
    Vector<Frame> frames;  // one spare element beyond the count
    Vector<UvSet> uvs;

    /// Empties the three lists; returns 0.
    uint32_t clear();
    /// Sizes the three lists for n points; false, with the lists empty, when memory runs out.
    bool resize(uint64_t n);
};

/// Triangle meshes of up to this many triangles are sampled by solid angle.
constexpr uint32_t kMeshLightCacheTriangles = 32;

/// What one `Mesh::update` read from the node, with the change flags against the update before.
struct MeshSettings {
    korvel_sdk::Input subdivisionInput;
    korvel_sdk::Input displacementInput;
    uint64_t geometryHash = 0;
    uint64_t subdivisionHash = 0;
    uint64_t displacementHash = 0;
    bool subdivisionOn = false;
    bool displacementOn = false;
    uint64_t subdivisionLevel = 0;
    uint64_t maxMemory = 0;
    uint64_t appliedLevel = 0;
    int32_t flatNormals = 0;
    bool smoothTerminator = false;
    bool flipU = false, flipV = false, flipNormals = false;
    hl::String renderAs;
    hl::String rounding;
    double radius = 0;
    math::Mat4 boxFrame;  // rows 0-2 the delegate's axes, row 3 its origin
    math::Vec3 boxSize;   // half extents
    bool recomputeNormals = false;
    float smoothAngle = 0;  // radians
    uint64_t uvSetCount = 0;
    hl::BufRef polygons, points, normals, uvs, tangents;
    bool buffersChanged = false;
    bool geometryChanged = false;
    bool renderAsChanged = false;
    bool subdivisionChanged = false;
    bool displacementChanged = false;
    bool normalsChanged = false;

    bool rendersAsBox() const;
    bool rendersAsDisk() const;
    bool rendersAsPlane() const;
    bool rendersAsMesh() const;
    /// Subdivision must run (again) for these settings.
    bool subdivisionNeeded() const;
    bool needsDisplacement() const;
    /// Sets the change flags against the settings of the update before.
    void diffSettings(const MeshSettings& previous);
};

/// A triangle or quad mesh. Its arrays borrow the node's buffers until smoothing (or another
/// refinement) replaces them with its own; the kernel shares whichever it holds.
/// Interpolation weights of a hit on a mesh element and the three points they weight.
struct FaceWeights {
    uint32_t i[3];
    float w[3];
};

/// The kernel's quad parametrisation: (i0, i1, i3) below the diagonal, (i2, i3, i1) above.
inline FaceWeights quadWeights(const math::Vec4u& q, float u, float v) {
    const float w = 1.0f - u - v;
    if (w >= 0) return {{q.x, q.y, q.w}, {w, u, v}};
    return {{q.z, q.w, q.y}, {u + v - 1.0f, 1.0f - u, 1.0f - v}};
}

inline FaceWeights triangleWeights(const math::Vec3u& t, float u, float v) {
    return {{t.x, t.y, t.z}, {1.0f - u - v, u, v}};
}

class Mesh : public Surface {
public:
    Mesh() {
        valid = 0;
        emitsWhenNonUniform = 1;
        isMesh = 1;
    }
    ~Mesh() override;

    // ---- Intersector ----
    uint32_t elementCount() const override;
    void worldNormal(float3& normal, const RayD& ray, const RayHitD& hit,
                     const math::MatT<4, double>& worldToObject) const override;
    bool shadingNormal(float3& normal, UvSet& uvs, const RayHit& hit, const Instance& instance,
                       bool wantUvs) const override;
    bool evaluateHit(float3& objectPoint, HitGeometry& geometry, Frame& frame, UvSet& uvs,
                     const RayHit& hit, const Instance& instance,
                     const Material* material) const override;
    /// `evaluateHit` for a caller that knows the shape is a mesh, inline where
    /// mesh_hit_inline.h is included (the hit stage, at every hit).
    bool evaluateHitInline(float3& objectPoint, HitGeometry& geometry, Frame& frame, UvSet& uvs,
                           const RayHit& hit, const Instance& instance,
                           const Material* material) const;
    /// Asks the cache for the point indices of face `prim`, which `evaluateHitInline` reads
    /// first, and returns where they are (3 of a triangle, 4 of a quad); null past the last face
    /// and for a mesh small enough to stay cached. Inline where mesh_hit_inline.h is included;
    /// changes no result.
    const uint32_t* prefetchFace(uint32_t prim) const;
    /// Asks the cache for the points and normals of the face whose indices are at `face` (from
    /// `prefetchFace`, which should have had time to fetch them).
    void prefetchCorners(const uint32_t* face) const;
    double areaPdf(uint32_t element, const Instance& instance) const override;
    void facingNormal(float3& normal, const RayHit& hit, const Instance& instance) const override;
    bool samplePoint(SurfaceSample& sample, const Instance& instance, float choice,
                     const float u[2]) const override;
    void computeAreas(const Instance& instance) const override;
    bool sampleEmission(LightSample& sample, const Instance& instance,
                        const HitGeometry& shadingPoint, float choice,
                        const float u[2]) const override;
    bool emissionAreaPdf(EmitterHit& hit) const override;
    void build(KernelDevice* device) override;
    void prepareCompile() override;
    void hitUvs(UvSet& uvs, const float3& normal, float u, float v, uint32_t prim) const override;
    void tangent(float4& out, const RayHit& hit, const math::MatT<4, double>& transform,
                 uint32_t channel) const override;
    bool canIlluminate(const float3& point, const float3& normal, const Instance& instance,
                       bool reflectSide, bool twoSided) const override;
    bool isInFront(const float3& point, const Instance& instance) const override;
    bool canIlluminateSide(const float3& point, const float3& normal, const Instance& instance,
                           bool reflectSide) const override;
    bool withinSpread(ConeFootprint& out, const float3& point, float spread,
                      const Instance& instance) const override;
    void prepareLightRecord(const Instance& instance) const override;
    void expandElementMaterials(Vector<Material*>& table, Material* fallback) override;

    /// Both world normals of a double-precision hit: the interpolated vertex normal (smooth
    /// shading with vertex normals) and the face's.
    void worldNormals(float3& shading, float3& geometric, const RayHitD& hit,
                      const math::MatT<4, double>& worldToObject) const;

    // ---- Build ----
    /// Reads the path's leaf node ("mesh", or a height grid: "gridSurface" or "terrain") into the
    /// arrays; false for any other node type.
    bool update(const korvel_sdk::Path& path, bool ipr);
    /// Whether nodes of this one's type are built as a Mesh.
    static bool buildsAsMesh(const korvel_sdk::Node& node);
    /// The arrays become views of the buffers read by the last update.
    void resetToInputs();
    /// The bounds of the points the faces use (empty without faces).
    void updateBounds();
    /// A per-polygon material list widened to the faces of the subdivided mesh.
    void expandFaceMaterials(Vector<Material*>& table, Material* fallback) const;
    /// Creates, keeps, refits or drops the analytic delegate for the current settings.
    void updateRenderAsSurface();
    /// Fits the settings' `boxFrame` and `boxSize` to the points for the delegate shape.
    void fitRenderAsBox();
    /// Three point indices per triangle: the cached triangles, else the polygons split.
    bool triangleList(Vector<math::Vec3u>& out) const;
    /// The triangles of polygons: (a, b, c, c) gives (a, b, c); (a, b, c, d) gives (a, b, c)
    /// and (a, c, d). False when out cannot be allocated.
    static bool splitPolygons(const math::Vec4u* polygons, uint64_t count,
                              Vector<math::Vec3u>& out);
    /// The level a subdivision input asks for, capped by the scene settings.
    static uint64_t resolveSubdivisionLevel(const korvel_sdk::Input& subdivision, bool ipr);
    /// A connected displacement, unless the scene settings disable displacement.
    static bool displacementActive(const korvel_sdk::Input& displacement);

    // ---- Mesh processing ----
    /// Refines the polygons uniformly to the settings' level (OpenSubdiv, Catmull-Clark or
    /// bilinear) within the memory budget: positions on the welded points, UVs and tangents as
    /// face-varying data, points split where corners disagree. Smooths the normals when asked
    /// (`normalsDone` tells). False when nothing was subdivided; after a failed allocation the
    /// arrays are the inputs again.
    bool subdivide(bool updateNormals, bool& normalsDone);
    /// Moves every point by the connected "displacement" input, evaluated once per position with
    /// the averaged normal of the points there, then smooths the normals (`normalsDone` tells).
    /// False, with the points unchanged, when displacement is off or memory runs out.
    bool displace(const korvel_sdk::Path& path, bool& normalsDone);
    bool computePerFaceNormals(Vector<float3>& vFaceNormals) const;
    float cornerAngle(uint32_t face, uint32_t corner) const;
    bool computePerFaceAngles(Vector<float4>& vFaceAngles) const;
    /// One normal per point from the faces, smoothing across edges within `angle` radians and
    /// splitting points where faces need different normals. False when an allocation fails.
    bool updateSmoothNormals(float angle);
    /// Puts one face corner into the first of its position's normal sets holding a corner whose
    /// face normal is within the smoothing angle, else into a new set. `minCosine` is that
    /// angle's smallest cosine within it (smoothingCosine). `setFirst` holds the first corner of
    /// each of the position's `setCount` sets in creation order; corners chain through
    /// `nextCorner`.
    void addCornerToNormalSets(uint32_t* setFirst, uint32_t& setCount, Vector<uint32_t>& nextCorner,
                               const Vector<float3>& vFaceNormals, uint32_t face, uint32_t corner,
                               float minCosine) const;

    // ---- Element helpers ----
    void interpolateQuadUvs(UvSet& uvs, const math::Vec4u& quad, float u, float v) const;
    void interpolateTriangleUvs(UvSet& uvs, const math::Vec3u& tri, float u, float v) const;
    void interpolateQuadNormal(float3& n, const math::Vec4u& quad, float u, float v) const;
    void interpolateTriangleNormal(float3& n, const math::Vec3u& tri, float u, float v) const;
    void quadGeometricNormal(float3& n, const math::Vec4u& quad) const;
    /// One area per face; returns the total (0 without faces or when the list cannot be made).
    float computeElementAreas(Vector<float>& areas) const;
    float3 sampleQuadElement(float params[2], float3& point, float3& normal, float u1, float u2,
                             uint32_t element) const;
    float3 sampleQuadElementPosition(float params[2], float3& point, float u1, float u2,
                                     uint32_t element) const;
    void fitOrientedBox(const hl::BufRef& points, math::Mat4& frame, math::Vec3& size) const;

    // ---- Random points
    /// Grass roots: "density" points per unit area at scene scale 1, at most `maxBlades` and
    /// 20,000,000. Returns the UV channel count, or 0 (lists emptied) when no point is made.
    uint32_t scatterElements(ScatterOutput& out, const korvel_sdk::Input& density,
                             const korvel_sdk::Input& maxBlades) const;
    /// Scatter candidates: as `scatterElements`, at most `maxInstances` and 1,000,000.
    uint32_t scatterInstances(ScatterOutput& out, const korvel_sdk::Input& density,
                              const korvel_sdk::Input& maxInstances) const;
    /// The grass root count after its limits, with their messages.
    static uint64_t limitGrassRoots(uint64_t n, uint64_t maxBlades);
    /// The scatter candidate count after its limits, with the message of the fixed cap.
    static uint64_t limitScatterPoints(uint64_t n, uint64_t maxInstances);

    /// The face count the light operations sample from.
    uint32_t faceCount() const {
        return triangles.size ? uint32_t(triangles.size) : uint32_t(polygons.size);
    }
    bool isTriangleMesh() const { return triangles.size != 0; }
    /// Whether every point lies in one plane (no delegate), so that a ray that does not run
    /// in that plane meets the surface at most once.
    bool isFlat() const;

    korvel_sdk::Input steps;
    Vector<math::Vec4u> polygons;  // a polygon whose last two indices are equal is a triangle
    Vector<math::Vec3u> triangles;
    Vector<float3> points;
    Vector<float3> normals;
    Vector<float2> uvs;       // uvSetCount per point, point-major
    Vector<float4> tangents;  // as uvs; w is the handedness
    Intersector* delegate = nullptr;
    uint8_t ipr = 0;
    MeshSettings settings;
    MeshSettings previous;

private:
    // Inline: every hit and light sample weights its element's points.
    FaceWeights faceWeights(uint32_t prim, float u, float v) const {
        return triangles.size ? triangleWeights(triangles[prim], u, v)
                              : quadWeights(polygons[prim], u, v);
    }
    // The UV sets at a hit with these weights.
    void weightedUvs(UvSet& out, const FaceWeights& f) const;
    bool finishLightSample(LightSample& sample, const HitGeometry& shadingPoint,
                           const Instance& instance, const float3& localPoint,
                           const float3& localNormal, const float uv[2], float pdf,
                           uint32_t element) const;
    void updateGridSurface(const korvel_sdk::Node& node);
    uint32_t scatterPoints(ScatterOutput& out, const korvel_sdk::Input& density,
                           const korvel_sdk::Input& limit, bool grass) const;
};

}  // namespace hl::korvel
