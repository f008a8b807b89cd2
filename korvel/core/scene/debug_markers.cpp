// Developer markers: small coloured cylinders showing one mesh's vertex normals or tangent
// frames, added to the scene as ordinary instances of the reserved marker shape.
#include <algorithm>
#include <cmath>

#include "korvel/core/geometry/frame.h"
#include "korvel/core/geometry/mesh.h"
#include "korvel/core/scene/scene.h"
#include "korvel/core/util/vector_ops.h"
#include "korvel_sdk/input.h"

namespace hl::korvel {

namespace {

enum MarkerColor { kRed, kGreen, kBlue, kYellow };

struct MarkerMaterial {
    const char* name;
    double r, g, b;
};
constexpr MarkerMaterial kMarkerMaterials[4] = {{"__r__mat__", 0.6, 0, 0},
                                                {"__g__mat__", 0, 0.6, 0},
                                                {"__b__mat__", 0, 0, 0.6},
                                                {"__y__mat__", 0.6, 0.6, 0}};

// A marker's rotation: its local x, y and z axes in the mesh's object space.
struct Axes {
    float3 x, y, z;
};

// The rotation that points local z along `n`: x = n × Y (n × X when n lies along Y), y = x × n.
Axes alongDirection(const float3& n) {
    float3 a = cross(n, {0, 1, 0});
    // Mended: a normal along -Y crosses Y to zero as well, so the test is on the product.
    if (length(a) < 1e-12f) a = cross(n, {1, 0, 0});
    a = normalize(a);
    return {a, cross(a, n), n};
}

// The marker's core transform: the shape moved up by half its height, scaled to `len`,
// rotated onto `axes`, moved to `point`, then carried by the mesh instance's transform.
Mat4d markerTransform(const Mat4d& instance, const Axes& axes, const float3& point, float len) {
    const float3 cols[3] = {axes.x, axes.y, axes.z};
    Mat4d local = Mat4d::identity();
    for (int c = 0; c < 3; ++c) {
        local(0, c) = double(cols[c].x) * len;
        local(1, c) = double(cols[c].y) * len;
        local(2, c) = double(cols[c].z) * len;
    }
    local(0, 3) = double(point.x) + 0.5 * len * double(axes.z.x);
    local(1, 3) = double(point.y) + 0.5 * len * double(axes.z.y);
    local(2, 3) = double(point.z) + 0.5 * len * double(axes.z.z);
    Mat4d out;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            double s = 0;
            for (int k = 0; k < 4; ++k) s += instance(r, k) * local(k, c);
            out(r, c) = s;
        }
    }
    return out;
}

float3 unitOr001(const float3& v) {
    const float len = length(v);
    return len < 1e-24f ? float3{0, 0, 1} : v * (1.0f / len);
}

float longestEdge(const float3& a, const float3& b, const float3& c) {
    return std::max({length(b - a), length(c - b), length(a - c)});
}

// The first mesh placed from index 10 on (with vertex normals when they are to be drawn).
Instance* markedMeshInstance(Vector<Instance*>& instances, bool normals) {
    for (uint64_t i = 10; i < instances.size; ++i) {
        Instance* inst = instances[i];
        if (!inst || !inst->intersector) continue;
        if (!inst->intersector->node.isTypeOf(hl::String("mesh"))) continue;
        const Mesh* mesh = dynamic_cast<const Mesh*>(inst->intersector);
        if (!mesh || (normals && mesh->normals.size == 0)) continue;
        return inst;
    }
    return nullptr;
}

}  // namespace

