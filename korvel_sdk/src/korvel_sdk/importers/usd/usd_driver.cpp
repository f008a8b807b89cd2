// The USD import: open the stage (extracting a usdz archive first), collect and apply the scene
// texts, read the prims below a root named after the file, then hand the result to the scene.
#include <cfloat>
#include <cstdint>
#include <memory>
#include <type_traits>

#include "hl/log.h"
#include "hl/time.h"
#include "korvel_sdk/importers/import_builders.h"
#include "korvel_sdk/importers/import_dispatch.h"
#include "korvel_sdk/importers/usd/usd_asset_paths.h"
#include "korvel_sdk/importers/usd/usd_context.h"
#include "korvel_sdk/importers/usd/usd_diagnostics.h"
#include "korvel_sdk/importers/usd/usd_helpers.h"
#include "korvel_sdk/importers/usd/usd_render_settings.h"
#include "korvel_sdk/importers/usd/usd_usdz.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/usd/diagnostics.h"

namespace hl::korvel_sdk::importers {

namespace {

// The double nearest cos 90°, kept as it is rather than rounded to 0.
constexpr double kCos90 = 6.123233995736766e-17;

/// The delegate is registered for one import and unregistered on every exit.
class DelegateRegistration {
public:
    explicit DelegateRegistration(DiagnosticsDelegate& delegate) : m_delegate(delegate) {
        usd::Diagnostics::addSink(&m_delegate);
    }
    ~DelegateRegistration() { usd::Diagnostics::removeSink(&m_delegate); }
    DelegateRegistration(const DelegateRegistration&) = delete;
    DelegateRegistration& operator=(const DelegateRegistration&) = delete;

private:
    DiagnosticsDelegate& m_delegate;
};

/// The transform cache lives while the prims are read; at its end the stage's payloads are
/// unloaded.
class ImportSession {
public:
    explicit ImportSession(UsdImportContext& context)
        : m_context(context), m_cache(std::make_unique<usd::XformCache>()) {
        m_context.xformCache = m_cache.get();
    }
    ~ImportSession() {
        m_context.stage->unload(usd::SdfPath("/"));
        m_context.xformCache = nullptr;
    }
    ImportSession(const ImportSession&) = delete;
    ImportSession& operator=(const ImportSession&) = delete;

private:
    UsdImportContext& m_context;
    std::unique_ptr<usd::XformCache> m_cache;
};

/// Whether the value converts to an integer (numbers and bools do), and that integer.
bool castToInt(const usd::Value& value, int64_t& out) {
    bool cast = false;
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_arithmetic_v<T>) {
                out = int64_t(v);
                cast = true;
            }
        },
        value.storage());
    return cast;
}

Node createBeautyPass(Scene scene) {
    Node pass = scene.createNode(hl::String("beautyPass"), hl::String(), hl::String());
    scene.settings(true)["beautyPass"].set(pass);
    return pass;
}

}  // namespace

UsdImportContext::UsdImportContext(hl::String sourcePath_, Scene scene_, Node* rootOut_,
                                   SceneProgress* progress_, bool mergeRead_)
    : mergeRead(mergeRead_),
      progress(progress_),
      rootOut(rootOut_),
      scene(scene_),
      sourcePath(sourcePath_),
      path(sourcePath_, true),
      dir(path.dir()),
      stem(path.file(false)),
      ext(path.ext(true)) {
    // The hooks are looked up last, once everything else has its first value.
    const MeshHooks hooks = findMeshHooks();
    optimizeMesh = hooks.optimizeMesh;
    optimizeMeshes = hooks.optimizeMeshes;
}

UsdImportContext::~UsdImportContext() = default;

void UsdImportContext::reportProgress(hl::String text, double fraction) {
    if (progress) progress->onProgress(text, fraction);
}

bool UsdImportContext::isYUp() const { return upAxis.trim().compareNoCase(hl::String("Y")) == 0; }

