// The USD import: open the stage (extracting a usdz archive first), collect and apply the scene
// texts, read the prims below a root named after the file, then hand the result to the scene.
#include "hl/log.h"
#include "usd_context.h"

namespace hl::korvel_sdk::importers {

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

bool UsdImportContext::isYUp() const {
    return upAxis.trim().compareNoCase(hl::String("Y")) == 0;
}

}  // namespace hl::korvel_sdk::importers
