/*
 * Translates a Rara camera into engine camera, sensor and lens nodes. exportCamera finds or
 * creates the camera node and passes it to updateCamera, which gathers film, focus and lens
 * settings, writes them to the three nodes and decides whether this camera becomes the scene's
 * active one. Korvel nodes connected to the Rara camera are resolved last through cameraOverrides
 * and replace the nodes just written. exportSiblingCameras reaches the same path from a transform.
 */
#include <algorithm>

#include "exporter/exporter.h"
#include "hl/log.h"
#include "korvel_sdk/film.h"
#include "korvel_sdk/path.h"
#include "rara/MFnSurfaces.h"
#include "util/graph_lookups.h"
#include "util/scene_queries.h"

namespace hl::korvel_rara {

using hl::korvel_sdk::Input;
using hl::korvel_sdk::Node;
using Vec2 = hl::math::VecT<2, double>;

namespace {

constexpr double kMmPerInch = 25.4;
/// 1 / tan(0.5°): the focal length that shows an orthographic camera's width at one unit.
constexpr double kOrthoFocalScale = 114.58865012930961;

const char* filmFitName(MFnCamera::FilmFit fit) {
    switch (fit) {
        case MFnCamera::kFillFilmFit:
            return "fill";
        case MFnCamera::kVerticalFilmFit:
            return "vertical";
        case MFnCamera::kOverscanFilmFit:
            return "overscan";
        // Covers the horizontal fit as well as any value not listed above.
        default:
            return "horizontal";
    }
}

// The fallback is a by-value copy that doubles as the result, so a null plug returns it unchanged.
Vec2 plugVector(MFnDependencyNode& fn, const char* name, Vec2 fallback) {
    const MPlug plug = fn.findPlug(name, true);
    if (!plug.isNull()) getPlugVector(plug, fallback);
    return fallback;
}

/// The camera's korvel inputs, read with the values used when a plug cannot be read.
struct CameraSettings {
    hl::String exposureMode, lensType, aperture, diffraction, bloom;
    double ev, fStop, shutter, iso, radius, thickness, abbe, rotation, natural, optical, sharpness,
        bloomUniform, bloomVertical;
    bool dispersion, pinhole;
    int blades;

