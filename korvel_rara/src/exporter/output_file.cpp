/*
 * Writes the exported scene to a Korvel file, opens it in the desktop program, or applies the
 * camera and region of an interactive render. Each of these routes runs exportScene first and goes
 * on only if it succeeds. The interactive route relies on state stored beforehand by setCameraName
 * and setRegion, which applyIprView reads after the export. Both the settings camera and the
 * region are resolved through namedCamera, so they refer to the same engine camera.
 */
#include <algorithm>
#include <cmath>

#include "exporter/exporter.h"
#include "hl/fs.h"
#include "hl/log.h"
#include "hl/path.h"
#include "korvel_sdk/path.h"
#include "util/names.h"

namespace hl::korvel_rara {

using hl::korvel_sdk::Node;
using hl::korvel_sdk::Scene;
using Vec2 = hl::math::VecT<2, double>;

MStatus Exporter::writeFile(const MString& path, RaraProgress* progress) {
    const MStatus status = exportScene(progress);
    // The first test reports real errors; the second turns every code other than success into a
    // plain failure. The same pair is used after each fallible export call here.
    if (status.error()) status.pAPIerror(__FILE__, __LINE__);
    if (status != MS::kSuccess) return MStatus(MS::kFailure);

    // Every camera gets an xform of its own under the transform exported from Rara, so the
    // desktop program can move it without touching the scene's transform.
    for (const hl::korvel_sdk::Path& camera : scene.paths("camera", false)) {
        // A camera below "cam1" ends up as cam1, then cam1_local, then the camera. A path without
        // a parent or a leaf is left alone.
        Node parent = camera.parent(0);
        Node leaf = camera.leaf();
        if (!parent || !leaf) continue;
        Node local = createOrRestoreNode("xform", parent.name() + "_local", "local");
        // The camera must leave its old parent, or it would be reachable both directly and through
        // the new xform.
        leaf.unparentFrom(parent);
        leaf.parentTo(local);
        local.parentTo(parent);
    }

    const hl::String file = hl::Path::normalize(hl::String(path.asUTF8()));
    hl::logInfo("Writing Korvel file: %s", file.buf());
    const hl::String folder = hl::Path::dir(file, false);
    // A failure here is only logged, as the write below decides whether the export failed.
    if (!hl::fs::mkDir(folder)) hl::logInfo("Failed to create output dir: %s", folder.buf());
    // The location is the folder of the scene file, not of the output file, and is set before the
    // write.
    scene.setLocation(sceneFilePath().dir());
    if (!scene.write(file)) {
        showErrorBox(hl::String::format("Failed to write: %s", file.buf()));
        return MStatus(MS::kFailure);
    }
    return MStatus(MS::kSuccess);
}

// The program is launched only once the file has been written, so it is not started on a file from
// a failed export.
MStatus openInGui(Exporter& exporter, const MString& path, RaraProgress* progress) {
    const MStatus status = exporter.writeFile(path, progress);
    if (status.error()) status.pAPIerror(__FILE__, __LINE__);
    if (status != MS::kSuccess) return MStatus(MS::kFailure);
    return launchGui(hl::String(path.asUTF8())) ? MStatus(MS::kSuccess) : MStatus(MS::kFailure);
}

MStatus Exporter::applyIprView(Scene target, RaraProgress* progress) {
    // The scene is bound again only when target is a different one, judged by the underlying
    // implementation pointer.
    if (target.impl() != scene.impl()) {
        const MStatus bound = setScene(target, -1.0);
        if (bound.error()) bound.pAPIerror(__FILE__, __LINE__);
        if (bound != MS::kSuccess) return MStatus(MS::kFailure);
    }
    const MStatus status = exportScene(progress);
    if (status.error()) status.pAPIerror(__FILE__, __LINE__);
    if (status != MS::kSuccess) return MStatus(MS::kFailure);

    // Without a camera name, neither the camera nor the region is touched. If either can't be
    // applied this is logged, and the call still succeeds because the scene itself was exported.
    if (!cameraName.isEmpty()) {
        if (!setSettingsCamera())
            hl::logError("Unable to apply rara-specified IPR camera: '%s'", cameraName.buf());
        if (!applyRegion())
            hl::logError("Unable to apply rara-specified IPR region: l=%llu r=%llu t=%llu, b=%llu",
                         static_cast<unsigned long long>(regionLeft),
                         static_cast<unsigned long long>(regionRight),
                         static_cast<unsigned long long>(regionTop),
                         static_cast<unsigned long long>(regionBottom));
    }
    return MStatus(MS::kSuccess);
}

// The name is converted by dagPathName before it is stored, because namedCamera later looks it up
// among engine nodes.
void Exporter::setCameraName(const hl::String& name) { cameraName = dagPathName(name); }

void Exporter::setRegion(uint64_t left, uint64_t right, uint64_t top, uint64_t bottom) {
    regionLeft = left;
    regionRight = right;
    regionTop = top;
    regionBottom = bottom;
}

// Accepts a camera, or an xform with a camera among its direct children, where the first one wins.
// Anything else, a null node included, gives an empty node.
Node cameraOfNode(Node node) {
    if (node && node.isTypeOf("xform")) {
        const hl::korvel_sdk::Input children = node["children"];
        for (uint64_t i = 0; i < children.inputCount(); ++i) {
            const Node child = children.input(i).asNode(false);
            if (child && child.isTypeOf("camera")) {
                node = child;
                break;
            }
        }
    }
    return node && node.isTypeOf("camera") ? node : Node();
}

Node Exporter::namedCamera() const {
    if (cameraName.isEmpty()) return Node();
    return cameraOfNode(findNode(cameraName));
}

bool Exporter::setSettingsCamera() {
    const Node camera = namedCamera();
    if (!camera) return false;
    scene.settings(true)["camera"] = camera;
    return true;
}

bool Exporter::applyRegion() {
    const Node camera = namedCamera();
    if (!camera) return false;
    const Node settings = scene.settings(true);
    if (!settings) return false;
    // iprScale is a percentage: 50 becomes a scale of 0.5.
    return exportRegion(scene, camera, settings["iprScale"].asReal(false) * 0.01, regionLeft,
                        regionRight, regionTop, regionBottom);
}

bool Exporter::exportRegion(Scene target, Node camera, double scale, uint64_t left, uint64_t right,
                            uint64_t top, uint64_t bottom) {
    if (!target || !camera) return false;
    // Four zeros mean that no region is set, so the camera's region is cleared and the whole image
    // is rendered.
    if (left == 0 && right == 0 && top == 0 && bottom == 0) {
        camera["region"] = Node();
        return true;
    }
    if (!target.settings(true)) return false;

    // One Rara pixel in render pixels; Rara counts rows from the bottom, the region's offset
    // from the top.
    const double e = 1.0 / std::max(scale, 0.0001);
    // The lower bound on the scale keeps e finite: a scale of zero gives 10000 rather than a
    // division by zero.
    const Vec2 resolution = camera["resolution"].asVec2(false);
    const double width = std::round(resolution[0]);
    const double height = std::round(resolution[1]);
    // Right and top are inclusive, hence the + 1. At scale 0.5, e is 2; on a 1920 by 1080 camera,
    // left 100, right 199, bottom 50 and top 149 give x0 = 200, w = 200, h = 200 and y0 = 1080 -
    // 300 = 780.
    double x0 = double(left) * e;
    double w = double(right + 1) * e - x0;
    double h = double(top + 1) * e - double(bottom) * e;
    double y0 = height - double(top + 1) * e;
    if (w <= 0.0 || h <= 0.0) {
        camera["region"] = Node();
        return true;
    }
    // The region keeps one more scaled pixel on each axis, so the edge pixels are rendered.
    w = w - 3.0 * e + 4.0 * e;
    // In the example above, w and h grow from 200 to 202 and y0 moves from 780 to 778, while x0
    // stays at 200.
    h = h - 3.0 * e + 4.0 * e;
    y0 = y0 - e;
    w = std::clamp(w, 0.0, width);
    x0 = std::clamp(x0, 0.0, width);
    h = std::clamp(h, 0.0, height);
    y0 = std::clamp(y0, 0.0, height);

    Node region = camera["region"].asNode(false);
    const hl::String name = dagPathName(camera.name()) + "_region";
    // A cleared region leaves its node in the scene under this name, so it is found and reused
    // here instead of a second one being created.
    if (!region) region = target.findNode(name);
    if (!region) region = target.createNode("region", name, "");
    region["size"] = Vec2(w, h);
    region["offset"] = Vec2(x0, y0);
    camera["region"] = region;
    return true;
}

}  // namespace hl::korvel_rara
