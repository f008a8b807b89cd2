/*
 * Carries out the steps of an interactive render on the shared engine, exporter and scene.
 * startIpr prepares the view, region and camera, and resumeIpr then sets the engine going and
 * registers the callbacks that follow scene edits. pauseIpr leaves those callbacks in place, while
 * quitIpr removes them.
 */
#include "korvelcmd/ipr_steps.h"

#include "events/node_callbacks.h"
#include "exporter/exporter.h"
#include "korvelcmd/render_view_transfer.h"
#include "renderer/renderer.h"
#include "util/session.h"

namespace hl::korvel_rara {

namespace {

constexpr const char* kIprStatus = "Rendering IPR ...";

}  // namespace

void changeIprRegion(const KorvelCommandFlags& flags) {
    changeRegion([&flags] {
        // The scope lasts until the lambda returns and so covers both exporter calls. setRegion
        // must come first, since applyRegion takes no edges of its own.
        const hl::korvel_sdk::Scene::EventScope scope(sharedScene());
        Exporter& exporter = sharedExporter();
        exporter.setRegion(flags.left, flags.right, flags.top, flags.bottom);
        exporter.applyRegion();
    });
}

void startIpr(const KorvelCommandFlags& flags) {
    resetRenderView();
    clearExporterRegion();
    Exporter& exporter = sharedExporter();
    // The region was cleared just above, so a new size is applied without old edges. One side is
    // enough: 640 by 0 also gets here.
    if (flags.width != 0 || flags.height != 0) exporter.applyRegion();
    const hl::String camera = flags.camera.asUTF8();
    if (!camera.isEmpty()) {
        // The name must be set before the two calls below, which take no camera argument. An empty
        // flag leaves the exporter's camera as it is.
        exporter.setCameraName(camera);
        exporter.setSettingsCamera();
        updateIprCamera();
    }
    progressBegin(kIprStatus, false);
}

void pauseIpr() {
    sharedEngine().pause(false, true);
    progressEnd();
}

MStatus resumeIpr() {
    hl::korvel_sdk::Engine engine = sharedEngine();
    MStatus status = MS::kSuccess;
    // Only an engine that is both paused and running has a render to continue, and then just the
    // camera is exported again. In other states startRender begins a new one.
    if (engine.paused() && engine.running()) {
        updateIprCamera();
    } else if (!startRender()) {
        status = MS::kFailure;
    }
    engine.resume();
    addIprCallbacks();
    progressBegin(kIprStatus, false);
    return status;
}

MStatus refreshIpr() {
    const MStatus status = reExport() ? MS::kSuccess : MS::kFailure;
    resetRenderView();
    clearExporterRegion();
    progressBegin(kIprStatus, false);
    return status;
}

void quitIpr() {
    // The callbacks go first, so that no edit reaches the engine while it is being paused.
    removeIprCallbacks();
    sharedEngine().pause(true, true);
    progressEnd();
}

MStatus updateIprCamera() {
    const MDagPath camera = findRaraCamera();
    if (!camera.isValid()) return MS::kFailure;
    hl::korvel_sdk::Scene scene = sharedScene();
    const hl::korvel_sdk::Scene::EventScope scope(scene);
    const hl::korvel_sdk::Node settings = scene.settings(false);
    // Drops the old link before the camera is exported again. The scope above keeps the engine
    // from acting on settings that have no camera in between.
    if (settings) settings["camera"].setNode(hl::korvel_sdk::Node());
    return sharedExporter().exportCamera(MObjectHandle(camera.node()));
}

void clearExporterRegion() { sharedExporter().setRegion(0, 0, 0, 0); }

}  // namespace hl::korvel_rara
