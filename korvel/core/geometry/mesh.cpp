#include "korvel/core/geometry/mesh.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_reduce.h>

#include <algorithm>

#include "korvel/core/runtime/dev_log.h"
#include "korvel/core/runtime/hand_off.h"

namespace hl::korvel {

Mesh::~Mesh() {
    delete delegate;
    delegate = nullptr;
}

uint32_t Mesh::elementCount() const {
    if (delegate) return delegate->elementCount();
    return triangles.size ? uint32_t(triangles.size) : uint32_t(polygons.size);
}

void Mesh::build(KernelDevice* device) {
    releaseGeometry();
    if (delegate) {
        // The delegate builds the kernel scene; the mesh takes it over.
        delegate->build(device);
        kernelScene = std::exchange(delegate->kernelScene, nullptr);
        geometryId = std::exchange(delegate->geometryId, kInvalidId);
        return;
    }
    kernelScene = kernelNewScene(device, SceneBuild::HighRobust);
    if (!kernelScene) return;
    // The kernel shares the arrays: faces or points must not change until the next build.
    const uint32_t faces = faceCount();
    if (faces && points.size) {
        // Faces that are all triangles (third index = fourth) go to the kernel as triangles
        // read from the same array: the hits are the same, and a quad costs the kernel two
        // triangle tests and a larger leaf.
        const bool quads =
            !triangles.size && std::any_of(polygons.begin(), polygons.end(),
                                           [](const math::Vec4u& q) { return q.z != q.w; });
        const uint32_t* indices = triangles.size ? &triangles.data->x : &polygons.data->x;
        const size_t indexStride = triangles.size ? sizeof(math::Vec3u) : sizeof(math::Vec4u);
        geometryId = kernelAttachMesh(device, kernelScene, quads ? 4 : 3, &points.data->x,
                                      points.size, sizeof(float3), indices, faces, indexStride);
    }
    kernelCommitScene(kernelScene);
}

void Mesh::prepareCompile() {
    if (delegate) delegate->prepareCompile();
}

bool Mesh::canIlluminate(const float3& point, const float3& normal, const Instance& instance,
                         bool reflectSide, bool twoSided) const {
    return delegate ? delegate->canIlluminate(point, normal, instance, reflectSide, twoSided)
                    : true;
}

bool Mesh::isInFront(const float3& point, const Instance& instance) const {
    return delegate ? delegate->isInFront(point, instance) : true;
}

bool Mesh::canIlluminateSide(const float3& point, const float3& normal, const Instance& instance,
                             bool reflectSide) const {
    return delegate ? delegate->canIlluminateSide(point, normal, instance, reflectSide) : true;
}

bool Mesh::withinSpread(ConeFootprint& out, const float3& point, float spread,
                        const Instance& instance) const {
    return delegate ? delegate->withinSpread(out, point, spread, instance) : true;
}

void Mesh::expandElementMaterials(Vector<Material*>& table, Material* fallback) {
    expandFaceMaterials(table, fallback);
}

void Mesh::updateBounds() {
    const Aabbf empty{{kFloatMax, kFloatMax, kFloatMax}, {-kFloatMax, -kFloatMax, -kFloatMax}};
    // std::min and std::max keep the earlier of equal values (+0 before -0 and the other way
    // round) and never take a NaN, so parts joined left to right give the serial answer.
    const auto join = [](Aabbf a, const Aabbf& b) {
        a.min.x = std::min(a.min.x, b.min.x);
        a.min.y = std::min(a.min.y, b.min.y);
        a.min.z = std::min(a.min.z, b.min.z);
        a.max.x = std::max(a.max.x, b.max.x);
        a.max.y = std::max(a.max.y, b.max.y);
        a.max.z = std::max(a.max.z, b.max.z);
        return a;
    };
    const auto grow = [&](Aabbf& b, uint32_t i) {
        const float3& p = points[i];
        b = join(b, {{p.x, p.y, p.z}, {p.x, p.y, p.z}});
    };
    const auto over = [&](uint64_t faces, const auto& growFace) {
        constexpr uint64_t kGrain = 16384;
        // The parts read the faces and points this thread wrote (see HandOff).
        HandOff handOff;
        const auto part = [&](const tbb::blocked_range<uint64_t>& r, Aabbf b) {
            handOff.take();
            for (uint64_t f = r.begin(); f < r.end(); ++f) growFace(b, f);
            return b;
        };
        if (faces < 2 * kGrain) return part(tbb::blocked_range<uint64_t>(0, faces), empty);
        handOff.give();
        return tbb::parallel_reduce(tbb::blocked_range<uint64_t>(0, faces, kGrain), empty, part,
                                    join);
    };
    if (triangles.size) {
        bounds = over(triangles.size, [&](Aabbf& b, uint64_t f) {
            const math::Vec3u& t = triangles[f];
            grow(b, t.x), grow(b, t.y), grow(b, t.z);
        });
    } else {
        bounds = over(polygons.size, [&](Aabbf& b, uint64_t f) {
            const math::Vec4u& q = polygons[f];
            grow(b, q.x), grow(b, q.y), grow(b, q.z), grow(b, q.w);
        });
    }
}

void Mesh::expandFaceMaterials(Vector<Material*>& table, Material*) const {
    const uint64_t level = settings.appliedLevel;
    if (level == 0) return;
    const hl::BufRef& input = settings.polygons;
    const uint64_t inputCount = input.ptr ? input.count : 0;
    const auto* quads = reinterpret_cast<const math::Vec4u*>(
        input.ptr ? static_cast<const uint8_t*>(input.ptr) + input.offset : nullptr);
    const uint64_t stride = input.stride ? input.stride : sizeof(math::Vec4u);
    // Polygons past the end of the list would take the fallback, and the list is cut after its
    // last given entry: only the given ones count.
    const uint64_t used = std::min(table.size, inputCount);
    const uint64_t quadFaces = uint64_t(1) << (2 * level);
    const uint64_t triangleFaces = 3 * (uint64_t(1) << (2 * (level - 1)));
    auto facesOf = [&](uint64_t j) {
        const auto& q = *reinterpret_cast<const math::Vec4u*>(
            reinterpret_cast<const uint8_t*>(quads) + j * stride);
        return q.z == q.w ? triangleFaces : quadFaces;
    };
    uint64_t total = 0;
    for (uint64_t j = 0; j < used; ++j) total += facesOf(j);
    Vector<Material*> expanded;
    if (!expanded.create(total)) {
        logDevError("expandFaceMaterials(%llu) failed.", (unsigned long long)total);
        return;
    }
    uint64_t at = 0;
    for (uint64_t j = 0; j < used; ++j) {
        Material* m = table[j];
        for (uint64_t k = facesOf(j); k; --k) expanded[at++] = m;
    }
    table = std::move(expanded);
}

bool Mesh::triangleList(Vector<math::Vec3u>& out) const {
    if (triangles.size) {
        out.attach(triangles.data, triangles.size);
        return true;
    }
    return splitPolygons(polygons.data, polygons.size, out);
}

bool Mesh::splitPolygons(const math::Vec4u* polygons, uint64_t count, Vector<math::Vec3u>& out) {
    uint64_t triangleCount = 0;
    for (uint64_t f = 0; f < count; ++f) triangleCount += polygons[f].z == polygons[f].w ? 1 : 2;
    if (!out.create(triangleCount)) {
        logDevError("triangleList(%llu) failed.", (unsigned long long)triangleCount);
        return false;
    }
    uint64_t at = 0;
    for (uint64_t f = 0; f < count; ++f) {
        const math::Vec4u& q = polygons[f];
        out[at++] = {q.x, q.y, q.z};
        if (q.z != q.w) out[at++] = {q.x, q.z, q.w};
    }
    return true;
}

}  // namespace hl::korvel