void Scene::drawDebugMarkers(bool normals) {
    Intersector* shape = intersectors.size > 1 ? intersectors[1] : nullptr;
    Instance* meshInstance = markedMeshInstance(instances, normals);
    if (!shape || !meshInstance) return;
    const Mesh& mesh = *static_cast<const Mesh*>(meshInstance->intersector);
    if (!mesh.isTriangleMesh() && mesh.polygons.size == 0) return;

    // The four materials: nodes of the rendered scene, reused with their current colour.
    Material* colors[4] = {};
    for (int c = 0; c < 4; ++c) {
        const MarkerMaterial& spec = kMarkerMaterials[c];
        korvel_sdk::Node node = renderScene.findNode(hl::String(spec.name));
        if (!node) {
            node = renderScene.createNode(hl::String("lambert"), hl::String(spec.name), "");
            node.input("reflectance").setRgba({spec.r, spec.g, spec.b, 1});
        }
        colors[c] = lambertFor(node);
        updateLambert(node);
    }

    // Copies: placing markers may grow the instance list.
    const korvel_sdk::Path path = meshInstance->path;
    const uint64_t baseKey = meshInstance->key;
    const Mat4d carry = meshInstance->transform;
    auto addMarker = [&](uint64_t key, MarkerColor color, const Axes& axes, const float3& point,
                         float len) {
        Instance* marker =
            addInstance(path, key, shape, -1, colors[color], nullptr, true, /*forceNew=*/true);
        if (marker) marker->setTransform(markerTransform(carry, axes, point, len), true);
    };

    const uint32_t n = mesh.elementCount();
    const bool triangles = mesh.isTriangleMesh();
    auto corner = [&](uint32_t e, int k) {
        return triangles ? mesh.triangles[e][k] : mesh.polygons[e][k];
    };

    if (normals) {
        const Aabbf& box = mesh.bounds;
        const float3 d{box.max.x - box.min.x, box.max.y - box.min.y, box.max.z - box.min.z};
        const float len = 0.1f * 0.5f * length(d);
        const bool flip = mesh.node.input("flipNormals").asBool();
        const int corners = triangles ? 3 : 4;
        for (uint32_t e = 0; e < n; ++e) {
            for (int k = 0; k < corners; ++k) {
                const uint32_t v = corner(e, k);
                if (v >= mesh.points.size || v >= mesh.normals.size) continue;
                float3 dir = unitOr001(mesh.normals[v]);
                if (flip) dir = -dir;
                addMarker(baseKey + uint64_t(corners) * e + uint64_t(k) + 1, MarkerColor(k),
                          alongDirection(dir), mesh.points[v], len);
            }
        }
        return;
    }

    const math::MatT<4, double> identity = math::MatT<4, double>::identity();
    for (uint32_t e = 0; e < n; ++e) {
        float3 point, normal;
        float edge;
        RayHit hit{};
        hit.hit.primId = e;
        if (triangles) {
            const float3& a = mesh.points[corner(e, 0)];
            const float3& b = mesh.points[corner(e, 1)];
            const float3& c = mesh.points[corner(e, 2)];
            const float s = std::sqrt(0.5f);
            const float wb = (1 - 0.5f) * s, wc = 0.5f * s;
            point = a * (1 - wb - wc) + b * wb + c * wc;
            normal = unitOr001(cross(b - a, c - a));
            edge = longestEdge(a, b, c);
            hit.hit.u = hit.hit.v = 0.25f;
        } else {
            float params[2];
            mesh.sampleQuadElement(params, point, normal, 0.5f, 0.5f, e);
            float3 p00, p10, p01;
            mesh.sampleQuadElementPosition(params, p00, 0, 0, e);
            mesh.sampleQuadElementPosition(params, p10, 1, 0, e);
            mesh.sampleQuadElementPosition(params, p01, 0, 1, e);
            edge = longestEdge(p00, p10, p01);
            hit.hit.u = hit.hit.v = 0.5f;
        }
        hit.hit.ng[0] = normal.x;
        hit.hit.ng[1] = normal.y;
        hit.hit.ng[2] = normal.z;
        float4 tangent;
        mesh.tangent(tangent, hit, identity, 0);

        // The frame: N the face normal, B from the signed tangent, T completing it.
        const float3 t{tangent.x, tangent.y, tangent.z};
        const float3 signedB = cross(t, normal) * tangent.w;
        float3 N = normal, B, T;
        if (length(signedB) < 1e-6f) {
            Frame f;
            f.fromNormalTangent(normal, tangent);
            T = f.tangent;
            B = f.bitangent;
        } else {
            B = normalize(signedB);
            T = cross(N, B);
        }
        const float len = 0.25f * edge;
        const uint64_t key = baseKey + 3ull * e;
        addMarker(key + 1, kRed, {B, N, T}, point, len);
        addMarker(key + 2, kGreen, {N, T, B}, point, len);
        addMarker(key + 3, kBlue, {T, B, N}, point, len);
    }
}

}  // namespace hl::korvel
