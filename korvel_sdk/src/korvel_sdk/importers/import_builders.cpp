/*
 * Completes an import whose nodes already exist: it hangs the root under the world and supplies a
 * beauty pass, a light source and a camera where the scene lacks them. The camera step comes last
 * because it frames the geometry found below the world, so the root has to be attached by then.
 * For that framing, the local box of each visible shape is carried into world space and merged
 * into one box, whose sphere sets the view. Matrices act on row vectors: the left factor applies
 * first and the translation sits in row 3.
 */
#include "import_builders.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "hl/string_vector.h"
#include "hl/bufref.h"
#include "korvel_sdk/camera_navigation.h"
#include "korvel_sdk/impl/mesh_check.h"
#include "korvel_sdk/impl/scene.h"
#include "korvel_sdk/impl/path.h"
#include "korvel_sdk/matrix.h"
#include "korvel_sdk/path.h"

namespace hl::korvel_sdk::importers {

namespace {

// How much wider than the model's bounding sphere the default camera's view is.
constexpr double kFrameMargin = 1.05;

Pos3 timesMatrix(const Pos3& p, const Mat4& m) {
    const Vec3 v = hl::math::transformPoint(Vec3{p.x, p.y, p.z}, m);
    return {v.x, v.y, v.z};
}

// A shape's box in its own space.
struct LocalBox {
    Pos3 lo{}, hi{};
};

// The world box of what the scene renders; empty until something is added.
struct GeometryBox {
    Pos3 lo{}, hi{};
    // While this is true, lo and hi hold no point and must not be read as a box.
    bool empty = true;

