/*
 * Plays the host towards renderers: creators are registered by name, a renderer is created and led
 * through a material preview, and it reports progress and images back. The reports may arrive on
 * renderer threads, so they and the set of live renderers sit behind reportLock, while
 * registration, creation and previews ask for the main thread. The constructor and destructor keep
 * the live set current, and progress and refresh consult it before they accept anything. A preview
 * is opened by startMaterialPreview and wound up by endMaterialPreview.
 */
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "host_state.h"
#include "rara/MFnDependencyNode.h"
#include "rara/MPxRenderer.h"
#include "rara/renderer_control.h"
#include "renderer_state.h"

using namespace rara_host::detail;

namespace {

// Renderers report from their own threads, so what they report is guarded.
std::mutex reportLock;
// Holds addresses only to compare them; they are not dereferenced through this set, so a pointer
// to a destroyed renderer can still be looked up.
std::set<const MPxRenderer*> liveRenderers;
std::vector<rara_host::ProgressReport> reports;
rara_host::RefreshedImage refreshed;

/// A call from a renderer whose destruction has finished is a fault of the plug-in.
bool isLive(const MPxRenderer* renderer, const char* call) {
    {
        // The lock ends with this block, so violation() runs without holding it.
        std::lock_guard<std::mutex> lock(reportLock);
        if (liveRenderers.count(renderer)) return true;
    }
    violation(std::string(call) + " called on a destroyed renderer");
    return false;
}

// Joins the eight numbers with single spaces for the journal. A full 4 by 2 image of four 4-byte
// channels gives "4 2 0 3 0 1 4 4".
std::string refreshText(const MPxRenderer::RefreshParams& p) {
    std::string text;
    for (unsigned int v :
         {p.width, p.height, p.left, p.right, p.bottom, p.top, p.channels, p.bytesPerChannel})
        text += (text.empty() ? "" : " ") + std::to_string(v);
    return text;
}

MUuid idOf(const MObject& node) { return MFnDependencyNode(node).uuid(); }

/// The node directly above the path's end.
MObject parentOf(const MDagPath& path) {
    // pop() shortens this copy, so the caller's path keeps its end.
    MDagPath parent = path;
    parent.pop();
    return parent.node();
}

}  // namespace

namespace rara_host::detail {

// Leaves liveRenderers alone: renderers may outlive a reset, and their later calls must still
// count as live.
void resetRenderers() {
    std::lock_guard<std::mutex> lock(reportLock);
    reports.clear();
    refreshed = rara_host::RefreshedImage();
}

}  // namespace rara_host::detail

// MPxRenderer

MPxRenderer::MPxRenderer() {
    std::lock_guard<std::mutex> lock(reportLock);
    liveRenderers.insert(this);
}

MPxRenderer::~MPxRenderer() {
    std::lock_guard<std::mutex> lock(reportLock);
    liveRenderers.erase(this);
}

// Neither takes injected failures: the failure table belongs to the main thread.
MStatus MPxRenderer::progress(const MString& description, float value) {
    if (!isLive(this, "MPxRenderer::progress")) return MS::kFailure;
    // Called before reportLock is taken, so the two steps do not nest.
    record("MPxRenderer::progress", description.str() + " " + std::to_string(value));
    std::lock_guard<std::mutex> lock(reportLock);
    reports.push_back({description.str(), value});
    return MS::kSuccess;
}

MStatus MPxRenderer::refresh(const RefreshParams& p) {
    if (!isLive(this, "MPxRenderer::refresh")) return MS::kFailure;
    record("MPxRenderer::refresh", refreshText(p));
    // Accepts only four channels of four bytes, which is what the float copy below relies on. The
    // inclusive bounds are checked here too, so the subtractions that follow cannot wrap below
    // zero.
    if (!p.data || p.channels != 4 || p.bytesPerChannel != 4 || p.left > p.right ||
        p.bottom > p.top || p.right >= p.width || p.top >= p.height)
        return MS::kInvalidParameter;
    // Counts floats, not pixels, and only those of the rectangle. Left 0, right 3, bottom 0, top 1
    // gives 4 * 2 * 4 = 32 floats, which is 128 bytes.
    const size_t count = size_t(p.right - p.left + 1) * (p.top - p.bottom + 1) * 4;
    std::lock_guard<std::mutex> lock(reportLock);
    refreshed.width = p.width;
    refreshed.height = p.height;
    refreshed.left = p.left;
    refreshed.right = p.right;
    refreshed.bottom = p.bottom;
    refreshed.top = p.top;
    refreshed.pixels.resize(count);
    std::memcpy(refreshed.pixels.data(), p.data, count * sizeof(float));
    // Refused calls return earlier, so this counts accepted images only.
    ++refreshed.count;
    return MS::kSuccess;
}

// MFnPlugin

