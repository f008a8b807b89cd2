/*
 * Exports the open scene to files, one for each chosen camera and, for an animated sequence, one
 * for each frame. exportScene gathers the render settings, cameras, scene name and output
 * overrides once, then builds each path with exportPath and hands it to writeOne. The first failed
 * or cancelled write ends the whole export, and nothing here removes the files written before it.
 */
#include "korvelutilcmd/scene_export.h"

#include "exporter/exporter.h"
#include "hl/log.h"
#include "hl/path.h"
#include "rara/MAnimControl.h"
#include "rara/MDagPath.h"
#include "rara/MFnSet.h"
#include "rara/MGlobal.h"
#include "rara/MRenderUtil.h"
#include "util/graph_lookups.h"
#include "util/names.h"
#include "util/plug_readers.h"
#include "util/session.h"

namespace hl::korvel_rara {

namespace {

// An empty string means no override, which is also the result when there is no valid settings
// node.
struct OutputOverrides {
    hl::String name, dir;
};

OutputOverrides outputOverrides() {
    OutputOverrides o;
    const MObjectHandle settings = settingsNode();
    if (!settings.isValid()) return o;
    MFnDependencyNode node(settings.object());
    o.name = getStringAttr(node, "outputName", "");
    o.dir = getStringAttr(node, "outputDir", "");
    return o;
}

/// Rara's image path for the frame and camera with the output folder and name applied.
hl::String exportPath(const MCommonRenderSettingsData& settings, const MTime& frame,
                      const hl::String& sceneName, const CameraTarget& target,
                      const ExportOptions& options, bool sequence,
                      const OutputOverrides& overrides) {
    const MString image = settings.getImageName(
        MCommonRenderSettingsData::kFullPathImage, frame, sceneName.buf(), target.label().buf(),
        options.fileType.buf(), MFnRenderLayer::currentLayer(), true);
    const hl::Path path(image.asUTF8(), false);
    hl::String folder = path.dir();
    hl::String file = path.file(false);
    const hl::String ext = path.ext(true);
    if (!overrides.dir.isEmpty()) folder = overrides.dir;
    if (!overrides.name.isEmpty()) {
        // In a sequence only the image-name prefix changes, so frame numbers stay.
        const hl::String prefix = settings.name.asUTF8();
        // With the prefix shot and the override final, a sequence file shot.0007 becomes
        // final.0007, while a single export becomes just final. An empty prefix leaves a
        // sequence's file name as it is.
        if (!sequence)
            file = overrides.name;
        else if (!prefix.isEmpty())
            file = file.replace(prefix, overrides.name);
    }
    return hl::Path::normalize(hl::Path::join(folder, file + ext));
}

/// One scene file; failure for a failed write or a cancel.
MStatus writeOne(const hl::String& file) {
    progressBegin("Exporting to Korvel...", true);
    Exporter exporter;
    RaraProgress progress;
    const MStatus written = exporter.writeFile(file.buf(), &progress);
    const bool cancelled = progressCancelled();
    // A cancel counts as failure even if the write itself succeeded, which makes exportScene stop
    // before the next camera or frame.
    if (written.error() || cancelled) {
        if (cancelled) hl::logInfo("Export cancelled.");
        progressEnd();
        return MS::kFailure;
    }
    progressEnd();
    return written;
}

}  // namespace

hl::ds::Vector<CameraTarget> exportTargets(const hl::String& renderCameraName) {
    hl::ds::Vector<CameraTarget> targets;
    if (!renderCameraName.isEmpty()) {
        // The word all takes precedence over names, so a camera called that cannot be chosen
        // alone.
        const bool all = renderCameraName.compareNoCase("all") == 0;
        for (MItDag it(MItDag::kDepthFirst, MFn::kCamera); !it.isDone(); it.next()) {
            MDagPath path;
            if (!it.getPath(path)) continue;
            MFnDagNode shape(path);
            CameraTarget target;
            target.shape = shape.name().asUTF8();
            const MObject parent = shape.parent(0);
            if (!parent.isNull() && parent.hasFn(MFn::kTransform))
                target.transform = MFnDependencyNode(parent).name().asUTF8();
            if (all) {
                if (getValue(shape, "renderable", false)) targets.push_back(target);
            } else if (target.shape.compareNoCase(renderCameraName) == 0 ||
                       target.transform.compareNoCase(renderCameraName) == 0) {
                targets.push_back(target);
                break;
            }
        }
    }
    // Also covers a name that matched nothing and "all" without a renderable camera, so the caller
    // gets at least one target. Only the transform name is filled, which is the one label()
    // prefers.
    if (targets.empty()) {
        CameraTarget target;
        target.transform = dagPathNodeName(renderCamera(false), true);
        targets.push_back(target);
    }
    return targets;
}

hl::String exportSceneName() {
    MString shortName;
    MGlobal::executeCommand("file -q -sn -shn", shortName, false, false);
    hl::String name = shortName.asUTF8();
    // A scene shot.ma becomes shot; a name with another ending, such as shot.mb, is kept whole.
    if (name.endsWith(".ma")) name = name.left(name.len() - 3);
    return name.isEmpty() ? hl::String("untitled") : name;
}

MStatus exportScene(const ExportOptions& options) {
    MCommonRenderSettingsData settings;
    MRenderUtil::getCommonRenderSettings(settings);
    const bool sequence = options.sequence && settings.isAnimated();
    // The negated comparison refuses a NaN step as well; a step of 0 or less would never carry the
    // frame loop past its end.
    if (sequence && !(settings.frameBy > 0)) {
        hl::logError("Invalid frame step %g: it must be above 0.", double(settings.frameBy));
        return MS::kFailure;
    }
    const hl::ds::Vector<CameraTarget> targets = exportTargets(options.renderCamera);
    const hl::String sceneName = exportSceneName();
    const OutputOverrides overrides = outputOverrides();

    MStatus status = MS::kSuccess;
    for (const CameraTarget& target : targets) {
        if (!sequence) {
            status = writeOne(exportPath(settings, MAnimControl::currentTime(), sceneName, target,
                                         options, false, overrides));
            if (status.error()) return status;
            continue;
        }
        const MTime::Unit unit = settings.frameStart.unit();
        // Start and end may be in different units, so the end is converted to the start's unit
        // before the two are compared as plain numbers.
        const double end = settings.frameEnd.as(unit);
        // The end is inclusive: start 1, end 10 and step 4 write frames 1, 5 and 9.
        for (double frame = settings.frameStart.value(); frame <= end; frame += settings.frameBy) {
            const MTime time(frame, unit);
            // The scene has to move to the frame before the write: exportPath uses the time only
            // for the file path, and the exporter is given no time.
            MGlobal::viewFrame(time);
            status =
                writeOne(exportPath(settings, time, sceneName, target, options, true, overrides));
            if (status.error()) return status;
        }
    }
    if (sequence) {
        hl::logInfo("Finished exporting sequence.");
        return MS::kSuccess;
    }
    return status;
}

}  // namespace hl::korvel_rara
