#include "korvel_sdk/camera_navigation.h"

#include <algorithm>

#include "korvel_sdk/camera_nav.h"
#include "korvel_sdk/film.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/scene.h"

namespace hl::korvel_sdk {

namespace {

// A member of an object input, or an input of the node a node-valued input refers to. Looked up
// without creating anything, so a camera lacking an input stays untouched.
Input member(const Input& in, const char* name) {
    const hl::String key(name);
    if (in.isNull()) return Input();
    if (in.isNode()) {
        const Node n = in.asNode();
        return n.hasInput(key) ? n.input(key) : Input();
    }
    return in.hasInput(key) ? in.input(key) : Input();
}

Input member(const Node& node, const char* name) {
    const hl::String key(name);
    return node.hasInput(key) ? node.input(key) : Input();
}

// Element 0 of a node's (or a node-valued input's node's) "steps" array.
Input firstStep(const Input& steps) {
    return steps.inputCount() > 0 ? steps.input(uint64_t(0)) : Input();
}

// What navigation touches of one camera.
struct Camera {
    Node cam;
    Input xform;  ///< the transform step's matrix on the node above the camera
    Input lensStep;
    Input sensor;
    impl::CameraNavState state;
};

Camera readCamera(const Path& path) {
    Camera c;
    c.cam = path.leaf();
    c.xform = member(firstStep(member(path.parent(0), "steps")), "xform");
    c.lensStep = firstStep(member(member(c.cam, "lens"), "steps"));
    c.sensor = member(c.cam, "sensor");

    c.state.world = path.transform(0);
    c.state.local = c.xform.asMat4();
    c.state.zoom = std::clamp(member(c.cam, "zoom").asReal(), 1e-5, 1e5);
    c.state.focusDist = std::max(member(c.lensStep, "focusDist").asReal(), 1e-5);
    c.state.focalLength = member(c.lensStep, "focalLen").asReal();
    return c;
}

// The film in metres fitted to the image by the camera's fit mode and pixel aspect.
Vec2 fittedFilm(const Camera& c, Vec2 film, hl::math::VecT<2, unsigned> res) {
    const FilmFit fit = filmFitFromString(member(c.sensor, "filmFit").asString());
    const double pixelAspect = member(c.sensor, "pixelAspect").asReal();
    return fitFilmToResolution(fit, film, Vec2{double(res.x), double(res.y)}, pixelAspect);
}

Vec2 filmSize(const Camera& c) {
    const Vec2 mm = member(c.sensor, "size").asVec2();
    return {mm.x * 0.001, mm.y * 0.001};
}

// Assigns the new local matrix and its meta values; returns the matrix.
Mat4 writeBack(Camera& c, const impl::CameraNavResult& r) {
    c.xform.setMat4(r.local);
    Vec3 pos, rot, sca;
    impl::xformMeta(r.local, pos, rot, sca);
    c.xform.meta("pos", AttrType::Pos3).setPos3(Pos3{pos.x, pos.y, pos.z});
    c.xform.meta("rot", AttrType::Vec3).setVec3(rot);
    c.xform.meta("sca", AttrType::Vec3).setVec3(sca);
    if (r.setFocus) member(c.lensStep, "focusDist").setReal(r.focusDist);
    return r.local;
}

}  // namespace

Mat4 orbitCamera(Path cameraPath, Vec2 delta) {
    Camera c = readCamera(cameraPath);
    return writeBack(c, impl::orbitCameraStep(c.state, delta));
}

Mat4 panCamera(Path cameraPath, Vec2 delta, bool full) {
    Camera c = readCamera(cameraPath);
    const auto res = Scene::resolution(c.cam, true, full);
    Vec2 film = filmSize(c);
    const Node region = member(c.cam, "region").asNode();
    if (member(region, "blowUp").asBool()) {
        const auto r = Scene::region(c.cam, true, full, true);
        // The film shrinks to the part of the image the region covers.
        if (r.width != 0 && r.height != 0 && res.x != 0 && res.y != 0) {
            film.x *= double(r.width) / res.x;
            film.y *= double(r.height) / res.y;
        }
    }
    c.state.film = fittedFilm(c, film, res);
    return writeBack(c, impl::panCameraStep(c.state, delta));
}

Mat4 zoomCamera(Path cameraPath, Vec2 delta, bool moveFocus) {
    Camera c = readCamera(cameraPath);
    return writeBack(c, impl::zoomCameraStep(c.state, delta, moveFocus));
}

Mat4 zoomExtents(Path cameraPath, Vec3 center, double radius) {
    Camera c = readCamera(cameraPath);
    c.state.film = fittedFilm(c, filmSize(c), Scene::resolution(c.cam, true, true));
    return writeBack(c, impl::zoomExtentsStep(c.state, center, radius));
}

}  // namespace hl::korvel_sdk