    explicit CameraSettings(MFnDependencyNode& fn) {
        exposureMode = getStringAttr(fn, "korvelExposureMode", "shutter");
        ev = getValue(fn, "korvelEV", 12.0);
        fStop = getValue(fn, "korvelFStop", 5.6);
        // The lower bound keeps a zero or negative shutter from reaching the engine.
        shutter = std::max(getValue(fn, "korvelShutter", 522.45), 0.001);
        iso = getValue(fn, "korvelIso", 400.0);
        lensType = getStringAttr(fn, "korvelLensType", "thin");
        radius = getValue(fn, "korvelRadius", 4.0);
        thickness = getValue(fn, "korvelThickness", 0.1);
        dispersion = getValue(fn, "korvelDispersion", true);
        abbe = getValue(fn, "korvelAbbe", 30.0);
        aperture = getStringAttr(fn, "korvelAperture", "circular");
        // Three is the smallest number of blades that can form a polygon.
        blades = std::max(getValue(fn, "korvelBlades", 6), 3);
        rotation = getValue(fn, "korvelRotation", 60.0);
        natural = getValue(fn, "korvelNaturalVignetting", 0.0);
        optical = getValue(fn, "korvelOpticalVignetting", 0.0);
        diffraction = getStringAttr(fn, "korvelDiffraction", "never");
        sharpness = getValue(fn, "korvelSharpness", 50.0);
        bloom = getStringAttr(fn, "korvelBloom", "never");
        bloomUniform = getValue(fn, "korvelBloomUniform", 15.0);
        bloomVertical = getValue(fn, "korvelBloomVertical", 0.0);
        // Pinhole is a flag on the camera, not a lens type of its own. It has to be read before
        // the type is replaced by "thin", which updateCamera completes to "thinLens".
        pinhole = lensType.compareNoCase("pinhole") == 0;
        if (pinhole) lensType = "thin";
    }
};

/// The centre of interest in Rara units; a unit conversion feeding it is undone.
double focusDistance(MFnDependencyNode& fn) {
    double d = getValue(fn, "centerOfInterest", 50.0);
    const MObjectHandle source = getConnectedNode(fn, "centerOfInterest");
    // The plug delivers the value after conversion, so dividing by the factor restores the source
    // value: 5 read through a factor of 0.1 gives 50.
    if (source.isValid() && source.object().apiType() == MFn::kUnitConversion) {
        MFnDependencyNode conversion(source.object());
        d /= getValue(conversion, "conversionFactor", 1.0);
    }
    // An explicit focus distance wins over the centre of interest and is not divided by the
    // conversion factor; the value computed so far is its fallback.
    if (getValue(fn, "korvelUseFocusDist", false)) d = getValue(fn, "korvelFocusDist", d);
    return d;
}

/// The node linked in the input, else the one of that name, else a new one; linked after.
Node linkedOrNamed(hl::korvel_sdk::Scene scene, Node owner, const char* input,
                   const hl::String& type, const hl::String& name, bool exactType) {
    Node node = owner[input].asNode(false);
    // With exactType a linked node of another type is passed over and the search goes on by name.
    // Without it any linked node is kept.
    if (!node || (exactType && node.type() != type)) {
        node = scene.findNode(name);
        if (!node) node = scene.createNode(type, name, "");
    }
    owner[input] = node;
    return node;
}

/// The engine node of a plug-in node connected to the attribute when it is of one of the
/// types, exported on demand.
Node connectedKorvelNode(Exporter& exporter, MFnDependencyNode& fn, const char* attribute,
                         std::initializer_list<const char*> types) {
    const MObjectHandle source = getConnectedNode(fn, attribute);
    if (!source.isValid()) return Node();
    const hl::String type = nodeTypeName(source);
    if (std::none_of(types.begin(), types.end(), [&](const char* t) { return type == t; }))
        return Node();
    // The first lookup avoids exporting a node twice. If the export fails, the null node from that
    // lookup is returned.
    Node node = exporter.lookupNode(source);
    if (!node && exporter.exportKorvelNode(source) == MS::kSuccess)
        node = exporter.lookupNode(source);
    return node;
}

}  // namespace

MStatus Exporter::exportCamera(const MObjectHandle& camera) {
    if (!camera.isValid()) return MStatus(MS::kInvalidParameter);
    Node node = lookupNode(camera);
    if (!node) {
        node = createNode(camera, "camera");
    } else if (fullExport) {
        return MStatus(MS::kSuccess);
    }
    return updateCamera(camera, node) == MS::kSuccess ? MStatus(MS::kSuccess)
                                                      : MStatus(MS::kFailure);
}

// On return the node argument may refer to a connected korvel camera instead of the one passed in.
// A wrong node type or a null node fails before anything is written.
MStatus Exporter::updateCamera(const MObjectHandle& camera, Node& node) {
    if (!camera.isValid() || !camera.object().hasFn(MFn::kCamera) || !node) {
        hl::logError("Non-camera or null node passed to updateCamera.");
        return MStatus(MS::kFailure);
    }
    // Keeps hold of the node that was passed in, because the reference may be redirected to an
    // override further down.
    const Node given = node;
    MFnDependencyNode fn(camera.object());
    const MFnCamera cam(camera.object());

    // Image and sensor.
    int width = 640, height = 480;
    renderResolution(width, height);
    const double aspect = static_cast<double>(width) / static_cast<double>(height);
    double pixelAspect = 1.0;
    {
        MFnDependencyNode resolution;
        // Pixel aspect is the device aspect over the image aspect: 720 x 576 gives 1.25, and a
        // device aspect of 1.3333 then yields about 1.067. Without a resolution node the two are
        // equal and it stays 1.
        const double device =
            resolutionNode(resolution) ? getValue(resolution, "deviceAspectRatio", aspect) : aspect;
        pixelAspect = device / aspect;
    }
    // The aperture plug is in inches; the fallback is 36 x 24 mm converted to match, and the next
    // step turns either one into millimetres.
    const Vec2 apertureInch =
        plugVector(fn, "cameraAperture", Vec2(36.0 / kMmPerInch, 24.0 / kMmPerInch));
    const Vec2 apertureMm(apertureInch[0] * kMmPerInch, apertureInch[1] * kMmPerInch);
    const hl::String filmFit = filmFitName(cam.filmFit());

    // Film offset in percent of the fitted sensor.
    Vec2 offset = plugVector(fn, "filmOffset", Vec2(0.0, 0.0));
    if (getValue(fn, "shakeEnabled", false))
        offset = Vec2(offset[0] + getValue(fn, "horizontalShake", 0.0),
                      offset[1] + getValue(fn, "verticalShake", 0.0));
    const Vec2 fitted =
        hl::korvel_sdk::fitFilmToResolution(hl::korvel_sdk::filmFitFromString(filmFit), apertureMm,
                                            Vec2(double(width), double(height)), pixelAspect);
    // The offset is in inches and the fitted size in millimetres, hence the division. An offset of
    // 0.1 on a fitted width of 36 mm (1.417 inches) gives a shift of about 7.06 percent.
    const Vec2 shift(offset[0] / (fitted[0] / kMmPerInch) * 100.0,
                     offset[1] / (fitted[1] / kMmPerInch) * 100.0);

    const double focusDist = focusDistance(fn) * unitScale;
    const double cameraScale = getValue(fn, "cameraScale", 1.0);
    // An orthographic view is imitated by a very long lens: 36 mm of aperture gives about 4125 mm,
    // a view angle of roughly half a degree. Otherwise the camera scale divides the focal length,
    // so 50 mm at scale 2 becomes 25 mm.
    const double focalLen =
        cam.isOrtho() ? apertureMm[0] * kOrthoFocalScale : cam.focalLength() / cameraScale;
    const CameraSettings s(fn);
    const hl::String lensType = s.lensType + "Lens";

    Node tonemapping = lookupNode(getConnectedNode(fn, "korvelTonemapping"));
    // A connected node of the wrong type is treated as no connection.
    if (tonemapping && !tonemapping.isTypeOf("tonemapping")) tonemapping = Node();
    hl::korvel_sdk::NodeVector filters;
    {
        const MPlug plug = fn.findPlug("korvelLensFilters", true);
        const unsigned int count = plug.isNull() ? 0 : plug.numElements();
        for (unsigned int i = 0; i < count; ++i) {
            const Node filter = lookupNode(getConnectedNodeOfPlug(plug.elementByPhysicalIndex(i)));
            // An unusable entry is kept as a null node, so the filters after it hold their
            // positions.
            filters.push_back(filter && filter.isTypeOf("lensFilter") ? filter : Node());
        }
    }

    Node sensor = linkedOrNamed(scene, node, "sensor", "sensor", node.name() + "_sensor", false);
    // The lens type is part of the name, so switching from thin to thick and back finds the
    // earlier thin lens again instead of creating another. The sensor has no such variants and
    // keeps whatever is linked.
    Node lens = linkedOrNamed(scene, node, "lens", lensType, node.name() + "_" + lensType, true);

    node["resolution"] = Vec2(double(width), double(height));
    node["exposureMode"] = s.exposureMode;
    node["ev"] = s.ev;
    node["shutter"] = s.shutter;
    node["pinhole"] = s.pinhole;
    sensor["size"] = apertureMm;
    sensor["iso"] = s.iso;
    sensor["sharpness"] = s.sharpness;
    sensor["pixelAspect"] = pixelAspect;
    sensor["filmFit"] = filmFit;
    sensor["tonemapping"] = tonemapping;
    Input bloom = sensor["bloom"];
    bloom.input("apply") = s.bloom;
    bloom.input("uniform") = s.bloomUniform;
    bloom.input("vertical") = s.bloomVertical;
    lens["shift"] = shift;
    Input vignetting = lens["vignetting"];
    vignetting.input("natural") = s.natural;
    vignetting.input("optical") = s.optical;
    Input aperture = lens["aperture"];
    aperture.input("shape") = s.aperture;
    aperture.input("blades") = static_cast<int64_t>(s.blades);
    aperture.input("rotation") = s.rotation;
    aperture.input("diffraction") = s.diffraction;
    Input steps = lens["steps"];
    // The settings below go into step 0, so a lens without steps needs one first; further steps
    // are left untouched.
    if (steps.inputCount() == 0) steps.appendElement();
    Input step = steps.input(uint64_t(0));
    step.input("fStop") = s.fStop;
    step.input("focalLen") = focalLen;
    step.input("focusDist") = focusDist;
    // Radius, thickness, dispersion and Abbe number are written for thick lenses only. The two
    // lengths are multiplied by the camera scale.
    if (lens.isTypeOf("thickLens")) {
        lens["radius"] = s.radius * cameraScale;
        lens["thickness"] = s.thickness * cameraScale;
        lens["dispersion"] = s.dispersion;
        lens["abbe"] = s.abbe;
    }
    Input lensFilters = lens["filters"];
    while (lensFilters.inputCount() < filters.size()) lensFilters.appendElement();
    // The list grows but does not shrink, so leftover inputs are cleared: with three inputs and
    // one filter, inputs 1 and 2 become null.
    for (uint64_t i = 0; i < lensFilters.inputCount(); ++i)
        lensFilters.input(i) = i < filters.size() ? filters[i] : Node();

    applyRegion();
    // Compares the underlying nodes: a camera that is already active stays so. In a full export
    // the render camera is made active as well.
    bool makeActive = namedCamera().impl() == node.impl();
    if (!makeActive && fullExport) {
        const MDagPath render = renderCamera(false);
        makeActive = render.isValid() && render.node() == camera.object();
    }
    // Set before the camera path is read below; the choice is made again at the end, when the
    // overrides are known.
    if (makeActive) scene.settings(true)["camera"] = node;

    // Korvel camera, sensor or lens nodes connected to the Rara camera take over.
    allDagPaths(*this, camera);
    const Node parent = scene.cameraPath().parent(0);
    Node korvelCamera, korvelSensor, korvelLens;
    // A failure can still leave korvelCamera filled in. In that case the node and its links stay
    // as they are, and only the active-camera choice below makes use of it.
    if (cameraOverrides(camera, korvelCamera, korvelSensor, korvelLens) == MS::kSuccess) {
        if (korvelCamera) {
            // Writes through the reference, so the caller's variable now names the korvel camera.
            node = korvelCamera;
        } else {
            if (korvelSensor) given["sensor"] = korvelSensor;
            if (korvelLens) given["lens"] = korvelLens;
        }
    }
    if (makeActive) {
        // Even an incomplete korvel camera is the one the user asked to look through.
        if (korvelCamera && korvelCamera.impl() != given.impl()) {
            // The replacement is placed under the parent of the active camera's path, so it
            // follows the same transform.
            korvelCamera.parentTo(parent);
            scene.settings(true)["camera"] = korvelCamera;
        } else {
            scene.settings(true)["camera"] = given;
        }
    }
    return MStatus(MS::kSuccess);
}

// A connected korvel camera takes precedence, and the separate sensor and lens connections are
// then not looked at. It succeeds only with both a sensor and a lens, yet the camera is still
// handed back on failure. Without one, either a sensor or a lens is enough.
MStatus Exporter::cameraOverrides(const MObjectHandle& camera, Node& korvelCamera, Node& sensor,
                                  Node& lens) {
    korvelCamera = sensor = lens = Node();
    if (!camera.isValid() || !camera.object().hasFn(MFn::kCamera)) return MStatus(MS::kFailure);
    MFnDependencyNode fn(camera.object());
    korvelCamera = connectedKorvelNode(*this, fn, "korvelCamera", {"korvelCamera"});
    if (korvelCamera) {
        sensor = korvelCamera["sensor"].asNode(false);
        lens = korvelCamera["lens"].asNode(false);
        return MStatus(sensor && lens ? MS::kSuccess : MS::kFailure);
    }
    sensor = connectedKorvelNode(*this, fn, "korvelSensor", {"korvelSensor"});
    lens = connectedKorvelNode(*this, fn, "korvelLens", {"korvelThinLens", "korvelThickLens"});
    return MStatus(sensor || lens ? MS::kSuccess : MS::kFailure);
}

// Climbs from the transform to each parent that is a group, then visits the camera shapes below
// that group's child transforms, the given transform included. The result is that of the last
// camera exported, or a failure if there was none.
MStatus Exporter::exportSiblingCameras(const MObjectHandle& transform) {
    MStatus result(MS::kFailure);
    if (!transform.isValid() || !transform.object().hasFn(MFn::kTransform)) return result;
    const MFnDagNode node(transform.object());
    for (unsigned int p = 0; p < node.parentCount(); ++p) {
        const MObject parent = node.parent(p);
        if (!parent.hasFn(MFn::kGroup)) continue;
        const MFnDagNode group(parent);
        for (unsigned int c = 0; c < group.childCount(); ++c) {
            const MObject child = group.child(c);
            if (!child.hasFn(MFn::kTransform)) continue;
            const MFnDagNode holder(child);
            for (unsigned int k = 0; k < holder.childCount(); ++k) {
                const MObject shape = holder.child(k);
                if (shape.hasFn(MFn::kCamera)) result = exportCamera(MObjectHandle(shape));
            }
        }
    }
    return result;
}

}  // namespace hl::korvel_rara
