/*
 * Builds an engine scene from the calls Rara makes and sends the rendered images back.
 * beginSceneUpdate sets the engine up on first use and opens an event group, the translate and set
 * methods fill the scene through the exporter, and endSceneUpdate closes the group, then starts
 * the engine and takes the active slot if it was not yet running. From then on edits arrive
 * through the forwarding functions and images through onImage on an engine thread. The shader
 * handle kept by translateShader is used again when transforms arrive. resetScene empties
 * everything, so the next update begins with a new scene.
 */
#include "renderer/preview_renderer.h"

#include <exception>
#include <memory>

#include "events/node_callbacks.h"
#include "hl/log.h"
#include "hl/path.h"
#include "korvel_sdk/camera_navigation.h"
#include "rara/MDagPath.h"
#include "rara/MGlobal.h"
#include "util/session.h"

namespace hl::korvel_rara {

using hl::korvel_sdk::Node;
using hl::korvel_sdk::Scene;

namespace {

constexpr const char* kThreadsOption = "korvelMaterialPreviewThreads";
constexpr const char* kExposureOption = "korvelMaterialPreviewEV";

MString raraName(const MObjectHandle& node) { return MFnDependencyNode(node.object()).name(); }

/// The Rara node with the id; an id that names none is logged with the format.
MObjectHandle namedNode(const MUuid& id, const char* format) {
    // The format needs exactly one %s, which takes the id as text. An invalid handle is still
    // returned after logging, so callers have to test it.
    const MObjectHandle node = PreviewRenderer::nodeFromUuid(id);
    if (!node.isValid()) hl::logError(format, id.asString().asUTF8());
    return node;
}

/// Operations the preview ignores still open and close their event scope, as the others do.
MStatus nothingInScope(Scene scene) {
    Scene::EventScope scope(scene);
    return MS::kSuccess;
}

/// The threads the preview may use: one fewer than Rara offers, unless the option says.
int64_t previewThreads(const MPxRenderer::JobParams& job) {
    int64_t threads = int64_t(job.maxThreads) - 1;
    if (PreviewRenderer::optionVarExists(kThreadsOption)) {
        // The query's result replaces the default only when the command succeeds; otherwise a job
        // that offers 8 threads keeps 7.
        int value = 0;
        if (MGlobal::executeCommand(MString("optionVar -q ") + kThreadsOption, value, false, false))
            threads = value;
    }
    return threads;
}

// Exposure for the preview camera: 14 unless the option exists and its query succeeds.
double previewExposure() {
    double ev = 14.0;
    if (PreviewRenderer::optionVarExists(kExposureOption)) {
        double value = 0;
        if (MGlobal::executeCommand(MString("optionVar -q ") + kExposureOption, value, false,
                                    false))
            ev = value;
    }
    return ev;
}

}  // namespace

PreviewRenderer::~PreviewRenderer() {
    // Rara may unload the plug-in right after; nothing may end the process from here.
    try {
        resetScene();
    } catch (const std::exception& e) {
        hl::logError("Failed to reset the material preview: %s", e.what());
    } catch (...) {
        hl::logError("Failed to reset the material preview.");
    }
}

MPxRenderer* PreviewRenderer::creator() {
    auto* renderer = new PreviewRenderer;
    addIprCallbacks();
    return renderer;
}

MStatus PreviewRenderer::startAsync(const JobParams& params) {
    // initScene reads maxThreads from this copy when it sets iprThreads, so new parameters affect
    // the thread count only at the next set-up after a reset.
    job = params;
    {
        std::lock_guard<std::mutex> lock(imageMutex);
        previewProgress = 0;
    }
    engine.resume();
    return MS::kSuccess;
}

MStatus PreviewRenderer::stopAsync() {
    // Pauses instead of aborting, so the scene stays loaded and startAsync can resume it.
    engine.pause(false, true);
    return MS::kSuccess;
}

bool PreviewRenderer::isRunningAsync() { return true; }

MStatus PreviewRenderer::beginSceneUpdate() {
    // Has to come before the event group is opened: the first call loads a new scene, and the
    // group must belong to the scene on which endSceneUpdate closes it.
    initScene();
    engine.scene().pushEventGroup();
    return MS::kSuccess;
}

MStatus PreviewRenderer::translateMesh(const MUuid& id, const MObject&) {
    Scene scene = engine.scene();
    Scene::EventScope scope(scene);
    const MObjectHandle mesh = namedNode(id, "Invalid mesh ID passed to translateMesh: %s");
    if (!mesh.isValid()) return MS::kFailure;
    Scene::EventScope group(scene);
    const MStatus status = exporter.exportMesh(mesh);
    if (!status) {
        hl::logError("Failed to export mesh: %s", raraName(mesh).asUTF8());
        return MS::kFailure;
    }
    // Goes over the whole scene after the export, so xforms the export has just made are covered
    // too.
    inheritVisibility();
    return status;
}

MStatus PreviewRenderer::translateLightSource(const MUuid&, const MObject&) {
    return nothingInScope(engine.scene());
}

MStatus PreviewRenderer::translateCamera(const MUuid& id, const MObject& node) {
    Scene scene = engine.scene();
    Scene::EventScope scope(scene);
    cameraId = id;
    const MObjectHandle handle(node);
    const MStatus status = exporter.exportCamera(handle);
    Node camera = exporter.lookupNode(handle);
    // The lookup, not the export's status, decides whether the camera is set up; the status is
    // handed back to Rara either way.
    if (!camera) {
        hl::logError("Failed to export camera.");
        return status;
    }
    // a very small aperture: the whole preview object in focus
    camera.input("lens").input("steps").input(uint64_t(0)).input("fStop") = 200.0;
    camera.input("ev") = previewExposure();
    scene.settings().input("camera") = camera;
    if (const hl::korvel_sdk::Path path = scene.cameraPath())
        hl::korvel_sdk::orbitCamera(path, hl::korvel_sdk::Vec2(180.0, 0.0));
    return status;
}

MStatus PreviewRenderer::translateEnvironment(const MUuid&, EnvironmentType) {
    return nothingInScope(engine.scene());
}

MStatus PreviewRenderer::translateTransform(const MUuid& id, const MUuid& childId, const MMatrix&) {
    Scene scene = engine.scene();
    Scene::EventScope scope(scene);
    const MObjectHandle transform =
        namedNode(id, "Invalid transform ID passed to translateTransform: %s");
    // Both ids are resolved before anything in the scene is touched, so a bad one leaves it as it
    // was.
    if (!transform.isValid()) return MS::kFailure;
    const MObjectHandle child =
        namedNode(childId, "Invalid child ID passed to translateTransform: %s");
    if (!child.isValid()) return MS::kFailure;
    Scene::EventScope group(scene);
    if (!allDagPaths(exporter, transform)) return MS::kFailure;
    MDagPathArray paths;
    if (!MDagPath::getAllPathsTo(transform.object(), paths)) return MS::kFailure;

    const bool childIsCamera = child.object().hasFn(MFn::kCamera);
    Node camera = childIsCamera ? exporter.lookupNode(child) : Node();
    // Null until translateShader has supplied a shader that the exporter can find. The xforms then
    // keep the material they have, and setShader can assign one later.
    const Node material = shader.isValid() ? exporter.lookupNode(shader) : Node();
    for (unsigned int i = 0; i < paths.length(); ++i) {
        Node xform = exporter.findByPath(exporter.pathNodes, paths[i]);
        // A path without an exported xform is passed over, and the remaining paths are still
        // handled.
        if (!xform) continue;
        if (childIsCamera) {
            if (camera && camera.isTypeOf("camera")) camera.parentTo(xform);
            // Rara's cameras look down −Z with +Y up; the engine's look along +Z
            hl::korvel_sdk::Input local = firstStep(xform).input("xform");
            hl::korvel_sdk::Mat4 m = local.asMat4();
            // Negating the entries with first index 1 and 2 together is a half turn about X. The
            // two sign changes cancel in the determinant, so the view is turned and not mirrored;
            // (0, 0, 1, 0) at index 2 becomes (0, 0, −1, 0).
            for (int column = 0; column < 4; ++column) {
                m(1, column) = -m(1, column);
                m(2, column) = -m(2, column);
            }
            local.setMat4(m);
        }
        if (material) xform.input("material") = material;
    }
    inheritVisibility();
    return MS::kSuccess;
}

MStatus PreviewRenderer::translateShader(const MUuid&, const MObject& node) {
    Scene scene = engine.scene();
    Scene::EventScope scope(scene);
    // Kept so that translateTransform can look the material up and put it on the xforms it
    // handles.
    shader = MObjectHandle(node);
    Scene::EventScope group(scene);
    return exporter.exportShadingNode(shader) ? MS::kSuccess : MS::kFailure;
}

MStatus PreviewRenderer::setProperty(const MUuid&, const MString& name, const MString& value) {
    Scene scene = engine.scene();
    Scene::EventScope scope(scene);
    if (name != MString("imageFile")) return MS::kSuccess;
    Node settings = scene.settings();
    const hl::Path file(value.asUTF8(), true);
    if (file.isFile()) {
        // An existing image dome is reused and only its path changes, so picking several files in
        // a row does not add a dome for each.
        Node dome = scene.findNode("imageDome");
        if (!dome) dome = scene.createNode("imageDome", "", "");
        dome.setPath(file.canonical());
        settings.input("environment") = dome;
        return MS::kSuccess;
    }
    // Reached when the value names no file. An empty value or the literal "imageFile" selects the
    // colour dome silently; other text is logged first. Rara gets success in each case.
    if (value.length() != 0 && value != MString("imageFile"))
        hl::logError("Cannot find IBL path: %s", value.asUTF8());
    settings.input("environment") = scene.findNode("colorDome");
    return MS::kSuccess;
}

MStatus PreviewRenderer::setProperty(const MUuid&, const MString&, float) {
    return nothingInScope(engine.scene());
}

MStatus PreviewRenderer::setProperty(const MUuid&, const MString&, int) {
    return nothingInScope(engine.scene());
}

MStatus PreviewRenderer::setProperty(const MUuid&, const MString&, bool) {
    return nothingInScope(engine.scene());
}

MStatus PreviewRenderer::setShader(const MUuid& id, const MUuid& shaderId) {
    Scene scene = engine.scene();
    Scene::EventScope scope(scene);
    const MObjectHandle object =
        namedNode(id, "Failed to find rara node '%s' for setting mat preview shader.");
    if (!object.isValid()) return MS::kFailure;
    const MObjectHandle shading = namedNode(shaderId, "Failed to find rara node for shader '%s'.");
    if (!shading.isValid()) return MS::kFailure;
    // Only looks the material up and exports nothing, so the shader must have gone through the
    // exporter before, as translateShader does.
    const Node material = exporter.lookupNode(shading);
    if (!material) {
        hl::logError("Failed to find shader to assign to '%s'.", raraName(object).asUTF8());
        return MS::kFailure;
    }
    if (!material.isTypeOf("material")) {
        const hl::String type = material.type();
        hl::logError("Cannot assign 'shader' of type '%s' to %s '%s'.", type.buf(), type.buf(),
                     raraName(object).asUTF8());
        return MS::kFailure;
    }
    Scene::EventScope group(scene);
    // Nothing is assigned until the checks above have passed, so a failure leaves earlier
    // materials in place. Each xform found for the object gets the same material.
    for (Node xform : exporter.nodesForPath(object)) {
        xform.input("material") = material;
        xform.input("visibility") = "inherit";
    }
    return MS::kSuccess;
}

MStatus PreviewRenderer::setResolution(unsigned int width, unsigned int height) {
    Scene scene = engine.scene();
    Scene::EventScope scope(scene);
    scene.camera().input("resolution") = hl::korvel_sdk::Vec2(double(width), double(height));
    return MS::kSuccess;
}

MStatus PreviewRenderer::endSceneUpdate() {
    // Closes the group that beginSceneUpdate opened, before a first start. Updates to an engine
    // that is already running skip the block below, so they do not take the active slot back from
    // another preview.
    engine.scene().popEventGroup();
    if (!engine.running()) {
        engine.start();
        setActivePreview(this);
    }
    return MS::kSuccess;
}

MStatus PreviewRenderer::destroyScene() {
    resetScene();
    MPxRenderer::progress("", -1.0f);
    return MS::kSuccess;
}

bool PreviewRenderer::isSafeToUnload() { return !engine.rendering() && !engine.stopping(); }

void PreviewRenderer::onImage(hl::String pass, hl::korvel_sdk::Image image) {
    // Held to the end, through the refresh call, so images are handed over one at a time and a
    // reset of the progress waits for the current one.
    std::lock_guard<std::mutex> lock(imageMutex);
    previewProgress += 0.01;
    // The counter itself keeps growing and only the shown value is clamped: about 0.3 after 30
    // images, and 1 once it has passed 100. It advances before the image is checked, so an
    // unusable image counts as well.
    const double shown = previewProgress < 0 ? 0 : previewProgress > 1 ? 1 : previewProgress;
    MPxRenderer::progress(MString(pass.buf()), float(shown));
    if (!image.isValid()) return;
    const uint64_t w = image.width(), h = image.height();
    const hl::math::RgbT<float>* source = image.rgbf();
    if (w == 0 || h == 0 || !source) return;
    // Rara takes rows bottom first; every value is written, so the array is not cleared
    std::unique_ptr<float[]> pixels(new float[w * h * 4]);
    for (uint64_t j = 0; j < h; ++j) {
        const hl::math::RgbT<float>* row = source + j * w;
        // Mirrors the row index: with h = 480, source row 0 goes to output row 479 and row 479 to
        // row 0. The factor 4 is the floats per pixel.
        float* out = pixels.get() + (h - 1 - j) * w * 4;
        for (uint64_t x = 0; x < w; ++x) {
            out[x * 4 + 0] = row[x].r;
            out[x * 4 + 1] = row[x].g;
            out[x * 4 + 2] = row[x].b;
            out[x * 4 + 3] = 1.0f;
        }
    }
    RefreshParams params;
    params.width = static_cast<unsigned int>(w);
    params.height = static_cast<unsigned int>(h);
    // The right and top edges are the last pixel's index, 639 and 479 for a 640 × 480 image. The
    // early return on a zero size keeps these unsigned subtractions from wrapping.
    params.right = params.width - 1;
    params.top = params.height - 1;
    params.channels = 4;
    params.bytesPerChannel = 4;
    // The array still belongs to this function and is freed when it returns, so the pointer is
    // good only during the refresh call.
    params.data = pixels.get();
    MPxRenderer::refresh(params);
}

// When the edit handlers are reached through the forwarding functions, the slot's mutex is already
// held. It is recursive, so exporter work that forwards another edit on the same thread does not
// deadlock.
void PreviewRenderer::attributeChanged(const PlugChange& change) {
    Scene::EventScope scope(engine.scene());
    exporter.updateAttribute(change);
}

void PreviewRenderer::connectionMade(const PlugChange& change) {
    Scene::EventScope scope(engine.scene());
    exporter.updateShader(change);
}

void PreviewRenderer::connectionBroken(const PlugChange& change) {
    Scene::EventScope scope(engine.scene());
    exporter.updateLight(change);
}

void PreviewRenderer::shadingGroupChanged(const MObjectHandle& group) {
    Scene::EventScope scope(engine.scene());
    exporter.exportShadingGroup(group);
}

void PreviewRenderer::initScene() {
    // Runs on every beginSceneUpdate, but only the first one after construction or a reset gets
    // past this test.
    if (initialised) return;
    {
        std::lock_guard<std::mutex> lock(imageMutex);
        previewProgress = 0;
    }
    shader = MObjectHandle();
    cameraId = MUuid();
    initialised = true;
    engine.abort(true);
    engine.loadScene(Scene());
    // Fetched after loadScene, so that the exporter is bound to the scene just loaded. The binding
    // has to precede the exports below.
    Scene scene = engine.scene();
    exporter.setScene(scene, 1.0);  // Rara's units as they are
    exporter.exportAllNodes();
    exporter.exportEnvironment(false);
    engine.enableInteractiveMode();
    engine.disableDisplayTransform();
    Node settings = scene.settings();
    settings.input("iprThreads") = previewThreads(job);
    settings.input("iprScale") = 100.0;
    settings.input("iprDenoise") = false;
    // Subscribing comes last, so onImage is not called while the scene and settings are still
    // being put together.
    engine.subscribe(this);
}

void PreviewRenderer::resetScene() {
    auto slot = lockPreviewSlot();
    // Emptying the slot comes first, so edits forwarded from here on do not reach an exporter
    // whose scene is being replaced.
    setActivePreview(nullptr);
    // no image may arrive once the engine is aborted and emptied
    engine.unsubscribe(this);
    engine.abort(true);
    engine.loadScene(Scene());
    Scene scene = engine.scene();
    scene.setLocation(sceneFilePath().canonical());
    exporter.setScene(scene, -1.0);
    {
        std::lock_guard<std::mutex> lock(imageMutex);
        previewProgress = 0;
    }
    shader = MObjectHandle();
    cameraId = MUuid();
    // Makes the next beginSceneUpdate go through the full set-up again, including the subscription
    // dropped above.
    initialised = false;
}

void PreviewRenderer::inheritVisibility() {
    Scene scene = engine.scene();
    Scene::EventScope group(scene);
    for (Node xform : scene.nodes("xform")) xform.input("visibility") = "inherit";
}

MObjectHandle PreviewRenderer::nodeFromUuid(const MUuid& id) {
    MSelectionList list;
    list.add(id);
    MObject node;
    // The result of add is not looked at; an id that names nothing shows up here as an empty list
    // or a failed lookup. Both give an empty handle, which callers detect with isValid.
    if (list.length() == 0 || !list.getDependNode(0, node)) return MObjectHandle();
    return MObjectHandle(node);
}

bool PreviewRenderer::optionVarExists(const MString& name) {
    int exists = 0;
    const MStatus status =
        MGlobal::executeCommand(MString("optionVar -ex ") + name, exists, false, false);
    // A command that fails counts as a missing option, so callers stay with their defaults.
    return status && exists != 0;
}

}  // namespace hl::korvel_rara
