/*
 * Renders cameras to image files with the shared engine and blocks until they are done.
 * renderFiles collects the cameras and the naming once, then picks renderSequence or renderStill,
 * and both call renderToFile for each image. That exports the scene again, has prepareRenderScene
 * aim the export at the camera and file, and polls the engine until it ends. Size and region are
 * not passed along: they are read from the shared command flags, which must be filled before a
 * render starts.
 */
#include "korvelcmd/file_render.h"

#include <chrono>
#include <thread>

#include "exporter/exporter.h"
#include "hl/fs.h"
#include "hl/log.h"
#include "events/node_callbacks.h"
#include "korvelcmd/korvel_command.h"
#include "korvelcmd/render_view_transfer.h"
#include "korvelutilcmd/scene_export.h"
#include "rara/MAnimControl.h"
#include "rara/MDagPath.h"
#include "rara/MFnSet.h"
#include "rara/MGlobal.h"
#include "rara/MRenderUtil.h"
#include "renderer/renderer.h"
#include "util/graph_lookups.h"
#include "util/names.h"
#include "util/plug_readers.h"
#include "util/session.h"

namespace hl::korvel_rara {

using hl::korvel_sdk::Node;
using hl::korvel_sdk::Scene;

namespace {

/// A render done at once still shows its first images: the engine is not asked before this.
constexpr int kMinimumPolls = 6;
constexpr std::chrono::milliseconds kPollPeriod(100);

/// What every image path of one render shares.
struct ImageNaming {
    MCommonRenderSettingsData settings;
    hl::String sceneName;
    hl::String format;  ///< the extension without its dot
    OutputOverrides overrides;
};

// Collects what stays the same for all images, so that imagePath only needs the frame and the
// camera. Without a beauty pass node the extension is ".png".
ImageNaming imageNaming(bool batch) {
    ImageNaming naming;
    naming.overrides = outputOverrides();
    hl::String ext = ".png";
    const MObjectHandle beauty = beautyPassNode();
    if (beauty.isValid()) {
        MFnDependencyNode node(beauty.object());
        ext = getStringAttr(node, "outputExt", ".png");
    }
    // The dot is optional in the attribute: ".exr" and "exr" both give "exr".
    naming.format = ext.startsWith(".") ? ext.substring(1) : ext;
    naming.sceneName = renderSceneName(batch);
    // A failure here is only reported, and the render goes on with what the settings hold.
    const MStatus status = MRenderUtil::getCommonRenderSettings(naming.settings);
    if (!status) status.pAPIerror(__FILE__, __LINE__);
    return naming;
}

/// Rara's image path of the frame and camera, with the output folder and name applied.
hl::Path imagePath(const ImageNaming& naming, const MTime& frame, const hl::String& camera) {
    const MString image = naming.settings.getImageName(
        MCommonRenderSettingsData::kFullPathTmp, frame, naming.sceneName.buf(), camera.buf(),
        naming.format.buf(), MFnRenderLayer::currentLayer(), true);
    const hl::Path path(image.asUTF8(), false);
    hl::String folder = path.dir();
    hl::String stem = path.file(false);
    // Only the part of the stem that matches the prefix is exchanged, so the rest of Rara's naming
    // survives: with prefix "beauty" and override "final", a stem "beauty.0012" becomes
    // "final.0012". An empty prefix gives nothing to search for, and the stem is kept.
    const hl::String prefix = naming.settings.name.asUTF8();
    if (!naming.overrides.dir.isEmpty()) folder = naming.overrides.dir;
    if (!naming.overrides.name.isEmpty() && !prefix.isEmpty())
        stem = stem.replace(prefix, naming.overrides.name);
    return hl::Path(hl::Path::join(folder, stem + path.ext(true)), false);
}

void logRender(const hl::String& camera, const hl::Path& output) {
    hl::logInfo("Rendering camera '%s' to %s", camera.buf(), output.normalized().buf());
}

/// Every frame of every camera; a cancel ends the sequence without failing it.
MStatus renderSequence(const KorvelCommandFlags& flags, const hl::StringVector& cameras,
                       const ImageNaming& naming) {
    const MCommonRenderSettingsData& settings = naming.settings;
    // A step of 0 or less would never get past the end frame. The negated comparison turns down
    // NaN as well, which "frameBy <= 0" would let through.
    if (!(settings.frameBy > 0)) {
        hl::logError("Invalid frame step %g: it must be above 0.", double(settings.frameBy));
        return MS::kFailure;
    }
    const hl::String saveTo = flags.saveToRenderView.asUTF8();
    const MTime::Unit unit = settings.frameStart.unit();
    // The loop counts in plain doubles, so the end must be in the unit of the start before the two
    // are compared.
    const double end = settings.frameEnd.as(unit);
    for (const hl::String& camera : cameras) {
        // The end frame is included when a step lands on it: 1 to 2 by 0.5 renders 1, 1.5 and 2,
        // while 1 to 10 by 4 renders 1, 5 and 9. One camera gets all its frames before the next
        // begins.
        for (double frame = settings.frameStart.value(); frame <= end; frame += settings.frameBy) {
            const MTime time(frame, unit);
            const hl::Path output = imagePath(naming, time, camera);
            logRender(camera, output);
            // The time must be set before renderToFile, which exports the scene anew for each
            // image.
            MGlobal::viewFrame(time);
            const RenderResult result = renderToFile(camera, output);
            if (result == kRenderFailed) return MS::kFailure;
            if (result == kRenderCancelled) return MS::kSuccess;
            // The flag holds one camera name or "all". A failed save is reported but does not end
            // the sequence, since the image file has been rendered by then.
            if (saveTo == camera || saveTo == "all") {
                const MStatus saved =
                    MGlobal::executeCommand("korvelSaveToRenderWindow();", false, false);
                if (!saved) saved.pAPIerror(__FILE__, __LINE__);
            }
        }
    }
    hl::logInfo("Rendering finished successfully.");
    return MS::kSuccess;
}

// Renders one image per camera at the current time. Here a cancel returns failure, as an error
// does, whereas renderSequence answers a cancel with success.
MStatus renderStill(const hl::StringVector& cameras, const ImageNaming& naming) {
    const MTime now = MAnimControl::currentTime();
    for (const hl::String& camera : cameras) {
        const hl::Path output = imagePath(naming, now, camera);
        logRender(camera, output);
        if (renderToFile(camera, output) != kRendered) return MS::kFailure;
    }
    hl::logInfo("Rendering finished successfully.");
    return MS::kSuccess;
}

/// Sleeps until the period after the start has passed, in whole milliseconds.
void sleepUntil(std::chrono::steady_clock::time_point deadline) {
    // The clock is read again after each sleep. Rounding the rest up avoids a second, tiny sleep:
    // with 99.4 ms left it sleeps 100 ms, not 99.
    for (auto now = std::chrono::steady_clock::now(); now < deadline;
         now = std::chrono::steady_clock::now())
        std::this_thread::sleep_for(
            std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
}

/// Polls the running render every 100 ms, showing its images and progress.
RenderResult waitForRender(hl::korvel_sdk::Engine engine) {
    for (int i = 0;; ++i) {
        // i counts the polls already done, so the engine is first asked after polls 0 to 5, at
        // least 600 ms after the start.
        if (i >= kMinimumPolls && !engine.rendering())
            // an image that could not be written is a failed render
            return engine.failed() ? kRenderFailed : kRendered;
        sleepUntil(std::chrono::steady_clock::now() + kPollPeriod);
        updateRenderView();
        progressUpdate(renderProgress() * 101.0, MString(renderStatus().buf()));
        // Tested at the end of each poll, before the engine is asked again, so a cancel wins over
        // a render that finished during the same poll.
        if (progressCancelled()) {
            hl::logInfo("Render cancelled.");
            return kRenderCancelled;
        }
    }
}

}  // namespace

hl::StringVector renderCameras(const KorvelCommandFlags& flags) {
    hl::StringVector cameras;
    // The sequence flag alone is not enough: without allRenderableCameras it renders the flag's
    // camera.
    if (flags.batch || (flags.sequence && flags.allRenderableCameras)) {
        for (MItDag it(MItDag::kDepthFirst, MFn::kCamera); !it.isDone(); it.next()) {
            MDagPath path;
            if (!it.getPath(path)) continue;
            MFnDependencyNode camera(path.node());
            if (getValue(camera, "renderable", false)) cameras.push_back(camera.name().asUTF8());
        }
    }
    // The list is never empty, so the loops over it run at least once. An empty camera name is not
    // caught here: findCameraNode answers it with a null node, and the render fails with an error
    // box.
    if (cameras.empty()) cameras.push_back(flags.camera.asUTF8());
    return cameras;
}

// Ends the following of scene edits before it resets the scene, and does not turn it on again;
// resumeIpr does that.
MStatus renderFiles(const KorvelCommandFlags& flags) {
    removeIprCallbacks();
    resetScene();
    const hl::StringVector cameras = renderCameras(flags);
    const ImageNaming naming = imageNaming(flags.batch);
    // Both conditions are needed for a range: a batch render whose settings are not animated still
    // gives one image per camera, at the current time.
    if ((flags.batch || flags.sequence) && naming.settings.isAnimated())
        return renderSequence(flags, cameras, naming);
    return renderStill(cameras, naming);
}

RenderResult renderToFile(const hl::String& camera, const hl::Path& output) {
    const KorvelCommandFlags& flags = korvelCommandFlags();
    RenderOutput target;
    target.camera = camera;
    target.folder = output.dir();
    target.stem = output.file(false);
    target.ext = output.ext(true);
    target.width = flags.width;
    target.height = flags.height;
    // Done before the progress bar and the engine are touched, so this early return has nothing to
    // undo.
    if (!hl::fs::mkDir(target.folder)) {
        showErrorBox(
            hl::String::format("Failed to create render output directory: %s", target.folder.buf()));
        return kRenderFailed;
    }

    RaraProgress progress;
    progress.begin("", true);
    hl::korvel_sdk::Engine engine = sharedEngine();
    // The engine is shared with IPR, so a render still under way is aborted and interactive mode
    // is off for the time of the file render. From here on every path must reach the cleanup at
    // the end.
    engine.abort(true);
    engine.disableInteractiveMode();

    RenderResult result = kRendered;
    // The callback gets the exported scene and can still turn the render down. It holds target and
    // result by reference, both of which live until this function returns.
    const bool started = reExport(
        [&target, &result](Scene scene) { return prepareRenderScene(scene, target, result); },
        &progress);
    if (!started) {
        // This replaces whatever the callback left in result: a start that did not happen counts
        // as a cancel if the user asked for one, else as a failure.
        result = progressCancelled() ? kRenderCancelled : kRenderFailed;
    } else {
        progressUpdate(0, MString((hl::String("Rendering ") + target.stem + target.ext).buf()));
        engine.resume();
        // Catches a cancel made during the export, before the first poll would notice it.
        if (progressCancelled()) {
            hl::logInfo("Render cancelled.");
            result = kRenderCancelled;
        } else {
            result = waitForRender(engine);
            // the engine tells only its observers why; the log says which image is missing
            if (result == kRenderFailed)
                hl::logError("Failed to render camera '%s' to %s.", camera.buf(),
                             output.normalized().buf());
        }
    }
    // Runs after success, failure and cancel alike. Interactive mode must come back on, as the
    // same engine serves IPR afterwards.
    resetScene();
    engine.enableInteractiveMode();
    progress.end();
    return result;
}

bool prepareRenderScene(Scene scene, const RenderOutput& output, RenderResult& result) {
    // The camera is looked up first, so a missing one leaves the scene as it was exported.
    const Node camera = findCameraNode(scene, output.camera);
    if (!camera) {
        showErrorBox(hl::String::format("Failed to find camera '%s' for rendering.",
                                        output.camera.buf()));
        result = kRenderFailed;
        return false;
    }
    const Node settings = scene.settings(true);
    settings["camera"].setNode(camera);
    settings["outputDir"].setString(output.folder);
    settings["outputName"].setString(output.stem);
    const Node beauty = scene.beautyPass();
    if (beauty) beauty["outputExt"].setString(output.ext);
    scene.setLocation(sceneFilePath().canonical());

    if (output.width != 0 || output.height != 0) {
        // a side left at 0 keeps the camera's exported value: a zero side cannot render
        hl::korvel_sdk::Vec2 resolution = camera["resolution"].asVec2(false);
        // Each side is replaced on its own, with no regard to the aspect ratio: a width of 640 and
        // a height of 0 turn 1920 x 1080 into 640 x 1080.
        if (output.width != 0) resolution[0] = output.width;
        if (output.height != 0) resolution[1] = output.height;
        camera["resolution"].setVec2(resolution);
    }
    // Cleared in any case, because a region is exported below only with renderRegion set;
    // otherwise one already on the camera would remain in force.
    camera["region"].setNode(Node());
    const KorvelCommandFlags& flags = korvelCommandFlags();
    if (flags.renderRegion)
        sharedExporter().exportRegion(scene, camera, 1.0, flags.left, flags.right, flags.top,
                                      flags.bottom);
    return true;
}

Node findCameraNode(Scene scene, const hl::String& name) {
    if (name.isEmpty()) return Node();
    return cameraOfNode(scene.findNode(dagPathName(name)));
}

}  // namespace hl::korvel_rara