    void add(const Pos3& p) {
        // One NaN or infinite coordinate drops the whole point, since it would otherwise spoil the
        // box for all the others.
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return;
        // The first point seeds both corners; starting from the default zeros would pull the
        // origin into the box.
        if (empty) {
            lo = hi = p;
            empty = false;
            return;
        }
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    // All eight corners: a turned box has its extremes elsewhere.
    void add(const LocalBox& b, const Mat4& m) {
        // Bits 0, 1 and 2 of the counter choose hi or lo for x, y and z: corner 5 (binary 101) is
        // hi.x, lo.y, hi.z.
        for (int corner = 0; corner < 8; ++corner)
            add(timesMatrix({corner & 1 ? b.hi.x : b.lo.x, corner & 2 ? b.hi.y : b.lo.y,
                             corner & 4 ? b.hi.z : b.lo.z},
                            m));
    }
};

// An input the node does not have counts as 0, so the shape gets no extent along that axis.
double realOf(const Node& node, const char* input) {
    return node.hasInput(hl::String(input)) ? node[input].asReal(false, nullptr) : 0.0;
}

LocalBox centredBox(double x, double y, double z) {
    // Takes full extents, not half ones. The absolute value keeps lo <= hi for a negative size: -4
    // gives -2 to 2.
    x = std::fabs(x) / 2, y = std::fabs(y) / 2, z = std::fabs(z) / 2;
    return {{-x, -y, -z}, {x, y, z}};
}

// The box of a mesh's own points: its "bboxMin" and "bboxMax" always reach back to the origin,
// which would frame a small model far from it as a speck.
bool meshPointsBox(const Node& mesh, LocalBox& out) {
    const Input steps = mesh["steps"];
    // Without a step there are no points to measure, and the caller falls back to the stored box.
    if (!steps || steps.inputCount() == 0) return false;
    const hl::BufRef points =
        impl::asPos3fView(steps.input(uint64_t(0)).input("points").asBuffer(false, nullptr));
    if (!points.ptr || points.count == 0) return false;
    // A stride of 0 means tightly packed points, 12 bytes from one to the next.
    const uint64_t stride = points.stride ? points.stride : 3 * sizeof(float);
    const auto* bytes = static_cast<const unsigned char*>(points.ptr) + points.offset;
    GeometryBox box;
    for (uint64_t i = 0; i < points.count; ++i) {
        float p[3];
        // Copied rather than read through a float pointer, because offset and stride need not
        // leave the address aligned for a float.
        std::memcpy(p, bytes + i * stride, sizeof p);
        box.add(Pos3{p[0], p[1], p[2]});
    }
    // Still empty here means that no point was finite, which counts as having no points.
    if (box.empty) return false;
    out = {box.lo, box.hi};
    return true;
}

// The box of the shape a node renders in its own space, as the render core builds it; false
// for nodes that render no geometry.
bool localGeometryBox(const Node& leaf, LocalBox& out) {
    if (leaf.isTypeOf(hl::String("mesh"))) {
        // The stored box is the fallback for a mesh whose points cannot be read.
        if (meshPointsBox(leaf, out)) return true;
        out = {leaf["bboxMin"].asPos3(false, nullptr), leaf["bboxMax"].asPos3(false, nullptr)};
        return true;
    }
    if (leaf.isTypeOf(hl::String("box"))) {
        out = centredBox(realOf(leaf, "sizeX"), realOf(leaf, "sizeY"), realOf(leaf, "sizeZ"));
        return true;
    }
    if (leaf.isTypeOf(hl::String("sphere"))) {
        // centredBox halves what it gets, so it is handed the diameter: radius 3 gives 6, and the
        // box runs from -3 to 3.
        const double r = 2 * realOf(leaf, "radius");
        out = centredBox(r, r, r);
        return true;
    }
    if (leaf.isTypeOf(hl::String("cylinder"))) {
        const double r = 2 * realOf(leaf, "radius");
        // The cylinder's axis is z, so the height goes there and the diameter to x and y.
        out = centredBox(r, r, realOf(leaf, "height"));
        return true;
    }
    if (leaf.isTypeOf(hl::String("plane"))) {
        // The render core keeps a quad at least 0.001 wide.
        out = centredBox(std::max(realOf(leaf, "sizeX"), 0.001),
                         std::max(realOf(leaf, "sizeY"), 0.001), 0);
        return true;
    }
    if (leaf.isTypeOf(hl::String("disk")) || leaf.isTypeOf(hl::String("polygon"))) {
        const double r = 2 * realOf(leaf, "radius");
        out = centredBox(r, r, 0);
        return true;
    }
    return false;
}

}  // namespace

void finishPlainImport(Scene scene, Node root, bool checkExistingEnvironment,
                       const NodeVector& importedCameras) {
    Node world = scene.world(true);
    root.parentTo(world);
    const Mat4 w = firstStep(world, "xform").asMat4(false, nullptr);
    Input rootXform = firstStep(root, "xform");
    // Under the world the root's matrix is multiplied by w again, which cancels the inverse. With
    // a world moved by (0, 0, 5), a root at (1, 0, 0) is stored at (1, 0, -5) and still appears at
    // (1, 0, 0).
    rootXform.set(rootXform.asMat4(false, nullptr) * inverse(w));
    if (!scene.beautyPass()) {
        Node pass = scene.createNode(hl::String("beautyPass"), hl::String(), hl::String());
        scene.settings(true)["beautyPass"].set(pass);
    }
    ensureEnvironment(scene, checkExistingEnvironment);
    ensureCamera(scene, importedCameras);
}

void ensureEnvironment(Scene scene, bool checkExisting) {
    // Without checkExisting, an environment already set does not count: if no light is found
    // below, the setting is replaced by the new sky.
    if (checkExisting && scene.environment()) return;
    hl::StringVector types;
    types.push_back(hl::String("xform"));
    types.push_back(hl::String("light"));
    const NodeVector list = scene.stateDependencies(types, false);
    bool lit = false;
    for (uint64_t k = 0; k < list.size(); ++k) {
        const Node n = list[k];
        if (n.isTypeOf(hl::String("light"))) lit = true;
        // An xform lights the scene when its material is itself an emitter; an emitter nested
        // deeper in a material is not noticed.
        if (n.isTypeOf(hl::String("xform")) && n.hasInput(hl::String("material")) &&
            n["material"].asNode(false, nullptr).isTypeOf(hl::String("emitter")))
            lit = true;
    }
    if (lit) return;
    Node sky = scene.createNode(hl::String("skyDome"), hl::String(), hl::String());
    scene.settings(true)["environment"].set(sky);
}

void ensureCamera(Scene scene, const NodeVector& importedCameras) {
    Node settings = scene.settings(true);
    if (scene.cameraPath()) return;
    const PathVector paths = scene.paths(hl::String("camera"), true);
    if (paths.size() > 0) {
        settings["camera"].set(paths[0].leaf());
        // Asked again because setting the camera does not prove that the scene now yields a camera
        // path; if it does not, a camera is built below.
        if (scene.cameraPath()) return;
    }

    hl::String name("camera"), label("Camera");
    Node camera;
    if (importedCameras.size() == 0) {
        camera = scene.createNode(hl::String("camera"), name, label);
        camera["pinhole"].set(true);
        camera["resolution"].set(Vec2{800, 600});
        camera["sensor"].set(scene.createNode(hl::String("sensor"), hl::String(), hl::String()));
        camera["lens"].set(scene.createNode(hl::String("thinLens"), hl::String(), hl::String()));
        Node response = scene.createNode(hl::String("cameraResponse"), hl::String(), hl::String());
        camera["sensor"].asNode(false, nullptr)["tonemapping"].set(response);
        response["model"].set("AGFACHROME_RSX2_200CD");
        response["exposureBias"].set(0.5);
        response["burn"].set(100.0);
        // The importer's choice, not the user's: the render does not warn that this build has
        // no curve for it.
        response.meta().createInput(hl::String("importDefault"), AttrType::Bool).set(true);
    } else {
        // The first imported camera is used and the others are left as they are. Its id names the
        // two xforms: "cam1" gives "cam1_xf" and "cam1_xfl".
        camera = importedCameras[0];
        name = camera.id();
        label = camera.displayName();
    }

    Node outer =
        scene.createNode(hl::String("xform"), hl::String::format("%s_xf", name.buf()), label);
    Node local = scene.createNode(hl::String("xform"), hl::String::format("%s_xfl", name.buf()),
                                  hl::String("local"));
    camera.parentTo(local);
    local.parentTo(outer);
    // Looking down on the scene: -110° about x, then -30° about z.
    firstStep(outer, "xform")
        .set(eulerRotation(-1.9198621771937625, 0, -0.5235987755982988, "xyz"));
    // The camera must hang below the world and be the settings' camera before the framing, which
    // works on scene.cameraPath().
    scene.world(true)["children"].appendElement().set(outer);
    settings["camera"].set(camera);

    const BoundingSphere sphere = sceneBoundingSphere(scene);
    const Path cameraPath = scene.cameraPath();
    const Vec3 center{sphere.center.x, sphere.center.y, sphere.center.z};
    zoomExtents(cameraPath, center, sphere.radius);

    Node lens = camera["lens"].asNode(false, nullptr);
    Input fStop = firstStep(lens, "fStop");
    Input focusDist = firstStep(lens, "focusDist");

    // Zoom extents fits the sphere's radius to the view's half-width at the centre's distance,
    // which cuts the sphere's silhouette. With the half-angle a of the view (tan a = r / g), the
    // whole sphere is inside from r / sin a: ask again for the radius that gives that distance,
    // with a margin.
    const double g = focusDist.asReal(false, nullptr);
    // g is the distance the first framing left. With r = 3 and g = 4 the centre must be sqrt(16 +
    // 9) = 5 away; asking for radius 3 * 5 / 4 = 3.75 gives that, and the margin makes it 3.9375,
    // a distance of 5.25. A zero radius has nothing to fit, and a zero g cannot be divided by.
    if (sphere.radius > 0 && g > 0) {
        const double r = sphere.radius;
        zoomExtents(cameraPath, center, kFrameMargin * r * std::sqrt(g * g + r * r) / g);
    }
    // Only a value of practically zero is replaced, so an imported lens keeps its own f-stop.
    if (std::fabs(fStop.asReal(false, nullptr)) < 1e-12) fStop.set(22.0);
    if (std::fabs(focusDist.asReal(false, nullptr)) < 1e-12) {
        const auto& c = sphere.center;
        // A centre at the origin, which is also what a scene without geometry reports, gets a
        // fixed distance instead of a measured one.
        if (std::fabs(c.x) < 1e-12 && std::fabs(c.y) < 1e-12 && std::fabs(c.z) < 1e-12) {
            focusDist.set(10.0);
        } else {
            const Mat4 m = cameraPath.transform(0.0, std::numeric_limits<uint64_t>::max());
            // Row 3 holds the camera's world position, so this is its distance to the sphere's
            // centre.
            focusDist.set(std::hypot(m(3, 0) - c.x, m(3, 1) - c.y, m(3, 2) - c.z));
        }
    }
}

Input firstStep(const Node& node, const char* member) {
    Input steps = node["steps"];
    // Even a caller that only wants to read adds a step to a node that has none.
    Input e = steps.inputCount() > 0 ? steps.input(uint64_t(0)) : steps.appendElement();
    return e.input(member);
}

BoundingSphere sceneBoundingSphere(Scene scene) {
    const PathVector paths = scene.world(true).paths(hl::String(), false);
    GeometryBox box;
    for (uint64_t k = 0; k < paths.size(); ++k) {
        const Path path = paths[k];
        LocalBox local;
        if (!path.visible() || !localGeometryBox(path.leaf(), local)) continue;
        // Every instance of the instancers on the path, else the path's own matrix.
        const std::vector<Mat4> instances =
            static_cast<const impl::Path*>(path.impl())->instanceTransforms();
        // Instance matrices replace the path's own matrix and are not combined with it, so they
        // must already lead to world space.
        if (instances.empty()) {
            box.add(local, path.transform(0.0, std::numeric_limits<uint64_t>::max()));
        } else {
            for (const Mat4& m : instances) box.add(local, m);
        }
    }
    BoundingSphere out;
    // Set for a scene without geometry too; the radius of 0 is what tells that case apart.
    out.valid = true;
    if (!box.empty) {
        const Pos3 &lo = box.lo, &hi = box.hi;
        out.center = {(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2};
        // Half the box's diagonal, which reaches all eight corners: sides 2, 3 and 6 give a
        // diagonal of 7 and a radius of 3.5.
        out.radius = std::hypot(hi.x - lo.x, hi.y - lo.y, hi.z - lo.z) / 2;
    }
    return out;
}

Mat4 eulerRotation(double x, double y, double z, const char* order) {
    auto rx = [](double a) {
        const double c = std::cos(a), s = std::sin(a);
        // Angles are in radians. Each row is the image of an axis: a turn about x takes y to (0,
        // c, s).
        return Mat4{{1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1}};
    };
    auto ry = [](double a) {
        const double c = std::cos(a), s = std::sin(a);
        return Mat4{{c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1}};
    };
    auto rz = [](double a) {
        const double c = std::cos(a), s = std::sin(a);
        return Mat4{{c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    };
    const Mat4 X = rx(x), Y = ry(y), Z = rz(z);
    // A null order matches no text and so ends at the default product.
    auto is = [order](const char* text) { return order && std::strcmp(order, text) == 0; };
    if (is("xzy")) return X * Z * Y;
    if (is("yxz")) return Y * X * Z;
    if (is("yzx")) return Y * Z * X;
    if (is("zxy")) return Z * X * Y;
    if (is("zyx")) return Z * Y * X;
    return X * Y * Z;
}

void markImportedTexture(Node texture) {
    texture.meta()
        .createInput(hl::String(impl::kImportedTextureKey), AttrType::String)
        .set(texture.id());
}

}  // namespace hl::korvel_sdk::importers