MStatus MFnPlugin::registerRenderer(const MString& name, RendererCreator creator) {
    requireMainThread("MFnPlugin::registerRenderer");
    RARA_INJECT("MFnPlugin::registerRenderer");
    record("MFnPlugin::registerRenderer", name.str());
    if (!creator || name.length() == 0) return MS::kInvalidParameter;
    // emplace does not overwrite: a second registration under the same name fails and the first
    // creator stays.
    if (!host().renderers.emplace(name.str(), creator).second) return MS::kFailure;
    return MS::kSuccess;
}

MStatus MFnPlugin::deregisterRenderer(const MString& name) {
    requireMainThread("MFnPlugin::deregisterRenderer");
    RARA_INJECT("MFnPlugin::deregisterRenderer");
    record("MFnPlugin::deregisterRenderer", name.str());
    return host().renderers.erase(name.str()) ? MS::kSuccess : MS::kFailure;
}

namespace rara_host {

bool hasRenderer(const MString& name) { return host().renderers.count(name.str()) != 0; }

MPxRenderer* createRenderer(const MString& name) {
    requireMainThread("rara_host::createRenderer");
    // An unknown name gives null. Nothing here deletes the renderer that the creator returns.
    auto it = host().renderers.find(name.str());
    return it == host().renderers.end() ? nullptr : it->second();
}

std::vector<ProgressReport> progressReports() {
    std::lock_guard<std::mutex> lock(reportLock);
    return reports;
}

RefreshedImage lastRefresh() {
    std::lock_guard<std::mutex> lock(reportLock);
    return refreshed;
}

// Drives the renderer through one fixed sequence and keeps the status of each step. A failing step
// does not end the sequence, so the result shows how the renderer answered all of them.
std::vector<PreviewCall> startMaterialPreview(MPxRenderer& r, const MaterialPreview& preview) {
    requireMainThread("rara_host::startMaterialPreview");
    std::vector<PreviewCall> calls;
    auto call = [&calls](const char* operation, MStatus status) {
        calls.push_back({operation, status});
    };
    // Without a shader this id goes unused, since both translateShader and setShader are skipped.
    const MUuid shaderId = preview.shader.isNull() ? MUuid() : idOf(preview.shader);

    call("startAsync", r.startAsync(preview.job));
    call("beginSceneUpdate", r.beginSceneUpdate());
    if (!preview.shader.isNull())
        call("translateShader", r.translateShader(shaderId, preview.shader));
    for (const MDagPath& mesh : preview.meshes) {
        const MObject shape = mesh.node();
        const MObject transform = parentOf(mesh);
        call("translateMesh", r.translateMesh(idOf(shape), shape));
        // The exclusive matrix is that of the path without its last node, so it places the
        // transform above the shape rather than the shape itself.
        call("translateTransform",
             r.translateTransform(idOf(transform), idOf(shape), mesh.exclusiveMatrix()));
        // The shader is assigned to the transform's id, not the shape's, and comes after both have
        // been translated.
        if (!preview.shader.isNull()) call("setShader", r.setShader(idOf(transform), shaderId));
    }
    if (preview.camera.isValid()) {
        const MObject shape = preview.camera.node();
        call("translateCamera", r.translateCamera(idOf(shape), shape));
        call("translateTransform", r.translateTransform(idOf(parentOf(preview.camera)), idOf(shape),
                                                        preview.camera.exclusiveMatrix()));
    }
    // the resolution goes to the camera the scene has by now
    call("setResolution", r.setResolution(preview.width, preview.height));
    for (const MDagPath& light : preview.lights) {
        const MObject shape = light.node();
        call("translateLightSource", r.translateLightSource(idOf(shape), shape));
        call("translateTransform",
             r.translateTransform(idOf(parentOf(light)), idOf(shape), light.exclusiveMatrix()));
    }
    // the environment is no node of the scene: it has an id of its own
    const MUuid environmentId = MUuid::generate();
    call("translateEnvironment",
         r.translateEnvironment(environmentId, preview.environmentImage.empty()
                                                   ? MPxRenderer::kEnvNone
                                                   : MPxRenderer::kEnvImage));
    // Sent even without an image; the file name is then empty and the environment type is
    // kEnvNone.
    call("setProperty",
         r.setProperty(environmentId, "imageFile", MString(preview.environmentImage.c_str())));
    call("endSceneUpdate", r.endSceneUpdate());
    call("isRunningAsync", r.isRunningAsync() ? MS::kSuccess : MS::kFailure);
    return calls;
}

std::vector<PreviewCall> endMaterialPreview(MPxRenderer& r) {
    requireMainThread("rara_host::endMaterialPreview");
    std::vector<PreviewCall> calls;
    // The renderer is stopped before its scene is destroyed, and asked whether it can be unloaded
    // only after both.
    calls.push_back({"stopAsync", r.stopAsync()});
    calls.push_back({"destroyScene", r.destroyScene()});
    calls.push_back({"isSafeToUnload", r.isSafeToUnload() ? MS::kSuccess : MS::kFailure});
    return calls;
}

}  // namespace rara_host