int UsdImportContext::read() {
    // Undo and events stay off for the whole import and are restored on every exit.
    const SceneQuietGuard quiet(scene);
    if (sourcePath.isEmpty()) {
        hl::logError("USD: %s", "Path is empty.");
        return 1;
    }
    if (!path.isFile()) {
        hl::logError("USD: Path does not exist: %s", path.normalized().buf());
        return 1;
    }

    usd::Diagnostics::setQuiet(!usdDebugEnabled());
    DiagnosticsDelegate delegate;
    const DelegateRegistration registration(delegate);

    hl::String fileToOpen = path.canonical();
    const UsdzFolderRelease usdzFolderRelease(*this);
    if (path.hasExt(hl::String("usdz")) && extractUsdz(*this, fileToOpen) != 0) return 1;

    reportProgress(hl::String("USD: open model"), 0);
    stage = usd::Stage::open(std::string(fileToOpen.buf(), fileToOpen.len()));
    if (!stage)
        return failImport(delegate,
                          hl::String::format("Failed to create stage for %s.", fileToOpen.buf()));
    const usd::Prim pseudoRoot = stage->pseudoRoot();
    if (!pseudoRoot.isValid())
        return failImport(
            delegate,
            hl::String::format("Stage opened but no pseudoroot found for %s.", fileToOpen.buf()));
    // What opening and composing reported; later diagnostics are collected and dropped.
    flushDiagnostics(delegate);
    const hl::sys::Time stopwatch;

    reportProgress(hl::String("USD: Analyze model"), 0);
    const std::vector<usd::Prim> prototypes = stage->prototypes();
    for (const usd::Prim& prototype : prototypes) analyzePrim(prototype);
    analyzePrim(pseudoRoot);

    defsScene.loadDefs(hl::String());
    scratchScene = defsScene.clone();
    createBeautyPass(scratchScene);

    // A merge parses its texts into the scratch scene; only the nodes taken reach the target.
    Scene textScene = mergeRead ? scratchScene : scene;
    const NodeVector before = textScene.nodes(hl::String("inputPath"), true);
    applyProcessData(*this, textScene, true, preProcessTexts);
    if (!mergeRead) createBeautyPass(scene);

    Node root;
    {
        const ImportSession session(*this);
        reportProgress(hl::String("USD: flatten model"), 0);
        timeCode = -DBL_MAX;
        metersPerUnit = 1.0;
        upAxis = hl::String("Z");
        blenderGenerated = false;
        defaultPrim = usd::Prim();
        readUsdRenderSettings(*this);

        const hl::String fileName = path.file(true);
        root = scene.createNode(hl::String("xform"), fileName.toSimpleCID("unnamed"), fileName);
        if (rootOut) *rootOut = root;
        rootId = root.id();

        const std::string axis = stage->upAxis();
        upAxis = hl::String(axis.c_str(), axis.size()).trim();
        metersPerUnit = stage->metersPerUnit();
        defaultPrim = stage->defaultPrim();
        if (defaultPrim.isValid()) {
            int64_t generated = 0;
            if (castToInt(defaultPrim.customDataByKey("Blender:generated"), generated))
                blenderGenerated = generated == 1;
        }

        Mat4 m = Mat4::identity();
        if (isYUp()) m = Mat4{{1, 0, 0, 0, 0, kCos90, 1, 0, 0, -1, kCos90, 0, 0, 0, 0, 1}};
        Mat4 s = Mat4::identity();
        s(0, 0) = s(1, 1) = s(2, 2) = metersPerUnit;
        firstStep(root, "xform").set(s * m);

        if (!prototypes.empty()) {
            Node holder = scene.createNode(hl::String("xform"), rootId + "_prototypes",
                                           hl::String("Prototypes"));
            holder["visibility"].set("hidden");
            for (const usd::Prim& prototype : prototypes) {
                Node node =
                    scene.createNode(hl::String("xform"), primNodeName(prototype), hl::String());
                node.parentTo(holder);
                readPrim(Node(), node, prototype);
            }
        }
        readPrim(Node(), root, pseudoRoot);
    }

    if (!mergeRead) {
        finishPlainImport(scene, root, true, cameras);
        applyProcessData(*this, scene, false, postProcessTexts);
    }
    resolveAssetPaths(*this, textScene, before, fileToOpen);

    usd::Diagnostics::removeSink(&delegate);
    hl::logInfo("USD: Read %s in %s.", fileToOpen.buf(), stopwatch.elapsedToString().buf());
    return 0;
}

}  // namespace hl::korvel_sdk::importers

namespace hl::korvel_sdk::impl {

int importUsd(hl::String path, korvel_sdk::Scene scene, korvel_sdk::Node* rootOut,
              SceneProgress* progress, bool merge) {
    importers::UsdImportContext context(path, scene, rootOut, progress, merge);
    return context.read();
}

}  // namespace hl::korvel_sdk::impl
